#pragma once
// Still and comparison helper of one camera object; every image operation
// goes through the bound image library.

#include <cstddef>
#include <string>

#include "Helper/ZvImageHelper.h"

#include "ImageParam.h"

class CKImageHelper {
public:
    // Sizes of the caller buffers the chains read and rewrite.
    static constexpr std::size_t kStillPathSize = ZVSDK_CAPTURE_PATH_SIZE;  // 1024
    static constexpr std::size_t kBookPathSize = ZVSDK_BOOK_PATH_SIZE;      // 2048 per path

    CKImageHelper() = default;
    ~CKImageHelper();
    CKImageHelper(const CKImageHelper&) = delete;
    CKImageHelper& operator=(const CKImageHelper&) = delete;

    // Loads "/ZvImage/libZvImage.so" below the SDK library's folder.
    // 0 bound; 7 the SDK's own path is unknown; else the loader's result.
    long initImageModel();
    // The library stays loaded for the life of the process; always 0.
    long uinitImageModel();

    // The image library file below the folder of the SDK file sdkPath;
    // empty when sdkPath has no folder part.
    static std::string imageLibraryPath(const std::string& sdkPath);

    // ---- Stills -----------------------------------------------------------
    // The still chain: width x height B, G, R pixels (rows packed) cut into
    // regions, processed and saved. szFilePath (kStillPathSize bytes) holds
    // the requested path on entry and, on return, the names written (";"
    // after each name for crops 2, 4 and 5). Only names of files actually
    // written are reported.
    // 0 every region written; 5 null data or path; 6 picture smaller than
    // width x height x 3 or the library is not bound; 7 requested path empty,
    // unterminated within the buffer, or without an extension; 8 a crop mode
    // without still regions (3, 6 and above); 15 no region (no document
    // found, no manual rectangle); 1 a region could not be produced or
    // saved; 4 a name does not fit the buffer or no free name was found
    // (that region is not saved). saveError, when given, receives the
    // system's reason (errno) of the first save that failed, else 0.
    long captureCKImage(unsigned char* data, long width, long height, long size, ImageParam imgParam,
                        char* szFilePath, int* saveError = nullptr);
    // Saves the picture unprocessed to szFilePath with the camera's DPI and
    // JPEG quality. 1 written, 0 not (also for null or short input).
    long captureImage(unsigned char* data, long width, long height, long size, ImageParam imageParam,
                      char* szFilePath);
    // Colour style, adjustment and watermark steps: each returns the image
    // to continue with. When the step produced a new image the given one has
    // been released; when the step failed the given one is returned unchanged.
    KImage* setColorStyle(COLORSTYLE color, KImage* src);
    KImage* setImageAdjust(ImageParam imgParam, KImage* srcCut);
    KImage* setWaterMark(ImageParam imgParam, KImage* srcCut, char* tmp, char* tifftmp);

    // ---- Preview ----------------------------------------------------------
    // Draws the crop outline of nCropType into the B, G, R frame; 0, or 6
    // for a null or short buffer.
    long drawCropLine(char* ImgBuff, int& nSize, int& nWidth, int& nHeight, int nCropType);
    // Turns the frame in place clockwise by nRotateA degrees (90, 180, 270)
    // and updates size, width and height; 0; 6 for a null buffer or a frame
    // that cannot be wrapped; 1 when the rotation failed (frame unchanged).
    long rotateImage(char* srcBuf, int& nSize, int& nWidth, int& nHeight, int nRotateA);

    // ---- Books ------------------------------------------------------------
    // Splits a spread into its pages, flattens and processes them and saves
    // or merges them (nBookIndex). szFilePath1 and szFilePath2 hold
    // kBookPathSize bytes each; on return they name the files written (an
    // empty buffer for a page not written).
    // 0 done; 6 crop mode other than 3, bad input or library not bound;
    // 5 null data or path buffers; 7 unusable path 1 (empty, unterminated,
    // no file type); 8 a file type the chain cannot write; 1 a page could
    // not be produced, saved or merged. saveError as for captureCKImage.
    long captureBookImage(unsigned char* data, long width, long height, long size, ImageParam imgParam,
                          char* szFilePath1, char* szFilePath2, int* saveError = nullptr);
    // Joins two image files into imageFilePath: layouts 1 to 9, or the
    // second picture pasted onto the first at (offsetX, offsetY) for type 0
    // and 10 and above. 1 written; 0 an input cannot be loaded, the offset
    // lies outside the first picture (nothing written) or the save failed.
    long combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type, long offsetX,
                      long offsetY, long Image2width, long Image2height);

    // ---- Automatic capture (convert thread only) --------------------------
    // Installs (fun set) or removes (null) the automatic-capture callback;
    // param is the still-frame threshold, 0 read as 3.
    void setAutoCaptureCallback(callBackAutoCapture autoCaptureFun, int param);
    // Compares one preview picture with the previous one and calls the
    // callback with 0 (changed) or 1 (still long enough). 0 when no callback
    // is installed or the picture cannot be wrapped, else 1.
    long CompareImgae(unsigned char* srcData, int width, int height, int size);

    CZvImageHelper m_imageHelper;
    callBackAutoCapture m_autoFun = nullptr;
    KImage* m_ImageLastCompare = nullptr;
    int m_autoCaptureParam = 0;
    int autoCaptureParam = 3;
    bool bCompare = false;
};
