// Black-and-white document: at a working scale whose smaller side reaches
// 1500 pixels, everything not clearly darker than its surroundings turns
// white and the remaining ink is stretched so most of it becomes black.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Largest working grey: doubling stops before it would exceed this.
constexpr long long kMaxWorkingPixels = 40'000'000;

}  // namespace

cv::Mat CimgColorEnhanceW::bwDocEnhanceW(cv::Mat& picture) {
    if (picture.empty()) return picture;
    if (picture.depth() != CV_8U || (picture.channels() != 1 && picture.channels() != 3)) return picture;
    cv::Mat grey = picture.channels() == 3 ? minSrc2Gray(picture) : picture.clone();

    int n = 0;
    while (std::min(grey.rows, grey.cols) < 1500 && 4LL * grey.rows * grey.cols <= kMaxWorkingPixels) {
        cv::resize(grey, grey, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
        ++n;
    }
    cv::blur(grey, grey, cv::Size(3, 3));
    int w = std::min(grey.rows, grey.cols) / 20;
    if (w % 2 == 0) ++w;
    cv::Mat mean;
    cv::blur(grey, mean, cv::Size(w, w));

    // Tone stretch of level g against local mean m, looked up by (m, g);
    // the top bit marks a pixel that went white against its mean.
    std::vector<std::uint16_t> tone(256 * 256);
    for (int m = 0; m < 256; ++m) {
        const int hi = m - (255 - m) / 10;
        for (int g = 0; g < 256; ++g) {
            const int lo = std::max(g / 2, 20);
            std::uint16_t v;
            if (g <= lo)
                v = 0;
            else if (g < hi)
                v = static_cast<std::uint16_t>(cvRound(static_cast<float>(g - lo) / static_cast<float>(hi - lo) * 255.0f));
            else
                v = 255 | 0x100;
            tone[m * 256 + g] = v;
        }
    }
    cv::Mat stretched(grey.size(), CV_8UC1), background(grey.size(), CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* m = mean.ptr<std::uint8_t>(y);
        std::uint8_t* s = stretched.ptr<std::uint8_t>(y);
        std::uint8_t* b = background.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) {
            const std::uint16_t v = tone[m[x] * 256 + g[x]];
            s[x] = static_cast<std::uint8_t>(v & 0xFF);
            b[x] = (v & 0x100) ? 0 : 255;
        }
    }

    cv::Mat mean2;
    cv::blur(stretched, mean2, cv::Size(w, w));
    const cv::Mat ink = (stretched < (mean2 - 20)) & (stretched < mean2 * 0.7) & (background == 255);

    std::array<long long, 256> hist{};
    long long count = 0;
    for (int y = 0; y < stretched.rows; ++y) {
        const std::uint8_t* s = stretched.ptr<std::uint8_t>(y);
        const std::uint8_t* k = ink.ptr<std::uint8_t>(y);
        for (int x = 0; x < stretched.cols; ++x)
            if (k[x]) ++hist[s[x]], ++count;
    }
    int low = 50;
    long long run = 0;
    for (int v = 0; v < 256; ++v) {
        run += hist[v];
        if (run > 95 * count / 100) {
            low = v;
            break;
        }
    }
    const int high = std::min(low + 60, 245);
    cv::Mat levels(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v) {
        std::uint8_t out;
        if (v < low)
            out = 0;
        else if (v < high)
            out = static_cast<std::uint8_t>(cvRound(static_cast<float>(v - low) / static_cast<float>(high - low) * 255.0f));
        else
            out = 255;
        levels.at<std::uint8_t>(v) = out;
    }
    cv::LUT(stretched, levels, stretched);

    for (int i = 0; i < n; ++i) cv::resize(stretched, stretched, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    if (picture.channels() == 3)
        cv::cvtColor(stretched, picture, cv::COLOR_GRAY2BGR);
    else
        stretched.copyTo(picture);
    return picture;
}
