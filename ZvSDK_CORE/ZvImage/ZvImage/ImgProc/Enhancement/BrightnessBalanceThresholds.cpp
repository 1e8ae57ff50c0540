/*
 * Derives one split level from a plane's histogram and repackages the share levels as a pair.
 */
#include "BrightnessBalance.h"

std::pair<int, int> CBrightnessBalance::findMaxThreshold(const cv::Mat& plane, float high, float low)
{
    const cv::Point p = findMaxThreshold1(plane, high, low);
    return {p.x, p.y};
}

int CBrightnessBalance::OptimalThreshold(cv::Mat plane)
{
    if (plane.empty() || plane.type() != CV_8UC1)
        return 128;
    int h[256] = {0};
    for (int r = 0; r < plane.rows; ++r) {
        const uchar* p = plane.ptr<uchar>(r);
        for (int c = 0; c < plane.cols; ++c)
            ++h[p[c]];
    }
    // Runs downwards in place, so h[i + 1] is already smoothed while h[i - 1] is still raw; levels
    // 0, 1 and 255 keep their counts.
    for (int i = 254; i >= 2; --i)
        h[i] = (h[i - 1] + h[i] + h[i + 1]) / 3;
    int peak = 0;
    for (int i = 1; i < 256; ++i)
        if (h[i] > h[peak])
            peak = i;
    const double m = cv::mean(plane)[0];
    int t = peak;
    // Walks from the peak towards the mean's side while the counts keep falling.
    if (m < peak) {
        while (t - 1 >= 1 && h[t - 1] < h[t])
            --t;
    } else {
        while (t + 1 <= 255 && h[t + 1] < h[t])
            ++t;
    }
    return t;
}
