// Camera chip commands against the simulated camera's extension unit.
#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "7618/ficUsbCtrl/FicUsbCtrl.h"
#include "DevChipHelper.h"
#include "camera_seam.h"
#include "sim/simcamera.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets its own simulated platform holding one camera. Chip commands take either path,
// which they open themselves, or a descriptor from openFd.
class ChipAccess : public testing::Test {
protected:
    void SetUp() override {
        cam = sim.addCamera();
        sim.install();
        path = cam->capturePath();
    }
    void TearDown() override {
        // The count is taken before the seam goes away, so a test that calls openFd must hand the
        // descriptor to closeFd first.
        EXPECT_EQ(sim.openDescriptors(), 0);  // every path closes its node
        // The seam is global while sim dies with the fixture, so it is detached here, before sim
        // is destroyed.
        setCameraSeam(nullptr);
    }
    // Keeps only the SET_CUR requests of one control, in the order sent, so sizes count commands
    // and not reads. The log grows over the whole test: later checks index past the earlier
    // requests.
    std::vector<zvsim::SimXuRequest> sets(int unit, int selector) const {
        std::vector<zvsim::SimXuRequest> out;
        for (const auto& r : cam->xuRequests())
            if (r.unit == unit && r.selector == selector && r.query == UVC_SET_CUR) out.push_back(r);
        return out;
    }
    int openFd() {
        // Opening goes through the seam, as the descriptor belongs to the simulation and not to
        // the system. Mode 2 is O_RDWR on Linux.
        const CameraSeam& s = cameraSeam();
        return s.open(s.ctx, path.c_str(), 2);
    }
    void closeFd(int fd) {
        const CameraSeam& s = cameraSeam();
        s.close(s.ctx, fd);
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::string path;
    CDevChipHelper chip;
};

// A 7618 parameter reply: a string descriptor in a control of len bytes.
Bytes descriptor(const std::u16string& text, int len, uint8_t type = 3, int extraLength = 0) {
    Bytes b(len, 0);
    // bLength counts the two header bytes and two per UTF-16 unit: "AB" gives 6. extraLength
    // falsifies it without changing the text, so 1 makes that 7. The text must fit, 2 + 2 * size
    // <= len.
    b[0] = static_cast<uint8_t>(2 + 2 * text.size() + extraLength);
    b[1] = type;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-16 units go low byte first: 0x20AC is stored as AC 20.
        b[2 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        b[3 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    return b;
}

TEST(ChipChecks, CheckByteAndUtf8) {
    // The same 11 bytes open the packet that IspWriteAndRead expects for register 2, value 1,
    // where 0xBF follows as the twelfth byte.
    const FIC_U8 pkt[] = {0x26, 0x16, 0, 0, 0, 2, 0x01, 0, 0, 0, 1};
    EXPECT_EQ(FIC_Calc_Crc8(pkt, sizeof pkt), 0xBF);
    EXPECT_EQ(FIC_Calc_Crc8(nullptr, 0), 0xFF);

    struct Case { unsigned cp; int n; };
    // The last two values lie beyond Unicode but still get the five and six byte forms. They fit
    // because wchar_t has 32 bits on Linux.
    for (Case c : {Case{0x41, 1}, Case{0x7FF, 2}, Case{0x20AC, 3}, Case{0x1F600, 4}, Case{0x3FFFFFF, 5},
                   Case{0x7FFFFFFF, 6}}) {
        char out[6];
        EXPECT_EQ(unicode_to_utf8(static_cast<wchar_t>(c.cp), out, 6), c.n) << std::hex << c.cp;
        // With one byte too few the result is 0, not a partial sequence.
        EXPECT_EQ(unicode_to_utf8(static_cast<wchar_t>(c.cp), out, c.n - 1), 0);
    }
    char e[4];
    ASSERT_EQ(unicode_to_utf8(0x20AC, e, 4), 3);
    EXPECT_EQ(std::string(e, 3), "\xE2\x82\xAC");

    // Only whole characters that fit with the terminator; the length written.
    const FIC_U16 s[] = {'a', 0x20AC, 'b', 0};
    char buf[8];
    EXPECT_EQ(FIC_Str_Unicode2Utf8(buf, 8, s), 5);
    EXPECT_STREQ(buf, "a\xE2\x82\xAC" "b");
    // After 'a' three bytes are left. The euro sign would fill them all and leave no room for the
    // terminator, so the text stops there.
    EXPECT_EQ(FIC_Str_Unicode2Utf8(buf, 4, s), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(FIC_Str_Unicode2Utf8(buf, 0, s), 0);
}

TEST_F(ChipAccess, V7618SerialNumber) {
    cam->setXuValue(2, 9, Bytes(64, 0));  // the control's length
    cam->queueXuReply(2, 9, descriptor(u"SN-0042", 64));
    char sn[128];
    // Filled with 'x' so that the comparison below passes only if the call writes its own
    // terminator.
    std::memset(sn, 'x', sizeof sn);
    ASSERT_EQ(chip.DeviceV7618SNGet(path.c_str(), sn), 0);
    EXPECT_STREQ(sn, "SN-0042");
    auto req = sets(2, 9);
    ASSERT_EQ(req.size(), 1u);
    // The request is as long as the control, 64 bytes, with the parameter number in its second
    // byte.
    ASSERT_EQ(req[0].data.size(), 64u);
    EXPECT_EQ(req[0].data[0], 0xFE);
    EXPECT_EQ(req[0].data[1], CHIP_PARAMS_USB_STR_SN);
}

TEST_F(ChipAccess, StringDescriptorChecks) {
    struct Case { Bytes reply; int expect; };
    // Malformed descriptors give -3, apart from the -1 of a failed exchange below. In the good
    // last row bLength 6 leaves four text bytes, two units, and the result is the two UTF-8 bytes
    // written, without the terminator.
    std::vector<Case> cases = {
        {descriptor(u"AB", 16, 3, 1), -3},   // odd length
        {descriptor(u"AB", 16, 4), -3},      // not a string descriptor
        {descriptor(u"ABCDEFG", 16), -3},    // bLength 16 not below L
        {descriptor(u"", 16, 3, -2), -3},    // bLength 0
        {descriptor(u"AB", 16), 2},
    };
    for (const Case& c : cases) {
        cam->setXuValue(2, 9, Bytes(16, 0));
        cam->queueXuReply(2, 9, c.reply);
        int fd = openFd();
        char out[32];
        EXPECT_EQ(FIC_Camera_GetUsbString(fd, 2, CHIP_PARAMS_USB_STR_SN, out, sizeof out), c.expect);
        closeFd(fd);
    }
    // A serial number longer than the buffer: cut at a whole character.
    cam->setXuValue(2, 9, Bytes(64, 0));
    // As UTF-8 this needs 6 + 3 bytes and a terminator, 10 in all. In 8 bytes the euro sign is
    // dropped whole and 6 is returned.
    cam->queueXuReply(2, 9, descriptor(u"abcdef\u20AC", 64));
    int fd = openFd();
    char small[8];
    EXPECT_EQ(FIC_Camera_GetUsbSerialNumberStr(fd, 2, small, sizeof small), 6);
    EXPECT_STREQ(small, "abcdef");
    // Failed length query and a failed exchange.
    cam->failXu(2, 9, UVC_GET_CUR, 5);
    EXPECT_EQ(FIC_Camera_GetUsbSerialNumberStr(fd, 2, small, sizeof small), -1);
    EXPECT_EQ(FIC_Camera_GetUsbSerialNumberStr(fd, 7, small, sizeof small), -1);  // no such control
    EXPECT_EQ(FIC_Camera_GetUsbSerialNumberStr(-1, 2, small, sizeof small), -1);
    closeFd(fd);
}

TEST_F(ChipAccess, NumericParametersAndChipId) {
    int fd = openFd();
    cam->setXuValue(2, 9, Bytes(8, 0));
    // These two bytes are not the id itself: the call translates them to 0x7618.
    cam->queueXuReply(2, 9, Bytes{0xFE, 0x0C});
    EXPECT_EQ(FIC_Camera_GetChipId(fd, 2), 0x7618);
    // Numbers arrive low byte first, so 78 56 34 12 reads as 0x12345678.
    cam->queueXuReply(2, 9, Bytes{0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(FIC_Camera_GetSoftwareVersion(fd, 2), 0x12345678);
    cam->setXuValue(2, 9, Bytes());  // zero length
    FIC_U16 v = 0;
    EXPECT_EQ(FIC_Camera_U16DatGet(fd, 2, CHIP_PARAMS_VID, &v), -1);
    closeFd(fd);
}

TEST_F(ChipAccess, IspWriteAndRead) {
    int fd = openFd();
    ASSERT_EQ(FIC_Camera_SetIspReg(fd, 2, 2, 1), 0);
    auto req = sets(2, 10);
    ASSERT_EQ(req.size(), 1u);
    // The register number ends at byte 5 and the value fills bytes 7 to 10, both high byte first.
    // Byte 11 is the check byte over the 11 before it.
    EXPECT_EQ(req[0].data, (Bytes{0x26, 0x16, 0, 0, 0, 2, 0x01, 0, 0, 0, 1, 0xBF}));

    // A reply starts with 0x27 where the request has 0x26, and repeats the register number. Its
    // check byte is filled in last, as it covers all the others.
    Bytes reply = {0x27, 0xA0, 0, 0, 0x12, 0x34, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0};
    reply[11] = FIC_Calc_Crc8(reply.data(), 11);
    cam->queueXuReply(2, 10, reply);
    FIC_U32 value = 0;
    ASSERT_EQ(FIC_Camera_GetIspReg(fd, 2, 0x1234, &value), 0);
    EXPECT_EQ(value, 0xDEADBEEFu);
    req = sets(2, 10);
    ASSERT_EQ(req.size(), 2u);
    Bytes expectReq = {0x26, 0xA0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0};
    expectReq[11] = FIC_Calc_Crc8(expectReq.data(), 11);
    EXPECT_EQ(req[1].data, expectReq);

    Bytes badTag = reply;
    badTag[0] = 0x26;
    // The check byte is made right again so that only the tag can cause the refusal. The next case
    // does the reverse: right tag, one check bit flipped.
    badTag[11] = FIC_Calc_Crc8(badTag.data(), 11);
    cam->queueXuReply(2, 10, badTag);
    EXPECT_EQ(FIC_Camera_GetIspReg(fd, 2, 0x1234, &value), -1);
    Bytes badCheck = reply;
    badCheck[11] ^= 1;
    cam->queueXuReply(2, 10, badCheck);
    EXPECT_EQ(FIC_Camera_GetIspReg(fd, 2, 0x1234, nullptr), -1);
    closeFd(fd);
}

TEST_F(ChipAccess, LampTable) {
    // Each pair is a register and its value, bytes 5 and 10 of the packet, in the order they must
    // be sent.
    struct Case { long index, model; std::vector<std::pair<uint8_t, uint8_t>> writes; };
    // For index 1 the register being switched off is written before the other is switched on, so
    // the two are not on together in between. Index 3 sends nothing and still returns 0.
    const Case cases[] = {
        {0, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {2, 1, {{2, 1}}},
        {2, 0, {{2, 0}}},
        {1, 0, {{1, 0}, {0, 0}}},
        {1, 1, {{0, 0}, {1, 1}}},
        {1, 2, {{1, 0}, {0, 1}}},
        {3, 1, {}},
    };
    // Length of the log before the current case; its own requests start at this index.
    size_t before = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(chip.SetDevice7618Light(path.c_str(), c.index, c.model), 0);
        auto req = sets(2, 10);
        ASSERT_EQ(req.size() - before, c.writes.size()) << c.index << "," << c.model;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const Bytes& d = req[before + i].data;
            EXPECT_EQ(d[5], c.writes[i].first);
            EXPECT_EQ(d[10], c.writes[i].second);
            EXPECT_EQ(d[11], FIC_Calc_Crc8(d.data(), 11));
        }
        before = req.size();
    }
    EXPECT_EQ(chip.SetDevice7618Light("/dev/video99", 0, 0), -1);
}

TEST_F(ChipAccess, FlashReads) {
    cam->setXuValue(3, 3, Bytes(11, 0));
    // Data follows three leading bytes, eight per reply: the first carries 1 to 8, the second 9 to
    // 16.
    for (int i = 0; i < 2; ++i)
        cam->queueXuReply(3, 3, Bytes{0, 0, 0, uint8_t(8 * i + 1), uint8_t(8 * i + 2), uint8_t(8 * i + 3),
                                      uint8_t(8 * i + 4), uint8_t(8 * i + 5), uint8_t(8 * i + 6),
                                      uint8_t(8 * i + 7), uint8_t(8 * i + 8)});
    char sn[16];
    ASSERT_EQ(chip.Device5259GetSN(path.c_str(), sn), 0);
    // The 16 bytes fill sn completely with no terminator, so they are compared one by one.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sn[i], i + 1);
    auto req = sets(3, 3);
    ASSERT_EQ(req.size(), 2u);
    // The address goes low byte first, 0xF020 and then 0xF028. The low four bits of the third byte
    // match the chunk length: 8 here, 2 for the clipped read below.
    EXPECT_EQ(req[0].data, (Bytes{0x20, 0xF0, 0x98, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(req[1].data, (Bytes{0x28, 0xF0, 0x98, 0, 0, 0, 0, 0, 0, 0, 0}));

    int fd = openFd();
    unsigned char out[5] = {};
    // From 0xFFFE only two bytes remain below 0x10000. The result is still 0, so it does not tell
    // the caller that fewer bytes came.
    ASSERT_EQ(chip.XU_SF_Read(fd, 0xFFFE, out, 5), 0);  // clipped to 2 bytes
    req = sets(3, 3);
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[2].data[0], 0xFE);
    EXPECT_EQ(req[2].data[1], 0xFF);
    EXPECT_EQ(req[2].data[2], 0x82);

    // Beyond the flash: refused, nothing sent.
    EXPECT_EQ(chip.XU_SF_Read(fd, 0x20000, out, 5), -1);
    EXPECT_EQ(chip.XU_SF_Read(fd, 0xFFFFFFF0u, out, 5), -1);
    EXPECT_EQ(sets(3, 3).size(), 3u);

    cam->failXu(3, 3, UVC_GET_CUR, 5);
    EXPECT_EQ(chip.XU_SF_Read(fd, 0x100, out, 5), -1);
    closeFd(fd);
    EXPECT_EQ(chip.Device5259GetSN("/dev/video99", sn), -1);
}

TEST_F(ChipAccess, V206SerialNumber) {
    cam->setXuValue(4, 24, Bytes(38, 0));
    // The serial number is read one character per exchange, each found at byte 6 of its reply.
    for (int i = 0; i < 16; ++i) {
        Bytes r(38, 0);
        r[6] = static_cast<uint8_t>('A' + i);
        cam->queueXuReply(4, 24, r);
    }
    char sn[16];
    ASSERT_EQ(chip.DeviceV206SNGet(path.c_str(), sn), 0);
    EXPECT_EQ(std::string(sn, 16), "ABCDEFGHIJKLMNOP");
    auto req = sets(4, 24);
    ASSERT_EQ(req.size(), 16u);
    // Bytes 1 to 4 hold the address 0x50020 low byte first, and byte 5 the length of one. The
    // sixteenth request has moved on to 0x2F, 0x20 + 15.
    EXPECT_EQ(req[0].data[0], 0x50);
    EXPECT_EQ(req[0].data[1], 0x20);
    EXPECT_EQ(req[0].data[2], 0x00);
    EXPECT_EQ(req[0].data[3], 0x05);
    EXPECT_EQ(req[0].data[4], 0x00);
    EXPECT_EQ(req[0].data[5], 1);
    EXPECT_EQ(req[15].data[1], 0x2F);

    // A byte of 0x80 or more ends the read.
    Bytes high(38, 0);
    high[6] = 0x90;
    cam->queueXuReply(4, 24, high);
    EXPECT_EQ(chip.DeviceV206SNGet(path.c_str(), sn), -3);
    cam->failXu(4, 24, UVC_SET_CUR, 5);
    int fd = openFd();
    EXPECT_EQ(chip.DeviceV206GetII2SN(fd, 0x50020), -1);
    closeFd(fd);
    EXPECT_EQ(chip.DeviceV206SNGet("/dev/video99", sn), -1);
}

TEST_F(ChipAccess, GpioSwitchThenAccess) {
    int fd = openFd();
    cam->setXuValue(4, 8, Bytes(11, 0));
    cam->queueXuReply(4, 8, Bytes{0x0F, 0x05, 0x0A});
    unsigned char en = 0, outv = 0, inv = 0;
    ASSERT_EQ(chip.XU_GPIO_Ctrl_Get(fd, &en, &outv, &inv), 0);
    EXPECT_EQ(en, 0x0F);
    EXPECT_EQ(outv, 0x05);
    EXPECT_EQ(inv, 0x0A);
    ASSERT_EQ(chip.XU_GPIO_Ctrl_Set(fd, 0x03, 0x01), 0);
    auto req = sets(4, 8);
    // Get sends one switch command and then reads; Set sends its own switch command and then the
    // data. That makes three requests, the last holding the enable and output bytes.
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[0].data[0], 0x9A);
    EXPECT_EQ(req[0].data[1], 0x01);
    EXPECT_EQ(req[1].data[0], 0x9A);
    EXPECT_EQ(req[2].data, (Bytes{0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // All SETs on this control now fail, so Set stops at the switch step, and the printed message
    // names that step.
    cam->failXu(4, 8, UVC_SET_CUR, EINVAL);
    testing::internal::CaptureStdout();
    EXPECT_EQ(chip.XU_GPIO_Ctrl_Set(fd, 1, 1), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("XU_GPIO_Ctrl_Set ==> Switch cmd"), std::string::npos);
    closeFd(fd);
}

TEST_F(ChipAccess, UpgradeHandshake) {
    int fd = openFd();
    cam->setXuValue(2, 2, Bytes(1, 0));
    // The device has to answer 0x87 with 0x78 before 0xC3 is sent. The 0x55 queued further down
    // makes the same check fail.
    cam->queueXuReply(2, 2, Bytes{0x78});
    cam->setXuValue(2, 3, Bytes(2, 0));
    cam->queueXuReply(2, 3, Bytes{0x01, 0x00});
    FIC_U16 ver = 0, size = 0;
    ASSERT_EQ(FIC_Device_Init(fd, 2, &ver, &size), 0);
    EXPECT_EQ(ver, 1);
    EXPECT_EQ(size, 32);  // no selector 6: the default
    EXPECT_EQ(sets(2, 1)[0].data, Bytes{0xAA});
    auto check = sets(2, 2);
    ASSERT_EQ(check.size(), 2u);
    EXPECT_EQ(check[0].data, Bytes{0x87});
    EXPECT_EQ(check[1].data, Bytes{0xC3});

    cam->queueXuReply(2, 2, Bytes{0x55});
    EXPECT_EQ(FIC_Upgrade_DeviceCheck(fd, 2), -1);

    // Chip id from the upgrade path: version 1, id 1, packet size 1024.
    cam->queueXuReply(2, 3, Bytes{1, 0});
    cam->queueXuReply(2, 3, Bytes{1, 0});
    // The bytes are all zero, so a packet size of 1024 can come only from the control's length.
    cam->setXuValue(2, 6, Bytes(1024, 0));
    EXPECT_EQ(Fic_ChipIdGet(fd, 2), 0x7639);
    closeFd(fd);
}

TEST_F(ChipAccess, CommandsOnOneCameraAreSerialised) {
    // Two threads read serial numbers at once; each read's steps stay together.
    cam->setXuValue(3, 3, Bytes(11, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            // Each thread has its own helper, so a lock kept inside one helper object would not
            // hold the steps together.
            CDevChipHelper h;
            char sn[16];
            for (int i = 0; i < 20; ++i) EXPECT_EQ(h.Device5259GetSN(path.c_str(), sn), 0);
        });
    for (auto& t : threads) t.join();
    auto log = cam->xuRequests();
    // SET, GET, SET, GET for the two chunks of one read, never interleaved.
    ASSERT_EQ(log.size(), 2u * 20 * 4);
    // A request from the other thread inside a group would shift the pattern, for example putting
    // 0x20 where 0x28 is due.
    for (size_t i = 0; i < log.size(); i += 4) {
        EXPECT_EQ(log[i].query, UVC_SET_CUR);
        EXPECT_EQ(log[i].data[0], 0x20);
        EXPECT_EQ(log[i + 2].query, UVC_SET_CUR);
        EXPECT_EQ(log[i + 2].data[0], 0x28);
    }
}

}  // namespace
