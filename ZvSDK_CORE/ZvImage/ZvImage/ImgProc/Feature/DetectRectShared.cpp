// Corner mappings and the common end of the page detectors.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zvdetect {

namespace {

// Maps quadrilaterals found in the reduced working picture back to full-picture corners, and
// measures edge strength for the page detectors. The two mapping functions here undo the
// reduction, add the region's offset and fill a local array first, so the caller's corners are
// either all written or left untouched. finishDetection closes a search by mapping the found list,
// or by trying the edge-strip fallback when nothing was found. edgeStrength runs one pass over the
// rows, feeding border and inner columns to the same row kernel with different neighbour offsets,
// and forms the means from integer sums.
bool fitsInt(double v)
{
    // Casting a value outside the int range is undefined, so callers test here before they cast.
    // NaN and infinity are refused, and so are INT_MIN and INT_MAX themselves.
    return std::isfinite(v) && v > static_cast<double>(INT_MIN) && v < static_cast<double>(INT_MAX);
}

}  // namespace

bool searchable(const cv::Mat& img, bool colourOnly)
{
    if (img.empty() || img.depth() != CV_8U)
        return false;
    const int ch = img.channels();
    return ch == 3 || ch == 4 || (ch == 1 && !colourOnly);
}

bool mapCornersFree(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, cv::Point* out)
{
    // The negated comparison refuses a NaN scale as well as zero and negative ones.
    if (l.size() < 4 || !(scale > 0.f))
        return false;
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i) {
        const float fx = l[i].x / scale + static_cast<float>(roi.x);
        const float fy = l[i].y / scale + static_cast<float>(roi.y);
        if (!fitsInt(fx) || !fitsInt(fy))
            return false;
        // The fraction is dropped toward zero: x = 100.7 at scale 0.5 with offset 10 gives 211.4,
        // stored as 211.
        mapped[i] = cv::Point(static_cast<int>(fx), static_cast<int>(fy));
    }
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
    return true;
}

bool mapCornersHalf(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, bool clamp,
                    cv::Point* out)
{
    if (l.size() < 4 || !(scale > 0.f))
        return false;
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i) {
        // For p = 99, scale 0.5 and offset 10 this gives 199 + 10 = 209, where mapCornersFree
        // gives 208.
        double x = (static_cast<double>(l[i].x) + 0.5) / scale + roi.x;
        double y = (static_cast<double>(l[i].y) + 0.5) / scale + roi.y;
        // Tested before the clamp, which would turn an infinite coordinate into a border pixel and
        // let it pass as a corner.
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        if (clamp) {
            x = std::min(std::max(x, 0.0), static_cast<double>(W - 1));
            y = std::min(std::max(y, 0.0), static_cast<double>(H - 1));
        }
        if (!fitsInt(x) || !fitsInt(y))
            return false;
        mapped[i] = cv::Point(static_cast<int>(x), static_cast<int>(y));
    }
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
    return true;
}

// A found result passes with its list unchecked and status unchanged; a failure with fewer than
// four points stays a failure.
bool acceptRule(bool found, const std::vector<cv::Point2f>& list, float& status)
{
    if (!found && list.size() >= 4) {
        status = -1.0f;
        return true;
    }
    return found;
}

bool finishDetection(bool found, const std::vector<cv::Point2f>& list, const cv::Mat& working, float& status,
                     float scale, const cv::Rect& roi, int W, int H, cv::Point* corners)
{
    // A found list that is too short or too small ends the search here; the fallback runs only
    // when found is false.
    if (found) {
        if (list.size() < 4 || !sizeCheck(list))
            return false;
        return mapCorners(list, scale, roi, W, H, corners);
    }
    std::vector<cv::Point2f> second;
    // The fallback gets status before the size check, so a value it sets stays even when its
    // corners are then refused.
    if (!edgeStripFallback(working, status, second) || !sizeCheck(second))
        return false;
    return mapCorners(second, scale, roi, W, H, corners);
}

int boxFromOrigin(const cv::RotatedRect& box, std::vector<cv::Point2f>& out)
{
    cv::Point2f p[4];
    box.points(p);
    return fromOrigin(std::vector<cv::Point2f>(p, p + 4), out);
}

namespace {

// Strengths at columns [x0, x1) of one row; l and r give each column's left
// and right neighbour. Returns the row sums through the three totals.
template <bool Axes>
void strengthRow(const uchar* __restrict up, const uchar* __restrict mid, const uchar* __restrict down,
                 uchar* __restrict both, uchar* __restrict ax, uchar* __restrict ay, int x0, int x1, int l0, int r0,
                 unsigned& sumX, unsigned& sumY, unsigned& sumBoth)
{
    // At 255 per pixel a 32-bit row total holds about 16.8 million columns; strengthRows moves it
    // into 64-bit sums after each row.
    unsigned sx0 = 0, sy0 = 0, sb0 = 0;
    for (int x = x0; x < x1; ++x) {
        const int l = x + l0, r = x + r0;
        // 16-bit arithmetic: |dx|, |dy| <= 1020.
        const std::int16_t dx = static_cast<std::int16_t>((up[r] - up[l]) + 2 * (mid[r] - mid[l]) + (down[r] - down[l]));
        const std::int16_t dy =
            static_cast<std::int16_t>((down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]));
        const std::uint16_t sx = std::min<std::uint16_t>(static_cast<std::uint16_t>(dx < 0 ? -dx : dx), 255);
        const std::uint16_t sy = std::min<std::uint16_t>(static_cast<std::uint16_t>(dy < 0 ? -dy : dy), 255);
        // Half the sum, halves rounded to even.
        const std::uint16_t sum = static_cast<std::uint16_t>(sx + sy);
        // Each axis is capped at 255 before adding, so h never exceeds 255. A sum of 261 (130.5)
        // gives 130, and 263 (131.5) gives 132.
        const std::uint16_t h = static_cast<std::uint16_t>((sum >> 1) + (sum & (sum >> 1) & 1));
        both[x] = static_cast<uchar>(h);
        sb0 += h;
        // With Axes false, ax and ay are null, so writes to them must stay inside this test; sumX
        // and sumY then gain nothing.
        if (Axes) {
            ax[x] = static_cast<uchar>(sx);
            ay[x] = static_cast<uchar>(sy);
            sx0 += sx;
            sy0 += sy;
        }
    }
    sumX += sx0;
    sumY += sy0;
    sumBoth += sb0;
}

template <bool Axes>
void strengthRows(const cv::Mat& grey, EdgeStrength& out, std::uint64_t sums[3])
{
    const int W = grey.cols, H = grey.rows;
    for (int y = 0; y < H; ++y) {
        // Row -1 reads row 1 and row H reads row H - 2. A one-row picture reads row 0 three times,
        // which makes dy zero.
        const uchar* up = grey.ptr<uchar>(cv::borderInterpolate(y - 1, H, cv::BORDER_REFLECT_101));
        const uchar* mid = grey.ptr<uchar>(y);
        const uchar* down = grey.ptr<uchar>(cv::borderInterpolate(y + 1, H, cv::BORDER_REFLECT_101));
        uchar* b = out.both.ptr<uchar>(y);
        uchar* ax = Axes ? out.absX.ptr<uchar>(y) : nullptr;
        uchar* ay = Axes ? out.absY.ptr<uchar>(y) : nullptr;
        unsigned sx = 0, sy = 0, sb = 0;
        if (W > 2) {
            // Mirrored border (dcb|abcd|cba): the first column's left
            // neighbour is column 1, the last one's right neighbour W - 2.
            strengthRow<Axes>(up, mid, down, b, ax, ay, 0, 1, 1, 1, sx, sy, sb);
            strengthRow<Axes>(up, mid, down, b, ax, ay, 1, W - 1, -1, 1, sx, sy, sb);
            strengthRow<Axes>(up, mid, down, b, ax, ay, W - 1, W, -1, -1, sx, sy, sb);
        } else {
            // At width 1 or 2 the left and right neighbours are the same column, so dx is zero
            // throughout.
            for (int x = 0; x < W; ++x) {
                const int l = cv::borderInterpolate(x - 1, W, cv::BORDER_REFLECT_101) - x;
                const int r = cv::borderInterpolate(x + 1, W, cv::BORDER_REFLECT_101) - x;
                strengthRow<Axes>(up, mid, down, b, ax, ay, x, x + 1, l, r, sx, sy, sb);
            }
        }
        sums[0] += sx;
        sums[1] += sy;
        sums[2] += sb;
    }
}

}  // namespace

void edgeStrength(const cv::Mat& grey, EdgeStrength& out, bool withAxes)
{
    CV_Assert(grey.type() == CV_8UC1);
    const int W = grey.cols, H = grey.rows;
    out.both.create(H, W, CV_8UC1);
    // Without axes, absX and absY keep whatever an earlier call left in them, and meanX and meanY
    // come out as 0.
    if (withAxes) {
        out.absX.create(H, W, CV_8UC1);
        out.absY.create(H, W, CV_8UC1);
    }
    out.meanX = out.meanY = out.meanBoth = 0;
    // An empty picture leaves the means at 0 and avoids the division by zero below.
    if (W == 0 || H == 0)
        return;
    std::uint64_t sums[3] = {0, 0, 0};
    if (withAxes)
        strengthRows<true>(grey, out, sums);
    else
        strengthRows<false>(grey, out, sums);
    // The cast makes the pixel count a double product, so a large picture cannot overflow int.
    const double scale = 1.0 / (static_cast<double>(W) * H);
    out.meanX = static_cast<double>(sums[0]) * scale;
    out.meanY = static_cast<double>(sums[1]) * scale;
    out.meanBoth = static_cast<double>(sums[2]) * scale;
}

}  // namespace zvdetect
