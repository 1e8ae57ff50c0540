/*
 * Edits tone curves by mouse or by call and applies them to images. A Curve holds control points
 * in ascending x plus an iterator to the active one, and calcCurve turns the points into 256
 * output values, by straight line for two knots and by cubic spline for more. Curves owns one
 * curve per colour and one for all three, sends mouse events to the active curve, and has adjust
 * build byte tables and run the pixels through them. Changes to the point list must renew
 * activePoint, so its index is saved first.
 */
#include "Adjust/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <opencv2/imgproc.hpp>

namespace {

int clamp255(int v) { return std::min(255, std::max(0, v)); }

double clampD(double v) { return std::min(255.0, std::max(0.0, v)); }

unsigned char truncByte(double v) {
    // Truncates towards zero; the negated test below also sends NaN to 0.
    const double t = std::trunc(v);
    if (!(t > 0.0)) return 0;
    return t >= 255.0 ? 255 : static_cast<unsigned char>(t);
}

}  // namespace

namespace cv {

// Natural cubic spline through (x[k], y[k]), x strictly ascending, n >= 3,
// evaluated at xq[0..m-1] into yq. Returns the spline's integral over the knots.
static double spline(double* x, double* y, int n, double* xq, int m, double* yq) {
    // mm holds the slopes at the knots and M the second derivatives; a and b express each slope
    // through the next one as mm[k] = a[k] * mm[k + 1] + b[k].
    std::vector<double> a(n), b(n), mm(n), M(n), h(n - 1);
    for (int k = 0; k < n - 1; ++k) h[k] = x[k + 1] - x[k];
    // Zero curvature at the first knot means 2 * mm[0] + mm[1] = 3 * (y[1] - y[0]) / h[0], which
    // gives these two start values.
    a[0] = -0.5;
    b[0] = 3.0 * (y[1] - y[0]) / (2.0 * h[0]);
    // Forward elimination of the equations that make the curvature continuous at inner knots. Each
    // a[k] stays between -1 and 0, so den stays above 1 and no pivoting is needed.
    for (int k = 1; k <= n - 2; ++k) {
        const double l = h[k - 1] / (h[k - 1] + h[k]);
        const double den = (1.0 - l) * a[k - 1] + 2.0;
        a[k] = -l / den;
        b[k] = (3.0 * ((1.0 - l) * (y[k] - y[k - 1]) / h[k - 1] + l * (y[k + 1] - y[k]) / h[k]) -
                (1.0 - l) * b[k - 1]) /
               den;
    }
    // The matching zero-curvature condition at the last knot fixes its slope, from which the loop
    // below works back to the first.
    mm[n - 1] = (3.0 * (y[n - 1] - y[n - 2]) / h[n - 2] - b[n - 2]) / (a[n - 2] + 2.0);
    for (int k = n - 2; k >= 0; --k) mm[k] = a[k] * mm[k + 1] + b[k];

    // The second derivatives serve only the integral, not the evaluation.
    for (int k = 0; k <= n - 2; ++k)
        M[k] = 6.0 * (y[k + 1] - y[k]) / (h[k] * h[k]) - 2.0 * (2.0 * mm[k] + mm[k + 1]) / h[k];
    M[n - 1] = 6.0 * (y[n - 2] - y[n - 1]) / (h[n - 2] * h[n - 2]) + 2.0 * (2.0 * mm[n - 1] + mm[n - 2]) / h[n - 2];

    // Trapezoid area of each interval, corrected for the bend of the cubic by h^3 / 24 times the
    // sum of its end curvatures.
    double integral = 0.0;
    for (int k = 0; k <= n - 2; ++k)
        integral += h[k] * (y[k] + y[k + 1]) / 2.0 - h[k] * h[k] * h[k] * (M[k] + M[k + 1]) / 24.0;

    for (int j = 0; j < m; ++j) {
        const double q = xq[j];
        // Queries at or beyond the last knot use the final interval; others take the first
        // interval whose right end is not below q.
        int k = n - 2;
        if (q < x[n - 1]) {
            k = 0;
            while (k < n - 2 && x[k + 1] < q) ++k;
        }
        // t and u are the distances to the right and left knot as fractions, summing to 1. At q =
        // x[k], t = 1 and u = 0 leave exactly y[k].
        const double t = (x[k + 1] - q) / h[k], u = (q - x[k]) / h[k];
        yq[j] = (3 * t * t - 2 * t * t * t) * y[k] + h[k] * (t * t - t * t * t) * mm[k] +
                (3 * u * u - 2 * u * u * u) * y[k + 1] - h[k] * (u * u - u * u * u) * mm[k + 1];
    }
    return integral;
}

Curve::Curve()
    : curveColor(0, 0, 0, 0), backgroundColor(255, 255, 255, 0), pickTolerance(3), dragging(false) {
    reSet();
}

Curve::Curve(const Curve& o)
    : curveColor(o.curveColor), backgroundColor(o.backgroundColor), pickTolerance(o.pickTolerance),
      dragging(o.dragging), controlPoints(o.controlPoints) {
    // The other curve's iterator points into its own vector, so the active point is carried over
    // as an index.
    setActive(o.activeIndex());
}

Curve& Curve::operator=(const Curve& o) {
    if (this != &o) {
        const int active = o.activeIndex();
        curveColor = o.curveColor;
        backgroundColor = o.backgroundColor;
        pickTolerance = o.pickTolerance;
        dragging = o.dragging;
        controlPoints = o.controlPoints;
        setActive(active);
    }
    return *this;
}

Curve::~Curve() = default;

// Returns -1 when no point is active. Call it before the vector is changed, since insert and erase
// can invalidate activePoint.
int Curve::activeIndex() const {
    auto self = const_cast<Curve*>(this);
    if (activePoint == self->controlPoints.end()) return -1;
    return static_cast<int>(activePoint - self->controlPoints.begin());
}

// An index out of range, including -1, means no active point and is stored as end().
void Curve::setActive(int index) {
    activePoint = (index < 0 || index >= static_cast<int>(controlPoints.size())) ? controlPoints.end()
                                                                                 : controlPoints.begin() + index;
}

// The two corner points give the identity curve, where each input maps to itself.
void Curve::reSet() {
    controlPoints.clear();
    controlPoints.push_back(Point(0, 0));
    controlPoints.push_back(Point(255, 255));
    dragging = false;
    activePoint = controlPoints.end();
}

// Matches on x alone and returns the first point within pickTolerance, or end().
std::vector<Point>::iterator Curve::find(int x) {
    return std::find_if(controlPoints.begin(), controlPoints.end(),
                        [&](const Point& p) { return std::abs(p.x - x) <= pickTolerance; });
}

std::vector<Point>::iterator Curve::find(int x, int y) {
    return std::find_if(controlPoints.begin(), controlPoints.end(), [&](const Point& p) {
        return std::abs(p.x - x) <= pickTolerance && std::abs(p.y - y) <= pickTolerance;
    });
}

std::vector<Point>::iterator Curve::add(int x, int y) {
    x = clamp255(x);
    y = clamp255(y);
    auto hit = find(x);
    // A point close in x is returned unchanged and the given y is dropped. On a fresh curve with
    // tolerance 3, add(3, 200) returns the point (0, 0).
    if (hit != controlPoints.end()) return hit;
    const int active = activeIndex();
    auto pos = std::find_if(controlPoints.begin(), controlPoints.end(), [&](const Point& p) { return p.x > x; });
    if (pos == controlPoints.end())
        std::puts("points append");
    else if (pos == controlPoints.begin())
        std::puts("points insert at beginning");
    else
        std::puts("points insert");
    // The position is kept as an index because insert may move the vector's storage.
    const int at = static_cast<int>(pos - controlPoints.begin());
    controlPoints.insert(pos, Point(x, y));
    // An active point at or behind the insertion place has moved up by one.
    setActive(active >= at ? active + 1 : active);
    return controlPoints.begin() + at;
}

// Works on a copy, so the control points stay as they are. Returns 1 for a null table and 0
// otherwise; with fewer than two points the table is the falling ramp 255 - i.
int Curve::calcCurve(double* table) {
    if (!table) return 1;
    // Sorted, clamped copy; a knot on the x of its predecessor is dropped.
    std::vector<Point> pts(controlPoints);
    for (Point& p : pts) p = Point(clamp255(p.x), clamp255(p.y));
    std::stable_sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    if (pts.size() < 2) {
        for (int i = 0; i < 256; ++i) table[i] = 255 - i;
        return 0;
    }
    if (pts.size() > 2) {
        // The spline divides by the distance between knots, so equal x values must not reach it.
        // The first of the equal points in the sorted order is kept.
        std::vector<Point> knots{pts.front()};
        for (size_t i = 1; i < pts.size(); ++i)
            if (pts[i].x != knots.back().x) knots.push_back(pts[i]);
        pts.swap(knots);
    }
    if (pts.size() <= 2) {
        const Point p0 = pts.front(), p1 = pts.back();
        // Two points on the same x would divide by zero; slope 0 leaves a step from p0.y to p1.y
        // there. Points (50, 0) and (200, 255) give slope 1.7, so entry 100 becomes 85.
        const double s = p1.x == p0.x ? 0.0 : double(p1.y - p0.y) / double(p1.x - p0.x);
        for (int i = 0; i < 256; ++i) {
            if (i < p0.x)
                table[i] = p0.y;
            else if (i < p1.x)
                table[i] = clampD(p0.y + (i - p0.x) * s);
            else
                table[i] = p1.y;
        }
        return 0;
    }
    const int n = static_cast<int>(pts.size());
    std::vector<double> x(n), y(n);
    for (int k = 0; k < n; ++k) {
        // Knots are shifted to start at 0 so that they line up with the queries 0..m-1; entry i of
        // the table is therefore yq[i - first].
        x[k] = pts[k].x - pts[0].x;
        y[k] = pts[k].y;
    }
    const int first = pts.front().x, last = pts.back().x;
    const int m = last - first + 1;
    std::vector<double> xq(m), yq(m);
    std::iota(xq.begin(), xq.end(), 0.0);
    spline(x.data(), y.data(), n, xq.data(), m, yq.data());
    // Outside the knots the end values are held. Inside, the spline may overshoot between points,
    // so its values are clamped to 0..255.
    for (int i = 0; i < 256; ++i) {
        if (i < first)
            table[i] = pts.front().y;
        else if (i < last)
            table[i] = clampD(yq[i - first]);
        else
            table[i] = pts.back().y;
    }
    return 0;
}

// The table is computed even when the canvas is empty, and a null table is passed over by
// calcCurve.
void Curve::draw(Mat& canvas, double* table) {
    if (!canvas.empty()) canvas.setTo(backgroundColor);
    calcCurve(table);
}

void Curve::mouseDown(int x, int y) {
    // Canvas rows count downwards while curve values count upwards, so a click at row 55 means
    // value 200. Clicking near the x of an existing point picks that point up instead of adding
    // one.
    activePoint = add(x, 255 - y);
    dragging = true;
}

// Returns false only when nothing is being dragged; a refused move still returns true.
bool Curve::mouseMove(int x, int y) {
    const int idx = activeIndex();
    if (!dragging || idx < 0) return false;
    const int yy = 255 - y;
    const int n = static_cast<int>(controlPoints.size());
    if (idx > 0) {
        const Point prev = controlPoints[idx - 1];
        // Dragging a point onto its neighbour merges the two. At least three points are required,
        // so two remain afterwards.
        if (n >= 3 && std::abs(x - prev.x) <= pickTolerance && std::abs(yy - prev.y) <= pickTolerance) {
            controlPoints.erase(controlPoints.begin() + idx - 1);
            // The dragged point slid down one place when its predecessor was erased, and it stays
            // active.
            setActive(idx - 1);
            std::puts("erase previous");
            return true;
        }
        // Moves to or past a neighbour's x are ignored, which keeps the points in order without
        // sorting.
        if (x <= prev.x) return true;
    }
    if (idx + 1 < n) {
        const Point next = controlPoints[idx + 1];
        if (n >= 3 && std::abs(x - next.x) <= pickTolerance && std::abs(yy - next.y) <= pickTolerance) {
            // Here the dragged point itself goes, and the drag continues with its successor.
            controlPoints.erase(controlPoints.begin() + idx);
            setActive(idx);  // the successor moved into this place
            std::puts("erase next");
            return true;
        }
        if (x >= next.x) return true;
    }
    controlPoints[idx] = Point(clamp255(x), clamp255(yy));
    return true;
}

void Curve::mouseUp(int, int) { dragging = false; }

void Curve::clearPoints() {
    controlPoints.clear();
    activePoint = controlPoints.end();
}

// Returns true even if add found a point nearby and inserted nothing.
bool Curve::addPoint(const Point& p) {
    add(p.x, p.y);
    return true;
}

bool Curve::deletePoint(const Point& p) {
    auto it = find(p.x, p.y);
    if (it == controlPoints.end()) return false;
    const int at = static_cast<int>(it - controlPoints.begin());
    const int active = activeIndex();
    controlPoints.erase(it);
    // Deleting the active point leaves none active; deleting one before it shifts the index, so
    // active 2 becomes 1 after point 0 goes.
    setActive(active == at ? -1 : (active > at ? active - 1 : active));
    return true;
}

// Unlike a mouse drag, this may carry a point past its neighbours, so the list is sorted again.
bool Curve::movePoint(const Point& p, int x, int y) {
    auto it = find(p.x, p.y);
    if (it == controlPoints.end()) return false;
    const int active = activeIndex();
    *it = Point(clamp255(x), clamp255(y));
    // Back into x order; the active point follows its point.
    std::vector<int> order(controlPoints.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted rather than points, so the old position of the active point can still be
    // recognised in the new order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return controlPoints[a].x < controlPoints[b].x; });
    std::vector<Point> sorted;
    int newActive = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(controlPoints[order[i]]);
        if (order[i] == active) newActive = static_cast<int>(i);
    }
    controlPoints.swap(sorted);
    // After the swap the old iterator refers to the discarded list, so it must be set again.
    setActive(newActive);
    return true;
}

Curves::Curves() : activeCurve(&allCurve) {}

// activeCurve points to a member of its own object. Copying the pointer would tie the new object
// to o, so the matching member is selected instead.
Curves::Curves(const Curves& o)
    : allCurve(o.allCurve), redCurve(o.redCurve), greenCurve(o.greenCurve), blueCurve(o.blueCurve),
      activeCurve(&allCurve) {
    if (o.activeCurve == &o.redCurve) activeCurve = &redCurve;
    if (o.activeCurve == &o.greenCurve) activeCurve = &greenCurve;
    if (o.activeCurve == &o.blueCurve) activeCurve = &blueCurve;
    if (!o.activeCurve) activeCurve = nullptr;
}

Curves& Curves::operator=(const Curves& o) {
    if (this != &o) {
        allCurve = o.allCurve;
        redCurve = o.redCurve;
        greenCurve = o.greenCurve;
        blueCurve = o.blueCurve;
        // Assigning the curves does not touch the selection, which is mapped to this object's own
        // members as in the copy constructor.
        activeCurve = !o.activeCurve                  ? nullptr
                      : o.activeCurve == &o.redCurve   ? &redCurve
                      : o.activeCurve == &o.greenCurve ? &greenCurve
                      : o.activeCurve == &o.blueCurve  ? &blueCurve
                                                       : &allCurve;
    }
    return *this;
}

Curves::~Curves() = default;

void Curves::reSet() {
    allCurve.reSet();
    redCurve.reSet();
    greenCurve.reSet();
    blueCurve.reSet();
    if (activeCurve) activeCurve->reSet();
}

void Curves::draw(Mat& canvas, double* table) {
    if (activeCurve) activeCurve->draw(canvas, table);
}

void Curves::mouseDown(int x, int y) {
    if (activeCurve) activeCurve->mouseDown(x, y);
}

bool Curves::mouseMove(int x, int y) { return activeCurve ? activeCurve->mouseMove(x, y) : false; }

void Curves::mouseUp(int x, int y) {
    if (activeCurve) activeCurve->mouseUp(x, y);
}

// Rows are in B, G, R order to match the pixel layout. The colour's own curve is applied first and
// allCurve to its result: if blue maps 100 to 150 and allCurve maps 150 to 180, tables[0][100] is
// 180.
void Curves::createColorTables(unsigned char tables[3][256]) {
    double t[256];
    Curve* rows[3] = {&blueCurve, &greenCurve, &redCurve};
    for (int c = 0; c < 3; ++c) {
        rows[c]->calcCurve(t);
        for (int i = 0; i < 256; ++i) tables[c][i] = truncByte(t[i]);
    }
    // t can be reused because the colour results are already in tables; each entry is read as an
    // index before it is overwritten.
    allCurve.calcCurve(t);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) tables[c][i] = truncByte(t[tables[c][i]]);
}

// Returns -1 for an empty source, fewer than three channels, a depth other than 8-bit unsigned, or
// a mask that is not single-channel bytes of the same size. An empty mask means full effect
// everywhere.
int Curves::adjust(InputArray src_, OutputArray dst_, InputArray mask_) {
    const Mat src = src_.getMat();
    if (src.empty() || src.channels() < 3 || src.depth() != CV_8U) return -1;
    const Mat mask = mask_.empty() ? Mat() : mask_.getMat();
    if (!mask.empty() && (mask.type() != CV_8UC1 || mask.size() != src.size())) return -1;
    unsigned char tables[3][256];
    createColorTables(tables);

    const Mat in = src.clone();  // dst may be src
    dst_.create(in.size(), in.type());
    Mat dst = dst_.getMat();
    const int cn = in.channels();
    for (int y = 0; y < in.rows; ++y) {
        const uchar* p = in.ptr<uchar>(y);
        uchar* q = dst.ptr<uchar>(y);
        const uchar* mrow = mask.empty() ? nullptr : mask.ptr<uchar>(y);
        for (int x = 0; x < in.cols; ++x, p += cn, q += cn) {
            // Channels beyond the third, such as alpha, are copied without adjustment.
            for (int c = 3; c < cn; ++c) q[c] = p[c];
            if (!mrow) {
                for (int c = 0; c < 3; ++c) q[c] = tables[c][p[c]];
                continue;
            }
            const int m = mrow[x];
            for (int c = 0; c < 3; ++c) {
                const int v = p[c];
                // The mask blends between old and new value: 0 keeps the pixel and 255 applies the
                // table fully. With m = 128, v = 100 and table value 200 the sum is 150.2, stored
                // as 150.
                q[c] = truncByte(tables[c][v] * m / 255.0 + v * (255 - m) / 255.0);
            }
        }
    }
    return 0;
}

void dot_line(Mat& picture, const Point& p1, const Point& p2, const Scalar color, int thickness, int lineType,
              int dash, int gap) {
    // Equal end points would give length 0 and a division by zero below.
    if (p1 == p2 || picture.empty()) return;
    // Zero lengths become 1 and negative ones lose their sign, so each step moves forward and the
    // loop ends.
    dash = dash == 0 ? 1 : std::abs(dash);
    gap = gap == 0 ? 1 : std::abs(gap);
    const float dx = static_cast<float>(p2.x - p1.x), dy = static_cast<float>(p2.y - p1.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    const Point2f unit(dx / len, dy / len);
    const Point2f dashStep = unit * static_cast<float>(dash), gapStep = unit * static_cast<float>(gap);
    // The end test uses the axis with the larger extent, which is never zero here; on the other
    // axis a level or upright line might never pass the end.
    const bool alongX = std::abs(dx) > std::abs(dy);
    const Point2f end2(static_cast<float>(p2.x), static_cast<float>(p2.y));
    auto passes = [&](const Point2f& v) {
        if (alongX) return dx > 0 ? v.x > end2.x : v.x < end2.x;
        return dy > 0 ? v.y > end2.y : v.y < end2.y;
    };
    Point2f start(static_cast<float>(p1.x), static_cast<float>(p1.y));
    while (!passes(start)) {
        Point2f stop = start + dashStep;
        const Point2f next = start + dashStep * (static_cast<float>(gap) / dash + 1.0f);
        // If the next dash would start beyond the end, this one is stretched to p2. From x = 0 to
        // 10 with dash 4 and gap 3, the first dash covers 0 to 4 and the second 7 to 10.
        if (passes(next) || passes(stop)) stop = end2;
        line(picture, Point(cvRound(start.x), cvRound(start.y)), Point(cvRound(stop.x), cvRound(stop.y)), color,
             thickness, lineType);
        if (stop == end2) break;
        start = stop + gapStep;
    }
}

}  // namespace cv
