#pragma once
// Frame comparison for automatic capture.
#include "cv3compat.h"

#include <vector>

// Sobel edge mask (0/255) of an 8-bit single-channel image.
cv::Mat Cgrad(cv::Mat src);

class CCompare {
public:
    // True when the two frames show the same scene at rest. The int has no
    // effect; rectangles are in pixels of the working image (shorter side 600).
    static bool Compare1(cv::Mat current, cv::Mat previous, int unused, std::vector<CvRect> rects);
};
