// Text and picture watermarks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "WaterMark/CvText.h"
#include "ZvServices.h"

namespace {

// Text drawn at half opacity into a black strip, cut after the pen's end.
cv::Mat textStrip(const char* text, const char* font, int fontSize, int cols, int rows) {
    if (cols <= 0 || rows <= 0) return cv::Mat();
    CvText writer(font);
    writer.setFont(0, cv::Scalar(fontSize, 0.5, 0.1, 0), false, 0.5f);
    cv::Mat strip(rows, cols, CV_8UC1, cv::Scalar(0));
    // Leaves 20 columns before the text and 10 rows below it.
    cv::Point pen(20, rows - 10);
    // Invalid UTF-8 ends here as an empty strip, which the callers pass on as an empty result.
    if (writer.putText(strip, text, pen, cv::Scalar(255)) <= 0) return cv::Mat();
    // The pen may have run past the strip, so the cut is clamped to it. The guard above keeps cols
    // at 1 or more, as std::clamp needs ordered bounds.
    return strip(cv::Rect(0, 0, std::clamp(pen.x, 1, cols), rows)).clone();
}

cv::Mat resized(const cv::Mat& m, int w, int h) {
    cv::Mat out;
    // Very thin marks can scale down to 0, a size cv::resize refuses, so each side is at least 1.
    cv::resize(m, out, cv::Size(std::max(w, 1), std::max(h, 1)), 0, 0, cv::INTER_LINEAR);
    return out;
}

// Shrinks a mark so it fits in W x H, keeping its shape.
cv::Mat fitInside(const cv::Mat& mark, int W, int H) {
    if (mark.cols <= W && mark.rows <= H) return mark;
    // The tighter side decides: 400 x 100 into 200 x 80 gives min(0.5, 0.8) and so 200 x 50. Marks
    // that already fit are never enlarged.
    const double f = std::min(double(W) / mark.cols, double(H) / mark.rows);
    return resized(mark, std::min(W, int(mark.cols * f)), std::min(H, int(mark.rows * f)));
}

// 3-channel working picture: the picture itself, or a converted copy.
cv::Mat bgrOf(cv::Mat& m) {
    // A 3-channel picture comes back as a header on the same pixels, so drawing on the result
    // changes the caller's picture; a grey one is left alone. Other channel counts must be
    // filtered out beforehand.
    if (m.channels() == 3) return m;
    cv::Mat out;
    cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
    return out;
}

// NaN and infinities become 0, which the callers treat as their default blend and not as
// invisible.
float clampAlpha(float a) { return std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f; }

// Colours the masked pixels of `dst` and blends: dst = (1-a) dst + a coloured.
void blendColour(cv::Mat& dst, const cv::Mat& mask, cv::Scalar colour, double a) {
    cv::Mat coloured = dst.clone();
    // Any non-zero mask value counts in full, so the mask's grey levels do not soften the edge.
    // Unmasked pixels are equal in both pictures and survive the blend: with a = 0.3 and colour 0,
    // a masked 200 becomes 140. dst may be a view into a larger picture; its size and type match,
    // so the writes reach that picture.
    coloured.setTo(colour, mask > 0);
    if (a >= 1.0)
        coloured.copyTo(dst);
    else if (a > 0.0)
        cv::addWeighted(dst, 1.0 - a, coloured, a, 0.0, dst);
}

// Mark of waterMark1/waterMark: default size 65, 20 % black margin, turned.
cv::Mat marginMark(const char* text, const char* font, long size, int angle) {
    // Counts bytes, not characters. The strip is therefore generously wide (two bytes at size 65
    // reserve 260 columns) and textStrip cuts the excess.
    const size_t L = std::strlen(text);
    const long s = size == 0 ? 65 : std::labs(size);
    const cv::Mat strip = textStrip(text, font, int(s), int(2 * L * s), int(s + 20));
    if (strip.empty()) return strip;
    const int mw = strip.cols, mh = strip.rows;
    // A 100 x 50 strip gets a 120 x 60 canvas and sits at (10, 5), leaving a tenth on each side.
    cv::Mat mark(int(1.2 * mh), int(1.2 * mw), CV_8UC1, cv::Scalar(0));
    strip.copyTo(mark(cv::Rect(int(0.1 * mw), int(0.1 * mh), mw, mh)));
    if (angle != 0) mark = zvsvc::rotateImage(mark, float(-angle));
    return mark;
}

}  // namespace

namespace zvsvc {

// Position 2 turns the text by -45 and centres it, 0 means top left, 3 bottom right and anything
// else the centre. A 3-channel input is drawn on directly and shares its pixels with the result.
// Empty or undrawable text gives an empty matrix.
cv::Mat waterMark2(cv::Mat& m, const char* text, const char* font, long size, long r, long g, long b, float alpha,
                   int position) {
    if (m.channels() != 1 && m.channels() != 3) return m;
    const size_t L = std::strlen(text);
    if (L == 0) return cv::Mat();
    cv::Mat work = bgrOf(m);
    const int W = work.cols, H = work.rows;
    const long s = std::labs(size);
    cv::Mat mark;
    if (s > 0) {
        mark = textStrip(text, font, int(s), int(2 * L * s), int(s + 20));
    } else {
        // Size 0 derives the font from the picture: 1000 columns and 10 bytes give 100. The mark
        // is scaled to the picture further down.
        const int fs = std::max(1, int(float(W) / float(L)));
        mark = textStrip(text, font, fs, 2 * W, fs + 20);
    }
    if (mark.empty()) return cv::Mat();
    int x = 0, y = 0;
    if (position == 2) {
        mark = rotateImage(mark, -45.0f);
        if (s == 0 || mark.cols > W || mark.rows > H) {
            const float mw = float(mark.cols), mh = float(mark.rows);
            int tw, th;
            // Picks the side whose scale factor is nearer 1. An 800 x 800 mark on 1000 x 400 has
            // 1.25 against 0.5, so the width wins and gives 1000 x 1000; the height check below
            // then brings it to 400 x 400.
            if (std::fabs(W / mw - 1.0f) <= std::fabs(H / mw - 1.0f)) {
                tw = W;
                th = int(W / mw * mh);
            } else {
                tw = int(H / mh * mw);
                th = H;
            }
            if (th > H) {
                tw = tw * H / th;
                th = H;
            }
            mark = resized(mark, tw, th);
        }
        // Still needed when the height was chosen, since the width may then exceed W: 800 x 800 on
        // 400 x 1000 grows to 1000 x 1000 and is reduced to 400 x 400 here.
        mark = fitInside(mark, W, H);
        x = (W - mark.cols) / 2;
        y = (H - mark.rows) / 2;
    } else {
        if (s == 0 || mark.cols > W || mark.rows > H) {
            // Stretches to the full width, so position then only moves the mark vertically.
            mark = resized(mark, W, int(float(W) * mark.rows / mark.cols));
            x = 0;
            y = position == 0 ? 0 : (position == 3 ? H - mark.rows : (H - mark.rows) / 2);
        } else {
            x = position == 0 ? 0 : (position == 3 ? W - mark.cols : (W - mark.cols) / 2);
            y = position == 0 ? 0 : (position == 3 ? H - mark.rows : (H - mark.rows) / 2);
        }
        // Full width can make the mark too tall: 500 x 100 on 1000 x 100 becomes 1000 x 200, is
        // cut back to 500 x 100 and centred, whatever the position.
        if (mark.rows > H) {
            mark = resized(mark, int(float(H) * mark.cols / mark.rows), H);
            mark = fitInside(mark, W, H);
            x = (W - mark.cols) / 2;
            y = (H - mark.rows) / 2;
        }
    }
    const cv::Rect where = cv::Rect(x, y, mark.cols, mark.rows) & cv::Rect(0, 0, W, H);
    if (where.empty()) return work;
    cv::Mat region = work(where);
    // Shifts the clipped rectangle into the mark's own coordinates so mask and region line up.
    const cv::Mat mask = mark(where - cv::Point(x, y));
    const float a = clampAlpha(alpha);
    // 0 keeps the half-and-half blend callers use for a faint mark.
    blendColour(region, mask, cv::Scalar(double(b), double(g), double(r)), a == 0.0f ? 0.5 : a);
    return work;
}

namespace {

cv::Mat colourMark(const cv::Mat& m, const cv::Mat& mask, long r, long g, long b, float alpha) {
    // Works on a copy, so m keeps its pixels, unlike in waterMark2. An alpha of 0 selects a 0.3
    // blend.
    cv::Mat copy;
    if (m.channels() == 1)
        cv::cvtColor(m, copy, cv::COLOR_GRAY2BGR);
    else
        copy = m.clone();
    const float a = clampAlpha(alpha);
    blendColour(copy, mask, cv::Scalar(double(b), double(g), double(r)), a == 0.0f ? 0.3 : a);
    return copy;
}

}  // namespace

cv::Mat waterMark1(const cv::Mat& m, const char* text, const char* font, long size, long r, long g, long b,
                   int angle, float alpha, int tile) {
    if (m.channels() != 1 && m.channels() != 3) return m;
    if (!*text) return cv::Mat();
    const cv::Mat mark = marginMark(text, font, size, angle);
    if (mark.empty()) return mark;
    const int W = m.cols, H = m.rows, mw = mark.cols, mh = mark.rows;
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));
    // A mark larger than the picture is shrunk and centred once, even when tiling was asked for.
    if (mw > W || mh > H) {
        const cv::Mat fitted = fitInside(mark, W, H);
        fitted.copyTo(mask(cv::Rect((W - fitted.cols) / 2, (H - fitted.rows) / 2, fitted.cols, fitted.rows)));
    } else if (tile == 1) {
        cv::Mat tiled;
        // The extra row and column cover the remainder: 1000 / 300 + 1 = 4 copies reach 1200.
        // Tiling starts at the top left and the surplus is cut off.
        cv::repeat(mark, H / mh + 1, W / mw + 1, tiled);
        tiled(cv::Rect(0, 0, W, H)).copyTo(mask);
    } else {
        mark.copyTo(mask(cv::Rect((W - mw) / 2, (H - mh) / 2, mw, mh)));
    }
    return colourMark(m, mask, r, g, b, alpha);
}

cv::Mat waterMark(const cv::Mat& m, const char* text, const char* font, long size, int x, int y, long r, long g,
                  long b, int angle, float alpha) {
    if (m.channels() != 1 && m.channels() != 3) return m;
    if (!*text) return cv::Mat();
    const cv::Mat mark = marginMark(text, font, size, angle);
    if (mark.empty()) return mark;
    const int W = m.cols, H = m.rows;
    // (x, y) is the mark's centre. With x = 10 and 100 columns the left edge is -40, so the copy
    // below starts at the mark's column 40.
    const cv::Point topLeft(x - mark.cols / 2, y - mark.rows / 2);
    const cv::Rect where = cv::Rect(topLeft, mark.size()) & cv::Rect(0, 0, W, H);
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));
    // A mark wholly outside leaves the mask black, and the result is an unmarked 3-channel copy.
    if (!where.empty()) mark(where - topLeft).copyTo(mask(where));
    return colourMark(m, mask, r, g, b, alpha);
}

namespace {

cv::Mat withChannels(const cv::Mat& m, int channels) {
    if (m.channels() == channels) return m;
    // Indexed by source, then target channel count; -1 marks a conversion that is not offered and
    // yields an empty matrix.
    static const int codes[5][5] = {{-1, -1, -1, -1, -1},
                                    {-1, -1, -1, cv::COLOR_GRAY2BGR, cv::COLOR_GRAY2BGRA},
                                    {-1, -1, -1, -1, -1},
                                    {-1, cv::COLOR_BGR2GRAY, -1, -1, cv::COLOR_BGR2BGRA},
                                    {-1, cv::COLOR_BGRA2GRAY, -1, cv::COLOR_BGRA2BGR, -1}};
    // The range test comes first so that larger channel counts never index the table.
    const int code = (m.channels() <= 4 && channels <= 4) ? codes[m.channels()][channels] : -1;
    if (code < 0) return cv::Mat();
    cv::Mat out;
    cv::cvtColor(m, out, code);
    return out;
}

}  // namespace

// Alpha is the weight of the picture here, not of the mark: 0.25 keeps a quarter of the picture, 0
// pastes the mark opaquely and 1 leaves the picture as it was.
cv::Mat imageWaterMark(cv::Mat& m, const cv::Mat& markIn, cv::Point centre, float alpha) {
    // Copies headers, not pixels, so the mark lands in the caller's picture unless work is
    // converted below.
    cv::Mat work = m, mark = markIn;
    if (work.channels() != mark.channels()) {
        // A 3-channel mark raises the picture to colour; otherwise the mark is converted to the
        // picture's format.
        if (mark.channels() == 3)
            work = withChannels(m, 3);
        else
            mark = withChannels(markIn, m.channels());
        if (work.empty() || mark.empty()) return cv::Mat();
    }
    const int W = work.cols, H = work.rows;
    // A zero in either coordinate selects the centre for both.
    if (centre.x == 0 || centre.y == 0) centre = cv::Point(W / 2, H / 2);
    // Width first, then height on the reduced mark: 2000 x 1500 on 1000 x 500 becomes 1000 x 750,
    // then 666 x 500.
    if (mark.cols > W) mark = resized(mark, W, mark.rows * W / mark.cols);
    if (mark.rows > H) mark = resized(mark, mark.cols * H / mark.rows, H);
    const cv::Point topLeft(centre.x - mark.cols / 2, centre.y - mark.rows / 2);
    const cv::Rect where = cv::Rect(topLeft, mark.size()) & cv::Rect(0, 0, W, H);
    if (where.empty()) return work;
    cv::Mat region = work(where);
    const cv::Mat part = mark(where - topLeft);
    const float a = clampAlpha(alpha);
    if (a == 0.0f)
        part.copyTo(region);
    else
        cv::addWeighted(region, a, part, 1.0 - a, 0.0, region);
    return work;
}

}  // namespace zvsvc
