#pragma once
// Steps the page detectors share: size check, corner mapping, box corners
// from the origin, and the edge-strip fallback search.
#include <opencv2/core.hpp>

#include <vector>

namespace zvdetect {

// Sides p0-p1 and p1-p2 long enough (more than 50 and 40 working pixels).
bool sizeCheck(const std::vector<cv::Point2f>& l);
// Working points to full-picture corners, clamped to the picture.
bool mapCorners(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, cv::Point* out);
// Four corners starting at the one nearest to the origin.
void fromOrigin(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out);
// Region cut (an unusable region stands for the whole picture, offset 0)
// and reduced to the working picture, BGR, with pixels of its own.
cv::Mat workingPicture(const cv::Mat& img, cv::Rect& roi, float& scale);
// Box corners, from the origin, of the largest outer contour over 2500 px.
bool largestBoxCorners(const cv::Mat& mask, std::vector<cv::Point2f>& list);
// Page brighter than dark left and right strips; may set status to -1.
bool edgeStripFallback(const cv::Mat& working, float& status, std::vector<cv::Point2f>& list);

}  // namespace zvdetect
