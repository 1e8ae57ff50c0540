/*
 * Turns 8-bit grey, BGR or BGRA pictures into one-channel pictures holding just 0 and 255. The
 * combined entry point brings its arguments into range, may first paint strong edges in one flat
 * level, and then picks a threshold table or error diffusion by mode. Grey and colour pictures
 * take separate paths: a colour pixel is reduced to one channel or to luminance, and a pixel
 * strongly coloured in the chosen channel can be forced to white instead. The worker methods check
 * or clamp their own input again, so they can also be called directly. An empty picture gives an
 * empty result.
 */
#include "Halftone.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

// Each entry is the level a pixel must exceed to turn white at that place of the 8 by 8 tile.
// Entry [0][0] is 89, so 90 gives white there and 89 black. The entries run from 15 to 210: a flat
// area of 15 or less comes out solid black, one above 210 solid white.
int HalftoneDarkerPhoto8x8[8][8] = {
    {89, 46, 52, 95, 123, 160, 167, 130},   {40, 15, 21, 58, 154, 198, 204, 173},
    {83, 34, 27, 65, 148, 191, 210, 179},   {108, 77, 71, 102, 117, 142, 185, 136},
    {120, 157, 164, 126, 92, 49, 55, 99},   {151, 195, 201, 170, 43, 18, 24, 61},
    {145, 188, 207, 176, 86, 37, 30, 68},   {114, 139, 182, 133, 111, 80, 74, 105}};
int HalftoneDarkerPhotoText8x8[8][8] = {
    {97, 49, 56, 104, 134, 175, 182, 141},  {42, 15, 22, 63, 169, 216, 223, 189},
    {90, 35, 29, 70, 162, 210, 230, 196},   {117, 83, 76, 111, 128, 155, 203, 148},
    {131, 172, 179, 138, 100, 53, 59, 107}, {165, 213, 220, 186, 46, 18, 25, 66},
    {158, 206, 227, 192, 93, 39, 32, 73},   {124, 152, 199, 145, 121, 87, 80, 114}};
// No entry is higher than its counterpart in HalftoneDarkerPhoto8x8, so at least as many pixels
// turn white. A flat grey of 10 exceeds the entries 1, 8 and 4 here and gives 3 white dots per
// tile, where the darker table gives none.
int HalftoneLighterPhoto8x8[8][8] = {
    {81, 34, 41, 87, 117, 157, 164, 124},   {28, 1, 8, 47, 150, 197, 203, 170},
    {74, 21, 14, 54, 144, 190, 210, 177},   {101, 67, 61, 94, 110, 137, 183, 130},
    {114, 154, 160, 120, 84, 37, 44, 91},   {147, 193, 200, 167, 31, 4, 11, 51},
    {140, 187, 207, 174, 77, 24, 18, 57},   {107, 134, 180, 127, 104, 71, 64, 97}};
int HalftoneLighterPhotoText8x8[8][8] = {
    {108, 63, 69, 115, 144, 183, 189, 150}, {56, 30, 37, 76, 176, 222, 228, 196},
    {102, 50, 43, 82, 170, 215, 235, 202},  {128, 95, 89, 121, 137, 163, 209, 157},
    {141, 180, 186, 147, 111, 66, 72, 118}, {173, 219, 225, 193, 59, 33, 40, 79},
    {167, 212, 232, 199, 105, 53, 46, 85},  {134, 160, 206, 154, 131, 98, 92, 124}};
// Right column minus left column. Only the grey edge filter multiplies by these kernels; the
// colour filter takes the same parameters but computes plain neighbour differences.
double Prewitt3x3Horizontal[3][3] = {{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}};
double Prewitt3x3Vertical[3][3] = {{1, 1, 1}, {0, 0, 0}, {-1, -1, -1}};

namespace {

int normChannel(int c) { return (c < 0 || c > 3) ? 3 : c; }
// Caps the threshold at 40 but sets no lower bound, since droppedOut treats anything below 1 as
// switched off.
int normDropout(int t) { return std::min(t, 40); }

// Weights are in B, G, R order and the sum is truncated: pure red (0, 0, 255) gives 76.245, hence
// 76.
int luminance(const cv::Vec3b& p) {
    const int v = static_cast<int>(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]);
    return std::min(v, 255);
}

// Selected channel exceeds both comparison channels by more than t.
bool droppedOut(const cv::Vec3b& p, int channel, int t) {
    // Luminance (3) has no channel of its own to compare, so dropout never applies to it.
    if (channel > 2 || t < 1) return false;
    const int a = (channel + 1) % 3, b = (channel + 2) % 3;
    // With channel 2 and t = 40, the pixel (100, 90, 150) is dropped because 150 exceeds both 140
    // and 130. With 110 as its first byte it stays, since 150 is not above 150.
    return p[channel] > p[a] + t && p[channel] > p[b] + t;
}

// A BGR picture comes back as a header on the same pixels, so the result must be treated as
// read-only; BGRA gives a new picture without alpha.
cv::Mat asBgr(const cv::Mat& m) {
    if (m.type() == CV_8UC3) return m;
    if (m.type() == CV_8UC4) {
        cv::Mat out;
        cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
        return out;
    }
    throw std::invalid_argument("halftone: 8-bit grey, BGR or BGRA picture expected");
}

void requireGrey(const cv::Mat& m) {
    if (m.type() != CV_8UC1) throw std::invalid_argument("halftone: 8-bit grey picture expected");
}

}  // namespace

cv::Mat Halftone::ConvertTo1BitHalftone(cv::Mat picture, int channel, int mode, int edgeLevel,
                                        int dropoutThreshold) {
    if (picture.empty()) return cv::Mat();
    channel = normChannel(channel);
    dropoutThreshold = normDropout(dropoutThreshold);
    edgeLevel = std::max(0, std::min(255, edgeLevel));
    // Decided by channel count alone. A one-channel picture of another depth gets past this point
    // and is refused by requireGrey in whichever grey method runs next.
    const bool grey = picture.channels() == 1;
    if (!grey) picture = asBgr(picture);

    if (edgeLevel > 0) {
        picture = grey ? EdgeEnhanceConvolutionFilterWithGray(picture, Prewitt3x3Horizontal, Prewitt3x3Vertical,
                                                              edgeLevel)
                       : EdgeEnhanceConvolutionFilter(picture, channel, Prewitt3x3Horizontal, Prewitt3x3Vertical,
                                                      edgeLevel, dropoutThreshold);
        // Once edges are painted, the table step runs without dropout; the threshold then only
        // decides which pixels the edge filter leaves unpainted.
        dropoutThreshold = 0;
    }
    // Serves mode 0 and every mode not listed below.
    int(*table)[8] = HalftoneDarkerPhoto8x8;
    switch (mode) {
    case 1: table = HalftoneDarkerPhotoText8x8; break;
    case 2: table = HalftoneLighterPhoto8x8; break;
    case 3: table = HalftoneLighterPhotoText8x8; break;
    case 4:
        // Error diffusion uses up the pixels it is given: the edge filter's copy if edges were
        // painted, otherwise the caller's own. Colour pictures in mode 4 are dithered with the
        // same table as mode 3.
        if (grey) return GrayConvertTo1BitWithErrorDiffusion(picture);
        table = HalftoneLighterPhotoText8x8;
        break;
    default: break;
    }
    return grey ? GrayConvertTo1BitWithHalfTone8x8(picture, table)
                : ColorConvertTo1BitWithHalfTone8x8(picture, channel, table, dropoutThreshold);
}

cv::Mat Halftone::GrayConvertTo1BitWithHalfTone8x8(const cv::Mat& grey, int (*table)[8]) {
    if (grey.empty()) return cv::Mat();
    requireGrey(grey);
    cv::Mat out(grey.size(), CV_8UC1);
    // Walks tile by tile. Tiles start at multiples of 8, so y & 7 and x & 7 are the position
    // inside the tile, and std::min trims the tiles at the right and bottom borders.
    for (int ty = 0; ty < grey.rows; ty += 8)
        for (int tx = 0; tx < grey.cols; tx += 8)
            for (int y = ty; y < std::min(ty + 8, grey.rows); ++y) {
                const uchar* in = grey.ptr<uchar>(y);
                uchar* o = out.ptr<uchar>(y);
                for (int x = tx; x < std::min(tx + 8, grey.cols); ++x)
                    o[x] = in[x] > table[y & 7][x & 7] ? 255 : 0;
            }
    return out;
}

cv::Mat Halftone::ColorConvertTo1BitWithHalfTone8x8(const cv::Mat& picture, int channel, int (*table)[8],
                                                    int dropoutThreshold) {
    if (picture.empty()) return cv::Mat();
    const cv::Mat bgr = asBgr(picture);
    channel = normChannel(channel);
    dropoutThreshold = normDropout(dropoutThreshold);
    cv::Mat out(bgr.size(), CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            // Dropped pixels turn white without consulting the table, which makes marks in the
            // chosen colour vanish into the paper.
            if (droppedOut(in[x], channel, dropoutThreshold)) {
                o[x] = 255;
                continue;
            }
            const int v = channel == 3 ? luminance(in[x]) : in[x][channel];
            o[x] = v > table[y & 7][x & 7] ? 255 : 0;
        }
    }
    return out;
}

namespace {

// Adds an error share to a byte, clamped to 0..255.
inline void spread(uchar& px, int share) { px = cv::saturate_cast<uchar>(px + share); }

}  // namespace

// The Mat parameter shares its pixels with the caller's, and the errors are added to them, so the
// input does not keep its values. Pass a clone if it is needed afterwards.
cv::Mat Halftone::GrayConvertTo1BitWithErrorDiffusion(cv::Mat grey) {
    if (grey.empty()) return cv::Mat();
    requireGrey(grey);
    cv::Mat out(grey.size(), CV_8UC1);
    const int w = grey.cols, h = grey.rows;
    for (int y = 0; y < h; ++y) {
        uchar* row = grey.ptr<uchar>(y);
        // The last row has nothing below it; the shares meant for there are discarded, as are
        // those past the left and right borders.
        uchar* below = y + 1 < h ? grey.ptr<uchar>(y + 1) : nullptr;
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            const int p = row[x];
            const int v = p > 128 ? 255 : 0;
            o[x] = static_cast<uchar>(v);
            // A pixel of 100 becomes black with e = 100, which passes on 43 right, 18 below left,
            // 31 below and 6 below right. Integer division rounds towards zero, so 2 of the 100
            // are lost here. The scan order matters: shares go only to pixels not yet visited.
            const int e = p - v;
            if (x + 1 < w) spread(row[x + 1], e * 7 / 16);
            if (below) {
                if (x > 0) spread(below[x - 1], e * 3 / 16);
                spread(below[x], e * 5 / 16);
                if (x + 1 < w) spread(below[x + 1], e * 1 / 16);
            }
        }
    }
    return out;
}

cv::Mat Halftone::ColorConvertTo1BitWithErrorDiffusion(const cv::Mat& picture, int channel, int dropoutThreshold) {
    if (picture.empty()) return cv::Mat();
    if (picture.type() != CV_8UC3) throw std::invalid_argument("halftone: 8-bit BGR picture expected");
    // Copying a Mat copies the header only, so the errors land in the caller's pixels despite the
    // const reference.
    cv::Mat img = picture;  // worked in place
    channel = normChannel(channel);
    dropoutThreshold = normDropout(dropoutThreshold);
    cv::Mat out(img.size(), CV_8UC1);
    const int w = img.cols, h = img.rows;
    // Adds a share to one neighbour. No test for a negative y is needed, because targets lie in
    // the current row or the next.
    auto give = [&](int x, int y, int share) {
        if (x < 0 || x >= w || y >= h) return;
        cv::Vec3b& q = img.at<cv::Vec3b>(y, x);
        // Storing the sum in all three bytes turns the neighbour grey, so that its luminance
        // carries the error when the scan reaches it.
        if (channel == 3) {
            const uchar v = cv::saturate_cast<uchar>(luminance(q) + share);
            // A dropped neighbour is pinned at 255 rather than darkened, which could otherwise
            // lift it out of the dropout condition and let it print black.
            q = cv::Vec3b(v, v, v);
        } else if (droppedOut(q, channel, dropoutThreshold)) {
            q[channel] = 255;
        } else {
            spread(q[channel], share);
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const cv::Vec3b& p = img.at<cv::Vec3b>(y, x);
            int value, v;
            if (channel == 3) {
                value = luminance(p);
                v = value > 128 ? 255 : 0;
            } else {
                value = p[channel];
                v = (droppedOut(p, channel, dropoutThreshold) || value > 128) ? 255 : 0;
            }
            out.at<uchar>(y, x) = static_cast<uchar>(v);
            // A dropped pixel spreads its error too, measured against the white it was given.
            const int e = value - v;
            give(x + 1, y, e * 7 / 16);
            give(x - 1, y + 1, e * 3 / 16);
            give(x, y + 1, e * 5 / 16);
            give(x + 1, y + 1, e * 1 / 16);
        }
    }
    return out;
}

cv::Mat Halftone::EdgeEnhanceConvolutionFilter(const cv::Mat& picture, int channel, double (*)[3], double (*)[3],
                                               int edgeLevel, int dropoutThreshold) {
    if (picture.empty()) return cv::Mat();
    const cv::Mat bgr = asBgr(picture);
    channel = normChannel(channel);
    dropoutThreshold = normDropout(dropoutThreshold);
    const uchar level = cv::saturate_cast<uchar>(edgeLevel);
    // Results go to a clone while differences are read from the unpainted picture, so a painted
    // pixel cannot create further edges beside it. The one-pixel border is never visited and keeps
    // its values.
    cv::Mat out = bgr.clone();
    static const double wt[3] = {0.114, 0.587, 0.299};
    for (int y = 1; y + 1 < bgr.rows; ++y) {
        const cv::Vec3b* up = bgr.ptr<cv::Vec3b>(y - 1);
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        const cv::Vec3b* down = bgr.ptr<cv::Vec3b>(y + 1);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        for (int x = 1; x + 1 < bgr.cols; ++x) {
            double gx = 0, gy = 0;
            if (channel == 3) {
                for (int c = 0; c < 3; ++c) {
                    gx += wt[c] * (row[x - 1][c] - row[x + 1][c]);
                    gy += wt[c] * (up[x][c] - down[x][c]);
                }
            } else if (!(dropoutThreshold > 0 && droppedOut(row[x], channel, dropoutThreshold))) {
                gx = row[x - 1][channel] - row[x + 1][channel];
                gy = up[x][channel] - down[x][channel];
            }
            // A difference of more than 50 between opposite neighbours marks an edge: 200 on the
            // left and 120 on the right gives 80, and the pixel takes the edge level in all three
            // bytes.
            if (gx > 50 || gx < -50 || gy > 50 || gy < -50) o[x] = cv::Vec3b(level, level, level);
        }
    }
    return out;
}

cv::Mat Halftone::EdgeEnhanceConvolutionFilterWithGray(const cv::Mat& grey, double (*horizontal)[3],
                                                       double (*vertical)[3], int edgeLevel) {
    if (grey.empty()) return cv::Mat();
    requireGrey(grey);
    const uchar level = cv::saturate_cast<uchar>(edgeLevel);
    cv::Mat out = grey.clone();
    for (int y = 1; y + 1 < grey.rows; ++y) {
        uchar* o = out.ptr<uchar>(y);
        for (int x = 1; x + 1 < grey.cols; ++x) {
            double gx = 0, gy = 0;
            for (int r = 0; r < 3; ++r) {
                const uchar* in = grey.ptr<uchar>(y - 1 + r);
                for (int c = 0; c < 3; ++c) {
                    gx += horizontal[r][c] * in[x - 1 + c];
                    gy += vertical[r][c] * in[x - 1 + c];
                }
            }
            // Each kernel sums three neighbour pairs, so 150 matches an average difference of 50
            // per pair. Columns of 200 on the left and 120 on the right give -240 and are painted;
            // a step of exactly 50 is not.
            if (gx > 150 || gx < -150 || gy > 150 || gy < -150) o[x] = level;
        }
    }
    return out;
}
