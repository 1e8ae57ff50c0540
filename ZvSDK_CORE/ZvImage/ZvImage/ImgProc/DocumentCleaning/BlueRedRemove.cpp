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

cv::Mat CimgColorEnhanceW::gimpBlueRedRemoveW(cv::Mat& picture, int which) {
    if (picture.empty() || picture.type() != CV_8UC3) return picture;
    cv::Mat work = picture;
    if (which == 2) cv::cvtColor(picture.clone(), work, cv::COLOR_BGR2RGB);  // red takes blue's place

    std::vector<cv::Mat> ch;
    cv::split(work, ch);
    const cv::Mat& key = ch[0];
    cv::Mat mean;
    cv::blur(key, mean, cv::Size(5, 5));

    // Key relative to its 5x5 mean, 0..255.
    cv::Mat relative(key.size(), CV_8UC1);
    for (int y = 0; y < key.rows; ++y) {
        const std::uint8_t* k = key.ptr<std::uint8_t>(y);
        const std::uint8_t* m = mean.ptr<std::uint8_t>(y);
        std::uint8_t* n = relative.ptr<std::uint8_t>(y);
        for (int x = 0; x < key.cols; ++x) n[x] = zvext::relativeKey(k[x], m[x]);
    }
    const cv::Mat bright = relative > 200;
    cv::Mat fringe = ((ch[0] - ch[1]) > 30) & ((ch[0] - ch[2]) > 30) & bright;
    cv::morphologyEx(fringe, fringe, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    fringe &= (ch[0] > ch[1]) & (ch[0] > ch[2]) & bright;

    cv::Mat smooth;
    cv::GaussianBlur(key, smooth, cv::Size(7, 7), 0, 0);
    for (int y = 0; y < picture.rows; ++y) {
        std::uint8_t* p = picture.ptr<std::uint8_t>(y);
        const std::uint8_t* k = key.ptr<std::uint8_t>(y);
        const std::uint8_t* s = smooth.ptr<std::uint8_t>(y);
        const std::uint8_t* f = fringe.ptr<std::uint8_t>(y);
        for (int x = 0; x < picture.cols; ++x, p += 3) p[0] = p[1] = p[2] = f[x] ? s[x] : k[x];
    }
    return picture;
}
