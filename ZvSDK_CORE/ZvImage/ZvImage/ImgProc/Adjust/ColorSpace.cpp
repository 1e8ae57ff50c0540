/*
 * Converts single pixels between bytes and four float colour models, one forward and one backward
 * function per model. The array forms do the arithmetic, and the wrappers with separate values
 * only reorder the bytes and call them. L*a*b* passes through linear light and XYZ, while HSL and
 * HSB split the colour by its largest and smallest channel. No state is kept between calls. The
 * way back ends in toByte, which truncates, except for CMYK, which rounds.
 */
#include "Adjust/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace {

// trunc(c * 255) limited to a byte; out-of-range (and NaN) values saturate
// instead of wrapping.
unsigned char toByte(float c) {
    const float v = std::trunc(c * 255.0f);
    // Written as a negated comparison so that NaN, for which v > 0 is false, also returns 0 and
    // never reaches the cast.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<unsigned char>(v);
}

unsigned char roundByte(float v) {
    const float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    return r >= 255.0f ? 255 : static_cast<unsigned char>(r);
}

// Undoes the sRGB gamma for a channel in 0..1; dark values use the straight segment instead of the
// power.
float linearise(float c) {
    return c > 0.04045 ? static_cast<float>(std::pow((c + 0.055) / 1.055, 2.4)) : static_cast<float>(c / 12.92);
}

// The straight segment replaces the cube root near zero, where its slope would grow without bound.
// labF(0) is 16/116, which makes L* come out as 116 * 16/116 - 16 = 0.
float labF(float t) {
    return t > 0.008856 ? std::cbrt(t) : static_cast<float>(7.787 * t + 16.0 / 116.0);
}

float labFInv(float f) {
    const float f3 = f * f * f;
    // Compares the cube with the same threshold as labF, so each value is undone by the branch
    // that produced it.
    return f3 > 0.008856 ? f3 : static_cast<float>((f - 16.0 / 116.0) / 7.787);
}

// Inverse of linearise. Negative input, which out-of-gamut L*a*b* colours can yield, takes the
// linear branch, so pow never sees a negative base.
float gammaEncode(float c) {
    return c > 0.0031308 ? static_cast<float>(1.055 * std::pow(c, 1.0 / 2.4) - 0.055)
                         : static_cast<float>(12.92 * c);
}

}  // namespace

namespace cv {

// Gives one channel from its hue offset t, measured in turns. One wrap each way is enough because
// HSL2BGR shifts a hue of 0..1 by at most a third. With p = 0 and q = 1, t = 1/12 lies on the
// rising edge and gives 0.5.
static float hueToRgb(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6.0) return static_cast<float>(p + (q - p) * 6 * t);
    if (t < 1.0 / 2.0) return q;
    if (t < 2.0 / 3.0) return static_cast<float>(p + (q - p) * (2.0 / 3.0 - t) * 6);
    return p;
}

void BGR2Lab(const unsigned char* bgr, float* lab) {
    // Scaled to 0..100 to match the white point divisors below. White gives Y = 100, so y = 1 and
    // L* = 100, with a* and b* close to 0.
    const float r = linearise(bgr[2] / 255.0f) * 100.0f;
    const float g = linearise(bgr[1] / 255.0f) * 100.0f;
    const float b = linearise(bgr[0] / 255.0f) * 100.0f;
    const float X = static_cast<float>(0.4124 * r + 0.3576 * g + 0.1805 * b);
    const float Y = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const float Z = static_cast<float>(0.0193 * r + 0.1192 * g + 0.9505 * b);
    const float x = labF(static_cast<float>(X / 95.047));
    const float y = labF(static_cast<float>(Y / 100.0));
    const float z = labF(static_cast<float>(Z / 108.883));
    lab[0] = 116.0f * y - 16.0f;
    lab[1] = 500.0f * (x - y);
    lab[2] = 200.0f * (y - z);
}

void Lab2BGR(const float* lab, unsigned char* bgr) {
    // Solves the three output formulas of BGR2Lab backwards, starting with fy because fx and fz
    // are offsets from it.
    const float fy = (lab[0] + 16.0f) / 116.0f;
    const float fx = lab[1] / 500.0f + fy;
    const float fz = fy - lab[2] / 200.0f;
    // The division by 100 brings XYZ to the 0..1 scale that gammaEncode expects.
    const float X = static_cast<float>(labFInv(fx) * 95.047 / 100.0);
    const float Y = static_cast<float>(labFInv(fy) * 100.0 / 100.0);
    const float Z = static_cast<float>(labFInv(fz) * 108.883 / 100.0);
    const float r = static_cast<float>(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    const float g = static_cast<float>(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    const float b = static_cast<float>(0.0557 * X - 0.204 * Y + 1.057 * Z);
    bgr[0] = toByte(gammaEncode(b));
    bgr[1] = toByte(gammaEncode(g));
    bgr[2] = toByte(gammaEncode(r));
}

void RGB2Lab(unsigned char r, unsigned char g, unsigned char b, float* L, float* a, float* bb) {
    const unsigned char bgr[3] = {b, g, r};
    float lab[3];
    BGR2Lab(bgr, lab);
    *L = lab[0];
    *a = lab[1];
    *bb = lab[2];
}

void Lab2RGB(float L, float a, float bb, unsigned char* r, unsigned char* g, unsigned char* b) {
    const float lab[3] = {L, a, bb};
    unsigned char bgr[3];
    Lab2BGR(lab, bgr);
    *r = bgr[2];
    *g = bgr[1];
    *b = bgr[0];
}

void BGR2CMYK(const unsigned char* bgr, float* cmyk) {
    const float r = bgr[2] / 255.0f, g = bgr[1] / 255.0f, b = bgr[0] / 255.0f;
    // Black is what the brightest channel lacks, and the other inks are shares of the rest. B, G,
    // R = 0, 100, 200 gives k = 0.216, c = 0, m = 0.5 and y = 1.
    const float k = 1.0f - std::max({r, g, b});
    const float rest = 1.0f - k;
    if (rest <= 0.0f) {  // black: no colour left to describe
        cmyk[0] = cmyk[1] = cmyk[2] = 0.0f;
    } else {
        cmyk[0] = (1.0f - r - k) / rest;
        cmyk[1] = (1.0f - g - k) / rest;
        cmyk[2] = (1.0f - b - k) / rest;
    }
    cmyk[3] = k;
}

void CMYK2BGR(const float* cmyk, unsigned char* bgr) {
    const float k = 1.0f - cmyk[3];
    // Rounding recovers the byte when float error leaves a product such as 99.99 just below it.
    bgr[2] = roundByte(255.0f * (1.0f - cmyk[0]) * k);
    bgr[1] = roundByte(255.0f * (1.0f - cmyk[1]) * k);
    bgr[0] = roundByte(255.0f * (1.0f - cmyk[2]) * k);
}

void RGB2CMYK(unsigned char r, unsigned char g, unsigned char b, float* c, float* m, float* y, float* k) {
    const unsigned char bgr[3] = {b, g, r};
    float v[4];
    BGR2CMYK(bgr, v);
    *c = v[0];
    *m = v[1];
    *y = v[2];
    *k = v[3];
}

void CMYK2RGB(float c, float m, float y, float k, unsigned char* r, unsigned char* g, unsigned char* b) {
    const float v[4] = {c, m, y, k};
    unsigned char bgr[3];
    CMYK2BGR(v, bgr);
    *r = bgr[2];
    *g = bgr[1];
    *b = bgr[0];
}

void BGR2HSL(const unsigned char* bgr, float* hsl) {
    const float r = bgr[2] / 255.0f, g = bgr[1] / 255.0f, b = bgr[0] / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float d = mx - mn;
    const float l = (mx + mn) / 2.0f;
    float h = 0.0f, s = 0.0f;
    // Greys skip this block and keep hue and saturation 0, which also avoids dividing by d = 0.
    if (d != 0.0f) {
        // Each half of the lightness range has its own largest possible spread, so s reaches 1 for
        // pure colours in both.
        s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
        // Exact comparison works because mx is a copy of one of the channels; on a tie red wins,
        // then green. The added 360 keeps hues between magenta and red from going negative.
        if (mx == r)
            h = 60.0f * (g - b) / d + (b > g ? 360.0f : 0.0f);
        else if (mx == g)
            h = 60.0f * (b - r) / d + 120.0f;
        else
            h = 60.0f * (r - g) / d + 240.0f;
        // Rounds to a whole degree, so 360 can occur: B, G, R = 1, 0, 255 gives 359.76 and then
        // 360. HSL2BGR treats that like 0.
        h = std::trunc(h + 0.5f);
    }
    hsl[0] = h;
    hsl[1] = s;
    hsl[2] = l;
}

void HSL2BGR(const float* hsl, unsigned char* bgr) {
    const float h = hsl[0] / 360.0f, s = hsl[1], l = hsl[2];
    float r = l, g = l, b = l;
    if (s != 0.0f) {
        const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        const float p = 2.0f * l - q;
        r = hueToRgb(p, q, static_cast<float>(h + 1.0 / 3.0));
        g = hueToRgb(p, q, h);
        b = hueToRgb(p, q, static_cast<float>(h - 1.0 / 3.0));
    }
    bgr[0] = toByte(b);
    bgr[1] = toByte(g);
    bgr[2] = toByte(r);
}

void RGB2HSL(unsigned char r, unsigned char g, unsigned char b, float* h, float* s, float* l) {
    const unsigned char bgr[3] = {b, g, r};
    float v[3];
    BGR2HSL(bgr, v);
    *h = v[0];
    *s = v[1];
    *l = v[2];
}

void HSL2RGB(float h, float s, float l, unsigned char* r, unsigned char* g, unsigned char* b) {
    const float v[3] = {h, s, l};
    unsigned char bgr[3];
    HSL2BGR(v, bgr);
    *r = bgr[2];
    *g = bgr[1];
    *b = bgr[0];
}

void BGR2HSB(const unsigned char* bgr, float* hsb) {
    // Works on the integer bytes, and unlike BGR2HSL leaves the hue unrounded. B, G, R = 50, 100,
    // 200 gives d = 150, hue 60 * 50 / 150 = 20, saturation 0.75 and brightness 0.784.
    const int B = bgr[0], G = bgr[1], R = bgr[2];
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const float d = static_cast<float>(mx - mn);
    float h = 0.0f;
    if (mx != mn) {
        if (mx == R)
            h = 60.0f * (G - B) / d + (G < B ? 360.0f : 0.0f);
        else if (mx == G)
            h = 60.0f * (B - R) / d + 120.0f;
        else
            h = 60.0f * (R - G) / d + 240.0f;
    }
    hsb[0] = h;
    hsb[1] = mx == 0 ? 0.0f : d / static_cast<float>(mx);
    hsb[2] = mx / 255.0f;
}

void HSB2BGR(const float* hsb, unsigned char* bgr) {
    float hue = std::fmod(hsb[0], 360.0f);  // 360 is red again, as 0
    // fmod keeps the sign of its input, so -90 is moved to 270 here.
    if (hue < 0.0f) hue += 360.0f;
    const float s = hsb[1], v = hsb[2];
    const float sector = hue / 60.0f;
    // An infinite or NaN hue has no valid cast to int; -1 sends it to the default case, which
    // yields black.
    const int i = std::isfinite(sector) ? static_cast<int>(sector) : -1;
    const float f = sector - static_cast<float>(i);
    // p is the weakest channel, q falls and t rises across the sector. Hue 20 with s = 0.75 and v
    // = 0.784 has i = 0 and f = 0.333, so p is about 0.196 and t about 0.392.
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - (1.0f - f) * s);
    float r = 0, g = 0, b = 0;
    switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        case 5: r = v; g = p; b = q; break;
        default: break;
    }
    bgr[0] = toByte(b);
    bgr[1] = toByte(g);
    bgr[2] = toByte(r);
}

void RGB2HSB(unsigned char r, unsigned char g, unsigned char b, float* h, float* s, float* v) {
    const unsigned char bgr[3] = {b, g, r};
    float o[3];
    BGR2HSB(bgr, o);
    *h = o[0];
    *s = o[1];
    *v = o[2];
}

void HSB2RGB(float h, float s, float v, unsigned char* r, unsigned char* g, unsigned char* b) {
    const float in[3] = {h, s, v};
    unsigned char bgr[3];
    HSB2BGR(in, bgr);
    *r = bgr[2];
    *g = bgr[1];
    *b = bgr[0];
}

}  // namespace cv
