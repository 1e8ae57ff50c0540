// Camera object: open, stream, close, format fallbacks, subsampling, zoom,
// pause, two cameras, faults of the frame path.
#include <cstring>
#include <set>

#include "test_camdev_fixture.h"

using namespace camdevtest;

namespace {

struct Scripted {
    static std::atomic<int> refuseOpen, refuseParams, refuseStart, refuseStop, refuseClose;
    static long open(long id) { return refuseOpen ? 0 : qvxcamera_open(id); }
    static long close(long id) { return refuseClose ? 0 : qvxcamera_close(id); }
    static long params(long id, long s, long o, MediaType t, long w, long h, long f) {
        return refuseParams ? 0 : qvxcamera_set_preview_params(id, s, o, t, w, h, f);
    }
    static long start(long id) {
        if (refuseStart > 0) {
            --refuseStart;
            return 0;
        }
        return qvxcamera_start_preview(id);
    }
    static long stop(long id) { return refuseStop ? 0 : qvxcamera_stop_preview(id); }
    static void reset() { refuseOpen = refuseParams = refuseStart = refuseStop = refuseClose = 0; }
};
std::atomic<int> Scripted::refuseOpen{0}, Scripted::refuseParams{0}, Scripted::refuseStart{0},
    Scripted::refuseStop{0}, Scripted::refuseClose{0};
const CamDevCameraCalls kScripted = {Scripted::open, Scripted::close, Scripted::params,
                                     Scripted::start, Scripted::stop};

class CamDevOpen : public CamDevTest {
protected:
    void SetUp() override {
        CamDevTest::SetUp();
        Scripted::reset();
        camDevSetCameraCalls(&kScripted);
    }
};

}  // namespace

TEST_F(CamDevOpen, OpenStreamCloseCyclesDeliverRedMarkAsRed) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    Preview::get().probeRedMark(7);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        long before = Preview::get().at(7).frames;
        ASSERT_EQ(dev->openDev(7, MEDIA_TYPE_MJPG, 1280, 720, 30), 0);
        EXPECT_TRUE(dev->isOpen());
        ASSERT_TRUE(Preview::get().waitFrames(7, before + 3));
        Seen s = Preview::get().at(7);
        EXPECT_EQ(s.width, 1280);
        EXPECT_EQ(s.height, 720);
        EXPECT_FALSE(s.badSize);
        EXPECT_EQ(s.index, 7);
        EXPECT_TRUE(isRed(s.probe)) << int(s.probe[0]) << "," << int(s.probe[1]) << ","
                                    << int(s.probe[2]);
        long sub, w, h, fps;
        ASSERT_EQ(dev->getPreviewResolution(sub, w, h, fps), 0);
        EXPECT_EQ(sub, MEDIA_TYPE_MJPG);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(fps, 30);
        ASSERT_EQ(dev->closeDev(), 0);
        EXPECT_FALSE(dev->isOpen());
        // The stream is off and its buffers are gone: nothing is left that a
        // later frame could come from.
        const long after = Preview::get().at(7).frames;
        EXPECT_EQ(sim.liveMappings(), 0);
        EXPECT_EQ(sim.openDescriptors(), 0);
        EXPECT_EQ(Preview::get().at(7).frames, after) << "frames after close";
    }
    EXPECT_EQ(dev->closeDev(), ERR_UNOPENED);
    long sub, w, h, fps;
    EXPECT_EQ(dev->getPreviewResolution(sub, w, h, fps), ERR_UNOPENED);
}

TEST_F(CamDevOpen, Yuy2StreamArrivesAsBgr) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    Preview::get().probeRedMark(1);
    ASSERT_EQ(dev->openDev(1, MEDIA_TYPE_YUY2, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(1, 3));
    Seen s = Preview::get().at(1);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_TRUE(isRed(s.probe)) << int(s.probe[0]) << "," << int(s.probe[1]) << ","
                                << int(s.probe[2]);
    int sw, sh, scale;
    EXPECT_FALSE(dev->subsampling(sw, sh, scale));
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, MissingSizeAndRateFallBack) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    struct Case {
        long type, w, h, fps;
        long expW, expH, expFps;
        int showW, showH;
    } cases[] = {
        // Exact size, missing rate: the highest rate of that size.
        {MEDIA_TYPE_MJPG, 1280, 720, 60, 1280, 720, 30, 1280, 720},
        // Missing size of the same shape: the largest area; the shown size stays.
        {MEDIA_TYPE_MJPG, 1024, 768, 30, 2592, 1944, 15, 1024, 768},
        // Another shape: the shown size follows the opened size.
        {MEDIA_TYPE_MJPG, 1000, 1000, 15, 2592, 1944, 15, 2592, 1944},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(dev->openDev(0, c.type, c.w, c.h, c.fps), 0);
        long sub, w, h, fps;
        ASSERT_EQ(dev->getPreviewResolution(sub, w, h, fps), 0);
        EXPECT_EQ(w, c.expW);
        EXPECT_EQ(h, c.expH);
        EXPECT_EQ(fps, c.expFps);
        OwnedImageParam p = dev->copyImageParam();
        EXPECT_EQ(p.param.nShowWidth, c.showW);
        EXPECT_EQ(p.param.nShowHeight, c.showH);
        EXPECT_EQ(dev->closeDev(), 0);
    }
    // Largest area, the first of equal areas.
    long w = 100, h = 100;
    EXPECT_TRUE(dev->checkResolution(MEDIA_TYPE_YUY2, w, h));
    EXPECT_EQ(w, 2592);
    EXPECT_EQ(h, 1944);
    // A format the camera lacks.
    w = 1280;
    h = 720;
    EXPECT_FALSE(dev->checkResolution(MEDIA_TYPE_H264, w, h));
    EXPECT_EQ(dev->openDev(0, MEDIA_TYPE_H264, 1280, 720, 30), ERR_UNKNOW);
    EXPECT_FALSE(dev->isOpen());
}

TEST_F(CamDevOpen, RefusalsGiveTheirCodesAndLeaveTheCameraClosed) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), ERR_EXISTED);
    EXPECT_EQ(dev->closeDev(), 0);

    Scripted::refuseOpen = 1;
    EXPECT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), ERR_OPENDEVFAILD);
    Scripted::refuseOpen = 0;
    Scripted::refuseParams = 1;
    EXPECT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), ERR_STARTVIDEOFAILD);
    Scripted::refuseParams = 0;
    Scripted::refuseStart = 1;
    EXPECT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), ERR_STARTVIDEOFAILD);
    EXPECT_FALSE(dev->isOpen());
    // Everything was released: the next open works.
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_TRUE(Preview::get().waitFrames(0, 2));
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, RefusedStopOrCloseLeavesAConsistentCamera) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);

    Scripted::refuseStop = 1;
    EXPECT_EQ(dev->closeDev(), ERR_UNKNOW);
    EXPECT_TRUE(dev->isOpen());
    Scripted::refuseStop = 0;

    // Refused close after the stop: the camera streams again and stays open.
    Scripted::refuseClose = 1;
    EXPECT_EQ(dev->closeDev(), ERR_UNKNOW);
    EXPECT_TRUE(dev->isOpen());
    long n = Preview::get().at(0).frames;
    EXPECT_TRUE(Preview::get().waitFrames(0, n + 3)) << "no frames after the refused close";

    // Neither close nor restart: the camera is closed for good.
    Scripted::refuseStart = 1;
    EXPECT_EQ(dev->closeDev(), ERR_UNKNOW);
    EXPECT_FALSE(dev->isOpen());
    Scripted::refuseClose = 0;
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, LargeMjpgPreviewsReduced) {
    sim.addCamera(cameraWith({simSize(4208, 3120, {5}), simSize(3840, 2160, {5})},
                             {simSize(4208, 3120, {2})}));
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    struct Case {
        long type, w, h;
        bool reduced;
        int sw, sh, scale;
    } cases[] = {
        {MEDIA_TYPE_MJPG, 4208, 3120, true, 2104, 1560, 2},
        {MEDIA_TYPE_MJPG, 3840, 2160, false, 3840, 2160, 1},
        {MEDIA_TYPE_YUY2, 4208, 3120, false, 4208, 3120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(dev->openDev(0, c.type, c.w, c.h, 0), 0);
        int sw, sh, scale;
        EXPECT_EQ(dev->subsampling(sw, sh, scale), c.reduced);
        EXPECT_EQ(scale, c.scale);
        if (c.reduced) {
            EXPECT_EQ(sw, c.sw);
            EXPECT_EQ(sh, c.sh);
        }
        if (c.type == MEDIA_TYPE_MJPG) {
            long n = Preview::get().at(0).frames;
            ASSERT_TRUE(Preview::get().waitFrames(0, n + 1, 30000));
            EXPECT_EQ(Preview::get().at(0).width, c.sw);
            EXPECT_EQ(Preview::get().at(0).height, c.sh);
        }
        EXPECT_EQ(dev->closeDev(), 0);
        EXPECT_FALSE(dev->subsampling(sw, sh, scale));
    }
}

TEST_F(CamDevOpen, ZoomStepsAndWindow) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    EXPECT_EQ(dev->zoomIn(), ERR_UNOPENED);
    EXPECT_EQ(dev->zoomOut(), ERR_UNOPENED);
    EXPECT_EQ(dev->originalPreview(), ERR_UNOPENED);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 1920, 1080, 30), 0);
    EXPECT_EQ(dev->getZoomValue(), 100);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dev->zoomIn(), 0);
    EXPECT_EQ(dev->getZoomValue(), 5);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dev->zoomOut(), 0);
    EXPECT_EQ(dev->getZoomValue(), 100);
    ASSERT_EQ(dev->zoomIn(), 0);
    EXPECT_EQ(dev->getZoomValue(), 95);
    // Frames converted before the zoom may still be on their way.
    for (int tries = 0; tries < 20; ++tries) {
        long n = Preview::get().at(0).frames;
        ASSERT_TRUE(Preview::get().waitFrames(0, n + 1));
        if (Preview::get().at(0).width == 1824) break;
    }
    EXPECT_EQ(Preview::get().at(0).width, 1824);
    EXPECT_EQ(Preview::get().at(0).height, 1026);
    EXPECT_EQ(dev->originalPreview(), 0);
    EXPECT_EQ(dev->getZoomValue(), 100);
    EXPECT_EQ(dev->zoomIn(), 0);
    EXPECT_EQ(dev->closeDev(), 0);
    // Re-opened cameras start unzoomed.
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 1920, 1080, 30), 0);
    EXPECT_EQ(dev->getZoomValue(), 100);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, ZoomWindowIsTheCentreOfTheFrame) {
    // The convert step on its own: a 1920 x 1080 picture with a marked centre.
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 1920, 1080, 30), 0);
    ASSERT_EQ(dev->zoomIn(), 0);
    VideoData v;
    std::vector<unsigned char> px(1920 * 1080 * 3, 0);
    // A one-pixel marker at the frame's centre (960, 540).
    px[(540 * 1920 + 960) * 3 + 2] = 255;
    v.data = px.data();
    v.width = 1920;
    v.height = 1080;
    v.size = static_cast<long>(px.size());
    v.format = VIDEO_FORMAT_PACKED3;
    int w = 0, h = 0, size = 0;
    unsigned char* out = dev->convertYUV2BGR(&v, w, h, size);
    v.data = nullptr;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 1824);
    EXPECT_EQ(h, 1026);
    EXPECT_EQ(size, 1824 * 1026 * 3);
    // Window origin (48, 27): the marker lands at (912, 513).
    EXPECT_EQ(out[(513 * 1824 + 912) * 3 + 2], 255);
    free(out);
    // A frame shorter than its size says is refused, never read past.
    std::vector<unsigned char> shortYuyv(100);
    v.data = shortYuyv.data();
    v.size = 100;
    v.format = VIDEO_FORMAT_YUYV422;
    EXPECT_EQ(dev->convertYUV2BGR(&v, w, h, size), nullptr);
    v.data = nullptr;
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, PauseDropsFramesAndResumes) {
    auto cam = sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    EXPECT_EQ(dev->pause(1), ERR_UNOPENED);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2));
    ASSERT_EQ(dev->pause(1), 0);
    const long atPause = Preview::get().at(0).frames;
    // The camera goes on serving while paused; of all it serves, only a frame
    // already past the pause check may still reach the preview.
    ASSERT_TRUE(cam->waitFramesServed(cam->framesServed() + 20, 30000));
    long n = Preview::get().at(0).frames;
    EXPECT_LE(n, atPause + 1) << "frames while paused";
    ASSERT_EQ(dev->pause(0), 0);
    EXPECT_TRUE(Preview::get().waitFrames(0, n + 3));
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, TwoCamerasStreamAtOnce) {
    sim.addCamera();
    zvsim::SimCameraConfig second = zvsim::defaultCameraConfig();
    second.card = "ZV Simulated Document Camera 2";
    sim.addCamera(second);
    startLibrary();
    long count = 0;
    qvxcamera_get_camera_count(count);
    ASSERT_EQ(count, 2);
    CamCameraDev* a = makeDev(0);
    CamCameraDev* b = makeDev(1);
    ASSERT_EQ(a->openDev(10, MEDIA_TYPE_MJPG, 1280, 720, 30), 0);
    ASSERT_EQ(b->openDev(11, MEDIA_TYPE_YUY2, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(10, 5));
    ASSERT_TRUE(Preview::get().waitFrames(11, 5));
    EXPECT_EQ(Preview::get().at(10).width, 1280);
    EXPECT_EQ(Preview::get().at(11).width, 640);
    EXPECT_EQ(a->closeDev(), 0);
    long n = Preview::get().at(11).frames;
    EXPECT_TRUE(Preview::get().waitFrames(11, n + 3)) << "closing one camera stopped the other";
    EXPECT_EQ(b->closeDev(), 0);
}

TEST_F(CamDevOpen, CloseWhileFramesAreInFlight) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    // A slow consumer keeps frames queued and one in the callback.
    Preview::get().hook = [](long) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 1280, 720, 30), 0);
        long n = Preview::get().at(0).frames;
        ASSERT_TRUE(Preview::get().waitFrames(0, n + 1));
        // Each close comes at another point of the consumer's slow frame;
        // none may depend on when.
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 15));
        EXPECT_EQ(dev->closeDev(), 0);
    }
    // Destroying an open camera tears it down as well.
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 1280, 720, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, Preview::get().at(0).frames + 1));
    devs.clear();
}

TEST_F(CamDevOpen, BacklogProcessesOnlyTheNewest) {
    auto cam = sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    // Whatever fails below, the callback is let go before the camera closes.
    ConvertGate gate;
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2));
    gate.close();
    ASSERT_TRUE(gate.waitHeld());
    // About 15 frames pile up while the callback holds the convert thread.
    ASSERT_TRUE(cam->waitFramesServed(cam->framesServed() + 15, 30000));
    long held = Preview::get().at(0).frames;
    const uint64_t served = cam->framesServed();
    gate.open();
    // Two frame times after the release: a backlog handled frame by frame
    // shows by then.
    ASSERT_TRUE(cam->waitFramesServed(served + 2, 30000));
    long after = Preview::get().at(0).frames;
    // The held frame, the newest of the backlog, then only frames that came
    // after the release (however long the wait took on a busy machine).
    const long fresh = static_cast<long>(cam->framesServed() - served);
    EXPECT_LE(after - held, 2 + fresh) << "the backlog was processed frame by frame";
    EXPECT_EQ(dev->closeDev(), 0);
}

// The pictures the preview callback was given, by address.
struct PictureAddresses {
    static std::mutex m;
    static std::set<const unsigned char*> seen;
    static bool callback(unsigned char* data, long w, long h, long size, void* user) {
        {
            std::lock_guard<std::mutex> l(m);
            seen.insert(data);
        }
        return Preview::callback(data, w, h, size, user);
    }
    static size_t count() {
        std::lock_guard<std::mutex> l(m);
        return seen.size();
    }
    static void clear() {
        std::lock_guard<std::mutex> l(m);
        seen.clear();
    }
};
std::mutex PictureAddresses::m;
std::set<const unsigned char*> PictureAddresses::seen;

// A stream's frames travel in the blocks of the frames before them: a new
// frame-sized block for every frame (the allocator handing back fresh pages
// each time) is what stalled large previews.
TEST_F(CamDevOpen, SteadyPreviewReusesItsFrameBlocks) {
    sim.addCamera(cameraWith({simSize(640, 480, {30})}, {simSize(640, 480, {30})}));
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->regCallbackPreviewImage(&PictureAddresses::callback), 0);
    for (MediaType type : {MEDIA_TYPE_MJPG, MEDIA_TYPE_YUY2}) {
        SCOPED_TRACE(type);
        PictureAddresses::clear();
        const size_t frames = dev->frameBlocksMade(), pictures = dev->pictureBlocksMade();
        ASSERT_EQ(dev->openDev(0, type, 640, 480, 30), 0);
        long n = Preview::get().at(0).frames;
        ASSERT_TRUE(Preview::get().waitFrames(0, n + 30, 30000));
        // However the threads were scheduled: the frame shown, three waiting
        // and one being decoded at most; a block per frame would be 30 more.
        EXPECT_LE(dev->frameBlocksMade() - frames, 5u);
        // The convert thread works on one picture at a time: one block, and
        // the callback always sees it.
        EXPECT_EQ(dev->pictureBlocksMade() - pictures, 1u);
        EXPECT_EQ(PictureAddresses::count(), 1u);
        EXPECT_FALSE(Preview::get().at(0).badSize);
        ASSERT_EQ(dev->closeDev(), 0);
    }
}

// While the convert thread is held up, frames the backlog rule would
// discard anyway go at once: the camera goes on streaming through the
// stream's few blocks instead of piling up a new block for every frame.
TEST_F(CamDevOpen, HeldConvertThreadKeepsFramesInFlightBounded) {
    auto cam = sim.addCamera(cameraWith({simSize(320, 240, {30})}));
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ConvertGate gate;
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 320, 240, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2));
    gate.close();
    ASSERT_TRUE(gate.waitHeld());
    const long shown = Preview::get().at(0).frames;
    // The camera keeps serving: a dozen frames arrive behind the held one.
    ASSERT_TRUE(cam->waitFramesServed(cam->framesServed() + 12, 30000));
    // The held frame, three waiting and the one being decoded at most.
    EXPECT_LE(dev->frameBlocksMade(), 5u);
    gate.open();
    ASSERT_TRUE(Preview::get().waitFrames(0, shown + 3));
    EXPECT_LE(dev->frameBlocksMade(), 5u);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevOpen, BadFramesAreDroppedAndTheNextOnesShown) {
    auto cam = sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    for (uint64_t i = 2; i < 12; i += 3) cam->setFrameFault(i, zvsim::FrameFault::Short);
    cam->setFrameFault(4, zvsim::FrameFault::CorruptJpeg);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_YUY2, 640, 480, 30), 0);
    EXPECT_TRUE(Preview::get().waitFrames(0, 10));
    EXPECT_FALSE(Preview::get().at(0).badSize);
    EXPECT_EQ(dev->closeDev(), 0);
    Preview::get().reset();
    dev->regCallbackPreviewImage(&Preview::callback);
    for (uint64_t i = 0; i < 10; ++i) cam->setFrameFault(100 + i, zvsim::FrameFault::CorruptJpeg);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_TRUE(Preview::get().waitFrames(0, 5));
    EXPECT_EQ(dev->closeDev(), 0);
    // A short YUY2 frame handed in directly is refused, never over-read.
    std::vector<unsigned char> shortFrame(640 * 480);
    EXPECT_EQ(dev->decoderData(MEDIA_TYPE_YUY2, shortFrame.data(), shortFrame.size(), 640, 480),
              nullptr);
}

TEST_F(CamDevOpen, RenderWindowNeedsAllThreeValues) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    int dummy = 0;
    EXPECT_EQ(dev->setRenderWindowInfo(nullptr, 640, 480), ERR_PARAM);
    EXPECT_EQ(dev->setRenderWindowInfo(&dummy, 0, 480), ERR_PARAM);
    EXPECT_EQ(dev->setRenderWindowInfo(&dummy, 640, 0), ERR_PARAM);
}

TEST_F(CamDevOpen, QueriesForwardToTheCameraLibrary) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    long vid = 0, pid = 0;
    EXPECT_NE(dev->getVidPid(vid, pid), 0);
    EXPECT_EQ(vid, 0x2E5A);
    EXPECT_EQ(pid, 0x2021);
    char name[260] = {0};
    EXPECT_NE(dev->getDevName(name), 0);
    EXPECT_STREQ(name, "ZV Simulated Document Camera");
    long count = 0;
    EXPECT_NE(dev->getMediaTypeCount(count), 0);
    EXPECT_EQ(count, 2);
    MediaType t = MEDIA_TYPE_UNKNOW;
    EXPECT_NE(dev->getMediaType(0, t), 0);
    EXPECT_EQ(t, MEDIA_TYPE_MJPG);
    EXPECT_NE(dev->getResolutionCount(MEDIA_TYPE_MJPG, count), 0);
    EXPECT_EQ(count, 4);
    long w = 0, h = 0;
    EXPECT_NE(dev->getResolution(MEDIA_TYPE_MJPG, 0, w, h), 0);
    EXPECT_GT(w * h, 0);
    EXPECT_NE(dev->getFPSCount(MEDIA_TYPE_MJPG, 1280, 720, count), 0);
    EXPECT_EQ(count, 2);
    long fps = 0;
    EXPECT_NE(dev->getFPS(MEDIA_TYPE_MJPG, 1280, 720, 0, fps), 0);
    EXPECT_GT(fps, 0);
    char sn[128];
    EXPECT_EQ(dev->getDevSN(0, sn), -1);  // design type 0 has no reader
    EXPECT_EQ(dev->setLightCtrl(0, 0, 0), -1);
    EXPECT_EQ(dev->isFingleTrans(), ERR_NONSUPPORT);
    EXPECT_EQ(dev->startFingleTranslate(nullptr), ERR_NONSUPPORT);
    EXPECT_EQ(dev->stopFingleTranslate(), ERR_NONSUPPORT);
    EXPECT_EQ(dev->pushRecordFrame(nullptr, 0, 0, 0, 0), ERR_NONSUPPORT);
}
