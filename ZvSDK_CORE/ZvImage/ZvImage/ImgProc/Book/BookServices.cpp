// Book services behind the image library's entries.
#include "ZvServices.h"

#include <algorithm>

#include "Book/BookProcess.h"

namespace zvsvc {

// Key points of one page in the record's order: from the outer edge
// towards the spine.
Curves bookLandmarks(const cv::Mat& page, int side)
{
    const EdgeCurves edges = CBookProcess::DetectEdges(page, side);
    if (edges.size() != 2)
        return Curves();
    Curves keys = CBookProcess::GetKeyPointsFromEdges(edges, 35, false);
    if (keys.size() != 2)
        return Curves();
    for (auto& curve : keys) std::reverse(curve.begin(), curve.end());
    return keys;
}

cv::Mat gradientAdaptiveThreshold(const cv::Mat& m, float)
{
    return CBookProcess::bwlabel(CBookProcess::GradientAdaptiveThreshold(m, 2.0f), 50);
}

cv::Mat histAdaptiveThreshold(const cv::Mat& m) { return CBookProcess::HistAdaptiveThreshold(m, true); }

}  // namespace zvsvc
