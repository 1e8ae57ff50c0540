/*
 * Smooths a picture in place with one filter chosen by level.
 */
#include "Noise.h"

#include <opencv2/imgproc.hpp>

bool CNoise::Noise(cv::Mat& img, int level)
{
    if (img.empty())
        return false;
    switch (level) {
    case 0: {
        const cv::Mat copy = img.clone();
        cv::medianBlur(copy, img, 3);
        break;
    }
    case 1:
    case 2:
    case 3: {
        // Sigma 0 lets OpenCV derive the blur's strength from the kernel size.
        const int k = 2 * level + 1;
        cv::GaussianBlur(img, img, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
        break;
    }
    case 4: {
        const int d = 25;
        cv::Mat out;
        // The bilateral filter cannot work in place, hence out. The sigmas are 50 for colour and
        // 12 for space, as d / 2 is an integer division.
        cv::bilateralFilter(img, out, d, d * 2, d / 2, cv::BORDER_REFLECT_101);
        out.copyTo(img);
        break;
    }
    default:
        break;
    }
    return true;
}
