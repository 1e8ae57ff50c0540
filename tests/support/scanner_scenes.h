#pragma once
// Drawn flatbed scanner beds: a dark, slightly noisy bed with paper sheets
// (text lines) or cards at known poses. Seeded, so every run draws the same.
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace zvtest {

struct BedObject {
    cv::RotatedRect box;                 // OpenCV convention, degrees clockwise as displayed
    cv::Scalar colour{236, 239, 241};    // BGR
    bool text = true;                    // dark text lines inside a margin
};

struct BedParams {
    cv::Size size{2490, 1660};
    cv::Scalar bed{38, 40, 42};
    double noiseSigma = 2.0;
    std::uint64_t seed = 1;
    std::vector<BedObject> objects;
};

cv::Mat drawBed(const BedParams& p);

// Three sheets across the bed: upright, turned by about +12 and by about -7 degrees.
std::vector<BedObject> threeSheets(cv::Size bed);

// Largest distance from a corner of `expected` to the nearest of `found`.
double boxCornerError(const cv::RotatedRect& expected, const std::array<cv::Point2f, 4>& found);

// For each expected box the index of the found box closest to it (its
// corner error), -1 when none lies within tol; every found box used once.
std::vector<int> matchBoxes(const std::vector<cv::RotatedRect>& expected,
                            const std::vector<std::array<cv::Point2f, 4>>& found, double tol);

// Direction of the edge a-b in degrees, folded into [0, 90).
double edgeAngleMod90(cv::Point2f a, cv::Point2f b);
// Distance of two angles on a circle of 90 degrees.
double angleDiffMod90(double a, double b);

}  // namespace zvtest
