// Dewarping of a curved page between its top and bottom key points.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

namespace {

using Curve = std::vector<cv::Point2f>;

cv::Point2f lerp(cv::Point2f a, cv::Point2f b, double t)
{
    return cv::Point2f(static_cast<float>(a.x + t * (b.x - a.x)), static_cast<float>(a.y + t * (b.y - a.y)));
}

// The whole picture through the homography of src onto dst, into `size`.
cv::Mat warpQuad(const cv::Mat& picture, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                 cv::Size size)
{
    // When no homography is found the result is a black picture of the requested size, so Flatting
    // can still copy it into its tile.
    const cv::Mat H = cv::findHomography(src, dst);
    cv::Mat out;
    if (H.empty())
        return cv::Mat::zeros(size, picture.type());
    cv::warpPerspective(picture, out, H, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

// Handles curves of two points each with a single warp. Index 0 becomes the right side of the
// output and index 1 the left. Sides that are too short, or a bottom not clearly below the top,
// return the input picture.
cv::Mat flattenRectangle(const cv::Mat& picture, const Curve& T, const Curve& B)
{
    if (std::fabs(T[0].x - T[1].x) < 5 || std::fabs(B[0].x - B[1].x) < 5 || B[0].y <= T[0].y + 5 ||
        B[1].y <= T[1].y + 5)
        return picture;
    const double H0 = zvbook::dist(T[0], B[0]);
    const double lT = zvbook::dist(T[0], T[1]), lB = zvbook::dist(B[0], B[1]);
    const double ratio = (lT + lB) / (2 * H0);
    // Below a ratio of 0.85 the width is set to 0.7 of the height. With H0 = 1000, sides of 800
    // give 700, while sides of 900 keep 900.
    const int w = static_cast<int>(ratio - 0.75 < 0.1 ? 0.7 * H0 : (lT + lB) / 2);
    const int h = static_cast<int>(H0);
    if (w < 20 || h < 20)
        return picture;
    const std::vector<cv::Point2f> src{T[1], T[0], B[0], B[1]};
    const std::vector<cv::Point2f> dst{{0, 0}, {w - 1.f, 0}, {w - 1.f, h - 1.f}, {0, h - 1.f}};
    return warpQuad(picture, src, dst, cv::Size(w, h));
}

}  // namespace

// Point i of the top curve must belong to point i of the bottom one, as each pair forms a grid
// column. Unsuitable input returns the picture itself, not a copy.
cv::Mat CBookProcess::Flatting(cv::Mat picture, EdgeCurves keyPoints)
{
    if (picture.empty() || keyPoints.size() != 2)
        return picture;
    const Curve& T = keyPoints[0];
    const Curve& B = keyPoints[1];
    if (T.size() != B.size())
        return picture;
    if (B.size() == 2)
        return flattenRectangle(picture, T, B);
    // Seven points are the least for which the index ranges below, such as nc - 5 and size - 7,
    // stay inside the curves.
    if (B.size() < 7)
        return picture;

    const int nc = static_cast<int>(B.size()) - 1;
    const int m = 40;
    const double H0 = zvbook::dist(T[0], B[0]);

    // 1. Lengths with the vertical change counted three times.
    double lT3 = 0, lB3 = 0;
    for (int i = 0; i < nc; ++i) {
        // A step of 10 across and 5 down counts as 18.0 instead of 11.2, so a strongly curved page
        // gets a wider output.
        lT3 += std::hypot(T[i + 1].x - T[i].x, 3.0 * (T[i + 1].y - T[i].y));
        lB3 += std::hypot(B[i + 1].x - B[i].x, 3.0 * (B[i + 1].y - B[i].y));
    }
    // 2. Column heights.
    std::vector<double> h(nc + 1);
    int imax = 0;
    double hMin = 1e300;
    for (int i = 0; i <= nc; ++i) {
        h[i] = zvbook::dist(T[i], B[i]);
        if (h[i] > h[imax]) imax = i;
        hMin = std::min(hMin, h[i]);
    }
    const double hMax = h[imax];

    // 3. The split row: the row of the uniform grid that lies straightest
    // through the tallest column.
    int k = 20;
    // The search is skipped, leaving the middle row 20, when the tallest column lies near an end
    // and clearly exceeds the shortest, or when the first column is over 5 per cent taller than
    // the last.
    if (!(((imax < 6 || imax > 29) && hMax > 1.1 * hMin) || h[0] > 1.05 * h[nc])) {
        auto rowPoint = [&](int col, int r) { return lerp(T[col], B[col], r / 40.0); };
        auto distance = [&](int r) {
            const cv::Point2f p1 = rowPoint(1, r), p2 = rowPoint(nc - 5, r), q = rowPoint(imax, r);
            const double dx = p2.x - p1.x;
            // With seven points, columns 1 and nc - 5 coincide and dx is 0; the line is then taken
            // as horizontal.
            const double a = dx != 0 ? (p2.y - p1.y) / dx : 0.0;
            const double c = p1.y - a * p1.x;
            return std::fabs((a * q.x - q.y + c) / std::sqrt(a * a + 1));
        };
        k = 15;
        double best = distance(15);
        for (int r = 16; r <= 25; ++r) {
            const double d = distance(r);
            // The strict comparison keeps the smallest row on a tie. k stays within 15..25, so
            // neither k nor 40 - k can be a zero divisor later.
            if (d < best) {
                best = d;
                k = r;
            }
        }
    }

    // 4. The split line through the means near both ends.
    auto splitMean = [&](int from, int to) {
        cv::Point2d s(0, 0);
        for (int t = from; t <= to; ++t) {
            s.x += ((40 - k) * T[t].x + k * B[t].x) / 40.0;
            s.y += ((40 - k) * T[t].y + k * B[t].y) / 40.0;
        }
        return cv::Point2d(s.x / (to - from + 1), s.y / (to - from + 1));
    };
    const cv::Point2d P = splitMean(1, 5);
    const cv::Point2d Q = splitMean(static_cast<int>(T.size()) - 7, static_cast<int>(T.size()) - 3);
    // Ends differing by less than two pixels in height count as level, and the split line is then
    // the row P.y.
    const bool sloped = std::fabs(P.y - Q.y) >= 2.0;
    // The 0.01 keeps the division finite when both means share the same x.
    const double slope = sloped ? (P.y - Q.y) / (P.x - Q.x + 0.01) : 0.0;

    // 5-6. Split points and the final grid.
    std::vector<std::vector<cv::Point2f>> G(nc + 1, std::vector<cv::Point2f>(m + 1));
    for (int i = 0; i <= nc; ++i) {
        cv::Point2f M;
        const double horizontalX = (k * B[i].x + (40 - k) * T[i].x) / 40.0;
        if (!sloped) {
            M = cv::Point2f(static_cast<float>(horizontalX), static_cast<float>(P.y));
        } else if (T[i].x - B[i].x == 0) {
            M = cv::Point2f(T[i].x, static_cast<float>(P.y + slope * (T[i].x - P.x)));
        } else {
            const double cs = (T[i].y - B[i].y) / (T[i].x - B[i].x + 0.001);
            double x = horizontalX;
            if (cs != slope)
                x = (P.y - T[i].y + cs * T[i].x - slope * P.x) / (cs - slope);
            M = cv::Point2f(static_cast<float>(x), static_cast<float>(P.y + slope * (x - P.x)));
        }
        G[i][0] = T[i];
        // Each column is divided evenly on either side of M. With k = 15, the 15 steps above and
        // 25 below may differ in length, which evens out the curvature between the halves.
        for (int j = 1; j < k; ++j) G[i][j] = lerp(T[i], M, static_cast<double>(j) / k);
        G[i][k] = M;
        for (int j = k + 1; j < m; ++j) G[i][j] = lerp(M, B[i], static_cast<double>(j - k) / (40 - k));
        G[i][m] = B[i];
    }

    // 7. Output size.
    double width = (lT3 + lB3) / 2;
    if (width / H0 < 0.7)
        width = 0.7 * H0;
    width *= 0.95;
    // Whole-pixel tiles make the output slightly smaller than computed. With H0 = 1000, nc = 30
    // and a width of 600, the width is raised to 700, then cut to 665; tiles are 22 x 50 and the
    // output 660 x 1000.
    const int cw = static_cast<int>(width / nc);
    const int ch = static_cast<int>(2 * H0 / 40);
    const int outW = nc * cw, outH = (40 * ch) / 2;
    if (cw < 1 || ch < 1 || outW < 20 || outH < 20)
        return picture;

    // 8. One perspective warp per cell; column 0 (the spine) at the right.
    const float e = B[0].x >= B[nc].x ? 0.5f : -0.5f;
    const std::vector<cv::Point2f> dst{{0, 0}, {cw - 1.f, 0}, {cw - 1.f, ch - 1.f}, {0, ch - 1.f}};
    cv::Mat out(outH, outW, picture.type(), cv::Scalar::all(0));
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < nc; ++c) {
            // Each tile spans two grid steps: r = 3 uses rows 6 and 8. The corners start at column
            // c + 1 because that is the tile's left side, matching dst.
            const std::vector<cv::Point2f> src{
                {G[c + 1][2 * r].x + e, G[c + 1][2 * r].y},
                {G[c][2 * r].x - e, G[c][2 * r].y},
                {G[c][2 * r + 2].x - e, G[c][2 * r + 2].y - 0.5f},
                {G[c + 1][2 * r + 2].x + e, G[c + 1][2 * r + 2].y - 0.5f},
            };
            warpQuad(picture, src, dst, cv::Size(cw, ch))
                .copyTo(out(cv::Rect(outW - (c + 1) * cw, r * ch, cw, ch)));
        }
    return out;
}
