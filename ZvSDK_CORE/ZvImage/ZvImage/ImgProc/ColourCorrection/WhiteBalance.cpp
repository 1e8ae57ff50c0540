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

// Mean and population deviation of one centred chroma channel (channel 1 or
// 2 of a YCrCb picture, minus 128) over a rectangle, truncated toward zero,
// from exact sums as cv::meanStdDev forms them.
struct ChromaStats {
    int meanCr = 0, devCr = 0, meanCb = 0, devCb = 0;
};
ChromaStats chromaStats(const cv::Mat& ycc, const cv::Rect& r) {
    ChromaStats st;
    if (r.width <= 0 || r.height <= 0) return st;  // no rows or columns: no statistics
    long long sr = 0, sb = 0, qr = 0, qb = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::uint8_t* p = ycc.ptr<std::uint8_t>(y) + 3 * r.x;
        for (int x = 0; x < r.width; ++x, p += 3) {
            const int cr = p[1] - 128, cb = p[2] - 128;
            sr += cr;
            sb += cb;
            qr += cr * cr;
            qb += cb * cb;
        }
    }
    const double scale = 1.0 / (static_cast<double>(r.width) * r.height);
    const double mr = sr * scale, mb = sb * scale;
    st.meanCr = static_cast<int>(mr);
    st.meanCb = static_cast<int>(mb);
    st.devCr = static_cast<int>(std::sqrt(std::max(qr * scale - mr * mr, 0.0)));
    st.devCb = static_cast<int>(std::sqrt(std::max(qb * scale - mb * mb, 0.0)));
    return st;
}

}  // namespace

bool referenceWhiteBalance(cv::Mat& image, double tolerance) {
    const int rows = image.rows, cols = image.cols;
    const int bh = rows / 3, bw = cols / 4;
    if (bh < 1 || bw < 1) return false;

    // Y, Cr, Cb; chroma is read centred (minus 128).
    cv::Mat ycc;
    cv::cvtColor(image, ycc, cv::COLOR_BGR2YCrCb);

    // Window tests per block; they depend on the chroma value alone. A flat
    // block (deviation 0) has no candidate.
    struct Window {
        bool any = false;
        bool okB[256], okR[256];
    };
    const int bandCount = (rows + bh - 1) / bh, blockCols = (cols + bw - 1) / bw;
    std::vector<Window> windows(static_cast<size_t>(bandCount) * blockCols);
    cv::parallel_for_(cv::Range(0, bandCount * blockCols), [&](const cv::Range& blocks) {
        for (int b = blocks.start; b < blocks.end; ++b) {
            const int by = b / blockCols, bx = b % blockCols;
            const int y = by * bh, x = bx * bw;
            // Statistics rectangle: one line short of the picture's edge in
            // the last band and column; an empty one has no statistics.
            const int h = y + bh < rows ? bh : rows - y - 1;
            const int w = x + bw < cols ? bw : cols - x - 1;
            const ChromaStats st = chromaStats(ycc, cv::Rect(x, y, w, h));
            const int mr = st.meanCr, dr = st.devCr, mb = st.meanCb, db = st.devCb;
            Window& win = windows[static_cast<size_t>(b)];
            if (dr == 0 || db == 0) continue;
            win.any = true;
            const double refB = mb >= 0 ? mb + db : mb - db;
            const double refR = mr >= 0 ? 1.5 * mr + dr : 1.5 * mr - dr;
            for (int v = 0; v < 256; ++v) {
                win.okB[v] = std::fabs((v - 128) - refB) < tolerance * db;
                win.okR[v] = std::fabs((v - 128) - refR) < tolerance * dr;
            }
        }
    });

    // Candidates: their luma in the candidate plane and its histogram.
    cv::Mat candidate(image.size(), CV_8UC1, cv::Scalar(0));
    long long hist[256] = {0};
    long long count = 0;
    std::mutex merge;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        long long localHist[256] = {0};
        long long localCount = 0;
        for (int yy = range.start; yy < range.end; ++yy) {
            const std::uint8_t* p = ycc.ptr<std::uint8_t>(yy);
            std::uint8_t* pc = candidate.ptr<std::uint8_t>(yy);
            const Window* band = &windows[static_cast<size_t>(yy / bh) * blockCols];
            for (int bx = 0; bx < blockCols; ++bx) {
                const Window& win = band[bx];
                if (!win.any) continue;
                const int xEnd = std::min((bx + 1) * bw, cols);
                for (int xx = bx * bw; xx < xEnd; ++xx) {
                    const std::uint8_t* q = p + 3 * xx;
                    if (win.okB[q[2]] && win.okR[q[1]]) {
                        ++localHist[q[0]];
                        ++localCount;
                        pc[xx] = q[0];
                    }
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
    // Mean colour of the reference white (candidate luma >= threshold), as
    // cv::mean forms it from exact sums.
    long long sum[3] = {0, 0, 0}, whiteCount = 0;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        long long local[3] = {0, 0, 0}, n = 0;
        for (int y = range.start; y < range.end; ++y) {
            const std::uint8_t* p = image.ptr<std::uint8_t>(y);
            const std::uint8_t* pc = candidate.ptr<std::uint8_t>(y);
            for (int x = 0; x < cols; ++x, p += 3)
                if (pc[x] >= threshold) {
                    local[0] += p[0];
                    local[1] += p[1];
                    local[2] += p[2];
                    ++n;
                }
        }
        std::lock_guard<std::mutex> lock(merge);
        for (int c = 0; c < 3; ++c) sum[c] += local[c];
        whiteCount += n;
    });
    if (whiteCount == 0) return false;
    const double scale = 1.0 / static_cast<double>(whiteCount);
    const double mean[3] = {sum[0] * scale, sum[1] * scale, sum[2] * scale};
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
