/*
 * Gives tests of the V4L2 driver layer a simulated platform and a recorder for what its streaming
 * loop reports. The loop calls the recorder from its own thread; each report is stored under a
 * mutex and announced on a condition variable, on which the test thread waits with a timeout.
 * Teardown has a fixed order: streaming ends first, then the devices are deleted, then the seam is
 * removed.
 */
#pragma once
// A simulated platform installed as the camera seam for one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "camera_seam.h"
#include "sim/simcamera.h"
#include "v4l2driver.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { sim.install(); }
    void TearDown() override {
        V4l2Driver::stopAllReadVideoData();
        // The fixture owns the devices that tests put in this list; streaming has to be over, as
        // its loop still uses them.
        for (auto* d : devices) delete d;
        setCameraSeam(nullptr);
    }
    zvsim::SimPlatform sim;
    std::vector<CameraDevice*> devices;
};

// Records the reports of the streaming loop; stops the preview after
// stopAfter frames when set.
struct RecordingCallback : VideoDataCallback {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<long> lengths;
    std::vector<std::vector<unsigned char>> kept;  // first frames' bytes
    CameraDevice* device = nullptr;
    int stopAfter = 0;

    void onVideoStreamCreated(long dev) override { push("created:" + std::to_string(dev)); }
    void onVideoDataReceived(long dev, long stream, unsigned char* data, long len) override {
        {
            std::lock_guard<std::mutex> l(m);
            events.push_back("frame:" + std::to_string(dev) + ":" + std::to_string(stream));
            lengths.push_back(len);
            // Copies the bytes of the first three frames only, to limit memory on long runs.
            if (kept.size() < 3) kept.emplace_back(data, data + len);
        }
        cv.notify_all();
        // Outside the lock above, because frames() takes the same non-recursive mutex. The stop is
        // made from inside the callback, on the thread that delivers the frames.
        if (stopAfter && static_cast<int>(frames()) >= stopAfter && device)
            V4l2Driver::stopReadVideoData(device, 0);
    }
    void onVideoStreamClosed(long dev) override { push("closed:" + std::to_string(dev)); }

    void push(const std::string& e) {
        {
            std::lock_guard<std::mutex> l(m);
            events.push_back(e);
        }
        cv.notify_all();
    }
    size_t frames() {
        std::lock_guard<std::mutex> l(m);
        return lengths.size();
    }
    bool waitCreated(int ms = 30000) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            // The created report must be the very first event; a frame reported before it makes
            // this wait time out.
            return !events.empty() && events.front().rfind("created:", 0) == 0;
        });
    }
    bool waitFrames(size_t n, int ms = 30000) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return lengths.size() >= n; });
    }
    bool waitEvent(const std::string& event, int ms = 30000) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
};
