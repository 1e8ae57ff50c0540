// qvxconvert_convert: pixel conversion and scaling between format numbers.
#include <exception>

#include "Helper/zv_log.h"
#include "ffmpeg_calls.h"
#include "pixfmt_table.h"
#include "qvxcommon.h"
#include "qvxconvert.h"

namespace {

// Values of qvxpix::clampShifted(256 * y + t) for y + (t >> 8) in -256..511:
// with 256 * y a whole multiple of 256, the shift splits into the sum.
struct ClampTable {
    unsigned char v[768];
    ClampTable() {
        for (int i = 0; i < 768; ++i) v[i] = static_cast<unsigned char>(i < 256 ? 0 : (i > 511 ? 255 : i - 256));
    }
};

// YUYV to B, G, R in fixed point, no scaling: the results of
// qvxpix::yuvToRgbFixed, with the chroma terms worked out once a pair.
void yuyvToBgr(const unsigned char* src, int width, int height, unsigned char* dst) {
    static const ClampTable table;
    const unsigned char* clamp = table.v + 256;
    const long pairs = static_cast<long>(width / 2) * height;
    for (long i = 0; i < pairs; ++i, src += 4, dst += 6) {
        const int u = src[1] - 128, v = src[3] - 128;
        // Arithmetic shifts, as in clampShifted: rounded towards minus infinity.
        const int r = (359 * v) >> 8, g = (-88 * u - 183 * v) >> 8, b = (454 * u) >> 8;
        const int y0 = src[0], y1 = src[2];
        dst[0] = clamp[y0 + b];
        dst[1] = clamp[y0 + g];
        dst[2] = clamp[y0 + r];
        dst[3] = clamp[y1 + b];
        dst[4] = clamp[y1 + g];
        dst[5] = clamp[y1 + r];
    }
}

long convertImpl(unsigned char* src, int width, int height, int srcFormat, unsigned char* dst,
                 int dstWidth, int dstHeight, int dstFormat) {
    ZV_LOG_ERROR("Qvxconvert   convert  11111 srcF:%d  dstF:%d\n", srcFormat, dstFormat);
    if (!src || !dst || width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0) {
        ZV_LOG_ERROR("convert refused: %dx%d -> %dx%d src:%p dst:%p", width, height, dstWidth,
                     dstHeight, static_cast<void*>(src), static_cast<void*>(dst));
        return 0;
    }
    if (srcFormat == qvxfmt::YUYV422 && dstFormat == qvxfmt::BGR24) {
        // Written at the source size: refuse a destination that cannot hold it.
        if ((width & 1) ||
            static_cast<long long>(dstWidth) * dstHeight < static_cast<long long>(width) * height) {
            ZV_LOG_ERROR("convert refused: YUYV %dx%d does not fit destination %dx%d", width,
                         height, dstWidth, dstHeight);
            return 0;
        }
        yuyvToBgr(src, width, height, dst);
        return 1;
    }
    const AVPixelFormat sf = qvxfmt::toAv(srcFormat), df = qvxfmt::toAv(dstFormat);
    if (sf == AV_PIX_FMT_NONE || df == AV_PIX_FMT_NONE) {
        ZV_LOG_ERROR("convert refused: unknown pixel format srcF:%d dstF:%d", srcFormat,
                     dstFormat);
        return 0;
    }
    const qvxff::Codec* ff = qvxff::codec();
    if (!ff) return 0;
    uint8_t* sData[4];
    int sLines[4];
    uint8_t* dData[4];
    int dLines[4];
    if (ff->av_image_fill_arrays(sData, sLines, src, sf, width, height, 1) < 0 ||
        ff->av_image_fill_arrays(dData, dLines, dst, df, dstWidth, dstHeight, 1) < 0)
        return 0;
    SwsContext* sws = ff->sws_getContext(width, height, sf, dstWidth, dstHeight, df,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return 0;
    ff->sws_scale(sws, sData, sLines, 0, height, dData, dLines);
    ff->sws_freeContext(sws);
    return 1;
}

}  // namespace

long qvxconvert_convert(unsigned char* src, int width, int height, int srcFormat,
                        unsigned char* dst, int dstWidth, int dstHeight, int dstFormat) {
    try {
        return convertImpl(src, width, height, srcFormat, dst, dstWidth, dstHeight, dstFormat);
    } catch (...) {
        ZV_LOG_ERROR("convert failed");
        return 0;
    }
}
