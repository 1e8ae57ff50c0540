// Functions the extended filters share: thresholds, point mapping,
// stretches, the minimum-channel grey and the colour-cast measure.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <opencv2/core/core_c.h>

namespace zvext {

// Holds small building blocks for the picture filters: an error message on stderr, a darkness
// threshold, level stretches, a per-pixel minimum and a colour-cast figure. Both histogram
// stretches count levels per channel, hand them to one table builder and remap through its table.
// Both cast measures go through castFactor, which walks the Lab picture twice because the spread
// needs the mean first. Some functions return a new picture while others write into the caller's
// pixels, so check which before reusing an input.
void reportBadPicture() {
    static const char kMessage[] = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";
    std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    std::fflush(stderr);
}

}  // namespace zvext

namespace {

// Table of one channel's stretch between its low and high cut levels.
void stretchTable(const long long hist[256], long long n, float low, float high, std::uint8_t table[256]) {
    // n = 800 and low = 0.125 give 100, so L is the first level with more than 100 pixels at or
    // below it. If the count is never exceeded, L stays 0 and H stays 255.
    const long long lowCount = static_cast<long long>(static_cast<float>(n) * low);
    const long long highCount = static_cast<long long>(static_cast<float>(n) * high);
    int L = 0, H = 255;
    long long run = 0;
    for (int v = 0; v < 256; ++v) {
        run += hist[v];
        if (run > lowCount) {
            L = v;
            break;
        }
    }
    run = 0;
    for (int v = 255; v >= 0; --v) {
        run += hist[v];
        if (run > highCount) {
            H = v;
            break;
        }
    }
    for (int v = 0; v < 256; ++v) {
        // The ratio is reached only for L <= v < H, so H - L is positive even when the cuts meet
        // or cross; the table is then a plain step at L. With L = 50 and H = 200, level 125 gives
        // 127.5, stored as 127.
        if (v < L)
            table[v] = 0;
        else if (v >= H)
            table[v] = 255;
        else
            table[v] = static_cast<std::uint8_t>(static_cast<float>(v - L) / static_cast<float>(H - L) * 255.0f);
    }
}

// Cast factor over the pixels pick() selects, count of them given.
template <class Pick>
float castFactor(const cv::Mat& lab, double count, Pick pick) {
    float sa = 0.0f, sb = 0.0f;
    for (int y = 0; y < lab.rows; ++y) {
        const std::uint8_t* p = lab.ptr<std::uint8_t>(y);
        for (int x = 0; x < lab.cols; ++x, p += 3)
            if (pick(y, x)) {
                // Neutral is 128 on both axes, so the sums are signed offsets from grey.
                sa += static_cast<float>(p[1] - 128);
                sb += static_cast<float>(p[2] - 128);
            }
    }
    const double da = sa / static_cast<float>(count), db = sb / static_cast<float>(count);
    // Means of 6 and 8 put the average colour 10 from neutral; with mean deviations of 3 and 4,
    // length 5, the result is 2. A high value means a shift that is large against the scatter.
    const double d = std::sqrt(da * da + db * db);
    int ta[256], tb[256];
    for (int i = 0; i < 256; ++i) {
        ta[i] = static_cast<int>(std::fabs((i - 128) - da));
        tb[i] = static_cast<int>(std::fabs((i - 128) - db));
    }
    double suma = 0, sumb = 0;
    for (int y = 0; y < lab.rows; ++y) {
        const std::uint8_t* p = lab.ptr<std::uint8_t>(y);
        for (int x = 0; x < lab.cols; ++x, p += 3)
            if (pick(y, x)) {
                suma += ta[p[1]];
                sumb += tb[p[2]];
            }
    }
    const double ma = suma / count, mb = sumb / count;
    return static_cast<float>(d / std::sqrt(ma * ma + mb * mb));
}

}  // namespace

void imwriteW(std::string, cv::Mat) {}

int triangleThreshold(cv::Mat gray) {
    if (gray.channels() != 1) return 35;
    long long hist[256] = {0};
    for (int y = 0; y < gray.rows; ++y) {
        const std::uint8_t* p = gray.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x) ++hist[p[x]];
    }
    long long best = 0;
    int level = 0;
    // Only the darker half is searched, and on a tie the darker level stays. A peak at 40 returns
    // 70; an empty picture has no peak and returns 30.
    for (int v = 0; v < 128; ++v)
        if (hist[v] > best) {
            best = hist[v];
            level = v;
        }
    return level + 30;
}

cv::Point_<float> getWarpAffineNewPoint(cv::Mat M, cv::Point_<float> p) {
    if (M.empty()) return p;
    // The trailing 1 brings in the shift column: rows (1, 0, 5) and (0, 1, -2) take (10, 10) to
    // (15, 8). M must hold doubles in three columns for the product to work.
    cv::Mat column = (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
    cv::Mat r = M * column;
    return cv::Point_<float>(static_cast<float>(r.at<double>(0, 0)), static_cast<float>(r.at<double>(1, 0)));
}

cv::Mat stretchBwW(cv::Mat gray, cv::Mat background) {
    if (gray.empty() || background.empty() || gray.size() != background.size()) return gray;
    if (gray.type() != CV_8UC1 || background.type() != CV_8UC1) return gray;
    cv::Mat out = gray.clone();
    for (int y = 0; y < gray.rows; ++y) {
        const std::uint8_t* g = gray.ptr<std::uint8_t>(y);
        const std::uint8_t* b = background.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < gray.cols; ++x) {
            const int p = g[x], v = b[x];
            int lo = 50, hi = std::min(v, 200);
            // A pixel over 20 levels darker than its background gets a window that keeps it dark:
            // 100 on 200 uses 50 to 250 and gives 64, while 190 on 200 uses 50 to 200 and gives
            // 238.
            if (p + 20 < v) {
                lo = std::max(50, p - 50);
                hi = 250;
            }
            // A dark background can put hi below lo, but then one of the first two cases applies,
            // so the division sees hi - lo above 0.
            if (p < lo)
                o[x] = 0;
            else if (p >= hi)
                o[x] = 255;
            else
                o[x] = cv::saturate_cast<std::uint8_t>(cvRound(static_cast<double>(p - lo) / (hi - lo) * 255.0));
        }
    }
    return out;
}

cv::Mat histStretchW(cv::Mat image, float low, float high) {
    if (image.empty()) return image;
    cv::Mat copy = image.clone();
    std::vector<cv::Mat> planes;
    cv::split(copy, planes);
    const long long n = static_cast<long long>(copy.rows) * copy.cols;
    for (cv::Mat& plane : planes) {
        long long hist[256] = {0};
        for (int y = 0; y < plane.rows; ++y) {
            const std::uint8_t* p = plane.ptr<std::uint8_t>(y);
            for (int x = 0; x < plane.cols; ++x) ++hist[p[x]];
        }
        std::uint8_t table[256];
        stretchTable(hist, n, low, high, table);
        for (int y = 0; y < plane.rows; ++y) {
            std::uint8_t* p = plane.ptr<std::uint8_t>(y);
            for (int x = 0; x < plane.cols; ++x) p[x] = table[p[x]];
        }
    }
    cv::merge(planes, copy);
    return copy;
}

cv::Mat histStretchMaskW(cv::Mat image, cv::Mat mask, float low, float high) {
    if (image.empty()) return image;
    if (mask.type() != CV_8UC1 || mask.size() != image.size()) return image;
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    for (cv::Mat& plane : planes) {
        long long hist[256] = {0}, n = 0;
        for (int y = 0; y < plane.rows; ++y) {
            const std::uint8_t* p = plane.ptr<std::uint8_t>(y);
            const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
            for (int x = 0; x < plane.cols; ++x)
                if (m[x]) {
                    ++hist[p[x]];
                    ++n;
                }
        }
        std::uint8_t table[256];
        stretchTable(hist, n, low, high, table);
        for (int y = 0; y < plane.rows; ++y) {
            std::uint8_t* p = plane.ptr<std::uint8_t>(y);
            const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
            for (int x = 0; x < plane.cols; ++x)
                if (m[x]) p[x] = table[p[x]];
        }
    }
    // Size and type match, so the merge lands in the caller's pixels. Those outside the mask were
    // neither counted nor remapped and keep their values.
    cv::merge(planes, image);
    return image;
}

cv::Mat minSrc2Gray(cv::Mat bgr) {
    if (bgr.empty() || bgr.channels() == 1) return bgr;
    if (bgr.type() != CV_8UC3) return bgr;
    cv::Mat out(bgr.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, bgr.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < bgr.cols; ++x, p += 3) o[x] = std::min(p[0], std::min(p[1], p[2]));
        }
    });
    return out;
}

float colorCheckW1(cv::Mat lab) {
    if (lab.empty() || lab.type() != CV_8UC3) return 0.0f;
    const double n = static_cast<double>(lab.rows) * lab.cols;
    return castFactor(lab, n, [](int, int) { return true; });
}

float colorCheckW(cv::Mat lab, cv::Mat mask) {
    if (lab.empty() || lab.type() != CV_8UC3) return 0.0f;
    const long long n = static_cast<long long>(lab.rows) * lab.cols;
    const bool maskUsable = !mask.empty() && mask.depth() == CV_8U && mask.size() == lab.size();
    long long s = maskUsable ? static_cast<long long>(cv::sum(mask)[0]) : 0;
    // Too small a selection falls back to the whole picture; so does an unusable mask, whose s is
    // 0. The last return is therefore reached only with a usable mask. The sum serves as the pixel
    // count, which holds for a mask of zeros and ones.
    if (s < 10000) s = n;
    if (s == n) return castFactor(lab, static_cast<double>(s), [](int, int) { return true; });
    const int cn = mask.channels();
    return castFactor(lab, static_cast<double>(s),
                      [&](int y, int x) { return mask.ptr<std::uint8_t>(y)[x * cn] != 0; });
}
