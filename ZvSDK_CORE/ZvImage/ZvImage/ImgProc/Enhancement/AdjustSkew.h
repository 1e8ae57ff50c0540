#pragma once
// Skew of a page's text lines and rules, from near-horizontal Hough segments.
#include <opencv2/core.hpp>

#include <vector>

class CAdjustSkew {
public:
    struct LINESTRUCT {
        cv::Point start;
        cv::Point end;
        cv::Point unused;
    };

    // Skew in degrees: positive when lines fall toward the right as displayed,
    // so turning counter-clockwise by it levels them. 0 without lines or for
    // an empty picture. The picture is not changed; the float is not read.
    static float AdjustSkew(const cv::Mat& image, float unused);

    static void LineClassify(const std::vector<cv::Vec4i>& lines, std::vector<LINESTRUCT>& horizontal,
                             std::vector<LINESTRUCT>& vertical);
    // Mean angle in radians of the largest group (tolerance 0.05 rad); 0 when empty.
    static float GetLineAngle(const std::vector<LINESTRUCT>& segments);
};
