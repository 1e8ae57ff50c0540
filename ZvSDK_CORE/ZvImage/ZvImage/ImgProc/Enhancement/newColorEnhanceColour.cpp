/*
 * Evens out the lighting of document pictures in place. The colour path measures how much of the
 * picture is neutral, bright paper and at what level, builds a coarse grid of local paper levels,
 * subtracts the enlarged grid and adds one common level back, then applies a levels curve. Paper
 * share and level are taken before the flattening and the histogram levels after it, so that order
 * has to stay. The grey path uses a plain box mean as background instead. The public methods
 * differ in the checks they make and in the method number, which selects the curve and an extra
 * white balance.
 */
#include "newColorEnhance.h"

#include "BrightnessBalance.h"
#include "EnhanceTables.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace zv {
namespace enh {

// The darkness test comes first, so the division cannot meet a zero minimum. For example (100,
// 105, 110) has ratio 1.1 and passes, while (100, 110, 120) has 1.2 and fails.
bool isPaperPixel(int b, int g, int r)
{
    const int mn = std::min({b, g, r}), mx = std::max({b, g, r});
    return mn >= 80 && static_cast<double>(mx) / mn <= 1.15;
}

// The share is the mean of a 0/255 mask and the plane means include the zeroed non-paper pixels,
// so 255 / share turns them into means over paper alone. With half the picture paper, share is
// 127.5 and a plane mean of 100 becomes 200. The weakest channel decides, with 128 as floor and as
// the answer when no paper exists.
double paperLevel(double share, const cv::Scalar& planeMeans)
{
    if (share == 0.0)
        return 128.0;
    const double m = std::min({planeMeans[0], planeMeans[1], planeMeans[2]});
    return std::max(128.0, m * 255.0 / share);
}

// Starts from the histogram level and falls back to just under the paper level when the two lie
// too close, are in the wrong order, or paper covers more than about 70% (180 of 255). With method
// 1, L = 200, levels.x = 210 and share = 100, the gap of 10 is under 15, so the result is 190. The
// final range is 150 to 245.
float colourWhitePoint(int method, cv::Point levels, double L, double share)
{
    const double d = method == 1 ? 10.0 : 5.0;
    float hi = static_cast<float>(levels.x);
    if ((levels.x - L < 15.0 && share > 20.0) || levels.x < L || share > 180.0)
        hi = static_cast<float>(L - d);
    if (hi > 245.0f)
        hi = 245.0f;
    if (hi < 150.0f)
        hi = 150.0f;
    return hi;
}

// Method 1 takes the found level, at most 30. Method 2 takes half of it, held between 30 and 80:
// 100 gives 50, and 40 gives 30.
int colourBlackPoint(int method, cv::Point levels)
{
    if (method == 1)
        return std::min(levels.y, 30);
    return std::max(30, std::min(levels.y / 2, 80));
}

// Method 1 keeps values up to the midpoint and stretches the rest to 255: with hi = 200 and lo =
// 20, mid is 110 and 155 becomes 182.5. Method 2 is a straight stretch from lo to hi. Both divide
// by a difference that stays positive because the two point helpers keep hi at 150 or more and lo
// at 80 or less.
std::array<float, 256> colourLevelCurve(int method, float hi, int lo)
{
    std::array<float, 256> curve{};
    const float flo = static_cast<float>(lo);
    const float mid = (hi + flo) / 2.0f;
    for (int v = 0; v < 256; ++v) {
        const float fv = static_cast<float>(v);
        if (method == 1) {
            if (fv <= mid)
                curve[v] = fv;
            else if (fv < hi)
                curve[v] = (fv - mid) / (hi - mid) * (255.0f - mid) + mid;
            else
                curve[v] = 255.0f;
        } else {
            if (fv <= flo)
                curve[v] = 0.0f;
            else if (fv >= hi)
                curve[v] = 255.0f;
            else
                curve[v] = (fv - flo) / (hi - flo) * 255.0f;
        }
    }
    return curve;
}

cv::Mat paperEstimateCopy(const cv::Mat& img)
{
    const int longer = std::max(img.rows, img.cols);
    const double f = longer > 3000 ? 0.3 : (longer > 1500 ? 0.5 : 1.0);
    if (f == 1.0)
        return img.clone();
    cv::Mat small;
    cv::resize(img, small, cv::Size(), f, f, cv::INTER_LINEAR);
    return small;
}

// On false the picture is unchanged. The caller uses the result to decide whether planes it split
// earlier are out of date.
bool whiteBalanceToBrightest(cv::Mat& img)
{
    const std::vector<float> w = CnewColorEnhance::findThreshold(paperEstimateCopy(img), 200, 0);
    if (w.size() != 3)
        return false;
    shiftToWhite(img, w);
    return true;
}

// Adds a constant per channel so that the three white levels meet at the highest one: (220, 230,
// 240) gives shifts of 20, 10 and 0. The shifts are not negative, so nothing gets darker, and sums
// saturate at 255. An empty vector leaves the picture alone, which lets callers pass a
// findThreshold result without checking it.
void shiftToWhite(cv::Mat& img, const std::vector<float>& w)
{
    if (w.size() != 3 || img.type() != CV_8UC3)
        return;
    const float top = std::max({w[0], w[1], w[2]});
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    for (int c = 0; c < 3; ++c)
        planes[c].convertTo(planes[c], -1, 1.0, cvRound(top - w[c]));
    cv::merge(planes, img);
}

int documentBlockSize(cv::Size picture)
{
    return std::max(1, std::min(picture.width, picture.height) / 4);
}

// Rounding up gives a leftover strip its own cell: a width of 1010 with blocks of 250 needs 5
// cells, the last one 10 pixels wide.
cv::Size backgroundGridSize(cv::Size picture, int blockSize)
{
    const int bs = std::max(1, blockSize);
    return cv::Size(static_cast<int>(std::ceil(static_cast<double>(picture.width) / bs)),
                    static_cast<int>(std::ceil(static_cast<double>(picture.height) / bs)));
}

}  // namespace enh
}  // namespace zv

namespace {

int compensateColour(cv::Mat& img, int blockSize, int method)
{
    const int bs = std::max(1, blockSize);
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    // The planes are copies made before the balance, so they must be split again or the later
    // steps would work on unshifted values.
    if (method == 2 && zv::enh::whiteBalanceToBrightest(img))
        cv::split(img, planes);

    // Paper pixels have channels of at least 80, so zero is free to mark the others, and the blue
    // plane alone is enough to derive the mask.
    cv::Mat paper = img.clone();
    for (int r = 0; r < paper.rows; ++r) {
        cv::Vec3b* p = paper.ptr<cv::Vec3b>(r);
        for (int c = 0; c < paper.cols; ++c)
            if (!zv::enh::isPaperPixel(p[c][0], p[c][1], p[c][2]))
                p[c] = cv::Vec3b(0, 0, 0);
    }
    std::vector<cv::Mat> paperPlanes;
    cv::split(paper, paperPlanes);
    const cv::Mat paperMask = paperPlanes[0] > 0;
    const double share = cv::mean(paperMask)[0];
    const double L = zv::enh::paperLevel(share, cv::mean(paper));
    const uchar L8 = static_cast<uchar>(std::min(255.0, L));

    const int H = img.rows, W = img.cols;
    const cv::Size gridSize = zv::enh::backgroundGridSize(img.size(), bs);
    const int gh = gridSize.height, gw = gridSize.width;
    for (int ch = 0; ch < 3; ++ch) {
        cv::Mat grid(gh, gw, CV_8UC1);
        for (int i = 0; i < gh; ++i)
            for (int j = 0; j < gw; ++j) {
                const cv::Rect cell(j * bs, i * bs, std::min((j + 1) * bs, W) - j * bs,
                                    std::min((i + 1) * bs, H) - i * bs);
                const cv::Mat part = paperPlanes[ch](cell);
                const double m = cv::mean(part)[0];
                const double f = cv::mean(part > 0)[0];
                // f is the cell's paper fraction on a 0 to 255 scale, so more than about 4% paper
                // is needed for a local level. Cells below that, such as those inside a photo,
                // take the global level and are not flattened against their own content.
                grid.at<uchar>(i, j) = f > 10.0 ? static_cast<uchar>(std::min(255.0, m * 255.0 / f)) : L8;
            }
        cv::Mat background;
        cv::resize(grid, background, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
        for (int r = 0; r < H; ++r) {
            uchar* p = planes[ch].ptr<uchar>(r);
            const uchar* b = background.ptr<uchar>(r);
            for (int c = 0; c < W; ++c) {
                const float d = static_cast<float>(p[c]) - static_cast<float>(b[c]);
                // A paper pixel equal to its background lands on L, and darker ink keeps its
                // distance below it.
                p[c] = cv::saturate_cast<uchar>(static_cast<double>(d) + L);
            }
        }
    }
    cv::merge(planes, img);

    const float low = method == 1 ? 0.1f : 0.05f;
    // Levels come from the flattened red plane, yet the resulting table serves all three channels,
    // so a pixel with equal channels stays neutral.
    const cv::Point levels = CBrightnessBalance::findMaxThreshold1(planes[2], 0.1f, low);
    const float hi = zv::enh::colourWhitePoint(method, levels, L, share);
    const int lo = zv::enh::colourBlackPoint(method, levels);
    const std::array<float, 256> curve = zv::enh::colourLevelCurve(method, hi, lo);
    cv::Mat lut(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        lut.at<uchar>(0, v) = static_cast<uchar>(std::clamp(curve[v], 0.0f, 255.0f));
    cv::LUT(img, lut, img);
    return 1;
}

// Grey page: flatten to the mean level with a box-mean background.
int compensateGrey(cv::Mat& img, int blockSize)
{
    if (img.empty())
        return 1;
    const int bs = std::max(1, blockSize);
    const double m = cv::mean(img)[0];
    cv::Mat background;
    cv::blur(img, background, cv::Size(bs, bs), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat low;
    // A background darker than the limit is taken for content, not shadow, and replaced by the
    // mean, so pixels there keep nearly their own value. A mean of 200 gives a limit of 100, a
    // mean of 100 gives 70.
    cv::compare(background, cv::Scalar(std::min(100.0, 0.7 * m)), low, cv::CMP_LT);
    background.setTo(cv::Scalar(cvRound(m)), low);
    const int cn = img.channels();
    for (int r = 0; r < img.rows; ++r) {
        uchar* p = img.ptr<uchar>(r);
        const uchar* b = background.ptr<uchar>(r);
        for (int c = 0; c < img.cols * cn; ++c) {
            const float d = static_cast<float>(p[c]) - static_cast<float>(b[c]);
            p[c] = cv::saturate_cast<uchar>(static_cast<double>(d) + m);
            // Caps the result at the rounded mean, which flattens paper noise above that level.
            if (p[c] > m)
                p[c] = cv::saturate_cast<uchar>(m);
        }
    }
    return 1;
}

}  // namespace

// The two float arguments are unnamed and have no effect; the block size follows from the shorter
// side of the picture.
bool CnewColorEnhance::photoshopEnhancement(cv::Mat& img, float, float)
{
    if (img.empty() || img.type() != CV_8UC3) {
        std::cerr << "自适应对比度增强函数读入图片有误";
        return false;
    }
    unevenLightCompensate1(img, zv::enh::documentBlockSize(img.size()));
    return true;
}

// Returns 1 on the early exit as well as after the work, so the result does not tell whether the
// picture was changed.
int CnewColorEnhance::unevenLightCompensate1(cv::Mat& img, int blockSize)
{
    if (img.depth() != CV_8U)
        return 1;
    if (img.channels() == 3)
        return compensateColour(img, blockSize, 1);
    return compensateGrey(img, blockSize);
}

int CnewColorEnhance::unevenLightCompensate2(cv::Mat& img, int blockSize)
{
    if (img.empty() || img.type() != CV_8UC3)
        return 1;
    return compensateColour(img, blockSize, 2);
}
