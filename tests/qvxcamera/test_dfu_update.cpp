/*
 * Runs whole firmware updates against a simulated camera and checks the reports, the bytes the
 * device received and the resets. FakeCamera plays both sides: it answers the control calls of the
 * update and scripts the bus, so a switch to DFU mode takes the camera away and schedules its
 * partner, and a reset of the partner schedules the camera's return. An update's outcome arrives
 * through the shared state log, which must be empty before a start. Tests that call the download
 * functions directly switch the camera and advance the bus time themselves.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dfu/dfu_update.h"
#include "child_limits.h"
#include "temp_dir.h"
#include "test_dfu_support.h"

using namespace dfutest;

namespace {

const auto onState = onFlowState;

// These two pairs belong together: DfuPartners below checks that the library accepts this partner
// for this camera.
constexpr uint16_t kCamVid = 0x2E5A, kCamPid = 0xE932, kDfuVid = 0x07B4, kDfuPid = 0x0109;

// The camera: switching to DFU mode makes it leave the bus and its partner
// appear; resetting the partner brings the camera back.
class FakeCamera : public DfuCameraControl {
public:
    SimUsbBus& bus;
    // Template for the partner, copied at each switch; a test that wants a stall or a failing open
    // has to change it before the switch.
    SimUsbDevice partnerProto;
    SimUsbDevice* camera = nullptr;
    // Still points at the partner after a reset has taken it off the bus; the full update test
    // reads the received bytes through it then.
    SimUsbDevice* partner = nullptr;
    // Only zero matters, as a refused switch; with another value setDfuMode returns 1.
    long switchResult = 1;
    bool partnerAppears = true;
    bool cameraReturns = true;
    int readyCalls = 0;
    // The number of moduleReady calls that succeed. The default is too high to be reached, 2 makes
    // the third call fail and 0 the first.
    int readyUntil = 1 << 30;
    int resets = 0;
    std::string removeDirOnSwitch;

    explicit FakeCamera(SimUsbBus& b) : bus(b) {
        partnerProto = SimUsbBus::dfuDevice(kDfuVid, kDfuPid, 256, 0x0110, {"MAIN", "ISP"});
        camera = bus.add(SimUsbBus::runtimeDevice(kCamVid, kCamPid));
    }
    bool moduleReady() override { return ++readyCalls <= readyUntil; }
    bool getCameraVidPid(long devId, long& vid, long& pid) override {
        if (devId != 0) return false;
        vid = kCamVid;
        pid = kCamPid;
        return true;
    }
    // Refusals come first and leave the bus untouched. After that the camera is removed at once
    // and the partner is only scheduled, so the bus is empty for 1500 ms.
    long setDfuMode(long devId) override {
        if (devId != 0 || switchResult == 0) return 0;
        if (!removeDirOnSwitch.empty()) {
            std::string cmd = "rm -rf '" + removeDirOnSwitch + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
        bus.remove(camera);
        // The switch itself still counts as done here, so the caller sees success and then waits
        // for a partner that does not come.
        if (!partnerAppears) return 1;
        // The copy gets the reset handler, which keeps partnerProto free of a callback bound to
        // this run.
        SimUsbDevice proto = partnerProto;
        proto.onReset = [this](SimUsbBus& b) {
            ++resets;
            b.remove(partner);
            if (cameraReturns)
                b.at(b.nowMs() + 3000, [this](SimUsbBus& bb) {
                    camera = bb.add(SimUsbBus::runtimeDevice(kCamVid, kCamPid));
                });
        };
        // A caller that drives the time by hand has to advance by at least 1500 ms; the tests
        // below use 2000.
        bus.at(bus.nowMs() + 1500, [this, proto](SimUsbBus& b) { partner = b.add(proto); });
        return 1;
    }
};

class DfuUpdate : public SimBusTest {
public:
    zvtest::TempDir dir;
    // The bus is a member of the base class and so exists before cam, whose constructor already
    // puts the camera on it.
    FakeCamera cam{bus};

    void SetUp() override {
        SimBusTest::SetUp();
        // The log outlives a test; a done flag left from the previous one would end the next wait
        // at once.
        stateLog().clear();
    }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeBytes(dir.path() + "/" + name, bytes);
    }
    // A result of 1 only means that the update was started. Its outcome comes through onState, so
    // this waits for the final report.
    std::vector<std::pair<int, int>> run() {
        EXPECT_EQ(qvxdfu_start_update(0, dir.path().c_str(), onState, &cam), 1);
        return stateLog().wait();
    }
    static std::pair<int, int> last(const std::vector<std::pair<int, int>>& r) {
        // No real report is (-1, -1), so an empty log fails the comparison instead of reading past
        // an empty vector.
        return r.empty() ? std::make_pair(-1, -1) : r.back();
    }
};

TEST_F(DfuUpdate, FullUpdateOfTwoInterfaces) {
    std::vector<uint8_t> a = pattern(1000, 1), b = pattern(700, 2);
    writeFile("cam_MAIN.bin", withSuffix(a, kDfuVid, kDfuPid));
    writeFile("cam_ISP.bin", withSuffix(b, kDfuVid, kDfuPid));
    writeFile("notes.txt", {1, 2, 3});
    auto r = run();
    ASSERT_GE(r.size(), 6u);
    std::vector<int> percents = expectCompleteFlow(r);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 50), percents.end());
    // Holds the two images without their suffixes, 1700 bytes, so the check also fails if a suffix
    // is sent to the device.
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    ASSERT_NE(cam.partner, nullptr);
    EXPECT_EQ(cam.partner->received, both);  // alt 0 (MAIN) first
    EXPECT_EQ(cam.resets, 1);
}

// Each row breaks one step of the update and names the code expected in the final report (1,
// code). Setup runs after the camera, bus and folder have been put back, so it states only what
// differs from a working run.
TEST_F(DfuUpdate, FailureExits) {
    struct Case {
        const char* what;
        int code;
        std::function<void(DfuUpdate&)> setup;
        // True demands exactly one reset of the partner; false checks nothing about resets.
        bool returnedToNormal;
    } cases[] = {
        {"switch fails", 0, [](DfuUpdate& t) { t.cam.switchResult = 0; }, false},
        {"two files match", 3,
         [](DfuUpdate& t) {
             t.writeFile("a_MAIN.bin", pattern(10));
             t.writeFile("b_MAIN.bin", pattern(10));
         },
         true},
        {"no partner", 4, [](DfuUpdate& t) { t.cam.partnerAppears = false; }, false},
        {"no file matches", 5, [](DfuUpdate& t) { t.writeFile("other.bin", pattern(10)); }, true},
        {"download stalls", 6,
         [](DfuUpdate& t) {
             t.writeFile("a_MAIN.bin", pattern(1000));
             t.cam.partnerProto.stallAtBlock = 1;
         },
         true},
        {"file for another device", 6,
         [](DfuUpdate& t) { t.writeFile("a_MAIN.bin", withSuffix(pattern(100), 0x1234, 0x5678)); },
         true},
        {"DfuSe file", 6,
         [](DfuUpdate& t) {
             // The suffix is valid and names the partner's own ids, so the DfuSe content is what
             // makes this file fail.
             t.writeFile("a_MAIN.bin",
                         withSuffix(dfuseBody({{0, {{0x08000000, pattern(300)}}}}), kDfuVid, kDfuPid, 0x011A));
         },
         true},
        {"camera does not return", 8,
         [](DfuUpdate& t) {
             t.writeFile("a_MAIN.bin", pattern(100));
             t.cam.cameraReturns = false;
         },
         false},
        {"library uninitialised", 1,
         [](DfuUpdate& t) {
             t.writeFile("a_MAIN.bin", pattern(100));
             // Two successful calls let the start go through, so the failure falls inside the
             // running update.
             t.cam.readyUntil = 2;
         },
         false},
        {"partner cannot be opened", 9, [](DfuUpdate& t) { t.cam.partnerProto.openFails = true; },
         false},
        {"directory gone", 10,
         [](DfuUpdate& t) {
             // The folder has to exist at the start, which refuses a missing one; setDfuMode then
             // deletes it.
             std::string sub = t.dir.path() + "/fw";
             mkdir(sub.c_str(), 0700);
             t.cam.removeDirOnSwitch = sub;
         },
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a camera alone on the bus and an empty directory.
        cam.switchResult = 1;
        cam.partnerAppears = cam.cameraReturns = true;
        cam.readyCalls = 0;
        cam.readyUntil = 1 << 30;
        cam.removeDirOnSwitch.clear();
        cam.partnerProto = SimUsbBus::dfuDevice(kDfuVid, kDfuPid, 256, 0x0110, {"MAIN", "ISP"});
        // The star stands outside the quotes so that the shell expands it: the content goes and
        // the folder stays.
        EXPECT_EQ(std::system(("rm -rf '" + dir.path() + "'/*").c_str()), 0);
        bus.clearScript();
        for (SimUsbDevice* d : bus.devices()) bus.remove(d);
        cam.camera = bus.add(SimUsbBus::runtimeDevice(kCamVid, kCamPid));
        cam.partner = nullptr;
        cam.resets = 0;
        stateLog().clear();
        c.setup(*this);
        std::string runDir = cam.removeDirOnSwitch.empty() ? dir.path() : cam.removeDirOnSwitch;
        ASSERT_EQ(qvxdfu_start_update(0, runDir.c_str(), onState, &cam), 1);
        Reports reports = stateLog().wait();
        EXPECT_EQ(last(reports), std::make_pair(1, c.code));
        int errors = 0;
        // Adds 1 for each error report; a failed update must give exactly one, not one per step.
        for (auto& p : reports) errors += p.first == 1;
        EXPECT_EQ(errors, 1);
        if (c.returnedToNormal) {
            EXPECT_EQ(cam.resets, 1);
        }
    }
}

// Each call has one thing wrong and is refused with 0 before an update starts, so there is no
// report to wait for.
TEST_F(DfuUpdate, StartChecks) {
    EXPECT_EQ(qvxdfu_start_update(0, nullptr, onState, &cam), 0);
    EXPECT_EQ(qvxdfu_start_update(0, dir.path().c_str(), nullptr, &cam), 0);
    EXPECT_EQ(qvxdfu_start_update(0, "/nonexistent/dir", onState, &cam), 0);
    EXPECT_EQ(qvxdfu_start_update(5, dir.path().c_str(), onState, &cam), 0);
    EXPECT_EQ(qvxdfu_start_update(0, dir.path().c_str(), onState, nullptr), 0);
    cam.readyUntil = 0;
    EXPECT_EQ(qvxdfu_start_update(0, dir.path().c_str(), onState, &cam), 0);
}

TEST(DfuPartners, Table) {
    EXPECT_TRUE(check_dfu_device(0x2E5A, 0xE932, 0x07B4, 0x0109));
    EXPECT_TRUE(check_dfu_device(0x2E5A, 0xEA14, 0x1D6B, 0x0101));
    // Both ids are known here, but as partners of the other camera: the pair has to match.
    EXPECT_FALSE(check_dfu_device(0x2E5A, 0xE932, 0x1D6B, 0x0101));
    EXPECT_FALSE(check_dfu_device(0x2E5A, 0xEA14, 0x07B4, 0x0109));
}

// Global because the download callback is a plain function and gets no pointer of the caller's.
std::vector<long> gPercents;
void onDownload(long index, const char* path, long percent) {
    EXPECT_EQ(index, 0);
    EXPECT_NE(path, nullptr);
    gPercents.push_back(percent);
}

TEST_F(DfuUpdate, ListAndDownloadOneFile) {
    cam.setDfuMode(0);
    bus.advance(2000);
    long count = 0;
    ASSERT_EQ(qvxdfu_device_num(count), 1);
    // Interfaces are counted, not devices: the one partner offers MAIN and ISP.
    EXPECT_EQ(count, 2);
    long vid, pid, alt;
    char name[260];
    ASSERT_EQ(qvxdfu_get_device_info(1, vid, pid, alt, name), 1);
    EXPECT_EQ(vid, kDfuVid);
    EXPECT_EQ(pid, kDfuPid);
    EXPECT_EQ(alt, 1);
    EXPECT_STREQ(name, "ISP");
    EXPECT_EQ(qvxdfu_get_device_info(-1, vid, pid, alt, name), 0);
    EXPECT_EQ(qvxdfu_get_device_info(2, vid, pid, alt, name), 0);

    writeFile("a.bin", withSuffix(pattern(1000), kDfuVid, kDfuPid));
    std::string path = dir.path() + "/a.bin";
    gPercents.clear();
    EXPECT_EQ(qvxdfu_down_load_image(0, path.c_str(), onDownload), 1);
    EXPECT_EQ(gPercents, (std::vector<long>{0, 19, 38, 58, 77, 95, 100}));
    // The last percent is not repeated by the next download.
    gPercents.clear();
    EXPECT_EQ(qvxdfu_down_load_image(0, path.c_str(), onDownload), 1);
    EXPECT_EQ(gPercents.front(), 0);
    EXPECT_EQ(qvxdfu_down_load_image(5, path.c_str(), onDownload), 0);
    EXPECT_EQ(qvxdfu_down_load_image(0, "/nonexistent.bin", onDownload), 0);
    EXPECT_EQ(qvxdfu_device_reset(0), 1);
    EXPECT_EQ(cam.resets, 1);
    EXPECT_EQ(qvxdfu_device_reset(7), 0);
}

// The download reads only a regular firmware file: a FIFO, a link to a
// device, a folder or an oversized file fails at once and nothing is sent.
TEST_F(DfuUpdate, DownloadReadsOnlyRegularFiles) {
    cam.setDfuMode(0);
    bus.advance(2000);
    long count = 0;
    ASSERT_EQ(qvxdfu_device_num(count), 1);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/zero.bin").c_str()), 0);
    ASSERT_EQ(mkdir((dir.path() + "/folder.bin").c_str(), 0755), 0);
    {
        std::ofstream big(dir.path() + "/big.bin", std::ios::binary);
        // Writing one byte at this offset makes the file one byte larger than the limit without
        // filling the rest.
        big.seekp(kMaxFirmwareBytes);
        big.put('\0');
    }
    for (const char* name : {"fifo.bin", "zero.bin", "folder.bin", "big.bin"}) {
        const std::string path = dir.path() + "/" + name;
        // A FIFO without a writer can block its reader and /dev/zero has no end, so each try runs
        // in a limited child process and cannot hang the whole test run.
        const zvtest::ChildResult r = zvtest::runLimited(
            [&] {
                gPercents.clear();
                const long rc = qvxdfu_down_load_image(0, path.c_str(), onDownload);
                // The child's memory is its own, so the verdict travels back as the exit code: 0
                // when the download was refused without a progress call.
                return rc == 0 && gPercents.empty() ? 0 : 1;
            },
            size_t(64) << 20, 30);
        EXPECT_TRUE(r.exited && r.code == 0) << name << ": " << r.describe();
    }
    // A firmware file beside them still goes down.
    writeFile("a.bin", withSuffix(pattern(1000), kDfuVid, kDfuPid));
    gPercents.clear();
    EXPECT_EQ(qvxdfu_down_load_image(0, (dir.path() + "/a.bin").c_str(), onDownload), 1);
    EXPECT_EQ(gPercents.back(), 100);
}

}  // namespace
