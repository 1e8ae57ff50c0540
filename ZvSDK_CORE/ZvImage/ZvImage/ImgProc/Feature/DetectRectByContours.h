#pragma once
// Older single-page outline detector: the page (or card) on a darker
// background, found from two binarisations of a 640-pixel working copy.
#include "cv3compat.h"

#include <opencv2/core/types_c.h>

#include <vector>

class CDetectRectByContours {
public:
    using Contour = std::vector<cv::Point>;

    // True with four corners (picture coordinates, inside the picture) and
    // the angle in degrees; false for an empty picture or no page. A region
    // that does not fit the picture means the whole picture. Corners are
    // zeroed once the working copy exists.
    static bool DetectRect(IplImage* image, float& angle, CvPoint* corners, cv::Rect region);
    static bool DetectRect(const cv::Mat& image, float& angle, CvPoint* corners, cv::Rect region);

    // DetectRect, then the page cut out upright. NULL / empty on failure;
    // the IplImage belongs to the caller (cvReleaseImage).
    static IplImage* DoDetectRect(IplImage* image, cv::Rect region);
    static cv::Mat DoDetectRect(const cv::Mat& image, cv::Rect region);

    // The page contour of a 0/255 picture, or an empty contour. limit, when
    // it has an area, bounds the box centre's x.
    static Contour findObjectContour(const cv::Mat& binary, float fillRatio, int minArea,
                                     const std::vector<float>& thresholds, const std::vector<cv::Point>& centre,
                                     cv::Rect limit);
    // Appends to chosen every contour of the list that lies close to it or is
    // large on its own.
    static void contourMerge(const std::vector<Contour>& list, Contour& chosen, int width, int height);
    // Second binarisation: on a copy reduced by factor, opened, closed and
    // cleared along the border; result has the size of image.
    static cv::Mat reshapeBW(const cv::Mat& image, float factor);
};

// Final rectangle: the contour's box at the given angle, its sides pushed
// outward where d1..d4 (right, left, bottom, top) say the page reaches further.
bool calcPara(const CDetectRectByContours::Contour& contour, float& angle, cv::Point2f* corners, int k, float scale,
              int d1, int d2, int d3, int d4);
// Side differences d1..d4 (right, left, bottom, top) of box1 against box2,
// half-sides projected with the larger of cos and sin of box2's angle.
void sideDifferences(const cv::RotatedRect& box1, const cv::RotatedRect& box2, int* d);
bool IsGoodContour(const CDetectRectByContours::Contour& contour, int minArea, const std::vector<float>& thresholds,
                   const std::vector<cv::Point>& centre);
CDetectRectByContours::Contour MergerCvSeq(const CDetectRectByContours::Contour& a,
                                           const CDetectRectByContours::Contour& b);
// Whether the boxes of two contours have parallel sides (within 2 degrees).
bool IsNeedMerger4CardByParallel(const CDetectRectByContours::Contour& a, const CDetectRectByContours::Contour& b);
// Replaces the list by its contour of largest absolute area.
void filtratePMax(std::vector<CDetectRectByContours::Contour>& contours);
// 1 + the first index at which any list holds 61 or more; 1 when none does.
int calMaxIdx(const std::vector<int>& a, const std::vector<int>& b, const std::vector<int>& c);
