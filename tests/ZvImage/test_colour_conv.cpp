// Per-pixel colour-space converters against reference colours, OpenCV and
// their own inverses.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Adjust/ColorSpace.h"

namespace {

// Checks the pixel converters between 8-bit BGR and float HSL, HSB, Lab and CMYK in both
// directions. Known colours with fixed results come first, then a coarse grid over the colour cube
// goes forward and back, and the error per channel is bounded; HSL and Lab are also compared with
// cv::cvtColor. The last test holds the forms with separate R, G, B arguments to the array forms.
// The tests share no state and may run in any order. Arrays of bytes hold blue first, and this
// struct carries the inputs of the HSL table in the same order.
struct Bgr {
    unsigned char b, g, r;
};

}  // namespace

// Hue is in degrees, saturation and lightness in 0..1. Greys, black and white have no hue, so the
// table fixes both hue and saturation at 0 for them.
TEST(ColourConv, HslReferenceColours) {
    struct Case {
        Bgr in;
        float h, s, l;
    } cases[] = {
        {{128, 128, 128}, 0, 0, 128 / 255.0f},
        {{0, 0, 255}, 0, 1, 0.5f},
        {{255, 0, 0}, 240, 1, 0.5f},
        {{0, 255, 0}, 120, 1, 0.5f},
        {{255, 0, 255}, 300, 1, 0.5f},
        {{0, 0, 0}, 0, 0, 0},
        {{255, 255, 255}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const unsigned char bgr[3] = {c.in.b, c.in.g, c.in.r};
        float hsl[3];
        cv::BGR2HSL(bgr, hsl);
        // The casts make a failure print numbers; an unsigned char would be streamed as a
        // character.
        EXPECT_FLOAT_EQ(hsl[0], c.h) << int(c.in.b) << "," << int(c.in.g) << "," << int(c.in.r);
        EXPECT_FLOAT_EQ(hsl[1], c.s);
        EXPECT_FLOAT_EQ(hsl[2], c.l);
    }
    const float red[3] = {0, 1, 0.5f};
    unsigned char out[3];
    cv::HSL2BGR(red, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
}

TEST(ColourConv, HslAgreesWithOpenCvAndRoundTrips) {
    // Steps of 17 hit both 0 and 255, giving 16 levels per channel and 4096 colours, with greys
    // and pure colours among them.
    for (int b = 0; b < 256; b += 17)
        for (int g = 0; g < 256; g += 17)
            for (int r = 0; r < 256; r += 17) {
                // The casts are required: narrowing an int variable inside braces does not
                // compile.
                const unsigned char bgr[3] = {uchar(b), uchar(g), uchar(r)};
                float hsl[3];
                cv::BGR2HSL(bgr, hsl);
                // For float pictures cvtColor expects channels in 0..1, hence the division by 255.
                cv::Mat px(1, 1, CV_32FC3, cv::Scalar(b / 255.0, g / 255.0, r / 255.0)), hls;
                cv::cvtColor(px, hls, cv::COLOR_BGR2HLS);
                const cv::Vec3f ref = hls.at<cv::Vec3f>(0, 0);
                // A grey has no defined hue, so the two hues are compared only where there is some
                // saturation.
                if (hsl[1] > 0) {
                    // Hue is an angle, so the shorter way round counts: 359.8 against 0.1 differs
                    // by 359.7 directly but by 0.3 across 360. Half a degree is what rounding to
                    // whole degrees may cost.
                    const float dh = std::fabs(hsl[0] - ref[0]);
                    EXPECT_LE(std::min(dh, 360 - dh), 0.5f) << b << "," << g << "," << r;
                }
                // OpenCV orders the channels H, L, S, so index 2 is compared with saturation and
                // index 1 with lightness.
                EXPECT_NEAR(hsl[1], ref[2], 1e-5);
                EXPECT_NEAR(hsl[2], ref[1], 1e-5);
                unsigned char back[3];
                cv::HSL2BGR(hsl, back);
                // Hue rounded to a degree, bytes truncated: within 3 levels.
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], bgr[k], 3) << b << "," << g << "," << r;
            }
}

TEST(ColourConv, HsbReferenceColoursAndRoundTrip) {
    float hsb[3];
    const unsigned char grey[3] = {90, 90, 90}, black[3] = {0, 0, 0}, blue[3] = {255, 0, 0};
    cv::BGR2HSB(grey, hsb);
    EXPECT_EQ(hsb[0], 0);
    EXPECT_EQ(hsb[1], 0);
    // Black has a largest channel of 0, so a saturation taken relative to it would divide by zero;
    // the result must be 0.
    cv::BGR2HSB(black, hsb);
    EXPECT_EQ(hsb[1], 0);
    EXPECT_EQ(hsb[2], 0);
    cv::BGR2HSB(blue, hsb);
    EXPECT_FLOAT_EQ(hsb[0], 240);

    unsigned char out[3];
    const float magenta[3] = {300, 1, 1};
    cv::HSB2BGR(magenta, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
    // Hue 360 is red again (not black), and hues wrap either way.
    for (float h : {360.0f, 720.0f, -360.0f}) {
        const float full[3] = {h, 1, 1};
        cv::HSB2BGR(full, out);
        EXPECT_EQ(out[0], 0) << h;
        EXPECT_EQ(out[1], 0) << h;
        EXPECT_EQ(out[2], 255) << h;
    }
    // Steps of 15 also end exactly on 255: 18 levels per channel, 5832 colours.
    for (int b = 0; b < 256; b += 15)
        for (int g = 0; g < 256; g += 15)
            for (int r = 0; r < 256; r += 15) {
                const unsigned char bgr[3] = {uchar(b), uchar(g), uchar(r)};
                cv::BGR2HSB(bgr, hsb);
                cv::HSB2BGR(hsb, out);
                // One level of slack here, against three for HSL above.
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], bgr[k], 1) << b << "," << g << "," << r;
            }
}

TEST(ColourConv, LabReferenceAndRoundTrip) {
    float lab[3];
    const unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    cv::BGR2Lab(white, lab);
    // White is the top of the L scale, and being neutral it must have a and b near 0; these get
    // more slack than L.
    EXPECT_NEAR(lab[0], 100.0f, 1e-3);
    EXPECT_NEAR(lab[1], 0.0f, 0.05);
    EXPECT_NEAR(lab[2], 0.0f, 0.05);
    cv::BGR2Lab(black, lab);
    EXPECT_NEAR(lab[0], 0.0f, 1e-4);
    // Against OpenCV's own float conversion (same white point).
    const unsigned char orange[3] = {30, 140, 240};
    cv::BGR2Lab(orange, lab);
    // In float form cvtColor returns L in 0..100 and unshifted a and b, so the values compare
    // directly; its 8-bit form would scale and offset them.
    cv::Mat px(1, 1, CV_32FC3, cv::Scalar(30 / 255.0, 140 / 255.0, 240 / 255.0)), ref;
    cv::cvtColor(px, ref, cv::COLOR_BGR2Lab);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab[k], ref.at<cv::Vec3f>(0, 0)[k], 0.3) << k;

    unsigned char out[3];
    for (int b = 0; b < 256; b += 15)
        for (int g = 0; g < 256; g += 15)
            for (int r = 0; r < 256; r += 15) {
                const unsigned char bgr[3] = {uchar(b), uchar(g), uchar(r)};
                cv::BGR2Lab(bgr, lab);
                cv::Lab2BGR(lab, out);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], bgr[k], 1) << b << "," << g << "," << r;
            }
    // Out of the sRGB gamut: the channels saturate instead of wrapping.
    const float hot[3] = {60, 120, 0};     // red far beyond 1, green below 0
    cv::Lab2BGR(hot, out);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[1], 0);
    const float bright[3] = {100, 0, -120};  // blue beyond 1
    cv::Lab2BGR(bright, out);
    EXPECT_EQ(out[0], 255);
}

TEST(ColourConv, CmykReferenceAndRoundTrip) {
    unsigned char out[3];
    const float none[4] = {0, 0, 0, 0}, inkBlack[4] = {0.3f, 0.7f, 0.1f, 1};
    cv::CMYK2BGR(none, out);
    // Three bytes add up to 765 only if each is 255, and to 0 only if each is 0, so the sum checks
    // the whole pixel.
    EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255);
    // Full black ink must give black whatever the other three inks are.
    cv::CMYK2BGR(inkBlack, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0);
    // Black has no colour left: C = M = Y = 0, K = 1 (never 0 / 0).
    float cmyk[4];
    const unsigned char black[3] = {0, 0, 0};
    cv::BGR2CMYK(black, cmyk);
    EXPECT_EQ(cmyk[0], 0);
    EXPECT_EQ(cmyk[1], 0);
    EXPECT_EQ(cmyk[2], 0);
    EXPECT_EQ(cmyk[3], 1);
    for (int b = 0; b < 256; b += 15)
        for (int g = 0; g < 256; g += 15)
            for (int r = 0; r < 256; r += 15) {
                const unsigned char bgr[3] = {uchar(b), uchar(g), uchar(r)};
                cv::BGR2CMYK(bgr, cmyk);
                for (float v : cmyk) {
                    // The small margin admits float rounding at the ends of the 0..1 range.
                    EXPECT_GE(v, -1e-6f);
                    EXPECT_LE(v, 1 + 1e-6f);
                }
                cv::CMYK2BGR(cmyk, out);
                // Unlike the other spaces, CMYK must restore the exact bytes.
                for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], bgr[k]) << b << "," << g << "," << r;
            }
}

TEST(ColourConv, RgbWrappersMatchTheArrayForms) {
    // Three different values, so that swapped channels show up as a mismatch.
    const unsigned char r = 200, g = 120, b = 40;
    const unsigned char bgr[3] = {b, g, r};
    // Four floats for CMYK; the other spaces use the first three.
    float a[4], w[4];
    unsigned char o1[3], o2[3], rr, gg, bb;

    cv::BGR2HSL(bgr, a);
    cv::RGB2HSL(r, g, b, &w[0], &w[1], &w[2]);
    // Exact equality of floats: a wrapper that computes in its own way, even with a tiny rounding
    // difference, fails.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], w[k]);
    cv::HSL2BGR(a, o1);
    cv::HSL2RGB(a[0], a[1], a[2], &rr, &gg, &bb);
    // The array form stores blue first, so index 0 pairs with bb and index 2 with rr.
    EXPECT_EQ(o1[0], bb);
    EXPECT_EQ(o1[1], gg);
    EXPECT_EQ(o1[2], rr);

    cv::BGR2HSB(bgr, a);
    cv::RGB2HSB(r, g, b, &w[0], &w[1], &w[2]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], w[k]);
    cv::HSB2BGR(a, o1);
    cv::HSB2RGB(a[0], a[1], a[2], &rr, &gg, &bb);
    EXPECT_EQ(o1[0], bb);
    EXPECT_EQ(o1[2], rr);

    cv::BGR2Lab(bgr, a);
    cv::RGB2Lab(r, g, b, &w[0], &w[1], &w[2]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], w[k]);
    cv::Lab2BGR(a, o1);
    cv::Lab2RGB(a[0], a[1], a[2], &rr, &gg, &bb);
    EXPECT_EQ(o1[0], bb);
    EXPECT_EQ(o1[1], gg);

    cv::BGR2CMYK(bgr, a);
    cv::RGB2CMYK(r, g, b, &w[0], &w[1], &w[2], &w[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], w[k]);
    cv::CMYK2BGR(a, o2);
    cv::CMYK2RGB(a[0], a[1], a[2], a[3], &rr, &gg, &bb);
    EXPECT_EQ(o2[0], bb);
    EXPECT_EQ(o2[1], gg);
    EXPECT_EQ(o2[2], rr);
}
