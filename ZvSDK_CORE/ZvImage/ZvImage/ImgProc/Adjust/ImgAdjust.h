#pragma once
// Per-picture adjustments on 8-bit matrices (B, G, R or grey): hue,
// saturation and lightness of one colour range, unsharp mask, channel
// gains, speck removal, ink-colour dropout, shadow / highlight correction,
// a 3 x 3 sharpening, a tone table, and a small tone-curve editor.
#include <opencv2/core.hpp>

#include "Adjust/Curves.h"

class ImgAdjust {
public:
    ImgAdjust();
    ~ImgAdjust();

    // Neutral values: hue 180, saturation 100, lightness 100. Range 0 all
    // colours, 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta; any other
    // range, or a picture that is not 8-bit BGR, gives an unchanged copy.
    static cv::Mat HslAdjust(cv::Mat src, int range, int hue, int saturation, int lightness);
    // (1 + k) src - k Gauss(src, sigma), k = amount / 100; sigma <= 0 gives a copy.
    static cv::Mat Unsharp(const cv::Mat& src, float sigma, int amount, int unused);
    // Channel gains in percent; a copy for pictures without three channels.
    static cv::Mat ColorBlance(cv::Mat src, int red, int green, int blue);
    // Fills small specks in place; false for an empty picture or one that is
    // not 8-bit with one or three channels.
    static bool RmoveDust(cv::Mat& picture, int unused, int sizeLimit);
    // Turns pixels of one hue grey (their largest channel plus boost), in place.
    static void colorDropout(cv::Mat& picture, int hue, int range, int boost);
    // Single-channel dropout: 3 grey, 0/1/2 blue/green/red against the others.
    static cv::Mat colorDropout1(const cv::Mat& src, int channel, int threshold);
    static cv::Mat ShadowHighlight(cv::Mat src, int gammaControl, int saturation);
    static bool sharp(cv::Mat src, cv::Mat& dst);
    // Samples replaced by trunc(table[v]) (saturated); channel 0 all, 1 red,
    // 2 green, other blue.
    static cv::Mat MyCurves(cv::Mat src, double* table, int, int, int channel);
};

// Helpers of ShadowHighlight.
cv::Mat calrgbHist(const cv::Mat& plane);  // 256 x 1 float counts; level 255 not counted
int isShadow(const cv::Mat& picture, const cv::Mat& hist, double& darkSum, double& brightSum);
cv::Mat AdjustGamma(const cv::Mat& f, int gammaControl, int saturation);
cv::Mat norm_0_255(const cv::Mat& m, int saturation);
cv::Mat Mysaturation(const cv::Mat& bgr, int saturation);

// Tone-curve editor state and its window callbacks.
extern cv::Curves curves;
extern cv::Mat m_src;
extern cv::Mat m_dst;
extern int channel;  // 0 all, 1 red, 2 green, 3 blue

void invalidate();
void Myinvalidate(cv::Mat& out, double* table);
void MyAdjustChannel(int channel);
void callbackAdjustChannel(int, void*);
void callbackMouseEvent(int event, int x, int y, int flags, void*);
