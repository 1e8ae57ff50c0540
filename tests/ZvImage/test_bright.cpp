// Background-flattening brightness balance, adaptive beautification and the
// moving-level adjustment.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adjust/Histogram.h"
#include "Enhancement/BrightnessBalance.h"
#include "levels_scenes.h"

namespace {

// The IplImage header points at the Mat's own pixels, so the balance done through it shows up in m
// without copying back. The header is valid only while m keeps its buffer.
bool balance(cv::Mat& m)
{
    IplImage hdr = cvIplImage(m);
    return CBrightnessBalance::BrightnessBalance(&hdr);
}

// Builds a mask of the pixels more than reach columns or rows away from any ink. With reach 2 the
// kernel is 5 by 5: a pixel 2 columns from ink is left out, one 3 columns away is kept. The
// bitwise inversion needs an ink mask of 0 and 255 only.
cv::Mat farFrom(const cv::Mat& ink, int reach)
{
    cv::Mat near;
    cv::dilate(ink, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
    return ~near;
}

// Needs three channels. Comparing the first with each of the others is enough, since two planes
// equal to the first also equal each other.
bool equalChannels(const cv::Mat& m)
{
    std::vector<cv::Mat> p;
    cv::split(m, p);
    return cv::norm(p[0], p[1], cv::NORM_INF) == 0.0 && cv::norm(p[0], p[2], cv::NORM_INF) == 0.0;
}

// A colour page whose channels differ a little.
cv::Mat colourPage(cv::Size size)
{
    const zvtest::LitPage page = zvtest::unevenPage(size, 3, 235, 160, 30);
    cv::Mat m = page.image.clone();
    m.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
        // The sums are done as int and then clamped, so a blue value of 5 becomes 0 and, below, a
        // red value of 252 becomes 255 instead of wrapping round.
        p[0] = cv::saturate_cast<uchar>(p[0] - 12);
        p[2] = cv::saturate_cast<uchar>(p[2] + 6);
    });
    return m;
}

}  // namespace

// Values up to T_bottom become 0, values from T_top on become 255, and those between are spread
// evenly with the fraction cut off. For 150 that is (150 - 100) * 255 / 145 = 87.9, stored as 87;
// for 244 it is 253.2, stored as 253.
TEST(BrightBalance, StretchTable)
{
    BrightnessBalanceState state;
    state.T_bottom = 100;
    cv::Mat levels = zvtest::everyLevel(1);
    IplImage hdr = cvIplImage(levels);
    GrayStretch(state, &hdr);
    EXPECT_EQ(state.T_top, 245);
    // The picture is 16 by 16 with one pixel for each value, so value 150 sits at row 9, column 6.
    auto at = [&](int v) { return static_cast<int>(levels.at<uchar>(v / 16, v % 16)); };
    EXPECT_EQ(at(100), 0);
    EXPECT_EQ(at(101), 1);
    EXPECT_EQ(at(150), 87);
    EXPECT_EQ(at(244), 253);
    EXPECT_EQ(at(245), 255);
    EXPECT_EQ(at(255), 255);
}

TEST(BrightBalance, LevelSearchLimits)
{
    // 100 pixels: the lower limit is 4.8 of three planes' share, also for one.
    cv::Mat r(10, 10, CV_8UC1, cv::Scalar(200));
    // Four dark pixels stay under the limit of 4.8, so the search passes over them and settles on
    // 200.
    r(cv::Rect(0, 0, 4, 1)).setTo(10);
    BrightnessBalanceState state;
    IplImage rh = cvIplImage(r);
    histtest(state, &rh, nullptr, nullptr);
    EXPECT_EQ(state.T_bottom, 200);
    // The fifth dark pixel crosses the limit and moves the level to 10. The header shares r's
    // buffer, so the change is seen without building a new one.
    r.at<uchar>(0, 4) = 10;
    histtest(state, &rh, nullptr, nullptr);
    EXPECT_EQ(state.T_bottom, 10);
    // Three planes share one histogram.
    cv::Mat g(10, 10, CV_8UC1, cv::Scalar(220)), b(10, 10, CV_8UC1, cv::Scalar(230));
    IplImage gh = cvIplImage(g), bh = cvIplImage(b);
    // The shared histogram holds 5 samples at 10, 95 at 200, 100 at 220 and 100 at 230. The sum at
    // 200 is 100, past the 90 that make up 30 %, so the upper level stops there.
    histtest(state, &rh, &gh, &bh);
    EXPECT_EQ(state.T_bottom, 10);
    EXPECT_EQ(state.T_top, 200);  // 30 % of 300 samples reached at 200
}

TEST(BrightBalance, BlankPageStaysWhite)
{
    cv::Mat blank(60, 80, CV_8UC1, cv::Scalar(200));
    ASSERT_TRUE(balance(blank));
    EXPECT_EQ(cv::countNonZero(blank != 255), 0);
}

TEST(BrightBalance, FlattensUnevenLight)
{
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(320, 240), 1, 235, 140, 30);
    cv::Mat m = page.image.clone();
    ASSERT_TRUE(balance(m));
    // Pixels within 2 of the ink are left out, because the strokes' surroundings need not reach
    // paper white.
    EXPECT_GT(zvtest::shareAtLeast(m, farFrom(page.ink, 2), 245), 0.97);
    EXPECT_LT(zvtest::maxOver(m, page.ink), 100);

    // This picture is judged with the grey page's ink mask, which holds only as long as unevenPage
    // puts the same ink on pages of the same size, whatever the channel count.
    cv::Mat colour = colourPage(cv::Size(320, 240));
    ASSERT_TRUE(balance(colour));
    EXPECT_GT(zvtest::shareAtLeast(colour, farFrom(page.ink, 2), 245), 0.97);
    EXPECT_LT(zvtest::maxOver(colour, page.ink), 100);
}

TEST(BrightBalance, RefusesOtherPictures)
{
    EXPECT_FALSE(CBrightnessBalance::BrightnessBalance(nullptr));
    cv::Mat four(10, 10, CV_8UC4, cv::Scalar::all(100));
    EXPECT_FALSE(balance(four));
    // A refused picture must also keep its pixels, so the check has to come before the first
    // write.
    EXPECT_EQ(four.at<cv::Vec4b>(0, 0)[0], 100);
    cv::Mat wide(10, 10, CV_16UC1, cv::Scalar(100));
    EXPECT_FALSE(balance(wide));
}

// Each picture is first balanced alone to get a reference. Then two threads work at once on
// pictures of different size and channel count, so any state shared between calls would mix the
// two and change the pixels.
TEST(BrightBalance, ThreadsDoNotShareState)
{
    const cv::Mat grey = zvtest::unevenPage(cv::Size(200, 150), 1, 230, 150, 40).image;
    const cv::Mat colour = colourPage(cv::Size(240, 180));
    cv::Mat greyAlone = grey.clone(), colourAlone = colour.clone();
    ASSERT_TRUE(balance(greyAlone));
    ASSERT_TRUE(balance(colourAlone));

    std::vector<cv::Mat> greyRuns(6), colourRuns(6);
    std::thread a([&] {
        for (cv::Mat& m : greyRuns) {
            m = grey.clone();
            balance(m);
        }
    });
    std::thread b([&] {
        for (cv::Mat& m : colourRuns) {
            m = colour.clone();
            balance(m);
        }
    });
    // Both threads must have ended before their results are read. The threads only fill their own
    // vectors; the comparisons all run on the test's own thread.
    a.join();
    b.join();
    for (const cv::Mat& m : greyRuns)
        EXPECT_EQ(cv::norm(m, greyAlone, cv::NORM_INF), 0.0);
    for (const cv::Mat& m : colourRuns)
        EXPECT_EQ(cv::norm(m, colourAlone, cv::NORM_INF), 0.0);
}

TEST(Beautify, MappingTable)
{
    cv::Mat levelMap;
    const auto t = CBrightnessBalance::getColorTable(cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)),
                                                     cv::Mat(2, 2, CV_8UC1), levelMap);
    ASSERT_EQ(t.size(), 256u);
    EXPECT_EQ(levelMap.size(), cv::Size(2, 2));
    struct Case {
        int b, v, expect;
    };
    const Case cases[] = {{100, 100, 118}, {100, 50, 38}, {100, 110, 183}, {100, 200, 255},
                          {100, 0, 3},     {0, 0, 85},    {255, 255, 171}, {0, 255, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(t[c.b][c.v], c.expect) << c.b << "," << c.v;
}

TEST(Beautify, UniformPageLevels)
{
    // Uniform 200, B = 64: levels 160 inside, 144 in the second and
    // second-to-last block columns, 128 in the first and last.
    const cv::Mat grey(128, 640, CV_8UC1, cv::Scalar(200));
    // Blocks of 64 divide the picture into 2 rows and 10 columns. Column 96 falls in block 1, 288
    // in block 4, 544 in block 8 and 607 in block 9, the last.
    const cv::Mat map = CBrightnessBalance::createMask(grey, 64);
    ASSERT_EQ(map.size(), grey.size());
    EXPECT_EQ(map.at<uchar>(32, 32), 128);
    EXPECT_EQ(map.at<uchar>(32, 96), 144);
    EXPECT_EQ(map.at<uchar>(32, 288), 160);
    EXPECT_EQ(map.at<uchar>(96, 544), 144);
    EXPECT_EQ(map.at<uchar>(96, 607), 128);

    cv::Mat colour(128, 640, CV_8UC3, cv::Scalar::all(200));
    CBrightnessBalance::movingLevel(colour, 64, 0);
    // The same 200 comes out differently by place: level 160 inside maps it to 249, while the
    // lower level 128 in the corner block maps it to 255.
    EXPECT_EQ(colour.at<cv::Vec3b>(32, 288), cv::Vec3b(249, 249, 249));
    EXPECT_EQ(colour.at<cv::Vec3b>(32, 32), cv::Vec3b(255, 255, 255));
    EXPECT_TRUE(equalChannels(colour));
}

TEST(Beautify, ToneMappedFirst)
{
    const cv::Mat page = colourPage(cv::Size(200, 150));
    cv::Mat pre = page.clone();
    // preProcess does two things: it replaces the picture with its tone-mapped form and returns a
    // grey version for the level map.
    const cv::Mat grey = CBrightnessBalance::preProcess(pre, 1);
    EXPECT_EQ(cv::norm(pre, CHistogram::HistogramLog(page, false), cv::NORM_INF), 0.0);
    EXPECT_EQ(grey.type(), CV_8UC1);

    // movingLevel runs its steps on the tone-mapped picture.
    cv::Mat viaSteps = page.clone();
    const cv::Mat g = CBrightnessBalance::preProcess(viaSteps, 1);
    cv::Mat levelMap;
    // The order matters: the level map is built from the grey picture, the table call then fills
    // levelMap, and adjustImage needs both.
    const auto table = CBrightnessBalance::getColorTable(CBrightnessBalance::createMask(g, 32), viaSteps, levelMap);
    CBrightnessBalance::adjustImage(viaSteps, levelMap, table);
    cv::Mat whole = page.clone();
    const uchar* pixels = whole.data;
    CBrightnessBalance::movingLevel(whole, 32, 1);
    // The result must land in the caller's own buffer, so that anyone holding a pointer to the
    // pixels sees it.
    EXPECT_EQ(whole.data, pixels);
    EXPECT_EQ(cv::norm(whole, viaSteps, cv::NORM_INF), 0.0);
    // Rules out that both paths agree merely because neither changed anything.
    EXPECT_NE(cv::norm(whole, page, cv::NORM_INF), 0.0);
}

TEST(Beautify, TextStrokeMask)
{
    cv::Mat blank(1000, 600, CV_8UC1, cv::Scalar(210));
    EXPECT_EQ(cv::countNonZero(CBrightnessBalance::im2bw(blank)), 0);

    cv::Mat m = blank.clone();
    m.at<uchar>(300, 100) = 0;                                        // a speck: few edge pixels
    cv::line(m, cv::Point(300, 500), cv::Point(450, 500), cv::Scalar(0), 2);  // a stroke
    const cv::Mat mask = CBrightnessBalance::im2bw(m);
    ASSERT_EQ(mask.size(), m.size());
    // The window covers columns 95 to 105 and rows 295 to 305, around the speck. Note that at()
    // takes the row first, Rect and Point the column.
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(95, 295, 11, 11))), 0);
    EXPECT_GT(cv::countNonZero(mask(cv::Rect(300, 495, 150, 11))), 100);
    EXPECT_TRUE(CBrightnessBalance::im2bw(cv::Mat()).empty());

    // Another height: the mask comes back at the picture's size.
    EXPECT_EQ(CBrightnessBalance::im2bw(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(9))).size(), cv::Size(320, 240));
}

TEST(Beautify, EvenlyLitPage)
{
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(320, 240), 1, 235, 140, 30);
    cv::Mat m = page.image.clone();
    CBrightnessBalance::AdaptiveMakeBeautiful(m, 64, 0);
    EXPECT_GT(zvtest::shareAtLeast(m, farFrom(page.ink, 2), 235), 0.95);
    EXPECT_LT(zvtest::maxOver(m, page.ink), 80);

    cv::Mat colour = colourPage(cv::Size(320, 240));
    CBrightnessBalance::AdaptiveMakeBeautiful(colour, 64, 2);
    // colourPage makes the channels differ, so equal channels afterwards show that mode 2 turned
    // the picture grey.
    EXPECT_TRUE(equalChannels(colour));
}

TEST(Beautify, GridEdgesAndGuards)
{
    // 129 rows with B = 64: the last block row is empty.
    cv::Mat m = zvtest::unevenPage(cv::Size(130, 129), 1).image.clone();
    // This call and the movingLevel call after it have no expectation on the pixels; they pass by
    // completing on a size that 64 does not divide.
    CBrightnessBalance::AdaptiveMakeBeautiful(m, 64, 0);
    cv::Mat n = zvtest::unevenPage(cv::Size(130, 129), 1).image.clone();
    CBrightnessBalance::movingLevel(n, 64, 0);

    const cv::Mat page = zvtest::unevenPage(cv::Size(64, 48), 3).image;
    for (int B : {0, -5}) {
        cv::Mat a = page.clone(), b = page.clone();
        CBrightnessBalance::AdaptiveMakeBeautiful(a, B, 0);
        // Mode 1 would tone-map the picture first, so an unchanged result shows that the block
        // size is rejected before that step too.
        CBrightnessBalance::movingLevel(b, B, 1);
        EXPECT_EQ(cv::norm(a, page, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(b, page, cv::NORM_INF), 0.0);
    }
    cv::Mat empty;
    CBrightnessBalance::AdaptiveMakeBeautiful(empty, 64, 0);
    CBrightnessBalance::movingLevel(empty, 64, 0);
    EXPECT_TRUE(empty.empty());
}
