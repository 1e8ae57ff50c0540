#pragma once
// Public interface of the capture SDK: result codes, enumerations, callback
// types and the cam* functions. Every function returns a ZVSDK_ERR value
// unless its comment says otherwise.
//
// Caller buffers: camGetDevName 260 bytes, camGetDevVid/camGetDevPid 5,
// camGetMediaTypeName 5, camGetDevDimension 64, camGetDevSN 128,
// camCaptureImageFile 1024, camCaptureBookEx 2048 bytes per path. Paths
// handed in must be shorter than their buffer.

#define ZVSDK_DEVNAME_SIZE 260
#define ZVSDK_DIMENSION_SIZE 64
#define ZVSDK_DEVSN_SIZE 128
#define ZVSDK_IDTEXT_SIZE 5
#define ZVSDK_MEDIANAME_SIZE 5
#define ZVSDK_CAPTURE_PATH_SIZE 1024
#define ZVSDK_BOOK_PATH_SIZE 2048

// Result codes; 0 is success.
enum ZVSDK_ERR {
    ERR_NONE = 0,
    ERR_UNKNOW = 1,
    ERR_INIT = 3,
    ERR_OUTOFBOUNDS = 4,
    ERR_NULLPOINT = 5,
    ERR_PARAM = 6,
    ERR_INVALIDPATH = 7,  // a path that cannot be used or written (see camStopUVCRecord)
    ERR_NONSUPPORT = 8,
    ERR_INUSE = 9,
    ERR_UNOPENED = 11,
    ERR_NOINIT = 12,
    ERR_EXISTED = 13,
    ERR_NOT_FOUND = 15,
    ERR_DEV_NOT_CONNECT = 19,
    ERR_OPENDEVFAILD = 257,
    ERR_STARTVIDEOFAILD = 258,
};

// Hot-plug events (same values as the camera library's change types).
enum ZVSDK_DEVCHANGE {
    DEV_NONE_CHANGE = 0,
    DEV_ARRIVAL = 1,
    DEV_REMOVE_COMPLETE = 2,
};

typedef enum pic_crop_type {
    CROP_NONE = 0,
    CROP_SINGLE_IMAGE = 1,
    CROP_MULTI_IMAGE = 2,
    CROP_BOOK = 3,
    CROP_MANUAL = 4,
    CROP_FACE = 5,
    CROP_AI = 6,
    CROP_SINGLE_RECT = 7,
    CROP_MULTI_RECT = 8,
    CROP_MFC_WINDOW = 9,
} CropType;

typedef enum pic_adjust_type {
    ADJUST_NONE = 0,
    ADJUST_BRIGHT_BALANCE = 1,
    ADJUST_COLOR_ENHANCE = 2,
    ADJUST_GRAY = 3,
    ADJUST_BLACK_WHITE = 4,
    ADJUST_PAINTERLY = 5,
    ADJUST_NOSTALGIC = 6,
    ADJUST_SKETCH = 7,
    ADJUST_GLOWING_EDGE = 8,
    ADJUST_COLD_BLUE = 9,
    ADJUST_MOSAIC = 10,
    ADJUST_BLURRY = 11,
    ADJUST_NEGATIVE = 12,
    ADJUST_PRIMARY_COLOR = 20,
    ADJUST_COLOR_GRAY = 21,
    ADJUST_DOCUMENT_BW = 22,
    ADJUST_DOCUMENT_COLOR = 23,
    ADJUST_DOCUMENT_RED = 24,
    ADJUST_DOCUMENT_BLUE = 25,
    ADJUST_PICTURE_COLOR = 26,
    ADJUST_BILL_ENHANCE = 27,
} AdjustType;

typedef enum pic_color_style {
    COLOR_STYLE_COLOR = 0,
    COLOR_STYLE_GRAY = 1,
    COLOR_STYLE_BLACK_WHILE = 2,
} COLORSTYLE;

typedef enum pic_remove_type {
    REMOVE_NONE = 0,
    REMOVE_FINGER = 1,
    REMOVE_PUNCH_HOLD = 2,
} RemoveType;

// Same record as the image library's KPoint; whichever header comes first
// defines it.
#ifndef ZV_KPOINT_DEFINED
#define ZV_KPOINT_DEFINED
struct KPoint {
    int x;
    int y;
    KPoint() : x(0), y(0) {}
    KPoint(int px, int py) : x(px), y(py) {}
};
#endif

typedef struct tagKPoints {
    KPoint mpint[2];
} KPoints;

// One processed preview frame, 3 bytes per pixel (B, G, R), valid only during
// the call; user points to a long holding the devIndex given to camOpenDev.
typedef bool (*callBackPreviewImage)(unsigned char* data, long width, long height, long size, void* user);
// 0: the scene changed; 1: the scene has been still long enough.
typedef bool (*callBackAutoCapture)(long state);
// A camera was attached or removed; name is always "".
typedef void (*callBackDevChange)(ZVSDK_DEVCHANGE event, const char* name);
typedef bool (*callbackFingleTranslate)(long state, KPoints* points);

#ifdef __cplusplus
extern "C" {
#endif

// Life cycle.
long camInitCameraLib();
long camUnInitCameraLib();
long camStopCameraLib();

// Enumeration and device information.
long camGetDevCount(long& count);
long camGetCamMode(long devIndex, int& mode);
long camGetFuncType(long devIndex, int& funcType);
long camGetDevDimension(long devIndex, char* strDimension);
long camGetDevName(long devIndex, char* devName);
long camGetDevVid(long devIndex, char* strvid);
long camGetDevPid(long devIndex, char* strpid);
long camGetDevSN(long devIndex, char* szDevSN);
long camLightSupport(long devIndex, long& ISupportLight);
long camIsAutoAICapture(long devIndex, long& IsSupportAutoAICapture);
long camCaptureIsBook(long devIndex, long& IsBook);

// Formats.
long camGetMediaTypeCount(long devIndex, long& count);
long camGetMediaType(long devIndex, long index, long& type);
long camGetMediaTypeName(long devIndex, long index, char* mediaName);
long camGetResolutionCount(long devIndex, long subtype, long& count);
long camGetResolution(long devIndex, long subtype, long index, long& width, long& height);
long camGetFPSCount(long devIndex, long subtype, long width, long height, long& count);
long camGetFPS(long devIndex, long subtype, long width, long height, long index, long& fps);
long camGetCurPreviewResolution(long devIndex, long& subtype, long& width, long& height, long& fps);

// Preview.
long camRegCallBackPreviewImage(long devIndex, callBackPreviewImage fun);
long camSetRenderWindowInfo(long devIndex, void* handler, long width, long height);
long camOpenDev(long devIndex, long subtype, long width, long height, long fps);
long camCloseDev(long devIndex);
long camPause(long devIndex, long lstyle);
long camZooIn(long devIndex);
long camZoomOut(long devIndex);
long camOriginalPreview(long devIndex);

// Recording.
long camStartUVCRecord(int devIndex, int audioIndex, int isRecordSubDev, char* path);
long camPushRecordFrame(int devIndex, unsigned char* data, int width, int height, int size, int dataType);
// 0 when the recording is complete under its path; 1 when none was running;
// ERR_INVALIDPATH (7) when its file could not be completed (a full disk, a
// file size limit, a failed flush or rename, a pass-through stream without a
// key frame): the recording is stopped, nothing new is left at the path and
// a file that was there stays as it was.
long camStopUVCRecord(int devIndex);

// Image parameters of the following captures.
long camSetImageAutoCrop(long devIndex, long CropType);
// posArray = {shown width, shown height, then left, top, right, bottom per
// rectangle}; 1 to 10 rectangles (arrayLength 6 to 42), else ERR_PARAM.
long camSetImageManualCrop(long devIndex, int* posArray, int arrayLength);
long camSetImageRotateMode(long devIndex, long rotateMode);
long camSetImageJPGQuanlity(long devIndex, long quanlity);
long camGetImageJPGQuanlity(long devIndex, long& quanlity);
long camSetImageAdjust(long devIndex, long type);
long camSetImageOffsetCorrection(long devIndex, long type);
long camSetImageFillBorder(long devIndex, long type);
long camSetImageDenoise(long devIndex, bool IsAvailabel);
long camSetImageColorStyle(long devIndex, long type);
long camSetImageDPI(long devIndex, long xDPI, long yDPI);
long camGetImageDPI(long devIndex, long& xDPI, long& yDPI);
// The font file is always <working directory>/ZvCapture/simhei.ttf (font is
// not used); a working directory of 1002 characters or more gives
// ERR_INVALIDPATH.
long camSetImageWaterMark(long devIndex, char* msg, long type, long fontSize, char* font, bool fItalic,
                          bool fUnderline, bool fWeight, float angle, float transparent, long colorR,
                          long colorG, long colorB, bool isAvailabel);
long camSetImageFileSign(long devIndex, bool IsAvailabel);
long camSetImagePunchHold(long devIndex, long type);
long camSetRemoveFinger(long devIndex, long param);

// Capture. Both calls block until the files are written; the buffers
// receive the names written. A path that does not fit its buffer size
// (ZVSDK_CAPTURE_PATH_SIZE, ZVSDK_BOOK_PATH_SIZE) gives ERR_PARAM.
// A picture that could not be saved is left out of the names; on return
// errno is then the system's reason of the first save that failed (ENOSPC,
// EFBIG, EIO, EACCES, ...), and 0 when every save went through or nothing
// failed for a reason of the system's.
long camCaptureImageFile(long devIndex, char* filePath);
long camCaptureBookEx(long devIndex, char* filepath1, char* filepath2, const int& pageMask);
long camStartAutoCapture(long devIndex, long type, long param, callBackAutoCapture fun, bool detection);
long camPauseAutoCapture(long devIndex, long pause);
long camStopAutoCapture(long devIndex);

// Lamp, finger tracking, hot plug, files.
long camSetLightCtrl(long devIndex, long lightIndex, long lightModel);
long camIsFingleTrans(long devIndex);
long camStartFingleTranslate(long devIndex, callbackFingleTranslate fun);
long camStopFingleTranslate(long devIndex);
long camRegCallBackDeviceChange(long devIndex, callBackDevChange fun);
long camCombineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type, long offsetX,
                     long offsetY, long Image2width, long Image2height);
long camImageConvertGif(const char* srcImgFilePath, const char* destGifImageFilePath);
long camRotateImage(char* imageFilePath, long rotateMode);

#ifdef __cplusplus
}
#endif
