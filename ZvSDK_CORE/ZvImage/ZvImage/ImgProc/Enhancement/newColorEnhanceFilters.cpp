// General filters: local adaptive contrast, homomorphic filter, level
// stretch with sharpening, guided filter, luminance equalisation and the
// quadratic blue and red calibration.
#include "newColorEnhance.h"

#include "EnhanceTables.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace zv {
namespace enh {

// Finds stretch limits that cut about 3% of the samples at either end of a cumulative histogram.
// With n = 1000, lo is the last level before the running count passes 30, and hi lies one above
// the first level where it passes 970. False means lo and hi met, as for a plane filled with 255
// where both end at 254; the caller must then skip its division by hi - lo.
bool retinexLevels(const long long cum[256], long long n, int& lo, int& hi)
{
    const long long lowCount = (3 * n) / 100;
    const long long highCount = n - 3 * (n / 100);
    lo = 0;
    while (lo + 1 <= 255 && cum[lo + 1] <= lowCount)
        ++lo;
    hi = 254;
    while (hi - 1 >= 0 && cum[hi - 1] > highCount)
        --hi;
    if (hi < 254)
        ++hi;
    return lo < hi;
}

// Maps x to u * x * x + v * x, so zero stays zero and green remains the untouched reference. With
// u = 0.001 and v = 0.9, a value of 200 becomes 40 + 180 = 220. The two flags let a caller leave
// out a channel whose fit failed.
void quadraticBlueRed(cv::Mat& img, float uB, float vB, float uR, float vR, bool blue, bool red)
{
    if (img.type() != CV_8UC3)
        return;
    for (int r = 0; r < img.rows; ++r) {
        cv::Vec3b* px = img.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c) {
            const float B = px[c][0], R = px[c][2];
            if (blue)
                px[c][0] = cv::saturate_cast<uchar>(uB * B * B + vB * B);
            if (red)
                px[c][2] = cv::saturate_cast<uchar>(uR * R * R + vR * R);
        }
    }
}

}  // namespace enh
}  // namespace zv

// Computes mean and standard deviation per pixel from integral images, so the cost does not grow
// with the window. Near an edge the window slides inwards instead of shrinking, which keeps the
// area constant: with 10 rows and halfSize 3, row 9 uses top = 4 and reads rows 4 to 9. A plane
// smaller than the window is refused.
bool CnewColorEnhance::getVarianceMean(cv::Mat plane, cv::Mat& mean, cv::Mat& deviation, int halfSize)
{
    const int side = 2 * halfSize;
    if (plane.empty() || plane.channels() != 1 || halfSize < 1 || side > plane.rows || side > plane.cols)
        return false;
    cv::Mat sum, sqsum;
    cv::integral(plane, sum, sqsum, CV_64F, CV_64F);
    mean.create(plane.size(), CV_32FC1);
    deviation.create(plane.size(), CV_32FC1);
    const double area = static_cast<double>(side) * side;
    for (int i = 0; i < plane.rows; ++i) {
        const int top = std::min(std::max(i - halfSize, 0), plane.rows - side);
        float* m = mean.ptr<float>(i);
        float* d = deviation.ptr<float>(i);
        for (int j = 0; j < plane.cols; ++j) {
            const int left = std::min(std::max(j - halfSize, 0), plane.cols - side);
            auto box = [&](const cv::Mat& s) {
                return s.at<double>(top + side, left + side) - s.at<double>(top, left + side) -
                       s.at<double>(top + side, left) + s.at<double>(top, left);
            };
            const double mu = box(sum) / area;
            // In a flat window rounding can push the difference slightly below zero, and its
            // square root would be NaN.
            const double var = std::max(0.0, box(sqsum) / area - mu * mu);
            m[j] = static_cast<float>(mu);
            d[j] = static_cast<float>(std::sqrt(var));
        }
    }
    return true;
}

// Works on Lab lightness alone and leaves the two colour planes as they are. Each sample's
// distance from its local mean is multiplied by 0.2 * global mean / local deviation. With a global
// mean of 120, deviation 8 and local mean 100, the gain is 3 and a lightness of 110 becomes 130.
// On failure dst is not written.
bool CnewColorEnhance::adaptContrastEnhancement(cv::Mat& src, cv::Mat& dst, int halfSize, int maxGain)
{
    if (src.empty() || src.type() != CV_8UC3) {
        std::cerr << "自适应对比度增强函数读入图片有误";
        return false;
    }
    cv::Mat lab;
    cv::cvtColor(src, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    cv::Mat& L = planes[0];
    cv::Mat mean, dev;
    if (!getVarianceMean(L, mean, dev, halfSize)) {
        std::cerr << "计算图像均值与标准差过程中发生错误";
        return false;
    }
    cv::Scalar gm, gs;
    cv::meanStdDev(L, gm, gs);
    const double m = gm[0];
    for (int r = 0; r < L.rows; ++r) {
        uchar* l = L.ptr<uchar>(r);
        const float* mu = mean.ptr<float>(r);
        const float* sd = dev.ptr<float>(r);
        for (int c = 0; c < L.cols; ++c) {
            // Nearly flat windows are left alone, since dividing by their deviation would blow up
            // the gain.
            if (sd[c] < 0.01f)
                continue;
            float gain = static_cast<float>(m * 0.2 / sd[c]);
            // The lower bound is applied last, so contrast is not reduced even when maxGain is
            // below 1.
            gain = std::max(std::min(gain, static_cast<float>(maxGain)), 1.0f);
            const float v = mu[c] + (static_cast<float>(l[c]) - mu[c]) * gain;
            l[c] = static_cast<uchar>(std::clamp(static_cast<int>(v), 0, 255));
        }
    }
    cv::merge(planes, lab);
    cv::cvtColor(lab, dst, cv::COLOR_Lab2BGR);
    return true;
}

// Homomorphic filter: the logarithm turns the product of light and reflectance into a sum, the DCT
// separates slow from fast changes, and the exponential returns to sample values. Weak low
// frequencies even out lighting while strong high ones lift detail.
cv::Mat CnewColorEnhance::HomoFilter(cv::Mat plane)
{
    if (plane.empty() || plane.channels() != 1)
        return cv::Mat();
    cv::Mat f;
    plane.convertTo(f, CV_64F);
    // The DCT needs even sizes, so odd ones gain a zero row or column. It is kept in the result:
    // 101 x 80 comes back as 102 x 80.
    if (f.rows % 2 || f.cols % 2)
        cv::copyMakeBorder(f, f, 0, f.rows % 2, 0, f.cols % 2, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Keeps the logarithm finite for black samples.
    f += 0.0001;
    cv::log(f, f);
    cv::dct(f, f);
    const double d0 = std::pow(f.rows / 2, 2.0) + std::pow(f.cols / 2, 2.0);
    for (int i = 0; i < f.rows; ++i) {
        double* p = f.ptr<double>(i);
        for (int j = 0; j < f.cols; ++j) {
            // The gain climbs from 0.5 near the origin towards 1.5. d0 is already a squared
            // distance, so where i * i + j * j equals d0 the factor is about 1.13. The first
            // coefficient carries the overall log level and gets its own factor of 1.1.
            const double h = (i == 0 && j == 0)
                                 ? 1.1
                                 : (1.5 - 0.5) * (1.0 - std::exp(-1.0 * (double(i) * i + double(j) * j) / d0)) + 0.5;
            p[j] *= h;
        }
    }
    cv::idct(f, f);
    cv::exp(f, f);
    cv::Mat out;
    f.convertTo(out, CV_8U);
    return out;
}

cv::Mat CnewColorEnhance::Color_HomoFilter(cv::Mat img)
{
    if (img.empty() || img.depth() != CV_8U)
        return cv::Mat();
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    for (cv::Mat& p : planes)
        p = HomoFilter(p);
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

// Stretches each channel between its own limits, sharpens the result and returns it to the right
// of the untouched input, so out is twice as wide as img. The two bool arguments have no effect,
// and out is not written for an empty or non 8-bit picture.
void CnewColorEnhance::ALTMRetinex(cv::Mat img, cv::Mat& out, bool, bool)
{
    if (img.empty() || img.depth() != CV_8U)
        return;
    cv::Mat a = img.clone();
    const cv::Mat keep = img.clone();
    const long long n = static_cast<long long>(a.rows) * a.cols;
    std::vector<cv::Mat> planes;
    cv::split(a, planes);
    for (cv::Mat& p : planes) {
        long long cum[256] = {0};
        for (int r = 0; r < p.rows; ++r) {
            const uchar* s = p.ptr<uchar>(r);
            for (int c = 0; c < p.cols; ++c)
                ++cum[s[c]];
        }
        for (int k = 1; k < 256; ++k)
            cum[k] += cum[k - 1];
        int lo = 0, hi = 0;
        if (!zv::enh::retinexLevels(cum, n, lo, hi))
            continue;  // no room between the levels: the channel stays
        cv::Mat lut(1, 256, CV_8UC1);
        // Integer arithmetic truncates: with lo = 50 and hi = 200, level 125 becomes 75 * 255 /
        // 150 = 127. The clamp sends the cut tails to 0 and 255.
        for (int v = 0; v < 256; ++v)
            lut.at<uchar>(0, v) = static_cast<uchar>(((std::clamp(v, lo, hi) - lo) * 255) / (hi - lo));
        cv::LUT(p, lut, p);
    }
    cv::merge(planes, a);
    cv::Mat b;
    cv::GaussianBlur(a, b, cv::Size(0, 0), 1.0, 1.0, cv::BORDER_REFLECT_101);
    cv::Mat s;
    // Computes a + (a - b): a sample of 100 over a blur of 90 becomes 110.
    cv::addWeighted(a, 2.0, b, -1.0, 0.0, s);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // Where a sample lies within 5 of its blur it is kept unsharpened.
    const int width = a.cols * a.channels();
    for (int r = 0; r < a.rows; ++r) {
        const uchar* ap = a.ptr<uchar>(r);
        const uchar* dp = diff.ptr<uchar>(r);
        uchar* sp = s.ptr<uchar>(r);
        for (int c = 0; c < width; ++c)
            if (dp[c] < 5)
                sp[c] = ap[c];
    }
    cv::hconcat(keep, s, out);
}

// Fits output = a * guide + b in each window, then averages a and b over the windows covering a
// pixel. Where the guide varies much more than eps, a follows the edge; where it is flat, a nears
// 0 and the output is a local mean. Both arguments are converted to float in place, so the
// caller's matrices change type.
cv::Mat CnewColorEnhance::guidedFilter(cv::Mat& guide, cv::Mat& input, int radius, float eps)
{
    guide.convertTo(guide, CV_32F);
    input.convertTo(input, CV_32F);
    const cv::Size k(2 * radius + 1, 2 * radius + 1);
    auto box = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        return out;
    };
    const cv::Mat meanI = box(guide), meanP = box(input);
    const cv::Mat meanIp = box(guide.mul(input)), meanII = box(guide.mul(guide));
    const cv::Mat cov = meanIp - meanI.mul(meanP);
    const cv::Mat var = meanII - meanI.mul(meanI);
    // eps is compared with a variance, so it is in squared sample units: filtering a picture by
    // itself with variance 100 and eps 100 gives a = 0.5. A positive eps also keeps the division
    // defined on flat areas.
    const cv::Mat a = cov / (var + eps);
    const cv::Mat b = meanP - a.mul(meanI);
    return box(a).mul(guide) + box(b);
}

void CnewColorEnhance::mybilateralFilter(cv::Mat&, cv::Mat&, cv::Size, double, double)
{
}

// Histogram equalisation through the cumulative distribution. The result is 0 whether or not the
// arguments pass the checks, and dst stays untouched when they fail. Rows are reached through
// widthStep because they may carry padding.
int CnewColorEnhance::ImageStretchByHistogram(IplImage* src, IplImage* dst)
{
    if (!src || !dst || !src->imageData || !dst->imageData || src->depth != IPL_DEPTH_8U ||
        dst->depth != IPL_DEPTH_8U || src->nChannels != 1 || dst->nChannels != 1 || src->width != dst->width ||
        dst->height < src->height || src->width <= 0 || src->height <= 0)
        return 0;
    double p[256] = {0};
    for (int y = 0; y < src->height; ++y) {
        const uchar* s = reinterpret_cast<const uchar*>(src->imageData + y * src->widthStep);
        for (int x = 0; x < src->width; ++x)
            p[s[x]] += 1.0;
    }
    const double total = static_cast<double>(src->width) * src->height;
    double c[256];
    double run = 0.0;
    for (int k = 0; k < 256; ++k) {
        run += p[k] / total;
        c[k] = run;
    }
    for (int y = 0; y < src->height; ++y) {
        const uchar* s = reinterpret_cast<const uchar*>(src->imageData + y * src->widthStep);
        uchar* d = reinterpret_cast<uchar*>(dst->imageData + y * dst->widthStep);
        // Adding 0.5 rounds, so a cumulative share of 0.5 gives 128. The minimum is needed because
        // a share of 1 would give 255.5, and summing fractions can drift a little above 1.
        for (int x = 0; x < src->width; ++x)
            d[x] = static_cast<uchar>(std::min(255.0, c[s[x]] * 255 + 0.5));
    }
    return 0;
}

void CnewColorEnhance::OnYcbcrY(cv::Mat& img)
{
    if (img.empty() || img.type() != CV_8UC3)
        return;
    cv::Mat ycc;
    cv::cvtColor(img, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycc, planes);
    cv::Mat y = planes[0].clone();
    // These headers share the pixels of the two matrices, so the stretch writes straight into y,
    // which must already have its size and type.
    IplImage s = cvIplImage(planes[0]), d = cvIplImage(y);
    ImageStretchByHistogram(&s, &d);
    planes[0] = y;
    cv::merge(planes, ycc);
    cv::cvtColor(ycc, img, cv::COLOR_YCrCb2BGR);
}

// Finds u and v per channel so that u * x * x + v * x carries the channel's mean to green's mean
// and its maximum to green's maximum. A channel with the same statistics as green gives v = 1 and
// u = 0. The statistics come from light, nearly neutral pixels; with 1000 or fewer of them the
// arguments keep the values they came with.
void CnewColorEnhance::clcCalibateCoefficient(cv::Mat img, float& vB, float& uB, float& vR, float& uR)
{
    if (img.empty() || img.type() != CV_8UC3)
        return;
    double sB = 0, sB2 = 0, sG = 0, sR = 0, sR2 = 0, mxB = 0, mxG = 0, mxR = 0;
    long long count = 0;
    for (int r = 0; r < img.rows; ++r) {
        const cv::Vec3b* px = img.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c) {
            const double B = px[c][0], G = px[c][1], R = px[c][2];
            const double mn = std::min({B, G, R}), mx = std::max({B, G, R});
            // Testing the minimum first keeps zero out of the division.
            if (mn < 100 || mx / mn > 1.3)
                continue;
            sB += B;
            sB2 += B * B;
            sG += G;
            sR += R;
            sR2 += R * R;
            mxB = std::max(mxB, B);
            mxG = std::max(mxG, G);
            mxR = std::max(mxR, R);
            ++count;
        }
    }
    if (count <= 1000)
        return;
    const double mB = sB / count, mB2 = sB2 / count, mG = sG / count, mR = sR / count, mR2 = sR2 / count;
    auto fit = [&](double m, double m2, double mx, float& v, float& u) {
        const double den = m * mx * mx - m2 * mx;
        if (den == 0.0 || m2 == 0.0)
            return;  // a constant channel has no quadratic fit
        const double vv = (mG * mx * mx - m2 * mxG) / den;
        v = static_cast<float>(vv);
        u = static_cast<float>((mG - vv * m) / m2);
    };
    fit(mB, mB2, mxB, vB, uB);
    fit(mR, mR2, mxR, vR, uR);
}

// One zero coefficient is enough to have them fitted from the picture, which may replace the
// others too. The fitted values stay local to this call, while the pixels are changed in the
// caller's picture because the matrix header shares them.
cv::Mat CnewColorEnhance::getCalibratePlane(cv::Mat img, float vB, float uB, float vR, float uR)
{
    if (img.empty() || img.type() != CV_8UC3)
        return img;
    if (vB == 0 || uB == 0 || vR == 0 || uR == 0)
        clcCalibateCoefficient(img, vB, uB, vR, uR);
    // The order changes here: this method takes v before u, the helper takes u before v.
    zv::enh::quadraticBlueRed(img, uB, vB, uR, vR);
    return img;
}
