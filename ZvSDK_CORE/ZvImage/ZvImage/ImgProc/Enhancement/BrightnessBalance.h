#pragma once
#include <opencv2/core.hpp>

class CBrightnessBalance {
public:
    // x: the highest level L (255..1) with more than N*high pixels >= L;
    // y: the lowest level L (0..254) with more than N*low pixels <= L.
    // A member stays 128 when no level qualifies, and both are 128 for a
    // plane that is not 8-bit single-channel.
    static cv::Point findMaxThreshold1(const cv::Mat& plane, float high, float low);
};
