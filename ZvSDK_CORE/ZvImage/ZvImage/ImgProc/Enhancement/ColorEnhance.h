#pragma once
// Shadow and tone enhancement of colour pictures. No state; all static.
#include <opencv2/core.hpp>

class CColorEnhance {
public:
    // Lifts shadows and applies an S-shaped tone curve to dst (normally the
    // same picture as src); false unless both have three channels.
    static bool shadowEnhance(const cv::Mat& src, cv::Mat& dst);
    // Per-pixel largest (smallest with useMin) channel and its box mean.
    static bool findExtremeImg(const cv::Mat& src, cv::Mat& extreme, cv::Mat& envelope, bool useMin);
    static bool colorEnhanceWithShadow(cv::Mat& img, cv::Mat extreme, cv::Mat envelope);
    // Hue shift by (amount + 100) * 1.275, amount clamped to -100..100.
    static bool adjustHue(const cv::Mat& src, cv::Mat& dst, int amount);
    // Tone curve chosen by the share of grey pixels (mode -1), or forced
    // (1 first curve, 0 second curve).
    static bool colorEnhance(cv::Mat src, cv::Mat& dst, int mode);
    // Background flattening of the smallest channel over a k x k window.
    static cv::Mat whiteAndBlack(const cv::Mat& src, int k);
};
