// Grey, threshold, blank-page, halftone and effect services of the entries.
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "AdaptiveThreshold.h"
#include "DetectionWhitePage.h"
#include "Halftone/Halftone.h"
#include "ZvServices.h"

namespace zvsvc {

// Grey of B, G, R (or B, G, R, A) pixels; other pictures have no grey style.
cv::Mat grayStyle(const cv::Mat& m) {
    // One-channel input matches neither branch either, so it also yields an empty matrix.
    cv::Mat g;
    if (m.channels() == 3)
        cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    else if (m.channels() == 4)
        cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY);
    return g;
}

cv::Mat threshold(const cv::Mat& m, int t) {
    cv::Mat out;
    // The comparison is strict: a pixel equal to t becomes 0.
    cv::threshold(CAdapter::GrayStyle(m), out, t, 255, cv::THRESH_BINARY);
    return out;
}

cv::Mat adaptiveThreshold(const cv::Mat& m) {
    // Method 0 averages the valid global methods; 64 is the block size and 0.5 the blend weight.
    return CAdaptiveThreshold::AdaptiveThreshold(CAdapter::GrayStyle(m), 0, 64, 0, 0.5f);
}

cv::Mat adaptiveThreshold2(const cv::Mat& m) {
    cv::Mat out;
    // The window must be odd, hence 65. With a constant of 0, a pixel equal to its local mean
    // turns 0, so perfectly flat areas come out black.
    cv::adaptiveThreshold(CAdapter::GrayStyle(m), out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 65,
                          0);
    return out;
}

cv::Mat bernsenThreshold(cv::Mat& m) {
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0);  // the caller's pixels
    cv::Mat out;
    if (!CAdaptiveThreshold::Bernsen(m, out, 4, 0.2f)) return cv::Mat();
    return out;
}

cv::Mat adaptiveThresholdEx(const cv::Mat& m, int method, int blockSize) {
    return CAdaptiveThreshold::AdaptiveThreshold(CAdapter::GrayStyle(m), method, blockSize, 0, 0.5f);
}

cv::Mat optimalThreshold(const cv::Mat& m) {
    const cv::Mat grey = CAdapter::GrayStyle(m);
    cv::Mat out;
    // The null region is passed with method 0, and one global level then cuts the whole picture.
    cv::threshold(grey, out, CAdaptiveThreshold::OptimalThreshold(grey, 0, nullptr), 255, cv::THRESH_BINARY);
    return out;
}

// The test works on a clone or a resized copy, so the caller's pixels stay as they are.
bool detectBlankPage(const cv::Mat& m, int limit) { return CDetectionWhitePage::isWhitePage_new(m, limit); }

cv::Mat halftone(const cv::Mat& m, int channel, int mode, int edgeLevel, int dropoutThreshold) {
    return Halftone::ConvertTo1BitHalftone(m, channel, mode, edgeLevel, dropoutThreshold);
}

cv::Mat psEffect(cv::Mat& m, int effect) {
    // As unsigned, a negative effect becomes a huge number and falls through to the unchanged
    // input.
    const unsigned e = static_cast<unsigned>(effect);
    switch (e) {
    case 1: return CAdapter::GrayStyle(m);
    case 2: return CAdaptiveThreshold::AdaptiveThreshold(m, 0, 64, 0, 0.5f);
    // Inverts the caller's buffer, and the returned matrix shares it; effects 1 and 2 leave the
    // input alone.
    case 10: cv::bitwise_not(m, m); return m;
    default:
        if (e >= 3 && e <= 9) return filterEffect(m, static_cast<int>(e));
        return m;  // 0 and 11 up: the input's own pixels
    }
}

}  // namespace zvsvc
