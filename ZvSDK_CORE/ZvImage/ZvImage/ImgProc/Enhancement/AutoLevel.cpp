#include "AutoLevel.h"

#include <algorithm>

bool CAutoLevel::StrechHistogram(unsigned char* data, int width, int height, int bitCount,
                                 int step, int black, int white, int lowBlack, int highWhite)
{
    if (!data)
        return false;
    if (white > highWhite)
        white = highWhite;
    if (black < lowBlack)
        black = lowBlack;
    if (white <= black)
        black = 0;
    if (white == 255 && black == 0)
        return true;
    if (bitCount != 24 && bitCount != 8)
        return true;
    // The factor below divides by (white - black).
    if (white <= 0 || white <= black)
        return false;
    const int channels = bitCount / 8;
    if (width <= 0 || height <= 0 || step < width * channels)
        return false;

    unsigned char table[256];
    const float factor = 255.0f / static_cast<float>(white - black);
    for (int v = 0; v < 256; ++v) {
        const double scaled = static_cast<double>(static_cast<float>(v - black) * factor) + 0.5;
        table[v] = static_cast<unsigned char>(std::clamp(static_cast<int>(scaled), 0, 255));
    }
    for (int r = 0; r < height; ++r) {
        unsigned char* p = data + static_cast<long long>(r) * step;
        for (int i = 0; i < width * channels; ++i)
            p[i] = table[p[i]];
    }
    return true;
}
