// Tone curves: tables from control points, the editor's point handling,
// per-channel application with a mask, and the dashed line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "Adjust/Curves.h"

namespace {

std::vector<double> tableOf(cv::Curve& c) {
    std::vector<double> t(256, -1.0);
    EXPECT_EQ(c.calcCurve(t.data()), 0);
    return t;
}

cv::Curve curveWith(std::vector<cv::Point> pts) {
    cv::Curve c;
    c.controlPoints = std::move(pts);
    c.activePoint = c.controlPoints.end();
    return c;
}

}  // namespace

TEST(Curves, TablesFromControlPoints) {
    cv::Curve fresh;
    auto t = tableOf(fresh);
    for (int i = 0; i < 256; ++i) ASSERT_DOUBLE_EQ(t[i], i);

    cv::Curve none;
    none.clearPoints();
    t = tableOf(none);
    for (int i = 0; i < 256; ++i) ASSERT_DOUBLE_EQ(t[i], 255 - i);

    // Two points: flat outside, a clamped line between.
    cv::Curve two = curveWith({{50, 20}, {150, 220}});
    t = tableOf(two);
    EXPECT_DOUBLE_EQ(t[0], 20);
    EXPECT_DOUBLE_EQ(t[100], 120);
    EXPECT_DOUBLE_EQ(t[149], 218);
    EXPECT_DOUBLE_EQ(t[200], 220);
    cv::Curve vertical = curveWith({{80, 10}, {80, 240}});
    t = tableOf(vertical);
    EXPECT_DOUBLE_EQ(t[79], 10);
    EXPECT_DOUBLE_EQ(t[80], 240);

    // Collinear knots give the straight line; a bent curve passes its knots
    // and stays between its ends.
    cv::Curve line = curveWith({{0, 0}, {100, 100}, {255, 255}});
    t = tableOf(line);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(t[i], i, 1e-9) << i;
    cv::Curve bent = curveWith({{0, 0}, {64, 128}, {255, 255}});
    t = tableOf(bent);
    EXPECT_NEAR(t[64], 128, 1e-9);
    for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1] - 1e-9) << i;  // monotone here
    EXPECT_GT(t[32], 32);
    // Knots not starting at 0: flat before the first, flat after the last.
    cv::Curve inner = curveWith({{40, 30}, {120, 200}, {200, 210}});
    t = tableOf(inner);
    EXPECT_DOUBLE_EQ(t[0], 30);
    EXPECT_NEAR(t[120], 200, 1e-9);
    EXPECT_DOUBLE_EQ(t[230], 210);
    // A steep bend overshoots and is clamped.
    cv::Curve steep = curveWith({{0, 0}, {20, 250}, {40, 0}, {255, 255}});
    t = tableOf(steep);
    for (double v : t) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
    }
}

TEST(Curves, UnsortedDuplicateAndOutOfRangePointsStayFinite) {
    // Points as a caller may leave them: out of order, two on one x, outside
    // the grid. The table stays finite, in range and follows the sorted knots.
    cv::Curve c = curveWith({{200, 180}, {0, 0}, {100, 90}, {100, 120}, {300, -40}});
    auto t = tableOf(c);
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(t[i])) << i;
        ASSERT_GE(t[i], 0);
        ASSERT_LE(t[i], 255);
    }
    EXPECT_NEAR(t[100], 90, 1e-9);  // the first of the two on x 100
    EXPECT_NEAR(t[200], 180, 1e-9);
    EXPECT_DOUBLE_EQ(t[255], 0);     // (300, -40) clamped to (255, 0)
    EXPECT_EQ(c.calcCurve(nullptr), 1);
}

TEST(Curves, AddFindAndMessages) {
    cv::Curve c;
    testing::internal::CaptureStdout();
    c.mouseDown(10, 245);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "points insert\n");
    ASSERT_EQ(c.controlPoints.size(), 3u);
    EXPECT_EQ(c.controlPoints[1], cv::Point(10, 10));
    ASSERT_NE(c.activePoint, c.controlPoints.end());
    EXPECT_EQ(*c.activePoint, cv::Point(10, 10));
    EXPECT_TRUE(c.dragging);

    // Within 3 of an existing x: that point, nothing inserted.
    auto hit = c.add(12, 200);
    EXPECT_EQ(*hit, cv::Point(10, 10));
    EXPECT_EQ(c.controlPoints.size(), 3u);
    EXPECT_EQ(c.find(14), c.controlPoints.end());
    EXPECT_EQ(c.find(11, 14), c.controlPoints.end());
    EXPECT_NE(c.find(11, 12), c.controlPoints.end());

    cv::Curve d = curveWith({{50, 50}, {100, 100}});
    testing::internal::CaptureStdout();
    d.add(10, 0);
    d.add(200, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "points insert at beginning\npoints append\n");
    EXPECT_EQ(d.controlPoints.front().x, 10);
    EXPECT_EQ(d.controlPoints.back().x, 200);
}

TEST(Curves, DraggingMovesAndMergesPoints) {
    cv::Curve c = curveWith({{0, 0}, {100, 100}, {200, 200}, {255, 255}});
    c.mouseDown(100, 155);  // picks (100, 100)
    ASSERT_EQ(*c.activePoint, cv::Point(100, 100));
    EXPECT_TRUE(c.mouseMove(120, 95));
    EXPECT_EQ(c.controlPoints[1], cv::Point(120, 160));
    EXPECT_TRUE(c.mouseMove(250, 95));  // past the successor: nothing moves
    EXPECT_EQ(c.controlPoints[1], cv::Point(120, 160));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.mouseMove(2, 254));  // onto (0, 0): the predecessor goes
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "erase previous\n");
    ASSERT_EQ(c.controlPoints.size(), 3u);
    EXPECT_EQ(c.controlPoints[0], cv::Point(120, 160));
    EXPECT_EQ(c.activePoint, c.controlPoints.begin());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.mouseMove(198, 57));  // onto (200, 200): the dragged point goes
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "erase next\n");
    ASSERT_EQ(c.controlPoints.size(), 2u);
    EXPECT_EQ(*c.activePoint, cv::Point(200, 200));

    // Two points never merge.
    EXPECT_TRUE(c.mouseMove(254, 2));
    EXPECT_EQ(c.controlPoints.size(), 2u);
    c.mouseUp(0, 0);
    EXPECT_FALSE(c.mouseMove(100, 100));

    // Moves are clamped to the grid.
    cv::Curve e = curveWith({{0, 0}, {100, 100}, {255, 255}});
    e.mouseDown(100, 155);
    EXPECT_TRUE(e.mouseMove(150, 400));
    EXPECT_EQ(e.controlPoints[1], cv::Point(150, 0));
}

TEST(Curves, EditingKeepsOrderAndTheActivePoint) {
    cv::Curve c = curveWith({{0, 0}, {60, 60}, {120, 120}, {255, 255}});
    c.mouseDown(120, 135);
    ASSERT_EQ(*c.activePoint, cv::Point(120, 120));
    // Moving another point past it re-sorts; the active point follows its point.
    EXPECT_TRUE(c.movePoint({60, 60}, 300, -5));
    ASSERT_EQ(c.controlPoints.size(), 4u);
    for (size_t i = 1; i < c.controlPoints.size(); ++i)
        EXPECT_LE(c.controlPoints[i - 1].x, c.controlPoints[i].x);
    EXPECT_EQ(c.controlPoints[2], cv::Point(255, 0));
    EXPECT_EQ(*c.activePoint, cv::Point(120, 120));
    EXPECT_FALSE(c.movePoint({30, 30}, 1, 1));

    // Inserts and erases (which may move the storage) re-take the point.
    for (int x = 10; x < 250; x += 10) c.addPoint({x, x});
    EXPECT_EQ(*c.activePoint, cv::Point(120, 120));
    EXPECT_TRUE(c.mouseMove(125, 130));
    EXPECT_TRUE(c.deletePoint({10, 10}));
    EXPECT_EQ(*c.activePoint, cv::Point(125, 125));
    EXPECT_TRUE(c.deletePoint({125, 125}));
    EXPECT_EQ(c.activePoint, c.controlPoints.end());
    EXPECT_FALSE(c.mouseMove(10, 10));
    EXPECT_FALSE(c.deletePoint({125, 125}));

    // Copies have their own active point.
    c.mouseDown(240, 15);
    cv::Curve copy(c);
    ASSERT_NE(copy.activePoint, copy.controlPoints.end());
    EXPECT_EQ(*copy.activePoint, *c.activePoint);
    c.clearPoints();
    EXPECT_EQ(c.activePoint, c.controlPoints.end());
    EXPECT_TRUE(copy.mouseMove(241, 15));
}

TEST(Curves, ColourTablesAndAdjust) {
    cv::Curves set;
    set.redCurve.controlPoints = {{0, 255}, {255, 0}};      // invert red
    set.allCurve.controlPoints = {{0, 0}, {127, 254}};      // double everything
    unsigned char tables[3][256];
    set.createColorTables(tables);
    EXPECT_EQ(tables[0][10], 20);
    EXPECT_EQ(tables[1][200], 254);
    EXPECT_EQ(tables[2][255], 0);
    EXPECT_EQ(tables[2][0], 254);  // 255 through the all-channel curve
    EXPECT_EQ(tables[2][200], 110);  // 255 - 200 = 55, doubled

    cv::Mat src(4, 4, CV_8UC4, cv::Scalar(10, 50, 200, 77));
    cv::Mat dst;
    ASSERT_EQ(set.adjust(src, dst, cv::noArray()), 0);
    ASSERT_EQ(dst.type(), CV_8UC4);
    EXPECT_EQ(dst.at<cv::Vec4b>(1, 1), cv::Vec4b(20, 100, 110, 77));  // alpha copied

    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(10, 50, 200));
    cv::Mat plain, none, full, half;
    set.adjust(colour, plain, cv::noArray());
    ASSERT_EQ(set.adjust(colour, none, cv::Mat(4, 4, CV_8UC1, cv::Scalar(0))), 0);
    EXPECT_EQ(cv::norm(none, colour, cv::NORM_INF), 0);
    set.adjust(colour, full, cv::Mat(4, 4, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(cv::norm(full, plain, cv::NORM_INF), 0);
    set.adjust(colour, half, cv::Mat(4, 4, CV_8UC1, cv::Scalar(51)));
    EXPECT_EQ(half.at<cv::Vec3b>(0, 0), cv::Vec3b(12, 60, 182));  // trunc(t*0.2 + v*0.8)

    // In place works too.
    cv::Mat inplace = colour.clone();
    ASSERT_EQ(set.adjust(inplace, inplace, cv::noArray()), 0);
    EXPECT_EQ(cv::norm(inplace, plain, cv::NORM_INF), 0);

    cv::Mat out;
    EXPECT_EQ(set.adjust(cv::Mat(), out, cv::noArray()), -1);
    EXPECT_EQ(set.adjust(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)), out, cv::noArray()), -1);
    EXPECT_EQ(set.adjust(colour, out, cv::Mat(3, 4, CV_8UC1, cv::Scalar(9))), -1);
}

TEST(Curves, SetForwardsToTheActiveCurve) {
    cv::Curves set;
    EXPECT_EQ(set.activeCurve, &set.allCurve);
    set.activeCurve = &set.greenCurve;
    set.mouseDown(100, 55);
    EXPECT_EQ(set.greenCurve.controlPoints.size(), 3u);
    EXPECT_EQ(set.allCurve.controlPoints.size(), 2u);
    EXPECT_TRUE(set.mouseMove(110, 55));
    set.mouseUp(110, 55);
    cv::Mat canvas(256, 256, CV_8UC3, cv::Scalar::all(1));
    double table[256];
    set.draw(canvas, table);
    EXPECT_EQ(canvas.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));
    EXPECT_NEAR(table[110], 200, 1e-9);
    cv::Curves copy(set), assigned;
    EXPECT_EQ(copy.activeCurve, &copy.greenCurve);
    assigned = set;
    EXPECT_EQ(assigned.activeCurve, &assigned.greenCurve);
    EXPECT_EQ(assigned.greenCurve.controlPoints, set.greenCurve.controlPoints);
    set.reSet();
    EXPECT_EQ(set.greenCurve.controlPoints.size(), 2u);
    set.activeCurve = nullptr;
    EXPECT_FALSE(set.mouseMove(1, 1));
}

TEST(Curves, DashedLine) {
    cv::Mat m(5, 60, CV_8UC1, cv::Scalar(0));
    cv::dot_line(m, {0, 2}, {59, 2}, cv::Scalar(255), 1, cv::LINE_8, 5, 5);
    // Dashes of 5 pixels (both ends drawn) separated by gaps.
    EXPECT_EQ(m.at<uchar>(2, 0), 255);
    EXPECT_EQ(m.at<uchar>(2, 5), 255);
    EXPECT_EQ(m.at<uchar>(2, 7), 0);
    EXPECT_EQ(m.at<uchar>(2, 10), 255);
    EXPECT_EQ(m.at<uchar>(2, 59), 255);  // the last dash ends at p2
    const int lit = cv::countNonZero(m.row(2));
    EXPECT_GT(lit, 25);
    EXPECT_LT(lit, 45);
    EXPECT_EQ(cv::countNonZero(m.row(0)), 0);

    cv::Mat v(40, 5, CV_8UC1, cv::Scalar(0));
    cv::dot_line(v, {2, 39}, {2, 0}, cv::Scalar(255), 1, cv::LINE_8, 0, -3);  // dash 1, gap 3, upwards
    EXPECT_EQ(v.at<uchar>(39, 2), 255);
    EXPECT_EQ(v.at<uchar>(37, 2), 0);
    EXPECT_EQ(v.at<uchar>(35, 2), 255);
    EXPECT_GT(cv::countNonZero(v.col(2)), 15);
    EXPECT_LT(cv::countNonZero(v.col(2)), 25);

    cv::Mat same(5, 5, CV_8UC1, cv::Scalar(0));
    cv::dot_line(same, {2, 2}, {2, 2}, cv::Scalar(255), 1, cv::LINE_8, 3, 3);
    EXPECT_EQ(cv::countNonZero(same), 0);
}
