#pragma once
// Paper mask of a document picture.
#include <opencv2/core.hpp>

class CDocumentBackgroundSeparation {
public:
    // 8-bit mask of the picture's size: 255 on paper, 0 on text and dark
    // detail (grown by one pixel). Empty for an empty picture.
    static cv::Mat DocumentBackgroundSeparation(cv::Mat src);
};
