#pragma once
// Capture parameters of one camera and the photo thread's job record.
#include "ZvCaptureSDK.h"

// One manual crop rectangle in pixels of the shown picture; an entry whose
// dRight and dBottom are both 0 ends the list.
typedef struct tagMANUALCROP {
    double dLeft;
    double dRight;
    double dTop;
    double dBottom;
} MANUALCROP;

#define ZVSDK_MAX_MANUALCROP 10

// Text watermark of captures. Text and font are owned copies.
typedef struct tagWATERPARAM {
    bool bIsWater;
    bool bIsWaterImage;
    char* szWaterImagePath;
    int nWaterPointX;
    int nWaterPointY;
    char* szWaterContent;
    char* szWaterFont;
    int nFontSize;
    int nFontR;
    int nFontG;
    int nFontB;
    int nPositionCode;
    float fOpacity;
    char* nColor;
} WATERPARAM;

// Parameters every capture of a camera uses; copied whole into each job.
typedef struct tagIMAGEPARAM {
    CropType nCropType = CROP_NONE;
    int nRotate = 0;
    AdjustType nImageAdjust = ADJUST_NONE;
    int nFillType = 0;
    int nOffsetCorrection = 0;
    COLORSTYLE nColorStyle = COLOR_STYLE_COLOR;
    bool bImageDenoise = false;
    RemoveType nForeignRemovalType = REMOVE_NONE;
    WATERPARAM waterParam{};
    bool bIsCoverFile = false;
    int nBookIndex = 0;
    MANUALCROP manualCrop[ZVSDK_MAX_MANUALCROP]{};
    int nShowWidth = 0;
    int nShowHeight = 0;
    float nXDPI = 96.0f;
    float nYDPI = 96.0f;
    int nJpgQuality = 55;
} IMAGEPARAM;
typedef IMAGEPARAM ImageParam;

// One still job for the photo thread; the job owns its buffers.
struct PhotoData {
    int isBook = 0;
    unsigned char* data = nullptr;
    int isMjpeg = 0;
    long width = 0;
    long height = 0;
    long size = 0;
    char* path = nullptr;
    char* bookLeft = nullptr;
    char* bookRight = nullptr;
};
