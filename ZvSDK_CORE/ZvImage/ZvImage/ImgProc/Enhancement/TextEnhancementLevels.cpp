// Percentile level stretch and the three-in-one brightness balance.
#include "TextEnhancement.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The table holds ints, so entries outside 0..255 are clamped here. The result has one channel,
// and cv::LUT applies such a table to each channel of a colour picture.
cv::Mat lutOf(const int* table)
{
    cv::Mat lut(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        lut.at<uchar>(0, v) = cv::saturate_cast<uchar>(table[v]);
    return lut;
}

bool greyOrBgrPicture(const cv::Mat& m)
{
    return !m.empty() && (m.type() == CV_8UC1 || m.type() == CV_8UC3);
}

// 255 x (v / 255)^p, rounded.
int gammaLevel(int v, float p)
{
    // Works on the 0..1 scale, so 0 and 255 stay fixed. An exponent below 1 brightens (128 with
    // 0.4545 gives 186), one above 1 darkens (240 with 10.2 gives 137, and 128 gives 0).
    return static_cast<int>(cv::saturate_cast<unsigned>(std::pow(v / 255.0f, p) * 255.0f));
}

}  // namespace

// dst starts as a copy of src and is levelled in place, so an empty or non 8-bit picture comes
// back as a plain copy with true. Modes 1 and 2 favour red and blue through tableStretchSingle;
// other modes share one curve for all channels.
bool CTextEnhancement::textEnhancementAL(const cv::Mat& src, cv::Mat& dst, int mode)
{
    // The one-colour curves need three channels, so other pictures fall back to mode 0.
    if (src.channels() != 3)
        mode = 0;
    dst = src.clone();
    if (src.empty() || src.depth() != CV_8U)
        return true;
    int low = 0, high = 0;
    if (mode == 1 || mode == 2) {
        extremeValue(src, 1.5, 50.0, low, high);
        tableStretchSingle(dst, low, high, mode == 1);
    } else {
        extremeValue(src, 1.3, 1.5, low, high);
        tableStretch(dst, low, high);
    }
    return true;
}

CTextEnhancement::LevelSet CTextEnhancement::textEnhancementAL_IN(const cv::Mat& src, const double& lowPercent,
                                                                  const double& highPercent)
{
    // Low and high pairs, preset to 256 and -1. These values lose in the min and max of
    // extremeValue, so a slot that is not filled has no influence there.
    LevelSet levels{256, -1, 256, -1, 256, -1};
    if (src.empty() || src.depth() != CV_8U)
        return levels;
    const int cn = std::min(src.channels(), 3);
    long long hist[3][256] = {};
    for (int r = 0; r < src.rows; ++r) {
        const uchar* p = src.ptr<uchar>(r);
        for (int c = 0; c < src.cols; ++c, p += src.channels())
            for (int ch = 0; ch < cn; ++ch)
                ++hist[ch][p[ch]];
    }
    const double n = static_cast<double>(src.rows) * src.cols;
    // Channel 1 lands in slots 4 and 5, and channel 2 in slots 2 and 3; index the result
    // accordingly.
    const int slot[3] = {0, 4, 2};  // channel 0, then 2, then 1
    for (int ch = 0; ch < (cn == 3 ? 3 : 1); ++ch) {
        // Targets are pixel counts: 1.5 percent of a 1000 x 1000 picture is 15000. low is the
        // first level where the count from black reaches its target, high the first where the
        // count from white does. A target of 0 is met at once, giving 0 and 255.
        const double lowTarget = n * lowPercent * 0.01, highTarget = n * highPercent * 0.01;
        int low = 256, high = -1;
        long long sum = 0;
        for (int i = 0; i < 256; ++i) {
            sum += hist[ch][i];
            if (sum >= lowTarget) {
                low = i;
                break;
            }
        }
        sum = 0;
        for (int j = 255; j >= 0; --j) {
            sum += hist[ch][j];
            if (sum >= highTarget) {
                high = j;
                break;
            }
        }
        levels[slot[ch]] = low;
        levels[slot[ch] + 1] = high;
    }
    return levels;
}

void CTextEnhancement::extremeValue(const cv::Mat& src, double lowPercent, double highPercent, int& low, int& high)
{
    const LevelSet l = textEnhancementAL_IN(src, lowPercent, highPercent);
    low = l[0];
    high = l[1];
    // One common range for three channels: the lowest low and the highest high. Using the same
    // range for each channel avoids a separate shift per channel.
    if (src.channels() == 3) {
        low = std::min({l[0], l[2], l[4]});
        high = std::max({l[1], l[3], l[5]});
    }
    // Turns the 256 and -1 presets into valid levels; an empty picture gives low 255 and high 0.
    low = std::min(low, 255);
    high = std::max(high, 0);
}

// Builds one S-curve between low and high and applies it to all channels in place. The test
// against low comes first, so when low is not below high the table becomes a plain step at low.
void CTextEnhancement::tableStretch(cv::Mat& img, int low, int high)
{
    if (img.empty() || img.depth() != CV_8U)
        return;
    int table[256];
    for (int v = 0; v < 256; ++v) {
        if (v <= low) {
            table[v] = 0;
        } else if (v > high) {
            table[v] = 255;
        } else {
            // The curve is centred 70 levels below high: with high 200, level 130 gives an
            // exponent of 0 and maps to 128. At v equal to high it reaches 251, and the next level
            // jumps to 255.
            const float e = static_cast<float>((high - 70 - v) * 0.06);
            table[v] = static_cast<int>(
                cv::saturate_cast<unsigned>(255.0 / (static_cast<double>(std::pow(2.714f, e)) + 1.0)));
        }
    }
    cv::LUT(img, lutOf(table), img);
}

void CTextEnhancement::tableStretchSingle(cv::Mat& img, int low, int high, bool red)
{
    if (img.empty() || img.type() != CV_8UC3)
        return;
    // White starts at 85 percent of the measured high, so 210 gives 178.
    const int top = static_cast<int>(high * 0.85);
    uchar curve[300];
    // Samples a steep S-curve at 300 points. It starts at 12 for k = 0, gives 251 at k = 149 and
    // is clamped to 255 from k = 150 on.
    for (int k = 0; k < 300; ++k) {
        const float x = k / 10.0f + 50.0f;
        const float p = std::pow(50.0f, (67.0f - x) * 0.06f);
        curve[k] = cv::saturate_cast<uchar>(662.5 / (static_cast<double>(p) + 1.0));
    }
    uchar t1[256], t2[256];
    // Spreads the levels between low and top over the first 150 samples, the part of the curve
    // that still rises. With top not above low the step is unused, since each level then falls in
    // the black or white branch.
    const float step = top > low ? 150.0f / static_cast<float>(top - low) : 0.0f;
    float pos = 0.0f;
    for (int v = 0; v < 256; ++v) {
        if (v <= low) {
            t1[v] = t2[v] = 0;
        } else if (v > top) {
            t1[v] = t2[v] = 255;
        } else {
            t1[v] = curve[std::min(299, static_cast<int>(pos))];
            pos += step;
            // t2 is the brightening gamma for the stressed channel; it shares the black and white
            // ends with t1.
            t2[v] = cv::saturate_cast<uchar>(
                static_cast<unsigned>(cv::saturate_cast<unsigned>(std::pow(v / 255.0f, 0.4545f) * 255.0f)));
        }
    }
    const int s = red ? 2 : 0, o1 = red ? 0 : 1, o2 = red ? 1 : 2;
    for (int r = 0; r < img.rows; ++r) {
        cv::Vec3b* p = img.ptr<cv::Vec3b>(r);
        for (int c = 0; c < img.cols; ++c) {
            uchar* px = p[c].val;
            // The stressed channel must be mapped first, because the test compares it with the
            // untouched other two. With low 50 and top 200, BGR (60, 60, 180) leads by 120 and
            // becomes (15, 15, 218); a lead under 21 counts as near grey and takes t1.
            px[s] = px[s] - std::max(px[o1], px[o2]) < 21 ? t1[px[s]] : t2[px[s]];
            px[o1] = t1[px[o1]];
            px[o2] = t1[px[o2]];
        }
    }
}

// Builds a map of local white levels: the high level of each cell in a 10 x 10 grid, enlarged
// smoothly to the size of src. high receives the level of the whole picture, and a non-empty
// otherMap is merely resized to match. An empty src leaves high and otherMap as they were.
void CTextEnhancement::matrixTable(const cv::Mat& src, cv::Mat& blockMap, cv::Mat& otherMap, int& high,
                                   double lowPercent, double highPercent)
{
    blockMap.create(10, 10, CV_8UC1);
    if (src.empty())
        return;
    // Integer division leaves up to 9 rows and columns at the bottom and right out of the cells. A
    // side under 10 makes the cells empty, and their level becomes 0.
    const int bh = src.rows / 10, bw = src.cols / 10;
    int low = 0;
    extremeValue(src, lowPercent, highPercent, low, high);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            int bl = 0, bhigh = 0;
            extremeValue(src(cv::Rect(j * bw, i * bh, bw, bh)), lowPercent, highPercent, bl, bhigh);
            blockMap.at<uchar>(i, j) = cv::saturate_cast<uchar>(bhigh);
        }
    cv::resize(blockMap, blockMap, src.size(), 0, 0, cv::INTER_LINEAR);
    if (!otherMap.empty())
        cv::resize(otherMap, otherMap, src.size(), 0, 0, cv::INTER_LINEAR);
}

// --- three-in-one brightness balance ---

namespace {

// 255 - (mean31 - plane), the difference saturated at 0.
void evenLighting(cv::Mat& plane)
{
    const cv::Mat kernel(31, 31, CV_32FC1, cv::Scalar(1.0f / 961.0f));
    cv::Mat mean;
    cv::filter2D(plane, mean, plane.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    cv::Mat diff;
    // Pixels brighter than their surroundings clamp to 0 here and so end up white. A pixel of 150
    // under a mean of 200 gives 50, then 205.
    cv::subtract(mean, plane, diff);
    cv::subtract(cv::Scalar::all(255), diff, plane);
}

}  // namespace

// Mode 0 evens the light on a grey copy, stretches it and returns true. Modes 1, 2, 10 and 20 even
// each colour plane in img and return false; a grey picture in these modes is left unchanged.
// Unknown modes count as 0.
bool CTextEnhancement::BrightnessBalance3In1(cv::Mat& img, int mode, bool strongMask)
{
    if (!greyOrBgrPicture(img))
        return false;
    if (mode != 1 && mode != 2 && mode != 10 && mode != 20)
        mode = 0;
    cv::Mat saved = img.clone();
    if (mode == 0) {
        cv::Mat gray = img.clone();
        if (gray.channels() == 3) {
            cv::cvtColor(gray, gray, cv::COLOR_RGB2GRAY);
            // Copied before evenLighting, because tableStretch3In1 measures its first pair of
            // levels on the picture with its original light.
            saved = gray.clone();
        }
        evenLighting(gray);
        tableStretch3In1(saved, gray, 0, strongMask);
        // The result has three channels even when the input was grey.
        cv::cvtColor(gray, img, cv::COLOR_GRAY2BGR);
        return true;
    }
    if (img.channels() != 3)
        return false;
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    for (cv::Mat& p : planes)
        evenLighting(p);
    cv::merge(planes, img);
    return false;
}

void CTextEnhancement::tableStretch3In1(const cv::Mat& saved, cv::Mat& img, int mode, bool strongMask)
{
    if (img.empty() || saved.empty() || img.depth() != CV_8U)
        return;
    int low1 = 0, high1 = 0, low2 = 0, high2 = 0;
    extremeValue(saved, 3.0, 50.0, low1, high1);
    extremeValue(img, 0.15, 30.0, low2, high2);
    // Replaces the measured high, so img contributes just low2; evened paper above 235 goes to
    // white.
    high2 = 235;
    cv::Mat mask;
    if (mode == 0 || img.channels() != 3)
        mask = img.clone();
    else
        cv::cvtColor(img, mask, cv::COLOR_RGB2GRAY);
    // The higher level admits fewer pixels as bright background, so more of the picture takes the
    // first table.
    getImageMask(mask, strongMask ? 240 : 200);

    // a and c darken strongly between their limits, a using the levels of the evened picture and c
    // those of the saved one. b has the limits of a but brightens, for the colour to be kept.
    int a[256], b[256], c[256];
    for (int v = 0; v < 256; ++v) {
        a[v] = v <= low2 ? 0 : (v > high2 ? 255 : gammaLevel(v, 10.2f));
        b[v] = v <= low2 ? 0 : (v > high2 ? 255 : gammaLevel(v, 0.4545f));
        c[v] = v <= low1 ? 0 : (v > high1 ? 255 : gammaLevel(v, 10.2f));
    }
    if (mode == 0) {
        makeImageStretch(saved, mask, img, 0, a, c, nullptr, nullptr);
        return;
    }
    const int seal = (mode == 1 || mode == 2 || mode == 10) ? mode : 20;
    makeImageStretch(saved, mask, img, seal, a, b, nullptr, nullptr);
}

void CTextEnhancement::getImageMask(cv::Mat& img, int level)
{
    if (img.empty())
        return;
    cv::threshold(img, img, level, 255, cv::THRESH_BINARY);
    // Erosion with a 15 x 15 square spreads each dark pixel 7 pixels to every side. The mask stays
    // white just where the whole neighbourhood is bright.
    cv::erode(img, img, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
}

// Maps img in place through two tables. Mode 0 chooses by mask on a grey picture; the colour modes
// choose per pixel by conditionType. Unsuitable sizes, types or modes leave img unchanged.
void CTextEnhancement::makeImageStretch(const cv::Mat& saved, const cv::Mat& mask, cv::Mat& img, int mode,
                                        int* first, int* second, int*, int*)
{
    if (!first || !second || img.empty() || mask.size() != img.size() || mask.type() != CV_8UC1)
        return;
    auto map = [](const int* t, uchar v) { return cv::saturate_cast<uchar>(t[v]); };
    if (mode == 0) {
        if (img.type() != CV_8UC1)
            return;
        for (int r = 0; r < img.rows; ++r) {
            uchar* p = img.ptr<uchar>(r);
            const uchar* m = mask.ptr<uchar>(r);
            for (int c = 0; c < img.cols; ++c)
                p[c] = m[c] == 0 ? map(first, p[c]) : map(second, p[c]);
        }
        return;
    }
    if (mode != 1 && mode != 2 && mode != 10 && mode != 20)
        return;
    if (img.type() != CV_8UC3 || saved.type() != CV_8UC3 || saved.size() != img.size())
        return;
    // Modes 1 and 10 keep red, 2 and 20 keep blue. Modes 10 and 20 also turn the remaining pixels
    // grey.
    const bool red = mode == 1 || mode == 10;
    const bool grey = mode == 10 || mode == 20;
    const int s = red ? 2 : 0, o1 = red ? 0 : 1, o2 = red ? 1 : 2;
    for (int r = 0; r < img.rows; ++r) {
        uchar* p = img.ptr<uchar>(r);
        const uchar* sv = saved.ptr<uchar>(r);
        const uchar* m = mask.ptr<uchar>(r);
        for (int c = 0; c < img.cols; ++c, p += 3, sv += 3) {
            // The colour is judged on the saved pixel, since evening the light has already altered
            // p.
            if (conditionType(p, sv, m + c, mode)) {
                p[s] = map(second, p[s]);
                p[o1] = map(first, p[o1]);
                p[o2] = map(first, p[o2]);
            } else if (grey) {
                // The darkest mapped channel is used for all three, so coloured marks stay dark
                // when they turn grey.
                const uchar v = std::min({map(first, p[o1]), map(first, p[o2]), map(first, p[s])});
                p[0] = p[1] = p[2] = v;
            } else {
                p[s] = map(first, p[s]);
                p[o1] = map(first, p[o1]);
                p[o2] = map(first, p[o2]);
            }
        }
    }
}

// Tells whether a BGR pixel is clearly blue (modes 2, 20) or red (modes 1, 10). The lead over the
// stronger other channel must beat a relative margin, or a small fixed one when the pixel is
// bright. B 180, G 170, R 160 leads by 10, not above 17, but passes as 10 >= 6 and 180 >= 101.
bool conditionType(unsigned char*, const unsigned char* savedPixel, const unsigned char*, int mode)
{
    if (!savedPixel)
        return false;
    const int B = savedPixel[0], G = savedPixel[1], R = savedPixel[2];
    if (mode == 2 || mode == 20) {
        const int other = std::max(G, R);
        const int d = B - other, t = std::max(static_cast<int>(0.1 * other), 3);
        return (d > t && B >= 21) || (d >= 6 && B >= 101);
    }
    if (mode == 1 || mode == 10) {
        const int other = std::max(G, B);
        const int d = R - other, t = std::max(static_cast<int>(0.2 * other), 3);
        return (d > t && R >= 31) || (d >= 12 && R >= 101);
    }
    return true;
}
