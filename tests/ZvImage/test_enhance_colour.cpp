// Colour-page light compensation (colour document and seal modes) and bill
// enhancement.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/EnhanceTables.h"
#include "Enhancement/newColorEnhance.h"
#include "enhance_scenes.h"

namespace {

using zv::enh::colourBlackPoint;
using zv::enh::colourLevelCurve;
using zv::enh::colourWhitePoint;

TEST(ColourCompensation, PaperPixelsAndLevel)
{
    // A spread of 25 between the channels still counts as paper and one of 31 does not. The triple
    // of 79 has no spread at all and fails for being too dark.
    EXPECT_TRUE(zv::enh::isPaperPixel(200, 210, 225));
    EXPECT_FALSE(zv::enh::isPaperPixel(200, 210, 231));
    EXPECT_FALSE(zv::enh::isPaperPixel(79, 79, 79));
    EXPECT_DOUBLE_EQ(zv::enh::paperLevel(127.5, cv::Scalar(110, 112.5, 115)), 220.0);
    // At both ends of the first argument, 255 and 0, the level falls back to the lower bound of
    // 128.
    EXPECT_DOUBLE_EQ(zv::enh::paperLevel(255.0, cv::Scalar(100, 110, 120)), 128.0);
    EXPECT_DOUBLE_EQ(zv::enh::paperLevel(0.0, cv::Scalar(0, 0, 0)), 128.0);
}

TEST(ColourCompensation, WhiteAndBlackPoints)
{
    // With paper level 220, a measured white of 230 gives 210 in mode 1 and 215 in mode 2, while
    // 240 is kept as measured. A last argument above 180 brings even 250 down to 210. The result
    // stays between 150 and 245.
    EXPECT_FLOAT_EQ(colourWhitePoint(1, {230, 0}, 220, 100), 210.0f);
    EXPECT_FLOAT_EQ(colourWhitePoint(2, {230, 0}, 220, 100), 215.0f);
    EXPECT_FLOAT_EQ(colourWhitePoint(1, {250, 0}, 220, 200), 210.0f);  // fP above 180
    EXPECT_FLOAT_EQ(colourWhitePoint(1, {240, 0}, 220, 100), 240.0f);
    EXPECT_FLOAT_EQ(colourWhitePoint(1, {250, 0}, 200, 100), 245.0f);  // capped
    EXPECT_FLOAT_EQ(colourWhitePoint(1, {120, 0}, 128, 100), 150.0f);  // raised
    // Mode 2 lets the black point go up to 80 for a measured 200, while mode 1 gives 30 for 50 and
    // keeps a lower measured value such as 20.
    EXPECT_EQ(colourBlackPoint(2, {0, 50}), 30);
    EXPECT_EQ(colourBlackPoint(2, {0, 200}), 80);
    EXPECT_EQ(colourBlackPoint(1, {0, 50}), 30);
    EXPECT_EQ(colourBlackPoint(1, {0, 20}), 20);
}

TEST(ColourCompensation, LevelCurves)
{
    // Mode 1 leaves levels up to 115 alone and stretches only 115 to 200 onto 115 to 255: level
    // 150 gives 115 + 35 * 140 / 85 = 172.6, cut to 172.
    const auto c1 = colourLevelCurve(1, 200.0f, 30);
    const std::pair<int, int> first[] = {{20, 20}, {100, 100}, {115, 115}, {150, 172}, {199, 253}, {200, 255}, {255, 255}};
    for (auto [v, want] : first) EXPECT_EQ(static_cast<int>(c1[v]), want) << v;
    // Mode 2 stretches the whole range from black 30 to white 200: level 150 gives (150 - 30) *
    // 255 / 170 = 180. The cast drops the fraction, so level 31 gives 1.5 and then 1.
    const auto c2 = colourLevelCurve(2, 200.0f, 30);
    const std::pair<int, int> second[] = {{30, 0}, {31, 1}, {115, 127}, {150, 180}, {199, 253}, {200, 255}};
    for (auto [v, want] : second) EXPECT_EQ(static_cast<int>(c2[v]), want) << v;
}

TEST(ColourCompensation, WorkingSizes)
{
    // The block is a quarter of the shorter side, 3000 / 4 = 750. The grid rounds up, so 4000 /
    // 750 = 5.3 needs 6 columns. For a side of 2 the quarter would be 0 and is raised to 1, which
    // keeps it usable as a divisor.
    EXPECT_EQ(zv::enh::documentBlockSize({4000, 3000}), 750);
    EXPECT_EQ(zv::enh::backgroundGridSize({4000, 3000}, 750), cv::Size(6, 4));
    EXPECT_EQ(zv::enh::documentBlockSize({3, 2}), 1);
    struct Case { cv::Size in, out; };
    // Above a longer side of 3000 the copy shrinks to 0.3, at exactly 3000 to one half, and at
    // 1500 it keeps its size.
    const Case estimate[] = {{{3001, 2000}, {900, 600}}, {{3000, 2000}, {1500, 1000}}, {{1500, 1000}, {1500, 1000}}};
    for (const Case& c : estimate)
        EXPECT_EQ(zv::enh::paperEstimateCopy(cv::Mat(c.in, CV_8UC3, cv::Scalar::all(0))).size(), c.out) << c.in;
    // Height 1501 is halved to 750 and the width follows in proportion: 2000 * 750 / 1501 = 999.3,
    // cut to 999.
    const Case textMask[] = {{{2000, 1500}, {2000, 1500}}, {{2000, 1501}, {999, 750}}};
    for (const Case& c : textMask) EXPECT_EQ(zv::enh::textMaskWorkingSize(c.in), c.out) << c.in;
}

TEST(ColourCompensation, WhiteBalanceRaisesToTheBrightestChannel)
{
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(200, 210, 220));
    img(cv::Rect(0, 0, 100, 10)).setTo(cv::Scalar(20, 30, 40));
    ASSERT_TRUE(zv::enh::whiteBalanceToBrightest(img));
    EXPECT_EQ(img.at<cv::Vec3b>(50, 50), cv::Vec3b(220, 220, 220));
    // The channels are shifted, not scaled: the paper needs +20 in blue and +10 in green, and the
    // dark strip gets the same. A gain of 220 / 200 would turn its blue 20 into 22, not 40.
    EXPECT_EQ(img.at<cv::Vec3b>(5, 5), cv::Vec3b(40, 40, 40));
    cv::Mat dark(50, 50, CV_8UC3, cv::Scalar(20, 30, 40)), before = dark.clone();
    // All pixels are too dark to be paper, so there is nothing to measure. The call returns false
    // and leaves the picture alone.
    EXPECT_FALSE(zv::enh::whiteBalanceToBrightest(dark));
    EXPECT_EQ(cv::norm(dark, before, cv::NORM_INF), 0.0);
}

TEST(ColourDocument, UnevenLightBecomesWhitePaperKeepingText)
{
    zvtest::DocPage p;
    p.size = {900, 640};
    p.lightRight = 0.65;
    p.ink = {150, 60, 20};  // blue ink
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat img = s.image.clone();
    const uchar* before = img.data;
    ASSERT_TRUE(CnewColorEnhance::photoshopEnhancement(img, 0.1f, 0.05f));
    // The work is done in the caller's own pixels, so the buffer must not be reallocated.
    EXPECT_EQ(img.data, before);
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    const cv::Rect left(0, 0, img.cols / 4, img.rows), right(img.cols * 3 / 4, 0, img.cols / 4, img.rows);
    EXPECT_GE(cv::mean(grey(left), s.paperMask(left))[0], 240.0);
    EXPECT_GE(cv::mean(grey(right), s.paperMask(right))[0], 240.0);
    cv::Mat core;
    cv::erode(s.textMask, core, cv::Mat());
    const cv::Scalar ink = cv::mean(img, core);
    // The ink starts with blue 130 above red. Keeping at least 40 of that shows that the text was
    // not turned grey along with the paper.
    EXPECT_GT(ink[0], ink[2] + 40) << ink;  // still blue
    EXPECT_LT(ink[2], 120) << ink;
}

TEST(ColourDocument, RefusesNonColourPictures)
{
    cv::Mat grey(50, 60, CV_8UC1, cv::Scalar(120));
    const cv::Mat before = grey.clone();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CnewColorEnhance::photoshopEnhancement(grey, 0.1f, 0.05f));
    // Compares the whole of stderr, so a change to the message, or any added output, has to be
    // made here too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "自适应对比度增强函数读入图片有误");
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0.0);
    cv::Mat empty;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CnewColorEnhance::photoshopEnhancement(empty, 0, 0));
    // Each CaptureStderr needs its matching call, even when the text is not used, or stderr stays
    // redirected for what follows.
    testing::internal::GetCapturedStderr();
    cv::Mat tiny(3, 3, CV_8UC3, cv::Scalar(200, 200, 200));  // block size 0 becomes 1
    EXPECT_TRUE(CnewColorEnhance::photoshopEnhancement(tiny, 0, 0));
    cv::Mat seal = grey.clone();
    // The seal variant returns 1 for a grey picture too, so the result does not tell whether
    // anything was changed. Only the pixels do.
    EXPECT_EQ(CnewColorEnhance::unevenLightCompensate2(seal, 100), 1);
    EXPECT_EQ(cv::norm(seal, before, cv::NORM_INF), 0.0);
}

TEST(ColourDocument, GreyPathFlattensToTheMean)
{
    cv::Mat g(200, 300, CV_8UC1);
    // Integer steps take the light from 220 at the left edge down to 141 at the right.
    for (int x = 0; x < g.cols; ++x) g.col(x).setTo(220 - 80 * x / g.cols);
    cv::rectangle(g, cv::Rect(100, 90, 100, 6), cv::Scalar(30), cv::FILLED);
    // Taken before the call, because the picture is changed in place.
    const double m = cv::mean(g)[0];
    EXPECT_EQ(CnewColorEnhance::unevenLightCompensate1(g, 40), 1);
    double lo, hi;
    cv::minMaxLoc(g, &lo, &hi);
    EXPECT_LE(hi, std::round(m));
    // One point near each side must reach the old mean to within 3, so the slope of 79 levels is
    // gone, while the bar has to stay dark.
    EXPECT_GE(g.at<uchar>(20, 10), std::round(m) - 3);
    EXPECT_GE(g.at<uchar>(20, 290), std::round(m) - 3);
    EXPECT_LT(g.at<uchar>(92, 150), 60);
}

// --- bill and receipt ---

TEST(Bill, StarKernelsAndTones)
{
    const cv::Mat k25 = zv::enh::starKernel(25, 13), k51 = zv::enh::starKernel(51, 25);
    // Four lines of 25 cells make 100. With the straight lines at index 13 and the diagonals
    // crossing at 12, five cells are double counted, leaving 95. In the larger kernel all four
    // lines meet at the centre, so 4 * 51 - 3 = 201.
    EXPECT_EQ(cv::countNonZero(k25), 95);
    EXPECT_EQ(cv::countNonZero(k51), 201);
    // Row 13 is one below the middle row 12, so (13, 0) is on the star and (12, 0) is not, while
    // (12, 12) is set by the diagonals.
    EXPECT_FLOAT_EQ(k25.at<float>(13, 0), 1.0f / 95);
    EXPECT_FLOAT_EQ(k25.at<float>(12, 12), 1.0f / 95);
    EXPECT_FLOAT_EQ(k25.at<float>(12, 0), 0.0f);
    EXPECT_NEAR(cv::sum(k51)[0], 1.0, 1e-5);

    // Pixel and background are equal here, so this is the tone of plain paper. From 100 on it
    // gains 10 but stops at 245, and a level already above that, such as 250, is not lowered. Up
    // to 90 it is unchanged.
    const std::pair<int, int> paper[] = {{100, 110}, {101, 111}, {234, 244}, {240, 245}, {250, 250}, {89, 89}, {90, 90}};
    for (auto [v, want] : paper) EXPECT_EQ(zv::enh::billTone(v, v), want) << v;
    EXPECT_EQ(zv::enh::billTone(60, 100), 0);
    EXPECT_EQ(zv::enh::billTone(90, 100), 75);
    // The step from 90 to 100 gains two per level, so 95 becomes 100. One that is 10 below its
    // background is treated as text instead and darkened to 75.
    EXPECT_EQ(zv::enh::billTone(95, 100), 100);  // exactly 5 below: background
}

TEST(Bill, StarMeanIsTheKernelFilter)
{
    // A fixed seed keeps the planes the same on every run.
    cv::RNG rng(11);
    // The small sizes are narrower than the kernel, so the mirrored border has to reflect more
    // than once.
    for (cv::Size size : {cv::Size(203, 151), cv::Size(7, 5), cv::Size(1, 1), cv::Size(64, 30)}) {
        cv::Mat plane(size, CV_8UC1);
        rng.fill(plane, cv::RNG::UNIFORM, 0, 256);
        for (auto [n, line] : {std::pair{25, 13}, {51, 25}}) {
            cv::Mat expect;
            // The generic filter is the reference. starMean must match its anchor, border mode and
            // rounding exactly, since a norm of 0 allows no pixel to differ by even one level.
            cv::filter2D(plane, expect, CV_8U, zv::enh::starKernel(n, line), cv::Point(n / 2, n / 2), 0,
                         cv::BORDER_REFLECT_101);
            const cv::Mat got = zv::enh::starMean(plane, n, line);
            EXPECT_EQ(cv::norm(got, expect, cv::NORM_INF), 0.0) << size << " n " << n;
        }
    }
}

TEST(Bill, TintedPaperBecomesNeutralAndTextDarker)
{
    zvtest::DocPage p;
    p.size = {700, 500};
    p.paper = {200, 220, 240};
    p.ink = {60, 60, 60};
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat img = s.image.clone();
    const uchar* before = img.data;
    const cv::Mat out = CnewColorEnhance::textEnhance(img);
    EXPECT_EQ(out.data, before);
    const cv::Scalar paper = cv::mean(img, s.paperMask);
    // Blue and red start 40 apart on this paper and must end within 6, so the tint is removed and
    // not just brightened.
    EXPECT_NEAR(paper[0], paper[2], 6) << paper;
    EXPECT_NEAR(paper[1], paper[2], 6) << paper;
    EXPECT_GT(paper[1], 225);
    cv::Mat core;
    cv::erode(s.textMask, core, cv::Mat());
    // The ink starts at 60, so a mean under 45 shows that the text was really darkened.
    EXPECT_LT(cv::mean(img, core)[1], 45);
}

TEST(Bill, GreyPictureBecomesBlackAndWhite)
{
    zvtest::DocPage p;
    p.size = {400, 300};
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat grey;
    cv::cvtColor(s.image, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat before = grey.clone();
    // A second header on the same pixels: if the call reassigns its argument, grey still refers to
    // the original data and can be checked.
    cv::Mat handle = grey;
    const cv::Mat out = CnewColorEnhance::textEnhance(handle);
    ASSERT_EQ(out.type(), CV_8UC1);
    // Unlike the colour case, a grey bill gets a new buffer and the input pixels stay as they
    // were.
    EXPECT_NE(out.data, grey.data);
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::mean(out, s.paperMask)[0], 255.0);
    cv::Mat core;
    // Two rounds of erosion leave only the middle of the strokes.
    cv::erode(s.textMask, core, cv::Mat(), cv::Point(-1, -1), 2);
    EXPECT_LT(cv::mean(out, core)[0], 30);

    cv::Mat empty;
    EXPECT_TRUE(CnewColorEnhance::textEnhance(empty).empty());
}

}  // namespace
