#pragma once
// 3 x 3 sharpening: centre 5, the four direct neighbours -1.
#include <opencv2/core.hpp>

class CSharpImage {
public:
    // Pixel loop on 8-bit pictures (each channel on its own); the outer frame
    // becomes 0. Other depths leave dst empty.
    static void sharpenImage0(const cv::Mat& src, cv::Mat& dst);
    // The same kernel through filter2D with a reflected border, any depth.
    static void sharpenImage1(const cv::Mat& src, cv::Mat& dst);
};
