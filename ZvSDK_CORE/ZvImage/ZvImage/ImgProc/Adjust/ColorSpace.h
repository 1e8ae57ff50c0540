#pragma once
// Per-pixel converters between 8-bit B, G, R and L*a*b* (sRGB, D65), CMYK,
// HSL and HSB. Array forms take the three bytes in B, G, R order; the RGB
// wrappers take separate values. Hues are in degrees, the other float
// components in 0..1 (L* in 0..100).

namespace cv {

void BGR2Lab(const unsigned char* bgr, float* lab);
void Lab2BGR(const float* lab, unsigned char* bgr);
void RGB2Lab(unsigned char r, unsigned char g, unsigned char b, float* L, float* a, float* bb);
void Lab2RGB(float L, float a, float bb, unsigned char* r, unsigned char* g, unsigned char* b);

void BGR2CMYK(const unsigned char* bgr, float* cmyk);
void CMYK2BGR(const float* cmyk, unsigned char* bgr);
void RGB2CMYK(unsigned char r, unsigned char g, unsigned char b, float* c, float* m, float* y, float* k);
void CMYK2RGB(float c, float m, float y, float k, unsigned char* r, unsigned char* g, unsigned char* b);

void BGR2HSL(const unsigned char* bgr, float* hsl);
void HSL2BGR(const float* hsl, unsigned char* bgr);
void RGB2HSL(unsigned char r, unsigned char g, unsigned char b, float* h, float* s, float* l);
void HSL2RGB(float h, float s, float l, unsigned char* r, unsigned char* g, unsigned char* b);

void BGR2HSB(const unsigned char* bgr, float* hsb);
void HSB2BGR(const float* hsb, unsigned char* bgr);
void RGB2HSB(unsigned char r, unsigned char g, unsigned char b, float* h, float* s, float* v);
void HSB2RGB(float h, float s, float v, unsigned char* r, unsigned char* g, unsigned char* b);

}  // namespace cv
