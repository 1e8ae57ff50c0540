// Files of register, sensor and flash dumps: the mode of a new file (0666
// less the umask), a replaced file's mode, and targets that may not be
// replaced.
#include <sys/stat.h>

#include "shared_folder.h"
#include "temp_dir.h"
#include "write_limit.h"
#include "xchip_fixture.h"

namespace {

class XChipDumpFiles : public XChipTest {
protected:
    void TearDown() override {
        USB.WaitForJob();
        USB.FileOperateCallBack(0, 0);
        XChipTest::TearDown();
    }
    USBCallBackInfo finished() {
        USB.WaitForJob();
        return UsbGetProgressInfo();
    }
    mode_t modeOf(const std::string& name) const { return zvtest::lstatOf(dir.file(name)).st_mode & 07777; }
    zvtest::TempDir dir;
};

TEST_F(XChipDumpFiles, NewDumpsTakeTheUmask) {
    chip->setReg8(0x20000000, 0x11);
    const mode_t mask = umask(022);
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("r.txt").c_str(), 0x20000000, 0x20000003));
    EXPECT_EQ(finished().progress, 100);
    ASSERT_TRUE(UsbSensorFastReadFile(dir.file("s.bin").c_str(), 0x6C, 0x20, 0x23, 0));
    EXPECT_EQ(finished().progress, 100);
    ASSERT_TRUE(UsbFlashFastReadFile(dir.file("f.bin").c_str(), 0x4000, 0x400F));
    EXPECT_EQ(finished().progress, 100);
    umask(mask);
    for (const char* name : {"r.txt", "s.bin", "f.bin"}) EXPECT_EQ(modeOf(name), 0644u) << name;
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"f.bin", "r.txt", "s.bin"}));
}

TEST_F(XChipDumpFiles, ReplacedDumpsKeepTheirModeAndReadOnlyOnesStay) {
    ASSERT_TRUE(zvtest::writeFile(dir.file("mine.txt"), "old"));
    ASSERT_EQ(chmod(dir.file("mine.txt").c_str(), 0640), 0);
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("mine.txt").c_str(), 0x20000000, 0x20000003));
    EXPECT_EQ(finished().progress, 100);
    EXPECT_EQ(modeOf("mine.txt"), 0640u);
    EXPECT_NE(zvtest::readFile(dir.file("mine.txt")), "old");

    ASSERT_TRUE(zvtest::writeFile(dir.file("ro.bin"), "old"));
    ASSERT_EQ(chmod(dir.file("ro.bin").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0666), 0);
    EXPECT_FALSE(UsbRegisterFastReadFile(dir.file("ro.bin").c_str(), 0x20000000, 0x20000003));
    EXPECT_FALSE(UsbSensorFastReadFile(dir.file("pipe.txt").c_str(), 0x6C, 0x20, 0x23, 0));
    EXPECT_FALSE(UsbFlashFastReadFile(dir.file("ro.bin").c_str(), 0x4000, 0x400F));
    EXPECT_EQ(zvtest::readFile(dir.file("ro.bin")), "old");
    EXPECT_EQ(modeOf("ro.bin"), 0444u);
    EXPECT_TRUE(S_ISFIFO(zvtest::lstatOf(dir.file("pipe.txt")).st_mode));
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"mine.txt", "pipe.txt", "ro.bin"}));
}

// What another user left in a shared folder, a link to a private file or a
// file of its own, is neither followed nor replaced by any dump.
TEST_F(XChipDumpFiles, OtherUsersLinksAndFilesInSharedFoldersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    chip->setReg8(0x20000000, 0x11);
    const std::function<bool(const std::string&)> dumps[] = {
        [](const std::string& p) { return UsbRegisterFastReadFile(p.c_str(), 0x20000000, 0x20000003); },
        [](const std::string& p) { return UsbSensorFastReadFile(p.c_str(), 0x6C, 0x20, 0x23, 0); },
        [](const std::string& p) { return UsbFlashFastReadFile(p.c_str(), 0x4000, 0x400F); },
    };
    for (const auto& dump : dumps) {
        zvtest::checkForeignTargetsRefused(
            [&](const std::string& p) { return dump(p) && finished().progress == 100; }, ".bin");
    }
}

}  // namespace
