// Geometry services of the C entries: resize, turns, mirror, border, cuts.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Geometry/Rotate.h"
#include "ZvServices.h"

namespace zvsvc {

// A zero in either size selects scale mode and the other size is ignored: width 0, height 300,
// scale 0.5 halves both sides. A scale that is zero, negative or NaN gives an empty matrix, as
// does a negative size.
cv::Mat resize(const cv::Mat& m, int width, int height, float scale, int interpolation) {
    cv::Mat out;
    if (width == 0 || height == 0) {
        if (!(scale > 0.0f)) return out;
        cv::resize(m, out, cv::Size(0, 0), scale, scale, interpolation);
    } else {
        if (width < 0 || height < 0) return out;
        cv::resize(m, out, cv::Size(width, height), 0, 0, interpolation);
    }
    return out;
}

cv::Mat rotateImage(const cv::Mat& m, float angle) { return Rotate::RotateImage2(m, -angle); }

// The clone is needed because warpAffine cannot read and write the same pixels. The result shares
// m's data, so later writes through either one show in both.
cv::Mat rotateImageKeepSize(cv::Mat& m, float angle) {
    const cv::Point2f centre(m.cols / 2.0f, m.rows / 2.0f);
    const cv::Mat src = m.clone();
    // Same size and type: warpAffine writes into m's pixels.
    cv::warpAffine(src, m, cv::getRotationMatrix2D(centre, -static_cast<double>(angle), 1.0), m.size(),
                   cv::INTER_CUBIC, cv::BORDER_REFLECT, cv::Scalar(255, 255, 255));
    return m;
}

// Transposing and then mirroring left to right sends the top row to the right-hand column, a
// clockwise quarter turn.
cv::Mat rotateImageLeft(const cv::Mat& m) {
    cv::Mat t;
    cv::transpose(m, t);
    cv::flip(t, t, 1);
    return t;
}

void flip(cv::Mat& m, int flipCode) { cv::flip(m, m, flipCode); }

cv::Mat makeBorder(const cv::Mat& m, const KRect& b, int borderType, int r, int g, int bl) {
    // 0 to 4 are OpenCV's border modes from BORDER_CONSTANT to BORDER_REFLECT_101, so a 9 acts as
    // 4.
    const int type = std::clamp(borderType, 0, 4);
    cv::Mat out;
    cv::copyMakeBorder(m, out, std::max(b.m_nTop, 0), std::max(b.m_nBotton, 0), std::max(b.m_nLeft, 0),
                       std::max(b.m_nRight, 0), type, cv::Scalar(bl, g, r, 0));
    return out;
}

cv::Mat cut(const cv::Mat& m, const KRect& rect) {
    int x = rect.m_nLeft, y = rect.m_nTop;
    int w = rect.m_nRight - rect.m_nLeft, h = rect.m_nBotton - rect.m_nTop;
    if (x + w > m.cols) w = m.cols - x;
    if (y + h > m.rows) h = m.rows - y;
    // In 100 columns, left 80 to right 120 was trimmed to width 20 above. A start at 120 leaves
    // -20 and selects the whole picture, as does a reversed rect; a start at exactly 100 leaves 0
    // and ends as an empty matrix.
    if (w < 0 || h < 0) {
        x = 0;
        y = 0;
        w = m.cols;
        h = m.rows;
    }
    // A start left of or above the picture keeps only the part inside it.
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (w <= 0 || h <= 0) return cv::Mat();
    cv::Mat out = CAdapter::CreateMat(w, h, m.channels());
    m(cv::Rect(x, y, w, h)).copyTo(out);
    return out;
}

namespace {

// Extents are compared with the full size, not the last index: 640 columns need corners at 0 and
// 640.
bool spansWhole(const cv::Mat& m, const KRectR& q) {
    int maxX = 0, maxY = 0, minX = 65535, minY = 65535;
    for (const KPoint& p : q.m_pt) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    return q.m_fAngle == 0.0f && maxX - minX == m.cols && maxY - minY == m.rows;
}

cv::Mat cutQuad(const cv::Mat& m, const KRectR& q) {
    CvPoint corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = cvPoint(q.m_pt[i].x, q.m_pt[i].y);
    return Rotate::RotateCut(m, corners);
}

}  // namespace

// The shortcut returns m itself with shared pixels, whereas cutR2 hands out a copy.
cv::Mat cutR(cv::Mat& m, const KRectR& q) {
    if (spansWhole(m, q) && q.m_pt[1].x == q.m_pt[2].x) return m;
    return cutQuad(m, q);
}

cv::Mat cutR2(const cv::Mat& m, const KRectR& q) {
    if (spansWhole(m, q)) return m.clone();
    return cutQuad(m, q);
}

}  // namespace zvsvc
