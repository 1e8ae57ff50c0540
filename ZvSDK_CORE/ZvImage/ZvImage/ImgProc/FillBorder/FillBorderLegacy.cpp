// Older border operations: plain page mask, four-sided border fill and the
// fill of fingers reaching into the page from the picture edge.
#include "FillBorder/FillBorder.h"

#include "Threshold/AdaptiveThreshold.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace {

// Turns page outlines into point lists and paints from each point along its row or column to the
// picture edge. FillBorder2 adds a black frame, splits the outline at four corner points, repairs
// and samples the sides, then paints with a colour or from an unpainted copy. FillFinger works
// without a frame on the stretches of outline between points near the edge, and FillFingerContour
// paints each with a mean colour. FillBorder stands apart and only thresholds a mask. Nothing is
// kept between calls, but sides must be sorted before fourLineRepair and colours read before
// painting starts.
constexpr int kFrame = 10;

using Points = std::vector<cv::Point>;

int clampTo(int v, int lo, int hi)
{
    return std::max(lo, std::min(hi, v));
}

// Mirror offset of step k into the page, turning back every `period` steps.
int mirrorOffset(int k, int period)
{
    if (period <= 0)
        return k;
    // With period 3 the steps 0 to 7 give the offsets 0, 1, 2, 3, 2, 1, 0, 1.
    const int t = k % (2 * period);
    return t <= period ? t : 2 * period - t;
}

// One side's best value and its index in the sorted list.
void mainValue(std::vector<int>& list, int& value, int& index)
{
    // Only a multiple of 10 can end a run, and that multiple is the value returned: 11, 12, 13, 20
    // gives 20 at index 3. A list with no multiple of 10 after other values, such as 11, 12, 13 or
    // an empty one, leaves value and index at 0.
    std::sort(list.begin(), list.end(), cmp);
    int run = 0, bestRun = 0;
    value = 0;
    index = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] % 10 != 0) {
            ++run;
        } else if (run > bestRun) {
            bestRun = run;
            value = list[i];
            index = static_cast<int>(i);
            run = 0;
        }
    }
}

// Cuts the leading run of points that lie beyond the mean (beyond(p) true)
// off one end of a side and returns it, followed by the points that carry
// the last cut point's row on toward the picture edge.
Points cutEnd(Points& side, bool fromStart, const std::function<bool(const cv::Point&)>& beyond,
              const std::function<void(const cv::Point&, Points&)>& extend)
{
    Points cut;
    while (!side.empty()) {
        const cv::Point p = fromStart ? side.front() : side.back();
        if (!beyond(p))
            break;
        cut.push_back(p);
        if (fromStart)
            side.erase(side.begin());
        else
            side.pop_back();
    }
    if (!cut.empty()) {
        // Held as a copy because extend appends to cut, which may move the storage a reference
        // would point into.
        const cv::Point q = cut.back();
        extend(q, cut);
    }
    return cut;
}

// Pixel writer of FillBorder2: colour (components 2, 1, 0 into channels 0,
// 1, 2) or a copy of another pixel of the source picture.
struct Painter {
    // Both pictures are held by reference and must outlive the painter. source has to have its own
    // pixels, otherwise a mirrored pixel could be read after it was painted over.
    cv::Mat& img;
    const cv::Mat& source;
    cv::Scalar colour;
    bool mirror;

    void paint(int y, int x, int sy, int sx) const
    {
        if (img.channels() == 1) {
            img.at<uchar>(y, x) = mirror ? source.at<uchar>(sy, sx)
                                         : static_cast<uchar>(static_cast<int>(colour[2]) & 0xFF);
            return;
        }
        cv::Vec3b& d = img.at<cv::Vec3b>(y, x);
        if (mirror) {
            d = source.at<cv::Vec3b>(sy, sx);
            return;
        }
        // Only the low byte is kept, without saturation: 256 becomes 0 and -1 becomes 255.
        d[0] = static_cast<uchar>(static_cast<int>(colour[2]) & 0xFF);
        d[1] = static_cast<uchar>(static_cast<int>(colour[1]) & 0xFF);
        d[2] = static_cast<uchar>(static_cast<int>(colour[0]) & 0xFF);
    }
};

// Samples 15 pixels inside the page for one side's colour.
cv::Scalar sideColour(const cv::Mat& framed, const Points& side, int from, int to, cv::Point shift, cv::Size limit)
{
    // The lists are handed over in channel order 0, 1, 2 and come back as components 2, 1, 0,
    // which is the order Painter expects. An empty range gives a colour of zeros.
    std::vector<int> c0, c1, c2;
    for (int i = from; i < to; ++i) {
        cv::Point p = side[i] + shift;
        if (shift.x > 0)
            p.x = std::min(p.x, limit.width - 1);
        if (shift.x < 0)
            p.x = std::max(p.x, 0);
        if (shift.y > 0)
            p.y = std::min(p.y, limit.height - 1);
        if (shift.y < 0)
            p.y = std::max(p.y, 0);
        p.x = clampTo(p.x, 0, framed.cols - 1);
        p.y = clampTo(p.y, 0, framed.rows - 1);
        if (framed.channels() == 1) {
            const int v = framed.at<uchar>(p);
            c0.push_back(v);
            c1.push_back(v);
            c2.push_back(v);
        } else {
            const cv::Vec3b v = framed.at<cv::Vec3b>(p);
            c0.push_back(v[0]);
            c1.push_back(v[1]);
            c2.push_back(v[2]);
        }
    }
    cv::Scalar colour;
    CFillBorder::findMainColor(c0, c1, c2, colour);
    return colour;
}

}  // namespace

// Lowers the threshold by an amount that depends on its range: 200 gives 50, 150 gives 50 and 100
// gives 10. The result does not rise steadily with t, since 130 gives 40 but 131 gives 31.
int borderMaskThreshold(int t)
{
    if (t >= 181)
        t -= 150;
    else if (t > 0 && t < 131)
        t -= 90;
    else
        t -= 100;
    // Keeps the result at 1 or more, so that pixels of value 0, such as the added frame, stay 0 in
    // the mask. For example 60 becomes -30 and is raised in tens to 10.
    while (t <= 0)
        t += 10;
    return t;
}

bool CFillBorder::FillBorder(cv::Mat picture, cv::Mat& mask)
{
    if (picture.empty() || picture.depth() != CV_8U)
        return false;
    cv::Mat work = picture.clone();
    // Two passes of a 3 by 3 maximum let bright areas grow by two pixels, which closes dark lines
    // up to four pixels wide.
    cv::dilate(work, work, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 2,
               cv::BORDER_CONSTANT);
    cv::Mat framed;
    // Added after the dilation so that brightness cannot spread into the frame. A picture pixel
    // (x, y) is found at (x + 1, y + 1) in the mask.
    cv::copyMakeBorder(work, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat grey;
    if (framed.channels() == 3)
        cv::cvtColor(framed, grey, cv::COLOR_RGB2GRAY);
    else if (framed.channels() == 4)
        cv::cvtColor(framed, grey, cv::COLOR_RGBA2GRAY);
    else if (framed.channels() == 1)
        grey = framed;
    else
        return false;
    const int t = borderMaskThreshold(CAdaptiveThreshold::OptimalThreshold(grey, 0, nullptr));
    cv::threshold(grey, mask, t, 255, cv::THRESH_BINARY);
    return true;
}

// From the framing on, all points are in framed coordinates, kFrame more than in src both ways,
// until the frame is cut off at the end.
bool CFillBorder::FillBorder2(const cv::Mat& src, cv::Mat& dst, int a, int b, int mode, cv::Scalar colour)
{
    if (src.empty() || src.depth() != CV_8U || (src.channels() != 1 && src.channels() != 3))
        return false;
    bool flag = true;
    // The remainder keeps its sign, so -11 means mirror like -1 and 10 means colour like 0. What
    // is then neither -1 nor 0 counts as 1, for example 12, which leaves 2.
    if (std::abs(mode) >= 10) {
        mode %= 10;
        flag = false;
    }
    if (mode != -1 && mode != 0)
        mode = 1;
    const int cols = src.cols, rows = src.rows;
    cv::Mat framed = cv::Mat::zeros(rows + 2 * kFrame, cols + 2 * kFrame, src.type());
    src.copyTo(framed(cv::Rect(kFrame, kFrame, cols, rows)));
    const int W = framed.cols, H = framed.rows;
    cv::Mat bgr;
    if (framed.channels() == 1)
        cv::cvtColor(framed, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = framed;
    cv::Mat pageMask;
    cv::RotatedRect box;
    const Points outline = findMaxContour(bgr, pageMask, box, flag);
    if (outline.empty())
        return false;

    // Corner points: nearest to the picture's four corners, first on ties.
    const cv::Point targets[4] = {{0, 0}, {cols, 0}, {0, rows}, {cols, rows}};  // TL, TR, BL, BR
    int corner[4] = {0, 0, 0, 0}, best[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    for (size_t k = 0; k < outline.size(); ++k)
        for (int c = 0; c < 4; ++c) {
            const float dx = static_cast<float>(outline[k].x - targets[c].x);
            const float dy = static_cast<float>(outline[k].y - targets[c].y);
            // Cutting the distance to whole pixels makes 12.2 and 12.9 equal, and the strict
            // comparison then keeps the point that comes first in the outline.
            const int d = static_cast<int>(std::sqrt(dx * dx + dy * dy));
            if (d < best[c]) {
                best[c] = d;
                corner[c] = static_cast<int>(k);
            }
        }
    const int iTL = corner[0], iTR = corner[1], iBL = corner[2], iBR = corner[3];

    // Sides: from the top-left corner point on, left, bottom, right, top.
    Points held, left, bottom, right, top;
    // The split needs corner indexes that rise along the outline in the order top left, bottom
    // left, bottom right, top right. With iTL = 5 and iBL = 300, points 0 to 4 are held, 5 to 299
    // go to the left side and 300 starts the bottom. The held points close the loop and therefore
    // end up on the top side.
    Points* sides[5] = {&held, &left, &bottom, &right, &top};
    const int ends[4] = {iTL, iBL, iBR, iTR};
    int state = 0;
    for (size_t k = 0; k < outline.size(); ++k) {
        if (state < 4 && static_cast<int>(k) == ends[state])
            ++state;
        sides[state]->push_back(outline[k]);
    }
    top.insert(top.end(), held.begin(), held.end());
    // Each side also receives the corner where it ends, so none is empty and the front() and
    // back() calls below are valid.
    left.push_back(outline[iBL]);
    bottom.push_back(outline[iBR]);
    right.push_back(outline[iTR]);
    top.push_back(outline[iTL]);

    // Top and bottom reach out to the frame.
    {
        // The top side was collected from right to left, so its last point is the left end. The
        // added points make the upward fill cover the columns beside the page too. The bottom side
        // runs the other way, and its ends are swapped accordingly.
        const cv::Point first = top.front(), last = top.back();
        if (last.x >= 10)
            for (int x = last.x - 1; x >= 9; --x)
                top.emplace_back(x, last.y);
        if (W - first.x >= 10)
            for (int x = first.x + 1; x <= W - 8; ++x)
                top.emplace_back(x, first.y);
    }
    {
        const cv::Point first = bottom.front(), last = bottom.back();
        if (first.x >= 10)
            for (int x = first.x; x >= 9; --x)
                bottom.emplace_back(x, first.y + 1);
        if (W - last.x >= 10)
            for (int x = last.x + 1; x <= W - 8; ++x)
                bottom.emplace_back(x, last.y);
    }
    // fourLineRepair takes the front of the left and right lists as their upper end and the back
    // as their lower end, which holds only after sorting by y.
    std::sort(left.begin(), left.end(), cmpY);
    std::sort(right.begin(), right.end(), cmpY);
    std::sort(top.begin(), top.end(), cmpX);
    std::sort(bottom.begin(), bottom.end(), cmpX);
    fourLineRepair(left, right, top, bottom, W);

    const cv::Size limit(cols, rows);
    // Picks the middle third by index, 33 to 66 of 100 points, so that the ends, where points were
    // added beyond the corners, weigh less in the colour.
    auto middle = [](const Points& s, int& from, int& to) {
        const int n = static_cast<int>(s.size());
        from = n / 3;
        to = n - n / 3;
    };
    int tf, tt, bf, bt;
    middle(top, tf, tt);
    middle(bottom, bf, bt);
    // All four colours are read here, before the painting below changes framed.
    const cv::Scalar leftColour = sideColour(framed, left, 0, static_cast<int>(left.size()), {15, 0}, limit);
    const cv::Scalar rightColour = sideColour(framed, right, 0, static_cast<int>(right.size()), {-15, 0}, limit);
    const cv::Scalar topColour = sideColour(framed, top, tf, tt, {0, 15}, limit);
    const cv::Scalar bottomColour = sideColour(framed, bottom, bf, bt, {0, -15}, limit);

    if (top.size() > 10)
        findSingleLine(top, true);
    if (bottom.size() > 10)
        findSingleLine(bottom, true);
    // Interpolating first gives the rows between neighbouring points a point of their own. A row
    // without one would get no fill from this side, as painting goes point by point.
    if (right.size() > 10) {
        correctCurve(right, 1);
        findSingleLine(right, false);
    }
    if (left.size() > 10)
        findSingleLine(left, false);

    // Fill from the picture edge to each side point moved a pixels into the
    // page; the inner end and the mirror source stay inside the picture.
    const cv::Mat source = framed.clone();
    const bool mirror = mode == -1;
    auto painter = [&](const cv::Scalar& measured) {
        return Painter{framed, source, mode == 1 ? measured : colour, mirror};
    };
    const Painter pl = painter(leftColour), pr = painter(rightColour), pt = painter(topColour),
                  pb = painter(bottomColour);
    for (const cv::Point& p : left) {
        if (p.x <= 3 || p.y < 0 || p.y >= H)
            continue;
        // With p.x = 50 and a = 5 the fill starts at 55. Column 54 then copies 56 and column 45
        // copies 65; with b = 8 the source turns back at 63, so column 46 copies 62.
        const int end = clampTo(p.x + a, 0, W - 1);
        for (int x = end; x >= 0; --x)
            pl.paint(p.y, x, p.y, clampTo(end + mirrorOffset(end - x, b), 0, W - 1));
    }
    for (const cv::Point& p : right) {
        if (p.x >= W - 4 || p.y < 0 || p.y >= H)
            continue;
        const int start = clampTo(p.x - a, 0, W - 1);
        for (int x = start; x < W; ++x)
            pr.paint(p.y, x, p.y, clampTo(start - mirrorOffset(x - start, b), 0, W - 1));
    }
    for (const cv::Point& p : top) {
        if (p.y <= 3 || p.x < 0 || p.x >= W)
            continue;
        const int end = clampTo(p.y + a, 0, H - 1);
        for (int y = end; y >= 0; --y)
            pt.paint(y, p.x, clampTo(end + mirrorOffset(end - y, b), 0, H - 1), p.x);
    }
    for (const cv::Point& p : bottom) {
        if (p.y >= H - 4 || p.x < 0 || p.x >= W)
            continue;
        const int start = clampTo(p.y - a, 0, H - 1);
        for (int y = start; y < H; ++y)
            pb.paint(y, p.x, clampTo(start - mirrorOffset(y - start, b), 0, H - 1), p.x);
    }
    // The clone gives dst pixels of its own without the frame. They are not written into its old
    // buffer, so other headers on that buffer do not see the result.
    dst = framed(cv::Rect(kFrame, kFrame, cols, rows)).clone();
    return true;
}

// The three lists are sorted separately and then read at one common index, the largest of the
// three: 4, 7 and 2 give entry 7 of each. If that index does not exist in every list, as with
// empty ones, each list's own value is used.
bool CFillBorder::findMainColor(std::vector<int> first, std::vector<int> second, std::vector<int> third,
                                cv::Scalar& colour)
{
    int v1, v2, v3, i1, i2, i3;
    mainValue(first, v1, i1);
    mainValue(second, v2, i2);
    mainValue(third, v3, i3);
    const size_t idx = static_cast<size_t>(std::max({i1, i2, i3}));
    if (idx < first.size() && idx < second.size() && idx < third.size())
        colour = cv::Scalar(third[idx], second[idx], first[idx], 0);
    else
        colour = cv::Scalar(v3, v2, v1, 0);
    return true;
}

// Points at the ends of the left side that lie right of its mean x belong to the top or bottom,
// and likewise on the right side. With mean 40 and x running 60, 55, 48, 40 from the top, the
// first three move to the top side, followed by points from 47 down to 1 on the last one's row.
void CFillBorder::fourLineRepair(Points& left, Points& right, Points& top, Points& bottom, int width)
{
    if (left.empty() || right.empty())
        return;
    auto meanX = [](const Points& s) {
        long long sum = 0;
        for (const cv::Point& p : s)
            sum += p.x;
        return static_cast<int>(sum / static_cast<long long>(s.size()));
    };
    const int mL = meanX(left), mR = meanX(right);
    auto towardLeft = [](const cv::Point& q, Points& out) {
        if (q.x >= 2)
            for (int x = q.x - 1; x >= 1; --x)
                out.emplace_back(x, q.y);
    };
    auto towardRight = [&](const cv::Point& q, Points& out) {
        if (q.x >= 2)
            for (int k = 1; k < width - mR - 1; ++k)
                out.emplace_back(q.x + k, q.y);
    };
    auto beyondLeft = [&](const cv::Point& p) { return p.x > mL; };
    auto beyondRight = [&](const cv::Point& p) { return p.x < mR; };
    // The lower cut works on what the upper cut left over. The mean is rounded down and never
    // exceeds the largest x, so at least one point of each side stays.
    const Points lTop = cutEnd(left, true, beyondLeft, towardLeft);
    const Points lBottom = cutEnd(left, false, beyondLeft, towardLeft);
    const Points rTop = cutEnd(right, true, beyondRight, towardRight);
    const Points rBottom = cutEnd(right, false, beyondRight, towardRight);
    // The moved points are appended unsorted, so top and bottom are no longer in x order after
    // this call.
    top.insert(top.end(), lTop.begin(), lTop.end());
    bottom.insert(bottom.end(), lBottom.begin(), lBottom.end());
    top.insert(top.end(), rTop.begin(), rTop.end());
    bottom.insert(bottom.end(), rBottom.begin(), rBottom.end());
}

bool CFillBorder::findSingleLine(Points& side, bool horizontal)
{
    if (side.size() < 10)
        return false;
    Points s = side;
    std::sort(s.begin(), s.end(), horizontal ? cmpX : cmpY);
    auto along = [&](const cv::Point& p) { return horizontal ? p.x : p.y; };
    auto across = [&](const cv::Point& p) { return horizontal ? p.y : p.x; };
    // A jump: the side steps 2 or more pixels across between two points.
    std::vector<int> jumps;
    // An entry is the index of the first point after the step: across values 10, 10, 12 record
    // index 2.
    for (size_t k = 1; k < s.size(); ++k)
        if (std::abs(across(s[k]) - across(s[k - 1])) >= 2)
            jumps.push_back(static_cast<int>(k));
    for (size_t j = 1; j < jumps.size(); ++j) {
        const cv::Point p = s[jumps[j - 1]], q = s[jumps[j]];
        // The limit of 21 also keeps dist from being zero in the divisions below.
        const int dist = along(q) - along(p);
        if (dist < 21)
            continue;
        // Points per pixel along the side. A plain edge has about one, so more than 3 means the
        // outline doubles back: 100 points over 25 pixels give 4 and are straightened.
        const double density = static_cast<double>(jumps[j] - jumps[j - 1]) / dist;
        if (density <= 3.0)
            continue;
        // A dense detour: the points between go onto the line p-q.
        const double slope = static_cast<double>(across(q) - across(p)) / dist;
        for (int i = jumps[j - 1]; i < jumps[j]; ++i) {
            const int k = along(s[i]) - along(p);
            // Points level with p or q keep their place, so the line stays joined to its
            // neighbours.
            if (k <= 0 || k >= dist)
                continue;
            const int c = static_cast<int>(across(p) + k * slope);
            (horizontal ? s[i].y : s[i].x) = c;
        }
    }
    side.swap(s);
    return true;
}

// An unknown order returns false with the side untouched. Otherwise the side is replaced by its
// sorted points, duplicates included, with straight lines across the gaps.
bool CFillBorder::correctCurve(Points& side, int which)
{
    bool (*order)(cv::Point, cv::Point) = nullptr;
    switch (which) {
    case 0: order = cmpX; break;
    case 1: order = cmpY1; break;
    case 2: order = cmpY; break;
    case 3: order = cmpX1; break;
    default: return false;
    }
    std::sort(side.begin(), side.end(), order);
    const bool byX = which == 0 || which == 3;
    Points out;
    for (size_t k = 0; k < side.size(); ++k) {
        out.push_back(side[k]);
        if (k + 1 == side.size())
            break;
        const cv::Point p = side[k], q = side[k + 1];
        // Between (10, 5) and (14, 9), sorted by x, the gap is 4 and (11, 6), (12, 7) and (13, 8)
        // are added. Gaps of 0 or 1 add nothing.
        const int gap = byX ? q.x - p.x : q.y - p.y;
        for (int t = 1; t < gap && gap >= 2; ++t) {
            if (byX)
                out.emplace_back(p.x + t, p.y + (q.y - p.y) * t / gap);
            else
                out.emplace_back(p.x + (q.x - p.x) * t / gap, p.y + t);
        }
    }
    side.swap(out);
    return true;
}

bool CFillBorder::megerline(Points&)
{
    return true;
}

std::vector<cv::Point> CFillBorder::findMaxContour(cv::Mat picture)
{
    if (picture.empty() || picture.depth() != CV_8U)
        return {};
    cv::Mat grey;
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);
    else if (picture.channels() == 1)
        grey = picture;
    else
        return {};
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 2.0);
    const cv::Mat bin = CAdaptiveThreshold::AdaptiveThreshold(grey, 0, 64, 0, 0.5f);
    if (bin.empty())
        return {};
    std::vector<Points> contours;
    // Every outline pixel is kept, because FillFinger counts points and relies on neighbours being
    // adjacent.
    cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    int best = -1;
    // Starting below zero lets a contour whose box has no area still be chosen when there is
    // nothing larger. Size is judged by the rotated box, not by the enclosed area.
    double bestArea = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect r = cv::minAreaRect(contours[i]);
        const double area = static_cast<double>(r.size.width) * r.size.height;
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    return best < 0 ? Points() : contours[best];
}

bool CFillBorder::detectSkin(cv::Mat, Points, int&)
{
    return true;
}

bool CFillBorder::FillFinger(cv::Mat picture, cv::Mat& dst, int a, int b)
{
    if (picture.empty() || picture.type() != CV_8UC3)
        return false;
    const Points outline = findMaxContour(picture);
    dst = picture.clone();
    const int cols = picture.cols, rows = picture.rows;
    Points stretch;
    for (const cv::Point& p : outline) {
        // A stretch is handled when the outline comes back into this band, so a page that stays
        // clear of it is returned as a plain copy.
        const bool edge = p.x < 10 || p.x > cols - 10 || p.y < 10 || p.y > rows - 10;
        if (!edge) {
            stretch.push_back(p);
            continue;
        }
        // Shorter stretches are dropped: 20 points are ignored, 21 are filled.
        if (stretch.size() >= 21) {
            int side = 0;
            detectSkin(picture, stretch, side);
            FillFingerContour(dst, stretch, side, a, b);
        }
        stretch.clear();
    }
    return true;
}

bool CFillBorder::FillFingerContour(cv::Mat& picture, Points stretch, int side, int a, int b)
{
    if (side < 0 || side > 3 || picture.empty() || picture.type() != CV_8UC3 || stretch.empty())
        return true;
    const bool horizontal = side == 1 || side == 3;
    // Each order puts the point farthest from the filled edge last within its row or column: the
    // largest x for the left edge, the smallest y for the bottom. The loop below keeps that one,
    // so the fill covers the whole depth of the stretch.
    static bool (*const orders[4])(cv::Point, cv::Point) = {cmpY, cmpX1, cmpY1, cmpX};
    std::sort(stretch.begin(), stretch.end(), orders[side]);
    // One point per row (per column for the bottom and top edges): the last.
    Points one;
    for (size_t k = 0; k < stretch.size(); ++k) {
        const bool last = k + 1 == stretch.size();
        if (last || (horizontal ? stretch[k + 1].x != stretch[k].x : stretch[k + 1].y != stretch[k].y))
            one.push_back(stretch[k]);
    }
    changeContour(picture, one, a, b, horizontal);
    const int cols = picture.cols, rows = picture.rows;
    // Inward direction from the edge that is filled.
    static const cv::Point inward[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    const cv::Point dir = inward[side];
    // Samples lie 3 to 12 pixels inward from each point. They are all collected before painting,
    // since the fill itself reaches 10 pixels inward.
    std::vector<int> l2, l1, l0;
    for (const cv::Point& p : one)
        for (int k = 1; k <= 10; ++k) {
            const cv::Point s = p + dir * (2 + k);
            if (s.x < 0 || s.y < 0 || s.x >= cols || s.y >= rows)
                continue;
            const cv::Vec3b v = picture.at<cv::Vec3b>(s);
            l2.push_back(v[2]);
            l1.push_back(v[1]);
            l0.push_back(v[0]);
        }
    cv::Scalar colour;
    // With no sample inside the picture there is no colour, and the picture stays as it is
    // although the result is true.
    if (!meanBackGroundColor(l2, l1, l0, colour))
        return true;
    const cv::Vec3b fill(cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]),
                         cv::saturate_cast<uchar>(colour[2]));
    for (const cv::Point& p : one) {
        if (horizontal ? (p.x < 0 || p.x >= cols) : (p.y < 0 || p.y >= rows))
            continue;
        // From 10 pixels inside the stretch out to the edge.
        const cv::Point from = p + dir * 10;
        if (horizontal) {
            // For the top edge a point at y = 40 fills rows 0 to 50. The min and max let the same
            // loop run for the bottom edge, where the end lies below the start.
            const int y0 = clampTo(from.y, 0, rows - 1);
            const int y1 = side == 1 ? rows - 1 : 0;
            for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
                picture.at<cv::Vec3b>(y, p.x) = fill;
        } else {
            const int x0 = clampTo(from.x, 0, cols - 1);
            const int x1 = side == 2 ? cols - 1 : 0;
            for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
                picture.at<cv::Vec3b>(p.y, x) = fill;
        }
    }
    return true;
}

bool CFillBorder::changeContour(cv::Mat picture, Points& stretch, int, int length, bool horizontal)
{
    if (stretch.empty() || length <= 0)
        return true;
    // Copies, because inserting into stretch would invalidate references. The stretch must already
    // be sorted along the edge, so that these are its two extremes.
    const cv::Point f = stretch.front(), l = stretch.back();
    const int size = horizontal ? picture.cols : picture.rows;
    const int fAlong = horizontal ? f.x : f.y, lAlong = horizontal ? l.x : l.y;
    const cv::Point step = horizontal ? cv::Point(1, 0) : cv::Point(0, 1);
    Points front;
    // Counting down adds the points in rising order and keeps the list sorted. A first point at 3
    // with length 10 adds only 0, 1 and 2, so no coordinate becomes negative.
    for (int k = std::min(length, fAlong); k >= 1; --k)
        front.push_back(f - step * k);
    stretch.insert(stretch.begin(), front.begin(), front.end());
    const int e = lAlong + length < size ? length : size - lAlong - 1;
    for (int k = 1; k < e; ++k)
        stretch.push_back(l + step * k);
    return true;
}

bool CFillBorder::meanBackGroundColor(std::vector<int> first, std::vector<int> second, std::vector<int> third,
                                      cv::Scalar& colour)
{
    if (first.empty() || second.empty() || third.empty())
        return false;
    auto mean = [](const std::vector<int>& v) {
        // A float sum of whole numbers is exact up to 16,777,216, which is about 65,000 samples of
        // 255; beyond that additions may round.
        float sum = 0;
        for (int x : v)
            sum += static_cast<float>(x);
        return sum / static_cast<float>(v.size());
    };
    colour[2] = mean(first);
    colour[1] = mean(second);
    colour[0] = mean(third);
    return true;
}

void fillVoidInMask(cv::Mat&, int) {}

bool cmp(int a, int b)
{
    return a < b;
}

// Equal points compare false both ways, which std::sort requires; testing with <= would break
// that.
bool cmpX(cv::Point p, cv::Point q)
{
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

// Differs from cmpX only within a column, where the smallest y comes last. FillFingerContour
// depends on this for the bottom edge.
bool cmpX1(cv::Point p, cv::Point q)
{
    return p.x < q.x || (p.x == q.x && p.y > q.y);
}

bool cmpY(cv::Point p, cv::Point q)
{
    return p.y < q.y || (p.y == q.y && p.x < q.x);
}

// Within a row the smallest x comes last, which FillFingerContour needs for the right edge.
bool cmpY1(cv::Point p, cv::Point q)
{
    return p.y < q.y || (p.y == q.y && p.x > q.x);
}
