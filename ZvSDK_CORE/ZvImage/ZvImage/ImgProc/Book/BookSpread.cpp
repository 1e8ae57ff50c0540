// Page edges of both pages of an open book photographed as one picture.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <opencv2/imgproc.hpp>

namespace {

using Curve = std::vector<cv::Point>;

// Topmost and bottommost outline points on column x, outside the middle band.
void columnExtremes(const Curve& C, int x, int h, int& top, int& bottom)
{
    top = bottom = -1;
    int topY = h / 2 - 20, bottomY = h / 2 + 20;
    for (int i = 0; i < static_cast<int>(C.size()); ++i) {
        if (C[i].x != x) continue;
        if (C[i].y < topY) { topY = C[i].y; top = i; }
        if (C[i].y > bottomY) { bottomY = C[i].y; bottom = i; }
    }
}

// Edges of one page piece on its (left-page oriented) working picture.
CBookProcess::RawCurves pageEdges(const Curve& piece, const cv::Mat& work)
{
    if (piece.empty())
        return {};
    CBookProcess::RawCurves e = CBookProcess::GetBookEdgesFromContour(cv::Mat(work.size(), CV_8UC1), piece);
    if (e.size() != 2)
        return {};
    e = CBookProcess::AdjusBookEdges(work, e, true);
    return e.size() == 2 ? e : CBookProcess::RawCurves();
}

}  // namespace

cv::Mat CBookProcess::DetectEdges_Double(cv::Mat picture, EdgeCurves& left, EdgeCurves& right)
{
    if (picture.empty())
        return picture;
    double s = 1.0;
    cv::Mat work = Resize(picture, s);
    if (work.data == picture.data)
        work = picture.clone();
    const cv::Mat B = Threshold(work);
    const int w = B.cols, h = B.rows;
    const int xl = (2 * w) / 5, xr = (3 * w) / 5;
    cv::line(B, cv::Point(xl, h / 2), cv::Point(xr, h / 2), cv::Scalar(255), 10, cv::LINE_AA);
    const Curve C = GetMaxBookContour(B);
    if (C.size() <= 200)
        return picture;
    const int n = static_cast<int>(C.size());

    int rTop, rBottom, lTop, lBottom;
    columnExtremes(C, xr, h, rTop, rBottom);
    columnExtremes(C, xl, h, lTop, lBottom);

    // Left piece: from the top point on x_r round the left page to the bottom one.
    Curve leftPiece;
    if (rTop >= 0 && rBottom >= 0)
        for (int i = rTop;; i = (i + 1) % n) {
            leftPiece.push_back(C[i]);
            if (i == rBottom) break;
        }
    // Right piece: backwards round the right page, mirrored like a left page.
    Curve rightPiece;
    if (lTop >= 0 && lBottom >= 0)
        for (int i = lTop;; i = (i - 1 + n) % n) {
            rightPiece.emplace_back(w - C[i].x, C[i].y);
            if (i == lBottom) break;
        }

    const int W = picture.cols;
    const RawCurves le = pageEdges(leftPiece, work(cv::Rect(0, 0, xr, h)));
    if (le.size() == 2) {
        left.clear();
        left.resize(2);
        for (const cv::Point& p : le[0]) left[0].emplace_back(static_cast<float>(p.x / s), static_cast<float>(p.y / s));
        for (auto it = le[1].rbegin(); it != le[1].rend(); ++it)
            left[1].emplace_back(static_cast<float>(it->x / s), static_cast<float>(it->y / s));
    }
    cv::Mat mirrored;
    cv::flip(work(cv::Rect(w - (3 * w) / 5, 0, (3 * w) / 5, h)), mirrored, 1);
    const RawCurves re = pageEdges(rightPiece, mirrored);
    if (re.size() == 2) {
        right.clear();
        right.resize(2);
        auto map = [&](const cv::Point& p) {
            return cv::Point2f(static_cast<float>((3 * W) / 5 - p.x / s), static_cast<float>(p.y / s));
        };
        for (const cv::Point& p : re[0]) right[0].push_back(map(p));
        for (auto it = re[1].rbegin(); it != re[1].rend(); ++it) right[1].push_back(map(*it));
    }
    return picture;
}
