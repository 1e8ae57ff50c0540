// Older border operations of CFillBorder: page mask, four-sided fill, finger fill.
#include "FillBorder/FillBorder.h"
#include "Threshold/AdaptiveThreshold.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

using Points = std::vector<cv::Point>;

// A light page on a dark desk, the page at `page`.
cv::Mat pageOnDesk(cv::Size size, cv::Rect page, cv::Scalar paper = cv::Scalar(225, 230, 235),
                   cv::Scalar desk = cv::Scalar(20, 20, 20))
{
    cv::Mat m(size, CV_8UC3, desk);
    m(page).setTo(paper);
    for (int y = page.y + 20; y < page.y + page.height - 20; y += 12)
        cv::line(m, {page.x + 20, y}, {page.x + page.width - 20, y}, cv::Scalar::all(40), 2);
    return m;
}

TEST(FillBorderMask, ThresholdLoweredAsTabled)
{
    const int table[][2] = {{200, 50}, {181, 31}, {180, 80}, {131, 31}, {130, 40},
                            {100, 10}, {5, 5},    {0, 10},   {255, 105}};
    for (const auto& row : table)
        EXPECT_EQ(borderMaskThreshold(row[0]), row[1]) << row[0];
}

TEST(FillBorderMask, PageMaskTwoPixelsLargerAndEmptyPictureRefused)
{
    cv::Mat mask(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(CFillBorder::FillBorder(cv::Mat(), mask));
    EXPECT_EQ(mask.size(), cv::Size(3, 3));
    EXPECT_EQ(mask.at<uchar>(1, 1), 7);

    const cv::Rect page(60, 40, 180, 140);
    // The lowered threshold keeps everything but a nearly black bed.
    const cv::Mat img = pageOnDesk({300, 220}, page, cv::Scalar(225, 230, 235), cv::Scalar(4, 4, 4));
    ASSERT_TRUE(CFillBorder::FillBorder(img, mask));
    ASSERT_EQ(mask.size(), cv::Size(302, 222));
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.at<uchar>(0, 0), 0);                       // frame
    EXPECT_EQ(mask.at<uchar>(10 + 1, 10 + 1), 0);             // desk
    EXPECT_EQ(mask.at<uchar>(page.y + 30 + 1, page.x + 1 + 30), 255);  // page
    // The dilation lets bright paper win over the thin text lines.
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(page.x + 21, page.y + 21, page.width - 40, page.height - 40))),
              (page.width - 40) * (page.height - 40));
    // A one-channel picture works the same way.
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    cv::Mat greyMask;
    ASSERT_TRUE(CFillBorder::FillBorder(grey, greyMask));
    EXPECT_EQ(greyMask.size(), mask.size());
}

TEST(FillBorder2, NoPageLeavesDestinationUntouched)
{
    cv::Mat dst(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat dark(120, 160, CV_8UC3, cv::Scalar(30, 32, 34));
    EXPECT_FALSE(CFillBorder::FillBorder2(dark, dst, 3, 0, 0, cv::Scalar(255, 255, 255)));
    EXPECT_FALSE(CFillBorder::FillBorder2(cv::Mat(), dst, 3, 0, 0, cv::Scalar(255, 255, 255)));
    ASSERT_EQ(dst.size(), cv::Size(4, 4));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(FillBorder2, ColourModeFillsOutsideWithComponentsReversedAndKeepsPage)
{
    const cv::Rect page(50, 40, 200, 150);
    const cv::Mat img = pageOnDesk({300, 230}, page);
    for (int mode : {0, 10, -10}) {
        cv::Mat dst;
        ASSERT_TRUE(CFillBorder::FillBorder2(img, dst, 2, 0, mode, cv::Scalar(10, 20, 200))) << mode;
        ASSERT_EQ(dst.size(), img.size());
        ASSERT_EQ(dst.type(), img.type());
        const cv::Vec3b want(200, 20, 10);
        for (cv::Point p : {cv::Point(5, 5), cv::Point(290, 100), cv::Point(150, 220), cv::Point(20, 120),
                            cv::Point(150, 10)})
            EXPECT_EQ(dst.at<cv::Vec3b>(p), want) << mode << " at " << p;
        // The page inside the fill depth is kept, text and all.
        const cv::Rect inner(page.x + 6, page.y + 6, page.width - 12, page.height - 12);
        EXPECT_EQ(cv::norm(dst(inner), img(inner), cv::NORM_INF), 0.0) << mode;
    }
}

TEST(FillBorder2, MeasuredAndMirrorModesTakeThePagesColour)
{
    const cv::Rect page(50, 40, 200, 150);
    const cv::Scalar paper(180, 200, 120);
    const cv::Mat img = pageOnDesk({300, 230}, page, paper);
    for (int mode : {1, 11, 5, -1, -11}) {
        cv::Mat dst;
        ASSERT_TRUE(CFillBorder::FillBorder2(img, dst, 2, 8, mode, cv::Scalar(0, 0, 255))) << mode;
        // Desk beside every side looks like the page now.
        for (cv::Point p : {cv::Point(30, 110), cv::Point(280, 110), cv::Point(150, 20), cv::Point(150, 210)}) {
            const cv::Vec3b v = dst.at<cv::Vec3b>(p);
            EXPECT_LE(cv::norm(cv::Vec3d(v[0], v[1], v[2]) - cv::Vec3d(paper[0], paper[1], paper[2])), 30.0)
                << mode << " at " << p << " got " << v;
        }
    }
}

TEST(FillBorder2, GreyPictureAndDepthsPastTheFarEdgeStayInside)
{
    const cv::Rect page(40, 30, 120, 90);
    cv::Mat grey;
    cv::cvtColor(pageOnDesk({200, 150}, page), grey, cv::COLOR_BGR2GRAY);
    for (int mode : {0, 1, -1})
        for (int depth : {0, 500, -500}) {
            cv::Mat dst;
            ASSERT_TRUE(CFillBorder::FillBorder2(grey, dst, depth, 7, mode, cv::Scalar(0, 0, 250))) << mode;
            ASSERT_EQ(dst.size(), grey.size());
            ASSERT_EQ(dst.type(), CV_8UC1);
            if (mode == 0 && depth == 0) {
                EXPECT_EQ(dst.at<uchar>(5, 5), 250);
            }
            if (mode == 0 && depth == 500) {  // the whole row up to the far edge
                EXPECT_EQ(dst.at<uchar>(75, 100), 250);
            }
        }
}

TEST(FillBorderHelpers, FindMainColorTakesTheValueAfterTheLongestRun)
{
    cv::Scalar c;
    // All lists alike: index 2 lies in every list, the colour is read there.
    ASSERT_TRUE(CFillBorder::findMainColor({20, 12, 10, 5, 3}, {3, 5, 10, 12, 20}, {3, 5, 10, 12, 20}, c));
    EXPECT_EQ(c, cv::Scalar(10, 10, 10, 0));
    // Index 2 is past the end of the second list: the best values instead
    // (third list 0 at index 0, no multiple of 10 there).
    ASSERT_TRUE(CFillBorder::findMainColor({3, 5, 10, 12, 20}, {1, 2}, {7, 9, 11}, c));
    EXPECT_EQ(c, cv::Scalar(0, 0, 10, 0));
    ASSERT_TRUE(CFillBorder::findMainColor({}, {}, {}, c));
    EXPECT_EQ(c, cv::Scalar(0, 0, 0, 0));
}

TEST(FillBorderHelpers, FindSingleLineNeedsTenPointsAndStraightensDenseDetours)
{
    Points nine;
    for (int x = 9; x > 0; --x)
        nine.emplace_back(x, x % 3 * 5);
    const Points before = nine;
    EXPECT_FALSE(CFillBorder::findSingleLine(nine, true));
    EXPECT_EQ(nine, before);

    // A straight top side at y = 50 with a dense detour down to y = 70
    // between x = 20 and x = 45 (four points a column).
    Points side;
    for (int x = 0; x < 20; ++x)
        side.emplace_back(x, 50);
    for (int x = 20; x < 45; ++x)
        for (int k = 0; k < 4; ++k)
            side.emplace_back(x, 70);
    for (int x = 45; x < 70; ++x)
        side.emplace_back(x, 50);
    ASSERT_TRUE(CFillBorder::findSingleLine(side, true));
    ASSERT_EQ(side.size(), 20u + 100u + 25u);
    for (const cv::Point& p : side) {
        if (p.x > 20 && p.x < 45) {
            EXPECT_EQ(p.y, static_cast<int>(70 + (p.x - 20) * (-20.0 / 25))) << p;
        }
        if (p.x < 20 || p.x >= 45) {
            EXPECT_EQ(p.y, 50) << p;
        }
    }
    // A plain wavy side (one point a column) is left as it is.
    Points wave;
    for (int x = 0; x < 100; ++x)
        wave.emplace_back(x, x % 20 < 10 ? 10 : 13);
    const Points waveBefore = wave;
    ASSERT_TRUE(CFillBorder::findSingleLine(wave, true));
    EXPECT_EQ(wave, waveBefore);
}

TEST(FillBorderHelpers, CorrectCurveSortsAndFillsGaps)
{
    Points side{{10, 0}, {0, 0}, {4, 8}};
    ASSERT_TRUE(CFillBorder::correctCurve(side, 0));
    ASSERT_EQ(side.size(), 11u);
    for (int x = 0; x <= 10; ++x)
        EXPECT_EQ(side[x].x, x);
    EXPECT_EQ(side[2], cv::Point(2, 4));
    EXPECT_EQ(side[7], cv::Point(7, 4));

    Points column{{3, 5}, {1, 5}, {0, 1}};
    ASSERT_TRUE(CFillBorder::correctCurve(column, 1));  // by y, ties x descending
    EXPECT_EQ(column.front(), cv::Point(0, 1));
    EXPECT_EQ(column[column.size() - 2], cv::Point(3, 5));
    EXPECT_EQ(column.back(), cv::Point(1, 5));
    EXPECT_EQ(column.size(), 6u);

    Points untouched{{1, 1}, {0, 0}};
    EXPECT_FALSE(CFillBorder::correctCurve(untouched, 4));
    EXPECT_EQ(untouched, (Points{{1, 1}, {0, 0}}));
    Points any{{1, 2}};
    EXPECT_TRUE(CFillBorder::megerline(any));
    EXPECT_EQ(any, (Points{{1, 2}}));
}

TEST(FillBorderHelpers, FourLineRepairHandsBentEndsToTopAndBottom)
{
    // Left side at x = 10 whose top end bends right to x = 30.
    Points left{{30, 5}, {20, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}, {10, 11}, {10, 12}};
    Points right{{90, 5}, {90, 12}}, top, bottom;
    CFillBorder::fourLineRepair(left, right, top, bottom, 100);
    EXPECT_EQ(left.front(), cv::Point(10, 7));
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0], cv::Point(30, 5));
    EXPECT_EQ(top[1], cv::Point(20, 6));
    EXPECT_EQ(top[2], cv::Point(19, 6));       // carried on toward the edge
    EXPECT_EQ(top.back(), cv::Point(1, 6));
    EXPECT_TRUE(bottom.empty());

    // Without a left or a right side nothing is repaired.
    Points none, r2{{5, 5}, {50, 6}}, t2{{1, 1}}, b2;
    CFillBorder::fourLineRepair(none, r2, t2, b2, 100);
    EXPECT_EQ(r2.size(), 2u);
    EXPECT_EQ(t2.size(), 1u);
    CFillBorder::fourLineRepair(r2, none, t2, b2, 100);
    EXPECT_EQ(r2.size(), 2u);
    EXPECT_EQ(t2.size(), 1u);
}

TEST(FillBorderHelpers, ChangeContourLengthensWithinThePicture)
{
    const cv::Mat pic(100, 80, CV_8UC3);
    Points s{{40, 5}, {41, 50}};
    ASSERT_TRUE(CFillBorder::changeContour(pic, s, 0, 10, false));
    ASSERT_EQ(s.size(), 2u + 5u + 9u);  // 5 above (stops at row 0), 9 below
    EXPECT_EQ(s.front(), cv::Point(40, 0));
    EXPECT_EQ(s.back(), cv::Point(41, 59));

    Points h{{75, 3}};
    ASSERT_TRUE(CFillBorder::changeContour(pic, h, 0, 10, true));
    EXPECT_EQ(h.front(), cv::Point(65, 3));
    EXPECT_EQ(h.back(), cv::Point(78, 3));  // e = 80 - 75 - 1 = 4: k = 1..3
}

TEST(FillBorderHelpers, MeanColourAndComparators)
{
    cv::Scalar c(-1, -1, -1);
    ASSERT_TRUE(CFillBorder::meanBackGroundColor({10, 20}, {30}, {1, 2, 3, 4}, c));
    EXPECT_FLOAT_EQ(c[2], 15.f);
    EXPECT_FLOAT_EQ(c[1], 30.f);
    EXPECT_FLOAT_EQ(c[0], 2.5f);
    cv::Scalar kept(7, 7, 7);
    EXPECT_FALSE(CFillBorder::meanBackGroundColor({}, {1}, {1}, kept));
    EXPECT_EQ(kept, cv::Scalar(7, 7, 7));

    EXPECT_TRUE(cmp(1, 2));
    EXPECT_FALSE(cmp(2, 2));
    const cv::Point a(1, 5), b(1, 7), d(2, 0);
    EXPECT_TRUE(cmpX(a, b));
    EXPECT_FALSE(cmpX1(a, b));
    EXPECT_TRUE(cmpX1(b, a));
    EXPECT_TRUE(cmpX(b, d));
    EXPECT_TRUE(cmpY(d, a));
    EXPECT_TRUE(cmpY(cv::Point(1, 5), cv::Point(3, 5)));
    EXPECT_TRUE(cmpY1(cv::Point(3, 5), cv::Point(1, 5)));
    EXPECT_FALSE(cmpY1(cv::Point(1, 5), cv::Point(3, 5)));
    cv::Mat m(2, 2, CV_8UC1, cv::Scalar(9));
    fillVoidInMask(m, 0);
    EXPECT_EQ(cv::countNonZero(m == 9), 4);
    int side = 0;
    EXPECT_TRUE(CFillBorder::detectSkin(m, {}, side));
    EXPECT_EQ(side, 0);
}

// A page filling a 200 x 160 picture with a dark object reaching in from
// the left edge (notch columns 0..w-1, rows 70..70+h-1).
cv::Mat notched(int w, int h)
{
    cv::Mat m(160, 200, CV_8UC3, cv::Scalar(228, 232, 236));
    if (w > 0 && h > 0)
        m(cv::Rect(0, 70, w, h)).setTo(cv::Scalar(40, 60, 90));
    return m;
}

// Length of the longest stretch of the outline off the picture edge that an
// edge point closes.
size_t closedStretch(const cv::Mat& m)
{
    const Points outline = CFillBorder::findMaxContour(m);
    size_t run = 0, best = 0;
    for (const cv::Point& p : outline) {
        if (p.x < 10 || p.x > m.cols - 10 || p.y < 10 || p.y > m.rows - 10) {
            best = std::max(best, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return best;
}

TEST(FillFinger, GreyRefusedAndAFingerFilledWithThePageColour)
{
    cv::Mat dst(2, 2, CV_8UC1, cv::Scalar(5));
    EXPECT_FALSE(CFillBorder::FillFinger(cv::Mat(50, 50, CV_8UC1, cv::Scalar(200)), dst, 0, 0));
    EXPECT_FALSE(CFillBorder::FillFinger(cv::Mat(), dst, 0, 0));
    EXPECT_EQ(dst.at<uchar>(0, 0), 5);

    const cv::Mat img = notched(40, 30);
    ASSERT_TRUE(CFillBorder::FillFinger(img, dst, 0, 5));
    ASSERT_EQ(dst.size(), img.size());
    // The object is gone: its rows carry the page colour out to the edge.
    const cv::Mat obj = dst(cv::Rect(0, 72, 38, 26));
    cv::Scalar mean = cv::mean(obj);
    EXPECT_NEAR(mean[0], 228, 12);
    EXPECT_NEAR(mean[2], 236, 12);
    // Far from it the page is untouched.
    EXPECT_EQ(cv::norm(dst(cv::Rect(100, 0, 100, 160)), img(cv::Rect(100, 0, 100, 160)), cv::NORM_INF), 0.0);
}

TEST(FillFinger, StretchesBelow21PointsAndOpenStretchesAreNotFilled)
{
    // Find notch sizes whose outline stretch holds exactly 20 and 21 points.
    cv::Mat twenty, twentyOne;
    for (int w = 10; w < 30 && (twenty.empty() || twentyOne.empty()); ++w)
        for (int h = 1; h < 12; ++h) {
            const cv::Mat m = notched(w, h);
            const size_t n = closedStretch(m);
            if (n == 20 && twenty.empty())
                twenty = m;
            if (n == 21 && twentyOne.empty())
                twentyOne = m;
        }
    ASSERT_FALSE(twenty.empty());
    ASSERT_FALSE(twentyOne.empty());
    cv::Mat dst;
    ASSERT_TRUE(CFillBorder::FillFinger(twenty, dst, 0, 0));
    EXPECT_EQ(cv::norm(dst, twenty, cv::NORM_INF), 0.0);
    ASSERT_TRUE(CFillBorder::FillFinger(twentyOne, dst, 0, 0));
    EXPECT_GT(cv::norm(dst, twentyOne, cv::NORM_INF), 0.0);

    // A page clear of every edge: its whole outline is one stretch still
    // open when the outline ends.
    cv::Mat page(160, 200, CV_8UC3, cv::Scalar(30, 30, 30));
    page(cv::Rect(40, 30, 120, 100)).setTo(cv::Scalar(230, 230, 230));
    ASSERT_TRUE(CFillBorder::FillFinger(page, dst, 0, 0));
    EXPECT_EQ(cv::norm(dst, page, cv::NORM_INF), 0.0);
}

TEST(FillFinger, ContourAtThePictureEdgeSamplesOnlyInside)
{
    const cv::Mat img = notched(0, 0);
    for (int side = 0; side < 5; ++side) {
        cv::Mat work = img.clone();
        // A stretch hugging the far edge of each side: samples would leave the picture.
        Points s;
        for (int k = 0; k < 30; ++k) {
            if (side == 0 || side == 4)
                s.emplace_back(img.cols - 1, 50 + k);
            else if (side == 1)
                s.emplace_back(50 + k, 0);
            else if (side == 2)
                s.emplace_back(0, 50 + k);
            else
                s.emplace_back(50 + k, img.rows - 1);
        }
        EXPECT_TRUE(CFillBorder::FillFingerContour(work, s, side, 0, 3)) << side;
        EXPECT_EQ(cv::norm(work, img, cv::NORM_INF), 0.0) << side;  // nothing measured, nothing filled
    }
    // Two pixels short of the edge: the samples that fit give the colour.
    cv::Mat work(60, 60, CV_8UC3, cv::Scalar(10, 10, 10));
    work.colRange(50, 60).setTo(cv::Scalar(200, 100, 50));
    Points s;
    for (int y = 20; y < 30; ++y)
        s.emplace_back(48, y);
    ASSERT_TRUE(CFillBorder::FillFingerContour(work, s, 0, 0, 0));
    EXPECT_EQ(work.at<cv::Vec3b>(25, 0), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(work.at<cv::Vec3b>(25, 57), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(work.at<cv::Vec3b>(10, 0), cv::Vec3b(10, 10, 10));
}

}  // namespace
