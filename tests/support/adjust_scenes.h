#pragma once
// Drawn pictures for the colour-adjustment tests and benchmarks.
#include <opencv2/core.hpp>

#include <vector>

namespace zvtest {

// White paper with black text lines, a red seal (ring and bar) over part of
// the text and one line of blue ink. Masks mark where each was drawn.
struct StampPage {
    cv::Mat image;     // BGR
    cv::Mat stamp;     // 255 where red was drawn (on top of everything)
    cv::Mat text;      // 255 where black text shows
    cv::Mat blueInk;   // 255 where blue ink shows
    cv::Mat paper;     // 255 where nothing was drawn (with a 2-pixel margin)
};
StampPage drawStampPage(cv::Size size);

// Paper-white page with dark text strokes and `count` dark 3 x 3 specks at
// the returned centres, placed away from the text and the borders.
struct SpeckPage {
    cv::Mat image;                   // BGR
    std::vector<cv::Point> specks;   // speck centres
    cv::Mat strokes;                 // 255 on text strokes
};
SpeckPage drawSpeckPage(cv::Size size, int count, int margin = 40);

// One row per lightness 0.5 colour of every OpenCV HLS hue byte (0..179),
// full saturation; `rows` rows high.
cv::Mat drawHueSweep(int rows);

// Grey ramp, one column per level 0..255.
cv::Mat drawGreyRamp(int rows);

// OpenCV's 8-bit HLS form of a BGR picture, and back.
cv::Mat toHls(const cv::Mat& bgr);
cv::Mat fromHls(const cv::Mat& hls);

}  // namespace zvtest
