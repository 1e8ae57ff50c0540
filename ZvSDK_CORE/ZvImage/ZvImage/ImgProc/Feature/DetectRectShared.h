#pragma once
// Steps the page detectors share: size check, corner mapping, box corners
// from the origin, and the edge-strip fallback search.
#include <opencv2/core.hpp>

#include <vector>

namespace zvdetect {

// A picture a detector can search: 8-bit, 3 or 4 channels, or also 1
// channel unless colour is needed.
bool searchable(const cv::Mat& img, bool colourOnly);
// Sides p0-p1 and p1-p2 long enough (more than 50 and 40 working pixels).
bool sizeCheck(const std::vector<cv::Point2f>& l);
// Working points to full-picture corners, clamped to the picture.
bool mapCorners(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, cv::Point* out);
// Four corners starting at the one nearest to the origin.
// Returns the starting corner's number.
int fromOrigin(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out);
// Region cut (an unusable region stands for the whole picture, offset 0)
// and reduced to the working picture, BGR, with pixels of its own.
cv::Mat workingPicture(const cv::Mat& img, cv::Rect& roi, float& scale);
// Box corners, from the origin, of the largest outer contour over 2500 px.
bool largestBoxCorners(const cv::Mat& mask, std::vector<cv::Point2f>& list);
// Page brighter than dark left and right strips; may set status to -1.
bool edgeStripFallback(const cv::Mat& working, float& status, std::vector<cv::Point2f>& list);

// Working points to full-picture corners without clamping, in float
// (p / scale + offset); false when a corner is not a finite int.
bool mapCornersFree(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, cv::Point* out);
// The same in double with half a pixel added first ((p + 0.5) / scale +
// offset); clamped to W x H when clamp is set.
bool mapCornersHalf(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, bool clamp,
                    cv::Point* out);
// A finder that failed but left a quadrilateral: taken, status -1.
bool acceptRule(bool found, const std::vector<cv::Point2f>& list, float& status);
// The detectors' common end: the found list, else the edge-strip fallback
// on the working picture; size check and clamped corner mapping.
bool finishDetection(bool found, const std::vector<cv::Point2f>& list, const cv::Mat& working, float& status,
                     float scale, const cv::Rect& roi, int W, int H, cv::Point* corners);
// Corners of a box starting at the one nearest to the origin (running
// minimum 20000), and that corner's number.
int boxFromOrigin(const cv::RotatedRect& box, std::vector<cv::Point2f>& out);

// 3 x 3 Sobel strengths of an 8-bit single-channel picture in one pass
// (mirrored border): |dx| and |dy| saturated to 8 bits, their rounded
// half-sum, and the means of the three. The same values as Sobel to 16 bits,
// convertScaleAbs, addWeighted(0.5, 0.5) and mean, without the wide buffers.
struct EdgeStrength {
    cv::Mat absX, absY, both;  // absX and absY only when asked for
    double meanX = 0, meanY = 0, meanBoth = 0;
};
void edgeStrength(const cv::Mat& grey, EdgeStrength& out, bool withAxes);

}  // namespace zvdetect
