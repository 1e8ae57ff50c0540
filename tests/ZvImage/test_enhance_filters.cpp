// General filters of the enhancement class: homomorphic, Retinex-style
// stretch, local contrast, guided filter, equalisation and calibration.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/EnhanceTables.h"
#include "Enhancement/newColorEnhance.h"

namespace {

using E = CnewColorEnhance;

// Exercises the static filters of the enhancement class on small synthetic pictures: flat planes,
// ramps, single pixels and noise from fixed seeds. Where the outcome can be worked out, exact
// levels are expected; for noise, the reference is a limit or a recomputation with OpenCV. The
// tests share no data, so they can run in any order. Some calls also receive empty, undersized or
// mismatched pictures, and for local contrast the exact stderr text is part of the expected
// behaviour.
TEST(Homomorphic, EvenSizeAndChannels) {
    // Five rows by seven columns, both odd. Each dimension is raised to the next even number, and
    // cv::Size names the width first, hence (8, 6).
    cv::Mat plane(5, 7, CV_8UC1, cv::Scalar(120));
    const cv::Mat out = E::HomoFilter(plane);
    EXPECT_EQ(out.size(), cv::Size(8, 6));
    EXPECT_EQ(out.type(), CV_8UC1);
    cv::Mat colour(20, 30, CV_8UC3, cv::Scalar(100, 150, 200));
    EXPECT_EQ(E::Color_HomoFilter(colour).type(), CV_8UC3);
    EXPECT_TRUE(E::HomoFilter(cv::Mat()).empty());
    // A flat plane stays flat inside (only the DC gain and the padding act).
    cv::Mat even(16, 16, CV_8UC1, cv::Scalar(100));
    const cv::Mat f = E::HomoFilter(even);
    double lo, hi;
    cv::minMaxLoc(f, &lo, &hi);
    // One level of difference is allowed for rounding to 8 bits.
    EXPECT_LE(hi - lo, 1.0);
}

TEST(Retinex, LevelSearchAndOutput) {
    // 100 x 100 samples: the low search compares with 300, the high with 9700.
    long long cum[256];
    // The counts sit exactly on the limits. Entry 10 is the first to reach 300, and equality is
    // enough, so the low level is 10. Entries 200 to 239 hold 9700, which is not enough for the
    // high search; entry 240 is the first above it, and the result is one higher, 241.
    for (int k = 0; k < 256; ++k) cum[k] = k < 10 ? 0 : (k < 11 ? 300 : (k < 200 ? 301 + k : (k < 240 ? 9700 : 10000)));
    int lo = 0, hi = 0;
    ASSERT_TRUE(zv::enh::retinexLevels(cum, 10000, lo, hi));
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 241);
    long long white[256] = {};
    white[255] = 10000;  // every sample 255: no room between the levels
    EXPECT_FALSE(zv::enh::retinexLevels(white, 10000, lo, hi));
    long long black[256];
    for (long long& c : black) c = 10000;  // every sample 0: the search stays at 0
    ASSERT_TRUE(zv::enh::retinexLevels(black, 10000, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);

    cv::Mat img(100, 100, CV_8UC3);
    // The upper bound of a uniform fill is exclusive, so samples lie between 60 and 179 and leave
    // room for a stretch at both ends.
    cv::RNG(6).fill(img, cv::RNG::UNIFORM, 60, 180);
    cv::Mat out;
    E::ALTMRetinex(img, out, false, false);
    // The output is twice as wide as the input: the source unchanged on the left, the stretched
    // picture on the right.
    ASSERT_EQ(out.size(), cv::Size(200, 100));
    EXPECT_EQ(cv::norm(out(cv::Rect(0, 0, 100, 100)), img, cv::NORM_INF), 0.0);
    double mn, mx;
    cv::minMaxLoc(out(cv::Rect(100, 0, 100, 100)).reshape(1), &mn, &mx);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 255.0);
    // Channels of constant 0 and constant 255 are the two extreme cases of the level search above.
    // Neither may change, so both halves must equal the source.
    cv::Mat dark(30, 30, CV_8UC3, cv::Scalar(0, 255, 0));
    E::ALTMRetinex(dark, out, false, false);
    cv::Mat twice;
    cv::hconcat(dark, dark, twice);
    EXPECT_EQ(cv::norm(out, twice, cv::NORM_INF), 0.0);
}

TEST(LocalContrast, GainWithinLimitsAndGuards) {
    cv::Mat img(80, 80, CV_8UC3, cv::Scalar(120, 120, 120));
    // A view into the right half, so the noise is written straight into the picture while the left
    // half stays flat.
    cv::Mat tex = img(cv::Rect(40, 0, 40, 80));
    cv::RNG(8).fill(tex, cv::RNG::UNIFORM, 110, 130);
    cv::Mat dst;
    ASSERT_TRUE(E::adaptContrastEnhancement(img, dst, 5, 3));
    cv::Mat labIn, labOut;
    cv::cvtColor(img, labIn, cv::COLOR_BGR2Lab);
    cv::cvtColor(dst, labOut, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> a, b;
    cv::split(labIn, a);
    cv::split(labOut, b);
    // Both rectangles stay 10 columns away from the seam at column 40, so a window reaching 5
    // pixels to each side does not mix flat and noisy samples.
    const cv::Rect flat(5, 5, 25, 70), busy(50, 10, 20, 60);
    EXPECT_LE(cv::norm(a[0](flat), b[0](flat), cv::NORM_INF), 1.0);  // deviation below 0.01: kept
    cv::Scalar m1, s1, m2, s2;
    cv::meanStdDev(a[0](busy), m1, s1);
    cv::meanStdDev(b[0](busy), m2, s2);
    EXPECT_GE(s2[0], s1[0] * 0.95);
    // The last argument, 3, caps the gain. The spread may grow at most threefold, with 2 levels
    // added for rounding and the Lab conversions.
    EXPECT_LE(s2[0], s1[0] * 3.0 + 2.0);

    cv::Mat mean, dev;
    // The argument is half the window width: 5 needs 10 samples per side, more than the 8
    // available.
    EXPECT_FALSE(E::getVarianceMean(cv::Mat(8, 8, CV_8UC1, cv::Scalar(1)), mean, dev, 5));  // window wider
    cv::Mat small(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(E::adaptContrastEnhancement(small, out, 5, 3));
    // The two messages tell the stages apart: a picture that is too small fails while computing
    // mean and deviation, an empty one already at the input check.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "计算图像均值与标准差过程中发生错误");
    EXPECT_TRUE(out.empty());
    cv::Mat empty;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(E::adaptContrastEnhancement(empty, out, 5, 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "自适应对比度增强函数读入图片有误");
}

TEST(LocalContrast, WindowStatistics) {
    cv::Mat plane(10, 12, CV_8UC1);
    cv::RNG(1).fill(plane, cv::RNG::UNIFORM, 0, 256);
    cv::Mat mean, dev;
    ASSERT_TRUE(E::getVarianceMean(plane, mean, dev, 2));
    // Pixel (0, 0): window (0, 0, 4, 4); pixel (9, 11): the last 4 x 4.
    for (cv::Point p : {cv::Point(0, 0), cv::Point(11, 9), cv::Point(5, 5)}) {
        // The window is shifted inwards at the borders instead of being cut. For x = 11, 11 - 2 =
        // 9 is limited to 12 - 4 = 8, so columns 8 to 11 are used and the count stays at 16
        // samples.
        const int left = std::min(std::max(p.x - 2, 0), 12 - 4), top = std::min(std::max(p.y - 2, 0), 10 - 4);
        cv::Scalar m, s;
        cv::meanStdDev(plane(cv::Rect(left, top, 4, 4)), m, s);
        EXPECT_NEAR(mean.at<float>(p), m[0], 1e-3);
        EXPECT_NEAR(dev.at<float>(p), s[0], 1e-3);
    }
}

TEST(GuidedFilter, ConstantInputAndFloatArguments) {
    cv::Mat guide(30, 30, CV_8UC1);
    cv::RNG(3).fill(guide, cv::RNG::UNIFORM, 0, 256);
    cv::Mat input(30, 30, CV_8UC1, cv::Scalar(77));
    const cv::Mat q = E::guidedFilter(guide, input, 4, 0.01f);
    // The filter converts the caller's own matrices to float, so later code must not read them as
    // bytes. This is also why the second half of the test passes clones.
    EXPECT_EQ(guide.type(), CV_32FC1);
    EXPECT_EQ(input.type(), CV_32FC1);
    ASSERT_EQ(q.type(), CV_32FC1);
    double lo, hi;
    cv::minMaxLoc(q, &lo, &hi);
    // A constant input has no covariance with the guide, so the local slope is zero and the local
    // mean of 77 remains, whatever the guide looks like.
    EXPECT_NEAR(lo, 77.0, 1e-2);
    EXPECT_NEAR(hi, 77.0, 1e-2);
    // Guided by itself with a tiny eps, the filter keeps edges.
    cv::Mat edge(20, 20, CV_8UC1, cv::Scalar(0));
    edge(cv::Rect(10, 0, 10, 20)).setTo(200);
    cv::Mat g2 = edge.clone(), p2 = edge.clone();
    const cv::Mat q2 = E::guidedFilter(g2, p2, 3, 1e-4f);
    EXPECT_NEAR(q2.at<float>(10, 2), 0.0, 1.0);
    EXPECT_NEAR(q2.at<float>(10, 17), 200.0, 1.0);
}

TEST(Equalisation, PlanesAndLuminance) {
    cv::Mat flat(10, 10, CV_8UC1, cv::Scalar(100)), dst(10, 10, CV_8UC1, cv::Scalar(0));
    // The headers share their pixels with the matrices, so the results can be read from the
    // matrices directly.
    IplImage s = cvIplImage(flat), d = cvIplImage(dst);
    // The return value is 0 for a refusal as well, so the pixels are the evidence that something
    // was written. In a flat plane the cumulative share at its single level is already complete,
    // which maps it to 255.
    EXPECT_EQ(E::ImageStretchByHistogram(&s, &d), 0);
    EXPECT_EQ(cv::countNonZero(dst != 255), 0);
    cv::Mat narrow(10, 9, CV_8UC1, cv::Scalar(5));
    IplImage n = cvIplImage(narrow);
    EXPECT_EQ(E::ImageStretchByHistogram(&s, &n), 0);  // another width: refused
    EXPECT_EQ(narrow.at<uchar>(0, 0), 5);

    cv::Mat img(40, 40, CV_8UC3);
    // Forty equally frequent levels from 100 to 139. Equalisation spreads this narrow ramp over
    // nearly the full range.
    for (int x = 0; x < 40; ++x) img.col(x).setTo(cv::Scalar::all(100 + x));
    E::OnYcbcrY(img);
    double lo, hi;
    cv::minMaxLoc(img.reshape(1), &lo, &hi);
    EXPECT_LT(lo, 20);
    EXPECT_GT(hi, 245);
}

TEST(Calibration, CoefficientsNeedMoreThan1000Pixels) {
    for (int qualifying : {1000, 1001}) {
        cv::Mat img(1, 2000, CV_8UC3, cv::Scalar(10, 10, 10));
        // The loop sets the given number of light pixels in two alternating colours; the rest stay
        // at 10 and do not qualify. With 1000 the presets of -1 survive, with 1001 the
        // coefficients are computed.
        for (int i = 0; i < qualifying; ++i)
            img.at<cv::Vec3b>(0, i) = i % 2 ? cv::Vec3b(150, 170, 180) : cv::Vec3b(190, 210, 220);
        float vB = -1, uB = -1, vR = -1, uR = -1;
        E::clcCalibateCoefficient(img, vB, uB, vR, uR);
        if (qualifying == 1000) {
            EXPECT_EQ(vB, -1.0f);
            EXPECT_EQ(uR, -1.0f);
        } else {
            // Blue and red are mapped onto green at the mean and the maximum.
            EXPECT_NEAR(uB * 190 * 190 + vB * 190, 210, 0.5);
            EXPECT_NEAR(uR * 220 * 220 + vR * 220, 210, 0.5);
        }
    }
    cv::Mat px(1, 1, CV_8UC3, cv::Scalar(100, 50, 200));
    // Each channel becomes v * x + u * x * x, with the blue pair passed first. Blue: 0.5 * 100 +
    // 0.001 * 10000 = 60; red: 1.0 * 200 + 0.0005 * 40000 = 220. Green is the reference and stays
    // 50.
    E::getCalibratePlane(px, 0.5f, 0.001f, 1.0f, 0.0005f);
    EXPECT_EQ(px.at<cv::Vec3b>(0, 0), cv::Vec3b(60, 50, 220));
}

}  // namespace
