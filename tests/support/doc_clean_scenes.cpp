/*
 * Draws a shaded page and lays text, stamp and pen stroke over it in that order, each through its
 * own mask. Later marks paint over earlier ones in the image, but the earlier masks are not cut,
 * so masks may overlap where marks cross.
 */
#include "doc_clean_scenes.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace zvtest {

DocPage drawDocPage(const DocPageParams& p) {
    DocPage d;
    d.image.create(p.size, CV_8UC3);
    for (int x = 0; x < p.size.width; ++x) {
        // Brightness falls linearly to the right: shadow 0.4 on 800 columns gives 0.8 at column
        // 400. Marks are painted afterwards in flat colour, so the shadow does not darken them.
        const double f = 1.0 - p.shadow * x / p.size.width;
        d.image.col(x).setTo(p.paper * f);
    }
    d.inkMask = cv::Mat::zeros(p.size, CV_8UC1);
    d.stampMask = cv::Mat::zeros(p.size, CV_8UC1);
    d.penMask = cv::Mat::zeros(p.size, CV_8UC1);
    const double scale = p.size.height / 480.0;
    const int step = std::max(12, static_cast<int>(40 * scale));
    for (int y = step; y < p.size.height - step / 2; y += step)
        cv::putText(d.inkMask, "Quick brown fox 0123", cv::Point(p.size.width / 20, y), cv::FONT_HERSHEY_SIMPLEX,
                    0.9 * scale, cv::Scalar(255), std::max(1, static_cast<int>(2 * scale)));
    d.image.setTo(p.ink, d.inkMask);
    if (p.stamp) {
        const cv::Point c(p.size.width * 3 / 4, p.size.height / 3);
        const int r = p.size.height / 6;
        cv::circle(d.stampMask, c, r, cv::Scalar(255), std::max(2, r / 8));
        cv::circle(d.stampMask, c, r / 3, cv::Scalar(255), cv::FILLED);
        d.image.setTo(p.stampColour, d.stampMask);
    }
    if (p.penStroke) {
        cv::line(d.penMask, cv::Point(p.size.width / 10, p.size.height * 4 / 5),
                 cv::Point(p.size.width * 9 / 10, p.size.height * 3 / 4), cv::Scalar(255),
                 std::max(2, static_cast<int>(4 * scale)));
        d.image.setTo(p.penColour, d.penMask);
    }
    cv::Mat marks = d.inkMask | d.stampMask | d.penMask;
    // The 9 x 9 kernel keeps the paper mask four pixels clear of every mark.
    cv::dilate(marks, marks, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    d.paperMask = marks == 0;
    return d;
}

}  // namespace zvtest
