#pragma once
// Drawn pictures for the masked-fill tests: pixel patterns whose every row
// and column differ, a page held by a skin-coloured finger, a bright page
// with a dark band.
#include <opencv2/core.hpp>

namespace zvtest {

// rows x cols, 1 or 3 channels; the value of a pixel differs from its
// neighbours' in every channel, so a copied pixel shows where it came from.
cv::Mat patternPicture(int rows, int cols, int channels);

// One-channel 8-bit mask, value inside the rectangle (clipped), 0 elsewhere.
cv::Mat rectMask(cv::Size size, const cv::Rect& r, int value = 255);

struct FingerPage {
    cv::Mat image;       // BGR
    cv::Rect finger;     // where the skin colour lies
    cv::Scalar paper;
    int textLeft = 0;    // first column holding text
};

// A plain page over the whole frame with text lines from textLeft on, and
// a skin-coloured finger over its left margin.
FingerPage drawFingerPage(cv::Size size, const cv::Rect& finger, int textLeft);

// Bright textured page whose columns from bandLeft on are dark.
cv::Mat drawBandPage(cv::Size size, int bandLeft);

}  // namespace zvtest
