#pragma once
// A simulated camera carrying the XChip chip on extension unit 8, installed
// as the camera seam, with its node opened through UsbInitDevice.
#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Xchip/XCUSB.h"
#include "Xchip/xchip_usb.h"
#include "camera_seam.h"
#include "sim/simcamera.h"
#include "sim/simxchip.h"

class XChipTest : public testing::Test {
protected:
    void SetUp() override {
        cam = sim.addCamera();
        chip = zvsim::attachXChip(*cam);
        sim.install();
        path = cam->capturePath();
        ASSERT_TRUE(UsbInitDevice(path.c_str()));
    }
    void TearDown() override {
        EXPECT_TRUE(UsbDestroyDevice());
        EXPECT_EQ(sim.openDescriptors(), 0);
        setCameraSeam(nullptr);
    }
    // Queries of unit 8 on a selector (any when 0) and of a kind (any when 0).
    std::vector<zvsim::SimXuRequest> requests(int selector = 0, int query = 0) const {
        std::vector<zvsim::SimXuRequest> out;
        for (const auto& r : cam->xuRequests())
            if (r.unit == 8 && (!selector || r.selector == selector) && (!query || r.query == query))
                out.push_back(r);
        return out;
    }
    size_t setCount(int selector) const { return requests(selector, UVC_SET_CUR).size(); }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::shared_ptr<zvsim::SimXChip> chip;
    std::string path;
};

// A packet as hex, the 0xFF bytes at its end left out.
inline std::string trimmedHex(const std::vector<uint8_t>& d) {
    size_t n = d.size();
    while (n > 0 && d[n - 1] == 0xFF) --n;
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Collects the progress reports of a callback.
struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    CallBackType callback() {
        return [this](int p, int s) { calls.emplace_back(p, s); };
    }
};
