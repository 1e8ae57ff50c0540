#pragma once
// Hue, saturation and lightness changes for all colours or one of six hue
// ranges (red, yellow, green, cyan, blue, magenta) with soft edges.
#include <opencv2/core.hpp>

namespace cv {

class HSLChannel {
public:
    HSLChannel();
    virtual ~HSLChannel();

    int hueShift;          // degrees
    int saturationChange;  // percent
    int lightnessChange;   // percent
    int colorIndex;        // 0 all colours, 1 red ... 6 magenta
    float fadeInStart;
    float fullStart;
    float fullEnd;
    float fadeOutEnd;
    bool defined;

    void setColorIndex(int index);
    void calcDefined();
    // Adds the changes, weighted by how much hue h (degrees) belongs to
    // this range, to delta[0] (hue), delta[1] (saturation), delta[2] (lightness).
    void adjust(int h, float* delta);
};

class HSL {
public:
    HSL();
    virtual ~HSL();

    HSLChannel channels[7];  // channel i has colorIndex i

    // 8-bit BGR picture changed in place; false (untouched) unless it has
    // three 8-bit channels.
    bool adjustByOpencv(Mat& picture);
};

}  // namespace cv
