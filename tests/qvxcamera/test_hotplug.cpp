// Hot plug through simulated uevents, and the sub-streams of RV1126 cameras.
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <string>

#include "api_fixture.h"
#include "cameraiolinux.h"

namespace {

using namespace apitest;

// Each row pairs a header with the expected kind, action and node name. A path ending in interface
// 1.0 is a UsbInterface and one ending in 1.1 is not, while a video node below 1.1 still counts.
// The other None rows vary one part at a time: a different node name, no number, a further path
// part, a line break, or an empty or malformed action.
TEST(Uevent, HeadersOfBothPatterns) {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0";
    const struct {
        std::string header;
        UeventKind kind;
        const char* action;
        const char* node;
    } rows[] = {
        {"add@" + usb, UeventKind::UsbInterface, "add", ""},
        {"remove@" + usb, UeventKind::UsbInterface, "remove", ""},
        {"bind@" + usb, UeventKind::UsbInterface, "bind", ""},
        {"add@" + usb + "/video4linux/video2", UeventKind::VideoNode, "add", "video2"},
        {"remove@" + usb + "/video4linux/video13", UeventKind::VideoNode, "remove", "video13"},
        {"change@/devices/virtual/video4linux/video0", UeventKind::VideoNode, "change", "video0"},
        {"add@/devices/pci0000:00/usb1/1-4/1-4:1.1/video4linux/video1", UeventKind::VideoNode, "add", "video1"},
        {"add@/devices/pci0000:00/usb1/1-2/1-2:1.0/host3/target3:0:0/3:0:0:0/block/sdb", UeventKind::None, "", ""},
        {"add@/devices/pci0000:00/usb1/1-2/1-2:1.1", UeventKind::None, "", ""},
        {"add@" + usb + "/video4linux/radio0", UeventKind::None, "", ""},
        {"add@" + usb + "/video4linux/vid", UeventKind::None, "", ""},
        {"add@" + usb + "/video4linux/video2/x", UeventKind::None, "", ""},
        {"add@/x\n/video4linux/video2", UeventKind::None, "", ""},
        {"@" + usb, UeventKind::None, "", ""},
        {"a-b@" + usb, UeventKind::None, "", ""},
        {"libudev", UeventKind::None, "", ""},
        {"", UeventKind::None, "", ""},
    };
    for (const auto& r : rows) {
        // The question marks make an output that was left unset fail the comparison.
        std::string action = "?", node = "?";
        UeventKind k = classifyUevent(r.header, action, node);
        EXPECT_EQ(static_cast<int>(k), static_cast<int>(r.kind)) << r.header;
        // For None the outputs are not compared, so the empty strings in those rows claim nothing.
        if (k != UeventKind::None) {
            EXPECT_EQ(action, r.action) << r.header;
            EXPECT_EQ(node, r.node) << r.header;
        }
    }
}

TEST(Uevent, HeaderEndsAtTheFirstZeroOrTheDatagramEnd) {
    const char withZero[] = "add@/a:1.0\0ACTION=add";
    // Subtracting 1 leaves out the zero that ends the literal, so the one inside the text is the
    // only zero in the datagram.
    EXPECT_EQ(ueventHeader(withZero, sizeof withZero - 1), "add@/a:1.0");
    const char noZero[4] = {'a', 'd', 'd', '@'};
    EXPECT_EQ(ueventHeader(noZero, sizeof noZero), "add@");
    EXPECT_EQ(ueventHeader(nullptr, 10), "");
}

// Fixture for cameras that come and go after the library has started. A test adds its first
// cameras, calls initWithCallback and then plugs, unplugs or injects events. Changes are handled
// asynchronously: waitChanges serves when a callback is expected, and settle when the test has to
// show that none came.
class HotPlug : public ApiTest {
protected:
    void initWithCallback() {
        ASSERT_EQ(qvxcamera_init(), 1);
        ASSERT_EQ(qvxcamera_set_device_changed_callback(deviceChanged), 1);
        // An event injected before the listener's socket is bound would have no receiver, so the
        // helper returns only once it is.
        ASSERT_TRUE(sim.waitBound());
        ASSERT_EQ(sim.boundSockets(), 1);
    }
    long count() {
        // Stays -1 if the call writes nothing, which cannot be mistaken for an empty list.
        long n = -1;
        qvxcamera_get_camera_count(n);
        return n;
    }
    std::string path(long dev) {
        char p[100] = "";
        qvxcamera_get_camera_path(dev, p);
        return p;
    }
    // Waits until the listener has dealt with everything injected so far.
    void settle() { ASSERT_TRUE(sim.waitUeventsHandled()); }
    std::vector<std::pair<USBDEVICECHANGETYPE, long>> changes() {
        // Copies under the recorder's lock, so a callback that comes meanwhile cannot change the
        // list being compared.
        std::lock_guard<std::mutex> l(recorder().m);
        return recorder().changes;
    }
};

TEST_F(HotPlug, PlugAddsOneDeviceAndCallsBackWithItsId) {
    addCamera();
    initWithCallback();
    auto cam = sim.plugCamera();
    useSmallFrames(*cam);
    ASSERT_TRUE(recorder().waitChanges(1));
    // The first change alone would not show a second one for the metadata node, so the test lets
    // the remaining events pass before counting.
    settle();
    ASSERT_EQ(changes().size(), 1u);  // the metadata node adds nothing
    // The camera present at init has id 0, so the new one gets 1.
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_ADD, 1L));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(path(1), cam->capturePath());
    // The new camera streams.
    preparePreview(1);
    ASSERT_EQ(qvxcamera_start_preview(1), 1);
    ASSERT_TRUE(recorder().waitFrames(1, 2));
    ASSERT_EQ(qvxcamera_stop_preview(1), 1);
}

// Ids are positions in the list. With a, b and c as 0, 1 and 2, removing a moves b to 0 and c to
// 1, while the callback still names the removed camera by its old id 0. The stream of c has to
// carry on through the renumbering.
TEST_F(HotPlug, UnplugWhileStreamingRenumbersAndReportsTheOldId) {
    auto a = addCamera();
    auto b = addCamera();
    auto c = addCamera();
    initWithCallback();
    // Camera b stays idle, so frames with id 1 can only come from c after it has moved.
    streamDevices({0, 2});

    sim.unplugCamera(a);
    ASSERT_TRUE(recorder().waitChanges(1));
    // The preview of the unplugged camera ended with its closing call first.
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_REMOVE, 0L));
    size_t closing = recorder().closings();
    EXPECT_EQ(closing, 1u);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(path(0), b->capturePath());
    EXPECT_EQ(path(1), c->capturePath());
    // The streaming camera that had id 2 now delivers as id 1.
    size_t asOne = recorder().count([](const Frame& f) { return f.dev == 1; });
    // Counts on from the frames already seen as id 1, so three more have to arrive after the
    // removal.
    ASSERT_TRUE(recorder().waitFrames(1, asOne + 3));
    settle();
    EXPECT_EQ(changes().size(), 1u);  // metadata node removal ignored
    // The stop goes by the new id; the second closing call must carry it too.
    ASSERT_EQ(qvxcamera_stop_preview(1), 1);
    EXPECT_EQ(recorder().closings(), 2u);
    EXPECT_TRUE(recorder().endsWithClosingOf(1));
}

TEST_F(HotPlug, UnplugOfAnIdleCameraAndOfTheLastOne) {
    auto a = addCamera();
    initWithCallback();
    sim.unplugCamera(a);
    ASSERT_TRUE(recorder().waitChanges(1));
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_REMOVE, 0L));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(qvxcamera_start_preview(0), 0);
    auto again = sim.plugCamera();
    ASSERT_TRUE(recorder().waitChanges(2));
    // The list was empty again, so the numbering restarts at 0.
    EXPECT_EQ(changes()[1], std::make_pair(USB_DEVICE_CHANGE_ADD, 0L));
}

// The sender's id decides, not the text: one removal and one arrival with correct headers come
// from nonzero senders and must change nothing. The arrival is then repeated with the default
// sender and has to work, which shows that the header itself was good.
TEST_F(HotPlug, OnlyKernelUeventsAreAccepted) {
    auto a = addCamera();
    initWithCallback();
    // Dropping the first four characters turns /dev/video2 into /video2, which continues the sysfs
    // path.
    const std::string removeA =
        "remove@" + sim.deviceSysPath(*a) + "/video4linux" + a->capturePath().substr(4);
    sim.injectUevent(removeA, 4242);  // from a user process
    auto late = sim.addCamera();      // present, but not announced by the kernel
    const std::string addLate =
        "add@" + sim.deviceSysPath(*late) + "/video4linux" + late->capturePath().substr(4);
    sim.injectUevent(addLate, 99);
    // Nothing is expected to happen, so there is no callback to wait for; the events must be known
    // to be handled before the lists are checked.
    settle();
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(count(), 1);
    // The same header from the kernel is taken.
    sim.injectUevent(addLate);
    ASSERT_TRUE(recorder().waitChanges(1));
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_ADD, 1L));
}

TEST_F(HotPlug, DatagramsWithoutTerminatingZero) {
    addCamera();
    initWithCallback();
    // A full receive buffer of text, and a datagram longer than the buffer.
    sim.injectDatagram(std::vector<uint8_t>(4096, 'a'));
    std::vector<uint8_t> big(6000, 'b');
    // Starts like a real event, so the oversized datagram is not dismissed by its first letters
    // alone.
    std::memcpy(big.data(), "add@", 4);
    sim.injectDatagram(big);
    // A real header with no zero after it is still understood.
    auto late = sim.addCamera();
    std::string h = "add@" + sim.deviceSysPath(*late) + "/video4linux" + late->capturePath().substr(4);
    sim.injectDatagram(std::vector<uint8_t>(h.begin(), h.end()));
    // The two unusable datagrams were sent first, so this arrival also shows that the listener
    // went on after them.
    ASSERT_TRUE(recorder().waitChanges(1));
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_ADD, 1L));
    EXPECT_EQ(count(), 2);
}

TEST_F(HotPlug, NewNodeThatRefusesOpensAtFirst) {
    addCamera();
    initWithCallback();
    auto cfg = zvsim::defaultCameraConfig();
    auto late = sim.addCamera(cfg);
    // Set before the event is sent, so the first three opens fail; the camera appears only if the
    // library tries again.
    late->denyOpens(3);  // permissions not set yet
    sim.injectUevent("add@" + sim.deviceSysPath(*late) + "/video4linux" + late->capturePath().substr(4));
    ASSERT_TRUE(recorder().waitChanges(1));
    EXPECT_EQ(count(), 2);
}

// Hot plug is an extra: with no listener the camera is still found and streams. The first round
// fails the socket call, the second the bind, and each goes through a full init, preview and
// uninit.
TEST_F(HotPlug, WithoutSocketOrBindTheLibraryStillWorks) {
    addCamera();
    for (int which = 0; which < 2; ++which) {
        if (which == 0) sim.failSocket(EMFILE);
        else sim.failBind(EACCES);
        // The counter runs on across rounds, so each round compares with its own start. A failed
        // socket call adds none and a failed bind adds one, which are just the values of which.
        const int created = sim.socketsCreated();
        ASSERT_EQ(qvxcamera_init(), 1);
        ASSERT_TRUE(sim.waitSocketFaultsMet());  // the listener tried
        EXPECT_EQ(sim.boundSockets(), 0);
        EXPECT_EQ(count(), 1);
        preparePreview(0);
        ASSERT_EQ(qvxcamera_start_preview(0), 1);
        ASSERT_TRUE(recorder().waitFrames(0, 1));
        // Ending first means that a late second try would already be in the count checked next.
        ASSERT_EQ(qvxcamera_uninit(), 1);
        // One try only: no socket after a failed one, none after a failed bind.
        EXPECT_EQ(sim.socketsCreated() - created, which);
        EXPECT_EQ(sim.boundSockets(), 0);
    }
}

TEST_F(HotPlug, PortOfTheProcessTakenByAnotherSocket) {
    addCamera();
    // Only the bind with the process id is refused. initWithCallback waits for a bound socket, so
    // it passes only if the listener binds again in another way.
    sim.failBind(EADDRINUSE);  // the first bind, with the process id as port
    initWithCallback();
    auto cam = sim.plugCamera();
    ASSERT_TRUE(recorder().waitChanges(1));
    EXPECT_EQ(changes()[0], std::make_pair(USB_DEVICE_CHANGE_ADD, 1L));
}

TEST_F(HotPlug, UninitEndsTheListenerWhenShutdownIsRefused) {
    addCamera();
    // Set before init so that it applies to the listener's socket from the start.
    sim.refuseSocketShutdown(true);
    initWithCallback();
    // The listener in its receive: an uninit before it got there would end
    // it with no receive to time out.
    ASSERT_TRUE(sim.waitUeventsHandled());
    ASSERT_EQ(qvxcamera_uninit(), 1);
    EXPECT_EQ(sim.boundSockets(), 0);  // closed by the listener as it ended
    // Without shutdown the listener woke by its receive timeout, a short one,
    // and ended at the first that followed the refused shutdown.
    EXPECT_GE(sim.receiveTimeouts(), 1);
    EXPECT_LE(sim.receiveTimeoutsSinceShutdown(), 1);
    // A receive timeout of zero means waiting without limit on Linux, so the value has to be
    // positive as well as short.
    EXPECT_GT(sim.receiveTimeoutMs(), 0);
    EXPECT_LE(sim.receiveTimeoutMs(), 1000);
    // And a new init has exactly one listener again.
    initWithCallback();
    EXPECT_EQ(sim.boundSockets(), 1);
}

// The unplug is not waited for, so uninit may meet its handling at any point. Whichever side ends
// the first camera's preview, the two previews give exactly two closing calls, and no descriptor
// or socket stays open.
TEST_F(HotPlug, UninitWhileAnUnplugIsHandled) {
    auto a = addCamera();
    auto b = addCamera();
    initWithCallback();
    streamDevices({0, 1}, 1);
    sim.unplugCamera(a);
    ASSERT_EQ(qvxcamera_uninit(), 1);
    EXPECT_EQ(recorder().closings(), 2u);
    EXPECT_EQ(sim.openDescriptors(), 0);
    EXPECT_EQ(sim.boundSockets(), 0);
}

// ---- RV1126 sub-streams ---------------------------------------------------------------

constexpr int kTrailer = 28;
constexpr int kUnit = 6, kSubStreamSelector = 18;  // first firmware variant

// Builds the 28 bytes that name the stream of a frame: a four-byte marker, the stream number at 4,
// the width at 8, the height at 12 and refmode at 20. The other bytes stay zero.
std::vector<uint8_t> trailer(int stream, int w, int h, int refmode) {
    std::vector<uint8_t> t(kTrailer, 0);
    t[0] = 0x55, t[1] = 0x66, t[2] = 0xAA, t[3] = 0xBB;
    t[4] = static_cast<uint8_t>(stream);
    // Writes four bytes, low byte first: 1920 is 0x780 and becomes 80 07 00 00.
    auto le = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) t[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le(8, static_cast<uint32_t>(w));
    le(12, static_cast<uint32_t>(h));
    t[20] = static_cast<uint8_t>(refmode);
    return t;
}

// Fixture with one camera whose frames say by their trailer which of three streams they belong to.
// The camera is added before init so that the library finds it at the start, and its simulated
// frames repeat in a cycle of five kinds that the routing test works out again from the frame
// content.
class SubStreams : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        zvsim::SimCameraConfig cfg;
        cfg.vid = 0x2E5A;
        cfg.pid = 0xE861;
        cfg.card = "RV1126 camera";
        cfg.formats.push_back({V4L2_PIX_FMT_H264, "H.264",
                               {{1920, 1080, {{1, 30}}}, {640, 480, {{1, 30}, {1, 15}}}}, false});
        cfg.formats.push_back({V4L2_PIX_FMT_MJPEG, "MJPG", {{1920, 1080, {{1, 30}}}}, false});
        cam = sim.addCamera(cfg);
        cam->setFrameIntervalMs(5);
        // Frames cycle: stream 0, 1, 2 by trailer, one without trailer, one
        // naming a stream the camera lacks.
        cam->setFrameProvider([](uint64_t k, uint32_t, int, int) {
            // The frame number fills the body, so a test can read the kind back from the first
            // byte. This holds for numbers below 256, far more than the test waits for.
            std::vector<uint8_t> f(500, static_cast<uint8_t>(k));
            int kind = static_cast<int>(k % 5);
            if (kind == 3) return f;
            // Stream 7 does not exist on this camera, which has 0 to 2.
            int stream = kind == 4 ? 7 : kind;
            // Sizes differ per stream and from the configured ones: stream 1 says 101 x 51, so a
            // test can tell whether the trailer was used.
            auto t = trailer(stream, 100 + stream, 50 + stream, stream == 1 ? 1 : 0);
            f.insert(f.end(), t.begin(), t.end());
            return f;
        });
        ASSERT_EQ(qvxcamera_init(), 1);
    }
    // Picks the writes that switch sub-streams out of all extension unit requests, in the order
    // sent; 0x01 is the UVC request SET_CUR. Each payload is the stream number and then 1 for on
    // or 0 for off. The log keeps growing, so later calls return the earlier writes too.
    std::vector<std::vector<uint8_t>> subStreamWrites() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : cam->xuRequests())
            if (r.unit == kUnit && r.selector == kSubStreamSelector && r.query == 0x01)
                out.push_back(r.data);
        return out;
    }
    std::shared_ptr<zvsim::SimCamera> cam;
};

TEST_F(SubStreams, StreamsAndFormatsOfTheCamera) {
    long n = 0;
    ASSERT_EQ(qvxcamera_get_stream_count(0, n), 1);
    EXPECT_EQ(n, 3);
    for (long s = 0; s < 3; ++s) {
        ASSERT_EQ(qvxcamera_get_stream_media_type_count(0, s, n), 1);
        EXPECT_EQ(n, 2);
        MediaType t;
        ASSERT_EQ(qvxcamera_get_stream_media_type_value(0, s, 0, t), 1);
        EXPECT_EQ(t, MEDIA_TYPE_H264);
        ASSERT_EQ(qvxcamera_get_stream_media_type_value(0, s, 1, t), 1);
        // H265 is listed although the camera's own formats above have only H.264 and MJPEG.
        EXPECT_EQ(t, MEDIA_TYPE_H265);
        EXPECT_EQ(qvxcamera_get_stream_media_type_value(0, s, 2, t), 0);
    }
    // Sub-streams copy only the H.264/H.265 formats of stream 0.
    ASSERT_EQ(qvxcamera_get_stream_resolution_count(0, 1, MEDIA_TYPE_H264, n), 1);
    EXPECT_EQ(n, 2);
    // The camera offers MJPEG, but only stream 0 may have it.
    EXPECT_EQ(qvxcamera_get_stream_resolution_count(0, 1, MEDIA_TYPE_MJPG, n), 0);
    long fps = 0;
    // Rates keep the camera's order: 640 x 480 lists 30 and 15, so index 1 is 15.
    ASSERT_EQ(qvxcamera_get_stream_fps_value(0, 2, MEDIA_TYPE_H264, 640, 480, 1, fps), 1);
    EXPECT_EQ(fps, 15);
}

// Follows a preview with two sub-streams from setup to stop. Settings are only stored until the
// start, which sends the on writes before the node streams. Frames then go by their trailer, and
// the stop sends the off writes and clears the sub-streams' settings.
TEST_F(SubStreams, FramesAreRoutedByTheirTrailer) {
    ASSERT_EQ(qvxcamera_set_preview_params(0, 0, 1, MEDIA_TYPE_H264, 1920, 1080, 30), 1);
    // Sub-streams send nothing until the preview starts.
    size_t ioctls = cam->ioctlLog().size();
    ASSERT_EQ(qvxcamera_set_preview_params(0, 1, 1, MEDIA_TYPE_H264, 640, 480, 15), 1);
    ASSERT_EQ(qvxcamera_set_preview_params(0, 2, 1, MEDIA_TYPE_H264, 640, 480, 30), 1);
    EXPECT_EQ(cam->ioctlLog().size(), ioctls);
    ASSERT_EQ(qvxcamera_set_preview_callback(0, previewCallback), 1);
    // Stream 2 is left without a callback on purpose; its frames have to arrive through the one of
    // stream 0.
    ASSERT_EQ(qvxcamera_set_stream_preview_callback(0, 1, previewCallback), 1);
    ASSERT_EQ(qvxcamera_start_preview(0), 1);
    // Set up before the node streams: both open sub-streams started.
    auto writes = subStreamWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{2, 1}));
    // ...before the node was switched on.
    auto log = cam->ioctlLog();
    auto streamon = std::find(log.begin(), log.end(), static_cast<unsigned long>(VIDIOC_STREAMON));
    ASSERT_NE(streamon, log.end());
    // Searching from the STREAMON entry to the end of the log shows that no control request
    // followed it.
    EXPECT_EQ(std::find(streamon, log.end(), static_cast<unsigned long>(UVCIOC_CTRL_QUERY)), log.end());
    // Twelve frames are more than two rounds of the five kinds.
    ASSERT_TRUE(recorder().waitFor([] { return recorder().frames.size() >= 12; }));
    ASSERT_EQ(qvxcamera_stop_preview(0), 1);

    auto frames = recorder().snapshot();
    ASSERT_TRUE(frames.back().closing());
    // The closing call is taken off so that the loop sees only real frames.
    frames.pop_back();
    int seen[3] = {0, 0, 0};
    for (const Frame& f : frames) {
        ASSERT_FALSE(f.closing());
        ASSERT_GE(f.stream, 0);
        ASSERT_LE(f.stream, 2);
        // The two range checks above protect this index.
        ++seen[f.stream];
        EXPECT_EQ(f.type, MEDIA_TYPE_H264);
        int kind = f.head[0] % 5;
        if (kind == 3 || kind == 4) {
            // No trailer, or one naming a stream the camera lacks: stream 0
            // as received, settings of stream 0.
            EXPECT_EQ(f.stream, 0);
            EXPECT_EQ(f.refmode, -1);
            EXPECT_EQ(f.width, 1920);
            // An unknown stream number leaves the trailer on the frame: 500 + 28 = 528 bytes.
            EXPECT_EQ(f.size, kind == 3 ? 500 : 500 + kTrailer);
        } else {
            EXPECT_EQ(f.stream, kind);
            // The size comes from the trailer, not from the 640 x 480 that was set.
            EXPECT_EQ(f.width, 100 + kind);
            EXPECT_EQ(f.height, 50 + kind);
            EXPECT_EQ(f.refmode, kind == 1 ? 1 : 0);
            EXPECT_EQ(f.size, 500);  // trailer not counted
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);  // no own callback: through stream 0's

    // The end stopped the sub-streams and cleared their settings.
    writes = subStreamWrites();
    // Two writes from the start and two from the stop; entries 2 and 3 are the stops.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2], (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(writes[3], (std::vector<uint8_t>{2, 0}));
    // Odd starting values, so that a call which reports success but writes nothing is noticed.
    long open = 9, w = 9, h = 9, fps = 9;
    MediaType t = MEDIA_TYPE_H265;
    ASSERT_EQ(qvxcamera_get_preview_params(0, 1, open, t, w, h, fps), 1);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(t, MEDIA_TYPE_UNKNOW);
    EXPECT_EQ(w, 0);
    ASSERT_EQ(qvxcamera_get_preview_params(0, 0, open, t, w, h, fps), 1);
    EXPECT_EQ(w, 1920);  // stream 0 keeps its settings
    double rate = 1, bps = 1;
    ASSERT_EQ(qvxcamera_get_fps_bps(0, 1, rate, bps), 1);
    EXPECT_EQ(rate, 0);
}

}  // namespace
