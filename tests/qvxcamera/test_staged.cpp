// Loads the camera library from the staged run-time tree with the simulated
// camera switched on by its environment variable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "temp_dir.h"

namespace {

TEST(StagedCameraLibrary, LoadsAndFindsTheSimulatedCamera) {
    ASSERT_EQ(setenv("ZV_SIMULATED_CAMERA", "1", 1), 0);
    std::string path = zvtest::stageDir() + "/ZvCapture/lib/libqvxcamera.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    using TypeFn = int (*)(int, int);
    auto type = reinterpret_cast<TypeFn>(dlsym(lib, "_Z23GetCameraTypeFromVidPidii"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type(0x2E5A, 0xE206), 2);
    EXPECT_EQ(type(0x2E5A, 0x2021), 0);

    using VPidFn = int (*)(const std::string&, unsigned&, unsigned&);
    auto vpid = reinterpret_cast<VPidFn>(
        dlsym(lib, "_ZN10V4l2Driver18getInputDeviceVPidERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERjS8_"));
    ASSERT_NE(vpid, nullptr);
    unsigned vid = 0, pid = 0;
    EXPECT_EQ(vpid("usb-0000:00:14.0-1/button", vid, pid), 0);
    EXPECT_EQ(vid, 0x2E5Au);
    EXPECT_EQ(pid, 0x2021u);

    dlclose(lib);
}

}  // namespace
