// Page detectors on contrast, brightness and gradient masks.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

using namespace zvdetect;

// Marks pixels that stand out from their 20x20 neighbourhood or lie on a strong gradient, then
// takes the largest outer contour that fills its box well. On that path status is left untouched;
// only the fallback receives it.
bool CDetectRectByContours_new::DetectRect_new(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi)
{
    // The grey conversion needs a colour picture.
    if (!corners || !searchable(img, true))
        return false;
    const int W = img.cols, H = img.rows;
    float scale = 1.0f;
    const cv::Mat working = workingPicture(img, roi, scale);

    cv::Mat grey;
    cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
    cv::Mat gradMask;
    grad(grey, gradMask, 60);
    cv::Mat mean, t;
    cv::blur(grey, mean, cv::Size(20, 20), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    // A local mean of 100 gives 120, so a pixel needs at least 121. From a mean of 213 up the
    // limit saturates at 255 and no pixel can pass, leaving such areas to the gradient mask.
    mean.convertTo(t, CV_8U, 1.2);  // rounded, saturated at 255
    cv::Mat mask = grey > t;
    // OpenCV throws when masks of different size are combined, so a mismatched gradient mask is
    // left out.
    if (gradMask.size() == mask.size() && gradMask.type() == mask.type())
        mask |= gradMask;
    IDcard(mask);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    int bestArea = 2500;
    bool chosen = false;
    cv::RotatedRect best;
    for (const auto& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int boxArea = static_cast<int>(box.size.width * box.size.height);
        const int area = static_cast<int>(cv::contourArea(c, false));
        // An area of 7000 in a 100x100 box gives 0.7 and passes; a triangle, at about 0.5, does
        // not. The boxArea test prevents division by zero.
        if (area > bestArea && boxArea > 0 && static_cast<double>(area) / boxArea > 0.6) {
            bestArea = area;
            best = box;
            chosen = true;
        }
    }
    if (chosen) {
        std::vector<cv::Point2f> list;
        boxFromOrigin(best, list);
        // A box failing here ends the search; neither smaller contours nor the fallback are tried.
        if (!sizeCheck(list))
            return false;
        return mapCorners(list, scale, roi, W, H, corners);
    }
    return finishDetection(false, {}, working, status, scale, roi, W, H, corners);
}

// Tries a brightness mask first and a gradient mask only when that yields nothing. The last
// parameter is ignored.
bool CDetectRectByContours_new::DetectRect_4(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool)
{
    if (!corners || !searchable(img, false))
        return false;
    const int W = img.cols, H = img.rows;
    float scale = 1.0f;
    cv::Mat working = workingPicture(img, roi, scale);

    cv::Mat mask;
    if (working.channels() == 3) {
        cv::Mat hsv;
        cv::cvtColor(working, hsv, cv::COLOR_BGR2HSV);
        // V is the largest of B, G and R, so one channel above 80 is enough. From here working has
        // one channel, which grad below also reads.
        cv::extractChannel(hsv, working, 2);
        mask = working > 80;
    } else {
        mask = working > 80;
        cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)),
                         cv::Point(-1, -1), 1);
    }
    IDcard(mask);
    std::vector<cv::Point2f> list;
    bool found = findMaxConyours1(mask, list, 0);
    if (!found) {
        cv::Mat gradMask;
        grad(working, gradMask, 45);
        IDcard(gradMask);
        found = findMaxConyours1(gradMask, list, 0);
    }
    found = acceptRule(found, list, status);
    if (!found || list.size() < 4 || !sizeCheck(list))
        return false;
    return mapCornersHalf(list, scale, roi, W, H, true, corners);
}
