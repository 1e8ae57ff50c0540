// Shadow and highlight correction and block background flattening.
#include "Repair/ImageRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Applies out = table[d][p] to every sample p of image, d being the guide
// value of its pixel.
void applyGuidedTable(cv::Mat& image, const cv::Mat& guide, const std::vector<std::uint8_t>& table) {
    const int cn = image.channels();
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            std::uint8_t* p = image.ptr<std::uint8_t>(y);
            const std::uint8_t* g = guide.ptr<std::uint8_t>(y);
            for (int x = 0; x < image.cols; ++x, p += cn) {
                // Row d of the table starts at d * 256, so guide 2 and sample 10 read entry 522.
                // The guide must be 8-bit, single-channel and as large as the image.
                const std::uint8_t* row = &table[static_cast<size_t>(g[x]) * 256];
                for (int c = 0; c < cn; ++c) p[c] = row[p[c]];
            }
        }
    });
}

// The dark map of a three-channel picture, or a copy of a grey one.
bool darkMap(const cv::Mat& image, cv::Mat& dark) {
    if (image.empty() || image.depth() != CV_8U) return false;
    if (image.channels() == 3) return CImageRepair::findDarkImg(image, dark) == 1;
    if (image.channels() != 1) return false;
    dark = image.clone();
    return true;
}

}  // namespace

// Takes the smallest of the three samples, so (200, 180, 90) gives 90. The map is built in a
// separate Mat and assigned last, so picture and dark may be the same object, and a return of 0
// leaves dark as it was.
int CImageRepair::findDarkImg(cv::Mat picture, cv::Mat& dark) {
    if (picture.channels() != 3 || picture.depth() != CV_8U) return 0;
    cv::Mat out(picture.rows, picture.cols, CV_8UC1);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* p = picture.ptr<std::uint8_t>(y);
            std::uint8_t* d = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < picture.cols; ++x, p += 3) d[x] = std::min(std::min(p[0], p[1]), p[2]);
        }
    });
    dark = out;
    return 1;
}

// Estimates a bright and a dark level from a tiny smoothed dark map, derives a strength r from
// them, and applies a gain and an offset per guide level in place. Returns 0 with the image
// unchanged when darkMap rejects it.
int CImageRepair::shadowHighlight(cv::Mat& image, int shadow, int highlight, int /*ignored*/) {
    cv::Mat dark;
    if (!darkMap(image, dark)) return 0;

    // Levels from a copy 40 columns wide; a very wide picture keeps one row.
    const float scale = 40.0f / static_cast<float>(dark.cols);
    // A picture 640 wide and 960 high becomes 40 by 60, that is 2400 samples.
    const int reducedRows = std::max(1, static_cast<int>(static_cast<float>(dark.rows) * scale));
    cv::resize(dark, dark, cv::Size(40, reducedRows), 0, 0, cv::INTER_CUBIC);
    cv::Mat smooth;
    cv::bilateralFilter(dark, smooth, 2, 4.0, 1.0);

    float counter[256] = {0.0f};
    for (int y = 0; y < smooth.rows; ++y) {
        const std::uint8_t* s = smooth.ptr<std::uint8_t>(y);
        for (int x = 0; x < smooth.cols; ++x) counter[s[x]] += 1.0f;
    }
    int high = 255, count = 0;
    // Stopping at 1 keeps high above zero for the divisions further down.
    for (int k = 255; k >= 1; --k) {
        count = static_cast<int>(static_cast<float>(count) + counter[k]);
        // This limit is a fixed sample count, not a share: 480 is twelve rows of the small copy,
        // so with twelve rows or fewer high stays 255 and low stays 0.
        if (count > 480) {
            high = k;
            break;
        }
    }
    // The histogram is already taken, so the small map can grow back to the picture's size, which
    // the per-pixel lookup needs.
    cv::resize(smooth, smooth, image.size(), 0, 0, cv::INTER_CUBIC);
    int low = 0;
    count = 0;
    for (int k = 0; k < high; ++k) {
        count = static_cast<int>(static_cast<float>(count) + counter[k]);
        if (count > 640) {
            low = k;
            break;
        }
    }

    // A low of 0 cannot be a divisor and takes the upper limit instead. With high = 200 and low =
    // 100, r is 2 * 1.275 = 2.55, and shadow = 50 then gives k1 of about 1.325.
    float r = low == 0 ? 4.0f : static_cast<float>(high) / static_cast<float>(low);
    r = static_cast<float>(r * (255.0 / high));
    r = std::min(r, 4.0f);
    if (r < 0.1f) r = 0.1f;
    const float k1 = static_cast<float>(1.0 + static_cast<float>(shadow) * 0.001 * r * r);
    const float k2 = static_cast<float>(static_cast<float>(highlight) * 0.006);
    const float step = static_cast<float>((k1 - 1.0) / 256.0);

    // out = sat(p * gain[d] - d * k2), tabulated over (d, p).
    std::vector<std::uint8_t> table(256 * 256);
    for (int d = 0; d < 256; ++d) {
        // For positive settings the gain falls from k1 at d = 0 to nearly 1 at d = 255 while the
        // subtraction grows, so shadows rise and highlights drop. With k1 = 1.325 and k2 = 0.3, d
        // = 50 and p = 100 give 126 - 15 = 111.
        const float gain = k1 - static_cast<float>(d) * step;
        const float sub = static_cast<float>(d) * k2;
        for (int p = 0; p < 256; ++p)
            table[static_cast<size_t>(d) * 256 + p] = cv::saturate_cast<std::uint8_t>(static_cast<float>(p) * gain - sub);
    }
    applyGuidedTable(image, smooth, table);
    return 1;
}

int CImageRepair::shadowHighlight1(cv::Mat& image, int shadow, int highlight, int /*ignored*/) {
    cv::Mat dark;
    if (!darkMap(image, dark)) return 0;
    cv::Mat smooth;
    // The map is smoothed at full size here, so it serves as the guide without resizing.
    cv::bilateralFilter(dark, smooth, 5, 10.0, 7.0);

    const int m = static_cast<int>(cv::mean(smooth)[0]);
    float r = 100.0f / static_cast<float>(m);  // m = 0: infinity, clamped below
    if (r < 0.0f) r = 0.0f;
    // Darker pictures get more lift: a mean of 90 or less reaches the cap of 1.1, a mean of 200
    // gives 0.5.
    if (r > 1.1f) r = 1.1f;
    const float k1 = static_cast<float>(1.0 + shadow * 0.01 * r);
    const float k2 = static_cast<float>(1.0 + highlight * 0.005);
    const float s1 = static_cast<float>((k1 - 1.0) / 150);
    const float s2 = static_cast<float>((k2 - 1.0) / (256 - 150));

    std::vector<std::uint8_t> table(256 * 256);
    for (int d = 0; d < 256; ++d) {
        // Both formulas reach 1 at d = 150, so the gain has no jump there. With k1 = k2 = 1.1, d =
        // 0 gets 1.1 and d = 255 about 0.9.
        const float gain = d < 150 ? k1 - static_cast<float>(d) * s1 : 1.0f - static_cast<float>(d - 150) * s2;
        for (int p = 0; p < 256; ++p)
            table[static_cast<size_t>(d) * 256 + p] = cv::saturate_cast<std::uint8_t>(gain * static_cast<float>(p));
    }
    applyGuidedTable(image, smooth, table);
    return 1;
}

void CImageRepair::testX(cv::Mat& image, int block) {
    if (image.empty() || block < 1 || image.depth() != CV_8U) return;
    if (image.channels() != 1 && image.channels() != 3) return;
    cv::Mat g;
    if (image.channels() == 3)
        findDarkImg(image, g);
    else
        g = image.clone();
    if (g.empty()) return;
    const double m = cv::mean(g)[0];
    // Rounding up gives a partial block its own cell: 1000 rows in blocks of 64 need 16 cells, the
    // last 40 high.
    const int nr = static_cast<int>(std::ceil(static_cast<double>(g.rows) / block));
    const int nc = static_cast<int>(std::ceil(static_cast<double>(g.cols) / block));
    cv::Mat b(nr, nc, CV_32FC1, cv::Scalar(0));
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c < nc; ++c) {
            const cv::Rect cell(c * block, r * block, std::min((c + 1) * block, g.cols) - c * block,
                                std::min((r + 1) * block, g.rows) - r * block);
            b.at<float>(r, c) = static_cast<float>(cv::mean(g(cell))[0]);
        }
    }
    // Holding back half the mean puts an evenly lit background at 0.5 * m: with m = 200, a pixel
    // of 180 in a cell averaging 180 ends at 180 - 80 = 100.
    b = b - 0.5 * m;
    cv::Mat background;
    cv::resize(b, background, g.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat d;
    g.convertTo(d, CV_32F, 1.0);
    d -= background;
    // Values outside 0 to 255 saturate here, and image ends up single-channel even when it came in
    // with three.
    d.convertTo(image, CV_8U, 1.0);
}
