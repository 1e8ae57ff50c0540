#pragma once
// Tone tables and single-pass filters of document pictures (8-bit, one or
// three channels in B, G, R order).
#include <vector>

#include <opencv2/core.hpp>

class CImageEnhancement {
public:
    // The decimal digits of mode, ascending, each fold one step into the
    // channel tables: 1 text darkening, 2 light and 3 standard background
    // whitening, 4 automatic levels; the tables are applied in one pass.
    // src is not changed. False, with dst a copy of src, when no digit 1-4
    // occurs or src has other than one or three channels.
    static bool imageStretch(cv::Mat src, cv::Mat& dst, unsigned int mode, int outMax, int outMin, float gainHigh,
                             float gainLow);
    // One table (256 ints) of the two-ramp automatic levels for all planes.
    // False (identity table) without planes or table.
    static bool autoLevelVeskLookTable(std::vector<cv::Mat> planes, int* table, int outMax, int outMin,
                                       float gainHigh, float gainLow);
    // S-shaped background tables for blue, green and red. False, with
    // identity tables, when the thresholds give no scale (smallest 0 for
    // the light variant, largest 0 for the standard one).
    static bool backGroundLookupTable(bool light, int* tableB, int* tableG, int* tableR, int tB, int tG, int tR);

    // Gaussian de-screening of each channel in place; false (unchanged)
    // without three channels or for a kernel OpenCV would refuse.
    static bool DeScreen(cv::Mat& image, int size, int sigmaX, int sigmaY);
    // Box de-screening in place: level 2 a 7 x 7 mean, any other a 3 x 3
    // one, each centred one pixel up and left of the output pixel.
    static bool DeScreen(cv::Mat& image, unsigned int level);
    // Every sample through 255 (v / 255)^gamma; pictures of other than one or
    // three channels stay as they are. Always true.
    static bool gamaCorrection(cv::Mat& image, float gamma);
    // Blackens coloured pixels of a hue window (mode 0: hue <= 42 on the
    // red-first hue scale; other modes: hue 0); grey pixels stay.
    static bool removeColor(cv::Mat& image, int mode);
    // Darkens the levels up to the tenth percentile from the dark end, in
    // src's own pixels; dst shares them; table (256 bytes) may be NULL.
    static bool textEnhancement(cv::Mat src, cv::Mat& dst, unsigned char* table);
    // dst becomes a copy of src through split and merge.
    static bool textEnhancementTmp(cv::Mat src, cv::Mat& dst, unsigned char* table);
};

bool cmpInt(int& a, int& b);
