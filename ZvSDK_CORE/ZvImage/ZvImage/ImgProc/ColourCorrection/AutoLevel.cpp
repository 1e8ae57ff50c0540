// Automatic levels: an S curve for grey pictures, levels of the HSV value
// between histogram cuts and a saturation stretch for colour ones.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ColourCorrection/ColourCorrectionInternal.h"

namespace {

// Contrast curve of grey level v around 128.
std::uint8_t greyCurve(int v) {
    if (v > 128) {
        const int a = ((v - 128) * 100) / 127;
        return static_cast<std::uint8_t>(std::min(255, v + (a * v) / 200));
    }
    const int a = ((128 - v) * 100) / 128;
    return static_cast<std::uint8_t>(v - (a * v) / 200);
}

// Linear stretch of (low, high) to 0..255, rounded; 0 at or below low and
// 255 at or above high.
std::uint8_t stretch(int i, int low, int high) {
    if (i <= low) return 0;
    if (i >= high) return 255;
    const float q = static_cast<float>(i - low) / static_cast<float>(high - low);
    return static_cast<std::uint8_t>(cvRound(q * 255.0f));
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpAutoLevelW(cv::Mat& src) {
    if (src.empty() || src.depth() != CV_8U) {
        zvext::reportBadPicture();
        return src;
    }
    if (src.channels() == 1) {
        cv::Mat table(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v) table.at<std::uint8_t>(v) = greyCurve(v);
        cv::LUT(src, table, src);
        return src;
    }
    if (src.channels() != 3 && src.channels() != 4) return src;  // no HSV for these

    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    long long hist[256] = {0};
    for (int y = 0; y < hsv.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x) ++hist[p[x * 3 + 2]];
    }
    int vmin = 0, vmax = 255;
    while (hist[vmin] == 0) ++vmin;
    while (hist[vmax] == 0) --vmax;

    const float cut = static_cast<float>(static_cast<long long>(hsv.rows) * hsv.cols) * 0.005f;
    int low = 0, high = 0;
    long long run = 0;
    for (int v = vmin; v <= vmax; ++v) {
        run += hist[v];
        if (static_cast<float>(run) >= cut) {
            low = v;
            break;
        }
    }
    run = 0;
    for (int v = vmax; v >= vmin; --v) {
        run += hist[v];
        if (static_cast<float>(run) >= cut) {
            high = v;
            break;
        }
    }
    low = std::min(low, 50);
    high = std::min(std::max(high, 200), 230);

    // One table per HSV channel: hue kept, saturation and value stretched.
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        cv::Vec3b& e = table.at<cv::Vec3b>(i);
        e[0] = static_cast<std::uint8_t>(i);
        e[1] = i == 255 ? 255 : stretch(i, 10, 255);
        e[2] = stretch(i, low, high);
    }
    cv::LUT(hsv, table, hsv);
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
    return src;
}
