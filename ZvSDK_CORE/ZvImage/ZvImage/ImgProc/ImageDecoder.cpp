/*
 * Draws a straight band into a raw pixel buffer in two passes, one stepping row by row and one
 * column by column, so that neither steep nor flat lines are left with gaps. Both passes hand
 * their pixels to a small target object that clips them to the picture and writes 1, 2 or 3 bytes
 * each. Bad arguments and zero-length lines leave the buffer unchanged.
 */
#include "ImageDecoder.h"

#include <cmath>
#include <cstddef>

namespace {

struct Target {
    unsigned char* buf;
    const unsigned char* colour;
    long long width, height;
    int bpp;
    int chroma;  // 2 bytes per pixel: which chroma byte goes next (1 or 2)

    void put(long long x, long long y) {
        if (x < 0 || x > width - 1 || y < 0 || y > height - 1) return;
        unsigned char* p = buf + static_cast<size_t>((y * width + x) * bpp);
        switch (bpp) {
        case 3:
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            break;
        case 2:
            p[0] = colour[0];
            p[1] = colour[chroma];
            // The alternation follows the pixels actually written; clipped ones return earlier and
            // do not advance it.
            chroma = chroma == 1 ? 2 : 1;
            break;
        case 1:
            p[0] = colour[0];
            break;
        default:
            break;
        }
    }
};

}  // namespace

void CImageDecoder::drawLineOnImgBuf(char* buffer, char* colour, KPoint from, KPoint to, int* info) {
    if (!buffer || !colour || !info) return;
    if (info[0] <= 0 || info[1] <= 0 || info[2] < 1 || info[2] > 3) return;
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    if (dx == 0 && dy == 0) return;
    const int t = info[3] < 1 ? 1 : info[3];
    const int kLo = -(t / 2), kHi = t / 2 - 1;
    Target tg{reinterpret_cast<unsigned char*>(buffer), reinterpret_cast<const unsigned char*>(colour),
              info[1], info[0], info[2], 1};

    // One pass steps along one axis (rows when alongRows) and draws the
    // band across the other; each stops before the end point's row/column.
    auto pass = [&](bool alongRows) {
        const double d = alongRows ? dy : dx;
        // Guards the division below. A horizontal line has no rows to step through and is drawn by
        // the column pass alone.
        if (d == 0) return;
        const double slope = (alongRows ? dx : dy) / std::fabs(d);
        const int step = d > 0 ? 1 : -1;
        const long long from0 = alongRows ? from.y : from.x, to0 = alongRows ? to.y : to.x;
        const long long across0 = alongRows ? from.x : from.y;
        tg.chroma = 1;
        long long n = 0;
        for (long long a = from0; a != to0; a += step, ++n) {
            // Computed afresh from n, so rounding errors do not add up. From (0,0) to (10,4) the
            // row pass has slope 2.5 and starts at columns 0, 2, 5 and 7; the column pass fills in
            // between with slope 0.4.
            const long long base = across0 + static_cast<long long>(std::trunc(n * slope));
            for (int k = kLo; k <= kHi; ++k) {
                if (alongRows) tg.put(base + k, a);
                else tg.put(a, base + k);
            }
        }
    };
    pass(true);
    pass(false);
}
