// Service behind the scanner-bed sheet detector entry.
#include "DetectRectByContours_new.h"
#include "ZvServices.h"

#include <algorithm>
#include <climits>

namespace zvsvc {

bool detectRectScanner(const cv::Mat& m, float& status, std::array<cv::Point, 4>& corners, const KRect& region)
{
    // Sizes in 64 bits: a region of extreme values is unusable, not an overflow.
    auto span = [](int from, int to) {
        const long long d = static_cast<long long>(to) - from;
        return static_cast<int>(std::clamp<long long>(d, -1, INT_MAX));
    };
    const cv::Rect roi(region.m_nLeft, region.m_nTop, span(region.m_nLeft, region.m_nRight),
                       span(region.m_nTop, region.m_nBotton));
    return CDetectRectByContours_new::DetectRect_scanner(m, status, corners.data(), roi);
}

}  // namespace zvsvc
