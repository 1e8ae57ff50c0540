// The flash settings block: firmware name, USB ids and serial number.
#include "xchip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Image = zvsim::SimSettingsImage;

// The serial number as the block holds it (descriptor length, characters).
std::string serialIn(const zvsim::SimXChip& chip, uint32_t settings) {
    const Bytes d = chip.flash(settings, Image::kRecords * 4);
    auto reg = [&](uint32_t k) { return d[Image::kSerialWrite + 8 + 4 * (k / 4) + (3 - k % 4)]; };
    std::string s;
    for (uint32_t i = 0; i < (reg(128) - 2u) / 2; ++i) s.push_back(static_cast<char>(reg(130 + 2 * i)));
    return s;
}

// Every CRC record of the block equals the CRC of the 256 bytes after its F6.
void expectCrcs(const zvsim::SimXChip& chip, uint32_t settings) {
    const Bytes d = chip.flash(settings, Image::kRecords * 4);
    for (size_t q = 3; q + 256 < d.size(); ++q) {
        if (d[q] != 0xF6 || d[q - 1] != 0xF5) continue;
        const uint16_t crc = xchip_crc_check16(0xFFFF, const_cast<uint8_t*>(d.data() + q + 1), 256);
        EXPECT_EQ(d[q - 3] | (d[q - 2] << 8), crc) << "record at " << q;
    }
}

uint16_t idIn(const zvsim::SimXChip& chip, uint32_t settings, uint8_t low) {
    const Bytes d = chip.flash(settings, Image::kRecords * 4);
    uint16_t v = 0;
    for (size_t i = 0; i + 3 < d.size(); i += 4) {
        if (d[i + 3] != 0x61) continue;
        if (d[i + 2] == low) v |= d[i];
        if (d[i + 2] == low + 1) v |= d[i] << 8;
    }
    return v;
}

}  // namespace

TEST(XChipCrc, KnownValues) {
    uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(xchip_crc_check16(0xFFFF, text, 9), 0x6F91);  // CRC-16/MCRF4XX
    EXPECT_EQ(xchip_crc_check16(0, text, 9), 0x2189);       // CRC-16/KERMIT
    EXPECT_EQ(xchip_crc_check16(0x1234, nullptr, 0), 0x1234);
}

TEST_F(XChipTest, FirmwareName) {
    chip->loadSettingsImage();
    std::string name = "old";
    ASSERT_TRUE(GetBinNameInfo(name));
    EXPECT_EQ(name, "ZV2021_SIM_FW_V1.0.0");
    Image long_;
    long_.binName = std::string(100, 'n') + std::string("\0x", 2);
    chip->loadSettingsImage(long_);
    ASSERT_TRUE(GetBinNameInfo(name));
    EXPECT_EQ(name.size(), 102u);  // exactly its length, zero bytes kept
    EXPECT_EQ(name, long_.binName);
    chip->setFlash(long_.names, Bytes(8, 0));
    EXPECT_EQ(USB.GetBinNameInfo(name).strError, "没有找到BinName");
    chip->setFlash(0x368, {0, 0});
    EXPECT_EQ(USB.GetBinNameInfo(name).strError, "地址错误");
}

TEST_F(XChipTest, SetIdsAndSerial) {
    chip->loadSettingsImage();
    char sn[] = "ABC";
    ASSERT_TRUE(USBSetDevInfo(sn, 3, 0x1234, 0xABCD));  // product id first
    EXPECT_EQ(idIn(*chip, 0x2000, 0xDE), 0x1234);
    EXPECT_EQ(idIn(*chip, 0x2000, 0xDC), 0xABCD);
    EXPECT_EQ(serialIn(*chip, 0x2000), "ABC");
    EXPECT_EQ(chip->flash(0x2000 + Image::kDescriptor, 1), Bytes{8});  // 2 + 2 x 3
    expectCrcs(*chip, 0x2000);
    EXPECT_EQ(chip->erases(), 1);  // the one sector of the block
}

TEST_F(XChipTest, UnchangedBlockWritesNothing) {
    chip->loadSettingsImage();
    const Bytes before = chip->flash(0, 0x10000);
    EXPECT_TRUE(USBSetDevInfo(nullptr, 5, 0, 0));
    char same[] = "ZV2021SIM0001";
    EXPECT_TRUE(USBSetDevInfo(same, 13, 0x2021, 0x2E5A));
    EXPECT_EQ(chip->erases(), 0);
    EXPECT_EQ(setCount(4), 0u);
    EXPECT_EQ(chip->flash(0, 0x10000), before);
}

TEST_F(XChipTest, SettingsBlockVariants) {
    // Vendor records before the product records: both are found.
    Image vendorFirst;
    vendorFirst.vendorFirst = true;
    chip->loadSettingsImage(vendorFirst);
    ASSERT_TRUE(USBSetDevInfo(nullptr, 1, 0x0102, 0x0304));
    EXPECT_EQ(idIn(*chip, 0x2000, 0xDE), 0x0102);
    EXPECT_EQ(idIn(*chip, 0x2000, 0xDC), 0x0304);
    expectCrcs(*chip, 0x2000);

    // The serial number where a sector ends: two sectors, both rewritten.
    chip->setFlash(0, Bytes(0x10000, 0xFF));
    Image atEnd;
    atEnd.settings = 0x2E50;  // the descriptor runs from 0x2FEB into the next sector
    chip->loadSettingsImage(atEnd);
    char sn[] = "SECTOR-END-0042";
    const int erases0 = chip->erases();
    ASSERT_TRUE(USBSetDevInfo(sn, 15, 0, 0));
    EXPECT_EQ(serialIn(*chip, 0x2E50), "SECTOR-END-0042");
    expectCrcs(*chip, 0x2E50);
    EXPECT_EQ(chip->erases() - erases0, 2);

    // No CRC record before the ids: refused, nothing written.
    chip->setFlash(0, Bytes(0x10000, 0xFF));
    Image noCrc;
    noCrc.idCrc = false;
    chip->loadSettingsImage(noCrc);
    const Bytes before = chip->flash(0, 0x10000);
    EXPECT_EQ(USB.USBSetDevInfo(nullptr, 1, 0x1111, 0x2222).strError, "未找到PIDVID_CRC信息位置");
    EXPECT_EQ(chip->flash(0, 0x10000), before);
}

TEST_F(XChipTest, SetDevInfoRefusals) {
    chip->loadSettingsImage();
    char sn[] = "0123456789ABCDEF";
    for (int len : {0, 16, -1}) EXPECT_EQ(USB.USBSetDevInfo(sn, len, 1, 1).strError, "长度参数有误") << len;
    EXPECT_EQ(USB.USBSetDevInfo(nullptr, 16, 0, 0).strError, "长度参数有误");
    char shortSn[] = "AB";
    EXPECT_EQ(USB.USBSetDevInfo(shortSn, 5, 0, 0).strError, "长度参数有误");  // fewer bytes than len
    // Ids or the serial area that are not there.
    chip->setFlash(0x2000 + Image::kIds, Bytes(16, 0));
    EXPECT_EQ(USB.USBSetDevInfo(nullptr, 1, 5, 5).strError, "未找到PIDVID信息位置");
    chip->setFlash(0x2000 + Image::kSerialWrite, Bytes(8, 0));
    EXPECT_EQ(USB.USBSetDevInfo(sn, 4, 0, 0).strError, "未找到SN信息位置");
    EXPECT_EQ(chip->erases(), 0);
    chip->setFlash(0x368, {0xFF, 0xFF});
    EXPECT_FALSE(USBSetDevInfo(sn, 4, 0, 0));
    chip->failQuery(5, UVC_GET_CUR, 1);
    chip->setFlash(0x368, {0x00, 0x04});
    EXPECT_EQ(USB.USBSetDevInfo(sn, 4, 0, 0).strError, "FlashReadMem失败");
}

TEST(XChipEnvironment, SimulatedCameraHasASettingsBlock) {
    zvsim::SimPlatform::environmentPlatform().install();
    ASSERT_TRUE(UsbInitDevice("/dev/video0"));
    std::string name;
    EXPECT_TRUE(GetBinNameInfo(name));
    EXPECT_EQ(name, "ZV2021_SIM_FW_V1.0.0");
    EXPECT_TRUE(USBSetDevInfo(nullptr, 1, 0, 0));
    EXPECT_TRUE(UsbDestroyDevice());
    setCameraSeam(nullptr);
}
