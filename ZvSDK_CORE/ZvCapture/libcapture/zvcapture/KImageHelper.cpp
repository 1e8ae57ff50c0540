#include "KImageHelper.h"

#include <cstdio>

#include "Helper/zv_log.h"
#include "SdkPath.h"

std::string CKImageHelper::imageLibraryPath(const std::string& sdkPath) {
    if (sdkPath.find('/') == std::string::npos) return std::string();
    return zvsdk::folderOf(sdkPath) + "/ZvImage/libZvImage.so";
}

long CKImageHelper::initImageModel() {
    std::string error;
    std::string self = zvsdk::ownLibraryPath(&error);
    if (self.empty()) {
        std::printf("strError = %s\n", error.c_str());
        return 7;
    }
    std::printf("\npathStr is %s\n", self.c_str());
    std::string lib = imageLibraryPath(self);
    int rc = m_imageHelper.loadZvImage(lib.c_str());
    std::printf("loadZvImage result %d\n", rc);
    if (rc != 0) return rc;
    std::string version = m_imageHelper.fyktGetVersion();
    ZV_LOG_INFO("init image model ,version :%s ", version.c_str());
    return 0;
}

long CKImageHelper::uinitImageModel() { return 0; }

// Interim bodies until the chains land: every operation reports failure.
CKImageHelper::~CKImageHelper() = default;
long CKImageHelper::captureCKImage(unsigned char*, long, long, long, ImageParam, char* szFilePath) {
    if (szFilePath) szFilePath[0] = '\0';
    return 1;
}
long CKImageHelper::captureImage(unsigned char*, long, long, long, ImageParam, char*) { return 0; }
KImage* CKImageHelper::setColorStyle(COLORSTYLE, KImage* src) { return src; }
KImage* CKImageHelper::setImageAdjust(ImageParam, KImage* srcCut) { return srcCut; }
KImage* CKImageHelper::setWaterMark(ImageParam, KImage* srcCut, char*, char*) { return srcCut; }
long CKImageHelper::drawCropLine(char*, int&, int&, int&, int) { return 0; }
long CKImageHelper::rotateImage(char*, int&, int&, int&, int) { return 1; }
long CKImageHelper::captureBookImage(unsigned char*, long, long, long, ImageParam, char* a, char* b) {
    if (a) a[0] = '\0';
    if (b) b[0] = '\0';
    return 1;
}
long CKImageHelper::combineImage(char*, char*, char*, long, long, long, long, long) { return 0; }
void CKImageHelper::setAutoCaptureCallback(callBackAutoCapture, int) {}
long CKImageHelper::CompareImgae(unsigned char*, int, int, int) { return 0; }
