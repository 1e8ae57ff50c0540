#pragma once
// Picture effects for programs that link the library: linear filters
// (blur, soften, Gaussian, sharpen, edge, emboss) and non-linear ones
// (noise, median, selective blur, unsharp mask, erosion, dilation, contour,
// local range, jitter, text blur). Each returns a new picture; the caller's
// matrix is never written. An empty matrix comes back as it is. Noise and
// jitter draw from the C library's rand(), never seeded here.
#include <opencv2/core.hpp>

class CfilterEffectW {
public:
    static cv::Mat linearBlurW(cv::Mat src);
    static cv::Mat linearSoftenW(cv::Mat src);
    static cv::Mat linearGaussBlur3x3W(cv::Mat src);
    static cv::Mat linearGaussBlur5x5W(cv::Mat src);
    static cv::Mat linearSharpenW(cv::Mat src);
    static cv::Mat linearEdgeW(cv::Mat src);
    static cv::Mat linearEmbossW(cv::Mat src);

    static cv::Mat unlinearNoiceW(cv::Mat src, int amplitude);
    static cv::Mat unlinearMedianW(cv::Mat src);
    static cv::Mat unlinearSelectBlurW(cv::Mat src, int gaussSize, int threshold);
    static cv::Mat unlinearUnsharpMaskW(cv::Mat src, int gaussSize, float amount, int threshold);
    static cv::Mat unlinearErodeW(cv::Mat src, int size);
    static cv::Mat unlinearDilateW(cv::Mat src, int size);
    static cv::Mat unlinearContourW(cv::Mat src);
    static cv::Mat unlinearEdgeW(cv::Mat src, int size);
    static cv::Mat unlinearJitterW(cv::Mat src, int radius);
    static cv::Mat unlinearTxtBlurW(cv::Mat src, int size);
};
