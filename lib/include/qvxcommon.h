#pragma once
// libqvxcommon: stateless pixel converters of the preview path.
//
// Pictures are plain buffers without row padding. Packed 3-byte output of the
// YUV converters is R, G, B; RGB24_crop copies pixels as they are.
// I420: Y plane w*h, then U and V planes of (w/2)*(h/2) bytes each.
// YUY2: w*h*2 bytes, groups Y0 U Y1 V.
//
// Each function returns 1 when it wrote its output and 0 when it refused the
// call (null buffer, size not positive, odd size where the layout needs an even
// one, crop window larger than the picture); a refused call writes nothing.

long YUV420_2_RGB24(unsigned char* src, unsigned char* dst, int width, int height);
long YUV420_2_RGB24_crop(unsigned char* src, int width, int height, unsigned char* dst,
                         long cropWidth, long cropHeight);
long YUY2_2_RGB24(unsigned char* src, unsigned char* dst, long width, long height);
long YUY2_2_RGB24_crop(unsigned char* src, long width, long height, unsigned char* dst,
                       long cropWidth, long cropHeight);
long RGB24_crop(unsigned char* src, long width, long height, unsigned char* dst,
                long cropWidth, long cropHeight);

namespace qvxpix {

inline unsigned char clampShifted(int v) {
    v >>= 8;
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Fixed-point YUV to R, G, B of one pixel (the YUY2 paths).
inline void yuvToRgbFixed(int y, int u, int v, unsigned char& r, unsigned char& g,
                          unsigned char& b) {
    const int c = y * 256;
    u -= 128;
    v -= 128;
    r = clampShifted(c + 359 * v);
    g = clampShifted(c - 88 * u - 183 * v);
    b = clampShifted(c + 454 * u);
}

}  // namespace qvxpix
