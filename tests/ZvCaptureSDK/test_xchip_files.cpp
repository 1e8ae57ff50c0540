// List files, the background file jobs and their progress record.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "temp_dir.h"
#include "xchip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A clock the test moves by hand.
struct ManualClock {
    Clock::time_point now = Clock::time_point(std::chrono::hours(1));
    void advanceMs(int ms) { now += std::chrono::milliseconds(ms); }
    XCUSB::Clock fn() {
        return [this] { return now; };
    }
};

}  // namespace

class XChipFiles : public XChipTest {
protected:
    void TearDown() override {
        USB.WaitForJob();
        USB.setClock(nullptr);
        USB.FileOperateCallBack(0, 0);
        XChipTest::TearDown();
    }
    // Runs a started job to its end and returns the record.
    USBCallBackInfo finished() {
        USB.WaitForJob();
        return UsbGetProgressInfo();
    }
    zvtest::TempDir dir;
};

TEST(XChipLines, Grammar) {
    struct Case {
        const char* line;
        bool ok;
        u64 addr, val;
    };
    const Case cases[] = {
        {"0x10,0x20", true, 0x10, 0x20},
        {"  0x60 ,0x7f // note", true, 0x60, 0x7F},
        {"fffd, 0x20\r", true, 0xFFFD, 0x20},
        {"0X1A,0Xb", true, 0x1A, 0xB},
        {"0x1,0x2,", true, 1, 2},  // an empty last field does not count
        {"ffffffffffffffff,0", true, ~0ull, 0},
        {"0x1,0x2,0x3", false, 0, 0},
        {"//0x1,0x2", false, 0, 0},
        {"", false, 0, 0},
        {"0x1", false, 0, 0},
        {"zz,0x1", false, 0, 0},
        {"0x,0x1", false, 0, 0},
        {"10000000000000000,1", false, 0, 0},  // beyond 64 bits
    };
    for (const Case& c : cases) {
        u64 a = 7, v = 7;
        EXPECT_EQ(USB.JudgeData(c.line, a, v), c.ok) << c.line;
        EXPECT_EQ(a, c.ok ? c.addr : 7) << c.line;
        EXPECT_EQ(v, c.ok ? c.val : 7) << c.line;
    }
}

TEST(XChipLines, FileKinds) {
    zvtest::TempDir dir;
    ASSERT_TRUE(zvtest::writeFile(dir.file("a.txt"), "// list\n0xfffd,0x20\n\n0x1,0x2,0x3\n0x10, 0x44\r\n"));
    ASSERT_TRUE(zvtest::writeFile(dir.file("a.bin"), std::string("\x01\xFF\x00\x7F", 4)));
    ASSERT_TRUE(zvtest::writeFile(dir.file("a.TXT"), "0x1,0x2\n"));
    std::vector<Addr2Val> v;
    ASSERT_EQ(USB.File2Vec(dir.file("a.txt").c_str(), v).nReturnData, 0);
    EXPECT_EQ(v, (std::vector<Addr2Val>{{0xFFFD, 0x20}, {0x10, 0x44}}));
    v.clear();
    ASSERT_EQ(USB.File2Vec(dir.file("a.bin").c_str(), v).nReturnData, 0);
    EXPECT_EQ(v, (std::vector<Addr2Val>{{0, 1}, {1, 0xFF}, {2, 0}, {3, 0x7F}}));
    EXPECT_EQ(USB.File2Vec(dir.file("a.TXT").c_str(), v).strError, "Unsupported file types");
    EXPECT_EQ(USB.File2Vec(dir.file("none.txt").c_str(), v).strError, "Open File Failed");
}

TEST_F(XChipFiles, ProgressRecord) {
    ManualClock clock;
    USB.setClock(clock.fn());
    USB.FileOperateCallBack(40, 0);
    EXPECT_EQ(UsbGetProgressInfo().progress, 40);
    USB.FileOperateCallBack(100, 0);
    clock.advanceMs(999);
    EXPECT_EQ(UsbGetProgressInfo().progress, 100);
    clock.advanceMs(1);
    EXPECT_EQ(UsbGetProgressInfo().progress, 0);
    // A later 100 is kept for its own second.
    USB.FileOperateCallBack(100, 0);
    clock.advanceMs(600);
    USB.FileOperateCallBack(100, 0);
    clock.advanceMs(600);
    EXPECT_EQ(UsbGetProgressInfo().progress, 100);
    clock.advanceMs(400);
    USBCallBackInfo info = UsbGetProgressInfo();
    EXPECT_EQ(info.progress, 0);
    EXPECT_EQ(info.result, 0);
    USB.FileOperateCallBack(150, 0);
    info = UsbGetProgressInfo();
    EXPECT_EQ(info.progress, 0);
    EXPECT_EQ(info.result, -1);
    USB.FileOperateCallBack(30, -3);
    EXPECT_EQ(UsbGetProgressInfo().result, -3);
}

TEST_F(XChipFiles, RegisterListLoadsInTheBackground) {
    std::string text = "0xfffd,0x20\n0xfffe,0x00\n";
    for (int i = 0; i < 300; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%04x, 0x%02x\n", 0x100 + 3 * i, i & 0xFF);
        text += line;
    }
    ASSERT_TRUE(zvtest::writeFile(dir.file("regs.txt"), text));
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("regs.txt").c_str()));
    USBCallBackInfo info = finished();
    EXPECT_EQ(info.progress, 100);
    EXPECT_EQ(info.result, 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(chip->reg8(0x20000100 + 3 * i), i & 0xFF);
    // Jobs that cannot start return false and leave the record alone.
    USB.FileOperateCallBack(20, 0);
    EXPECT_FALSE(UsbRegisterFastWriteFile(dir.file("missing.txt").c_str()));
    ASSERT_TRUE(zvtest::writeFile(dir.file("empty.txt"), "// nothing\n"));
    EXPECT_FALSE(UsbRegisterFastWriteFile(dir.file("empty.txt").c_str()));
    EXPECT_FALSE(UsbSensorFastWriteFile(dir.file("regs.TXT").c_str(), 0));
    EXPECT_FALSE(UsbRegisterFastReadFile(dir.file("dump.png").c_str(), 0x20000000, 0x20000010));
    EXPECT_FALSE(UsbRegisterFastReadFile((dir.path() + "/no/such/dump.txt").c_str(), 0x20000000, 0x20000010));
    EXPECT_EQ(UsbGetProgressInfo().progress, 20);
    // A failure inside the job shows in the record.
    chip->failQuery(7, UVC_SET_CUR, 2);
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("regs.txt").c_str()));
    info = finished();
    EXPECT_EQ(info.progress, 0);
    EXPECT_EQ(info.result, -1);
}

// A dump reloads into the same registers, also across a 64 KiB page.
// (Registers whose low half is 0xfffd or 0xfffe read as page markers when
// the list is loaded: the format cannot carry them.)
TEST_F(XChipFiles, RegisterDumpAcrossAPage) {
    for (uint32_t a = 0x2000FFFC; a <= 0x20010003; ++a) chip->setReg8(a, static_cast<uint8_t>(a * 3));
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("dump.bin").c_str(), 0x2000FFFC, 0x20010003));
    EXPECT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(dir.file("dump.bin")), std::string("\xf4\xf7\xfa\xfd\x00\x03\x06\x09", 8));
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("dump.txt").c_str(), 0x2000FFFC, 0x20010003));
    EXPECT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(dir.file("dump.txt")),
              "0xfffd, 0x20\n0xfffe, 0x00\n0xfffc, 0xf4\n0xfffd, 0xf7\n0xfffe, 0xfa\n0xffff, 0xfd\n"
              "0xfffd, 0x20\n0xfffe, 0x01\n0x0000, 0x00\n0x0001, 0x03\n0x0002, 0x06\n0x0003, 0x09\n");
    for (uint32_t a = 0x2000FFFC; a <= 0x20010003; ++a) chip->setReg8(a, 0x77);
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("dump.txt").c_str()));
    EXPECT_EQ(finished().progress, 100);
    for (uint32_t a : {0x2000FFFCu, 0x20010000u, 0x20010001u, 0x20010002u, 0x20010003u})
        EXPECT_EQ(chip->reg8(a), static_cast<uint8_t>(a * 3)) << std::hex << a;
}

TEST_F(XChipFiles, SensorDumpsReload) {
    struct Case {
        int option;
        const char* marker;
        u64 mask;
    };
    for (Case c : {Case{0, "0xfffe, 0x00", 0xFF}, Case{1, "0xfffe, 0x03", 0xFF}, Case{2, "0xfffe, 0x04", 0xFFFF}}) {
        const u64 base = c.option == 0 ? 0x20 : 0x3010;
        for (u64 i = 0; i < 8; ++i) chip->setSensorValue(0x6C, static_cast<uint32_t>(base + i), (0xA1B0 + i * 0x101) & c.mask);
        const std::string file = dir.file("s" + std::to_string(c.option) + ".txt");
        ASSERT_TRUE(UsbSensorFastReadFile(file.c_str(), 0x6C, base, base + 7, c.option));
        ASSERT_EQ(finished().progress, 100);
        const std::string text = zvtest::readFile(file);
        EXPECT_EQ(text.substr(0, 26), std::string("0xfff8, 0x6C\n") + c.marker + "\n") << c.option;
        std::vector<Addr2Val> pairs;
        ASSERT_EQ(USB.File2Vec(file.c_str(), pairs).nReturnData, 0);
        for (const auto& [a, v] : pairs)
            if (a < 0xFFF8) chip->setSensorValue(0x6C, static_cast<uint32_t>(a), 0);
        ASSERT_TRUE(UsbSensorFastWriteFile(file.c_str(), eNoWait));
        ASSERT_EQ(finished().progress, 100);
        for (u64 i = 0; i < 8; ++i)
            EXPECT_EQ(chip->sensorValue(0x6C, static_cast<uint32_t>(base + i)), (0xA1B0 + i * 0x101) & c.mask)
                << c.option << " " << i;
    }
    ASSERT_TRUE(UsbSensorFastReadFile(dir.file("s.bin").c_str(), 0x6C, 0x20, 0x23, 0));
    ASSERT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(dir.file("s.bin")), std::string("\xB0\xB1\xB2\xB3", 4));
    EXPECT_FALSE(UsbSensorFastReadFile(dir.file("noext").c_str(), 0x6C, 0x20, 0x23, 0));
}

TEST_F(XChipFiles, FlashFilesLandAtTheirAddresses) {
    std::mt19937 rng(2);
    Bytes content(300);
    for (auto& b : content) b = static_cast<uint8_t>(rng());
    chip->setFlash(0x12340, content);
    ASSERT_TRUE(UsbFlashFastReadFile(dir.file("f.txt").c_str(), 0x12340, 0x12340 + 299));
    ASSERT_EQ(finished().progress, 100);
    const std::string text = zvtest::readFile(dir.file("f.txt"));
    char first[32];
    std::snprintf(first, sizeof first, "0x00012340, 0x%02x\n", content[0]);
    EXPECT_EQ(text.substr(0, std::strlen(first)), first);
    ASSERT_TRUE(UsbFlashFastReadFile(dir.file("f.bin").c_str(), 0x12340, 0x12340 + 299));
    ASSERT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(dir.file("f.bin")), std::string(content.begin(), content.end()));

    // The list goes back to its own addresses; nothing else changes.
    Bytes neighbours(8192);
    for (auto& b : neighbours) b = static_cast<uint8_t>(rng());
    chip->setFlash(0x12000, neighbours);
    ProgressLog log;
    ASSERT_TRUE(UsbFlashFastWriteFile(dir.file("f.txt").c_str(), log.callback()));
    Bytes expect = neighbours;
    std::copy(content.begin(), content.end(), expect.begin() + 0x340);
    EXPECT_EQ(chip->flash(0x12000, 8192), expect);
    EXPECT_EQ(log.calls.back(), std::make_pair(100, 0));

    // Two ranges in one list; falling addresses and empty lists are refused.
    ASSERT_TRUE(zvtest::writeFile(dir.file("two.txt"), "0x50000,0x11\n0x50001,0x22\n0x60010,0x33\n"));
    ASSERT_TRUE(UsbFlashFastWriteFile(dir.file("two.txt").c_str(), nullptr));
    EXPECT_EQ(chip->flash(0x50000, 2), (Bytes{0x11, 0x22}));
    EXPECT_EQ(chip->flash(0x60010, 1), (Bytes{0x33}));
    EXPECT_EQ(chip->flash(0x50002, 1), (Bytes{0xFF}));
    ASSERT_TRUE(zvtest::writeFile(dir.file("down.txt"), "0x50010,0x11\n0x50000,0x22\n"));
    EXPECT_FALSE(UsbFlashFastWriteFile(dir.file("down.txt").c_str(), nullptr));
    ASSERT_TRUE(zvtest::writeFile(dir.file("empty.txt"), ""));
    EXPECT_FALSE(UsbFlashFastWriteFile(dir.file("empty.txt").c_str(), nullptr));
    EXPECT_FALSE(UsbFlashFastReadFile(dir.file("f.dat").c_str(), 0, 10));
    // A .bin is an image from address 0.
    ASSERT_TRUE(zvtest::writeFile(dir.file("img.bin"), std::string("\x5A\xA5", 2)));
    ASSERT_TRUE(UsbFlashFastWriteFile(dir.file("img.bin").c_str(), nullptr));
    EXPECT_EQ(chip->flash(0, 2), (Bytes{0x5A, 0xA5}));
}

TEST_F(XChipFiles, DestroyWaitsForTheJob) {
    std::string text = "0xfffd,0x20\n0xfffe,0x00\n";
    for (int i = 0; i < 2000; ++i) text += "0x" + std::to_string(1000 + 2 * i) + ",0x5a\n";
    ASSERT_TRUE(zvtest::writeFile(dir.file("big.txt"), text));
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("big.txt").c_str()));
    EXPECT_TRUE(UsbDestroyDevice());
    EXPECT_EQ(UsbGetProgressInfo().progress, 100);
    EXPECT_EQ(chip->reg8(0x20000000 + 0x1000 + 2 * 1999 * 0), 0x5A);
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
}

namespace {

// Holds every extension-unit query until released, so a job stays running.
struct GateSeam {
    CameraSeam inner, seam;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    explicit GateSeam(const CameraSeam& s) : inner(s), seam(s) {
        seam.ctx = this;
        seam.open = [](void* c, const char* p, int f) { return self(c)->inner.open(self(c)->inner.ctx, p, f); };
        seam.close = [](void* c, int d) { return self(c)->inner.close(self(c)->inner.ctx, d); };
        seam.ioctl = [](void* c, int d, unsigned long r, void* a) {
            GateSeam* g = self(c);
            {
                std::unique_lock<std::mutex> lock(g->m);
                ++g->waiting;
                g->cv.notify_all();
                g->cv.wait(lock, [g] { return g->open; });
            }
            return g->inner.ioctl(g->inner.ctx, d, r, a);
        };
    }
    static GateSeam* self(void* c) { return static_cast<GateSeam*>(c); }
    void waitForQuery() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return waiting > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST_F(XChipFiles, OneJobAtATime) {
    ASSERT_TRUE(zvtest::writeFile(dir.file("regs.txt"), "0xfffd,0x20\n0xfffe,0x00\n0x10,0x01\n"));
    GateSeam gate(sim.seam());
    setCameraSeam(&gate.seam);
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("regs.txt").c_str()));
    gate.waitForQuery();  // the job is inside its first query
    EXPECT_FALSE(UsbRegisterFastWriteFile(dir.file("regs.txt").c_str()));
    EXPECT_FALSE(UsbRegisterFastReadFile(dir.file("dump.txt").c_str(), 0x20000000, 0x2000000F));
    gate.release();
    EXPECT_EQ(finished().progress, 100);
    EXPECT_EQ(chip->reg8(0x20000010), 0x01);
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("regs.txt").c_str()));
    EXPECT_EQ(finished().progress, 100);
    sim.install();
}
