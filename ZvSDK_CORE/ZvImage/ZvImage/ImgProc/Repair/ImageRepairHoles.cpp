// Older binding-hole removal: no edge selection, a fixed-threshold repair
// mask and a paint mode.
#include "Repair/ImageRepair.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "Repair/HoleSearch.h"
#include "Threshold/AdaptiveThreshold.h"

// Finds binding holes as dark blobs on a working copy of the page, then either fills them from
// their surroundings or paints over them in the full-size result. punchHold drives the steps:
// contours, shape filter, grouping by alignment, then repair or paint. Candidates stay in
// working-copy pixels throughout, and the factor s that comes with that copy turns them into
// full-size positions only at the end.
bool cmpCircle(const circleCtours& a, const circleCtours& b) { return a.area > b.area; }
bool cmpCircleX(const circleCtours& a, const circleCtours& b) { return a.center.x > b.center.x; }
bool cmpCircleY(const circleCtours& a, const circleCtours& b) { return a.center.y > b.center.y; }

std::vector<std::vector<cv::Point>> CImageRepair::calcuateContours(cv::Mat image, bool bCircle)
{
    std::vector<std::vector<cv::Point>> contours;
    if (!zv::holes::usablePicture(image)) return contours;
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image.clone();
    else
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    cv::Mat bw = CAdaptiveThreshold::AdaptiveThreshold(grey, 0, 64, 0, 0.5f);
    if (bw.empty()) return contours;
    const cv::Point anchor = bCircle ? cv::Point(5, 5) : cv::Point(3, 3);
    const cv::Mat k = cv::getStructuringElement(bCircle ? cv::MORPH_ELLIPSE : cv::MORPH_RECT, cv::Size(7, 7), anchor);
    // Dilation grows the white areas of bw, so thin black strokes vanish before the inversion
    // makes the remaining dark blobs the non-zero shapes that findContours traces.
    cv::dilate(bw, bw, k, anchor);
    cv::bitwise_not(bw, bw);
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

std::vector<circleCtours> CImageRepair::filtrateContours(const std::vector<std::vector<cv::Point>>& contours,
                                                         bool bCircle, int nWidth, int nHeight)
{
    return zv::holes::filterShapes<circleCtours>(contours, bCircle, nWidth, nHeight, {1.3, 0.5f, true});
}

bool CImageRepair::filtrateContoursByClassify(std::vector<circleCtours>& candidates)
{
    return zv::holes::groupAligned(candidates, true);
}

bool CImageRepair::sipltAndRepair(cv::Mat& image, std::vector<circleCtours> candidates, float s, bool bCircle)
{
    const int pad = static_cast<int>(std::min(image.cols, image.rows) * 0.023);
    const cv::Mat element = cv::getStructuringElement(bCircle ? cv::MORPH_ELLIPSE : cv::MORPH_RECT, cv::Size(3, 3));
    for (const circleCtours& c : candidates) {
        const cv::Rect square = zv::holes::repairSquare<double>(c, s, pad, image.size());
        if (square.empty()) continue;
        cv::Mat patch = image(square);
        cv::Mat small, mask;
        // The fixed 20 by 20 copy bounds the inpainting cost per hole and lets the radius of 20
        // below reach across the whole patch.
        cv::resize(patch, small, cv::Size(20, 20), 0, 0, cv::INTER_LINEAR);
        if (small.channels() == 3)
            cv::cvtColor(small, mask, cv::COLOR_RGB2GRAY);
        else
            mask = small.clone();
        // Levels up to 200 are marked for filling; 201 and above count as paper to fill from.
        cv::threshold(mask, mask, 200, 255, cv::THRESH_BINARY_INV);
        cv::dilate(mask, mask, element);
        cv::Mat filled, up;
        cv::inpaint(small, mask, filled, 20, cv::INPAINT_TELEA);
        cv::resize(filled, up, square.size(), 0, 0, cv::INTER_LINEAR);
        // patch is a view into image and up has its size and type, so this writes the whole square
        // back in place, unmasked pixels included.
        up.copyTo(patch);
    }
    return true;
}

bool CImageRepair::punchHold(cv::Mat src, cv::Mat& dst, bool bCircle, bool bWhiten, int r, int g, int b)
{
    if (!zv::holes::usablePicture(src)) return false;
    // From here on dst is its own copy, so a false for lack of candidates leaves the unrepaired
    // picture in it, while the return above leaves dst as it was.
    dst = src.clone();
    float s = 1.0f;
    const cv::Mat work = zv::holes::workingCopy(src, s);
    const auto contours = calcuateContours(work, bCircle);
    std::vector<circleCtours> candidates = filtrateContours(contours, bCircle, work.cols, work.rows);
    if (candidates.empty()) return false;
    filtrateContoursByClassify(candidates);
    if (!bWhiten) return sipltAndRepair(dst, std::move(candidates), s, true);

    const int pad = static_cast<int>(std::min(work.cols, work.rows) * 0.023);
    const cv::Scalar colour(b, g, r);
    for (const circleCtours& c : candidates) {
        if (bCircle) {
            const cv::Point centre(static_cast<int>(c.center.x * s), static_cast<int>(c.center.y * s));
            cv::circle(dst, centre, static_cast<int>(c.width * s + 2.0f * pad), colour, cv::FILLED, cv::LINE_8);
        } else {
            // Starting half the size plus pad before the centre keeps the box centred: centre 100,
            // width 20, s = 2 and pad 23 give x = 157 and width 86, whose middle is 200.
            const cv::Rect box(static_cast<int>(c.center.x * s - c.width * s * 0.5f - pad),
                               static_cast<int>(c.center.y * s - c.height * s * 0.5f - pad),
                               static_cast<int>(c.width * s + 2.0f * pad), static_cast<int>(c.height * s + 2.0f * pad));
            cv::rectangle(dst, box, colour, cv::FILLED, cv::LINE_8);
        }
    }
    return true;
}
