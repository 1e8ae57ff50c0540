#pragma once
// Steps shared by the two ways of joining two overlapping shots of a page
// (by features and by template matching), kept apart so that each can be
// checked and timed on its own.
#include <array>
#include <vector>

#include <opencv2/core.hpp>

namespace zvfusion {

// A run of sorted offsets starting at `start` and holding every later value
// up to start + 10.0; `count` and `sum` leave the start itself out.
struct OffsetWindow {
    double start = 0;
    int count = 0;
    double sum = 0;
};

// Windows of an ascending list, in order.
std::vector<OffsetWindow> offsetWindows(const std::vector<double>& sorted);

// Mean of the densest window (largest count, the earliest on ties) of the
// values taken in ascending order; false when no window counts a value.
bool densestOffset(const std::vector<double>& values, double& mean);

// Maps the corners (0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1) through the
// 2 x 3 matrix M into `mapped`; true when the spans of the top, bottom, left
// and right sides over w (or h) all lie within [0.5, 1.5].
bool cornersPlausible(const cv::Mat& M, int width, int height, std::array<cv::Point2f, 4>& mapped);

// Widens [minX, maxX] x [minY, maxY] to hold the four points.
void widenBounds(const std::array<cv::Point2f, 4>& points, float& minX, float& minY, float& maxX, float& maxY);

// Blends `first` into `canvas` over the columns start .. trunc(start + width)
// (clipped to the canvas), weight (width - (x - start)) / width falling from
// the first side: a pixel black in the canvas takes the first side, one
// black only in the first side keeps the canvas. Same size and type.
void seamBlend(cv::Mat& canvas, const cv::Mat& first, int start, double width);

// Size of cv::resize's output for a factor of 0.5 (rounded, halves to even).
cv::Size halfSize(cv::Size size);

// --- by features ---

// Half-scale, grey, contrast-stretched pictures the detector sees: b from
// the second shot, a from the first shot's rightmost columns (at most b's
// width). False when the shots' channels do not pair (three and three, or
// one and one) or a half-scale picture would have no pixels.
struct MatchingPair {
    cv::Mat a, b;
    int wa = 0, ha = 0, wb = 0, hb = 0;
};
bool matchingImages(const cv::Mat& first, const cv::Mat& second, MatchingPair& pair);

// `dst` made a zeroed 8-bit mask of `size` (its buffer reused when it has that
// size and type already) with the band of rows h/20 .. h/20 + 9h/10 at 255.
void detectionMask(cv::Size size, cv::Mat& dst);

// Transform carrying the first shot (firstWidth columns at full scale) into
// the second shot's frame, from the keypoints and descriptors of the two
// matching pictures; false when too few matches agree on one offset.
bool featureTransform(const MatchingPair& pair, int firstWidth, const std::vector<cv::KeyPoint>& ka,
                      const cv::Mat& da, const std::vector<cv::KeyPoint>& kb, const cv::Mat& db, cv::Mat& M);

// The first shot warped by M under the second shot, blended at the seam and
// straightened so that the first shot's left edge becomes the left edge of
// the picture; false when M is implausible or gives no canvas.
bool joinByTransform(const cv::Mat& first, const cv::Mat& second, const cv::Mat& M, cv::Mat& out);

// --- by template matching ---

// Best place of `templ` in `part`, both searched at half scale by normalised
// correlation: its full-scale top-left and the correlation there. False when
// a half-scale picture would have no pixels or the template not fit.
bool findTemplate(const cv::Mat& part, const cv::Mat& templ, cv::Point& at, double& score);

}  // namespace zvfusion
