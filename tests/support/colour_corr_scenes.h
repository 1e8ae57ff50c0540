#pragma once
// Drawn pictures for the colour correction tests: a page with a colour cast
// and the chroma measures a person would check on it.
#include <opencv2/core.hpp>

#include <cstdint>

namespace zvtest {

struct CastPage {
    cv::Mat image;  // BGR, CV_8UC3
    cv::Mat paper;  // 255 on paper away from the text, else 0
    cv::Mat ink;    // 255 on the text strokes
};

// A page filling the frame: paper of the given BGR colour, lines of dark
// grey text, seeded Gaussian noise of noiseSigma on every channel.
CastPage drawCastPage(cv::Size size, cv::Scalar paper, double noiseSigma = 3.0, std::uint64_t seed = 7);

// Mean 8-bit Lab a and b (neutral at 128) over the mask.
cv::Vec2d meanLabChroma(const cv::Mat& bgr, const cv::Mat& mask);

}  // namespace zvtest
