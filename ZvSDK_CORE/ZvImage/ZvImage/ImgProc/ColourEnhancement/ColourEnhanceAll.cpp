// Three-stage colour enhancement: white balance by reference white, block
// brightness balance, chroma stretch over the page's own chroma range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ColourEnhancement/ChromaLayer.h"
#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// 1 where S < maxS and V >= minV; the paper share of the page.
cv::Mat paperMask(const cv::Mat& hsv, int maxS, int minV, float& share) {
    cv::Mat mask(hsv.size(), CV_8UC1);
    long long count = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        const std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
        std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < hsv.cols; ++x, p += 3) {
            m[x] = p[1] < maxS && p[2] >= minV;
            count += m[x];
        }
    }
    share = static_cast<float>(static_cast<double>(count) / static_cast<float>(hsv.rows * hsv.cols));
    return mask;
}

// Block statistics of a centred chroma plane, each truncated; 0 for an
// empty rectangle.
void blockStats(const cv::Mat& centred, const cv::Rect& r, int& mean, int& dev) {
    mean = dev = 0;
    if (r.width <= 0 || r.height <= 0) return;
    cv::Scalar m, d;
    cv::meanStdDev(centred(r), m, d);
    mean = static_cast<int>(m[0]);
    dev = static_cast<int>(d[0]);
}

enum class Stage { Done, Skipped, Stop };

// Scales the channels so that the page's reference whites become as bright
// as its brightest pixel. Stop: too few near-white pixels to go on with.
Stage referenceWhite(cv::Mat& src, const cv::Mat& paper, double f) {
    cv::Mat lab;
    cv::cvtColor(src, lab, cv::COLOR_BGR2Lab);
    const float score = colorCheckW(lab, paper);
    if (score >= 1.7) return Stage::Skipped;  // NaN (a neutral page) is balanced

    cv::Mat ycc;
    cv::cvtColor(src, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycc, planes);
    cv::Mat cr, cb;
    planes[1].convertTo(cr, CV_16S, 1, -128);
    planes[2].convertTo(cb, CV_16S, 1, -128);
    const cv::Mat& Y = planes[0];

    const int rows = src.rows, cols = src.cols, bh = rows / 3, bw = cols / 4;
    long long hist[256] = {};
    long long n = 0;
    cv::Mat cand = cv::Mat::zeros(src.size(), CV_8UC1);
    for (int i = 0; i < rows; i += bh) {
        for (int j = 0; j < cols; j += bw) {
            // The statistics of the last block row and column leave out the
            // picture's last row and column.
            const cv::Rect r(j, i, j + bw < cols ? bw : cols - j - 1, i + bh < rows ? bh : rows - i - 1);
            int mr, dr, mb, db;
            blockStats(cr, r, mr, dr);
            blockStats(cb, r, mb, db);
            const double tb = mb >= 0 ? mb + db : mb - db;
            const double tr = mr >= 0 ? 1.5 * mr + dr : 1.5 * mr - dr;
            const double limB = db * f, limR = dr * f;
            for (int y = i; y < std::min(i + bh, rows); ++y) {
                const std::int16_t* pr = cr.ptr<std::int16_t>(y);
                const std::int16_t* pb = cb.ptr<std::int16_t>(y);
                const std::uint8_t* py = Y.ptr<std::uint8_t>(y);
                std::uint8_t* pc = cand.ptr<std::uint8_t>(y);
                for (int x = j; x < std::min(j + bw, cols); ++x)
                    if (std::fabs(pb[x] - tb) < limB && std::fabs(pr[x] - tr) < limR) {
                        ++hist[py[x]];
                        pc[x] = py[x];
                        ++n;
                    }
            }
        }
    }
    if (n < 10) return Stage::Stop;

    int threshold = 255;
    long long run = 0;
    for (int k = 255; k >= 1; --k) {
        run += hist[k];
        if (n / 10.0 <= static_cast<double>(run)) {
            threshold = k;
            break;
        }
    }
    threshold = std::min(threshold, 168);
    double yMax = 0;
    cv::minMaxLoc(Y, nullptr, &yMax);
    const cv::Mat reference = cand >= threshold;
    const cv::Scalar mean = cv::mean(src, reference);
    if (mean[0] == 0 || mean[1] == 0 || mean[2] == 0) return Stage::Stop;

    cv::Mat lut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) {
            const double e = v * (yMax / mean[c]);
            lut.at<cv::Vec3b>(0, v)[c] = static_cast<std::uint8_t>(std::min(static_cast<int>(e), 255));
        }
    cv::LUT(src, lut, src);
    return Stage::Done;
}

// Block brightness balance of V towards the paper's mean, when over 30 % of
// the page is paper.
void brightnessBalance(cv::Mat& src) {
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    float share = 0;
    const cv::Mat paper = paperMask(hsv, 60, 129, share);
    if (!(share > 0.3)) return;
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    const int bh = src.rows / 4, bw = src.cols / 5;
    const float target = zvext::paperMean(planes[2], paper);
    planes[2] = zvext::balancePlane(planes[2], paper, bh, bw, 0.1 * bh * bw, target);
    cv::merge(planes, hsv);
    cv::cvtColor(hsv, src, cv::COLOR_HSV2BGR);
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpColorEnhanceAllW(cv::Mat& src) {
    if (!zvcolour::checkPicture(src)) return src;
    if (src.rows < 4 || src.cols < 5) return src;  // no block grid for the balances

    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
    float share = 0;
    const cv::Mat paper = paperMask(hsv, 60, 201, share);
    const bool mostlyPaper = !(share < 0.8f);
    const double f = mostlyPaper ? 5.5 : 2.5;
    if (referenceWhite(src, paper, f) == Stage::Stop) return src;

    brightnessBalance(src);

    return zvcolour::chromaLayerEnhance(src, [&](cv::Mat& chroma) {
        int lo = 0, hi = 0;
        zvcolour::chromaRange(chroma, lo, hi);
        const double low = lo / 255.0, high = hi / 255.0;
        if (high - low < 0.3) return false;
        std::uint8_t table[256];
        zvcolour::stretchTable(low, high, mostlyPaper, table);
        zvcolour::mapChroma(chroma, table);
        return true;
    });
}
