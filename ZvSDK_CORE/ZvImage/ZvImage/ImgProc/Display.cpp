#include "Display.h"

#include <iterator>

#include "Helper/zv_ondemand.h"

namespace zvdisplay {

namespace {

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
static_assert(std::size(kNames) * sizeof(void*) == sizeof(Calls), "one name for each call");
const char* const kLibs[] = {ZV_HIGHGUI_LIBRARY};

Calls g_calls;

const Calls* calls() {
    static zvutil::OnDemandLibraries highgui(kLibs, std::size(kLibs), kNames, std::size(kNames));
    const bool open = highgui.open([](void* const* slots) {
        g_calls.namedWindow = reinterpret_cast<decltype(g_calls.namedWindow)>(slots[0]);
        g_calls.resizeWindow = reinterpret_cast<decltype(g_calls.resizeWindow)>(slots[1]);
        g_calls.imshow = reinterpret_cast<decltype(g_calls.imshow)>(slots[2]);
        g_calls.waitKey = reinterpret_cast<decltype(g_calls.waitKey)>(slots[3]);
        g_calls.createTrackbar = reinterpret_cast<decltype(g_calls.createTrackbar)>(slots[4]);
    });
    return open ? &g_calls : nullptr;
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
    return c ? c->waitKey(delayMs) : -1;
}

int createTrackbar(const std::string& bar, const std::string& window, int* value, int count,
                   TrackbarCallback onChange, void* userdata) {
    const Calls* c = calls();
    return c ? c->createTrackbar(bar, window, value, count, onChange, userdata) : 0;
}

}  // namespace zvdisplay
