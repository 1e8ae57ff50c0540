/*
 * Exercises V4l2Driver against simulated cameras: pixel format mapping, scanning device nodes into
 * CameraDevice entries, setting format and rate, streaming frames, extension-unit queries and
 * controls. System calls go through a camera seam that the simulator fills, so a test can script a
 * failure and then count open descriptors, live mappings and logged ioctls. A scan has to fill
 * devices before a preview can be set or a stream read from one of them. The streaming call blocks
 * until its loop ends, so StreamTest runs it on a thread of its own while rec collects the
 * callbacks.
 */
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim_fixture.h"

namespace {

using zvsim::FrameFault;

// Looks in stream 0 alone and reads it without a check, so the scan must have given the device at
// least one stream. A format that the camera lacks gives nullptr, which callers test before they
// use the result.
CameraMediaInfo* formatOf(CameraDevice* d, MediaType t) {
    for (auto* m : d->streams[0]->mediaInfos)
        if (m->mediaType == t) return m;
    return nullptr;
}

TEST(V4l2Driver, FormatMapsBothWays) {
    const std::pair<uint32_t, MediaType> pairs[] = {
        {V4L2_PIX_FMT_MJPEG, MEDIA_TYPE_MJPG}, {V4L2_PIX_FMT_YUYV, MEDIA_TYPE_YUY2},
        {V4L2_PIX_FMT_H264, MEDIA_TYPE_H264},  {V4L2_PIX_FMT_HEVC, MEDIA_TYPE_H265},
        {V4L2_PIX_FMT_NV12, MEDIA_TYPE_NV12},  {V4L2_PIX_FMT_NV21, MEDIA_TYPE_NV21}};
    // Each pair is checked in both directions, so a format added to one mapping function but not
    // to the other fails here.
    for (const auto& p : pairs) {
        EXPECT_EQ(v4l2_fmt_2_qvx(p.first), p.second);
        EXPECT_EQ(qvx_fmt_2_v4l2(p.second), p.first);
    }
    // RGB24 has a MediaType but no mapping in either direction. Unmapped input gives
    // MEDIA_TYPE_UNKNOW one way and 0 the other, so 0 must not be taken for a usable fourcc.
    EXPECT_EQ(v4l2_fmt_2_qvx(V4L2_PIX_FMT_RGB24), MEDIA_TYPE_UNKNOW);
    EXPECT_EQ(qvx_fmt_2_v4l2(MEDIA_TYPE_RGB24), 0u);
    EXPECT_EQ(qvx_fmt_2_v4l2(MEDIA_TYPE_UNKNOW), 0u);
    EXPECT_TRUE(V4l2Driver::isV4lDev("video0"));
    EXPECT_TRUE(V4l2Driver::isV4lDev("v4l-subdev3"));
    EXPECT_TRUE(V4l2Driver::isV4lDev("radio0"));
    EXPECT_FALSE(V4l2Driver::isV4lDev("tty0"));
    EXPECT_FALSE(V4l2Driver::isV4lDev(nullptr));
}

TEST_F(SimTest, ScanFindsOneDevicePerCameraWithIdsAndFormats) {
    auto cam = sim.addCamera();
    zvsim::SimCameraConfig second = zvsim::defaultCameraConfig();
    // The ids differ from those expected of the first camera, so a scan that mixed up the two
    // button entries would show in the checks below.
    second.vid = 0x2757;
    second.pid = 0x4003;
    second.card = "Second";
    sim.addCamera(second);
    EXPECT_EQ(V4l2Driver::readBaseInfo(devices), 2);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->id, 0);
    EXPECT_EQ(devices[0]->path, "/dev/video0");
    EXPECT_EQ(devices[0]->name, "ZV Simulated Document Camera");
    EXPECT_EQ(devices[0]->vid, 0x2E5Au);
    EXPECT_EQ(devices[0]->pid, 0x2021u);
    // Ids count the devices added and not the node numbers: the second camera has id 1 although
    // its node is video2.
    EXPECT_EQ(devices[1]->id, 1);
    EXPECT_EQ(devices[1]->path, "/dev/video2");  // video1 and video3 are metadata nodes
    EXPECT_EQ(devices[1]->vid, 0x2757u);
    EXPECT_EQ(devices[1]->pid, 0x4003u);
    ASSERT_EQ(devices[0]->streams.size(), 1u);
    EXPECT_EQ(devices[0]->cameraType, CAMERA_TYPE_OTHER);

    CameraMediaInfo* mjpg = formatOf(devices[0], MEDIA_TYPE_MJPG);
    ASSERT_NE(mjpg, nullptr);
    EXPECT_EQ(mjpg->fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
    // The sizes are copied into plain pairs so that one comparison covers both content and order;
    // the list has to come out widest first.
    std::vector<std::pair<int, int>> sizes;
    for (auto* r : mjpg->resolutions) sizes.push_back({r->width, r->height});
    std::vector<std::pair<int, int>> want = {{2592, 1944}, {1920, 1080}, {1280, 720}, {640, 480}};
    EXPECT_EQ(sizes, want);
    EXPECT_EQ(mjpg->resolutions[1]->fpsList, (std::vector<int>{30, 15}));
    // An interval of 2/15 s is 7.5 frames a second, rounded to 8.
    CameraMediaInfo* yuy2 = formatOf(devices[0], MEDIA_TYPE_YUY2);
    ASSERT_NE(yuy2, nullptr);
    EXPECT_EQ(yuy2->resolutions[1]->width, 1920);
    EXPECT_EQ(yuy2->resolutions[1]->fpsList, (std::vector<int>{8, 5}));
}

// The return value is the number of devices added by that one path, so a metadata node gives 0 and
// leaves the list empty.
TEST_F(SimTest, MetadataNodeAloneIsNotAdded) {
    auto cam = sim.addCamera();
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->metadataPath(), devices, 0), 0);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->capturePath(), devices, 0), 1);
    EXPECT_EQ(devices.size(), 1u);
    // Both calls opened a node to look at it, and the rejected one has to close its descriptor as
    // well.
    EXPECT_EQ(sim.openDescriptors(), 0);
}

// A missing folder counts as no cameras: the scan returns 0 and not a negative error.
TEST_F(SimTest, ScanFailsCleanlyWithoutDevFolder) {
    sim.addCamera();
    sim.setDevMissing(true);
    EXPECT_EQ(V4l2Driver::readBaseInfo(devices), 0);
    EXPECT_TRUE(devices.empty());
}

TEST_F(SimTest, MissingButtonInputGivesZeroIds) {
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
    // The vendor and product ids come from the camera's button entry in the input device list.
    // Without that entry the camera is still added, with both ids at 0.
    cfg.buttonInput = false;
    sim.addCamera(cfg);
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    EXPECT_EQ(devices[0]->vid, 0u);
    EXPECT_EQ(devices[0]->pid, 0u);
}

TEST_F(SimTest, UnreadableInputDevicesFileGivesZeroIds) {
    sim.addCamera();
    sim.setInputDevicesMissing(true);
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    EXPECT_EQ(devices[0]->vid, 0u);
    // The 7s are markers: a failed lookup returns -1 and must leave the caller's value as it was,
    // so a caller has to set its own defaults first.
    unsigned vid = 7, pid = 7;
    EXPECT_EQ(V4l2Driver::getInputDeviceVPid("usb-0000:00:14.0-1/button", vid, pid), -1);
    EXPECT_EQ(vid, 7u);
}

TEST_F(SimTest, EmptyBusInfoDoesNotTakeAnotherDevicesIds) {
    sim.addCamera();  // has a button entry
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
    // With a blank bus info and no button of its own, this camera has nothing to match, while the
    // first camera's button entry is still in the list. A loose text match would hand those ids to
    // the wrong device.
    cfg.busInfo = " ";
    cfg.buttonInput = false;
    auto c2 = sim.addCamera(cfg);
    // Scanning the second camera's path alone makes devices[0] that camera.
    ASSERT_EQ(V4l2Driver::readBaseInfo(c2->capturePath(), devices, 0), 1);
    EXPECT_EQ(devices[0]->vid, 0u);
}

// Input-device texts the parser reads; none may throw or run past a line.
struct InputCase {
    const char* text;
    // What getInputDeviceVPid returns: 0 when both ids were found, -1 otherwise. Failing cases
    // expect ids of 0 because the test starts from 0.
    int result;
    unsigned vid, pid;
};

class InputDevicesText : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputDevicesText, Parses) {
    // The system seam reads a real file; point a private seam's fopen at text.
    static std::string text;
    // The text sits in a static because a lambda without captures can still use it, and a
    // capturing lambda would not convert to the plain function pointer that the seam holds.
    text = GetParam().text;
    CameraSeam seam = systemCameraSeam();
    seam.fopen = [](void*, const char*, const char*) -> FILE* {
        // The extra byte keeps the size above zero for the empty-text case and leaves room for the
        // null byte that fmemopen adds after written data.
        FILE* f = fmemopen(nullptr, text.size() + 1, "w+");
        std::fwrite(text.data(), 1, text.size(), f);
        // The write left the position at the end of the text. Without the rewind the parser would
        // start there and find nothing.
        std::rewind(f);
        return f;
    };
    setCameraSeam(&seam);
    unsigned vid = 0, pid = 0;
    // These checks are EXPECT and not ASSERT, so a mismatch still reaches the reset below. Leaving
    // early would keep this fake fopen in place for later tests.
    EXPECT_EQ(V4l2Driver::getInputDeviceVPid("usb-1/button", vid, pid), GetParam().result);
    EXPECT_EQ(vid, GetParam().vid);
    EXPECT_EQ(pid, GetParam().pid);
    setCameraSeam(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputDevicesText,
    ::testing::Values(
        InputCase{"I: Bus=0003 Vendor=2e5a Product=2021 Version=0100\nP: Phys=usb-1/button\n", 0,
                  0x2E5A, 0x2021},
        InputCase{"I: Bus=0003 Vendor=2E5A Product=E206\nN: Name=x\nP: Phys=usb-1/button\n", 0,
                  0x2E5A, 0xE206},
        InputCase{"I: Bus=0003 Vendor=2e\nP: Phys=usb-1/button\n", -1, 0, 0},
        InputCase{"I: Bus=0003 Vendor=2e5a Product=20\nP: Phys=usb-1/button\n", -1, 0, 0},
        InputCase{"I: Bus=0003 Product=2021\nP: Phys=usb-1/button\n", -1, 0, 0},
        InputCase{"I: Bus=0003 Vendor=zzzz Product=2021\nP: Phys=usb-1/button\n", -1, 0, 0},
        InputCase{"I: Bus=0003 Vendor=2e5a Product=2021\nP: Phys=usb-2/button\n", -1, 0, 0},
        InputCase{"", -1, 0, 0},
        InputCase{"P: Phys=usb-1/button\n", -1, 0, 0}));

TEST_F(SimTest, PermissionRetryOnlyWhenWaiting) {
    auto cam = sim.addCamera();
    // Three opens are refused in all. The first call does not wait and uses up one; the second
    // call meets the other two, sleeps after each and succeeds on its third try, which makes the
    // two sleeps of 30000.
    cam->denyOpens(3);
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->capturePath(), devices, 0), 0);
    EXPECT_TRUE(sim.sleeps().empty());
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->capturePath(), devices, 1), 1);
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_EQ(sim.sleeps(), (std::vector<unsigned>{30000, 30000}));
}

TEST_F(SimTest, PermissionRetryGivesUpAfterFiftyRetries) {
    auto cam = sim.addCamera();
    // A thousand refusals outlast the retries, so the call ends by its own limit of 50 sleeps and
    // not because the node opened.
    cam->denyOpens(1000);
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->capturePath(), devices, 1), 0);
    auto sleeps = sim.sleeps();
    EXPECT_EQ(sleeps.size(), 50u);
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](unsigned u) { return u == 30000; }));
    EXPECT_TRUE(devices.empty());
}

TEST_F(SimTest, QuerycapFailureAddsNothing) {
    auto cam = sim.addCamera();
    // The node opens but its capability query fails, so this path has a descriptor to close before
    // it returns 0.
    cam->failIoctl(VIDIOC_QUERYCAP, EIO);
    EXPECT_EQ(V4l2Driver::readBaseInfo(cam->capturePath(), devices, 0), 0);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(sim.openDescriptors(), 0);
}

TEST_F(SimTest, StepwiseSizesAndH265DescriptionAreRead) {
    zvsim::SimCameraConfig cfg;
    // The last field marks the sizes as stepwise. The two entries are the ends of the range, and
    // both come back as resolutions, the wider one first.
    cfg.formats.push_back({V4L2_PIX_FMT_NV12, "NV12", {{320, 240, {{1, 30}}}, {1600, 1200, {{1, 30}}}}, true});
    // With a fourcc of 0 the format can be recognised by its description alone. The stored fourcc
    // stays 0, so code that later needs a pixel format cannot count on this field.
    cfg.formats.push_back({0, "35363248-0000-0010", {{1920, 1080, {{1, 25}}}}, false});
    // 1280x720 is listed twice with different rates. The two end up side by side, so three sizes
    // become two.
    cfg.formats.push_back({V4L2_PIX_FMT_H264, "H.264",
                           {{1280, 720, {{1, 30}}}, {1280, 720, {{1, 15}}}, {640, 480, {{1, 30}}}},
                           false});
    sim.addCamera(cfg);
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    auto& infos = devices[0]->streams[0]->mediaInfos;
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0]->mediaType, MEDIA_TYPE_NV12);
    ASSERT_EQ(infos[0]->resolutions.size(), 2u);
    EXPECT_EQ(infos[0]->resolutions[0]->width, 1600);
    EXPECT_EQ(infos[0]->resolutions[0]->height, 1200);
    EXPECT_EQ(infos[0]->resolutions[1]->width, 320);
    EXPECT_EQ(infos[0]->resolutions[0]->fpsList, std::vector<int>{30});
    EXPECT_EQ(infos[1]->mediaType, MEDIA_TYPE_H265);
    EXPECT_EQ(infos[1]->fourcc, 0u);
    // Equal neighbours collapse into one.
    ASSERT_EQ(infos[2]->resolutions.size(), 2u);
    EXPECT_EQ(infos[2]->resolutions[0]->width, 1280);
}

// Sorting goes by width alone and merging compares direct neighbours. The two 1280x720 entries are
// kept apart by 1280x960, so the list still holds a repeated size.
TEST_F(SimTest, EqualSizesOnlyCollapseWhenNeighbours) {
    zvsim::SimCameraConfig cfg;
    cfg.formats.push_back({V4L2_PIX_FMT_MJPEG, "MJPG",
                           {{1280, 720, {{1, 30}}}, {1280, 960, {{1, 30}}}, {1280, 720, {{1, 30}}}},
                           false});
    sim.addCamera(cfg);
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    auto& res = devices[0]->streams[0]->mediaInfos[0]->resolutions;
    // Stable order among equal widths: 720, 960, 720 stay apart.
    ASSERT_EQ(res.size(), 3u);
    EXPECT_EQ(res[0]->height, 720);
    EXPECT_EQ(res[1]->height, 960);
    EXPECT_EQ(res[2]->height, 720);
}

TEST_F(SimTest, SetPreviewParamsSendsFormatAndRateAndReadsBackSize) {
    auto cam = sim.addCamera();
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    int w = 0, h = 0;
    // The size and rate are ones this camera lists, so they pass unchanged. The simulator's state
    // shows what was sent, and w and h show what was read back.
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_YUY2, 1920, 1080, 5, &w, &h), 1);
    EXPECT_EQ(cam->currentFourcc(), static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(cam->currentWidth(), 1920u);
    EXPECT_EQ(cam->currentFps(), 5u);
    EXPECT_EQ(w, 1920);
    // A size the camera lacks is adjusted by the driver and read back.
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_MJPG, 1300, 730, 30, &w, &h), 1);
    // The request for 1300x730 succeeds although the camera settles on 1280x720. A caller must
    // take the size from w and h and not from its own arguments.
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(sim.openDescriptors(), 0);
}

TEST_F(SimTest, SetPreviewParamsRefusals) {
    auto cam = sim.addCamera();
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    // Refused in turn: no device, a format this camera does not list, stream 1 on a camera with a
    // single stream, and a rate of 0, which gives no usable frame interval.
    EXPECT_EQ(V4l2Driver::setPreviewParams(nullptr, 0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_H264, 640, 480, 30), 0);
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 1, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_MJPG, 640, 480, 0), 0);
    // The two ioctl failures come after the node has been opened, so the descriptor count at the
    // end also covers these exits.
    cam->failIoctl(VIDIOC_S_FMT, EIO);
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    cam->failIoctl(VIDIOC_S_PARM, EIO);
    EXPECT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_EQ(sim.openDescriptors(), 0);
}

// Prepares one scanned camera, set to 640x480 MJPG, and runs the blocking read loop on a worker
// thread. A test calls start, acts on the camera, then join, and reads result only after that.
class StreamTest : public SimTest {
protected:
    void SetUp() override {
        // The base set-up goes first because adding a camera and scanning depend on the simulator
        // it prepares.
        SimTest::SetUp();
        cam = sim.addCamera();
        cam->setFrameIntervalMs(5);
        ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
        dev = devices[0];
        ASSERT_EQ(V4l2Driver::setPreviewParams(dev, 0, MEDIA_TYPE_MJPG, 640, 480, 30), 1);
        rec.device = dev;
    }
    void start() {
        // The worker writes result without a lock. Joining the thread is what makes it right to
        // read the value on the test's thread.
        thread = std::thread([this] { result = V4l2Driver::startReadVideoData(dev, 0, &rec); });
    }
    void join() {
        // The check lets join be called twice, once by the test and once more by TearDown.
        if (thread.joinable()) thread.join();
    }
    void TearDown() override {
        // The loop has to be told to stop before the join, or a test that left early would hang
        // here. The join comes before the base clean-up because the worker still uses the camera
        // and rec, and destroying a running std::thread ends the process.
        V4l2Driver::stopAllReadVideoData();
        join();
        SimTest::TearDown();
    }
    // ioctl requests of the capture node in the order made, without repeats
    // of one request in a row.
    std::vector<unsigned long> requestOrder() {
        std::vector<unsigned long> out;
        // Runs of one request shrink to a single entry, so queueing several buffers in a row
        // counts once. A request that returns later is listed again.
        for (unsigned long r : cam->ioctlLog())
            if (out.empty() || out.back() != r) out.push_back(r);
        return out;
    }
    std::shared_ptr<zvsim::SimCamera> cam;
    CameraDevice* dev = nullptr;
    RecordingCallback rec;
    std::thread thread;
    // The driver returns 0 or 1 in these tests, so -1 shows that no loop has finished.
    int result = -1;
};

TEST_F(StreamTest, FullCycleDeliversFramesInOrder) {
    rec.stopAfter = 4;
    start();
    join();
    EXPECT_EQ(result, 1);
    // Six is the least a full run gives: one created event, four frames and one closed event.
    ASSERT_GE(rec.events.size(), 6u);
    EXPECT_EQ(rec.events.front(), "created:0");
    EXPECT_EQ(rec.events.back(), "closed:0");
    EXPECT_EQ(rec.frames(), 4u);
    EXPECT_EQ(rec.events[1], "frame:0:0");
    // Each frame is a whole JPEG of the scene.
    ASSERT_FALSE(rec.kept.empty());
    const auto& f = rec.kept[0];
    ASSERT_GT(f.size(), 1000u);
    // A JPEG begins with FF D8 and ends with FF D9, so these four bytes show that neither end of
    // the buffer was cut off.
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    EXPECT_EQ(f[f.size() - 2], 0xFF);
    EXPECT_EQ(f[f.size() - 1], 0xD9);
    EXPECT_EQ(sim.liveMappings(), 0);
    EXPECT_EQ(sim.openDescriptors(), 0);
    EXPECT_FALSE(V4l2Driver::isReadVideoData(dev));

    auto order = requestOrder();
    // Gives the place of the first such request, or order.size() when there is none. An absent
    // left-hand request therefore fails each comparison below, and the last check makes sure that
    // STREAMOFF was sent.
    auto pos = [&](unsigned long r) {
        return std::find(order.begin(), order.end(), r) - order.begin();
    };
    EXPECT_LT(pos(VIDIOC_REQBUFS), pos(VIDIOC_QUERYBUF));
    EXPECT_LT(pos(VIDIOC_QUERYBUF), pos(VIDIOC_STREAMON));
    EXPECT_LT(pos(VIDIOC_STREAMON), pos(VIDIOC_DQBUF));
    EXPECT_LT(pos(VIDIOC_DQBUF), pos(VIDIOC_STREAMOFF));
    EXPECT_EQ(order.back(), static_cast<unsigned long>(VIDIOC_STREAMOFF));
}

TEST_F(StreamTest, UsesTheBufferCountTheDriverGrants) {
    // Six frames through two buffers work only if each buffer is queued again after use. The two
    // QUERYBUF calls show that the driver goes by the granted count and not by the number it asked
    // for.
    cam->grantBuffers(2);
    rec.stopAfter = 6;
    start();
    join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rec.frames(), 6u);
    auto log = cam->ioctlLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), VIDIOC_QUERYBUF), 2);
    EXPECT_EQ(sim.liveMappings(), 0);
}

// One fault per case: a request of 0, a grant of -1 and an mmapIndex of -1 each mean that this
// fault is not used. A grant of 0 is a real fault, where the buffer request succeeds but gives no
// buffers.
struct SetupFault {
    const char* name;
    unsigned long request;
    int grant;
    int mmapIndex;
};

// Adds the parameter through WithParamInterface because StreamTest already brings the test base
// class; TestWithParam would bring a second one.
class StreamSetupFailure : public StreamTest, public ::testing::WithParamInterface<SetupFault> {};

TEST_P(StreamSetupFailure, ReleasesEverythingAndCallsNoSlot) {
    const SetupFault& f = GetParam();
    if (f.request) cam->failIoctl(f.request, EIO, f.request == VIDIOC_QBUF ? 1 : 1);
    if (f.grant >= 0) cam->grantBuffers(f.grant);
    if (f.mmapIndex >= 0) cam->failMmapAt(f.mmapIndex);
    // Called on the test's own thread, since a set-up failure returns before the loop begins. No
    // created event has been sent at that point, so no closed event may follow either.
    EXPECT_EQ(V4l2Driver::startReadVideoData(dev, 0, &rec), 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(sim.liveMappings(), 0);
    EXPECT_EQ(sim.openDescriptors(), 0);
    EXPECT_FALSE(V4l2Driver::isReadVideoData(dev));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StreamSetupFailure,
    ::testing::Values(SetupFault{"reqbufs", VIDIOC_REQBUFS, -1, -1},
                      SetupFault{"none_granted", 0, 0, -1},
                      SetupFault{"querybuf", VIDIOC_QUERYBUF, -1, -1},
                      SetupFault{"mmap_third", 0, -1, 2},
                      SetupFault{"qbuf", VIDIOC_QBUF, -1, -1},
                      SetupFault{"streamon", VIDIOC_STREAMON, -1, -1}),
    [](const ::testing::TestParamInfo<SetupFault>& i) { return std::string(i.param.name); });

TEST_F(StreamTest, OpenFailureCallsNoSlot) {
    // The scan has already stored the path, so the failure shows up when the loop opens the node.
    cam->unplug();
    EXPECT_EQ(V4l2Driver::startReadVideoData(dev, 0, &rec), 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(V4l2Driver::startReadVideoData(nullptr, 0, &rec), 0);
}

TEST_F(StreamTest, UnplugMidStreamEndsTheLoopWithClose) {
    start();
    ASSERT_TRUE(rec.waitFrames(3));
    cam->unplug();
    join();
    // Losing the camera after streaming began still gives 1. A result of 0 is kept for a loop that
    // never started, so callers learn of the loss from the closed event.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rec.events.back(), "closed:0");
    EXPECT_EQ(sim.liveMappings(), 0);
    EXPECT_EQ(sim.openDescriptors(), 0);
    // The path stays a key until someone stops it.
    EXPECT_TRUE(V4l2Driver::isReadVideoData(dev));
    EXPECT_EQ(V4l2Driver::stopReadVideoData(dev, 0), 1);
}

TEST_F(StreamTest, SilentCameraStillStops) {
    cam->stall(true);
    start();
    // The loop registers the node when streaming has started; a stop before
    // that would be lost.
    ASSERT_TRUE(rec.waitCreated());
    ASSERT_TRUE(cam->waitEmptyPolls(1, 30000));  // waiting on the silent camera
    // Taken before the stop, so the difference below counts the waits that began after it.
    const int pollsAtStop = cam->polls();
    V4l2Driver::stopReadVideoData(dev, 0);
    ASSERT_TRUE(rec.waitEvent("closed:0", 30000));
    join();
    // The stop is seen once the wait under way ends: at most one more wait
    // begins (when the stop came between the look and the wait), and no
    // wait is longer than the dequeue wait.
    EXPECT_LE(cam->polls() - pollsAtStop, 1);
    EXPECT_GT(cam->longestPollMs(), 0);
    EXPECT_LE(cam->longestPollMs(), V4l2Driver::kDequeueWaitMs);
    EXPECT_EQ(rec.frames(), 0u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"created:0", "closed:0"}));
}

TEST_F(StreamTest, InterruptedWaitDoesNotEndThePreview) {
    // Three interrupted polls and two interrupted dequeues have to be retried. Treating EINTR as
    // an error would end the preview before the three frames arrive.
    cam->interruptPolls(3);
    cam->failIoctl(VIDIOC_DQBUF, EINTR, 2);
    rec.stopAfter = 3;
    start();
    join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rec.frames(), 3u);
}

TEST_F(StreamTest, ShortAndCorruptFramesAreDeliveredWithTheirLength) {
    // Frames 0 and 4 stay whole and serve as the measure: the short frame has a third of their
    // length, and the corrupt one has the same length with different bytes.
    cam->setFrameFault(1, FrameFault::Short);
    cam->setFrameFault(2, FrameFault::CorruptJpeg);
    cam->setFrameFault(3, FrameFault::Empty);
    rec.stopAfter = 4;
    start();
    join();
    ASSERT_EQ(rec.lengths.size(), 4u);
    // The empty buffer is skipped, so the fourth delivered is frame 4.
    EXPECT_EQ(rec.lengths[1], rec.lengths[0] / 3);
    EXPECT_EQ(rec.lengths[2], rec.lengths[0]);
    EXPECT_NE(rec.kept[2], rec.kept[0]);
    EXPECT_EQ(rec.lengths[3], rec.lengths[0]);
}

TEST_F(StreamTest, SecondLoopOnAStreamingNodeFailsAtBufferRequest) {
    start();
    ASSERT_TRUE(rec.waitFrames(1));
    RecordingCallback other;
    // Runs on the test's thread and returns at once because the node is already streaming. It has
    // its own recorder, so a stray event would show there.
    EXPECT_EQ(V4l2Driver::startReadVideoData(dev, 0, &other), 0);
    EXPECT_TRUE(other.events.empty());
    // Two more frames have to arrive after the refusal. That shows the failed attempt did not stop
    // the first loop or remove its entry.
    size_t before = rec.frames();
    ASSERT_TRUE(rec.waitFrames(before + 2));
    V4l2Driver::stopReadVideoData(dev, 0);
    join();
    EXPECT_EQ(result, 1);
}

TEST_F(StreamTest, StopOfIdleDeviceAndStopAll) {
    // Stopping a device that is not streaming counts as success; a null device does not.
    EXPECT_EQ(V4l2Driver::stopReadVideoData(dev, 0), 1);
    EXPECT_EQ(V4l2Driver::stopReadVideoData(nullptr, 0), 0);
    EXPECT_FALSE(V4l2Driver::isReadVideoData(std::string("/dev/video0")));
    start();
    // A delivered frame proves that the loop has registered its node, so the stop that follows
    // cannot come too early.
    ASSERT_TRUE(rec.waitFrames(1));
    EXPECT_TRUE(V4l2Driver::isReadVideoData(std::string("/dev/video0")));
    EXPECT_EQ(V4l2Driver::stopAllReadVideoData(), 1);
    join();
    EXPECT_EQ(rec.events.back(), "closed:0");
}

TEST_F(SimTest, ExtensionUnitQueries) {
    auto cam = sim.addCamera();
    cam->setXuValue(4, 2, {0x05, 0x01});
    unsigned char buf[2] = {0, 0};
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 4, 2, 2, buf), 1);
    EXPECT_EQ(buf[0], 0x05);
    unsigned char out[2] = {0x03, 0x00};
    EXPECT_EQ(V4l2Driver::setXu(cam->capturePath(), 4, 2, 2, out), 1);
    auto reqs = cam->xuRequests();
    ASSERT_EQ(reqs.size(), 2u);
    // The UVC request codes are 0x81 for GET_CUR and 0x01 for SET_CUR, so this tells the read
    // apart from the write that follows it.
    EXPECT_EQ(reqs[0].query, 0x81);
    EXPECT_EQ(reqs[1].query, 0x01);
    EXPECT_EQ(reqs[1].data, (std::vector<uint8_t>{0x03, 0x00}));
    EXPECT_EQ(reqs[1].unit, 4);
    EXPECT_EQ(reqs[1].selector, 2);
    EXPECT_EQ(cam->xuValue(4, 2), (std::vector<uint8_t>{0x03, 0x00}));

    // Failures: unknown control, scripted error, bad descriptor, bad path.
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 9, 9, 2, buf), 0);
    // Scripts the failure for the set request alone on a control that has just worked, so the 0
    // below comes from the refused request and not from a bad address.
    cam->failXu(4, 2, 0x01, EPIPE);
    EXPECT_EQ(V4l2Driver::setXu(cam->capturePath(), 4, 2, 2, out), 0);
    EXPECT_EQ(V4l2Driver::getXu(-1, 4, 2, 2, buf), 0);
    EXPECT_EQ(V4l2Driver::setXu(-1, 4, 2, 2, buf), 0);
    EXPECT_EQ(V4l2Driver::getXu(std::string("/dev/video9"), 4, 2, 2, buf), 0);
    // The kernel's query structure holds the size in 16 bits, where 70000 would become 4464. The
    // call has to refuse it and not send a shortened request.
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 4, 2, 70000, buf), 0);
    EXPECT_EQ(sim.openDescriptors(), 0);
}

TEST_F(SimTest, ExtensionUnitQueuedAndShortReplies) {
    auto cam = sim.addCamera();
    cam->setXuValue(3, 1, {0xAA});
    // Queued replies are used up in order before the stored value counts: first the three bytes,
    // then the EIO, and the third read returns to the stored 0xAA.
    cam->queueXuReply(3, 1, {0x11, 0x22, 0x33});
    cam->queueXuReply(3, 1, {}, EIO);
    unsigned char buf[3] = {9, 9, 9};
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 3, 1, 3, buf), 1);
    EXPECT_EQ(buf[2], 0x33);
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 3, 1, 3, buf), 0);
    EXPECT_EQ(V4l2Driver::getXu(cam->capturePath(), 3, 1, 3, buf), 1);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[1], 0x00);  // the short value leaves zeros behind
}

TEST_F(SimTest, ControlTableAnswersAndRecords) {
    auto cam = sim.addCamera();
    // Opened through the seam, so the descriptor belongs to the simulator and must be closed
    // through the same seam below.
    int fd = cameraSeam().open(cameraSeam().ctx, cam->capturePath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct v4l2_queryctrl q {};
    q.id = V4L2_CID_BRIGHTNESS;
    ASSERT_EQ(V4l2Driver::xioctl(fd, VIDIOC_QUERYCTRL, &q), 0);
    EXPECT_EQ(q.minimum, -64);
    EXPECT_EQ(q.maximum, 64);
    struct v4l2_control c {V4L2_CID_EXPOSURE_AUTO, 1};
    EXPECT_EQ(V4l2Driver::xioctl(fd, VIDIOC_S_CTRL, &c), 0);
    // The value is set back to 0 before the read, so the 1 found afterwards must come from the
    // camera.
    c = {V4L2_CID_EXPOSURE_AUTO, 0};
    EXPECT_EQ(V4l2Driver::xioctl(fd, VIDIOC_G_CTRL, &c), 0);
    EXPECT_EQ(c.value, 1);
    // 500 lies outside the range of -64 to 64 that the query reported. The write is refused with
    // ERANGE and must not appear among the recorded writes at the end.
    c = {V4L2_CID_BRIGHTNESS, 500};
    EXPECT_EQ(V4l2Driver::xioctl(fd, VIDIOC_S_CTRL, &c), -1);
    EXPECT_EQ(errno, ERANGE);
    q.id = V4L2_CID_IRIS_ABSOLUTE;
    EXPECT_EQ(V4l2Driver::xioctl(fd, VIDIOC_QUERYCTRL, &q), -1);
    EXPECT_EQ(cam->controlWrites(),
              (std::vector<std::pair<uint32_t, int32_t>>{{V4L2_CID_EXPOSURE_AUTO, 1}}));
    cameraSeam().close(cameraSeam().ctx, fd);
}

}  // namespace

namespace {

TEST(CameraSeamChoice, SystemCallsUnlessSimulatedOrInstalled) {
    // This test process runs without ZV_SIMULATED_CAMERA.
    ASSERT_EQ(getenv("ZV_SIMULATED_CAMERA"), nullptr);
    // Drops a seam that an earlier test may have left, so the comparison starts from the default
    // choice.
    setCameraSeam(nullptr);
    EXPECT_EQ(cameraSeam().open, systemCameraSeam().open);
    EXPECT_EQ(cameraSeam().ctx, nullptr);
    zvsim::SimPlatform sim;
    sim.install();
    EXPECT_EQ(cameraSeam().ctx, &sim);
    // sim is a local object, so its seam is taken out before the object is destroyed.
    setCameraSeam(nullptr);
    EXPECT_EQ(cameraSeam().ioctl, systemCameraSeam().ioctl);
}

}  // namespace
