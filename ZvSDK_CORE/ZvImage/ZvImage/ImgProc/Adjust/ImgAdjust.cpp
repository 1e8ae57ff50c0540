/*
 * Offers picture corrections: HSL changes, sharpening, colour gains, speck removal, colour
 * dropout, shadow and highlight correction, and tone curves. Most of the corrections return a new
 * matrix, while RmoveDust and colorDropout rewrite the caller's picture. ShadowHighlight
 * classifies the picture by its histogram and passes it through AdjustGamma, norm_0_255 and
 * Mysaturation. The curve editor at the end works on shared globals: callbacks change curves, then
 * invalidate applies them to m_src and stores the result in m_dst, so m_src must be set first.
 */
#include "Adjust/ImgAdjust.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "Adjust/HSL.h"
#include "Threshold/AdaptiveThreshold.h"
#include "cv3compat.h"

namespace {

std::uint8_t truncByte(double v) {
    const double t = std::trunc(v);
    // The negated comparison sends NaN to 0 along with zero and negative values.
    if (!(t > 0.0)) return 0;
    return t >= 255.0 ? 255 : static_cast<std::uint8_t>(t);
}

// Square of side d at (x, y) kept inside a picture of the given size.
void clampSquare(int& x, int& y, int& d, int width, int height) {
    // The corner is moved inside first because the side is then cut to the room left of it. At
    // width 100, x = 95 and d = 10 give d = 4; a corner in the last column can bring d to 0, so
    // callers test for that.
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    if (x + d > width) d = width - 1 - x;
    if (y + d > height) d = height - 1 - y;
}

// v - neutral without overflow at the ends of the int range.
int offset(int v, int neutral) {
    const long long d = static_cast<long long>(v) - neutral;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, d)));
}

void selectCurve(int c) {
    // Values other than 1, 2 and 3 select the all-channel curve. The pointer refers to a member of
    // the global curves object.
    curves.activeCurve = c == 1   ? &curves.redCurve
                         : c == 2 ? &curves.greenCurve
                         : c == 3 ? &curves.blueCurve
                                  : &curves.allCurve;
}

}  // namespace

ImgAdjust::ImgAdjust() = default;
ImgAdjust::~ImgAdjust() = default;

cv::Mat ImgAdjust::HslAdjust(cv::Mat src, int range, int hue, int saturation, int lightness) {
    // The type test also catches an empty source, whose type is not CV_8UC3.
    if (range < 0 || range > 6 || src.type() != CV_8UC3) return src.clone();
    cv::Mat out(src.size(), src.type());  // the clone, copied band by band
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& r) {
        src.rowRange(r.start, r.end).copyTo(out.rowRange(r.start, r.end));
    }, std::max(1.0, src.rows / 64.0));
    cv::HSL hsl;
    // Inputs are positions around a neutral value: hue 180 and saturation or lightness 100 mean no
    // change, so saturation 150 becomes +50. The other six channels stay at zero.
    hsl.channels[range].hueShift = offset(hue, 180);
    hsl.channels[range].saturationChange = offset(saturation, 100);
    hsl.channels[range].lightnessChange = offset(lightness, 100);
    hsl.adjustByOpencv(out);
    return out;
}

cv::Mat ImgAdjust::Unsharp(const cv::Mat& src, float sigma, int amount, int) {
    const float k = amount / 100.0f;
    if (src.empty() || !(sigma > 0.0f) || k == 0.0f) return src.clone();  // a 1 x 1 blur, or no blur weight
    cv::Mat out;  // the blur, then the result in the same buffer
    cv::GaussianBlur(src, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_DEFAULT);
    // Computes src + k * (src - blur) in one saturating step. With amount 50, a pixel of 120 over
    // a blur of 100 becomes 1.5 * 120 - 0.5 * 100 = 130.
    cv::addWeighted(src, 1.0 + k, out, -static_cast<double>(k), 0.0, out);
    return out;
}

cv::Mat ImgAdjust::ColorBlance(cv::Mat src, int red, int green, int blue) {
    cv::Mat out = src.clone();
    if (out.channels() != 3) return out;
    // Gains are percentages in BGR order; 100 leaves a channel as it is.
    const int gains[3] = {blue, green, red};
    if (out.depth() != CV_8U) {
        cv::multiply(out, cv::Scalar(blue / 100.0, green / 100.0, red / 100.0), out);
        return out;
    }
    // A three-channel table gives each channel its own gain. At 150 percent, 200 would be 300 and
    // saturates to 255.
    cv::Mat lut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c)
            lut.at<cv::Vec3b>(0, v)[c] = cv::saturate_cast<uchar>(static_cast<float>(v) * gains[c] / 100.0f);
    cv::LUT(out, lut, out);
    return out;
}

// Finds specks as short closed outlines in a thresholded gradient picture, then inpaints a square
// around each one and writes it back. The second parameter is ignored. The result is false for
// unsupported input, and true otherwise, even when no speck was found.
bool ImgAdjust::RmoveDust(cv::Mat& picture, int, int sizeLimit) {
    if (picture.empty() || picture.depth() != CV_8U || (picture.channels() != 1 && picture.channels() != 3))
        return false;
    // Working copy with the shorter side at most 1600.
    const int shorter = std::min(picture.rows, picture.cols);
    float s = 1.0f;
    cv::Mat work;
    if (shorter > 1600) {
        s = 1600.0f / shorter;
        // The shorter side is set to 1600 directly, since truncating its product with s could lose
        // a pixel.
        const int w = picture.cols == shorter ? 1600 : static_cast<int>(picture.cols * s);
        const int h = picture.rows == shorter ? 1600 : static_cast<int>(picture.rows * s);
        cv::resize(picture, work, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    } else {
        work = picture.clone();
    }

    cv::Mat dx, dy, grad;
    // Signed 16-bit output keeps negative slopes, which convertScaleAbs then turns into saturated
    // 8-bit magnitudes.
    cv::Sobel(work, dx, CV_16S, 1, 0, 3, 1, 1, cv::BORDER_DEFAULT);
    cv::Sobel(work, dy, CV_16S, 0, 1, 3, 1, 1, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(dx, dx);
    cv::convertScaleAbs(dy, dy);
    cv::addWeighted(dx, 0.5, dy, 0.5, 0, grad);

    cv::Mat bin = CAdaptiveThreshold::AdaptiveThreshold(grad, 0, 64, 0, 0.5f);
    if (bin.empty()) return true;  // nothing to tell specks from
    // Widens the edges by one pixel each way so that small gaps in an outline close.
    cv::dilate(bin, bin, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));

    cv::Mat speckMask = cv::Mat::zeros(work.size(), CV_8UC1);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // CHAIN_APPROX_NONE stores every border point, so the length limits below count outline
    // pixels; a compressed chain would break them. RETR_CCOMP also returns the outlines of holes.
    cv::findContours(bin, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    cv::Mat keep = bin.clone();
    std::vector<std::vector<cv::Point>> erase;
    for (const auto& c : contours) {
        const size_t n = c.size();
        // With sizeLimit 30, an outline of 100 points is marked for erasing here, while one of 20
        // points is not and can still qualify as a speck below.
        const bool small = n < 250 && static_cast<long long>(n) > sizeLimit;
        const bool large = n > 1000 && cv::contourArea(c) > 1500;
        if (!small && !large) continue;
        erase.push_back(c);
        // The contour just appended is the last one, hence the index. The stroke of 3 also clears
        // the edge pixels next to the outline.
        if (large) cv::drawContours(keep, erase, static_cast<int>(erase.size()) - 1, cv::Scalar(0), 3);
    }
    for (const auto& c : erase) zv::fillOutline(keep, c, cv::Scalar(0));

    std::vector<std::vector<cv::Point>> outer, specks;
    cv::findContours(keep, outer, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // Keeps outlines that are both short and small in area. The limit is widened to 64 bits before
    // 200 is added, so a large sizeLimit cannot overflow.
    for (auto& c : outer)
        if (static_cast<long long>(c.size()) < static_cast<long long>(sizeLimit) + 200 && cv::contourArea(c) < 1500)
            specks.push_back(std::move(c));
    for (const auto& c : specks)
        zv::fillOutline(speckMask, c, cv::Scalar(255));

    for (const auto& c : specks) {
        const cv::RotatedRect r = cv::minAreaRect(c);
        // Width plus height covers the box at any rotation and leaves intact pixels around the
        // speck to inpaint from. A 6 x 4 box centred at (100, 80) gives d = 10, x = 95 and y = 75.
        int d = static_cast<int>(r.size.width + r.size.height);
        int x = static_cast<int>(r.center.x - d / 2);
        int y = static_cast<int>(r.center.y - d / 2);
        clampSquare(x, y, d, work.cols, work.rows);
        // Left and top keep 20 working pixels clear; right and bottom are
        // bounded by the full-size picture, also on a reduced copy.
        if (x < 20 || y < 20 || x > picture.cols - 20 || y > picture.rows - 20 || d <= 0) continue;
        const cv::Rect sq(x, y, d, d);
        cv::Mat patch;
        cv::inpaint(work(sq), speckMask(sq), patch, 3, cv::INPAINT_NS);
        // Repairs go back into the working copy, so a later speck whose square overlaps this one
        // starts from the mended pixels.
        patch.copyTo(work(sq));
        // Dividing by s returns to full-size coordinates: with s = 0.5, x = 95 and d = 10 become
        // 190 and 20. The square is clamped again for the full-size picture.
        int X = static_cast<int>(x / s), Y = static_cast<int>(y / s), D = static_cast<int>(d / s);
        clampSquare(X, Y, D, picture.cols, picture.rows);
        if (D <= 0) continue;
        // target is a view of picture with the size and type resize asks for, so the result lands
        // directly in the caller's pixels. The whole square is replaced, not just the speck.
        cv::Mat target = picture(cv::Rect(X, Y, D, D));
        cv::resize(patch, target, target.size(), 0, 0, cv::INTER_LINEAR);
    }
    return true;
}

void ImgAdjust::colorDropout(cv::Mat& picture, int hue, int range, int boost) {
    if (picture.type() != CV_8UC3 || picture.rows <= 5 || picture.cols <= 5 || range <= 0) return;
    // Degrees are halved to match the 8-bit hue, which runs from 0 to 179.
    const int c = std::min(360, std::max(0, hue)) / 2;
    int w = std::min(90, range / 2);
    // The largest distance on the circle is 90 and the test below is strict, so 91 is needed to
    // take in every hue.
    if (w == 90) w = 91;
    // Wide windows replace the caller's boost: w = 50 gives 60.
    if (w > 30) boost = (w - 30) * 3;
    // Hue bytes within w of c on the 180-unit circle.
    bool inWindow[256];
    for (int h = 0; h < 256; ++h) {
        // Measures the shorter way round: c = 5 and h = 175 differ by 170, which becomes 10. The
        // remainder also makes c = 180 equal to c = 0.
        int dist = std::abs(h - c) % 180;
        dist = std::min(dist, 180 - dist);
        inWindow[h] = dist < w;
    }
    std::uint8_t lifted[256];
    for (int v = 0; v < 256; ++v) lifted[v] = static_cast<std::uint8_t>(std::min<long long>(255, std::max<long long>(0, v + static_cast<long long>(boost))));

    // Row bands, each converted to HLS on its own.
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        cv::Mat band = picture.rowRange(rows.start, rows.end), hls;
        // HLS goes to a separate matrix and serves only for the test, so pixels that do not match
        // keep their exact bytes.
        cv::cvtColor(band, hls, cv::COLOR_BGR2HLS);
        for (int y = 0; y < band.rows; ++y) {
            const std::uint8_t* q = hls.ptr<std::uint8_t>(y);
            std::uint8_t* p = band.ptr<std::uint8_t>(y);
            for (int x = 0; x < band.cols; ++x, p += 3, q += 3) {
                if (q[1] <= 30 || q[2] <= 50 || !inWindow[q[0]]) continue;
                // A match turns grey at its brightest channel plus boost: (60, 40, 200) with boost
                // 30 becomes 230 in all three.
                const std::uint8_t v = lifted[std::max({p[0], p[1], p[2]})];
                p[0] = p[1] = p[2] = v;
            }
        }
    }, std::max(1.0, picture.rows / 32.0));
}

cv::Mat ImgAdjust::colorDropout1(const cv::Mat& src, int channel, int threshold) {
    if (src.empty() || src.depth() != CV_8U) return cv::Mat();
    if (src.channels() == 1) return src.clone();
    if (src.channels() != 3) return cv::Mat();
    // Channels 0 to 2 are blue, green and red; 3, or a value out of range, means luma.
    if (channel < 0 || channel > 3) channel = 3;
    threshold = std::min(threshold, 40);
    cv::Mat out(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* p = src.ptr<std::uint8_t>(y);
        std::uint8_t* q = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x, p += 3) {
            if (channel == 3) {
                q[x] = truncByte(0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]);
                continue;
            }
            const int v = p[channel], a = p[(channel + 1) % 3], b = p[(channel + 2) % 3];
            // The chosen channel is copied, except that pixels where it clearly dominates turn
            // white. For channel 2 and threshold 30, (90, 80, 200) leads by 110 and 120 and gives
            // 255. A threshold of 0 or less turns this off.
            q[x] = (threshold > 0 && v - a > threshold && v - b > threshold) ? 255 : static_cast<std::uint8_t>(v);
        }
    }
    return out;
}

// Counts levels 0 to 254; bin 255 stays 0. Unsupported planes give an all-zero histogram.
cv::Mat calrgbHist(const cv::Mat& plane) {
    cv::Mat hist = cv::Mat::zeros(256, 1, CV_32F);
    if (plane.empty() || plane.type() != CV_8UC1) return hist;
    for (int y = 0; y < plane.rows; ++y) {
        const std::uint8_t* p = plane.ptr<std::uint8_t>(y);
        for (int x = 0; x < plane.cols; ++x)
            if (p[x] < 255) hist.at<float>(p[x]) += 1.0f;
    }
    return hist;
}

int isShadow(const cv::Mat& picture, const cv::Mat& hist, double& darkSum, double& brightSum) {
    if (picture.empty() || hist.total() < 256 || hist.type() != CV_32F) return -1;
    // Adds to what the caller passes in, so both sums must start at zero.
    for (int i = 0; i <= 50; ++i) darkSum += hist.at<float>(i);
    for (int i = 200; i <= 255; ++i) brightSum += hist.at<float>(i);
    // A quarter of all samples, not pixels, because the histogram is summed over the channels: 100
    // x 100 in three channels gives 7500. Shadow is tested first and wins when both sums pass.
    const double quarter = static_cast<double>(picture.rows) * picture.cols * picture.channels() / 4.0;
    if (darkSum > quarter) {
        std::puts("阴影");
        return 1;
    }
    if (brightSum > quarter) {
        std::puts("高光");
        return 2;
    }
    return -1;
}

cv::Mat Mysaturation(const cv::Mat& bgr, int saturation) {
    if (bgr.type() != CV_8UC3) return bgr.clone();
    cv::Mat hsv, f;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    hsv.convertTo(f, CV_32F);
    std::vector<cv::Mat> planes;
    cv::split(f, planes);
    double mn = 0, mx = 0;
    cv::minMaxLoc(planes[1], &mn, &mx);
    if (mx > mn) {  // a flat plane keeps its saturation
        const double k = saturation * 0.01;
        // The change grows as the saturation spread shrinks. At 120, a spread of 255 gives a
        // factor of 1.2 and a spread of 51 gives 2; 100 leaves the plane unchanged.
        planes[1] = planes[1] + planes[1] * ((k - 1.0) * 255.0 / (mx - mn));
    }
    cv::merge(planes, f);
    f.convertTo(hsv, CV_8U);
    cv::Mat out;
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
    return out;
}

cv::Mat norm_0_255(const cv::Mat& m, int saturation) {
    cv::Mat out;
    if (m.channels() == 1) {
        cv::normalize(m, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    } else if (m.channels() == 3) {
        // All three channels are stretched by one common minimum and maximum, which keeps their
        // relation to each other. Other channel counts are copied unscaled, in the depth they came
        // in.
        cv::normalize(m, out, 0, 255, cv::NORM_MINMAX, CV_8U);
        out = Mysaturation(out, saturation);
    } else {
        out = m.clone();
    }
    return out;
}

cv::Mat AdjustGamma(const cv::Mat& f, int gammaControl, int saturation) {
    cv::Mat g;
    // Zero skips the power, which would divide by zero. 1000 is neutral and 2000 takes the square
    // root, which lifts dark tones once the result is stretched to 0..255.
    if (gammaControl == 0)
        g = f;
    else
        cv::pow(f, 1000.0 / gammaControl, g);
    return norm_0_255(g, saturation);
}

cv::Mat ImgAdjust::ShadowHighlight(cv::Mat src, int gammaControl, int saturation) {
    if (src.empty()) return src;
    cv::Mat f;
    src.convertTo(f, CV_32F);
    cv::Mat hist = cv::Mat::zeros(256, 1, CV_32F);
    // Other depths leave the histogram at zero, so isShadow returns -1 and the picture comes back
    // as a copy.
    if (src.depth() == CV_8U) {
        std::vector<cv::Mat> planes;
        cv::split(src, planes);
        for (const cv::Mat& p : planes) hist += calrgbHist(p);
    }
    double dark = 0, bright = 0;
    const int kind = isShadow(src, hist, dark, bright);
    if (kind == 1 || kind == 2) return AdjustGamma(f, gammaControl, saturation);
    return src.clone();
}

bool ImgAdjust::sharp(cv::Mat src, cv::Mat& dst) {
    if (src.empty() || src.type() != CV_8UC3) return false;
    const cv::Mat in = src.clone();  // dst may share src's pixels
    dst = in.clone();
    for (int y = 1; y < in.rows - 1; ++y) {
        const std::uint8_t* up = in.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* mid = in.ptr<std::uint8_t>(y);
        const std::uint8_t* down = in.ptr<std::uint8_t>(y + 1);
        std::uint8_t* q = dst.ptr<std::uint8_t>(y);
        // x counts bytes, so an offset of 3 reaches the same channel of the neighbouring pixel.
        // The outer frame of one pixel is skipped and keeps its copied values.
        for (int x = 3; x < (in.cols - 1) * 3; ++x) {
            const int sum = up[x - 3] + up[x] + up[x + 3] + mid[x - 3] + mid[x + 3] + down[x - 3] + down[x] + down[x + 3];
            // Equals twice the pixel minus the mean of its eight neighbours: 100 among 90s becomes
            // 110, and flat areas do not change.
            const int v = static_cast<int>(std::floor((16 * mid[x] - sum) / 8.0));
            q[x] = static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
        }
    }
    return true;
}

// table must hold 256 values, which are truncated to bytes. The two unnamed parameters are
// ignored.
cv::Mat ImgAdjust::MyCurves(cv::Mat src, double* table, int, int, int channel) {
    cv::Mat out = src.clone();
    if (!table || out.empty() || out.depth() != CV_8U) return out;
    std::uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = truncByte(table[v]);
    const int cn = out.channels();
    int only = -1;  // every sample
    // Channel 1 is red, 2 green and other nonzero values blue, translated here to BGR positions.
    // Pictures without exactly three channels have every sample mapped.
    if (cn == 3 && channel != 0) only = channel == 1 ? 2 : (channel == 2 ? 1 : 0);
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* p = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < out.cols * cn; ++x)
            if (only < 0 || x % cn == only) p[x] = lut[p[x]];
    }
    return out;
}

// --- tone-curve editor ---
cv::Curves curves;
cv::Mat m_src;
cv::Mat m_dst;
int channel = 0;

// The canvas and table are local, so what outlives the call here is the adjusted picture. m_dst
// keeps its former content when adjust reports an error.
void invalidate() {
    cv::Mat canvas(256, 256, CV_8UC3, cv::Scalar::all(1));
    double table[256];
    curves.draw(canvas, table);
    cv::Mat out;
    if (curves.adjust(m_src, out, cv::noArray()) == 0) out.copyTo(m_dst);
}

void Myinvalidate(cv::Mat& out, double* table) {
    cv::Mat canvas(256, 256, CV_8UC3);
    double local[256];
    // A caller that does not need the table may pass null; otherwise it must have room for 256
    // values.
    curves.draw(canvas, table ? table : local);
    curves.adjust(m_src, out, cv::noArray());
}

void MyAdjustChannel(int c) {
    selectCurve(c);
    cv::Mat preview;
    double table[256];
    Myinvalidate(preview, table);
}

void callbackAdjustChannel(int, void*) {
    // Reads the global channel and ignores its own arguments, so channel must be updated before
    // this is called.
    selectCurve(channel);
    invalidate();
}

void callbackMouseEvent(int event, int x, int y, int, void*) {
    // The codes are OpenCV's mouse event numbers. A move refreshes the result only if mouseMove
    // returns true, which spares a full pass over the picture for the other moves.
    switch (event) {
        case 1:  // left button down
            curves.mouseDown(x, y);
            invalidate();
            break;
        case 4:  // left button up
            curves.mouseUp(x, y);
            invalidate();
            break;
        case 0:  // move
            if (curves.mouseMove(x, y)) invalidate();
            break;
        default:
            break;
    }
}
