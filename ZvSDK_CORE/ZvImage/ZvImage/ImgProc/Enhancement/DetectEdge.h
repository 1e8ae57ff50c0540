#pragma once
// Edge operators and a local-darkness background mask.
#include <opencv2/core.hpp>

class CDetectEdge {
public:
    // Mode 0 Sobel x, 1 Sobel y, 2 their mean, 3 Laplacian of the grey,
    // 4 Canny (one channel); other modes a copy. Empty in, empty out.
    static cv::Mat DetectEdge(cv::Mat src, int mode);
    // 255 where a pixel is not markedly darker than its n x n mean.
    static cv::Mat DetectEdge_Gaussion(cv::Mat src, int n);
};
