// Page detector on a smoothed mask: pixels bright against their plane and
// their neighbourhood, a bright-grey mask and a gradient mask.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <cmath>

using namespace zvdetect;

// Gathers candidate pixels in one mask, lets IDcard rework it, then boxes a contour from it. In
// the default mode acceptRule decides on the box and can set status; the largest-contour mode
// skips that rule.
bool CDetectRectByContours_new::DetectRect_0(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                                             bool useLargestContour)
{
    // The brightness planes need an 8-bit colour picture.
    if (!corners || !searchable(img, true))
        return false;
    const int W = img.cols, H = img.rows;

    float scale = 1.0f;
    cv::Mat working = workingPicture(img, roi, scale);

    cv::medianBlur(working, working, 3);
    cv::blur(working, working, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_DEFAULT);

    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    cv::Mat global = cv::Mat::zeros(working.size(), CV_8UC1);
    cv::Mat local = cv::Mat::zeros(working.size(), CV_8UC1);
    for (const cv::Mat& p : planes) {
        // The floor of 80 keeps a dark plane from passing noise: a mean of 60 still gives a cut at
        // 64, a mean of 200 one at 160.
        const int T = static_cast<int>(std::max(cv::mean(p)[0], 80.0));
        cv::Mat mean, t, m;
        cv::blur(p, mean, cv::Size(20, 20), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        cv::threshold(p, m, 0.8 * T, 255, cv::THRESH_BINARY);
        global |= m;
        mean.convertTo(t, CV_8U, 1.1);
        cv::compare(p, t, m, cv::CMP_GT);
        local |= m;
    }
    // Taken before the global mask narrows local; 2.5 of 255 is about 1% of the pixels.
    const float r = static_cast<float>(cv::mean(local)[0]);
    local &= global;

    if (r > 2.5f) {
        cv::Mat grey, bright;
        cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
        // With an empty local mask the mean is 0, so the floor of 150 applies and the cut is 135.
        // This pass can restore broad white areas, where 1.1 times the neighbourhood mean
        // saturates at 255 and no pixel exceeds it.
        const int g = static_cast<int>(std::max(cv::mean(grey, local)[0], 150.0));
        cv::threshold(grey, bright, 0.9 * g, 255, cv::THRESH_BINARY);
        if (static_cast<int>(cv::mean(bright)[0]) > 50)
            local |= bright;
    }

    cv::Mat gradMask;
    cv::Mat header = working;
    if (grad(header, gradMask, 60) && gradMask.size() == local.size())
        local |= gradMask;

    cv::Mat mask = local;
    IDcard(mask);

    std::vector<cv::Point2f> list;
    bool found = false;
    if (!useLargestContour) {
        found = acceptRule(findMaxConyours(mask, list, 0), list, status);
    } else {
        cv::Mat filled;
        fillHole(mask.clone(), filled);
        found = largestBoxCorners(filled, list);
    }

    return finishDetection(found, list, working, status, scale, roi, W, H, corners);
}
