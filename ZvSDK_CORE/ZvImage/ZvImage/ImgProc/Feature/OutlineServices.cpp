// Single-page outline and frame comparison services over the detector classes.
#include "Feature/Compare.h"
#include "Feature/DetectRectByContours_new.h"
#include "ZvServices.h"

namespace zvsvc {

namespace {

// Adapts service calls to the detector and comparison classes by turning region edges into
// position and size, so left 10 and right 110 become x 10 and width 100.
cv::Rect toRect(const KRect& r)
{
    return cv::Rect(r.m_nLeft, r.m_nTop, r.m_nRight - r.m_nLeft, r.m_nBotton - r.m_nTop);
}

}  // namespace

bool detectRect(const cv::Mat& m, float& status, std::array<cv::Point, 4>& corners, const KRect& region)
{
    cv::Point pts[4];
    if (!CDetectRectByContours_new::DetectRect(m, status, pts, toRect(region), false))
        return false;
    // Copied only after success, so a failed search leaves the caller's corners as they were.
    for (int i = 0; i < 4; ++i)
        corners[i] = pts[i];
    return true;
}

bool compare1(const cv::Mat& a, const cv::Mat& b, int threshold, const std::vector<KRect>& regions)
{
    std::vector<CvRect> rects;
    rects.reserve(regions.size());
    for (const KRect& r : regions) {
        const cv::Rect c = toRect(r);
        rects.push_back(cvRect(c.x, c.y, c.width, c.height));
    }
    return CCompare::Compare1(a, b, threshold, rects);
}

}  // namespace zvsvc
