// Shared and stand-alone picture functions of the extended filters.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Builds a one-row grey picture, so an expected result can be written as a plain list. Values must
// fit 0 to 255, as the cast would wrap others.
cv::Mat row(std::initializer_list<int> v) {
    cv::Mat m(1, static_cast<int>(v.size()), CV_8UC1);
    int x = 0;
    for (int a : v) m.at<uchar>(0, x++) = static_cast<uchar>(a);
    return m;
}

// Reads row 0 only and widens to int, so a failed comparison prints numbers rather than
// characters. The matrix must be CV_8UC1.
std::vector<int> values(const cv::Mat& m) {
    std::vector<int> out;
    for (int x = 0; x < m.cols; ++x) out.push_back(m.at<uchar>(0, x));
    return out;
}

}  // namespace

TEST(ExtShared, TriangleThreshold) {
    // A three-channel picture isn't measured and gives the fixed 35; a grey picture with a single
    // level gives 30.
    EXPECT_EQ(triangleThreshold(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0))), 35);
    EXPECT_EQ(triangleThreshold(cv::Mat(4, 4, CV_8UC1, cv::Scalar(200))), 30);
    // Levels 10 and 60 tie at two pixels each, below the peak of three at 200.
    cv::Mat tie = row({10, 10, 60, 60, 90, 200, 200, 200});
    EXPECT_EQ(triangleThreshold(tie), 40);
}

TEST(ExtShared, AffinePoint) {
    // An empty matrix leaves the point as it is.
    EXPECT_EQ(getWarpAffineNewPoint(cv::Mat(), cv::Point_<float>(3, 4)), cv::Point_<float>(3, 4));
    cv::Mat id = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    EXPECT_EQ(getWarpAffineNewPoint(id, cv::Point_<float>(3.5f, 4)), cv::Point_<float>(3.5f, 4));
    cv::Mat m = (cv::Mat_<double>(2, 3) << 2, 0, 5, 0, 3, -1);
    // Each row is applied to (x, y, 1): 2 * 1 + 0 * 2 + 5 = 7 and 0 * 1 + 3 * 2 - 1 = 5.
    EXPECT_EQ(getWarpAffineNewPoint(m, cv::Point_<float>(1, 2)), cv::Point_<float>(7, 5));
}

TEST(ExtShared, StretchAgainstBackground) {
    const cv::Mat gray = row({100, 100, 40, 220});
    const cv::Mat bg = row({200, 110, 60, 230});
    // The same grey 100 becomes 64 over background 200 but 212 over 110, so the result depends on
    // both pictures.
    EXPECT_EQ(values(stretchBwW(gray, bg)), (std::vector<int>{64, 212, 0, 255}));
    cv::Mat other(2, 2, CV_8UC1);
    EXPECT_EQ(stretchBwW(gray, other).data, gray.data);  // sizes differ: the grey picture itself
    EXPECT_EQ(values(gray), (std::vector<int>{100, 100, 40, 220}));
}

TEST(ExtShared, HistogramStretches) {
    cv::Mat m = row({60, 90, 120, 150, 180});
    const cv::Mat before = m.clone();
    const cv::Mat out = histStretchW(m, 0, 0);
    EXPECT_EQ(out.at<uchar>(0, 0), 0);
    EXPECT_EQ(out.at<uchar>(0, 4), 255);
    // (120 - 60) / (180 - 60) * 255 is 127.5, and the cast truncates it to 127.
    EXPECT_EQ(out.at<uchar>(0, 2), static_cast<uchar>(60.0f / 120.0f * 255.0f));
    EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);  // caller untouched

    cv::Mat colour(2, 4, CV_8UC3, cv::Scalar(50, 100, 150));
    colour.at<cv::Vec3b>(0, 0) = cv::Vec3b(20, 30, 40);
    colour.at<cv::Vec3b>(1, 3) = cv::Vec3b(200, 210, 220);
    cv::Mat mask = cv::Mat::zeros(2, 4, CV_8UC1);
    // Only the three pixels set here feed the stretch. The limits are taken per channel: blue runs
    // from 20 to 200, green from 30 to 210, red from 40 to 220. One common range of 20 to 220
    // would leave the darkest pixel's red above 0.
    mask.at<uchar>(0, 0) = 1;
    mask.at<uchar>(1, 3) = 1;
    mask.at<uchar>(0, 1) = 1;
    const cv::Mat result = histStretchMaskW(colour, mask, 0, 0);
    EXPECT_EQ(result.data, colour.data);  // in the caller's pixels
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(colour.at<cv::Vec3b>(1, 3), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(colour.at<cv::Vec3b>(1, 0), cv::Vec3b(50, 100, 150));  // outside the mask
}

TEST(ExtShared, MinimumGreyAndCastFactor) {
    cv::Mat grey(3, 3, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(minSrc2Gray(grey).data, grey.data);
    cv::Mat bgr(1, 2, CV_8UC3);
    bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(30, 10, 20);
    bgr.at<cv::Vec3b>(0, 1) = cv::Vec3b(200, 220, 199);
    EXPECT_EQ(values(minSrc2Gray(bgr)), (std::vector<int>{10, 199}));

    // a = 148 on three quarters, 128 on one quarter, b = 118: sqrt(15^2 + 10^2) / 7.5.
    cv::Mat lab(100, 200, CV_8UC3, cv::Scalar(50, 148, 118));
    // The mean of a is 0.75 * 148 + 0.25 * 128 = 143, which is 15 from neutral 128, and b is 10
    // away. The divisor is the mean absolute deviation of a, 0.75 * 5 + 0.25 * 15 = 7.5, while b
    // has none. The factor is about 2.40.
    lab(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(50, 128, 118));
    EXPECT_NEAR(colorCheckW1(lab), std::sqrt(325.0) / 7.5, 1e-4);
    // Fewer than 10000 selected pixels: the whole picture is measured.
    cv::Mat few = cv::Mat::zeros(100, 200, CV_8UC1);
    // 50 * 100 = 5000 selected pixels are below the limit, so both functions must agree.
    few(cv::Rect(0, 0, 50, 100)).setTo(1);
    EXPECT_FLOAT_EQ(colorCheckW(lab, few), colorCheckW1(lab));
    // 10000 selected pixels of a = 148 only: no spread, D / 0.
    cv::Mat big(200, 200, CV_8UC3, cv::Scalar(50, 148, 118));
    cv::Mat sel = cv::Mat::zeros(200, 200, CV_8UC1);
    sel(cv::Rect(0, 0, 100, 100)).setTo(1);
    // This quarter lies outside the selection and gives the whole picture a spread. An infinite
    // result therefore proves that exactly 10000 selected pixels are enough for the mask to be
    // used.
    big(cv::Rect(100, 100, 100, 100)).setTo(cv::Scalar(50, 128, 128));
    EXPECT_TRUE(std::isinf(colorCheckW(big, sel)));
    EXPECT_EQ(colorCheckW1(cv::Mat()), 0.0f);
}

TEST(ExtStandAlone, MaskedBlur) {
    cv::Mat img(9, 9, CV_8UC1);
    cv::randu(img, 0, 255);
    cv::Mat ref;
    cv::blur(img, ref, cv::Size(5, 5));
    EXPECT_EQ(cv::norm(blurWithMask(img, cv::Mat(), 4), ref, cv::NORM_INF), 0);  // size 4 -> 5 x 5

    cv::Mat mask = cv::Mat::zeros(9, 9, CV_8UC1);
    mask.at<uchar>(0, 0) = 255;
    mask.at<uchar>(0, 1) = 255;
    cv::Mat g(9, 9, CV_8UC1, cv::Scalar(0));
    g.at<uchar>(0, 0) = 10;
    g.at<uchar>(0, 1) = 21;
    const cv::Mat out = blurWithMask(g, mask, 3);
    EXPECT_EQ(out.at<uchar>(0, 0), 15);  // (10 + 21) / 2
    // Row 1, column 2 is itself unmasked, yet it takes the mean of the masked pixels its window
    // reaches.
    EXPECT_EQ(out.at<uchar>(1, 2), 21);  // only (0, 1) in its window
    EXPECT_EQ(out.at<uchar>(5, 5), 0);   // no masked pixel in the window

    cv::Mat colour(9, 9, CV_8UC3, cv::Scalar(90, 90, 90));
    colour.at<cv::Vec3b>(4, 4) = cv::Vec3b(30, 60, 120);
    cv::Mat cm = cv::Mat::zeros(9, 9, CV_8UC1);
    cm(cv::Rect(3, 3, 3, 3)).setTo(1);
    const cv::Mat co = blurWithMask(colour, cm, 3);
    EXPECT_EQ(co.at<cv::Vec3b>(4, 4), cv::Vec3b((8 * 90 + 30) / 9, (8 * 90 + 60) / 9, (8 * 90 + 120) / 9));
    EXPECT_EQ(co.at<cv::Vec3b>(0, 0), cv::Vec3b(90, 90, 90));  // unmasked: unchanged
    // The window around (3, 3) covers four masked pixels, among them the odd one at (4, 4).
    // Integer division gives 75, 82 and 97.
    EXPECT_EQ(co.at<cv::Vec3b>(3, 3), cv::Vec3b((3 * 90 + 30) / 4, (3 * 90 + 60) / 4, (3 * 90 + 120) / 4));
}

TEST(ExtStandAlone, CornerWhitePoints) {
    cv::Mat black(100, 120, CV_8UC3, cv::Scalar::all(0));
    const std::vector<cv::Point_<float>> d = getImg4WhitePoints(black, 0);
    // The order is top left, top right, bottom right, bottom left. A corner with no bright pixel
    // falls back to the picture's own corner, here at most (119, 99).
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], cv::Point_<float>(0, 0));
    EXPECT_EQ(d[1], cv::Point_<float>(119, 0));
    EXPECT_EQ(d[2], cv::Point_<float>(119, 99));
    EXPECT_EQ(d[3], cv::Point_<float>(0, 99));
    cv::Mat m = black.clone();
    // One channel at 41 is enough, while 40 in all three is not. at() takes row then column, so
    // this pixel is returned as the point (4, 3).
    m.at<cv::Vec3b>(3, 4) = cv::Vec3b(0, 41, 0);
    m.at<cv::Vec3b>(1, 1) = cv::Vec3b(40, 40, 40);  // not bright enough
    m.at<cv::Vec3b>(95, 112) = cv::Vec3b(200, 200, 200);
    const std::vector<cv::Point_<float>> p = getImg4WhitePoints(m, 0);
    EXPECT_EQ(p[0], cv::Point_<float>(4, 3));
    EXPECT_EQ(p[2], cv::Point_<float>(112, 95));
    // A window larger than the picture stays inside it.
    EXPECT_EQ(getImg4WhitePoints(m, 500)[0], cv::Point_<float>(4, 3));
}

TEST(ExtStandAlone, Comparators) {
    EXPECT_TRUE(areaSortDesc(cv::Rect(0, 0, 5, 5), cv::Rect(0, 0, 2, 2)));
    EXPECT_TRUE(areaSortAes(cv::Rect(0, 0, 2, 2), cv::Rect(0, 0, 5, 5)));
    // Both areas are 6. Equal items must compare false in either direction, as std::sort requires
    // a strict ordering.
    EXPECT_FALSE(areaSortAes(cv::Rect(0, 0, 2, 3), cv::Rect(0, 0, 3, 2)));
    EXPECT_TRUE(pointYSortDesc({0, 5}, {9, 1}));
    EXPECT_TRUE(pointYSortAes({9, 1}, {0, 5}));
    EXPECT_FALSE(pointYSortAes({1, 2}, {7, 2}));
}

TEST(ExtStandAlone, RegionFilterConsumesItsMask) {
    cv::Mat bw = cv::Mat::zeros(40, 40, CV_8UC1);
    bw(cv::Rect(2, 2, 9, 1)).setTo(255);    // 9 pixels: erased
    bw(cv::Rect(2, 10, 10, 1)).setTo(255);  // 10 pixels, extent 9: kept
    bw(cv::Rect(2, 20, 4, 3)).setTo(255);   // 12 pixels, extents 2 and 3: erased
    // The nine-pixel bar has an extent of 8, above the limit 5, so its pixel count alone removes
    // it. The function clears its argument, so a caller that still needs the mask must clone it
    // first.
    const cv::Mat kept = mybwlabel(bw, 5);
    EXPECT_EQ(cv::countNonZero(kept), 10);
    EXPECT_EQ(kept.at<uchar>(10, 2), 255);
    EXPECT_EQ(cv::countNonZero(bw), 0);  // consumed
}

TEST(ExtStandAlone, SpreadMasksAndAgreement) {
    cv::Mat bgr(1, 3, CV_8UC3);
    bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(200, 205, 210);  // bright, nearly grey
    bgr.at<cv::Vec3b>(0, 1) = cv::Vec3b(200, 100, 210);  // coloured
    bgr.at<cv::Vec3b>(0, 2) = cv::Vec3b(20, 22, 21);     // dark
    // The second pixel's minimum is 100 but its spread is 110, over the limit 20; the third has a
    // spread of 2 but is too dark.
    EXPECT_EQ(values(maxminSrc2Mask(bgr, 100, 20)), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(values(disSrc2Gray(bgr)), (std::vector<int>{10, 110, 2}));
    cv::Mat grey(2, 2, CV_8UC1);
    EXPECT_EQ(maxminSrc2Mask(grey, 1, 1).data, grey.data);
    const cv::Mat a = row({10, 100, 50}), b = row({10, 100, 80}), c = row({10, 130, 50});
    EXPECT_EQ(values(imgThree2one(a, a, a, 1)), (std::vector<int>{255, 255, 255}));
    // The second and third pixels each have one picture that is 30 away from the others, more than
    // the allowed 15.
    EXPECT_EQ(values(imgThree2one(a, b, c, 15)), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(cv::countNonZero(imgThree2one(a, cv::Mat(), c, 15)), 0);
}

TEST(ExtStandAlone, LevelStretchAndTextDarkening) {
    cv::Mat m = row({50, 75, 100, 99});
    // The return value is ignored on purpose: the checks read m, so the stretch must write into
    // the caller's pixels. The end levels 50 and 100 stay, and 75 becomes 25 * 100 / 19 = 131.
    imgStretch(m, 50, 100);
    EXPECT_EQ(values(m), (std::vector<int>{50, 131, 100, 255}));  // 49 * 100 / 19 saturates
    cv::Mat two = row({10, 11, 12});
    imgStretch(two, 10, 12);  // scale 0: the level between goes to the midpoint
    EXPECT_EQ(values(two), (std::vector<int>{10, 127, 12}));

    cv::Mat steps(1, 4, CV_8UC3);
    const int vals[4] = {200, 150, 100, 50};
    for (int x = 0; x < 4; ++x) steps.at<cv::Vec3b>(0, x) = cv::Vec3b::all(static_cast<uchar>(vals[x]));
    // Only 150 changes, dropping to the 100 beside it; the 100 stays although its own neighbour is
    // 50.
    textEhance01(steps, 10, 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(steps.at<cv::Vec3b>(0, x)[1], (std::vector<int>{200, 100, 100, 50})[x]);

    cv::Mat r = row({200, 180, 160, 160});
    textEhance02(r, 10, 1);
    EXPECT_EQ(values(r), (std::vector<int>{200, 180, 120, 120}));
    // Neighbours differ by 5 here, less than the second argument 10, so nothing is darkened.
    cv::Mat gentle = row({200, 195, 190, 185});
    textEhance02(gentle, 10, 1);
    EXPECT_EQ(values(gentle), (std::vector<int>{200, 195, 190, 185}));
    cv::Mat strong = row({250, 200, 150, 100});
    textEhance02(strong, 10, 9);  // large gains stop at 0
    EXPECT_EQ(values(strong), (std::vector<int>{250, 200, 0, 0}));
}
