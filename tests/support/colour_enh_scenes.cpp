/*
 * Puts a coloured picture on a drawn document page and corrects the page's masks to match what
 * remains visible.
 */
#include "colour_enh_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zvtest {

ColourDocScene drawColourDoc(const ColourDoc& p)
{
    ColourDocScene s;
    s.doc = drawDocPage(p.page);
    cv::Mat& img = s.doc.image;
    s.pictureMask = cv::Mat::zeros(img.size(), CV_8UC1);
    // Clipped to the page; an empty overlap returns the plain page with an all-zero picture mask.
    const cv::Rect r = p.picture & cv::Rect(0, 0, img.cols, img.rows);
    if (r.area() == 0)
        return s;
    const int W = img.cols;
    for (int x = r.x; x < r.x + r.width; ++x) {
        // Falls linearly from 1 at column 0 to lightRight at the last column.
        const double light = 1.0 - (1.0 - p.page.lightRight) * x / std::max(1, W - 1);
        img(cv::Rect(x, r.y, 1, r.height)).setTo(p.pictureColour * light);
    }
    // Text and paper under the picture no longer show.
    cv::Mat grown = cv::Mat::zeros(img.size(), CV_8UC1);
    grown(r).setTo(255);
    // Grows the covered area by four pixels, so masks stop short of the picture's border.
    cv::dilate(grown, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    s.doc.paperMask.setTo(0, grown);
    s.doc.textMask.setTo(0, grown);
    s.doc.sealMask.setTo(0, grown);
    const cv::Rect inner(r.x + 4, r.y + 4, std::max(0, r.width - 8), std::max(0, r.height - 8));
    s.pictureMask(inner).setTo(255);
    return s;
}

}  // namespace zvtest
