// Finger holding a page at one side edge: found by skin colour (or a given
// mask), enlarged to a rectangle and covered by a column fill.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// 255 where Cr and Cb lie in the skin range of the blurred picture.
cv::Mat skinMask(const cv::Mat& picture) {
    cv::Mat blurred, ycrcb;
    cv::GaussianBlur(picture, blurred, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::cvtColor(blurred, ycrcb, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycrcb, planes);
    cv::Mat mask;
    cv::bitwise_and((planes[1] > 133) & (planes[1] < 175), (planes[2] > 100) & (planes[2] < 127), mask);
    return mask;
}

// The rectangle to fill: of the compact components starting at the left
// edge and clear of the top and bottom, the one with the largest box.
cv::Rect fingerRect(const cv::Mat& mask) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    const int rows = mask.rows, cols = mask.cols;
    cv::Rect best(0, 0, 0, 0);
    long long bestBox = 0;
    for (int i = 1; i < count; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const long long box = static_cast<long long>(w) * h;
        if (x > 5 || area < 20 || static_cast<float>(area) / static_cast<float>(box) < 0.5f) continue;
        cv::Rect candidate(x, y - 50, std::min(cols, w + cols / 10), std::min(rows, h + rows / 15));
        if (candidate.x + candidate.width > cols) candidate.width = cols - candidate.x;
        if (candidate.y >= 40 && candidate.y + candidate.height <= rows - 90 && box > bestBox) {
            best = candidate;
            bestBox = box;
        }
    }
    return best;
}

// Blended mirror (3) when the strips above and below the rectangle look
// alike and have room, otherwise the interpolation (0).
int fillMode(const cv::Mat& picture, const cv::Rect& r) {
    const int rows = picture.rows;
    if (r.y - r.height < 50 || r.y + 2 * r.height > rows - 50) return 0;
    const cv::Rect upper(r.width / 10, r.y - r.height, r.width / 2, r.height);
    const cv::Rect lower(r.width / 10, r.y + r.height, r.width / 2, r.height);
    const cv::Mat a = picture(upper), b = picture(lower);
    int differing = 0;
    for (int y = 0; y < a.rows; ++y) {
        const uchar* pa = a.ptr<uchar>(y);
        const uchar* pb = b.ptr<uchar>(y);
        for (int x = 0; x < 3 * a.cols; x += 3) {
            const int d = std::max({std::abs(pa[x] - pb[x]), std::abs(pa[x + 1] - pb[x + 1]),
                                    std::abs(pa[x + 2] - pb[x + 2])});
            if (d > 80) ++differing;
        }
    }
    return differing < 101 ? 3 : 0;
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpFingerHiddingW(cv::Mat picture, cv::Mat fingerMask, int side) {
    if (picture.empty() || picture.cols < 20 || picture.rows < 20 || picture.type() != CV_8UC3) return picture;
    if (!fingerMask.empty() && (fingerMask.type() != CV_8UC1 || fingerMask.size() != picture.size())) return picture;

    cv::Mat work = picture.clone();
    if (side != 0) cv::flip(work, work, 1);

    cv::Mat mask = fingerMask.empty() ? skinMask(work) : fingerMask.clone();
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
    cv::dilate(mask, mask,
               cv::getStructuringElement(cv::MORPH_RECT,
                                         cv::Size(std::max(15, mask.cols / 10), std::max(20, mask.rows / 15))));

    const cv::Rect r = fingerRect(mask);
    cv::Mat fill = cv::Mat::zeros(mask.size(), mask.type());
    if (!r.empty()) fill(r).setTo(255);
    const int mode = fillMode(work, r);

    // work is ours: the fill may write it, the result is the entry copy.
    cv::Mat result = gimpBlankFillWithMaskW(work, fill, mode, false);
    if (side != 0) cv::flip(result, result, 1);
    return result;
}
