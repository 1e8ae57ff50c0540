/*
 * Gathers the control functions of a loaded image library as pointers, so that a test can clear
 * the log, script failures and detections and count the images still alive. bind must succeed
 * before any pointer or calls() is used, and the library must stay loaded for as long as they are.
 */
#pragma once
// Control entries of the recording image library, looked up with dlsym from
// the handle the SDK's binding opened.
#include <dlfcn.h>

#include <string>

namespace zvrec {

struct Control {
    void (*reset)() = nullptr;
    const char* (*log)() = nullptr;
    void (*fail)(const char* name) = nullptr;
    void (*setDetect)(bool ok, float angle, const int* corners) = nullptr;
    void (*setMulti)(int count, const int* corners, const float* angles) = nullptr;
    int (*live)() = nullptr;

    bool bind(void* handle) {
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "zvrecReset"));
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "zvrecLog"));
        fail = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "zvrecFail"));
        setDetect = reinterpret_cast<void (*)(bool, float, const int*)>(dlsym(handle, "zvrecSetDetect"));
        setMulti = reinterpret_cast<void (*)(int, const int*, const float*)>(dlsym(handle, "zvrecSetMulti"));
        live = reinterpret_cast<int (*)()>(dlsym(handle, "zvrecLive"));
        // dlsym gives null for a name the library does not export, so an image library without the
        // control entries is refused here.
        return reset && log && fail && setDetect && setMulti && live;
    }
    // Returns a copy, because the text behind log() changes with the next call of it.
    std::string calls() const { return log(); }
};

}  // namespace zvrec
