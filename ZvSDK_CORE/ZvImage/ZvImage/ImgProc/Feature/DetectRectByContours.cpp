// Older single-page outline detector on two binarisations of a working copy.
#include "Feature/DetectRectByContours.h"

#include "Enhancement/Grey.h"
#include "Geometry/Rotate.h"
#include "Threshold/AdaptiveThreshold.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Width of the black border put around the searched cut, so that a page touching its edge still
// gets a closed outline. It must come off again when corners are mapped back.
constexpr int kFrame = 20;
constexpr int kWorkSide = 640;
constexpr double kPi = 3.14159265358979323846;

using Contour = CDetectRectByContours::Contour;

// Exact comparison is enough because the boxes come from the same computation on the same points.
// The angle is not compared.
bool sameBox(const cv::RotatedRect& a, const cv::RotatedRect& b)
{
    return a.center == b.center && a.size == b.size;
}

// Exchanges the sides without touching the angle, which the caller must turn to match. The old
// width loses its fraction: 100.7 x 50.2 becomes 50.2 x 100.
void swapSides(cv::RotatedRect& box)
{
    const float w = static_cast<float>(static_cast<int>(box.size.width));
    box.size.width = box.size.height;
    box.size.height = w;
}

// 8-bit picture with one or three channels, or empty when it cannot be used.
cv::Mat usablePicture(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U)
        return cv::Mat();
    // The returned header shares the caller's pixels, so it must not be written to.
    if (image.channels() == 1 || image.channels() == 3)
        return image;
    if (image.channels() == 4) {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    return cv::Mat();
}

// Degrees from the side a -> b (atan of its slope).
double sideDegrees(const cv::Point2f& a, const cv::Point2f& b)
{
    // The result lies in -90..90. A vertical side, or two equal points, gives 90 instead of a
    // division by zero.
    const double dx = b.x - a.x;
    if (dx == 0.0)
        return 90.0;
    return std::atan((b.y - a.y) / dx) * 180.0 / kPi;
}

}  // namespace

// Tests only the area of the minimum box, cut to a whole number, which must exceed minArea; the
// last two parameters play no part.
bool IsGoodContour(const Contour& contour, int minArea, const std::vector<float>&, const std::vector<cv::Point>&)
{
    if (contour.empty())
        return false;
    const cv::RotatedRect box = zv::minAreaRect(contour);
    return static_cast<int>(box.size.width * box.size.height) > minArea;
}

// Joins the point lists end to end. The result is a point set rather than a proper outline: its
// minimum box and bounding rectangle are right, but contourArea on it would mean nothing.
Contour MergerCvSeq(const Contour& a, const Contour& b)
{
    Contour out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Fills d with box1 minus box2 for the right, left, bottom and top sides, in that order. At angle
// 0, box1 centred at x = 100 and 80 wide against box2 at 110 and 120 wide gives right 140 - 170 =
// -30 and left 60 - 50 = 10. A negative right or bottom, or a positive left or top, means box2
// reaches further out.
void sideDifferences(const cv::RotatedRect& box1, const cv::RotatedRect& box2, int* d)
{
    // The box angle is in degrees.
    const double rad = box2.angle * kPi / 180.0;
    const double c = std::max(std::cos(rad), std::sin(rad));
    const double hw1 = box1.size.width / 2 * c, hw2 = box2.size.width / 2 * c;
    const double hh1 = box1.size.height / 2 * c, hh2 = box2.size.height / 2 * c;
    d[0] = static_cast<int>((box1.center.x + hw1) - (box2.center.x + hw2));
    d[1] = static_cast<int>((box1.center.x - hw1) - (box2.center.x - hw2));
    d[2] = static_cast<int>((box1.center.y + hh1) - (box2.center.y + hh2));
    d[3] = static_cast<int>((box1.center.y - hh1) - (box2.center.y - hh2));
}

// Takes the contour's minimum box, sets it to the given angle and pushes out the sides where the
// second box reached clearly further. With a positive k it only grows the box. An empty contour
// returns true and leaves corners unwritten.
bool calcPara(const Contour& contour, float& angle, cv::Point2f* corners, int k, float, int d1, int d2, int d3,
              int d4)
{
    if (contour.empty())
        return true;
    if (!corners || k == 0)
        return false;
    cv::RotatedRect box = zv::minAreaRect(contour);
    // The caller may have added 90 degrees to the angle. The box computed afresh here still has
    // the old one, so its sides are exchanged to fit.
    if (std::fabs(box.angle - angle) > 85.0f)
        swapSides(box);
    box.angle = angle;
    // Integer division sets the limit: with k = 4, -19 / 4 is -4 and does nothing, while -20 / 4
    // is -5 and counts. For d1 = -30 the centre moves 15 right and the width grows by 30, so the
    // right side moves out by 30 and the left one stays.
    if (d1 / k < -4) {
        box.center.x -= static_cast<float>(d1 / 2);
        box.size.width -= static_cast<float>(d1);
    }
    // The mirror case: d2 = 19 gives 4 and is ignored, d2 = 20 gives 5 and moves the left side out
    // by 20.
    if (d2 / k >= 5) {
        box.center.x -= static_cast<float>(d2 / 2);
        box.size.width += static_cast<float>(d2);
    }
    if (d3 / k < -4) {
        box.center.y -= static_cast<float>(d3 / 2);
        box.size.height -= static_cast<float>(d3);
    }
    if (d4 / k >= 5) {
        box.center.y -= static_cast<float>(d4 / 2);
        box.size.height += static_cast<float>(d4);
    }
    box.points(corners);
    return true;
}

// Compares two neighbouring sides of the minimum boxes by corner index; both pairs must agree
// within 2 degrees. Distance and size are not looked at.
bool IsNeedMerger4CardByParallel(const Contour& a, const Contour& b)
{
    if (a.empty() || b.empty())
        return false;
    cv::Point2f pa[4], pb[4];
    zv::minAreaRect(a).points(pa);
    zv::minAreaRect(b).points(pb);
    return std::fabs(sideDegrees(pa[0], pa[1]) - sideDegrees(pb[0], pb[1])) < 2.0 &&
           std::fabs(sideDegrees(pa[1], pa[2]) - sideDegrees(pb[1], pb[2])) < 2.0;
}

// Reduces the list to the contour with the largest area, the first one on a tie. An empty list
// stays empty.
void filtratePMax(std::vector<Contour>& contours)
{
    int best = -1, bestArea = 0;
    for (size_t i = 0; i < contours.size(); ++i) {
        const int area = static_cast<int>(std::fabs(cv::contourArea(contours[i])));
        // The best < 0 test lets the first contour win even with area 0.
        if (best < 0 || area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    if (best < 0)
        return;
    // Moved out first, because assign replaces the elements of the very vector it lives in.
    Contour winner = std::move(contours[static_cast<size_t>(best)]);
    contours.assign(1, std::move(winner));
}

// One-based position of the first index at which one of the lists holds 61 or more: {10, 20, 70}
// with {5} and {} gives 3. The result 1 also stands for no such value.
int calMaxIdx(const std::vector<int>& a, const std::vector<int>& b, const std::vector<int>& c)
{
    const size_t n = std::max({a.size(), b.size(), c.size()});
    for (size_t i = 0; i < n; ++i)
        if ((i < a.size() && a[i] >= 61) || (i < b.size() && b[i] >= 61) || (i < c.size() && c[i] >= 61))
            return static_cast<int>(i) + 1;
    return 1;
}

// Adds to chosen the pieces that probably belong to the same page: medium ones close by and clear
// of the border, or large ones wherever they lie.
void CDetectRectByContours::contourMerge(const std::vector<Contour>& list, Contour& chosen, int width, int height)
{
    if (chosen.empty())
        return;
    // Measured once, before merging, so added pieces do not widen the reach for later ones.
    const cv::RotatedRect base = zv::minAreaRect(chosen);
    const int shortSide = static_cast<int>(std::min(base.size.width, base.size.height));
    const float longSide = std::max(base.size.width, base.size.height);
    // For a 680 x 520 picture, near is 884 and large is 7072. The product is formed in long long
    // so that it cannot overflow an int.
    const double near = static_cast<double>(static_cast<long long>(width) * height / 400);
    const double large = static_cast<double>(static_cast<long long>(width) * height / 50);
    for (const Contour& c : list) {
        if (c.empty())
            continue;
        const cv::RotatedRect box = zv::minAreaRect(c);
        // Skips the chosen contour itself, which is also in the list and would otherwise be added
        // twice.
        if (sameBox(box, base))
            continue;
        const double area = std::fabs(cv::contourArea(c));
        const int dist = static_cast<int>(std::hypot(box.center.x - base.center.x, box.center.y - base.center.y));
        cv::Point2f p[4];
        box.points(p);
        bool clear = true;
        for (const cv::Point2f& q : p)
            clear = clear && q.x > 50 && q.x < width - 50 && q.y > 50 && q.y < height - 50;
        if ((area > near && dist < 1.5 * shortSide + longSide / 2 && clear) || area > large)
            chosen = MergerCvSeq(chosen, c);
    }
}

// Picks the contour with the largest minimum box among those that are big enough, fill their box
// well enough and lie near limit, then merges neighbours into it. Returns an empty contour when
// none qualifies.
Contour CDetectRectByContours::findObjectContour(const cv::Mat& binary, float fillRatio, int minArea,
                                                 const std::vector<float>& thresholds,
                                                 const std::vector<cv::Point>& centre, cv::Rect limit)
{
    if (binary.empty())
        return Contour();
    std::vector<Contour> contours;
    cv::findContours(zv::greyOf(binary), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    int winner = -1;
    double winnerArea = 0;
    const bool limited = limit.width > 0 && limit.height > 0;
    for (size_t i = 0; i < contours.size(); ++i) {
        const Contour& c = contours[i];
        if (!IsGoodContour(c, minArea, thresholds, centre))
            continue;
        const cv::RotatedRect box = zv::minAreaRect(c);
        const double boxArea = static_cast<double>(box.size.width) * box.size.height;
        // The zero test comes first because it guards the division. A fillRatio of 0.4 drops thin
        // or ragged outlines that cover less than 40% of their box.
        if (boxArea <= 0 || std::fabs(cv::contourArea(c)) / boxArea < fillRatio)
            continue;
        // Limits only the horizontal position of the centre: a limit at x = 100 and 200 wide
        // allows 0 to 500.
        if (limited && (box.center.x < limit.x - limit.width / 2 || box.center.x > limit.x + 2 * limit.width))
            continue;
        if (winner < 0 || boxArea > winnerArea) {
            winner = static_cast<int>(i);
            winnerArea = boxArea;
        }
    }
    if (winner < 0)
        return Contour();
    Contour chosen = contours[static_cast<size_t>(winner)];
    // The full list goes in, so pieces that failed the tests above can still be merged.
    contourMerge(contours, chosen, binary.cols, binary.rows);
    return chosen;
}

// Second binarisation, made on a reduced copy so that small kernels act on large structures: at
// factor 4 the 17 x 17 closing spans about 68 full-size pixels. The result has the size of the
// input; a picture too small to reduce gives a black one.
cv::Mat CDetectRectByContours::reshapeBW(const cv::Mat& image, float factor)
{
    if (image.empty() || factor <= 0)
        return cv::Mat();
    const cv::Size small(static_cast<int>(image.cols / factor), static_cast<int>(image.rows / factor));
    if (small.width < 1 || small.height < 1)
        return cv::Mat::zeros(image.size(), CV_8UC1);
    cv::Mat reduced;
    cv::resize(image, reduced, small, 0, 0, cv::INTER_LINEAR);
    const cv::Mat raw = CAdaptiveThreshold::AdaptiveThreshold(reduced, 0, 64, 0, 0.5f);
    if (raw.empty())
        return cv::Mat::zeros(image.size(), CV_8UC1);
    cv::Mat shape;
    const cv::Mat ones3 = cv::Mat::ones(3, 3, CV_8U), ones17 = cv::Mat::ones(17, 17, CV_8U);
    cv::morphologyEx(raw, shape, cv::MORPH_OPEN, ones3, {-1, -1}, 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    cv::morphologyEx(shape, shape, cv::MORPH_CLOSE, ones17, {-1, -1}, 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    // This version of raw is opened but never closed. It shows which border pixels have support of
    // their own and which were merely filled by the large closing.
    cv::Mat guide;
    const cv::Mat rect3 = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    cv::erode(raw, guide, rect3, {2, 2});
    cv::dilate(guide, guide, rect3, {2, 2});

    const float w = static_cast<float>(shape.cols), h = static_cast<float>(shape.rows);
    for (int r = 0; r < shape.rows; ++r) {
        uchar* out = shape.ptr<uchar>(r);
        const uchar* g = guide.ptr<uchar>(r);
        const float fr = static_cast<float>(r);
        for (int c = 0; c < shape.cols; ++c) {
            const float fc = static_cast<float>(c);
            // On a 170 x 130 mask the outer tenth is columns below 17 or above 153 and rows below
            // 13 or above 117. Pixels there need support from guide, while the L-shaped corner
            // areas, 5% deep and 20% long, are cleared regardless.
            const bool outerTenth = fr < 0.1f * h || fr > 0.9f * h || fc < 0.1f * w || fc > 0.9f * w;
            const bool topBottom = (fr < 0.05f * h || fr > 0.95f * h) && (fc < 0.2f * w || fc > 0.8f * w);
            const bool leftRight = (fc < 0.05f * w || fc > 0.95f * w) && (fr < 0.2f * h || fr > 0.8f * h);
            if ((outerTenth && g[c] < 128) || topBottom || leftRight)
                out[c] = 0;
        }
    }
    cv::Mat result;
    // Linear interpolation leaves grey values along the edges, so the result is not strictly 0 or
    // 255.
    cv::resize(shape, result, image.size(), 0, 0, cv::INTER_LINEAR);
    return result;
}

bool CDetectRectByContours::DetectRect(IplImage* image, float& angle, CvPoint* corners, cv::Rect region)
{
    if (!image || !image->imageData || image->width <= 0 || image->height <= 0)
        return false;
    return DetectRect(cv::cvarrToMat(image), angle, corners, region);
}

// Boxes the page on a fine binarisation, boxes it again on a coarse one, and uses the second box
// only to push out sides of the first. Without a first contour the call fails; without a second
// the first box stands alone. On false, corners and angle may already have been overwritten.
bool CDetectRectByContours::DetectRect(const cv::Mat& input, float& angle, CvPoint* corners, cv::Rect region)
{
    if (!corners || input.empty() || input.cols <= 0 || input.rows <= 0)
        return false;
    const cv::Mat image = usablePicture(input);
    if (image.empty())
        return false;
    const int width = image.cols, height = image.rows;
    // A region with a value out of range is dropped in favour of the whole picture. One that
    // starts inside but runs over the edge passes here and is clipped below.
    const bool whole = region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
                       region.x > width || region.y > height || region.width > width || region.height > height;

    // Working copy with its longer side at most 640.
    float scale = 1.0f;
    cv::Mat work;
    const int longer = std::max(width, height);
    if (longer > kWorkSide) {
        scale = static_cast<float>(kWorkSide) / static_cast<float>(longer);
        const cv::Size size = width >= height
                                  ? cv::Size(kWorkSide, std::max(1, static_cast<int>(height * scale)))
                                  : cv::Size(std::max(1, static_cast<int>(width * scale)), kWorkSide);
        cv::resize(image, work, size, 0, 0, cv::INTER_AREA);
    } else {
        work = image.clone();
    }
    cv::Rect roi(0, 0, work.cols, work.rows);
    if (!whole) {
        roi = cv::Rect(static_cast<int>(region.x * scale), static_cast<int>(region.y * scale),
                       static_cast<int>(region.width * scale), static_cast<int>(region.height * scale));
        roi.x = std::min(roi.x, work.cols - 1);
        roi.y = std::min(roi.y, work.rows - 1);
        // The clipped region ends one pixel short of the edge: x = 600 in 640 columns leaves a
        // width of 39. At x = 639 nothing is left, and the whole copy is used instead.
        if (roi.x + roi.width > work.cols)
            roi.width = work.cols - 1 - roi.x;
        if (roi.y + roi.height > work.rows)
            roi.height = work.rows - 1 - roi.y;
    }
    const cv::Mat cut = roi.width > 0 && roi.height > 0 ? work(roi) : work;
    // After that fallback the cut starts at the origin, so roi must too, or its old offset would
    // be added to the corners.
    if (cut.data == work.data && cut.size() == work.size())
        roi = cv::Rect(0, 0, work.cols, work.rows);

    cv::Mat framed;
    cv::copyMakeBorder(cut, framed, kFrame, kFrame, kFrame, kFrame, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    for (int i = 0; i < 4; ++i)
        corners[i] = cvPoint(0, 0);
    const int W = framed.cols, H = framed.rows;
    // One percent of the framed area: 3536 for 680 x 520.
    const int minArea = static_cast<int>(static_cast<float>(W) * static_cast<float>(H) * 0.01f);

    const cv::Mat binary1 = CAdaptiveThreshold::AdaptiveThreshold(framed, 0, 64, 0, 0.5f);
    if (binary1.empty())
        return false;
    const Contour contour1 = findObjectContour(binary1, 0.4f, minArea, {}, {}, cv::Rect());
    if (contour1.empty())
        return false;
    const cv::Rect bounds = cv::boundingRect(contour1);
    cv::RotatedRect box1 = zv::minAreaRect(contour1);

    const cv::Mat binary2 = reshapeBW(framed, 4.0f);
    // Both binarisations have the framed size, so the first contour's bounds can limit this search
    // directly.
    const Contour contour2 = findObjectContour(binary2, 0.4f, minArea, {}, {}, bounds);
    cv::RotatedRect box2 = contour2.empty() ? box1 : zv::minAreaRect(contour2);

    float a1 = box1.angle;
    const float a2 = box2.angle;
    const bool bothUpright = std::fabs(a2) > 85.0f && std::fabs(a1) > 85.0f;
    // A minimum box can describe nearly the same rectangle with angles 90 degrees apart and its
    // sides exchanged. They are aligned here, because comparing one box's width with the other's
    // height would give false differences.
    if (std::fabs(a2 - a1) > 85.0f || bothUpright)
        swapSides(box2);
    if (bothUpright) {
        swapSides(box1);
        // For example -88 becomes 2, matching the exchanged sides of box1.
        a1 += 90.0f;
    }
    angle = a1;

    int d[4];
    sideDifferences(box1, box2, d);

    cv::Point2f quad[4];
    // k = 4 means that a side moves only when the boxes differ by 20 or more working pixels.
    if (!calcPara(contour1, angle, quad, 4, scale, d[0], d[1], d[2], d[3]))
        return false;
    for (int i = 0; i < 4; ++i) {
        // Undoes the steps in reverse: frame off, region offset on, then the scale. With scale 0.5
        // and roi.x 30, x = 120 becomes (120 - 20 + 30) / 0.5 = 260.
        const float fx = (quad[i].x - kFrame + roi.x) / scale;
        const float fy = (quad[i].y - kFrame + roi.y) / scale;
        // Must come before the casts, since converting NaN or infinity to int is undefined.
        if (!std::isfinite(fx) || !std::isfinite(fy))
            return false;
        // Kept inside the picture.
        corners[i] = cvPoint(static_cast<int>(std::max(0.0f, std::min(fx, width - 1.0f))),
                             static_cast<int>(std::max(0.0f, std::min(fy, height - 1.0f))));
    }
    return true;
}

// Cuts from the caller's picture, not the working copy, since the corners are in its coordinates.
// Failure gives an empty Mat.
cv::Mat CDetectRectByContours::DoDetectRect(const cv::Mat& image, cv::Rect region)
{
    if (image.empty())
        return cv::Mat();
    float angle = 0;
    CvPoint corners[4];
    if (!DetectRect(image, angle, corners, region))
        return cv::Mat();
    return Rotate::RotateCut(image, corners);
}

// The caller owns the returned image and must free it with cvReleaseImage; nullptr means no page
// or no usable input.
IplImage* CDetectRectByContours::DoDetectRect(IplImage* image, cv::Rect region)
{
    if (!image || !image->imageData || image->width <= 0 || image->height <= 0)
        return nullptr;
    const cv::Mat cut = DoDetectRect(cv::cvarrToMat(image), region);
    if (cut.empty())
        return nullptr;
    IplImage* out = cvCreateImage(cvSize(cut.cols, cut.rows), IPL_DEPTH_8U, cut.channels());
    if (!out)
        return nullptr;
    // view is a header on the pixels of out. copyTo fills them only because size and type match;
    // otherwise it would allocate a new buffer and leave out unfilled.
    cv::Mat view = cv::cvarrToMat(out);
    cut.copyTo(view);
    return out;
}
