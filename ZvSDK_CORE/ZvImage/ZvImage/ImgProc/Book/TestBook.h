#pragma once
// Fully automatic flattening of a single book page: edges, key points,
// flattening, finger hiding and margin inpainting. No data members.
#include <opencv2/core.hpp>

class CTest_Book {
public:
    // Spine at the right. The picture itself when no page edges are found.
    static cv::Mat Left_BookProcess(cv::Mat picture);
    // Spine at the left; the result keeps that orientation.
    static cv::Mat Right_BookProcess(cv::Mat picture);
    // Both pages of a spread, flattened, enhanced to black and white and
    // joined at one height and width; the picture itself when no page is
    // found.
    static cv::Mat Double_BookProcess(cv::Mat picture);
};
