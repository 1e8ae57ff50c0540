/*
 * Decides whether a scanned page is blank by measuring how much edge material lies away from its
 * border, and separately scores how contour-rich a picture is. The blank test builds an edge mask,
 * fills its closed outlines, removes what touches the frame and compares the remaining pixel count
 * with the limit. The scoring half extracts contours from an inverted local threshold and turns a
 * contour list into a weight. No state is kept between calls.
 */
#include "DetectionWhitePage.h"

#include "AdaptiveThreshold.h"
#include "cv3compat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

bool CDetectionWhitePage::isWhitePage_new(cv::Mat picture, int limit) {
    cv::Mat work;
    const int shorter = std::min(picture.cols, picture.rows);
    if (shorter <= 600) {
        work = picture.clone();
    } else {
        // Both sides shrink by one factor, so 1200 x 1800 becomes 600 x 900 and the limit refers
        // to pixels at that scale.
        const float s = static_cast<float>(600.0 / shorter);
        cv::resize(picture, work,
                   cv::Size(static_cast<int>(picture.cols * s), static_cast<int>(picture.rows * s)), 0, 0,
                   cv::INTER_LINEAR);
    }
    cv::Mat mask;
    // The edge step fails only on an empty picture, which therefore counts as blank.
    if (!grad(work, mask)) return true;

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    // Walking backwards keeps the remaining indexes valid while elements are erased.
    for (size_t i = contours.size(); i-- > 0;)
        if (std::fabs(cv::contourArea(contours[i])) < 10.0) contours.erase(contours.begin() + i);
    cv::Mat filled = cv::Mat::zeros(mask.size(), CV_8UC1);
    zv::fillOutlines(filled, contours, cv::Scalar(255));

    const int w = filled.cols, h = filled.rows;
    // The frame guarantees that the seed (0,0) is set and links every region touching it into one
    // component. The flood fill then clears them together, so dark scan borders do not count as
    // content. Only the clearing matters here; the returned region is dropped.
    cv::rectangle(filled, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(255), 2, cv::LINE_8);
    bwlabel_mask(filled, cv::Point(0, 0));

    // Turns the mean back into a number of set pixels: 64 set in 128 x 128 give a mean of
    // 0.99609375, times 16384 over 255 = 64.
    const int count = static_cast<int>(cv::mean(filled)[0] * w * h / 255.0);
    return count <= limit;
}

bool CDetectionWhitePage::grad(cv::Mat picture, cv::Mat& mask) {
    if (picture.empty()) return false;
    cv::Mat grey;
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else
        grey = picture.clone();
    cv::Mat gx, gy, ax, ay, g;
    // Signed 16-bit output keeps negative slopes until the absolute value is taken; 8 bits would
    // cut them to 0.
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0);
    cv::convertScaleAbs(gx, ax, 1.0, 0);
    cv::convertScaleAbs(gy, ay, 1.0, 0);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, g);
    // The cut follows the picture's own edge strength but never drops below 40, so faint noise on
    // a flat page stays out: a mean of 5 gives 40, a mean of 30 gives 60.
    double level = 2.0 * cv::mean(g)[0];
    if (!(level > 40.0)) level = 40.0;
    cv::compare(g, cv::Scalar::all(level), mask, cv::CMP_GT);
    return true;
}

cv::Mat CDetectionWhitePage::bwlabel_mask(cv::Mat& mask, cv::Point seed) {
    CV_Assert(mask.type() == CV_8UC1);
    cv::Mat region = cv::Mat::zeros(mask.size(), CV_8UC1);
    const cv::Rect inside(0, 0, mask.cols, mask.rows);
    if (!inside.contains(seed) || mask.at<uchar>(seed) == 0) return region;

    // The list serves as a queue that is never popped. Pixels are cleared from the mask as they
    // are queued, so none enters twice and the loop ends.
    std::vector<cv::Point> list;
    list.reserve(1024);
    list.push_back(seed);
    region.at<uchar>(seed) = 255;
    mask.at<uchar>(seed) = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied, not referenced, because emplace_back below may reallocate the list.
        const cv::Point p = list[i];
        for (int dy = -1; dy <= 1; ++dy) {
            const int y = p.y + dy;
            if (y < 0 || y >= mask.rows) continue;
            uchar* mrow = mask.ptr<uchar>(y);
            uchar* rrow = region.ptr<uchar>(y);
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = p.x + dx;
                if (x < 0 || x >= mask.cols || mrow[x] == 0) continue;
                mrow[x] = 0;
                rrow[x] = 255;
                list.emplace_back(x, y);
            }
        }
    }
    return region;
}

// Strictly greater, as std::sort requires: equal lengths must compare false both ways.
bool cmpPoint(std::vector<cv::Point> a, std::vector<cv::Point> b) { return a.size() > b.size(); }

std::vector<std::vector<cv::Point>> CDetectionWhitePage::findImageContours(cv::Mat picture) {
    std::vector<std::vector<cv::Point>> contours;
    if (picture.empty()) return contours;
    cv::Mat grey;
    if (picture.channels() == 1)
        grey = picture.clone();
    else
        cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);
    cv::Mat bw(grey.size(), CV_8UC1);
    // These headers only point at the pixels of grey and bw, so bw must be allocated beforehand
    // and both must outlive the call.
    IplImage src = cvIplImage(grey), dst = cvIplImage(bw);
    if (!CAdaptiveThreshold::AdaptiveThreshold(&src, &dst, 0, 64, 0, 0.5f)) return contours;
    // Swaps 0 and 255 so that dark marks become the foreground findContours traces.
    cv::bitwise_xor(bw, cv::Scalar(255), bw);
    cv::medianBlur(bw, bw, 5);
    cv::findContours(bw, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    return contours;
}

int CDetectionWhitePage::calcuateConditionWeight(std::vector<std::vector<cv::Point>> contours, int minPoints) {
    std::vector<std::vector<cv::Point>> kept;
    for (const auto& c : contours)
        if (static_cast<int>(c.size()) > minPoints) kept.push_back(c);
    // Also covers an empty input list, before the division by its size.
    if (kept.empty()) return 0;
    const int n = static_cast<int>(kept.size());
    const float r = static_cast<float>(n) / static_cast<float>(contours.size());
    int w1;
    if (r >= 0.7f && n >= 101)
        w1 = 30;
    else if (n < 100)
        w1 = static_cast<int>(static_cast<int>(r * 30 * 1.4f) * 0.5);
    else
        w1 = 2 * static_cast<int>(r * 30 * 1.4f);

    std::sort(kept.begin(), kept.end(), cmpPoint);
    const double a = cv::contourArea(kept[0]);
    double sum = 0;
    // Contours as long as the longest are left out of the sum, not just the first one.
    for (const auto& c : kept)
        if (c.size() < kept[0].size()) sum += cv::contourArea(c);
    // Integer division: areas of 205 beside a longest contour of 1000 give s = 20, v = 0.6 and w2
    // = 33.
    const int s = static_cast<int>(sum) / 10;
    const double v = a > 0 ? s / a * 30 : 0.0;  // a degenerate largest contour weighs nothing
    const int w2 = v >= 0.7 ? 40 : static_cast<int>(v * 40 * 1.4);
    return 30 + w1 + w2;
}
