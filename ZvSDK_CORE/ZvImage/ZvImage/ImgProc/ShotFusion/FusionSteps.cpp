/*
 * Geometric and pixel steps for laying one shot over another: voting on an offset, checking and
 * bounding mapped corners, blending a seam, sizing a half-scale picture. densestOffset sorts its
 * values before offsetWindows groups them, because the grouping relies on ascending order. The
 * corners written by cornersPlausible feed widenBounds, which only grows the bounds it is given,
 * so they must start from a real area. seamBlend needs both shots already pasted, as it reads the
 * second one from the canvas it overwrites.
 */
#include "ShotFusion/ShotFusion.h"

#include <algorithm>
#include <cstdint>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvfusion {

std::vector<OffsetWindow> offsetWindows(const std::vector<double>& sorted)
{
    std::vector<OffsetWindow> windows;
    for (double v : sorted) {
        // The limit is measured from the window's start, not from the previous value: 3, 5, 9, 20
        // gives start 3 with count 2 and sum 14, then start 20 with count 0, so densestOffset
        // returns 7.
        if (windows.empty() || v > windows.back().start + 10.0) {
            windows.push_back(OffsetWindow{v, 0, 0.0});
            continue;
        }
        ++windows.back().count;
        windows.back().sum += v;
    }
    return windows;
}

bool densestOffset(const std::vector<double>& values, double& mean)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const OffsetWindow* best = nullptr;
    const std::vector<OffsetWindow> windows = offsetWindows(sorted);
    for (const OffsetWindow& w : windows)
        if (!best || w.count > best->count)
            best = &w;
    if (!best || best->count < 1)
        return false;
    mean = best->sum / best->count;
    return true;
}

bool cornersPlausible(const cv::Mat& M, int width, int height, std::array<cv::Point2f, 4>& mapped)
{
    const float right = static_cast<float>(width - 1), bottom = static_cast<float>(height - 1);
    const cv::Point2f corners[4] = {{0.f, 0.f}, {right, 0.f}, {right, bottom}, {0.f, bottom}};
    for (int i = 0; i < 4; ++i)
        mapped[i] = getWarpAffineNewPoint(M, corners[i]);
    const double ratios[4] = {
        (static_cast<double>(mapped[1].x) - mapped[0].x) / width,
        (static_cast<double>(mapped[2].x) - mapped[3].x) / width,
        (static_cast<double>(mapped[3].y) - mapped[0].y) / height,
        (static_cast<double>(mapped[2].y) - mapped[1].y) / height,
    };
    for (double r : ratios)
        if (!(r >= 0.5 && r <= 1.5))
            return false;
    return true;
}

void widenBounds(const std::array<cv::Point2f, 4>& points, float& minX, float& minY, float& maxX, float& maxY)
{
    for (const cv::Point2f& p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
}

void seamBlend(cv::Mat& canvas, const cv::Mat& first, int start, double width)
{
    CV_Assert(canvas.size() == first.size() && canvas.type() == first.type() && canvas.depth() == CV_8U);
    const int from = std::max(start, 0);
    const int to = static_cast<int>(std::min(static_cast<double>(canvas.cols), start + width));
    // Also catches a width of zero or less, which keeps the division by width below from seeing
    // zero.
    if (from >= to)
        return;
    const int cn = canvas.channels();
    const cv::Mat before = canvas.colRange(from, to).clone();
    auto black = [cn](const std::uint8_t* p) {
        for (int k = 0; k < cn; ++k)
            if (p[k])
                return false;
        return true;
    };
    for (int y = 0; y < canvas.rows; ++y) {
        const std::uint8_t* r = before.ptr<std::uint8_t>(y);
        const std::uint8_t* f = first.ptr<std::uint8_t>(y) + static_cast<std::ptrdiff_t>(from) * cn;
        std::uint8_t* c = canvas.ptr<std::uint8_t>(y) + static_cast<std::ptrdiff_t>(from) * cn;
        for (int x = from; x < to; ++x, r += cn, f += cn, c += cn) {
            // The ramp counts from the unclipped start, so with start -10 and width 100 column 0
            // already has weight 0.9.
            const double alpha = black(r) ? 1.0 : black(f) ? 0.0 : (width - (x - start)) / width;
            for (int k = 0; k < cn; ++k)
                c[k] = static_cast<std::uint8_t>(static_cast<int>(f[k] * alpha + r[k] * (1.0 - alpha)));
        }
    }
}

cv::Size halfSize(cv::Size size)
{
    // A side of 1 gives 0 and a side of 5 gives 2, so callers must check for an empty result.
    return cv::Size(cv::saturate_cast<int>(size.width * 0.5), cv::saturate_cast<int>(size.height * 0.5));
}

}  // namespace zvfusion
