#pragma once
// Grey view of an 8-bit picture for the detectors of this folder and Feature/.
#include <opencv2/imgproc.hpp>

namespace zv {

// BGR and BGRA pictures are converted into a new grey matrix; any other
// picture is returned as it is (sharing its pixels), for read-only use.
inline cv::Mat greyOf(const cv::Mat& m)
{
    cv::Mat g;
    if (m.channels() == 3)
        cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    else if (m.channels() == 4)
        cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY);
    else
        g = m;
    return g;
}

}  // namespace zv
