// Lines of text on a colour page: edge components smeared along and across
// into long thin blobs, counted by shape.
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"
#include "cv3compat.h"

// Decides whether a page carries text by counting long thin blobs. Edges of a grey, possibly
// shrunken copy are filtered by size, then smeared once along rows and once along columns, so that
// characters merge into lines in either direction. Both results are outlined in one pass, and each
// box is sorted by its longer side into one of two tallies.
bool CPictureClassification::text_classification(cv::Mat picture)
{
    if (picture.empty()) return false;
    cv::Mat work = CAdapter::GrayStyle(picture);
    float scale = 1.0f;
    if (std::min(work.cols, work.rows) > 600) {
        scale = 0.33f;
        cv::resize(work, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
    }
    cv::Mat mask;
    grad(work, mask);
    zv::classif::clearFrame(mask, 30);
    const int limit = scale > 0.6f ? 75 : 50;
    mask = mybwlabel(mask, limit, false);

    // At full size 25 is capped to 10; at scale 0.33, 8.25 becomes 8.
    const int k = std::min(10, static_cast<int>(scale * 25.0f));
    cv::Mat along, across;
    cv::morphologyEx(mask, along, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, 2)));
    cv::morphologyEx(mask, across, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, k)));
    // The halves lie side by side; the frame cleared earlier keeps blobs from joining across the
    // seam.
    cv::Mat canvas(mask.rows, 2 * mask.cols, mask.type());
    along.copyTo(canvas(cv::Rect(0, 0, mask.cols, mask.rows)));
    across.copyTo(canvas(cv::Rect(mask.cols, 0, mask.cols, mask.rows)));
    // The two openings remove runs one pixel wide, then one pixel high.
    cv::morphologyEx(canvas, canvas, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 1)));
    cv::morphologyEx(canvas, canvas, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 2)));

    std::vector<std::vector<cv::Point>> blobs;
    cv::findContours(canvas.clone(), blobs, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    float longA = 0, shortA = 0, longB = 0, shortB = 0;
    int nA = 0, nB = 0;
    for (const auto& blob : blobs) {
        const cv::RotatedRect box = zv::minAreaRect(blob);
        const int boxArea = static_cast<int>(box.size.width * box.size.height);
        if (boxArea <= 0) continue;
        const float fill = static_cast<float>(cv::contourArea(blob)) / static_cast<float>(boxArea);
        if (fill <= 0.4f) continue;
        cv::Point2f p[4];
        box.points(p);
        int j = 0;
        float best = 5000.0f;
        for (int i = 0; i < 4; ++i) {
            const float d = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
            if (d < best) {
                best = d;
                j = i;
            }
        }
        // Corners run clockwise from the one nearest the origin, so for an upright box e1 is the
        // horizontal side and e2 the vertical one.
        const float e1 = static_cast<float>(cv::norm(p[j] - p[(j + 1) % 4]));
        const float e2 = static_cast<float>(cv::norm(p[(j + 1) % 4] - p[(j + 2) % 4]));
        // With limit 50, a 100 by 12 box passes (2.5 x 12 = 30), but 100 by 45 fails since 112.5
        // exceeds 100.
        const bool line = e1 > 6 && e2 > 6 && ((e1 < limit && 2.5f * e1 < e2) || (2.5f * e2 < e1 && e2 < limit));
        if (!line) continue;
        if (e2 < e1) {
            longA += e1;
            shortA += e2;
            ++nA;
        } else {
            longB += e2;
            shortB += e1;
            ++nB;
        }
    }
    // The count is tested first, so the divisor is never zero. Seven 60 by 12 boxes give 420 / 84
    // = 5 and pass; seven 36 by 12 give 3 and fail.
    return (nA >= 7 && longA / shortA > 4.0f) || (nB >= 7 && longB / shortB > 4.0f);
}
