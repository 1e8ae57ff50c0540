#pragma once
// Page and card outline detection on 0/255 page masks of a working picture.
#include "cv3compat.h"
#include "ZvImage/KImage.h"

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

    // Sheet on a dark scanning bed; status is neither read nor written.
    static bool DetectRect_scanner(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi);
    // Joins sheet fragments, takes the largest box and, when it fills the
    // picture, searches again in the picture turned by the sheet's tilt.
    static bool findMaxConyours_scanner(cv::Mat mask, cv::Mat blackMask, std::vector<cv::Point2f>& points);

    // Plain variants on the page mask; status and the flag have no effect.
    static bool DetectRect_1(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool unused);
    static bool DetectRect_Book(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi);
    // Several pages; at most 100 rectangles are stored in rects.
    static bool DetectRect_Multi(cv::Mat img, KRectRArray& rects, cv::Rect roi);
    static bool DetectRect_Multi_1(cv::Mat img, KRectRArray& rects, cv::Rect roi);

    // Local-contrast and gradient mask, largest well-filled box, then the
    // edge-strip fallback.
    static bool DetectRect_new(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi);
    // Brightness (value plane) mask, then a gradient mask.
    static bool DetectRect_4(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool unused);

    // Bright region trimmed of thin protrusions, boxed twice; roi only
    // offsets the corners.
    static bool DetectRect_3(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool unused);
    // Box of the largest outer contour with sides above 50; only mask and
    // rect take part.
    static bool findMaxConyours3(cv::Mat mask, cv::Mat unusedMask, float unused1, float unused2,
                                 std::vector<cv::Point2f>& rect, int unused3);

    // The picture inside four corners, straightened; false (picture kept)
    // when the corners' box is too small to straighten.
    static bool DetectRect_seg(cv::Mat& img, cv::Point* corners);

    // Slides the corners of quad (in the order given) towards their
    // neighbours while the quadrilateral still covers the mask's white
    // pixels within a tolerance.
    static void Search_Point(cv::Mat mask, std::vector<cv::Point>& quad, std::vector<int> order, float ratio);

    // Working picture: shorter side at most 600.
    static cv::Mat Resize(cv::Mat img, float& scale);
};
