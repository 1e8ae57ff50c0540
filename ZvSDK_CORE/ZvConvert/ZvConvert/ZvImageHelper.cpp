#include "ZvImageHelper.h"

#include <dlfcn.h>

#include "Helper/zv_log.h"

// Its address tells the loader which file this library is.
extern "C" void getCurrentDllPath() {}

namespace zvconvert {

std::string ownLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&getCurrentDllPath), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

std::vector<std::string> imageLibraryCandidates(const std::string& ownPath) {
    std::vector<std::string> out;
    const std::string::size_type slash = ownPath.rfind('/');
    if (slash == std::string::npos) return out;
    const std::string dir = ownPath.substr(0, slash);

    std::string first = dir;
    const std::string::size_type at = first.find("ZvConvert");
    if (at != std::string::npos) first.replace(at, 9, "ZvImage");
    out.push_back(first + "/ZvImage/libZvImage.so");

    const std::string::size_type up = dir.rfind('/');
    if (up != std::string::npos) {
        std::string sibling = dir.substr(0, up) + "/ZvImage/libZvImage.so";
        if (sibling != out.front()) out.push_back(sibling);
    }
    return out;
}

}  // namespace zvconvert

int ZvImageHelper::LoadDLL(const std::string& path) {
    if (m_handle) return 0;
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        const char* err = dlerror();
        ZV_LOG_ERROR("dlopen failed:%s", err ? err : path.c_str());
        return -1;
    }
    auto load = reinterpret_cast<fyktLoadImage>(dlsym(handle, "yktLoadImage"));
    auto data = reinterpret_cast<fyktGetImageData>(dlsym(handle, "yktGetImageData"));
    auto release = reinterpret_cast<fyktReleaseImage>(dlsym(handle, "yktReleaseImage"));
    if (!load || !data || !release) {
        ZV_LOG_ERROR("%s: yktLoadImage/yktGetImageData/yktReleaseImage is null", path.c_str());
        dlclose(handle);
        return -1;
    }
    yktLoadImage = load;
    yktGetImageData = data;
    yktReleaseImage = release;
    yktGetWidthStep = reinterpret_cast<fyktGetWidthStep>(dlsym(handle, "yktGetWidthStep"));
    m_handle = handle;
    return 0;
}
