/*
 * Marks paper by running edge detection on a grey copy of the picture, then erodes the mask so
 * that its dark areas widen.
 */
#include "DocumentBackgroundSeparation.h"

#include <opencv2/imgproc.hpp>

#include "Enhancement/DetectEdge.h"
#include "Enhancement/Grey.h"

cv::Mat CDocumentBackgroundSeparation::DocumentBackgroundSeparation(cv::Mat src)
{
    if (src.empty())
        return cv::Mat();
    const cv::Mat grey = zv::greyOf(src).clone();
    cv::Mat mask = CDetectEdge::DetectEdge_Gaussion(grey, 31);
    if (mask.empty())
        return mask;
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    return mask;
}
