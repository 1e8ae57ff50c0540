// Text enhancement: text found against its local darkness, paper evened by
// block flattening, then text pushed away from the paper colour (modes 1-3)
// or the page sharpened against its smoothed paper (mode 4).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "DocumentCleaning/DocCleaning.h"
#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Mean colour of the paper and the 5x5 mean of a copy whose non-paper
// pixels hold that colour.
cv::Mat smoothedPaper(const cv::Mat& picture, const cv::Mat& paperMask, cv::Scalar& mean) {
    // With no pixel under the mask cv::mean gives 0, so the fill is black and textDarkening later
    // returns levels unchanged.
    mean = cv::mean(picture, paperMask);
    const cv::Vec3b fill(cv::saturate_cast<std::uint8_t>(mean[0]), cv::saturate_cast<std::uint8_t>(mean[1]),
                         cv::saturate_cast<std::uint8_t>(mean[2]));
    cv::Mat copy(picture.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const cv::Vec3b* p = picture.ptr<cv::Vec3b>(y);
            const std::uint8_t* m = paperMask.ptr<std::uint8_t>(y);
            cv::Vec3b* o = copy.ptr<cv::Vec3b>(y);
            // Ink is replaced before the blur, otherwise dark strokes would bleed into the paper
            // around them.
            for (int x = 0; x < picture.cols; ++x) o[x] = m[x] ? p[x] : fill;
        }
    });
    cv::Mat smooth;
    cv::blur(copy, smooth, cv::Size(5, 5));
    return smooth;
}

std::array<std::uint8_t, 256> darkeningTable(double m) {
    std::array<std::uint8_t, 256> t{};
    for (int p = 0; p < 256; ++p) t[p] = static_cast<std::uint8_t>(zvext::textDarkening(m, p));
    return t;
}

}  // namespace

namespace zvext {

// A page of 2000 rows and 1500 columns gives kernel 151, a 150x200 rectangle at (75, 100), block
// 100 and block4 150. Below 10 rows or columns the rectangle has no area, and a zero kernel is
// lifted to 1.
TextEnhanceGeometry textEnhanceGeometry(int rows, int cols) {
    TextEnhanceGeometry g;
    g.kernel = std::min(rows, cols) / 10;
    if (g.kernel % 2 == 0) ++g.kernel;
    g.stats = cv::Rect(cols / 20, rows / 20, cols / 10, rows / 10);
    g.block = rows / 20;
    g.block4 = std::min(rows, cols) / 10;
    return g;
}

// The push grows with the distance from the paper. For m = 200, level 100 has d = 100 and becomes
// 200 - 100 * 1.5 = 50, while level 40 would reach -88 and is clamped to 0.
int textDarkening(double m, int p) {
    if (m == 0) return p;
    const int d = static_cast<int>(m - p);
    const int v = static_cast<int>(m - d * (std::abs(d) / m + 1.0));
    return std::max(0, std::min(255, v));
}

}  // namespace zvext

cv::Mat CimgColorEnhanceW::gimpTextEnhanceW(cv::Mat& picture, int mode) {
    if (picture.empty()) {
        zvext::reportBadPicture();
        return picture;
    }
    if (mode < 1 || mode > 4) {
        // bilateralFilter cannot work in place, so it reads from a copy.
        const cv::Mat source = picture.clone();
        cv::bilateralFilter(source, picture, 4, 10.0, 100.0);
        return picture;
    }
    if (picture.type() != CV_8UC3) return picture;

    const int R = picture.rows, C = picture.cols;
    const zvext::TextEnhanceGeometry geo = zvext::textEnhanceGeometry(R, C);
    const cv::Mat dark = minSrc2Gray(picture);
    cv::Mat localMean;
    cv::blur(dark, localMean, cv::Size(geo.kernel, geo.kernel));

    double sigma = 0;  // no statistics rectangle: the wider offset
    if (geo.stats.area() > 0) {
        cv::Scalar mean, dev;
        cv::meanStdDev(dark(geo.stats), mean, dev);
        sigma = dev[0];
    }
    // An even sample, with a deviation below 11, takes the wider offset of 20; a busier one takes
    // 10.
    const int offset = static_cast<int>(sigma) < 11 ? 20 : 10;
    // Both masks hold 255 on paper and 0 on text. With a local mean of 200 and offset 20, textMask
    // counts levels above 180 as paper, and the stricter paperMask only those above 195.
    const cv::Mat textMask = dark > (localMean - offset);
    const cv::Mat paperMask = dark > (localMean - 5);

    if (mode == 4) {
        cv::Scalar paper;
        const cv::Mat smooth = smoothedPaper(picture, paperMask, paper);
        // This is picture + (picture - smooth), saturated: level 120 on paper of 200 drops to 40,
        // while pixels equal to their smoothed paper stay as they are.
        cv::addWeighted(picture, 2.0, smooth, -1.0, 0.0, picture);
        const float targets[3] = {255.f, 255.f, 255.f};
        zvext::flattenBlocks(picture, textMask, geo.block4, targets);
        return picture;
    }

    float targets[3] = {255.f, 255.f, 255.f};
    // Mode 1 drives the paper to white, mode 2 to its own mean colour, and mode 3 to a neutral
    // grey just above the brightest channel mean: means of 200, 210 and 220 give 225 for all
    // three.
    if (mode == 2 || mode == 3) {
        const cv::Scalar m = cv::mean(picture, textMask);
        for (int c = 0; c < 3; ++c) targets[c] = static_cast<float>(m[c]);
        if (mode == 3) {
            const float top = std::max(targets[0], std::max(targets[1], targets[2])) + 5.0f;
            const float t = static_cast<float>(std::min(255, static_cast<int>(top)));
            targets[0] = targets[1] = targets[2] = t;
        }
    }
    // When this returns false, as with fewer than 20 rows where block is 0, the page stays
    // unflattened and the steps below still run.
    zvext::flattenBlocks(picture, textMask, geo.block, targets);

    cv::Scalar paper;
    // The paper colour is measured again here because flattening has just moved it, but the mask
    // still comes from the original page.
    const cv::Mat smooth = smoothedPaper(picture, paperMask, paper);
    const std::array<std::array<std::uint8_t, 256>, 3> table = {darkeningTable(paper[0]), darkeningTable(paper[1]),
                                                                darkeningTable(paper[2])};
    cv::parallel_for_(cv::Range(0, R), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            std::uint8_t* p = picture.ptr<std::uint8_t>(y);
            const std::uint8_t* s = smooth.ptr<std::uint8_t>(y);
            const std::uint8_t* t = textMask.ptr<std::uint8_t>(y);
            for (int x = 0; x < C; ++x, p += 3, s += 3) {
                // A set mask means paper, which takes the smoothed colour; the rest is text and
                // goes through the table of its channel.
                if (t[x]) {
                    p[0] = s[0], p[1] = s[1], p[2] = s[2];
                } else {
                    p[0] = table[0][p[0]], p[1] = table[1][p[1]], p[2] = table[2][p[2]];
                }
            }
        }
    });
    return picture;
}
