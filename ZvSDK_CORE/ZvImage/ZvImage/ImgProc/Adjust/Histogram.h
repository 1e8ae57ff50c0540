#pragma once
// Luma tone mappings (logarithmic and square root) and a grey-level
// histogram drawing, with the per-pixel YUV / YIQ converters they use.
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

// One pixel passed by value: bytes blue, green, red, reserved. For YUV and
// YIQ triples the luma sits in the red byte, U or I in the green byte and
// V or Q in the blue byte (chroma offset by 128).
struct tagRGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

class CHistogram {
public:
    // New 8-bit picture of src's size: one channel, or three equal channels
    // when src has three and singleChannel is false. Empty for an empty src.
    static cv::Mat HistogramLog(cv::Mat src, bool singleChannel);
    static cv::Mat HistogramRoot(cv::Mat src, bool singleChannel);
    // Picture forms: 1 done, 0 refused (a null or unusable picture). dst of
    // three channels gets the mapped colours, otherwise their grey.
    static int HistogramLog(IplImage* src, IplImage* dst);
    static int HistogramRoot(IplImage* src, IplImage* dst);
    // 256 x 512 black BGR canvas with one white bar two pixels wide per
    // grey level; false (out untouched) for an empty picture.
    static bool DrawHistogram(cv::Mat src, cv::Mat& out);

    static tagRGBQUAD RGBtoYUV(tagRGBQUAD pixel);
    static tagRGBQUAD YUVtoRGB(tagRGBQUAD yuv);
    static tagRGBQUAD YIQtoRGB(tagRGBQUAD yiq);
};
