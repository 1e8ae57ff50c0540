#pragma once
// Run-time binding of the image library: the entries that load an image
// file, give its pixels and release it.
#include <string>
#include <vector>

#include "ZvImage/KImage.h"

typedef KImage* (*fyktLoadImage)(char* path, long, long);
typedef unsigned char* (*fyktGetImageData)(KImage* image);
typedef void (*fyktReleaseImage)(KImage** image);
typedef int (*fyktGetWidthStep)(KImage* image);

class ZvImageHelper {
public:
    ZvImageHelper() = default;
    ZvImageHelper(const ZvImageHelper&) = delete;
    ZvImageHelper& operator=(const ZvImageHelper&) = delete;

    // 0 when the library opened and all entries bound, else -1 (nothing bound).
    int LoadDLL(const std::string& path);
    bool isLoaded() const { return m_handle != nullptr; }

    fyktLoadImage yktLoadImage = nullptr;
    fyktGetImageData yktGetImageData = nullptr;
    fyktReleaseImage yktReleaseImage = nullptr;
    // Row length in bytes; bound when the library has it, else rows are
    // taken as width x channel 8-bit samples.
    fyktGetWidthStep yktGetWidthStep = nullptr;

private:
    void* m_handle = nullptr;  // stays open for the rest of the process
};

namespace zvconvert {

// Path of this library's own file; empty when the loader cannot tell.
std::string ownLibraryPath();

// Where the image library is looked for, in order, given this library's
// path: its folder with the first "ZvConvert" replaced by "ZvImage", plus
// "/ZvImage/libZvImage.so"; then "ZvImage/libZvImage.so" in the parent
// folder (the run-time tree keeps ZvConvert/ and ZvImage/ side by side).
// Empty when the path has no folder part.
std::vector<std::string> imageLibraryCandidates(const std::string& ownPath);

}  // namespace zvconvert
