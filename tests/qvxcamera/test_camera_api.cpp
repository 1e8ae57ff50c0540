// The exported camera functions: module lifecycle, listing, formats and the
// streaming path on the simulated camera.
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "api_fixture.h"

namespace apitest {

// One object for the whole process, so records outlive a test unless they are cleared; ApiTest
// clears them in SetUp.
Recorder& recorder() {
    static Recorder r;
    return r;
}

// Runs on the thread that delivers the frames. It stores the call, wakes the waiting test and then
// runs the test's hook, if one is set.
void previewCallback(long dev, long stillPin, long stream, MediaType type, long width,
                     long height, long refmode, unsigned char* buffer, long size) {
    Frame f{dev, stillPin, stream, type, width, height, refmode, buffer == nullptr, size, {}};
    // The buffer is copied, since the frame record outlives this call, but at most its first 8
    // bytes are kept.
    if (buffer && size > 0) f.head.assign(buffer, buffer + std::min<long>(size, 8));
    Recorder& r = recorder();
    std::function<void(const Frame&)> hook;
    {
        std::lock_guard<std::mutex> l(r.m);
        r.frames.push_back(f);
        // Copied under the lock and called after it is released, so that a hook may use the
        // recorder or stop the preview, which leads to another call of this function, without
        // deadlocking on the mutex.
        hook = r.onFrame;
    }
    r.cv.notify_all();
    if (hook) hook(f);
}

void deviceChanged(USBDEVICECHANGETYPE type, long dev) {
    Recorder& r = recorder();
    {
        std::lock_guard<std::mutex> l(r.m);
        r.changes.emplace_back(type, dev);
    }
    r.cv.notify_all();
}

// Each frame is 2048 bytes filled with the low byte of its index, behind the JPEG start marker FF
// D8: frame 3 is FF D8 03 03 and so on. It cannot be decoded as a picture, which is enough for
// tests that only look at sizes and first bytes.
void useSmallFrames(zvsim::SimCamera& camera, int intervalMs) {
    camera.setFrameIntervalMs(intervalMs);
    camera.setFrameProvider([](uint64_t k, uint32_t, int, int) {
        std::vector<uint8_t> b(2048, static_cast<uint8_t>(k));
        b[0] = 0xFF;
        b[1] = 0xD8;
        return b;
    });
}

}  // namespace apitest

namespace {

using namespace apitest;

// GoogleTest allows one stdout capture at a time, so calls must not be nested. A failure message
// printed inside f lands in the returned text as well.
std::string captureOut(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(CameraApiUninitialised, VersionWorksWithoutTheModule) {
    char v[8];
    // Filled with a marker so that a write past the end shows: "1.0.0" and its terminator take
    // bytes 0 to 5, and byte 6 must still be 'x'.
    std::memset(v, 'x', sizeof v);
    EXPECT_EQ(qvxcamera_get_version(v), 1);
    EXPECT_STREQ(v, "1.0.0");
    EXPECT_EQ(v[6], 'x');  // six bytes written, no more
    std::string out = captureOut([] { EXPECT_EQ(qvxcamera_get_version(nullptr), 0); });
    EXPECT_NE(out.find("qvxcamera_get_version version is null! \n\n"), std::string::npos) << out;
}

// Calls the functions before any init. The name in each row is the one expected in the log, which
// is not always that of the function called: flip and mirror share one name, and the still-capture
// query logs another.
TEST(CameraApiUninitialised, EveryCheckingFunctionLogsItsNameAndFails) {
    // Recognisable start values; the checks after the loop show that no refused call wrote to its
    // outputs.
    long l = 7, l2 = 7;
    MediaType mt = MEDIA_TYPE_YUY2;
    char buf[128] = "keep";
    double d = 3;
    const struct {
        const char* name;
        std::function<long()> call;
    } rows[] = {
        {"qvxcamera_set_device_changed_callback", [] { return qvxcamera_set_device_changed_callback(deviceChanged); }},
        {"qvxcamera_set_preview_callback", [] { return qvxcamera_set_preview_callback(0, previewCallback); }},
        {"qvxcamera_get_camera_name", [&] { return qvxcamera_get_camera_name(0, buf); }},
        {"qvxcamera_get_camera_vid_pid", [&] { return qvxcamera_get_camera_vid_pid(0, l, l2); }},
        {"qvxcamera_get_camera_path", [&] { return qvxcamera_get_camera_path(0, buf); }},
        {"qvxcamera_open", [] { return qvxcamera_open(0); }},
        {"qvxcamera_close", [] { return qvxcamera_close(0); }},
        {"qvxcamera_get_media_type_value", [&] { return qvxcamera_get_media_type_value(0, 0, mt); }},
        {"qvxcamera_get_resolution_value", [&] { return qvxcamera_get_resolution_value(0, MEDIA_TYPE_MJPG, 0, l, l2); }},
        {"qvxcamera_set_preview_params", [] { return qvxcamera_set_preview_params(0, 0, 1, MEDIA_TYPE_MJPG, 640, 480, 30); }},
        {"qvxcamera_start_preview", [] { return qvxcamera_start_preview(0); }},
        {"qvxcamera_stop_preview", [] { return qvxcamera_stop_preview(0); }},
        {"qvxcamera_get_fps_bps", [&] { return qvxcamera_get_fps_bps(0, 0, d, d); }},
        {"qvxcamera_set_flip_mirror", [] { return qvxcamera_set_flip(0, 1); }},
        {"qvxcamera_set_flip_mirror", [] { return qvxcamera_set_mirror(0, 1); }},
        {"qvxcamera_get_flip_mirror", [&] { return qvxcamera_get_flip(0, l); }},
        {"qvxcamera_get_flip_mirror", [&] { return qvxcamera_get_mirror(0, l); }},
        {"qvxcamera_support_still_pin", [&] { return qvxcamera_support_still_capture(0, l); }},
        {"qvxcamera_set_svct", [] { return qvxcamera_set_svct(0, 1); }},
        {"qvxcamera_set_dfu_mode", [] { return qvxcamera_set_dfu_mode(0); }},
    };
    for (const auto& r : rows) {
        long result = -1;
        std::string out = captureOut([&] { result = r.call(); });
        EXPECT_EQ(result, 0) << r.name;
        EXPECT_NE(out.find(std::string("[ERROR] [qvxcamera.cpp(")), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(r.name) + "  moudle did not init!\n\n"), std::string::npos)
            << r.name << ": " << out;
    }
    EXPECT_EQ(l, 7);
    EXPECT_EQ(l2, 7);
    EXPECT_EQ(mt, MEDIA_TYPE_YUY2);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(d, 3);

    std::string out = captureOut([] { EXPECT_EQ(qvxcamera_uninit(), 0); });
    EXPECT_NE(out.find("qvxcamera_unint moudle did not init! \n\n"), std::string::npos) << out;
    // The camera count is the exception among these calls: without a module it logs too, but
    // returns 1 and sets the count to 0.
    long count = 5;
    out = captureOut([&] { EXPECT_EQ(qvxcamera_get_camera_count(count), 1); });
    EXPECT_NE(out.find("qvxcamera_get_camera_count moudle did not init! \n\n"), std::string::npos);
    EXPECT_EQ(count, 0);
    // Still no module afterwards.
    EXPECT_EQ(qvxcamera_open(0), 0);
}

class CameraApi : public ApiTest {};

// For each list the test also asks for the index equal to its count, the first invalid one: type 2
// of 2, resolution 4 of 4, frame rate 2 of 2.
TEST_F(CameraApi, ListsTheCameraAndItsFormats) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    long count = 0;
    EXPECT_EQ(qvxcamera_get_camera_count(count), 1);
    EXPECT_EQ(count, 1);
    // The simulated name has 28 characters, so it fits in 32 with its terminator.
    char name[32], path[100];
    ASSERT_EQ(qvxcamera_get_camera_name(0, name), 1);
    EXPECT_STREQ(name, "ZV Simulated Document Camera");
    ASSERT_EQ(qvxcamera_get_camera_path(0, path), 1);
    EXPECT_STREQ(path, "/dev/video0");
    long vid = 0, pid = 0;
    ASSERT_EQ(qvxcamera_get_camera_vid_pid(0, vid, pid), 1);
    EXPECT_EQ(vid, 0x2E5A);
    EXPECT_EQ(pid, 0x2021);
    EXPECT_EQ(qvxcamera_get_camera_vid_pid(1, vid, pid), 0);

    long n = 0;
    ASSERT_EQ(qvxcamera_get_media_type_count(0, n), 1);
    ASSERT_EQ(n, 2);
    MediaType t0, t1;
    ASSERT_EQ(qvxcamera_get_media_type_value(0, 0, t0), 1);
    ASSERT_EQ(qvxcamera_get_media_type_value(0, 1, t1), 1);
    EXPECT_EQ(t0, MEDIA_TYPE_MJPG);
    EXPECT_EQ(t1, MEDIA_TYPE_YUY2);
    EXPECT_EQ(qvxcamera_get_media_type_value(0, 2, t0), 0);
    ASSERT_EQ(qvxcamera_get_resolution_count(0, MEDIA_TYPE_MJPG, n), 1);
    EXPECT_EQ(n, 4);
    long w = 0, h = 0;
    ASSERT_EQ(qvxcamera_get_resolution_value(0, MEDIA_TYPE_MJPG, 0, w, h), 1);
    EXPECT_EQ(w, 2592);  // widest first
    EXPECT_EQ(h, 1944);
    EXPECT_EQ(qvxcamera_get_resolution_value(0, MEDIA_TYPE_MJPG, 4, w, h), 0);
    // The camera does not offer this type, and the call fails where it might have returned a count
    // of zero. The same goes for the width 641 below, which is not in its list.
    EXPECT_EQ(qvxcamera_get_resolution_count(0, MEDIA_TYPE_H264, n), 0);
    ASSERT_EQ(qvxcamera_get_fps_count(0, MEDIA_TYPE_MJPG, 640, 480, n), 1);
    EXPECT_EQ(n, 2);
    long fps = 0;
    ASSERT_EQ(qvxcamera_get_fps_value(0, MEDIA_TYPE_MJPG, 640, 480, 0, fps), 1);
    EXPECT_EQ(fps, 30);
    EXPECT_EQ(qvxcamera_get_fps_value(0, MEDIA_TYPE_MJPG, 640, 480, 2, fps), 0);
    EXPECT_EQ(qvxcamera_get_fps_count(0, MEDIA_TYPE_MJPG, 641, 480, n), 0);
    ASSERT_EQ(qvxcamera_get_stream_count(0, n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(qvxcamera_get_stream_media_type_count(0, 1, n), 0);  // no stream 1
}

TEST_F(CameraApi, OpenAndCloseAcceptAnyIdAndSvctIsRefused) {
    addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    // Open and close return 1 even for ids that no camera has, so their result says nothing about
    // whether a device exists.
    for (long id : {0L, 5L, -1L}) {
        EXPECT_EQ(qvxcamera_open(id), 1);
        EXPECT_EQ(qvxcamera_close(id), 1);
    }
    EXPECT_EQ(qvxcamera_set_svct(0, 1), 0);
    // Ids beyond int do not wrap onto device 0.
    EXPECT_EQ(qvxcamera_set_preview_callback(0x100000000L, previewCallback), 0);
    // 0x100000000 is 2 to the power of 32; cut to 32 bits it would be 0, a valid device or stream.
    EXPECT_EQ(qvxcamera_set_stream_preview_callback(0, 0x100000000L, previewCallback), 0);
    EXPECT_EQ(qvxcamera_set_device_changed_callback(nullptr), 0);
    EXPECT_EQ(qvxcamera_set_device_changed_callback(deviceChanged), 1);
}

// One camera with one stream leaves 0 as the only valid device and stream id. The outputs start at
// values the calls would not give, so any write before the id check would be seen.
TEST_F(CameraApi, BadIdsAreRefusedWithoutTouchingOutputs) {
    addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    long open = 9, w = 9, h = 9, fps = 9;
    MediaType t = MEDIA_TYPE_NV12;
    std::string out = captureOut([&] {
        EXPECT_EQ(qvxcamera_get_preview_params(3, 0, open, t, w, h, fps), 0);
        EXPECT_EQ(qvxcamera_get_preview_params(0, 4, open, t, w, h, fps), 0);
        EXPECT_EQ(qvxcamera_start_preview(-1), 0);
    });
    EXPECT_EQ(open, 9);
    EXPECT_EQ(t, MEDIA_TYPE_NV12);
    EXPECT_NE(out.find("getPreviewParams invalid  deviceId:3  device size:1!"), std::string::npos) << out;
    EXPECT_NE(out.find("getPreviewParams invalid  streamId 4  stream size:1, !"), std::string::npos);
    EXPECT_NE(out.find("startPreview invalid  deviceId !"), std::string::npos);
}

TEST_F(CameraApi, ControlsReachTheCamera) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    long supported = 0, mn = 0, mx = 0, step = 0, def = 0, autoValue = 0;
    ASSERT_EQ(qvxcamera_pu_ct_get_range(0, PUCT_BRIGHTNESS, supported, mn, mx, step, def, autoValue), 1);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(mn, -64);
    EXPECT_EQ(mx, 64);
    // Read back below through the get call, so the value has to pass through the camera's control
    // and back.
    ASSERT_EQ(qvxcamera_pu_ct_set(0, PUCT_CONTRAST, 40, 0), 1);
    long value = 0, autoFlag = 9;
    ASSERT_EQ(qvxcamera_pu_ct_get(0, PUCT_CONTRAST, value, autoFlag), 1);
    EXPECT_EQ(value, 40);
    ASSERT_EQ(qvxcamera_set_frequency(0, 2), 1);
    long f = 0;
    ASSERT_EQ(qvxcamera_get_frequency(0, f), 1);
    EXPECT_EQ(f, 2);
    // An unsupported value is refused, after 2 was accepted and read back above.
    EXPECT_EQ(qvxcamera_set_frequency(0, 4), 0);
    EXPECT_EQ(qvxcamera_pu_ct_set(1, PUCT_CONTRAST, 40, 0), 0);  // no device 1
    // This camera has no extension-unit controller.
    supported = 7;
    EXPECT_EQ(qvxcamera_xu_support(0, XU_PROPERTY_MIRROR, supported), 0);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(qvxcamera_set_flip(0, 1), 0);
    EXPECT_EQ(qvxcamera_set_dfu_mode(0), 0);
    EXPECT_EQ(qvxcamera_is_support_dfu(0, supported), 0);
    char sn[64] = "keep";
    EXPECT_EQ(qvxcamera_get_sn(0, sn), 0);
    EXPECT_STREQ(sn, "keep");
}

TEST_F(CameraApi, InitTwiceLeavesOneModuleAndOneListener) {
    addCamera();
    // The listener binds its socket on its own thread.
    auto waitBound = [&] { EXPECT_TRUE(sim.waitBound()); };
    // The first init builds the module and its hot-plug listener; the second only logs that they
    // exist and still returns 1.
    ASSERT_EQ(qvxcamera_init(), 1);
    std::string out = captureOut([] { ASSERT_EQ(qvxcamera_init(), 1); });
    EXPECT_NE(out.find("qvxcamera_init obj has created"), std::string::npos);
    long count = 0;
    qvxcamera_get_camera_count(count);
    EXPECT_EQ(count, 1);
    waitBound();
    EXPECT_EQ(sim.boundSockets(), 1);
    ASSERT_EQ(qvxcamera_uninit(), 1);
    // Checked without waiting, so uninit must not return before the listener has ended.
    EXPECT_EQ(sim.boundSockets(), 0);  // the listener ended and closed its socket
    // Does not wait for the bind, so uninit may come before the new listener has its socket; it
    // must still end properly.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(qvxcamera_init(), 1);
        ASSERT_EQ(qvxcamera_uninit(), 1);
    }
    ASSERT_EQ(qvxcamera_init(), 1);
    waitBound();
    EXPECT_EQ(sim.boundSockets(), 1);
    // Five inits in this test build a module: the first, the three in the loop and the last. At
    // one socket each that is five, within the limit; a listener that kept recreating its socket
    // would exceed it.
    EXPECT_LE(sim.socketsCreated(), 6);
}

TEST_F(CameraApi, PreviewDeliversFramesAndTheClosingCall) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    preparePreview(0);
    // The format reaches the camera when the parameters are set, before the preview starts.
    EXPECT_EQ(cam->currentFourcc(), static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(cam->currentWidth(), 640u);
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    ASSERT_TRUE(recorder().waitFrames(0, 5));
    double fps = 0, bps = 0;
    // Only the result is checked here, as the rates depend on timing.
    ASSERT_EQ(qvxcamera_get_fps_bps(0, 0, fps, bps), 1);
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);
    // The closing call came before stop returned, and nothing after it.
    auto frames = recorder().snapshot();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().closing());
    EXPECT_EQ(frames.back().stream, 0);
    EXPECT_EQ(frames.back().refmode, -1);
    // Leaves out the last entry, the closing call. Writing i + 1 on the left avoids subtracting
    // from an unsigned size.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const Frame& f = frames[i];
        EXPECT_FALSE(f.closing());
        EXPECT_EQ(f.dev, 0);
        EXPECT_EQ(f.stillPin, 0);
        EXPECT_EQ(f.stream, 0);
        EXPECT_EQ(f.type, MEDIA_TYPE_MJPG);
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 480);
        EXPECT_EQ(f.refmode, -1);
        EXPECT_EQ(f.size, 2048);
        EXPECT_EQ(f.head[0], 0xFF);
    }
    // Its node is closed and its buffers are unmapped: nothing is left that
    // a later call could come from.
    EXPECT_FALSE(cam->streaming());
    EXPECT_EQ(sim.openDescriptors(), 0);
    EXPECT_EQ(sim.liveMappings(), 0);
    // Same count as in the first snapshot: no call arrived while the checks above ran.
    EXPECT_EQ(recorder().snapshot().size(), frames.size());
    // The counters end with the preview.
    ASSERT_EQ(qvxcamera_get_fps_bps(0, 0, fps, bps), 1);
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(bps, 0);

    // A second preview works on the same device.
    recorder().clear();
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    ASSERT_TRUE(recorder().waitFrames(0, 2));
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);
    EXPECT_TRUE(recorder().snapshot().back().closing());
}

// Stop may come before the first frame, so a round may record nothing but the closing call. What
// must hold in each of the five rounds is exactly one closing call, and that it comes last.
TEST_F(CameraApi, StopRightAfterStartIsNeverLost) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    preparePreview(0);
    for (int i = 0; i < 5; ++i) {
        recorder().clear();
        ASSERT_EQ(qvxcamera_start_preview(0), 1);
        ASSERT_EQ(qvxcamera_stop_preview(0), 1);
        auto frames = recorder().snapshot();
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(frames.back().closing());
        EXPECT_EQ(recorder().closings(), 1u);
        EXPECT_FALSE(cam->streaming());
    }
}

TEST_F(CameraApi, StartFailsWhenTheNodeCannotStream) {
    const unsigned long requests[] = {VIDIOC_REQBUFS, VIDIOC_STREAMON};
    for (unsigned long request : requests) {
        // A fresh platform per request, so that no camera or failure carries over from the round
        // before; it replaces the fixture's until the end of the round.
        zvsim::SimPlatform local;
        local.install();
        recorder().clear();
        auto cam = local.addCamera();
        useSmallFrames(*cam);
        ASSERT_EQ(qvxcamera_init(), 1);
        preparePreview(0);
        // Set after the parameters, so that only the start meets it. It applies to one request:
        // the second start below works without it being reset.
        cam->failIoctl(request, EIO);
        EXPECT_EQ(qvxcamera_start_preview(0), 0) << request;
        EXPECT_TRUE(recorder().snapshot().empty());  // no frame, no closing call
        // The next start works again.
        ASSERT_EQ(qvxcamera_start_preview(0), 1);
        ASSERT_TRUE(recorder().waitFrames(0, 1));
        ASSERT_EQ(qvxcamera_stop_preview(0), 1);
        // The module has to go before the local platform does, and only then are the descriptors
        // and mappings expected to be zero.
        ASSERT_EQ(qvxcamera_uninit(), 1);
        EXPECT_EQ(local.openDescriptors(), 0);
        EXPECT_EQ(local.liveMappings(), 0);
        // Puts the fixture's platform back before the local one is destroyed at the end of this
        // round; the seam would otherwise refer to a dead object.
        sim.install();
    }
}

TEST_F(CameraApi, SecondStartKeepsTheRunningPreview) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    preparePreview(0);
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    ASSERT_TRUE(recorder().waitFrames(0, 2));
    int opens = cam->opens();
    // Starting a running preview counts as success and changes nothing: the node is not opened
    // again, and the single stop at the end gives a single closing call.
    EXPECT_EQ(qvxcamera_start_preview(0), 1);
    EXPECT_EQ(cam->opens(), opens);  // no second thread on the node
    size_t before = recorder().snapshot().size();
    // The frames so far plus two, so that old frames alone cannot satisfy the wait.
    ASSERT_TRUE(recorder().waitFrames(0, before + 2));
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);
    EXPECT_EQ(recorder().closings(), 1u);
}

TEST_F(CameraApi, StopFromInsideTheFrameCallback) {
    addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    preparePreview(0);
    // Set before the start, when no callback can be reading it. The hook also runs for the closing
    // call, which it must leave alone. Stop is called on the delivering thread here, so it cannot
    // wait for that thread to end.
    recorder().onFrame = [](const Frame& f) {
        if (!f.closing()) qvxcamera_stop_preview(0);
    };
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    // waitFor holds the recorder's mutex while it runs the condition, so this reads frames
    // directly; snapshot() would lock the mutex again and deadlock.
    ASSERT_TRUE(recorder().waitFor([] {
        return !recorder().frames.empty() && recorder().frames.back().closing();
    }));
    recorder().onFrame = nullptr;
    // A new start waits for the ended preview and runs again.
    recorder().clear();
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    ASSERT_TRUE(recorder().waitFrames(0, 1));
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);
}

TEST_F(CameraApi, UnchangedPreviewParamsTouchNothingAndRefusedOnesKeepTheOld) {
    auto cam = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    ASSERT_EQ(qvxcamera_set_preview_params(0, 0, 1, MEDIA_TYPE_YUY2, 640, 480, 15), 1);
    // Repeating the same parameters must leave the log at this length, which means not one further
    // request to the camera.
    size_t ioctls = cam->ioctlLog().size();
    std::string out = captureOut(
        [] { EXPECT_EQ(qvxcamera_set_preview_params(0, 0, 1, MEDIA_TYPE_YUY2, 640, 480, 15), 1); });
    // The log texts are matched as they are spelled, and YUY2 appears in them as media type 3.
    EXPECT_NE(out.find("the same previewParams has set, do not need reset"), std::string::npos);
    EXPECT_NE(out.find("qvxcamera_set_preview_params  dev_id:0 stream_id:0 meida_type:3 width:640 "
                       "height:480 fps:15 open:1"),
              std::string::npos)
        << out;
    EXPECT_EQ(cam->ioctlLog().size(), ioctls);

    // Makes the camera reject the new format. The call returns 0, and the get below must still
    // give YUY2, 640 wide at 15 fps, not the refused 1280x720.
    cam->failIoctl(VIDIOC_S_FMT, EINVAL);
    EXPECT_EQ(qvxcamera_set_preview_params(0, 0, 1, MEDIA_TYPE_MJPG, 1280, 720, 30), 0);
    long open = 0, w = 0, h = 0, fps = 0;
    MediaType t = MEDIA_TYPE_UNKNOW;
    ASSERT_EQ(qvxcamera_get_preview_params(0, 0, open, t, w, h, fps), 1);
    EXPECT_EQ(t, MEDIA_TYPE_YUY2);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(fps, 15);
    EXPECT_EQ(open, 1);
}

// Stopping one device must not disturb the other: after device 0 stops it has one closing call,
// while device 1 streams on.
TEST_F(CameraApi, TwoCamerasStreamAtOnce) {
    auto a = addCamera();
    auto b = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    long count = 0;
    qvxcamera_get_camera_count(count);
    ASSERT_EQ(count, 2);
    streamDevices({0, 1}, 3);
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);
    EXPECT_FALSE(a->streaming());
    EXPECT_TRUE(b->streaming());
    size_t closing0 = recorder().count([](const Frame& f) { return f.closing() && f.dev == 0; });
    EXPECT_EQ(closing0, 1u);
    // Device 1 has had no closing call yet, so this counts frames only, and two more show that it
    // still delivers after the other stop.
    size_t frames1 = recorder().count([](const Frame& f) { return f.dev == 1; });
    ASSERT_TRUE(recorder().waitFrames(1, frames1 + 2));
    ASSERT_EQ(qvxcamera_stop_preview(1), 1);
    EXPECT_EQ(recorder().closings(), 2u);
    EXPECT_TRUE(recorder().endsWithClosingOf(1));
}

// Uninit without a stop has to end both previews itself: one closing call for each device, nodes
// closed and buffers unmapped by the time it returns.
TEST_F(CameraApi, UninitWhileStreaming) {
    auto a = addCamera();
    auto b = addCamera();
    ASSERT_EQ(qvxcamera_init(), 1);
    streamDevices({0, 1});
    ASSERT_EQ(qvxcamera_uninit(), 1);
    size_t n = recorder().snapshot().size();
    EXPECT_EQ(recorder().closings(), 2u);
    EXPECT_FALSE(a->streaming());
    EXPECT_FALSE(b->streaming());
    EXPECT_EQ(sim.openDescriptors(), 0);
    EXPECT_EQ(sim.liveMappings(), 0);
    // No callback may arrive once uninit has returned, as the caller may by then have freed what
    // its callback uses.
    EXPECT_EQ(recorder().snapshot().size(), n);
    EXPECT_EQ(qvxcamera_start_preview(0), 0);
}

}  // namespace
