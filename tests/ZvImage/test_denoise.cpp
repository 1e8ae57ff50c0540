// Noise filters: levels, speck closing and the black-and-white speck eraser.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Denoise/DeleteNoise_BW.h"
#include "Denoise/Noise.h"
#include "Denoise/RemoveNoise.h"

namespace {

// The fixed seed gives the same picture for the same type on each call. The upper bound 256 is
// exclusive, so values cover 0 to 255.
cv::Mat noisy(int type)
{
    cv::Mat m(60, 80, type);
    cv::RNG(9).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(Noise, EachLevelIsItsFilter)
{
    for (int type : {CV_8UC1, CV_8UC3}) {
        const cv::Mat src = noisy(type);
        cv::Mat expect[5];
        cv::medianBlur(src, expect[0], 3);
        // Levels 1, 2 and 3 use kernels of 3, 5 and 7; with sigma 0 OpenCV derives it from the
        // kernel size.
        for (int l = 1; l <= 3; ++l)
            cv::GaussianBlur(src, expect[l], cv::Size(2 * l + 1, 2 * l + 1), 0, 0, cv::BORDER_REFLECT_101);
        cv::bilateralFilter(src, expect[4], 25, 50, 12, cv::BORDER_REFLECT_101);
        for (int l = 0; l < 5; ++l) {
            cv::Mat m = src.clone();
            const uchar* data = m.data;
            ASSERT_TRUE(CNoise::Noise(m, l));
            // The result must land in the caller's buffer, not in a new one, so other headers on
            // the same pixels see it too.
            EXPECT_EQ(m.data, data);
            EXPECT_EQ(cv::norm(m, expect[l], cv::NORM_INF), 0.0) << "level " << l;
        }
        // A level outside 0 to 4 counts as success and leaves the pixels alone.
        for (int l : {5, -1}) {
            cv::Mat m = src.clone();
            EXPECT_TRUE(CNoise::Noise(m, l));
            EXPECT_EQ(cv::norm(m, src, cv::NORM_INF), 0.0);
        }
    }
    cv::Mat empty;
    EXPECT_FALSE(CNoise::Noise(empty, 0));
}

TEST(RemoveNoise, ClosingRemovesSpecksKeepsBars)
{
    cv::Mat page(40, 40, CV_8UC1, cv::Scalar(255));
    page.at<uchar>(10, 10) = 0;
    // Growing white twice with a 3 x 3 kernel takes 2 columns from each side, which leaves 1 of
    // these 5 to grow back from. The single pixel has nothing left.
    page(cv::Rect(20, 5, 5, 30)).setTo(0);
    cv::Mat m = page.clone();
    EXPECT_TRUE(CRemoveNoise::removeNoise(m, m, 2, 3));
    EXPECT_EQ(m.at<uchar>(10, 10), 255);
    EXPECT_EQ(cv::countNonZero(m(cv::Rect(20, 5, 5, 30))), 0);
    // Zero or negative passes or sizes return true and change nothing.
    for (auto [passes, size] : {std::pair{0, 3}, {-2, 3}, {1, 0}, {1, -4}}) {
        cv::Mat k = page.clone();
        EXPECT_TRUE(CRemoveNoise::removeNoise(k, k, passes, size));
        EXPECT_EQ(cv::norm(k, page, cv::NORM_INF), 0.0) << passes << " " << size;
    }
}

cv::Mat pageWithSpeck(cv::Size size, cv::Rect speck, cv::Rect bar, int type)
{
    cv::Mat m(size, type, cv::Scalar::all(235));
    m(speck).setTo(cv::Scalar::all(20));
    m(bar).setTo(cv::Scalar::all(20));
    return m;
}

TEST(DeleteNoise, ErasesSpecksKeepsStrokes)
{
    struct Case { cv::Size size; cv::Rect speck, bar; int type; };
    const Case cases[] = {
        {{4000, 3000}, {1000, 1000, 4, 4}, {2000, 500, 1500, 40}, CV_8UC3},  // works at 3000 x 2250
        {{1000, 1000}, {300, 300, 1, 1}, {500, 100, 400, 15}, CV_8UC1},      // works at 3000 x 3000
    };
    for (const Case& c : cases) {
        cv::Mat img = pageWithSpeck(c.size, c.speck, c.bar, c.type);
        ASSERT_EQ(CDeleteNoise_BW::DeNoise(img, 1), 0);
        ASSERT_EQ(img.type(), CV_8UC1);
        ASSERT_EQ(img.size(), c.size);
        EXPECT_EQ(cv::countNonZero((img != 0) & (img != 255)), 0);
        EXPECT_EQ(cv::countNonZero(img(c.speck)), c.speck.area()) << "speck kept";
        // The edges of the bar may shift when the page is scaled and scaled back, so 4 pixels on
        // each side are left out; the 15-pixel bar is checked over its middle 7 rows.
        const cv::Rect inner(c.bar.x + 4, c.bar.y + 4, c.bar.width - 8, c.bar.height - 8);
        EXPECT_EQ(cv::countNonZero(img(inner)), 0) << "bar lost";
    }
}

TEST(DeleteNoise, RefusedPages)
{
    // Scaled to 3000 wide, this page would be 0.03 of a row high. It is refused with 1 and stays
    // unchanged.
    cv::Mat thin(1, 100000, CV_8UC1, cv::Scalar(200)), before = thin.clone();
    EXPECT_EQ(CDeleteNoise_BW::DeNoise(thin, 1), 1);
    EXPECT_EQ(cv::norm(thin, before, cv::NORM_INF), 0.0);
    cv::Mat bgra(20, 20, CV_8UC4, cv::Scalar::all(9));
    EXPECT_EQ(CDeleteNoise_BW::DeNoise(bgra, 1), 2);
    EXPECT_EQ(bgra.type(), CV_8UC4);
    cv::Mat empty;
    EXPECT_EQ(CDeleteNoise_BW::DeNoise(empty, 0), 1);

    cv::Mat m = noisy(CV_8UC1), expect;
    cv::medianBlur(m, expect, 3);
    // False does not mean untouched here: with degree 7 the image has still been through a 3 x 3
    // median.
    EXPECT_FALSE(CDeleteNoise_BW::DeNoiseDegree_medium(m, 7));
    EXPECT_EQ(cv::norm(m, expect, cv::NORM_INF), 0.0);
    EXPECT_FALSE(CDeleteNoise_BW::DeNoiseDegree_low(m, 4));
}

}  // namespace
