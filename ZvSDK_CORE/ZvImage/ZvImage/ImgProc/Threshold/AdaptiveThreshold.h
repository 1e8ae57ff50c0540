#pragma once
// Grey-level threshold primitives: a global threshold from the histogram,
// a block-wise local threshold blended with the global one, the comparison
// against a threshold surface, and a Bernsen-style local threshold.
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

class CAdaptiveThreshold {
public:
    // Histogram region: columns left..right-1, rows bottom..top-1.
    struct tagRECT {
        int64_t left;
        int64_t top;
        int64_t right;
        int64_t bottom;
    };

    // Method 1 within-class variance, 2 minimum error, 3 maximum entropy,
    // 4 balanced moments, anything else the mean of the valid ones.
    // 128 for no pixels or a non-grey picture, -1 for an empty region.
    static int OptimalThreshold(cv::Mat image, int method, tagRECT* region);
    static int OptimalThreshold(IplImage* image, int method, tagRECT* region);

    // 0/255 picture of the image's size; empty when the input is empty or
    // cannot be thresholded.
    static cv::Mat AdaptiveThreshold(const cv::Mat& image, int method, int blockSize, int offset, float weight);
    static bool AdaptiveThreshold(IplImage* src, IplImage* dst, int method, int blockSize, int offset,
                                  float weight);

    // dst = 255 where grey(src) > surface, else 0.
    static bool Threshold(IplImage* src, IplImage* dst, IplImage* surface);

    static bool Bernsen(cv::Mat src, cv::Mat& dst, int window, float k);
    static bool threshold2Method(cv::Mat& image, int blockSize);
};
