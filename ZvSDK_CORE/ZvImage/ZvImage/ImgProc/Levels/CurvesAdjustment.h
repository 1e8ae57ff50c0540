#pragma once
// A caller's tone curve (256 entries, low 8 bits used) applied in place.
#include <opencv2/core.hpp>

class CCurvesAdjustment {
public:
    // channel 1 red, 2 green, 3 blue, anything else every sample; a
    // picture without three channels always takes every sample.
    static void curves(cv::Mat& image, int* curve, int channel);
    // As curves; a channel 1-3 on a picture without three channels also
    // maps every sample.
    static void adjust(cv::Mat& image, int* curve, int channel);
};
