// Background removal: moving-average black and white along rows or
// columns, and background whitening by per-block gains.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Grey of a one-, three- or four-channel 8-bit picture with its window and
// percentage resolved; false (message written) for bad input.
bool movingAverageInput(const cv::Mat& picture, int& window, int& percent, int line, cv::Mat& grey) {
    const int cn = picture.channels();
    // Negative settings are refused, while 0 asks for the default filled in below.
    if (picture.empty() || picture.depth() != CV_8U || (cn != 1 && cn != 3 && cn != 4) || window < 0 ||
        percent < 0) {
        zvext::reportBadPicture();
        return false;
    }
    if (cn == 1)
        grey = picture.clone();
    else
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    // line is the length along which the average moves: the width for gimpBgFgBwW0, the height for
    // gimpBgFgBwW1. Under 8 pixels the window stays 0, all sums are then 0 and the whole output is
    // 255.
    if (window == 0) window = line / 8;
    if (percent == 0) percent = 85;
    return true;
}

// Tests g against t percent of the mean sum / s, multiplied out to avoid division and rounding.
// With s 100, t 85 and sum 20000 (mean 200) the limit is 170: 169 turns black and 170 stays white.
inline std::uint8_t movingAverageLevel(long long s, long long t, int g, long long sum) {
    return 100 * s * g < t * sum ? 0 : 255;
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpBgFgBwW0(cv::Mat picture, int window, int percent) {
    cv::Mat grey;
    if (!movingAverageInput(picture, window, percent, picture.cols, grey)) return picture;
    cv::Mat out(grey.size(), CV_8UC1);
    const long long s = window;
    cv::parallel_for_(cv::Range(0, grey.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            // The sum starts as if the line were preceded by copies of its first pixel. As x0 is
            // clamped to 0, those copies leave one by one, and sum covers exactly window values
            // ending at x, so the divisor is the same at the edge.
            long long sum = s * g[0];
            for (int x = 0; x < grey.cols; ++x) {
                const int x0 = std::max(0, x - window);
                sum += g[x] - g[x0];
                o[x] = movingAverageLevel(s, percent, g[x], sum);
            }
        }
    });
    return out;
}

cv::Mat CimgColorEnhanceW::gimpBgFgBwW1(cv::Mat picture, int window, int percent) {
    cv::Mat grey;
    if (!movingAverageInput(picture, window, percent, picture.rows, grey)) return picture;
    cv::Mat out(grey.size(), CV_8UC1);
    const long long s = window;
    // One running sum per column, a band of columns walked down the rows together.
    cv::parallel_for_(cv::Range(0, grey.cols), [&](const cv::Range& r) {
        // Each band has its own sums, indexed from r.start, so the threads share only grey, which
        // they read, and out, where they write separate columns.
        std::vector<long long> sum(static_cast<size_t>(r.end - r.start));
        const std::uint8_t* top = grey.ptr<std::uint8_t>(0);
        for (int x = r.start; x < r.end; ++x) sum[x - r.start] = s * top[x];
        for (int y = 0; y < grey.rows; ++y) {
            const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
            // The row that leaves the window; until window rows have passed it is row 0, matching
            // the starting sum.
            const std::uint8_t* g0 = grey.ptr<std::uint8_t>(std::max(0, y - window));
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = r.start; x < r.end; ++x) {
                long long& v = sum[x - r.start];
                v += g[x] - g0[x];
                o[x] = movingAverageLevel(s, percent, g[x], v);
            }
        }
    });
    return out;
}

cv::Mat CimgColorEnhanceW::gimpBgRemoveW(cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC3 || picture.rows < 5 || picture.cols < 5) return picture;
    const cv::Mat dark = minSrc2Gray(picture);
    int k = std::min(picture.rows, picture.cols) / 20;
    // An odd k centres the blur on its pixel and also turns the 0 of sides under 20 pixels into 1,
    // since a blur size of 0 is invalid.
    if (k % 2 == 0) ++k;
    cv::Mat blurred;
    cv::blur(dark, blurred, cv::Size(k, k));
    const cv::Mat threshold = blurred * 0.8;
    // A pixel counts as background when it reaches 80 % of its surroundings' mean: around a mean
    // of 200, from 160 up. Darker pixels, such as text, stay out of the gains.
    const cv::Mat mask = dark >= threshold;

    // Means below 1 count as 1, so a gain never exceeds 255.
    auto gain = [](double mean) { return 255.0 / std::max(mean, 1.0); };
    const cv::Scalar global = cv::mean(picture, mask);
    const zvext::BlockSums sums = zvext::blockSums(picture, mask, 5, 5);
    cv::Mat gains(sums.rows, sums.cols, CV_64FC3);
    // Row order matters, because a block with too little background borrows gains already
    // computed: the first row takes the page-wide background mean, the first column the last block
    // of the row before, and the others the average of left and above.
    for (int i = 0; i < sums.rows; ++i) {
        for (int j = 0; j < sums.cols; ++j) {
            const size_t b = static_cast<size_t>(i) * sums.cols + j;
            cv::Vec3d& g = gains.at<cv::Vec3d>(i, j);
            if (static_cast<int>(sums.maskSum[b]) >= 2.5) {
                // The block's own background mean is carried to 255: a mean of 204 gives a gain of
                // 1.25, so 204 becomes 255 and 100 becomes 125.
                const double inv = 1.0 / static_cast<double>(sums.maskCount[b]);
                for (int c = 0; c < 3; ++c) g[c] = gain(sums.maskedSum[b * 3 + c] * inv);
            } else if (i == 0) {
                for (int c = 0; c < 3; ++c) g[c] = gain(global[c]);
            } else if (j == 0) {
                g = gains.at<cv::Vec3d>(i - 1, sums.cols - 1);
            } else {
                const cv::Vec3d& left = gains.at<cv::Vec3d>(i, j - 1);
                const cv::Vec3d& above = gains.at<cv::Vec3d>(i - 1, j);
                for (int c = 0; c < 3; ++c) g[c] = (left[c] + above[c]) / 2.0;
            }
        }
    }
    cv::Mat full;
    // Interpolating the gains to picture size avoids visible steps at the block borders.
    cv::resize(gains, full, picture.size(), 0, 0, cv::INTER_CUBIC);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            std::uint8_t* p = picture.ptr<std::uint8_t>(y);
            const double* f = full.ptr<double>(y);
            // Picture and gain map both interleave three channels, so one index serves both;
            // separate gains per channel also take the tint out of a coloured background.
            for (int x = 0; x < picture.cols * 3; ++x) {
                // Clamped at both ends: an overshoot of the bicubic map below
                // 0 must not turn a dark pixel light.
                const double v = std::min(255.0, std::max(0.0, p[x] * f[x]));
                p[x] = static_cast<std::uint8_t>(v);
            }
        }
    });
    return picture;
}
