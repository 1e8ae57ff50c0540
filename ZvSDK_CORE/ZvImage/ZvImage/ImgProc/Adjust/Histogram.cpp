/*
 * Brightens pictures by remapping their luma on a logarithmic or square-root curve, and draws
 * grey-level histograms. The matrix forms wrap their input in IplImage headers and call the
 * picture forms, which both end in toneMap. That function finds the largest luma, builds a
 * 256-entry table from it, and sends every pixel through YUV, the table and back. Bad input is
 * reported by a 0, an empty matrix or false.
 */
#include "Adjust/Histogram.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// Drops the fraction and limits to 0..255, so 254.9 becomes 254.
std::uint8_t clampByte(float v) {
    const float t = std::trunc(v);
    return static_cast<std::uint8_t>(t <= 0.0f ? 0.0f : (t >= 255.0f ? 255.0f : t));
}

bool usable(const IplImage* img) {
    return img && img->imageData && img->depth == IPL_DEPTH_8U && img->width > 0 && img->height > 0 &&
           (img->nChannels == 1 || img->nChannels == 3 || img->nChannels == 4) &&
           img->widthStep >= img->width * img->nChannels;
}

// The matrix shares the image's pixels, so writing to it writes to the image, whose data must
// outlive it.
cv::Mat headerMat(const IplImage* img) {
    return cv::Mat(img->height, img->width, CV_8UC(img->nChannels), img->imageData,
                   static_cast<size_t>(img->widthStep));
}

enum class Curve { Log, Root };

// New luma of level y, m being the largest integer-weighted luma.
std::uint8_t mapLuma(Curve c, int y, int m) {
    if (c == Curve::Log) {
        // Scales the curve so that y = m lands at about 255. With m = 99, level 9 gives ln 10 / ln
        // 100 * 255 = 127.5, stored as 127.
        const float k = 255.0f / std::log(static_cast<float>(m) + 1.0f);
        // A float luma a level above the integer-weighted maximum would pass
        // 255 and wrap to black; it stays white.
        return clampByte(std::log(static_cast<float>(y) + 1.0f) * k);
    }
    // With m = 255 the factor is 16, so level 64 maps to 8 * 16 = 128.
    const float k = 256.0f / std::sqrt(static_cast<float>(m) + 1.0f);
    return clampByte(std::sqrt(static_cast<float>(y)) * k);
}

// Maps the luma of every pixel and writes colour or grey into dst.
int toneMap(IplImage* src, IplImage* dst, Curve curve) {
    // dst must match src's size and hold colour (3 channels) or grey (1).
    if (!usable(src) || !usable(dst) || src->width != dst->width || src->height != dst->height) return 0;
    if (dst->nChannels != 1 && dst->nChannels != 3) return 0;
    cv::Mat s = headerMat(src), t;
    // Every accepted layout becomes three-channel BGR, so the loops below can step by 3; a fourth
    // channel is dropped.
    if (s.channels() == 1)
        cv::cvtColor(s, t, cv::COLOR_GRAY2BGR);
    else if (s.channels() == 4)
        cv::cvtColor(s, t, cv::COLOR_BGRA2BGR);
    else
        t = s.clone();

    // Starting at 1 keeps log(m + 1) above zero for an all-black picture, where the log curve
    // would otherwise divide by zero.
    int m = 1;
    for (int y = 0; y < t.rows; ++y) {
        const std::uint8_t* p = t.ptr<std::uint8_t>(y);
        // The weights add up to 1024, so the shift by 10 divides them out and white stays 255.
        for (int x = 0; x < t.cols; ++x, p += 3) m = std::max(m, (117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10);
    }
    std::uint8_t table[256];
    for (int y = 0; y < 256; ++y) table[y] = mapLuma(curve, y, m);

    cv::Mat o(t.size(), CV_8UC3);
    for (int y = 0; y < t.rows; ++y) {
        const std::uint8_t* p = t.ptr<std::uint8_t>(y);
        std::uint8_t* q = o.ptr<std::uint8_t>(y);
        for (int x = 0; x < t.cols; ++x, p += 3, q += 3) {
            tagRGBQUAD yuv = CHistogram::RGBtoYUV({p[0], p[1], p[2], 0});
            // The red byte carries the luma here; the chroma bytes pass through unchanged.
            yuv.rgbRed = table[yuv.rgbRed];
            const tagRGBQUAD bgr = CHistogram::YUVtoRGB(yuv);
            q[0] = bgr.rgbBlue;
            q[1] = bgr.rgbGreen;
            q[2] = bgr.rgbRed;
        }
    }
    // Size and type already match dst, so the copy or conversion below fills its memory instead of
    // allocating a new matrix.
    cv::Mat d = headerMat(dst);
    if (d.channels() == 3)
        o.copyTo(d);
    else
        cv::cvtColor(o, d, cv::COLOR_BGR2GRAY);
    return 1;
}

cv::Mat matrixForm(const cv::Mat& src, bool singleChannel, int (*pictureForm)(IplImage*, IplImage*)) {
    if (src.empty() || src.depth() != CV_8U) return cv::Mat();
    // Headers for the picture form are built on s and grey without copying pixels, so both
    // matrices must live until the call returns.
    cv::Mat s = src.isContinuous() ? src : src.clone();
    cv::Mat grey(s.size(), CV_8UC1);
    IplImage sh = cvIplImage(s), gh = cvIplImage(grey);
    // Two-channel input, for instance, is refused by usable and ends as an empty matrix.
    if (!pictureForm(&sh, &gh)) return cv::Mat();
    if (src.channels() == 3 && !singleChannel) {
        cv::Mat out;
        cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
        return out;
    }
    return grey;
}

}  // namespace

tagRGBQUAD CHistogram::RGBtoYUV(tagRGBQUAD p) {
    const float b = p.rgbBlue, g = p.rgbGreen, r = p.rgbRed;
    // Luma is truncated before the chroma differences are taken. Pure red gives y = 76, U = 85 and
    // V = 255, which YUVtoRGB turns into red 254, green 0, blue 0.
    const float y = std::trunc(0.299f * r + 0.587f * g + 0.114f * b);
    tagRGBQUAD o;
    o.rgbRed = clampByte(y);
    o.rgbGreen = clampByte((b - y) * 0.565f + 128.0f);
    o.rgbBlue = clampByte((r - y) * 0.713f + 128.0f);
    o.rgbReserved = 0;
    return o;
}

tagRGBQUAD CHistogram::YUVtoRGB(tagRGBQUAD p) {
    const float y = p.rgbRed, u = p.rgbGreen - 128.0f, v = p.rgbBlue - 128.0f;
    tagRGBQUAD o;
    o.rgbRed = clampByte(y + 1.403f * v);
    o.rgbGreen = clampByte(y - 0.344f * u - 0.714f * v);
    o.rgbBlue = clampByte(y + 1.770f * u);
    o.rgbReserved = 0;
    return o;
}

// Chroma bytes of 128 mean no colour, so all three outputs then equal y.
tagRGBQUAD CHistogram::YIQtoRGB(tagRGBQUAD p) {
    const float y = p.rgbRed, i = p.rgbGreen - 128.0f, q = p.rgbBlue - 128.0f;
    tagRGBQUAD o;
    o.rgbRed = clampByte(y + 0.956f * i + 0.621f * q);
    o.rgbGreen = clampByte(y - 0.273f * i - 0.647f * q);
    o.rgbBlue = clampByte(y - 1.104f * i + 1.701f * q);
    o.rgbReserved = 0;
    return o;
}

int CHistogram::HistogramLog(IplImage* src, IplImage* dst) { return toneMap(src, dst, Curve::Log); }

int CHistogram::HistogramRoot(IplImage* src, IplImage* dst) { return toneMap(src, dst, Curve::Root); }

cv::Mat CHistogram::HistogramLog(cv::Mat src, bool singleChannel) {
    // The function pointer type of the parameter selects the IplImage overload, so this does not
    // call itself.
    return matrixForm(src, singleChannel, &CHistogram::HistogramLog);
}

cv::Mat CHistogram::HistogramRoot(cv::Mat src, bool singleChannel) {
    return matrixForm(src, singleChannel, &CHistogram::HistogramRoot);
}

bool CHistogram::DrawHistogram(cv::Mat src, cv::Mat& out) {
    if (src.empty()) return false;
    cv::Mat grey;
    if (src.depth() != CV_8U) return false;
    // Three channels are reduced to grey; other layouts are counted by their first channel alone.
    if (src.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else
        cv::extractChannel(src, grey, 0);
    int count[256] = {0};
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) ++count[p[x]];
    }
    int largest = 1;
    for (int c : count) largest = std::max(largest, c);
    cv::Mat canvas(256, 512, CV_8UC3, cv::Scalar::all(0));
    for (int i = 0; i < 256; ++i) {
        // Heights are relative to the fullest level: with a largest count of 200, a count of 50
        // gives 64, so the bar's top edge is at row 192.
        const int h = static_cast<int>(std::lround(256.0 * count[i] / largest));
        cv::rectangle(canvas, cv::Point(2 * i, 255), cv::Point(2 * i + 1, 256 - h), cv::Scalar::all(255), 1,
                      cv::LINE_8);
    }
    out = canvas.clone();
    return true;
}
