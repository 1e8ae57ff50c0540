#pragma once
// Black-and-white page with small dark specks erased, worked at a budget of
// about 9,000,000 pixels.
#include <opencv2/core.hpp>

#include <vector>

class CDeleteNoise_BW {
public:
    // 0: img replaced by the cleaned one-channel 0/255 page; 1: page too
    // small (img untouched); 2: not a one- or three-channel picture.
    // degree 1 and 2 erase specks (outline under 40 / 70 working pixels).
    static int DeNoise(cv::Mat& img, int degree);
    // Outer outlines of the dark parts of bw (grown by 3 px) shorter than
    // maxPoints; mode has no effect.
    static std::vector<std::vector<cv::Point>> DeNoise_core(cv::Mat& bw, unsigned int maxPoints, int mode);
    // k x k median in place; false (nothing done) for an even or zero k.
    static bool DeNoiseDegree_low(cv::Mat& img, unsigned int k);
    // 3 x 3 median in place; answers false.
    static bool DeNoiseDegree_medium(cv::Mat& img, unsigned int k);
};
