/*
 * Brightens and levels 8-bit pictures, mostly by building a 256-entry table from measured
 * thresholds or percentiles and sending pixels through it. The two histogram routines edit raw
 * rows in place, and the matrix methods split a picture into planes, call them with a threshold
 * for each plane and merge the result. The document path separates paper from ink once for the
 * whole page, then levels it tile by tile through AdjustLevelAuto2. The background path has two
 * modes: dividing by a local mean, or applying S-shaped curves measured on a reduced and possibly
 * cropped copy. Nothing is kept between calls.
 */
#include "AutoLevel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "DetectEdge.h"
#include "Feature/DetectRectByContours.h"
#include "Geometry/Rotate.h"
#include "Levels/DocumentBackgroundSeparation.h"
#include "Levels/LevelMath.h"
#include "Threshold/AdaptiveThreshold.h"

namespace {

// (v - black) * 255 / (white - black), rounded half up and clamped; a pair
// without width (white <= black) gives a step at black.
void stretchTable(int black, int white, unsigned char* table)
{
    // Without this branch the factor would divide by zero or turn negative.
    if (white <= black) {
        for (int v = 0; v < 256; ++v)
            table[v] = v <= black ? 0 : 255;
        return;
    }
    const float factor = 255.0f / static_cast<float>(white - black);
    for (int v = 0; v < 256; ++v) {
        // With black 50 and white 152 the factor is 2.5: level 61 gives 27.5 and becomes 28, while
        // level 60 gives exactly 25.
        const double scaled = static_cast<double>(static_cast<float>(v - black) * factor) + 0.5;
        table[v] = static_cast<unsigned char>(CheckValue(static_cast<int>(scaled)));
    }
}

int optimalThreshold(const cv::Mat& plane) { return CAdaptiveThreshold::OptimalThreshold(plane, 0, nullptr); }

}  // namespace

// Stretches black..white to 0..255 in place, after limiting the pair to lowBlack and highWhite.
// True also covers calls that change nothing, such as a pair that is already 0 and 255 or a bit
// count other than 8 or 24.
bool CAutoLevel::StrechHistogram(unsigned char* data, int width, int height, int bitCount,
                                 int step, int black, int white, int lowBlack, int highWhite)
{
    if (!data)
        return false;
    if (white > highWhite)
        white = highWhite;
    if (black < lowBlack)
        black = lowBlack;
    // A threshold at or below the black point moves black to 0: the pair 50 and 40 stretches 0..40
    // instead.
    if (white <= black)
        black = 0;
    if (white == 255 && black == 0)
        return true;
    if (bitCount != 24 && bitCount != 8)
        return true;
    // The factor below divides by (white - black).
    if (white <= 0 || white <= black)
        return false;
    const int channels = bitCount / 8;
    // A step shorter than a row would make rows overlap, and samples would pass through the table
    // twice.
    if (width <= 0 || height <= 0 || step < width * channels)
        return false;

    unsigned char table[256];
    stretchTable(black, white, table);
    for (int r = 0; r < height; ++r) {
        // The 64-bit product keeps the offset from overflowing: 40000 rows of 60000 bytes exceed
        // the int range.
        unsigned char* p = data + static_cast<long long>(r) * step;
        for (int i = 0; i < width * channels; ++i)
            p[i] = table[p[i]];
    }
    return true;
}

bool CAutoLevel::AdjustLevelAuto(cv::Mat src, cv::Mat& dst)
{
    if (src.empty() || src.depth() != CV_8U)
        return false;
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    // Only the first three planes are stretched; a fourth, such as alpha, is merged back
    // unchanged. split() copies, so src keeps its pixels.
    for (size_t i = 0; i < planes.size() && i < 3; ++i) {
        cv::Mat& p = planes[i];
        // A threshold at or below 0 is refused by the stretch: the plane stays.
        StrechHistogram(p.data, p.cols, p.rows, 8, static_cast<int>(p.step), 50, optimalThreshold(p), 0, 255);
    }
    cv::merge(planes, dst);
    return true;
}

// Reads two levels at given shares of the samples, where a ratio of 0.5 on 1000 samples asks for
// position 500.
bool CAutoLevel::findMaxValueofImage(cv::Mat plane, int& first, int& second, float firstRatio, float secondRatio)
{
    if (plane.empty() || plane.depth() != CV_8U)
        return false;
    const double n = static_cast<double>(plane.rows) * plane.cols;
    const cv::Mat copy = zvlevels::reducedCopy(plane, 1000000.0 / n);
    long long hist[256];
    zvlevels::countLevels(copy, hist);
    const long long size = static_cast<long long>(copy.total()) * copy.channels();
    auto index = [size](float ratio) {
        const float k = static_cast<float>(size) * ratio;
        // Written as a negation so that NaN goes to position 0 along with negative ratios.
        if (!(k >= 0.0f))
            return 0LL;
        // The cap at 1e18 keeps the cast within long long, and size - 1 holds a ratio of 1 on the
        // last sample.
        return std::min(size - 1, static_cast<long long>(std::min(k, 1e18f)));
    };
    first = zvlevels::sampleAt(hist, index(firstRatio));
    second = zvlevels::sampleAt(hist, index(secondRatio));
    return true;
}

// Measures levels on a sample of the picture, then maps every channel through one shared table, so
// the channels are not balanced against each other. On refused input dst is emptied, whereas
// AdjustLevelAuto leaves it alone.
bool CAutoLevel::AdjustLevelAutoVesk(cv::Mat src, cv::Mat& dst, int outMax, int outMin, float gainHigh,
                                     float gainLow)
{
    if (src.empty() || src.depth() != CV_8U) {
        dst = cv::Mat();
        return false;
    }
    // The percentiles are read on at most about 1,000,000 samples a plane:
    // reducing the picture once reduces each plane alike.
    const double n = static_cast<double>(src.rows) * src.cols;
    const cv::Mat measured = n > 1000000.0 ? zvlevels::reducedCopy(src, 1000000.0 / n) : src;
    std::vector<cv::Mat> planes;
    // A picture with any other channel count is measured as a single matrix with its channels
    // still interleaved.
    if (measured.channels() == 3)
        cv::split(measured, planes);
    else
        planes.push_back(measured);
    const zvlevels::VeskLevels levels = zvlevels::measureVesk(planes, outMax, outMin, false);
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<unsigned char>(i) =
            cv::saturate_cast<unsigned char>(zvlevels::veskValue(levels, i, gainHigh, gainLow));
    cv::Mat out;
    // A single-channel table serves all channels of src, and the measured copy is not used for
    // output.
    cv::LUT(src, lut, out);
    dst = out;
    return true;
}

// Reports whether at least two of the four edge strips are mainly dark, as when a page lies on a
// dark surface.
bool CAutoLevel::isNeedCut(cv::Mat picture)
{
    if (picture.empty() || picture.depth() != CV_8U)
        return false;
    cv::Mat grey;
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);
    else if (picture.channels() == 4)
        cv::cvtColor(picture, grey, cv::COLOR_RGBA2GRAY);
    else if (picture.channels() == 1)
        grey = picture;
    else
        return false;
    cv::Mat binary;
    cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);

    // Strips are a thirtieth of each side: 3000 rows by 2400 columns give 100 rows and 80 columns.
    const int hb = binary.rows / 30, wb = binary.cols / 30;
    const cv::Rect strips[4] = {cv::Rect(0, 0, binary.cols, hb), cv::Rect(0, binary.rows - hb, binary.cols, hb),
                                cv::Rect(0, 0, wb, binary.rows), cv::Rect(binary.cols - wb, 0, wb, binary.rows)};
    int dark = 0;
    for (const cv::Rect& r : strips) {
        if (r.area() <= 0)
            continue;  // a side shorter than 30 has no strip
        const int bright = cv::countNonZero(binary(r) > 100);
        // A strip that is exactly half bright does not count as dark.
        if (static_cast<float>(bright) / static_cast<float>(r.area()) < 0.5f)
            ++dark;
    }
    return dark >= 2;
}

// Without tables, any channel count is accepted and each plane is divided by its local background.
// With tables, three channels are required and only pixels bright in all of them change.
bool CAutoLevel::backGroundColorProcessing(cv::Mat src, cv::Mat& dst, bool tables)
{
    if (src.empty() || src.depth() != CV_8U)
        return false;

    if (!tables) {
        std::vector<cv::Mat> planes;
        cv::split(src, planes);
        cv::Mat bg, dark, q;  // reused by the planes
        for (size_t i = 0; i < planes.size() && i < 3; ++i) {
            cv::Mat& p = planes[i];
            cv::blur(p, bg, cv::Size(100, 100), cv::Point(-1, -1), cv::BORDER_DEFAULT);
            // Taken before the dark places are overwritten, since it is the value put there.
            const double m = cv::mean(bg)[0];
            cv::compare(p, 50, dark, cv::CMP_LT);
            bg.setTo(cv::Scalar(m), dark);  // dark text does not pull the paper level down
            bg.convertTo(q, CV_8U, 0.9);    // rounded and saturated
            // With a local mean of 200, q is 180: paper at 200 gives 283 and saturates to 255,
            // while ink at 60 becomes 85. Anything from about 90 % of the local mean upwards turns
            // white.
            cv::divide(p, q, p, 255.0);
        }
        cv::merge(planes, dst);
        return true;
    }

    if (src.channels() != 3)
        return false;
    const double n = static_cast<double>(src.rows) * src.cols;
    cv::Mat work = zvlevels::reducedCopy(src, 3000000.0 / n);
    // Cropping to the page keeps a dark surround out of the thresholds. If no rectangle is found
    // or the cut is empty, the whole reduced picture is measured.
    if (isNeedCut(work)) {
        CvPoint corners[4] = {};
        float angle = 0.0f;
        if (CDetectRectByContours::DetectRect(work, angle, corners, cv::Rect(0, 0, 0, 0))) {
            cv::Mat page = Rotate::RotateCut(work, corners);
            if (!page.empty())
                work = page;
        }
    }
    std::vector<cv::Mat> planes;
    cv::split(work, planes);
    work.release();
    const float kNine = 0.9f;
    float t[3];  // B, G, R
    for (int c = 0; c < 3; ++c)
        t[c] = kNine * static_cast<float>(optimalThreshold(planes[c]));
    const float largest = std::max({t[0], t[1], t[2]});
    if (!(largest > 0.0f))
        return true;  // no threshold to scale by: dst stays as it is
    // Scales the channel with the highest threshold to a curve height of 290 and the others in
    // proportion to theirs.
    const float k = 290.0f / largest;

    unsigned char table[3][256];
    bool gate[3][256];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            const float e = static_cast<float>(-(static_cast<float>(i) - t[c]) / 23.0);
            // An S-curve centred on t[c] with a width of 23 levels, raised by 10. For the
            // strongest channel the centre maps to 290 / 2 + 10 = 155, and 46 levels higher the
            // result saturates at 255.
            const double value = static_cast<double>(t[c] * k) / (static_cast<double>(std::pow(2.718f, e)) + 1.0) + 10.0;
            table[c][i] = cv::saturate_cast<unsigned char>(value);
            // With t[c] = 180 only levels above about 162 pass, so darker ink keeps its colour.
            gate[c][i] = static_cast<float>(i) > kNine * t[c];
        }
    }
    // A dst that already matches src in size and type keeps its own pixels, and those are remapped
    // below; otherwise it starts as a copy of src.
    if (dst.size() != src.size() || dst.type() != src.type())
        dst = src.clone();
    for (int r = 0; r < dst.rows; ++r) {
        cv::Vec3b* p = dst.ptr<cv::Vec3b>(r);
        for (int x = 0; x < dst.cols; ++x) {
            cv::Vec3b& px = p[x];
            if (gate[0][px[0]] && gate[1][px[1]] && gate[2][px[2]])
                px = cv::Vec3b(table[0][px[0]], table[1][px[1]], table[2][px[2]]);
        }
    }
    return true;
}

// Turns pixels marked in the mask white and sends the rest through a stretch table, or makes them
// black for 24 bits. Without a mask each pixel counts as paper.
bool CAutoLevel::StrechHistogram2(unsigned char* data, int width, int height, int bitCount, int step, int low,
                                  int high, int lowBlack, int highWhite, unsigned char* mask, int maskStep,
                                  int delta)
{
    if (!data)
        return false;
    // This first pair only decides whether to return early; the table is built from the second.
    // With low 20, high 150 and delta 30 the pairs are 20..120 and 30..180.
    int high1 = high - delta, low1 = low;
    if (high1 > highWhite)
        high1 = highWhite;
    if (low1 < lowBlack)
        low1 = lowBlack;
    if (high1 == 255 && low1 == 0)
        return true;
    int high2 = high + delta, low2 = low + 10;
    if (high2 > highWhite)
        high2 = highWhite;
    if (low2 < lowBlack)
        low2 = lowBlack;
    if (high2 == 255 && low2 == 0)
        return true;
    const int bytes = bitCount / 8;
    if (bytes < 1 || width <= 0 || height <= 0 || step < width * bytes || (mask && maskStep < width))
        return false;

    unsigned char table[256];
    stretchTable(low2, high2, table);
    for (int y = 0; y < height; ++y) {
        unsigned char* p = data + static_cast<long long>(y) * step;
        const unsigned char* m = mask ? mask + static_cast<long long>(y) * maskStep : nullptr;
        for (int x = 0; x < width; ++x, p += bytes) {
            const bool paper = !m || m[x] != 0;
            if (bitCount == 24) {
                const unsigned char v = paper ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            } else {
                p[0] = paper ? 255 : table[p[0]];
            }
        }
    }
    return true;
}

// dst is an input as well: its pixels supply the overall threshold, so it must already hold a
// picture of src's size and type.
bool CAutoLevel::AdjustLevelAuto2(cv::Mat src, cv::Mat& dst, int low, int highCap, cv::Mat paperMask)
{
    if (src.empty() || src.depth() != CV_8U)
        return false;
    if (dst.size() != src.size() || dst.type() != src.type())
        return false;
    if (!paperMask.empty() && (paperMask.size() != src.size() || paperMask.type() != CV_8UC1))
        return false;
    unsigned char* maskData = paperMask.empty() ? nullptr : paperMask.data;
    const int maskStep = static_cast<int>(paperMask.step);

    if (src.channels() == 3) {
        std::vector<cv::Mat> planes;
        cv::split(src, planes);
        const int whole = optimalThreshold(dst);  // 128 for a colour tile
        for (cv::Mat& p : planes) {
            // Averages the overall and the plane's threshold: 128 and 180 give 154, which highCap
            // may then lower.
            int high = static_cast<int>(static_cast<float>(whole) * 0.5f +
                                        static_cast<float>(optimalThreshold(p)) * 0.5f);
            if (high > highCap)
                high = highCap;
            StrechHistogram2(p.data, p.cols, p.rows, 8, static_cast<int>(p.step), low, high, 0, 255, maskData,
                             maskStep, 30);
        }
        // dst already has the right size and type, so merge() writes into its existing buffer.
        // DocumentEnhancement depends on this when it passes a view of the page.
        cv::merge(planes, dst);
    } else {
        // Here dst itself is stretched in place, and src only served for the checks above.
        int t = optimalThreshold(dst);
        if (t > highCap)
            t = highCap;
        StrechHistogram2(dst.data, dst.cols, dst.rows, 8 * dst.channels(), static_cast<int>(dst.step), low, t, 0,
                         255, maskData, maskStep, 30);
    }
    return true;
}

bool CAutoLevel::DocumentEnhancement(cv::Mat src, cv::Mat& dst, int block, int low, int highCap)
{
    // A block below 1 would keep the tile loops from advancing.
    if (src.empty() || src.depth() != CV_8U || block < 1)
        return false;
    cv::Mat out = src.clone();
    // Computed from the whole page before any tile changes, so all tiles share one separation of
    // paper and ink.
    const cv::Mat mask = CDocumentBackgroundSeparation::DocumentBackgroundSeparation(out);
    // The last tile in each direction stops one pixel short of the edge.
    auto extent = [block](int start, int total) { return start + block >= total ? total - start - 1 : block; };
    for (int y = 0; y < out.rows; y += block) {
        const int h = extent(y, out.rows);
        for (int x = 0; x < out.cols; x += block) {
            const int w = extent(x, out.cols);
            // With block 100 and 201 columns the last tile starts at 200 and has width 0. With 250
            // columns it is 49 wide, and column 249 keeps its source pixels.
            if (w <= 0 || h <= 0)
                continue;
            const cv::Rect tile(x, y, w, h);
            cv::Mat view = out(tile);
            // The clone gives a stable source while view writes straight into out. Tile and mask
            // are cut with the same rectangle, so they stay aligned.
            AdjustLevelAuto2(view.clone(), view, low, highCap, mask(tile));
        }
    }
    dst = out;
    return true;
}
