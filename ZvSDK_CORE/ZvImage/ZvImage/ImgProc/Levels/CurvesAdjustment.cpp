/*
 * Maps 8-bit samples in place through a table made from the caller's curve, for one colour channel
 * or for all samples; other depths, empty pictures and a null curve change nothing.
 */
#include "CurvesAdjustment.h"

void CCurvesAdjustment::curves(cv::Mat& image, int* curve, int channel)
{
    if (image.channels() != 3)
        channel = 0;
    adjust(image, curve, channel >= 1 && channel <= 3 ? channel : 0);
}

void CCurvesAdjustment::adjust(cv::Mat& image, int* curve, int channel)
{
    if (!curve || image.empty() || image.depth() != CV_8U)
        return;
    // Values wrap instead of clamping: 256 becomes 0 and -1 becomes 255.
    unsigned char table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<unsigned char>(curve[v] & 0xFF);

    int first = 0, stride = 1, visits = image.cols * image.channels();
    if (image.channels() == 3 && channel >= 1 && channel <= 3) {
        first = 3 - channel;  // B, G, R order: red is byte 2
        stride = 3;
        visits = image.cols;
    }
    for (int r = 0; r < image.rows; ++r) {
        unsigned char* p = image.ptr<unsigned char>(r) + first;
        for (int i = 0; i < visits; ++i, p += stride)
            *p = table[*p];
    }
}
