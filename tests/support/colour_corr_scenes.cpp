/*
 * Builds a tinted page with text and noise plus the masks of both, and averages Lab chroma under a
 * mask. The ink mask is drawn first and then stamped into the image, so mask and strokes agree
 * exactly.
 */
#include "colour_corr_scenes.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace zvtest {

CastPage drawCastPage(cv::Size size, cv::Scalar paper, double noiseSigma, std::uint64_t seed) {
    CastPage p;
    p.image = cv::Mat(size, CV_8UC3, paper);
    p.ink = cv::Mat::zeros(size, CV_8UC1);
    const int step = std::max(12, size.height / 12);
    const double scale = std::max(0.3, size.height / 600.0);
    for (int y = step; y < size.height - step / 2; y += step)
        cv::putText(p.ink, "Invoice 2041: paid in full", cv::Point(size.width / 20, y), cv::FONT_HERSHEY_SIMPLEX,
                    scale, cv::Scalar(255), std::max(1, static_cast<int>(2 * scale)));
    p.image.setTo(cv::Scalar::all(40), p.ink);
    // Signed 16-bit values keep negative noise; converting back saturates at 0 and 255.
    cv::Mat noise(size, CV_16SC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(noiseSigma));
    cv::Mat wide;
    p.image.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(p.image, CV_8UC3);
    cv::Mat grown;
    // Three passes of the default 3 x 3 kernel keep paper three pixels away from ink.
    cv::dilate(p.ink, grown, cv::Mat(), cv::Point(-1, -1), 3);
    p.paper = grown == 0;
    return p;
}

cv::Vec2d meanLabChroma(const cv::Mat& bgr, const cv::Mat& mask) {
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
    const cv::Scalar m = cv::mean(lab, mask);
    return cv::Vec2d(m[1], m[2]);
}

}  // namespace zvtest
