// Page region, working size and page masks of a book picture.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>

#include "Feature/DetectRectByContours_new.h"

// Marks bright paper with 255 in a mask the size of the picture. Three channels above 75 already
// mean a grey above 75, so the first test only adds neutral pixels of grey 76 to 80, while the
// grey test admits tinted paper with one weak channel.
cv::Mat CBookProcess::im2bw(cv::Mat picture)
{
    if (picture.empty())
        return cv::Mat();
    cv::Mat mask;
    if (picture.channels() == 3) {
        std::vector<cv::Mat> bgr;
        cv::split(picture, bgr);
        cv::Mat grey;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        mask = ((bgr[0] > 75) & (bgr[1] > 75) & (bgr[2] > 75)) | (grey > 80);
    } else {
        // The threshold works on each channel separately, so a four-channel picture gives a
        // four-channel mask; object_detection and Threshold reduce it to one.
        cv::threshold(picture, mask, 80, 255, cv::THRESH_BINARY);
    }
    return mask;
}

// Brings the height towards 1000 to 2000 rows and reports the factor, by which positions must be
// divided to get back to the input. 800 rows give 1.25. Tall pictures are halved just once, so
// 5000 rows become 2500. When no scaling is needed, the result shares its pixels with the input.
cv::Mat CBookProcess::Resize(cv::Mat picture, double& scale)
{
    if (picture.empty()) {
        scale = 1.0;
        return picture;
    }
    if (picture.rows > 2000)
        scale = 0.5;
    else if (picture.rows < 1000)
        scale = 1000.0 / picture.rows;
    else {
        scale = 1.0;
        return picture;
    }
    const cv::Size size(std::max(1, static_cast<int>(picture.cols * scale)),
                        std::max(1, static_cast<int>(picture.rows * scale)));
    cv::Mat out;
    cv::resize(picture, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

// Cuts the page out of the picture and returns the crop's top left corner, which the caller adds
// to get back to picture positions. If no page is found, the crop is a copy of the whole picture
// at (0, 0); an empty picture leaves `crop` untouched.
cv::Point CBookProcess::object_detection(cv::Mat picture, cv::Mat& crop, int side)
{
    if (picture.empty())
        return cv::Point(0, 0);
    const double f = 500.0 / picture.rows;
    const int sw = static_cast<int>(picture.cols * f);
    const int sh = static_cast<int>(picture.rows * f);
    // A strip far wider than high would make a huge reduced copy.
    if (sw < 1 || sh < 1 || sw > 20 * sh) {
        crop = picture.clone();
        return cv::Point(0, 0);
    }
    cv::Mat small;
    cv::resize(picture, small, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
    cv::Mat mask = im2bw(small);
    if (mask.channels() != 1)
        cv::cvtColor(mask, mask, cv::COLOR_BGR2GRAY);
    const int w = mask.cols, h = mask.rows;
    // Bridge across the spine so both halves of a spread's edge join.
    if (side == 0)
        cv::line(mask, cv::Point(2 * w / 3, h / 2), cv::Point(w - 1, h / 2), cv::Scalar(255), 5, cv::LINE_AA);
    else
        cv::line(mask, cv::Point(0, h / 2), cv::Point(w / 3, h / 2), cv::Scalar(255), 5, cv::LINE_AA);

    const auto contours = zvbook::outerContours(mask);
    const int best = zvbook::largestByBox(contours);
    // A contour of 200 points or fewer on a copy 500 rows high is too short to be a page outline.
    if (best < 0 || contours[best].size() <= 200) {
        crop = picture.clone();
        return cv::Point(0, 0);
    }
    cv::Point2f pts[4];
    // The corners of a tilted rectangle can lie outside the picture, which is why the box built
    // from them is clamped below.
    zv::minAreaRect(contours[best]).points(pts);
    int minX = cvRound(pts[0].x), maxX = minX, minY = cvRound(pts[0].y), maxY = minY;
    for (int k = 1; k < 4; ++k) {
        if (pts[k].x < minX) minX = static_cast<int>(pts[k].x);
        if (pts[k].x > maxX) maxX = static_cast<int>(pts[k].x);
        if (pts[k].y < minY) minY = static_cast<int>(pts[k].y);
        if (pts[k].y > maxY) maxY = static_cast<int>(pts[k].y);
    }
    const int cols = picture.cols, rows = picture.rows;
    // Goes back to full size with some room: 10 pixels to the left and above, 20 to the right and
    // below. At f = 0.25 a minX of 50 gives 190.
    int x0 = std::max(0, static_cast<int>(minX / f - 10));
    int y0 = std::max(0, static_cast<int>(minY / f - 10));
    int x1 = std::min(cols - 1, static_cast<int>(maxX / f + 20));
    int y1 = std::min(rows - 1, static_cast<int>(maxY / f + 20));
    // Reach nearly to the picture edge on the spine side.
    if (side == 1)
        x0 = (cols - x1 - 1) / 6;
    else
        x1 = (cols - 1) - x0 / 6;
    x0 = std::max(0, x0);
    x1 = std::min(cols - 1, x1);
    if (x1 <= x0 || y1 <= y0) {
        crop = picture.clone();
        return cv::Point(0, 0);
    }
    crop = picture(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone();
    return cv::Point(x0, y0);
}

// Keeps one region, the contour picked by largestByBox, and fills it, so holes inside disappear.
// The second argument is not read; the differing values callers pass change nothing. Without a
// contour the mask is all 0.
cv::Mat CBookProcess::bwlabel(cv::Mat mask, int)
{
    if (mask.empty())
        return cv::Mat();
    cv::Mat out = cv::Mat::zeros(mask.size(), CV_8UC1);
    const auto contours = zvbook::outerContours(mask);
    const int best = zvbook::largestByBox(contours);
    if (best >= 0)
        cv::drawContours(out, contours, best, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return out;
}

cv::Mat CBookProcess::Threshold(cv::Mat picture)
{
    if (picture.empty())
        return picture;
    cv::Mat mask = im2bw(picture);
    if (mask.channels() != 1)
        cv::cvtColor(mask, mask, cv::COLOR_BGR2GRAY);
    // Blurs in place after the brightness mask was taken. Copies of a cv::Mat share their pixels,
    // so the caller's picture is blurred too.
    cv::blur(picture, picture, cv::Size(3, 3));
    cv::Mat edges;
    cv::Canny(picture, edges, 50, 150, 3, false);
    // Edges join the bright area before labelling, so parts of the outline too dim for the
    // brightness test can still belong to the page.
    mask |= edges;
    mask = bwlabel(mask, 50);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 2)),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    CDetectRectByContours_new::fillHole(mask, mask);
    CDetectRectByContours_new::delete_jut(mask, mask, 20, 20, 1);
    return mask;
}
