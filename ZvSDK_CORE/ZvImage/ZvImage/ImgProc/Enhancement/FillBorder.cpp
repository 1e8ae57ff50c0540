// Border fill: page mask, margin, and colour, measured or mirrored fill.
#include "Enhancement/FillBorder.h"

#include "ZvServices.h"
#include "cv3compat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Width of the black frame added on each side. Black counts as background, so a page that fills
// the picture still gets an outline, and the 13 x 13 closing, which reaches 6 pixels, has room
// around it.
constexpr int kFrame = 10;

bool isBackground(const cv::Vec3b& p)
{
    const int b = p[0], g = p[1], r = p[2];
    if (b < 54 && g < 54 && r < 54)
        return true;
    // Between 54 and 107 only near-neutral pixels are background: (100, 90, 80) is, while (100,
    // 60, 60) differs by 40 and counts as page.
    const bool close = std::abs(b - g) < 30 && std::abs(g - r) < 30 && std::abs(b - r) < 30;
    return b < 108 && g < 108 && r < 108 && close;
}

// Dominant colour of the listed pixels: first maximum of 26-bin H, S, V histograms.
cv::Vec3b dominantColour(const cv::Mat& hsv, const std::vector<cv::Point>& pts)
{
    // 255 / 10 is 25, so 26 bins hold every 8-bit value; hue ends at 179 and reaches bin 17 at
    // most.
    int hh[26] = {}, hs[26] = {}, hv[26] = {};
    for (const cv::Point& p : pts) {
        const cv::Vec3b v = hsv.at<cv::Vec3b>(p);
        ++hh[v[0] / 10];
        ++hs[v[1] / 10];
        ++hv[v[2] / 10];
    }
    // The lower bound of the winning bin stands for it, so hue 57 falls in bin 5 and returns as
    // 50. Each channel is chosen on its own, so the combined colour need not occur in the picture.
    auto top = [](const int* h) { return static_cast<int>(std::max_element(h, h + 26) - h); };
    cv::Mat one(1, 1, CV_8UC3, cv::Scalar(std::min(179, 10 * top(hh)), std::min(255, 10 * top(hs)),
                                          std::min(255, 10 * top(hv))));
    cv::Mat bgr;
    cv::cvtColor(one, bgr, cv::COLOR_HSV2BGR);
    return bgr.at<cv::Vec3b>(0, 0);
}

// Distance t folded into 0..period (a triangle wave), for the bouncing mirror.
double fold(double t, double period)
{
    if (period <= 0)
        return t;
    // With a period of 10, distance 15 folds to 5, and 25 also to 5 after a full cycle of 20.
    const double m = std::fmod(t, 2 * period);
    return m <= period ? m : 2 * period - m;
}

}  // namespace

// Records the first and last set pixel of each row and column, then sets what lies within both
// spans. Set pixels stay set and enclosed holes fill up; a notch at the edge stays open where it
// lies outside one of its spans.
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

// Classifies pixels, closes gaps up to the kernel's reach, fills the spans and picks one outer
// contour. Returns an empty outline, with box left as it was, when no pixel counts as page.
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
        // Contours are ranked by their rotated bounding rectangle, not their enclosed area, so a
        // ragged page still counts with its full extent. The strict comparison keeps the first of
        // equals.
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

// Works on a framed BGR copy: finds the page, trims it by the margin, links each pixel outside it
// to its nearest outline point, fills, and crops the frame off again. dst is written only at the
// end, which is why it may be src and stays untouched on failure.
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

    // The page: the winning region only, less the margin along its edge.
    cv::Mat page = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::drawContours(page, std::vector<std::vector<cv::Point>>{outline}, 0, cv::Scalar(255), cv::FILLED);
    page &= mask;
    // The margin is truncated to whole pixels, 5.75 to 5. Discs of this radius are cleared along
    // the outline, so the edge pixels themselves are refilled too, even at radius 0.
    const int radius = margin < 0 ? 0 : static_cast<int>(margin);
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        cv::circle(page, outline[i], radius, cv::Scalar(0), cv::FILLED, cv::LINE_8);

    // Each outside pixel is served by its nearest outline point; stretches of
    // 1/80 of the outline (at least one point) share one measured colour.
    cv::Mat seeds(page.size(), CV_8UC1, cv::Scalar(255));
    for (const cv::Point& p : outline)
        seeds.at<uchar>(p) = 0;
    cv::Mat dist, labels;
    // Measures the distance to the nearest zero pixel, hence the outline drawn as 0 on 255.
    // DIST_LABEL_PIXEL gives each zero pixel its own label, starting at 1, and every other pixel
    // the label of its nearest one.
    cv::distanceTransform(seeds, dist, labels, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_PIXEL);
    std::vector<cv::Point> labelPoint(outline.size() + 1, cv::Point(-1, -1));  // one label per seed pixel
    // An outline pixel carries its own label, so reading the labels there gives the table from
    // label back to point.
    for (const cv::Point& p : outline)
        labelPoint.at(static_cast<size_t>(labels.at<int>(p))) = p;
    // An outline of 1000 points gives runs of 12 points and 84 runs, the last with 4 points. Below
    // 160 points each point is its own run.
    const size_t runLen = std::max<size_t>(1, outline.size() / 80);
    const size_t runs = (outline.size() + runLen - 1) / runLen;
    cv::Mat runOf(page.size(), CV_32SC1, cv::Scalar(-1));
    for (size_t i = 0; i < outline.size(); ++i)
        runOf.at<int>(outline[i]) = static_cast<int>(i / runLen);

    // One component of -1 is enough to have the colour measured; the saturated start values are
    // then replaced below. Mirroring reads no run colour, so it skips the measurement.
    const bool measure = colour[0] == -1 || colour[1] == -1 || colour[2] == -1;
    std::vector<cv::Vec3b> runColour(runs, cv::Vec3b(cv::saturate_cast<uchar>(colour[0]),
                                                     cv::saturate_cast<uchar>(colour[1]),
                                                     cv::saturate_cast<uchar>(colour[2])));
    if (measure && !mirror) {
        cv::Mat hsv;
        cv::cvtColor(framed, hsv, cv::COLOR_BGR2HSV);
        const cv::Rect all(0, 0, page.cols, page.rows);
        for (size_t r = 0; r < runs; ++r) {
            const size_t a = r * runLen, b = std::min(outline.size(), a + runLen);
            cv::Rect area = cv::boundingRect(std::vector<cv::Point>(outline.begin() + a, outline.begin() + b));
            // The run itself lies on the trimmed edge, so its box grows by 20 pixels on each side
            // to reach page content, clipped to the picture. If it still holds no page pixel, the
            // run is filled white.
            area = cv::Rect(area.x - 20, area.y - 20, area.width + 40, area.height + 40) & all;
            std::vector<cv::Point> pts;
            for (int y = area.y; y < area.y + area.height; ++y)
                for (int x = area.x; x < area.x + area.width; ++x)
                    if (page.at<uchar>(y, x))
                        pts.emplace_back(x, y);
            runColour[r] = pts.empty() ? cv::Vec3b(255, 255, 255) : dominantColour(hsv, pts);
        }
    }

    // Mirrored colours are read from this copy, so filled pixels do not feed later ones.
    const cv::Mat source = framed.clone();
    for (int y = 0; y < page.rows; ++y) {
        for (int x = 0; x < page.cols; ++x) {
            if (page.at<uchar>(y, x))
                continue;
            const cv::Point q = labelPoint.at(static_cast<size_t>(labels.at<int>(y, x)));
            if (q.x < 0)
                continue;
            cv::Vec3b& out = framed.at<cv::Vec3b>(y, x);
            if (!mirror) {
                out = runColour[static_cast<size_t>(std::max(0, runOf.at<int>(q)))];
                continue;
            }
            // Reflect through the nearest edge point, bouncing every period.
            const double dx = q.x - x, dy = q.y - y, d = std::hypot(dx, dy);
            cv::Point s = q;
            if (d > 0) {
                // The direction from the pixel to its outline point is continued into the page by
                // the folded distance: 25 pixels outside with a period of 10 samples 5 pixels
                // inside. Without a period the full distance is used.
                double t = fold(d, periodLimit > 0 ? periodLimit : d);
                // Steps back towards the edge until the sample lies on the page, as the reflected
                // point may fall beyond it or in the trimmed margin. If none does, the outline
                // point's own colour is taken.
                for (; t > 0; t -= 1.0) {
                    const cv::Point c(static_cast<int>(std::lround(q.x + dx / d * t)),
                                      static_cast<int>(std::lround(q.y + dy / d * t)));
                    if (c.inside(cv::Rect(0, 0, page.cols, page.rows)) && page.at<uchar>(c)) {
                        s = c;
                        break;
                    }
                }
            }
            out = page.at<uchar>(s) ? source.at<cv::Vec3b>(s) : source.at<cv::Vec3b>(q);
        }
    }

    cv::Mat inner = framed(cv::Rect(kFrame, kFrame, src.cols, src.rows));
    if (src.channels() == 1) {
        cv::Mat grey;
        cv::cvtColor(inner, grey, cv::COLOR_BGR2GRAY);
        // When dst already is the source buffer it is kept, so the result lands in the caller's
        // pixels.
        if (dst.data != src.data || dst.size() != src.size() || dst.type() != src.type())
            dst.create(src.size(), src.type());
        grey.copyTo(dst);
    } else {
        if (dst.data != src.data || dst.size() != src.size() || dst.type() != src.type())
            dst.create(src.size(), src.type());
        inner.copyTo(dst);
    }
    return true;
}

namespace zvsvc {

bool fillBorder(cv::Mat& m, int radiusCode, int fillCode, int mode, int r, int g, int b)
{
    bool contourFlag = true;
    // Magnitudes from 10 carry the flag beside the mode; % keeps the sign, so 10 becomes 0 and -11
    // becomes -1.
    if (std::abs(mode) >= 10) {
        mode %= 10;
        contourFlag = false;
    }
    // Mode 0 fills with the given colour, -1 mirrors, and any other value measures the page
    // colour.
    if (mode != -1 && mode != 0)
        mode = 1;
    const cv::Scalar colour = mode == 0 ? cv::Scalar(b, g, r) : cv::Scalar(-1, -1, -1);
    // radiusCode counts quarter pixels: 23 gives a margin of 5.75. fillCode is the bounce period
    // and matters only when mirroring.
    return CFillBorder::FillBorder3(m, m, radiusCode / 4.0f, contourFlag, colour, mode == -1, fillCode);
}

}  // namespace zvsvc
