#pragma once
// Stages the two hole-removal classes share, written once over their
// candidate records (any struct with contour, center, width, height, area).
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "cv3compat.h"

namespace zv {
namespace holes {

struct ShapeRule {
    double ratioMax;        // accepted: 1.0 <= ratio <= ratioMax
    float doubtfulLow;      // doubtful kept above this share of the last accepted area
    bool nearExtremes;      // doubtful kept only near the accepted holes' extreme centres
};

template <class Rec>
void sortBy(std::vector<Rec>& v, bool (*less)(const Rec&, const Rec&))
{
    std::sort(v.begin(), v.end(), less);
}

template <class Rec>
bool areaFirst(const Rec& a, const Rec& b)
{
    return a.area > b.area;
}

// Hole-shaped contours outside the central box, largest first, with the
// outliers trimmed and the fitting doubtful ones added at the end.
template <class Rec>
std::vector<Rec> filterShapes(const std::vector<std::vector<cv::Point>>& contours, bool bCircle, int nWidth,
                              int nHeight, const ShapeRule& rule)
{
    std::vector<Rec> accepted, doubtful;
    for (const auto& c : contours) {
        if (c.size() < 10) continue;
        cv::Point2f centre;
        float r = 0.0f;
        cv::minEnclosingCircle(c, centre, r);
        const cv::RotatedRect box = zv::minAreaRect(c);
        const float circleArea = static_cast<float>(3.14 * r * r);
        const float boxArea = box.size.width * box.size.height;
        const float area = static_cast<float>(std::fabs(cv::contourArea(c)));
        if (area < 10.0f) continue;
        Rec rec;
        float ratio;
        if (bCircle) {
            ratio = circleArea / area;
            rec.center = centre;
            rec.width = rec.height = r;
            rec.area = area;
        } else {
            ratio = boxArea / area;
            rec.center = box.center;
            rec.width = box.size.width;
            rec.height = box.size.height;
            rec.area = boxArea;
        }
        rec.contour = c;
        const cv::Point p = c.front();
        const bool central = nWidth / 7 <= p.x && p.x <= 6 * nWidth / 7 && nHeight / 7 <= p.y &&
                             p.y <= 6 * nHeight / 7;
        if (ratio >= 1.0f && static_cast<double>(ratio) <= rule.ratioMax && !central)
            accepted.push_back(std::move(rec));
        else if (ratio >= 1.0f && ratio < 2.0f)
            doubtful.push_back(std::move(rec));
    }
    if (accepted.empty()) return accepted;
    sortBy<Rec>(accepted, areaFirst<Rec>);

    if (static_cast<float>(accepted.front().contour.size()) / static_cast<float>(accepted.back().contour.size()) >
        2.0f) {
        const int m = static_cast<int>(accepted[accepted.size() / 2].area);
        while (accepted.size() >= 2 && accepted.front().area / static_cast<float>(m) > 2.0f)
            accepted.erase(accepted.begin());
        while (accepted.size() - 1 != accepted.size() / 2 && static_cast<float>(m) / accepted.back().area > 2.0f)
            accepted.pop_back();
    }

    if (!doubtful.empty()) {
        sortBy<Rec>(doubtful, areaFirst<Rec>);
        const float firstArea = accepted.front().area, lastArea = accepted.back().area;
        const float w0 = accepted.front().width;
        float xmax = accepted.front().center.x, xmin = xmax, ymax = accepted.front().center.y, ymin = ymax;
        for (const Rec& a : accepted) {
            xmax = std::max(xmax, a.center.x);
            xmin = std::min(xmin, a.center.x);
            ymax = std::max(ymax, a.center.y);
            ymin = std::min(ymin, a.center.y);
        }
        const int ixmax = static_cast<int>(xmax), ixmin = static_cast<int>(xmin);
        const int iymax = static_cast<int>(ymax), iymin = static_cast<int>(ymin);
        for (Rec& d : doubtful) {
            if (!(d.area > rule.doubtfulLow * lastArea && d.area < 2.0f * firstArea)) continue;
            if (rule.nearExtremes) {
                const float x = d.center.x, y = d.center.y;
                const bool near = std::fabs(x - ixmax) < w0 || std::fabs(x - ixmin) < w0 ||
                                  std::fabs(y - iymin) < w0 || std::fabs(y - iymax) < w0;
                if (!near) continue;
            }
            accepted.push_back(std::move(d));
        }
    }
    return accepted;
}

// Keeps the records that line up with another one in a column or a row;
// the tolerance is min (or max) of the record's width and 20.
template <class Rec>
bool groupAligned(std::vector<Rec>& candidates, bool widerTolerance)
{
    if (candidates.size() < 3) return false;
    std::vector<Rec> kept;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].contour.empty()) continue;
        std::vector<Rec> column{candidates[i]}, row{candidates[i]};
        std::vector<size_t> inColumn, inRow;
        candidates[i].contour.clear();
        for (size_t k = 0; k < candidates.size(); ++k) {
            const Rec& q = candidates[k];
            if (q.contour.empty()) continue;
            const float tol = widerTolerance ? std::max(q.width, 20.0f) : std::min(q.width, 20.0f);
            if (std::fabs(column[0].center.x - q.center.x) <= tol) {
                column.push_back(q);
                inColumn.push_back(k);
            }
            if (std::fabs(row[0].center.y - q.center.y) <= tol) {
                row.push_back(q);
                inRow.push_back(k);
            }
        }
        if (column.size() >= 2 || row.size() >= 2) {
            const bool byColumn = column.size() > row.size();
            for (size_t k : byColumn ? inColumn : inRow) candidates[k].contour.clear();
            const std::vector<Rec>& g = byColumn ? column : row;
            kept.insert(kept.end(), g.begin(), g.end());
        }
    }
    candidates = std::move(kept);
    return true;
}

// The square of the picture around a candidate: corner half a width plus
// pad before the scaled centre, side the scaled width plus twice the pad,
// cut at the right and bottom border. Empty when nothing of it is inside.
template <class Real, class Rec>
cv::Rect repairSquare(const Rec& c, float s, int pad, cv::Size picture)
{
    const Real x = static_cast<Real>(c.center.x) * s - static_cast<Real>(c.width) * s * static_cast<Real>(0.5) - pad;
    const Real y = static_cast<Real>(c.center.y) * s - static_cast<Real>(c.height) * s * static_cast<Real>(0.5) - pad;
    const int x0 = x < 0 ? 0 : static_cast<int>(x);
    const int y0 = y < 0 ? 0 : static_cast<int>(y);
    int side = static_cast<int>(std::max(c.width, c.height) * s + 2.0f * pad);
    if (x0 + side > picture.width) side = picture.width - x0;
    if (y0 + side > picture.height) side = picture.height - y0;
    if (side <= 0) return cv::Rect();
    return cv::Rect(x0, y0, side, side);
}

// Working copy at most 1000 columns wide and the factor back to the picture.
inline cv::Mat workingCopy(const cv::Mat& src, float& s)
{
    float scale = 1000.0f / static_cast<float>(src.cols);
    s = static_cast<float>(src.cols) / 1000.0f;
    if (scale > 1.0f) scale = s = 1.0f;
    cv::Mat work = src.clone();
    cv::resize(work, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
    return work;
}

inline bool usablePicture(const cv::Mat& m)
{
    return !m.empty() && m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3);
}

}  // namespace holes
}  // namespace zv
