// The cam* interface: module guard, life cycle, index rules and argument
// checks, with the camera library on a simulated camera of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZvCaptureSDK.h"
#include "event_count.h"
#include "qvxcamera_types.h"
#include "camera_seam.h"
#include "qvxmuxer.h"
#include "qvxrender.h"
#include "sim/simcamera.h"

namespace {

// Sentinel-filled outputs, to tell whether a call touched them.
struct Outputs {
    // The fill contains no zero byte, so neither array is a C string until a call writes one. They
    // suit calls that must answer before reading their text.
    char text[4096];
    char text2[4096];
    long l1 = 777, l2 = 777, l3 = 777, l4 = 777;
    int i1 = 777;
    Outputs() {
        std::memset(text, 0x5A, sizeof text);
        std::memset(text2, 0x5A, sizeof text2);
    }
    // Looks at every byte and every number, so even a single terminator written into a buffer is
    // noticed. Both arrays have the same size, which lets one loop cover them.
    bool untouched() const {
        for (std::size_t i = 0; i < sizeof text; ++i)
            if (text[i] != 0x5A || text2[i] != 0x5A) return false;
        return l1 == 777 && l2 == 777 && l3 == 777 && l4 == 777 && i1 == 777;
    }
};

// These four do nothing; they are there so that a refusal can't be put down to a missing callback.
bool previewSink(unsigned char*, long, long, long, void*) { return true; }
bool autoSink(long) { return true; }
void devSink(ZVSDK_DEVCHANGE, const char*) {}
bool fingerSink(long, KPoints*) { return true; }

// One row of the guard table: the export's name for messages, the code it must give, and a wrapper
// that supplies its arguments, taking any output from the Outputs passed in.
struct Call {
    const char* name;
    long expected;
    std::function<long(Outputs&)> run;
};

// Every export but camInitCameraLib, with what it answers while the SDK is
// not initialised.
std::vector<Call> guardTable() {
    // Static, because the lambdas capture nothing and run after this function has returned. The
    // crop array is two leading numbers and one rectangle of four.
    static int crop[6] = {1280, 720, 100, 50, 500, 350};
    static const int mask = 0;
    static char msg[] = "mark";
    static char font[] = "font.ttf";
    // Almost all rows expect 12, the answer for an SDK that isn't initialised. camGetDevSN,
    // camImageConvertGif and camRotateImage answer 0 instead, but they too must leave their
    // arguments alone.
    return {
        {"camUnInitCameraLib", 12, [](Outputs&) { return camUnInitCameraLib(); }},
        {"camStopCameraLib", 12, [](Outputs&) { return camStopCameraLib(); }},
        {"camGetDevCount", 12, [](Outputs& o) { return camGetDevCount(o.l1); }},
        {"camGetCamMode", 12, [](Outputs& o) { return camGetCamMode(0, o.i1); }},
        {"camGetFuncType", 12, [](Outputs& o) { return camGetFuncType(0, o.i1); }},
        {"camGetDevDimension", 12, [](Outputs& o) { return camGetDevDimension(0, o.text); }},
        {"camGetDevName", 12, [](Outputs& o) { return camGetDevName(0, o.text); }},
        {"camGetDevVid", 12, [](Outputs& o) { return camGetDevVid(0, o.text); }},
        {"camGetDevPid", 12, [](Outputs& o) { return camGetDevPid(0, o.text); }},
        {"camGetDevSN", 0, [](Outputs& o) { return camGetDevSN(0, o.text); }},
        {"camLightSupport", 12, [](Outputs& o) { return camLightSupport(0, o.l1); }},
        {"camIsAutoAICapture", 12, [](Outputs& o) { return camIsAutoAICapture(0, o.l1); }},
        {"camCaptureIsBook", 12, [](Outputs& o) { return camCaptureIsBook(0, o.l1); }},
        {"camGetMediaTypeCount", 12, [](Outputs& o) { return camGetMediaTypeCount(0, o.l1); }},
        {"camGetMediaType", 12, [](Outputs& o) { return camGetMediaType(0, 0, o.l1); }},
        {"camGetMediaTypeName", 12, [](Outputs& o) { return camGetMediaTypeName(0, 0, o.text); }},
        {"camGetResolutionCount", 12, [](Outputs& o) { return camGetResolutionCount(0, 2, o.l1); }},
        {"camGetResolution", 12, [](Outputs& o) { return camGetResolution(0, 2, 0, o.l1, o.l2); }},
        {"camGetFPSCount", 12, [](Outputs& o) { return camGetFPSCount(0, 2, 640, 480, o.l1); }},
        {"camGetFPS", 12, [](Outputs& o) { return camGetFPS(0, 2, 640, 480, 0, o.l1); }},
        {"camGetCurPreviewResolution", 12,
         [](Outputs& o) { return camGetCurPreviewResolution(0, o.l1, o.l2, o.l3, o.l4); }},
        {"camRegCallBackPreviewImage", 12, [](Outputs&) { return camRegCallBackPreviewImage(0, previewSink); }},
        {"camSetRenderWindowInfo", 12, [](Outputs& o) { return camSetRenderWindowInfo(0, o.text, 64, 48); }},
        {"camOpenDev", 12, [](Outputs&) { return camOpenDev(0, 2, 640, 480, 30); }},
        {"camCloseDev", 12, [](Outputs&) { return camCloseDev(0); }},
        {"camPause", 12, [](Outputs&) { return camPause(0, 1); }},
        {"camZooIn", 12, [](Outputs&) { return camZooIn(0); }},
        {"camZoomOut", 12, [](Outputs&) { return camZoomOut(0); }},
        {"camOriginalPreview", 12, [](Outputs&) { return camOriginalPreview(0); }},
        {"camStartUVCRecord", 12, [](Outputs& o) { return camStartUVCRecord(0, 0, 0, o.text); }},
        {"camPushRecordFrame", 12,
         [](Outputs& o) { return camPushRecordFrame(0, reinterpret_cast<unsigned char*>(o.text), 4, 4, 48, 0); }},
        {"camStopUVCRecord", 12, [](Outputs&) { return camStopUVCRecord(0); }},
        {"camSetImageAutoCrop", 12, [](Outputs&) { return camSetImageAutoCrop(0, CROP_SINGLE_IMAGE); }},
        {"camSetImageManualCrop", 12, [](Outputs&) { return camSetImageManualCrop(0, crop, 6); }},
        {"camSetImageRotateMode", 12, [](Outputs&) { return camSetImageRotateMode(0, 1); }},
        {"camSetImageJPGQuanlity", 12, [](Outputs&) { return camSetImageJPGQuanlity(0, 80); }},
        {"camGetImageJPGQuanlity", 12, [](Outputs& o) { return camGetImageJPGQuanlity(0, o.l1); }},
        {"camSetImageAdjust", 12, [](Outputs&) { return camSetImageAdjust(0, ADJUST_GRAY); }},
        {"camSetImageOffsetCorrection", 12, [](Outputs&) { return camSetImageOffsetCorrection(0, 1); }},
        {"camSetImageFillBorder", 12, [](Outputs&) { return camSetImageFillBorder(0, 1); }},
        {"camSetImageDenoise", 12, [](Outputs&) { return camSetImageDenoise(0, true); }},
        {"camSetImageColorStyle", 12, [](Outputs&) { return camSetImageColorStyle(0, COLOR_STYLE_GRAY); }},
        {"camSetImageDPI", 12, [](Outputs&) { return camSetImageDPI(0, 300, 300); }},
        {"camGetImageDPI", 12, [](Outputs& o) { return camGetImageDPI(0, o.l1, o.l2); }},
        {"camSetImageWaterMark", 12,
         [](Outputs&) {
             return camSetImageWaterMark(0, msg, 1, 20, font, false, false, false, 0.f, 0.5f, 255, 0, 0, true);
         }},
        {"camSetImageFileSign", 12, [](Outputs&) { return camSetImageFileSign(0, true); }},
        {"camSetImagePunchHold", 12, [](Outputs&) { return camSetImagePunchHold(0, 2); }},
        {"camSetRemoveFinger", 12, [](Outputs&) { return camSetRemoveFinger(0, 0); }},
        {"camCaptureImageFile", 12, [](Outputs& o) { return camCaptureImageFile(0, o.text); }},
        {"camCaptureBookEx", 12, [](Outputs& o) { return camCaptureBookEx(0, o.text, o.text2, mask); }},
        {"camStartAutoCapture", 12, [](Outputs&) { return camStartAutoCapture(0, 0, 0, autoSink, false); }},
        {"camPauseAutoCapture", 12, [](Outputs&) { return camPauseAutoCapture(0, 1); }},
        {"camStopAutoCapture", 12, [](Outputs&) { return camStopAutoCapture(0); }},
        {"camSetLightCtrl", 12, [](Outputs&) { return camSetLightCtrl(0, 0, 0); }},
        {"camIsFingleTrans", 12, [](Outputs&) { return camIsFingleTrans(0); }},
        {"camStartFingleTranslate", 12, [](Outputs&) { return camStartFingleTranslate(0, fingerSink); }},
        {"camStopFingleTranslate", 12, [](Outputs&) { return camStopFingleTranslate(0); }},
        {"camRegCallBackDeviceChange", 12, [](Outputs&) { return camRegCallBackDeviceChange(0, devSink); }},
        {"camCombineImage", 12,
         [](Outputs& o) { return camCombineImage(o.text, o.text2, o.text, 0, 0, 0, 10, 10); }},
        {"camImageConvertGif", 0, [](Outputs& o) { return camImageConvertGif(o.text, o.text2); }},
        {"camRotateImage", 0, [](Outputs& o) { return camRotateImage(o.text, 1); }},
    };
}

// Runs the whole table and checks two things for each export: the code it gives and that it wrote
// nothing to its outputs. The SDK must be uninitialised when this is called.
void expectGuarded(const char* when) {
    auto table = guardTable();
    // The count is fixed by hand, so a new export needs both a row above and a new number here.
    EXPECT_EQ(table.size(), 61u);  // the 62 exports without camInitCameraLib
    for (const Call& c : table) {
        // Fresh outputs for each call, so a write is blamed on the export that made it.
        Outputs o;
        EXPECT_EQ(c.run(o), c.expected) << c.name << " " << when;
        EXPECT_TRUE(o.untouched()) << c.name << " wrote to its arguments " << when;
    }
}

// The SDK on a simulated camera installed by the test.
class SdkApi : public testing::Test {
protected:
    // Puts one simulated camera in place but doesn't start the SDK, so a test can still add or
    // unplug cameras, or start it under conditions of its own.
    void SetUp() override {
        cam = sim.addCamera();
        sim.install();
    }
    void TearDown() override {
        // The SDK is shut down while the simulated platform is still installed, and the platform
        // object itself lives until after this method. The result is ignored because a test that
        // has already shut down gets 12 here.
        camUnInitCameraLib();
        setCameraSeam(nullptr);
    }
    long enumerate() {
        // Starts at -1, so a call that gives 0 without writing the count isn't mistaken for an
        // empty list.
        long count = -1;
        EXPECT_EQ(camGetDevCount(count), 0);
        return count;
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
};

// Doesn't use the fixture, so no camera is set up. It relies on earlier tests in the same process
// having shut the SDK down, which the fixture's TearDown does.
TEST(SdkGuard, EveryExportAnswersNoInitBeforeInit) { expectGuarded("before init"); }

TEST_F(SdkApi, EveryExportAnswersNoInitAfterUninit) {
    ASSERT_EQ(camInitCameraLib(), 0);
    // A camera is listed first, so that index 0 was valid a moment ago. A guard that looked at a
    // leftover list instead of the module's state would let the calls through.
    ASSERT_EQ(enumerate(), 1);
    ASSERT_EQ(camUnInitCameraLib(), 0);
    expectGuarded("after uninit");
}

TEST_F(SdkApi, InitTwiceIsRefusedAndReinitWorks) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(camInitCameraLib(), 0);
    // The second start is refused with 3, the same code a failed start gives, so only the printed
    // line tells the two apart.
    EXPECT_EQ(camInitCameraLib(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("moudle has init!"), std::string::npos);
    EXPECT_EQ(enumerate(), 1);  // the refused second start changed nothing

    testing::internal::CaptureStdout();
    EXPECT_EQ(camUnInitCameraLib(), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[INFO] ["), std::string::npos);
    EXPECT_NE(out.find("g_CamManager->uninit() start!"), std::string::npos);
    EXPECT_NE(out.find("g_CamManager->uninit() end!"), std::string::npos);
    EXPECT_EQ(camStopCameraLib(), 12);

    EXPECT_EQ(camInitCameraLib(), 0);
    // Stopping leaves the SDK initialised, unlike camUnInitCameraLib: the camera can still be
    // counted and its id read afterwards, where a shut-down SDK would answer 12.
    EXPECT_EQ(camStopCameraLib(), 0);
    EXPECT_EQ(enumerate(), 1);
    char vid[ZVSDK_IDTEXT_SIZE] = {};
    EXPECT_EQ(camGetDevVid(0, vid), 0);
    EXPECT_STREQ(vid, "2e5a");
}

// A library that is already running makes the start fail; what the start had
// brought up is shut down again, so the next start after clearing it works.
TEST_F(SdkApi, FailedStartUndoesTheLibrariesItStarted) {
    // In each case block starts one library directly, so that the SDK's own start of it fails, and
    // unblock stops it again. These two init calls give nonzero on success. The name in what is
    // also part of the line the SDK must print.
    struct Case {
        const char* what;
        std::function<void()> block, unblock;
    };
    const Case cases[] = {
        {"muxer", [] { ASSERT_NE(qvxmuxer_init(), 0); }, [] { qvxmuxer_uninit(); }},
        {"render", [] { ASSERT_NE(qvxrender_init(), 0); }, [] { qvxrender_uninit(); }},
    };
    for (const Case& c : cases) {
        c.block();
        testing::internal::CaptureStdout();
        // The start gives 3 whichever library was in the way; the printed line names it.
        EXPECT_EQ(camInitCameraLib(), 3) << c.what;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("ZvSDK init qvx ") + c.what + " error!"), std::string::npos) << out;
        long count = 0;
        EXPECT_EQ(camGetDevCount(count), 12) << c.what;  // still uninitialised
        // Takes back only the start made by block, so anything still running after this was left
        // by the failed camInitCameraLib.
        c.unblock();
        // Had the failed start left the muxer or the renderer running, this
        // start would fail on it.
        ASSERT_EQ(camInitCameraLib(), 0) << c.what;
        EXPECT_EQ(enumerate(), 1);
        // Ends the pass uninitialised, because the next case needs a first start and not a
        // repeated one.
        ASSERT_EQ(camUnInitCameraLib(), 0);
    }
}

TEST_F(SdkApi, GuardPrintsTheNotInitialisedLine) {
    testing::internal::CaptureStdout();
    // Any value other than a plausible result would do; the check at the end shows that the guard
    // returned before writing the count.
    long count = 5;
    EXPECT_EQ(camGetDevCount(count), 12);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] ["), std::string::npos);
    EXPECT_NE(out.find("moudle did not init!"), std::string::npos);
    EXPECT_EQ(count, 5);
}

TEST_F(SdkApi, IndexOutsideTheListIsOutOfBounds) {
    ASSERT_EQ(camInitCameraLib(), 0);
    const long count = enumerate();
    ASSERT_EQ(count, 1);
    // With one camera only index 0 is valid. The three values are the one just below the range,
    // the first one past its end (1) and one far beyond it.
    for (long idx : {-1L, count, 1000L}) {
        Outputs o;
        int crop[6] = {1280, 720, 100, 50, 500, 350};
        const int mask = 0;
        std::string t = "index " + std::to_string(idx);
        EXPECT_EQ(camGetCamMode(idx, o.i1), 4) << t;
        EXPECT_EQ(camGetFuncType(idx, o.i1), 4) << t;
        EXPECT_EQ(camGetDevDimension(idx, o.text), 4) << t;
        EXPECT_EQ(camGetDevVid(idx, o.text), 4) << t;
        EXPECT_EQ(camGetDevPid(idx, o.text), 4) << t;
        // Once the SDK is initialised this export checks its index like the others, although it
        // answers 0 before that.
        EXPECT_EQ(camGetDevSN(idx, o.text), 4) << t;
        EXPECT_EQ(camLightSupport(idx, o.l1), 4) << t;
        EXPECT_EQ(camIsAutoAICapture(idx, o.l1), 4) << t;
        EXPECT_EQ(camCaptureIsBook(idx, o.l1), 4) << t;
        EXPECT_EQ(camGetMediaTypeCount(idx, o.l1), 4) << t;
        EXPECT_EQ(camGetMediaType(idx, 0, o.l1), 4) << t;
        EXPECT_EQ(camGetMediaTypeName(idx, 0, o.text), 4) << t;
        EXPECT_EQ(camGetResolutionCount(idx, 2, o.l1), 4) << t;
        EXPECT_EQ(camGetResolution(idx, 2, 0, o.l1, o.l2), 4) << t;
        EXPECT_EQ(camGetFPSCount(idx, 2, 640, 480, o.l1), 4) << t;
        EXPECT_EQ(camGetFPS(idx, 2, 640, 480, 0, o.l1), 4) << t;
        EXPECT_EQ(camGetCurPreviewResolution(idx, o.l1, o.l2, o.l3, o.l4), 4) << t;
        EXPECT_EQ(camRegCallBackPreviewImage(idx, previewSink), 4) << t;
        EXPECT_EQ(camSetRenderWindowInfo(idx, o.text, 64, 48), 4) << t;
        EXPECT_EQ(camOpenDev(idx, 2, 640, 480, 30), 4) << t;
        EXPECT_EQ(camCloseDev(idx), 4) << t;
        EXPECT_EQ(camPause(idx, 1), 4) << t;
        EXPECT_EQ(camZooIn(idx), 4) << t;
        EXPECT_EQ(camZoomOut(idx), 4) << t;
        EXPECT_EQ(camOriginalPreview(idx), 4) << t;
        // The recording calls take the index as int while the others take long, hence the casts;
        // all three test values fit.
        EXPECT_EQ(camStartUVCRecord(static_cast<int>(idx), 0, 0, o.text), 4) << t;
        // Null data and zero sizes are passed on purpose: the answer is still 4, so the index is
        // checked before the other arguments.
        EXPECT_EQ(camPushRecordFrame(static_cast<int>(idx), nullptr, 0, 0, 0, 0), 4) << t;
        EXPECT_EQ(camStopUVCRecord(static_cast<int>(idx)), 4) << t;
        EXPECT_EQ(camSetImageAutoCrop(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageManualCrop(idx, crop, 6), 4) << t;
        EXPECT_EQ(camSetImageRotateMode(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageJPGQuanlity(idx, 70), 4) << t;
        EXPECT_EQ(camGetImageJPGQuanlity(idx, o.l1), 4) << t;
        EXPECT_EQ(camSetImageAdjust(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageOffsetCorrection(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageFillBorder(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageDenoise(idx, true), 4) << t;
        EXPECT_EQ(camSetImageColorStyle(idx, 1), 4) << t;
        EXPECT_EQ(camSetImageDPI(idx, 300, 300), 4) << t;
        EXPECT_EQ(camGetImageDPI(idx, o.l1, o.l2), 4) << t;
        char msg[] = "m";
        EXPECT_EQ(camSetImageWaterMark(idx, msg, 1, 10, msg, false, false, false, 0, 1, 0, 0, 0, true), 4) << t;
        EXPECT_EQ(camSetImageFileSign(idx, true), 4) << t;
        EXPECT_EQ(camSetImagePunchHold(idx, 2), 4) << t;
        EXPECT_EQ(camSetRemoveFinger(idx, 0), 4) << t;
        EXPECT_EQ(camCaptureImageFile(idx, o.text), 4) << t;
        EXPECT_EQ(camCaptureBookEx(idx, o.text, o.text2, mask), 4) << t;
        EXPECT_EQ(camStartAutoCapture(idx, 0, 0, autoSink, false), 4) << t;
        EXPECT_EQ(camPauseAutoCapture(idx, 1), 4) << t;
        EXPECT_EQ(camStopAutoCapture(idx), 4) << t;
        EXPECT_EQ(camSetLightCtrl(idx, 0, 0), 4) << t;
        EXPECT_EQ(camIsFingleTrans(idx), 4) << t;
        EXPECT_EQ(camStartFingleTranslate(idx, fingerSink), 4) << t;
        EXPECT_EQ(camStopFingleTranslate(idx), 4) << t;
        // Nearly every call above that gives a number was handed l1 or i1, so one check after the
        // whole run covers them.
        EXPECT_EQ(o.l1, 777) << t;
        EXPECT_EQ(o.i1, 777) << t;
        // The name is the empty text for an unknown index.
        EXPECT_EQ(camGetDevName(idx, o.text), 5) << t;
        EXPECT_STREQ(o.text, "") << t;
    }
    // devIndex is not looked at here.
    EXPECT_EQ(camRegCallBackDeviceChange(-1, devSink), 0);
}

TEST_F(SdkApi, NoCameraGivesCountZeroAndNothingAddressable) {
    // Unplugged before the start, so the SDK never sees this camera.
    cam->unplug();
    ASSERT_EQ(camInitCameraLib(), 0);
    EXPECT_EQ(enumerate(), 0);
    char name[ZVSDK_DEVNAME_SIZE];
    // With an empty list even index 0 is unknown: the name gives 5, as for any bad index, and the
    // media type count gives 4.
    EXPECT_EQ(camGetDevName(0, name), 5);
    long n = 0;
    EXPECT_EQ(camGetMediaTypeCount(0, n), 4);
    char a[] = "/tmp/a.jpg", b[] = "/tmp/b.jpg", out[] = "/tmp/c.jpg";
    // This call takes no device index, yet it gives 4 when the list is empty, so combining images
    // depends on a camera being present.
    EXPECT_EQ(camCombineImage(a, b, out, 0, 0, 0, 10, 10), 4);
}

TEST_F(SdkApi, IdsAreFourLowerCaseHexDigits) {
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
    // Both ids have zeros in front and letters in them: 0x00AB must come out as "00ab" and 0x0C0D
    // as "0c0d", which shows the padding to four digits and the lower case.
    cfg.vid = 0x00AB;
    cfg.pid = 0x0C0D;
    sim.addCamera(cfg);
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 2);
    // The unknown camera comes after the one with a capability entry.
    char vid[ZVSDK_IDTEXT_SIZE], pid[ZVSDK_IDTEXT_SIZE];
    // ASSERT is used because the buffers are not initialised; comparing them after a failed call
    // would read whatever was on the stack.
    ASSERT_EQ(camGetDevVid(1, vid), 0);
    ASSERT_EQ(camGetDevPid(1, pid), 0);
    EXPECT_STREQ(vid, "00ab");
    EXPECT_STREQ(pid, "0c0d");
    EXPECT_EQ(camGetDevVid(1, nullptr), 6);
    EXPECT_EQ(camGetDevPid(1, nullptr), 6);
}

TEST_F(SdkApi, NullBuffersAreRefused) {
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 1);
    // The SDK is running and index 0 is valid, so 6 can come only from the null pointer.
    EXPECT_EQ(camGetDevDimension(0, nullptr), 6);
    EXPECT_EQ(camGetDevName(0, nullptr), 6);
    EXPECT_EQ(camGetMediaTypeName(0, 0, nullptr), 6);
    EXPECT_EQ(camCaptureImageFile(0, nullptr), 6);
    char p[] = "/tmp/x.jpg";
    const int mask = 0;
    // Only the second path is null, so each of the two has to be checked; the same goes for
    // camCombineImage below.
    EXPECT_EQ(camCaptureBookEx(0, p, nullptr, mask), 6);
    EXPECT_EQ(camCombineImage(p, nullptr, p, 0, 0, 0, 1, 1), 6);
    char dim[ZVSDK_DIMENSION_SIZE] = {};
    EXPECT_EQ(camGetDevDimension(0, dim), 0);
    EXPECT_STREQ(dim, "A4");
}

TEST_F(SdkApi, ManualCropArraysOfTheWrongLengthAreRefused) {
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 1);
    // Holds 2 + 4 * 11 = 46 numbers, so even the longest length tried below stays inside the
    // array.
    std::vector<int> big(2 + 4 * 11, 10);
    struct Case { int length; long expected; };
    // A good length is 2 + 4 * k for k from 1 to 10, so 6 is one rectangle and 42 is ten. 5 is one
    // number short of a rectangle, 43 has one left over, and 46 would be an eleventh rectangle.
    const Case cases[] = {
        {0, 6}, {2, 6}, {5, 6},     // not one whole rectangle
        {6, 0}, {42, 0},            // one to ten rectangles
        {43, 6}, {46, 6},           // more than the record holds
    };
    for (const Case& c : cases) EXPECT_EQ(camSetImageManualCrop(0, big.data(), c.length), c.expected) << c.length;
    // The length is valid here, so the null array alone causes the refusal.
    EXPECT_EQ(camSetImageManualCrop(0, nullptr, 6), 6);
}

TEST_F(SdkApi, OverlongCapturePathsAreRefused) {
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 1);
    // The camera is opened first, so that a closed device can't be the reason for the refusals
    // below.
    ASSERT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    std::string longPath(ZVSDK_CAPTURE_PATH_SIZE + 10, 'a');
    // The call takes a writable char pointer, so the path is copied into a vector. The copy leaves
    // out the string's terminator, which has to be added by hand.
    std::vector<char> buf(longPath.begin(), longPath.end());
    buf.push_back('\0');
    EXPECT_EQ(camCaptureImageFile(0, buf.data()), 6);
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_BOOK), 0);
    // As many characters as the size itself, so with its terminator the path is one byte too long
    // for a buffer of that size. This is the shortest path that has to be refused; the right one
    // is short, so the left one decides.
    std::string longBook(ZVSDK_BOOK_PATH_SIZE, 'b');
    std::vector<char> left(longBook.begin(), longBook.end());
    left.push_back('\0');
    char right[] = "/tmp/r.jpg";
    const int mask = 0;
    EXPECT_EQ(camCaptureBookEx(0, left.data(), right, mask), 6);
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkApi, WatermarkNeedsItsText) {
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 1);
    testing::internal::CaptureStdout();
    char msg[] = "ZV";
    // The font may be null and the call still gives 0, whereas a null text gives 6 below. The
    // printed path shows which font the call settled on.
    EXPECT_EQ(camSetImageWaterMark(0, msg, 1, 20, nullptr, false, false, false, 0, 0.5f, 255, 0, 0, true), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The font is the one below the working directory, whatever is passed.
    EXPECT_NE(out.find("/ZvCapture/simhei.ttf"), std::string::npos) << out;
    EXPECT_EQ(camSetImageWaterMark(0, nullptr, 1, 20, msg, false, false, false, 0, 0.5f, 255, 0, 0, true), 6);
}

// Global, because the callback is registered without a pointer of the test's own to hand back. A
// test that uses it has to reset it first.
zvtest::EventCount g_previewFrames;
bool countingSink(unsigned char*, long, long, long, void*) {
    g_previewFrames.add();
    return true;
}

// The mapped files of this process whose path holds `part`.
bool mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // Compares by substring, so "/libSDL2" finds the library whatever version follows the name,
    // and the leading slash ties the match to the start of a path component.
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// FFmpeg (the H.264 and H.265 decoders, recording) and SDL (drawing into a
// window) are opened by the first call that needs them: a process that
// starts the SDK and previews a camera's MJPG frames maps neither.
TEST_F(SdkApi, PreviewOpensNeitherFfmpegNorSdl) {
    ASSERT_EQ(camInitCameraLib(), 0);
    ASSERT_EQ(enumerate(), 1);
    // Reset before the callback is registered and the camera opened, so that only frames of this
    // preview are counted.
    g_previewFrames.reset();
    ASSERT_EQ(camRegCallBackPreviewImage(0, countingSink), 0);
    ASSERT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    // The mappings are looked at only after two frames have arrived; before that, their absence
    // would say nothing about previewing.
    EXPECT_TRUE(g_previewFrames.waitAtLeast(2)) << "no preview frames";
    for (const char* lib : {"/libavcodec.so", "/libavformat.so", "/libavutil.so", "/libswscale.so", "/libSDL2"})
        EXPECT_FALSE(mapped(lib)) << lib;
    EXPECT_EQ(camCloseDev(0), 0);
}

}  // namespace
