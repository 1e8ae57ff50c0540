// qvxconvert_convert: pixel conversion and scaling between format numbers.
extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <exception>

#include "Helper/zv_log.h"
#include "pixfmt_table.h"
#include "qvxcommon.h"
#include "qvxconvert.h"

namespace {

// YUYV to B, G, R in fixed point, no scaling.
void yuyvToBgr(const unsigned char* src, int width, int height, unsigned char* dst) {
    const long pairs = static_cast<long>(width / 2) * height;
    for (long i = 0; i < pairs; ++i, src += 4, dst += 6) {
        unsigned char r, g, b;
        qvxpix::yuvToRgbFixed(src[0], src[1], src[3], r, g, b);
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
        qvxpix::yuvToRgbFixed(src[2], src[1], src[3], r, g, b);
        dst[3] = b;
        dst[4] = g;
        dst[5] = r;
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
    uint8_t* sData[4];
    int sLines[4];
    uint8_t* dData[4];
    int dLines[4];
    if (av_image_fill_arrays(sData, sLines, src, sf, width, height, 1) < 0 ||
        av_image_fill_arrays(dData, dLines, dst, df, dstWidth, dstHeight, 1) < 0)
        return 0;
    SwsContext* sws = sws_getContext(width, height, sf, dstWidth, dstHeight, df,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return 0;
    sws_scale(sws, sData, sLines, 0, height, dData, dLines);
    sws_freeContext(sws);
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
