// Book page masks, gradient and histogram thresholds, and their entries.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "book_handle.h"
#include "ZvImage/ZvImageApi.h"

namespace {

using booktest::Handle;

TEST(BookResize, WorkingHeightTable)
{
    struct Case {
        int rows;
        double scale;
        int outRows;
        bool samePixels;
    };
    const Case cases[] = {
        {999, 1000.0 / 999, 1000, false},
        {1000, 1.0, 1000, true},
        {2000, 1.0, 2000, true},
        {2001, 0.5, 1000, false},
        {500, 2.0, 1000, false},
    };
    for (const Case& c : cases) {
        cv::Mat m(c.rows, 30, CV_8UC3, cv::Scalar(1, 2, 3));
        double s = 0;
        const cv::Mat out = CBookProcess::Resize(m, s);
        EXPECT_DOUBLE_EQ(s, c.scale) << c.rows;
        EXPECT_EQ(out.rows, c.outRows) << c.rows;
        EXPECT_EQ(out.data == m.data, c.samePixels) << c.rows;
    }
    double s = 0;
    EXPECT_TRUE(CBookProcess::Resize(cv::Mat(), s).empty());
    EXPECT_EQ(s, 1.0);
}

TEST(BookIm2bw, PaperPixels)
{
    cv::Mat grey(1, 4, CV_8UC1);
    grey.at<uchar>(0) = 80;
    grey.at<uchar>(1) = 81;
    grey.at<uchar>(2) = 0;
    grey.at<uchar>(3) = 255;
    const cv::Mat g = CBookProcess::im2bw(grey);
    EXPECT_EQ(g.at<uchar>(0), 0);
    EXPECT_EQ(g.at<uchar>(1), 255);
    EXPECT_EQ(g.at<uchar>(2), 0);
    EXPECT_EQ(g.at<uchar>(3), 255);

    struct Case {
        cv::Vec3b bgr;
        uchar want;
    };
    const Case cases[] = {
        {{70, 200, 200}, 255},  // B too dark, but grey 185
        {{76, 76, 76}, 255},    // all above 75, grey 76
        {{70, 70, 90}, 0},      // grey 76, B not above 75
        {{30, 40, 50}, 0},
    };
    for (const Case& c : cases) {
        const cv::Mat m(1, 1, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        EXPECT_EQ(CBookProcess::im2bw(m).at<uchar>(0), c.want) << c.bgr;
    }
}

TEST(BookObjectDetection, RegionWidenedTowardsTheSpine)
{
    // 500 rows: the reduced copy has the picture's own size.
    cv::Mat m(500, 1000, CV_8UC3, cv::Scalar::all(20));
    cv::rectangle(m, cv::Rect(70, 50, 331, 400), cv::Scalar::all(230), cv::FILLED);
    cv::Mat crop;
    const cv::Point off = CBookProcess::object_detection(m, crop, 0);
    EXPECT_EQ(off, cv::Point(60, 40));
    // x1 = cols - 1 - 60 / 6, whatever the page's right end.
    EXPECT_EQ(off.x + crop.cols, m.cols - 11);
    EXPECT_EQ(crop.rows, 449 + 20 - 40);
    EXPECT_NE(crop.data, m.data);

    // Right page: the left bound comes from the far margin instead.
    cv::Mat r;
    cv::flip(m, r, 1);
    const cv::Point offR = CBookProcess::object_detection(r, crop, 1);
    EXPECT_LT(offR.x, 120);
    EXPECT_GE(offR.x + crop.cols, 929);

    // Nothing but the bridge line, whose outline has 200 points or fewer:
    // the whole picture.
    cv::Mat dark(500, 200, CV_8UC3, cv::Scalar::all(0));
    const cv::Point none = CBookProcess::object_detection(dark, crop, 0);
    EXPECT_EQ(none, cv::Point(0, 0));
    EXPECT_EQ(crop.size(), dark.size());
    // A larger dark picture: the bridge line alone is the region.
    cv::Mat wide(500, 1200, CV_8UC3, cv::Scalar::all(0));
    const cv::Point around = CBookProcess::object_detection(wide, crop, 0);
    EXPECT_NEAR(around.x, 800 - 3 - 10, 2);  // the line has round caps
    EXPECT_NEAR(around.y, 250 - 2 - 10, 2);
    EXPECT_LT(crop.rows, 40);
    cv::Mat untouched(3, 3, CV_8UC1, cv::Scalar(5));
    EXPECT_EQ(CBookProcess::object_detection(cv::Mat(), untouched, 0), cv::Point(0, 0));
    EXPECT_EQ(untouched.rows, 3);
}

TEST(BookBwlabel, LargestRotatedBoxWinsAndComesFilled)
{
    cv::Mat mask(400, 600, CV_8UC1, cv::Scalar(0));
    cv::circle(mask, cv::Point(150, 200), 100, cv::Scalar(255), 2);             // a ring: few pixels, big box
    cv::rectangle(mask, cv::Rect(350, 100, 150, 150), cv::Scalar(255), cv::FILLED);  // more pixels
    const cv::Mat out = CBookProcess::bwlabel(mask.clone(), 50);
    EXPECT_EQ(out.at<uchar>(200, 150), 255) << "the ring comes out as a disc";
    EXPECT_EQ(out.at<uchar>(150, 400), 0);
    EXPECT_EQ(cv::countNonZero(CBookProcess::bwlabel(cv::Mat::zeros(50, 50, CV_8UC1), 0)), 0);
}

TEST(BookThreshold, PageMaskWithoutSpurAndSmoothedPicture)
{
    cv::Mat m(1000, 1200, CV_8UC1, cv::Scalar(30));
    cv::rectangle(m, cv::Rect(100, 100, 800, 800), cv::Scalar(220), cv::FILLED);
    cv::rectangle(m, cv::Rect(900, 500, 200, 15), cv::Scalar(220), cv::FILLED);  // a spur 15 thick
    cv::rectangle(m, cv::Rect(300, 300, 100, 60), cv::Scalar(20), cv::FILLED);   // dark print
    const cv::Mat before = m.clone();
    const cv::Mat mask = CBookProcess::Threshold(m);
    EXPECT_EQ(mask.at<uchar>(330, 350), 255) << "holes filled";
    EXPECT_EQ(mask.at<uchar>(500, 500), 255);
    for (int x = 920; x < 1100; x += 20) EXPECT_EQ(mask.at<uchar>(507, x), 0) << x;
    EXPECT_EQ(mask.at<uchar>(50, 50), 0);
    EXPECT_GT(cv::norm(m, before, cv::NORM_INF), 0) << "the picture is smoothed in place";
    EXPECT_TRUE(CBookProcess::Threshold(cv::Mat()).empty());
}

TEST(BookGradient, FloorOfFortyAndRectangleForm)
{
    // Stripes five columns wide: gradient 34 next to each step, mean below 17.
    cv::Mat stripes(60, 200, CV_8UC1);
    for (int x = 0; x < stripes.cols; ++x) stripes.col(x).setTo((x / 5) % 2 ? 117 : 100);
    cv::Mat gx, gy, g;
    cv::Sobel(stripes, gx, CV_16S, 1, 0);
    cv::Sobel(stripes, gy, CV_16S, 0, 1);
    cv::convertScaleAbs(gx, gx);
    cv::convertScaleAbs(gy, gy);
    cv::addWeighted(gx, 0.5, gy, 0.5, 0, g);
    ASSERT_LT(2 * cv::mean(g)[0], 34);
    double maxG = 0;
    cv::minMaxLoc(g, nullptr, &maxG);
    ASSERT_LE(maxG, 40);
    EXPECT_EQ(cv::countNonZero(CBookProcess::GradientAdaptiveThreshold(stripes, 2.0f)), 0);
    // A strong step is kept; the picture itself is not changed.
    cv::Mat step(60, 200, CV_8UC3, cv::Scalar::all(20));
    step(cv::Rect(100, 0, 100, 60)).setTo(cv::Scalar::all(220));
    const cv::Mat copy = step.clone();
    const cv::Mat e = CBookProcess::GradientAdaptiveThreshold(step, 2.0f);
    EXPECT_EQ(e.at<uchar>(30, 99), 255);
    EXPECT_EQ(e.at<uchar>(30, 50), 0);
    EXPECT_EQ(cv::norm(step, copy, cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(CBookProcess::GradientAdaptiveThreshold(cv::Mat(40, 40, CV_8UC1, cv::Scalar(9)), 1)),
              0);

    cv::Mat noise(80, 100, CV_8UC1);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Point p2(60, 50);
    const cv::Mat r = CBookProcess::GradientAdaptiveThreshold_Rect(noise, cv::Point(0, 0), p2, 1.0f);
    ASSERT_EQ(r.size(), noise.size());
    EXPECT_EQ(cv::countNonZero(r.row(0)), 0) << "starts at (1, 1)";
    EXPECT_EQ(cv::countNonZero(r.col(0)), 0);
    EXPECT_EQ(cv::countNonZero(r.row(p2.y)), 0) << "last row not copied";
    EXPECT_EQ(cv::countNonZero(r.col(p2.x)), 0) << "last column not copied";
    EXPECT_EQ(cv::countNonZero(r(cv::Rect(p2.x + 1, 0, noise.cols - p2.x - 1, noise.rows))), 0);
    EXPECT_GT(cv::countNonZero(r(cv::Rect(1, 1, p2.x - 1, p2.y - 1))), 100);
    // An empty rectangle gives an empty mask.
    EXPECT_EQ(cv::countNonZero(CBookProcess::GradientAdaptiveThreshold_Rect(noise, {50, 40}, {20, 10}, 1.0f)), 0);
}

TEST(BookBwlabelMinX, LeftmostPointOfTheSeedsRegion)
{
    cv::Mat m = cv::Mat::zeros(10, 10, CV_8UC1);
    m.at<uchar>(5, 5) = 255;
    m.at<uchar>(5, 4) = 255;
    EXPECT_EQ(CBookProcess::bwlabel_min_x(m, {5, 5}), cv::Point(4, 5));
    EXPECT_EQ(cv::countNonZero(m), 0) << "the region is cleared";
    m.at<uchar>(2, 2) = 255;
    EXPECT_EQ(CBookProcess::bwlabel_min_x(m, {2, 2}), cv::Point(0, 0)) << "the seed is never a candidate";
    EXPECT_EQ(CBookProcess::bwlabel_min_x(m, {7, 7}), cv::Point(0, 0)) << "seed on 0";
    EXPECT_EQ(CBookProcess::bwlabel_min_x(m, {70, 7}), cv::Point(0, 0)) << "seed outside";
    // A diagonal chain: 8-connected.
    cv::Mat d = cv::Mat::zeros(10, 10, CV_8UC1);
    for (int i = 2; i < 8; ++i) d.at<uchar>(i, i) = 255;
    EXPECT_EQ(CBookProcess::bwlabel_min_x(d, {7, 7}), cv::Point(2, 2));
}

// A picture whose brightness histogram holds the given (value, pixels).
cv::Mat histPicture(std::initializer_list<std::pair<int, int>> parts)
{
    int total = 0;
    for (const auto& p : parts) total += p.second;
    cv::Mat m(1, total, CV_8UC1);
    int x = 0;
    for (const auto& p : parts)
        for (int i = 0; i < p.second; ++i) m.at<uchar>(0, x++) = static_cast<uchar>(p.first);
    return m;
}

int markedAt(const cv::Mat& src, const cv::Mat& mask, int value)
{
    for (int i = 0; i < static_cast<int>(src.total()); ++i)
        if (src.data[i] == value) return mask.data[i];
    return -1;
}

TEST(BookHistThreshold, ValleyAfterTheDarkPeak)
{
    // Dark peak at bin 30 (value 31), falling to a valley in the forties,
    // a grey area of 60 and white paper.
    const cv::Mat a = histPicture({{31, 20000}, {36, 3000}, {41, 900}, {47, 300}, {51, 200}, {60, 5000},
                                   {62, 3000}, {220, 40000}});
    const cv::Mat ma = CBookProcess::HistAdaptiveThreshold(a, true);
    EXPECT_EQ(markedAt(a, ma, 60), 255) << "t = 50: the grey area is kept";
    EXPECT_EQ(markedAt(a, ma, 47), 0);
    EXPECT_EQ(markedAt(a, ma, 51), 255);
    const cv::Mat mf = CBookProcess::HistAdaptiveThreshold(a, false);
    EXPECT_EQ(markedAt(a, mf, 60), 0) << "t = 80 with the flag false";
    EXPECT_EQ(markedAt(a, mf, 220), 255);

    // Dark peak at bin 60, valley in the seventies: limited to 70.
    const cv::Mat b = histPicture({{61, 20000}, {66, 3000}, {69, 500}, {71, 100}, {79, 100}, {90, 6000},
                                   {81, 50}, {220, 30000}});
    const cv::Mat mb = CBookProcess::HistAdaptiveThreshold(b, true);
    EXPECT_EQ(markedAt(b, mb, 69), 0);
    EXPECT_EQ(markedAt(b, mb, 71), 255);
    const cv::Mat mbf = CBookProcess::HistAdaptiveThreshold(b, false);
    EXPECT_EQ(markedAt(b, mbf, 79), 0);
    EXPECT_EQ(markedAt(b, mbf, 81), 255);

    // A white page: bins above 119 never count as the peak.
    const cv::Mat w = histPicture({{240, 50000}, {100, 2000}, {30, 300}});
    const cv::Mat mw = CBookProcess::HistAdaptiveThreshold(w, true);
    EXPECT_EQ(markedAt(w, mw, 100), 255);
    EXPECT_EQ(markedAt(w, mw, 30), 0);
    EXPECT_TRUE(CBookProcess::HistAdaptiveThreshold(cv::Mat(), true).empty());
}

TEST(BookHistThreshold, ColourMaskWithTheFlagFalse)
{
    cv::Mat m(40, 40, CV_8UC3, cv::Scalar::all(150));
    m(cv::Rect(0, 0, 40, 20)).setTo(cv::Scalar::all(40));
    m.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);    // pure red: B/R rounds to 0
    m.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 0);      // black: quotients count as 0
    m.at<cv::Vec3b>(0, 2) = cv::Vec3b(60, 60, 60);   // neutral, darker than t
    m.at<cv::Vec3b>(0, 3) = cv::Vec3b(250, 90, 100); // blue: B/R rounds to 3
    const cv::Mat mask = CBookProcess::HistAdaptiveThreshold(m, false);
    EXPECT_EQ(mask.at<uchar>(0, 0), 255);
    EXPECT_EQ(mask.at<uchar>(0, 1), 255);
    EXPECT_EQ(mask.at<uchar>(0, 2), 0);
    EXPECT_EQ(mask.at<uchar>(0, 3), 255);
    EXPECT_EQ(mask.at<uchar>(30, 30), 255);
    EXPECT_EQ(mask.at<uchar>(10, 10), 0);
    const cv::Mat valueOnly = CBookProcess::HistAdaptiveThreshold(m, true);
    EXPECT_EQ(valueOnly.at<uchar>(0, 1), 0);
    EXPECT_EQ(valueOnly.at<uchar>(0, 0), 255) << "V of pure red is 255";
}

TEST(BookEntries, HistAndGradientThresholds)
{
    // The histogram entry passes the flag true: a 60-grey area over a dark
    // peak at bin 30 is marked, where a fixed 70 would leave it 0.
    cv::Mat grey = histPicture({{31, 20000}, {36, 3000}, {41, 900}, {47, 300}, {60, 5000}, {220, 40000}});
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    Handle in(colour);
    Handle out(yktHistAdaptiveThreshold(in.p));
    ASSERT_NE(out.p, nullptr);
    const cv::Mat m = out.mat();
    ASSERT_EQ(m.size(), colour.size());
    EXPECT_EQ(markedAt(grey, m.channels() == 1 ? m : m, 60), 255);
    EXPECT_EQ(markedAt(grey, m, 31), 0);

    // Gradient entry: only the largest outline, filled; the float is not read.
    cv::Mat pic(300, 400, CV_8UC3, cv::Scalar::all(20));
    cv::rectangle(pic, cv::Rect(40, 40, 200, 150), cv::Scalar::all(230), cv::FILLED);
    cv::rectangle(pic, cv::Rect(300, 220, 40, 40), cv::Scalar::all(230), cv::FILLED);
    Handle p(pic);
    Handle g1(yktGradientAdaptiveThreshold(p.p, 0.1f)), g2(yktGradientAdaptiveThreshold(p.p, 9.0f));
    ASSERT_NE(g1.p, nullptr);
    ASSERT_NE(g2.p, nullptr);
    const cv::Mat a = g1.mat(), b = g2.mat();
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    EXPECT_EQ(a.at<uchar>(115, 140), 255) << "inside the large outline, filled";
    EXPECT_EQ(a.at<uchar>(240, 320), 0) << "the small outline is dropped";
    EXPECT_EQ(yktGradientAdaptiveThreshold(nullptr, 2.0f), nullptr);
    EXPECT_EQ(yktHistAdaptiveThreshold(nullptr), nullptr);
}

}  // namespace
