// Colour-cast measure in Lab and three white balances; a gamma curve.
#include "Repair/ImageRepair.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

// K = |mean chroma offset| / mean chroma spread; 0 for a neutral uniform
// picture, the largest float for a uniform coloured one.
float castFactor(float da, float db, float ma, float mb) {
    const float d = std::sqrt(da * da + db * db);
    const float m = std::sqrt(ma * ma + mb * mb);
    // A zero spread would divide by zero, so the uniform picture is settled here.
    if (m == 0.0f) return d == 0.0f ? 0.0f : FLT_MAX;
    return d / m;
}

// Exactly three 8-bit channels, which the loops stepping three bytes per pixel rely on.
bool isColour(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC3; }

// Every sample times the gain of its channel, saturated.
void applyGains(cv::Mat& image, const float gain[3]) {
    // One table per channel computes each product once, rounded and clamped: 200 with gain 1.5
    // gives 300 and is stored as 255. Gains follow the channel order in memory.
    std::uint8_t table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) table[c][v] = cv::saturate_cast<std::uint8_t>(static_cast<float>(v) * gain[c]);
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3)
            for (int c = 0; c < 3; ++c) p[c] = table[c][p[c]];
    }
}

}  // namespace

// With detect false nothing is measured: the picture is balanced by its brightest pixels and 0 is
// returned. Otherwise the result is the cast factor from before any correction, or -1 for a
// picture that is not 8-bit with three channels.
float CImageRepair::detectColorCast(cv::Mat& image, bool detect, float threshold) {
    if (!detect) {
        if (isColour(image)) perfectRelectorRepairColor(image);
        return 0.0f;
    }
    if (!isColour(image)) return -1.0f;
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_RGB2Lab);
    const double n = static_cast<double>(lab.rows) * lab.cols;
    long long sumA = 0, sumB = 0;
    // The histograms let the spread be computed from 256 bins instead of a second pass over the
    // pixels, which is needed because the mean must be known first.
    long long histA[256] = {0}, histB[256] = {0};
    for (int y = 0; y < lab.rows; ++y) {
        const std::uint8_t* p = lab.ptr<std::uint8_t>(y);
        for (int x = 0; x < lab.cols; ++x, p += 3) {
            sumA += p[1];
            sumB += p[2];
            ++histA[p[1]];
            ++histB[p[2]];
        }
    }
    const float N = static_cast<float>(n);
    // 8-bit Lab stores a and b shifted by 128, so subtracting it makes a neutral colour 0.
    const float da = static_cast<float>(sumA) / N - 128.0f, db = static_cast<float>(sumB) / N - 128.0f;
    float ma = 0.0f, mb = 0.0f;
    for (int k = 0; k < 256; ++k) {
        // Mean absolute deviation from the mean offset. If half the pixels have a = 138 and half
        // 148, da is 15 and ma is 5; with b at 128 throughout, the factor is 15 / 5 = 3.
        ma += std::fabs(static_cast<float>(k - 128) - da) * static_cast<float>(histA[k]) / N;
        mb += std::fabs(static_cast<float>(k - 128) - db) * static_cast<float>(histB[k]) / N;
    }
    const float k = castFactor(da, db, ma, mb);
    // A uniform coloured picture has factor FLT_MAX and so passes any smaller threshold.
    if (k > threshold) garyWorldRepairColor(image);
    return k;
}

// Measures only: the three results go to the reference arguments and the picture keeps its pixels.
// There is no type check, so the caller must pass a non-empty 8-bit colour picture; the Vec3b
// access below depends on it.
int CImageRepair::colorException(cv::Mat image, float& factor, float& offsetA, float& offsetB) {
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    const float N = static_cast<float>(lab.rows) * static_cast<float>(lab.cols);
    float sumA = 0.0f, sumB = 0.0f;
    long long histA[256] = {0}, histB[256] = {0};
    for (int y = 0; y < lab.rows; ++y) {
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3b v = lab.at<cv::Vec3b>(y, x);
            // The shift of 128 is removed per sample here, so the sums are already signed offsets.
            sumA += static_cast<float>(v[1] - 128);
            sumB += static_cast<float>(v[2] - 128);
            ++histA[v[1]];
            ++histB[v[2]];
        }
    }
    const float da = sumA / N, db = sumB / N;
    float ma = 0.0f, mb = 0.0f;
    for (int k = 0; k < 256; ++k) {
        ma += std::fabs(static_cast<float>(k - 128) - da) * static_cast<float>(histA[k]);
        mb += std::fabs(static_cast<float>(k - 128) - db) * static_cast<float>(histB[k]);
    }
    ma /= N;
    mb /= N;
    factor = castFactor(da, db, ma, mb);
    offsetA = da;
    offsetB = db;
    return 1;
}

// Scales each channel so that its mean meets the common mean. Means of 100, 120 and 140 give a
// grey of 120 and gains of 1.2, 1 and about 0.86. Returns 0 with the picture unchanged when it
// cannot be balanced.
int CImageRepair::garyWorldRepairColor(cv::Mat& image) {
    if (!isColour(image)) return 0;
    long long sum[3] = {0, 0, 0};
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3)
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    const float n = static_cast<float>(image.rows) * static_cast<float>(image.cols);
    const float avgB = static_cast<float>(sum[0]) / n, avgG = static_cast<float>(sum[1]) / n,
                avgR = static_cast<float>(sum[2]) / n;
    const float grey = static_cast<float>((avgR + avgG + avgB) / 3.0);
    // A channel that is zero throughout has no finite gain, so this test must stay ahead of the
    // divisions.
    if (avgB == 0.0f || avgG == 0.0f || avgR == 0.0f) return 0;
    const float gain[3] = {grey / avgB, grey / avgG, grey / avgR};
    applyGains(image, gain);
    return 1;
}

// Takes the brightest pixels as white and scales each channel so that their mean reaches a third
// of the largest channel sum present. The picture is read twice: once for the histogram of sums,
// once to average the pixels above the cut.
int CImageRepair::perfectRelectorRepairColor(cv::Mat& image) {
    if (!isColour(image)) return 0;
    // A sum of three bytes runs from 0 to 765, hence 766 bins.
    long long hist[766] = {0};
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) ++hist[p[0] + p[1] + p[2]];
    }
    const float limit = static_cast<float>(image.rows) * static_cast<float>(image.cols) * 0.02f;
    int bright = 0, top = -1;
    long long c = 0;
    for (int s = 765; s >= 0; --s) {
        c += hist[s];
        if (top < 0 && c > 0) top = s;
        // The cut is the first sum, from the top, at which more than 2 % of the pixels are
        // counted. With 1000 pixels the limit is 20, so the 21st brightest sets it, and pixels
        // tied with it are included later.
        if (static_cast<float>(c) > limit) {
            bright = s;
            break;
        }
    }
    int darkLimit = 765;
    c = 0;
    for (int s = 0; s <= 765; ++s) {
        c += hist[s];
        if (static_cast<float>(c) > limit) {
            darkLimit = s;
            break;
        }
    }
    const float target = static_cast<float>(std::max(top, 0) / 3.0);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    long long brightCount = 0, darkCount = 0;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) {
            const int s = p[0] + p[1] + p[2];
            if (s >= bright) {
                for (int k = 0; k < 3; ++k) sum[k] += static_cast<float>(p[k]);
                ++brightCount;
            }
            if (s <= darkLimit) ++darkCount;
        }
    }
    if (brightCount == 0 || darkCount == 0) return 0;
    float gain[3];
    for (int k = 0; k < 3; ++k) {
        const float avg = sum[k] / static_cast<float>(brightCount);
        // With a brightest sum of 720 the target is 240, so a channel averaging 200 gets gain 1.2.
        // A channel that is zero in all bright pixels keeps gain 1 to avoid dividing by zero.
        gain[k] = avg > 0.0f ? target / avg : 1.0f;
    }
    applyGains(image, gain);
    return 1;
}

// Picks reference pixels by their chroma, then scales each channel so that their mean reaches the
// highest luma of the picture. It returns 1 on every path, so the result does not tell whether
// anything changed.
int CImageRepair::autoThresholdRepairColor(cv::Mat& image) {
    if (!isColour(image)) return 1;
    cv::Mat ycc;
    cv::cvtColor(image, ycc, cv::COLOR_RGB2YCrCb);
    const double n = static_cast<double>(ycc.rows) * ycc.cols;
    double sumCb = 0, sumCr = 0;
    int ymax = 0;
    for (int y = 0; y < ycc.rows; ++y) {
        const std::uint8_t* p = ycc.ptr<std::uint8_t>(y);
        for (int x = 0; x < ycc.cols; ++x, p += 3) {
            // OpenCV orders this space Y, Cr, Cb, so index 1 is Cr and index 2 is Cb.
            sumCr += p[1];
            sumCb += p[2];
            ymax = std::max<int>(ymax, p[0]);
        }
    }
    const float mb = static_cast<float>(sumCb / n), mr = static_cast<float>(sumCr / n);
    double devB = 0, devR = 0;
    for (int y = 0; y < ycc.rows; ++y) {
        const std::uint8_t* p = ycc.ptr<std::uint8_t>(y);
        for (int x = 0; x < ycc.cols; ++x, p += 3) {
            devR += std::fabs(p[1] - mr);
            devB += std::fabs(p[2] - mb);
        }
    }
    const float db = static_cast<float>(devB / n), dr = static_cast<float>(devR / n);
    double sum[3] = {0, 0, 0};
    long long count = 0;
    for (int y = 0; y < ycc.rows; ++y) {
        const std::uint8_t* q = ycc.ptr<std::uint8_t>(y);
        const std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < ycc.cols; ++x, q += 3, p += 3) {
            const float cb = q[2], cr = q[1];
            // With mb = 120 and db = 4, cb must lie strictly between 118 and 130. The comparisons
            // are strict, so a picture with no spread in either chroma channel selects no pixel
            // and stays unchanged.
            if (std::fabs(cb - (mb + db)) < 1.5f * db && std::fabs(cr - (1.2 * mr + dr)) < 1.5 * dr) {
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++count;
            }
        }
    }
    // No near-white pixel: nothing to balance against.
    if (count == 0) return 1;
    float gain[3];
    for (int c = 0; c < 3; ++c) {
        const float avg = static_cast<float>(sum[c] / count);
        gain[c] = avg > 0.0f ? static_cast<float>(ymax) / avg : 1.0f;
    }
    applyGains(image, gain);
    return 1;
}

// Returns 1 even when the picture is skipped. A gamma below 1 brightens: at 0.5 the value 64 maps
// to 128, while 0 and 255 stay fixed for any positive gamma.
int CImageRepair::gamaCorrection(cv::Mat& image, float gamma) {
    if (image.empty() || image.depth() != CV_8U) return 1;
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = cv::saturate_cast<std::uint8_t>(std::pow(static_cast<float>(v) / 255.0f, gamma) * 255.0f);
    if (image.channels() != 3 && image.isContinuous()) {
        // Other channel counts: rows x columns bytes from the first, as if
        // the picture had one channel.
        std::uint8_t* p = image.data;
        const size_t n = static_cast<size_t>(image.rows) * image.cols;
        for (size_t i = 0; i < n; ++i) p[i] = table[p[i]];
        return 1;
    }
    const int perRow = image.cols * (image.channels() == 3 ? 3 : 1);
    // Going through row pointers keeps the bytes between the rows of a non-continuous picture
    // untouched.
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < perRow; ++x) p[x] = table[p[x]];
    }
    return 1;
}
