// Shadow and highlight correction, dehazing, guided filters, colour-cast
// balance, diffusion inpainting and background flattening.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "Repair/BlockDehazeSettings.h"
#include "Repair/ImageRepair.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Only width, height and channel count go along with the pixel pointer, no row step, so m must be
// continuous. The matrices passed here are freshly allocated whole pictures, never regions of a
// larger one.
KImage* toHandle(const cv::Mat& m) {
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

// The matrix is only a header over the handle's own pixels: it shows later changes to them and
// must not be read after the handle is released. The type has to match the handle's channel count,
// and the row step comes from the handle because rows may be padded.
cv::Mat view(KImage* h, int type) { return cv::Mat(h->height, h->width, type, yktGetImageData(h), yktGetWidthStep(h)); }

// A page with text bars under light falling off to the right.
cv::Mat gradientPage(cv::Size s) {
    // The light factor falls from 1.0 at the left edge to just above 0.4 at the right. At width
    // 640 and x = 320 it is 0.7, so the blue value 200 becomes 140 and the red value 230 becomes
    // 161.
    cv::Mat m(s, CV_8UC3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double f = 1.0 - 0.6 * x / s.width;
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(200 * f), cv::saturate_cast<uchar>(215 * f),
                                               cv::saturate_cast<uchar>(230 * f));
        }
    // The height must be at least 10, or the step height / 10 is 0 and the loop does not end. At
    // height 480 the bars start at rows 96, 144 and so on to 336, so rows near the top stay plain
    // paper and can be sampled. Both rectangle corners are inclusive, which makes a bar four rows
    // high.
    for (int y = s.height / 5; y < s.height * 4 / 5; y += s.height / 10)
        cv::rectangle(m, {s.width / 8, y}, {s.width * 7 / 8, y + 3}, cv::Scalar(40, 40, 50), cv::FILLED);
    return m;
}

// The correction written out step by step, without tables.
cv::Mat referenceShadowHighlight(const cv::Mat& in, int shadow, int highlight) {
    // The darkness map holds the smallest of the three channels, so a strongly coloured pixel
    // counts as dark even when one channel is bright.
    cv::Mat dark(in.size(), CV_8UC1);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            const cv::Vec3b p = in.at<cv::Vec3b>(y, x);
            dark.at<uchar>(y, x) = std::min({p[0], p[1], p[2]});
        }
    // The statistics are taken on a map 40 pixels wide whatever the input size, which is what lets
    // the pixel counts below be fixed numbers. A 640 x 480 page reduces to 40 x 30 = 1,200 pixels,
    // a 400 x 400 one to 1,600.
    const float scale = 40.0f / dark.cols;
    cv::Mat reduced, s;
    cv::resize(dark, reduced, cv::Size(40, static_cast<int>(dark.rows * scale)), 0, 0, cv::INTER_CUBIC);
    cv::bilateralFilter(reduced, s, 2, 4.0, 1.0);
    std::vector<float> counter(256, 0.0f);
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.cols; ++x) counter[s.at<uchar>(y, x)] += 1.0f;
    // H becomes the highest level that has more than 480 reduced pixels at or above it. The scan
    // stops at 1, so H is never 0 and the division by H below is defined. If the threshold is not
    // passed, H stays 255.
    int H = 255, c = 0;
    for (int k = 255; k >= 1; --k)
        if ((c = static_cast<int>(c + counter[k])) > 480) {
            H = k;
            break;
        }
    // L is searched from the dark end, strictly below H, and needs more than 640 pixels. On an
    // even picture all pixels sit at H, so the search finds nothing and L stays 0.
    int L = 0;
    c = 0;
    for (int k = 0; k < H; ++k)
        if ((c = static_cast<int>(c + counter[k])) > 640) {
            L = k;
            break;
        }
    cv::Mat big;
    cv::resize(s, big, in.size(), 0, 0, cv::INTER_CUBIC);
    // L = 0 would divide by zero, so the ratio takes 4, which is also the upper limit of the clamp
    // below. Uniform 128 gives 4 * 255 / 128 = 7.97, clamped back to 4.
    float r = L == 0 ? 4.0f : static_cast<float>(H) / L;
    r = static_cast<float>(r * (255.0 / H));
    r = std::max(0.1f, std::min(r, 4.0f));
    // The ratio enters squared, so at r = 4 a shadow amount of 50 gives k1 = 1 + 50 * 0.001 * 16 =
    // 1.8, while at r = 1 it gives only 1.05.
    const float k1 = static_cast<float>(1.0 + static_cast<float>(shadow) * 0.001 * r * r);
    const float k2 = static_cast<float>(static_cast<float>(highlight) * 0.006);
    // The gain falls linearly from k1 at darkness 0 towards 1 at 256, so dark areas are lifted
    // most and white is barely touched.
    const float step = static_cast<float>((k1 - 1.0) / 256.0);
    cv::Mat out = in.clone();
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            // Gain and subtraction depend on the smoothed, enlarged map and not on the pixel's own
            // value, so fine detail such as text is scaled together with its surroundings.
            const int d = big.at<uchar>(y, x);
            for (int ch = 0; ch < 3; ++ch) {
                uchar& p = out.at<cv::Vec3b>(y, x)[ch];
                // Lift and highlight reduction are combined before the single rounding and
                // clamping. For level 128 with amounts 50 and 30 this is 128 * 1.4 - 128 * 0.18 =
                // 156.16, stored as 156.
                p = cv::saturate_cast<uchar>(p * (k1 - d * step) - d * k2);
            }
        }
    return out;
}

// This is the largest absolute difference over all pixels and channels, so 0 means identical.
// cv::norm throws if sizes or types differ, so a comparison also checks those.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace

// --- shadows and highlights -------------------------------------------------

TEST(ShadowHighlight, EntryExactLevels) {
    struct Case {
        int level, shadow, highlight, channels, expect;
    };
    // The third row shows that clamping comes last: 255 * 1.00625 - 61.2 = 195.39 gives 195,
    // whereas clamping the lifted value to 255 first would give 194.
    const Case cases[] = {
        {255, 100, 0, 3, 255},  // gain 1.00625, saturates
        {255, 0, 40, 3, 194},   // 255 - 255 * 0.24
        {255, 100, 40, 3, 195},
        {128, 50, 30, 3, 156},  // H 128, L 0, r 4, gain 1.4
        {128, 50, 30, 1, 156},  // a grey picture is its own dark map
    };
    for (const Case& c : cases) {
        cv::Mat m(400, 400, CV_8UC(c.channels), cv::Scalar::all(c.level));
        KImage* h = toHandle(m);
        KImage* out = yktShadowHighlight(h, c.shadow, c.highlight);
        ASSERT_NE(out, nullptr);
        const cv::Mat v = view(out, CV_8UC(c.channels));
        double lo, hi;
        // minMaxLoc accepts a single channel only, so the channels are laid side by side first.
        // With minimum and maximum both equal to the expected level, the whole picture is covered.
        cv::minMaxLoc(v.reshape(1), &lo, &hi);
        EXPECT_EQ(lo, c.expect) << c.level << " " << c.shadow << " " << c.highlight;
        EXPECT_EQ(hi, c.expect);
        // The input handle shows the corrected pixels, and survives the result.
        EXPECT_EQ(maxDiff(view(h, CV_8UC(c.channels)), v), 0);
        // The result is released before the input is read again, so a result that owned the
        // input's pixels would show up in the next line.
        yktReleaseImage(&out);
        EXPECT_EQ(view(h, CV_8UC(c.channels)).at<uchar>(0, 0), c.expect);
        yktReleaseImage(&h);
    }
}

TEST(ShadowHighlight, ZeroAmountsChangeNothingAndAGradientPageMatchesTheSteps) {
    const cv::Mat page = gradientPage({640, 480});
    cv::Mat same = page.clone();
    CImageRepair::shadowHighlight(same, 0, 0, 7);
    EXPECT_EQ(maxDiff(same, page), 0);

    cv::Mat ours = page.clone();
    EXPECT_EQ(CImageRepair::shadowHighlight(ours, 60, 20, 7), 1);
    // One level of slack allows for rounding differences between the direct formula and the
    // implementation.
    EXPECT_LE(maxDiff(ours, referenceShadowHighlight(page, 60, 20)), 1);
    // The dim right side is lifted more than the bright left side.
    const cv::Vec3b leftBefore = page.at<cv::Vec3b>(5, 5), rightBefore = page.at<cv::Vec3b>(5, 634);
    // Row 5 lies above the first text bar, so both samples are paper: red is about 229 on the left
    // and 93 on the right before the correction.
    const cv::Vec3b leftAfter = ours.at<cv::Vec3b>(5, 5), rightAfter = ours.at<cv::Vec3b>(5, 634);
    // The uchar values are promoted to int before subtracting, so a pixel that became darker gives
    // a negative lift and does not wrap around.
    EXPECT_GT(rightAfter[2] - rightBefore[2], leftAfter[2] - leftBefore[2]);

    // The fourth argument has no effect.
    cv::Mat other = page.clone();
    CImageRepair::shadowHighlight(other, 60, 20, -3);
    EXPECT_EQ(maxDiff(other, ours), 0);
}

TEST(ShadowHighlight, OddPictures) {
    // Much wider than high: the reduced map keeps one row, no exception, and
    // with at most 480 reduced pixels H stays 255 (white stays as the table says).
    cv::Mat wide(10, 2000, CV_8UC3, cv::Scalar::all(255));
    // The reduced height would be 10 * 40 / 2000 = 0.2, which truncates to 0 rows; a resize to
    // that size would throw.
    EXPECT_EQ(CImageRepair::shadowHighlight(wide, 0, 40, 7), 1);
    EXPECT_EQ(wide.at<cv::Vec3b>(5, 1000), cv::Vec3b(194, 194, 194));

    // Handles hold one or three channels; a four-channel matrix is refused.
    cv::Mat four(20, 20, CV_8UC4, cv::Scalar::all(90));
    EXPECT_EQ(CImageRepair::shadowHighlight(four, 50, 50, 7), 0);
    EXPECT_EQ(four.at<cv::Vec4b>(3, 3), cv::Vec4b(90, 90, 90, 90));
    EXPECT_EQ(yktShadowHighlight(nullptr, 50, 50), nullptr);

    cv::Mat dark(3, 3, CV_8UC1, cv::Scalar(4));
    // The output is prefilled with 4 and has another size than the input, so either a write or a
    // reallocation before the refusal would be noticed.
    EXPECT_EQ(CImageRepair::findDarkImg(four, dark), 0);
    EXPECT_EQ(dark.at<uchar>(0, 0), 4);  // untouched
}

TEST(ShadowHighlight, VariantWithMeanStrength) {
    cv::Mat m(60, 80, CV_8UC3, cv::Scalar::all(100));
    // Mean 100: r = 1; k1 = 1 + 50 * 0.01 = 1.5; level 100 gain 1.5 - 100 * 0.5 / 150.
    EXPECT_EQ(CImageRepair::shadowHighlight1(m, 50, 40, 0), 1);
    // The gain is 1.5 - 0.3333 = 1.1667, so 100 becomes 117. The highlight amount 40 has no part
    // in the expected value at this level.
    EXPECT_EQ(m.at<cv::Vec3b>(30, 40)[0], cv::saturate_cast<uchar>((1.5f - 100 * (0.5f / 150)) * 100));
    cv::Mat black(60, 80, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(CImageRepair::shadowHighlight1(black, 50, 40, 0), 1);  // mean 0: r 1.1, black stays black
    EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
}

// --- background flattening -------------------------------------------------

TEST(BackgroundFlattening, HalfTheMeanOnEvenLight) {
    cv::Mat m(100, 70, CV_8UC3, cv::Scalar::all(100));
    // The call replaces the matrix it is given, type included. The type is therefore asserted
    // before the picture is read as single bytes; going on with a three-channel matrix would
    // misread it.
    CImageRepair::testX(m, 32);
    ASSERT_EQ(m.type(), CV_8UC1);  // three channels come back as one
    ASSERT_EQ(m.size(), cv::Size(70, 100));
    double lo, hi;
    cv::minMaxLoc(m, &lo, &hi);
    EXPECT_EQ(lo, 50);
    EXPECT_EQ(hi, 50);

    // Uneven light flattens: both halves end near the same level.
    cv::Mat page = gradientPage({320, 240});
    CImageRepair::testX(page, 32);
    // Before flattening, blue is 196 at column 10 and 88 at column 300. Row 2 is above the text
    // bars, so only the light differs between the two samples.
    EXPECT_NEAR(page.at<uchar>(2, 10), page.at<uchar>(2, 300), 12);

    cv::Mat keep(10, 10, CV_8UC1, cv::Scalar(7));
    // A size of 0 must leave the picture as it is.
    CImageRepair::testX(keep, 0);
    EXPECT_EQ(keep.at<uchar>(0, 0), 7);
}

// --- dark-channel dehazing -------------------------------------------------

TEST(Dehaze, WindowedMinimumMatchesTheDirectForm) {
    cv::Mat dark(23, 31, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(dark, cv::RNG::UNIFORM, 0, 256);
    // The sizes cover odd and even values as well as 40, which exceeds both sides of the 23 x 31
    // map. Integer division pairs them up: 3 and 4 both give radius 1, and 8 gives 3.
    for (int ksize : {1, 2, 3, 4, 5, 8, 15, 40}) {
        const int r = (ksize - 1) / 2;
        cv::Mat direct(dark.size(), CV_8UC1, cv::Scalar(0));
        for (int i = 0; i < dark.rows; ++i)
            for (int j = 0; j < dark.cols; ++j) {
                // The window is half open, from i - r up to but not including i + r, so it is one
                // pixel short on the far side. With ksize 5 the radius is 2 and row 10 looks at
                // rows 8 to 11.
                const int y0 = std::max(0, i - r), y1 = std::min(dark.rows, i + r);
                const int x0 = std::max(0, j - r), x1 = std::min(dark.cols, j + r);
                // Only radius 0, from ksize 1 and 2, gives an empty window. The expected value
                // then stays at the initial 0 and does not fall back to the pixel itself.
                if (y1 <= y0 || x1 <= x0) continue;
                double lo;
                cv::minMaxLoc(dark(cv::Range(y0, y1), cv::Range(x0, x1)), &lo);
                direct.at<uchar>(i, j) = static_cast<uchar>(lo);
            }
        EXPECT_EQ(maxDiff(CImageRepair::minValueSmoothing(dark, ksize), direct), 0) << ksize;
    }
    // A three-channel input is refused with an empty matrix, not an exception.
    EXPECT_TRUE(CImageRepair::minValueSmoothing(cv::Mat(4, 4, CV_8UC3), 5).empty());
}

TEST(Dehaze, AtmosphericLight) {
    // 2,000 pixels: the two largest dark values are the candidates; the
    // brighter picture pixel of the two wins.
    cv::Mat dark(40, 50, CV_8UC1, cv::Scalar(10));
    cv::Mat picture(40, 50, CV_8UC3, cv::Scalar(20, 20, 20));
    dark.at<uchar>(3, 4) = 200;
    dark.at<uchar>(30, 40) = 199;
    dark.at<uchar>(20, 20) = 150;
    picture.at<cv::Vec3b>(3, 4) = cv::Vec3b(90, 100, 110);
    picture.at<cv::Vec3b>(30, 40) = cv::Vec3b(210, 220, 230);
    picture.at<cv::Vec3b>(20, 20) = cv::Vec3b(250, 250, 250);  // not among the top two
    // The light comes back as ints in the picture's channel order, blue first, which is the order
    // delFog takes it in.
    EXPECT_EQ(CImageRepair::getatmospheric_light(dark, picture, 15), (std::vector<int>{210, 220, 230}));

    // Fewer than 1,000 pixels, or a black picture: still one candidate.
    cv::Mat smallDark(10, 10, CV_8UC1, cv::Scalar(0)), smallPic(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    smallDark.at<uchar>(7, 2) = 9;
    smallPic.at<cv::Vec3b>(7, 2) = cv::Vec3b(1, 2, 3);
    EXPECT_EQ(CImageRepair::getatmospheric_light(smallDark, smallPic, 15), (std::vector<int>{1, 2, 3}));
    // All dark values tie at 0 here, so whichever pixel is picked, the light must be 0 in all
    // three channels.
    cv::Mat blackDark(40, 50, CV_8UC1, cv::Scalar(0)), black(40, 50, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(CImageRepair::getatmospheric_light(blackDark, black, 15), (std::vector<int>{0, 0, 0}));
}

TEST(Dehaze, RecoveryFrameAndTransmissionFloor) {
    cv::Mat picture(20, 30, CV_8UC3, cv::Scalar(100, 120, 140));
    int light[3] = {200, 210, 220};
    cv::Mat ones(20, 30, CV_32FC1, cv::Scalar(1.0f));
    // Recovery computes (I - A) / t + A per channel, so a transmission of 1 must give the input
    // back exactly inside the frame.
    const cv::Mat kept = CImageRepair::delFog(picture, ones, light, 5);
    EXPECT_EQ(kept.at<cv::Vec3b>(10, 10), cv::Vec3b(100, 120, 140));
    // For size 5 the frame is two pixels wide, so rows 0 and 1 are black and so are columns 28 and
    // 29 of 30. The pixel at (2, 2) is the first one that is kept.
    EXPECT_EQ(kept.at<cv::Vec3b>(1, 10), cv::Vec3b(0, 0, 0));   // frame of (5 - 1) / 2
    EXPECT_EQ(kept.at<cv::Vec3b>(10, 28), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(kept.at<cv::Vec3b>(2, 2), cv::Vec3b(100, 120, 140));
    EXPECT_EQ(maxDiff(CImageRepair::delFog(picture, ones, light, 1), picture), 0);  // no frame

    cv::Mat thin(20, 30, CV_32FC1, cv::Scalar(0.02f));
    const cv::Mat lifted = CImageRepair::delFog(picture, thin, light, 1);
    // t raised to 0.1: (100 - 200) / 0.1 + 200 < 0 -> 0; with I near A it stays near A.
    EXPECT_EQ(lifted.at<cv::Vec3b>(0, 0)[0], 0);
    cv::Mat near(20, 30, CV_8UC3, cv::Scalar(199, 209, 219));
    // Each channel is one level below the light, and dividing by 0.1 makes that ten: (199 - 200) /
    // 0.1 + 200 = 190.
    EXPECT_EQ(CImageRepair::delFog(near, thin, light, 1).at<cv::Vec3b>(0, 0), cv::Vec3b(190, 200, 210));

    cv::Mat unchanged = picture.clone();
    EXPECT_EQ(CImageRepair::calculateTransmissivity(unchanged), 1);
    EXPECT_EQ(maxDiff(unchanged, picture), 0);
}

TEST(Dehaze, WholePassClearsAHazyPicture) {
    // A textured scene under a bright veil: dehazing deepens its dark channel.
    cv::Mat scene(120, 160, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(scene, cv::RNG::UNIFORM, 0, 160);
    cv::GaussianBlur(scene, scene, cv::Size(7, 7), 0);
    cv::Mat hazy;
    // Half of the 230 veil adds 115, so no hazy pixel is darker than 115 and the dark channel has
    // plenty of room to fall.
    cv::addWeighted(scene, 0.5, cv::Mat(scene.size(), CV_8UC3, cv::Scalar::all(230)), 0.5, 0, hazy);
    const int k = 3;
    // The four steps depend on each other in this order: dark map, light from the map,
    // transmission from both, then recovery. The same k is used throughout, and light must outlive
    // the last two calls because they get a bare pointer to its data.
    cv::Mat dark = CImageRepair::Producedarkimg(hazy, k);
    std::vector<int> light = CImageRepair::getatmospheric_light(dark, hazy, k);
    cv::Mat t = CImageRepair::getTransmission_dark(hazy, dark, light.data(), k);
    ASSERT_EQ(t.type(), CV_32FC1);
    cv::Mat clear = CImageRepair::delFog(hazy, t, light.data(), k);
    ASSERT_EQ(clear.size(), hazy.size());
    // For k = 3 delFog leaves a black frame one pixel wide. Measuring five pixels in keeps that
    // frame out of the mean, where it would look like successful dehazing.
    const cv::Rect inner(5, 5, 150, 110);
    cv::Mat before, after;
    CImageRepair::findDarkImg(hazy(inner).clone(), before);
    CImageRepair::findDarkImg(clear(inner).clone(), after);
    EXPECT_LT(cv::mean(after)[0], cv::mean(before)[0] - 20);
}

// --- guided filters ---------------------------------------------------------

TEST(GuidedFilter, ArgumentChecks) {
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(3)), colour(10, 10, CV_8UC3), other(9, 10, CV_8UC1), out;
    struct Case {
        cv::Mat s, g;
        int radius;
        float eps;
        const char* message;
    };
    // The inputs in a row break just the condition whose message it expects. An empty cv::Mat
    // reports one channel, so that row fails on the null data pointer alone.
    const Case cases[] = {
        {grey, grey, 1, 0.1f, "radius >= 2 && epsilon > 0"},
        {grey, grey, 2, 0.0f, "radius >= 2 && epsilon > 0"},
        {colour, grey, 2, 0.1f, "source.data != NULL && source.channels() == 1"},
        {cv::Mat(), grey, 2, 0.1f, "source.data != NULL && source.channels() == 1"},
        {grey, colour, 2, 0.1f, "guided_image.channels() == 1"},
        {grey, other, 2, 0.1f, "source.rows == guided_image.rows && source.cols == guided_image.cols"},
    };
    for (const Case& c : cases) {
        // The copies are headers that share pixels with the table; they give the call non-const
        // matrices although the cases are const.
        cv::Mat s = c.s, g = c.g;
        try {
            guidedFilter(s, g, out, c.radius, c.eps);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            // The error text is the asserted expression itself, so even a change of wording or
            // spacing in guidedFilter's conditions breaks this comparison.
            EXPECT_EQ(e.err, c.message);
            EXPECT_EQ(e.func, "guidedFilter");
        }
    }
}

TEST(GuidedFilter, ConstantsStayAndSelfGuidanceMatchesACopy) {
    cv::Mat flat(20, 20, CV_8UC1, cv::Scalar(77)), out;
    cv::Mat guide(20, 20, CV_8UC1);
    cv::randu(guide, 0, 255);
    // A flat source must come back flat whatever the guide contains. The result is floating point
    // at the source's own scale, so 77 stays 77.0 and is not mapped to 0..1.
    guidedFilter(flat, guide, out, 3, 0.01f);
    EXPECT_LT(maxDiff(out, cv::Mat(20, 20, CV_32FC1, cv::Scalar(77.0f))), 1e-3);

    cv::Mat p(30, 30, CV_32FC1);
    cv::randu(p, 0.0f, 1.0f);
    cv::Mat copy = p.clone(), same, separate;
    // Source and guide are the same object here and equal but separate ones in the next call. Any
    // shortcut for a picture guiding itself has to give exactly the same numbers.
    guidedFilter(p, p, same, 2, 0.001f);
    guidedFilter(p, copy, separate, 2, 0.001f);
    EXPECT_EQ(maxDiff(same, separate), 0);

    cv::Mat uniform(16, 16, CV_8UC3, cv::Scalar(10, 128, 250));
    EXPECT_EQ(maxDiff(CImageRepair::guidedfilter(uniform), uniform), 0);
    // The capture must be started before the call and ended by GetCapturedStdout, or later output
    // would be swallowed. The text is compared byte for byte.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CImageRepair::guidedfilter(cv::Mat()).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "读入图片错误！\n");
}

TEST(GuidedFilter, DoublePrecisionMembersAndTheirArguments) {
    cv::Mat g(12, 12, CV_8UC1), in(12, 12, CV_8UC1);
    cv::randu(g, 0, 255);
    cv::randu(in, 0, 255);
    // The clones have to be taken before any filtering: guidedfilterIn converts both of its
    // arguments to double in place, while testXT must leave its own as bytes.
    cv::Mat g2 = g.clone(), in2 = in.clone();
    const cv::Mat viaTest = CImageRepair::testXT(g2, in2, 4);
    EXPECT_EQ(g2.depth(), CV_8U);
    EXPECT_EQ(in2.depth(), CV_8U);
    const cv::Mat viaIn = CImageRepair::guidedfilterIn(g, in, 4, 0.00001);
    EXPECT_EQ(g.depth(), CV_64F);
    EXPECT_EQ(in.depth(), CV_64F);
    EXPECT_EQ(viaIn.depth(), CV_64F);
    // Exact equality ties the two members together: testXT must behave as guidedfilterIn does with
    // the regularisation 0.00001 passed above.
    EXPECT_EQ(maxDiff(viaIn, viaTest), 0);
    // An edge of the guide survives the smoothing.
    cv::Mat step(20, 20, CV_8UC1, cv::Scalar(20));
    step.colRange(10, 20).setTo(220);
    const cv::Mat kept = CImageRepair::guidedfilter(step);
    // The edge lies between columns 9 and 10. Averaging evenly across it would pull both sides to
    // 120, so the limits 60 and 180 tell a preserved edge from a blurred one.
    EXPECT_LT(kept.at<uchar>(5, 8), 60);
    EXPECT_GT(kept.at<uchar>(5, 11), 180);
}

// --- block dehazing ---------------------------------------------------------

TEST(BlockDehaze, BlockMinimumWithShortenedEdges) {
    cv::Mat m(10, 10, CV_8UC3);
    // Blue runs from 100 to 199 and stays below the constant 220 and 250, so the blue channel
    // alone decides the minimum.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(100 + y * 10 + x, 220, 250);
    // The IplImage is a header over m's pixels: m must outlive it and it is not released. The
    // image MinFilter returns belongs to the caller.
    IplImage hdr = cvIplImage(m);
    IplImage* d = MinFilter(&hdr, 4, 4);
    ASSERT_NE(d, nullptr);
    // dm shares d's pixels, so the checks have to finish before d is released.
    const cv::Mat dm = cv::cvarrToMat(d);
    // Blocks start at 0, 4, 8; each holds its top-left value (the minimum).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(dm.at<uchar>(y, x), 100 + (y / 4) * 40 + (x / 4) * 4) << y << "," << x;
    cvReleaseImage(&d);
    EXPECT_EQ(MinFilter(&hdr, 0, 4), nullptr);
    EXPECT_EQ(MinFilter(nullptr, 4, 4), nullptr);
}

TEST(BlockDehaze, BlackAndWhiteAndNoFilesWritten) {
    // A default-constructed directory iterator marks the end, so this counts the entries of the
    // working directory. The second count must match it.
    const auto before = std::distance(std::filesystem::directory_iterator("."), {});
    cv::Mat black(40, 60, CV_8UC3, cv::Scalar::all(0)), white(40, 60, CV_8UC3, cv::Scalar::all(255));
    IplImage bh = cvIplImage(black), wh = cvIplImage(white);
    IplImage* r = CImageRepair::quw(&bh, 16, 1.0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(maxDiff(cv::cvarrToMat(r), black), 0);
    cvReleaseImage(&r);
    // White is the hard case: (255 - 255) / 255 makes the transmission 0, and yet the picture must
    // come back white.
    r = CImageRepair::quw(&wh, 16, 1.0);
    EXPECT_EQ(maxDiff(cv::cvarrToMat(r), white), 0);
    cvReleaseImage(&r);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), before);
    // Where drive letters have no meaning, f: is an ordinary relative name, and a path written
    // beneath it would appear here.
    EXPECT_FALSE(std::filesystem::exists("f:"));
}

TEST(BlockDehaze, FourSquaresAndTheTestEntry) {
    // 1000 x 1000 in four quadrants of different haze; block 500.
    cv::Mat m(1000, 1000, CV_8UC3);
    const cv::Vec3b q[4] = {{60, 80, 100}, {120, 130, 140}, {180, 190, 200}, {30, 40, 50}};
    // Integer division selects the quadrant: 0 upper left, 1 upper right, 2 lower left, 3 lower
    // right.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) m.at<cv::Vec3b>(y, x) = q[(y / 500) * 2 + x / 500];
    IplImage hdr = cvIplImage(m);
    IplImage* d = MinFilter(&hdr, 500, 500);
    const cv::Mat dm = cv::cvarrToMat(d);
    EXPECT_EQ(dm.at<uchar>(10, 10), 60);
    EXPECT_EQ(dm.at<uchar>(10, 990), 120);
    EXPECT_EQ(dm.at<uchar>(990, 10), 180);
    EXPECT_EQ(dm.at<uchar>(990, 990), 30);
    cvReleaseImage(&d);

    IplImage* r = CImageRepair::quw(&hdr, 500, 1.0);
    // Brightest dark value 180 in the lower left quadrant: A = (180, 190, 200),
    // t = (255 - 60) / 255 in the upper left.
    const double t = std::nearbyint(255.0 - 60) / 255.0;
    const cv::Vec3b got = cv::cvarrToMat(r).at<cv::Vec3b>(10, 10);
    EXPECT_EQ(got[0], cv::saturate_cast<uchar>((60 - 180) / t + 180));
    EXPECT_EQ(got[2], cv::saturate_cast<uchar>((100 - 200) / t + 200));
    IplImage* viaTest = CImageRepair::defogTest(&hdr);  // block 500, weight 1.0
    EXPECT_EQ(maxDiff(cv::cvarrToMat(viaTest), cv::cvarrToMat(r)), 0);
    cvReleaseImage(&r);
    cvReleaseImage(&viaTest);

    // The callbacks do nothing while no source is set.
    ASSERT_EQ(src, nullptr);
    on_trackbar1(0);
    on_trackbar2(0);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(w, 1.0);
}

// --- colour cast ------------------------------------------------------------

TEST(ColourCast, GammaTable) {
    cv::Mat m(1, 3, CV_8UC3, cv::Scalar(64, 128, 255));
    cv::Mat same = m.clone();
    CImageRepair::gamaCorrection(same, 1.0f);
    EXPECT_EQ(maxDiff(same, m), 0);
    EXPECT_EQ(CImageRepair::gamaCorrection(m, 0.5f), 1);
    // 255 * sqrt(64 / 255) = 127.75 rounds to 128, while 255 is a fixed point of the curve.
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[0], 128);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[2], 255);
}

TEST(ColourCast, MeasureAndBalances) {
    cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(90));
    // A single channel has no cast to measure: the answer is -1, which lies below any threshold,
    // and the picture is left alone.
    EXPECT_EQ(CImageRepair::detectColorCast(grey, true, 1.5f), -1.0f);
    EXPECT_EQ(grey.at<uchar>(0, 0), 90);

    // Varied content under a strong blue cast: large K, grey world applied.
    cv::Mat scene(60, 80, CV_8UC3);
    cv::RNG rng(9);
    rng.fill(scene, cv::RNG::UNIFORM, 60, 120);
    // forEach may run in parallel, which is fine because the lambda touches only its own pixel.
    // Blue ends up between 150 and 209, against 60 to 119 for the other two channels.
    scene.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[0] = cv::saturate_cast<uchar>(p[0] + 90); });
    // The returned value describes the picture before correction, while scene is corrected in
    // place. That is why k is above 1.5 here and the second measurement below is under it.
    const float k = CImageRepair::detectColorCast(scene, true, 1.5f);
    EXPECT_GT(k, 1.5f);
    const cv::Scalar means = cv::mean(scene);
    EXPECT_NEAR(means[0], means[2], 2.0);
    EXPECT_NEAR(means[1], means[2], 2.0);
    float f = 0, a = 0, b = 0;
    EXPECT_EQ(CImageRepair::colorException(scene, f, a, b), 1);
    EXPECT_LT(f, 1.5f);

    cv::Mat noRed(10, 10, CV_8UC3, cv::Scalar(50, 60, 0));
    // A channel with mean 0 has no finite gain that would balance it, so the call reports 0 and
    // must not change the other channels either.
    EXPECT_EQ(CImageRepair::garyWorldRepairColor(noRed), 0);
    EXPECT_EQ(noRed.at<cv::Vec3b>(0, 0), cv::Vec3b(50, 60, 0));
    cv::Mat equal(10, 10, CV_8UC3, cv::Scalar(70, 70, 70));
    EXPECT_EQ(CImageRepair::garyWorldRepairColor(equal), 1);
    EXPECT_EQ(equal.at<cv::Vec3b>(0, 0), cv::Vec3b(70, 70, 70));

    cv::Mat uniform(10, 10, CV_8UC3, cv::Scalar::all(120));
    EXPECT_EQ(CImageRepair::detectColorCast(uniform, false, 1.5f), 0.0f);  // perfect reflector: gains 1
    EXPECT_EQ(uniform.at<cv::Vec3b>(5, 5), cv::Vec3b(120, 120, 120));
    EXPECT_EQ(CImageRepair::colorException(uniform, f, a, b), 1);
    // With no offset and no spread the ratio would be 0 / 0. A NaN would fail this comparison, so
    // the case needs a defined 0.
    EXPECT_EQ(f, 0.0f);  // neutral and uniform: no cast
    cv::Mat tinted(10, 10, CV_8UC3, cv::Scalar(40, 90, 200));
    CImageRepair::colorException(tinted, f, a, b);
    // The bound accepts a huge finite value as well as infinity, as either can result from an
    // offset divided by no spread.
    EXPECT_GT(f, 1e30f);  // uniform colour: counts as cast

    // White points: a uniform picture has none, so nothing changes.
    cv::Mat plain(10, 10, CV_8UC3, cv::Scalar(30, 100, 170));
    EXPECT_EQ(CImageRepair::autoThresholdRepairColor(plain), 1);
    EXPECT_EQ(plain.at<cv::Vec3b>(2, 2), cv::Vec3b(30, 100, 170));
}

TEST(ColourCast, PerfectReflectorLiftsTheBrightestToWhiteBalance) {
    // A yellowish page: the brightest 2 % define white, the cast is removed.
    cv::Mat page(50, 50, CV_8UC3, cv::Scalar(150, 200, 220));
    // The ink covers 31 x 5 = 155 of 2,500 pixels, so the brightest 2 %, 50 pixels, are all paper.
    // Row 30 is below the bar.
    cv::rectangle(page, {10, 10}, {40, 14}, cv::Scalar(20, 30, 40), cv::FILLED);
    ASSERT_EQ(CImageRepair::perfectRelectorRepairColor(page), 1);
    const cv::Vec3b paper = page.at<cv::Vec3b>(30, 30);
    EXPECT_NEAR(paper[0], paper[2], 1);
    EXPECT_NEAR(paper[1], paper[2], 1);
}

// --- diffusion inpainting ---------------------------------------------------

TEST(Inpaint, FramesAndFlatAreas) {
    cv::Mat m(12, 12, CV_8UC3);
    cv::randu(m, 0, 255);
    const cv::Mat orig = m.clone();
    // Mask 0 marks pixels to fill and non-zero marks pixels to keep.
    cv::Mat keepAll(12, 12, CV_8UC1, cv::Scalar(255)), fillAll(12, 12, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(CImageRepair::RepairImage_TV(m, keepAll, 5), 1);
    EXPECT_EQ(CImageRepair::RepairImage_CDD(m, keepAll, 5), 1);
    EXPECT_EQ(maxDiff(m, orig), 0);
    CImageRepair::RepairImage_TV(m, fillAll, 0);
    EXPECT_EQ(maxDiff(m, orig), 0);
    // Both methods run in turn on the same picture, so the border check below covers the two
    // together.
    CImageRepair::RepairImage_TV(m, fillAll, 3);
    CImageRepair::RepairImage_CDD(m, fillAll, 3);
    for (int i = 0; i < 12; ++i) {  // the outermost rows and columns never change
        EXPECT_EQ(m.at<cv::Vec3b>(0, i), orig.at<cv::Vec3b>(0, i));
        EXPECT_EQ(m.at<cv::Vec3b>(11, i), orig.at<cv::Vec3b>(11, i));
        EXPECT_EQ(m.at<cv::Vec3b>(i, 0), orig.at<cv::Vec3b>(i, 0));
        EXPECT_EQ(m.at<cv::Vec3b>(i, 11), orig.at<cv::Vec3b>(i, 11));
    }

    cv::Mat flat(5, 5, CV_8UC1, cv::Scalar(133));
    cv::Mat centre(5, 5, CV_8UC1, cv::Scalar(1));
    // The kept pixels have mask value 1, which shows that any non-zero value protects a pixel, not
    // just 255.
    centre.at<uchar>(2, 2) = 0;
    CImageRepair::RepairImage_TV(flat, centre, 4);
    EXPECT_EQ(flat.at<uchar>(2, 2), 133);

    // CDD with zero fields around the pixel: the mean of its four neighbours.
    cv::Mat cross(3, 3, CV_8UC1, cv::Scalar(0));
    cross.at<uchar>(1, 0) = 100;
    cross.at<uchar>(1, 2) = 100;
    cross.at<uchar>(0, 1) = 50;
    cross.at<uchar>(2, 1) = 50;
    cross.at<uchar>(1, 1) = 7;
    cv::Mat one(3, 3, CV_8UC1, cv::Scalar(1));
    one.at<uchar>(1, 1) = 0;
    CImageRepair::RepairImage_CDD(cross, one, 1);
    // (100 + 100 + 50 + 50) / 4 = 75; neither the old value 7 nor the zero corners enter the
    // result.
    EXPECT_EQ(cross.at<uchar>(1, 1), 75);
}

TEST(Inpaint, FillsAHoleInASmoothRamp) {
    cv::Mat ramp(40, 40, CV_8UC1);
    // The values run from 60 to 60 + 3 * 39 = 177, so they fit a byte without wrapping.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ramp.at<uchar>(y, x) = static_cast<uchar>(60 + 3 * x);
    const cv::Mat truth = ramp.clone();
    cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(255));
    cv::rectangle(mask, {15, 15}, {24, 24}, cv::Scalar(0), cv::FILLED);
    // The hole is blanked so that no true value is left to start from. It should hold 105 to 132,
    // so an untouched hole would miss both limits below by far.
    ramp.setTo(0, mask == 0);
    cv::Mat tv = ramp.clone(), cdd = ramp.clone();
    // The fill creeps inwards from the rim with each iteration, and the middle of the 10 x 10 hole
    // is five pixels from it, so many passes are needed before it settles.
    CImageRepair::RepairImage_TV(tv, mask, 300);
    CImageRepair::RepairImage_CDD(cdd, mask, 300);
    EXPECT_LT(maxDiff(tv, truth), 20);  // total variation flattens the ramp a little
    EXPECT_LT(maxDiff(cdd, truth), 12);
    // Wrong mask: nothing happens.
    cv::Mat before = ramp.clone();
    CImageRepair::RepairImage_TV(ramp, cv::Mat(3, 3, CV_8UC1, cv::Scalar(0)), 3);
    EXPECT_EQ(maxDiff(ramp, before), 0);
}
