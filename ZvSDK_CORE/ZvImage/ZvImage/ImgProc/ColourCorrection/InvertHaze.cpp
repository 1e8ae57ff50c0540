// Colour inversion, per-pixel dark channel haze removal and the level table
// of a histogram stretch.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/core/utility.hpp>

#include "ColourCorrection/ColourCorrectionInternal.h"

// Three independent tone operations. Inversion and haze removal overwrite the caller's pixels and
// return the same picture, reporting an unsuitable one and leaving it as it was. The stretch only
// builds a lookup table from a histogram; applying it is up to the caller.
cv::Mat CimgColorEnhanceW::gimpColorInvertW(cv::Mat& src) {
    if (!zvcc::isColourPicture(src)) {
        zvext::reportBadPicture();
        return src;
    }
    cv::bitwise_not(src, src);  // 255 - v, row by row (regions too)
    return src;
}

cv::Mat CimgColorEnhanceW::gimpHazeRemoveW(cv::Mat& src) {
    if (!zvcc::isColourPicture(src)) {
        zvext::reportBadPicture();
        return src;
    }
    // Atmospheric light: the brightest sample of the picture.
    double brightest = 0;
    // One channel of three times the width, so a single light value serves blue, green and red. It
    // must be read before the loop below overwrites the samples.
    cv::minMaxLoc(src.reshape(1), nullptr, &brightest);
    const int light = static_cast<int>(brightest);
    // Transmission depends on the dark value only; a black picture (0 / 0)
    // takes the floor 0.1.
    float transmission[256];
    for (int d = 0; d < 256; ++d) {
        if (light == 0) {
            transmission[d] = 0.1f;
            continue;
        }
        const float q = static_cast<float>(d) / static_cast<float>(light);
        const float t = static_cast<float>(1.0 - 0.7 * q);
        // No pixel's dark value exceeds the light, so in a picture that is not black the pixels
        // use values from 0.3 to 1; the floor only fills entries above the light.
        transmission[d] = t > 0.1 ? t : 0.1f;
    }
    const float a = static_cast<float>(light);
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            std::uint8_t* p = src.ptr<std::uint8_t>(y);
            for (int x = 0; x < src.cols; ++x, p += 3) {
                const float t = transmission[std::min(p[0], std::min(p[1], p[2]))];
                for (int c = 0; c < 3; ++c) {
                    // With light 200, the pixel (100, 150, 200) has t = 0.65 and becomes (46, 123,
                    // 200). No sample is below the dark value or above the light, so j stays
                    // within 0..light and the narrowing cannot wrap.
                    const float j = static_cast<float>(p[c] - light) / t + a;
                    p[c] = static_cast<std::uint8_t>(static_cast<int>(j));
                }
            }
        }
    });
    return src;
}

// Finds the levels where the counts summed from each end reach lowCount and highCount, then maps
// that range linearly to 0..255. On -1 the table is left untouched.
int getpMap(cv::Mat hist, cv::Mat* table, float lowCount, float highCount, float) {
    if (table == nullptr || hist.type() != CV_32SC1 || hist.total() != 256) return -1;
    const cv::Mat h = hist.isContinuous() ? hist : hist.clone();
    const int* count = h.ptr<int>(0);
    if (table->type() != CV_8UC1 || table->total() != 256 || !table->isContinuous()) table->create(1, 256, CV_8UC1);

    // These values stay if the counts never reach the cuts; the table is then 0 except for 255 at
    // level 255.
    int low = 255, high = 0;
    long long run = 0;
    for (int i = 0; i < 256; ++i) {
        run += count[i];
        if (static_cast<float>(run) >= lowCount) {
            low = i;
            break;
        }
    }
    run = 0;
    for (int i = 255; i >= 0; --i) {
        run += count[i];
        if (static_cast<float>(run) >= highCount) {
            high = i;
            break;
        }
    }
    std::uint8_t* out = table->ptr<std::uint8_t>(0);
    for (int i = 0; i < 256; ++i) {
        // Equal cuts would divide by zero below, so the table becomes constant. With cuts 50 and
        // 200, level 125 gives 127.5, truncated to 127.
        if (low == high)
            out[i] = static_cast<std::uint8_t>(low);
        else if (i < low)
            out[i] = 0;
        else if (i > high)
            out[i] = 255;
        else
            out[i] = static_cast<std::uint8_t>(static_cast<float>(i - low) / static_cast<float>(high - low) * 255.0f);
    }
    return 0;
}
