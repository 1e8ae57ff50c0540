#pragma once
// Region growing shared by the component filters and the clarity test.
#include <algorithm>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

namespace zv {
namespace classif {

struct Component {
    int n = 0;     // pixel count
    int h = 0;     // maxY - minY
    int w = 0;     // maxX - minX
    // n / (h x w); infinite for a zero product.
    double fill() const
    {
        const double area = static_cast<double>(h) * w;
        return area == 0.0 ? std::numeric_limits<double>::infinity() : n / area;
    }
};

// Labels the 8-connected components of `source` (consumed: each pixel is
// cleared as it is labelled), seeded from the inner rows and columns only,
// and returns the 0/255 mask of those for which keep(component) holds.
template <class Keep>
cv::Mat growComponents(cv::Mat& source, Keep&& keep)
{
    cv::Mat result = cv::Mat::zeros(source.size(), CV_8UC1);
    if (source.empty()) return result;
    CV_Assert(source.type() == CV_8UC1);
    const int W = source.cols, H = source.rows;
    std::vector<cv::Point> list;
    for (int sy = 1; sy < H - 1; ++sy) {
        for (int sx = 1; sx < W - 1; ++sx) {
            if (!source.at<uchar>(sy, sx)) continue;
            list.clear();
            list.emplace_back(sx, sy);
            result.at<uchar>(sy, sx) = 255;
            source.at<uchar>(sy, sx) = 0;
            int minX = W, maxX = 0, minY = H, maxY = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                const cv::Point p = list[i];
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
                for (int y = std::max(0, p.y - 1); y <= std::min(H - 1, p.y + 1); ++y) {
                    uchar* row = source.ptr<uchar>(y);
                    for (int x = std::max(0, p.x - 1); x <= std::min(W - 1, p.x + 1); ++x) {
                        if (!row[x]) continue;
                        row[x] = 0;
                        result.at<uchar>(y, x) = 255;
                        list.emplace_back(x, y);
                    }
                }
            }
            Component c;
            c.n = static_cast<int>(list.size());
            c.h = maxY - minY;
            c.w = maxX - minX;
            if (!keep(c))
                for (const cv::Point& p : list) result.at<uchar>(p) = 0;
        }
    }
    return result;
}

// Sobel magnitude of a grey picture: |dx| and |dy| saturated to 8 bits and
// blended half and half.
cv::Mat sobelMagnitude(const cv::Mat& grey);

// Clears a frame of `thickness` along the border of a mask.
void clearFrame(cv::Mat& mask, int thickness);

// "<label><value>" on standard error when ZV_IMAGE_DEBUG is set.
void debugLine(const char* label, long value);
// "execution time = <seconds since start>s" on the same log.
void debugTime(int64_t startTicks);

// The four corners of a box, starting with the one nearest the origin
// (earlier corner on ties), then in cv::RotatedRect::points order.
void cornersFromOrigin(const cv::RotatedRect& box, cv::Point2f c[4]);

}  // namespace classif
}  // namespace zv
