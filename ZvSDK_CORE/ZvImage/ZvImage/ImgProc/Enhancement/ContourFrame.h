#pragma once
// Contour search that treats the mask's outermost one-pixel frame as
// background, the way the enhancement algorithms were tuned.
#include <opencv2/imgproc.hpp>

#include <vector>

namespace zv {

inline std::vector<std::vector<cv::Point>> externalContoursInside(const cv::Mat& mask)
{
    std::vector<std::vector<cv::Point>> contours;
    if (mask.empty())
        return contours;
    cv::Mat work = mask.clone();
    if (work.rows > 0 && work.cols > 0)
        cv::rectangle(work, cv::Rect(0, 0, work.cols, work.rows), cv::Scalar::all(0), 1, cv::LINE_8);
    cv::findContours(work, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

}  // namespace zv
