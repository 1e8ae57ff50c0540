#pragma once
// Still and comparison helper of one camera object; every image operation
// goes through the bound image library.
#include <string>

#include "Helper/ZvImageHelper.h"

class CKImageHelper {
public:
    CKImageHelper() = default;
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

    CZvImageHelper m_imageHelper;
};
