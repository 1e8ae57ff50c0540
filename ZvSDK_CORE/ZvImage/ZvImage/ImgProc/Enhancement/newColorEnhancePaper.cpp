/*
 * Estimates the white level of paper per channel from histograms of bright, nearly neutral pixels.
 * Mode 0 returns the mean of those pixels, other modes a high level that is still well populated.
 * An empty vector means that no reliable estimate exists, so callers test the size.
 */
#include "newColorEnhance.h"

#include <algorithm>
#include <cmath>

std::vector<float> CnewColorEnhance::findThreshold(cv::Mat img, int minLevel, int mode)
{
    std::vector<float> result;
    if (img.empty() || img.type() != CV_8UC3)
        return result;
    const int lo = std::clamp(minLevel, 0, 255);

    int hist[3][256] = {};
    for (int r = 0; r < img.rows; ++r) {
        const uchar* p = img.ptr<uchar>(r);
        for (int c = 0; c < img.cols; ++c, p += 3) {
            const int B = p[0], G = p[1], R = p[2];
            const int m = std::min({B, G, R});
            // Pixels at 255 in all channels are clipped and say nothing about a colour cast.
            if (m < lo || m == 255)
                continue;
            // Green and red are both compared with blue: 200 against 170 differs by 0.18 and
            // passes, 200 against 160 by 0.25 and fails.
            const float dG = std::fabs(static_cast<float>(B) / static_cast<float>(G + 0.00001) - 1.0f);
            const float dR = std::fabs(static_cast<float>(B) / static_cast<float>(R + 0.00001) - 1.0f);
            if (static_cast<double>(std::max(dG, dR)) > 0.2)
                continue;
            ++hist[0][B];
            ++hist[1][G];
            ++hist[2][R];
        }
    }

    float count[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
    for (int level = 255; level >= lo; --level)
        for (int ch = 0; ch < 3; ++ch) {
            count[ch] += static_cast<float>(hist[ch][level]);
            sum[ch] += static_cast<float>(level * hist[ch][level]);
        }

    if (mode == 0) {
        const int n = img.rows * img.cols;
        // The limit is 5% of the picture but at most 2000 pixels: 500 for 100 x 100.
        const double limit = std::min(2000.0, 0.05 * n);
        if (std::min({count[0], count[1], count[2]}) > limit)
            result = {sum[0] / count[0], sum[1] / count[1], sum[2] / count[2]};
        return result;
    }

    const float share = static_cast<float>(1.0 / (256 - lo));
    int level[3] = {-1, -1, -1};
    // Scanning upwards leaves the highest level that holds more than an even share, 1/56 for lo =
    // 200, or over 1000 pixels.
    for (int L = lo; L <= 255; ++L)
        for (int ch = 0; ch < 3; ++ch)
            if (count[ch] > 0 && (static_cast<float>(hist[ch][L]) / count[ch] > share || hist[ch][L] > 1000))
                level[ch] = L;
    if (level[0] >= 0 && level[1] >= 0 && level[2] >= 0)
        result = {static_cast<float>(level[0]), static_cast<float>(level[1]), static_cast<float>(level[2])};
    return result;
}
