// Adaptive threshold against the local mean, and noise removal: background
// whitened and specks smaller than 6x6 removed while ink keeps its greys.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

// Separates ink from paper by comparing each pixel's grey with the mean of the box around it, so
// uneven lighting matters less than with one fixed level. The threshold method returns a plain
// mask, while noise removal uses its mask to whiten the page and keep the greys of the ink. For
// noise removal the grey comes from getMinGray, goes through getNoiseRemoveMat and ends as three
// equal channels.
cv::Mat CimgColorEnhanceW::gimpAdaptiveThresholdW(cv::Mat& picture) {
    if (picture.empty()) return picture;
    const cv::Mat grey = picture.channels() == 3 ? minSrc2Gray(picture) : picture.clone();
    cv::Mat mean;
    cv::blur(grey, mean, cv::Size(15, 15));
    const cv::Mat threshold = mean * 0.7;
    return grey > threshold;
}

// The smallest channel stands for the pixel, so a coloured mark stays dark: (250, 240, 60) becomes
// 60.
bool getMinGray(cv::Mat src, cv::Mat& dst) {
    if (src.empty() || src.type() != CV_8UC3) return false;
    if (dst.type() != CV_8UC1 || dst.size() != src.size()) dst.create(src.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* p = src.ptr<std::uint8_t>(y);
            std::uint8_t* o = dst.ptr<std::uint8_t>(y);
            for (int x = 0; x < src.cols; ++x, p += 3) o[x] = std::min(p[0], std::min(p[1], p[2]));
        }
    });
    return true;
}

bool getNoiseRemoveMat(cv::Mat src, cv::Mat& dst) {
    if (src.empty() || src.depth() != CV_8U) return false;
    cv::Mat grey;
    if (src.channels() == 3) {
        grey.create(src.size(), CV_8UC1);  // every pixel is written
        if (!getMinGray(src, grey)) return false;
    } else if (src.channels() == 1) {
        grey = src.clone();
    } else {
        return false;
    }
    // Making the box odd also lifts 0 to 1 on sides below 20, as cv::blur needs a positive size.
    int w = std::min(src.rows, src.cols) / 20;
    if (w % 2 == 0) ++w;
    cv::Mat mean;
    cv::blur(grey, mean, cv::Size(w, w));
    // With a mean of 200, levels below 180 count as ink.
    cv::Mat ink = grey < (mean * 0.9);

    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> specks;
    // Label 0 is the background and is skipped.
    for (int l = 1; l < n; ++l) {
        const int* s = stats.ptr<int>(l);
        // Both sides must be short: a 5x5 dot goes, a 6x1 dash stays.
        if (s[cv::CC_STAT_WIDTH] < 6 && s[cv::CC_STAT_HEIGHT] < 6)
            specks.emplace_back(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]);
    }
    for (const cv::Rect& r : specks) ink(r).setTo(0);

    // Growing the ink by one pixel keeps the pale rim of strokes, and the blur then fades the mask
    // instead of cutting it off.
    cv::dilate(ink, ink, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::blur(ink, ink, cv::Size(3, 3));
    // grey + (255 - ink), saturated, into three equal channels.
    dst.create(src.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, grey.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
            const std::uint8_t* k = ink.ptr<std::uint8_t>(y);
            std::uint8_t* o = dst.ptr<std::uint8_t>(y);
            for (int x = 0; x < grey.cols; ++x, o += 3)
                o[0] = o[1] = o[2] = static_cast<std::uint8_t>(std::min(255, g[x] + 255 - k[x]));
        }
    });
    return true;
}

cv::Mat CimgColorEnhanceW::gimpNoiseRemoveW(cv::Mat& picture, int /*unused*/) {
    if (picture.empty()) return picture;
    // The grey is taken out of the source before the destination is
    // written, so the picture can be both.
    getNoiseRemoveMat(picture, picture);
    return picture;
}
