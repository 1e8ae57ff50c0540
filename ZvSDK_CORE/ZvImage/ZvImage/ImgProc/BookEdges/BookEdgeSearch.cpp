/*
 * Finds the top and bottom edge of a book page in a mask of edge pixels. The caller halves the
 * picture with workingPicture, which also mirrors a right page so the fold is at the right, and
 * builds the mask with edgeMask. searchEdges keeps the wide components, traces one point per
 * column for each edge, levels intrusions and smooths. It then cuts both curves at the fold and at
 * the outer end, and polyline returns them fold first in full-size, unmirrored coordinates. The
 * flat and smoothed curves share their indices, so no step in between may add or drop points.
 */
#include "BookEdges/BookEdgeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvbook {

namespace {

float dist(cv::Point2f a, cv::Point2f b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Band box and band mask: the union of the page edge mask's components
// wider than w / 20.
struct Band {
    cv::Mat mask;
    // right and bottom lie one past the last column and row of the kept components.
    int left, right, top, bottom;
};

Band band(const cv::Mat& pageEdge) {
    const int w = pageEdge.cols, h = pageEdge.rows;
    // The box starts inside out. If no component is wide enough it stays so, the column loop in
    // searchEdges does not run, and the result is empty.
    Band b{cv::Mat::zeros(pageEdge.size(), CV_8UC1), w, 0, h, 0};
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(pageEdge, labels, stats, centroids, 8, CV_32S);
    std::vector<std::uint8_t> keep(n, 0);
    for (int l = 1; l < n; ++l) {
        const int* s = stats.ptr<int>(l);
        // On a working picture 1000 wide, components up to 50 columns wide are dropped. Label 0,
        // the background, is never marked as kept.
        if (s[cv::CC_STAT_WIDTH] <= w / 20) continue;
        keep[l] = 1;
        b.left = std::min(b.left, s[cv::CC_STAT_LEFT]);
        b.right = std::max(b.right, s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH]);
        b.top = std::min(b.top, s[cv::CC_STAT_TOP]);
        b.bottom = std::max(b.bottom, s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]);
    }
    for (int y = 0; y < h; ++y) {
        const int* lab = labels.ptr<int>(y);
        std::uint8_t* m = b.mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x)
            if (keep[lab[x]]) m[x] = 255;
    }
    return b;
}

// Index of the point of curve[from, to) nearest to corner, strictly nearer
// than limit; fallback when none is.
int nearest(const Curve& c, int from, int to, cv::Point2f corner, float limit, int fallback) {
    int best = fallback;
    float bestDist = limit;
    for (int i = from; i < to; ++i) {
        const float d = dist(c[i], corner);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// Fold point: the strongest dip (top) or rise (bottom) in the last half.
int foldPoint(const Curve& c, int end, bool top) {
    // Without a candidate the given end is returned. The score is a second difference: heights of
    // 100 at i - 10 and i + 12 and 108 at i + 2 give 16 for the top edge, where y grows downwards.
    // The loop bounds keep all these reads between n / 2 and end.
    int fold = end;
    float best = 0.0f;
    const int n = static_cast<int>(c.size());
    for (int i = n / 2 + 10; i < end - 12; ++i) {
        const float s = top ? 2 * c[i + 2].y - c[i - 10].y - c[i + 12].y : c[i - 10].y + c[i + 12].y - 2 * c[i + 2].y;
        const bool shape = top ? (c[i].y >= c[i - 10].y && c[i].y >= c[i + 10].y)
                               : (c[i].y <= c[i - 10].y && c[i].y <= c[i + 10].y);
        if (s > best && shape) {
            best = s;
            fold = i;
        }
    }
    return fold;
}

// The fold window of one edge: a broken window, or a window rising to a
// peak (top) or falling to a valley (bottom) and back, moves the inner end.
void foldWindow(Curve& smooth, const Curve& flat, int fold, bool top, int& inner) {
    const int n = static_cast<int>(flat.size());
    // hi stops at n - 2 because the loops read a + 1.
    const int lo = std::max(0, fold - 10), hi = std::min(n - 2, fold + 10);
    if (lo > hi) return;
    bool broken = false;
    for (int a = lo; a <= hi; ++a)
        if (std::fabs(flat[a + 1].y - flat[a].y) > 2) {
            inner = a;
            broken = true;
            break;
        }
    int extreme = lo;
    // Puts the unsmoothed heights back, since smoothing rounds off the fold; this happens for a
    // broken window too. On equal heights the last one becomes the extreme.
    for (int a = lo; a <= hi; ++a) {
        smooth[a] = flat[a];
        if (top ? flat[a].y >= flat[extreme].y : flat[a].y <= flat[extreme].y) extreme = a;
    }
    if (broken) return;
    // One step against the expected direction leaves inner at the value the caller set. Top
    // heights 50, 52, 54, 53, 51 pass, and inner becomes the index of 54.
    for (int a = lo; a <= hi; ++a) {
        const bool pass = top ? ((a < extreme && flat[a].y <= flat[a + 1].y) || (a >= extreme && flat[a + 1].y <= flat[a].y))
                              : ((a < extreme && flat[a + 1].y <= flat[a].y) || (a >= extreme && flat[a].y <= flat[a + 1].y));
        if (!pass) return;
    }
    inner = extreme;
}

// Outer end: where the edge bends away from the page, searched from the
// middle towards the start; break is where the curve jumps.
void outerEnd(const Curve& c, int start, int inner, bool top, int& outer, int& brk) {
    outer = brk = start;
    float best = 0.0f;
    // Starts 24 points short of the middle and stops 20 after start, so i + 24 and i - 20 stay
    // between the two ends. With fewer than 90 points from start to inner the loop does not run
    // and both results stay at start.
    for (int i = start + (inner - start) / 2 - 24; i > start + 20; --i) {
        // A height step above 5 or a gap of more than 10 columns ends the search. At i = 100 a
        // jump between points 80 and 81 gives brk = 81; a bend found earlier is kept as the outer
        // end.
        if (std::fabs(c[i - 20].y - c[i - 19].y) > 5 || std::fabs(c[i - 20].x - c[i - 19].x) > 10) {
            brk = i - 19;
            if (outer == start) outer = brk;
            return;
        }
        const float score = top ? c[i - 20].y - 2 * c[i + 1].y + c[i + 24].y : 2 * c[i + 1].y - c[i - 20].y - c[i + 24].y;
        // The edge must turn towards the page's middle going outwards, and more steeply than on
        // the inner side. Top heights 110, 106, 100 and 99 at i - 20, i - 15, i and i + 20 pass: 6
        // > 4, 4 > 2 and 10 - 1 > 3.
        const bool bends = top ? (c[i - 15].y - c[i].y > 4 && c[i - 20].y - c[i - 15].y > 2 &&
                                  (c[i - 20].y - c[i].y) - (c[i].y - c[i + 20].y) > 3)
                               : (c[i].y - c[i - 15].y > 4 && c[i - 15].y - c[i - 20].y > 2 &&
                                  (c[i].y - c[i - 20].y) - (c[i + 20].y - c[i].y) > 3);
        if (score > best && bends) {
            best = score;
            outer = i;
        }
    }
}

Curve polyline(const Curve& c, int inner, int outer, int side, int w) {
    Curve out;
    inner = std::min(inner, static_cast<int>(c.size()) - 1);
    outer = std::max(outer, 0);
    // Runs from the fold outwards and gives an empty line if inner lies before outer. Doubling
    // undoes the halving: with w = 500 and side 1, x = 100 becomes 399 and then 798.
    for (int i = inner; i >= outer; --i) {
        cv::Point2f p = c[i];
        if (side == 1) p.x = static_cast<float>(w - 1) - p.x;  // the column's own mirror
        out.emplace_back(p.x * 2, p.y * 2);
    }
    return out;
}

}  // namespace

cv::Mat workingPicture(const cv::Mat& picture, int side) {
    if (picture.empty()) return cv::Mat();
    cv::Mat half;
    cv::resize(picture, half, cv::Size(picture.cols / 2, picture.rows / 2), 0, 0, cv::INTER_LINEAR);
    cv::Mat work;
    if (side == 1)
        cv::flip(half, work, 1);
    else
        work = half.clone();
    return work;
}

cv::Mat edgeMask(const cv::Mat& grey) {
    cv::Mat mean;
    // Compares each pixel with the mean of the 20 rows around it in its own column. A grey of 200
    // scales to 170, so it is marked beside a dark background with a mean of 160, but not inside
    // an even area with a mean of 200.
    cv::blur(grey, mean, cv::Size(1, 20), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat scaled = grey * 0.8500000238418579;
    return scaled > mean;
}

void flattenIntrusions(Curve& curve, bool top) {
    // Tests read this untouched copy while results go into curve, so levelled points do not affect
    // later tests.
    const Curve c = curve;
    const int n = static_cast<int>(c.size());
    // Only about the first two thirds are treated, which leaves the fold end alone: 300 points
    // give L = 199.
    const int L = 2 * (n / 3) - 1;
    int i = 5;
    while (i < L) {
        if (!(std::fabs(c[i - 5].y - c[i].y) < 2)) {
            ++i;
            continue;
        }
        const int a = i;
        int k = 1;
        bool undo = false;
        // Points more than 1 pixel further in than the base take its height: top heights 40, 47,
        // 48, 46, 40 become 40 throughout. A run that reaches L or passes 200 points is no small
        // intrusion and is restored.
        while (true) {
            if (a + k >= L) {
                undo = true;
                break;
            }
            const float d = c[a + k].y - c[a].y;
            if (top ? d <= 1 : d >= -1) break;
            curve[a + k].y = c[a].y;
            ++k;
            if (k > 200) {
                undo = true;
                break;
            }
        }
        if (undo)
            for (int j = a + 1; j <= a + k - 1 && j < n; ++j) curve[j] = c[j];
        i = a + k;
    }
}

Curve trimmedSmooth(const Curve& flat) {
    Curve out = flat;
    const int n = static_cast<int>(flat.size());
    std::vector<cv::Point2f> window(10);
    // Averages the middle six of ten sorted neighbours, so single outliers have little effect. The
    // first and last five points keep their heights, and the length stays the same.
    for (int i = 5; i < n - 5; ++i) {
        std::copy(flat.begin() + (i - 5), flat.begin() + (i + 5), window.begin());
        std::sort(window.begin(), window.end(), pointYSortAes);
        float sum = 0.0f;
        for (int k = 2; k <= 7; ++k) sum += window[k].y;
        out[i].y = sum / 6;
    }
    return out;
}

std::vector<Curve> searchEdges(const cv::Mat& pageEdgeMask, int side, bool strictSizeTest) {
    const int w = pageEdgeMask.cols, h = pageEdgeMask.rows;
    const Band b = band(pageEdgeMask);

    // Trace each column from the band box's edges towards its middle row.
    const int middle = (b.top + b.bottom) / 2;
    Curve T, B;
    for (int x = b.left; x < b.right; ++x) {
        // Stores the row just above the first mask pixel, so a hit in row 41 gives y = 40. A
        // column without a hit adds no point; an index is therefore not a column offset.
        for (int y = b.top; y < middle - 3; ++y)
            if (y + 1 < h && b.mask.at<std::uint8_t>(y + 1, x) > 200) {
                T.emplace_back(static_cast<float>(x), static_cast<float>(y));
                break;
            }
        for (int y = b.bottom; y > middle + 3; --y)
            if (y - 1 >= 0 && y - 1 < h && b.mask.at<std::uint8_t>(y - 1, x) > 200) {
                B.emplace_back(static_cast<float>(x), static_cast<float>(y));
                break;
            }
    }
    flattenIntrusions(T, true);
    flattenIntrusions(B, false);
    const Curve flatT = T, flatB = B;
    T = trimmedSmooth(flatT);
    B = trimmedSmooth(flatB);

    const int nT = static_cast<int>(T.size()), nB = static_cast<int>(B.size());
    if (nB < 50 || nT < 50) return {};
    // With 400 bottom points, fewer than 200 top points are rejected.
    if (strictSizeTest && (nT < nB / 2 || nB < nT / 2)) return {};

    const float fh = static_cast<float>(h);
    const int eT = nearest(T, nT / 2, nT, cv::Point2f(static_cast<float>(w - 1), 0), fh, nT - 1);
    const int eB = nearest(B, nB / 2, nB, cv::Point2f(static_cast<float>(w - 1), fh - 1), fh, nB - 1);
    const int fT = foldPoint(T, eT, true), fB = foldPoint(B, eB, false);

    int cT = nT - 1, cB = nB - 1;
    float near = fh;
    // Takes the closest pair of top and bottom points around the two folds, at most 22 by 22
    // distances; the last pair wins a tie. foldWindow may still move either end.
    for (int a = std::max(0, fT - 10); a <= std::min(nT - 1, fT + 11); ++a)
        for (int c = std::max(0, fB - 10); c <= std::min(nB - 1, fB + 11); ++c) {
            const float d = dist(flatT[a], flatB[c]);
            if (d <= near) {
                cT = a;
                cB = c;
                near = d;
            }
        }
    foldWindow(T, flatT, fT, true, cT);
    foldWindow(B, flatB, fB, false, cB);
    // An edge that stops more than about 10 columns short of the fold-side border ends at its
    // point nearest the corner instead.
    if (T.back().x < w - 10) cT = eT;
    if (B.back().x < w - 10) cB = eB;
    if (cT < 0 || cT >= nT) cT = eT;
    if (cB < 0 || cB >= nB) cB = eB;

    const int sT = nearest(T, 0, nT / 2, cv::Point2f(0, 0), fh, 0);
    const int sB = nearest(B, 0, nB / 2, cv::Point2f(0, fh - 1), fh, 0);
    int kT, jT, kB, jB;
    outerEnd(T, sT, cT, true, kT, jT);
    outerEnd(B, sB, cB, false, kB, jB);

    // Balance two edges whose cut lengths disagree.
    const int rT = kT - jT, rB = kB - jB, lT = cT - kT, lB = cB - kB, L = std::min(lT, lB);
    // Acts only if the parts cut off differ by more than 20 points, the lengths by more than 25,
    // and the shorter exceeds w / 10. With cT = 900, kT = 300, jT = 200, cB = 900 and kB = jB =
    // 220, the top is shorter and lost 100 points after its break, so kB becomes 320.
    if (std::abs(rT - rB) > 20 && std::abs(lT - lB) > 25 && L > w / 10) {
        const int dx = static_cast<int>(std::fabs(B[cB].x - T[cT].x));
        if (kT == cT - L) {
            if (jB == kB && jT < kT - 25)
                kB = jB + (kT - jT);
            else
                kB = cB - L - std::min(20, dx);
        }
        if (kB == cB - L) {
            if (jT == kT && jB < kB - 25)
                kT = jT + (kB - jB);
            else
                kT = cT - L - std::min(20, dx);
        }
    }
    return {polyline(T, cT, kT, side, w), polyline(B, cB, kB, side, w)};
}

}  // namespace zvbook
