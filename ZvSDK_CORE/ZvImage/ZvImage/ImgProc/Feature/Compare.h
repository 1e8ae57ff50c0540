#pragma once
// Frame comparison for automatic capture.
#include "cv3compat.h"

#include <vector>

// Sobel edge mask (0/255) of an 8-bit single-channel image.
cv::Mat Cgrad(cv::Mat src);

// A frame scaled by s (600 / shorter side) in the comparisons' reduction steps.
cv::Mat toWorkingScale(const cv::Mat& frame, float s);

// Grey copy of a 1, 3 or 4-channel frame, median-filtered (3 x 3).
cv::Mat medianGrey(const cv::Mat& frame);

// Outlines (all levels) of a 0/255 mask without the specks under 10 pixels
// of area, and the mask redrawn from them, filled, into kept.
std::vector<std::vector<cv::Point>> dropSpecks(const cv::Mat& mask, cv::Mat& kept);

// Two frames a comparison can work on: not empty, 8-bit, 1, 3 or 4
// channels, of equal size and channel count.
bool comparableFrames(const cv::Mat& a, const cv::Mat& b);

// Page border of a frame: box of the outline with the most points, in the
// coordinates of the frame padded by one pixel; empty when none.
cv::RotatedRect DetectBorder(cv::Mat image);
// The rotated rectangle cut out upright (empty for a degenerate rectangle).
cv::Mat crop(cv::RotatedRect rect, cv::Mat image);
// Automatic levels in place on target (grey 50 .. optimal threshold).
bool AdjustLevelAuto1(cv::Mat source, cv::Mat& target);

class CCompare {
public:
    // True when the two frames show the same scene at rest. The int has no
    // effect; rectangles are in pixels of the working image (shorter side 600).
    static bool Compare1(cv::Mat current, cv::Mat previous, int unused, std::vector<CvRect> rects);

    // Stricter comparison: grey, brightness and edge changes, and without
    // rectangles the page outline in both frames. outlineFlag is only ever set
    // (second frame's outline beyond the picture or from the fallback search).
    static bool Compare(cv::Mat first, cv::Mat second, int unused, std::vector<CvRect> rects,
                        bool& outlineFlag);

    // Half-size grey comparison: without rectangles changed-pixel count and
    // edges inside the first frame's page border; with rectangles few
    // changed pixels inside each (rectangles in half-size pixels).
    static bool Compare2(cv::Mat first, cv::Mat second, int threshold, std::vector<CvRect> rects);

    // 1 when two large frames show the same page (also half-turned), else 0.
    static void sift_sample(cv::Mat a, cv::Mat b, int& result);
};
