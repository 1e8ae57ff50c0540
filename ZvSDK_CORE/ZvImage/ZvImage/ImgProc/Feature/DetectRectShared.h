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
// Page brighter than dark left and right strips; may set status to -1.
bool edgeStripFallback(const cv::Mat& working, float& status, std::vector<cv::Point2f>& list);

}  // namespace zvdetect
