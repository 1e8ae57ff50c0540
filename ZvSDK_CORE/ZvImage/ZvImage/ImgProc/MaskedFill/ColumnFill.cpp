// Column fills of masked pixels: mirrors and repeats of the rows beyond each
// masked run, blends of a fill from above with one from below, and the
// interpolation between the ends of each run.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <vector>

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

// Boundary points of column c: whenever the mask value changes, the row
// before (row 0 for a change at row 0).
void collectPoints(const cv::Mat& picture, const cv::Mat& bounds, int c, std::vector<BoundaryPoint>& points) {
    points.clear();
    const int channels = picture.channels();
    int previous = 0, previousRow = 0;
    for (int r = 0; r < picture.rows; ++r) {
        const int k = bounds.ptr<uchar>(r)[c];
        if (k != previous) {
            BoundaryPoint p{previousRow, {0, 0, 0}};
            const uchar* px = picture.ptr<uchar>(previousRow) + c * channels;
            for (int ch = 0; ch < channels; ++ch) p.value[ch] = px[ch];
            points.push_back(p);
        }
        previous = k;
        previousRow = r;
    }
}

uchar weighted(int r, int rk, int rk1, int x, int y) {
    const double span = rk1 - rk;
    const double q1 = (r - rk) / span, q2 = (rk1 - r) / span;
    return static_cast<uchar>(q1 * x + q2 * y);
}

// Fill of each masked run from the rows beyond one of its ends, in place:
// mirror (row r0 + j takes r0 - 1 - j) or repeat (every row takes r0 - 1),
// from above, or the same from below. A pixel whose source lies outside the
// picture keeps its value and is cleared in `sourced` (when given).
void fillRuns(cv::Mat& picture, const cv::Mat& mask, bool fromBelow, bool repeat, cv::Mat* sourced) {
    const int rows = picture.rows;
    const size_t bytes = picture.elemSize();
    const int step = fromBelow ? -1 : 1;
    for (int c = 0; c < picture.cols; ++c) {
        int r = fromBelow ? rows - 1 : 0;
        while (r >= 0 && r < rows) {
            if (mask.ptr<uchar>(r)[c] == 0) {
                r += step;
                continue;
            }
            const int r0 = r;
            for (int j = 0; r >= 0 && r < rows && mask.ptr<uchar>(r)[c] != 0; ++j, r += step) {
                const int source = repeat ? r0 - step : r0 - step * (1 + j);
                if (source < 0 || source >= rows) {
                    if (sourced) sourced->ptr<uchar>(r)[c] = 0;
                    continue;
                }
                std::copy_n(picture.ptr<uchar>(source) + c * bytes, bytes, picture.ptr<uchar>(r) + c * bytes);
            }
        }
    }
}

// Fill sources of the walks: the two blended copies, or none for the
// interpolation between the boundary points.
struct Sources {
    const cv::Mat* below = nullptr;  // X
    const cv::Mat* above = nullptr;  // Y
};

// Colour walk of every column; counts the dark unmasked pixels of each
// column and returns the fill limit when asked.
int walkColour(cv::Mat& picture, const cv::Mat& fill, const cv::Mat& bounds, const Sources& src, bool countDark) {
    const int rows = picture.rows, cols = picture.cols;
    std::vector<BoundaryPoint> points;
    int bright = 0, limit = cols - 1;
    for (int c = 0; c < cols; ++c) {
        collectPoints(picture, bounds, c, points);
        if (countDark) {
            int dark = 0;
            for (int r = 0; r < rows; ++r) {
                const uchar* px = picture.ptr<uchar>(r) + 3 * c;
                if (fill.ptr<uchar>(r)[c] == 0 && std::max({px[0], px[1], px[2]}) < 80) ++dark;
            }
            bright = dark < 30 ? bright + 1 : 0;
            if (bright > 10) limit = c;
        }
        if (points.empty()) continue;
        const int n = static_cast<int>(points.size());
        int k = 0;
        for (int r = 0; r < rows; ++r) {
            const bool m = fill.ptr<uchar>(r)[c] != 0;
            const BoundaryPoint& a = points[k];
            const BoundaryPoint& b = points[k + 1 < n ? k + 1 : k];
            uchar* px = picture.ptr<uchar>(r) + 3 * c;
            if (a.row < r && a.row == b.row) {
                if (m)
                    for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uchar>(a.value[ch]);
            } else if (a.row < r && r < b.row) {
                if (m) {
                    for (int ch = 0; ch < 3; ++ch) {
                        const int x = src.below ? src.below->ptr<uchar>(r)[3 * c + ch] : b.value[ch];
                        const int y = src.above ? src.above->ptr<uchar>(r)[3 * c + ch] : a.value[ch];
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
    return limit;
}

// Grey walk: only pixels whose fill mask is exactly 1, strictly between two
// consecutive boundary points.
void walkGrey(cv::Mat& picture, const cv::Mat& fill, const cv::Mat& bounds, const Sources& src) {
    std::vector<BoundaryPoint> points;
    for (int c = 0; c < picture.cols; ++c) {
        collectPoints(picture, bounds, c, points);
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            const BoundaryPoint& a = points[k];
            const BoundaryPoint& b = points[k + 1];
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
    const int limit = walkColour(picture, mask, mask, sources, true);
    if (!keepEntry) return picture;
    if (limit > 0) picture.colRange(0, limit).copyTo(entry.colRange(0, limit));
    return entry;
}

cv::Mat CimgColorEnhanceW::gimpBlankFillWithMaskW1(cv::Mat picture, cv::Mat fillMask, cv::Mat boundMask, int) {
    if (picture.empty()) return picture;
    if (picture.depth() != CV_8U || !maskFits(picture, fillMask) || !maskFits(picture, boundMask)) return picture;
    if (picture.channels() == 3)
        walkColour(picture, fillMask, boundMask, Sources{}, false);
    else if (picture.channels() == 1)
        walkGrey(picture, fillMask, boundMask, Sources{});
    return picture;
}
