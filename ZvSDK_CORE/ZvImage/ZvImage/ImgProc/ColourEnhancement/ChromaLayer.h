#pragma once
// The chroma-layer method the colour enhancements share: a pixel is split
// into its black layer (255 - brightest channel) and its chroma layer
// (brightest channel - each channel); the chroma's brightness is rewritten
// in HSV form and the two layers are put back together.
#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

namespace zvcolour {

// Rewrites the chroma brightness (channel 2 of the chroma layer's HSV
// picture, interleaved); false leaves the picture as it came.
using ChromaStep = std::function<bool(cv::Mat& chromaHsv)>;

// The whole method on an 8-bit BGR picture (else OpenCV's error), written
// into src's pixels; returns a header of src.
cv::Mat chromaLayerEnhance(cv::Mat src, const ChromaStep& step);

// Smallest and largest chroma brightness.
void chromaRange(const cv::Mat& chromaHsv, int& lo, int& hi);

// Linear stretch of lo..hi (shares of 255) onto 0..255, truncated and
// limited; with keepFaint, entries whose stretch is below 0.1 keep their index.
void stretchTable(double lo, double hi, bool keepFaint, std::uint8_t table[256]);

// Chroma brightness through table, except where keep is non-zero.
void mapChroma(cv::Mat& chromaHsv, const std::uint8_t table[256], const cv::Mat& keep = cv::Mat());

// True for an 8-bit three-channel picture with data; otherwise the bad
// picture message on standard error and false.
bool checkPicture(const cv::Mat& src);

}  // namespace zvcolour
