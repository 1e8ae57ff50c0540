#pragma once
// Conversion between image handles and OpenCV matrices (B, G, R pixels).
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "ZvImage/KImage.h"

// Clamp to the 8-bit range.
inline int CheckValue(int v) { return v <= 0 ? 0 : (v >= 256 ? 255 : v); }

class CAdapter {
public:
    // Shares the handle's pooled pixels; empty for NULL, no entry or a
    // handle the library does not know (released, or never made by it).
    static cv::Mat kimg2Mat(KImage* h);
    // Registers m's pixels (no copy) as a new pooled handle; NULL when empty.
    static KImage* Mat2kimg(cv::Mat m);
    static cv::Mat CreateMat(int width, int height, int channel);
    static cv::Mat GrayStyle(cv::Mat m);
    static cv::Mat Ipl2Mat(IplImage* p);

    // Own-buffer converters.
    static KImage* Mat2kimgLoc(cv::Mat m);
    static cv::Mat kimg2MatLoc(KImage* h);
    static void kimgGetData2Place(KImage* h);
    static bool CopyMat2kimg(cv::Mat m, KImage* h);

    // Frees a record the library made: its pool entry, own buffer and the
    // record itself. False (nothing done) for NULL or an unknown record.
    static bool Release(KImage* h);

    static int paddedStep(int width, int channel) { return (width * channel + 3) & ~3; }
};
