#pragma once
// OpenCV 3 conventions on top of OpenCV 4.
//
// minAreaRect: OpenCV 4.5.1 and later report the angle in (0, 90]; the
// image library's algorithms were tuned on the 3.x result, angle in
// [-90, 0) with width and height exchanged accordingly. Every caller in the
// library takes its boxes from zv::minAreaRect so that sides, angles and
// corner orders stay those of 3.x.
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <utility>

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

}  // namespace zv
