#pragma once
// Tone levels of document pictures: linear stretches, automatic levels,
// background whitening and tiled document levels. 8-bit pictures, one or
// three channels (B, G, R); nothing here keeps state except the levels dialog.
#include <opencv2/core.hpp>

class CAutoLevel {
public:
    // Linear level stretch in place: black -> 0, white -> 255. bitCount 24
    // (three interleaved channels) or 8; other counts change nothing.
    // False for a null buffer, bad geometry or a white point that is not
    // above zero after the limits are applied; the pixels are then untouched.
    static bool StrechHistogram(unsigned char* data, int width, int height, int bitCount,
                                int step, int black, int white, int lowBlack, int highWhite);

    // Each of the first three planes stretched from 50 up to its optimal
    // threshold; further planes are kept. False (dst untouched) for an empty
    // or non-8-bit src.
    static bool AdjustLevelAuto(cv::Mat src, cv::Mat& dst);
    // The samples at two ratios of the sorted samples (a copy of at most about
    // 1,000,000 samples). Ratios at or above 1 read the last sample, below 0
    // the first. False only for an empty plane.
    static bool findMaxValueofImage(cv::Mat plane, int& first, int& second, float firstRatio, float secondRatio);
    // Two-ramp automatic levels into outMin..outMax, shaped by the two gains;
    // dst becomes a new picture. False (dst empty) for an empty or non-8-bit src.
    static bool AdjustLevelAutoVesk(cv::Mat src, cv::Mat& dst, int outMax, int outMin, float gainHigh,
                                    float gainLow);
    // Interactive levels dialog on HighGUI windows; blocks until a key is
    // pressed, then dst gets the picture stretched with the last sliders.
    static bool AdjustLevelCustom(cv::Mat src, cv::Mat& dst);

    // Background whitening. tables false: each plane divided by its local
    // paper level (dst receives the merged planes). tables true: S-shaped
    // tables lift the pixels brighter than the page's thresholds, applied to
    // dst's pixels (dst holds the picture; a dst of another size or type is
    // replaced by a copy of src first); false for a src without three channels.
    static bool backGroundColorProcessing(cv::Mat src, cv::Mat& dst, bool tables);
    // True when at least two of the four border strips (1/30 of the side) are dark.
    static bool isNeedCut(cv::Mat picture);

    // Tiles of block x block: paper to white, text stretched from low up to
    // a level capped at highCap. False for an empty src or a block below 1.
    static bool DocumentEnhancement(cv::Mat src, cv::Mat& dst, int block, int low, int highCap);
    // Levels of one tile: dst holds the tile (src's size and channels) and
    // is written in place; paperMask (src's size, 8-bit, 255 paper) may be empty.
    static bool AdjustLevelAuto2(cv::Mat src, cv::Mat& dst, int low, int highCap, cv::Mat paperMask);
    // Masked stretch: paper (mask byte non-zero, or no mask) becomes 255; text
    // pixels of 8-bit buffers go through the stretch of (low + 10, high +
    // delta), those of 24-bit buffers become 0.
    static bool StrechHistogram2(unsigned char* data, int width, int height, int bitCount, int step, int low,
                                 int high, int lowBlack, int highWhite, unsigned char* mask, int maskStep,
                                 int delta);
};
