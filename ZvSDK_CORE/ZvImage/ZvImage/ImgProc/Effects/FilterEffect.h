#pragma once
// Artistic effects on 8-bit BGR pictures; each returns a new picture.
#include <opencv2/core.hpp>

class CFilterEffect {
public:
    static cv::Mat nostalgic(cv::Mat src);          // sepia
    static cv::Mat sketchEffect(cv::Mat src);       // pencil sketch
    static cv::Mat glowingEdgeEffect(cv::Mat src);  // gradient magnitude per channel
    static cv::Mat shade2Effect(cv::Mat src);       // false-colour heat map of the luma
    static cv::Mat mosaicEffect(cv::Mat src);       // jittered 9-pixel cells, uses rand()
    static cv::Mat fragmentEffect(cv::Mat src);     // mean of four copies shifted by 5
    static cv::Mat painterly2(cv::Mat src);         // painterly at half size
    static cv::Mat painterly(cv::Mat src);          // random neighbour scatter, in place, uses rand()
};
