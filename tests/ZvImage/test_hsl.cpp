// Hue, saturation and lightness adjuster: range weights and the per-pixel
// changes on hue sweeps and grey ramps.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adjust/HSL.h"
#include "adjust_scenes.h"

namespace {

// Weight of hue h in range `index`, read back through adjust().
float weight(int index, int h) {
    // With hueShift at 100 and the output array at zero, d[0] comes back as 100 times the weight:
    // hue 30 in the red range gives 50, which reads as 0.5.
    cv::HSLChannel c;
    c.setColorIndex(index);
    c.hueShift = 100;
    float d[3] = {0, 0, 0};
    c.adjust(h, d);
    return d[0] / 100.0f;
}

}  // namespace

using zvtest::toHls;

// Ranges 1 to 6 have a plateau with sloping sides. Range 2 is 0 at hue 15, 0.5 at 30, full from 45
// to 75, 0.5 at 90 and 0 at 105. Range 1 crosses the 360 degree seam, so 345, 350, 0 and 15 must
// all weigh 1.
TEST(Hsl, RangeWeights) {
    struct Case {
        int index, hue;
        float weight;
    } cases[] = {
        {0, 0, 1},    {0, 200, 1},  {0, 358, 1},                                    // all colours
        {1, 0, 1},    {1, 350, 1},  {1, 345, 1}, {1, 15, 1}, {1, 30, 0.5f},         // red wraps
        {1, 330, 0.5f}, {1, 60, 0}, {1, 300, 0}, {1, 180, 0},
        {2, 45, 1},   {2, 75, 1},   {2, 15, 0},  {2, 105, 0}, {2, 30, 0.5f}, {2, 90, 0.5f},
        {3, 120, 1},  {4, 180, 1},  {5, 240, 1}, {6, 300, 1}, {6, 250, 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(weight(c.index, c.hue), c.weight) << c.index << " " << c.hue;

    cv::HSLChannel ch;
    // Indices outside 0 to 6 are clamped to the nearer end rather than refused: 9 becomes 6 and -2
    // becomes 0.
    ch.setColorIndex(9);
    EXPECT_EQ(ch.colorIndex, 6);
    ch.setColorIndex(-2);
    EXPECT_EQ(ch.colorIndex, 0);
    EXPECT_FLOAT_EQ(ch.fadeOutEnd, 360);
    // `defined` is a stored flag that follows the three changes only once calcDefined() runs, so
    // it is called again after lightnessChange is set. A change of -1 is enough to set it.
    ch.calcDefined();
    EXPECT_FALSE(ch.defined);
    ch.lightnessChange = -1;
    ch.calcDefined();
    EXPECT_TRUE(ch.defined);

    // The other tests pick a range by its position in channels, so slot i must come out of the
    // constructor with colour index i.
    cv::HSL hsl;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(hsl.channels[i].colorIndex, i);
}

TEST(Hsl, NoChangeIsTheHlsRoundTrip) {
    cv::Mat sweep = zvtest::drawHueSweep(2);
    cv::Mat noisy(40, 40, CV_8UC3);
    cv::randu(noisy, 0, 256);
    for (const cv::Mat& src : {sweep, noisy}) {
        // The 8-bit trip through HLS is lossy, so the result is compared with that trip and not
        // with the source. A zero adjustment still has to match it exactly.
        cv::Mat ref;
        cv::cvtColor(toHls(src), ref, cv::COLOR_HLS2BGR);
        cv::Mat m = src.clone();
        cv::HSL hsl;
        ASSERT_TRUE(hsl.adjustByOpencv(m));
        EXPECT_EQ(cv::norm(m, ref, cv::NORM_INF), 0);
    }
}

// OpenCV stores 8-bit hue as half degrees, 0 to 179, while hueShift is in degrees. Byte 10 is 20
// degrees; -30 gives -10, which wraps to 350, byte 175. Byte 170 is 340; +30 gives 370, which
// wraps to 10, byte 5.
TEST(Hsl, HueShifts) {
    struct Case {
        int hueByte, shift, expectByte;
    } cases[] = {{0, 180, 90}, {10, -30, 175}, {90, 360, 90}, {170, 30, 5}, {60, 0, 60}};
    for (const Case& c : cases) {
        cv::Mat hls(1, 1, CV_8UC3, cv::Scalar(c.hueByte, 128, 255)), bgr;
        cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
        cv::HSL hsl;
        hsl.channels[0].hueShift = c.shift;
        ASSERT_TRUE(hsl.adjustByOpencv(bgr));
        const cv::Vec3b out = toHls(bgr).at<cv::Vec3b>(0, 0);
        // The comparison is not circular. It works because the expected bytes, 5 to 175, lie far
        // enough from the seam that an error of 1 cannot jump from 0 to 179.
        EXPECT_NEAR(out[0], c.expectByte, 1) << c.hueByte << " " << c.shift;
    }
    // Pure red turned by 180 degrees is cyan.
    cv::Mat red(2, 2, CV_8UC3, cv::Scalar(0, 0, 255));
    cv::HSL hsl;
    hsl.channels[0].hueShift = 180;
    hsl.adjustByOpencv(red);
    // Lightness 127.5 is stored as 128, and at 128 the lowest channel of a full colour comes back
    // as 1 instead of 0, hence the tolerance.
    EXPECT_LE(cv::norm(red.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 0), cv::NORM_INF), 1);  // L 128 of 255
}

TEST(Hsl, SaturationAndLightness) {
    // Saturation -100 leaves only greys.
    cv::Mat sweep = zvtest::drawHueSweep(1);
    cv::HSL grey;
    grey.channels[0].saturationChange = -100;
    ASSERT_TRUE(grey.adjustByOpencv(sweep));
    for (int x = 0; x < sweep.cols; ++x) {
        const cv::Vec3b p = sweep.at<cv::Vec3b>(0, x);
        // At saturation 0 the conversion back writes the lightness to all three channels, so they
        // can be compared for exact equality.
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x;
    }
    // Lightness +-100 on a grey ramp: (1 + l) / 2 and max(0, (3 l - 1) / 2).
    for (int dl : {100, -100}) {
        cv::Mat ramp = zvtest::drawGreyRamp(1);
        cv::HSL hsl;
        hsl.channels[0].lightnessChange = dl;
        ASSERT_TRUE(hsl.adjustByOpencv(ramp));
        for (int v = 0; v < 256; ++v) {
            const double l = v / 255.0;
            // For v = 153, l is 0.6: +100 expects 0.8, or 204, and -100 expects 0.4, or 102. Below
            // l = 1/3 the darkening formula turns negative and is cut to 0.
            const double expect = dl > 0 ? (1 + l) / 2 : std::max(0.0, (3 * l - 1) / 2);
            EXPECT_NEAR(ramp.at<cv::Vec3b>(0, v)[1], expect * 255, 1.0) << dl << " " << v;
        }
        // White survives both directions: (1 + 1) / 2 and (3 - 1) / 2 are both 1.
        EXPECT_EQ(ramp.at<cv::Vec3b>(0, 255), cv::Vec3b(255, 255, 255));
    }
    // Lightness +100 also takes 15 percent of the saturation.
    cv::Mat hls(1, 1, CV_8UC3, cv::Scalar(40, 100, 200)), bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
    // The starting values are read back from the BGR pixel, because rounding may already have
    // moved them from the 100 and 200 written above.
    const cv::Vec3b before = toHls(bgr).at<cv::Vec3b>(0, 0);
    cv::HSL light;
    light.channels[0].lightnessChange = 100;
    light.adjustByOpencv(bgr);
    const cv::Vec3b after = toHls(bgr).at<cv::Vec3b>(0, 0);
    // From about 200 the saturation falls to about 170, and from about 100 the lightness rises to
    // about 177. The tolerances absorb two 8-bit conversions.
    EXPECT_NEAR(after[2], 0.85 * before[2], 3);
    EXPECT_NEAR(after[1], (255 + before[1]) / 2.0, 2);
    // A positive saturation change saturates a dull colour and lifts it slightly.
    cv::Mat dull(1, 1, CV_8UC3, cv::Scalar(100, 110, 140));
    const cv::Vec3b d0 = toHls(dull).at<cv::Vec3b>(0, 0);
    cv::HSL vivid;
    vivid.channels[0].saturationChange = 50;
    vivid.adjustByOpencv(dull);
    const cv::Vec3b d1 = toHls(dull).at<cv::Vec3b>(0, 0);
    // The dull colour starts near saturation 43, since 40 / 240 of 255 is 42.5, so it has to end
    // above roughly 103.
    EXPECT_GT(d1[2], d0[2] + 60);
    EXPECT_GE(d1[1], d0[1]);
}

TEST(Hsl, OneRangeOnly) {
    // The red range greys red, halves the change at 30 degrees, spares green.
    cv::Mat hls(1, 3, CV_8UC3);
    hls.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 128, 255);    // red
    hls.at<cv::Vec3b>(0, 1) = cv::Vec3b(15, 128, 255);   // 30 degrees
    hls.at<cv::Vec3b>(0, 2) = cv::Vec3b(60, 128, 255);   // green
    cv::Mat bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
    const cv::Mat before = bgr.clone();
    cv::HSL hsl;
    hsl.channels[1].saturationChange = -100;
    ASSERT_TRUE(hsl.adjustByOpencv(bgr));
    const cv::Mat out = toHls(bgr);
    // Red has weight 1, so -100 removes its whole saturation. At 30 degrees the weight is 0.5,
    // which leaves half of 255, about 127.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0)[2], 0);
    EXPECT_NEAR(out.at<cv::Vec3b>(0, 1)[2], 127, 2);
    // Green has weight 0 in the red range, so just the HLS round trip touches it, and that trip
    // returns this colour exactly.
    EXPECT_EQ(bgr.at<cv::Vec3b>(0, 2), before.at<cv::Vec3b>(0, 2));
}

TEST(Hsl, RefusesOtherPictures) {
    cv::HSL hsl;
    // A real shift is set, so a picture that was processed despite the refusal could show changed
    // pixels and not just a wrong return value.
    hsl.channels[0].hueShift = 90;
    cv::Mat empty;
    EXPECT_FALSE(hsl.adjustByOpencv(empty));
    for (int type : {CV_8UC1, CV_8UC4, CV_16UC3}) {
        cv::Mat m(4, 4, type, cv::Scalar(10, 20, 200, 255));
        const cv::Mat before = m.clone();
        EXPECT_FALSE(hsl.adjustByOpencv(m)) << type;
        EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);
    }
}
