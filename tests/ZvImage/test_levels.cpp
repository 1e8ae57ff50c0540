// Level lookup tables, gamma, de-screening, colour removal, text darkening,
// curves and their entries.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/AutoLevel.h"
#include "Levels/CurvesAdjustment.h"
#include "Levels/ImageEnhancement.h"
#include "Threshold/AdaptiveThreshold.h"
#include "ZvImage/ZvImageApi.h"
#include "levels_scenes.h"

namespace {

// Owns one KImage and releases it at the end of the scope, including when an ASSERT leaves the
// test early. Keep one Handle per pointer, since each destructor releases its own p.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// Largest absolute difference over all pixels and channels; 0 means identical. Both pictures must
// have the same size and type, or cv::norm throws.
double diff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// Runs imageStretch into a fresh Mat so that callers can compare results by value. The maximum
// comes before the minimum in the arguments; `ok` receives the return value when a test asks for
// it.
cv::Mat stretch(const cv::Mat& src, unsigned mode, int outMax = 255, int outMin = 0, float gh = 1.0f,
                float gl = 1.0f, bool* ok = nullptr)
{
    cv::Mat dst;
    const bool r = CImageEnhancement::imageStretch(src, dst, mode, outMax, outMin, gh, gl);
    if (ok)
        *ok = r;
    return dst;
}

// A colour page: paper with a slight gradient and dark text bars.
cv::Mat colourPage()
{
    // BackgroundGate builds this page again with the same arguments to reach its ink mask, so the
    // two calls must change together. The step below lowers red, p[2] in BGR order, by 20 and
    // clamps at 0.
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(160, 120), 3, 220, 170, 40);
    cv::Mat out = page.image.clone();
    out.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[2] = cv::saturate_cast<uchar>(p[2] - 20); });
    return out;
}

int threshold90(const cv::Mat& plane)
{
    // The 0.9 is applied in float and then truncated, so 101 becomes 90. Tables built from these
    // values match the stretch only if both sides round the same way.
    return static_cast<int>(static_cast<float>(CAdaptiveThreshold::OptimalThreshold(plane, 0, nullptr)) * 0.9f);
}

}  // namespace

TEST(LevelTables, ModesWithoutAStep)
{
    const cv::Mat src = colourPage();
    // None of these numbers contains a digit from 1 to 4, so no step runs: the call reports false
    // but still delivers a copy with its own pixels.
    for (unsigned mode : {0u, 5u, 90u, 5678u}) {
        bool ok = true;
        const cv::Mat dst = stretch(src, mode, 255, 0, 1.0f, 1.0f, &ok);
        EXPECT_FALSE(ok) << mode;
        EXPECT_EQ(diff(dst, src), 0.0) << mode;
        EXPECT_NE(dst.data, src.data) << mode;
    }
}

TEST(LevelTables, DigitsRunInAscendingOrder)
{
    const cv::Mat src = colourPage();
    const cv::Mat before = src.clone();
    // The decimal digits of the mode name the steps, and 41 must equal 14. The next two checks
    // make sure that both digits take effect and neither is dropped.
    EXPECT_EQ(diff(stretch(src, 41), stretch(src, 14)), 0.0);
    EXPECT_NE(diff(stretch(src, 14), stretch(src, 4)), 0.0);
    EXPECT_NE(diff(stretch(src, 14), stretch(src, 1)), 0.0);
    // Any background digit after a 2 uses the light variant; 2 twice composes twice.
    EXPECT_EQ(diff(stretch(src, 23), stretch(src, 22)), 0.0);
    const cv::Mat ramp = zvtest::everyLevel(3);
    // The ramp holds all 256 levels, so a second pass that moves any level at all becomes visible
    // here.
    EXPECT_NE(diff(stretch(ramp, 22), stretch(ramp, 2)), 0.0);
    // Taken alone, 3 differs from 2; it is the 2 in front that turns the 3 of mode 23 into the
    // light variant.
    EXPECT_NE(diff(stretch(src, 3), stretch(src, 2)), 0.0);
    // None of the colour stretches above may have written into the source.
    EXPECT_EQ(diff(src, before), 0.0);
}

TEST(LevelTables, AutomaticLevelsMapEveryPixel)
{
    const cv::Mat src = colourPage();
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    int table[256];
    // One table is computed from the three planes together, and cv::LUT with a single-channel
    // table applies it to each channel. The limits and gammas have to repeat those passed to
    // stretch() below.
    ASSERT_TRUE(CImageEnhancement::autoLevelVeskLookTable(planes, table, 240, 10, 1.2f, 0.8f));
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<uchar>(i) = static_cast<uchar>(table[i]);
    cv::Mat expect;
    cv::LUT(src, lut, expect);
    EXPECT_EQ(diff(stretch(src, 4, 240, 10, 1.2f, 0.8f), expect), 0.0);
}

TEST(LevelTables, BackgroundGate)
{
    const cv::Mat src = colourPage();
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    // These values are already 90 percent of the raw thresholds, and the gate takes 0.9 of them
    // again: a raw 200 gives 180 here and a gate at 162.
    const int tB = threshold90(planes[0]), tG = threshold90(planes[1]), tR = threshold90(planes[2]);
    int B[256], G[256], R[256];
    ASSERT_TRUE(CImageEnhancement::backGroundLookupTable(false, B, G, R, tB, tG, tR));

    const cv::Mat dst = stretch(src, 3);
    for (const cv::Point p : {cv::Point(2, 2), cv::Point(150, 100)}) {
        const cv::Vec3b s = src.at<cv::Vec3b>(p);
        // This confirms the premise that both points are paper. All three channels must exceed
        // their gates before the tables apply, so a darker scene would make the next check
        // meaningless.
        ASSERT_TRUE(s[0] > 0.9f * tB && s[1] > 0.9f * tG && s[2] > 0.9f * tR);
        EXPECT_EQ(dst.at<cv::Vec3b>(p), cv::Vec3b(B[s[0]], G[s[1]], R[s[2]]));
    }
    // A text pixel is below the gate and keeps its value.
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(160, 120), 3, 220, 170, 40);
    // Takes the first ink pixel as the text sample. The mask must hold at least one, because
    // front() of an empty vector is undefined.
    const cv::Point text = [&] {
        std::vector<cv::Point> pts;
        cv::findNonZero(page.ink, pts);
        return pts.front();
    }();
    EXPECT_EQ(dst.at<cv::Vec3b>(text), src.at<cv::Vec3b>(text));
}

TEST(LevelTables, BackgroundTableAnchors)
{
    int B[256], G[256], R[256];
    // The smallest threshold goes to blue and the largest to red, so the two anchors can be read
    // from different tables.
    ASSERT_TRUE(CImageEnhancement::backGroundLookupTable(true, B, G, R, 100, 150, 200));
    EXPECT_EQ(B[100], 150);  // the smallest threshold passes half of 300
    ASSERT_TRUE(CImageEnhancement::backGroundLookupTable(false, B, G, R, 100, 150, 200));
    EXPECT_EQ(R[200], 155);  // the largest passes half of 290, plus 10
    EXPECT_LT(B[0], 15);
    EXPECT_EQ(R[255], 255);
    // No scale from a zero threshold: identity tables, false.
    EXPECT_FALSE(CImageEnhancement::backGroundLookupTable(true, B, G, R, 0, 150, 200));
    // The tables are written even when the call returns false. Otherwise this entry would still
    // hold the value from the call before.
    EXPECT_EQ(B[77], 77);
    EXPECT_FALSE(CImageEnhancement::backGroundLookupTable(false, B, G, R, 0, 0, 0));
    EXPECT_EQ(R[200], 200);
}

TEST(LevelTables, TextStepBelowTheEightiethPercentile)
{
    // 25 samples 0, 10, ..., 240: v is the sample at index 16, 160.
    cv::Mat grey(5, 5, CV_8UC1);
    for (int i = 0; i < 25; ++i)
        grey.at<uchar>(i / 5, i % 5) = static_cast<uchar>(10 * i);
    const cv::Mat dst = stretch(grey, 1);
    // Finds the output of the sample that had value v: 160 sits at row 160 / 50 = 3, column 16 % 5
    // = 1, which is index 16.
    auto at = [&](int v) { return static_cast<int>(dst.at<uchar>(v / 50, (v / 10) % 5)); };
    EXPECT_EQ(at(0), 19);
    EXPECT_EQ(at(100), 21);
    // Levels below v are remapped on a curve that ends in a jump: 150 drops to 115, while 160, v
    // itself, and 240 stay as they are.
    EXPECT_EQ(at(150), 115);
    EXPECT_EQ(at(160), 160);
    EXPECT_EQ(at(240), 240);
}

TEST(LevelTables, TableFormOfTheAutomaticLevels)
{
    // Without the narrow-range rule: black 90 stays the black level.
    cv::Mat plane(100, 100, CV_8UC1, cv::Scalar(120));
    // The upper 50 rows become 90 and the lower 50 stay 120, so each level covers half of the
    // plane.
    plane(cv::Rect(0, 0, 100, 50)).setTo(90);
    int table[256];
    ASSERT_TRUE(CImageEnhancement::autoLevelVeskLookTable({plane}, table, 255, 0, 1.0f, 1.0f));
    EXPECT_EQ(table[90], 0);
    // 120 lands at 180 and not at 255, so the brighter half of the plane does not itself serve as
    // the white level.
    EXPECT_EQ(table[120], 180);
    // A white level of 0 needs no division.
    const cv::Mat black(10, 10, CV_8UC1, cv::Scalar(0));
    ASSERT_TRUE(CImageEnhancement::autoLevelVeskLookTable({black, black, black}, table, 255, 0, 1.0f, 1.0f));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    // Without any plane there is nothing to measure, and the call reports false.
    EXPECT_FALSE(CImageEnhancement::autoLevelVeskLookTable({}, table, 255, 0, 1.0f, 1.0f));
}

TEST(LevelTables, StretchEntry)
{
    // Grey: the result in the input's own pixels, the handle shares them.
    cv::Mat grey(5, 5, CV_8UC1);
    for (int i = 0; i < 25; ++i)
        grey.at<uchar>(i / 5, i % 5) = static_cast<uchar>(10 * i);
    Handle g(CAdapter::Mat2kimg(grey.clone()));
    Handle gOut(yktImageStretch(g.p, 1, 255, 0, 1.0f, 1.0f));
    ASSERT_NE(gOut.p, nullptr);
    // Equal data pointers show that the grey result was written in place. That is why the next
    // line finds the stretched value 19 through the input handle. Both handles are still released
    // separately.
    EXPECT_EQ(CAdapter::kimg2Mat(gOut.p).data, CAdapter::kimg2Mat(g.p).data);
    EXPECT_EQ(CAdapter::kimg2Mat(g.p).at<uchar>(0, 0), 19);

    // Colour: the input stays, the result is a new picture.
    const cv::Mat page = colourPage();
    Handle c(CAdapter::Mat2kimg(page.clone()));
    Handle cOut(yktImageStretch(c.p, 3, 255, 0, 1.0f, 1.0f));
    ASSERT_NE(cOut.p, nullptr);
    EXPECT_NE(CAdapter::kimg2Mat(cOut.p).data, CAdapter::kimg2Mat(c.p).data);
    EXPECT_EQ(diff(CAdapter::kimg2Mat(c.p), page), 0.0);
    // The entry point must give the same picture as the direct call made by stretch().
    EXPECT_EQ(diff(CAdapter::kimg2Mat(cOut.p), stretch(page, 3)), 0.0);

    // No step: a new, unchanged copy (also of a grey picture).
    Handle none(yktImageStretch(g.p, 0, 255, 0, 1.0f, 1.0f));
    ASSERT_NE(none.p, nullptr);
    // g was already stretched by the first call in this test, so the copy is compared with its
    // present pixels and not with `grey`.
    EXPECT_NE(CAdapter::kimg2Mat(none.p).data, CAdapter::kimg2Mat(g.p).data);
    EXPECT_EQ(diff(CAdapter::kimg2Mat(none.p), CAdapter::kimg2Mat(g.p)), 0.0);
    EXPECT_EQ(yktImageStretch(nullptr, 1, 255, 0, 1.0f, 1.0f), nullptr);
}

TEST(Gamma, Table)
{
    struct Case {
        float gamma;
        int v, expect;
    };
    // The table is 255 * (v / 255) ^ gamma, rounded to nearest: 128 at gamma 2 gives 64.25, so 64,
    // and 64 at gamma 0.5 gives 127.75, so 128. The ends 0 and 255 are fixed points.
    const Case cases[] = {{1.0f, 77, 77}, {2.0f, 128, 64}, {2.0f, 255, 255}, {0.5f, 64, 128}, {0.5f, 0, 0}};
    for (const Case& c : cases) {
        cv::Mat m(1, 1, CV_8UC3, cv::Scalar::all(c.v));
        ASSERT_TRUE(CImageEnhancement::gamaCorrection(m, c.gamma));
        EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(c.expect, c.expect, c.expect)) << c.gamma << " " << c.v;
    }
    // One channel: every sample, the last one included.
    cv::Mat grey = zvtest::everyLevel(1);
    ASSERT_TRUE(CImageEnhancement::gamaCorrection(grey, 2.0f));
    // The level picture is 16 wide, so row 8, column 0 holds 128, and row 15, column 14 holds 254.
    EXPECT_EQ(grey.at<uchar>(8, 0), 64);
    EXPECT_EQ(grey.at<uchar>(15, 14), 253);  // 254 -> 253.0
    // Four channels stay as they are.
    cv::Mat four(2, 2, CV_8UC4, cv::Scalar::all(128));
    // The return value is true although nothing is corrected, so true does not prove that the
    // pixels changed.
    EXPECT_TRUE(CImageEnhancement::gamaCorrection(four, 2.0f));
    EXPECT_EQ(four.at<cv::Vec4b>(0, 0)[0], 128);
}

TEST(Gamma, Entry)
{
    Handle h(CAdapter::Mat2kimg(cv::Mat(4, 4, CV_8UC1, cv::Scalar(64))));
    // The correction is made in the handle's own pixels, so the result is read back through the
    // same handle.
    EXPECT_TRUE(yktGamaCorrection(h.p, 0.5f));
    EXPECT_EQ(CAdapter::kimg2Mat(h.p).at<uchar>(3, 3), 128);
    EXPECT_TRUE(yktGamaCorrection(nullptr, 2.0f));  // nothing to correct
}

TEST(DeScreen, GaussianPerChannel)
{
    cv::Mat img(40, 40, CV_8UC3);
    cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<cv::Mat> planes;
    // The expected picture blurs each plane separately with a 7 x 7 kernel. Sigma 0 lets OpenCV
    // derive it from the size: 0.3 * (3 - 1) + 0.8 = 1.4.
    cv::split(img, planes);
    for (cv::Mat& p : planes)
        cv::GaussianBlur(p, p, cv::Size(7, 7), 0, 0);
    cv::Mat expect;
    cv::merge(planes, expect);

    Handle h(CAdapter::Mat2kimg(img.clone()));
    // The result is the 7 x 7 blur although 123 is passed, so that number does not set the kernel
    // size.
    EXPECT_TRUE(yktDeScreen(h.p, 123));
    EXPECT_EQ(diff(CAdapter::kimg2Mat(h.p), expect), 0.0);

    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(9));
    // A single bright pixel on a flat ground would reveal a blur that ran despite the false
    // return.
    grey.at<uchar>(5, 5) = 200;
    EXPECT_FALSE(CImageEnhancement::DeScreen(grey, 7, 0, 0));
    EXPECT_EQ(grey.at<uchar>(5, 5), 200);
    Handle g(CAdapter::Mat2kimg(grey.clone()));
    EXPECT_FALSE(yktDeScreen(g.p, 0));
    // A kernel OpenCV would refuse: false, unchanged.
    cv::Mat colour = img.clone();
    // GaussianBlur needs odd, positive kernel sides when no sigma is given, so both 6 and 0 have
    // to be turned away before the call.
    EXPECT_FALSE(CImageEnhancement::DeScreen(colour, 6, 0, 0));
    EXPECT_FALSE(CImageEnhancement::DeScreen(colour, 0, 0, 0));
    EXPECT_EQ(diff(colour, img), 0.0);
}

TEST(DeScreen, BoxFilterMovesTowardsTheLowerRight)
{
    cv::Mat m(30, 30, CV_8UC1, cv::Scalar(0));
    m.at<uchar>(10, 10) = 255;
    ASSERT_TRUE(CImageEnhancement::DeScreen(m, 1u));
    // Each output pixel averages the 3 x 3 window from 2 before it up to itself, so the white
    // pixel at 10 reaches outputs 10 to 12 with 255 / 9 = 28.3, stored as 28.
    for (int y = 10; y <= 12; ++y)
        for (int x = 10; x <= 12; ++x)
            EXPECT_EQ(m.at<uchar>(y, x), 28) << x << "," << y;
    EXPECT_EQ(m.at<uchar>(9, 9), 0);
    EXPECT_EQ(m.at<uchar>(13, 13), 0);

    cv::Mat w(30, 30, CV_8UC1, cv::Scalar(0));
    w.at<uchar>(10, 10) = 255;
    ASSERT_TRUE(CImageEnhancement::DeScreen(w, 2u));
    // 7 x 7 window from 4 before to 2 after: the pixels 8..14 see the white one.
    EXPECT_EQ(w.at<uchar>(8, 8), 5);
    // The white pixel contributes 255 / 49 = 5.2, stored as 5. Output 14 sees it at the far end of
    // its window, 4 before; 15 would need 5 before, and 7 would need 3 after.
    EXPECT_EQ(w.at<uchar>(14, 14), 5);
    EXPECT_EQ(w.at<uchar>(7, 7), 0);
    EXPECT_EQ(w.at<uchar>(15, 15), 0);
}

TEST(RemoveColor, HueWindow)
{
    struct Case {
        cv::Vec3b bgr;
        int mode;
        bool black;
    };
    // The first byte of each pixel is read as red, and hue is in half degrees: 255, 200, 0 lies at
    // 47 degrees, so 23. Mode 0 blackens hues 0 and 23, while mode 1 blackens 0 but leaves 23, so
    // its window is narrower. Grey and white must not pass for hue 0.
    const Case cases[] = {
        {{255, 0, 0}, 0, true},      // hue 0 on the red-first scale
        {{0, 255, 0}, 0, false},     // 60
        {{0, 0, 255}, 0, false},     // 120
        {{0, 200, 255}, 0, false},   // 0, 200, 255 read as R, G, B: hue 97
        {{255, 200, 0}, 0, true},    // hue 23
        {{128, 128, 128}, 0, false}, // grey has no hue
        {{255, 255, 255}, 1, false}, // white
        {{0, 0, 0}, 0, true},        // black stays black
        {{255, 0, 0}, 1, true},
        {{255, 200, 0}, 1, false},
    };
    for (const Case& c : cases) {
        cv::Mat m(1, 1, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        ASSERT_TRUE(CImageEnhancement::removeColor(m, c.mode));
        // A pixel outside the window has to keep its exact bytes, so the kept cases are compared
        // with the input colour.
        EXPECT_EQ(m.at<cv::Vec3b>(0, 0), c.black ? cv::Vec3b(0, 0, 0) : c.bgr) << c.bgr << " mode " << c.mode;
    }
    cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(10));
    EXPECT_FALSE(CImageEnhancement::removeColor(grey, 0));
}

TEST(TextEnhancement, DarkensUpToTheTenthPercentile)
{
    // 95 samples 0, 2, ..., 188: index 81 of the descending order is 26.
    cv::Mat m(1, 95, CV_8UC1);
    for (int i = 0; i < 95; ++i)
        m.at<uchar>(0, i) = static_cast<uchar>(2 * i);
    // textEnhancement works in place on m, so the untouched samples are saved here for the second
    // half of the test.
    const cv::Mat before = m.clone();
    unsigned char table[256];
    cv::Mat dst;
    ASSERT_TRUE(CImageEnhancement::textEnhancement(m, dst, table));
    EXPECT_EQ(dst.data, m.data);
    EXPECT_EQ(table[0], 6);
    EXPECT_EQ(table[10], 9);
    // The table jumps after the percentile level: 26 maps to 17, while 27 keeps its own value.
    EXPECT_EQ(table[26], 17);
    EXPECT_EQ(table[27], 27);
    // Sample 5 had the value 10 and follows the table to 9. Sample 50 had 100, well above the
    // limit, and stays.
    EXPECT_EQ(m.at<uchar>(0, 5), 9);
    EXPECT_EQ(m.at<uchar>(0, 50), 100);

    cv::Mat copy;
    // This variant hands back a plain copy in separate pixels, without darkening, and accepts a
    // null table.
    ASSERT_TRUE(CImageEnhancement::textEnhancementTmp(before, copy, nullptr));
    EXPECT_NE(copy.data, before.data);
    EXPECT_EQ(diff(copy, before), 0.0);
    int a = 3, b = 3, c = 4;
    // Equal values must compare false, as a strict ordering for sorting requires.
    EXPECT_FALSE(cmpInt(a, b));
    EXPECT_TRUE(cmpInt(a, c));
}

TEST(Curves, Channels)
{
    int identity[256], zero[256], invert[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = i;
        zero[i] = 0;
        invert[i] = 255 - i;
    }
    const cv::Mat colour(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    struct Case {
        int* curve;
        int channel;
        cv::Vec3b expect;
    };
    // Codes 1, 2 and 3 select red, green and blue, while the pixels are stored as BGR, so code 1
    // changes the last component. Codes 0, 7 and -1 apply the curve to all three channels.
    const Case cases[] = {
        {identity, 0, {10, 20, 30}}, {zero, 1, {10, 20, 0}},    {zero, 2, {10, 0, 30}},
        {zero, 3, {0, 20, 30}},      {invert, 7, {245, 235, 225}}, {invert, -1, {245, 235, 225}},
    };
    for (const Case& c : cases) {
        cv::Mat m = colour.clone();
        CCurvesAdjustment::curves(m, c.curve, c.channel);
        EXPECT_EQ(m.at<cv::Vec3b>(2, 3), c.expect) << c.channel;
    }
    // One channel: every sample, whatever the code.
    cv::Mat grey(3, 5, CV_8UC1, cv::Scalar(40));
    CCurvesAdjustment::curves(grey, invert, 2);
    // 255 - 40 is 215 in each sample: on a grey picture, code 2 does not limit the curve to a
    // green channel.
    EXPECT_EQ(cv::countNonZero(grey != 215), 0);
    // adjust with a colour code on a grey picture stays inside it.
    CCurvesAdjustment::adjust(grey, invert, 1);
    // The picture already holds 215, so a second inversion brings back 40. That shows adjust did
    // apply the curve to each sample.
    EXPECT_EQ(cv::countNonZero(grey != 40), 0);
    // Only the low 8 bits of an entry count.
    int wrap[256];
    for (int i = 0; i < 256; ++i)
        wrap[i] = i < 128 ? 256 : -1;
    cv::Mat w = zvtest::everyLevel(1);
    CCurvesAdjustment::curves(w, wrap, 0);
    // The entry 256 has a low byte of 0 and -1 has 255, so levels below 128 turn black and the
    // others white.
    EXPECT_EQ(w.at<uchar>(0, 5), 0);
    EXPECT_EQ(w.at<uchar>(15, 15), 255);
}

TEST(Curves, Entry)
{
    int zero[256] = {0};
    Handle h(CAdapter::Mat2kimg(cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
    yktCurvesAdjustment(h.p, zero, 2);
    EXPECT_EQ(CAdapter::kimg2Mat(h.p).at<cv::Vec3b>(3, 3), cv::Vec3b(10, 0, 30));
    Handle g(CAdapter::Mat2kimg(cv::Mat(4, 4, CV_8UC1, cv::Scalar(50))));
    yktCurvesAdjustment(g.p, zero, 2);
    // Through the entry point, too, a colour code on a grey picture changes its single channel.
    EXPECT_EQ(CAdapter::kimg2Mat(g.p).at<uchar>(0, 0), 0);
    // A null curve and a null picture must both be tolerated. There is no result to inspect, so
    // returning normally is the whole check.
    yktCurvesAdjustment(h.p, nullptr, 0);
    yktCurvesAdjustment(nullptr, zero, 0);
}
