// Edge operators.
#include "Enhancement/DetectEdge.h"

#include "Enhancement/Grey.h"
#include "Feature/CropRectByCV.h"

#include <opencv2/imgproc.hpp>

namespace {

// The signed 16-bit result keeps negative slopes, which an 8-bit one would cut to 0;
// convertScaleAbs then takes magnitudes and saturates at 255. The offset of 1.0 is added before
// the magnitude, so a slope of 5 gives 6 and one of -5 gives 4.
cv::Mat sobel(const cv::Mat& src, int dx, int dy)
{
    cv::Mat g, out;
    cv::Sobel(src, g, CV_16S, dx, dy, 3, 1.0, 1.0);
    cv::convertScaleAbs(g, out, 1, 0);
    return out;
}

}  // namespace

cv::Mat CDetectEdge::DetectEdge(cv::Mat src, int mode)
{
    if (src.empty())
        return cv::Mat();
    switch (mode) {
    case 0: return sobel(src, 1, 0);
    case 1: return sobel(src, 0, 1);
    case 2: {
        cv::Mat out;
        cv::addWeighted(sobel(src, 1, 0), 0.5, sobel(src, 0, 1), 0.5, 0, out);
        return out;
    }
    case 3: {
        cv::Mat b, l, out;
        cv::GaussianBlur(src, b, cv::Size(3, 3), 0, 0);
        cv::Laplacian(zv::greyOf(b), l, CV_16S, 3, 1.0, 0.0);
        cv::convertScaleAbs(l, out, 1, 0);
        return out;
    }
    case 4: {
        cv::Mat e, out;
        cv::blur(zv::greyOf(src), e, cv::Size(3, 3));
        cv::Canny(e, out, 50, 150, 3, false);
        return out;
    }
    default: return src.clone();
    }
}

cv::Mat CDetectEdge::DetectEdge_Gaussion(cv::Mat src, int n)
{
    if (src.empty() || src.depth() != CV_8U || n < 1)
        return cv::Mat();
    const cv::Mat grey = zv::greyOf(src);
    const cv::Mat k(n, n, CV_32F, cv::Scalar(1.0 / (n * n)));
    cv::Mat f, d, out;
    cv::filter2D(grey, f, CV_8U, k);
    // Saturates at 0, so pixels brighter than their mean count as equal to it. A pixel of 150 on a
    // mean of 200 gives 50, then 205 once inverted; the threshold is computed from this inverted
    // difference.
    cv::subtract(f, grey, d);
    cv::subtract(cv::Scalar(255), d, d);
    cv::threshold(d, out, CCropRectByCV::OptimalThreshold(d), 255, cv::THRESH_BINARY);
    return out;
}
