#pragma once
// Helpers shared by the book units.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "cv3compat.h"

namespace zvbook {

// Outer contours, every boundary point. The outermost one-pixel frame of
// the mask counts as background and is cleared in the mask first.
inline std::vector<std::vector<cv::Point>> outerContours(cv::Mat& mask)
{
    std::vector<std::vector<cv::Point>> contours;
    if (mask.empty())
        return contours;
    if (mask.type() != CV_8UC1) {
        cv::Mat grey;
        if (mask.channels() > 1)
            cv::cvtColor(mask, grey, cv::COLOR_BGR2GRAY);
        else
            mask.convertTo(grey, CV_8U);
        mask = grey;
    }
    cv::rectangle(mask, cv::Rect(0, 0, mask.cols, mask.rows), cv::Scalar(0), 1);
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

// Index of the contour with the largest truncated rotated-box area; the
// first wins a tie and an area of 0 never wins. -1 when none.
inline int largestByBox(const std::vector<std::vector<cv::Point>>& contours)
{
    int best = -1;
    int bestArea = 0;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect box = zv::minAreaRect(contours[i]);
        const int area = static_cast<int>(box.size.width * box.size.height);
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    return best;
}

inline float dist(cv::Point a, cv::Point b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

inline float dist(cv::Point2f a, cv::Point2f b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace zvbook
