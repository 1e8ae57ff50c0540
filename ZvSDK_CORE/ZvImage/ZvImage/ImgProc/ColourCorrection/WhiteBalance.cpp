// White balance of photographs and documents: the shared block balances for
// pages, a reference white found block by block in YCrCb for pictures with a
// marked cast and almost no white, global gains otherwise.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core/utility.hpp>

#include <opencv2/imgproc.hpp>

#include "ColourCorrection/ColourCorrectionInternal.h"

namespace zvcc {

namespace {

// Gain table of one channel: trunc(i * k), an entry of 0 or less taking
// trunc(k), everything limited to 255.
void gainTable(double k, std::uint8_t table[256]) {
    const double floorEntry = std::min(255.0, std::trunc(k));
    for (int i = 0; i < 256; ++i) {
        const double v = std::trunc(i * k);
        table[i] = static_cast<std::uint8_t>(v <= 0 ? floorEntry : (v > 255 ? 255.0 : v));
    }
}

}  // namespace

bool referenceWhiteBalance(cv::Mat& image, double tolerance) {
    const int rows = image.rows, cols = image.cols;
    const int bh = rows / 3, bw = cols / 4;
    if (bh < 1 || bw < 1) return false;

    cv::Mat ycc;
    cv::cvtColor(image, ycc, cv::COLOR_BGR2YCrCb);
    cv::Mat planes[3];
    cv::split(ycc, planes);
    cv::Mat cr, cb;  // centred chroma, -128..127
    planes[1].convertTo(cr, CV_32S, 1.0, -128.0);
    planes[2].convertTo(cb, CV_32S, 1.0, -128.0);
    const cv::Mat& luma = planes[0];

    // Window tests per block; they depend on the chroma value alone. A flat
    // block (deviation 0) has no candidate.
    struct Window {
        bool any = false;
        bool okB[256], okR[256];
    };
    const int bandCount = (rows + bh - 1) / bh, blockCols = (cols + bw - 1) / bw;
    std::vector<Window> windows(static_cast<size_t>(bandCount) * blockCols);
    for (int by = 0; by < bandCount; ++by) {
        for (int bx = 0; bx < blockCols; ++bx) {
            const int y = by * bh, x = bx * bw;
            // Statistics rectangle: one line short of the picture's edge in
            // the last band and column; an empty one has no statistics.
            const int h = y + bh < rows ? bh : rows - y - 1;
            const int w = x + bw < cols ? bw : cols - x - 1;
            int mr = 0, dr = 0, mb = 0, db = 0;
            if (h > 0 && w > 0) {
                const cv::Rect r(x, y, w, h);
                cv::Scalar mean, dev;
                cv::meanStdDev(cr(r), mean, dev);
                mr = static_cast<int>(mean[0]);
                dr = static_cast<int>(dev[0]);
                cv::meanStdDev(cb(r), mean, dev);
                mb = static_cast<int>(mean[0]);
                db = static_cast<int>(dev[0]);
            }
            Window& win = windows[static_cast<size_t>(by) * blockCols + bx];
            if (dr == 0 || db == 0) continue;
            win.any = true;
            const double refB = mb >= 0 ? mb + db : mb - db;
            const double refR = mr >= 0 ? 1.5 * mr + dr : 1.5 * mr - dr;
            for (int v = 0; v < 256; ++v) {
                win.okB[v] = std::fabs((v - 128) - refB) < tolerance * db;
                win.okR[v] = std::fabs((v - 128) - refR) < tolerance * dr;
            }
        }
    }

    // Candidates: their luma in the candidate plane and its histogram.
    cv::Mat candidate(image.size(), CV_8UC1, cv::Scalar(0));
    long long hist[256] = {0};
    long long count = 0;
    std::mutex merge;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        long long localHist[256] = {0};
        long long localCount = 0;
        for (int yy = range.start; yy < range.end; ++yy) {
            const int* pr = cr.ptr<int>(yy);
            const int* pb = cb.ptr<int>(yy);
            const std::uint8_t* pl = luma.ptr<std::uint8_t>(yy);
            std::uint8_t* pc = candidate.ptr<std::uint8_t>(yy);
            const Window* band = &windows[static_cast<size_t>(yy / bh) * blockCols];
            for (int bx = 0; bx < blockCols; ++bx) {
                const Window& win = band[bx];
                if (!win.any) continue;
                const int xEnd = std::min((bx + 1) * bw, cols);
                for (int xx = bx * bw; xx < xEnd; ++xx)
                    if (win.okB[pb[xx] + 128] && win.okR[pr[xx] + 128]) {
                        ++localHist[pl[xx]];
                        ++localCount;
                        pc[xx] = pl[xx];
                    }
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        for (int v = 0; v < 256; ++v) hist[v] += localHist[v];
        count += localCount;
    });
    if (count < 10) return false;

    // The brightest tenth of the candidates (level 0 never belongs to it).
    int threshold = 255;
    long long run = 0;
    for (int v = 255; v >= 1; --v) {
        run += hist[v];
        if (count / 10.0 <= static_cast<double>(run)) {
            threshold = v;
            break;
        }
    }
    cv::Mat white = candidate >= threshold;
    const cv::Scalar mean = cv::mean(image, white);
    if (mean[0] == 0 || mean[1] == 0 || mean[2] == 0) return false;

    const int grey = static_cast<int>((mean[0] + mean[2] + mean[1]) / 3.0);
    std::uint8_t table[3][256];
    for (int c = 0; c < 3; ++c) gainTable(grey / mean[c], table[c]);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            std::uint8_t* p = image.ptr<std::uint8_t>(y);
            for (int x = 0; x < cols; ++x, p += 3) {
                p[0] = table[0][p[0]];
                p[1] = table[1][p[1]];
                p[2] = table[2][p[2]];
            }
        }
    });
    return true;
}

}  // namespace zvcc

cv::Mat CimgColorEnhanceW::gimpWhiteBalanceW(cv::Mat& src) {
    if (!zvcc::isColourPicture(src)) {
        zvext::reportBadPicture();
        return src;
    }
    const int rows = src.rows, cols = src.cols;
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    cv::Mat level;
    cv::extractChannel(hsv, level, 2);

    // Bright, nearly neutral pixels (the paper) and the white among them.
    cv::Mat mask(src.size(), CV_8UC1);
    std::atomic<long long> bright{0}, white{0};
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        long long b = 0, w = 0;
        for (int y = range.start; y < range.end; ++y) {
            const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
            std::uint8_t* m = mask.ptr<std::uint8_t>(y);
            for (int x = 0; x < cols; ++x, p += 3) {
                const bool on = p[1] < 60 && p[2] > 160;
                m[x] = on ? 1 : 0;
                b += on;
                w += on && p[2] > 200;
            }
        }
        bright += b;
        white += w;
    });
    const float n = static_cast<float>(static_cast<long long>(rows) * cols);
    const float brightShare = static_cast<float>(bright) / n;
    const float whiteShare = static_cast<float>(white) / n;

    cv::Mat lab;
    cv::cvtColor(src, lab, cv::COLOR_BGR2Lab);

    if (whiteShare > 0.8f) {
        if (colorCheckW(lab, mask) > 2.0) {
            // Towards white: needs one whole 150 x 150 gain block.
            if (rows < 150 || cols < 150) return src;
            src = docWhitBalance1(src, 150, 150, level, mask);
            for (int y = 0; y < rows; ++y) {
                std::uint8_t* p = src.ptr<std::uint8_t>(y);
                for (int x = 0; x < cols; ++x, p += 3)
                    if (p[0] > 230 && p[1] > 230 && p[2] > 230)
                        p[0] = p[1] = p[2] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
            }
            src = baBalance(src, mask, 3);
        } else {
            // Towards the paper's mean level: blocks of a fifth of each side.
            if (rows < 5 || cols < 5) return src;
            src = docWhitBalance7(src, rows / 5, cols / 5, level, mask);
        }
        return src;
    }
    if (whiteShare <= 0.002f && white <= 5000) {
        if (static_cast<double>(colorCheckW1(lab)) > 1.7) {
            const double tolerance = brightShare < 0.8f ? 2.5 : 5.5;
            zvcc::referenceWhiteBalance(src, tolerance);
        }
        return src;
    }
    src = docWhitBalance8(src, rows / 5, cols / 5, level, mask);
    return src;
}

cv::Mat CimgColorEnhanceW::gimpDocWhiteBalanceW(cv::Mat& src) {
    if (!zvcc::isColourPicture(src)) {
        zvext::reportBadPicture();
        return src;
    }
    cv::Mat lab;
    cv::cvtColor(src, lab, cv::COLOR_BGR2Lab);
    if (!(static_cast<double>(colorCheckW1(lab)) > 1.7)) return src;  // no marked cast (or 0 / 0)
    zvcc::referenceWhiteBalance(src, 5.5);
    return src;
}
