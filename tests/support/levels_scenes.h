#pragma once
// Pictures for the level, whitening and brightness tests: every level in
// one picture, and a text page under uneven light with its ink mask.
#include <opencv2/core.hpp>

namespace zvtest {

// 16 x 16 picture whose pixel (y, x) holds level 16y + x in every channel.
cv::Mat everyLevel(int channels = 1);

struct LitPage {
    cv::Mat image;  // 8-bit, one or three channels
    cv::Mat ink;    // 255 where text was drawn
};

// A page filling the picture: paper that falls from `bright` at the left
// to `dim` at the right (and a little towards the bottom), rows of dark
// text bars of level `inkLevel`.
LitPage unevenPage(cv::Size size, int channels, int bright = 235, int dim = 150, int inkLevel = 30);

// Share of the mask's pixels at which every channel of the picture is at
// least `level`.
double shareAtLeast(const cv::Mat& image, const cv::Mat& mask, int level);
// Largest channel value over the mask's pixels.
int maxOver(const cv::Mat& image, const cv::Mat& mask);

}  // namespace zvtest
