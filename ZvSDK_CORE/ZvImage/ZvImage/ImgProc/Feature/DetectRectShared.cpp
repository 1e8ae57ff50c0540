// Corner mappings and the common end of the page detectors.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <climits>
#include <cmath>

namespace zvdetect {

namespace {

bool fitsInt(double v)
{
    return std::isfinite(v) && v > static_cast<double>(INT_MIN) && v < static_cast<double>(INT_MAX);
}

}  // namespace

bool searchable(const cv::Mat& img, bool colourOnly)
{
    if (img.empty() || img.depth() != CV_8U)
        return false;
    const int ch = img.channels();
    return ch == 3 || ch == 4 || (ch == 1 && !colourOnly);
}

bool mapCornersFree(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, cv::Point* out)
{
    if (l.size() < 4 || !(scale > 0.f))
        return false;
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i) {
        const float fx = l[i].x / scale + static_cast<float>(roi.x);
        const float fy = l[i].y / scale + static_cast<float>(roi.y);
        if (!fitsInt(fx) || !fitsInt(fy))
            return false;
        mapped[i] = cv::Point(static_cast<int>(fx), static_cast<int>(fy));
    }
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
    return true;
}

bool mapCornersHalf(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, bool clamp,
                    cv::Point* out)
{
    if (l.size() < 4 || !(scale > 0.f))
        return false;
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i) {
        double x = (static_cast<double>(l[i].x) + 0.5) / scale + roi.x;
        double y = (static_cast<double>(l[i].y) + 0.5) / scale + roi.y;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        if (clamp) {
            x = std::min(std::max(x, 0.0), static_cast<double>(W - 1));
            y = std::min(std::max(y, 0.0), static_cast<double>(H - 1));
        }
        if (!fitsInt(x) || !fitsInt(y))
            return false;
        mapped[i] = cv::Point(static_cast<int>(x), static_cast<int>(y));
    }
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
    return true;
}

bool acceptRule(bool found, const std::vector<cv::Point2f>& list, float& status)
{
    if (!found && list.size() >= 4) {
        status = -1.0f;
        return true;
    }
    return found;
}

bool finishDetection(bool found, const std::vector<cv::Point2f>& list, const cv::Mat& working, float& status,
                     float scale, const cv::Rect& roi, int W, int H, cv::Point* corners)
{
    if (found) {
        if (list.size() < 4 || !sizeCheck(list))
            return false;
        return mapCorners(list, scale, roi, W, H, corners);
    }
    std::vector<cv::Point2f> second;
    if (!edgeStripFallback(working, status, second) || !sizeCheck(second))
        return false;
    return mapCorners(second, scale, roi, W, H, corners);
}

int boxFromOrigin(const cv::RotatedRect& box, std::vector<cv::Point2f>& out)
{
    cv::Point2f p[4];
    box.points(p);
    return fromOrigin(std::vector<cv::Point2f>(p, p + 4), out);
}

}  // namespace zvdetect
