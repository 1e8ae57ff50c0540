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

    // Skew in radians from Hough segments on the gradient magnitude, with the
    // caller's vote threshold, minimum length and gap; pictures larger than
    // 1000 x 1000 are halved first. The float is not read.
    static float getSkew(const cv::Mat& image, float unused, int threshold, double minLength, double maxGap);
    // The picture turned by its measured skew (same size, black outside);
    // empty for an empty picture.
    static cv::Mat Deskew(const cv::Mat& picture);
    // Turns the picture in place about its centre: each pixel at offset v
    // from the centre is sampled at R(angle) v, edge pixels repeated outside.
    // AdjustSkewImage(m, getSkew(m, ...)) levels m.
    static void AdjustSkewImage(cv::Mat& image, double angle);
    // Draws the segments in red, 3 pixels wide.
    static void LinePlot(cv::Mat& image, const std::vector<LINESTRUCT>& segments);
};
