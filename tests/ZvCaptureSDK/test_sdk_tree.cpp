// The SDK started from a run-time tree of the test's own: a copy of the staged
// library beside a capability file the test writes (or none), on simulated
// cameras the test installs. The executable does not link the SDK; it loads
// the copy, which finds its capability file below its own folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ZvCaptureSDK.h"
#include "qvxcamera_types.h"
#include "camera_seam.h"
#include "sim/simcamera.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds a private run-time folder, loads the SDK copy from it and calls the library through
// looked-up symbols. The folder has to be complete before the library is loaded and started, since
// the capability file decides whether the start succeeds and how cameras are listed. The plain
// test starts a tree without that file; the camera fixture puts four simulated cameras behind one
// with three entries and checks order, functions, sizes and removal. Constructor and lookup report
// problems with non-fatal checks, so tests assert that lib is set before they call through it.
class SdkTree {
public:
    // devMode: the capability file's text; null leaves the file out.
    explicit SdkTree(const char* devMode) {
        const std::string stage = zvtest::stageDir();
        fs::create_directories(dir.file("ZvCapture"));
        // A real copy, while the folders it depends on are links: the library searches below its
        // own folder, which has to be this tree.
        fs::copy_file(stage + "/libZvCaptureSDK.so", dir.file("libZvCaptureSDK.so"));
        fs::create_directory_symlink(stage + "/ZvCapture/lib", dir.file("ZvCapture/lib"));
        fs::create_directory_symlink(stage + "/ZvImage", dir.file("ZvImage"));
        if (devMode) {
            EXPECT_TRUE(zvtest::writeFile(dir.file("ZvCapture/DevMode.xml"), devMode));
        }
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps
        // the library's names out of the global scope, so they are reached through dlsym on this
        // handle.
        lib = dlopen(dir.file("libZvCaptureSDK.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib, nullptr) << dlerror();
    }
    // The library stays loaded: its threads are gone, its data may still be
    // referenced by the sanitizer's bookkeeping.

    template <class F>
    F fn(const char* name) {
        void* p = lib ? dlsym(lib, name) : nullptr;
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    zvtest::TempDir dir;
    void* lib = nullptr;
};

// decltype takes the function's type from the header without evaluating it, so no link to the SDK
// is needed. The same name is passed to dlsym as text and has to match the exported symbol.
#define SDK_FN(tree, name) (tree).fn<decltype(&name)>(#name)

TEST(SdkTreeStart, MissingCapabilityFileFailsAndStaysUninitialised) {
    SdkTree tree(nullptr);
    ASSERT_NE(tree.lib, nullptr);
    auto init = SDK_FN(tree, camInitCameraLib);
    auto count = SDK_FN(tree, camGetDevCount);
    auto uninit = SDK_FN(tree, camUnInitCameraLib);
    testing::internal::CaptureStdout();
    EXPECT_EQ(init(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ZvSDK init load dev mode error!"), std::string::npos) << out;
    // The 9 is a marker: a refused call must leave the caller's variable alone.
    long n = 9;
    EXPECT_EQ(count(n), 12);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(uninit(), 12);
    EXPECT_EQ(init(), 3);  // a later call retries, and fails the same way
}

// Just the first entry has a lamp, custom sizes and a dimension, so the other two show the
// defaults. Neither custom size is among the camera's own four.
constexpr char kDevMode[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<DevMode>
  <Dev>
    <VID>2E5A</VID>
    <PID>2021</PID>
    <DesignType>8</DesignType>
    <CamMode>2</CamMode>
    <Light>1</Light>
    <CusResolution>
      <Resolution Width="3264" Height="2448"/>
      <Resolution Width="4000" Height="3000"/>
    </CusResolution>
    <Dimension>A3</Dimension>
  </Dev>
  <Dev>
    <VID>2E5A</VID>
    <PID>3030</PID>
    <DesignType>7</DesignType>
    <CamMode>0</CamMode>
  </Dev>
  <Dev>
    <VID>2E5A</VID>
    <PID>4040</PID>
    <CamMode>5</CamMode>
  </Dev>
</DevMode>
)";

// Members are built before SetUp, so the library is already loaded when the cameras are installed;
// it is started after that and finds them. TearDown stops it before the seam is cleared and sim is
// destroyed.
class SdkTreeCameras : public testing::Test {
protected:
    void SetUp() override {
        // Camera-library order: 2021 (mode 2), 3030 (mode 0), an unknown
        // camera, 4040 (mode 5).
        for (uint16_t pid : {0x2021, 0x3030, 0x0002, 0x4040}) {
            zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
            // Another vendor id as well as another product id, so no entry of the capability file
            // matches this camera.
            if (pid == 0x0002) cfg.vid = 0x0001;
            cfg.pid = pid;
            cams.push_back(sim.addCamera(cfg));
        }
        sim.install();
        ASSERT_NE(tree.lib, nullptr);
        ASSERT_EQ(SDK_FN(tree, camInitCameraLib)(), 0);
    }
    void TearDown() override {
        if (tree.lib) {
            EXPECT_EQ(SDK_FN(tree, camUnInitCameraLib)(), 0);
        }
        setCameraSeam(nullptr);
    }
    std::string pidAt(long devIndex) {
        char pid[ZVSDK_IDTEXT_SIZE] = {};
        EXPECT_EQ(SDK_FN(tree, camGetDevPid)(devIndex, pid), 0);
        return pid;
    }

    zvsim::SimPlatform sim;
    std::vector<std::shared_ptr<zvsim::SimCamera>> cams;
    SdkTree tree{kDevMode};
};

// The cameras were added as 2021, 3030, 0002, 4040. Mode 0 moves ahead of mode 2, so index 1 in
// the list is the first camera added.
TEST_F(SdkTreeCameras, ListIsGroupedByCamModeThenCameraOrder) {
    long count = 0;
    ASSERT_EQ(SDK_FN(tree, camGetDevCount)(count), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(pidAt(0), "3030");
    EXPECT_EQ(pidAt(1), "2021");
    EXPECT_EQ(pidAt(2), "0002");  // no entry: after every camera with one
    EXPECT_EQ(pidAt(3), "4040");

    auto mode = SDK_FN(tree, camGetCamMode);
    auto func = SDK_FN(tree, camGetFuncType);
    struct Want { long idx; long code; int mode; int func; };
    for (const Want& w : {Want{0, 0, 0, 1}, Want{1, 0, 2, 2}, Want{2, 15, -1, -1}, Want{3, 0, 5, 2}}) {
        // Starting at -1 shows that the call answering 15 writes nothing: the expected values for
        // index 2 are these same -1s.
        int m = -1, f = -1;
        EXPECT_EQ(mode(w.idx, m), w.code) << w.idx;
        EXPECT_EQ(func(w.idx, f), w.code) << w.idx;
        EXPECT_EQ(m, w.mode) << w.idx;
        EXPECT_EQ(f, w.func) << w.idx;
    }

    char dim[ZVSDK_DIMENSION_SIZE] = {};
    EXPECT_EQ(SDK_FN(tree, camGetDevDimension)(1, dim), 0);
    EXPECT_STREQ(dim, "A3");
    EXPECT_EQ(SDK_FN(tree, camGetDevDimension)(0, dim), 0);
    EXPECT_STREQ(dim, "A4");  // the default
    EXPECT_EQ(SDK_FN(tree, camGetDevDimension)(2, dim), 15);
}

TEST_F(SdkTreeCameras, CameraWithoutEntryHasNoChipFunctions) {
    long count = 0;
    ASSERT_EQ(SDK_FN(tree, camGetDevCount)(count), 0);
    ASSERT_EQ(count, 4);
    // devIndex 2 is the unknown camera (design type 99), 0 the design-7 one,
    // 1 the design-8 one (lamps).
    auto light = SDK_FN(tree, camLightSupport);
    // Starts at 7 so that the expected 0 must have been written by the call.
    long on = 7;
    EXPECT_EQ(light(2, on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(light(1, on), 0);
    EXPECT_EQ(on, 1);

    auto lamp = SDK_FN(tree, camSetLightCtrl);
    EXPECT_EQ(lamp(2, 0, 0), -1);
    EXPECT_EQ(lamp(0, 0, 0), -1);
    EXPECT_EQ(lamp(1, 0, 0), 0);
    // The refusal must come before anything is sent to the camera. cams is in the order of adding
    // and devIndex in list order; index 2 is the unknown camera in both.
    EXPECT_TRUE(cams[2]->xuRequests().empty());

    char sn[ZVSDK_DEVSN_SIZE];
    EXPECT_EQ(SDK_FN(tree, camGetDevSN)(2, sn), -1);
    EXPECT_TRUE(cams[2]->xuRequests().empty());

    // Its own sizes only.
    long n = 0, own = 0;
    EXPECT_EQ(SDK_FN(tree, camGetResolutionCount)(2, MEDIA_TYPE_MJPG, n), 0);
    // Camera 3 has an entry but no custom sizes, so its count serves as the reference.
    EXPECT_EQ(SDK_FN(tree, camGetResolutionCount)(3, MEDIA_TYPE_MJPG, own), 0);
    EXPECT_EQ(n, own);
    EXPECT_EQ(n, 4);
}

TEST_F(SdkTreeCameras, CustomSizesComeFirstAndUseTheLargestSizesRates) {
    long count = 0;
    ASSERT_EQ(SDK_FN(tree, camGetDevCount)(count), 0);
    ASSERT_EQ(pidAt(1), "2021");
    auto resCount = SDK_FN(tree, camGetResolutionCount);
    auto res = SDK_FN(tree, camGetResolution);
    auto fpsCount = SDK_FN(tree, camGetFPSCount);
    auto fps = SDK_FN(tree, camGetFPS);

    long n = 0;
    ASSERT_EQ(resCount(1, MEDIA_TYPE_MJPG, n), 0);
    EXPECT_EQ(n, 6);  // two custom + the camera's four
    struct Size { long w, h; };
    const Size want[] = {{3264, 2448}, {4000, 3000}, {2592, 1944}, {1920, 1080}, {1280, 720}, {640, 480}};
    for (long i = 0; i < 6; ++i) {
        long w = 0, h = 0;
        ASSERT_EQ(res(1, MEDIA_TYPE_MJPG, i, w, h), 0) << i;
        EXPECT_EQ(w, want[i].w) << i;
        EXPECT_EQ(h, want[i].h) << i;
    }
    long w = 0, h = 0;
    // Index 6 is one past the last of the six sizes.
    EXPECT_EQ(res(1, MEDIA_TYPE_MJPG, 6, w, h), 1);

    long largest = 0, custom = 0;
    // 2592 x 1944 is the largest size of the camera itself. One custom size is compared with it by
    // the number of rates, the other by the rates themselves.
    ASSERT_EQ(fpsCount(1, MEDIA_TYPE_MJPG, 2592, 1944, largest), 0);
    ASSERT_EQ(fpsCount(1, MEDIA_TYPE_MJPG, 4000, 3000, custom), 0);
    EXPECT_GT(largest, 0);
    EXPECT_EQ(custom, largest);
    for (long i = 0; i < largest; ++i) {
        long a = 0, b = 0;
        EXPECT_EQ(fps(1, MEDIA_TYPE_MJPG, 2592, 1944, i, a), 0);
        EXPECT_EQ(fps(1, MEDIA_TYPE_MJPG, 3264, 2448, i, b), 0);
        EXPECT_EQ(a, b) << i;
    }
}

TEST_F(SdkTreeCameras, FailedEnumerationKeepsOnlyCamerasStillThere) {
    long count = 0;
    ASSERT_EQ(SDK_FN(tree, camGetDevCount)(count), 0);
    ASSERT_EQ(count, 4);
    for (auto& c : cams) sim.unplugCamera(c);
    // The removals have to be processed before the next count, or the old list could still be
    // seen.
    ASSERT_TRUE(sim.waitUeventsHandled());
    ASSERT_EQ(SDK_FN(tree, camGetDevCount)(count), 0);
    EXPECT_EQ(count, 0);
    // No camera has stayed, so no index reaches one.
    long n = 0;
    // The indices that were valid before the removal are now refused with 4.
    for (long i = 0; i < 4; ++i) EXPECT_EQ(SDK_FN(tree, camGetMediaTypeCount)(i, n), 4) << i;
}

}  // namespace
