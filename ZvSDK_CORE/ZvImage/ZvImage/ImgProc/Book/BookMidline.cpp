// Where each raw edge ends at the spine: the closest top/bottom pair near
// the spine, pulled to the corner-like points and corrected for steps.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Finds the indices at which the top and bottom edges should be cut at the spine and appends them,
// top first. The scans assume that T runs from right to left and B from left to right. The picture
// only supplies its size, and the result is true in every case.
bool CBookProcess::Midline_detection(RawCurves curves, std::vector<int>& indices, cv::Mat picture)
{
    if (curves.size() < 2 || curves[0].empty() || curves[1].empty()) {
        indices.push_back(0);
        indices.push_back(curves.size() < 2 || curves[1].empty() ? 0 : static_cast<int>(curves[1].size()) - 1);
        return true;
    }
    const std::vector<cv::Point>& T = curves[0];
    const std::vector<cv::Point>& B = curves[1];
    const int nT = static_cast<int>(T.size()), nB = static_cast<int>(B.size());
    const int W = picture.cols, Hp = picture.rows;
    // The spine is expected near 5/6 of the width. For W = 1200 the marks are 900, 1000 and 1100.
    const int x34 = 3 * W / 4, x56 = 5 * W / 6, x1112 = 11 * W / 12;
    const float far = 2.0f * Hp;

    // 1. Summit and trough in the middle band.
    int tA = 0, bA = 0;
    {
        int sy = Hp;
        // Walks from the left towards the spine. Equal heights move the summit on, and a drop of
        // more than one pixel ends the search: y values 100, 98, 99, 100 stop at the last one and
        // keep 98.
        for (int i = nT - 1; i >= 0; --i) {
            if (T[i].x <= x34 || T[i].x >= x56) continue;
            if (tA > 0 && T[i].y > sy + 1) break;
            if (T[i].y <= sy) { sy = T[i].y; tA = i; }
        }
        int ty = 0;
        for (int j = 0; j < nB; ++j) {
            if (B[j].x <= x34 || B[j].x >= x56) continue;
            if (bA > 0 && B[j].y < ty - 1) break;
            if (B[j].y >= ty) { ty = B[j].y; bA = j; }
        }
    }
    // 2. Summit and trough beyond the spine.
    int tB = 0, bB = nB - 1;
    // Only when both edges reach far enough right can there be a second bow beyond the spine;
    // otherwise the search window runs to the ends of the curves.
    if (std::min(T[0].x, B[nB - 1].x) > x1112 - 30) {
        int sy = Hp;
        for (int i = 0; i < nT; ++i) {
            if (T[i].x <= x56) continue;
            if (tB > 0 && T[i].y > sy + 1) break;
            if (T[i].y <= sy) { sy = T[i].y; tB = i; }
        }
        int ty = 0;
        for (int j = nB - 1; j >= 0; --j) {
            if (B[j].x <= x56) continue;
            if (bB < nB - 1 && B[j].y < ty - 1) break;
            if (B[j].y >= ty) { ty = B[j].y; bB = j; }
        }
    }
    // The windows tB..tA on top and bA..bB below lie between the bows of the two pages, where the
    // edges dip towards the spine and the gap is smallest.
    auto inB = [&](int j) { return j >= bA && j <= bB; };

    // Nearest point of `curve` to `target`, visiting first..last; a point no
    // farther than the best so far replaces it. The miss count c carries
    // over between calls; the scan ends at 21 misses.
    auto scanNearest = [&](const std::vector<cv::Point>& curve, int first, int last, bool (*in)(int, int, int),
                           int lo, int hi, cv::Point target, float& best, int& cand, int& c) {
        const int step = last >= first ? 1 : -1;
        for (int i = first; step > 0 ? i <= last : i >= last; i += step) {
            if (!in(i, lo, hi)) continue;
            const float d = zvbook::dist(curve[i], target);
            // A hit sets the count back to 1, so only a run of misses ends the scan, not their
            // total.
            if (d <= best) { best = d; cand = i; c = 1; }
            else ++c;
            if (c >= 21) break;
        }
    };
    auto within = [](int i, int lo, int hi) { return i >= lo && i <= hi; };

    // 3. First estimate of the closest pair.
    float D = far;
    int iT = 0, jB = nB - 1;
    int c = 0;
    // Finds the nearest top point for each bottom point and keeps the closest pair; on equal
    // distance the later pair wins.
    for (int j = 0; j < nB; ++j) {
        if (!inB(j)) continue;
        float dj = far;
        int cand = iT;
        scanNearest(T, nT - 1, 1, within, tB, tA, B[j], dj, cand, c);
        if (dj <= D && c > 0) {
            D = dj;
            iT = cand;
            jB = j;
            if (c >= 21) break;
        }
    }
    // 4. Bottom refinement.
    {
        // The distance is reset, so this search stands on its own and isn't held to the value from
        // step 3.
        D = far;
        float best = far;
        int cand = jB;
        c = 0;
        scanNearest(B, 0, nB - 1, within, bA, bB, T[iT], best, cand, c);
        if (best <= D && c > 0) jB = cand;
    }
    // 5. Second estimate from the bottom point.
    int iT2 = 0, jB2 = nB - 1;
    {
        D = far;
        float best = far;
        int cand = iT2;
        c = 0;
        scanNearest(T, 0, nT - 1, within, tB, tA, B[jB], best, cand, c);
        if (best <= D && c > 0) {
            D = best;
            iT2 = cand;
            jB2 = jB;
        }
    }
    // 6. Its bottom refinement.
    {
        float best = far;
        int cand = jB2;
        c = 0;
        scanNearest(B, nB - 1, 1, within, bA, bB, T[iT2], best, cand, c);
        if (best <= D && c > 0) jB2 = cand;
    }
    // 7. Choice between the estimates.
    const int margin = (10 * Hp) / 1000;
    // The second estimate is considered only if it lies at least 11 indices away and the first
    // pair looks doubtful: slanted by 51 pixels or more, or over 40 pixels left of the expected
    // spine.
    if (std::abs(iT - iT2) >= 11 && (std::abs(T[iT].x - B[jB].x) >= 51 || T[iT].x < x56 - 40)) {
        if (std::abs(T[iT].x - x56) < std::abs(T[iT2].x - x56) || T[iT].y > T[iT2].y - margin)
            iT = iT2;
    }
    // Uses iT as just decided above, so the top choice has to come first.
    if (std::abs(jB - jB2) >= 11 && (std::abs(T[iT].x - B[jB].x) >= 51 || B[jB].x < x56 - 40)) {
        if (std::abs(B[jB].x - x56) < std::abs(B[jB2].x - x56) || B[jB].y < B[jB2].y + margin)
            jB = jB2;
    }
    // 8. Pull towards the picture corners.
    {
        // Going left adds horizontal distance, so a point further left wins only by lying enough
        // higher. With the corner at (1200, 0), (980, 250) is 333 away and beats (1000, 300) at
        // 361. Points farther away than W are never taken.
        float best = static_cast<float>(W);
        const cv::Point corner(W, 0);
        for (int k = iT; k < nT; ++k) {
            if (T[k].x < x34) break;
            const float d = zvbook::dist(T[k], corner);
            if (d < best) { best = d; iT = k; }
        }
        best = static_cast<float>(W);
        const cv::Point corner2(W, Hp);
        for (int k = jB; k >= 0; --k) {
            if (B[k].x < x34) break;
            const float d = zvbook::dist(B[k], corner2);
            if (d < best) { best = d; jB = k; }
        }
    }
    // 9. Step correction of the top cut.
    {
        // The starting point stays the reference for all height tests, even after iT has moved.
        const int x0 = T[iT].x, y0 = T[iT].y;
        bool out = false;
        if (x0 > x34) {
            cv::Point cur = T[iT];
            for (int k = iT + 1; k < nT; ++k) {
                if (T[k].x < x34) break;
                // Follows the curve one column at a time; vertical runs and points that double
                // back are passed over, so dy is the height change between neighbouring columns.
                if (T[k].x != cur.x - 1) continue;
                const int dy = std::abs(cur.y - T[k].y);
                cur = T[k];
                if (T[k].y < y0 - 10) out = true;
                // A jump of 6 or more that lands above the start moves the cut there and the walk
                // goes on; one landing level or lower ends it. From y 300, a step from 299 to 290
                // moves the cut.
                if (dy >= 6) {
                    if (T[k].y >= y0) break;
                    iT = k;
                    out = true;
                }
            }
        }
        // Looks to the right only if the left side showed no rise or the start lies outside the
        // spine zone. Here a jump upwards puts the cut on the last point before the jump, not
        // behind it.
        if (x0 <= x34 || !out) {
            cv::Point cur(x0, y0);
            const int start = iT;
            int last = start;
            for (int k = start - 1; k >= 1; --k) {
                if (T[k].x != cur.x + 1) continue;
                const int dy = std::abs(cur.y - T[k].y);
                if (dy >= 6) {
                    if (T[k].y < y0) iT = last;
                    break;
                }
                cur = T[k];
                last = k;
            }
        }
    }
    // 10. Step correction of the bottom cut.
    {
        // Same as step 9 with up and down exchanged: on the bottom edge a jump to larger y moves
        // the cut, and index order is reversed because B runs from left to right.
        const int x0 = B[jB].x, y0 = B[jB].y;
        bool out = false;
        if (x0 > x34) {
            cv::Point cur = B[jB];
            for (int k = jB - 1; k >= 1; --k) {
                if (B[k].x < x34 || B[k].x != cur.x - 1) continue;
                const int dy = std::abs(cur.y - B[k].y);
                cur = B[k];
                if (B[k].y > y0 + 10) out = true;
                if (dy >= 6) {
                    if (B[k].y <= y0) break;
                    jB = k;
                    out = true;
                }
            }
        }
        if (x0 <= x34 || !out) {
            cv::Point cur(x0, y0);
            const int start = jB;
            int last = start;
            for (int k = start + 1; k < nB; ++k) {
                if (B[k].x != cur.x + 1) continue;
                const int dy = std::abs(cur.y - B[k].y);
                if (dy >= 6) {
                    if (B[k].y > y0) jB = last;
                    break;
                }
                cur = B[k];
                last = k;
            }
        }
    }
    // These are appended, so entries the vector already holds stay in front of them.
    indices.push_back(iT);
    indices.push_back(jB);
    return true;
}
