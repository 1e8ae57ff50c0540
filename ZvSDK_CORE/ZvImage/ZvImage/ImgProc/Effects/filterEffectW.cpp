/*
 * Applies picture effects one call at a time, keeping no state between calls apart from the C
 * library's rand() sequence. Effects that OpenCV offers as ready operations hand the matrix
 * straight to it. Effects with their own pixel arithmetic first ask walkable() and return a plain
 * copy of any format it refuses. Otherwise they work on the private three-channel copy from
 * expand(), so a row is cols * 3 bytes, and pass the finished picture through reduce() to get back
 * to the caller's channel count.
 */
#include "Effects/filterEffectW.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

// Grey pictures are worked as three equal channels and reduced at the end.
struct Expanded {
    cv::Mat bgr;
    bool grey = false;
};

// The byte loops below step three 8-bit samples a pixel, so a 16-bit, float or four-channel
// picture would be read at the wrong places.
bool walkable(const cv::Mat& m) { return m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3); }

Expanded expand(const cv::Mat& src) {
    Expanded e;
    if (src.channels() == 1) {
        cv::cvtColor(src, e.bgr, cv::COLOR_GRAY2BGR);
        e.grey = true;
    } else {
        e.bgr = src.clone();
    }
    return e;
}

// Equal channels keep their value here because the luma weights sum to one. Where an effect gave
// the three channels different values, as the noise does with its separate draws, the grey result
// is their weighted mix.
cv::Mat reduce(const Expanded& e, const cv::Mat& result) {
    if (!e.grey || result.channels() != 3) return result;
    cv::Mat grey;
    cv::cvtColor(result, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat kernel3(std::initializer_list<float> v) {
    cv::Mat k(3, 3, CV_32F);
    // The nine weights go in row by row. The copy relies on a fresh 3 x 3 matrix being one
    // continuous block and does not check the length of the list.
    std::copy(v.begin(), v.end(), k.ptr<float>());
    return k;
}

cv::Mat filter(const cv::Mat& src, const cv::Mat& k) {
    cv::Mat out;
    // Depth -1 keeps the source's depth, so on 8-bit pictures negative sums end at 0 and large
    // ones at 255 before the caller sees them. filter2D does not flip the kernel: the weights
    // apply to the neighbours as written.
    cv::filter2D(src, out, -1, k, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
    return out;
}

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A uniform draw in [0, 1] from rand().
float draw() { return static_cast<float>(std::rand()) / 2147483648.0f; }

}  // namespace

cv::Mat CfilterEffectW::linearBlurW(cv::Mat src) {
    if (src.empty()) return src;
    cv::Mat out;
    cv::blur(src, out, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    return out;
}

cv::Mat CfilterEffectW::linearSoftenW(cv::Mat src) {
    if (src.empty()) return src;
    // Half the weight stays on the pixel and 8 x 0.0625 goes to its neighbours; the sum of 1
    // preserves brightness.
    return filter(src, kernel3({0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.5f, 0.0625f, 0.0625f, 0.0625f, 0.0625f}));
}

cv::Mat CfilterEffectW::linearGaussBlur3x3W(cv::Mat src) {
    if (src.empty()) return src;
    cv::Mat out;
    // A second sigma of 0 makes OpenCV reuse the first one for the vertical direction.
    cv::GaussianBlur(src, out, cv::Size(3, 3), 1.0, 0, cv::BORDER_DEFAULT);
    return out;
}

cv::Mat CfilterEffectW::linearGaussBlur5x5W(cv::Mat src) {
    if (src.empty()) return src;
    cv::Mat out;
    cv::GaussianBlur(src, out, cv::Size(5, 5), 2.0, 0, cv::BORDER_DEFAULT);
    return out;
}

cv::Mat CfilterEffectW::linearSharpenW(cv::Mat src) {
    if (src.empty()) return src;
    // 2.142857 - 8 x 0.142857 is about 1, so flat areas keep their level while a pixel's
    // difference from its neighbours grows.
    const float e = -0.142857f;
    return filter(src, kernel3({e, e, e, e, 2.142857f, e, e, e, e}));
}

cv::Mat CfilterEffectW::linearEdgeW(cv::Mat src) {
    if (src.empty()) return src;
    cv::Mat out;
    // The weights sum to 0, so flat areas give 0 and turn white when inverted. A pixel of 100
    // among neighbours of 110 gives 880 - 800 = 80 and ends at 175.
    cv::bitwise_not(filter(src, kernel3({1, 1, 1, 1, -8, 1, 1, 1, 1})), out);
    return out;
}

cv::Mat CfilterEffectW::linearEmbossW(cv::Mat src) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    cv::Mat out = filter(e.bgr, kernel3({0, 0, 1, 0, 0, 0, -1, 0, 0}));
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* p = out.ptr<std::uint8_t>(y);
        // The kernel takes the upper right neighbour minus the lower left one. A difference of 40
        // becomes 167; negative ones were already cut to 0 by the filter, so results lie between
        // 127 and 255.
        for (int x = 0; x < out.cols * 3; ++x) p[x] = static_cast<std::uint8_t>(std::min(255, p[x] + 127));
    }
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearNoiceW(cv::Mat src, int amplitude) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    cv::Mat out = e.bgr.clone();
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* p = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < out.cols * 3; ++x) {
            // The offset reaches at most half the amplitude either way: with amplitude 40, a draw
            // of 0.75 adds 10 and one of 0.25 takes 10 away. Each channel has its own draw.
            const double v = p[x] + (static_cast<double>(draw()) - 0.5) * amplitude;
            p[x] = clampByte(std::trunc(v));
        }
    }
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearMedianW(cv::Mat src) {
    if (src.empty()) return src;
    cv::Mat out;
    cv::medianBlur(src, out, 3);
    return out;
}

cv::Mat CfilterEffectW::unlinearSelectBlurW(cv::Mat src, int gaussSize, int threshold) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    cv::Mat mean;
    cv::blur(e.bgr, mean, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat out = e.bgr.clone();
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* p = out.ptr<std::uint8_t>(y);
        const std::uint8_t* m = mean.ptr<std::uint8_t>(y);
        for (int x = 0; x < out.cols; ++x, p += 3, m += 3) {
            bool flat = true;
            // All three channels must lie close to the local mean, otherwise the pixel counts as
            // detail and stays. A threshold of 0 or less replaces nothing.
            for (int c = 0; c < 3; ++c) flat = flat && std::abs(m[c] - p[c]) < threshold;
            if (flat) std::copy(m, m + 3, p);
        }
    }
    cv::Mat blurred;
    // This blur covers the whole picture, detail included. With both sigmas 0 OpenCV derives them
    // from gaussSize, which must be odd and positive or the call throws.
    cv::GaussianBlur(out.clone(), blurred, cv::Size(gaussSize, gaussSize), 0, 0, cv::BORDER_DEFAULT);
    return reduce(e, blurred);
}

cv::Mat CfilterEffectW::unlinearUnsharpMaskW(cv::Mat src, int gaussSize, float amount, int threshold) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    cv::Mat blurred;
    cv::GaussianBlur(e.bgr, blurred, cv::Size(gaussSize, gaussSize), 0, 0, cv::BORDER_DEFAULT);
    cv::Mat out = e.bgr.clone();
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* p = out.ptr<std::uint8_t>(y);
        const std::uint8_t* b = blurred.ptr<std::uint8_t>(y);
        for (int x = 0; x < out.cols * 3; ++x) {
            // The test is made for each channel sample, not for each pixel. With p = 120, blurred
            // 110 and amount 0.5 the sample becomes 125.
            const int d = p[x] - b[x];
            if (std::abs(d) >= threshold)
                p[x] = clampByte(std::trunc(static_cast<float>(p[x]) + static_cast<float>(d) * amount));
        }
    }
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearErodeW(cv::Mat src, int size) {
    if (src.empty()) return src;
    cv::Mat out;
    // With this default border value, positions outside the picture never win the minimum, so the
    // edges do not darken. A size of 1 changes nothing.
    cv::erode(src, out, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return out;
}

cv::Mat CfilterEffectW::unlinearDilateW(cv::Mat src, int size) {
    if (src.empty()) return src;
    cv::Mat out;
    cv::dilate(src, out, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size)), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return out;
}

cv::Mat CfilterEffectW::unlinearContourW(cv::Mat src) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    cv::Mat out = e.bgr.clone();
    // The inner rectangle needs at least one pixel besides the one-pixel frame, which keeps its
    // source values.
    if (out.rows < 3 || out.cols < 3) return reduce(e, out);
    // Each inner pixel darkens by its largest step up to a brighter
    // neighbour: 255 - max(0, max of the 3 x 3 neighbourhood - p).
    cv::Mat top, step;
    // The window includes the pixel itself, so top is never below it. A pixel of 100 with a
    // brightest neighbour of 130 ends at 225, and flat areas end at 255.
    cv::dilate(e.bgr, top, cv::Mat::ones(3, 3, CV_8U));
    cv::subtract(top, e.bgr, step);
    const cv::Rect inner(1, 1, out.cols - 2, out.rows - 2);
    cv::Mat white(inner.size(), out.type(), cv::Scalar::all(255));
    cv::subtract(white, step(inner), out(inner));
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearEdgeW(cv::Mat src, int size) {
    if (src.empty()) return src;
    if (!walkable(src) || size < 0) return src.clone();
    const Expanded e = expand(src);
    cv::Mat out = e.bgr.clone();
    const int r = size / 2;
    if (out.rows <= 2 * r || out.cols <= 2 * r) return reduce(e, out);
    const cv::Rect inner(r, r, out.cols - 2 * r, out.rows - 2 * r);
    // Handled before the morphology, because OpenCV takes an empty kernel as its default 3 x 3
    // one.
    if (size == 0) {
        out(inner).setTo(cv::Scalar::all(0));  // an empty window
        return reduce(e, out);
    }
    // The window of (y, x) spans offsets -(size - r - 1) .. r in each
    // direction: OpenCV's morphology anchored at size - r - 1 covers it.
    const cv::Point anchor(size - r - 1, size - r - 1);
    const cv::Mat k = cv::Mat::ones(size, size, CV_8U);
    cv::Mat hi, lo, range;
    // For size 4, r is 2 and the anchor 1, so the window spans offsets -1 to 2. Windows of inner
    // pixels stay inside the picture, so the border mode does not affect the result.
    cv::dilate(e.bgr, hi, k, anchor, 1, cv::BORDER_REPLICATE);
    cv::erode(e.bgr, lo, k, anchor, 1, cv::BORDER_REPLICATE);
    cv::subtract(hi, lo, range);
    cv::Mat white(inner.size(), out.type(), cv::Scalar::all(255));
    cv::subtract(white, range(inner), out(inner));
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearJitterW(cv::Mat src, int radius) {
    if (src.empty()) return src;
    if (!walkable(src)) return src.clone();
    const Expanded e = expand(src);
    const cv::Mat in = e.bgr;
    cv::Mat out = in.clone();
    for (int y = 0; y < in.rows; ++y) {
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < in.cols; ++x) {
            // With radius 5 a draw of 0.75 gives 2.5, cut to 2. The row is drawn before the
            // column, so swapping these lines changes the picture for a given seed.
            const int sy = y + static_cast<int>(std::trunc((static_cast<double>(draw()) - 0.5) * 2 * radius));
            const int sx = x + static_cast<int>(std::trunc((static_cast<double>(draw()) - 0.5) * 2 * radius));
            // A target outside the picture leaves the pixel as it was.
            if (sy < 0 || sy >= in.rows || sx < 0 || sx >= in.cols) continue;
            const std::uint8_t* s = in.ptr<std::uint8_t>(sy) + sx * 3;
            std::copy(s, s + 3, o + x * 3);
        }
    }
    return reduce(e, out);
}

cv::Mat CfilterEffectW::unlinearTxtBlurW(cv::Mat src, int size) {
    if (src.empty()) return src;
    if (!walkable(src) || size < 1) return src.clone();
    const Expanded e = expand(src);
    cv::Mat blurred, grey, greyMean;
    cv::blur(e.bgr, blurred, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::cvtColor(e.bgr, grey, cv::COLOR_BGR2GRAY);
    cv::blur(grey, greyMean, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    // The two factors combine into one scaling by 0.85, without saturating in between. For a local
    // mean of 200 the limit is 170, so grey levels up to 169 count as text.
    cv::Mat limit = greyMean * 85 / 100;
    cv::Mat mask = grey < limit;
    // Widening the mask takes in the surroundings of each stroke, so the blur also covers its soft
    // edges.
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size + 5, size + 5)));
    cv::Mat out = e.bgr.clone();
    blurred.copyTo(out, mask);
    return reduce(e, out);
}
