// Shadow enhancement and the other colour tone methods.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/ColorEnhance.h"

namespace {

// Checks the shadow enhancement and the other tone methods, mostly on flat pictures where the
// local average equals the pixel. The shadow part is tested in two stages, first the tone for a
// given pixel, extreme and envelope, then the search for extreme and envelope, and finally as a
// whole. The levels 100 and 200 give 189 and 241 both as single pixels and on the full page. Grey
// pictures are refused with their pixels unchanged.
TEST(Shadow, GainAndToneByEnvelope)
{
    struct Case { uchar pixel, envelope, extreme; uchar want; };
    // The last two cases differ only in the envelope. With 139 the pixel of 100 becomes 129, with
    // 140 it becomes 189, so the tone switches exactly at 140.
    const Case cases[] = {{100, 100, 100, 189}, {200, 200, 200, 241}, {255, 255, 255, 252},
                          {100, 139, 100, 129}, {100, 140, 100, 189}};
    for (const Case& c : cases) {
        cv::Mat img(1, 1, CV_8UC3, cv::Scalar::all(c.pixel));
        cv::Mat ext(1, 1, CV_8UC1, cv::Scalar(c.extreme)), env(1, 1, CV_8UC1, cv::Scalar(c.envelope));
        ASSERT_TRUE(CColorEnhance::colorEnhanceWithShadow(img, ext, env));
        EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b::all(c.want)) << int(c.pixel) << " on " << int(c.envelope);
    }
}

TEST(Shadow, EnvelopeWindow)
{
    cv::RNG rng(3);
    // The expected window is a twentieth of the side, made odd and capped at 21: 300 / 20 = 15,
    // 400 / 20 = 20 becomes 21, 1000 / 20 = 50 is cut to 21. For 39 it shrinks to 1, and the
    // envelope equals the extreme.
    for (auto [side, k] : {std::pair{300, 15}, {400, 21}, {1000, 21}, {39, 1}}) {
        cv::Mat img(side, side + 20, CV_8UC3);
        rng.fill(img, cv::RNG::UNIFORM, 0, 256);
        cv::Mat ext, env, expectExt, expectEnv;
        ASSERT_TRUE(CColorEnhance::findExtremeImg(img, ext, env, false));
        std::vector<cv::Mat> p;
        cv::split(img, p);
        expectExt = cv::max(cv::max(p[0], p[1]), p[2]);
        cv::blur(expectExt, expectEnv, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        EXPECT_EQ(cv::norm(ext, expectExt, cv::NORM_INF), 0.0) << side;
        EXPECT_EQ(cv::norm(env, expectEnv, cv::NORM_INF), 0.0) << side;
        // The flag switches from the largest to the smallest of the three channels.
        ASSERT_TRUE(CColorEnhance::findExtremeImg(img, ext, env, true));
        EXPECT_EQ(cv::norm(ext, cv::min(cv::min(p[0], p[1]), p[2]), cv::NORM_INF), 0.0);
    }
}

TEST(Shadow, LiftsShadowedPageAndRefusesGrey)
{
    cv::Mat img(400, 600, CV_8UC3, cv::Scalar(200, 200, 200));
    img(cv::Rect(0, 0, 300, 400)).setTo(cv::Scalar(100, 100, 100));  // shadowed half
    // Source and destination are the same matrix, so the method has to cope with reading and
    // writing one buffer.
    ASSERT_TRUE(CColorEnhance::shadowEnhance(img, img));
    // Both samples lie 200 columns from the shadow edge, far outside the averaging window, so they
    // match the levels of a flat page.
    EXPECT_EQ(img.at<cv::Vec3b>(200, 100), cv::Vec3b::all(189));
    EXPECT_EQ(img.at<cv::Vec3b>(200, 500), cv::Vec3b::all(241));

    cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(90)), before = grey.clone();
    EXPECT_FALSE(CColorEnhance::shadowEnhance(grey, grey));
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0.0);
    cv::Mat e, v;
    EXPECT_FALSE(CColorEnhance::findExtremeImg(grey, e, v, false));
    EXPECT_TRUE(e.empty());
}

TEST(ColourTone, HueShift)
{
    cv::Mat img(4, 4, CV_8UC3, cv::Scalar(30, 120, 200));
    cv::Mat out;
    // The neutral setting is -100, not 0. A few levels of difference remain because 8-bit HSV
    // cannot hold each colour exactly.
    ASSERT_TRUE(CColorEnhance::adjustHue(img, out, -100));
    EXPECT_LE(cv::norm(out, img, cv::NORM_INF), 3.0);  // HSV round trip only
    ASSERT_TRUE(CColorEnhance::adjustHue(img, out, 0));
    EXPECT_GT(cv::norm(out, img, cv::NORM_INF), 50.0);
    cv::Mat grey(4, 4, CV_8UC1);
    EXPECT_FALSE(CColorEnhance::adjustHue(grey, out, 0));
}

TEST(ColourTone, CurveChoiceAndAllDark)
{
    cv::Mat dark(20, 20, CV_8UC3, cv::Scalar(5, 10, 15));
    cv::Mat dst(20, 20, CV_8UC3, cv::Scalar(1, 2, 3)), before = dst.clone();
    // Success is reported although nothing is written, so the destination must already hold usable
    // pixels when the source is this dark.
    EXPECT_TRUE(CColorEnhance::colorEnhance(dark, dst, -1));
    EXPECT_EQ(cv::norm(dst, before, cv::NORM_INF), 0.0);

    cv::Mat grey(20, 20, CV_8UC3, cv::Scalar(128, 128, 128));  // all grey: second curve
    ASSERT_TRUE(CColorEnhance::colorEnhance(grey, dst, -1));
    cv::Mat forced;
    // An argument of -1 leaves the choice to the method, while 0 and 1 force a curve. Matching 0
    // and differing from 1 shows which curve the all-grey page received.
    ASSERT_TRUE(CColorEnhance::colorEnhance(grey, forced, 0));
    EXPECT_EQ(cv::norm(dst, forced, cv::NORM_INF), 0.0);
    ASSERT_TRUE(CColorEnhance::colorEnhance(grey, forced, 1));
    EXPECT_GT(cv::norm(dst, forced, cv::NORM_INF), 0.0);
    // First curve: 0.8 x 128 + 0.2 x 255 / (2.718^(-0.02) + 1) = 102.4 + 25.8
    EXPECT_NEAR(forced.at<cv::Vec3b>(0, 0)[0], 128, 1);
}

TEST(ColourTone, WhiteAndBlackFlattensPaper)
{
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(180, 190, 200));
    cv::rectangle(img, cv::Rect(40, 40, 20, 4), cv::Scalar(40, 40, 40), cv::FILLED);
    const cv::Mat out = CColorEnhance::whiteAndBlack(img, 15);
    ASSERT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.at<uchar>(5, 5), 255);
    // Row 42 lies inside the dark bar, rows 40 to 43. The paper must turn white while the bar
    // stays clearly darker.
    EXPECT_LT(out.at<uchar>(42, 50), 200);
    EXPECT_TRUE(CColorEnhance::whiteAndBlack(cv::Mat(), 15).empty());
}

}  // namespace
