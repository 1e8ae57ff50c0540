// Border fill: page mask, margin, and colour, measured or mirrored fill.
#include "FillBorder/FillBorder.h"

#include "ZvServices.h"
#include "Threshold/AdaptiveThreshold.h"
#include "cv3compat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFrame = 10;

bool isBackground(const cv::Vec3b& p)
{
    const int b = p[0], g = p[1], r = p[2];
    if (b < 54 && g < 54 && r < 54)
        return true;
    const bool close = std::abs(b - g) < 30 && std::abs(g - r) < 30 && std::abs(b - r) < 30;
    return b < 108 && g < 108 && r < 108 && close;
}

// Puts a band into the orientation of its kind: the outside of the page at
// the left (for corners at the top and the left).
cv::Mat orient(const cv::Mat& m, int kind)
{
    cv::Mat out;
    switch (kind) {
    case -2: cv::flip(m, out, 0); break;
    case -3: cv::flip(m, out, -1); break;
    case -4:
    case 3: cv::flip(m, out, 1); break;
    case 0:
        cv::transpose(m, out);
        cv::flip(out, out, 0);
        break;
    case 1:
        cv::transpose(m, out);
        cv::flip(out, out, 1);
        break;
    default: out = m.clone(); break;
    }
    return out;
}

cv::Mat unorient(const cv::Mat& m, int kind)
{
    cv::Mat out;
    switch (kind) {
    case 0:
        cv::transpose(m, out);
        cv::flip(out, out, 1);
        break;
    case 1:
        cv::transpose(m, out);
        cv::flip(out, out, 0);
        break;
    default: out = orient(m, kind); break;  // flips are their own inverse
    }
    return out;
}

// Source index of mirror step k for an outside run ending at `first`
// (exclusive) in a line of `count` cells: reflected into the page, bouncing
// back every `period` steps and never leaving the line.
class Bounce {
public:
    Bounce(int first, int count, int period) : m_src(first), m_first(first), m_last(count - 1), m_period(period) {}
    int next(int k)
    {
        if (k % m_period == 0)
            m_dir = k == 0 ? 1 : -m_dir;
        const int at = m_src;
        int to = m_src + m_dir;
        if (to > m_last || to < m_first) {
            m_dir = -m_dir;
            to = std::max(m_first, std::min(m_last, m_src + m_dir));
        }
        m_src = to;
        return at;
    }

private:
    int m_src, m_first, m_last, m_period;
    int m_dir = 1;
};

int periodFor(int span, int limit)
{
    int period = limit > 0 ? std::min(span, limit) : span;
    return std::max(1, period);
}

// Mirror fill of an oriented band: each row's outside columns from the page
// part of the row; for corners then the empty top rows from whole rows.
void mirrorFill(cv::Mat& band, const cv::Mat& mask, int periodLimit, bool corner)
{
    int emptyTop = 0;
    bool run = true;
    for (int r = 0; r < band.rows; ++r) {
        const uchar* m = mask.ptr<uchar>(r);
        int j = 0;
        while (j < band.cols && m[j] < 129)
            ++j;
        if (j == band.cols || j == 0) {
            if (run)
                ++emptyTop;
            continue;
        }
        run = false;
        // The source stays on the row's stretch of page, so the desk beyond
        // a thin sliver of page is never mirrored out.
        int end = j + 1;
        while (end < band.cols && m[end] >= 129)
            ++end;
        cv::Vec3b* row = band.ptr<cv::Vec3b>(r);
        Bounce src(j, end, periodFor(band.cols - (j - 1), periodLimit));
        for (int k = 0; k < j; ++k)
            row[j - 1 - k] = row[src.next(k)];
    }
    if (!corner || emptyTop < 1 || emptyTop >= band.rows)
        return;
    Bounce src(emptyTop, band.rows, periodFor(band.rows - emptyTop, periodLimit));
    for (int k = 0; k < emptyTop; ++k)
        band.row(src.next(k)).copyTo(band.row(emptyTop - 1 - k));
}

// Fill colour of a band: first maxima of 26-bin H, S, V histograms over the
// band's page pixels; over its bright pixels when it holds no page. (Bright
// desk pixels are not mixed in: beside the black frame the band's threshold
// counts much of a dark desk as bright.)
cv::Vec3b measuredColour(const cv::Mat& band, const cv::Mat& mask, const cv::Mat& binary)
{
    cv::Mat hsv;
    cv::cvtColor(band, hsv, cv::COLOR_BGR2HSV);
    const cv::Mat& from = cv::countNonZero(mask == 255) > 0 || binary.empty() ? mask : binary;
    int hh[26] = {}, hs[26] = {}, hv[26] = {};
    for (int y = 0; y < hsv.rows; ++y) {
        const cv::Vec3b* p = hsv.ptr<cv::Vec3b>(y);
        const uchar* m = from.ptr<uchar>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            if (m[x] != 255)
                continue;
            ++hh[p[x][0] / 10];
            ++hs[p[x][1] / 10];
            ++hv[p[x][2] / 10];
        }
    }
    auto top = [](const int* h) { return static_cast<int>(std::max_element(h, h + 26) - h); };
    cv::Mat one(1, 1, CV_8UC3,
                cv::Scalar(std::min(179, 10 * top(hh)), std::min(255, 10 * top(hs)), std::min(255, 10 * top(hv))));
    cv::Mat bgr;
    cv::cvtColor(one, bgr, cv::COLOR_HSV2BGR);
    return bgr.at<cv::Vec3b>(0, 0);
}

}  // namespace

void eliminateAbnormalContour(cv::Mat& mask)
{
    const cv::Mat in = mask.clone();
    std::vector<int> rowFirst(in.rows, -1), rowLast(in.rows, -1), colFirst(in.cols, -1), colLast(in.cols, -1);
    for (int y = 0; y < in.rows; ++y) {
        const uchar* row = in.ptr<uchar>(y);
        for (int x = 0; x < in.cols; ++x) {
            if (!row[x])
                continue;
            if (rowFirst[y] < 0)
                rowFirst[y] = x;
            rowLast[y] = x;
            if (colFirst[x] < 0)
                colFirst[x] = y;
            colLast[x] = y;
        }
    }
    for (int y = 0; y < in.rows; ++y) {
        uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < in.cols; ++x) {
            const bool inside = rowFirst[y] >= 0 && x >= rowFirst[y] && x <= rowLast[y] && colFirst[x] >= 0 &&
                                y >= colFirst[x] && y <= colLast[x];
            row[x] = inside ? 255 : 0;
        }
    }
}

std::vector<cv::Point> CFillBorder::findMaxContour(const cv::Mat& image, cv::Mat& mask, cv::RotatedRect& box, bool)
{
    mask.create(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            mask.at<uchar>(y, x) = isBackground(image.at<cv::Vec3b>(y, x)) ? 0 : 255;
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {13, 13}), {-1, -1}, 1,
                     cv::BORDER_CONSTANT, cv::Scalar(0));
    eliminateAbnormalContour(mask);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    int best = -1, bestArea = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::RotatedRect r = zv::minAreaRect(contours[i]);
        const int area = static_cast<int>(r.size.width * r.size.height);
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
            box = r;
        }
    }
    return best < 0 ? std::vector<cv::Point>() : contours[best];
}

void fillEdgeCore(cv::Mat& band, const cv::Mat& mask, const cv::Mat& binary, cv::Scalar colour, bool mirror,
                  int periodLimit, int kind)
{
    cv::Mat work = band.clone();
    if (!mirror) {
        cv::Vec3b fill;
        if (colour[0] == -1 || colour[1] == -1 || colour[2] == -1)
            fill = measuredColour(work, mask, binary);
        else  // the colour as the caller names it, B, G, R
            fill = cv::Vec3b(cv::saturate_cast<uchar>(static_cast<int>(colour[0])),
                             cv::saturate_cast<uchar>(static_cast<int>(colour[1])),
                             cv::saturate_cast<uchar>(static_cast<int>(colour[2])));
        work.setTo(cv::Scalar(fill[0], fill[1], fill[2]), mask == 0);
    } else {
        cv::Mat oriented = orient(work, kind);
        const cv::Mat orientedMask = orient(mask, kind);
        mirrorFill(oriented, orientedMask, periodLimit, kind < 0);
        work = unorient(oriented, kind);
    }
    work.copyTo(band);
}

void fillEdge(cv::Mat& image, cv::Mat& mask, const std::vector<std::vector<cv::Point>>& runs, int /*runLength*/,
              const std::vector<std::vector<int>>& /*extents*/, int /*kernelSize*/, cv::Scalar colour, int originX,
              int originY, bool mirror, int periodLimit)
{
    const int W = image.cols, H = image.rows;
    // Which side of the page a point lies on is judged against the page's
    // own bounds, and its distance is taken to the picture edge on that side:
    // for a page centred in the picture this is the distance to the nearer
    // edge, and a page off-centre still gets bands on every side.
    int right = originX, bottom = originY;
    for (const std::vector<cv::Point>& run : runs)
        for (const cv::Point& p : run) {
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
    auto facesLeft = [&](int x) { return x - originX <= right - x; };
    auto facesTop = [&](int y) { return y - originY <= bottom - y; };
    auto horizontal = [&](cv::Point p) {
        return std::min(p.y - originY, bottom - p.y) <= std::min(p.x - originX, right - p.x);
    };
    const bool measure = !mirror && (colour[0] == -1 || colour[1] == -1 || colour[2] == -1);
    int previous = 0;
    for (const std::vector<cv::Point>& run : runs) {
        if (run.size() < 4)
            continue;
        const int x0 = run.front().x, y0 = run.front().y, xl = run.back().x, yl = run.back().y;
        const bool left0 = facesLeft(x0), leftl = facesLeft(xl), top0 = facesTop(y0), topl = facesTop(yl);
        const int dx0 = left0 ? x0 : W - 1 - x0, dy0 = top0 ? y0 : H - 1 - y0;
        const int dxl = leftl ? xl : W - 1 - xl, dyl = topl ? yl : H - 1 - yl;
        const bool h0 = horizontal(run.front()), hl = horizontal(run.back());
        const int minX = std::min(x0, xl), minY = std::min(y0, yl);
        const bool after = previous >= 0 && previous <= 3;
        int kind;
        cv::Rect b;
        if (h0 != hl) {
            const bool left = left0 || leftl;
            if (left && top0 && topl) {
                kind = -1;
                b = cv::Rect(0, 0, dx0 + dxl + 1, dy0 + dyl + 1);
            } else if (left) {
                kind = -2;
                b = cv::Rect(0, minY, dx0 + dxl + 1, H - minY - 1);
            } else if (top0 || topl) {
                kind = -4;
                b = cv::Rect(minX, 0, W - 1 - minX, dy0 + dyl + 1);
            } else {
                kind = -3;
                const int mx = std::max(dx0, dxl), my = std::max(dy0, dyl);
                b = cv::Rect(minX - mx, minY - my, W - 1 - minX + mx, H - 1 - minY + my);
            }
        } else if (!h0) {
            if (left0) {
                kind = 2;
                b = cv::Rect(0, minY, dx0 + dxl, std::abs(y0 - yl) + 1);
                if (after && previous == 0) {
                    b.width += b.x;
                    b.height += b.y;
                    b.x = 0;
                    b.y = 0;
                } else if (after && previous == 1) {
                    b.width += b.x;
                    b.x = 0;
                    b.height = H - 1 - b.y;
                }
            } else {
                kind = 3;
                b = cv::Rect(x0 - dxl, minY, dx0 + dxl, std::max(std::abs(y0 - yl) + 1, H - 1 - minY));
                if (after && previous == 0) {
                    b.width = W - 1 - b.x;
                    b.height += b.y;
                    b.y = 0;
                } else if (after && previous == 1) {
                    b.width = W - 1 - b.x;
                    b.height += H - 1 - b.y;
                }
            }
        } else {
            if (top0) {
                kind = 0;
                b = cv::Rect(minX, 0, std::abs(x0 - xl) + 1, dy0 + dyl);
                if (after && previous == 3) {
                    b.width = W - 1 - b.x;
                } else if (after && previous == 2) {
                    b.width += b.x;
                    b.x = 0;
                }
            } else {
                kind = 1;
                const int my = std::max(dy0, dyl);
                b = cv::Rect(minX, minY - my, std::abs(x0 - xl) + 1, H - 1 - minY + my);
                if (after && previous == 2) {
                    b.width += b.x;
                    b.x = 0;
                } else if (after && previous == 3) {
                    b.width = W - 1 - b.x;
                    b.height += H - 1 - b.y;
                }
            }
        }
        previous = kind;

        b.height = static_cast<int>(b.height * 1.2);
        b.width = static_cast<int>(b.width * 1.2);
        b.x = std::max(0, std::min(b.x, W - 1));
        b.y = std::max(0, std::min(b.y, H - 1));
        b.height = std::min(b.height, H - b.y);
        b.width = std::min(b.width, W - b.x);
        if (b.width <= 0 || b.height <= 0)
            continue;
        cv::Mat band = image(b);
        // The bright pixels are only read when the colour is measured.
        cv::Mat binary;
        if (measure) {
            binary = CAdaptiveThreshold::AdaptiveThreshold(band, 0, 64, 0, 0.5f);
            if (binary.empty())
                continue;
        }
        fillEdgeCore(band, mask(b).clone(), binary, colour, mirror, periodLimit, kind);
    }
}

bool CFillBorder::FillBorder3(const cv::Mat& src, cv::Mat& dst, float margin, bool flag, cv::Scalar colour,
                              bool mirror, int periodLimit)
{
    if (src.empty() || src.depth() != CV_8U || (src.channels() != 1 && src.channels() != 3))
        return false;
    cv::Mat bgr;
    if (src.channels() == 1)
        cv::cvtColor(src, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = src;
    cv::Mat framed = cv::Mat::zeros(bgr.rows + 2 * kFrame, bgr.cols + 2 * kFrame, CV_8UC3);
    bgr.copyTo(framed(cv::Rect(kFrame, kFrame, bgr.cols, bgr.rows)));

    cv::Mat mask;
    cv::RotatedRect box;
    const std::vector<cv::Point> outline = findMaxContour(framed, mask, box, flag);
    if (outline.empty())
        return false;
    // Only the page counts as page: other bright things beside it are filled over.
    cv::Mat page = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::drawContours(page, std::vector<std::vector<cv::Point>>{outline}, 0, cv::Scalar(255), cv::FILLED);
    mask &= page;
    const cv::Rect bounds = cv::boundingRect(outline);

    // Runs of 1/80 of the outline; a short outline gives runs of one point,
    // too short to fill.
    const size_t runLength = std::max<size_t>(1, outline.size() / 80);
    std::vector<std::vector<cv::Point>> runs(1);
    for (size_t k = 0; k < outline.size(); ++k) {
        runs.back().push_back(outline[k]);
        if (k != 0 && k % runLength == 0)
            runs.emplace_back();
    }
    if (runs.back().empty())
        runs.pop_back();

    const int radius = margin < 0 ? 0 : static_cast<int>(margin);
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        cv::circle(mask, outline[i], radius, cv::Scalar(0), cv::FILLED, cv::LINE_8);

    fillEdge(framed, mask, runs, static_cast<int>(runLength), {}, 0, colour, bounds.x, bounds.y, mirror,
             periodLimit);

    const cv::Mat inner = framed(cv::Rect(kFrame, kFrame, src.cols, src.rows));
    if (dst.data != src.data || dst.size() != src.size() || dst.type() != src.type())
        dst.create(src.size(), src.type());
    if (src.channels() == 1)
        cv::cvtColor(inner, dst, cv::COLOR_BGR2GRAY);
    else
        inner.copyTo(dst);
    return true;
}

namespace zvsvc {

bool fillBorder(cv::Mat& m, int radiusCode, int fillCode, int mode, int r, int g, int b)
{
    bool contourFlag = true;
    if (std::abs(mode) >= 10) {
        mode %= 10;
        contourFlag = false;
    }
    if (mode != -1 && mode != 0)
        mode = 1;
    const cv::Scalar colour = mode == 0 ? cv::Scalar(b, g, r) : cv::Scalar(-1, -1, -1);
    return CFillBorder::FillBorder3(m, m, radiusCode / 4.0f, contourFlag, colour, mode == -1, fillCode);
}

}  // namespace zvsvc
