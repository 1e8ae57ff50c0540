// Stand-alone picture functions of the extended filters: masked box mean,
// corner white points, comparators, region filter, spread masks, stretches
// and text darkening.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

// Supplies independent picture helpers: a box mean restricted to a mask, a search for bright
// pixels near the four corners, sort predicates, a region filter, masks and greys from channel
// spread, a level stretch and two text darkeners. They do not call one another; what some of them
// share is a byte clamp and a window sum over integral images. Several write into the pixels
// passed in, and the region filter uses its input up, so clone first when the original is still
// needed.
std::uint8_t clampByte(long long v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Window sum of an integral image over rows y0..y1-1, columns x0..x1-1.
template <class T>
T windowSum(const cv::Mat& integral, int y0, int x0, int y1, int x1) {
    // An integral image has one row and column more than its picture, and entry (y, x) sums what
    // lies above and left of it. The top-left part is subtracted twice, hence added back once.
    return integral.at<T>(y1, x1) - integral.at<T>(y0, x1) - integral.at<T>(y1, x0) + integral.at<T>(y0, x0);
}

}  // namespace

cv::Mat blurWithMask(cv::Mat image, cv::Mat mask, int size) {
    if (image.empty()) return image;
    if (size < 1) size = 1;
    if (size % 2 == 0) ++size;
    cv::Mat a = image.clone(), b = image.clone();
    if (mask.empty()) {
        cv::blur(a, b, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        return b;
    }
    if (mask.type() != CV_8UC1 || mask.size() != image.size() || image.depth() != CV_8U) return b;
    const int r = size / 2, cn = image.channels();
    if (cn != 1 && cn != 3) return b;
    // Counts of masked pixels and their channel sums per window, from
    // integral images (positions outside the picture count as unmasked).
    cv::Mat selected = mask != 0;
    // Ones instead of 255 make the window sum of this plane a pixel count.
    selected /= 255;
    cv::Mat countIntegral, sumIntegral;
    cv::integral(selected, countIntegral, CV_32S);
    cv::Mat masked = cv::Mat::zeros(a.size(), a.type());
    a.copyTo(masked, selected);
    cv::integral(masked, sumIntegral, CV_64F);
    for (int y = 0; y < a.rows; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(a.rows, y + r + 1);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        std::uint8_t* o = b.ptr<std::uint8_t>(y);
        for (int x = 0; x < a.cols; ++x) {
            // Colour pixels outside the mask keep their value, while grey ones take the mean of
            // selected neighbours, or 0 when the window has none.
            if (cn == 3 && m[x] == 0) continue;
            const int x0 = std::max(0, x - r), x1 = std::min(a.cols, x + r + 1);
            const int count = windowSum<int>(countIntegral, y0, x0, y1, x1);
            for (int c = 0; c < cn; ++c) {
                if (count == 0) {
                    o[x * cn + c] = 0;
                    continue;
                }
                const double sum = sumIntegral.ptr<double>(y1)[x1 * cn + c] - sumIntegral.ptr<double>(y0)[x1 * cn + c] -
                                   sumIntegral.ptr<double>(y1)[x0 * cn + c] + sumIntegral.ptr<double>(y0)[x0 * cn + c];
                // The sum is a whole number held in a double, so it is rounded first; the mean
                // itself is truncated: 331 over 3 gives 110.
                o[x * cn + c] = static_cast<std::uint8_t>(static_cast<long long>(std::llround(sum)) / count);
            }
        }
    }
    return b;
}

std::vector<cv::Point_<float>> getImg4WhitePoints(cv::Mat image, int n) {
    const int R = image.rows, C = image.cols;
    // Order is top-left, top-right, bottom-right, bottom-left. A corner whose search finds no
    // bright pixel keeps this outermost position.
    std::vector<cv::Point_<float>> points{{0.0f, 0.0f},
                                          {static_cast<float>(C - 1), 0.0f},
                                          {static_cast<float>(C - 1), static_cast<float>(R - 1)},
                                          {0.0f, static_cast<float>(R - 1)}};
    if (image.empty() || image.depth() != CV_8U || image.channels() < 3) return points;
    if (n == 0) n = std::min(R, C) / 10;
    n = std::min(n, std::min(R, C));  // the windows stay inside the picture
    const int cn = image.channels();
    auto bright = [&](int y, int x) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y) + x * cn;
        return std::max(p[0], std::max(p[1], p[2])) > 40;
    };
    // Walks inwards from a corner. Distances are cut to whole numbers and only a smaller one
    // replaces the best, so of (0, 1) and (1, 1) at the top left, both at 1, the first visited
    // wins.
    auto search = [&](int corner, int yStart, int yStep, int yCount, int xStart, int xStep, int xCount, auto dist) {
        long long best = static_cast<long long>(R) * C;
        for (int a = 0; a < yCount; ++a) {
            const int y = yStart + a * yStep;
            for (int b = 0; b < xCount; ++b) {
                const int x = xStart + b * xStep;
                if (!bright(y, x)) continue;
                const long long d = static_cast<long long>(dist(static_cast<double>(y), static_cast<double>(x)));
                if (d < best) {
                    best = d;
                    points[corner] = cv::Point_<float>(static_cast<float>(x), static_cast<float>(y));
                }
            }
        }
    };
    const double dR = R, dC = C;
    search(0, 0, 1, n, 0, 1, n, [](double y, double x) { return std::sqrt(y * y + x * x); });
    search(1, 0, 1, n, C - 1, -1, n - 1, [&](double y, double x) { return std::sqrt(y * y + (dC - x) * (dC - x)); });
    search(2, R - 1, -1, n - 1, C - 1, -1, n - 1,
           [&](double y, double x) { return std::sqrt((dR - y) * (dR - y) + (dC - x) * (dC - x)); });
    // This corner searches a tenth of the width whatever n is, unlike the other three, whose
    // windows follow n.
    search(3, R - 1, -1, n - 1, 0, 1, C / 10, [&](double y, double x) { return std::sqrt((dR - y) * (dR - y) + x * x); });
    return points;
}

// Strict comparisons, as std::sort requires: equal items compare false both ways. Image y grows
// downwards, so pointYSortAes orders from top to bottom.
bool areaSortDesc(cv::Rect_<int> a, cv::Rect_<int> b) { return a.area() > b.area(); }
bool areaSortAes(cv::Rect_<int> a, cv::Rect_<int> b) { return a.area() < b.area(); }
bool pointYSortDesc(cv::Point_<float> p, cv::Point_<float> q) { return p.y > q.y; }
bool pointYSortAes(cv::Point_<float> p, cv::Point_<float> q) { return p.y < q.y; }

cv::Mat mybwlabel(cv::Mat bw, int minSize) {
    cv::Mat result = cv::Mat::zeros(bw.size(), CV_8UC1);
    if (bw.empty() || bw.type() != CV_8UC1) return result;
    std::vector<cv::Point> region;
    // Seeds come from inside the one-pixel frame, though growth may enter it; a region lying
    // wholly on the frame never reaches the result.
    for (int i = 1; i < bw.rows - 1; ++i) {
        for (int j = 1; j < bw.cols - 1; ++j) {
            if (bw.at<std::uint8_t>(i, j) == 0) continue;
            region.clear();
            region.emplace_back(j, i);
            // Zeroing a pixel as it is taken marks it visited, so it joins one region once; the
            // caller's bw is consumed on the way.
            bw.at<std::uint8_t>(i, j) = 0;
            result.at<std::uint8_t>(i, j) = 255;
            int minX = j, maxX = j, minY = i, maxY = i;
            for (size_t k = 0; k < region.size(); ++k) {
                // Copied, not referenced: emplace_back below may move the vector's storage. The
                // vector doubles as the work queue, growing while k walks it.
                const cv::Point p = region[k];
                for (int y = p.y - 1; y <= p.y + 1; ++y) {
                    if (y < 0 || y >= bw.rows) continue;
                    std::uint8_t* row = bw.ptr<std::uint8_t>(y);
                    for (int x = p.x - 1; x <= p.x + 1; ++x) {
                        if (x < 0 || x >= bw.cols || row[x] == 0) continue;
                        row[x] = 0;
                        result.at<std::uint8_t>(y, x) = 255;
                        region.emplace_back(x, y);
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y);
                    }
                }
            }
            const int h = maxY - minY, w = maxX - minX;
            if (region.size() < 10 || (h < minSize && w < minSize))
                for (const cv::Point& p : region) result.at<std::uint8_t>(p) = 0;
        }
    }
    return result;
}

cv::Mat maxminSrc2Mask(cv::Mat bgr, int minLevel, int maxSpread) {
    if (bgr.empty() || bgr.channels() == 1) return bgr;
    cv::Mat mask = cv::Mat::zeros(bgr.size(), CV_8UC1);
    if (bgr.type() != CV_8UC3) return mask;
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x, p += 3) {
            const int lo = std::min(p[0], std::min(p[1], p[2])), hi = std::max(p[0], std::max(p[1], p[2]));
            // Picks bright, nearly neutral pixels: with limits 120 and 30, (200, 210, 190) has
            // minimum 190 and spread 20 and is marked, while (200, 210, 150) has spread 60 and is
            // not.
            if (lo > minLevel && hi - lo < maxSpread) m[x] = 255;
        }
    }
    return mask;
}

cv::Mat disSrc2Gray(cv::Mat bgr) {
    if (bgr.empty() || bgr.channels() == 1) return bgr;
    cv::Mat out = cv::Mat::zeros(bgr.size(), CV_8UC1);
    if (bgr.type() != CV_8UC3) return out;
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x, p += 3)
            o[x] = static_cast<std::uint8_t>(std::max(p[0], std::max(p[1], p[2])) - std::min(p[0], std::min(p[1], p[2])));
    }
    return out;
}

cv::Mat imgThree2one(cv::Mat a, cv::Mat b, cv::Mat c, int maxDeviation) {
    cv::Mat out = cv::Mat::zeros(a.size(), CV_8UC1);
    if (a.empty() || b.empty() || c.empty()) return out;
    if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || c.type() != CV_8UC1 || b.size() != a.size() || c.size() != a.size())
        return out;
    for (int y = 0; y < a.rows; ++y) {
        const std::uint8_t *pa = a.ptr<std::uint8_t>(y), *pb = b.ptr<std::uint8_t>(y), *pc = c.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < a.cols; ++x) {
            const int m = (pa[x] + pb[x] + pc[x]) / 3;
            const int dev = std::max({std::abs(pa[x] - m), std::abs(pb[x] - m), std::abs(pc[x] - m)});
            if (dev < maxDeviation) o[x] = 255;
        }
    }
    return out;
}

cv::Mat imgStretch(cv::Mat image, int low, int high) {
    if (image.empty()) return image;
    // Hundredths of the stretch ratio in whole numbers: 50 to 200 gives 58, so level 125 maps to
    // 129. Level 199 comes to 256, which is why the result is clamped.
    const int scale = ((high - low) * 100) / 255;
    if (image.channels() == 3) {
        cv::Mat hsv;
        cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
        // The type changes, so image gets new storage and the caller's colour picture is
        // untouched; a grey input is stretched in its own pixels.
        cv::extractChannel(hsv, image, 2);
    }
    if (image.type() != CV_8UC1) return image;
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x) {
            const int v = p[x];
            if (v <= low || v >= high) continue;
            // Bounds two levels apart leave a scale of 0: their one level in
            // between goes to the midpoint instead of dividing by zero.
            const long long s = scale != 0 ? (static_cast<long long>(v - low) * 100) / scale
                                           : (static_cast<long long>(v - low) * 255) / (high - low);
            p[x] = clampByte(s);
        }
    }
    return image;
}

cv::Mat textEhance01(cv::Mat bgr, int t, int k) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return bgr;
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    for (cv::Mat& plane : planes) {
        for (int y = 0; y < plane.rows; ++y) {
            std::uint8_t* p = plane.ptr<std::uint8_t>(y);
            for (int x = 1; x < plane.cols - 1; ++x) {
                // Works in place, so d1 sees the left pixel as already changed. With t = 10 and k
                // = 1, 200, 170, 140 falls twice and the middle drops to 140; on the rising 140,
                // 170, 200 the first drops to 110.
                const int d1 = p[x] - p[x - 1], d2 = p[x + 1] - p[x];
                if (d1 < -t && d2 < -t)
                    p[x] = clampByte(static_cast<long long>(p[x]) + static_cast<long long>(d1) * k);
                else if (d1 > t && d2 > t)
                    p[x - 1] = clampByte(static_cast<long long>(p[x - 1]) - static_cast<long long>(d1) * k);
            }
        }
    }
    cv::merge(planes, bgr);
    return bgr;
}

cv::Mat textEhance02(cv::Mat image, int t, int k) {
    if (image.empty() || image.depth() != CV_8U) return image;
    if (image.channels() == 3) {
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        image = grey;
    } else if (image.channels() != 1) {
        return image;
    }
    // Differences are taken from this copy, so darkened pixels do not feed into later steps of the
    // run.
    const cv::Mat q = image.clone();
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* src = q.ptr<std::uint8_t>(y);
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        int n = 0, s = 0;
        for (int x = 1; x < image.cols; ++x) {
            const int d = src[x] - src[x - 1];
            // A run needs two steep falls in a row and then lasts until a rise of t or until the
            // total fall shrinks above -t. With t = 10 and k = 1, 200, 180, 160, 158 becomes 200,
            // 180, 120, 116; a following 190 ends the run and stays.
            if (d >= t || s > -t) {
                n = 0;
                s = 0;
            }
            if (d > -t && n < 2) {
                n = 0;
                s = 0;
                continue;
            }
            ++n;
            s += d;
            if (n >= 2 && s < 0) p[x] = clampByte(static_cast<long long>(src[x]) + static_cast<long long>(s) * k);
        }
    }
    return image;
}
