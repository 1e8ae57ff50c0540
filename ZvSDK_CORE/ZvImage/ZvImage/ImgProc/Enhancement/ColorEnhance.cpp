/*
 * Lifts shadows, shifts hue, applies contrast curves and whitens backgrounds of 8-bit pictures.
 * Shadow lifting runs in two steps: the brightest channel of each pixel and its blurred version
 * are computed first, and together they choose a gain per pixel ahead of a logistic curve. The
 * contrast path counts dark and near-grey pixels to choose between two such curves and blends
 * colour results with the source. The methods share no state.
 */
#include "ColorEnhance.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

bool isBgr(const cv::Mat& m)
{
    return !m.empty() && m.type() == CV_8UC3;
}

// 255 / (base^(-(i - centre) / width) + 1) for every level.
std::array<float, 256> logistic(float base, double centre, double width)
{
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const float e = static_cast<float>(-(i - centre) / width);
        t[i] = static_cast<float>(255.0 / (static_cast<double>(std::pow(base, e)) + 1.0));
    }
    return t;
}

cv::Mat lutOf(const std::array<float, 256>& t)
{
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        lut.at<uchar>(0, i) = static_cast<uchar>(std::clamp(t[i], 0.0f, 255.0f));
    return lut;
}

}  // namespace

bool CColorEnhance::shadowEnhance(const cv::Mat& src, cv::Mat& dst)
{
    const cv::Mat copy = src.clone();
    // dst is input as well as output: it must already hold a picture of src's size, and its pixels
    // are the ones enhanced.
    if (!isBgr(copy) || !isBgr(dst) || dst.size() != copy.size())
        return false;
    cv::Mat extreme, envelope;
    findExtremeImg(copy, extreme, envelope, false);
    return colorEnhanceWithShadow(dst, extreme, envelope);
}

bool CColorEnhance::findExtremeImg(const cv::Mat& src, cv::Mat& extreme, cv::Mat& envelope, bool useMin)
{
    if (!isBgr(src))
        return false;
    cv::Mat ext(src.size(), CV_8UC1);
    for (int r = 0; r < src.rows; ++r) {
        const cv::Vec3b* p = src.ptr<cv::Vec3b>(r);
        uchar* e = ext.ptr<uchar>(r);
        for (int c = 0; c < src.cols; ++c)
            e[c] = useMin ? std::min({p[c][0], p[c][1], p[c][2]}) : std::max({p[c][0], p[c][1], p[c][2]});
    }
    const int m = std::min(src.rows, src.cols);
    // Always odd, so the window has a centre pixel: a short side of 200 gives 11, 400 or more
    // gives 21, and below 40 it is 1, which means no blur.
    const int k = 2 * std::min(m / 40, 10) + 1;
    cv::Mat env;
    cv::blur(ext, env, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    // Assigned last, so a rejected src leaves both outputs untouched.
    extreme = ext;
    envelope = env;
    return true;
}

bool CColorEnhance::colorEnhanceWithShadow(cv::Mat& img, cv::Mat extreme, cv::Mat envelope)
{
    std::array<float, 256> gain{};
    for (int i = 0; i < 256; ++i) {
        const float b = static_cast<float>(255 - i) / 255.0f;
        // Falls steeply from 3.9 at level 0 to about 1.08 at 128 and 0.9 at 255, so mainly dark
        // areas are lifted.
        gain[i] = static_cast<float>(3.0 * std::pow(b, 4.0f) + 0.9);
    }
    const std::array<float, 256> tone = logistic(2.5f, 102.0, 25.0);
    if (!isBgr(img))
        return false;
    if (extreme.size() != img.size() || envelope.size() != img.size() || extreme.type() != CV_8UC1 ||
        envelope.type() != CV_8UC1)
        return false;
    for (int r = 0; r < img.rows; ++r) {
        cv::Vec3b* p = img.ptr<cv::Vec3b>(r);
        const uchar* x = extreme.ptr<uchar>(r);
        const uchar* e = envelope.ptr<uchar>(r);
        for (int c = 0; c < img.cols; ++c) {
            // In shadow the blurred level sets the gain, so neighbouring pixels are lifted alike;
            // elsewhere the pixel's own brightest channel does. An envelope of 50 gives about
            // 2.15: a value of 50 becomes 108, and the tone curve makes it 141.
            const float g = gain[e[c] < 140 ? e[c] : x[c]];
            for (int ch = 0; ch < 3; ++ch) {
                const uchar v = cv::saturate_cast<uchar>(static_cast<float>(p[c][ch]) * g);
                p[c][ch] = static_cast<uchar>(tone[v]);
            }
        }
    }
    return true;
}

bool CColorEnhance::adjustHue(const cv::Mat& src, cv::Mat& dst, int amount)
{
    if (!isBgr(src))
        return false;
    cv::Mat hsv;
    cv::cvtColor(src, hsv, cv::COLOR_RGB2HSV);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    // Limits amount to -100..100 and spreads it over 0..255: -100 adds nothing to the hue byte,
    // 100 adds 255.
    const float d = static_cast<float>(std::clamp(amount, -100, 100) + 100) * 1.275f;
    const int shift = static_cast<int>(d + 0.5f);
    cv::Mat& h = planes[0];
    for (int r = 0; r < h.rows; ++r) {
        uchar* p = h.ptr<uchar>(r);
        for (int c = 0; c < h.cols; ++c)
            p[c] = static_cast<uchar>((p[c] + shift) & 0xFF);
    }
    cv::Mat merged;
    cv::merge(planes, merged);
    cv::cvtColor(merged, dst, cv::COLOR_HSV2RGB);
    return true;
}

bool CColorEnhance::colorEnhance(cv::Mat src, cv::Mat& dst, int mode)
{
    // An unsupported picture also returns true, with dst left as it was; the same holds for an
    // all-dark picture and an unknown mode.
    if (src.empty() || src.depth() != CV_8U || (src.channels() != 1 && src.channels() != 3))
        return true;
    const cv::Mat saved = src.clone();
    const cv::Mat t1 = lutOf(logistic(2.718f, 127.5, 25.0));
    const cv::Mat t2 = lutOf(logistic(2.5f, 102.0, 23.0));

    long long dark = 0, grey = 0;
    if (src.channels() == 3) {
        for (int r = 0; r < src.rows; ++r) {
            const cv::Vec3b* p = src.ptr<cv::Vec3b>(r);
            for (int c = 0; c < src.cols; ++c) {
                const int B = p[c][0], G = p[c][1], R = p[c][2];
                if (B < 20 && G < 20 && R < 20)
                    ++dark;
                auto near = [](int d) { return d > -20 && d < 20; };
                // Near-grey means every channel above 60 and each pair less than 20 apart: (200,
                // 190, 185) counts, (200, 170, 185) does not.
                if (B > 60 && G > 60 && R > 60 && near(B - G) && near(B - R) && near(G - R))
                    ++grey;
            }
        }
    } else {
        dark = cv::countNonZero(src < 20);
        grey = cv::countNonZero(src > 60);
    }
    const long long n = static_cast<long long>(src.rows) * src.cols;
    // Also keeps the division below from having a zero divisor.
    if (n == dark)
        return true;  // nothing but dark pixels: no share to choose by
    // Dark pixels are left out of the base: 1000 pixels with 200 dark and 120 grey give 120 / 800
    // = 0.15, which selects the first curve in mode -1.
    const float share = static_cast<float>(grey) / static_cast<float>(n - dark);

    const bool first = (share < 0.2f && mode == -1) || mode == 1;
    const bool second = !first && ((share >= 0.2f && mode == -1) || mode == 0);
    if (!first && !second)
        return true;
    cv::Mat mapped;
    cv::LUT(src, first ? t1 : t2, mapped);
    if (src.channels() == 3) {
        if (first)
            cv::addWeighted(saved, 0.8, mapped, 0.2, 0, dst);
        else
            cv::addWeighted(saved, 0.7, mapped, 0.5, 0, dst);
    } else {
        // A single channel takes the curve at full strength, without blending.
        dst = mapped;
    }
    return true;
}

cv::Mat CColorEnhance::whiteAndBlack(const cv::Mat& src, int k)
{
    if (src.empty() || src.depth() != CV_8U || k < 1)
        return cv::Mat();
    cv::Mat g;
    if (src.channels() == 3) {
        g.create(src.size(), CV_8UC1);
        for (int r = 0; r < src.rows; ++r) {
            const cv::Vec3b* p = src.ptr<cv::Vec3b>(r);
            uchar* o = g.ptr<uchar>(r);
            // The darkest channel makes coloured ink count as dark as well.
            for (int c = 0; c < src.cols; ++c)
                o[c] = std::min({p[c][0], p[c][1], p[c][2]});
        }
    } else {
        g = src.clone();
    }
    // The factor 1.01 puts the local mean about 1% low, so an even area ends up white: 200 gives a
    // mean of 198 and 255 + 200 - 198 saturates at 255. Ink of 50 on the same mean gives 107.
    const cv::Mat kernel(k, k, CV_32FC1, cv::Scalar(1.0f / static_cast<float>(k * k * 1.01)));
    cv::Mat b;
    cv::filter2D(g, b, CV_8U, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    cv::Mat out(g.size(), g.type());
    const int n = g.cols * g.channels();
    for (int r = 0; r < g.rows; ++r) {
        const uchar* gp = g.ptr<uchar>(r);
        const uchar* bp = b.ptr<uchar>(r);
        uchar* o = out.ptr<uchar>(r);
        for (int c = 0; c < n; ++c)
            o[c] = cv::saturate_cast<uchar>(255 + gp[c] - bp[c]);
    }
    return out;
}
