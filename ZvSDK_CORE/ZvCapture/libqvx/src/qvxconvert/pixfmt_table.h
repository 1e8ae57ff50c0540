#pragma once
extern "C" {
#include <libavutil/pixfmt.h>
}

// The pixel-format numbers of this library's interface, mapped by name to the
// AVPixelFormat values of the FFmpeg it runs on.
namespace qvxfmt {

enum Number {
    YUV420P = 0,
    YUYV422 = 1,
    RGB24 = 2,
    BGR24 = 3,
    GRAY8 = 8,
    YUVJ420P = 12,
    YUVJ422P = 13,
    YUVJ444P = 14,
    YUVJ440P = 32,
    YUVJ411P = 140,
};

// AV_PIX_FMT_NONE for a number outside the table.
AVPixelFormat toAv(int number);
// -1 for a format outside the table.
int fromAv(AVPixelFormat fmt);

}  // namespace qvxfmt
