// Raw page edges, their adjustment and the spine cut on drawn masks and
// hand-made curves.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Book/BookProcess.h"

namespace {

using Curve = std::vector<cv::Point>;
using Raw = CBookProcess::RawCurves;

// Points (x, y) for x from a to b (either direction), one per column.
Curve run(int a, int b, int y)
{
    Curve c;
    const int step = b >= a ? 1 : -1;
    for (int x = a;; x += step) {
        c.emplace_back(x, y);
        if (x == b) break;
    }
    return c;
}

Curve vertical(int x, int y0, int y1)
{
    Curve c;
    const int step = y1 >= y0 ? 1 : -1;
    for (int y = y0;; y += step) {
        c.emplace_back(x, y);
        if (y == y1) break;
    }
    return c;
}

Curve join(Curve a, const Curve& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool flatAt(const Curve& c, int y)
{
    for (const cv::Point& p : c)
        if (p.y != y) return false;
    return true;
}

TEST(BookEdges, RectangularPageSplitsIntoTopAndBottom)
{
    cv::Mat mask = cv::Mat::zeros(1100, 600, CV_8UC1);
    mask(cv::Rect(1, 100, 598, 901)).setTo(255);
    const Raw e = CBookProcess::GetBookEdges(mask.clone());
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].front(), cv::Point(550, 100));
    EXPECT_EQ(e[0].back(), cv::Point(1, 100));
    EXPECT_EQ(e[0].size(), 550u) << "no horizontal run";
    EXPECT_TRUE(flatAt(e[0], 100));
    EXPECT_EQ(e[1].front(), cv::Point(1, 1000));
    EXPECT_EQ(e[1].back(), cv::Point(549, 1000));
    EXPECT_EQ(e[1].size(), 549u);
    EXPECT_TRUE(flatAt(e[1], 1000));

    // The outer 40 columns start only at y = 150: the top corner stays on
    // the upper level and a run at y = 100 bridges the notch.
    mask(cv::Rect(1, 100, 40, 50)).setTo(0);
    const Raw n = CBookProcess::GetBookEdges(mask.clone());
    ASSERT_EQ(n.size(), 2u);
    EXPECT_TRUE(flatAt(n[0], 100));
    EXPECT_EQ(n[0].back(), cv::Point(1, 100));
    const auto at41 = std::find(n[0].begin(), n[0].end(), cv::Point(41, 100));
    ASSERT_NE(at41, n[0].end());
    EXPECT_EQ(*(at41 + 1), cv::Point(41, 100)) << "the run starts by repeating the corner";
    EXPECT_EQ(n[1].front(), cv::Point(1, 1000));
}

TEST(BookEdges, ContourOf2000PointsIsTheLeastAccepted)
{
    // A w x h block has 2 (w + h - 2) boundary points; a cut corner one less.
    cv::Mat mask = cv::Mat::zeros(700, 500, CV_8UC1);
    mask(cv::Rect(20, 20, 400, 602)).setTo(255);
    std::vector<std::vector<cv::Point>> cs;
    cv::findContours(mask.clone(), cs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(cs[0].size(), 2000u);
    EXPECT_EQ(CBookProcess::GetMaxBookContour(mask.clone()).size(), 2000u);
    mask.at<uchar>(20, 20) = 0;
    cv::findContours(mask.clone(), cs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(cs[0].size(), 1999u);
    EXPECT_TRUE(CBookProcess::GetMaxBookContour(mask.clone()).empty());
    EXPECT_TRUE(CBookProcess::GetBookEdges(mask.clone()).empty());
    EXPECT_TRUE(CBookProcess::GetBookEdges(cv::Mat::zeros(50, 50, CV_8UC1)).empty());
}

TEST(BookEdges, ShortReorderedContourGivesNoCurves)
{
    // A contour whose stretch between the spine vertices is 200 points or
    // fewer: no corner search.
    const cv::Mat mask = cv::Mat::zeros(1100, 600, CV_8UC1);
    Curve c = join(run(100, 150, 100), join(vertical(150, 101, 200), run(149, 100, 200)));
    EXPECT_TRUE(CBookProcess::GetBookEdgesFromContour(mask, c).empty());
    EXPECT_TRUE(CBookProcess::GetBookEdgesFromContour(mask, Curve()).empty());
}

TEST(BookEdges, CheckBookEdgesTable)
{
    struct Case {
        const char* name;
        cv::Point Tf, Tl, Bf, Bl;
        bool kept;
    };
    const Case cases[] = {
        {"page", {600, 100}, {0, 100}, {0, 700}, {600, 700}, true},
        {"outer side 290", {600, 100}, {0, 100}, {0, 390}, {600, 390}, false},
        {"spine 3 w", {200, 0}, {0, 0}, {0, 600}, {200, 600}, false},
        {"spine 2.99 w", {200, 0}, {0, 0}, {0, 598}, {200, 598}, true},
        {"widths differ 100 of 600", {600, 0}, {0, 0}, {100, 600}, {600, 600}, false},
        {"widths differ 90 of 600", {600, 0}, {0, 0}, {90, 600}, {600, 600}, true},
        {"outer side 25 % shorter", {600, 0}, {0, 150}, {0, 600}, {600, 600}, false},
        {"mean width 0", {0, 0}, {0, 0}, {0, 600}, {0, 600}, false},
    };
    for (const Case& c : cases) {
        const Raw in{{c.Tf, c.Tl}, {c.Bf, c.Bl}};
        EXPECT_EQ(CBookProcess::CheckBookEdges(in).size(), c.kept ? 2u : 0u) << c.name;
    }
    EXPECT_TRUE(CBookProcess::CheckBookEdges(Raw{{{5, 5}}, {{1, 1}}}).empty());
    EXPECT_TRUE(CBookProcess::CheckBookEdges(Raw{}).empty());
}

TEST(BookCurveSmooth, StraightCurvesPassUnchanged)
{
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(0));
    Curve bottom = run(0, 599, 900), top = run(599, 0, 100);
    const Curve b0 = bottom, t0 = top;
    CBookProcess::Curve_Smooth(pic, bottom, top, 0);
    EXPECT_EQ(bottom, b0);
    EXPECT_EQ(top, t0);
}

TEST(BookCurveSmooth, HooksAtTheOuterEndsBecomeSegments)
{
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(0));
    // Bottom: up from (0, 450) to (0, 500), then flat to the right.
    Curve bottom = join(vertical(0, 450, 500), run(1, 599, 500));
    // Top: flat to the left along y = 100, then up to (0, 50).
    Curve top = join(run(599, 0, 100), vertical(0, 99, 50));
    CBookProcess::Curve_Smooth(pic, bottom, top, 0);
    Curve wantB;
    for (int x = 0; x < 10; ++x) wantB.emplace_back(x, 450 + 5 * x);
    ASSERT_GE(bottom.size(), 11u);
    EXPECT_EQ(Curve(bottom.begin(), bottom.begin() + 10), wantB);
    EXPECT_EQ(bottom[10], cv::Point(10, 500));
    EXPECT_EQ(bottom.back(), cv::Point(599, 500));
    Curve wantT;
    for (int x = 10; x >= 1; --x) wantT.emplace_back(x, 100 - 5 * (10 - x));
    wantT.emplace_back(0, 50);
    ASSERT_GE(top.size(), 11u);
    EXPECT_EQ(Curve(top.end() - 11, top.end()), wantT);
    EXPECT_EQ(top.front(), cv::Point(599, 100));
}

TEST(BookCurveSmooth, NotchNearTheEndIsFlattenedOneBehindAStraightRunIsKept)
{
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(0));
    Curve top = run(599, 0, 100);
    // Near the outer end: 40 deep and 20 wide, 5 from the end.
    Curve notched = join(run(0, 4, 500), join(vertical(5, 501, 540), join(run(6, 24, 540),
                    join(vertical(25, 539, 500), run(26, 599, 500)))));
    CBookProcess::Curve_Smooth(pic, notched, top, 0);
    for (const cv::Point& p : notched) EXPECT_LE(std::abs(p.y - 500), 1) << p;

    // 20 deep between x = 100 and 130 behind a straight run from x = 0.
    Curve behind = join(run(0, 99, 500), join(vertical(100, 501, 520), join(run(101, 129, 520),
                   join(vertical(130, 519, 500), run(131, 599, 500)))));
    const Curve kept = behind;
    CBookProcess::Curve_Smooth(pic, behind, top, 0);
    EXPECT_EQ(behind, kept);
}

TEST(BookCurveSmooth, LengthsAreSummedFromEachStretchStart)
{
    // Every segment is straight across or straight up, so every length is a
    // whole number and every sum exact, whatever the compiler does with
    // floats. From the first point a zigzag of 3 up, 1 across, 3 down leads
    // into a flat run: the stretch to (10, 100) is 11 columns wide and 17
    // long (ratio 1.545). A step of 1 in column 12 makes the stretch to
    // (12, 101) 2 columns wider and exactly 3 longer, a margin of exactly
    // 1.5, which is no win; its ratio, 20 / 13, is lower. So the zigzag alone
    // goes, replaced by a flat run between two ends of equal height, and the
    // step stays. The top curve is the same shape mirrored and scanned from
    // its last point.
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(0));
    Curve raw = {{0, 100}, {0, 103}, {1, 103}, {1, 100}};
    for (int x = 2; x <= 12; ++x) raw.emplace_back(x, 100);
    for (int x = 12; x <= 16; ++x) raw.emplace_back(x, 101);
    Curve bottom = raw, top;
    for (auto it = raw.rbegin(); it != raw.rend(); ++it) top.emplace_back(it->x, 200 - it->y);
    CBookProcess::Curve_Smooth(pic, bottom, top, 0);
    Curve flat;
    for (int x = 0; x <= 12; ++x) flat.emplace_back(x, 100);
    for (int x = 12; x <= 16; ++x) flat.emplace_back(x, 101);
    EXPECT_EQ(bottom, flat);
    Curve flatTop;
    for (auto it = flat.rbegin(); it != flat.rend(); ++it) flatTop.emplace_back(it->x, 200 - it->y);
    EXPECT_EQ(top, flatTop);
}

TEST(BookCurveSmooth1, SpineBulgeBecomesAHorizontalLine)
{
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(0));
    Curve top = join(vertical(599, 50, 100), run(598, 0, 100));
    Curve bottom = run(0, 599, 900);
    const Curve b0 = bottom;
    CBookProcess::Curve_Smooth_1(pic, bottom, top, 0);
    EXPECT_EQ(top, (Curve{{599, 50}, {0, 50}}));
    EXPECT_EQ(bottom, b0);
}

// Curves that survive the trimming: no cut, flat, on a plain picture.
Raw flatPair(int nTop, int nBottom)
{
    Curve top, bottom;
    for (int i = 0; i < nTop; ++i) top.emplace_back(300 - (198 * i) / (nTop - 1), 100);
    for (int j = 0; j < nBottom; ++j) bottom.emplace_back(102 + (198 * j) / (nBottom - 1), 500);
    return {top, bottom};
}

TEST(BookAdjust, PointCountsAcceptOrGiveTheRectangle)
{
    const cv::Mat pic(600, 400, CV_8UC3, cv::Scalar::all(200));
    const Raw same = flatPair(100, 100);
    EXPECT_EQ(CBookProcess::AdjusBookEdges(pic, same, false), same);
    // 2 x 20 / 220 = 0.18: the rectangle form.
    const Raw r = CBookProcess::AdjusBookEdges(pic, flatPair(100, 120), false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Curve{{300, 100}, {102, 100}}));
    EXPECT_EQ(r[1], (Curve{{102, 500}, {300, 500}}));
    // Fewer than 100 points: returned without trimming or test.
    const Raw shortPair = flatPair(99, 140);
    EXPECT_EQ(CBookProcess::AdjusBookEdges(pic, shortPair, false), shortPair);
    EXPECT_TRUE(CBookProcess::AdjusBookEdges(pic, Raw{}, true).empty());
}

TEST(BookAdjust, HookTrimmingAtTheOuterEnd)
{
    const cv::Mat pic(600, 400, CV_8UC3, cv::Scalar::all(200));
    const Curve bottom = run(101, 300, 500);
    // Smallest x at the last point: kept.
    const Raw a = CBookProcess::AdjusBookEdges(pic, {run(300, 101, 100), bottom}, false);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].back(), cv::Point(101, 100));
    // Smallest x one point earlier: the last two points go.
    Curve hooked = run(300, 101, 100);
    hooked.emplace_back(102, 100);
    const Raw b = CBookProcess::AdjusBookEdges(pic, {hooked, bottom}, false);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].size(), hooked.size() - 2);
    EXPECT_EQ(b[0].back(), cv::Point(102, 100));
}

TEST(BookAdjust, CurveTrimmedAwayGivesTheRectangleNotACrash)
{
    // The top's largest x lies after its smallest: trimming empties it.
    const cv::Mat pic(600, 400, CV_8UC3, cv::Scalar::all(200));
    Curve top = join(run(200, 101, 100), run(102, 300, 100));
    const Raw r = CBookProcess::AdjusBookEdges(pic, {top, run(101, 300, 500)}, false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].size(), 2u);
    EXPECT_EQ(r[1].size(), 2u);
}

TEST(BookKeepParallel, EqualStraightEdgesComeBackUnchanged)
{
    const cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(210));
    const Raw in{run(600, 50, 150), run(50, 600, 850)};
    EXPECT_EQ(CBookProcess::KeepParallel(in, pic), in);
    const Raw tiny{{{5, 5}}, {{1, 1}, {2, 2}}};
    EXPECT_EQ(CBookProcess::KeepParallel(tiny, pic), tiny);
}

TEST(BookKeepParallel, StepOnTheTopEdgeIsCutAndTheBottomFollows)
{
    // Text block from x = 200; the top edge climbs 8 pixels at x = 100.
    cv::Mat pic(1000, 800, CV_8UC3, cv::Scalar::all(215));
    for (int y = 250; y < 760; y += 30) cv::rectangle(pic, cv::Rect(200, y, 330, 10), cv::Scalar::all(30), cv::FILLED);
    const Curve top = join(run(700, 101, 150), run(100, 20, 158));
    const Curve bottom = run(20, 700, 850);
    const Raw out = CBookProcess::KeepParallel({top, bottom}, pic);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].back().y, 150) << "cut at the first point after the climb";
    EXPECT_GE(out[0].back().x, 101);
    EXPECT_NEAR(out[1].front().x, out[0].back().x, 12) << "the bottom is trimmed to match";
}

TEST(BookMidline, CutAtTheSpinePinch)
{
    // Edges of a page 1200 wide whose edges dip towards a spine at x = 1000
    // and rise again beyond it.
    const int W = 1200, Hp = 1000;
    const cv::Mat pic(Hp, W, CV_8UC3, cv::Scalar::all(0));
    auto dip = [](int x) { return std::max(0, 40 - std::abs(x - 1000)); };
    Curve top, bottom;
    for (int x = 1099; x >= 10; --x) top.emplace_back(x, 100 + dip(x));
    for (int x = 10; x <= 1099; ++x) bottom.emplace_back(x, 900 - dip(x));
    std::vector<int> idx;
    EXPECT_TRUE(CBookProcess::Midline_detection({top, bottom}, idx, pic));
    ASSERT_EQ(idx.size(), 2u);
    EXPECT_NEAR(top[idx[0]].x, 1000, 3);
    EXPECT_NEAR(bottom[idx[1]].x, 1000, 3);

    // Without the part beyond the spine the band search does not run and
    // the cut falls in the pinch's lowest part all the same.
    std::vector<int> idx2;
    CBookProcess::Midline_detection({Curve(top.begin() + 100, top.end()), Curve(bottom.begin(), bottom.end() - 100)},
                                    idx2, pic);
    ASSERT_EQ(idx2.size(), 2u);
    std::vector<int> none;
    CBookProcess::Midline_detection({Curve(), bottom}, none, pic);
    EXPECT_EQ(none.size(), 2u);
}

}  // namespace
