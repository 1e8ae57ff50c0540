// The histogram threshold and the block threshold give the same levels and
// pixels as the plain per-level loops they replace (a copy of those loops is
// kept here as the reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Threshold/AdaptiveThreshold.h"

namespace {

using R = CAdaptiveThreshold::tagRECT;

// Keeps the level with the largest value offered. The first offer is taken whatever its value, and
// a later one must be strictly greater, so among equal values the lowest level wins. A level of -1
// means nothing was offered.
struct RefBest {
    double value = 0.0;
    int level = -1;
    void offer(double v, int t) {
        if (level < 0 || v > value) {
            value = v;
            level = t;
        }
    }
};

// Levels for methods 0..4 (index 0 the mean of the valid ones); -1 for an
// empty region, 128 for no usable picture.
std::array<int, 5> referenceLevels(const cv::Mat& img, const R* region) {
    std::array<int, 5> out;
    if (img.empty() || img.type() != CV_8UC1) {
        out.fill(128);
        return out;
    }
    const int w = img.cols, h = img.rows;
    // The limits are clipped in 64 bits and narrowed to int only afterwards, when they lie within
    // the picture. Bottom is the first row and top the one after the last.
    int64_t x0 = 0, x1 = w, y0 = 0, y1 = h;
    if (region) {
        x0 = std::max<int64_t>(region->left, 0);
        x1 = std::min<int64_t>(region->right, w);
        y0 = std::max<int64_t>(region->bottom, 0);
        y1 = std::min<int64_t>(region->top, h);
    }
    if (x1 <= x0 || y1 <= y0) {
        out.fill(-1);
        return out;
    }
    double hist[256] = {0};
    for (int64_t y = y0; y < y1; ++y) {
        const uchar* row = img.ptr<uchar>(static_cast<int>(y));
        for (int64_t x = x0; x < x1; ++x) hist[row[x]] += 1.0;
    }
    int lo = 0;
    while (lo < 255 && hist[lo] == 0.0) ++lo;
    int hi = 255;
    while (hi > 0 && hist[hi] == 0.0) --hi;
    if (hi < lo) {
        out.fill(-1);
        return out;
    }
    // One grey value leaves nothing to split, and the loop below would not run at all.
    if (lo == hi) {
        out.fill(lo == 0 ? 0 : hi - 1);
        return out;
    }
    // Totals of count, value and squared value. The upper class is found by taking the lower class
    // from them, so each level needs one pass only for methods 1 and 2.
    double n = 0, s1 = 0, s2 = 0;
    for (int i = lo; i <= hi; ++i) {
        n += hist[i];
        s1 += i * hist[i];
        s2 += static_cast<double>(i) * i * hist[i];
    }
    RefBest c1, c2, c3, c4;
    double w0 = 0, m0 = 0, q0 = 0;
    // Stopping before hi keeps at least one pixel in each class: hist[lo] is in the lower and
    // hist[hi] in the upper one. Neither w0 nor w1 can therefore be 0 as a divisor.
    for (int t = lo; t < hi; ++t) {
        w0 += hist[t];
        m0 += t * hist[t];
        q0 += static_cast<double>(t) * t * hist[t];
        const double w1 = n - w0, m1 = s1 - m0, q1 = s2 - q0;
        // The variance as mean square minus squared mean. Two pixels of 10 and 20 have w0 = 2, m0
        // = 30 and q0 = 500, so 250 - 225 = 25.
        const double d0 = q0 / w0 - (m0 * m0 / w0) / w0;
        const double d1 = q1 / w1 - (m1 * m1 / w1) / w1;
        // Method 1 looks for the smallest spread within the classes. The sum is negated because
        // offer keeps the largest value.
        c1.offer(-(d0 * w0 + d1 * w1), t);
        // Method 2 needs a spread in both classes, since a variance of 0 would be a divisor. A
        // picture of just two greys never has that, so this method then finds no level.
        if (d0 > 0 && d1 > 0) c2.offer(w0 * std::log(w0 / std::sqrt(d0)) + w1 * std::log(w1 / std::sqrt(d1)), t);
        double e0 = 0, e1 = 0, a0 = 0, a1 = 0;
        for (int i = lo; i <= t; ++i) {
            // Empty bins are skipped because log(0) is not finite. The sum is negative or 0, so
            // method 3 negates it and keeps the level with the largest total entropy.
            if (hist[i] > 0) e0 += hist[i] * std::log(hist[i] / w0) / w0;
            a0 += hist[i] * static_cast<double>(t - i) * (t - i);
        }
        for (int i = t + 1; i <= hi; ++i) {
            if (hist[i] > 0) e1 += hist[i] * std::log(hist[i] / w1) / w1;
            // Squared distances to the level itself, not to a class mean. Method 4 wants the two
            // sides to balance, and its value is at most 0, reached when they are equal.
            a1 += hist[i] * static_cast<double>(i - t) * (i - t);
        }
        c3.offer(-e0 - e1, t);
        const double b = a0 + a1;
        c4.offer(b > 0 ? -std::fabs((a0 - a1) / b) : 0.0, t);
    }
    const RefBest* cs[4] = {&c1, &c2, &c3, &c4};
    int sum = 0, count = 0;
    for (const RefBest* c : cs)
        if (c->level >= 0) {
            sum += c->level;
            ++count;
        }
    // Only methods that found a level enter the mean, and the integer division cuts it. This has
    // to come before the correction below: for 0 and 255 in equal parts the mean of 0, 0 and 127
    // is 42, while corrected levels would give 127.
    out[0] = count ? sum / count : (lo + hi) / 2;
    for (int m = 1; m <= 4; ++m) out[m] = cs[m - 1]->level;
    // A level outside the open range between lo and hi is replaced by the middle. This also
    // catches the -1 of a method that found nothing.
    for (int& level : out)
        if (level <= lo || level >= hi) level = (lo + hi) / 2;
    return out;
}

cv::Mat referenceBlocks(const cv::Mat& image, int method, int blockSize, int offset, float weight) {
    const int block = std::max(blockSize, 8);
    weight = std::min(1.0f, std::max(0.0f, weight));
    const int w = image.cols, h = image.rows;
    // Rounds up, so a partial block at the edge counts: a width of 130 with blocks of 64 gives 193
    // / 64 = 3. The sum must fit in an int, which limits the block size this reference can take.
    const int nx = (w + block - 1) / block, ny = (h + block - 1) / block;
    const cv::Mat grey = CAdapter::GrayStyle(image);
    const int m = method >= 1 && method <= 4 ? method : 0;
    const int global = referenceLevels(grey, nullptr)[m];
    cv::Mat blocks(ny, nx, CV_8UC1);
    for (int by = 0; by < ny; ++by)
        for (int bx = 0; bx < nx; ++bx) {
            R r;
            r.left = static_cast<int64_t>(bx) * block;
            r.right = r.left + block;
            r.bottom = static_cast<int64_t>(by) * block;
            // Blocks at the edge may reach past the picture, and referenceLevels cuts them to it.
            r.top = r.bottom + block;
            const int local = referenceLevels(grey, &r)[m];
            // The weight moves the block's level towards that of the whole picture. With 100
            // locally, 127 globally and weight 0.5 this is 113.5, which is stored as 113 because
            // the cast cuts.
            float v = static_cast<float>(offset) + (1.0f - weight) * local + weight * global;
            v = std::max(0.0f, std::min(255.0f, v));
            blocks.at<uchar>(by, bx) = static_cast<uchar>(static_cast<int>(v));
        }
    cv::Mat surface, out;
    // Enlarging one value per block to full size gives a smooth surface, so the level does not
    // jump at block borders. Pixel equality depends on the same interpolation on both sides.
    cv::resize(blocks, surface, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    cv::compare(grey, surface, out, cv::CMP_GT);
    return out;
}

// A picture whose histogram is the given counts (pixels shuffled).
cv::Mat fromCounts(const std::vector<int>& counts, int width, std::mt19937& rng) {
    std::vector<uchar> px;
    for (int v = 0; v < 256; ++v) px.insert(px.end(), static_cast<size_t>(counts[v]), static_cast<uchar>(v));
    std::shuffle(px.begin(), px.end(), rng);
    const int total = static_cast<int>(px.size());
    // Ten pixels at width 4 need three rows, which leaves two padding pixels. Such a picture is
    // returned as a single row of 10 instead.
    const int rows = (total + width - 1) / width;
    cv::Mat m(rows, width, CV_8UC1, cv::Scalar(0));
    // A newly allocated matrix is continuous, so one flat copy fills it. The single-row header
    // below only borrows this memory and must be cloned before m is gone.
    std::copy(px.begin(), px.end(), m.data);
    // Padding pixels would change the histogram: keep only whole rows when
    // the count does not fill the last one.
    if (total % width) return cv::Mat(1, total, CV_8UC1, m.data).clone();
    return m;
}

// Random pictures of the shapes that stress the search: flat, two levels,
// noise around a level, full-range noise, a few sparse levels, one huge
// level with strays, mirrored histograms (exact ties), tiny ones.
cv::Mat randomPicture(int kind, std::mt19937& rng) {
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // Size is drawn for every kind, even those that do not use it. Adding or removing a draw
    // shifts all later pictures of the run.
    const int w = uni(1, 90), h = uni(1, 70);
    cv::Mat m(h, w, CV_8UC1);
    switch (kind) {
    case 0: m.setTo(uni(0, 255)); return m;
    case 1: {
        const int a = uni(0, 255), b = uni(0, 255), p = uni(0, 100);
        for (int i = 0; i < m.rows * m.cols; ++i) m.data[i] = static_cast<uchar>(uni(0, 99) < p ? a : b);
        return m;
    }
    // cv::randn and cv::randu use OpenCV's own generator, so the seed of rng does not govern these
    // pixels, only the parameters.
    case 2: cv::randn(m, uni(0, 255), uni(1, 40)); return m;
    case 3: cv::randu(m, 0, 256); return m;
    case 4: {
        std::vector<int> counts(256, 0);
        for (int k = uni(2, 8); k > 0; --k) counts[uni(0, 255)] += uni(1, 500);
        return fromCounts(counts, uni(1, 64), rng);
    }
    case 5: {
        std::vector<int> counts(256, 0);
        // One level holds thousands of pixels and the strays one to three each, so a class may
        // weigh next to nothing.
        counts[uni(0, 255)] = uni(2000, 60000);
        for (int k = uni(1, 6); k > 0; --k) counts[uni(0, 255)] += uni(1, 3);
        return fromCounts(counts, uni(50, 300), rng);
    }
    case 6: {
        std::vector<int> counts(256, 0);
        const int c = uni(20, 235), span = uni(1, 20);
        for (int d = 1; d <= span; ++d) {
            const int k = uni(0, 30);
            // Equal counts at the same distance on both sides of c make different levels score
            // alike, which tests that ties are settled the same way.
            if (c - d >= 0) counts[c - d] = k;
            if (c + d <= 255) counts[c + d] = k;
        }
        counts[c] = uni(0, 30);
        // All draws may come out as 0. One pixel is added then, since fromCounts would otherwise
        // return an empty picture.
        if (std::count(counts.begin(), counts.end(), 0) == 256) counts[c] = 1;
        return fromCounts(counts, uni(1, 40), rng);
    }
    default: {
        cv::Mat t(uni(1, 3), uni(1, 3), CV_8UC1);
        cv::randu(t, 0, 256);
        return t;
    }
    }
}

TEST(ThresholdSpeed, OptimalThresholdMatchesReferenceOnRandomPictures) {
    std::mt19937 rng(20261215);
    for (int iter = 0; iter < 1600; ++iter) {
        // Eight kinds in turn, so 1600 rounds give 200 pictures of each.
        const int kind = iter % 8;
        const cv::Mat pic = randomPicture(kind, rng);
        const std::array<int, 5> want = referenceLevels(pic, nullptr);
        // -1 and 5 lie just outside the valid numbers and must act as method 0.
        for (int method = -1; method <= 5; ++method) {
            const int idx = method >= 1 && method <= 4 ? method : 0;
            ASSERT_EQ(CAdaptiveThreshold::OptimalThreshold(pic, method, nullptr), want[idx])
                << "iteration " << iter << " kind " << kind << " method " << method << " size " << pic.cols << "x"
                << pic.rows;
        }
    }
}

TEST(ThresholdSpeed, OptimalThresholdMatchesReferenceOnRegions) {
    std::mt19937 rng(7);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int iter = 0; iter < 600; ++iter) {
        const cv::Mat pic = randomPicture(iter % 8, rng);
        R r;
        // Regions may start outside the picture, reach past it or have a right edge left of the
        // left one, so both the clipping and the -1 answer are covered.
        r.left = uni(-5, pic.cols + 2);
        r.right = r.left + uni(-2, pic.cols + 5);
        r.bottom = uni(-5, pic.rows + 2);
        r.top = r.bottom + uni(-2, pic.rows + 5);
        const std::array<int, 5> want = referenceLevels(pic, &r);
        for (int method = 0; method <= 4; ++method) {
            // Each call gets its own copy, so a change to the rectangle could not carry over to
            // the next method.
            R copy = r;
            ASSERT_EQ(CAdaptiveThreshold::OptimalThreshold(pic, method, &copy), want[method])
                << "iteration " << iter << " method " << method;
        }
    }
}

// Large counts, some pictures counted in stripes: sums beyond the log table,
// a dominant level with a handful of strays on either side (the upper class
// weighs a few pixels only).
TEST(ThresholdSpeed, OptimalThresholdMatchesReferenceOnLargePictures) {
    std::mt19937 rng(99);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int iter = 0; iter < 24; ++iter) {
        cv::Mat pic(uni(300, 1400), uni(300, 1400), CV_8UC1);
        // A third of the pictures is noise, a third one level with a few strays, and a third the
        // same with a filled rectangle added.
        if (iter % 3 == 0) {
            cv::randn(pic, uni(30, 220), uni(2, 60));
        } else {
            pic.setTo(uni(0, 255));
            for (int k = uni(1, 12); k > 0; --k)
                pic.at<uchar>(uni(0, pic.rows - 1), uni(0, pic.cols - 1)) = static_cast<uchar>(uni(0, 255));
            if (iter % 3 == 2)
                cv::rectangle(pic, cv::Rect(0, 0, uni(1, 200), uni(1, 200)), cv::Scalar(uni(0, 255)), cv::FILLED);
        }
        const std::array<int, 5> want = referenceLevels(pic, nullptr);
        for (int method = 0; method <= 4; ++method)
            ASSERT_EQ(CAdaptiveThreshold::OptimalThreshold(pic, method, nullptr), want[method])
                << "iteration " << iter << " method " << method;
    }
}

// Pages and noise, grey and colour, sizes that do not divide into blocks:
// the block threshold's pixels equal the reference's byte for byte.
TEST(ThresholdSpeed, AdaptiveThresholdMatchesReferencePixels) {
    std::mt19937 rng(4242);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int iter = 0; iter < 40; ++iter) {
        const int w = uni(1, 260), h = uni(1, 200);
        cv::Mat pic(h, w, CV_8UC3);
        // Each column has its own brightness, so neighbouring blocks get different levels.
        for (int x = 0; x < w; ++x) pic.col(x).setTo(cv::Scalar::all(uni(150, 240)));
        for (int y = uni(0, 20); y < h; y += uni(8, 30))
            cv::rectangle(pic, cv::Rect(uni(0, w), y, uni(1, w), uni(1, 6)), cv::Scalar::all(uni(0, 90)), -1);
        cv::Mat noise(h, w, CV_8UC3);
        // The noise matrix is unsigned, so negative draws become 0 and the noise can only brighten
        // the page. The addition below stops at 255.
        cv::randn(noise, 0, uni(0, 25));
        pic += noise;
        const cv::Mat input = iter % 2 ? pic : CAdapter::GrayStyle(pic);
        // The method repeats every 5 rounds and the small blocks every 4, so within 40 rounds each
        // method also meets block sizes that may lie below 8.
        const int method = iter % 5, block = (iter % 4 == 0) ? uni(1, 20) : uni(8, 80);
        const int offset = uni(-10, 10);
        // Goes a little past 0 and 1 on both sides, so the clamping of the weight is compared too.
        const float weight = std::uniform_real_distribution<float>(-0.2f, 1.2f)(rng);
        const cv::Mat got = CAdaptiveThreshold::AdaptiveThreshold(input, method, block, offset, weight);
        const cv::Mat want = referenceBlocks(input, method, block, offset, weight);
        ASSERT_EQ(got.size(), want.size()) << "iteration " << iter;
        ASSERT_EQ(got.type(), want.type()) << "iteration " << iter;
        ASSERT_EQ(cv::countNonZero(got != want), 0) << "iteration " << iter << " method " << method;
    }
}

// A block larger than the picture is one block; the largest size must not
// overflow the block count.
TEST(ThresholdSpeed, AdaptiveThresholdHugeBlockIsOneBlock) {
    cv::Mat pic(90, 130, CV_8UC1);
    cv::randn(pic, 140, 50);
    cv::rectangle(pic, cv::Rect(10, 10, 60, 20), cv::Scalar(20), cv::FILLED);
    // The reference is given 1 << 30 because its own rounding up would overflow with the largest
    // int. Both sizes cover the 130 x 90 picture with one block, so one result serves for both.
    const cv::Mat want = referenceBlocks(pic, 0, 1 << 30, 0, 0.5f);
    for (int block : {1 << 30, std::numeric_limits<int>::max()}) {
        const cv::Mat got = CAdaptiveThreshold::AdaptiveThreshold(pic, 0, block, 0, 0.5f);
        ASSERT_EQ(got.size(), pic.size()) << block;
        EXPECT_EQ(cv::countNonZero(got != want), 0) << block;
    }
    // The expected picture must hold both black and white, or the comparison above would prove
    // little.
    EXPECT_GT(cv::countNonZero(want), 0);
    EXPECT_LT(cv::countNonZero(want), static_cast<int>(pic.total()));
}

}  // namespace
