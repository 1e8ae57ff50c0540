/*
 * Draws synthetic pages and colour charts with OpenCV for tests of image adjustments. The page
 * functions return the picture together with masks or points that say where each thing was drawn.
 * They get these by repeating the drawing calls on a blank mask, so picture and mask must change
 * together. Colours are in BGR order.
 */
#include "adjust_scenes.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace zvtest {

StampPage drawStampPage(cv::Size size) {
    StampPage p;
    p.image = cv::Mat(size, CV_8UC3, cv::Scalar::all(255));
    cv::Mat drawn(size, CV_8UC1, cv::Scalar(0));
    // Baselines lie 40 pixels apart with the bottom step left out: a height of 400 gives lines at
    // 40 to 360.
    const int lines = size.height / 40;
    for (int i = 1; i < lines; ++i) {
        const cv::Point org(20, i * 40);
        cv::putText(p.image, "Paid in full on delivery 2024", org, cv::FONT_HERSHEY_SIMPLEX, 0.8,
                    cv::Scalar::all(0), 2);
        cv::putText(drawn, "Paid in full on delivery 2024", org, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(255), 2);
    }
    // Blue ink under the text, at the bottom.
    p.blueInk = cv::Mat::zeros(size, CV_8UC1);
    const cv::Point b0(20, size.height - 15), b1(size.width - 20, size.height - 15);
    cv::line(p.image, b0, b1, cv::Scalar(200, 40, 20), 5);
    cv::line(p.blueInk, b0, b1, cv::Scalar(255), 5);
    // The seal on top.
    p.stamp = cv::Mat::zeros(size, CV_8UC1);
    const cv::Point c(size.width * 2 / 3, size.height / 3);
    const int r = std::min(size.width, size.height) / 5;
    const cv::Scalar red(40, 30, 210);
    cv::circle(p.image, c, r, red, 6);
    cv::circle(p.stamp, c, r, cv::Scalar(255), 6);
    cv::rectangle(p.image, c - cv::Point(r / 2, 6), c + cv::Point(r / 2, 6), red, cv::FILLED);
    cv::rectangle(p.stamp, c - cv::Point(r / 2, 6), c + cv::Point(r / 2, 6), cv::Scalar(255), cv::FILLED);

    // The seal was painted last and hides what lies under it, so its pixels are taken out of the
    // text and ink masks.
    p.text = drawn & ~p.stamp;
    p.blueInk &= ~p.stamp;
    cv::Mat any = drawn | p.stamp | p.blueInk;
    // Widens the marks by 2 pixels on each side, so that paper holds only pixels clear of any
    // edge.
    cv::dilate(any, any, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    p.paper = ~any;
    return p;
}

SpeckPage drawSpeckPage(cv::Size size, int count, int margin) {
    SpeckPage p;
    const cv::Scalar paper(236, 240, 242);
    p.image = cv::Mat(size, CV_8UC3, paper);
    p.strokes = cv::Mat::zeros(size, CV_8UC1);
    // Text in the left half only, the specks go on the right.
    const int textRight = size.width / 2;
    for (int y = margin + 30; y < size.height - margin; y += 60) {
        const cv::Point org(margin, y);
        const double scale = size.width / 1400.0;
        cv::putText(p.image, "Quarterly report", org, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar::all(30), 3);
        cv::putText(p.strokes, "Quarterly report", org, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), 3);
    }
    // Text may run past the middle; it is cut from mask and picture alike, leaving specks alone on
    // the right.
    p.strokes.colRange(textRight, size.width).setTo(0);
    p.image.colRange(textRight, size.width).setTo(paper);
    // Specks on a regular grid in the right half.
    const int cols = 5;
    // Rounds up: 12 specks in 5 columns need 3 rows.
    const int rowsNeeded = (count + cols - 1) / cols;
    const int spanX = size.width - margin - textRight - margin;
    const int spanY = size.height - 2 * margin;
    for (int i = 0; i < count; ++i) {
        const int gx = i % cols, gy = i / cols;
        // Places each speck in the centre of its cell: column 0 sits at 1/10 of spanX, column 1 at
        // 3/10.
        const cv::Point c(textRight + margin + spanX * (2 * gx + 1) / (2 * cols),
                          margin + spanY * (2 * gy + 1) / (2 * std::max(1, rowsNeeded)));
        p.specks.push_back(c);
        cv::rectangle(p.image, c - cv::Point(1, 1), c + cv::Point(1, 1), cv::Scalar::all(20), cv::FILLED);
    }
    return p;
}

cv::Mat drawHueSweep(int rows) {
    cv::Mat hls(rows, 180, CV_8UC3);
    // OpenCV stores 8-bit hue as half degrees, 0 to 179, so 180 columns cover the full circle.
    for (int h = 0; h < 180; ++h) hls.col(h).setTo(cv::Scalar(h, 128, 255));
    cv::Mat bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
    return bgr;
}

cv::Mat drawGreyRamp(int rows) {
    cv::Mat m(rows, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) m.col(v).setTo(cv::Scalar::all(v));
    return m;
}

cv::Mat toHls(const cv::Mat& bgr) {
    cv::Mat hls;
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
    return hls;
}

cv::Mat fromHls(const cv::Mat& hls) {
    cv::Mat bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
    return bgr;
}

}  // namespace zvtest
