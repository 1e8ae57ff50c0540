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
