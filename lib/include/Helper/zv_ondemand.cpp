/*
 * Opens a group of libraries and looks up a list of entries in them, all or nothing. open() calls
 * resolve() with its mutex held, which also guards lastError_, and publishes the addresses only on
 * true.
 */
#include "Helper/zv_ondemand.h"

#include <dlfcn.h>

#include "Helper/zv_log.h"

namespace zvutil {

OnDemandLibraries::OnDemandLibraries(const char* const* sonames, std::size_t libs, const char* const* names, std::size_t count)
    : sonames_(sonames), libs_(libs), names_(names), count_(count) {}

bool OnDemandLibraries::resolve(std::vector<void*>& slots) {
    std::string error;
    std::vector<void*> handles;
    for (std::size_t i = 0; i < libs_ && error.empty(); ++i) {
        if (void* h = dlopen(sonames_[i], RTLD_NOW | RTLD_LOCAL)) {
            handles.push_back(h);
        } else {
            const char* why = dlerror();
            error = why ? why : std::string("cannot open ") + sonames_[i];
        }
    }
    slots.assign(count_, nullptr);
    for (std::size_t i = 0; i < count_ && error.empty(); ++i) {
        // The first library that has the entry wins, so the order of sonames_ matters.
        for (void* h : handles)
            if ((slots[i] = dlsym(h, names_[i]))) break;
        if (!slots[i]) error = std::string(sonames_[0]) + " and the libraries opened with it lack " + names_[i];
    }
    if (error.empty()) {
        if (!lastError_.empty()) ZV_LOG_INFO("%s opened", sonames_[0]);
        return true;
    }
    // Only a failed attempt closes the handles; after success they stay open because the addresses
    // handed out point into these libraries.
    for (void* h : handles) dlclose(h);
    if (error != lastError_) ZV_LOG_ERROR("%s", error.c_str());
    lastError_ = error;
    return false;
}

}  // namespace zvutil
