// Gradient masks and the trimming that keeps a page's outer side parallel to
// its text margin or its spine.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

cv::Mat greyCopy(const cv::Mat& picture)
{
    cv::Mat grey;
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else
        grey = picture.clone();
    return grey;
}

// Whole degrees 0..179 of a slope.
int angleOf(float s)
{
    // A slope of 50 is already 88.9 degrees, so anything steeper counts as upright, whatever its
    // sign.
    if (std::fabs(s) > 50)
        return 90;
    const double a = std::atan(s) * 57.29746936176985;
    // Negative slopes are turned into the range 0..179: -1 gives -45, then 315, then 135.
    if (a < 0)
        return static_cast<int>(a + 360 + 0.5) % 180;
    return static_cast<int>(a + 0.5) % 180;
}

}  // namespace

// Marks pixels whose gradient exceeds `factor` times the picture's mean gradient. The limit is at
// least 40, so a nearly blank picture doesn't mark its own noise: with factor 1.6 a mean of 10
// gives 16, raised to 40, while a mean of 50 gives 80.
cv::Mat CBookProcess::GradientAdaptiveThreshold(cv::Mat picture, float factor)
{
    if (picture.empty())
        return cv::Mat();
    const cv::Mat grey = greyCopy(picture);
    cv::Mat gx, gy, ax, ay, g;
    // Signed 16-bit output keeps falling edges, which 8 bits would cut to 0; the absolute value is
    // taken afterwards.
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(gx, ax, 1, 0);
    cv::convertScaleAbs(gy, ay, 1, 0);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, g);
    const float mean = static_cast<float>(cv::mean(g)[0]);
    const float t = std::max(factor * mean, 40.0f);
    cv::Mat out;
    cv::threshold(g, out, t, 255, cv::THRESH_BINARY);
    return out;
}

cv::Mat CBookProcess::GradientAdaptiveThreshold_Rect(cv::Mat picture, cv::Point p1, cv::Point p2, float factor)
{
    if (picture.empty())
        return cv::Mat();
    const cv::Mat grey = greyCopy(picture);
    // The corners are held one pixel inside the picture. If they cross after that, the mask stays
    // empty.
    p1.x = std::max(p1.x, 1);
    p1.y = std::max(p1.y, 1);
    p2.x = std::min(p2.x, grey.cols - 2);
    p2.y = std::min(p2.y, grey.rows - 2);
    cv::Mat out = cv::Mat::zeros(grey.size(), CV_8UC1);
    if (p2.x < p1.x || p2.y < p1.y)
        return out;
    const int w = p2.x - p1.x + 1, h = p2.y - p1.y + 1;
    // The mean is taken over the rectangle alone, so the limit adapts to this band and not to the
    // whole page.
    const cv::Mat part = GradientAdaptiveThreshold(grey(cv::Rect(p1.x, p1.y, w, h)), factor);
    // The rectangle's last row and column stay 0.
    if (w > 1 && h > 1)
        part(cv::Rect(0, 0, w - 1, h - 1)).copyTo(out(cv::Rect(p1.x, p1.y, w - 1, h - 1)));
    return out;
}

// Finds the leftmost pixel of the region around the seed by flood fill over 8 neighbours. The
// region is erased from the caller's mask on the way. (0, 0) is returned when the seed is outside
// the mask, on a 0 pixel or without neighbours, and the seed itself isn't compared.
cv::Point CBookProcess::bwlabel_min_x(cv::Mat mask, cv::Point seed)
{
    cv::Point result(0, 0);
    if (mask.empty() || mask.type() != CV_8UC1 || seed.x < 0 || seed.y < 0 || seed.x >= mask.cols ||
        seed.y >= mask.rows)
        return result;
    if (mask.at<uchar>(seed) == 0)
        return result;
    int minX = mask.cols;
    std::deque<cv::Point> queue;
    mask.at<uchar>(seed) = 0;
    queue.push_back(seed);
    while (!queue.empty()) {
        const cv::Point p = queue.front();
        queue.pop_front();
        for (int y = p.y - 1; y <= p.y + 1; ++y) {
            if (y < 0 || y >= mask.rows) continue;
            uchar* row = mask.ptr<uchar>(y);
            for (int x = p.x - 1; x <= p.x + 1; ++x) {
                if (x < 0 || x >= mask.cols || row[x] == 0) continue;
                // Cleared before it is queued, so no pixel enters the queue twice and the loop
                // ends.
                row[x] = 0;
                queue.emplace_back(x, y);
                if (x < minX) {
                    minX = x;
                    result = cv::Point(x, y);
                }
            }
        }
    }
    return result;
}

// Looks for the text margin and for steps in both edges, then cuts the outer ends so that the
// outer side matches the margin or the spine. Points are only dropped from the tail of T and the
// head of B; the spine ends stay. Unusable input comes back unchanged.
CBookProcess::RawCurves CBookProcess::KeepParallel(RawCurves curves, cv::Mat picture)
{
    if (curves.size() != 2 || curves[0].size() < 2 || curves[1].size() < 2 || picture.empty())
        return curves;
    const std::vector<cv::Point>& T = curves[0];
    const std::vector<cv::Point>& B = curves[1];
    const int nT = static_cast<int>(T.size()), nB = static_cast<int>(B.size());
    const int rows = picture.rows, cols = picture.cols;

    // 1. References.
    const cv::Point eT = T.front(), eB = B.back(), oT = T.back(), oB = B.front();
    // The lowest point of the top edge and the highest of the bottom edge, so that the text bands
    // clear both curves along their whole length.
    int maxYT = 0, minYB = rows;
    for (const cv::Point& p : T) maxYT = std::max(maxYT, p.y);
    for (const cv::Point& p : B) minYB = std::min(minYB, p.y);
    const int H0 = oB.y - oT.y, W0 = eT.x - oT.x;

    // 2. A copy 500 rows high.
    const float scale = static_cast<float>(500.0 / rows);
    cv::Mat small;
    cv::resize(picture, small,
               cv::Size(std::max(1, static_cast<int>(cols * scale)), std::max(1, static_cast<int>(rows * scale))), 0,
               0, cv::INTER_LINEAR);
    auto toSmall = [&](int x, int y) { return cv::Point(cvRound(x * scale), cvRound(y * scale)); };

    // 3-5. Text bands below the top edge and above the bottom edge; the
    // leftmost pixel of the text block joined to a bar at the band's right.
    const cv::Point P1 = toSmall(oT.x, maxYT + H0 / 10), P2 = toSmall(oB.x + W0 / 3, maxYT + H0 / 4 + 100);
    const cv::Point P3 = toSmall(oB.x, minYB - H0 / 4 - 100), P4 = toSmall(oB.x + W0 / 3, minYB - H0 / 10);
    const int thick = std::max(1, W0 / 10);
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(4, 3));
    auto marginPoint = [&](cv::Point a, cv::Point b, cv::Point barTop, cv::Point barBottom) {
        cv::Mat m = GradientAdaptiveThreshold_Rect(small, a, b, 1.6f);
        m = bwlabel(m, 20);
        cv::dilate(m, m, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        // The bar links text lines that reach the band's right side into one region and gives the
        // flood fill a seed that is set. With no text attached, the leftmost pixel is that of the
        // bar itself.
        cv::line(m, barTop, barBottom, cv::Scalar(255), std::min(thick, 32767), cv::LINE_8);
        const cv::Point p = bwlabel_min_x(m, barTop);
        return cv::Point(static_cast<int>(p.x / scale), static_cast<int>(p.y / scale));
    };
    const cv::Point ptT = marginPoint(P1, P2, cv::Point(P2.x, P1.y), cv::Point(P2.x, P2.y));
    const cv::Point ptB = marginPoint(P3, P4, cv::Point(P4.x, P3.y), cv::Point(P4.x, P4.y));

    // 6-7. Margin and spine directions.
    const float s1 = static_cast<float>((ptT.y - ptB.y) / ((ptT.x - ptB.x) + 0.001));
    const float s2 = static_cast<float>((eT.y - eB.y) / ((eT.x - eB.x) + 0.001));
    int a1 = angleOf(s1);
    const int a2 = angleOf(s2);
    // A margin point less than 16 pixels left of the band's right side means no text was found.
    // The angle is then set 5 degrees off so that the parallel test fails.
    const bool found = (oT.x + W0 / 3) - ptT.x >= 16 && (oB.x + W0 / 3) - ptB.x >= 16;
    if (!found)
        a1 = a2 + 5;
    // Both angles are whole degrees, so a difference of up to 2 passes.
    const bool parallel = std::abs(a1 - a2) < 2.5;
    cv::Point spT = eT, spB = eB;
    if (parallel) {
        spT = ptT;
        spB = ptB;
    }

    cv::Point2f cT(oT), cB(oB);
    int endT = nT - 1, startB = 0;
    // The widths read cT and cB afresh on each call and so follow every move of the corners.
    auto wT = [&]() { return eT.x - cT.x; };
    auto wB = [&]() { return eB.x - cB.x; };

    // A step: climbs of 2.2 or more, three in a row or one of 6 or more.
    struct Walk {
        int count = 0;
        bool flag = false;
        int cand = 0;
        void step(float rise, const cv::Point& P, int idx, cv::Point2f& corner)
        {
            // A positive rise means the edge moves away from the page's middle. Three rises of 3
            // in a row make a step at the third, a single 7 does so at once. A fall of more than 4
            // withdraws the find by clearing the flag, and a later step replaces an earlier one.
            if (rise >= 2.2f) {
                ++count;
                if (rise >= 6 || count > 2) {
                    corner = cv::Point2f(P);
                    cand = idx;
                    flag = true;
                }
            } else if (rise < -4) {
                flag = false;
                count = 0;
            } else {
                count = 0;
            }
        }
    };

    // 8. Top walk from the outer corner towards the margin.
    Walk top;
    top.cand = endT;
    {
        const int limit = std::min(ptT.x, ptB.x);
        float x = static_cast<float>(oT.x);
        float prev = static_cast<float>(oT.y);
        // Samples every 10 pixels up to a fortieth of the width before the margin, so text further
        // in isn't cut. The end shifts as cT moves.
        while (x < limit - wT() / 40) {
            x += 10;
            int idx = 0;
            cv::Point P = T[1];
            for (int i = nT - 1; i >= 1; --i)
                if (T[i].x > x) { P = T[i]; idx = i; break; }
            top.step(prev - P.y, P, idx, cT);
            prev = static_cast<float>(P.y);
        }
        if (top.flag)
            endT = top.cand;
    }
    // 9. Bottom walk.
    Walk bottom;
    bottom.cand = startB;
    {
        // The bottom walk uses what the top walk found. With the top cut by 60 and oB.x at 110, it
        // starts at 140, halfway to the matching corner at 170; with eB.x at 1070 it ends near
        // 200.
        const float shift = cT.x - oT.x;
        const float x0 = oB.x + shift;
        float x = x0 - shift / 2;
        const float limit = top.flag ? x0 + (eB.x - x0) / 30 : std::min(ptT.x, ptB.x) - wB() / 40;
        // Heights are measured from the picture's lower border, so that a bottom edge going down
        // counts as a rise, as an upward one does on top.
        float prev = static_cast<float>(rows - oB.y);
        while (x < limit) {
            x += 10;
            int idx = nB - 1;
            cv::Point P = B[nB - 1];
            for (int i = 0; i < nB; ++i)
                if (B[i].x > x) { P = B[i]; idx = i; break; }
            bottom.step(prev - (rows - P.y), P, idx, cB);
            prev = static_cast<float>(rows - P.y);
        }
        if (bottom.flag)
            startB = bottom.cand;
    }

    // 10. Alignment. A move finding no point beyond its target leaves the
    // corner where it is.
    auto topMove = [&](float target) {
        for (int i = nT - 1; i >= 0; --i)
            if (T[i].x > target) { cT = cv::Point2f(T[i]); endT = i; return; }
    };
    auto bottomMove = [&](float target) {
        for (int i = 0; i < nB; ++i)
            if (B[i].x > target) { cB = cv::Point2f(B[i]); startB = i; return; }
    };
    auto marginAlign = [&]() {
        // Lays a line with the margin's slope through the bottom corner and sees where it meets
        // the top corner's height. With cT (150, 100), cB (100, 1100) and slope 100 it meets at
        // 90, left of 150, so the bottom has to follow, to 160. The max lets corners move inwards
        // only.
        if (cB.x - (cB.y - cT.y) / s1 < cT.x)
            bottomMove(std::max(cB.x, cT.x - (cT.y - cB.y) / s1));
        else
            topMove(std::max(cT.x, cB.x - (cB.y - cT.y) / s1));
    };
    auto referenceAlign = [&]() {
        // Gives both corners the same distance to their reference points. With references at 1000
        // and 1010 and corners at 100 and 150, the bottom is 860 away, so the top moves to 140.
        if (spB.x - (spT.x - cT.x) < cB.x)
            topMove(std::max(cT.x, spT.x - (spB.x - cB.x)));
        else
            bottomMove(std::max(cB.x, spB.x - (spT.x - cT.x)));
    };
    if (top.flag && bottom.flag) {
        if (parallel && std::fabs(wT() - wB()) > 0.04 * wT())
            marginAlign();
        else if (std::fabs(wT() - wB()) > 0.05 * wT())
            referenceAlign();
    } else if (top.flag) {
        if (!parallel)
            bottomMove(std::max(cB.x, eB.x - wT()));
        else
            bottomMove(std::max(cB.x, cT.x - (cT.y - cB.y) / s1));
    } else if (bottom.flag) {
        if (!parallel)
            topMove(std::max(cT.x, eT.x - wB()));
        else
            topMove(std::max(cT.x, cB.x - (cB.y - cT.y) / s1));
    } else {
        // The tolerance is fixed before any move. If the margin alignment still leaves the widths
        // too far apart, the reference alignment runs as well.
        const float tol = static_cast<float>(0.03 * wT());
        if (parallel && std::fabs(wT() - wB()) > 0.85 * tol)
            marginAlign();
        if (std::fabs(wT() - wB()) > tol)
            referenceAlign();
    }

    // 11. Widen the narrower curve again when they were trimmed unevenly.
    cT = cv::Point2f(T[endT]);
    cB = cv::Point2f(B[startB]);
    // Applies only if one edge lost over half the top width more than the other. The narrower
    // curve then grows back to the other's width, but not past its original outer corner.
    if (std::fabs(wT() - wB()) > 0.03 * wT() &&
        std::fabs((cT.x - oT.x) - (cB.x - oB.x)) > 0.5 * wT()) {
        if (wT() < wB())
            topMove(std::max(static_cast<float>(oT.x), eT.x - wB()));
        else
            bottomMove(std::max(static_cast<float>(oB.x), eB.x - wT()));
    }

    // The point at endT is kept, hence the + 1.
    return {std::vector<cv::Point>(T.begin(), T.begin() + endT + 1),
            std::vector<cv::Point>(B.begin() + startB, B.end())};
}
