#pragma once
// Blank-page test: closed edge regions of a reduced copy that lie away from
// the picture's border, counted in pixels.
#include <vector>

#include <opencv2/core.hpp>

class CDetectionWhitePage {
public:
    // True when at most `limit` pixels of inner edge regions remain on the
    // working copy (shorter side at most 600 pixels).
    static bool isWhitePage_new(cv::Mat picture, int limit);

    // Edge mask (0/255) of the Sobel magnitude; false for an empty picture.
    static bool grad(cv::Mat picture, cv::Mat& mask);

    // 8-connected region of the seed; the region is cleared from `mask`.
    static cv::Mat bwlabel_mask(cv::Mat& mask, cv::Point seed);

    // Contours (outer and holes) of the inverted adaptive threshold.
    static std::vector<std::vector<cv::Point>> findImageContours(cv::Mat picture);
    // Weight of the contours longer than `minPoints` points.
    static int calcuateConditionWeight(std::vector<std::vector<cv::Point>> contours, int minPoints);
};

// True when `a` has more points than `b`.
bool cmpPoint(std::vector<cv::Point> a, std::vector<cv::Point> b);
