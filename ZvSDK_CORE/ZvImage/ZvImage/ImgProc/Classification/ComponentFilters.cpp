// Component filters, gradient mask and seed-region extraction.
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"
#include "Threshold/DetectionWhitePage.h"

namespace zv {
namespace classif {

// Builds masks for picture classification. The gradient mask thresholds the blended edge strength
// of a grey copy, while the component filters give growComponents a test on size and fill that
// decides which components survive. Labelling clears the caller's pixels too, since cv::Mat copies
// share their data.
cv::Mat sobelMagnitude(const cv::Mat& grey)
{
    cv::Mat gx, gy, ax, ay, g;
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0);
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, g);
    return g;
}

void clearFrame(cv::Mat& mask, int thickness)
{
    // The outline is centred on the border pixels, so about half of it falls inside the mask: 30
    // clears some 15 pixels per side. A negative thickness means filled to cv::rectangle and would
    // wipe the whole mask.
    if (thickness > 0) cv::rectangle(mask, cv::Rect(0, 0, mask.cols, mask.rows), cv::Scalar(0), thickness, cv::LINE_8);
}

void cornersFromOrigin(const cv::RotatedRect& box, cv::Point2f c[4])
{
    cv::Point2f p[4];
    box.points(p);
    int first = 0;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4; ++i) {
        const float d = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
        if (d < best) {
            best = d;
            first = i;
        }
    }
    for (int i = 0; i < 4; ++i) c[i] = p[(first + i) % 4];
}

}  // namespace classif
}  // namespace zv

using zv::classif::Component;

cv::Mat CPictureClassification::mybwlabel(cv::Mat mask, int limit, bool mode)
{
    return zv::classif::growComponents(mask, [&](const Component& c) {
        if (!mode) return !((c.h > limit && c.w > limit) || c.n < 30);
        return !(c.n < limit || c.h < 4 || c.w < 4 || c.fill() < 0.4);
    });
}

cv::Mat CPictureClassification::mybwlabel_1(cv::Mat mask, int limit, bool mode)
{
    return zv::classif::growComponents(mask, [&](const Component& c) {
        // Spans are coordinate differences, so a solid 10 x 10 block has fill 100 / 81 and a
        // straight one-pixel line has infinite fill; both are dropped here.
        if (!mode) return !((c.h > limit && c.w > limit) || c.fill() > 0.9 || c.n < 20);
        return !(c.n < limit || (c.fill() < 0.2 && (c.w >= 251 || c.h >= 251)));
    });
}

bool CPictureClassification::grad(cv::Mat& picture, cv::Mat& mask)
{
    if (picture.empty()) return false;
    const cv::Mat g = zv::classif::sobelMagnitude(CAdapter::GrayStyle(picture));
    double level = 2.0 * cv::mean(g)[0];
    // Mean 20 gives 40, raised to 50; mean 40 gives 80.
    if (!(level > 50.0)) level = 50.0;
    cv::compare(g, cv::Scalar::all(level), mask, cv::CMP_GT);
    return true;
}

cv::Mat CPictureClassification::bwlabel_mask(cv::Mat& mask, cv::Point seed)
{
    return CDetectionWhitePage::bwlabel_mask(mask, seed);
}
