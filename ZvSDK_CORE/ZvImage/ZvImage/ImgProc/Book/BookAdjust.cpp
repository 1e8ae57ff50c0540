// Clean-up of the raw page edges: detours, smoothing, spine cut, spine
// bulges, parallel outer side, hooks, and the final plausibility test.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Curve = std::vector<cv::Point>;

// The best-pair rule of the detour search.
struct BestStretch {
    // ratio is the length per column of the best stretch so far; s and e stay -1 until an offer is
    // accepted, so ratio must be tested before they are used.
    float ratio, span = 0, length = 0;
    int s = -1, e = -1;
    explicit BestStretch(float startRatio) : ratio(startRatio) {}
    void offer(float length_, float span_, int s_, int e_)
    {
        const float r = length_ / span_;
        // Both branches require a wider span, so the kept stretch can only grow. The second
        // accepts a lower ratio when the added part itself winds: after length 40 over span 20, an
        // offer of 58 over 30 has ratio 1.93, but the extra 18 over 10 gives 1.8 and passes.
        if ((r > ratio && span_ > span) ||
            (r > 1.5f && span_ > span && (length_ - length) / (span_ - span) > 1.5f)) {
            length = length_;
            ratio = r;
            span = span_;
            s = s_;
            e = e_;
        }
    }
};

// One pass over the bottom curve from its outer end (index 0). Every
// stretch sums its segment lengths from its own start.
BestStretch windingFromStart(const Curve& c, int xLimit)
{
    BestStretch best(0.0f);
    const int n = static_cast<int>(c.size());
    for (int s = 0; s < n && c[s].x <= xLimit; ++s) {
        float length = 0.0f;
        for (int e = s; e < n - 1 && c[e].x <= xLimit; ++e) {
            length += zvbook::dist(c[e], c[e + 1]);
            // length already holds the step from e to e + 1, and the + 1 matches it: eleven unit
            // steps along a row give length 11 and span 11, ratio 1.
            const float span = static_cast<float>(std::abs(c[e].x - c[s].x) + 1);
            if (span > 10)
                best.offer(length, span, s, e);
        }
    }
    return best;
}

// One pass over the top curve from its outer end (last index).
BestStretch windingFromEnd(const Curve& c, int xLimit)
{
    BestStretch best(0.0f);
    const int n = static_cast<int>(c.size());
    for (int s = n - 1; s >= 0 && c[s].x <= xLimit; --s) {
        float length = 0.0f;
        for (int e = s; e > 0 && c[e].x <= xLimit; --e) {
            length += zvbook::dist(c[e], c[e - 1]);
            const float span = static_cast<float>(std::abs(c[e].x - c[s].x) + 1);
            if (span > 10)
                best.offer(length, span, s, e);
        }
    }
    return best;
}

// Points of the segment from P towards Q, Q excluded, one per column.
Curve segment(cv::Point P, cv::Point Q)
{
    Curve out;
    // The 0.001 keeps the division defined for a vertical pair, for which the loop then adds
    // nothing. From (10,20) to (14,28) the points are (10,20), (11,22), (12,24), (13,26).
    const float slope = (P.y - Q.y) / ((P.x - Q.x) + 0.001f);
    const int step = Q.x >= P.x ? 1 : -1;
    for (int x = P.x; x != Q.x; x += step)
        out.emplace_back(x, static_cast<int>(P.y - (P.x - x) * slope));
    return out;
}

// The rectangle form from the ends of both curves.
CBookProcess::RawCurves rectangleOf(const Curve& T, const Curve& B)
{
    // The top curve runs from the spine to the outer side and the bottom one back, so the spine
    // ends are T.front() and B.back(). Both curves must have points.
    const cv::Point Tf = T.front(), Tl = T.back(), Bf = B.front(), Bl = B.back();
    const int right = std::max(Bl.x, Tf.x), left = std::min(Bf.x, Tl.x);
    const int top = std::min(Tl.y, Tf.y), bottom = std::max(Bl.y, Bf.y);
    return {{cv::Point(right, top), cv::Point(left, top)}, {cv::Point(left, bottom), cv::Point(right, bottom)}};
}

// First indices of the smallest and the largest x, both running values
// starting from the first point.
void extremes(const Curve& c, int& minIdx, int& maxIdx)
{
    minIdx = maxIdx = 0;
    for (int i = 1; i < static_cast<int>(c.size()); ++i) {
        if (c[i].x < c[minIdx].x) minIdx = i;
        if (c[i].x > c[maxIdx].x) maxIdx = i;
    }
}

}  // namespace

void CBookProcess::Curve_Smooth(cv::Mat picture, std::vector<cv::Point>& first, std::vector<cv::Point>& second,
                                int mode)
{
    // first is the bottom curve and second the top one. Any mode but 1 keeps the quarter of the
    // width next to the spine out of the search.
    const int xLimit = mode == 1 ? picture.cols : 3 * picture.cols / 4;
    for (int pass = 0; pass < 10 && !first.empty(); ++pass) {
        const BestStretch best = windingFromStart(first, xLimit);
        if (best.ratio <= 1.5f)
            break;
        const cv::Point P = first[best.s], Q = first[best.e];
        first.erase(first.begin() + best.s, first.begin() + best.e);
        const Curve seg = segment(P, Q);
        // A stretch that ends left of its start is cut without a replacement, because the line
        // would run against the left-to-right order of the bottom curve.
        if (P.x <= Q.x)
            first.insert(first.begin() + best.s, seg.begin(), seg.end());
    }
    for (int pass = 0; pass < 20 && !second.empty(); ++pass) {
        const BestStretch best = windingFromEnd(second, xLimit);
        if (best.ratio <= 1.5f)
            break;
        // The search ran backwards, so e is the lower index and the spine-side end; the new points
        // run right to left like the top curve.
        const cv::Point P = second[best.e], Q = second[best.s];
        second.erase(second.begin() + best.e, second.begin() + best.s);
        const Curve seg = segment(P, Q);
        if (P.x >= Q.x)
            second.insert(second.begin() + best.e, seg.begin(), seg.end());
    }
}

// Looks in the spine half for a winding stretch where the bottom edge drops towards the spine or
// the top edge rises towards it. Such a curve is replaced as a whole by a two-point horizontal
// line, which makes AdjusBookEdges return at its 100-point test.
void CBookProcess::Curve_Smooth_1(cv::Mat picture, std::vector<cv::Point>& first, std::vector<cv::Point>& second,
                                  int)
{
    if (first.empty() || second.empty())
        return;
    const int half = picture.cols / 2;
    {
        BestStretch best(1.0f);
        for (int s = static_cast<int>(first.size()) - 1; s >= 1; --s) {
            if (first[s].x < half) break;
            float length = 0.0f;
            for (int e = s; e >= 1 && first[e].x >= half; --e) {
                length += zvbook::dist(first[e], first[e - 1]);
                const float span = static_cast<float>(std::abs(first[e].x - first[s].x) + 1);
                if (span > 10 && first[e].y < first[s].y)
                    best.offer(length, span, s, e);
            }
        }
        if (best.ratio > 1.5f) {
            // The lower of the two ends is used, and the x range comes from the top curve, outer
            // end first to keep the bottom order.
            const int y = std::max(first.front().y, first.back().y);
            first = {cv::Point(second.back().x, y), cv::Point(second.front().x, y)};
        }
    }
    {
        BestStretch best(1.0f);
        const int n = static_cast<int>(second.size());
        for (int s = 0; s < n - 1 && second[s].x >= half; ++s) {
            float length = 0.0f;
            for (int e = s; e < n - 1 && second[e].x >= half; ++e) {
                length += zvbook::dist(second[e], second[e + 1]);
                const float span = static_cast<float>(std::abs(second[e].x - second[s].x) + 1);
                if (span > 10 && second[s].y < second[e].y)
                    best.offer(length, span, s, e);
            }
        }
        if (best.ratio > 1.5f) {
            const int y = std::min(second.front().y, second.back().y);
            second = {cv::Point(first.back().x, y), cv::Point(first.front().x, y)};
        }
    }
}

CBookProcess::RawCurves CBookProcess::AdjusBookEdges(cv::Mat picture, RawCurves curves, bool cut)
{
    if (curves.size() != 2 || curves[0].empty() || curves[1].empty() || picture.empty())
        return curves;
    Curve T = curves[0], B = curves[1];
    const int rows = picture.rows, cols = picture.cols;

    // 1. Detours at the outer ends.
    Curve_Smooth(picture, B, T, 0);

    // 2. Five-point running mean; the bottom rounds down, the top up.
    for (int i = 2; i + 2 < static_cast<int>(B.size()); ++i)
        B[i].y = static_cast<int>((B[i - 2].y + B[i - 1].y + B[i].y + B[i + 1].y + B[i + 2].y) / 5.0);
    if (T.size() >= 5) {
        // Flipping y reverses the effect of truncation: with 1000 rows a mean of 100.4 becomes
        // 899.6, then 899, and returns as 101.
        for (cv::Point& p : T) p.y = rows - p.y;
        // The mean works in place, so the two points before i are already smoothed; the two points
        // at either end keep their height.
        for (int i = 2; i + 2 < static_cast<int>(T.size()); ++i)
            T[i].y = static_cast<int>((T[i - 2].y + T[i - 1].y + T[i].y + T[i + 1].y + T[i + 2].y) / 5.0);
        for (cv::Point& p : T) p.y = rows - p.y;
    }

    // 3. Spine cut.
    if (cut && !T.empty() && !B.empty()) {
        std::vector<int> idx;
        Midline_detection({T, B}, idx, picture);
        // The clamps keep the cut inside the curves; the points at iT and iB survive, so neither
        // curve is emptied here.
        const int iT = std::max(0, std::min(idx[0], static_cast<int>(T.size()) - 1));
        const int iB = std::max(0, std::min(idx[1], static_cast<int>(B.size()) - 1));
        T.erase(T.begin(), T.begin() + iT);
        B.erase(B.begin() + iB + 1, B.end());
    }
    if (T.empty() || B.empty())
        return RawCurves();

    // 4. Bulges near the spine.
    Curve_Smooth_1(picture, B, T, 0);

    // 5. Too short to trim further.
    if (T.size() < 100 || B.size() < 100)
        return {T, B};

    // 6. Parallel outer side.
    const RawCurves kept = KeepParallel({T, B}, picture);
    Curve T2 = kept[0], B2 = kept[1];

    // 7-8. Hooks at both ends.
    int minIdx, maxIdx;
    extremes(T2, minIdx, maxIdx);
    // The top curve should fall in x from front to back. With x running 900 ... 50, 55, 60 the
    // tail is cut from 50 on, 50 included.
    if (minIdx != static_cast<int>(T2.size()) - 1)
        T2.erase(T2.begin() + minIdx, T2.end());
    // maxIdx was found before the tail was cut, hence the clamp to the present size.
    if (maxIdx != 0)
        T2.erase(T2.begin(), T2.begin() + std::min(maxIdx + 1, static_cast<int>(T2.size())));
    extremes(B2, minIdx, maxIdx);
    if (maxIdx != static_cast<int>(B2.size()) - 1)
        B2.erase(B2.begin() + maxIdx, B2.end());
    if (minIdx != 0)
        B2.erase(B2.begin(), B2.begin() + std::min(minIdx + 1, static_cast<int>(B2.size())));

    // A curve trimmed away: the rectangle from the ends that remain.
    if (T2.empty() || B2.empty())
        return rectangleOf(T2.empty() ? kept[0] : T2, B2.empty() ? kept[1] : B2);

    // 9. Acceptance.
    const double nT = static_cast<double>(T2.size()), nB = static_cast<double>(B2.size());
    const cv::Point Tf = T2.front(), Tl = T2.back(), Bf = B2.front(), Bl = B2.back();
    const int widths = (Tf.x - Tl.x) + (Bl.x - Bf.x);
    // Point counts must agree within 16 percent of their mean: 1000 and 1170 give 0.157 and pass,
    // 1000 and 1180 give 0.165 and fail. The mean height must stay below 2.5 mean widths, and the
    // spine ends within a tenth of the spine-side height of each other.
    const bool accepted = 2.0 * std::fabs(nT - nB) / (nT + nB + 0.001) < 0.16 && nT > 0.2 * cols &&
                          nB > 0.2 * cols && widths != 0 &&
                          static_cast<float>((Bf.y - Tl.y) + (Bl.y - Tf.y)) / widths < 2.5f &&
                          std::abs(Tf.x - Bl.x) < 0.1 * (Bl.y - Tf.y);
    if (accepted)
        return {T2, B2};
    // 10. Rectangle form.
    return rectangleOf(T2, B2);
}
