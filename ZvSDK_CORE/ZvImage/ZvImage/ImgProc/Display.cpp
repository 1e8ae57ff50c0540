/*
 * Forwards window calls to OpenCV functions that are looked up by their mangled names at run time.
 * Each wrapper asks calls() for the table and falls back to doing nothing, or to a fixed answer,
 * when it gets null.
 */
#include "Display.h"

#include "Helper/zv_ondemand.h"

namespace zvdisplay {

namespace {

// Each pointer's signature must match the mangled name at the same position in kNames; the
// compiler cannot check this, and a mismatch would call a function with the wrong arguments.
struct Calls {
    void (*namedWindow)(const std::string&, int);
    void (*resizeWindow)(const std::string&, int, int);
    void (*imshow)(const std::string&, const cv::_InputArray&);
    int (*waitKey)(int);
    int (*createTrackbar)(const std::string&, const std::string&, int*, int, TrackbarCallback, void*);
};

// In the order of Calls' members.
const char* const kNames[] = {
    "_ZN2cv11namedWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
    "_ZN2cv12resizeWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii",
    "_ZN2cv6imshowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayE",
    "_ZN2cv7waitKeyEi",
    "_ZN2cv14createTrackbarERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_PiiPFviPvES9_",
};
const char* const kLibs[] = {ZV_HIGHGUI_LIBRARY};

const Calls* calls() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static zvutil::OnDemandTable<Calls> highgui(kLibs, kNames);
    return highgui.get();
}

}  // namespace

void namedWindow(const std::string& name, int flags) {
    if (const Calls* c = calls()) c->namedWindow(name, flags);
}

void resizeWindow(const std::string& name, int width, int height) {
    if (const Calls* c = calls()) c->resizeWindow(name, width, height);
}

void imshow(const std::string& name, cv::InputArray picture) {
    if (const Calls* c = calls()) c->imshow(name, picture);
}

int waitKey(int delayMs) {
    const Calls* c = calls();
    // -1 is also OpenCV's answer when no key was pressed, so callers need no separate case.
    return c ? c->waitKey(delayMs) : -1;
}

int createTrackbar(const std::string& bar, const std::string& window, int* value, int count,
                   TrackbarCallback onChange, void* userdata) {
    const Calls* c = calls();
    return c ? c->createTrackbar(bar, window, value, count, onChange, userdata) : 0;
}

}  // namespace zvdisplay
