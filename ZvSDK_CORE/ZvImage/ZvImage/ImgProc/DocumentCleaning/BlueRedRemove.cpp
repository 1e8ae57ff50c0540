// Blue or red removal: the picture becomes the grey of its blue (red)
// channel, in which marks of that colour are nearly as light as the paper;
// the channel is smoothed along the fringes of strongly coloured marks.
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "DocumentCleaning/DocCleaning.h"
#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvext {

std::uint8_t relativeKey(int key, int mean) {
    if (key == 0) return 0;
    if (key >= mean) return 255;
    return static_cast<std::uint8_t>(cvRound(static_cast<float>(key) / static_cast<float>(mean) * 255.0f));
}

}  // namespace zvext

namespace {

// relativeKey for every (key, mean) pair.
const std::vector<std::uint8_t>& relativeKeyTable() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (int k = 0; k < 256; ++k)
            for (int m = 0; m < 256; ++m) t[k * 256 + m] = zvext::relativeKey(k, m);
        return t;
    }();
    return table;
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpBlueRedRemoveW(cv::Mat& picture, int which) {
    if (picture.empty() || picture.type() != CV_8UC3) return picture;
    cv::Mat work = picture;
    if (which == 2) cv::cvtColor(picture.clone(), work, cv::COLOR_BGR2RGB);  // red takes blue's place

    cv::Mat key;
    cv::extractChannel(work, key, 0);
    cv::Mat mean;
    cv::blur(key, mean, cv::Size(5, 5));

    // Strongly dominant key (both others more than 30 below) and strictly
    // dominant key, each where the key is close to its 5x5 mean.
    const std::vector<std::uint8_t>& rel = relativeKeyTable();
    cv::Mat strong(key.size(), CV_8UC1), strict(key.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, key.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* p = work.ptr<std::uint8_t>(y);
            const std::uint8_t* m = mean.ptr<std::uint8_t>(y);
            std::uint8_t* a = strong.ptr<std::uint8_t>(y);
            std::uint8_t* b = strict.ptr<std::uint8_t>(y);
            for (int x = 0; x < key.cols; ++x, p += 3) {
                const bool bright = rel[p[0] * 256 + m[x]] > 200;
                a[x] = bright && p[0] - p[1] > 30 && p[0] - p[2] > 30 ? 255 : 0;
                b[x] = bright && p[0] > p[1] && p[0] > p[2] ? 255 : 0;
            }
        }
    });
    // The outline band of the strongly coloured regions.
    cv::morphologyEx(strong, strong, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

    cv::Mat smooth;
    cv::GaussianBlur(key, smooth, cv::Size(7, 7), 0, 0);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            std::uint8_t* p = picture.ptr<std::uint8_t>(y);
            const std::uint8_t* k = key.ptr<std::uint8_t>(y);
            const std::uint8_t* s = smooth.ptr<std::uint8_t>(y);
            const std::uint8_t* a = strong.ptr<std::uint8_t>(y);
            const std::uint8_t* b = strict.ptr<std::uint8_t>(y);
            for (int x = 0; x < picture.cols; ++x, p += 3) p[0] = p[1] = p[2] = (a[x] & b[x]) ? s[x] : k[x];
        }
    });
    return picture;
}
