#pragma once
// Dark specks closed by a square morphological closing.
#include <opencv2/core.hpp>

class CRemoveNoise {
public:
    // dst = closing of src with a size x size square, `iterations` times;
    // a size below 1 or no iteration leaves dst as it was. Always true.
    static bool removeNoise(cv::Mat src, cv::Mat& dst, int iterations, int size);
};
