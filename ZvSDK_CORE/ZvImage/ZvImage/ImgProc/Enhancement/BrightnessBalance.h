#pragma once
#include <opencv2/core.hpp>

#include <utility>

class CBrightnessBalance {
public:
    // x: the highest level L (255..1) with more than N*high pixels >= L;
    // y: the lowest level L (0..254) with more than N*low pixels <= L.
    // A member stays 128 when no level qualifies, and both are 128 for a
    // plane that is not 8-bit single-channel.
    static cv::Point findMaxThreshold1(const cv::Mat& plane, float high, float low);

    // The levels of findMaxThreshold1 as (high, low).
    static std::pair<int, int> findMaxThreshold(const cv::Mat& plane, float high, float low);
    // Valley next to the peak of the 3-tap smoothed histogram, on the side
    // of the picture's mean; 128 for a plane that is not 8-bit single-channel.
    static int OptimalThreshold(cv::Mat plane);
};
