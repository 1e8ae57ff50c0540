#pragma once
// Tone tables of the black-and-white document enhancement.
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zv {
namespace enh {

// Level stretch over 78..178, applied twice, each lookup truncated.
std::array<std::uint8_t, 256> doubleStretchTable();
// Final S-curve: 0 up to 80, 255 from 245, 255 / (2.714^(0.06 (165 - v)) + 1).
std::array<std::uint8_t, 256> sCurveTable();
// Paper tone from the mask mean mR and the grey mean mS.
float paperTone(float maskMean, float greyMean);
// Text components of the binarisation: every edge pixel of `edge` seeds a
// component of 8-connected `cand` pixels, marked 255 in `out` unless it is
// under 10 pixels or has too few edge pixels for its size. Clears what it
// takes from cand and edge.
void growTextComponents(cv::Mat& cand, cv::Mat& edge, cv::Mat& out);
// Size the text mask is worked at: halved when the shorter side exceeds 1500.
cv::Size textMaskWorkingSize(cv::Size picture);

// Copy for the paper-white estimate: 0.3 of a picture whose longer side
// exceeds 3000, 0.5 above 1500, else full size.
cv::Mat paperEstimateCopy(const cv::Mat& img);
// Adds max(w) - w[c] to every plane c, w the paper white of the picture;
// false (unchanged) when no paper white is found.
bool whiteBalanceToBrightest(cv::Mat& img);
// Adds round(max(w) - w[c]) to every pixel of channel c (saturated).
void shiftToWhite(cv::Mat& img, const std::vector<float>& w);
// Colour restoration level table of one channel: 0 up to low, top from the
// knee white - 10, linear between; top 255 above white 235, else white + 5.
std::array<float, 256> restorationTable(float white, float low);
// Gains that bring the reference means to their smallest, or empty when
// the largest gain exceeds the smallest by more than 1.5.
std::vector<double> whiteGains(const cv::Scalar& means, double y3);
// Levels of the 3 % stretch from a cumulative histogram of n samples;
// false when no room is left between them.
bool retinexLevels(const long long cum[256], long long n, int& lo, int& hi);
// Blue := uB B^2 + vB B and red := uR R^2 + vR R (rounded, saturated) in a
// BGR picture; a channel whose flag is false stays.
void quadraticBlueRed(cv::Mat& img, float uB, float vB, float uR, float vR, bool blue = true, bool red = true);
// Block size of the colour document mode and the background grid it gives.
int documentBlockSize(cv::Size picture);
cv::Size backgroundGridSize(cv::Size picture, int blockSize);

// Colour-page compensation: method 1 keeps the colours (levels up to the
// midpoint unchanged), method 2 stretches between black and white point.
bool isPaperPixel(int b, int g, int r);
// Paper level L from the paper share fP (0..255) and the paper plane means.
double paperLevel(double share, const cv::Scalar& planeMeans);
float colourWhitePoint(int method, cv::Point levels, double paperLevel, double share);
int colourBlackPoint(int method, cv::Point levels);
std::array<float, 256> colourLevelCurve(int method, float hi, int lo);

// Bill enhancement: star kernel of the given odd size (row and column at
// index `line`, both diagonals), every set entry 1 / count.
cv::Mat starKernel(int size, int line);
// Mean over that star around every pixel (reflected border), rounded: the
// filter2D of the kernel, from exact integer line sums.
cv::Mat starMean(const cv::Mat& plane, int size, int line);
// New value of a pixel of value v on the star mean m.
uchar billTone(uchar v, uchar m);

}  // namespace enh
}  // namespace zv
