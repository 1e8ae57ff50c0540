#pragma once
// The exported camera functions on a simulated platform: a recorder of the
// frame and hot-plug callbacks (plain function pointers, so process-wide).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "camera_seam.h"
#include "qvxcamera.h"
#include "sim/simcamera.h"

namespace apitest {

struct Frame {
    long dev, stillPin, stream;
    MediaType type;
    long width, height, refmode;
    bool null;
    long size;
    std::vector<unsigned char> head;  // first bytes
    bool closing() const { return type == MEDIA_TYPE_UNKNOW && null && size == 0; }
};

struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Frame> frames;
    std::vector<std::pair<USBDEVICECHANGETYPE, long>> changes;
    std::function<void(const Frame&)> onFrame;  // runs inside the callback

    void clear() {
        std::lock_guard<std::mutex> l(m);
        frames.clear();
        changes.clear();
        onFrame = nullptr;
    }
    std::vector<Frame> snapshot() {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }
    size_t count(std::function<bool(const Frame&)> pred) {
        std::lock_guard<std::mutex> l(m);
        size_t n = 0;
        for (const auto& f : frames) n += pred(f) ? 1 : 0;
        return n;
    }
    bool waitFor(std::function<bool()> pred, int ms = 30000) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), pred);
    }
    bool waitFrames(long dev, size_t n, int ms = 30000) {
        return waitFor(
            [&] {
                size_t c = 0;
                for (const auto& f : frames) c += (f.dev == dev && !f.closing()) ? 1 : 0;
                return c >= n;
            },
            ms);
    }
    size_t closings() {
        return count([](const Frame& f) { return f.closing(); });
    }
    // The last call of all was the closing call of dev.
    bool endsWithClosingOf(long dev) {
        std::lock_guard<std::mutex> l(m);
        return !frames.empty() && frames.back().closing() && frames.back().dev == dev;
    }
    bool waitChanges(size_t n, int ms = 30000) {
        return waitFor([&] { return changes.size() >= n; }, ms);
    }
};

Recorder& recorder();
void previewCallback(long dev, long stillPin, long stream, MediaType type, long width,
                     long height, long refmode, unsigned char* buffer, long size);
void deviceChanged(USBDEVICECHANGETYPE type, long dev);

// Small frames instead of drawn pictures keep the streaming tests fast.
void useSmallFrames(zvsim::SimCamera& camera, int intervalMs = 5);

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.install();
        recorder().clear();
    }
    void TearDown() override {
        qvxcamera_uninit();
        setCameraSeam(nullptr);
    }
    std::shared_ptr<zvsim::SimCamera> addCamera(zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig()) {
        auto c = sim.addCamera(std::move(cfg));
        useSmallFrames(*c);
        return c;
    }
    // Configures 640x480 MJPG at 30 fps on stream 0 and registers the recorder.
    void preparePreview(long dev) {
        ASSERT_EQ(qvxcamera_set_preview_params(dev, 0, 1, MEDIA_TYPE_MJPG, 640, 480, 30), 1);
        ASSERT_EQ(qvxcamera_set_preview_callback(dev, previewCallback), 1);
    }
    // Starts the previews of the devices and waits for frames of each.
    void streamDevices(std::initializer_list<long> ids, size_t frames = 2) {
        for (long id : ids) preparePreview(id);
        for (long id : ids) ASSERT_EQ(qvxcamera_start_preview(id), 1);
        for (long id : ids) ASSERT_TRUE(recorder().waitFrames(id, frames)) << id;
    }
    zvsim::SimPlatform sim;
};

}  // namespace apitest
