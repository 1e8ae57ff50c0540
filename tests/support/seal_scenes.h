#pragma once
// Drawn stamped pages for the seal filters: paper with lines of dark text,
// a round stamp (ring, star, letters) that text lines cross, and a straight
// coloured underline. Each page is a pure function of its parameters.
#include <opencv2/core.hpp>

#include <cstdint>

namespace zvtest {

struct StampedPage {
    cv::Size size{800, 600};
    std::uint64_t seed = 11;
    cv::Scalar paper{226, 230, 233};   // BGR
    cv::Scalar ink{35, 35, 35};        // text
    cv::Scalar stamp{45, 40, 215};     // BGR of the stamp's ink (red by default)
    cv::Point stampCentre{560, 380};
    int stampRadius = 95;              // 0: no stamp
    bool textOverStamp = true;         // text lines run across the stamp
    cv::Rect underline{60, 540, 420, 2};  // empty: none; drawn in the stamp's ink
    double noiseSigma = 1.0;
};

struct StampedScene {
    cv::Mat image;          // BGR
    cv::Mat stampMask;      // 255 on stamp ink not covered by text
    cv::Mat textMask;       // 255 on text strokes
    cv::Mat underlineMask;  // 255 on the underline
    cv::Mat paperMask;      // 255 on plain paper, a few pixels away from every mark
};

StampedScene drawStampedPage(const StampedPage& p);

}  // namespace zvtest
