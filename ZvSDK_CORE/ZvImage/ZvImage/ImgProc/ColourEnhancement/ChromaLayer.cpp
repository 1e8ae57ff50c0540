// Chroma-layer colour enhancement: the shared method, the gain members and
// the page-wide chroma stretch.
#include "ColourEnhancement/ChromaLayer.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvcolour {

// src is a header passed by value, so the caller's own pixels are rewritten. The brightest channel
// has chroma 0, which makes the chroma's V the source's maximum minus its minimum; changing V
// alone alters colour strength and keeps the hue. BGR (200, 180, 100) gives top 200 and chroma (0,
// 20, 100); a step that doubles V makes that (0, 40, 200), and the pixel comes back as (200, 160,
// 0).
cv::Mat chromaLayerEnhance(cv::Mat src, const ChromaStep& step) {
    CV_Assert(src.type() == CV_8UC3);
    // Chroma layer C = top - x per channel; the black layer 255 - top is
    // kept as top itself.
    cv::Mat chroma(src.size(), CV_8UC3), top(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* s = src.ptr<std::uint8_t>(y);
        std::uint8_t* c = chroma.ptr<std::uint8_t>(y);
        std::uint8_t* t = top.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x, s += 3, c += 3) {
            const std::uint8_t b = s[0], g = s[1], r = s[2];
            const std::uint8_t m = std::max(std::max(b, g), r);
            c[0] = static_cast<std::uint8_t>(m - b);
            c[1] = static_cast<std::uint8_t>(m - g);
            c[2] = static_cast<std::uint8_t>(m - r);
            t[x] = m;
        }
    }
    cv::Mat hsv;
    cv::cvtColor(chroma, hsv, cv::COLOR_BGR2HSV);
    // Nothing has been written to src yet, so a step that answers false leaves the pixels exactly
    // as they were, without rounding from an HSV round trip.
    if (!step(hsv)) return src;
    cv::cvtColor(hsv, chroma, cv::COLOR_HSV2BGR);
    // 255 - (C' + black), or 0 past black: top - C' saturated at 0.
    for (int y = 0; y < src.rows; ++y) {
        std::uint8_t* d = src.ptr<std::uint8_t>(y);
        const std::uint8_t* c = chroma.ptr<std::uint8_t>(y);
        const std::uint8_t* t = top.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x, d += 3, c += 3) {
            const int m = t[x];
            // A step may raise the chroma above top: with top 100 and chroma 150 the difference is
            // -50, which the cast alone would wrap to 206, a light value instead of black.
            d[0] = static_cast<std::uint8_t>(std::max(m - c[0], 0));
            d[1] = static_cast<std::uint8_t>(std::max(m - c[1], 0));
            d[2] = static_cast<std::uint8_t>(std::max(m - c[2], 0));
        }
    }
    return src;
}

// An empty picture leaves lo at 255 and hi at 0, so hi - lo is negative and fails a caller's
// minimum-range test.
void chromaRange(const cv::Mat& chromaHsv, int& lo, int& hi) {
    lo = 255;
    hi = 0;
    for (int y = 0; y < chromaHsv.rows; ++y) {
        const std::uint8_t* p = chromaHsv.ptr<std::uint8_t>(y);
        for (int x = 0; x < chromaHsv.cols; ++x) {
            lo = std::min<int>(lo, p[3 * x + 2]);
            hi = std::max<int>(hi, p[3 * x + 2]);
        }
    }
}

// hi must differ from lo, since their difference is the divisor; the callers make sure of it by
// requiring a range of at least 0.3. With lo 0.2 and hi 0.6, entry 102 (0.4) lies halfway and
// becomes 127.
void stretchTable(double lo, double hi, bool keepFaint, std::uint8_t table[256]) {
    for (int i = 0; i < 256; ++i) {
        const double t = (i / 255.0 - lo) / (hi - lo);
        // t is negative below lo, so those entries keep their index as well instead of dropping to
        // 0.
        if (keepFaint && t < 0.1) {
            table[i] = static_cast<std::uint8_t>(i);
            continue;
        }
        const int e = static_cast<int>(t * 255);
        table[i] = static_cast<std::uint8_t>(std::clamp(e, 0, 255));
    }
}

// keep needs one byte per pixel and the size of chromaHsv; an empty keep means that every pixel
// goes through the table.
void mapChroma(cv::Mat& chromaHsv, const std::uint8_t table[256], const cv::Mat& keep) {
    for (int y = 0; y < chromaHsv.rows; ++y) {
        std::uint8_t* p = chromaHsv.ptr<std::uint8_t>(y);
        const std::uint8_t* k = keep.empty() ? nullptr : keep.ptr<std::uint8_t>(y);
        for (int x = 0; x < chromaHsv.cols; ++x)
            if (!k || k[x] == 0) p[3 * x + 2] = table[p[3 * x + 2]];
    }
}

bool checkPicture(const cv::Mat& src) {
    if (src.empty() || src.channels() != 3 || src.depth() != CV_8U) {
        zvext::reportBadPicture();
        return false;
    }
    return true;
}

}  // namespace zvcolour

namespace {

// Chroma gain from the source's saturation and darkness: the smaller of the
// two gains, or the larger.
cv::Mat gainEnhance(cv::Mat src, bool larger) {
    // srcHsv is taken before chromaLayerEnhance writes into src, so the gains depend on the
    // original colours. The step walks it in parallel with the chroma picture, which has the same
    // size.
    CV_Assert(src.type() == CV_8UC3);
    cv::Mat srcHsv;
    cv::cvtColor(src, srcHsv, cv::COLOR_BGR2HSV);
    double gainS[256], gainD[256];  // by S, and by V (darkness 255 - V)
    for (int i = 0; i < 256; ++i) {
        // Both gains are 1 up to their knee and rise linearly to 2 at the end of the range: S 70
        // gives 1 and S 255 gives 2; V 200 (darkness 55) gives 1 and V 0 gives 2.
        gainS[i] = i > 70 ? (i - 70) / 185.0 + 1 : 1.0;
        const int d = 255 - i;
        gainD[i] = d > 55 ? (d - 55) / 200.0 + 1 : 1.0;
    }
    return zvcolour::chromaLayerEnhance(src, [&](cv::Mat& hsv) {
        for (int y = 0; y < hsv.rows; ++y) {
            std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
            const std::uint8_t* s = srcHsv.ptr<std::uint8_t>(y);
            for (int x = 0; x < hsv.cols; ++x, p += 3, s += 3) {
                const double gs = gainS[s[1]], gd = gainD[s[2]];
                // The smaller gain exceeds 1 only where the source has both S above 70 and V below
                // 200; for the larger one either is enough. S 255 with V 100 gives gains 2 and
                // 1.5, so a chroma of 100 becomes 150 or 200.
                const double g = larger ? std::max(gs, gd) : std::min(gs, gd);
                const int v = static_cast<int>(p[2] * g);
                p[2] = static_cast<std::uint8_t>(std::min(v, 255));
            }
        }
        return true;
    });
}

}  // namespace

cv::Mat colorEnhanceW1(cv::Mat src) {
    // Saturating add in place: the caller's pixels change, and values from 235 up end at 255.
    cv::add(src, cv::Scalar::all(20), src);
    return src;
}

cv::Mat colorEnhanceW2(cv::Mat src) { return gainEnhance(src, false); }

cv::Mat colorEnhanceW3(cv::Mat src) { return gainEnhance(src, true); }

cv::Mat colorEnhanceW4(cv::Mat src) { return src; }

cv::Mat CimgColorEnhanceW::gimpColorEnhanceW(cv::Mat& src) {
    if (!zvcolour::checkPicture(src)) return src;
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    cv::Mat paper(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        std::uint8_t* m = paper.ptr<std::uint8_t>(y);
        // Light, weakly coloured pixels are marked 1, and mapChroma then leaves their chroma
        // alone, so the stretch does not tint the paper.
        for (int x = 0; x < src.cols; ++x, p += 3) m[x] = p[1] < 43 && p[2] >= 181;
    }
    return zvcolour::chromaLayerEnhance(src, [&](cv::Mat& chroma) {
        int lo = 0, hi = 0;
        zvcolour::chromaRange(chroma, lo, hi);
        const double low = lo / 255.0, high = 0.6;  // the stretch always ends at 60 %
        // The step gives up when the weakest chroma is 77 or more (77 / 255 = 0.302); a single
        // pure grey pixel brings lo to 0. From lo 0, a chroma of 76 is stretched to 126.
        if (high - low < 0.3) return false;
        std::uint8_t table[256];
        zvcolour::stretchTable(low, high, false, table);
        zvcolour::mapChroma(chroma, table, paper);
        return true;
    });
}
