#pragma once
// Page and card outline detection on 0/255 page masks of a working picture.
#include "cv3compat.h"

#include <vector>

class CDetectRectByContours_new {
public:
    // Mask clean-up.
    static void fillHole(cv::Mat src, cv::Mat& dst);
    static void delete_jut(cv::Mat& src, cv::Mat& dst, int runX, int runY, int mode);
    static cv::Mat bwlabel(cv::Mat src, int minPixels);
    static cv::Mat bwlabel_1(cv::Mat src, int minPixels);

    // Gradient masks.
    static bool grad(cv::Mat& img, cv::Mat& mask, int threshold);
    static cv::Mat grad_1(cv::Mat src, cv::Mat& mask, int threshold);

    // Page-versus-background binarisation; filters a 3-channel img in place.
    static cv::Mat im2bw(cv::Mat img);

    // Joins a card seen as two parallel bars.
    static void IDcard(cv::Mat& mask);

    // Quadrilateral finders; corners are appended in groups of four.
    static bool findMaxConyours1(cv::Mat mask, std::vector<cv::Point2f>& corners, int fillMode);
    static bool findMaxConyours2(cv::Mat mask, std::vector<cv::Point2f>& corners, int unused);
    static bool findMaxConyours(cv::Mat mask, std::vector<cv::Point2f>& points, int mode);

    // Pulls four pushed-out corners onto the contour (book mode).
    static void refineCorners(std::vector<cv::Point2f>& corners, const std::vector<cv::Point>& contour,
                              const float dist[4], const int nearest[4], float maxSide,
                              cv::Size size, int type);

    // The page outline detector: four corners in picture pixels.
    static bool DetectRect(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                           bool useLargestContour);

    // Card mask refined against the background colour next to it.
    static cv::Mat im2bw_CardID(cv::Mat img, cv::Mat mask);
    // Second-chance card and page detector on colour and contrast masks.
    static bool DetectRect_2(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                             bool useLargestContour);

    // Page detector on a smoothed brightness mask; with useLargestContour the
    // box of the largest region.
    static bool DetectRect_0(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                             bool useLargestContour);

    // Working picture: shorter side at most 600.
    static cv::Mat Resize(cv::Mat img, float& scale);
};
