#pragma once
// Steps of the document-cleaning filters that are not exported as filters.
#include <cstdint>

#include <opencv2/core.hpp>

namespace zvext {

// Block background flattening: paper level per block (mean under the paper
// mask, 255 = paper; a block whose mask sum is below 0.1 * block^2 borrows
// from blocks visited before), spread bicubically and subtracted so each
// channel's paper lands on its target. Rewrites picture (8-bit BGR) in place;
// false, nothing done, when the picture holds no whole block.
bool flattenBlocks(cv::Mat& picture, const cv::Mat& paperMask, int block, const float targets[3]);

// Sizes the text enhancement uses on a rows x cols picture.
struct TextEnhanceGeometry {
    int kernel = 1;   // local mean box, odd
    cv::Rect stats;   // statistics rectangle
    int block = 0;    // flattening block of modes 1-3
    int block4 = 0;   // flattening block of mode 4
};
TextEnhanceGeometry textEnhanceGeometry(int rows, int cols);

// A text pixel of level p pushed away from paper mean m, 0..255: m - d * (|d| / m + 1),
// d = m - p; p itself when there is no paper (m == 0).
int textDarkening(double m, int p);

// Key channel value relative to its local mean, 0..255.
std::uint8_t relativeKey(int key, int mean);

}  // namespace zvext
