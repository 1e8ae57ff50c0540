// Loads the camera library from the staged run-time tree with the simulated
// camera switched on by its environment variable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>

#include "qvxcamera.h"
#include "event_count.h"
#include "temp_dir.h"

namespace {

zvtest::EventCount gFrames;
// Atomic because the library may call back on a thread other than the one that runs the test.
std::atomic<int> gClosing{0};
// A call with the unknown type, no buffer and size 0 marks the end of the stream; any other call
// counts as a frame.
void onFrame(long, long, long, MediaType type, long, long, long, unsigned char* buffer, long size) {
    if (type == MEDIA_TYPE_UNKNOW && !buffer && size == 0) ++gClosing;
    else gFrames.add();
}

TEST(StagedCameraLibrary, LoadsAndFindsTheSimulatedCamera) {
    // Set before dlopen, so the library finds it however early it looks.
    ASSERT_EQ(setenv("ZV_SIMULATED_CAMERA", "1", 1), 0);
    std::string path = zvtest::stageDir() + "/ZvCapture/lib/libqvxcamera.so";
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    using TypeFn = int (*)(int, int);
    // The mangled name spells out the parameter types, so a changed signature makes the lookup
    // fail.
    auto type = reinterpret_cast<TypeFn>(dlsym(lib, "_Z23GetCameraTypeFromVidPidii"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type(0x2E5A, 0xE206), 2);
    EXPECT_EQ(type(0x2E5A, 0x2021), 0);

    using VPidFn = int (*)(const std::string&, unsigned&, unsigned&);
    auto vpid = reinterpret_cast<VPidFn>(
        dlsym(lib, "_ZN10V4l2Driver18getInputDeviceVPidERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERjS8_"));
    ASSERT_NE(vpid, nullptr);
    unsigned vid = 0, pid = 0;
    // Returns 0 with both ids filled in, unlike the qvxcamera calls in the next test, which return
    // 1.
    EXPECT_EQ(vpid("usb-0000:00:14.0-1/button", vid, pid), 0);
    EXPECT_EQ(vid, 0x2E5Au);
    EXPECT_EQ(pid, 0x2021u);

    dlclose(lib);
}

TEST(StagedCameraLibrary, StreamsTheSimulatedCameraThroughTheExports) {
    ASSERT_EQ(setenv("ZV_SIMULATED_CAMERA", "1", 1), 0);
    std::string path = zvtest::stageDir() + "/ZvCapture/lib/libqvxcamera.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // A missing export is reported without stopping, so all missing names are listed before the
    // ASSERT_TRUE below ends the test.
    auto sym = [&](const char* name) {
        void* p = dlsym(lib, name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    // decltype takes just the type from the header; the address comes from the loaded library.
    auto init = reinterpret_cast<decltype(&qvxcamera_init)>(sym("_Z14qvxcamera_initv"));
    auto uninit = reinterpret_cast<decltype(&qvxcamera_uninit)>(sym("_Z16qvxcamera_uninitv"));
    auto count = reinterpret_cast<decltype(&qvxcamera_get_camera_count)>(
        sym("_Z26qvxcamera_get_camera_countRl"));
    auto params = reinterpret_cast<decltype(&qvxcamera_set_preview_params)>(
        sym("_Z28qvxcamera_set_preview_paramslll9MediaTypelll"));
    auto callback = reinterpret_cast<decltype(&qvxcamera_set_preview_callback)>(
        sym("_Z30qvxcamera_set_preview_callbacklPFvlll9MediaTypelllPhlE"));
    auto start = reinterpret_cast<decltype(&qvxcamera_start_preview)>(sym("_Z23qvxcamera_start_previewl"));
    auto stop = reinterpret_cast<decltype(&qvxcamera_stop_preview)>(sym("_Z22qvxcamera_stop_previewl"));
    ASSERT_TRUE(init && uninit && count && params && callback && start && stop);

    ASSERT_EQ(init(), 1);
    long n = 0;
    EXPECT_EQ(count(n), 1);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(params(0, 0, 1, MEDIA_TYPE_MJPG, 640, 480, 30), 1);
    // The callback is set before the start, so the first frames are counted too.
    ASSERT_EQ(callback(0, onFrame), 1);
    ASSERT_EQ(start(0), 1);
    EXPECT_TRUE(gFrames.waitAtLeast(3)) << gFrames.get() << " frames";
    ASSERT_EQ(stop(0), 1);
    // Read without waiting: the single closing call must have come by the time stop returns.
    EXPECT_EQ(gClosing.load(), 1);
    // Shut down before dlclose, which may unmap the library's code.
    EXPECT_EQ(uninit(), 1);
    dlclose(lib);
}

}  // namespace
