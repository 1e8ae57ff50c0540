// Edge operators on a drawn step.
#include "Enhancement/DetectEdge.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Makes a vertical edge of 150 levels: columns 0 to 29 hold 50 and columns 30 to 59 hold 200.
// colRange excludes its end and shares pixels with m, so setTo changes m itself.
cv::Mat step()
{
    cv::Mat m(40, 60, CV_8UC3, cv::Scalar::all(50));
    m.colRange(30, 60).setTo(cv::Scalar::all(200));
    return m;
}

TEST(Edge, SobelModesFindTheStep)
{
    const cv::Mat m = step();
    // Mode 0 responds to change along x and mode 1 to change along y. The step varies only along
    // x, so mode 1 sees a flat picture and returns the offset 1 even on the edge.
    const cv::Mat x = CDetectEdge::DetectEdge(m, 0), y = CDetectEdge::DetectEdge(m, 1);
    EXPECT_EQ(x.at<cv::Vec3b>(20, 30)[0], 255);
    EXPECT_EQ(x.at<cv::Vec3b>(20, 5)[0], 1) << "delta 1 on flat areas";
    EXPECT_EQ(y.at<cv::Vec3b>(20, 30)[0], 1);
    const cv::Mat both = CDetectEdge::DetectEdge(m, 2);
    // Fits an equal blend of the two directions: 0.5 * 255 + 0.5 * 1 = 128.
    EXPECT_EQ(both.at<cv::Vec3b>(20, 30)[0], 128);
}

TEST(Edge, LaplacianAndCanny)
{
    const cv::Mat m = step();
    const cv::Mat l = CDetectEdge::DetectEdge(m, 3);
    EXPECT_EQ(l.channels(), 1);
    EXPECT_GT(l.at<uchar>(20, 30), 50);
    // The Laplacian result carries no offset, so flat areas are 0 here, not 1 as in the Sobel
    // modes.
    EXPECT_EQ(l.at<uchar>(20, 5), 0);
    const cv::Mat c = CDetectEdge::DetectEdge(m, 4);
    EXPECT_EQ(c.type(), CV_8UC1);
    EXPECT_EQ(c.size(), m.size());
    EXPECT_EQ(cv::countNonZero(c.colRange(0, 25)), 0);
    // The six columns around the step allow the edge to lie a little to either side. More than 30
    // marked pixels over 40 rows means that it is nearly unbroken.
    EXPECT_GT(cv::countNonZero(c.colRange(27, 33)), 30);
    cv::Mat grey;
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(CDetectEdge::DetectEdge(grey, 3).size(), grey.size()) << "one channel accepted";
}

TEST(Edge, OtherModesCopyAndEmptyStaysEmpty)
{
    const cv::Mat m = step();
    const cv::Mat c = CDetectEdge::DetectEdge(m, 7);
    EXPECT_EQ(cv::norm(c, m, cv::NORM_INF), 0.0);
    // An unknown mode must return a deep copy: equal pixels at a different address, so that a
    // caller can change the result without touching the input.
    EXPECT_NE(c.data, m.data);
    for (int mode : {0, 3, 4, 7})
        EXPECT_TRUE(CDetectEdge::DetectEdge(cv::Mat(), mode).empty());
    EXPECT_TRUE(CDetectEdge::DetectEdge_Gaussion(cv::Mat(), 15).empty());
}

TEST(Edge, BackgroundMaskMarksDarkText)
{
    cv::Mat page(60, 80, CV_8UC3, cv::Scalar::all(220));
    cv::putText(page, "Ab", {10, 45}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar::all(20), 3);
    const cv::Mat mask = CDetectEdge::DetectEdge_Gaussion(page, 15);
    // Asserted first because the at<uchar> reads below are only valid for this type.
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.at<uchar>(5, 75), 255);
    int textDark = 0, text = 0;
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x)
            if (page.at<cv::Vec3b>(y, x)[0] < 60) {
                ++text;
                textDark += mask.at<uchar>(y, x) == 0;
            }
    // Only more than half of the ink has to be marked as 0, so the test tolerates gaps inside
    // thick strokes.
    EXPECT_GT(textDark, text / 2);
}

}  // namespace
