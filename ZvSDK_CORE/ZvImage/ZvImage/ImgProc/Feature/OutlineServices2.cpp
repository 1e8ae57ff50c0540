// Services behind the stricter comparison and the further outline detectors.
#include "Compare.h"
#include "ZvServices.h"

#include <vector>

namespace zvsvc {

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
