// The book contour and its split into raw top and bottom edges.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>

CBookProcess::Contour CBookProcess::CheckBookContour(Contour contour)
{
    if (contour.size() < 2000)
        return Contour();
    return contour;
}

CBookProcess::Contour CBookProcess::GetMaxBookContour(cv::Mat mask)
{
    const auto contours = zvbook::outerContours(mask);
    const int best = zvbook::largestByBox(contours);
    if (best < 0)
        return Contour();
    return CheckBookContour(contours[best]);
}

CBookProcess::RawCurves CBookProcess::GetBookEdges(cv::Mat mask)
{
    const Contour contour = GetMaxBookContour(mask);
    // CheckBookContour has already emptied contours below 2000 points, so this test in effect
    // catches the empty result.
    if (contour.size() > 200)
        return GetBookEdgesFromContour(mask, contour);
    return RawCurves();
}

CBookProcess::RawCurves CBookProcess::CheckBookEdges(RawCurves curves)
{
    if (curves.size() != 2 || curves[0].empty() || curves[1].size() < 2)
        return RawCurves();
    const cv::Point Tf = curves[0].front(), Tl = curves[0].back();
    const cv::Point Bf = curves[1].front(), Bl = curves[1].back();
    // The top curve runs right to left and the bottom one left to right, so both widths are
    // positive for curves in that order.
    const int wT = Tf.x - Tl.x, wB = Bl.x - Bf.x;
    const int w = (wT + wB) / 2;
    // Hs is the height at the spine, Ho the one at the outer side.
    const int Hs = Bl.y - Tf.y, Ho = Bf.y - Tl.y;
    if (w == 0)
        return RawCurves();
    if (Hs / w >= 3)
        return RawCurves();
    // Both tolerances scale with Hs: 1000 allows 150 columns of width difference and 200 rows of
    // height difference. A negative Hs fails here whatever the widths.
    if (std::abs(wT - wB) > 0.15 * Hs)
        return RawCurves();
    if (std::abs(Ho - Hs) > 0.2 * Hs)
        return RawCurves();
    if (Ho < 300)
        return RawCurves();
    return curves;
}

// Looks for a step in the contour near a found corner and returns the index where the edge is to
// be cut. side 0 is the top corner, 1 the bottom one; the contour runs from the top spine end
// round to the bottom one, so the two sides walk in opposite directions.
int CBookProcess::Vertex_Correction(const Contour& C, cv::Point2f vertex, cv::Point2f& corrected, int index,
                                    int side, int cols, int rows)
{
    const int n = static_cast<int>(C.size());
    if (index < 0 || index >= n) {
        corrected = vertex;
        return std::max(0, std::min(index, n - 1));
    }
    const int x0 = C[index].x, y0 = C[index].y;
    int h1 = 0, h2 = 0;

    // Along the edge towards the spine: a step outwards.
    cv::Point cur(x0, y0);
    auto alongEdge = [&](int i) {
        if (C[i].x <= cur.x)
            return;
        const int dy = side == 1 ? C[i].y - cur.y : cur.y - C[i].y;
        const int out = side == 1 ? C[i].y - y0 : y0 - C[i].y;
        // cur follows the contour except where it falls back inwards by 10 or more. For side 1
        // with y0 = 500 and cur.y = 520, a point further right at 535 has dy 15 and out 35 and
        // sets h1; a later hit overwrites it.
        if (dy > -10)
            cur = C[i];
        if (dy >= 11 && out >= 31)
            h1 = i;
    };
    if (side == 1) {
        for (int i = index; i < n && C[i].x <= x0 + cols / 10; ++i)
            alongEdge(i);
    } else {
        for (int i = index; i > 0 && C[i].x <= x0 + cols / 10; --i)
            alongEdge(i);
    }

    // Along the outer side, away from the edge: a step to the left.
    cur = cv::Point(x0, y0);
    auto alongSide = [&](int i) {
        const int dx = cur.x - C[i].x;
        if (dx > -10)
            cur = C[i];
        if (dx >= 11 && x0 - C[i].x >= 31)
            h2 = i;
    };
    if (side == 1) {
        for (int i = index; i > 0; --i) {
            if (C[i].y < y0 - rows / 10 || C[i].x < x0 - cols / 10)
                break;
            if (C[i].y < cur.y)
                alongSide(i);
        }
    } else {
        for (int i = index; i < n && C[i].y <= y0 + rows / 10; ++i)
            if (C[i].y > cur.y)
                alongSide(i);
    }

    // A step along the edge wins and moves the cut itself. A step along the side changes just the
    // reported corner, and the caller bridges the gap with a horizontal run. Zero means no step
    // was found.
    if (h1) {
        corrected = cv::Point2f(C[h1]);
        return h1;
    }
    corrected = h2 ? cv::Point2f(C[h2]) : vertex;
    return index;
}

namespace {

// Where the reordered contour is split: the corners' start column, the
// quarter-height limits of the two corner searches, the first reference
// point, and the page size.
struct SplitFrame {
    float startX, topLimit, bottomLimit;
    cv::Point2f reference;
    int cols, rows;
};

// Finds the outer corners of a contour running from the top spine-side end
// round the outer side to the bottom one, and cuts it into raw edges.
CBookProcess::RawCurves splitReordered(const CBookProcess::Contour& C, const SplitFrame& f)
{
    // Outer corners: farthest points from a reference right of them.
    const int cols = f.cols, rows = f.rows;
    cv::Point2f P(f.startX, 0), Q(f.startX, static_cast<float>(rows - 1));
    // The corner search keeps 100 points away from both ends, which is why the callers demand more
    // than 200 points.
    int s = 100, e = static_cast<int>(C.size()) - 100;
    cv::Point2f M = f.reference;
    for (int pass = 0; pass < 10; ++pass) {
        double best = 0;
        int miss = 0;
        // s is kept for the next pass, so later passes search a shorter stretch. Points outside
        // the limits are skipped before miss is counted; more than 50 eligible ones in a row
        // without gain end the scan.
        for (int i = s; i < e; ++i) {
            const cv::Point p = C[i];
            if (p.x > std::min(P.x, M.x) || p.y > f.topLimit)
                continue;
            const double d = zvbook::dist(cv::Point2f(p), M);
            if (d > best) {
                best = d;
                s = i;
                miss = 0;
            } else if (++miss > 50) {
                break;
            }
        }
        P = cv::Point2f(C[s]);
        best = 0;
        miss = 0;
        for (int i = e; i > s; --i) {
            const cv::Point p = C[i];
            if (p.x > std::min(Q.x, M.x) || p.y < f.bottomLimit)
                continue;
            const double d = zvbook::dist(cv::Point2f(p), M);
            if (d > best) {
                best = d;
                e = i;
                miss = 0;
            } else if (++miss > 50) {
                break;
            }
        }
        Q = cv::Point2f(C[e]);
        if (M.x - (P.x + Q.x) / 2 < 40 || std::abs(P.x - Q.x) < 60)
            break;
        // The reference moves left to pull in the corner lying further right: P.x = 200 and Q.x =
        // 350 give M.x = 320, so the next Q is sought at x up to 320.
        M.x = std::max(P.x, Q.x) - (std::abs(P.x - Q.x) <= 100 ? 10.f : 30.f);
    }

    cv::Point2f cT, cB;
    const int iT = CBookProcess::Vertex_Correction(C, P, cT, s, 0, cols, rows);
    const int iQ = CBookProcess::Vertex_Correction(C, Q, cB, e, 1, cols, rows);

    std::vector<cv::Point> top(C.begin(), C.begin() + iT + 1);
    const int px = static_cast<int>(P.x), py = static_cast<int>(P.y);
    const int tx = static_cast<int>(cT.x), ty = static_cast<int>(cT.y);
    // The edge has to cover the columns of both the found and the corrected corner: P = (100,50)
    // corrected to (130,20) appends x = 130 down to 100 at y = 20.
    if (px < tx) {
        for (int x = tx; x >= px; --x) top.emplace_back(x, ty);
    } else if (tx < px) {
        for (int x = px; x >= tx; --x) top.emplace_back(x, py);
    }

    std::vector<cv::Point> bottom;
    const int qx = static_cast<int>(Q.x), qy = static_cast<int>(Q.y);
    const int bx = static_cast<int>(cB.x), by = static_cast<int>(cB.y);
    // The bottom curve runs left to right, so its extension has to come before the contour points.
    if (qx < bx) {
        for (int x = qx; x <= bx; ++x) bottom.emplace_back(x, by);
    } else if (bx < qx) {
        for (int x = bx; x <= qx; ++x) bottom.emplace_back(x, qy);
    }
    bottom.insert(bottom.end(), C.begin() + iQ, C.end());
    return CBookProcess::CheckBookEdges({top, bottom});
}

}  // namespace

CBookProcess::RawCurves CBookProcess::GetBookEdgesFromContour(cv::Mat mask, Contour contour)
{
    const int cols = mask.cols, rows = mask.rows;
    if (contour.empty())
        return RawCurves();
    int minY = 10000, maxY = 0;
    for (const cv::Point& p : contour) {
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    // Spine-side vertices.
    const cv::Point A(11 * cols / 12, maxY), B(11 * cols / 12, minY);
    int iA = 0, iB = 0;
    float dA = 10000, dB = 10000;
    for (int i = 0; i < static_cast<int>(contour.size()); ++i) {
        const cv::Point p = contour[i];
        if (p.x > cols - 20)
            continue;
        const float a = zvbook::dist(p, A), b = zvbook::dist(p, B);
        if (a < dA) { dA = a; iA = i; }
        if (b < dB) { dB = b; iB = i; }
    }
    // From the top spine vertex round the outer side to the bottom one.
    Contour C;
    // The contour is closed, so the part from iB to iA may wrap: with 2500 points, iB = 1800 and
    // iA = 400 give 700 + 400 points. This relies on the contour passing the outer side on its way
    // from B to A.
    if (iB < iA) {
        C.assign(contour.begin() + iB, contour.begin() + iA);
    } else {
        C.assign(contour.begin() + iB, contour.end());
        C.insert(C.end(), contour.begin(), contour.begin() + iA);
    }
    if (C.size() <= 200)
        return RawCurves();
    const cv::Point VA = contour[iA], VB = contour[iB];
    const float H = static_cast<float>(VA.y - VB.y);
    // With 1200 columns, VB.y = 100 and VA.y = 900, the corners are first sought left of x = 733,
    // the top one at y up to 300, the bottom one from 700 on, seen from (1200, 500).
    const SplitFrame f{5 * cols / 6 - H / 3, VB.y + H / 4, VA.y - H / 4,
                       cv::Point2f(static_cast<float>(cols), (VB.y + VA.y) / 2.0f), cols, rows};
    return splitReordered(C, f);
}

// The contour must already run from the top spine end round the outer side to the bottom one, as
// it is not rotated here. The reference starts at three quarters of the width instead of the right
// border.
CBookProcess::RawCurves CBookProcess::GetBookEdgesFromContour_double(Contour contour, cv::Point lower,
                                                                     cv::Point upper, float width, float height)
{
    if (contour.size() <= 200)
        return RawCurves();
    const int span = lower.y - upper.y;
    const SplitFrame f{width * 5 / 6 - static_cast<float>(span / 3), static_cast<float>(upper.y + span / 4),
                       static_cast<float>(lower.y - span / 4),
                       cv::Point2f(width * 3 / 4, static_cast<float>((upper.y + lower.y) / 2)),
                       static_cast<int>(width), static_cast<int>(height)};
    return splitReordered(contour, f);
}
