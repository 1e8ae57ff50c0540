// delete_jut against a plain copy of its per-pixel pass with bounds-checked
// reads, on random and drawn masks of many sizes, both modes and many runs.
#include "Feature/DetectRectByContours_new.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using D = CDetectRectByContours_new;

// The pass as written with a checked read per pixel; works on a CV_8UC1 copy.
cv::Mat referenceDeleteJut(const cv::Mat& src, int runX, int runY, int mode)
{
    cv::Mat dst = src.clone();
    const int W = dst.cols, H = dst.rows;
    // The frame is cleared to 0 in both modes and before the scan, so the rules below see the
    // cleared pixels. The corner (W, H) lies one past the last pixel, and drawing clips it.
    cv::rectangle(dst, cv::Point(0, 0), cv::Point(W, H), cv::Scalar(0), 2, cv::LINE_8, 0);
    // F is the value that spreads and G the value it replaces: mode 0 closes black gaps between
    // white pixels, mode 1 white gaps between black ones.
    const unsigned char F = mode == 0 ? 255 : 0;
    const unsigned char G = mode == 0 ? 0 : 255;
    unsigned char* px = dst.data;
    const std::size_t step = dst.step[0];
    auto at = [&](int r, int c) -> unsigned char {
        if (r < 0 || c < 0 || r >= H || c >= W)
            return 0;
        return px[r * step + c];
    };
    auto set = [&](int r, int c) { px[r * step + c] = F; };
    // Acts where an F pixel is followed by a G pixel, to the right for dc = 1 or downwards for dr
    // = 1, and fills from there to the next F if that is near enough.
    auto rule = [&](int r, int c, int dr, int dc, int run) {
        if (!(at(r, c) == F && at(r + dr, c + dc) == G))
            return;
        const int pos = dr ? r : c;
        const int len = dr ? H : W;
        auto px2 = [&](int k) { return dr ? at(k, c) : at(r, k); };
        auto put = [&](int k) { dr ? set(k, c) : set(r, k); };
        // With pos 2, run 5 and length 10, k goes from 4 to 7 and may stop at 8, which is tested
        // as well. An F at 8 fills 3 to 7, so gaps of up to run pixels close. For a run of 0 or
        // less, k stays at pos + 2 and a one-pixel gap still closes.
        if (pos + run < len) {
            int k = pos + 2;
            while (k <= pos + run && px2(k) != F)
                ++k;
            // The bound matters for runs of 1 or less: with length 5 and pos 3, k is 5. There at()
            // returns 0, which equals F in mode 1, and the last pixel would be filled by mistake.
            if (k < len && px2(k) == F) {
                for (int q = pos + 1; q < k; ++q)
                    put(q);
            }
        } else {
            // When the run reaches the end of the line, everything up to the edge is filled,
            // without looking for another F.
            for (int q = pos + 1; q < len; ++q)
                put(q);
        }
    };
    // The order is part of the result: fills are written into the image being scanned, so later
    // pixels see them, and at each pixel the horizontal rule goes first. The last row and column
    // start no rule because the neighbour at + 1 must exist.
    for (int r = 0; r <= H - 2; ++r) {
        for (int c = 0; c <= W - 2; ++c) {
            rule(r, c, 0, 1, runX);
            rule(r, c, 1, 0, runY);
        }
    }
    return dst;
}

// A failing ASSERT in here ends only this helper, so the calling loops go on to the next case.
void expectSame(const cv::Mat& mask, int runX, int runY, int mode, const std::string& what)
{
    const cv::Mat expected = referenceDeleteJut(mask, runX, runY, mode);
    cv::Mat in = mask.clone(), out;
    D::delete_jut(in, out, runX, runY, mode);
    ASSERT_EQ(out.size(), expected.size()) << what;
    ASSERT_EQ(out.type(), CV_8UC1) << what;
    ASSERT_EQ(cv::countNonZero(out != expected), 0)
        << what << " runX " << runX << " runY " << runY << " mode " << mode;
    // In place gives the same.
    cv::Mat same = mask.clone();
    D::delete_jut(same, same, runX, runY, mode);
    ASSERT_EQ(cv::countNonZero(same != expected), 0) << what << " in place";
}

// Pairs are run to the right, then run down; unequal ones show up swapped arguments. Zero and
// negative runs are included, and 1000 is longer than any side used here, so it always takes the
// fill to the edge.
const std::vector<std::pair<int, int>> kRuns = {{0, 0},  {1, 1},   {2, 3},  {5, 5},     {6, 0},   {0, 6},
                                                {8, 8},  {20, 20}, {7, 13}, {1000, 1000}, {-5, -5}, {3, 40}};

cv::Mat randomMask(std::mt19937& rng, int rows, int cols, int percent)
{
    cv::Mat m(rows, cols, CV_8UC1);
    std::uniform_int_distribution<int> d(0, 99);
    // Draws are 0 to 99, so percent 0 gives an all-black mask and 100 an all-white one.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<uchar>(r, c) = d(rng) < percent ? 255 : 0;
    return m;
}

// Blobs, bars and thin lines, as the page masks show.
cv::Mat drawnMask(std::mt19937& rng, int rows, int cols)
{
    cv::Mat m = cv::Mat::zeros(rows, cols, CV_8UC1);
    // Coordinates reach a quarter of the size beyond each edge, so that some shapes can be cut off
    // by the border.
    std::uniform_int_distribution<int> dx(-cols / 4, cols + cols / 4), dy(-rows / 4, rows + rows / 4);
    std::uniform_int_distribution<int> kind(0, 3), thick(1, 6);
    for (int i = 0; i < 12; ++i) {
        const cv::Point a(dx(rng), dy(rng)), b(dx(rng), dy(rng));
        // Shapes 3, 7 and 11 are black and cut holes into what was drawn before them.
        const cv::Scalar v(i % 4 == 3 ? 0 : 255);
        switch (kind(rng)) {
        case 0: cv::rectangle(m, a, b, v, cv::FILLED); break;
        case 1: cv::line(m, a, b, v, thick(rng)); break;
        case 2: cv::circle(m, a, std::max(1, std::abs(b.x - a.x) / 3), v, cv::FILLED); break;
        default: cv::rectangle(m, a, b, v, thick(rng)); break;
        }
    }
    return m;
}

TEST(DeleteJutCompare, RandomMasksOfOddSizesMatchThePlainPass)
{
    std::mt19937 rng(20240611);
    const int sizes[][2] = {{31, 47}, {57, 33}, {101, 13}, {9, 121}, {45, 45}, {64, 77}};
    for (const auto& s : sizes)
        for (int percent : {3, 30, 50, 70, 97}) {
            const cv::Mat m = randomMask(rng, s[0], s[1], percent);
            for (const auto& run : kRuns)
                for (int mode : {0, 1})
                    expectSame(m, run.first, run.second, mode,
                               std::to_string(s[0]) + "x" + std::to_string(s[1]) + " p" + std::to_string(percent));
        }
}

TEST(DeleteJutCompare, DrawnMasksMatchThePlainPass)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> side(5, 160);
    for (int i = 0; i < 60; ++i) {
        // Setting the lowest bit makes each side odd: 160 becomes 161, and 5 stays 5.
        const int rows = side(rng) | 1, cols = side(rng) | 1;
        const cv::Mat m = drawnMask(rng, rows, cols);
        for (const auto& run : kRuns)
            for (int mode : {0, 1})
                expectSame(m, run.first, run.second, mode, "drawn " + std::to_string(i));
    }
}

TEST(DeleteJutCompare, ThinAndTinyMasksMatchThePlainPass)
{
    std::mt19937 rng(99);
    // With a single row or column the reference scan has no starting pixel, so only the cleared
    // frame acts.
    const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 37}, {37, 1}, {2, 41}, {41, 2},
                            {3, 3}, {3, 5}, {5, 3}, {4, 4}, {3, 64}, {64, 3}, {5, 5}, {6, 7}};
    for (const auto& s : sizes)
        for (int percent : {0, 20, 50, 80, 100}) {
            const cv::Mat m = randomMask(rng, s[0], s[1], percent);
            for (const auto& run : kRuns)
                for (int mode : {0, 1})
                    expectSame(m, run.first, run.second, mode,
                               std::to_string(s[0]) + "x" + std::to_string(s[1]) + " p" + std::to_string(percent));
        }
}

TEST(DeleteJutCompare, ViewsIntoLargerMasksMatchThePlainPass)
{
    std::mt19937 rng(3);
    const cv::Mat big = randomMask(rng, 90, 130, 40);
    const cv::Rect views[] = {{7, 5, 61, 43}, {0, 0, 129, 1}, {3, 2, 1, 77}, {50, 40, 79, 49}};
    for (const cv::Rect& v : views) {
        const cv::Mat view = big(v);
        for (const auto& run : kRuns)
            for (int mode : {0, 1}) {
                const cv::Mat expected = referenceDeleteJut(view.clone(), run.first, run.second, mode);
                // This header still points into big, so its rows are 130 bytes apart whatever the
                // width of the view. Code that took the width as the row step would read the wrong
                // pixels.
                cv::Mat in = view, out;
                D::delete_jut(in, out, run.first, run.second, mode);
                ASSERT_EQ(cv::countNonZero(out != expected), 0) << v << " mode " << mode;
            }
    }
}

}  // namespace
