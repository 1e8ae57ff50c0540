#pragma once
// Upright speeded-up robust features: blob keypoints from the determinant of
// box-filter Hessians on an integral image, each described by 64 sums of
// Haar wavelet responses around it.
#include <vector>

#include <opencv2/core.hpp>

namespace zv::surf {

struct Params {
    // Smallest determinant kept, in squared grey levels (each box of the
    // Hessian filters is weighted by the inverse of its own area).
    double hessianThreshold = 100.0;
    // Octaves of filter sizes (side 9 + 6 l, doubled each octave, sampled
    // every 2^octave pixels) and interior layers per octave (at least 1).
    // One interior layer leaves scales between octaves undetected; three
    // cover the range evenly.
    int octaves = 4;
    int layers = 3;
};

// Finds keypoints of an 8-bit one-channel picture whose centre lies where
// `mask` is non-zero (an empty mask: everywhere) and describes them: one
// CV_32F row of 64 unit-length values per keypoint. Keypoints come
// strongest first (ties by row, then column); `size` is the filter side,
// `response` the determinant, `octave` the octave, `angle` -1 (upright).
// An empty picture gives no keypoints; a picture of another type, or a mask
// of another size or type, raises cv::Exception.
void detectAndCompute(const cv::Mat& grey, const cv::Mat& mask, std::vector<cv::KeyPoint>& keypoints,
                      cv::Mat& descriptors, const Params& params = Params());

}  // namespace zv::surf
