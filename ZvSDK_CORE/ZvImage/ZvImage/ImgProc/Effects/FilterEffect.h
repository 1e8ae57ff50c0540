#pragma once
// Artistic effects on 8-bit BGR pictures; each returns a new picture.
#include <opencv2/core.hpp>

class CFilterEffect {
public:
    static cv::Mat nostalgic(cv::Mat src);          // sepia
    static cv::Mat sketchEffect(cv::Mat src);       // pencil sketch
    static cv::Mat glowingEdgeEffect(cv::Mat src);  // gradient magnitude per channel
    static cv::Mat shade2Effect(cv::Mat src);       // false-colour heat map of the luma
    static cv::Mat mosaicEffect(cv::Mat src);       // jittered 9-pixel cells, uses rand()
    static cv::Mat fragmentEffect(cv::Mat src);     // mean of four copies shifted by 5
    static cv::Mat painterly2(cv::Mat src);         // painterly at half size
    static cv::Mat painterly(cv::Mat src);          // random neighbour scatter, in place, uses rand()

    // The following expect 8-bit BGR and return an empty matrix otherwise.
    static cv::Mat sketchEffect2(cv::Mat src);       // same result as sketchEffect
    static cv::Mat reliefEffect(cv::Mat src);        // emboss plus 128
    static cv::Mat shadeEffect(cv::Mat src);         // horizontal vignette
    static cv::Mat overExposureEffect(cv::Mat src);  // solarise: min(v, 255 - v)
    static cv::Mat spinBlurEffect(cv::Mat src);      // always empty
    static cv::Mat blackSideEffect(cv::Mat src);     // grey by hue weights, one channel
    // Geometric warps about the centre, bilinear, truncated to 8 bits.
    static cv::Mat waterEffect(cv::Mat src);       // radial ripple
    static cv::Mat waveEffect(cv::Mat src);        // sine wave
    static cv::Mat ellipsoidEffect(cv::Mat src);   // bulge in the inscribed ellipse
    static cv::Mat ellipsoid2Effect(cv::Mat src);  // pinch in the inscribed ellipse
    static cv::Mat vertexEffect(cv::Mat src);      // swirl
};
