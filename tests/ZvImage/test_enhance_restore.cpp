// Colour restoration, neutral-area steps and the white balances.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/EnhanceTables.h"
#include "Enhancement/newColorEnhance.h"
#include "enhance_scenes.h"

namespace {

// Checks the methods that remove a colour cast or uneven light: flat pictures have exact expected
// pixels, and drawn pages are judged by the mean over their paper mask. The largest minus the
// smallest channel mean measures the remaining cast, with 0 for neutral grey. The methods write
// into the picture they are given, so drawn cases work on a clone and keep the scene image for
// comparison. The level table and the white gains are also tested as plain numbers, apart from any
// picture.
double spread(const cv::Scalar& s) {
    return std::max({s[0], s[1], s[2]}) - std::min({s[0], s[1], s[2]});
}

TEST(NeutralAreas, GreyMeansLiftedToTheLargestPlusFive) {
    cv::Mat img(40, 40, CV_8UC3, cv::Scalar(180, 190, 200));
    // The address is kept to show that the returned matrix uses the same pixels as the argument.
    const uchar* data = img.data;
    const cv::Mat out = CnewColorEnhance::work(img);
    EXPECT_EQ(out.data, data);
    // Round one: +25, +15, +5 to 205; round two: +5 more.
    EXPECT_EQ(img.at<cv::Vec3b>(5, 5), cv::Vec3b(210, 210, 210));

    cv::Mat colourful(20, 20, CV_8UC3, cv::Scalar(20, 40, 220)), before = colourful.clone();
    CnewColorEnhance::work(colourful);  // no grey pixel: nothing changes
    EXPECT_EQ(cv::norm(colourful, before, cv::NORM_INF), 0.0);
    EXPECT_TRUE(CnewColorEnhance::work(cv::Mat()).empty());
}

TEST(NeutralAreas, BackgroundLevelling) {
    zvtest::DocPage p;
    p.size = {2000, 1500};  // a grid of 20 x 15 blocks
    p.paper = {200, 205, 210};
    p.lightRight = 0.6;
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat img = s.image.clone();
    CnewColorEnhance::work1(img);
    const cv::Rect left(0, 0, 400, 1500), right(1600, 0, 400, 1500);
    // Compares the green means of the outer fifths of the page, 400 of 2000 columns each, counting
    // paper pixels only so that drawn content does not distort them.
    const double l = cv::mean(img(left), s.paperMask(left))[1], r = cv::mean(img(right), s.paperMask(right))[1];
    EXPECT_LT(std::abs(l - r), 25.0) << l << " " << r;  // the 40 % fall-off is mostly gone
    // The paper itself starts with a spread of 10, from 200 to 210, so levelling the light must
    // reduce the tint as well.
    EXPECT_LT(spread(cv::mean(img, s.paperMask)), 6.0);
}

TEST(ColourRestoration, LevelTable) {
    // The upper end of the ramp lies 10 below the first argument, at 230, and the second argument
    // is the level mapped to 0. Level 125 is halfway: 105 / 210 * 255 = 127.5.
    const auto t = zv::enh::restorationTable(240, 20);
    EXPECT_EQ(t[20], 0.0f);
    EXPECT_EQ(t[229] < 255.0f, true);
    EXPECT_EQ(t[230], 255.0f);
    EXPECT_FLOAT_EQ(t[125], (125.0f - 20) / 210 * 255);
    // With 230 as the first argument the table levels out at 235 instead of 255, and level 220 has
    // already reached that ceiling.
    const auto u = zv::enh::restorationTable(230, 20);
    EXPECT_EQ(u[220], 235.0f);
    EXPECT_EQ(u[255], 235.0f);
}

TEST(ColourRestoration, TintedPageAndRefusals) {
    zvtest::DocPage p;
    p.size = {400, 300};
    p.paper = {205, 220, 235};
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat img = s.image.clone();
    const uchar* data = img.data;
    const cv::Mat out = CnewColorEnhance::color_restoration(img);
    EXPECT_EQ(out.data, data);
    const cv::Scalar paper = cv::mean(img, s.paperMask);
    // The paper enters with a spread of 30 between its channels and has to leave with less than 8,
    // while staying bright.
    EXPECT_LT(spread(paper), 8.0) << paper;
    EXPECT_GT(paper[1], 235.0) << paper;

    cv::Mat grey(30, 30, CV_8UC1, cv::Scalar(99)), before = grey.clone();
    testing::internal::CaptureStderr();
    // A grey picture is reported on stderr and left as it is; the return value does not tell the
    // caller.
    CnewColorEnhance::color_restoration(grey);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "传入图片有误");
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0.0);
}

TEST(WhiteBalance, GainsFromReferenceMeans) {
    // Each gain is the smallest mean divided by the channel's own mean: 180 / 200 = 0.9, 180 / 180
    // = 1 and 180 / 190. No gain exceeds 1, so balancing cannot push a channel into saturation.
    const auto g = zv::enh::whiteGains(cv::Scalar(200, 180, 190), 85);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_NEAR(g[0], 0.9, 1e-9);
    EXPECT_NEAR(g[1], 1.0, 1e-9);
    EXPECT_NEAR(g[2], 180.0 / 190.0, 1e-9);
    // Lowering just the second mean to 120 yields an empty list, so the size has to be checked
    // before a gain is read.
    EXPECT_TRUE(zv::enh::whiteGains(cv::Scalar(200, 120, 190), 85).empty());
}

TEST(WhiteBalance, NearWhiteAreasNeutraliseACast) {
    zvtest::DocPage p;
    p.size = {400, 300};
    p.paper = {235, 215, 200};  // bluish paper
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat img = s.image.clone();
    // The second argument is the reference. It gets its own clone, so writing to the first does
    // not change what is measured.
    CnewColorEnhance::AutoWhiteBalance_Optimi(img, s.image.clone());
    EXPECT_LT(spread(cv::mean(img, s.paperMask)), 0.5 * spread(cv::mean(s.image, s.paperMask)));

    cv::Mat small(40, 300, CV_8UC3, cv::Scalar(235, 215, 200)), before = small.clone();
    CnewColorEnhance::AutoWhiteBalance_Optimi(small, small);  // under 50 rows: unchanged
    EXPECT_EQ(cv::norm(small, before, cv::NORM_INF), 0.0);
}

TEST(WhiteBalance, PaperWhiteOfTheReferenceShiftsOnlyAndIsQuiet) {
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(200, 210, 220));
    testing::internal::CaptureStdout();
    // The clone is made before the call starts, so the reference keeps the original colours. The
    // channels are shifted up to the largest one: blue by 20, green by 10, red by 0.
    CnewColorEnhance::white_balance(img, img.clone());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(img.at<cv::Vec3b>(50, 50), cv::Vec3b(220, 220, 220));

    // No paper white in the reference: the cast factor is printed.
    cv::Mat dark(60, 60, CV_8UC3);
    cv::RNG(2).fill(dark, cv::RNG::UNIFORM, 40, 120);
    testing::internal::CaptureStdout();
    CnewColorEnhance::white_balance(dark, dark.clone());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the printed number open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("K=:", 0), 0u);
    cv::Mat flat(60, 60, CV_8UC3, cv::Scalar(90, 90, 90)), before = flat.clone();
    CnewColorEnhance::white_balance(flat, flat.clone());
    EXPECT_EQ(cv::norm(flat, before, cv::NORM_INF), 0.0);
}

}  // namespace
