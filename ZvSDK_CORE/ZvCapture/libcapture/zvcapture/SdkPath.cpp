/*
 * Finds the file this code was loaded from by asking dladdr about the address of an empty function
 * linked into it, and cuts paths down to their folder.
 */
#include "SdkPath.h"

#include <dlfcn.h>

extern "C" void getCurrentDllPath() {}

namespace zvsdk {

std::string ownLibraryPath(std::string* error) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&getCurrentDllPath), &info) == 0 || !info.dli_fname) {
        if (error) {
            const char* e = dlerror();
            *error = e ? e : "dladdr failed";
        }
        return std::string();
    }
    return info.dli_fname;
}

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash);
}

}  // namespace zvsdk
