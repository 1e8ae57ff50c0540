// Automatic levels, the two-ramp levels, the levels dialog's core and the
// tiled document levels.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/AutoLevel.h"
#include "Enhancement/AutoLevelDialog.h"
#include "Levels/DocumentBackgroundSeparation.h"
#include "Threshold/AdaptiveThreshold.h"
#include "ZvImage/ZvImageApi.h"
#include "levels_scenes.h"

namespace {

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

int optimal(const cv::Mat& plane) { return CAdaptiveThreshold::OptimalThreshold(plane, 0, nullptr); }

// Stretch of one grey level with (low, high) on an 8-bit buffer.
int stretched(int v, int low, int high, int lowLimit = 0, int highLimit = 255)
{
    unsigned char px = static_cast<unsigned char>(v);
    EXPECT_TRUE(CAutoLevel::StrechHistogram(&px, 1, 1, 8, 1, low, high, lowLimit, highLimit));
    return px;
}

// A plane whose halves hold two levels.
cv::Mat twoLevels(int a, int b, cv::Size size = cv::Size(40, 20))
{
    cv::Mat m(size, CV_8UC1, cv::Scalar(a));
    m(cv::Rect(0, 0, size.width / 2, size.height)).setTo(b);
    return m;
}

}  // namespace

TEST(AutoLevel, StretchTable)
{
    struct Case {
        int low, high, lowLimit, highLimit, v, expect;
    };
    const Case cases[] = {
        {50, 200, 0, 255, 49, 0},    {50, 200, 0, 255, 50, 0},   {50, 200, 0, 255, 51, 2},
        {50, 200, 0, 255, 100, 85},  {50, 200, 0, 255, 125, 128}, {50, 200, 0, 255, 199, 253},
        {50, 200, 0, 255, 200, 255}, {50, 200, 0, 255, 240, 255},
        // Low not below high: the stretch runs from 0.
        {60, 40, 0, 255, 20, 128},   {60, 40, 0, 255, 40, 255},
        // Limits win over the levels: 20..230.
        {10, 250, 20, 230, 20, 0},   {10, 250, 20, 230, 125, 128}, {10, 250, 20, 230, 230, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stretched(c.v, c.low, c.high, c.lowLimit, c.highLimit), c.expect)
            << c.low << "/" << c.high << " at " << c.v;
}

TEST(AutoLevel, StretchKeepsRowPadding)
{
    // Two BGR pixels per row, stride 8: bytes 6 and 7 of each row are padding.
    std::vector<unsigned char> buf(16, 100);
    ASSERT_TRUE(CAutoLevel::StrechHistogram(buf.data(), 2, 2, 24, 8, 50, 200, 0, 255));
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(buf[r * 8 + i], 85);
        EXPECT_EQ(buf[r * 8 + 6], 100);
        EXPECT_EQ(buf[r * 8 + 7], 100);
    }
}

TEST(AutoLevel, EachPlaneUpToItsThreshold)
{
    // Blue: 10 / 30 (threshold below 50: stretched from 0); green: 100 / 200;
    // red: black (threshold 0: the plane stays); a fourth plane is kept.
    const cv::Mat blue = twoLevels(10, 30), green = twoLevels(100, 200), red(20, 40, CV_8UC1, cv::Scalar(0));
    const cv::Mat alpha(20, 40, CV_8UC1, cv::Scalar(77));
    const int tb = optimal(blue), tg = optimal(green);
    ASSERT_LE(tb, 50);
    ASSERT_GT(tg, 50);
    cv::Mat src;
    cv::merge(std::vector<cv::Mat>{blue, green, red, alpha}, src);
    const cv::Mat before = src.clone();

    cv::Mat dst;
    ASSERT_TRUE(CAutoLevel::AdjustLevelAuto(src, dst));
    EXPECT_EQ(cv::norm(src, before, cv::NORM_INF), 0.0);
    ASSERT_EQ(dst.type(), CV_8UC4);
    const cv::Vec4b left = dst.at<cv::Vec4b>(0, 0), right = dst.at<cv::Vec4b>(0, 39);
    EXPECT_EQ(left[0], stretched(30, 0, tb));
    EXPECT_EQ(right[0], stretched(10, 0, tb));
    EXPECT_EQ(left[1], 255);
    EXPECT_EQ(right[1], stretched(100, 50, tg));
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(left[3], 77);

    // One channel is one plane.
    cv::Mat grey;
    ASSERT_TRUE(CAutoLevel::AdjustLevelAuto(green, grey));
    EXPECT_EQ(grey.at<uchar>(0, 39), stretched(100, 50, tg));

    cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(9));
    EXPECT_FALSE(CAutoLevel::AdjustLevelAuto(cv::Mat(), untouched));
    EXPECT_EQ(untouched.at<uchar>(0, 0), 9);
}

TEST(AutoLevel, EntryGivesANewPicture)
{
    cv::Mat src;
    cv::merge(std::vector<cv::Mat>{twoLevels(100, 200), twoLevels(100, 200), twoLevels(100, 200)}, src);
    Handle in(CAdapter::Mat2kimg(src.clone()));
    Handle out(yktAdjustLevelAuto(in.p));
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(CAdapter::kimg2Mat(in.p).at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(CAdapter::kimg2Mat(out.p).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(yktAdjustLevelAuto(nullptr), nullptr);
}

TEST(AutoLevel, PercentilesOfAPlane)
{
    // 100 x 100 samples rising along the rows: sample k holds k * 256 / 10000.
    cv::Mat plane(100, 100, CV_8UC1);
    for (int k = 0; k < 10000; ++k)
        plane.at<uchar>(k / 100, k % 100) = static_cast<uchar>(k * 256 / 10000);
    int first = -1, second = -1;
    ASSERT_TRUE(CAutoLevel::findMaxValueofImage(plane, first, second, 0.9667f, 0.03333f));
    EXPECT_EQ(first, 9667 * 256 / 10000);
    EXPECT_EQ(second, 333 * 256 / 10000);
    // Ratios of 1 or more read the last sample, negative ones the first.
    ASSERT_TRUE(CAutoLevel::findMaxValueofImage(plane, first, second, 1.0f, -0.5f));
    EXPECT_EQ(first, 255);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(CAutoLevel::findMaxValueofImage(cv::Mat(), first, second, 0.5f, 0.5f));
}

TEST(AutoLevel, TwoRampLevels)
{
    // Every level once: white point 247, black point 8, middle 127.
    const cv::Mat levels = zvtest::everyLevel(1);
    cv::Mat dst;
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(levels, dst, 255, 0, 1.0f, 1.0f));
    auto at = [](const cv::Mat& m, int v) { return static_cast<int>(m.at<uchar>(v / 16, v % 16)); };
    EXPECT_EQ(at(dst, 0), 0);
    EXPECT_EQ(at(dst, 50), 17);
    EXPECT_EQ(at(dst, 127), 127);
    EXPECT_EQ(at(dst, 200), 203);
    EXPECT_EQ(at(dst, 255), 255);  // 263 clamped

    // An output range above the limits works as 255 / 254.
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(levels, dst, 300, 260, 1.0f, 1.0f));
    EXPECT_EQ(at(dst, 0), 254);
    EXPECT_EQ(at(dst, 1), 254);
    EXPECT_EQ(at(dst, 255), 255);

    // Unmeasured (output maximum below 1): an unchanged copy.
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(levels, dst, 0, 0, 2.0f, 0.5f));
    EXPECT_EQ(cv::norm(dst, levels, cv::NORM_INF), 0.0);
}

TEST(AutoLevel, TwoRampLevelsNarrowRange)
{
    // 1 % at 30, 49 % at 90, 50 % at 120: black 90 and white 120 are closer
    // than 50, so the black level becomes 0 and the middle 60.
    cv::Mat plane(100, 100, CV_8UC1, cv::Scalar(120));
    plane(cv::Rect(0, 0, 100, 50)).setTo(90);
    plane(cv::Rect(0, 0, 100, 1)).setTo(30);
    cv::Mat src;
    cv::merge(std::vector<cv::Mat>{plane, plane, plane}, src);
    cv::Mat dst;
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(src, dst, 255, 0, 1.0f, 1.0f));
    EXPECT_EQ(dst.at<cv::Vec3b>(99, 0), cv::Vec3b(180, 180, 180));
    EXPECT_EQ(dst.at<cv::Vec3b>(10, 0), cv::Vec3b(112, 112, 112));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(15, 15, 15));
    // The caller's gains shape both ramps.
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(src, dst, 255, 0, 2.0f, 0.5f));
    EXPECT_EQ(dst.at<cv::Vec3b>(99, 0)[0], 255);
    EXPECT_EQ(dst.at<cv::Vec3b>(10, 0)[0], 168);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0)[0], 11);

    // A black picture (every ramp without width) stays black.
    const cv::Mat black(8, 8, CV_8UC3, cv::Scalar::all(0));
    ASSERT_TRUE(CAutoLevel::AdjustLevelAutoVesk(black, dst, 255, 0, 1.0f, 1.0f));
    EXPECT_EQ(cv::countNonZero(dst.reshape(1)), 0);
}

TEST(AutoLevel, TwoRampEntry)
{
    Handle in(CAdapter::Mat2kimg(zvtest::everyLevel(3)));
    Handle out(yktAdjustLevelAutoVesk(in.p, 300, 260, 1.0f, 1.0f));
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(CAdapter::kimg2Mat(out.p).at<cv::Vec3b>(0, 0), cv::Vec3b(254, 254, 254));
    EXPECT_EQ(CAdapter::kimg2Mat(in.p).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(yktAdjustLevelAutoVesk(nullptr, 255, 0, 1.0f, 1.0f), nullptr);
}

TEST(AutoLevel, DialogCoreWithoutWindows)
{
    const cv::Mat src = zvtest::everyLevel(3);
    ASSERT_TRUE(levelsDialogPrepare(src));
    EXPECT_EQ(g_nThresholdSlider_Low, 50);
    EXPECT_EQ(g_nThresholdSlider_High, 200);
    EXPECT_EQ(g_hist.size(), cv::Size(512, 256));
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(g_nThresholOtus, optimal(grey));

    g_nThresholdSlider_Low = 60;
    g_nThresholdSlider_High = 180;
    levelsDialogRender();
    auto at = [](int v) { return g_dst.at<cv::Vec3b>(v / 16, v % 16); };
    EXPECT_EQ(at(60), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(at(120), cv::Vec3b(128, 128, 128));
    EXPECT_EQ(at(180), cv::Vec3b(255, 255, 255));
    // Marks: high in blue, low in red, the threshold in green, on a copy.
    const float f = 512.0f / 255.0f;
    EXPECT_EQ(g_hist2.at<cv::Vec3b>(5, static_cast<int>(180 * f)), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(g_hist2.at<cv::Vec3b>(5, static_cast<int>(60 * f)), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(g_hist2.at<cv::Vec3b>(5, static_cast<int>(g_nThresholOtus * f)), cv::Vec3b(0, 255, 0));
    EXPECT_NE(cv::norm(g_hist, g_hist2, cv::NORM_INF), 0.0);

    EXPECT_FALSE(levelsDialogPrepare(cv::Mat()));
    cv::Mat dst;
    EXPECT_FALSE(CAutoLevel::AdjustLevelCustom(cv::Mat(), dst));
}

TEST(TiledLevels, MaskedStretch)
{
    // Text pixels (mask 0) of (40, 180, delta 30) run from 50 up to 210.
    unsigned char px[4] = {50, 130, 210, 130};
    unsigned char mask[4] = {0, 0, 0, 255};
    ASSERT_TRUE(CAutoLevel::StrechHistogram2(px, 4, 1, 8, 4, 40, 180, 0, 255, mask, 4, 30));
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);  // paper

    unsigned char noMask[3] = {0, 90, 200};
    ASSERT_TRUE(CAutoLevel::StrechHistogram2(noMask, 3, 1, 8, 3, 40, 180, 0, 255, nullptr, 0, 30));
    EXPECT_EQ(noMask[0], 255);
    EXPECT_EQ(noMask[1], 255);

    // First pair 0 / 255: nothing changes.
    unsigned char same[2] = {12, 200};
    ASSERT_TRUE(CAutoLevel::StrechHistogram2(same, 2, 1, 8, 2, 0, 285, 0, 255, nullptr, 0, 30));
    EXPECT_EQ(same[0], 12);

    // 24 bits: text black, paper white.
    unsigned char bgr[6] = {90, 100, 110, 90, 100, 110};
    unsigned char m2[2] = {0, 1};
    ASSERT_TRUE(CAutoLevel::StrechHistogram2(bgr, 2, 1, 24, 6, 40, 180, 0, 255, m2, 2, 30));
    EXPECT_EQ(bgr[0] + bgr[1] + bgr[2], 0);
    EXPECT_EQ(bgr[3] & bgr[4] & bgr[5], 255);

    // High not above low after delta: a step at low + 10, no division by zero.
    unsigned char step[3] = {110, 111, 20};
    unsigned char zero[3] = {0, 0, 0};
    ASSERT_TRUE(CAutoLevel::StrechHistogram2(step, 3, 1, 8, 3, 100, 70, 0, 255, zero, 3, 30));
    EXPECT_EQ(step[0], 0);
    EXPECT_EQ(step[1], 255);
    EXPECT_EQ(step[2], 0);

    EXPECT_FALSE(CAutoLevel::StrechHistogram2(nullptr, 1, 1, 8, 1, 40, 180, 0, 255, nullptr, 0, 30));
}

TEST(TiledLevels, TileLevelsPerChannel)
{
    // All text: each plane stretched from low + 10 up to its high level + 30,
    // high = 0.5 x 128 + 0.5 x the plane's threshold, capped.
    const cv::Mat blue = twoLevels(60, 180), green = twoLevels(40, 90);
    cv::Mat src;
    cv::merge(std::vector<cv::Mat>{blue, green, green}, src);
    const cv::Mat text = cv::Mat::zeros(src.size(), CV_8UC1);
    const int highBlue = static_cast<int>(64.0f + optimal(blue) * 0.5f);
    const int highGreen = std::min(100, static_cast<int>(64.0f + optimal(green) * 0.5f));
    cv::Mat dst = src.clone();
    ASSERT_TRUE(CAutoLevel::AdjustLevelAuto2(src, dst, 20, 100, text));
    unsigned char b = 60, g = 40;
    CAutoLevel::StrechHistogram2(&b, 1, 1, 8, 1, 20, highBlue > 100 ? 100 : highBlue, 0, 255, text.data, 1, 30);
    CAutoLevel::StrechHistogram2(&g, 1, 1, 8, 1, 20, highGreen, 0, 255, text.data, 1, 30);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 39)[0], b);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 39)[1], g);

    // dst must hold the tile; a mask of another size is refused.
    cv::Mat wrong;
    EXPECT_FALSE(CAutoLevel::AdjustLevelAuto2(src, wrong, 20, 100, text));
    EXPECT_FALSE(CAutoLevel::AdjustLevelAuto2(src, dst, 20, 100, cv::Mat::zeros(3, 3, CV_8UC1)));
    EXPECT_FALSE(CAutoLevel::AdjustLevelAuto2(cv::Mat(), dst, 20, 100, text));
}

TEST(TiledLevels, PaperMask)
{
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(320, 240), 3);
    const cv::Mat mask = CDocumentBackgroundSeparation::DocumentBackgroundSeparation(page.image);
    ASSERT_EQ(mask.size(), page.image.size());
    ASSERT_EQ(mask.type(), CV_8UC1);
    // Text is off the paper, grown by a pixel; plain paper is on it.
    EXPECT_EQ(zvtest::maxOver(mask, page.ink), 0);
    cv::Mat grown;
    cv::dilate(page.ink, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    EXPECT_EQ(zvtest::maxOver(mask, grown), 0);
    cv::Mat far;
    cv::dilate(page.ink, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21)));
    EXPECT_GT(zvtest::shareAtLeast(mask, ~far, 255), 0.95);
    EXPECT_TRUE(CDocumentBackgroundSeparation::DocumentBackgroundSeparation(cv::Mat()).empty());
}

TEST(TiledLevels, DocumentPage)
{
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(320, 240), 1);
    cv::Mat dst;
    ASSERT_TRUE(CAutoLevel::DocumentEnhancement(page.image, dst, 64, 20, 200));
    ASSERT_EQ(dst.size(), page.image.size());
    ASSERT_EQ(dst.type(), page.image.type());
    cv::Mat inner = cv::Mat::zeros(dst.size(), CV_8UC1);
    inner(cv::Rect(0, 0, dst.cols - 1, dst.rows - 1)).setTo(255);
    cv::Mat far;
    cv::dilate(page.ink, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21)));
    EXPECT_GT(zvtest::shareAtLeast(dst, ~far & inner, 255), 0.95);  // paper white
    EXPECT_EQ(zvtest::maxOver(dst, page.ink & inner), 0);           // text black
}

TEST(TiledLevels, LastRowAndColumnKeepTheirValues)
{
    for (int rows : {101, 120}) {
        cv::Mat src(rows, 70, CV_8UC1, cv::Scalar(200));
        src.row(rows - 1).setTo(77);
        src.col(69).setTo(77);
        cv::Mat dst;
        ASSERT_TRUE(CAutoLevel::DocumentEnhancement(src, dst, 50, 20, 200));
        EXPECT_EQ(cv::countNonZero(dst.row(rows - 1) != 77), 0) << rows;
        EXPECT_EQ(cv::countNonZero(dst.col(69) != 77), 0) << rows;
        EXPECT_EQ(dst.at<uchar>(rows - 10, 5), 255) << rows;  // inside a tile: paper
    }
    cv::Mat dst;
    EXPECT_FALSE(CAutoLevel::DocumentEnhancement(cv::Mat(), dst, 50, 20, 200));
    EXPECT_FALSE(CAutoLevel::DocumentEnhancement(cv::Mat(4, 4, CV_8UC1), dst, 0, 20, 200));
}
