// Services behind the two scanner-bed multi-sheet entries.
#include "Feature/DetectRectBySegmation.h"
#include "ZvServices.h"

namespace {

// Corners in RotatedRect::points order, truncated toward zero; the box angle.
std::vector<zvsvc::Quad> toQuads(const std::vector<cv::RotatedRect>& boxes)
{
    std::vector<zvsvc::Quad> out;
    out.reserve(boxes.size());
    for (const cv::RotatedRect& box : boxes) {
        cv::Point2f p[4];
        box.points(p);
        zvsvc::Quad q;
        for (int k = 0; k < 4; ++k)
            q.pts[k] = cv::Point(static_cast<int>(p[k].x), static_cast<int>(p[k].y));
        q.angle = box.angle;
        out.push_back(q);
    }
    return out;
}

}  // namespace

namespace zvsvc {

std::vector<Quad> detectRectMultiForScanner(const cv::Mat& m, const KRect&)
{
    return toQuads(CDetectRectBySegmation::DoDetectRect(m));
}

std::vector<Quad> detectRectMultiForScannerBeta(const cv::Mat& m, const KRect&)
{
    return toQuads(CDetectRectBySegmation::DoDetectRect2(m));
}

}  // namespace zvsvc
