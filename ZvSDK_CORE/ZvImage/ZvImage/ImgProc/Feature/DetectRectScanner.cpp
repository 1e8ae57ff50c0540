// Sheet detector for a dark scanning bed: the sheet is whatever is brighter
// than the bed; a sheet that fills the picture is searched again in the
// picture turned by the tilt measured on its sides.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <array>
#include <cmath>

using namespace zvdetect;

namespace {

using Contour = std::vector<cv::Point>;
using Contours = std::vector<Contour>;

// Runs shorter than this have no straight middle part to measure.
constexpr int kMinRun = 101;

Contours outerContours(const cv::Mat& mask)
{
    Contours contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

int truncArea(const cv::RotatedRect& box)
{
    return static_cast<int>(box.size.width * box.size.height);
}

// Index of the contour with the largest box (strictly larger wins), -1 for none.
int largestBox(const Contours& contours, cv::RotatedRect& best, int& bestArea)
{
    bestArea = 0;
    int index = -1;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect box = zv::minAreaRect(contours[i]);
        const int a = truncArea(box);
        if (a > bestArea) {
            bestArea = a;
            best = box;
            index = static_cast<int>(i);
        }
    }
    return index;
}

// Contour points from i1 up to (not including) i0, wrapping at the end.
Contour runBetween(const Contour& c, int i1, int i0)
{
    Contour run;
    const int n = static_cast<int>(c.size());
    if (i1 < i0) {
        run.assign(c.begin() + i1, c.begin() + i0);
    } else {
        run.assign(c.begin() + i1, c.end());
        run.insert(run.end(), c.begin(), c.begin() + std::min(i0, n));
    }
    return run;
}

// Slope measure of one side (0 top, 1 right, 2 bottom, 3 left) on its
// straight part; false when the side gives no value.
bool sideValue(const Contour& run, int side, int cols, int rows, float& v)
{
    const int len = static_cast<int>(run.size());
    if (len < kMinRun)
        return false;
    cv::Point a = run[100], b = run[len - 100];
    const bool horizontal = side == 0 || side == 2;
    bool skipped, forward;
    // Where the side leaves the picture's border: a coordinate test on one
    // point and the border value on its neighbour.
    auto inside = [&](const cv::Point& p) {
        switch (side) {
        case 0: return p.y >= 2;
        case 1: return p.x < cols - 2;
        case 2: return p.y < rows - 2;
        default: return p.x >= 2;
        }
    };
    auto onBorder = [&](const cv::Point& p) {
        switch (side) {
        case 0: return p.y == 1;
        case 1: return p.x == cols - 2;
        case 2: return p.y == rows - 2;
        default: return p.x == 1;
        }
    };
    switch (side) {
    case 0:
        skipped = a.y < 2 && b.y < 2;
        forward = b.y < a.y;
        break;
    case 1:
        skipped = a.x > cols - 3 && b.x > cols - 3;
        forward = a.x < b.x;
        break;
    case 2:
        skipped = a.y > rows - 3 && b.y > rows - 3;
        forward = a.y < b.y;
        break;
    default:
        skipped = a.x < 2 && b.x < 2;
        forward = b.x < a.x;
        break;
    }
    if (skipped)
        return false;
    if (forward) {
        for (int t = 100; t <= len - 101; ++t) {
            if (inside(run[t]) && onBorder(run[t + 1]))
                b = run[t + 1];
        }
    } else {
        for (int t = len - 100; t >= 100; --t) {
            if (inside(run[t]) && onBorder(run[t - 1]))
                a = run[t - 1];
        }
    }
    const int dx = a.x - b.x, dy = a.y - b.y;
    if (horizontal) {
        if (std::abs(dx) < 30 || std::abs(dy) == 1)
            return false;
        v = static_cast<float>(dy) / static_cast<float>(dx);
    } else {
        if (std::abs(dy) < 30 || std::abs(dx) == 1)
            return false;
        v = -static_cast<float>(dx) / static_cast<float>(dy);
    }
    return true;
}

// Corner p of a side (direction dir) whose line moves by shift: p slides
// along its other side (through p and other) onto the moved line, so that
// side keeps its line. A plain shift when the two sides are near parallel.
cv::Point2f slideCorner(cv::Point2f p, cv::Point2f other, cv::Point2f dir, cv::Point2f shift)
{
    const cv::Point2f e = p - other;
    const double den = static_cast<double>(e.x) * dir.y - static_cast<double>(e.y) * dir.x;
    if (std::fabs(den) <= 1e-3 * std::hypot(e.x, e.y) * std::hypot(dir.x, dir.y))
        return p + shift;
    const double b = (static_cast<double>(shift.x) * dir.y - static_cast<double>(shift.y) * dir.x) / den;
    return p + e * static_cast<float>(b);
}

// Near-black pixels scattered over a sheet that fills the picture (rather
// than a solid block or a band across it).
bool scatteredBlack(const cv::Mat& blackMask, float fill)
{
    float m = static_cast<float>(cv::mean(blackMask)[0]);
    for (const Contour& c : outerContours(blackMask)) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int boxArea = truncArea(box);
        const int area = static_cast<int>(cv::contourArea(c, false));
        if (boxArea > 0 && static_cast<double>(area) / boxArea > 0.95) {
            m = 0;
            break;
        }
        const int L = static_cast<int>(std::fabs(box.angle) > 45 ? box.size.height : box.size.width);
        if (L > 0.95 * blackMask.cols) {
            m = 0;
            break;
        }
    }
    if (fill < 0.85f)
        m = 0;
    return m > 0.01f;
}

}  // namespace

bool CDetectRectByContours_new::findMaxConyours_scanner(cv::Mat mask, cv::Mat blackMask,
                                                        std::vector<cv::Point2f>& points)
{
    if (mask.empty() || mask.type() != CV_8UC1 || blackMask.type() != CV_8UC1 || blackMask.size() != mask.size())
        return false;
    const int cols = mask.cols, rows = mask.rows;
    const int N = cols * rows;

    // A: join the sheet's fragments.
    const Contours parts = outerContours(mask);
    if (parts.empty())
        return false;
    std::vector<char> qualifies(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const cv::RotatedRect box = zv::minAreaRect(parts[i]);
        qualifies[i] = truncArea(box) >= 200 && box.size.width >= 10 && box.size.height >= 10;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!qualifies[i])
            continue;
        for (std::size_t j = 1; j < parts.size(); ++j) {
            if (qualifies[j])
                cv::line(mask, parts[i][0], parts[j][0], cv::Scalar(255), 2, cv::LINE_8, 0);
        }
    }

    // B: page box.
    const Contours contours = outerContours(mask);
    cv::RotatedRect page;
    int pageArea = 0;
    const int pageIndex = largestBox(contours, page, pageArea);
    if (pageIndex < 0 || pageArea <= 1000)
        return false;
    const Contour& P = contours[pageIndex];
    const int startCorner = boxFromOrigin(page, points);

    // C: a sheet that does not fill the picture is done.
    const float A = page.size.width * page.size.height;
    if (static_cast<double>(A) / N < 0.8)
        return true;
    const float fill = A / static_cast<float>(N);
    const cv::Point2f p0 = points[0], p1 = points[1], p3 = points[3];
    const float right = static_cast<float>(cols - 3), bottom = static_cast<float>(rows - 3);
    const bool hugs = fill > 0.95f || (p0.x < 2 && p1.x > right) || (p0.y < 2 && p3.y > bottom) ||
                      ((p0.x < 2 || p1.x > right) && (p0.y < 2 || p3.y > bottom));
    if (!hugs)
        return true;

    // D: near-black pixels scattered over the sheet.
    if (scatteredBlack(blackMask, fill)) {
        points.clear();
        return false;
    }

    // E: tilt from the straight parts of the sides.
    const std::array<cv::Point, 4> frame = {cv::Point(-10, -10), cv::Point(cols + 10, -10),
                                            cv::Point(cols + 10, rows + 10), cv::Point(-10, rows + 10)};
    int frameIndex[4];
    int previous = startCorner;
    for (int q = 0; q < 4; ++q) {
        float best = 2000.f;
        int index = previous;
        for (std::size_t i = 0; i < P.size(); ++i) {
            const float d = static_cast<float>(cv::norm(P[i] - frame[q]));
            if (d < best) {
                best = d;
                index = static_cast<int>(i);
            }
        }
        frameIndex[q] = std::min(index, static_cast<int>(P.size()) - 1);
        previous = frameIndex[q];
    }
    std::array<Contour, 4> runs;
    float sum = 0, count = 0;
    for (int s = 0; s < 4; ++s) {
        runs[s] = runBetween(P, frameIndex[(s + 1) % 4], frameIndex[s]);
        float v;
        if (!sideValue(runs[s], s, cols, rows, v))
            continue;
        if (count == 0 || std::fabs(v - sum / count) < sum / count) {
            sum += v;
            count += 1;
        }
    }
    if (count == 0)
        return true;
    const float mean = sum / count;
    const float tilt = static_cast<float>(std::atan(mean) * 57.297469361769849);
    if (tilt > 2.0f && count < 3)
        return true;

    // F: search again in the picture turned by the tilt. The turned mask is
    // cut at half level: interpolated edge values count as sheet only where
    // they are mostly sheet, so the mask does not grow by the turn.
    const cv::Point2f centre(static_cast<float>(cols / 2), static_cast<float>(rows / 2));
    const cv::Mat M = cv::getRotationMatrix2D(centre, tilt, 1.0);
    cv::Mat turned;
    cv::warpAffine(mask.clone(), turned, M, mask.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(turned, turned, 127, 255, cv::THRESH_BINARY);
    const Contours turnedContours = outerContours(turned);
    cv::RotatedRect box;
    int boxArea = 0;
    const int turnedIndex = largestBox(turnedContours, box, boxArea);
    if (turnedIndex < 0 || boxArea <= 1000)
        return false;
    points.clear();
    // The turn has set the sheet upright, so its box there is upright too
    // (from the top-left corner, clockwise, between outer pixel centres); a
    // minimum-area box would lean towards the corners that the turned picture
    // borders cut off the sheet.
    const cv::Rect up = cv::boundingRect(turnedContours[turnedIndex]);
    const float x0 = static_cast<float>(up.x), y0 = static_cast<float>(up.y);
    const float x1 = static_cast<float>(up.x + up.width - 1), y1 = static_cast<float>(up.y + up.height - 1);
    std::vector<cv::Point2f> c = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Back into the unturned picture with the exact inverse of the turn.
    cv::Mat back;
    cv::invertAffineTransform(M, back);
    cv::transform(c, c, back);

    // G: push each side out past the contour points of its run; its corners
    // slide along the neighbouring sides, which keep their lines.
    for (int s = 0; s < 4; ++s) {
        cv::Point2f& u = c[s];
        cv::Point2f& w = c[(s + 1) % 4];
        const int len = static_cast<int>(runs[s].size());
        if (len < kMinRun)
            continue;
        const float k = static_cast<float>(static_cast<double>(u.y - w.y) /
                                           static_cast<float>(static_cast<double>(u.x - w.x) + 0.000001));
        const float off = u.y - u.x * k;
        if (!std::isfinite(k) || ((s == 1 || s == 3) && k == 0.f))
            continue;
        float D = 0;
        for (int t = 50; t <= len - 51; ++t) {
            const float x = static_cast<float>(runs[s][t].x), y = static_cast<float>(runs[s][t].y);
            float d;
            switch (s) {
            case 0: d = (x * k + off) - y; break;
            case 1: d = x - (y - off) / k; break;
            case 2: d = y - (x * k + off); break;
            default: d = (y - off) / k - x; break;
            }
            if (d > D)
                D = d;
        }
        cv::Point2f shift;
        switch (s) {
        case 0: shift = {0.f, -D}; break;
        case 1: shift = {D, 0.f}; break;
        case 2: shift = {0.f, D}; break;
        default: shift = {-D, 0.f}; break;
        }
        const cv::Point2f side = w - u;
        const cv::Point2f nu = slideCorner(u, c[(s + 3) % 4], side, shift);
        const cv::Point2f nw = slideCorner(w, c[(s + 2) % 4], side, shift);
        u = nu;
        w = nw;
    }
    points.assign(c.begin(), c.end());
    return true;
}

bool CDetectRectByContours_new::DetectRect_scanner(cv::Mat img, float&, cv::Point* corners, cv::Rect roi)
{
    if (!corners || !searchable(img, false))
        return false;
    float scale = 1.0f;
    const cv::Mat working = workingPicture(img, roi, scale);

    cv::Mat paper, black;
    if (working.channels() == 3) {
        std::vector<cv::Mat> planes;
        cv::split(working, planes);
        paper = (planes[0] > 80) | (planes[1] > 80) | (planes[2] > 80);
        cv::Mat grey;
        cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
        black = grey < 5;
    } else {
        paper = working > 65;
        black = working < 5;
    }
    cv::erode(paper, paper, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

    std::vector<cv::Point2f> list;
    if (!findMaxConyours_scanner(paper, black, list) || list.size() < 4 || !sizeCheck(list))
        return false;
    return mapCornersFree(list, scale, roi, corners);
}
