// Column fills of masked pixels: mirrors and repeats of the rows beyond each
// masked run, blends of a fill from above with one from below, and the
// interpolation between the ends of each run.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

namespace {

// A row of one column and the picture's value there, read before the
// column is changed.
struct BoundaryPoint {
    int row;
    int value[3];
};

bool maskFits(const cv::Mat& picture, const cv::Mat& mask) {
    return !mask.empty() && mask.type() == CV_8UC1 && mask.size() == picture.size();
}

using ColumnPoints = std::vector<std::vector<BoundaryPoint>>;

// Boundary points of every column: whenever the mask value changes down a
// column, the row before (row 0 for a change at row 0), with the picture's
// value there. Read row by row, before anything is written.
ColumnPoints collectPoints(const cv::Mat& picture, const cv::Mat& bounds) {
    const int channels = picture.channels();
    ColumnPoints points(picture.cols);
    std::vector<uchar> previous(picture.cols, 0);
    for (int r = 0; r < picture.rows; ++r) {
        const uchar* k = bounds.ptr<uchar>(r);
        const uchar* px = picture.ptr<uchar>(r == 0 ? 0 : r - 1);
        for (int c = 0; c < picture.cols; ++c) {
            if (k[c] == previous[c]) continue;
            BoundaryPoint p{r == 0 ? 0 : r - 1, {0, 0, 0}};
            for (int ch = 0; ch < channels; ++ch) p.value[ch] = px[c * channels + ch];
            points[c].push_back(p);
            previous[c] = k[c];
        }
    }
    return points;
}

uchar weighted(int r, int rk, int rk1, int x, int y) {
    const double span = rk1 - rk;
    const double q1 = (r - rk) / span, q2 = (rk1 - r) / span;
    return static_cast<uchar>(q1 * x + q2 * y);
}

// Fill of each masked run from the rows beyond one of its ends, in place:
// mirror (row r0 + j takes r0 - 1 - j) or repeat (every row takes r0 - 1),
// from above, or the same from below. Rows are taken in fill order, so a
// source row is final when it is read. A pixel whose source lies outside
// the picture keeps its value and is cleared in `sourced` (when given).
void fillRuns(cv::Mat& picture, const cv::Mat& mask, bool fromBelow, bool repeat, cv::Mat* sourced) {
    const int rows = picture.rows, cols = picture.cols;
    const size_t bytes = picture.elemSize();
    const int step = fromBelow ? -1 : 1;
    std::vector<int> start(cols, -1);
    for (int i = 0; i < rows; ++i) {
        const int r = fromBelow ? rows - 1 - i : i;
        const uchar* m = mask.ptr<uchar>(r);
        uchar* row = picture.ptr<uchar>(r);
        for (int c = 0; c < cols; ++c) {
            if (m[c] == 0) {
                start[c] = -1;
                continue;
            }
            if (start[c] < 0) start[c] = r;
            const int r0 = start[c];
            const int source = repeat ? r0 - step : 2 * r0 - step - r;
            if (source < 0 || source >= rows) {
                if (sourced) sourced->ptr<uchar>(r)[c] = 0;
                continue;
            }
            std::copy_n(picture.ptr<uchar>(source) + c * bytes, bytes, row + c * bytes);
        }
    }
}

// Fill sources of the walks: the two blended copies, or none for the
// interpolation between the boundary points.
struct Sources {
    const cv::Mat* below = nullptr;  // X
    const cv::Mat* above = nullptr;  // Y
};

// Fill limit: the last column of the last stretch of more than 10 columns
// with fewer than 30 dark (brightest channel below 80) unmasked pixels.
int fillLimit(const cv::Mat& picture, const cv::Mat& mask) {
    std::vector<cv::Mat> planes;
    cv::split(picture, planes);
    cv::Mat value, dark, counts;
    cv::max(planes[0], planes[1], value);
    cv::max(value, planes[2], value);
    cv::bitwise_and(value < 80, mask == 0, dark);
    cv::reduce(dark / 255, counts, 0, cv::REDUCE_SUM, CV_32S);
    int bright = 0, limit = picture.cols - 1;
    for (int c = 0; c < picture.cols; ++c) {
        bright = counts.at<int>(0, c) < 30 ? bright + 1 : 0;
        if (bright > 10) limit = c;
    }
    return limit;
}

// Colour walk, row by row with each column's place among its points.
void walkColour(cv::Mat& picture, const cv::Mat& fill, const cv::Mat& bounds, const Sources& src) {
    const int rows = picture.rows, cols = picture.cols;
    const ColumnPoints points = collectPoints(picture, bounds);
    std::vector<int> pair(cols, 0);
    for (int r = 0; r < rows; ++r) {
        const uchar* mask = fill.ptr<uchar>(r);
        uchar* row = picture.ptr<uchar>(r);
        const uchar* below = src.below ? src.below->ptr<uchar>(r) : nullptr;
        const uchar* above = src.above ? src.above->ptr<uchar>(r) : nullptr;
        for (int c = 0; c < cols; ++c) {
            const std::vector<BoundaryPoint>& p = points[c];
            if (p.empty()) continue;
            const int n = static_cast<int>(p.size());
            int& k = pair[c];
            const BoundaryPoint& a = p[k];
            const BoundaryPoint& b = p[k + 1 < n ? k + 1 : k];
            const bool m = mask[c] != 0;
            uchar* px = row + 3 * c;
            if (a.row < r && a.row == b.row) {
                if (m)
                    for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uchar>(a.value[ch]);
            } else if (a.row < r && r < b.row) {
                if (m) {
                    for (int ch = 0; ch < 3; ++ch) {
                        const int x = below ? below[3 * c + ch] : b.value[ch];
                        const int y = above ? above[3 * c + ch] : a.value[ch];
                        px[ch] = weighted(r, a.row, b.row, x, y);
                    }
                }
            } else if (r == b.row && k + 1 < n) {
                ++k;
            }
            if (m && c > 0) {
                const uchar* left = px - 3;
                for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uchar>((left[ch] + px[ch]) / 2);
            }
        }
    }
}

// Grey walk: only pixels whose fill mask is exactly 1, strictly between two
// consecutive boundary points.
void walkGrey(cv::Mat& picture, const cv::Mat& fill, const cv::Mat& bounds, const Sources& src) {
    const ColumnPoints points = collectPoints(picture, bounds);
    for (int c = 0; c < picture.cols; ++c) {
        const std::vector<BoundaryPoint>& p = points[c];
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            const BoundaryPoint& a = p[k];
            const BoundaryPoint& b = p[k + 1];
            for (int r = a.row + 1; r < b.row; ++r) {
                if (fill.ptr<uchar>(r)[c] != 1) continue;
                const int x = src.below ? src.below->ptr<uchar>(r)[c] : b.value[0];
                const int y = src.above ? src.above->ptr<uchar>(r)[c] : a.value[0];
                picture.ptr<uchar>(r)[c] = weighted(r, a.row, b.row, x, y);
            }
        }
    }
}

}  // namespace

cv::Mat CimgColorEnhanceW::gimpBlankFillWithMaskW(cv::Mat picture, cv::Mat mask, int mode, bool wholeWidth) {
    if (picture.empty()) return picture;
    const int channels = picture.channels();
    if (picture.depth() != CV_8U || (channels != 1 && channels != 3) || !maskFits(picture, mask)) return picture;

    if (mode == 1 || mode == 2) {
        fillRuns(picture, mask, mode == 2, false, nullptr);
        return picture;
    }

    const bool colour = channels == 3;
    const bool keepEntry = colour && !wholeWidth;
    cv::Mat entry = keepEntry ? picture.clone() : cv::Mat();

    cv::Mat above, below;
    Sources sources;
    if (mode == 3 || mode == 4) {
        above = picture.clone();
        below = picture.clone();
        cv::Mat fromAbove(picture.size(), CV_8UC1, cv::Scalar(255)), fromBelow = fromAbove.clone();
        fillRuns(above, mask, false, mode == 4, &fromAbove);
        fillRuns(below, mask, true, mode == 4, &fromBelow);
        // A side without a source takes the other side's fill alone.
        below.copyTo(above, fromBelow & ~fromAbove);
        above.copyTo(below, fromAbove & ~fromBelow);
        sources.above = &above;
        sources.below = &below;
    }

    if (!colour) {
        walkGrey(picture, mask, mask, sources);
        return picture;
    }
    const int limit = fillLimit(picture, mask);
    walkColour(picture, mask, mask, sources);
    if (!keepEntry) return picture;
    if (limit > 0) picture.colRange(0, limit).copyTo(entry.colRange(0, limit));
    return entry;
}

cv::Mat CimgColorEnhanceW::gimpBlankFillWithMaskW1(cv::Mat picture, cv::Mat fillMask, cv::Mat boundMask, int) {
    if (picture.empty()) return picture;
    if (picture.depth() != CV_8U || !maskFits(picture, fillMask) || !maskFits(picture, boundMask)) return picture;
    if (picture.channels() == 3)
        walkColour(picture, fillMask, boundMask, Sources{});
    else if (picture.channels() == 1)
        walkGrey(picture, fillMask, boundMask, Sources{});
    return picture;
}
