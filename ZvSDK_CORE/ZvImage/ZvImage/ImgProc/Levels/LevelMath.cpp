/*
 * Turns sample statistics into gains and applies those gains to single levels. countLevels fills a
 * histogram that sampleAt reads by rank, while reducedCopy gives a smaller picture to work on. For
 * the automatic levels, measureVesk must run first, since veskValue takes its gains, levels and
 * output range from the VeskLevels returned.
 */
#include "LevelMath.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Enhancement/AutoLevel.h"

namespace zvlevels {

void countLevels(const cv::Mat& m, long long* hist)
{
    std::fill(hist, hist + 256, 0LL);
    // Interleaved channels are counted together in one histogram.
    const int perRow = m.cols * m.channels();
    for (int r = 0; r < m.rows; ++r) {
        const unsigned char* p = m.ptr<unsigned char>(r);
        for (int i = 0; i < perRow; ++i)
            ++hist[p[i]];
    }
}

int sampleAt(const long long* hist, long long k)
{
    long long sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += hist[v];
        // With 3 samples of level 10 and 2 of level 20, k = 2 gives 10, k = 3 gives 20 and k = 5
        // gives 255.
        if (sum > k)
            return v;
    }
    return 255;
}

cv::Mat reducedCopy(const cv::Mat& m, double s)
{
    // The negated test also sends a NaN scale to the clone.
    if (!(s < 1.0))
        return m.clone();
    cv::Mat out;
    const cv::Size size(std::max(1, static_cast<int>(m.cols * s)), std::max(1, static_cast<int>(m.rows * s)));
    cv::resize(m, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

VeskLevels measureVesk(const std::vector<cv::Mat>& planes, int outMax, int outMin, bool tableForm)
{
    VeskLevels l;
    outMax = outMax < 256 ? outMax : 255;
    outMin = outMin < 255 ? outMin : 254;
    if (outMax < 1 || outMin < 0 || planes.empty())
        return l;  // levels 0 and gains 1: the tables are the identity
    l.outMax = outMax;
    l.outMin = outMin;

    const size_t n = planes.size() == 3 ? 3 : 1;
    int white[3] = {0, 0, 0}, black[3] = {0, 0, 0};
    float kH[3], kL[3];
    for (size_t i = 0; i < n; ++i) {
        CAutoLevel::findMaxValueofImage(planes[i], white[i], black[i], 0.9667f, 0.03333f);
        if (tableForm) {
            kH[i] = white[i] == 0 ? 1.5f : 255.0f / static_cast<float>(white[i]);
            kL[i] = black[i] == 0 ? 0.0f : static_cast<float>(outMin) / static_cast<float>(black[i]);
        } else {
            // The small term avoids dividing by zero. For black 0 and outMin 10 the low gain ends
            // at the 0.3 cap, where the table form gives 0.
            kH[i] = static_cast<float>(255.0 / (white[i] + 0.00001));
            kL[i] = static_cast<float>(outMin / (black[i] + 0.00001));
        }
        if (kH[i] > 1.5f)
            kH[i] = 1.5f;
        if (static_cast<double>(kH[i]) < 0.3)
            kH[i] = 0.3f;
        if (static_cast<double>(kL[i]) > 0.3)
            kL[i] = 0.3f;
        if (kL[i] < 0.0f)
            kL[i] = 0.0f;
    }
    if (n == 3) {
        l.gainHigh = std::min({kH[0], kH[1], kH[2]});
        l.gainLow = (kL[0] + kL[1] + kL[2]) / 3.0f;
        l.white = std::min({white[0], white[1], white[2]});
        l.black = std::max({black[0], black[1], black[2]});
    } else {
        l.gainHigh = kH[0];
        l.gainLow = kL[0];
        l.white = white[0];
        l.black = black[0];
    }
    l.middle = static_cast<int>((l.white + l.black) / 2.0);
    // White 120 and black 90 become black 0 and middle 60, which widens both ramps.
    if (!tableForm && l.white - l.black < 50) {
        l.black = 0;
        l.middle = l.white / 2;
    }
    return l;
}

namespace {
double ramp(double gain, double distance, double width)
{
    // The factor is 1 at the middle level, reaches gain at distance = width and keeps growing
    // beyond it.
    return width == 0.0 ? 1.0 : 1.0 + (gain - 1.0) * distance / width;
}
}  // namespace

double veskValue(const VeskLevels& l, int i, float gainHigh, float gainLow)
{
    const double v = static_cast<float>(i);
    const double H = l.white, L = l.black, M = l.middle;
    if (i >= l.middle) {
        // Truncated before the second ramp. With middle 110, white 170 and measured gain 1.5,
        // level 140 gets factor 1.25 and gives 175 for range 0 to 255. Level 230 gives 460, as
        // nothing is clamped here.
        const int t = static_cast<int>(v * ramp(l.gainHigh, v - M, H - M) * (l.outMax / 255.0) + l.outMin);
        return t * ramp(gainHigh, v - M, H - M);
    }
    const int t = static_cast<int>(v * ramp(l.gainLow, M - v, M - L)) + l.outMin;
    return t * ramp(gainLow, M - v, M - L);
}

}  // namespace zvlevels
