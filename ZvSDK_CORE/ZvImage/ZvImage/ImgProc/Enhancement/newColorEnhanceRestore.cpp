// Colour restoration, neutral-area steps and white balances.
#include "newColorEnhance.h"

#include "BrightnessBalance.h"
#include "EnhanceTables.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace zv {
namespace enh {

// Ramps from 0 at low to top at ten below the white level. With white = 220 and low = 20 the knee
// is 210 and top 225, so 115 becomes 112.5. A white above 235 is taken to full 255. The caller's
// white is at least 200 and its low at most 20, which keeps knee - low positive.
std::array<float, 256> restorationTable(float white, float low)
{
    std::array<float, 256> t{};
    const float knee = white - 10.0f;
    const float top = white > 235.0f ? 255.0f : white + 5.0f;
    for (int i = 0; i < 256; ++i) {
        const float fi = static_cast<float>(i);
        if (fi <= low)
            t[i] = 0.0f;
        else if (fi >= knee)
            t[i] = top;
        else
            t[i] = (fi - low) / (knee - low) * top;
    }
    return t;
}

std::vector<double> whiteGains(const cv::Scalar& means, double y3)
{
    std::vector<double> g(3);
    for (int c = 0; c < 3; ++c)
        g[c] = y3 / means[c];
    const double hi = std::max({g[0], g[1], g[2]}), lo = std::min({g[0], g[1], g[2]});
    if (!(lo > 0.0) || hi / lo > 1.5)
        return {};
    for (double& v : g)
        v /= hi;
    return g;
}

}  // namespace enh
}  // namespace zv

namespace {

bool isBgr(const cv::Mat& m)
{
    return !m.empty() && m.type() == CV_8UC3;
}

void scaleChannels(cv::Mat& img, const std::vector<double>& gains)
{
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    for (int c = 0; c < 3; ++c)
        planes[c].convertTo(planes[c], -1, gains[c]);
    cv::merge(planes, img);
}

// One round of the grey-area neutralisation.
void neutralRound(cv::Mat& img)
{
    cv::Mat hsv;
    cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
    float sum[3] = {0, 0, 0};
    float count = 0;
    for (int r = 0; r < img.rows; ++r) {
        const cv::Vec3b* p = img.ptr<cv::Vec3b>(r);
        const cv::Vec3b* h = hsv.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c) {
            // Saturation is on a 0 to 255 scale, so this keeps pixels below about 12%.
            if (h[c][1] >= 30)
                continue;
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += p[c][ch];
            count += 1.0f;
        }
    }
    if (count == 0.0f)
        return;  // no grey pixel: nothing to neutralise
    const float mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
    // Aiming 5 above the brightest mean also lightens the picture a little: means of 180, 190 and
    // 200 give a target of 205 and shifts of 25, 15 and 5.
    const float target = std::max({mean[0], mean[1], mean[2]}) + 5.0f;
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    for (int ch = 0; ch < 3; ++ch)
        planes[ch].convertTo(planes[ch], -1, 1.0, static_cast<int>(target - mean[ch]));
    cv::merge(planes, img);
}

}  // namespace

// The second round measures again, because the first shift changes which pixels count as grey. The
// header is passed by value but shares its pixels, so the caller's picture changes even if the
// return value is dropped.
cv::Mat CnewColorEnhance::work(cv::Mat img)
{
    if (!isBgr(img))
        return img;
    neutralRound(img);
    neutralRound(img);
    return img;
}

// Flattens the picture against a background built from 100 pixel blocks, then neutralises it with
// work. Pixels are changed in the caller's picture.
cv::Mat CnewColorEnhance::work1(cv::Mat img)
{
    if (!isBgr(img))
        return img;
    cv::Mat hsv;
    cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> hsvPlanes;
    cv::split(hsv, hsvPlanes);
    // Dark pixels are taken in whatever their saturation, since that figure is unreliable near
    // black.
    const cv::Mat mask = (hsvPlanes[1] < 50) | (hsvPlanes[2] < 50);

    // Rounds up, so 250 columns give 3 blocks, the last one 50 wide.
    const int gh = (img.rows + 99) / 100, gw = (img.cols + 99) / 100;
    cv::Mat grid = cv::Mat::zeros(gh, gw, CV_8UC3);
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j) {
            const cv::Rect block(j * 100, i * 100, std::min(100, img.cols - j * 100), std::min(100, img.rows - i * 100));
            const cv::Scalar m = cv::mean(img(block), mask(block));
            cv::circle(grid, cv::Point(j, i), 1, m, 1, cv::LINE_8);
        }
    // Two passes soften the steps between neighbouring blocks before the grid is enlarged.
    cv::blur(grid, grid, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::blur(grid, grid, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat background;
    cv::resize(grid, background, img.size(), 0, 0, cv::INTER_LINEAR);
    for (int r = 0; r < img.rows; ++r) {
        uchar* p = img.ptr<uchar>(r);
        const uchar* b = background.ptr<uchar>(r);
        // The sum is formed in int, so negative results reach the saturation intact. A sample of
        // 180 over a background of 200 becomes 130, and one equal to its background becomes 150.
        for (int c = 0; c < img.cols * 3; ++c)
            p[c] = cv::saturate_cast<uchar>(p[c] - b[c] + 150);
    }
    return work(img);
}

// Neutralises the greys, lowers the saturation, then stretches each channel between its own ink
// and paper levels. Without a paper estimate the stretch has no upper end, and textEnhance takes
// over.
cv::Mat CnewColorEnhance::color_restoration(cv::Mat& img)
{
    if (!isBgr(img)) {
        std::cerr << "传入图片有误";
        return img;
    }
    work(img);

    cv::Mat hsv;
    cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> hsvPlanes;
    cv::split(hsv, hsvPlanes);
    // Division by 1.35 takes a saturation of 135 to 100.
    hsvPlanes[1].convertTo(hsvPlanes[1], -1, 1.0 / 1.35);
    cv::merge(hsvPlanes, hsv);
    cv::cvtColor(hsv, img, cv::COLOR_HSV2BGR);

    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    const std::vector<float> white = findThreshold(img, 200, 0);
    cv::Mat inverted;
    cv::bitwise_not(img, inverted);
    // On the inverted picture the paper search finds neutral ink instead, meaning pixels whose
    // channels are 55 or less. An inverted mean of 240 stands for ink at 15.
    const std::vector<float> dark = findThreshold(inverted, 200, 0);
    if (white.size() != 3) {
        textEnhance(img);
        return img;
    }
    for (int c = 0; c < 3; ++c) {
        const float low = dark.size() == 3
                              ? std::min(20.0f, 255.0f - dark[c])
                              : static_cast<float>(std::min(20, CBrightnessBalance::findMaxThreshold1(planes[c], 0.1f, 0.1f).y));
        const std::array<float, 256> t = zv::enh::restorationTable(white[c], low);
        cv::Mat lut(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v) {
            // The table is applied to its own output, which steepens the curve. With white = 220
            // and low = 20, level 205 first becomes 219, which lies past the knee of 210 and so
            // ends at 225. The first result is cut to an integer because it serves as an index.
            const int once = static_cast<int>(std::clamp(t[v], 0.0f, 255.0f));
            lut.at<uchar>(0, v) = static_cast<uchar>(std::clamp(t[once], 0.0f, 255.0f));
        }
        cv::LUT(planes[c], lut, planes[c]);
    }
    cv::merge(planes, img);
    return img;
}

// Looks block by block for nearly neutral pixels, averages the brightest tenth of them as white
// and scales the channels to match. If too few are found or the gains differ too much, the picture
// is shifted by the paper level of ref instead, and stays unchanged if ref has none. Pictures
// under 50 pixels in either direction are returned as they are.
cv::Mat CnewColorEnhance::AutoWhiteBalance_Optimi(cv::Mat img, cv::Mat ref)
{
    if (!isBgr(img) || img.rows < 50 || img.cols < 50)
        return img;
    auto fallback = [&]() {
        const std::vector<float> w = findThreshold(ref, 180, 0);
        zv::enh::shiftToWhite(img, w);
        return img;
    };
    cv::Mat ycc;
    cv::cvtColor(img, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> p;
    cv::split(ycc, p);
    const cv::Mat &Y = p[0], &Cr = p[1], &Cb = p[2];

    // Blocks are at least 50 pixels a side. The division can leave a rest: 1037 rows give 20
    // blocks of 51, and the last 17 rows supply no candidates.
    const int nbr = img.rows / 50, nbc = img.cols / 50;
    const int bh = img.rows / nbr, bw = img.cols / nbc;
    const double n = static_cast<double>(bh) * bw;
    cv::Mat candidate = cv::Mat::zeros(img.size(), CV_8UC1);
    long long hist[256] = {0};
    long long candidates = 0;
    for (int bi = 0; bi < nbr; ++bi)
        for (int bj = 0; bj < nbc; ++bj) {
            const cv::Rect block(bj * bw, bi * bh, bw, bh);
            const double Mr = cv::sum(Cr(block))[0] / n, Mb = cv::sum(Cb(block))[0] / n;
            double Dr = 0, Db = 0;
            for (int r = block.y; r < block.y + bh; ++r)
                for (int c = block.x; c < block.x + bw; ++c) {
                    Dr += std::fabs(Cr.at<uchar>(r, c) - Mr);
                    Db += std::fabs(Cb.at<uchar>(r, c) - Mb);
                }
            Dr /= n;
            Db /= n;
            // The chroma planes are offset by 128: the factor applies to the offset.
            const double crRef = 128.0 + 1.5 * (Mr - 128.0) + Dr;
            const double cbRef = Mb + Db;
            for (int r = block.y; r < block.y + bh; ++r)
                for (int c = block.x; c < block.x + bw; ++c) {
                    // The comparisons are strict, so a block with no chroma variation, where Db or
                    // Dr is 0, yields no candidates.
                    if (std::fabs(Cb.at<uchar>(r, c) - cbRef) < 1.5 * Db &&
                        std::fabs(Cr.at<uchar>(r, c) - crRef) < 1.5 * Dr) {
                        const uchar y = Y.at<uchar>(r, c);
                        ++hist[y];
                        candidate.at<uchar>(r, c) = y;
                        ++candidates;
                    }
                }
        }
    int threshold = 0;
    long long sum = 0;
    // Walks down from white until a tenth of the candidates is covered. With no candidates it
    // stops at once at 255, no pixel reaches that threshold, and the count check below leads to
    // the fallback.
    for (int level = 255; level >= 1; --level) {
        sum += hist[level];
        if (candidates / 10.0 <= static_cast<double>(sum)) {
            threshold = level;
            break;
        }
    }
    cv::Scalar total(0, 0, 0);
    long long count = 0;
    for (int r = 0; r < img.rows; ++r) {
        const uchar* cand = candidate.ptr<uchar>(r);
        const cv::Vec3b* px = img.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c)
            if (cand[c] >= threshold) {
                for (int ch = 0; ch < 3; ++ch)
                    total[ch] += px[c][ch];
                ++count;
            }
    }
    if (count < 5)
        return fallback();
    cv::Scalar avg;
    for (int ch = 0; ch < 3; ++ch)
        avg[ch] = total[ch] / (count + 0.000001);
    double maxY = 0;
    cv::minMaxLoc(Y, nullptr, &maxY);
    // A maximum luminance under 3 truncates to 0, which whiteGains rejects, so a nearly black
    // picture takes the fallback.
    const std::vector<double> gains = zv::enh::whiteGains(avg, static_cast<int>(maxY / 3.0));
    if (gains.empty())
        return fallback();
    scaleChannels(img, gains);
    return img;
}

// Shifts by the paper level of ref if there is one. Otherwise it measures the colour cast, and if
// that is within bounds fits blue and red to green and finishes with a shift based on the
// corrected picture itself.
cv::Mat CnewColorEnhance::white_balance(cv::Mat img, cv::Mat ref)
{
    if (!isBgr(img))
        return img;
    const std::vector<float> first = findThreshold(ref, 180, 0);
    if (first.size() == 3) {
        zv::enh::shiftToWhite(img, first);
        return img;
    }
    cv::Mat lab;
    cv::cvtColor(img, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> p;
    cv::split(lab, p);
    const float ma = static_cast<float>(cv::mean(p[1])[0]), mb = static_cast<float>(cv::mean(p[2])[0]);
    // In 8-bit Lab the neutral value of both colour planes is 128, so D is the distance of the
    // average colour from grey.
    const float da = ma - 128.0f, db = mb - 128.0f;
    const float D = std::sqrt(da * da + db * db);
    cv::Mat fa, fb, devA, devB;
    p[1].convertTo(fa, CV_32F);
    p[2].convertTo(fb, CV_32F);
    cv::absdiff(fa, cv::Scalar(ma), devA);
    cv::absdiff(fb, cv::Scalar(mb), devB);
    const float Ma = static_cast<float>(cv::mean(devA)[0]), Mb = static_cast<float>(cv::mean(devB)[0]);
    const float M = std::sqrt(Ma * Ma + Mb * Mb);
    if (M == 0.0f)
        return img;  // a flat picture has no measurable cast
    // Relates the cast to the spread of the colours. D = 12 with M = 8 gives 1.5, and the picture
    // is returned unchanged; ratios up to 1 go on to the correction.
    const float K = D / M;
    std::cout << "K=:" << K << std::endl;
    if (K > 1.0f)
        return img;

    float sB = 0, sB2 = 0, sG = 0, sR = 0, sR2 = 0, mxB = 0, mxB2 = 0, mxG = 0, mxR = 0, mxR2 = 0;
    for (int r = 0; r < img.rows; ++r) {
        const cv::Vec3b* px = img.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c) {
            const float B = px[c][0], G = px[c][1], R = px[c][2];
            sB += B;
            sB2 += B * B;
            sG += G;
            sR += R;
            sR2 += R * R;
            mxB = std::max(mxB, B);
            mxB2 = std::max(mxB2, B * B);
            mxG = std::max(mxG, G);
            mxR = std::max(mxR, R);
            mxR2 = std::max(mxR2, R * R);
        }
    }
    // u s2 + v s = sG and u m2 + v m = mG, by the 2 x 2 inverse.
    auto solve = [&](float s, float s2, float m, float m2, float& u, float& v) {
        // A zero determinant, as for a channel that is zero throughout, has no single solution.
        // The false result then keeps quadraticBlueRed from touching that channel.
        const float det = s2 * m - s * m2;
        if (det == 0.0f)
            return false;
        u = (sG * m - s * mxG) / det;
        v = (s2 * mxG - m2 * sG) / det;
        return true;
    };
    float uB = 0, vB = 0, uR = 0, vR = 0;
    const bool blue = solve(sB, sB2, mxB, mxB2, uB, vB);
    const bool red = solve(sR, sR2, mxR, mxR2, uR, vR);
    zv::enh::quadraticBlueRed(img, uB, vB, uR, vR, blue, red);
    cv::Mat small;
    // The fixed size ignores the aspect ratio, which does no harm because the copy serves for
    // level statistics alone.
    cv::resize(img, small, cv::Size(600, 800), 0, 0, cv::INTER_LINEAR);
    zv::enh::shiftToWhite(img, findThreshold(small, 180, 0));
    return img;
}
