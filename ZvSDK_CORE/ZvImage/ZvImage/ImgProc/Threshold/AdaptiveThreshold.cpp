#include "AdaptiveThreshold.h"
#include "Adapter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

bool usable(const IplImage* img) {
    return img && img->imageData && img->depth == IPL_DEPTH_8U && img->width > 0 && img->height > 0 &&
           img->nChannels >= 1 && img->nChannels <= 4 && img->widthStep >= img->width * img->nChannels;
}

// Matrix over an 8-bit header's pixels (no copy).
cv::Mat headerMat(const IplImage* img) {
    return cv::Mat(img->height, img->width, CV_8UC(img->nChannels), img->imageData,
                   static_cast<size_t>(img->widthStep));
}

struct Best {
    double value = 0.0;
    int level = -1;
    void offer(double v, int t) {
        if (level < 0 || v > value) {
            value = v;
            level = t;
        }
    }
};

// log of a pixel count; counts of a block are read from a table.
double logCount(double c) {
    static const std::vector<double> table = [] {
        std::vector<double> v(4097);
        for (size_t k = 1; k < v.size(); ++k) v[k] = std::log(static_cast<double>(k));
        return v;
    }();
    return c < static_cast<double>(table.size()) ? table[static_cast<size_t>(c)] : std::log(c);
}

// Levels t (occupied, below hi) whose entropy criterion may be the best.
// The estimate -(P0/w0 - log w0) - (P1/w1 - log w1), P the sums of
// h log h, and the bin-by-bin sum both lie within about 3e-12 of the true
// value (at most 256 terms, counts below 2^53, log within an ulp), so any
// level estimated more than kSlack below the best estimate is below the
// best level's value whichever way it is summed.
void entropyContenders(const double* hist, const int* bins, int nb, int hi, bool* out) {
    constexpr double kSlack = 1e-9;
    // Suffix sums from the top so each one carries only its own rounding.
    double hl[256], above[257], est[256];
    double n = 0;
    for (int k = 0; k < nb; ++k) {
        hl[k] = hist[bins[k]] * logCount(hist[bins[k]]);
        n += hist[bins[k]];
    }
    above[nb] = 0;
    for (int k = nb - 1; k >= 0; --k) above[k] = above[k + 1] + hl[k];
    double best = -HUGE_VAL, w0 = 0, below = 0;
    int m = 0;  // occupied levels below hi
    for (; m < nb && bins[m] < hi; ++m) {
        w0 += hist[bins[m]];
        below += hl[m];
        const double w1 = n - w0;
        est[m] = -(below / w0 - logCount(w0)) - (above[m + 1] / w1 - logCount(w1));
        best = std::max(best, est[m]);
    }
    for (int k = 0; k < 256; ++k) out[k] = false;
    for (int k = 0; k < m; ++k)
        if (est[k] >= best - kSlack) out[bins[k]] = true;
}

// Level histogram of a picture area. Four interleaved integer counts keep
// runs of one level from waiting on the same counter; counts below 2^53
// convert to doubles exactly.
struct Counts {
    uint64_t c[4][256] = {};
    void add(const IplImage* image, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            const uchar* row = reinterpret_cast<const uchar*>(image->imageData) + y * image->widthStep;
            int64_t x = x0;
            for (; x + 4 <= x1; x += 4) {
                ++c[0][row[x]];
                ++c[1][row[x + 1]];
                ++c[2][row[x + 2]];
                ++c[3][row[x + 3]];
            }
            for (; x < x1; ++x) ++c[0][row[x]];
        }
    }
    void add(const Counts& o) {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i) c[k][i] += o.c[k][i];
    }
    void toDoubles(double* hist) const {
        for (int i = 0; i < 256; ++i) hist[i] = static_cast<double>(c[0][i] + c[1][i] + c[2][i] + c[3][i]);
    }
};

// The threshold of a non-empty histogram by the given method.
int levelOf(const Counts& counts, int method) {
    double hist[256];
    counts.toDoubles(hist);
    int lo = 0;
    while (lo < 255 && hist[lo] == 0.0) ++lo;
    int hi = 255;
    while (hi > 0 && hist[hi] == 0.0) --hi;
    if (hi < lo) return -1;
    if (lo == hi) return lo == 0 ? 0 : hi - 1;

    double n = 0, s1 = 0, s2 = 0;
    for (int i = lo; i <= hi; ++i) {
        n += hist[i];
        s1 += i * hist[i];
        s2 += static_cast<double>(i) * i * hist[i];
    }
    // Occupied bins: empty ones add nothing to the entropy sums.
    int bins[256];
    int nb = 0;
    for (int i = lo; i <= hi; ++i)
        if (hist[i] > 0) bins[nb++] = i;
    // The second moments about t are sums of integers; below 2^53 they are
    // exact in doubles, so the closed form from the prefix sums gives the
    // very same value as summing bin by bin.
    const bool exactMoments = n * 255.0 * 255.0 < 9007199254740992.0;
    const bool entropy = method != 1 && method != 2 && method != 4;
    bool contenders[256];
    if (entropy) entropyContenders(hist, bins, nb, hi, contenders);

    Best c1, c2, c3, c4;
    double w0 = 0, m0 = 0, q0 = 0;
    int next = 0;  // first occupied bin above t
    for (int t = lo; t < hi; ++t) {
        w0 += hist[t];
        m0 += t * hist[t];
        q0 += static_cast<double>(t) * t * hist[t];
        while (next < nb && bins[next] <= t) ++next;
        const double w1 = n - w0, m1 = s1 - m0, q1 = s2 - q0;
        const double d0 = q0 / w0 - (m0 * m0 / w0) / w0;
        const double d1 = q1 / w1 - (m1 * m1 / w1) / w1;
        // Past an empty bin the class sums and so these two criteria repeat
        // the previous level's values, which a tie never replaces.
        const bool occupied = hist[t] > 0;
        if (occupied) c1.offer(-(d0 * w0 + d1 * w1), t);
        if (occupied && d0 > 0 && d1 > 0)
            c2.offer(w0 * std::log(w0 / std::sqrt(d0)) + w1 * std::log(w1 / std::sqrt(d1)), t);
        // The same holds for the entropy; of the occupied levels only those
        // estimated close to the best can win.
        if (entropy && occupied && contenders[t]) {
            double e0 = 0, e1 = 0;
            for (int k = 0; k < next; ++k) e0 += hist[bins[k]] * std::log(hist[bins[k]] / w0) / w0;
            for (int k = next; k < nb; ++k) e1 += hist[bins[k]] * std::log(hist[bins[k]] / w1) / w1;
            c3.offer(-e0 - e1, t);
        }
        double a0, a1;
        if (exactMoments) {
            const int64_t W0 = static_cast<int64_t>(w0), M0 = static_cast<int64_t>(m0),
                          Q0 = static_cast<int64_t>(q0);
            const int64_t W1 = static_cast<int64_t>(w1), M1 = static_cast<int64_t>(m1),
                          Q1 = static_cast<int64_t>(q1);
            const int64_t tt = static_cast<int64_t>(t) * t;
            a0 = static_cast<double>(tt * W0 - 2 * t * M0 + Q0);
            a1 = static_cast<double>(Q1 - 2 * t * M1 + tt * W1);
        } else {
            a0 = a1 = 0;
            for (int i = lo; i <= t; ++i) a0 += hist[i] * static_cast<double>(t - i) * (t - i);
            for (int i = t + 1; i <= hi; ++i) a1 += hist[i] * static_cast<double>(i - t) * (i - t);
        }
        const double b = a0 + a1;
        c4.offer(b > 0 ? -std::fabs((a0 - a1) / b) : 0.0, t);
    }

    int level;
    switch (method) {
    case 1: level = c1.level; break;
    case 2: level = c2.level; break;
    case 3: level = c3.level; break;
    case 4: level = c4.level; break;
    default: {
        int sum = 0, count = 0;
        for (const Best* c : {&c1, &c2, &c3, &c4})
            if (c->level >= 0) {
                sum += c->level;
                ++count;
            }
        level = count ? sum / count : (lo + hi) / 2;
    }
    }
    if (level <= lo || level >= hi) return (lo + hi) / 2;
    return level;
}

}  // namespace

int CAdaptiveThreshold::OptimalThreshold(cv::Mat image, int method, tagRECT* region) {
    if (image.empty() || !image.data) return 128;
    IplImage hdr = cvIplImage(image);
    return OptimalThreshold(&hdr, method, region);
}

int CAdaptiveThreshold::OptimalThreshold(IplImage* image, int method, tagRECT* region) {
    if (!usable(image) || image->nChannels != 1) return 128;
    const int w = image->width, h = image->height;
    int64_t x0 = 0, x1 = w, y0 = 0, y1 = h;
    if (region) {
        x0 = std::max<int64_t>(region->left, 0);
        x1 = std::min<int64_t>(region->right, w);
        y0 = std::max<int64_t>(region->bottom, 0);
        y1 = std::min<int64_t>(region->top, h);
    }
    if (x1 <= x0 || y1 <= y0) return -1;

    // Large areas are counted in stripes in parallel; integer counts add up
    // the same in any order.
    Counts counts;
    const int64_t rows = y1 - y0;
    if ((x1 - x0) * rows < (int64_t(1) << 20)) {
        counts.add(image, x0, x1, y0, y1);
    } else {
        const int parts = static_cast<int>(std::min<int64_t>(rows, 16));
        std::vector<Counts> stripes(static_cast<size_t>(parts));
        cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& range) {
            for (int p = range.start; p < range.end; ++p)
                stripes[static_cast<size_t>(p)].add(image, x0, x1, y0 + rows * p / parts, y0 + rows * (p + 1) / parts);
        });
        for (const Counts& c : stripes) counts.add(c);
    }
    return levelOf(counts, method);
}

cv::Mat CAdaptiveThreshold::AdaptiveThreshold(const cv::Mat& image, int method, int blockSize, int offset,
                                              float weight) {
    if (image.empty() || !image.data) return cv::Mat();
    IplImage src = cvIplImage(image);
    cv::Mat dst(image.rows, image.cols, CV_8UC1);
    IplImage dh = cvIplImage(dst);
    if (!AdaptiveThreshold(&src, &dh, method, blockSize, offset, weight)) return cv::Mat();
    return dst;
}

bool CAdaptiveThreshold::AdaptiveThreshold(IplImage* src, IplImage* dst, int method, int blockSize, int offset,
                                           float weight) {
    if (!usable(src) || !usable(dst) || dst->nChannels != 1) return false;
    if (src->width != dst->width || src->height != dst->height) return false;
    if (src->nChannels != 1 && src->nChannels != 3) return false;
    const int block = std::max(blockSize, 8);
    weight = std::min(1.0f, std::max(0.0f, weight));
    const int w = src->width, h = src->height;
    const int nx = static_cast<int>((static_cast<int64_t>(w) + block - 1) / block);
    const int ny = static_cast<int>((static_cast<int64_t>(h) + block - 1) / block);

    cv::Mat grey = CAdapter::GrayStyle(headerMat(src));
    IplImage gh = cvIplImage(grey);
    // Block levels by rows of blocks in parallel; the blocks tile the
    // picture, so their counts add up to the whole picture's histogram.
    cv::Mat locals(ny, nx, CV_32SC1);
    std::vector<Counts> bands(static_cast<size_t>(ny));
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& range) {
        for (int by = range.start; by < range.end; ++by) {
            const int64_t y0 = static_cast<int64_t>(by) * block, y1 = std::min<int64_t>(y0 + block, h);
            for (int bx = 0; bx < nx; ++bx) {
                const int64_t x0 = static_cast<int64_t>(bx) * block, x1 = std::min<int64_t>(x0 + block, w);
                Counts counts;
                counts.add(&gh, x0, x1, y0, y1);
                locals.at<int>(by, bx) = levelOf(counts, method);
                bands[static_cast<size_t>(by)].add(counts);
            }
        }
    });
    Counts all;
    for (const Counts& band : bands) all.add(band);
    const int global = levelOf(all, method);
    if (global < 0) return false;
    cv::Mat blocks(ny, nx, CV_8UC1);
    for (int by = 0; by < ny; ++by) {
        for (int bx = 0; bx < nx; ++bx) {
            const int local = locals.at<int>(by, bx);
            if (local < 0) return false;
            float v = static_cast<float>(offset) + (1.0f - weight) * local + weight * global;
            v = std::max(0.0f, std::min(255.0f, v));
            blocks.at<uchar>(by, bx) = static_cast<uchar>(static_cast<int>(v));
        }
    }
    cv::Mat surface;
    cv::resize(blocks, surface, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    IplImage sh = cvIplImage(surface);
    return Threshold(&gh, dst, &sh);
}

bool CAdaptiveThreshold::Threshold(IplImage* src, IplImage* dst, IplImage* surface) {
    if (!usable(src) || !usable(dst) || !usable(surface) || dst->nChannels != 1) return false;
    if (src->width != dst->width || src->height != dst->height) return false;
    if (surface->nChannels != 1 || surface->width != dst->width || surface->height != dst->height) return false;
    if (src->nChannels != 1 && src->nChannels != 3) return false;
    cv::Mat grey = CAdapter::GrayStyle(headerMat(src));
    cv::Mat s = headerMat(surface);
    cv::Mat d = headerMat(dst);
    cv::compare(grey, s, d, cv::CMP_GT);  // writes into dst's pixels
    return true;
}

bool CAdaptiveThreshold::Bernsen(cv::Mat src, cv::Mat& dst, int window, float k) {
    if (src.empty() || !src.data) return false;
    cv::Mat grey = CAdapter::GrayStyle(src);
    if (grey.type() != CV_8UC1) throw std::invalid_argument("Bernsen: 8-bit grey or BGR picture expected");
    cv::Mat out = grey.clone();
    const int t = OptimalThreshold(grey, 0, nullptr);
    const int reach = std::max(0, 2 * window);

    // Clipped neighbourhood extremes (erode/dilate ignore pixels outside)
    // and sums over the clipped window.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1));
    cv::Mat mn, mx, sum;
    cv::erode(grey, mn, kernel);
    cv::dilate(grey, mx, kernel);
    cv::integral(grey, sum, CV_64F);

    const int hiLim = static_cast<int>((1.0f + k) * t);
    const int loLim = static_cast<int>((1.0f - k) * t);
    const int cLim = static_cast<int>(k * t);
    for (int y = 0; y < grey.rows; ++y) {
        const int y0 = std::max(y - reach, 0), y1 = std::min(y + reach, grey.rows - 1);
        for (int x = 0; x < grey.cols; ++x) {
            const int x0 = std::max(x - reach, 0), x1 = std::min(x + reach, grey.cols - 1);
            const double s = sum.at<double>(y1 + 1, x1 + 1) - sum.at<double>(y0, x1 + 1) -
                             sum.at<double>(y1 + 1, x0) + sum.at<double>(y0, x0);
            const long long cnt = static_cast<long long>(y1 - y0 + 1) * (x1 - x0 + 1);
            const int mean = static_cast<int>(static_cast<long long>(s) / cnt);
            const int contrast = mx.at<uchar>(y, x) - mn.at<uchar>(y, x);
            const int v = grey.at<uchar>(y, x);
            uchar r;
            if (v > hiLim)
                r = 255;
            else if (v < loLim)
                r = 0;
            else if (contrast > cLim)
                r = v < mean ? 0 : 255;
            else
                r = v < static_cast<int>((t + mean) * 0.5f) ? 0 : 255;
            out.at<uchar>(y, x) = r;
        }
    }
    dst = out.clone();
    return true;
}

bool CAdaptiveThreshold::threshold2Method(cv::Mat& image, int blockSize) {
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    else
        grey = image.clone();
    cv::Mat a, b;
    cv::adaptiveThreshold(grey, a, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, blockSize, 0);
    cv::threshold(grey, b, OptimalThreshold(grey, 0, nullptr), 255, cv::THRESH_BINARY);
    cv::Mat out;
    cv::add(a, b, out);
    image = out;
    return true;
}
