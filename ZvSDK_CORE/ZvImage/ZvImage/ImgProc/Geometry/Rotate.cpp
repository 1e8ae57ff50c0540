/*
 * Turns pictures by an angle and straightens tilted or skewed quadrilaterals into upright
 * rectangles. The turning methods differ in canvas: one keeps the source size and loses corners,
 * the others grow to hold the turned picture. Quadrilateral cuts fit a minimum-area box, warp it
 * flat and, where the source stood upright, finish with an exact quarter turn. Corner order
 * matters: RotateCut needs points in sequence around the shape, while keystoneCorrection needs
 * them row by row, the order sortFourPoint produces.
 */
#include "Geometry/Rotate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "cv3compat.h"

namespace {

// Exact quarter and half turns; -1 when the angle is not a multiple of 90.
int quarterTurns(float angle) {
    // Results count counterclockwise quarters: 450 gives 5 % 4 = 1, and -90 gives -1, which is
    // lifted to 3, a clockwise turn.
    if (angle == 0.0f || std::fmod(angle, 90.0f) != 0.0f) return -1;
    int q = static_cast<int>(std::lround(angle / 90.0f)) % 4;
    return q < 0 ? q + 4 : q;
}

// OpenCV builds this matrix in double; the conversion is what lets RotateImage2 adjust the shift
// through at<float>.
cv::Mat rotationMatrix(const cv::Mat& image, float angle) {
    const cv::Point2f centre(image.cols / 2.0f, image.rows / 2.0f);
    cv::Mat m;
    cv::getRotationMatrix2D(centre, static_cast<double>(angle), 1.0).convertTo(m, CV_32F);
    return m;
}

// A vertical side would divide by zero and reports 0, the same as a level one. RotateCut relies on
// this to recognise both as axis-aligned.
double sideAngle(const CvPoint& a, const CvPoint& b) {
    const double s = (b.x != a.x) ? static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x) : 0.0;
    return std::atan(s) * 180.0 / CV_PI;
}

int sideLength(const CvPoint& a, const CvPoint& b) {
    const double dy = static_cast<float>(b.y - a.y), dx = static_cast<float>(b.x - a.x);
    return static_cast<int>(std::sqrt(dy * dy + dx * dx));
}

}  // namespace

bool sortByYLocation(cv::Point a, cv::Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }
// True both ways round for equal x, so it serves as a test on one pair and is not a valid ordering
// for std::sort.
bool sortByXLocation(cv::Point a, cv::Point b) { return a.x <= b.x; }

cv::Mat Rotate::RotateImage(cv::Mat image, float angle) {
    if (image.empty()) return cv::Mat();
    if (angle == 0.0f) return image.clone();
    cv::Mat out;
    cv::warpAffine(image, out, rotationMatrix(image, angle), image.size(), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

// A positive angle turns counterclockwise, and the canvas grows to fit. A 100 x 50 picture at 30
// degrees gets 50 * 0.5 + 100 * 0.866 = 111 columns and 93 rows.
cv::Mat Rotate::RotateImage2(cv::Mat image, float angle) {
    if (image.empty()) return cv::Mat();
    if (angle == 0.0f) return image.clone();
    // Multiples of 90 map pixels exactly, keeping every row and column.
    switch (quarterTurns(angle)) {
    case 0: return image.clone();
    case 1: { cv::Mat o; cv::rotate(image, o, cv::ROTATE_90_COUNTERCLOCKWISE); return o; }
    case 2: { cv::Mat o; cv::rotate(image, o, cv::ROTATE_180); return o; }
    case 3: { cv::Mat o; cv::rotate(image, o, cv::ROTATE_90_CLOCKWISE); return o; }
    default: break;
    }
    const float theta = static_cast<float>(angle * CV_PI / 180.0);
    const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    const int nw = static_cast<int>(h * std::fabs(std::sin(theta)) + w * std::fabs(std::cos(theta)));
    const int nh = static_cast<int>(w * std::fabs(std::sin(theta)) + h * std::fabs(std::cos(theta)));
    cv::Mat m = rotationMatrix(image, angle);
    // The matrix turns about the old centre; half the growth, (111 - 100) / 2 = 5.5 in that case,
    // carries it to the middle of the new canvas.
    m.at<float>(0, 2) += (nw - image.cols) / 2.0f;
    m.at<float>(1, 2) += (nh - image.rows) / 2.0f;
    if (angle < 0)
        m.at<float>(0, 2) -= 1.0f;
    else
        m.at<float>(1, 2) -= 1.0f;
    cv::Mat out;
    cv::warpAffine(image, out, m, cv::Size(std::max(nw, 1), std::max(nh, 1)),
                   cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

cv::Mat Rotate::RotateImage(const cv::Mat& image, int angle, int direction, int fill2, int fill1, int fill0) {
    if (image.empty()) return cv::Mat();
    // The remainder keeps its sign, and 200 turns like 20.
    const int a = angle % 180;
    const double rad = a * CV_PI / 180.0;
    const int w = image.cols, h = image.rows;
    // Absolute values keep the canvas large enough for any remainder.
    const int nw = static_cast<int>(h * std::fabs(std::sin(rad)) + w * std::fabs(std::cos(rad)) + 1.0);
    const int nh = static_cast<int>(h * std::fabs(std::cos(rad)) + w * std::fabs(std::sin(rad)) + 1.0);
    // The square's side is the diagonal plus a margin, so a 400 x 300 picture gets 510 and fits at
    // any angle with fill colour on every edge.
    const int d = static_cast<int>(std::sqrt(double(w) * w + double(h) * h) + 10.0);
    // Fill only the channels the picture has.
    cv::Scalar fill(fill0, fill1, fill2, 0);
    for (int c = image.channels(); c < 4; ++c) fill[c] = 0;
    cv::Mat work(d, d, image.type(), fill);
    image.copyTo(work(cv::Rect((d + 1) / 2 - w / 2, (d + 1) / 2 - h / 2, w, h)));
    // The matrix below maps output back to source, so a positive phi turns the picture clockwise;
    // direction 1 makes a positive angle counterclockwise.
    const double phi = (direction == 1 ? -1.0 : 1.0) * a * CV_PI / 180.0;
    const float c = static_cast<float>(std::cos(phi)), s = static_cast<float>(std::sin(phi));
    const float cx = (nw - 1) / 2.0f, cy = (nh - 1) / 2.0f, half = d * 0.5f;
    // Output (x, y) samples the work image at A * (x - cx, y - cy) + (D/2, D/2).
    cv::Mat m = (cv::Mat_<float>(2, 3) << c, s, half - c * cx - s * cy, -s, c, half + s * cx - c * cy);
    cv::Mat out;
    // Output corners can sample beyond the work square; replicating its edge gives them the fill
    // colour.
    cv::warpAffine(work, out, m, cv::Size(nw, nh), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return out;
}

// Reads the scalar in reverse because the other overload takes channel 2 first; channel order is
// preserved, fractions are cut and the fourth value is dropped.
cv::Mat Rotate::RotateImage(const cv::Mat& image, int angle, int direction, cv::Scalar fill) {
    return RotateImage(image.clone(), angle, direction, static_cast<int>(fill[2]), static_cast<int>(fill[1]),
                       static_cast<int>(fill[0]));
}

cv::Mat Rotate::RotateCut(cv::Mat image, const CvPoint* p) {
    if (image.empty() || !p) return cv::Mat();
    std::vector<cv::Point> pts;
    for (int i = 0; i < 4; ++i) pts.emplace_back(p[i].x, p[i].y);
    const cv::RotatedRect box = zv::minAreaRect(pts);
    const double a01 = sideAngle(p[0], p[1]), a12 = sideAngle(p[1], p[2]);

    // One level or vertical side is enough to choose a plain crop of the bounding rectangle, with
    // no resampling.
    if (a01 == 0.0 || a12 == 0.0) {
        cv::Rect r = box.boundingRect();
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
        r.height = std::min(r.height, image.rows);
        r.width = std::min(r.width, image.cols);
        if (r.x + r.width >= image.cols) r.width = image.cols - 1 - r.x;
        if (r.y + r.height >= image.rows) r.height = image.rows - 1 - r.y;
        // A box starting beyond the right or bottom edge has a negative size by now, and image(r)
        // would throw on it.
        if (r.width <= 0 || r.height <= 0) return cv::Mat();
        return image(r).clone();
    }

    const int len01 = sideLength(p[0], p[1]), len12 = sideLength(p[1], p[2]);
    cv::Point2f src[4];
    box.points(src);
    int W, H;
    cv::Point2f dst[4];
    // Destination corners follow the order of box.points. The second branch lays a tall box on its
    // side, so the warped result is never taller than wide.
    if (box.size.height < box.size.width) {
        W = static_cast<int>(box.size.width);
        H = static_cast<int>(box.size.height);
        dst[0] = {0.f, float(H)}; dst[1] = {0.f, 0.f}; dst[2] = {float(W), 0.f}; dst[3] = {float(W), float(H)};
    } else {
        W = static_cast<int>(box.size.height);
        H = static_cast<int>(box.size.width);
        dst[0] = {float(W), float(H)}; dst[1] = {0.f, float(H)}; dst[2] = {0.f, 0.f}; dst[3] = {float(W), 0.f};
    }
    if (W <= 0 || H <= 0) return cv::Mat();
    cv::Mat out;
    cv::warpPerspective(image, out, cv::getPerspectiveTransform(src, dst), cv::Size(W, H), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // A steeper side that is also the longer one means the source stood upright, so the flat
    // result is turned back. Corners (0,0), (20,100), (70,90) give angles 78.7 and -11.3 and
    // lengths 101 and 50: the turn is -90, and 101 x 50 becomes 50 x 101.
    const double b01 = std::fabs(a01), b12 = std::fabs(a12);
    float turn = 0.0f;
    if (b01 > b12 && len01 > len12)
        turn = a01 > 0 ? -90.0f : 90.0f;
    else if (b01 < b12 && len01 < len12)
        turn = a12 > 0 ? -90.0f : 90.0f;
    if (turn != 0.0f) out = RotateImage2(out.clone(), turn);
    return out;
}

// Returns upper left, upper right, lower left, lower right. The array comes from new[], so the
// caller must release it with delete[].
cv::Point* Rotate::sortFourPoint(const cv::Point* points) {
    if (!points) return nullptr;
    std::vector<cv::Point> v(points, points + 4);
    std::sort(v.begin(), v.end(), sortByYLocation);
    if (!sortByXLocation(v[0], v[1]) || v[0].x == v[1].x) std::swap(v[0], v[1]);
    if (!sortByXLocation(v[2], v[3]) || v[2].x == v[3].x) std::swap(v[2], v[3]);
    cv::Point* out = new cv::Point[4];
    std::copy(v.begin(), v.end(), out);
    return out;
}

cv::Mat Rotate::keystoneCorrection(cv::Mat image, const cv::Point* c) {
    if (image.empty() || !c) return cv::Mat();
    const std::vector<cv::Point> pts(c, c + 4);
    const cv::RotatedRect box = zv::minAreaRect(pts);
    int W = static_cast<int>(box.size.width), H = static_cast<int>(box.size.height);
    auto dist = [](cv::Point a, cv::Point b) {
        const long double dx = a.x - b.x, dy = a.y - b.y;
        return static_cast<int>(std::sqrt(dx * dx + dy * dy));
    };
    const int len01 = dist(c[0], c[1]), len23 = dist(c[2], c[3]);
    // The fitted box may name its sides either way round. With W 100, H 200 and both row sides
    // near 198, each is off by more than 10 percent and the two are swapped; one deviating side
    // alone is put down to skew.
    if (std::abs(len01 - W) > 0.1 * W && std::abs(len23 - W) > 0.1 * W) std::swap(W, H);
    if (W <= 0 || H <= 0) return cv::Mat();
    const cv::Point2f src[4] = {c[0], c[1], c[2], c[3]};
    const cv::Point2f dst[4] = {{0.f, 0.f}, {float(W - 1), 0.f}, {0.f, float(H - 1)}, {float(W - 1), float(H - 1)}};
    cv::Mat out;
    cv::warpPerspective(image, out, cv::getPerspectiveTransform(src, dst), cv::Size(W, H), cv::INTER_CUBIC,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}
