/*
 * Fills dark details narrower than the square kernel by closing.
 */
#include "RemoveNoise.h"

#include <opencv2/imgproc.hpp>

bool CRemoveNoise::removeNoise(cv::Mat src, cv::Mat& dst, int iterations, int size)
{
    if (size < 1 || src.empty())
        return true;
    const cv::Mat kernel = cv::Mat::ones(size, size, CV_8UC1);
    // Each pass reads src, so passes build on one another only when dst shares its pixels.
    for (int i = 0; i < iterations; ++i)
        cv::morphologyEx(src, dst, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
    return true;
}
