#pragma once
// Drawn document pages for the document-cleaning tests: paper with a
// lighting falloff, lines of text-like marks, optional coloured stamp and
// pen stroke; masks of where each was drawn.
#include <opencv2/core.hpp>

namespace zvtest {

struct DocPageParams {
    cv::Size size{480, 360};
    cv::Scalar paper{225, 232, 238};  // BGR
    cv::Scalar ink{40, 40, 40};
    double shadow = 0.25;             // darkening from left to right, 0..1
    bool stamp = false;               // red disc with a ring, right half
    cv::Scalar stampColour{40, 40, 215};
    bool penStroke = false;           // blue stroke across the lower part
    cv::Scalar penColour{210, 120, 60};
};

struct DocPage {
    cv::Mat image;      // BGR
    cv::Mat inkMask;    // 255 where text was drawn
    cv::Mat stampMask;  // 255 where the stamp was drawn
    cv::Mat penMask;    // 255 where the pen stroke was drawn
    cv::Mat paperMask;  // 255 where nothing was drawn, away from marks
};

DocPage drawDocPage(const DocPageParams& p);

}  // namespace zvtest
