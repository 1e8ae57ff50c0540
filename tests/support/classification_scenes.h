#pragma once
// Drawn pages for the picture-classification tests and benchmarks: text
// pages, stamped pages and photo-like colour pictures. Pure functions of
// their parameters.
#include <opencv2/core.hpp>

namespace zvtest {

// `count` evenly spaced lines of wide dark letters inside `area`.
void drawTextLines(cv::Mat& img, cv::Rect area, int count, const cv::Scalar& ink = cv::Scalar(25, 25, 25));

// A white page with `lines` lines of black text (0: blank).
cv::Mat textPage(cv::Size size, int lines);

// A round stamp: outer and inner ring and a cross of bars, `diameter` across.
void drawStamp(cv::Mat& img, cv::Point centre, int diameter, const cv::Scalar& colour);

// Large saturated colour shapes on a coloured ground; with `lines` > 0 a
// pale band across the lower part carries that many lines of text.
cv::Mat colourPhoto(cv::Size size, int lines);

}  // namespace zvtest
