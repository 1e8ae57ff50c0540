/*
 * captureSdk() hands out the installed table, or the libraries' own functions while g_sdk is null.
 */
#include "capturesdk.h"

#include "ZvConvert.h"

namespace {
const CaptureSdk* g_sdk = nullptr;
}  // namespace

const CaptureSdk& realCaptureSdk()
{
    // Filled by position, so the entries must follow CaptureSdk's member order; two of the same
    // signature could swap unnoticed.
    static const CaptureSdk table = {
        camGetResolutionCount, camGetResolution, camRegCallBackPreviewImage, camOpenDev, camCloseDev,
        camLightSupport, camSetLightCtrl, camSetImageAutoCrop, camSetImageManualCrop, camSetImageRotateMode,
        camSetImageAdjust, camSetImageFillBorder, camSetImageWaterMark, camSetImagePunchHold, camSetRemoveFinger,
        camCaptureImageFile, camCaptureBookEx, camStartAutoCapture, camPauseAutoCapture, ClearConvert,
        AddFileToPDFList, ConvertToPDF,
    };
    return table;
}

const CaptureSdk& captureSdk() { return g_sdk ? *g_sdk : realCaptureSdk(); }

void setCaptureSdk(const CaptureSdk* sdk) { g_sdk = sdk; }
