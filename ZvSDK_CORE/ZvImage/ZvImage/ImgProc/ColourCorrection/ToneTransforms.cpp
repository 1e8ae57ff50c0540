// Tone curves: a fixed power curve, per-channel equalisation, and a
// logarithmic and an adjustable power curve stretched to 0..255.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

bool isBgr8(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC3; }

// Which of the 256 levels occur in the picture.
void levelsPresent(const cv::Mat& image, bool present[256]) {
    std::fill(present, present + 256, false);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int i = 0; i < image.cols * image.channels(); ++i) present[p[i]] = true;
    }
}

// Maps every sample through curve (one value per level, narrowed to single
// precision), stretches the result to 0..255 over all channels together and
// writes it back as bytes. Unchanged when a level of the picture has no
// finite single-precision value.
void applyStretchedCurve(cv::Mat& image, const double curve[256]) {
    bool present[256];
    levelsPresent(image, present);
    float narrow[256];
    for (int v = 0; v < 256; ++v) {
        const bool finite = std::isfinite(curve[v]) && std::fabs(curve[v]) <= FLT_MAX;
        if (present[v] && !finite) return;
        narrow[v] = finite ? static_cast<float>(curve[v]) : 0.0f;
    }
    const cv::Mat table(1, 256, CV_32FC1, narrow);
    cv::Mat work;
    cv::LUT(image, table, work);
    cv::normalize(work, work, 0, 255, cv::NORM_MINMAX);
    cv::convertScaleAbs(work, image, 1.0, 0);
}

}  // namespace

void GammaTransform(cv::Mat& src, cv::Mat& dst) {
    if (src.empty() || src.depth() != CV_8U) return;
    // The curve of each of the 256 levels, made by the same conversions and
    // power as a whole picture would be, then looked up.
    cv::Mat levels(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v) levels.at<std::uint8_t>(v) = static_cast<std::uint8_t>(v);
    cv::Mat unit, power, table;
    levels.convertTo(unit, CV_64F, 0.00392156862745098, 0);
    cv::pow(unit, 5.0, power);
    power.convertTo(table, CV_8U, 255.0, 0);
    cv::LUT(src, table, dst);
}

void equalHist(cv::Mat& src) {
    if (!isBgr8(src)) return;
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    for (cv::Mat& p : planes) cv::equalizeHist(p, p);
    cv::merge(planes, src);
}

void logTrans(cv::Mat& src, int c, int s) {
    if (!isBgr8(src) || c < 1) return;
    // c * v + 1 in 64 bits: no overflow for any c.
    const double divisor = std::log(static_cast<double>(c) + 1.0);
    double curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = s * std::log(static_cast<double>(static_cast<long long>(c) * v + 1)) / divisor;
    applyStretchedCurve(src, curve);
}

void gammaTrans(cv::Mat& src, double g, int k) {
    if (!isBgr8(src)) return;
    double curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = k * std::pow(static_cast<double>(v), g);
    applyStretchedCurve(src, curve);
}
