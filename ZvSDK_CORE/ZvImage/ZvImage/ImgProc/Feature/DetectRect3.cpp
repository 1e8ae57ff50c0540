// Bright-region detector: thin protrusions cut off, the region boxed, then
// trimmed to that box and boxed again. The result is always a rectangle.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

using namespace zvdetect;

bool CDetectRectByContours_new::findMaxConyours3(cv::Mat mask, cv::Mat, float, float, std::vector<cv::Point2f>& rect,
                                                 int)
{
    // The largest box with sides above 50, then refitted to all points of
    // the list (just its corners when the list was empty).
    if (mask.empty() || mask.type() != CV_8UC1 || !findMaxConyours2(mask, rect, 0))
        return false;
    cv::Point2f p[4];
    zv::minAreaRect(rect).points(p);
    rect.assign(p, p + 4);
    return true;
}

bool CDetectRectByContours_new::DetectRect_3(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool)
{
    if (!corners || !searchable(img, false))
        return false;
    float scale = 1.0f;
    const cv::Mat working = Resize(img, scale);
    cv::Mat grey;
    if (working.channels() == 3)
        cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
    else if (working.channels() == 4)
        cv::cvtColor(working, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = working;

    cv::Mat dark = grey < 30;
    cv::Mat bright = grey > 50;
    delete_jut(bright, bright, 5, 5, 1);

    std::vector<cv::Point2f> list;
    if (!findMaxConyours3(bright, dark, 100.0f, scale, list, 0))
        return false;

    // Second pass inside the first rectangle and a margin of about two pixels.
    cv::Mat trim = cv::Mat::zeros(bright.size(), bright.type());
    std::vector<std::vector<cv::Point>> poly(1);
    for (const cv::Point2f& p : list)
        poly[0].emplace_back(cvRound(p.x), cvRound(p.y));
    cv::drawContours(trim, poly, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::drawContours(trim, poly, 0, cv::Scalar(255), 5, cv::LINE_8);
    bright &= trim;
    dark = cv::Mat::zeros(dark.size(), dark.type());
    list.clear();
    bool found = findMaxConyours3(bright, dark, 100.0f, scale, list, 0);

    if (!list.empty()) {
        const int a = 2 * static_cast<int>(cv::norm(list[0] - list[1]) / 2);
        const int b = 2 * static_cast<int>(cv::norm(list[2] - list[1]) / 2);
        const int lo = std::min(a, b);
        // A side of length 0 is an infinite ratio.
        if (lo <= 0 || static_cast<float>(std::max(a, b)) / static_cast<float>(lo) > 5.0f) {
            status = -1.0f;
            found = false;
        }
    }
    if (!found || !sizeCheck(list))
        return false;
    return mapCornersHalf(list, scale, roi, img.cols, img.rows, false, corners);
}
