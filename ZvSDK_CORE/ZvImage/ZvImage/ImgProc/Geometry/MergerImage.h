#pragma once
// Joins pictures side by side or stacked on a white BGR canvas.
#include <vector>

#include <opencv2/core.hpp>

class CMergerImage {
public:
    // Empty entries are skipped; an empty list gives an empty matrix.
    static cv::Mat MergerImg(const std::vector<cv::Mat>& pictures, bool vertical, bool frame);
    static cv::Mat MergerImg(const cv::Mat& first, const cv::Mat& second, bool vertical, bool frame);
};
