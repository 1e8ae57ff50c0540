/*
 * Lets other programs load, make, change, compare and save pictures through plain functions with
 * unmangled names. A picture enters through yktLoadImage, yktCreate or yktCreateImageFromArray,
 * travels as a KImage* through the other calls, and leaves through yktSaveImage or yktShowImage.
 * Calls that return KImage* hand over a picture to release, so loading, yktGrayStyle and
 * yktThreshold in a row can leave three; calls that return bool or void hand back none. Despite
 * the C linkage, callers must be C++, because signatures use std::string and references.
 */
#pragma once
// The image library's exported entries. Every KImage* returned belongs to the
// caller, who releases it once with yktReleaseImage or yktReleaseImage1.
#include <string>

#include "ZvImage/KImage.h"

// C linkage leaves the parameter types out of the symbol, so a caller built against another
// parameter list still links and then passes wrong arguments: rebuild callers after changing a
// signature. It also rules out overloading, so a variant needs its own name, as yktCompare1 beside
// yktCompare. Default visibility keeps the entry exported under -fvisibility=hidden.
#define ZV_IMAGE_API extern "C" __attribute__((visibility("default")))

// Version
ZV_IMAGE_API std::string yktGetVersion();

// Image files
ZV_IMAGE_API KImage* yktLoadImage(char* path, long, long);
// False with errno telling why: the file layer's reason when the file could
// not be made, written, flushed or renamed (ENOSPC, EFBIG, EIO, EACCES, ...);
// EINVAL for no path or picture, or a picture the format's encoder refuses;
// ENOMEM when memory ran out.
ZV_IMAGE_API bool yktSaveImage(char* path, KImage* image, int xDPI, int yDPI, int quality, bool);

// Image objects
ZV_IMAGE_API KImage* yktCreate(int width, int height, int channel, KColor colour);
ZV_IMAGE_API KImage* yktClone(KImage* image);
// The target comes before the source. Both have the same type, so swapped arguments compile
// silently.
ZV_IMAGE_API bool yktCopyToRect(KImage* target, KImage* source, KPoint topLeft);
ZV_IMAGE_API int yktGetWidthStep(KImage* image);
// No length comes with data, so the function cannot check it; the caller must make the array large
// enough for the width, height and channel passed.
ZV_IMAGE_API KImage* yktCreateImageFromArray(int width, int height, int channel, char* data, bool flip);
// Takes the address of the caller's pointer, while yktReleaseImage1 takes the pointer itself and
// so cannot change the caller's variable. After yktReleaseImage1 that variable still holds the old
// address and must not be used or released again.
ZV_IMAGE_API void yktReleaseImage(KImage** image);
ZV_IMAGE_API void yktReleaseImage1(KImage* image);
ZV_IMAGE_API KImage* yktRGB24Style(KImage* image);
// Returns a pointer to bytes, not a picture, so the release rule for KImage* does not apply to it.
ZV_IMAGE_API unsigned char* yktGetImageData(KImage* image);
ZV_IMAGE_API int yktGetKImageMemType(KImage* image);

// Drawing and display
ZV_IMAGE_API bool yktDrawLine(KImage* image, KPoint from, KPoint to, KColor colour, int thickness);
// Works on a bare buffer without a KImage. None of the four pointers has a length argument, so the
// caller alone answers for their sizes.
ZV_IMAGE_API void yktDrawLineOnImageBuffer(char* buffer, char* colour, KPoint* ends, int* info);
ZV_IMAGE_API bool yktDrawRectR(KImage* image, KRectR quad, KColor colour, int thickness);
ZV_IMAGE_API void yktShowImage(KImage* image);

// Grey and thresholds
ZV_IMAGE_API KImage* yktGrayStyle(KImage* image);
ZV_IMAGE_API KImage* yktThreshold(KImage* image, int t);
ZV_IMAGE_API KImage* yktAdaptiveThreshold(KImage* image);
ZV_IMAGE_API KImage* yktAdaptiveThreshold2(KImage* image);
ZV_IMAGE_API KImage* yktBernsenThreshold(KImage* image);
ZV_IMAGE_API KImage* yktAdaptiveThresholdEx(KImage* image, int method, int blockSize);
ZV_IMAGE_API KImage* yktOptimalThreshold(KImage* image);
// Code that looks this up with dlsym must declare float, not double, in its function pointer,
// because the two are passed differently.
ZV_IMAGE_API KImage* yktGradientAdaptiveThreshold(KImage* image, float);
ZV_IMAGE_API KImage* yktHistAdaptiveThreshold(KImage* image);

// Page outline and comparison
ZV_IMAGE_API bool yktDetectRect(KImage* image, float& status, KPoint* corners, KRect region);
// The bool is separate from status, which is a reference for output. corners is a bare pointer
// without a count, so the caller provides room for the points.
ZV_IMAGE_API bool yktDetectRect_scanner(KImage* image, float& status, KPoint* corners, KRect region);
// The result comes back by value as a KRectRArray, which neither yktReleaseImage nor
// yktReleaseImage1 accepts.
ZV_IMAGE_API KRectRArray yktDetectRect1(KImage* image, KRect region);
ZV_IMAGE_API KRectRArray yktDetectRect2(KImage* image, KRect region);
ZV_IMAGE_API KRectRArray yktDetectRectMulti(KImage* image, KRect region);
ZV_IMAGE_API KRectRArray yktDetectRectMultiForScanner(KImage* image, KRect region);
ZV_IMAGE_API KRectRArray yktDetectRectMultiForScannerBeta(KImage* image, KRect region);
// regions and count belong together: count must not exceed the number of KRect entries behind the
// pointer.
ZV_IMAGE_API bool yktCompare(KImage* first, KImage* second, int threshold, KRect* regions, int count);
ZV_IMAGE_API bool yktCompare1(KImage* first, KImage* second, int threshold, KRect* regions, int count);

// Geometry
ZV_IMAGE_API KImage* yktResize(KImage* image, int width, int height, float scale, int interpolation);
ZV_IMAGE_API KImage* yktRotateImage(KImage* image, float angle);
ZV_IMAGE_API KImage* yktRotateImageKeepSize(KImage* image, float angle);
ZV_IMAGE_API KImage* yktRotateImageLeft(KImage* image);
ZV_IMAGE_API KImage* yktCut(KImage* image, KRect rect);
ZV_IMAGE_API KImage* yktCutR(KImage* image, KRectR quad);
// Receives the address of the caller's quad and may therefore write to it, unlike yktCutR, which
// works on a copy.
ZV_IMAGE_API KImage* yktCutR2(KImage* image, KRectR* quad);
ZV_IMAGE_API KImage* yktAdjustSkew(KImage* image);
ZV_IMAGE_API bool yktFlip(KImage* image, int flipCode);
ZV_IMAGE_API KImage* yktMakeBorder(KImage* image, KRect borders, int borderType, int red, int green, int blue);

// Merging
ZV_IMAGE_API KImage* yktMergerImage(KImage* first, KImage* second, bool vertical, bool frame);
ZV_IMAGE_API KImage* yktMergerImage_A4(KImage* front, KImage* back, bool vertical);

// Blank page and halftone
ZV_IMAGE_API bool yktDetectBlankPage(KImage* image, int limit);
ZV_IMAGE_API KImage* yktHalftone(KImage* image, int channel, int mode, int edgeLevel, int dropoutThreshold);

// Adjustment
ZV_IMAGE_API KImage* yktImageStretch(KImage* image, int steps, int, int, float, float);
ZV_IMAGE_API bool yktBackGroundSmooth(KImage* image, bool mode);
ZV_IMAGE_API bool yktLuminanceContrast(KImage* image, double contrast, int brightness);
ZV_IMAGE_API KImage* yktImgAdjust(KImage* image, int rangeIndex, int hue, int saturation, int lightness);
ZV_IMAGE_API bool yktNoise(KImage* image, int level);
ZV_IMAGE_API bool yktRemoveNoise(KImage* image, int passes, int kernelSize);
ZV_IMAGE_API bool yktDeScreen(KImage* image, int);
ZV_IMAGE_API bool yktGamaCorrection(KImage* image, float gamma);
ZV_IMAGE_API KImage* yktUnsharp(KImage* image, float sigma, int amount, int);
ZV_IMAGE_API KImage* yktAdjustLevelAuto(KImage* image);
ZV_IMAGE_API KImage* yktAdjustLevelAutoVesk(KImage* image, int high, int low, float, float);
ZV_IMAGE_API KImage* yktColorBlance(KImage* image, int red, int green, int blue);
ZV_IMAGE_API bool yktColorEnhance(KImage* image, int);
// Returns void, so the caller gets no failure result from the call; the same holds for
// yktCurvesAdjustment.
ZV_IMAGE_API void yktColorDropout(KImage* image, int hue, int range);
ZV_IMAGE_API bool yktInverse(KImage* image);
ZV_IMAGE_API bool yktRemoveRED(KImage* image);
ZV_IMAGE_API bool yktRmoveDust(KImage* image, int, int contourLength);
ZV_IMAGE_API void yktCurvesAdjustment(KImage* image, int* table, int channelCode);
ZV_IMAGE_API KImage* yktFingerprintinversion(KImage* image);

// Effects
ZV_IMAGE_API KImage* yktPSEffect(KImage* image, int effect);
ZV_IMAGE_API bool yktPSEffectEx(KImage* image, int effect, KRect rect);
// Takes several rectangles as a pointer with a count, where yktPSEffectEx takes a single one by
// value.
ZV_IMAGE_API bool yktPSEffectEx2(KImage* image, int effect, KRect* rects, int count);

// Enhancement (yktTextEnhancementBW keeps its C++ name)
ZV_IMAGE_API bool yktDocumentEnhance(KImage* image);
ZV_IMAGE_API KImage* yktBillDocumentEnhance(KImage* image);
ZV_IMAGE_API bool yktBrightBalance(KImage* image, int mode);
ZV_IMAGE_API bool yktEnhancement3In1(KImage* image, int mode, bool flag);
// Without C linkage the parameter types are part of the symbol, so changing one renames the export
// and existing callers fail to link instead of passing wrong arguments.
__attribute__((visibility("default"))) KImage* yktTextEnhancementBW(KImage* image, float strength, bool blackWhite);

// Repair and analysis
ZV_IMAGE_API bool yktPunchHold(KImage* image, bool, bool, int, int, int);
// Six ints in a row follow the image, so the compiler cannot notice a swapped pair.
ZV_IMAGE_API bool yktFillBorder(KImage* image, int radiusCode, int fillCode, int mode, int r, int g, int b);
ZV_IMAGE_API KRectRArray yktFace_detection(KImage* image);
ZV_IMAGE_API KImage* yktShadowHighlight(KImage* image, int shadow, int highlight);
ZV_IMAGE_API bool yktPictureClassification(KImage* image, int& code, int& value, float& angle, bool& flag);
ZV_IMAGE_API bool yktPictureClassification_text(KImage* image, int& code);

// Book pages
ZV_IMAGE_API void yktBookStretch_Getlandamarks(KImage* left, KImage* right, KBookInfo* leftInfo, KBookInfo* rightInfo);
ZV_IMAGE_API void yktBookStretch_Getlandamarks_double(KImage* spread, KBookInfo* leftInfo, KBookInfo* rightInfo);
ZV_IMAGE_API KImage* yktBookStretch_landamarksStretch_left(KImage* page);
ZV_IMAGE_API KImage* yktBookStretch_landamarksStretch_right(KImage* page);
ZV_IMAGE_API KImage* yktBookStretch_landamarksStretch_double(KImage* spread, KBookInfo*, KBookInfo*, bool);
// The four records run detected then edited for the left page, then the same for the right. They
// share one type, so only their position tells them apart.
ZV_IMAGE_API KImage* yktBookStretch_landamarksStretch(KImage* left, KImage* right, KBookInfo* leftDetected,
                                                      KBookInfo* leftEdited, KBookInfo* rightDetected,
                                                      KBookInfo* rightEdited, bool hideFingers);
ZV_IMAGE_API KImage* yktBookStretch_CurveShow_double(KImage* spread, KBookInfo* leftInfo, KBookInfo* rightInfo);
ZV_IMAGE_API KImage* yktBookStretch_CurveShow(KImage* image, KBookInfo* info);
ZV_IMAGE_API KImage* yktBookStretch_FingerRemoval(KImage* image, int mode);
ZV_IMAGE_API KImage* yktBookStretch_Enhance(KImage* image);
ZV_IMAGE_API KImage* yktBookStretch_inpaint(KImage* image, int side);

// Watermarks
ZV_IMAGE_API KImage* yktWaterMark1(KImage* image, char* text, char* fontPath, long size, long red, long green,
                                   long blue, int angle, float alpha, int tile);
ZV_IMAGE_API KImage* yktWaterMark2(KImage* image, char* text, char* fontPath, long size, long red, long green,
                                   long blue, float alpha, int position);
// Mixes long and int: on 64-bit Linux a long has 8 bytes and an int 4, so a hand-written function
// pointer must repeat the exact types.
ZV_IMAGE_API KImage* yktWaterMark(KImage* image, char* text, char* fontPath, long size, int x, int y, long red,
                                  long green, long blue, int angle, float alpha);
ZV_IMAGE_API KImage* yktImage_WaterMark(KImage* image, KImage* mark, KPoint centre, float alpha);
