// Firmware update through the exported functions: the simulated camera is
// told over its extension unit to switch to DFU mode, leaves, its DFU
// partner appears on the simulated USB bus, takes the files and is reset,
// and the camera comes back.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera_seam.h"
#include "qvxcamera.h"
#include "sim/simcamera.h"
#include "temp_dir.h"
#include "test_dfu_support.h"

using namespace dfutest;

namespace {

// Guards gChanges. Notifications are recorded under this lock and waitChanges sleeps on gCv with
// it, so the test body needs it too before it reads the entries.
std::mutex gMutex;
std::condition_variable gCv;
// Change type and device index in order of arrival; the update test relies on that order to tell
// leaving from coming back.
std::vector<std::pair<int, long>> gChanges;

const auto onState = onFlowState;

void onDeviceChanged(USBDEVICECHANGETYPE type, long dev) {
    std::lock_guard<std::mutex> lock(gMutex);
    gChanges.emplace_back(type, dev);
    gCv.notify_all();
}

constexpr uint16_t kCamVid = 0x2E5A, kCamPid = 0xE932, kDfuVid = 0x07B4, kDfuPid = 0x0109;
constexpr int kMcUnit = 5, kMcSelector = 2;

class DfuExports : public SimBusTest {
protected:
    zvsim::SimPlatform sim;
    zvtest::TempDir dir;
    std::shared_ptr<zvsim::SimCamera> cam;
    // Handed out by bus.add and given back to bus.remove. partner stays null until the delayed
    // event of a switch, or a test itself, adds the device.
    SimUsbDevice* usbCamera = nullptr;
    SimUsbDevice* partner = nullptr;
    // Template for the DFU partner. The switch handler copies it before attaching a reset action,
    // so the template itself has none.
    SimUsbDevice partnerProto;
    int switches = 0;

    void SetUp() override {
        SimBusTest::SetUp();
        sim.install();
        // The state log and gChanges outlive a single test. Without clearing them, a wait could be
        // satisfied by entries of the test before.
        stateLog().clear();
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gChanges.clear();
        }
        partnerProto = SimUsbBus::dfuDevice(kDfuVid, kDfuPid, 256, 0x0110, {"MAIN", "ISP"});
        cam = sim.addCamera(mcCamera());
        usbCamera = bus.add(SimUsbBus::runtimeDevice(kCamVid, kCamPid));
        // The DFU switch: the camera leaves both buses, its partner comes,
        // and a reset of the partner brings the camera back.
        cam->onXuSet([this](const zvsim::SimXuRequest& r) {
            // The empty check has to come before data[0]. Requests for other controls or with
            // another first byte change nothing, so switches counts real switch requests.
            if (r.unit != kMcUnit || r.selector != kMcSelector || r.data.empty() || r.data[0] != 1)
                return;
            ++switches;
            sim.unplugCamera(cam);
            bus.remove(usbCamera);
            SimUsbDevice proto = partnerProto;
            // The action goes into the copy before the event below captures it by value. partner
            // is not nulled on removal, and the update test reads received through it afterwards.
            proto.onReset = [this](SimUsbBus& b) {
                b.remove(partner);
                // For 3000 ms of bus time neither device is present. The return must refill both
                // buses: the USB side gets a new pointer, the video side a new camera object.
                b.at(b.nowMs() + 3000, [this](SimUsbBus& bb) {
                    usbCamera = bb.add(SimUsbBus::runtimeDevice(kCamVid, kCamPid));
                    sim.plugCamera(mcCamera());
                });
            };
            // The partner comes 1500 ms late, so the update has to wait for it instead of finding
            // it right after the switch.
            bus.at(bus.nowMs() + 1500, [this, proto](SimUsbBus& b) { partner = b.add(proto); });
        });
    }
    void TearDown() override {
        // The module is shut down while the simulated platform is still installed; only then is
        // the seam cleared and the bus taken down.
        qvxcamera_uninit();
        setCameraSeam(nullptr);
        SimBusTest::TearDown();
    }
    static zvsim::SimCameraConfig mcCamera() {
        auto cfg = zvsim::defaultCameraConfig();
        cfg.vid = kCamVid;
        cfg.pid = kCamPid;
        cfg.card = "MC5932G camera";
        return cfg;
    }
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeBytes(dir.path() + "/" + name, bytes);
    }
    bool waitChanges(size_t n) {
        std::unique_lock<std::mutex> lock(gMutex);
        // The predicate also counts changes that came before the wait began. After 30 seconds
        // without enough of them the result is false, so a lost notification fails the test
        // instead of hanging it.
        return gCv.wait_for(lock, std::chrono::seconds(30), [&] { return gChanges.size() >= n; });
    }
    // Gives the camera its control value before the module starts, then registers for changes. A
    // failed ASSERT here leaves this helper only; the calling test runs on.
    void initCamera() {
        cam->setXuValue(kMcUnit, kMcSelector, {0, 0});
        ASSERT_EQ(qvxcamera_init(), 1);
        ASSERT_EQ(qvxcamera_set_device_changed_callback(onDeviceChanged), 1);
        ASSERT_TRUE(sim.waitBound());
    }
};

TEST_F(DfuExports, FullUpdateOfTheCamera) {
    initCamera();
    long supported = 0;
    ASSERT_EQ(qvxcamera_is_support_dfu(0, supported), 1);
    EXPECT_EQ(supported, 1);
    // Different lengths and seeds make swapped or mixed images visible. The file names carry the
    // partner's alternate setting names, MAIN and ISP.
    std::vector<uint8_t> a = pattern(1000, 1), b = pattern(700, 2);
    writeFile("cam_MAIN.bin", withSuffix(a, kDfuVid, kDfuPid));
    writeFile("cam_ISP.bin", withSuffix(b, kDfuVid, kDfuPid));

    ASSERT_EQ(qvxcamera_start_dfu_update(0, dir.path().c_str(), onState), 1);
    expectCompleteFlow(stateLog().wait());
    EXPECT_EQ(switches, 1);
    // The partner must hold 1000 + 700 = 1700 bytes, MAIN before ISP, with neither file's suffix
    // among them.
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->received, both);

    // Hot plug saw the camera leave and come back.
    ASSERT_TRUE(waitChanges(2));
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gChanges[0], std::make_pair(static_cast<int>(USB_DEVICE_CHANGE_REMOVE), 0L));
    EXPECT_EQ(gChanges[1], std::make_pair(static_cast<int>(USB_DEVICE_CHANGE_ADD), 0L));
    long vid = 0, pid = 0;
    // Index 0 must again answer with the camera's ids, not with those of the DFU partner.
    ASSERT_EQ(qvxcamera_get_camera_vid_pid(0, vid, pid), 1);
    EXPECT_EQ(vid, kCamVid);
    EXPECT_EQ(pid, kCamPid);
}

TEST_F(DfuExports, RefusedBeforeInitAndWithBadArguments) {
    // The refusal before init is also reported on standard output, so it is captured and the
    // message compared letter for letter, both line ends included.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvxcamera_start_dfu_update(0, dir.path().c_str(), onState), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("qvxcamera_start_dfu_update  moudle did not init!\n\n"), std::string::npos)
        << out;
    initCamera();
    // With the module running, each call has one bad argument: null folder, null callback, missing
    // folder, unknown index. The zero count at the end shows that no refusal came after the switch
    // request.
    EXPECT_EQ(qvxcamera_start_dfu_update(0, nullptr, onState), 0);
    EXPECT_EQ(qvxcamera_start_dfu_update(0, dir.path().c_str(), nullptr), 0);
    EXPECT_EQ(qvxcamera_start_dfu_update(0, (dir.path() + "/missing").c_str(), onState), 0);
    EXPECT_EQ(qvxcamera_start_dfu_update(3, dir.path().c_str(), onState), 0);  // no camera 3
    EXPECT_EQ(switches, 0);
}

TEST_F(DfuExports, CameraWithoutControllerEndsWithCodeZero) {
    // A camera of another family: no extension-unit controller.
    auto other = sim.addCamera();
    initCamera();
    // The start itself succeeds, because the lack of a controller shows up later: the callback
    // delivers a single entry and the camera is never switched.
    ASSERT_EQ(qvxcamera_start_dfu_update(1, dir.path().c_str(), onState), 1);
    auto r = stateLog().wait();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], std::make_pair(1, 0));
    EXPECT_EQ(switches, 0);
}

TEST_F(DfuExports, LowerExportsWorkWithoutTheModule) {
    // initCamera is deliberately not called here. The partner goes straight onto the bus, with no
    // switch before it.
    partner = bus.add(partnerProto);
    long count = 0;
    ASSERT_EQ(qvxcamera_dfu_device_num(count), 1);
    // One device with two alternate settings counts as two entries. The camera's runtime device is
    // on the bus as well but is not counted.
    ASSERT_EQ(count, 2);
    long vid = 0, pid = 0, alt = -1;
    char name[260];
    ASSERT_EQ(qvxcamera_get_dfu_device_info(1, vid, pid, alt, name), 1);
    EXPECT_EQ(vid, kDfuVid);
    EXPECT_EQ(pid, kDfuPid);
    EXPECT_EQ(alt, 1);
    EXPECT_STREQ(name, "ISP");
    // With two entries the valid indexes are 0 and 1, so -1 and 2 test both edges.
    EXPECT_EQ(qvxcamera_get_dfu_device_info(-1, vid, pid, alt, name), 0);
    EXPECT_EQ(qvxcamera_get_dfu_device_info(2, vid, pid, alt, name), 0);

    std::vector<uint8_t> a = pattern(600, 3);
    writeFile("main.bin", withSuffix(a, kDfuVid, kDfuPid));
    std::string file = dir.path() + "/main.bin";
    ASSERT_EQ(qvxcamera_dfu_down_load_image(0, file.c_str(), nullptr), 1);
    EXPECT_EQ(partner->received, a);
    int resets = 0;
    // Replaces the reset action by a plain counter, so the reset call can be checked without the
    // device leaving the bus.
    partner->onReset = [&](SimUsbBus&) { ++resets; };
    EXPECT_EQ(qvxcamera_dfu_device_reset(0), 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(qvxcamera_dfu_down_load_image(5, file.c_str(), nullptr), 0);
}

}  // namespace
