#pragma once
// The capture SDK and PDF calls made by the capture window and its save
// worker, as one table. The program uses the libraries; tests may put a
// recording table in front of them.
#include "ZvCaptureSDK.h"

struct CaptureSdk {
    long (*camGetResolutionCount)(long devIndex, long subtype, long& count);
    long (*camGetResolution)(long devIndex, long subtype, long index, long& width, long& height);
    long (*camRegCallBackPreviewImage)(long devIndex, callBackPreviewImage fun);
    long (*camOpenDev)(long devIndex, long subtype, long width, long height, long fps);
    long (*camCloseDev)(long devIndex);
    long (*camLightSupport)(long devIndex, long& ISupportLight);
    long (*camSetLightCtrl)(long devIndex, long lightIndex, long lightModel);
    long (*camSetImageAutoCrop)(long devIndex, long CropType);
    long (*camSetImageManualCrop)(long devIndex, int* posArray, int arrayLength);
    long (*camSetImageRotateMode)(long devIndex, long rotateMode);
    long (*camSetImageAdjust)(long devIndex, long type);
    long (*camSetImageFillBorder)(long devIndex, long type);
    long (*camSetImageWaterMark)(long devIndex, char* msg, long type, long fontSize, char* font, bool fItalic,
                                 bool fUnderline, bool fWeight, float angle, float transparent, long colorR,
                                 long colorG, long colorB, bool isAvailabel);
    long (*camSetImagePunchHold)(long devIndex, long type);
    long (*camSetRemoveFinger)(long devIndex, long param);
    long (*camCaptureImageFile)(long devIndex, char* filePath);
    long (*camCaptureBookEx)(long devIndex, char* filepath1, char* filepath2, const int& pageMask);
    long (*camStartAutoCapture)(long devIndex, long type, long param, callBackAutoCapture fun, bool detection);
    long (*camPauseAutoCapture)(long devIndex, long pause);
    long (*ClearConvert)(long listType);
    long (*AddFileToPDFList)(char* ImagePath);
    long (*ConvertToPDF)(char* filePath, int nJpegQuality);
};

// The libraries' own functions.
const CaptureSdk& realCaptureSdk();
// The table in use: the real one unless a test installed another.
const CaptureSdk& captureSdk();
// nullptr goes back to the real table. Not thread-safe: set it while no
// capture window exists.
void setCaptureSdk(const CaptureSdk* sdk);
