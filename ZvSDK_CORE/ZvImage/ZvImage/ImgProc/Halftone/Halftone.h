#pragma once
// Two-level (0/255) halftone conversion: ordered dithering with 8 by 8
// tables, Floyd-Steinberg error diffusion, colour-channel choice with colour
// dropout, and an optional edge-painting step.
#include <opencv2/core.hpp>

extern int HalftoneDarkerPhoto8x8[8][8];
extern int HalftoneDarkerPhotoText8x8[8][8];
extern int HalftoneLighterPhoto8x8[8][8];
extern int HalftoneLighterPhotoText8x8[8][8];
extern double Prewitt3x3Horizontal[3][3];
extern double Prewitt3x3Vertical[3][3];

class Halftone {
public:
    // channel 0 blue, 1 green, 2 red, 3 (or out of range) luminance.
    static cv::Mat ConvertTo1BitHalftone(cv::Mat picture, int channel, int mode, int edgeLevel,
                                         int dropoutThreshold);
    static cv::Mat GrayConvertTo1BitWithHalfTone8x8(const cv::Mat& grey, int (*table)[8]);
    static cv::Mat ColorConvertTo1BitWithHalfTone8x8(const cv::Mat& picture, int channel, int (*table)[8],
                                                     int dropoutThreshold);
    // Works in the pixels passed in.
    static cv::Mat GrayConvertTo1BitWithErrorDiffusion(cv::Mat grey);
    static cv::Mat ColorConvertTo1BitWithErrorDiffusion(const cv::Mat& picture, int channel, int dropoutThreshold);
    static cv::Mat EdgeEnhanceConvolutionFilter(const cv::Mat& picture, int channel, double (*horizontal)[3],
                                                double (*vertical)[3], int edgeLevel, int dropoutThreshold);
    static cv::Mat EdgeEnhanceConvolutionFilterWithGray(const cv::Mat& grey, double (*horizontal)[3],
                                                        double (*vertical)[3], int edgeLevel);
};
