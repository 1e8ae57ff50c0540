/*
 * Binds the image library at run time. One macro list is expanded twice, into symbol names and
 * into the addresses of the matching pointers, and a single index walks both. Loading stops at the
 * first missing symbol and leaves the handle open, so unLoadZvImage is still needed to close it.
 */
#include "Helper/ZvImageHelper.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// For Clone this gives "yktClone" and a comma, by joining adjacent literals.
#define ZV_IMAGE_NAME(N) "ykt" #N,
const char* const kBoundNames[] = {ZV_IMAGE_BOUND_NAMES(ZV_IMAGE_NAME)};
#undef ZV_IMAGE_NAME

constexpr std::size_t kBoundCount = sizeof kBoundNames / sizeof kBoundNames[0];
static_assert(kBoundCount == 95, "the SDK binds 95 entries");

}  // namespace

const char* const* CZvImageHelper::boundNames(std::size_t* count) {
    if (count) *count = kBoundCount;
    return kBoundNames;
}

int CZvImageHelper::loadZvImage(const char* path) {
    if (!path || access(path, F_OK) != 0) {
        std::printf("文件prefix %s\n", path ? path : "");
        std::printf("文件不存在\n");
        return -1;
    }
    std::printf("%s\n", path);
    handle = dlopen(path, RTLD_LAZY);
    if (!handle) {
        const char* err = dlerror();
        std::printf("dlopen failed:%s\n", err ? err : "");
        return 7;
    }
    dlerror();
    std::printf("*****************************dlopen success\n");

    // Slot addresses in the same order as kBoundNames.
#define ZV_IMAGE_SLOT_ADDR(N) static_cast<void*>(&fykt##N),
    void* const slots[] = {ZV_IMAGE_BOUND_NAMES(ZV_IMAGE_SLOT_ADDR)};
#undef ZV_IMAGE_SLOT_ADDR
    static_assert(sizeof slots / sizeof slots[0] == kBoundCount, "one slot per name");

    for (std::size_t i = 0; i < kBoundCount; ++i) {
        void* sym = dlsym(handle, kBoundNames[i]);
        if (!sym) {
            // "ykt<Name>" is reported as "fykt<Name>".
            std::printf("****************f%s==NULL\n", kBoundNames[i]);
            return 5;
        }
        // The slots have differing function pointer types, so the address is copied as bytes
        // instead of being assigned through one pointer type.
        std::memcpy(slots[i], &sym, sizeof sym);
    }
    std::fflush(stdout);
    return 0;
}

int CZvImageHelper::unLoadZvImage() {
    // Clearing the handle makes a second call harmless.
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
    return 0;
}
