#pragma once
// Drawn document pages for the enhancement tests: paper of a given tint under
// light that falls off from left to right, lines of text-like strokes, and an
// optional round seal. Each page is a pure function of its parameters.
#include <opencv2/core.hpp>

#include <cstdint>

namespace zvtest {

struct DocPage {
    cv::Size size{800, 600};
    std::uint64_t seed = 7;
    cv::Scalar paper{225, 228, 232};   // BGR under full light
    cv::Scalar ink{30, 30, 30};
    double lightRight = 1.0;           // light at the right edge, share of the left edge's
    bool text = true;
    int sealRadius = 0;                // 0: no seal
    cv::Scalar seal{40, 40, 210};      // BGR of the seal's ink (red by default)
    cv::Point sealCentre{-1, -1};      // negative: lower right quarter
    double noiseSigma = 1.0;
};

struct DocScene {
    cv::Mat image;        // BGR
    cv::Mat textMask;     // 255 on text strokes
    cv::Mat sealMask;     // 255 on seal ink
    cv::Mat paperMask;    // 255 on plain paper (away from marks by a few pixels)
};

DocScene drawDocPage(const DocPage& p);

// Share of the pixels of a grey picture that lie at or below lo or at or above hi.
double twoLevelShare(const cv::Mat& grey, int lo, int hi);

}  // namespace zvtest
