// Key points of page edges and edges rebuilt from key points.
#include <gtest/gtest.h>

#include "Book/BookProcess.h"

namespace {

using Curve = std::vector<cv::Point2f>;

// One point per column from x = a to x = b, y given by f.
template <class F>
Curve edge(int a, int b, F f)
{
    Curve c;
    const int step = b >= a ? 1 : -1;
    // The loop has no condition of its own, so that the point at b is added before the break. This
    // works in both directions, and a equal to b gives one point.
    for (int x = a;; x += step) {
        c.emplace_back(static_cast<float>(x), static_cast<float>(f(x)));
        if (x == b) break;
    }
    return c;
}

Curve flat(int a, int b, float y)
{
    return edge(a, b, [y](int) { return y; });
}

// Key points come as two curves of 36 points for 35 cells, so two points per curve mark the
// rectangle used as fallback.
bool isRectangle(const EdgeCurves& k) { return k.size() == 2 && k[0].size() == 2 && k[1].size() == 2; }

TEST(BookKeyPoints, StraightLeftPage)
{
    const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges({flat(699, 0, 100), flat(699, 0, 600)}, 35, false);
    ASSERT_EQ(k.size(), 2u);
    ASSERT_EQ(k[0].size(), 36u);
    ASSERT_EQ(k[1].size(), 36u);
    // The formula holds up to index 34, where the top is at 19 and the bottom at 18. At index 35
    // it would give -1, so the last point is checked apart and must be the edge's end, 0.
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(k[0][i].x, 699 - 20 * i) << i;
        EXPECT_EQ(k[1][i].x, i == 0 ? 699 : 698 - 20 * i) << i;
    }
    EXPECT_EQ(k[0][35].x, 0);
    EXPECT_EQ(k[1][35].x, 0);
    EXPECT_EQ(k[0][7].y, 100);
    EXPECT_EQ(k[1][7].y, 600);
}

TEST(BookKeyPoints, RightPageRunsLeftToRight)
{
    const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges({flat(0, 699, 100), flat(0, 699, 600)}, 35, false);
    ASSERT_EQ(k[0].size(), 36u);
    // Only the order and a minimum gap are fixed here; the exact columns may differ from those of
    // the left page.
    for (size_t i = 1; i < k[0].size(); ++i) EXPECT_GT(k[0][i].x, k[0][i - 1].x + 5);
    EXPECT_EQ(k[0].front().x, 0);
    EXPECT_EQ(k[0].back().x, 699);
}

TEST(BookKeyPoints, ImplausibleShapesGiveTheRectangle)
{
    struct Case {
        const char* name;
        EdgeCurves in;
        float yTop, yBottom;
    };
    // Bottom 30 % shorter; spine side 20 % taller; a vertical bottom; a top
    // that turns back so that bottom key points run out.
    const Case cases[] = {
        {"short bottom", {flat(699, 0, 100), flat(699, 210, 600)}, 100, 600},
        {"tall spine", {flat(699, 0, 0), edge(699, 0, [](int x) { return 500 + 100 * x / 699.0; })}, 0, 600},
        {"vertical bottom", {flat(699, 0, 0), Curve{{300, 500}, {200, 500}, {100, 500}, {300, 510}}}, 0, 510},
        {"top turns back",
         {[] {
              // The top runs from 699 down to 0 and then back up to 100, so its columns 1 to 100
              // occur twice.
              Curve t = flat(699, 0, 100);
              const Curve back = flat(1, 100, 100);
              t.insert(t.end(), back.begin(), back.end());
              return t;
          }(),
          flat(699, 100, 600)},
         100, 600},
    };
    for (const Case& c : cases) {
        const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges(c.in, 35, false);
        ASSERT_TRUE(isRectangle(k)) << c.name;
        EXPECT_EQ(k[0][0].y, c.yTop) << c.name;
        EXPECT_EQ(k[0][1].y, c.yTop) << c.name;
        // The rectangle's lower side takes the lowest point of the bottom edge: 600 for the tall
        // spine, and 510 for the vertical bottom although its first points are at 500.
        EXPECT_EQ(k[1][0].y, c.yBottom) << c.name;
        EXPECT_EQ(k[0][0].x, c.in[1].front().x) << c.name << ": spans the bottom key points";
        EXPECT_EQ(k[1][0].x, k[0][0].x) << c.name;
        EXPECT_EQ(k[1][1].x, k[0][1].x) << c.name;
    }
    // The short bottom: the rectangle ends at the bottom's last key point.
    const EdgeCurves s = CBookProcess::GetKeyPointsFromEdges(cases[0].in, 35, false);
    // The bottom edge stops at x = 210, while the top goes on to 0, so the rectangle must not
    // reach further than the bottom does.
    EXPECT_NEAR(s[0][1].x, 205, 6);
}

TEST(BookKeyPoints, PassThroughAndBadInput)
{
    const EdgeCurves rect{{{600, 10}, {0, 10}}, {{600, 700}, {0, 700}}};
    // Curves that are already rectangles pass unchanged, without being sampled again.
    EXPECT_EQ(CBookProcess::GetKeyPointsFromEdges(rect, 35, false), rect);
    EXPECT_TRUE(CBookProcess::GetKeyPointsFromEdges({}, 35, false).empty());
    // One usable curve is not enough: a partner with a single point makes the whole result empty.
    EXPECT_TRUE(CBookProcess::GetKeyPointsFromEdges({flat(9, 0, 1), Curve{{1, 1}}}, 35, false).empty());
}

TEST(BookKeyPoints, DuplicateColumnsKeepTheHigherPoint)
{
    Curve top = flat(699, 0, 100);
    // Index 300 is where column 399 stands, so the stray point comes first of the two and still
    // has to lose. The column matters as well: 699 - 20 * 15 = 399 is a key point, so a wrong
    // choice would show up as 140.
    top.insert(top.begin() + 300, cv::Point2f(399, 140));  // a stray lower point in column 399
    const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges({top, flat(699, 0, 600)}, 35, false);
    ASSERT_EQ(k[0].size(), 36u);
    for (const cv::Point2f& p : k[0]) EXPECT_EQ(p.y, 100);
}

TEST(BookKeyPoints, StraightenMakesTheTopSinglePeaked)
{
    // Bowed top with a dent at x = 500; bottom straight.
    Curve top = edge(699, 0, [](int x) {
        const double u = (x - 350) / 350.0;
        // The summit is y = 60 at x = 350 and the ends are near 100, as y grows downwards. The
        // dent covers columns 486 to 514 and lowers the edge by 8, so y jumps from about 69 to 77
        // on the way to the summit.
        return 60 + 40 * u * u + (std::abs(x - 500) < 15 ? 8 : 0);
    });
    const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges({top, flat(699, 0, 700)}, 35, true);
    ASSERT_EQ(k[0].size(), 36u);
    // From the spine end the points climb to the summit and fall after it.
    int peak = 0;
    // The strict comparison keeps the first of several equally high points, and the checks below
    // allow level stretches on both sides.
    for (int i = 1; i < 36; ++i)
        if (k[0][i].y < k[0][peak].y) peak = i;
    for (int i = 1; i <= peak; ++i) EXPECT_LE(k[0][i].y, k[0][i - 1].y) << i;
    for (int i = peak + 1; i < 36; ++i) EXPECT_GE(k[0][i].y, k[0][i - 1].y) << i;
}

TEST(BookEdgesFromKeyPoints, OnePointPerColumn)
{
    const EdgeCurves d = CBookProcess::GetEdgesFromKeyPoints({{{0, 0}, {10, 10}}});
    ASSERT_EQ(d.size(), 1u);
    // A segment gives its first column but not its last, so x runs from 0 to 9.
    ASSERT_EQ(d[0].size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d[0][i], cv::Point2f(i, i));
    // Falling x, two segments.
    const EdgeCurves f = CBookProcess::GetEdgesFromKeyPoints({{{20, 0}, {10, 10}, {0, 10}}, {{5, 5}, {5, 9}}});
    ASSERT_EQ(f.size(), 2u);
    // Each segment gives 10 points, and the joint at x = 10 appears once, as the start of the
    // second. The final column 0 is left out, so the curve ends at x = 1.
    ASSERT_EQ(f[0].size(), 20u);
    EXPECT_EQ(f[0][0], cv::Point2f(20, 0));
    EXPECT_EQ(f[0][5], cv::Point2f(15, 5));
    EXPECT_EQ(f[0][19], cv::Point2f(1, 10));
    EXPECT_TRUE(f[1].empty()) << "no column between equal x";
    // Rebuilt dense edges reduce to the same key points.
    const EdgeCurves k = CBookProcess::GetKeyPointsFromEdges({flat(699, 0, 100), flat(699, 0, 600)}, 35, false);
    const EdgeCurves again = CBookProcess::GetKeyPointsFromEdges(CBookProcess::GetEdgesFromKeyPoints(k), 35, false);
    ASSERT_EQ(again[0].size(), 36u);
    // Rebuilding drops the end column of each curve, so the new key points may be off a little; 2
    // pixels are allowed.
    for (int i = 0; i < 36; ++i) EXPECT_NEAR(again[0][i].x, k[0][i].x, 2) << i;
}

}  // namespace
