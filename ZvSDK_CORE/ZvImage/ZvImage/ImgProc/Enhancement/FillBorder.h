#pragma once
// Fills everything outside the document page of a camera picture.
#include <opencv2/core.hpp>

#include <vector>

class CFillBorder {
public:
    // src: 8-bit, 1 or 3 channels; dst may be src. colour (-1, -1, -1): the
    // page colour measured along each stretch of its edge; otherwise B, G, R.
    // mirror: the page content reflected outward, bouncing back every
    // periodLimit pixels (when positive). False, dst untouched, without a page.
    static bool FillBorder3(const cv::Mat& src, cv::Mat& dst, float margin, bool flag, cv::Scalar colour,
                            bool mirror, int periodLimit);
    // Page mask (255 page) of a framed BGR picture and the page outline.
    static std::vector<cv::Point> findMaxContour(const cv::Mat& image, cv::Mat& mask, cv::RotatedRect& box,
                                                 bool flag);
};

// Closes the mask row- and column-wise: inside both spans becomes 255.
void eliminateAbnormalContour(cv::Mat& mask);

// Cuts the area around the page into one band per run of the outline and
// fills each band in place; runs of fewer than 4 points are skipped. The run
// length, extents and kernel size are accepted and not used.
void fillEdge(cv::Mat& image, cv::Mat& mask, const std::vector<std::vector<cv::Point>>& runs, int runLength,
              const std::vector<std::vector<int>>& extents, int kernelSize, cv::Scalar colour, int originX,
              int originY, bool mirror, int periodLimit);
// Fills one band in place where the mask is 0: with colour (B, G, R), with
// the band's measured page colour when a component is -1, or mirrored
// outward from the page for mirror (kind: where the band lies, -4..3).
void fillEdgeCore(cv::Mat& band, const cv::Mat& mask, const cv::Mat& binary, cv::Scalar colour, bool mirror,
                  int periodLimit, int kind);
