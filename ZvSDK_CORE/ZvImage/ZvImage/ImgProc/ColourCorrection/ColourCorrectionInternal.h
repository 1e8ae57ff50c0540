#pragma once
// Helpers of the colour correction filters (not part of the class interface).
#include <opencv2/core.hpp>

namespace zvcc {

// Non-empty, 8-bit, three channels.
inline bool isColourPicture(const cv::Mat& m) { return !m.empty() && m.channels() == 3 && m.depth() == CV_8U; }

// Reference-white balance of an 8-bit BGR picture of at least 3 x 4 pixels,
// in place: near-white candidates per block of rows/3 x cols/4 in YCrCb
// (window `tolerance` block deviations wide), the brightest tenth of them as
// the white, and per-channel gain tables that make its mean grey. False when
// the picture was left unchanged (under 10 candidates, a zero mean).
bool referenceWhiteBalance(cv::Mat& image, double tolerance);

}  // namespace zvcc
