// Plain searches of the page mask: the largest well-filled box, the book
// quadrilateral, and several pages at once.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

using namespace zvdetect;

namespace {

using Contours = std::vector<std::vector<cv::Point>>;

// Finds pages in a mask made from the reduced working picture. The public searches share one path:
// cut and reduce the region, make the mask, pick shapes by size and fill, then map the corners
// back to the full picture. workingPicture sets roi and scale by reference, so it must run before
// any mapping. The single-page searches write one set of corners, while the multi-page ones append
// to the caller's record.
Contours outerContours(const cv::Mat& mask)
{
    Contours contours;
    if (mask.empty() || mask.type() != CV_8UC1)
        return contours;
    // The search runs on a copy because some OpenCV releases let findContours change its input.
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

std::vector<cv::Point2f> boxCorners(const cv::RotatedRect& box)
{
    cv::Point2f p[4];
    box.points(p);
    return std::vector<cv::Point2f>(p, p + 4);
}

// Stores four corners as the next rectangle; the record holds at most 100.
void store(KRectRArray& rects, const cv::Point* pts)
{
    // Further rectangles are dropped without a signal; a negative count would index before the
    // array.
    if (rects.m_nCount < 0 || rects.m_nCount >= 100)
        return;
    KRectR r;
    for (int k = 0; k < 4; ++k)
        r.m_pt[k] = KPoint(pts[k].x, pts[k].y);
    rects.m_rectR[rects.m_nCount++] = r;
}

}  // namespace

// The status parameter is unnamed, so the caller's value stays as it was.
bool CDetectRectByContours_new::DetectRect_1(cv::Mat img, float&, cv::Point* corners, cv::Rect roi, bool)
{
    if (!corners || !searchable(img, false))
        return false;
    const int W = img.cols, H = img.rows;
    float scale = 1.0f;
    const cv::Mat mask = im2bw(workingPicture(img, roi, scale));

    int bestArea = 500;
    bool chosen = false;
    cv::RotatedRect best;
    for (const auto& c : outerContours(mask)) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        // Sides above 40 also keep A at 1600 or more, so the division by A never meets zero.
        if (!(box.size.width > 40 && box.size.height > 40))
            continue;
        const int A = static_cast<int>(box.size.width * box.size.height);
        const int C = static_cast<int>(cv::contourArea(c, false));
        // A 100 x 60 box has A = 6000, so its contour must cover more than 4800. It must also beat
        // the best area so far; on a tie the earlier contour stays.
        if (static_cast<double>(C) / A > 0.8 && C > bestArea) {
            bestArea = C;
            best = box;
            chosen = true;
        }
    }
    if (!chosen)
        return false;
    const std::vector<cv::Point2f> p = boxCorners(best);
    // Halving, truncating and doubling rounds a length down to an even number, so a side needs at
    // least 52: 51.9 gives 2 * 25 = 50 and fails.
    if (!(2 * static_cast<int>(cv::norm(p[0] - p[1]) / 2) > 50 && 2 * static_cast<int>(cv::norm(p[2] - p[1]) / 2) > 50))
        return false;
    return mapCorners(p, scale, roi, W, H, corners);
}

bool CDetectRectByContours_new::DetectRect_Book(cv::Mat img, float&, cv::Point* corners, cv::Rect roi)
{
    if (!corners || !searchable(img, false))
        return false;
    float scale = 1.0f;
    const cv::Mat mask = im2bw(workingPicture(img, roi, scale));
    std::vector<cv::Point2f> list;
    if (!findMaxConyours(mask, list, 2) || list.size() < 4 || !sizeCheck(list))
        return false;
    // No clamping here, so a corner may lie outside the picture.
    return mapCornersFree(list, scale, roi, corners);
}

bool CDetectRectByContours_new::DetectRect_Multi(cv::Mat img, KRectRArray& rects, cv::Rect roi)
{
    if (!searchable(img, false))
        return false;
    const int W = img.cols, H = img.rows;
    float scale = 1.0f;
    const cv::Mat mask = im2bw(workingPicture(img, roi, scale));
    std::vector<cv::Point2f> list;
    findMaxConyours(mask, list, 1);
    // The list holds the quadrilaterals end to end, four points each; an incomplete last group is
    // skipped.
    for (std::size_t g = 0; g + 4 <= list.size(); g += 4) {
        const std::vector<cv::Point2f> group(list.begin() + g, list.begin() + g + 4);
        cv::Point pts[4];
        if (sizeCheck(group) && mapCorners(group, scale, roi, W, H, pts))
            store(rects, pts);
    }
    // New rectangles follow those already in rects, and the result counts both.
    return rects.m_nCount > 0;
}

bool CDetectRectByContours_new::DetectRect_Multi_1(cv::Mat img, KRectRArray& rects, cv::Rect roi)
{
    if (!searchable(img, false))
        return false;
    float scale = 1.0f;
    cv::Mat working = workingPicture(img, roi, scale);
    // This search gives im2bw a grey picture, where the others pass the working picture as it is.
    if (working.channels() == 3)
        cv::cvtColor(working, working, cv::COLOR_BGR2GRAY);
    const cv::Mat mask = im2bw(working);

    for (const auto& c : outerContours(mask)) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const float w = box.size.width, h = box.size.height;
        if (!(w > 40 && h > 40))
            continue;
        const int A = static_cast<int>(w * h);
        const int C = static_cast<int>(cv::contourArea(c, false));
        // A 300 x 100 box (ratio 3) is refused; a 200 x 100 one passes if its contour covers more
        // than 6000. Each box that passes is stored, not just the largest.
        if (!(static_cast<double>(std::max(w, h)) / std::min(w, h) < 2.5) || !(static_cast<double>(C) / A > 0.3))
            continue;
        cv::Point pts[4];
        if (mapCornersFree(boxCorners(box), scale, roi, pts))
            store(rects, pts);
    }
    return rects.m_nCount > 0;
}
