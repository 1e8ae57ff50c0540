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
