/*
 * Lays pictures out in a row or a column on a white canvas, and can centre a joined pair on a page
 * of A4 proportions. One pass over the list measures the canvas and a second pastes, so both must
 * skip the same entries and advance by the same gap. The page step takes the finished join and
 * enlarges only the white area around it; the pictures are never rescaled.
 */
#include "Geometry/MergerImage.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ZvServices.h"

namespace {

// Added after the last picture too: two pictures 100 wide make a canvas of 204.
constexpr int kGap = 2;

cv::Mat toBgr(const cv::Mat& m) {
    cv::Mat out;
    if (m.channels() == 1)
        cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
    else if (m.channels() == 4)
        cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
    else
        out = m.clone();
    return out;
}

}  // namespace

cv::Mat CMergerImage::MergerImg(const std::vector<cv::Mat>& pictures, bool vertical, bool frame) {
    int width = 0, height = 0;
    for (const cv::Mat& p : pictures) {
        if (p.empty()) continue;
        if (vertical) {
            width = std::max(width, p.cols);
            height += p.rows + kGap;
        } else {
            width += p.cols + kGap;
            height = std::max(height, p.rows);
        }
    }
    if (width == 0 || height == 0) return cv::Mat();
    cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    int x = 0, y = 0;
    for (const cv::Mat& p : pictures) {
        if (p.empty()) continue;
        // toBgr returns pixels of its own, so drawing the frame leaves the caller's picture
        // unmarked.
        cv::Mat work = toBgr(p);
        if (frame)
            cv::rectangle(work, cv::Point(1, 1), cv::Point(work.cols - 2, work.rows - 2), cv::Scalar(255, 0, 0, 0),
                          1, cv::LINE_8);
        work.copyTo(canvas(cv::Rect(x, y, work.cols, work.rows)));
        if (vertical)
            y += work.rows + kGap;
        else
            x += work.cols + kGap;
    }
    return canvas;
}

cv::Mat CMergerImage::MergerImg(const cv::Mat& first, const cv::Mat& second, bool vertical, bool frame) {
    return MergerImg(std::vector<cv::Mat>{first, second}, vertical, frame);
}

namespace zvsvc {

cv::Mat mergerImage(const cv::Mat& a, const cv::Mat& b, bool vertical, bool frame) {
    return CMergerImage::MergerImg(a, b, vertical, frame);
}

// One empty side still gives a page holding the other; two give an empty matrix. Side by side, a
// join 540 high gets a 2970 x 2100 page; stacked, a join 856 wide gets 2100 x 2970.
cv::Mat mergerImageA4(const cv::Mat& front, const cv::Mat& back, bool vertical) {
    const cv::Mat merged = CMergerImage::MergerImg(front, back, vertical, false);
    if (merged.empty()) return merged;
    const int r = merged.rows, c = merged.cols;
    int W, H;
    if (!vertical) {
        H = static_cast<int>(r * 2100 / 540.0);
        W = static_cast<int>(H * 2970.0 / 2100.0);
        // A pair too wide for its page gets a wider page of the same shape.
        if (W < c) {
            W = c;
            H = static_cast<int>(W * 2100.0 / 2970.0);
        }
    } else {
        W = static_cast<int>(c * 2100.0 / 856.0);
        H = static_cast<int>(W * 297 / 210.0);
        if (H < r) {
            H = r;
            W = static_cast<int>(H * 210.0 / 297.0);
        }
    }
    // Neither page side may be smaller than the join, or the centred rectangle would leave the
    // page and the copy would throw.
    W = std::max(W, c);
    H = std::max(H, r);
    cv::Mat page(H, W, merged.type(), cv::Scalar(255, 255, 255));
    merged.copyTo(page(cv::Rect(W / 2 - c / 2, H / 2 - r / 2, c, r)));
    return page;
}

}  // namespace zvsvc
