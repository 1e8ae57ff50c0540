/*
 * Two independent ways to apply one sharpening kernel: a loop that saturates 8-bit samples and
 * blanks the frame, and a filter2D call that computes the border pixels as well.
 */
#include "Adjust/SharpImage.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

void CSharpImage::sharpenImage0(const cv::Mat& src, cv::Mat& dst) {
    if (src.empty() || src.depth() != CV_8U) {
        dst.release();
        return;
    }
    // In-place calls need the clone, since a finished output row would otherwise replace samples
    // that the next row still reads as its upper neighbours.
    const cv::Mat in = src.data == dst.data ? src.clone() : src;
    dst.create(in.size(), in.type());
    const int cn = in.channels();
    for (int y = 1; y < in.rows - 1; ++y) {
        const std::uint8_t* up = in.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* mid = in.ptr<std::uint8_t>(y);
        const std::uint8_t* down = in.ptr<std::uint8_t>(y + 1);
        std::uint8_t* q = dst.ptr<std::uint8_t>(y);
        // x counts samples, not pixels, so x - cn and x + cn reach the same channel of the
        // neighbouring pixels.
        for (int x = cn; x < (in.cols - 1) * cn; ++x) {
            const int v = 5 * mid[x] - up[x] - down[x] - mid[x - cn] - mid[x + cn];
            q[x] = static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
        }
    }
    dst.row(0).setTo(cv::Scalar::all(0));
    dst.row(dst.rows - 1).setTo(cv::Scalar::all(0));
    dst.col(0).setTo(cv::Scalar::all(0));
    dst.col(dst.cols - 1).setTo(cv::Scalar::all(0));
}

void CSharpImage::sharpenImage1(const cv::Mat& src, cv::Mat& dst) {
    if (src.empty()) {
        dst.release();
        return;
    }
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
}
