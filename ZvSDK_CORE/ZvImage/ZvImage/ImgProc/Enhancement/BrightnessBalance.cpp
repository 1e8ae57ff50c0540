/*
 * Counts a plane's 256 grey levels and walks inward from both ends until more than a given share
 * of the pixels is passed.
 */
#include "BrightnessBalance.h"

cv::Point CBrightnessBalance::findMaxThreshold1(const cv::Mat& plane, float high, float low)
{
    cv::Point result(128, 128);
    if (plane.empty() || plane.type() != CV_8UC1)
        return result;

    long long hist[256] = {0};
    for (int r = 0; r < plane.rows; ++r) {
        const unsigned char* p = plane.ptr<unsigned char>(r);
        for (int c = 0; c < plane.cols; ++c)
            ++hist[p[c]];
    }
    const float n = static_cast<float>(plane.rows) * static_cast<float>(plane.cols);
    // Truncated, then compared strictly: 100 pixels at 0.2 give 20, so the level of the 21st
    // brightest pixel is taken.
    const long long highCount = static_cast<long long>(n * high);
    const long long lowCount = static_cast<long long>(n * low);

    long long sum = 0;
    // Stops at 1, so an all-black plane keeps 128 in x.
    for (int level = 255; level >= 1; --level) {
        sum += hist[level];
        if (sum > highCount) {
            result.x = level;
            break;
        }
    }
    sum = 0;
    for (int level = 0; level <= 254; ++level) {
        sum += hist[level];
        if (sum > lowCount) {
            result.y = level;
            break;
        }
    }
    return result;
}
