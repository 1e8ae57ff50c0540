#pragma once
#include "ZvImage/KImage.h"

class CImageDecoder {
public:
    // Draws a band of info[3] pixels along from..to into a raw buffer of
    // info[0] rows, info[1] columns and info[2] (1, 2 or 3) bytes per pixel.
    static void drawLineOnImgBuf(char* buffer, char* colour, KPoint from, KPoint to, int* info);
};
