// Finding the XChip camera among the video nodes, and its identity.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/videodev2.h>

#include "xchip_fixture.h"

namespace {

const char kSys[] = "/sys/class/video4linux/";

std::string sysfs(const std::string& node, const char* entry) {
    return std::string(kSys) + node + "/device/" + entry;
}

}  // namespace

TEST_F(XChipTest, DeviceInfoOfTheCaptureNode) {
    USBDeviceInfos info = UsbGetDviceInfo("/dev/video0");
    EXPECT_EQ(info.deviceName, "ZVSimulatedDocumentCamera");
    EXPECT_EQ(info.VID, "2E5A");
    EXPECT_EQ(info.PID, "2021");
    // One node stays open (the fixture's): the check closes its own.
    EXPECT_EQ(sim.openDescriptors(), 1);
}

TEST_F(XChipTest, DeviceInfoFollowsLinks) {
    zvsim::SimCameraConfig other = zvsim::defaultCameraConfig();
    other.vid = 0x1B3F;
    other.pid = 0x0C52;
    other.card = "Second Cam";
    auto second = sim.addCamera(other);
    ASSERT_EQ(second->capturePath(), "/dev/video2");
    sim.addLink("/dev/v4l/by-id/usb-second-video-index0", "/dev/v4l/by-path/second");
    sim.addLink("/dev/v4l/by-path/second", "/dev/video2");
    USBDeviceInfos info = UsbGetDviceInfo("/dev/v4l/by-id/usb-second-video-index0");
    EXPECT_EQ(info.deviceName, "SecondCam");
    EXPECT_EQ(info.VID, "1B3F");
    EXPECT_EQ(info.PID, "0C52");
    EXPECT_EQ(USB.resolveSymlink("/dev/v4l/by-path/second"), "/dev/video2");
    // A path that resolves nowhere comes back unchanged and fails the check.
    EXPECT_EQ(USB.resolveSymlink("/dev/missing"), "/dev/missing");
    info = UsbGetDviceInfo("/dev/missing");
    EXPECT_TRUE(info.deviceName.empty() && info.VID.empty() && info.PID.empty());
}

// The metadata node lists capture in capabilities but not in device_caps.
TEST_F(XChipTest, OnlyCaptureNodesPass) {
    EXPECT_EQ(USB.chekvideo("/dev/video0"), 1);
    EXPECT_EQ(USB.chekvideo("/dev/video1"), 0);
    USBDeviceInfos info = UsbGetDviceInfo("/dev/video1");
    EXPECT_TRUE(info.deviceName.empty() && info.VID.empty() && info.PID.empty());
    cam->failIoctl(VIDIOC_QUERYCAP, EIO);
    EXPECT_EQ(USB.chekvideo("/dev/video0"), 0);
    cam->denyOpens(1);
    EXPECT_EQ(USB.chekvideo("/dev/video0"), 0);
    EXPECT_EQ(USB.chekvideo(nullptr), 0);
    EXPECT_EQ(sim.openDescriptors(), 1);
}

TEST_F(XChipTest, SysfsTexts) {
    struct Case {
        const char* interface;
        const char* modalias;
        const char* name;
        const char* vid;
        const char* pid;
    };
    const Case cases[] = {
        {"two  words\n", "usb:v2E5Ap2021d0100\n", "twowords", "2E5A", "2021"},
        {"Cam\r\n", "usb:v2E5A\n", "Cam", "2E5A", "0000"},    // no 'p'
        {"A B\n", "usb:v2E5Ap20", "AB", "2E5A", "0000"},      // too short after 'p'
        {"", "", "Unknown", "0000", "0000"},                  // empty files
        {"first\nsecond\n", "xyz", "first", "0000", "0000"},  // only the first line
    };
    for (const Case& c : cases) {
        sim.setFile(sysfs("video0", "interface"), c.interface);
        sim.setFile(sysfs("video0", "modalias"), c.modalias);
        USBDeviceInfos info = UsbGetDviceInfo("/dev/video0");
        EXPECT_EQ(info.deviceName, c.name) << c.interface;
        EXPECT_EQ(info.VID, c.vid) << c.modalias;
        EXPECT_EQ(info.PID, c.pid) << c.modalias;
    }
    EXPECT_EQ(USB.readFile("/sys/class/video4linux/video7/device/interface"), "");
    EXPECT_EQ(USB.readFile(sysfs("video1", "modalias").c_str()),
              "usb:v2E5Ap2021d0100dcEFdsc02dp01ic0Eisc01ip00in00");
}

namespace {

// Makes "/dev/media0" a capture node: it opens the simulated /dev/video0.
struct MediaAliasSeam {
    CameraSeam inner;
    CameraSeam seam;
    static MediaAliasSeam* self(void* c) { return static_cast<MediaAliasSeam*>(c); }
    static const char* alias(const char* p) {
        return std::string(p) == "/dev/media0" ? "/dev/video0" : p;
    }
    explicit MediaAliasSeam(const CameraSeam& s) : inner(s), seam(s) {
        seam.ctx = this;
        seam.realpath = [](void* c, const char* p, char* r) -> char* {
            if (std::string(p) == "/dev/media0") return std::strcpy(r, p);
            return self(c)->inner.realpath(self(c)->inner.ctx, p, r);
        };
        seam.open = [](void* c, const char* p, int f) { return self(c)->inner.open(self(c)->inner.ctx, alias(p), f); };
        seam.close = [](void* c, int d) { return self(c)->inner.close(self(c)->inner.ctx, d); };
        seam.ioctl = [](void* c, int d, unsigned long r, void* a) {
            return self(c)->inner.ioctl(self(c)->inner.ctx, d, r, a);
        };
        seam.fopen = [](void* c, const char* p, const char* m) { return self(c)->inner.fopen(self(c)->inner.ctx, p, m); };
    }
};

}  // namespace

TEST_F(XChipTest, NodeNameMustStartWithVideo) {
    MediaAliasSeam alias(sim.seam());
    setCameraSeam(&alias.seam);
    EXPECT_EQ(USB.chekvideo("/dev/media0"), 1);
    USBDeviceInfos info = UsbGetDviceInfo("/dev/media0");
    EXPECT_TRUE(info.deviceName.empty() && info.VID.empty() && info.PID.empty());
    sim.install();
}

TEST_F(XChipTest, CameraIdentity) {
    USBXChipCameraInfo info;
    info.ManufacturerInfo = "left";
    info.VideoPruductInfo = "left";
    info.AudioPruductInfo = "left";
    info.PID = info.VID = 7;
    ASSERT_TRUE(GetXChipCameraInfo(info));
    EXPECT_EQ(info.SerialNumber, "ZV2021SIM0001");
    EXPECT_EQ(info.REV, 0x0102);
    EXPECT_EQ(info.ManufacturerInfo, "");
    EXPECT_EQ(info.VideoPruductInfo, "");
    EXPECT_EQ(info.AudioPruductInfo, "");
    EXPECT_EQ(info.PID, 0);
    EXPECT_EQ(info.VID, 0);

    // Length 10: four characters, the low bytes at +2, +4, +6 and +8.
    chip->setSerialNumber("ABCDEFG", 10);
    chip->setReg8(zvsim::SimXChip::kRevisionLow, 0xFE);
    chip->setReg8(zvsim::SimXChip::kRevisionHigh, 0x03);
    ASSERT_TRUE(GetXChipCameraInfo(info));
    EXPECT_EQ(info.SerialNumber, "ABCD");
    EXPECT_EQ(info.REV, 0x03FE);

    // A zero character ends the number; length 0 or 1 gives none.
    chip->setSerialNumber("AB", 10);
    chip->setReg8(zvsim::SimXChip::kSerialDescriptor + 6, 0);
    chip->setReg8(zvsim::SimXChip::kSerialDescriptor + 8, 'Z');
    ASSERT_TRUE(GetXChipCameraInfo(info));
    EXPECT_EQ(info.SerialNumber, "AB");
    for (int len : {0, 1}) {
        chip->setSerialNumber("XYZ", len);
        ASSERT_TRUE(GetXChipCameraInfo(info));
        EXPECT_EQ(info.SerialNumber, "") << len;
    }
}

TEST_F(XChipTest, CameraIdentityWithFailingReads) {
    USBXChipCameraInfo info;
    // Every reply of the revision reads is refused: zeros, still true.
    chip->patchReply(1, 1, 3, 0x00);
    chip->patchReply(1, 2, 3, 0x00);
    ASSERT_TRUE(GetXChipCameraInfo(info));
    EXPECT_EQ(info.REV, 0);
    EXPECT_EQ(info.SerialNumber, "ZV2021SIM0001");
    // The length read fails: no serial number.
    chip->patchReply(1, 3, 3, 0x00);
    ASSERT_TRUE(GetXChipCameraInfo(info));
    EXPECT_EQ(info.REV, 0x0102);
    EXPECT_EQ(info.SerialNumber, "");
    // No node: false.
    ASSERT_TRUE(UsbDestroyDevice());
    EXPECT_FALSE(GetXChipCameraInfo(info));
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
}

// The camera behind ZV_SIMULATED_CAMERA=1 carries the chip.
TEST(XChipEnvironment, SimulatedCameraCarriesTheChip) {
    zvsim::SimPlatform::environmentPlatform().install();
    ASSERT_TRUE(UsbInitDevice("/dev/video0"));
    u64 low = 0;
    EXPECT_TRUE(UsbRegisterRead8(zvsim::SimXChip::kRevisionLow, &low));
    EXPECT_EQ(low, 0x02u);
    USBDeviceInfos info = UsbGetDviceInfo("/dev/video0");
    EXPECT_EQ(info.VID, "2E5A");
    EXPECT_EQ(info.PID, "2021");
    EXPECT_TRUE(UsbDestroyDevice());
    setCameraSeam(nullptr);
}
