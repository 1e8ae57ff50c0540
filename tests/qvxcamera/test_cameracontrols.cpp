// V4L2 controls of V4l2Driver and the control operations of the camera layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IXuCtrl.h"
#include "cameracontrols.h"
#include "sim_fixture.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, int32_t>>;
using Bytes = std::vector<uint8_t>;

TEST(PuCtMap, EveryPropertyAndItsAutoControl) {
    const struct {
        PUCTPropert p;
        int cid, autoCid;
    } rows[] = {
        {PUCT_BRIGHTNESS, 0x980900, 0x980920}, {PUCT_CONTRAST, 0x980901, -1},
        {PUCT_HUE, 0x980903, 0x980919},        {PUCT_SATURATION, 0x980902, -1},
        {PUCT_SHARPNESS, 0x98091b, -1},        {PUCT_GAMMA, 0x980910, -1},
        {PUCT_COLOR_ENABLE, 0x98091e, -1},     {PUCT_WHITE_BALANCE, 0x98091a, 0x98090c},
        {PUCT_BACKLIGHT_COMPENSATION, 0x98091c, -1}, {PUCT_GAIN, 0x980913, 0x980912},
        {PUCT_PAN, 0x9a0908, -1},              {PUCT_TILT, 0x9a0909, -1},
        {PUCT_ROLL, 0x980922, -1},             {PUCT_ZOOM, 0x9a090d, -1},
        {PUCT_EXPOSURE, 0x9a0902, 0x9a0901},   {PUCT_IRIS, 0x9a0911, -1},
        {PUCT_FOCUS, 0x9a090a, 0x9a090c},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(V4l2Driver::getV4l2CidFromPuCtProperty(r.p), r.cid) << r.p;
        EXPECT_EQ(V4l2Driver::getV4l2CidAutoFromPuCtProperty(r.p), r.autoCid) << r.p;
    }
    // The table above has 17 rows, so 17 is tried along with a negative and a far larger number.
    // Both lookups must answer -1 for a value outside the enum, because callers cast plain
    // integers to PUCTPropert.
    for (int bad : {-1, 17, 1000}) {
        EXPECT_EQ(V4l2Driver::getV4l2CidFromPuCtProperty(static_cast<PUCTPropert>(bad)), -1);
        EXPECT_EQ(V4l2Driver::getV4l2CidAutoFromPuCtProperty(static_cast<PUCTPropert>(bad)), -1);
    }
}

// Fixture for the driver calls: one simulated camera, found through readBaseInfo just as a real
// one would be. The tests call V4l2Driver with dev and then check what reached the camera through
// cam, so a return value and its effect can be compared.
class ControlTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        auto cfg = zvsim::defaultCameraConfig();
        // Replaces the default gamma control with one that exists but carries the disabled flag.
        // RangeWithItsAutoValue needs it to tell "the camera knows this control but it is off"
        // from "the camera has no such control".
        zvsim::SimControl disabled;
        disabled.id = V4L2_CID_GAMMA;
        disabled.minimum = 1;
        disabled.maximum = 10;
        disabled.flags = V4L2_CTRL_FLAG_DISABLED;
        for (auto& c : cfg.controls)
            if (c.id == V4L2_CID_GAMMA) c = disabled;
        cam = sim.addCamera(cfg);
        // devices[0] below is valid only if exactly one camera was found, so a different count has
        // to end the setup here.
        ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
        dev = devices[0];
    }
    void TearDown() override {
        // The loop reads the entries of devices, so it has to run before the base class tears down
        // its side.
        for (auto* d : devices) IXuCtrl::Release(d->xuCtrl);
        SimTest::TearDown();
    }
    std::shared_ptr<zvsim::SimCamera> cam;
    CameraDevice* dev = nullptr;
};

// setV4l2CidAuto works on an open descriptor, unlike the calls that take a CameraDevice, so the
// test opens and closes the node itself. It has three results: 1 when the mode was written, 0 when
// the camera refused the control, and -1 when the property has no auto control or is unknown.
TEST_F(ControlTest, AutoModes) {
    int fd = cameraSeam().open(cameraSeam().ctx, cam->capturePath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Exposure has no plain on/off switch in V4L2, so the flag is translated: 0 becomes 1
    // (manual), while 1 and also 5 become 3 (aperture priority). White balance is a real boolean
    // and its 1 is sent unchanged.
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_EXPOSURE, 0), 1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_EXPOSURE, 1), 1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_EXPOSURE, 5), 1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_WHITE_BALANCE, 1), 1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_CONTRAST, 1), -1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, static_cast<PUCTPropert>(17), 1), -1);
    EXPECT_EQ(V4l2Driver::setV4l2CidAuto(fd, PUCT_BRIGHTNESS, 1), 0);  // camera lacks it
    cameraSeam().close(cameraSeam().ctx, fd);
    // Seven calls were made but four writes are expected: the two that returned -1 and the one
    // that returned 0 must leave nothing in the log.
    EXPECT_EQ(cam->controlWrites(),
              (Writes{{V4L2_CID_EXPOSURE_AUTO, 1}, {V4L2_CID_EXPOSURE_AUTO, 3},
                      {V4L2_CID_EXPOSURE_AUTO, 3}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}}));
}

// The return value says whether the camera answered the range query, and sup says whether the
// control can be used. A disabled control therefore gives 1 with sup 0, while a missing control or
// an unknown property gives 0.
TEST_F(ControlTest, RangeWithItsAutoValue) {
    long sup = -1, mn = 0, mx = 0, step = 0, def = 0, au = -1;
    ASSERT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_BRIGHTNESS, sup, mn, mx, step, def, au), 1);
    EXPECT_EQ(sup, 1);
    EXPECT_EQ(mn, -64);
    EXPECT_EQ(mx, 64);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(def, 0);
    EXPECT_EQ(au, 0);  // no auto control on this camera

    ASSERT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_GAMMA, sup, mn, mx, step, def, au), 1);
    EXPECT_EQ(sup, 0);  // disabled

    // Exposure: manual reads as 0, aperture priority as 1.
    ASSERT_EQ(V4l2Driver::setPUCTValue(dev, PUCT_EXPOSURE, 200, 0), 1);
    ASSERT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_EXPOSURE, sup, mn, mx, step, def, au), 1);
    EXPECT_EQ(au, 0);
    ASSERT_EQ(V4l2Driver::setPUCTValue(dev, PUCT_EXPOSURE, 0, 1), 1);
    ASSERT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_EXPOSURE, sup, mn, mx, step, def, au), 1);
    EXPECT_EQ(au, 1);

    // sup is set to 7 so that a write by a failing call would show. Iris is missing on this camera
    // and 40 is no property at all.
    sup = 7;
    EXPECT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_IRIS, sup, mn, mx, step, def, au), 0);
    EXPECT_EQ(V4l2Driver::getPUCTRange(dev, static_cast<PUCTPropert>(40), sup, mn, mx, step, def,
                                       au),
              0);
    EXPECT_EQ(sup, 7);
}

// Reads the simulated camera's starting values before anything is written. The exposure mode goes
// through the reverse of the translation used for setting: a stored 3 comes back as autoFlag 1.
TEST_F(ControlTest, ValueAndAutoFlag) {
    long value = -1, autoFlag = -1;
    ASSERT_EQ(V4l2Driver::getPUCTValue(dev, PUCT_WHITE_BALANCE, value, autoFlag), 1);
    EXPECT_EQ(value, 4600);
    EXPECT_EQ(autoFlag, 1);
    ASSERT_EQ(V4l2Driver::getPUCTValue(dev, PUCT_EXPOSURE, value, autoFlag), 1);
    EXPECT_EQ(value, 156);
    EXPECT_EQ(autoFlag, 1);  // the camera starts in aperture priority (3)

    // Contrast has no auto control, so the failing read is that of the value itself. The call must
    // return 0 and leave both outputs at -5 instead of filling in one of them.
    cam->failIoctl(VIDIOC_G_CTRL, EIO);
    value = autoFlag = -5;
    EXPECT_EQ(V4l2Driver::getPUCTValue(dev, PUCT_CONTRAST, value, autoFlag), 0);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(autoFlag, -5);
    // The auto control cannot be read: reported as 0.
    long sup, mn, mx, step, def, au = -1;
    cam->failIoctl(VIDIOC_G_CTRL, EIO);
    ASSERT_EQ(V4l2Driver::getPUCTRange(dev, PUCT_FOCUS, sup, mn, mx, step, def, au), 1);
    EXPECT_EQ(au, 0);
}

// Each case lists the exact writes in order. For a manual value with an auto control, the auto
// mode is switched off first and the value follows, since a camera may refuse a value while its
// automatic mode is running. With the auto flag at 1 the value is not written at all.
TEST_F(ControlTest, SettingValuesAndAutoModes) {
    struct Case {
        PUCTPropert p;
        long value, autoFlag;
        int result;
        Writes writes;
    };
    // Here only a flag of 1 means auto: exposure with flag 2 is treated as manual and sends mode
    // 1, then 300. This differs from setV4l2CidAuto, where 5 still turns auto on. The wide
    // contrast value 0x100000020 keeps its low 32 bits, 0x20, so 32 is written.
    const Case cases[] = {
        {PUCT_EXPOSURE, 300, 2, 1, {{V4L2_CID_EXPOSURE_AUTO, 1}, {V4L2_CID_EXPOSURE_ABSOLUTE, 300}}},
        {PUCT_EXPOSURE, 300, 1, 1, {{V4L2_CID_EXPOSURE_AUTO, 3}}},
        {PUCT_WHITE_BALANCE, 5000, 0, 1,
         {{V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000}}},
        {PUCT_CONTRAST, 20, 0, 1, {{V4L2_CID_CONTRAST, 20}}},
        {PUCT_CONTRAST, 0x100000020L, 0, 1, {{V4L2_CID_CONTRAST, 32}}},  // cut to 32 bits
        {PUCT_CONTRAST, 20, 1, 0, {}},    // no auto mode
        {PUCT_BRIGHTNESS, 0, 1, 0, {}},   // auto control refused by the camera
        {PUCT_CONTRAST, 500, 0, 0, {}},   // out of range
        {PUCT_IRIS, 5, 0, 0, {}},         // control missing
        {static_cast<PUCTPropert>(30), 5, 0, 0, {}},
    };
    size_t before = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(V4l2Driver::setPUCTValue(dev, c.p, c.value, c.autoFlag), c.result);
        auto all = cam->controlWrites();
        // controlWrites returns the whole log since the camera was added, so each case compares
        // just the part after the previous log size. A refused case must compare equal to an empty
        // list.
        EXPECT_EQ(Writes(all.begin() + static_cast<long>(before), all.end()), c.writes);
        before = all.size();
    }
    // setPUCTValue opens the node itself, so it must close it on the failing paths as well as on
    // success.
    EXPECT_EQ(sim.openDescriptors(), 0);
}

// The driver accepts 0 to 3 and rejects the rest by itself. A 3 passes that check and reaches the
// camera, which refuses it here, so both kinds of refusal end in 0. A failed read leaves the
// output at -1.
TEST_F(ControlTest, PowerLineFrequency) {
    long f = -1;
    ASSERT_EQ(V4l2Driver::getFrequency(dev, f), 1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(V4l2Driver::setFrequency(dev, 2), 1);
    ASSERT_EQ(V4l2Driver::getFrequency(dev, f), 1);
    EXPECT_EQ(f, 2);
    int opens = cam->opens();
    EXPECT_EQ(V4l2Driver::setFrequency(dev, 4), 0);
    EXPECT_EQ(V4l2Driver::setFrequency(dev, -1), 0);
    EXPECT_EQ(cam->opens(), opens);              // refused before the node is opened
    EXPECT_EQ(V4l2Driver::setFrequency(dev, 3), 0);  // this camera has no auto mode
    cam->failIoctl(VIDIOC_G_CTRL, EIO);
    f = -1;
    EXPECT_EQ(V4l2Driver::getFrequency(dev, f), 0);
    EXPECT_EQ(f, -1);
}

// The return value tells whether the question could be answered, and supported carries the answer.
// When the stream parameters cannot be read, the call returns 0 and supported keeps its 7, so a
// caller must check the result first.
TEST_F(ControlTest, StillPinProbeWritesItsAnswer) {
    long supported = 7;
    ASSERT_EQ(V4l2Driver::isSupportStillPin(dev, supported), 1);
    EXPECT_EQ(supported, 0);
    cam->failIoctl(VIDIOC_G_PARM, EIO);
    supported = 7;
    EXPECT_EQ(V4l2Driver::isSupportStillPin(dev, supported), 0);
    EXPECT_EQ(supported, 7);

    auto cfg = zvsim::defaultCameraConfig();
    cfg.highQualityMode = true;
    auto still = sim.addCamera(cfg);
    // A CameraDevice with nothing but its path filled in is enough for this call; the second
    // camera is not in devices.
    CameraDevice other;
    other.path = still->capturePath();
    ASSERT_EQ(V4l2Driver::isSupportStillPin(&other, supported), 1);
    EXPECT_EQ(supported, 1);
}

// Runs the same two failures through six driver calls: a null device, and a node whose open is
// refused. Both must give 0 without touching the outputs or the camera.
TEST_F(ControlTest, NullDeviceAndUnopenableNode) {
    long a = 5, b = 5, c = 5, d = 5, e = 5, f = 5;
    const std::vector<std::function<int(CameraDevice*)>> ops = {
        [&](CameraDevice* x) { return V4l2Driver::getPUCTRange(x, PUCT_CONTRAST, a, b, c, d, e, f); },
        [&](CameraDevice* x) { return V4l2Driver::getPUCTValue(x, PUCT_CONTRAST, a, b); },
        [&](CameraDevice* x) { return V4l2Driver::setPUCTValue(x, PUCT_CONTRAST, 3, 0); },
        [&](CameraDevice* x) { return V4l2Driver::getFrequency(x, a); },
        [&](CameraDevice* x) { return V4l2Driver::setFrequency(x, 1); },
        [&](CameraDevice* x) { return V4l2Driver::isSupportStillPin(x, a); },
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i](nullptr), 0);
        // Armed again for each operation and after the null call, so that the refused open meets
        // the call with the real device.
        cam->denyOpens(1);
        EXPECT_EQ(ops[i](dev), 0);
    }
    // Six outputs of 5 add up to 30, so one sum covers them all.
    EXPECT_EQ(a + b + c + d + e + f, 30);
    EXPECT_TRUE(cam->controlWrites().empty());
}

// ---- camera layer ----------------------------------------------------------------

TEST(CameraControlsIds, CheckDevId) {
    // checkDevId turns an index into a device pointer. An empty list, a null entry, an index equal
    // to the size and a negative index must all give nullptr, so callers need just one null test.
    std::vector<CameraDevice*> list;
    EXPECT_EQ(CameraControls::checkDevId(list, 0, "op"), nullptr);
    CameraDevice d;
    list = {&d, nullptr};
    EXPECT_EQ(CameraControls::checkDevId(list, 0, "op"), &d);
    EXPECT_EQ(CameraControls::checkDevId(list, 1, "op"), nullptr);
    EXPECT_EQ(CameraControls::checkDevId(list, 2, "op"), nullptr);
    EXPECT_EQ(CameraControls::checkDevId(list, -1, "op"), nullptr);
    // The public operations apply the same check: with two entries, id 5 returns 0 and leaves f at
    // 9.
    CameraControls controls(list);
    long f = 9;
    EXPECT_EQ(controls.getFrequency(5, f), 0);
    EXPECT_EQ(f, 9);
    EXPECT_EQ(controls.setSvct(0, 1), 0);
}

// Fixture for CameraControls on top of the driver. A test calls addCamera with the ids it needs,
// since these decide which vendor controller is created, then works through controls with device
// id 0 and checks the requests that arrived at cam.
class LayerTest : public SimTest {
protected:
    // One camera of the given ids with its controller as the layer makes it.
    void addCamera(uint16_t vid, uint16_t pid) {
        auto cfg = zvsim::defaultCameraConfig();
        cfg.vid = vid;
        cfg.pid = pid;
        cam = sim.addCamera(cfg);
        ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
        CameraDevice* d = devices[0];
        // Create needs the ids and path that readBaseInfo has just found, so it comes last. It
        // gives null for ids without a vendor controller, which means TearDown passes null to
        // Release in those tests.
        d->xuCtrl = IXuCtrl::Create(static_cast<int>(d->vid), static_cast<int>(d->pid), d->path);
    }
    void TearDown() override {
        for (auto* d : devices) IXuCtrl::Release(d->xuCtrl);
        SimTest::TearDown();
    }
    // Returns the vendor requests logged since the previous call and moves the mark forward.
    // Calling it and dropping the result skips the traffic so far, such as the probing done while
    // the controller was created.
    std::vector<zvsim::SimXuRequest> newRequests() {
        auto all = cam->xuRequests();
        std::vector<zvsim::SimXuRequest> out(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return out;
    }
    std::shared_ptr<zvsim::SimCamera> cam;
    // Built while devices is still empty. The tests use it after addCamera has filled the list, so
    // CameraControls has to work on the list itself and not on a copy.
    CameraControls controls{devices};
    size_t seen = 0;
};

// These ids have no vendor controller, which shows that the standard V4L2 operations do not depend
// on one. The layer must also keep the driver's rules: frequency 4 is refused without opening the
// node, and id 1 fails because the list holds one camera.
TEST_F(LayerTest, V4l2ControlsAreForwarded) {
    addCamera(0x2E5A, 0x2021);
    long v = 0, a = 0;
    EXPECT_EQ(controls.setPuCtValue(0, PUCT_ZOOM, 200, 0), 1);
    ASSERT_EQ(controls.getPuCtValue(0, PUCT_ZOOM, v, a), 1);
    EXPECT_EQ(v, 200);
    long s, mn, mx, st, def, au;
    ASSERT_EQ(controls.getPuCtRange(0, PUCT_ZOOM, s, mn, mx, st, def, au), 1);
    EXPECT_EQ(mx, 500);
    EXPECT_EQ(controls.setFrequency(0, 0), 1);
    ASSERT_EQ(controls.getFrequency(0, v), 1);
    EXPECT_EQ(v, 0);
    int opens = cam->opens();
    EXPECT_EQ(controls.setFrequency(0, 4), 0);
    EXPECT_EQ(cam->opens(), opens);
    v = 3;
    EXPECT_EQ(controls.isSupportStillPin(0, v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(controls.setPuCtValue(1, PUCT_ZOOM, 200, 0), 0);
}

TEST_F(LayerTest, CameraWithoutControllerFailsEveryVendorControl) {
    addCamera(0x2E5A, 0x2021);
    ASSERT_EQ(devices[0]->xuCtrl, nullptr);
    long on = 4, supported = 4;
    char sn[64] = "keep";
    // Support questions behave differently from getters when they fail: they return 0 but still
    // set supported to 0, so a caller that ignores the result reads "not supported". getMirror and
    // getSn leave their outputs as they were, which the checks at the end confirm.
    EXPECT_EQ(controls.isXuSupport(0, XU_PROPERTY_RESERVED_3, supported), 0);
    EXPECT_EQ(supported, 0);
    supported = 4;
    EXPECT_EQ(controls.isSupportDfu(0, supported), 0);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(controls.setDfuMode(0), 0);
    EXPECT_EQ(controls.setFlip(0, 1), 0);
    EXPECT_EQ(controls.getMirror(0, on), 0);
    EXPECT_EQ(controls.getSn(0, sn), 0);
    EXPECT_EQ(controls.getSn(0, nullptr), 0);
    EXPECT_EQ(controls.forceIFrame(0), 0);
    EXPECT_EQ(on, 4);
    EXPECT_STREQ(sn, "keep");
}

TEST_F(LayerTest, CapabilityQuestionsOfAnRV1126Camera) {
    addCamera(0x2E5A, 0xE861);  // no probe answers: the first variant's controller
    const struct {
        int property;
        long supported;
    } rows[] = {{XU_PROPERTY_BPS, 1},          {XU_PROPERTY_GOP, 1},
                {XU_PROPERTY_FORCE_I_FRAME, 1}, {XU_PROPERTY_RESERVED_3, 0},
                {XU_PROPERTY_FPS, 1},          {XU_PROPERTY_MIRROR, 1},
                {XU_PROPERTY_SN, 1},           {XU_PROPERTY_FW_VERSION, 1},
                {XU_PROPERTY_FW_UPDATE, 0},    {XU_PROPERTY_LED, 0},
                {XU_PROPERTY_FACE_TRACKING, 1}, {XU_PROPERTY_SOUND_TRACKING, 1},
                {XU_PROPERTY_ROTATION, 0},     {XU_PROPERTY_RESERVED_13, 0},
                {99, 0}};
    // Each question returns 1 because a controller exists to answer it, even for the unknown
    // property 99; the answer itself is in supported. With the invalid id 3 further down, the call
    // returns 0 and supported is cleared too.
    for (const auto& r : rows) {
        long supported = 5;
        EXPECT_EQ(controls.isXuSupport(0, static_cast<XUPROPERTY>(r.property), supported), 1);
        EXPECT_EQ(supported, r.supported) << r.property;
    }
    long supported = 5;
    EXPECT_EQ(controls.isXuSupport(3, XU_PROPERTY_BPS, supported), 0);
    EXPECT_EQ(supported, 0);
}

TEST_F(LayerTest, VendorControlsOfAnRV1126Camera) {
    addCamera(0x2E5A, 0xE861);
    const int unit = 6;  // the first variant's unit
    // Drops the requests made while the controller was created, so that each later call sees its
    // own traffic.
    newRequests();
    struct Case {
        const char* name;
        std::function<long()> op;
        int selector;
        Bytes sent;
    };
    // Selector 12 holds mirror in bit 0 and flip in bit 1. From 0x05, setFlip(7) keeps the mirror
    // bit, sets the flip bit and drops bit 2, giving 0x03; setMirror(0) then clears bit 0, giving
    // 0x02. The cases therefore depend on their order.
    cam->setXuValue(unit, 12, {0x05});
    cam->setXuValue(unit, 31, {0});
    cam->setXuValue(unit, 32, {0});
    // Tracking bytes carry the state in bit 0 with bit 1 set as well, so on is 3 and off is 2. The
    // bit rate 4000000 is 0x003D0900 and travels low byte first in the last four bytes: 00 09 3D
    // 00. forceIFrame shares selector 13 with setGop and sends zeros there.
    const Case sets[] = {
        {"setFlip", [&] { return controls.setFlip(0, 7); }, 12, {0x03}},
        {"setMirror", [&] { return controls.setMirror(0, 0); }, 12, {0x02}},
        {"setFaceTracking", [&] { return controls.setFaceTracking(0, 1); }, 31, {3}},
        {"setSoundTracking", [&] { return controls.setSoundTracking(0, 0); }, 32, {2}},
        {"forceIFrame", [&] { return controls.forceIFrame(0); }, 13, {0, 0, 0}},
        {"setBps", [&] { return controls.setBps(0, 4000000); }, 15, {0, 0, 0, 0, 0, 0x09, 0x3D, 0}},
        {"setGop", [&] { return controls.setGop(0, 60); }, 13, {0, 60, 0}},
        {"setFps", [&] { return controls.setFps(0, 25); }, 17, {0, 25}},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(), 1);
        // A setter may read the current value before it writes, so only the last request is
        // compared.
        auto reqs = newRequests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().query, UVC_SET_CUR);
        EXPECT_EQ(reqs.back().selector, c.selector);
        EXPECT_EQ(reqs.back().data, c.sent);
    }

    long on = 9;
    ASSERT_EQ(controls.getFlip(0, on), 1);  // byte is now 0x02
    EXPECT_EQ(on, 1);
    ASSERT_EQ(controls.getMirror(0, on), 1);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(controls.getFaceTracking(0, on), 1);
    EXPECT_EQ(on, 1);
    // With the read failing, getFlip leaves its output alone. setFlip fails as well, because it
    // needs the current byte to keep the mirror bit.
    cam->failXu(unit, 12, UVC_GET_CUR, EIO);
    on = 9;
    EXPECT_EQ(controls.getFlip(0, on), 0);
    EXPECT_EQ(on, 9);
    EXPECT_EQ(controls.setFlip(0, 1), 0);

    // Unsupported by this chip: nothing is sent.
    newRequests();
    EXPECT_EQ(controls.setLed(0, 1, 1), 0);
    EXPECT_EQ(controls.setRotation(0, 90), 0);
    long supported = 3;
    EXPECT_EQ(controls.isSupportDfu(0, supported), 1);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(controls.setDfuMode(0), 1);
    EXPECT_TRUE(newRequests().empty());
    EXPECT_EQ(controls.setSvct(0, 1), 0);
}

TEST_F(LayerTest, SerialNumberAndVersionTexts) {
    addCamera(0x2E5A, 0xE861);
    char sn[64];
    std::memset(sn, 'z', sizeof sn);
    // The 32 bytes fill the field and the buffer is full of 'z', so the text compares equal only
    // if getSn adds the terminator itself. The caller's buffer must have room for 33 characters.
    cam->setXuValue(6, 28, Bytes(32, 'S'));  // full field, no terminator
    ASSERT_EQ(controls.getSn(0, sn), 1);
    EXPECT_EQ(std::string(sn), std::string(32, 'S'));
    EXPECT_EQ(controls.getSn(0, nullptr), 0);

    char version[22];
    std::memset(version, 'z', sizeof version);
    // The text starts with bytes 4 and 5 as one number, high byte first: 1, 0 is 256. Bytes 6 and
    // 7 follow, then bytes 1 to 3, which gives 256.5.6.1.2.3. Byte 0 does not appear.
    cam->setXuValue(6, 26, {0, 1, 2, 3, 1, 0, 5, 6});
    ASSERT_EQ(controls.getFWVersion(0, version), 1);
    EXPECT_STREQ(version, "256.5.6.1.2.3");
    EXPECT_EQ(controls.getFWVersion(0, nullptr), 0);
    cam->failXu(6, 26, UVC_GET_CUR, EIO);
    std::memset(version, 'z', sizeof version);
    EXPECT_EQ(controls.getFWVersion(0, version), 0);
    EXPECT_EQ(version[0], 'z');
}

// This controller supports the switch to DFU mode and refuses the other vendor controls tried here
// without sending anything. The switch takes two requests, and the second one must carry the two
// bytes 1, 0.
TEST_F(LayerTest, DfuSwitchOfAnMC5932GCamera) {
    addCamera(0x2E5A, 0xE932);
    cam->setXuValue(5, 2, {0, 0});
    long supported = 0;
    ASSERT_EQ(controls.isSupportDfu(0, supported), 1);
    EXPECT_EQ(supported, 1);
    newRequests();
    EXPECT_EQ(controls.setDfuMode(0), 1);
    auto reqs = newRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].data, (Bytes{1, 0}));
    // Every other vendor control is unsupported.
    long on = 0;
    EXPECT_EQ(controls.setFlip(0, 1), 0);
    EXPECT_EQ(controls.getFaceTracking(0, on), 0);
    EXPECT_TRUE(newRequests().empty());
}

}  // namespace
