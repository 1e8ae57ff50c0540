/*
 * Translates pixel-format numbers to FFmpeg's values and back by searching one table in either
 * direction, so a pair is added in one place.
 */
#include "pixfmt_table.h"

namespace qvxfmt {
namespace {

struct Entry {
    int number;
    AVPixelFormat av;
};

// Numbers and FFmpeg values each occur once, so 12 gives AV_PIX_FMT_YUVJ420P and that value gives
// 12 again.
const Entry kTable[] = {
    {YUV420P, AV_PIX_FMT_YUV420P},   {YUYV422, AV_PIX_FMT_YUYV422},
    {RGB24, AV_PIX_FMT_RGB24},       {BGR24, AV_PIX_FMT_BGR24},
    {GRAY8, AV_PIX_FMT_GRAY8},       {YUVJ420P, AV_PIX_FMT_YUVJ420P},
    {YUVJ422P, AV_PIX_FMT_YUVJ422P}, {YUVJ444P, AV_PIX_FMT_YUVJ444P},
    {YUVJ440P, AV_PIX_FMT_YUVJ440P}, {YUVJ411P, AV_PIX_FMT_YUVJ411P},
};

}  // namespace

AVPixelFormat toAv(int number) {
    for (const Entry& e : kTable)
        if (e.number == number) return e.av;
    return AV_PIX_FMT_NONE;
}

int fromAv(AVPixelFormat fmt) {
    for (const Entry& e : kTable)
        if (e.av == fmt) return e.number;
    return -1;
}

}  // namespace qvxfmt
