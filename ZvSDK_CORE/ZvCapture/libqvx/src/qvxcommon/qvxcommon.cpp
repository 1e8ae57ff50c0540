/*
 * Turns I420 and YUY2 pictures into packed three-byte pixels, R first, and cuts centred windows
 * out of these formats and out of 24-bit pictures. The exported functions check their arguments,
 * then the YUV ones let a walker decode the picture and pass pixels to a callable that stores or
 * drops them. A refused call logs, returns 0 and leaves the destination untouched; a finished one
 * returns 1. Nothing is kept between calls, and buffer sizes are not passed in, so the caller must
 * provide enough room.
 */
#include "qvxcommon.h"

#include <cstring>

#include "Helper/zv_log.h"

namespace {

// Centred crop window [x0, x1) x [y0, y1) of a width x height picture.
struct Window {
    long x0, x1, y0, y1;
};

// Fills w on success and leaves it unset on refusal, so callers must test the result before using
// the window.
bool cropWindow(const char* fn, long width, long height, long cropWidth, long cropHeight,
                Window& w) {
    if (cropWidth <= 0 || cropHeight <= 0 || cropWidth > width || cropHeight > height) {
        ZV_LOG_ERROR("%s refused: crop %ldx%ld does not fit picture %ldx%ld", fn, cropWidth,
                     cropHeight, width, height);
        return false;
    }
    // Both halvings round the same way because the sum and the difference have the same parity, so
    // x1 - x0 is exactly cropWidth. Width 6 with crop 3 gives 1 and 4.
    w.x0 = (width - cropWidth) / 2;
    w.x1 = (width + cropWidth) / 2;
    w.y0 = (height - cropHeight) / 2;
    w.y1 = (height + cropHeight) / 2;
    return true;
}

bool checkPicture(const char* fn, const unsigned char* src, const unsigned char* dst,
                  long width, long height, bool evenWidth, bool evenHeight) {
    // The parity flags exist because chroma is shared: by pixel pairs in YUY2, by 2x2 blocks in
    // I420.
    if (!src || !dst || width <= 0 || height <= 0 || (evenWidth && (width & 1)) ||
        (evenHeight && (height & 1))) {
        ZV_LOG_ERROR("%s refused: picture %ldx%ld src:%p dst:%p", fn, width, height,
                     static_cast<const void*>(src), static_cast<const void*>(dst));
        return false;
    }
    return true;
}

// Clamps before the cast, since converting an out-of-range double to unsigned char is undefined.
// The fraction is dropped, so 114.9 becomes 114.
inline unsigned char clampTrunc(double v) {
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return static_cast<unsigned char>(v);
}

// Walks every pixel of an I420 picture; put(x, y, r, g, b) receives each one.
template <typename Put>
void walkI420(const unsigned char* src, int width, int height, Put put) {
    const unsigned char* yp = src;
    const unsigned char* up = src + static_cast<long>(width) * height;
    // A 4x2 picture has Y at 0..7, U at 8..9 and V at 10..11.
    const unsigned char* vp = up + (static_cast<long>(width) * height) / 4;
    const int cw = width / 2;
    for (int y = 0; y < height; ++y) {
        // Halving y makes two luma rows share one chroma row, as x / 2 does for columns.
        const unsigned char* urow = up + static_cast<long>(y / 2) * cw;
        const unsigned char* vrow = vp + static_cast<long>(y / 2) * cw;
        const unsigned char* yrow = yp + static_cast<long>(y) * width;
        for (int x = 0; x < width; ++x) {
            const double Y = yrow[x];
            const double u = urow[x / 2] - 128.0;
            const double v = vrow[x / 2] - 128.0;
            // Y 200 with a V byte of 255 gives red 200 + 1.403 * 127, about 378, which is clamped
            // to 255.
            put(x, y, clampTrunc(Y + 1.403 * v), clampTrunc(Y - 0.344 * u - 0.714 * v),
                clampTrunc(Y + 1.773 * u));
        }
    }
}

// Each four-byte group is Y0 U Y1 V and yields two pixels with the same U and V. Writing x + 1
// unchecked relies on callers having refused odd widths.
template <typename Put>
void walkYuy2(const unsigned char* src, long width, long height, Put put) {
    for (long y = 0; y < height; ++y) {
        const unsigned char* row = src + y * width * 2;
        for (long x = 0; x < width; x += 2) {
            const unsigned char* g = row + x * 2;
            unsigned char r, gg, b;
            qvxpix::yuvToRgbFixed(g[0], g[1], g[3], r, gg, b);
            put(x, y, r, gg, b);
            qvxpix::yuvToRgbFixed(g[2], g[1], g[3], r, gg, b);
            put(x + 1, y, r, gg, b);
        }
    }
}

inline void store(unsigned char* p, unsigned char r, unsigned char g, unsigned char b) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

// put() for the crop variants: keeps the pixels inside the window.
struct CropPut {
    unsigned char* dst;
    Window w;
    long cropWidth;
    void operator()(long x, long y, unsigned char r, unsigned char g, unsigned char b) const {
        // Pixels outside the window are still decoded, so cropping shrinks the output but not the
        // conversion work.
        if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) return;
        // With x0 2, y0 1 and cropWidth 4, pixel (3, 2) lands at byte (1 * 4 + 1) * 3 = 15.
        store(dst + ((y - w.y0) * cropWidth + (x - w.x0)) * 3, r, g, b);
    }
};

}  // namespace

long YUV420_2_RGB24(unsigned char* src, unsigned char* dst, int width, int height) {
    if (!checkPicture(__func__, src, dst, width, height, true, true)) return 0;
    walkI420(src, width, height, [&](int x, int y, unsigned char r, unsigned char g,
                                     unsigned char b) {
        store(dst + (static_cast<long>(y) * width + x) * 3, r, g, b);
    });
    return 1;
}

long YUV420_2_RGB24_crop(unsigned char* src, int width, int height, unsigned char* dst,
                         long cropWidth, long cropHeight) {
    Window w;
    // The picture is checked first, so the window is computed from positive sizes. The crop size
    // itself may be odd.
    if (!checkPicture(__func__, src, dst, width, height, true, true) ||
        !cropWindow(__func__, width, height, cropWidth, cropHeight, w))
        return 0;
    walkI420(src, width, height, CropPut{dst, w, cropWidth});
    return 1;
}

long YUY2_2_RGB24(unsigned char* src, unsigned char* dst, long width, long height) {
    // Odd heights pass, because YUY2 rows do not share chroma with each other.
    if (!checkPicture(__func__, src, dst, width, height, true, false)) return 0;
    walkYuy2(src, width, height, [&](long x, long y, unsigned char r, unsigned char g,
                                     unsigned char b) {
        store(dst + (y * width + x) * 3, r, g, b);
    });
    return 1;
}

long YUY2_2_RGB24_crop(unsigned char* src, long width, long height, unsigned char* dst,
                       long cropWidth, long cropHeight) {
    Window w;
    if (!checkPicture(__func__, src, dst, width, height, true, false) ||
        !cropWindow(__func__, width, height, cropWidth, cropHeight, w))
        return 0;
    walkYuy2(src, width, height, CropPut{dst, w, cropWidth});
    return 1;
}

long RGB24_crop(unsigned char* src, long width, long height, unsigned char* dst,
                long cropWidth, long cropHeight) {
    Window w;
    if (!checkPicture(__func__, src, dst, width, height, false, false) ||
        !cropWindow(__func__, width, height, cropWidth, cropHeight, w))
        return 0;
    // Pixels are whole three-byte units here, so rows are copied unchanged and the channel order
    // of the source is kept. The buffers must not overlap, as memcpy requires.
    for (long r = w.y0; r < w.y1; ++r)
        std::memcpy(dst + (r - w.y0) * cropWidth * 3, src + (r * width + w.x0) * 3,
                    static_cast<size_t>(cropWidth) * 3);
    return 1;
}
