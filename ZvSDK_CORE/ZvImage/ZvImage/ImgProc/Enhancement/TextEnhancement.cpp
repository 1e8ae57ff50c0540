/*
 * Finds the text of a document picture and returns it as a 0/255 mask or darkens it in the
 * picture. The smallest-channel plane is thresholded against its surroundings, then stretched,
 * which also yields a level table, and finally reduced to stroke edges that join the mask as text.
 * This order matters, because the stretch and the edge step overwrite the plane the threshold
 * reads. Mask zeros then select the pixels that are remapped through the table.
 */
#include "TextEnhancement.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

bool greyOrBgr(const cv::Mat& m)
{
    return !m.empty() && (m.type() == CV_8UC1 || m.type() == CV_8UC3);
}

}  // namespace

bool CTextEnhancement::textEnhancementBW(cv::Mat& src, cv::Mat& dst, float strength, bool binaryOnly)
{
    if (!greyOrBgr(src))
        return false;
    const cv::Mat img = src.clone();
    cv::Mat gray(img.size(), CV_8UC1);
    if (img.channels() == 3)
        rgb2gray(img, gray);
    else
        gray = img.clone();
    // Re-points src to its own pixels. If dst is the same matrix object it follows, so the
    // darkening below does not write to the caller's buffer.
    src = img.channels() == 1 ? gray.clone() : img.clone();

    cv::Mat binary;
    cv::adaptiveThreshold(gray, binary, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 65, 0);
    unsigned char table[256];
    stretchImg(gray, table);
    findContours(gray);
    binary.setTo(0, gray == 0);

    if (binaryOnly)
        dst = binary;
    else if (dst.channels() == 1)
        grayEnhance(binary, dst, strength, table);
    else
        colorEnhance(binary, dst, strength, table);
    return true;
}

// Taking the smallest channel keeps coloured ink dark: (40, 40, 220) gives 40, while white paper
// stays bright.
void CTextEnhancement::rgb2gray(const cv::Mat& src, cv::Mat& gray)
{
    if (src.type() == CV_8UC1) {
        src.copyTo(gray);
        return;
    }
    if (src.type() != CV_8UC3)
        return;
    gray.create(src.size(), CV_8UC1);
    for (int r = 0; r < src.rows; ++r) {
        const cv::Vec3b* p = src.ptr<cv::Vec3b>(r);
        uchar* g = gray.ptr<uchar>(r);
        for (int c = 0; c < src.cols; ++c)
            g[c] = std::min({p[c][0], p[c][1], p[c][2]});
    }
}

void CTextEnhancement::stretchImg(cv::Mat& gray, unsigned char* table)
{
    unsigned char local[256];
    unsigned char* t = table ? table : local;
    if (gray.empty() || gray.depth() != CV_8U) {
        for (int v = 0; v < 256; ++v)
            t[v] = static_cast<unsigned char>(v);
        return;
    }
    // The value at index (n / 10) * 9 of the values sorted in descending
    // order, taken from their histogram.
    long long hist[256] = {0};
    const int width = gray.cols * gray.channels();
    for (int r = 0; r < gray.rows; ++r) {
        const uchar* p = gray.ptr<uchar>(r);
        for (int c = 0; c < width; ++c)
            ++hist[p[c]];
    }
    const long long n = static_cast<long long>(gray.total()) * gray.channels();
    // For 1000 samples the index is 900: counting down from 255, T is the level at which more than
    // 900 samples have been seen, so about a tenth are darker or equal.
    const long long index = (n / 10) * 9;
    int T = 0;
    long long seen = 0;
    for (int level = 255; level >= 0; --level) {
        seen += hist[level];
        if (seen > index) {
            T = level;
            break;
        }
    }
    for (int v = 0; v < 256; ++v) {
        if (v <= T) {
            // With T = 200 the curve is centred near 182: level 0 maps to 24, 182 to 124 and 200
            // to 191. Levels above T stay unchanged.
            const float e = static_cast<float>((T / 1.1 - v) / 25.5);
            const float p = std::pow(10.0f, e);
            t[v] = cv::saturate_cast<uchar>(T / (static_cast<double>(p) + 1.0) + T / 8.5);
        } else {
            t[v] = static_cast<unsigned char>(v);
        }
    }
    cv::Mat lut(1, 256, CV_8UC1, t);
    cv::LUT(gray, lut, gray);
}

void CTextEnhancement::findContours(cv::Mat& gray)
{
    if (gray.empty())
        return;
    cv::blur(gray, gray, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    // Dilation takes the local maximum, which thins dark strokes and drops fine specks before the
    // edge search.
    cv::dilate(gray, gray, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    cv::Mat edges;
    cv::Canny(gray, edges, 50, 150, 3, false);
    cv::bitwise_not(edges, gray);
}

void CTextEnhancement::grayEnhance(const cv::Mat& binary, cv::Mat& dst, float strength, unsigned char* table)
{
    if (!table || binary.size() != dst.size() || binary.type() != CV_8UC1 || dst.type() != CV_8UC1)
        return;
    for (int r = 0; r < binary.rows; ++r) {
        const uchar* b = binary.ptr<uchar>(r);
        uchar* d = dst.ptr<uchar>(r);
        for (int c = 0; c < binary.cols; ++c) {
            if (b[c] != 0)
                continue;
            // A table value of 100 gives 90, and a strength of 0.5 then gives 45.
            const int q = (9 * table[d[c]]) / 10;
            // Clamped: a strength above 1.11 would otherwise wrap to dark values.
            const int v = static_cast<int>(static_cast<float>(q) * strength);
            d[c] = static_cast<uchar>(std::clamp(v, 0, 255));
        }
    }
}

void CTextEnhancement::colorEnhance(const cv::Mat& binary, cv::Mat& dst, float, unsigned char* table)
{
    if (!table || binary.size() != dst.size() || binary.type() != CV_8UC1 || dst.type() != CV_8UC3)
        return;
    // The one table serves all three channels. With T = 200 a red stroke (40, 40, 220) becomes
    // (24, 24, 220), darker but still red.
    for (int r = 0; r < binary.rows; ++r) {
        const uchar* b = binary.ptr<uchar>(r);
        cv::Vec3b* d = dst.ptr<cv::Vec3b>(r);
        for (int c = 0; c < binary.cols; ++c)
            if (b[c] == 0)
                for (int ch = 0; ch < 3; ++ch)
                    d[c][ch] = table[d[c][ch]];
    }
}
