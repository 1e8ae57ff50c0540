// Binding-hole removal: candidate extraction, layout selection and repair.
#include "Repair/PunchHold.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "Repair/HoleSearch.h"
#include "ZvServices.h"

// Detects dark blobs on a working copy of the page, keeps those laid out like a row of binding
// holes, and repairs them in the caller's full-size picture. punchHold runs the chain: contours,
// shape filter, alignment grouping, selection by page edge, repair. The list of candidates is
// narrowed in place from step to step, still in working-copy pixels, and only the repair applies
// the scale s. Detection finishes before the first write, so source and destination may share
// their pixels.
bool cmpCircle(const cirCtours& a, const cirCtours& b) { return a.area > b.area; }
bool cmpCircleX(const cirCtours& a, const cirCtours& b) { return a.center.x > b.center.x; }
bool cmpCircleY(const cirCtours& a, const cirCtours& b) { return a.center.y > b.center.y; }
// The ascending orders serve newSplit and isBindingHole; the comparison is strict, as std::sort
// requires.
bool cmpCtoursX(const cirCtours& a, const cirCtours& b) { return a.center.x < b.center.x; }
bool cmpCtoursY(const cirCtours& a, const cirCtours& b) { return a.center.y < b.center.y; }
bool cmpI(int a, int b) { return a < b; }

namespace {

bool touchesBorder(const std::vector<cv::Point>& c, cv::Size size)
{
    const cv::Rect r = cv::boundingRect(c);
    // The box width counts both end pixels: a blob over columns 990 to 999 of a 1000 wide picture
    // has x = 990 and width 10, which add up to 1000.
    return r.x == 0 || r.y == 0 || r.x + r.width == size.width || r.y + r.height == size.height;
}

// A thin strip of desk left around a cut page is one dark blob along the picture border whose outer
// contour encloses the whole page, holes included. Such a frame gives way to the blobs inside it.
void openBorderFrames(const cv::Mat& mask, std::vector<std::vector<cv::Point>>& contours)
{
    const cv::Size size = mask.size();
    // The second, hierarchical search is only needed when some contour reaches the border.
    if (std::none_of(contours.begin(), contours.end(),
                     [&](const std::vector<cv::Point>& c) { return touchesBorder(c, size); }))
        return;
    std::vector<std::vector<cv::Point>> tree;
    std::vector<cv::Vec4i> links;  // next, previous, first child, parent
    // Using the same approximation mode as the first search makes an outer contour come out point
    // for point alike, which the comparison with c relies on.
    cv::findContours(mask, tree, links, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    std::vector<std::vector<cv::Point>> out;
    out.reserve(contours.size());
    for (auto& c : contours) {
        std::vector<std::vector<cv::Point>> inner;
        if (touchesBorder(c, size)) {
            for (size_t i = 0; i < tree.size(); ++i) {
                if (links[i][3] >= 0 || tree[i] != c) continue;
                // Children of an outer contour are its holes, and their children are the blobs
                // lying inside, so the walk collects contours exactly two levels down.
                for (int hole = links[i][2]; hole >= 0; hole = links[hole][0])
                    for (int blob = links[hole][2]; blob >= 0; blob = links[blob][0]) inner.push_back(tree[blob]);
                break;
            }
        }
        // A border blob with nothing inside, such as a hole cut by the page edge, stays a
        // candidate itself.
        if (inner.empty()) {
            out.push_back(std::move(c));
        } else {
            for (auto& b : inner) out.push_back(std::move(b));
        }
    }
    contours.swap(out);
}

}  // namespace

std::vector<std::vector<cv::Point>> CPunchHold::calcuateContours(cv::Mat image, bool)
{
    std::vector<std::vector<cv::Point>> contours;
    if (!zv::holes::usablePicture(image)) return contours;
    cv::Mat grey;
    if (image.channels() == 1) {
        grey = image;
    } else {
        cv::Mat ch[3];
        cv::split(image, ch);
        // The brightest channel stands for the pixel, so saturated print such as (30, 40, 220)
        // counts as 220 and only marks dark in all channels stay dark.
        cv::max(ch[0], ch[1], grey);
        cv::max(grey, ch[2], grey);
    }
    cv::Mat blurred, limit, mask, veryDark;
    cv::blur(grey, blurred, cv::Size(40, 40));
    blurred.convertTo(limit, CV_8U, 0.8);
    // Dark means below 80 percent of the local mean, for example below 160 on paper averaging 200.
    cv::compare(grey, limit, mask, cv::CMP_LT);
    // Deep inside a blob wider than the blur window the local mean is the blob's own level, so the
    // relative test fails: 30 is not below 24. The fixed limit still marks such pixels.
    cv::compare(grey, 60, veryDark, cv::CMP_LT);
    mask |= veryDark;
    // Erosion followed by dilation removes specks and thin strokes; low pictures skip it, as their
    // holes may be only a few pixels across.
    if (mask.rows >= 401) {
        const cv::Point anchor(5, 5);
        const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7), anchor);
        cv::erode(mask, mask, k, anchor);
        cv::dilate(mask, mask, k, anchor);
    }
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    openBorderFrames(mask, contours);
    return contours;
}

std::vector<cirCtours> CPunchHold::filtrateContours(const std::vector<std::vector<cv::Point>>& contours,
                                                    bool bCircle, int nWidth, int nHeight)
{
    return zv::holes::filterShapes<cirCtours>(contours, bCircle, nWidth, nHeight, {1.35, 0.3f, false});
}

bool CPunchHold::filtrateContoursByClassify(std::vector<cirCtours>& candidates)
{
    return zv::holes::groupAligned(candidates, false);
}

// Expects line sorted across the binding direction, by x for a vertical one, and reduces it to its
// longest run. A run too short and off centre empties line yet still returns true, so callers must
// look at its size.
bool CPunchHold::isBindingHole(const cv::Mat& image, int nTolerance, std::vector<cirCtours>& line, bool bVertical)
{
    if (line.size() < 2) return false;
    std::vector<std::vector<cirCtours>> runs{{line.front()}};
    for (size_t i = 1; i < line.size(); ++i) {
        const cirCtours& last = runs.back().back();
        // The first member's width is the largest step allowed between neighbours: with 12,
        // centres at 30, 33, 36 and 70 split into a run of three and a run of one.
        const float reach = runs.back().front().width;
        const float d = bVertical ? std::fabs(last.center.x - line[i].center.x)
                                  : std::fabs(last.center.y - line[i].center.y);
        if (d < reach)
            runs.back().push_back(line[i]);
        else
            runs.push_back({line[i]});
    }
    size_t best = 0;
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].size() > runs[best].size()) best = i;
    line = std::move(runs[best]);
    // Sorting along the line makes front and back its two ends, which the centring test needs.
    std::sort(line.begin(), line.end(), bVertical ? cmpCtoursY : cmpCtoursX);

    const cirCtours &first = line.front(), &last = line.back();
    // Four or more holes pass wherever they sit. Shorter runs must be centred: on a 1000 wide page
    // with tolerance 50, ends at 420 and 580 pass, while 300 and 500 miss by 100.
    bool keep = line.size() >= 4;
    if (!bVertical && std::fabs((first.center.x + last.center.x) / 2.0f - static_cast<float>(image.cols / 2)) <
                          static_cast<float>(nTolerance))
        keep = true;
    if (bVertical && std::fabs((first.center.y + last.center.y) / 2.0f - static_cast<float>(image.rows / 2)) <
                         static_cast<float>(nTolerance))
        keep = true;
    if (!keep) line.clear();
    return true;
}

bool CPunchHold::newSplit(const cv::Mat& image, std::vector<cirCtours>& candidates)
{
    const int W = image.cols, H = image.rows;
    // A 1000 by 1400 page gets side bands inside x = 100 and beyond 900, and top and bottom bands
    // inside y = 280 and beyond 1120. The outermost 5 pixels belong to none.
    const float w10 = static_cast<float>(W / 10), w90 = static_cast<float>(9 * W / 10);
    const float h5 = static_cast<float>(H / 5), h45 = static_cast<float>(4 * H / 5);
    const float wEnd = static_cast<float>(W - 5), hEnd = static_cast<float>(H - 5);

    std::vector<cirCtours> byY = candidates;
    std::sort(candidates.begin(), candidates.end(), cmpCtoursX);
    std::sort(byY.begin(), byY.end(), cmpCtoursY);

    std::vector<cirCtours> left, right, top, bottom, corner;
    for (const cirCtours& c : candidates) {
        const float x = c.center.x;
        if (5.0f < x && x < w10)
            left.push_back(c);
        else if (w90 < x && x < wEnd)
            right.push_back(c);
    }
    for (const cirCtours& c : byY) {
        const float x = c.center.x, y = c.center.y;
        const bool middle = w10 <= x && x <= w90;
        const bool topBand = 5.0f < y && y < h5, bottomBand = h45 < y && y < hEnd;
        if (middle && topBand)
            top.push_back(c);
        else if (middle && bottomBand)
            bottom.push_back(c);
        // Corner candidates are set aside because the top and bottom bands cover only the middle
        // columns, though a row of holes may run on into the corners.
        if ((x < w10 || x > w90) && (topBand || bottomBand)) corner.push_back(c);
    }

    const int tolerance = std::min(W, H) / 20;
    isBindingHole(image, tolerance, left, true);
    isBindingHole(image, tolerance, right, true);
    isBindingHole(image, tolerance, top, false);
    isBindingHole(image, tolerance, bottom, false);

    candidates.clear();
    // A lone hole is dropped here, since isBindingHole returns early on it without clearing the
    // list.
    for (const auto* band : {&left, &right, &top, &bottom})
        if (band->size() >= 2) candidates.insert(candidates.begin(), band->begin(), band->end());

    if (bottom.size() >= 2 || top.size() >= 2) {
        for (const cirCtours& q : corner) {
            // A corner hole joins the row when its height differs from the row's first hole by
            // less than that hole's width.
            if (bottom.size() >= 2 && std::fabs(bottom[0].center.y - q.center.y) < bottom[0].width)
                candidates.push_back(q);
            if (top.size() >= 2 && std::fabs(top[0].center.y - q.center.y) < top[0].width) candidates.push_back(q);
        }
    }
    return true;
}

bool CPunchHold::sipltAndRepair(cv::Mat& image, std::vector<cirCtours> candidates, float s, bool bCircle,
                                bool bWhiten)
{
    const int C = image.cols, R = image.rows;
    int pad = std::max(15, static_cast<int>(std::min(C, R) * 0.023));
    // The margin is 23 for a 1000 by 1400 picture and at least 15, but a fixed 8 below 400 rows.
    if (R < 400) pad = 8;
    const cv::Mat element =
        cv::getStructuringElement(bCircle ? cv::MORPH_ELLIPSE : cv::MORPH_RECT, cv::Size(5, 5));

    for (const cirCtours& c : candidates) {
        const cv::Rect square = zv::holes::repairSquare<float>(c, s, pad, image.size());
        if (square.empty()) continue;
        cv::Mat patch = image(square);
        cv::Mat small;
        // When whitening, small shares the picture's pixels, so the mask below must be a clone.
        if (bWhiten)
            small = patch;
        else
            cv::resize(patch, small, cv::Size(20, 20), 0, 0, cv::INTER_LINEAR);
        const int n = small.cols;

        cv::Mat mask = small.clone();
        if (mask.channels() == 3) cv::cvtColor(mask, mask, cv::COLOR_RGB2GRAY);
        // At a fixed 100 by 100 the threshold window and the element cover the same share of each
        // patch, whatever its real size.
        cv::resize(mask, mask, cv::Size(100, 100), 0, 0, cv::INTER_LINEAR);
        cv::adaptiveThreshold(mask, mask, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 85, 0);
        cv::bitwise_not(mask, mask);

        if (!bWhiten) {
            // Two passes widen the mask by 4 of its 100 pixels on each side, taking in the soft
            // rim of the hole.
            cv::dilate(mask, mask, element);
            cv::dilate(mask, mask, element);
            cv::resize(mask, mask, cv::Size(n, n), 0, 0, cv::INTER_LINEAR);
            // Shrinking blends the mask edge into in-between levels, and cv::inpaint would treat
            // each non-zero one as part of the hole.
            cv::threshold(mask, mask, 128, 255, cv::THRESH_BINARY);
            cv::Mat filled;
            cv::inpaint(small, mask, filled, 20, cv::INPAINT_TELEA);
            cv::Mat up, maskUp;
            cv::resize(filled, up, square.size(), 0, 0, cv::INTER_LINEAR);
            cv::resize(mask, maskUp, square.size(), 0, 0, cv::INTER_LINEAR);
            // Copying through the enlarged mask keeps the paper around the hole at full resolution
            // instead of the 20 by 20 copy.
            up.copyTo(patch, maskUp > 128);
        } else {
            // Three erosions take 6 pixels off each side, which removes small marks; four
            // dilations give back 8, so a surviving hole ends slightly larger.
            for (int i = 0; i < 3; ++i) cv::erode(mask, mask, element);
            for (int i = 0; i < 4; ++i) cv::dilate(mask, mask, element);
            // No threshold follows, so the blended edge gives a gradual lift. The patch must be as
            // wide as it is high, because cv::add needs equal sizes.
            cv::resize(mask, mask, cv::Size(n, n), 0, 0, cv::INTER_LINEAR);
            cv::Mat lift;
            if (patch.channels() == 3)
                cv::merge(std::vector<cv::Mat>{mask, mask, mask}, lift);
            else
                lift = mask;
            // The addition saturates: 255 in the mask turns a sample white and 0 leaves it alone.
            cv::add(patch, lift, patch);
        }
    }
    return true;
}

bool CPunchHold::punchHold(cv::Mat src, cv::Mat& dst, bool bCircle, bool bWhiten, int, int, int)
{
    // dst must already hold the picture, because src is only searched and not copied into it.
    if (!zv::holes::usablePicture(src) || dst.size() != src.size() || dst.type() != src.type()) return false;
    float s = 1.0f;
    const cv::Mat work = zv::holes::workingCopy(src, s);
    const auto contours = calcuateContours(work, bCircle);
    std::vector<cirCtours> candidates = filtrateContours(contours, bCircle, work.cols, work.rows);
    if (candidates.empty()) return false;
    filtrateContoursByClassify(candidates);
    newSplit(work, candidates);
    // The selection may have left no candidates; the picture then stays as it is and the result is
    // still true.
    return sipltAndRepair(dst, std::move(candidates), s, bCircle, bWhiten);
}

namespace zvsvc {

bool punchHold(cv::Mat& m, bool first, bool second, int p1, int p2, int p3)
{
    // Passing m as both source and destination repairs it in its own pixels.
    return CPunchHold::punchHold(m, m, first, second, p1, p2, p3);
}

}  // namespace zvsvc
