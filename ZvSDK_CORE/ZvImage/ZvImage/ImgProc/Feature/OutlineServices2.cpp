// Services behind the stricter comparison and the further outline detectors.
#include "Compare.h"
#include "DetectRectByContours_new.h"
#include "ZvServices.h"

#include <vector>

namespace {

cv::Rect toRect(const KRect& r)
{
    return cv::Rect(r.m_nLeft, r.m_nTop, r.m_nRight - r.m_nLeft, r.m_nBotton - r.m_nTop);
}

// One entry holding the outline and the detector's status, or none.
std::vector<zvsvc::Quad> single(bool found, const std::array<cv::Point, 4>& pts, float status)
{
    if (!found)
        return {};
    zvsvc::Quad q;
    q.pts = pts;
    q.angle = status;
    return {q};
}

}  // namespace

namespace zvsvc {

std::vector<Quad> detectRect1(const cv::Mat& m, const KRect& region)
{
    using D = CDetectRectByContours_new;
    float status = 0.0f;
    std::array<cv::Point, 4> pts;
    const cv::Rect roi = toRect(region);
    const bool found = D::DetectRect(m, status, pts.data(), roi, false) ||
                       D::DetectRect_2(m, status, pts.data(), roi, false);
    return single(found, pts, status);
}

std::vector<Quad> detectRect2(const cv::Mat& m, const KRect& region)
{
    float status = 0.0f;  // the status starts afresh on every call
    std::array<cv::Point, 4> pts;
    const bool found = CDetectRectByContours_new::DetectRect_0(m, status, pts.data(), toRect(region), true);
    return single(found, pts, status);
}

bool compare(const cv::Mat& a, const cv::Mat& b, int threshold, const std::vector<KRect>& regions)
{
    std::vector<CvRect> rects;
    rects.reserve(regions.size());
    for (const KRect& r : regions)
        rects.push_back(cvRect(r.m_nLeft, r.m_nTop, r.m_nRight - r.m_nLeft, r.m_nBotton - r.m_nTop));
    bool outlineFlag = false;  // not reported through the entry
    return CCompare::Compare(a, b, threshold, rects, outlineFlag);
}

}  // namespace zvsvc
