// Luma tone mappings, histogram drawing and the YUV converters.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <opencv2/imgproc.hpp>

#include "Adjust/Histogram.h"

namespace {

// One row holding the given grey levels, as a BGR picture.
cv::Mat greyRow(std::initializer_list<int> levels) {
    cv::Mat m(1, static_cast<int>(levels.size()), CV_8UC3);
    int x = 0;
    for (int v : levels) m.at<cv::Vec3b>(0, x++) = cv::Vec3b(v, v, v);
    return m;
}

}  // namespace

TEST(Histogram, GreyConvertersRoundTrip) {
    const std::set<int> below{37, 61, 74, 93, 111, 122, 148, 186, 215, 222, 233, 244, 253};
    for (int v = 0; v < 256; ++v) {
        const auto u8 = static_cast<std::uint8_t>(v);
        const tagRGBQUAD yuv = CHistogram::RGBtoYUV({u8, u8, u8, 0});
        const int expectY = below.count(v) ? v - 1 : v;
        EXPECT_EQ(yuv.rgbRed, expectY) << v;
        EXPECT_NEAR(yuv.rgbGreen, 128, below.count(v) ? 1 : 0) << v;
        EXPECT_NEAR(yuv.rgbBlue, 128, below.count(v) ? 1 : 0) << v;
        EXPECT_EQ(yuv.rgbReserved, 0);
        const tagRGBQUAD back = CHistogram::YUVtoRGB({128, 128, u8, 0});
        EXPECT_EQ(back.rgbBlue, v);
        EXPECT_EQ(back.rgbGreen, v);
        EXPECT_EQ(back.rgbRed, v);
    }
    // Saturation of the converters: strong chroma clamps, never wraps.
    const tagRGBQUAD hot = CHistogram::YUVtoRGB({255, 0, 250, 0});
    EXPECT_EQ(hot.rgbRed, 255);
    EXPECT_EQ(hot.rgbBlue, 23);  // 250 - 1.770 * 128 = 23.44, truncated
}

TEST(Histogram, ToneMappingTables) {
    // Brightest luma 255: log maps 15 to 127 and keeps 255; root maps 64 to 128.
    cv::Mat row = greyRow({0, 15, 64, 255});
    cv::Mat lg = CHistogram::HistogramLog(row, true);
    ASSERT_EQ(lg.type(), CV_8UC1);
    EXPECT_EQ(lg.at<uchar>(0, 0), 0);
    EXPECT_EQ(lg.at<uchar>(0, 1), 127);
    EXPECT_EQ(lg.at<uchar>(0, 3), 255);
    cv::Mat rt = CHistogram::HistogramRoot(row, true);
    EXPECT_EQ(rt.at<uchar>(0, 2), 128);
    EXPECT_EQ(rt.at<uchar>(0, 3), 255);
    // A luma one level above the integer-weighted maximum (B, G, R = 4, 35, 0:
    // maximum 20, luma 21) maps past 255 and stays white instead of wrapping.
    cv::Mat above(1, 1, CV_8UC3, cv::Scalar(4, 35, 0));
    EXPECT_GT(CHistogram::HistogramLog(above, true).at<uchar>(0, 0), 240);
    // A black picture stays black.
    cv::Mat black(4, 4, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(cv::countNonZero(CHistogram::HistogramLog(black, true)), 0);
}

TEST(Histogram, ChannelsOfTheResult) {
    cv::Mat colour(8, 8, CV_8UC3, cv::Scalar(30, 60, 90));
    cv::Mat three = CHistogram::HistogramLog(colour, false);
    ASSERT_EQ(three.type(), CV_8UC3);
    std::vector<cv::Mat> ch;
    cv::split(three, ch);
    EXPECT_EQ(cv::norm(ch[0], ch[1], cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(ch[0], ch[2], cv::NORM_INF), 0);
    EXPECT_EQ(CHistogram::HistogramRoot(colour, true).type(), CV_8UC1);
    cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(40));
    EXPECT_EQ(CHistogram::HistogramLog(grey, false).type(), CV_8UC1);
    EXPECT_GE(CHistogram::HistogramLog(grey, false).at<uchar>(0, 0), 254);  // its own maximum
    EXPECT_TRUE(CHistogram::HistogramLog(cv::Mat(), false).empty());
    // The source is never written.
    cv::Mat before = colour.clone();
    CHistogram::HistogramRoot(colour, false);
    EXPECT_EQ(cv::norm(before, colour, cv::NORM_INF), 0);
}

TEST(Histogram, PictureFormsRefuseNull) {
    cv::Mat m(4, 4, CV_8UC1, cv::Scalar(9));
    IplImage h = cvIplImage(m);
    EXPECT_EQ(CHistogram::HistogramLog(nullptr, &h), 0);
    EXPECT_EQ(CHistogram::HistogramRoot(&h, nullptr), 0);
    EXPECT_EQ(CHistogram::HistogramRoot(&h, &h), 1);
}

TEST(Histogram, PictureFormsRefuseAMismatchedDestination) {
    cv::Mat src(6, 8, CV_8UC3, cv::Scalar(20, 40, 60));
    IplImage sh = cvIplImage(src);
    struct Case {
        cv::Size size;
        int type;
    } cases[] = {{{8, 5}, CV_8UC1}, {{7, 6}, CV_8UC3}, {{8, 6}, CV_8UC4}, {{8, 6}, CV_8UC2}, {{8, 6}, CV_16UC1}};
    for (const Case& c : cases) {
        cv::Mat dst(c.size, c.type, cv::Scalar::all(77));
        const cv::Mat before = dst.clone();
        IplImage dh = cvIplImage(dst);
        EXPECT_EQ(CHistogram::HistogramLog(&sh, &dh), 0) << c.size << " " << c.type;
        EXPECT_EQ(CHistogram::HistogramRoot(&sh, &dh), 0) << c.size << " " << c.type;
        EXPECT_EQ(cv::norm(before, dst, cv::NORM_INF), 0);  // untouched
    }
    // Colour and grey destinations of the source's size are filled.
    cv::Mat colour(6, 8, CV_8UC3, cv::Scalar::all(0)), grey(6, 8, CV_8UC1, cv::Scalar(0));
    IplImage ch = cvIplImage(colour), gh = cvIplImage(grey);
    EXPECT_EQ(CHistogram::HistogramLog(&sh, &ch), 1);
    EXPECT_EQ(CHistogram::HistogramLog(&sh, &gh), 1);
    EXPECT_GT(cv::countNonZero(grey), 0);
}

TEST(Histogram, DrawFlatPicture) {
    cv::Mat out(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(CHistogram::DrawHistogram(cv::Mat(), out));
    EXPECT_EQ(out.rows, 3);  // untouched
    ASSERT_TRUE(CHistogram::DrawHistogram(cv::Mat(10, 10, CV_8UC1, cv::Scalar(100)), out));
    ASSERT_EQ(out.size(), cv::Size(512, 256));
    ASSERT_EQ(out.type(), CV_8UC3);
    // The full bar of level 100 reaches row 0; every other level marks only
    // its two pixels of the bottom row.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 200), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 201), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(255, 10), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(254, 10), cv::Vec3b(0, 0, 0));
    cv::Mat grey;
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(grey), 512 + 2 * 255);
}
