#pragma once
// Smoothing at five levels: 0 median 3, 1..3 Gaussian 3/5/7, 4 bilateral.
#include <opencv2/core.hpp>

class CNoise {
public:
    // In place; false for an empty picture, true otherwise (other levels
    // change nothing).
    static bool Noise(cv::Mat& img, int level);
};
