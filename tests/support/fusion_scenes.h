#pragma once
// Drawn pages for joining overlapping shots: a textured page of varied text,
// boxes and rules, shots cut from it, and a shift-tolerant comparison.
#include <opencv2/core.hpp>

#include <cstdint>

namespace zvtest {

// A page full of print: lines of random words in several sizes, a few boxes
// and rules, dark ink on light paper with a little noise; BGR, seeded.
cv::Mat drawTexturedPage(cv::Size size, std::uint64_t seed = 7);

// The same page in one grey channel.
cv::Mat drawTexturedGrey(cv::Size size, std::uint64_t seed = 7);

// A deep copy of page(rect).
cv::Mat shotOf(const cv::Mat& page, cv::Rect rect);

// Smallest mean absolute difference per byte between `a` and `b` (same size
// and type) over integer shifts of at most `maxShift` pixels each way,
// compared on the part both cover.
double bestShiftDifference(const cv::Mat& a, const cv::Mat& b, int maxShift, cv::Point* bestShift = nullptr);

}  // namespace zvtest
