// Colour class of a page: balanced against its bright neutral background,
// then the share of saturated colour, of red and of blue, and the shape of
// the largest mark and of the largest outline.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"
#include "Enhancement/newColorEnhance.h"
#include "cv3compat.h"

namespace {

// Largest box (by truncated area, a strictly larger one replacing) among
// the contours of a copy of `mask`; all zero without contours.
cv::RotatedRect largestBox(const cv::Mat& mask, int retrieval)
{
    std::vector<std::vector<cv::Point>> contours;
    // Works on a clone so that the caller's mask stays intact even where findContours modifies its
    // input.
    cv::findContours(mask.clone(), contours, retrieval, cv::CHAIN_APPROX_NONE);
    cv::RotatedRect best(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
    int bestArea = 0;
    for (const auto& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int area = static_cast<int>(box.size.width * box.size.height);
        if (area > bestArea) {
            bestArea = area;
            best = box;
        }
    }
    return best;
}

// The outline box spans the picture like a card filling it.
bool cardShaped(const cv::RotatedRect& box, int width, int height, bool colour)
{
    cv::Point2f c[4];
    zv::classif::cornersFromOrigin(box, c);
    cv::Point p[4];
    for (int i = 0; i < 4; ++i) p[i] = cv::Point(cvRound(c[i].x), cvRound(c[i].y));
    const float d01 = static_cast<float>(cv::norm(p[0] - p[1]));
    const float d21 = static_cast<float>(cv::norm(p[2] - p[1]));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The long side has to be spanned more fully than the short one. A 900 x 600 picture needs a
    // box over 720 wide and 360 high; a colour picture also needs its ends within 10 percent of
    // the left and right borders.
    if (height < width) {
        const bool spans = d01 / w > 0.8f && d21 / h > 0.6f;
        return colour ? spans && p[0].x < 0.1f * w && p[1].x > 0.9f * w : spans;
    }
    if (!colour) return d01 / w > 0.6f && d21 / h > 0.85f;
    return d01 / w > 0.6f && d21 / h > 0.8f && p[0].y < 0.1f * h && p[3].y > 0.9f * h;
}

}  // namespace

// Returns 0 for too little colour, 1 or 2 when the colour is essentially one red or one blue mark,
// 3 for other colour pictures and 4 for a card-like outline. Classification_text maps these values
// to its codes.
int CPictureClassification::Color_classification(cv::Mat picture)
{
    if (picture.empty() || picture.depth() != CV_8U) return 0;
    cv::Mat work;
    float scale = 1.0f;
    const int shorter = std::min(picture.cols, picture.rows);
    if (shorter > 600) {
        scale = 600.0f / static_cast<float>(shorter);
        cv::resize(picture, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
    } else {
        // The balancing and the frame clearing below write into work, so it must not share pixels
        // with the caller's picture.
        work = picture.clone();
    }

    const std::vector<float> levels = CnewColorEnhance::findThreshold(work, 180, 0);
    if (levels.size() == 3) {
        const float top = *std::max_element(levels.begin(), levels.end());
        // Lifts each channel until its background level meets the highest one: levels 200, 210 and
        // 190 get 10, 0 and 20 added, saturating at 255.
        cv::add(work, cv::Scalar(top - levels[0], top - levels[1], top - levels[2]), work);
    }

    cv::Mat edges;
    // The edges must be taken before work's own frame is cleared. That clearing reaches 30 pixels
    // in, beyond the 25 cleared here, so its step would show up as an outline.
    grad(work, edges);
    zv::classif::clearFrame(edges, 25);
    const cv::RotatedRect outline = largestBox(edges, cv::RETR_EXTERNAL);
    const int W = edges.cols, H = edges.rows;
    const float boxRatio = outline.size.width * outline.size.height / static_cast<float>(W * H);
    const double aspect = static_cast<double>(std::max(W, H)) / std::min(W, H);

    if (work.channels() == 1) {
        if (boxRatio <= 0.56f || aspect < 1.57) return 0;
        return cardShaped(outline, W, H, false) ? 4 : 0;
    }

    zv::classif::clearFrame(work, 30);
    cv::Mat hsv;
    cv::cvtColor(work, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    const cv::Mat &hue = planes[0], &sat = planes[1], &val = planes[2];

    cv::Mat floorS, colourMask;
    val.convertTo(floorS, CV_8U, 0.25);
    // The saturation floor is a quarter of the brightness but at least 40: brightness 200 asks for
    // more than 50, brightness 120 for more than 40.
    cv::max(floorS, 40, floorS);
    cv::bitwise_and(val > 100, sat > floorS, colourMask);
    zv::classif::clearFrame(colourMask, 50);
    colourMask = mybwlabel_1(colourMask, 20, true);
    double colour = cv::mean(colourMask)[0];
    if (colour < 0.7) return 0;

    const cv::Mat blueMask = (hue > 90) & (hue < 130) & (sat > 40) & colourMask;
    double blue = cv::mean(blueMask)[0];
    // OpenCV's 8-bit hue runs from 0 to 179 and red lies on both sides of the wrap, hence two
    // ranges joined by OR.
    cv::Mat redMask = ((hue > 160) | (hue < 20)) & (sat > 50) & (val > 120) & colourMask;
    double red = cv::mean(redMask)[0];
    // Joins neighbouring red pieces into one mark for the contour search. The red share is
    // measured before this, so the growth does not inflate it.
    cv::dilate(redMask, redMask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    // From here on the limits apply to doubled means, so 0.7 stands for a mean of 0.35.
    colour *= 2;
    red *= 2;
    blue *= 2;

    const auto cardOr3 = [&] { return aspect > 1.57 && cardShaped(outline, W, H, true) ? 4 : 3; };
    const auto mixed = [&] {
        if ((colour > 20 || red > 4) && aspect < 1.57) return 3;
        if (((red < 20 && red > 1) || colour - red < 8) && boxRatio > 0.56f)
            return cardShaped(outline, W, H, true) ? 4 : 3;
        return 3;
    };
    // The only colour forms one mark: compact gives `cls`.
    const auto markRule = [&](const cv::Mat& mask, int cls) {
        const cv::RotatedRect mark = largestBox(mask, cv::RETR_LIST);
        if (static_cast<int>(mark.size.width * mark.size.height) < 101) return cls;
        const float w = mark.size.width, h = mark.size.height;
        // Span in working pixels against a working limit; the floor is in
        // pixels of the picture as given.
        const float span = std::max(w, h);
        const int limit = std::min(static_cast<int>(0.8 * std::max(W, H)), 1000);
        // At scale 0.5 a span of 40 working pixels counts as 80 and passes the floor, while 25
        // counts as 50 and fails.
        bool compact = !(span > static_cast<float>(limit) || span / scale < 60.0f);
        const float nearX = w / 2 + 10, nearY = h / 2 + 10;
        const bool nearBorder = mark.center.x < nearX || mark.center.x > work.cols - nearX || mark.center.y < nearY ||
                                mark.center.y > work.rows - nearY;
        const float r = w / h;
        // A mark near the border may be stretched up to 4 to 1; further inside the limit is 2.5 to
        // 1, and it applies only when there is enough red.
        if (nearBorder) {
            if (r < 0.25f || r > 4.0f) compact = false;
        } else if ((r < 0.4f || r > 2.5f) && red > 1.0) {
            compact = false;
        }
        if (compact) return cls;
        return aspect <= 1.57 ? 3 : cardOr3();
    };

    if (colour - red > 0.7) {
        // Blue has to account for nearly all the colour: colour 10 with blue 9.6 leaves 0.4 and
        // goes to the mark test, while blue 8 leaves 2 and counts as mixed.
        if (blue > 0.7 && colour - blue <= 0.7) return markRule(blueMask, 2);
        return mixed();
    }
    if (red > 0.7) return markRule(redMask, 1);
    return boxRatio > 0.6f && aspect > 1.57 ? 4 : 0;
}
