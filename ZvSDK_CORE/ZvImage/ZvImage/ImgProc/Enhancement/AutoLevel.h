#pragma once

class CAutoLevel {
public:
    // Linear level stretch in place: black -> 0, white -> 255. bitCount 24
    // (three interleaved channels) or 8; other counts change nothing.
    // False for a null buffer, bad geometry or a white point that is not
    // above zero after the limits are applied; the pixels are then untouched.
    static bool StrechHistogram(unsigned char* data, int width, int height, int bitCount,
                                int step, int black, int white, int lowBlack, int highWhite);
};
