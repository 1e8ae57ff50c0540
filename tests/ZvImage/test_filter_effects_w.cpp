// Linear and non-linear picture effects of CfilterEffectW.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "Effects/filterEffectW.h"

namespace {

using Effect = std::function<cv::Mat(cv::Mat)>;

// Wraps each effect as a picture-in, picture-out callable, so one loop can run them all. Lambdas
// fix the extra arguments at small values, and the name labels a failure.
std::vector<std::pair<const char*, Effect>> allEffects() {
    using F = CfilterEffectW;
    return {
        {"blur", F::linearBlurW},
        {"soften", F::linearSoftenW},
        {"gauss3", F::linearGaussBlur3x3W},
        {"gauss5", F::linearGaussBlur5x5W},
        {"sharpen", F::linearSharpenW},
        {"edge", F::linearEdgeW},
        {"emboss", F::linearEmbossW},
        {"noise", [](cv::Mat m) { return F::unlinearNoiceW(m, 30); }},
        {"median", F::unlinearMedianW},
        {"select", [](cv::Mat m) { return F::unlinearSelectBlurW(m, 3, 10); }},
        {"unsharp", [](cv::Mat m) { return F::unlinearUnsharpMaskW(m, 5, 1.0f, 0); }},
        {"erode", [](cv::Mat m) { return F::unlinearErodeW(m, 3); }},
        {"dilate", [](cv::Mat m) { return F::unlinearDilateW(m, 3); }},
        {"contour", F::unlinearContourW},
        {"range", [](cv::Mat m) { return F::unlinearEdgeW(m, 3); }},
        {"jitter", [](cv::Mat m) { return F::unlinearJitterW(m, 3); }},
        {"textblur", [](cv::Mat m) { return F::unlinearTxtBlurW(m, 5); }},
    };
}

// Largest absolute difference over pixels and channels, so 0 means identical. cv::norm rejects
// pictures of unequal size or type, so a comparison through it checks those as well.
double diff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace

TEST(FilterEffectsW, EmptyStaysEmptyAndChannelsAreKept) {
    cv::Mat grey(20, 24, CV_8UC1), colour(20, 24, CV_8UC3);
    cv::randu(grey, 0, 255);
    cv::randu(colour, 0, 255);
    // Deep copies are needed here: a cv::Mat passed by value still shares its pixels with the
    // caller, so an effect working in place would alter grey or colour themselves.
    const cv::Mat greyBefore = grey.clone(), colourBefore = colour.clone();
    for (const auto& [name, f] : allEffects()) {
        EXPECT_TRUE(f(cv::Mat()).empty()) << name;
        EXPECT_EQ(f(grey).type(), CV_8UC1) << name;
        EXPECT_EQ(f(colour).type(), CV_8UC3) << name;
    }
    EXPECT_EQ(diff(grey, greyBefore), 0);  // inputs never written
    EXPECT_EQ(diff(colour, colourBefore), 0);
}

TEST(FilterEffectsW, UniformPictures) {
    using F = CfilterEffectW;
    // In the 1 x 1 picture every neighbour a window asks for comes from the border handling, which
    // must neither fail nor darken the result.
    for (cv::Size s : {cv::Size(12, 9), cv::Size(1, 1)}) {
        const cv::Mat u(s, CV_8UC3, cv::Scalar(90, 140, 200));
        for (auto f : {F::linearBlurW, F::linearSoftenW, F::linearGaussBlur3x3W, F::linearGaussBlur5x5W,
                       F::linearSharpenW, F::unlinearMedianW})
            EXPECT_EQ(diff(f(u), u), 0);
        // With no differences the edge response is 0, and its complement is 255; emboss likewise
        // yields a difference of 0 plus its offset of 127.
        EXPECT_EQ(diff(F::linearEdgeW(u), cv::Mat(s, CV_8UC3, cv::Scalar::all(255))), 0);
        EXPECT_EQ(diff(F::linearEmbossW(u), cv::Mat(s, CV_8UC3, cv::Scalar::all(127))), 0);
        EXPECT_EQ(diff(F::unlinearSelectBlurW(u, 3, 10), u), 0);
        EXPECT_EQ(diff(F::unlinearUnsharpMaskW(u, 5, 2.0f, 0), u), 0);
        EXPECT_EQ(diff(F::unlinearErodeW(u, 5), u), 0);
        EXPECT_EQ(diff(F::unlinearDilateW(u, 5), u), 0);
        EXPECT_EQ(diff(F::unlinearTxtBlurW(u, 5), u), 0);
    }
    const cv::Mat g(10, 10, CV_8UC1, cv::Scalar(77));
    EXPECT_EQ(diff(F::linearEmbossW(g), cv::Mat(10, 10, CV_8UC1, cv::Scalar(127))), 0);
}

TEST(FilterEffectsW, KernelsAreCorrelationsWithAMirroredBorder) {
    using F = CfilterEffectW;
    cv::Mat dot(3, 3, CV_8UC1, cv::Scalar(0));
    dot.at<uchar>(1, 1) = 160;
    const cv::Mat soft = F::linearSoftenW(dot);
    EXPECT_EQ(soft.at<uchar>(1, 1), 80);
    // The four corner weights together make 1/4, and 160 / 4 = 40. A border that repeated the edge
    // pixels would bring the dot into only one corner of this window.
    EXPECT_EQ(soft.at<uchar>(0, 0), 40);  // the centre mirrored into four corners of the window
    cv::Mat big(7, 7, CV_8UC1, cv::Scalar(0));
    big.at<uchar>(3, 3) = 100;
    const cv::Mat edge = F::linearEdgeW(big);
    EXPECT_EQ(edge.at<uchar>(3, 3), 255);  // -800 clamps to 0, complemented
    // Straight and diagonal neighbours alike see the dot with weight 1: 255 - 100 = 155.
    for (cv::Point n : {cv::Point(2, 2), cv::Point(3, 2), cv::Point(4, 4), cv::Point(2, 3)})
        EXPECT_EQ(edge.at<uchar>(n), 155);
    EXPECT_EQ(edge.at<uchar>(0, 0), 255);
    EXPECT_EQ(F::linearSharpenW(big).at<uchar>(3, 3), 214);  // 100 * 2.142857

    // Emboss: upper-right minus lower-left, offset after the clamp.
    cv::Mat ramp(5, 5, CV_8UC1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ramp.at<uchar>(y, x) = static_cast<uchar>(10 * x);
    const cv::Mat emb = F::linearEmbossW(ramp);
    // The ramp rises 10 a column, so at column 2 the upper right holds 30 and the lower left 10, a
    // difference of 20.
    EXPECT_EQ(emb.at<uchar>(2, 2), 127 + 20);
    const cv::Mat flipped = F::linearEmbossW(255 - ramp);
    // Here the difference is 225 - 245 = -20. Adding the offset before clamping would give 107
    // instead of 127.
    EXPECT_EQ(flipped.at<uchar>(2, 2), 127);  // the darker side: clamped to 0 before the offset
}

TEST(FilterEffectsW, ContourAndLocalRange) {
    using F = CfilterEffectW;
    const cv::Mat u(8, 9, CV_8UC3, cv::Scalar(40, 50, 60));
    const cv::Mat c = F::unlinearContourW(u);
    EXPECT_EQ(c.at<cv::Vec3b>(4, 4), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.at<cv::Vec3b>(0, 4), cv::Vec3b(40, 50, 60));  // the frame keeps its values
    // Two rows leave no pixel inside the one-pixel frame, so the whole picture must come back as
    // it was.
    cv::Mat thin(2, 9, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(diff(F::unlinearContourW(thin), thin), 0);
    cv::Mat step(6, 6, CV_8UC1, cv::Scalar(50));
    step.at<uchar>(2, 3) = 90;
    // The rise of 90 - 50 = 40 is subtracted from white. Only a brighter neighbour counts, which
    // is why the bright pixel itself stays at 255.
    EXPECT_EQ(F::unlinearContourW(step).at<uchar>(2, 2), 255 - 40);  // next to a brighter pixel
    EXPECT_EQ(F::unlinearContourW(step).at<uchar>(2, 3), 255);        // the bright one itself

    const cv::Mat r5 = F::unlinearEdgeW(u, 5);
    EXPECT_EQ(r5.at<cv::Vec3b>(4, 4), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(r5.at<cv::Vec3b>(1, 4), cv::Vec3b(40, 50, 60));  // frame of 5 / 2
    // Window 1 has a frame of 1 / 2 = 0, so even the corner is computed, and the range of a single
    // pixel is 0, shown as 255. Size 0 gives black instead, while a negative size returns the
    // input.
    EXPECT_EQ(F::unlinearEdgeW(u, 1).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(F::unlinearEdgeW(u, 0).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(diff(F::unlinearEdgeW(u, -3), u), 0);
    // Even windows reach one pixel less before than after.
    cv::Mat dotted(9, 9, CV_8UC1, cv::Scalar(100));
    dotted.at<uchar>(4, 4) = 160;
    // The dot in row 4 is therefore seen from rows 2 to 5, where the range is 160 - 100 = 60. Row
    // 6 starts its window at 5 and misses it; row 7 would need row 9, past the last row 8.
    const cv::Mat r4 = F::unlinearEdgeW(dotted, 4);
    // The window of (y, x) holds rows y - 1 .. y + 2 and the same columns.
    EXPECT_EQ(r4.at<uchar>(2, 2), 255 - 60);
    EXPECT_EQ(r4.at<uchar>(3, 3), 255 - 60);
    EXPECT_EQ(r4.at<uchar>(5, 5), 255 - 60);
    EXPECT_EQ(r4.at<uchar>(6, 6), 255);
    EXPECT_EQ(r4.at<uchar>(7, 7), 100);  // in the frame
}

TEST(FilterEffectsW, NoiseAndJitterProperties) {
    using F = CfilterEffectW;
    cv::Mat m(30, 40, CV_8UC3, cv::Scalar(100, 120, 140));
    // Gives each column its own colour, so the jitter check below can tell how far sideways a
    // pixel moved. Values stay within 100 to 179, leaving room for noise of 20 either way without
    // clamping.
    for (int x = 0; x < 40; ++x) m.col(x) += cv::Scalar::all(x);
    EXPECT_EQ(diff(F::unlinearNoiceW(m, 0), m), 0);
    EXPECT_EQ(diff(F::unlinearJitterW(m, 0), m), 0);
    std::srand(7);
    const cv::Mat noisy = F::unlinearNoiceW(m, 40);
    // Strength 40 is the full width of the noise, at most 20 up or down.
    EXPECT_LE(diff(noisy, m), 20);
    int channelsDiffer = 0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const cv::Vec3b d = noisy.at<cv::Vec3b>(y, x), o = m.at<cv::Vec3b>(y, x);
            // Counts pixels whose first two channels moved by different amounts. One offset shared
            // by all channels would leave the count at 0.
            if (d[0] - o[0] != d[1] - o[1]) ++channelsDiffer;
        }
    EXPECT_GT(channelsDiffer, m.rows * m.cols / 2);
    // Repeating the result relies on the effect drawing from std::rand, in the same order each
    // run.
    std::srand(7);
    const cv::Mat again = F::unlinearNoiceW(m, 40);
    EXPECT_EQ(diff(noisy, again), 0);  // a caller's srand makes it repeat

    const cv::Mat j = F::unlinearJitterW(m, 3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            bool found = false;
            // Looks for the output colour among input pixels at most 3 rows and columns away. Rows
            // are alike, so only the sideways distance is really tested.
            for (int dy = -3; dy <= 3 && !found; ++dy)
                for (int dx = -3; dx <= 3 && !found; ++dx) {
                    const int sy = y + dy, sx = x + dx;
                    if (sy >= 0 && sy < m.rows && sx >= 0 && sx < m.cols && m.at<cv::Vec3b>(sy, sx) == j.at<cv::Vec3b>(y, x))
                        found = true;
                }
            ASSERT_TRUE(found) << y << "," << x;
        }
}

TEST(FilterEffectsW, SelectiveBlurUnsharpAndTextBlur) {
    using F = CfilterEffectW;
    cv::Mat m(20, 20, CV_8UC3);
    cv::randu(m, 0, 255);
    EXPECT_EQ(diff(F::unlinearSelectBlurW(m, 1, 1), m), 0);  // only pixels equal to their mean change
    cv::Mat mean;
    cv::blur(m, mean, cv::Size(5, 5));
    // No 8-bit difference reaches 256, so the limit lets every pixel through. The match with
    // cv::blur also pins the window: a first argument of 1 means 5 x 5, with the same border
    // handling.
    EXPECT_EQ(diff(F::unlinearSelectBlurW(m, 1, 256), mean), 0);  // every pixel takes its mean
    // For unsharp the threshold works the other way: differences below it are left alone, so 256
    // switches the effect off.
    EXPECT_EQ(diff(F::unlinearUnsharpMaskW(m, 5, 3.0f, 256), m), 0);

    cv::Mat edge(10, 20, CV_8UC1, cv::Scalar(60));
    edge.colRange(10, 20).setTo(180);
    // Blurring lifts column 9 above 60 and lowers column 10 below 180, and sharpening pushes each
    // away from its blurred value. Both levels leave headroom, so clamping cannot hide the
    // overshoot.
    const cv::Mat sharp = F::unlinearUnsharpMaskW(edge, 5, 1.0f, 0);
    EXPECT_LT(sharp.at<uchar>(5, 9), 60);   // overshoot on both sides of the step
    EXPECT_GT(sharp.at<uchar>(5, 10), 180);

    cv::Mat page(60, 80, CV_8UC1, cv::Scalar(240));
    // Both corners are included, so the stroke covers columns 30 to 50 and rows 28 to 30. The
    // point (29, 40) checked below is its middle, and column 60 lies ten columns past its end.
    cv::rectangle(page, {30, 28}, {50, 30}, cv::Scalar(20), cv::FILLED);
    const cv::Mat tb = F::unlinearTxtBlurW(page, 5);
    EXPECT_NE(tb.at<uchar>(29, 40), 20);          // the stroke is blurred
    EXPECT_EQ(tb.at<uchar>(5, 5), 240);           // far from it: untouched
    EXPECT_EQ(tb.at<uchar>(29, 60), 240);
    EXPECT_EQ(diff(F::unlinearTxtBlurW(page, 0), page), 0);
}
