#pragma once
// OpenCV 3 conventions on top of OpenCV 4.
//
// minAreaRect: OpenCV 4.5.1 and later report the angle in (0, 90]; the
// image library's algorithms were tuned on the 3.x result, angle in
// [-90, 0) with width and height exchanged accordingly. Every caller in the
// library takes its boxes from zv::minAreaRect so that sides, angles and
// corner orders stay those of 3.x.
//
// Filled outlines: drawContours grows its edge list one outline at a time
// (each outline reserves exactly its own edges again), which makes one call
// with thousands of outlines quadratic in time and in fresh memory.
// zv::fillOutlines draws the same pixels through fillPoly, which reserves
// once.
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <utility>
#include <vector>

namespace zv {

// The same rectangle expressed with its angle in [-90, 0).
inline cv::RotatedRect toCv3Box(cv::RotatedRect box)
{
    int guard = 0;
    while (box.angle >= 0.f && guard++ < 8) {
        box.angle -= 90.f;
        std::swap(box.size.width, box.size.height);
    }
    while (box.angle < -90.f && guard++ < 16) {
        box.angle += 90.f;
        std::swap(box.size.width, box.size.height);
    }
    return box;
}

inline cv::RotatedRect minAreaRect(cv::InputArray points)
{
    return toCv3Box(cv::minAreaRect(points));
}

// All outlines filled together in one pass, as drawContours(img, outlines,
// -1, colour, FILLED, LINE_8) fills them without a hierarchy: a region
// enclosed by two outlines (a hole's) stays unfilled. Empty outlines draw
// nothing.
inline void fillOutlines(cv::Mat& img, const std::vector<std::vector<cv::Point>>& outlines,
                         const cv::Scalar& colour)
{
    std::vector<const cv::Point*> points;
    std::vector<int> counts;
    points.reserve(outlines.size());
    counts.reserve(outlines.size());
    for (const std::vector<cv::Point>& o : outlines) {
        if (o.empty())
            continue;
        points.push_back(o.data());
        counts.push_back(static_cast<int>(o.size()));
    }
    if (!points.empty())
        cv::fillPoly(img, points.data(), counts.data(), static_cast<int>(points.size()), colour, cv::LINE_8);
}

// One outline filled, as drawContours(img, outlines, i, colour, FILLED,
// LINE_8) fills outline i, without the per-call cost in the outline count.
inline void fillOutline(cv::Mat& img, const std::vector<cv::Point>& outline, const cv::Scalar& colour)
{
    if (outline.empty())
        return;
    const cv::Point* points = outline.data();
    const int count = static_cast<int>(outline.size());
    cv::fillPoly(img, &points, &count, 1, colour, cv::LINE_8);
}

}  // namespace zv
