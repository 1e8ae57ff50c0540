// Block brightness balance: the paper's brightness per block, spread
// bicubically and subtracted, so the paper reaches a target level.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace zvext {

// Evens out paper brightness by measuring a mean level per block, turning it into the excess over
// a target, and subtracting the bicubically enlarged excess from the picture. The short overload
// passes its plane both as the one measured and the one corrected. The colour entry points run
// this on the V plane of an HSV copy and convert the result back into the source's pixels; the
// grey one returns a new picture. Blocks with too little mask borrow from neighbours already
// filled, so the row-by-row, left-to-right order matters.
cv::Mat balancePlane(const cv::Mat& plane, const cv::Mat& mask, int bh, int bw, double sparseLimit, double target,
                     double first) {
    return balancePlane(plane, mask, bh, bw, sparseLimit, target, plane, first);
}

cv::Mat balancePlane(const cv::Mat& plane, const cv::Mat& mask, int bh, int bw, double sparseLimit, double target,
                     const cv::Mat& base, double first) {
    const float paper = first < 0 ? paperMean(plane, mask) : static_cast<float>(first);
    const BlockSums sums = blockSums(plane, mask, bh, bw);
    cv::Mat grid(sums.rows, sums.cols, CV_32FC1);
    float prev = paper;
    for (int i = 0; i < sums.rows; ++i) {
        for (int j = 0; j < sums.cols; ++j) {
            const size_t b = static_cast<size_t>(i) * sums.cols + j;
            const int s = static_cast<int>(sums.maskSum[b]);
            float v;
            if (mask.empty()) {
                v = static_cast<float>(sums.allSum[b] * (1.0 / (static_cast<double>(bh) * bw)));
            } else if (static_cast<double>(s) < sparseLimit) {
                // The block above and the one to the left are already final here, so their mean
                // bridges the gap; column 0 has only the one above. In the top row prev carries
                // the left neighbour, or the paper mean at the very first block.
                if (i > 0 && j == 0)
                    v = grid.at<float>(i - 1, j);
                else if (i > 0)
                    v = (grid.at<float>(i - 1, j) + grid.at<float>(i, j - 1)) / 2;
                else
                    v = prev;
            } else {
                // A mask sum at or above a positive limit means at least one selected pixel, so
                // the count is not zero.
                v = static_cast<float>(sums.maskedSum[b] * (1.0 / static_cast<double>(sums.maskCount[b])));
            }
            grid.at<float>(i, j) = v;
            prev = v;
        }
    }
    // A block at 200 with target 245 becomes -45, and subtracting that lifts its pixels by 45.
    grid -= target;
    cv::Mat big;
    cv::resize(grid, big, base.size(), 0, 0, cv::INTER_CUBIC);  // no whole block: OpenCV's error
    // base - big, rounded and saturated to 8 bits in the same call.
    cv::Mat out;
    cv::subtract(base, big, out, cv::noArray(), CV_8U);
    return out;
}

}  // namespace zvext

namespace {

bool usableColour(const cv::Mat& src, const cv::Mat& mask) {
    return !src.empty() && src.type() == CV_8UC3 && !mask.empty() && mask.type() == CV_8UC1 &&
           mask.size() == src.size();
}

// Balances the V plane of src under mask and writes the picture back into
// src's own pixels; paper mean as target when target < 0.
cv::Mat balanceColour(cv::Mat src, const cv::Mat& mask, int bh, int bw, double target) {
    if (bh < 1 || bw < 1) return src;  // no block side: unchanged
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    if (target < 0) target = zvext::paperMean(planes[2], mask);
    // The limit is compared with the sum of mask values, not a pixel count: a 40 x 40 block gives
    // 160, which is 160 pixels of a 0/1 mask but a single pixel of a 0/255 mask.
    planes[2] = zvext::balancePlane(planes[2], mask, bh, bw, 0.1 * static_cast<double>(bh) * bw, target);
    cv::merge(planes, hsv);
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
    return src;
}

}  // namespace

cv::Mat baBalance(cv::Mat src, cv::Mat mask, int block) {
    if (!usableColour(src, mask)) return src;
    return balanceColour(src, mask, block, block, 245);
}

cv::Mat baBalance1(cv::Mat src, cv::Mat mask, int block) {
    if (!usableColour(src, mask)) return src;
    return balanceColour(src, mask, block, block, 255);
}

cv::Mat baBalance2(cv::Mat src, cv::Mat mask) {
    if (!usableColour(src, mask)) return src;
    // 103 rows give blocks 25 high and thus 4 block rows; fewer than 4 rows or 5 columns give a
    // side of 0, which leaves the picture unchanged.
    return balanceColour(src, mask, src.rows / 4, src.cols / 5, -1);
}

cv::Mat baBalance3(cv::Mat src, cv::Mat mask) {
    if (!usableColour(src, mask)) return src;
    return balanceColour(src, mask, src.rows / 20, src.cols / 20, 255);
}

cv::Mat baBalance4(cv::Mat src, cv::Mat mask) {
    if (src.empty() || src.type() != CV_8UC1 || mask.type() != CV_8UC1 || mask.size() != src.size())
        return src.clone();
    const int bh = std::min(src.rows / 10, 15), bw = std::min(src.cols / 10, 15);
    if (bh < 1 || bw < 1) return src.clone();
    return zvext::balancePlane(src, mask, bh, bw, 0.1 * static_cast<double>(bh) * bw, 255);
}

cv::Mat CimgColorEnhanceW::gimpBAbalanceW(cv::Mat& src, bool& /*unused*/) {
    if (src.empty() || src.channels() != 3 || src.depth() != CV_8U) {
        zvext::reportBadPicture();
        return src;
    }
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    cv::Mat mask = (planes[1] < 60) & (planes[2] >= 129);
    // Turns 255 into 1, so the sum below counts pixels and the block limit means a tenth of a
    // block's pixels.
    mask /= 255;
    const float share = static_cast<float>(cv::sum(mask)[0] / static_cast<float>(src.rows * src.cols));
    if (share < 0.3f) return src;
    const int bh = src.rows / 4, bw = src.cols / 5;
    if (bh < 1 || bw < 1) return src;
    const float paper = zvext::paperMean(planes[2], mask);
    planes[2] = zvext::balancePlane(planes[2], mask, bh, bw, 0.1 * static_cast<double>(bh) * bw, paper);
    cv::merge(planes, hsv);
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
    return src;
}
