#pragma once
// Text enhancement of document pictures: a black-and-white text mask or
// darkened text, a percentile level stretch with seal-aware curves, and a
// three-in-one brightness balance. No state; all static.
#include <opencv2/core.hpp>

#include <array>

class CTextEnhancement {
public:
    // Levels of textEnhancementAL_IN: low and high of channel 0, of channel
    // 2 and of channel 1 (a grey picture fills the first pair only).
    using LevelSet = std::array<int, 6>;

    // src is re-pointed to a private copy of itself; dst (src itself or a
    // copy of it) receives the 0/255 text mask (binaryOnly) or the picture
    // with darkened text. False, nothing changed, for an empty picture or
    // one without one or three 8-bit channels.
    static bool textEnhancementBW(cv::Mat& src, cv::Mat& dst, float strength, bool binaryOnly);
    // gray := per-pixel smallest channel of a BGR src, a copy of a grey one.
    static void rgb2gray(const cv::Mat& src, cv::Mat& gray);
    // Presses the levels up to the 10 % dark level onto a logistic curve;
    // table (256 entries, may be null) receives the mapping.
    static void stretchImg(cv::Mat& gray, unsigned char* table);
    // gray := 0 on the stroke edges of a blurred, dilated copy, 255 elsewhere.
    static void findContours(cv::Mat& gray);
    static void grayEnhance(const cv::Mat& binary, cv::Mat& dst, float strength, unsigned char* table);
    static void colorEnhance(const cv::Mat& binary, cv::Mat& dst, float strength, unsigned char* table);

    // dst := src stretched between percentiles; mode 1 red seal, 2 blue seal.
    static bool textEnhancementAL(const cv::Mat& src, cv::Mat& dst, int mode);
    static LevelSet textEnhancementAL_IN(const cv::Mat& src, const double& lowPercent, const double& highPercent);
    static void extremeValue(const cv::Mat& src, double lowPercent, double highPercent, int& low, int& high);
    static void tableStretch(cv::Mat& img, int low, int high);
    static void tableStretchSingle(cv::Mat& img, int low, int high, bool red);
    // 10 x 10 map of block high levels, resized with otherMap to src's size.
    static void matrixTable(const cv::Mat& src, cv::Mat& blockMap, cv::Mat& otherMap, int& high,
                            double lowPercent, double highPercent);

    // Lighting evened against the 31 x 31 mean; mode 0 also stretches the
    // grey page (true), seal modes 1, 2, 10, 20 only even the planes (false).
    static bool BrightnessBalance3In1(cv::Mat& img, int mode, bool strongMask);
    static void tableStretch3In1(const cv::Mat& saved, cv::Mat& img, int mode, bool strongMask);
    // Paper mask: threshold at level, eroded by a 15 x 15 square.
    static void getImageMask(cv::Mat& img, int level);
    static void makeImageStretch(const cv::Mat& saved, const cv::Mat& mask, cv::Mat& img, int mode, int* first,
                                 int* second, int* third, int* fourth);
};

// Whether savedPixel (B, G, R) is seal-coloured for mode (1, 10 red; 2, 20
// blue; any other mode: true). pixel and maskPixel are not read.
bool conditionType(unsigned char* pixel, const unsigned char* savedPixel, const unsigned char* maskPixel, int mode);
