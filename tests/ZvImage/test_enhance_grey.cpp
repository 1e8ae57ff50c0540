// Grey-page light compensation, gradient and subtraction, and the histogram
// thresholds of the brightness balance.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/BrightnessBalance.h"
#include "Enhancement/newColorEnhance.h"

namespace {

// Pins down the grey light compensation, its gradient and subtraction helpers, and the threshold
// searches on histograms, using pages whose levels are known. The compensation works in the
// caller's matrix: it takes the local background away and adds the target level, which it also
// returns and which is 150 in these cases. Expected pixels follow from that sum, with a tolerance
// where a dark stroke shifts the local mean. The threshold searches read a histogram and return
// levels, with 128 as the answer for an empty picture.
TEST(GreyCompensation, PaperGoesTo150)
{
    cv::Mat flat(300, 400, CV_8UC1, cv::Scalar(200));
    flat.at<uchar>(100, 100) = 230;
    cv::rectangle(flat, cv::Rect(150, 150, 120, 3), cv::Scalar(60), cv::FILLED);
    EXPECT_EQ(CnewColorEnhance::unevenLightCompensate(flat, 100), 150);
    EXPECT_EQ(flat.at<uchar>(20, 20), 150);
    EXPECT_EQ(flat.at<uchar>(100, 100), 150);  // the bright speck is clipped
    // A thin stroke barely moves the box mean: 60 - 200 + 150 = 10, give or take.
    EXPECT_NEAR(flat.at<uchar>(151, 200), 10, 4);

    cv::Mat halves(300, 600, CV_8UC1, cv::Scalar(220));
    // Two brightness levels side by side. Each half is measured against its own surroundings, so
    // 220 and 120 both end at 150. The pixels checked lie 200 columns from the seam.
    halves(cv::Rect(300, 0, 300, 300)).setTo(120);
    CnewColorEnhance::unevenLightCompensate(halves, 100);
    EXPECT_EQ(halves.at<uchar>(150, 100), 150);
    EXPECT_EQ(halves.at<uchar>(150, 500), 150);
}

TEST(GreyCompensation, LargeDarkRegionsAreProtected)
{
    // A dark square of side 200 covers 40000 of 640000 pixels and keeps its level of 10. One of
    // side 100 covers 10000 and is treated as background, which lifts its centre above 120.
    struct Case { int side; bool protectedRegion; };
    for (const Case c : {Case{200, true}, Case{100, false}}) {
        cv::Mat page(800, 800, CV_8UC1, cv::Scalar(230));
        const cv::Rect square(300, 300, c.side, c.side);
        page(square).setTo(10);
        CnewColorEnhance::unevenLightCompensate(page, 100);
        const uchar centre = page.at<uchar>(300 + c.side / 2, 300 + c.side / 2);
        if (c.protectedRegion)
            EXPECT_EQ(centre, 10) << c.side;
        else
            EXPECT_GT(centre, 120) << c.side;
    }
}

TEST(GreyCompensation, ColourBecomesGreyAndTinyPicturesWork)
{
    cv::Mat bgr(120, 160, CV_8UC3, cv::Scalar(190, 200, 210));
    CnewColorEnhance::unevenLightCompensate(bgr, 100);
    // A colour matrix changes its type in the caller's hands, so it must be read as one byte per
    // pixel after the call.
    EXPECT_EQ(bgr.type(), CV_8UC1);
    EXPECT_EQ(bgr.at<uchar>(60, 80), 150);
    cv::Mat tiny(3, 3, CV_8UC1, cv::Scalar(90));  // no quarter-size copy
    EXPECT_EQ(CnewColorEnhance::unevenLightCompensate(tiny, 100), 150);
    EXPECT_EQ(tiny.at<uchar>(1, 1), 150);
}

TEST(GreyCompensation, GradientAndSubtraction)
{
    cv::Mat step(20, 20, CV_8UC1, cv::Scalar(0));
    step(cv::Rect(10, 0, 10, 20)).setTo(100);
    cv::Mat grad;
    ASSERT_TRUE(CnewColorEnhance::im2grad(step, grad));
    EXPECT_EQ(grad.at<uchar>(10, 10), 128);  // |dx| 400 saturates to 255; half of it rounds to even
    EXPECT_EQ(grad.at<uchar>(10, 3), 0);
    cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(7));
    // An empty source is refused before the destination is touched, so a caller's earlier contents
    // survive.
    EXPECT_FALSE(CnewColorEnhance::im2grad(cv::Mat(), untouched));
    EXPECT_EQ(untouched.at<uchar>(0, 0), 7);

    cv::Mat a(1, 2, CV_8UC1), b(1, 2, CV_8UC1);
    a.at<uchar>(0) = 100;
    b.at<uchar>(0) = 130;
    a.at<uchar>(1) = 130;
    b.at<uchar>(1) = 100;
    // The second matrix receives first minus second, cut off at zero: 100 - 130 gives 0 and 130 -
    // 100 gives 30. The order of the arguments therefore matters, and the second one is
    // overwritten.
    ASSERT_TRUE(CnewColorEnhance::imsubtract(a, b));
    EXPECT_EQ(b.at<uchar>(0), 0);
    EXPECT_EQ(b.at<uchar>(1), 30);
    cv::Mat e;
    EXPECT_FALSE(CnewColorEnhance::imsubtract(a, e));
    cv::Mat other(3, 3, CV_8UC1, cv::Scalar(1));
    // A size mismatch is refused and the second matrix keeps its values.
    EXPECT_FALSE(CnewColorEnhance::imsubtract(a, other));
    EXPECT_EQ(other.at<uchar>(0, 0), 1);
}

TEST(HistogramThresholds, PercentileLevelsAsPair)
{
    cv::Mat m(10, 10, CV_8UC1);
    // Fills the levels 0, 2, 4 up to 198 once each, so a share of 0.2 stands for 20 pixels. Both
    // searches stop at the first level whose count passes 20, which is 21 pixels on either side.
    for (int i = 0; i < 100; ++i) m.at<uchar>(i / 10, i % 10) = static_cast<uchar>(i * 2);
    // 21 pixels at or above 158, 21 at or below 40.
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold(m, 0.2f, 0.2f), std::make_pair(158, 40));
    // The point variant carries the upper level in x and the lower one in y.
    const cv::Point p = CBrightnessBalance::findMaxThreshold1(m, 0.2f, 0.2f);
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold(m, 0.2f, 0.2f), std::make_pair(p.x, p.y));
    // A page of pure black has no bright side, so the upper level is reported as 128; pure white
    // gives 128 for the lower one in the same way.
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold(cv::Mat(5, 5, CV_8UC1, cv::Scalar(0)), 0.1f, 0.1f),
              std::make_pair(128, 0));
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold(cv::Mat(5, 5, CV_8UC1, cv::Scalar(255)), 0.1f, 0.1f),
              std::make_pair(255, 128));
    EXPECT_EQ(CBrightnessBalance::findMaxThreshold(cv::Mat(), 0.1f, 0.1f), std::make_pair(128, 128));
}

TEST(HistogramThresholds, ValleyBesideThePeak)
{
    // Paper around 230 with a spread, text around 40.
    cv::Mat m(100, 100, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(m, cv::RNG::NORMAL, 230, 6);
    // Overwrites 15 of 100 rows, so paper remains the dominant peak and the threshold has to fall
    // between text and paper.
    m(cv::Rect(0, 0, 100, 15)).setTo(40);
    const int t = CBrightnessBalance::OptimalThreshold(m);
    EXPECT_LT(t, 225);
    EXPECT_GT(t, 40);
    // The result is where the smoothed histogram stops falling below the peak.
    cv::Mat dark(100, 100, CV_8UC1);
    // The mirrored case with a dark main peak, where the valley must be found above it. The
    // generator continues from the first fill, so swapping the two fills would change the pixels.
    rng.fill(dark, cv::RNG::NORMAL, 40, 6);
    dark(cv::Rect(0, 0, 100, 15)).setTo(230);
    const int up = CBrightnessBalance::OptimalThreshold(dark);
    EXPECT_GT(up, 45);
    EXPECT_LT(up, 230);
    EXPECT_EQ(CBrightnessBalance::OptimalThreshold(cv::Mat()), 128);
}

}  // namespace
