#pragma once
// Turning pictures and cutting quadrilaterals out of them. Angles are
// degrees; a positive angle turns counter-clockwise as displayed.
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

class Rotate {
public:
    // Same size, uncovered areas black; empty for an empty input.
    static cv::Mat RotateImage(cv::Mat image, float angle);
    // Enlarged canvas so nothing is cut off; empty for an empty input.
    static cv::Mat RotateImage2(cv::Mat image, float angle);
    // Turn by the angle's remainder by 180 (whole degrees); direction 1 is
    // counter-clockwise, anything else clockwise; uncovered areas take the
    // fill colour (channel 2, 1, 0 order in the arguments).
    static cv::Mat RotateImage(const cv::Mat& image, int angle, int direction, int fill2, int fill1, int fill0);
    static cv::Mat RotateImage(const cv::Mat& image, int angle, int direction, cv::Scalar fill);
    // Upright picture of the rectangle enclosing the four corners.
    static cv::Mat RotateCut(cv::Mat image, const CvPoint* corners);
    // Top-left, top-right, bottom-left, bottom-right; caller delete[]s.
    static cv::Point* sortFourPoint(const cv::Point* points);
    // Projective rectification of corners in sortFourPoint order.
    static cv::Mat keystoneCorrection(cv::Mat image, const cv::Point* corners);
};

bool sortByYLocation(cv::Point a, cv::Point b);
bool sortByXLocation(cv::Point a, cv::Point b);
