// Colour document clean-up: the paper is found by its low colourfulness,
// its lighting flattened block by block in V, then white balance, stronger
// colours and a saturation and brightness level stretch.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ColourEnhancement/ChromaLayer.h"
#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Median colourfulness (S * V / 255) of the pixels with V >= 100; 0 when none.
int medianColourfulness(const cv::Mat& hsv) {
    long long hist[256] = {};
    long long n = 0;
    int lo = 255, hi = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x, p += 3)
            if (p[2] >= 100) {
                const int c = p[1] * p[2] / 255;
                ++hist[c];
                ++n;
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
    }
    if (n == 0) return 0;
    const float half = static_cast<float>(n / 2.0);
    long long run = 0;
    for (int c = lo; c <= hi; ++c) {
        run += hist[c];
        if (half <= static_cast<float>(run)) return c;
    }
    return hi;
}

// Flattened V: the paper's block means (cover >= 221) or the block means of
// a copy whose non-paper pixels are filled, carried to 255 or to the fill.
cv::Mat flattenV(const cv::Mat& v, const cv::Mat& paper, int b) {
    const int cover = static_cast<int>(cv::mean(paper)[0]);
    const int brightCover = static_cast<int>(cv::mean(paper & (v >= 201))[0]);
    const float bgV = zvext::paperMean(v, paper);
    if (cover >= 221) return zvext::balancePlane(v, paper, b, b, 0.1 * b * b, 255);
    cv::Mat filled = v.clone();
    double fill = bgV;
    if (cover >= 101 && brightCover >= 51) fill = 255;
    filled.setTo(cv::saturate_cast<std::uint8_t>(fill), paper == 0);
    return zvext::balancePlane(filled, cv::Mat(), b, b, 0, fill, v);
}

// First level from either end at which the running count reaches q.
void levelPoints(const long long hist[256], float q, int& low, int& high) {
    long long run = 0;
    low = 0;
    for (int v = 0; v < 256; ++v) {
        run += hist[v];
        if (q <= static_cast<float>(run)) {
            low = v;
            break;
        }
    }
    run = 0;
    high = 255;
    for (int v = 255; v >= 0; --v) {
        run += hist[v];
        if (q <= static_cast<float>(run)) {
            high = v;
            break;
        }
    }
}

void enhanceDocument(cv::Mat& src) {
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    const int t = std::min(std::max(3, 2 * medianColourfulness(hsv)), 30);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    cv::Mat paper(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        std::uint8_t* m = paper.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x, p += 3) m[x] = p[2] >= 120 && p[1] * p[2] / 255 <= t ? 255 : 0;
    }
    const int b = std::min(src.rows, src.cols) / 4;
    planes[2] = flattenV(planes[2], paper, b);
    cv::merge(planes, hsv);
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
    // Without paper the balance has no reference (its gains would be 0 / 0).
    if (cv::countNonZero(paper) > 0) docWhitBalance8(src, 100, 100, planes[2], paper);
    colorEnhanceW3(src);

    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    long long hist[256] = {};
    for (int y = 0; y < hsv.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x) ++hist[p[3 * x + 2]];
    }
    int low = 0, high = 255;
    levelPoints(hist, static_cast<float>(src.cols * src.rows) * 0.05f, low, high);
    low = std::min(low, 50);
    high = std::min(std::max(high, 200), 230);
    std::uint8_t satTable[256], valTable[256];
    for (int v = 0; v < 256; ++v) {
        satTable[v] = v <= 10 ? 0 : v == 255 ? 255 : static_cast<std::uint8_t>(cvRound((v - 10) / 245.0f * 255.0f));
        valTable[v] = v <= low    ? 0
                      : v >= high ? 255
                                  : static_cast<std::uint8_t>(cvRound(static_cast<float>(v - low) /
                                                                      static_cast<float>(high - low) * 255.0f));
    }
    for (int y = 0; y < hsv.rows; ++y) {
        std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x, p += 3) {
            p[1] = satTable[p[1]];
            p[2] = valTable[p[2]];
        }
    }
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpColorDocEnhanceW(cv::Mat& src) {
    if (!zvcolour::checkPicture(src)) return src;
    gimpColorDocEnhanceW1(src);
    return src;
}

cv::Mat CimgColorEnhanceW::gimpColorDocEnhanceW1(cv::Mat& src) {
    if (!zvcolour::checkPicture(src)) return src;
    if (std::min(src.rows, src.cols) < 4) return src;  // no block grid
    if (src.isContinuous()) {
        enhanceDocument(src);
    } else {
        // A view into a larger picture: worked on whole, then written back.
        cv::Mat work = src.clone();
        enhanceDocument(work);
        work.copyTo(src);
    }
    return src;
}
