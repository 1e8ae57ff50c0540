#pragma once
// Shared pieces of the level tables: sample counts, percentiles and the
// two-ramp automatic levels.
#include <vector>

#include <opencv2/core.hpp>

namespace zvlevels {

// Counts of every level over all samples of an 8-bit picture.
void countLevels(const cv::Mat& m, long long* hist);
// The sample at index k of the ascending order (255 past the end).
int sampleAt(const long long* hist, long long k);
// A copy whose sides are scaled by s when s < 1 (bilinear, at least one
// pixel a side), else a clone.
cv::Mat reducedCopy(const cv::Mat& m, double s);

// Levels of the two-ramp automatic levels: gains at the white and black
// level, the white, black and middle levels and the output range.
struct VeskLevels {
    float gainHigh = 1.0f, gainLow = 1.0f;
    int white = 0, black = 0, middle = 0;
    int outMax = 255, outMin = 0;
};
// Measures the planes (three: combined, otherwise the first). tableForm:
// the lookup-table variant (gains without the 0.00001 term, no narrow-range
// rule). An output range below 1 or a minimum below 0 measures nothing.
VeskLevels measureVesk(const std::vector<cv::Mat>& planes, int outMax, int outMin, bool tableForm);
// Value of level i after both ramps, before rounding; a ramp without width
// keeps the factor 1.
double veskValue(const VeskLevels& l, int i, float gainHigh, float gainLow);

}  // namespace zvlevels
