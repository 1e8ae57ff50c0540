// Adjustment services behind the exported entries.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adjust/ImgAdjust.h"
#include "Enhancement/Grey.h"
#include "ZvServices.h"

namespace zvsvc {

// Computes v * contrast / 100 + brightness - 100 with saturation, so 100 and 100 change nothing.
// Contrast 150 with brightness 110 takes 100 to 150 + 10 = 160.
bool luminanceContrast(cv::Mat& m, double contrast, int brightness) {
    if (contrast == 100.0 && brightness == 100) return true;
    m.convertTo(m, -1, contrast / 100.0, static_cast<double>(brightness) - 100.0);
    return true;
}

cv::Mat imgAdjust(const cv::Mat& m, int rangeIndex, int hue, int saturation, int lightness) {
    return ImgAdjust::HslAdjust(m, rangeIndex, hue, saturation, lightness);
}

cv::Mat unsharp(const cv::Mat& m, float sigma, int amount, int unused) {
    return ImgAdjust::Unsharp(m, sigma, amount, unused);
}

cv::Mat colorBlance(const cv::Mat& m, int red, int green, int blue) {
    return ImgAdjust::ColorBlance(m, red, green, blue);
}

void colorDropout(cv::Mat& m, int hue, int range) { ImgAdjust::colorDropout(m, hue, range, 0); }

bool inverse(cv::Mat& m) {
    cv::bitwise_not(m, m);
    return true;
}

// Turns reddish pixels white in place, judging red by its lead d over the stronger of blue and
// green.
bool removeRED(cv::Mat& m) {
    if (m.type() != CV_8UC3) return false;
    for (int y = 0; y < m.rows; ++y) {
        std::uint8_t* p = m.ptr<std::uint8_t>(y);
        for (int x = 0; x < m.cols; ++x, p += 3) {
            const int mx = std::max(p[0], p[1]), r = p[2];
            const int d = r - mx;
            const int t = std::max(static_cast<int>(mx * 0.2), 3);
            // The first test scales with that stronger channel, the second catches bright reds
            // with a smaller lead. For r = 120 and mx = 100, d = 20 does not exceed t = 20, but 20
            // > 11 and 120 > 100 still clear the pixel.
            if ((d > t && r > 30) || (d > 11 && r > 100)) p[0] = p[1] = p[2] = 255;
        }
    }
    return true;
}

bool rmoveDust(cv::Mat& m, int unused, int contourLength) { return ImgAdjust::RmoveDust(m, unused, contourLength); }

// Grey goes to blue and green while red stays at 255, so black becomes pure red and white stays
// white.
cv::Mat fingerprintinversion(const cv::Mat& m) {
    const cv::Mat grey = zv::greyOf(m);
    const cv::Mat white(grey.size(), grey.type(), cv::Scalar::all(255));
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{grey, grey, white}, out);
    return out;
}

}  // namespace zvsvc
