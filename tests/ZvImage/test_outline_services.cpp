// OpenCV-3 box convention and the two enhancement services the detectors use.
#include "Enhancement/AutoLevel.h"
#include "Enhancement/BrightnessBalance.h"
#include "cv3compat.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

std::vector<cv::Point> filledRectContour(cv::Rect r, cv::Size size)
{
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    m(r).setTo(255);
    std::vector<std::vector<cv::Point>> c;
    cv::findContours(m, c, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return c.at(0);
}

TEST(OutlineCompat, UprightBoxHasThe3xAngleAndSides)
{
    // Columns 200..399, rows 250..549: the box measures 199 by 299 around (299.5, 399.5).
    const cv::RotatedRect b = zv::minAreaRect(filledRectContour({200, 250, 200, 300}, {600, 800}));
    EXPECT_FLOAT_EQ(b.center.x, 299.5f);
    EXPECT_FLOAT_EQ(b.center.y, 399.5f);
    EXPECT_FLOAT_EQ(b.angle, -90.f);
    EXPECT_FLOAT_EQ(std::min(b.size.width, b.size.height), 199.f);
    EXPECT_FLOAT_EQ(std::max(b.size.width, b.size.height), 299.f);
}

TEST(OutlineCompat, AnglesFallInMinus90To0AndDescribeTheSameBox)
{
    for (float angle : {-70.f, -45.f, -20.f, 5.f, 20.f, 33.f, 60.f, 89.f}) {
        const cv::RotatedRect drawn(cv::Point2f(300, 300), cv::Size2f(200, 100), angle);
        cv::Point2f p[4];
        drawn.points(p);
        const cv::RotatedRect b = zv::minAreaRect(std::vector<cv::Point2f>(p, p + 4));
        EXPECT_GE(b.angle, -90.f) << angle;
        EXPECT_LT(b.angle, 0.f) << angle;
        cv::Point2f q[4];
        b.points(q);
        for (const cv::Point2f& corner : p) {
            double best = 1e9;
            for (const cv::Point2f& c : q)
                best = std::min(best, cv::norm(corner - c));
            EXPECT_LT(best, 0.01) << angle;
        }
    }
}

TEST(OutlineCompat, FourPointFiveSidesMapAsIn3x)
{
    // 4.x gives 200 x 100 at 20 degrees; 3.x named the same box 100 x 200 at -70.
    const cv::RotatedRect b = zv::toCv3Box(cv::RotatedRect({0, 0}, {200, 100}, 20));
    EXPECT_FLOAT_EQ(b.angle, -70.f);
    EXPECT_FLOAT_EQ(b.size.width, 100.f);
    EXPECT_FLOAT_EQ(b.size.height, 200.f);
}

// Filled outlines are the pixels drawContours fills: all at once (a hole's
// outline leaves the hole open) and one by one, on small masks of specks,
// rings, nested shapes and shapes cut by the border.
TEST(OutlineCompat, FilledOutlinesMatchDrawContours)
{
    cv::RNG rng(7);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        cv::Mat mask = cv::Mat::zeros(rng.uniform(40, 120), rng.uniform(40, 160), CV_8UC1);
        cv::Mat noise(mask.size(), CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::threshold(noise, mask, 235, 255, cv::THRESH_BINARY);
        cv::circle(mask, {mask.cols / 2, mask.rows / 2}, mask.rows / 3, cv::Scalar(255), -1);
        cv::circle(mask, {mask.cols / 2, mask.rows / 2}, mask.rows / 5, cv::Scalar(0), -1);
        cv::rectangle(mask, cv::Rect(-5, 3, mask.cols / 3, mask.rows / 3), cv::Scalar(255), 2);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(mask, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        ASSERT_GT(outlines.size(), 3u);

        cv::Mat want = cv::Mat::zeros(mask.size(), CV_8UC1), got = want.clone();
        cv::drawContours(want, outlines, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        zv::fillOutlines(got, outlines, cv::Scalar(255));
        EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0);
        EXPECT_EQ(got.at<uchar>(mask.rows / 2, mask.cols / 2), 0) << "the ring's hole stays open";

        cv::Mat wantEach(mask.size(), CV_8UC3, cv::Scalar(9, 9, 9)), gotEach = wantEach.clone();
        for (size_t i = 0; i < outlines.size(); ++i) {
            cv::drawContours(wantEach, outlines, static_cast<int>(i), cv::Scalar(0, 90, 200), cv::FILLED);
            zv::fillOutline(gotEach, outlines[i], cv::Scalar(0, 90, 200));
        }
        EXPECT_EQ(cv::norm(wantEach, gotEach, cv::NORM_INF), 0);
    }
    // Nothing to draw leaves the picture alone.
    cv::Mat blank(8, 8, CV_8UC1, cv::Scalar(3));
    zv::fillOutlines(blank, {}, cv::Scalar(255));
    zv::fillOutlines(blank, {{}, {}}, cv::Scalar(255));
    zv::fillOutline(blank, {}, cv::Scalar(255));
    EXPECT_EQ(cv::countNonZero(blank != 3), 0);
}

TEST(BrightnessBalance, FindsHighAndLowLevels)
{
    // 100 pixels: 95 at 50, 3 at 200, 2 at 250. 1 % of 100 is 1 pixel.
    cv::Mat plane(10, 10, CV_8UC1, cv::Scalar(50));
    plane.at<uchar>(0, 0) = 250;
    plane.at<uchar>(0, 1) = 250;
    plane.at<uchar>(0, 2) = 200;
    plane.at<uchar>(0, 3) = 200;
    plane.at<uchar>(0, 4) = 200;
    const cv::Mat before = plane.clone();
    const cv::Point t = CBrightnessBalance::findMaxThreshold1(plane, 0.01f, 0.01f);
    EXPECT_EQ(t.x, 250);  // two pixels >= 250 exceed one
    EXPECT_EQ(t.y, 50);
    EXPECT_EQ(cv::norm(plane, before, cv::NORM_INF), 0);
    // 2 % high: the 250s alone are not more than 2 pixels.
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold1(plane, 0.02f, 0.01f).x, 200);
}

TEST(BrightnessBalance, StaysAt128WhenNoLevelQualifies)
{
    cv::Mat plane = cv::Mat::zeros(10, 10, CV_8UC1);
    plane.at<uchar>(3, 3) = 90;  // a single non-zero pixel is not more than 1 %
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold1(plane, 0.01f, 0.01f).x, 128);
    cv::Mat full(10, 10, CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold1(full, 0.01f, 0.01f).y, 128);
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold1(cv::Mat(), 0.01f, 0.01f), cv::Point(128, 128));
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold1(cv::Mat(4, 4, CV_8UC3), 0.01f, 0.01f), cv::Point(128, 128));
}

TEST(AutoLevel, StretchesLinearlyAndSharesTheTable)
{
    unsigned char px[2 * 3] = {50, 100, 150, 200, 10, 255};
    ASSERT_TRUE(CAutoLevel::StrechHistogram(px, 2, 1, 24, 6, 50, 200, 0, 255));
    // v -> (v - 50) * 1.7 + 0.5, clamped.
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 85);
    EXPECT_EQ(px[2], 170);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[4], 0);
    EXPECT_EQ(px[5], 255);
}

TEST(AutoLevel, LimitsAndNoOpCases)
{
    unsigned char grey[4] = {10, 100, 180, 240};
    // White lowered to 200, black raised to 40.
    ASSERT_TRUE(CAutoLevel::StrechHistogram(grey, 4, 1, 8, 4, 0, 255, 40, 200));
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[1], static_cast<int>(60 * (255.0f / 160) + 0.5));
    EXPECT_EQ(grey[3], 255);

    unsigned char same[3] = {1, 128, 254};
    EXPECT_TRUE(CAutoLevel::StrechHistogram(same, 3, 1, 8, 3, 0, 255, 0, 255));
    EXPECT_EQ(same[1], 128);
    EXPECT_TRUE(CAutoLevel::StrechHistogram(same, 1, 1, 32, 4, 20, 100, 0, 255));
    EXPECT_EQ(same[1], 128);  // other bit counts change nothing
    EXPECT_FALSE(CAutoLevel::StrechHistogram(nullptr, 1, 1, 8, 1, 0, 100, 0, 255));
    // White at or below 0 cannot be stretched to: refused, pixels untouched.
    EXPECT_FALSE(CAutoLevel::StrechHistogram(same, 3, 1, 8, 3, 10, 0, 0, 255));
    EXPECT_EQ(same[2], 254);
}

}  // namespace
