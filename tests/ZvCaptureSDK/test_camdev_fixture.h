#pragma once
// Camera objects on simulated cameras through the real camera, media and
// image libraries.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CamCameraDev.h"
#include "camera_seam.h"
#include "qvxcamera.h"
#include "qvxconvert.h"
#include "qvxmuxer.h"
#include "qvxrender.h"
#include "sim/simcamera.h"
#include "sim/simscene.h"

namespace camdevtest {

// What the preview callback saw, per user index.
struct Seen {
    long frames = 0;
    long width = 0, height = 0, size = 0;
    long index = -1;
    unsigned char probe[3] = {0, 0, 0};  // B, G, R at the probe point
    bool badSize = false;
};

class Preview {
public:
    static Preview& get() {
        static Preview p;
        return p;
    }
    void reset() {
        std::lock_guard<std::mutex> l(m);
        seen.clear();
        probe.clear();
        hook = nullptr;
    }
    // Probe the centre of the scene's red mark for pictures of that user
    // index (laid out for the picture's size, so unzoomed pictures only).
    void probeRedMark(long idx) {
        std::lock_guard<std::mutex> l(m);
        probe[idx] = true;
    }
    Seen at(long idx) {
        std::lock_guard<std::mutex> l(m);
        return seen[idx];
    }
    bool waitFrames(long idx, long n, int ms = 30000) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms),
                           [&] { return seen[idx].frames >= n; });
    }
    // Runs on the convert thread of each camera.
    std::function<void(long idx)> hook;

    static bool callback(unsigned char* data, long w, long h, long size, void* user) {
        Preview& p = get();
        long idx = user ? *static_cast<long*>(user) : -1;
        std::function<void(long)> hook;
        {
            std::lock_guard<std::mutex> l(p.m);
            Seen& s = p.seen[idx];
            s.frames++;
            s.width = w;
            s.height = h;
            s.size = size;
            s.index = idx;
            if (size != w * h * 3) s.badSize = true;
            auto it = p.probe.find(idx);
            if (it != p.probe.end() && w > 0 && h > 0) {
                zvsim::SceneLayout lay = zvsim::sceneLayout(static_cast<int>(w), static_cast<int>(h));
                long x = lay.redMark.x + lay.redMark.width / 2;
                long y = lay.redMark.y + lay.redMark.height / 2;
                const unsigned char* px = data + (y * w + x) * 3;
                s.probe[0] = px[0];
                s.probe[1] = px[1];
                s.probe[2] = px[2];
            }
            hook = p.hook;
        }
        p.cv.notify_all();
        if (hook) hook(idx);
        return true;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::map<long, Seen> seen;
    std::map<long, bool> probe;
};

// Holds the convert thread inside the preview callback while closed. The
// hook blocks until the gate opens again; waitHeld returns once a callback
// is held. The gate opens itself when it goes, so a failed assertion never
// leaves the camera's thread blocked.
class ConvertGate {
public:
    ConvertGate() : s_(std::make_shared<State>()) {
        // The hook keeps the state alive: a callback that copied it just
        // before the gate went still finds it.
        std::shared_ptr<State> s = s_;
        Preview::get().hook = [s](long) {
            std::unique_lock<std::mutex> l(s->m);
            if (!s->closed) return;
            s->held = true;
            s->cv.notify_all();
            s->cv.wait(l, [&] { return !s->closed; });
        };
    }
    ~ConvertGate() {
        open();
        Preview::get().hook = nullptr;
    }
    ConvertGate(const ConvertGate&) = delete;
    ConvertGate& operator=(const ConvertGate&) = delete;

    void close() {
        std::lock_guard<std::mutex> l(s_->m);
        s_->closed = true;
        s_->held = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> l(s_->m);
            s_->closed = false;
        }
        s_->cv.notify_all();
    }
    // The callback that was running when the gate closed, or the next one.
    bool waitHeld(int ms = 30000) {
        std::unique_lock<std::mutex> l(s_->m);
        return s_->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return s_->held; });
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool closed = false;
        bool held = false;
    };
    std::shared_ptr<State> s_;
};

inline bool isRed(const unsigned char* bgr) { return bgr[2] > 150 && bgr[1] < 100 && bgr[0] < 100; }

// The centre of the red mark of the resting page in a w x h picture.
inline std::pair<int, int> redMarkCentre(int w, int h) {
    zvsim::SceneLayout l = zvsim::sceneLayout(w, h);
    return {l.redMark.x + l.redMark.width / 2, l.redMark.y + l.redMark.height / 2};
}

inline zvsim::SimFrameSize simSize(uint32_t w, uint32_t h, std::vector<uint32_t> fps) {
    zvsim::SimFrameSize s;
    s.width = w;
    s.height = h;
    for (uint32_t f : fps) s.intervals.push_back({1, f});
    return s;
}

// A camera with one MJPG and one YUY2 format of the given sizes.
inline zvsim::SimCameraConfig cameraWith(std::vector<zvsim::SimFrameSize> mjpg,
                                         std::vector<zvsim::SimFrameSize> yuy2 = {}) {
    zvsim::SimCameraConfig c = zvsim::defaultCameraConfig();
    c.formats.clear();
    if (!mjpg.empty()) c.formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG", mjpg, false});
    if (!yuy2.empty()) c.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", yuy2, false});
    return c;
}

// Media libraries once per process (their second init is refused).
inline void initMediaOnce() {
    static bool done = [] {
        qvxconvert_init();
        qvxmuxer_init();
        qvxrender_init();
        return true;
    }();
    (void)done;
}

class CamDevTest : public ::testing::Test {
protected:
    void SetUp() override {
        initMediaOnce();
        Preview::get().reset();
        CamCameraDev::setCaptureTimeouts(5000, 120000);
    }
    void TearDown() override {
        devs.clear();
        if (inited) qvxcamera_uninit();
        camDevSetCameraCalls(nullptr);
        setCameraSeam(nullptr);
        Preview::get().reset();
    }
    // Installs the platform with the cameras added so far and starts the
    // camera library.
    void startLibrary() {
        sim.install();
        ASSERT_NE(qvxcamera_init(), 0);
        inited = true;
    }
    CamCameraDev* makeDev(int index) {
        devs.push_back(std::make_unique<CamCameraDev>(index, nullptr));
        CamCameraDev* d = devs.back().get();
        EXPECT_EQ(d->regCallbackPreviewImage(&Preview::callback), 0);
        return d;
    }

    zvsim::SimPlatform sim;
    bool inited = false;
    std::vector<std::unique_ptr<CamCameraDev>> devs;
};

}  // namespace camdevtest
