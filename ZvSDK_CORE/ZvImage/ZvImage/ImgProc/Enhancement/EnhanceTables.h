#pragma once
// Tone tables of the black-and-white document enhancement.
#include <array>
#include <cstdint>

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

}  // namespace enh
}  // namespace zv
