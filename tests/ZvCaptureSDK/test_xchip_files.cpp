// List files, the background file jobs and their progress record.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "child_limits.h"
#include "sparse_pictures.h"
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

// A dump reloads into the same registers, also across a 64 KiB page, each
// register written once. Registers whose low half is 0xfffd or 0xfffe would
// read as page markers when the list is loaded: the text dump keeps them as
// comments, and the load writes nothing else.
TEST_F(XChipFiles, RegisterDumpAcrossAPage) {
    const uint32_t first = 0x2000FFF8, last = 0x20010007;
    for (uint32_t a = first; a <= last; ++a) chip->setReg8(a, static_cast<uint8_t>(a * 3));
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("dump.bin").c_str(), first, last));
    EXPECT_EQ(finished().progress, 100);
    std::string bytes;
    for (uint32_t a = first; a <= last; ++a) bytes += static_cast<char>(a * 3);
    EXPECT_EQ(zvtest::readFile(dir.file("dump.bin")), bytes);
    ASSERT_TRUE(UsbRegisterFastReadFile(dir.file("dump.txt").c_str(), first, last));
    EXPECT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(dir.file("dump.txt")),
              "0xfffd, 0x20\n0xfffe, 0x00\n"
              "0xfff8, 0xe8\n0xfff9, 0xeb\n0xfffa, 0xee\n0xfffb, 0xf1\n0xfffc, 0xf4\n"
              "// 0x2000fffd, 0xf7 (a marker address: not loaded)\n"
              "// 0x2000fffe, 0xfa (a marker address: not loaded)\n"
              "0xffff, 0xfd\n"
              "0xfffd, 0x20\n0xfffe, 0x01\n"
              "0x0000, 0x00\n0x0001, 0x03\n0x0002, 0x06\n0x0003, 0x09\n"
              "0x0004, 0x0c\n0x0005, 0x0f\n0x0006, 0x12\n0x0007, 0x15\n");
    for (uint32_t a = first; a <= last; ++a) chip->setReg8(a, 0x77);
    chip->resetCounts();
    ASSERT_TRUE(UsbRegisterFastWriteFile(dir.file("dump.txt").c_str()));
    EXPECT_EQ(finished().progress, 100);
    auto isMarker = [](uint32_t a) { return (a & 0xFFFF) == 0xFFFD || (a & 0xFFFF) == 0xFFFE; };
    for (uint32_t a = first; a <= last; ++a)
        EXPECT_EQ(chip->reg8(a), isMarker(a) ? 0x77 : static_cast<uint8_t>(a * 3)) << std::hex << a;
    const std::map<uint32_t, int> writes = chip->registerWrites();
    for (const auto& [a, n] : writes) {
        EXPECT_TRUE(a >= first && a <= last && !isMarker(a)) << "stray write at " << std::hex << a;
        EXPECT_EQ(n, 1) << std::hex << a;
    }
    EXPECT_EQ(writes.size(), size_t(last - first + 1 - 2));
}

// The same for a sensor dump with 2-byte addresses over the slave-id and
// width-mode addresses 0xfff8 and 0xfffe.
TEST_F(XChipFiles, SensorDumpOverMarkerAddresses) {
    for (uint32_t a = 0xFFF4; a <= 0xFFFF; ++a) chip->setSensorValue(0x6C, a, a & 0xFF);
    const std::string file = dir.file("s.txt");
    ASSERT_TRUE(UsbSensorFastReadFile(file.c_str(), 0x6C, 0xFFF4, 0xFFFF, 1));
    ASSERT_EQ(finished().progress, 100);
    EXPECT_EQ(zvtest::readFile(file),
              "0xfff8, 0x6C\n0xfffe, 0x03\n"
              "0xFFF4, 0xF4\n0xFFF5, 0xF5\n0xFFF6, 0xF6\n0xFFF7, 0xF7\n"
              "// 0xFFF8, 0xF8 (a marker address: not loaded)\n"
              "0xfff8, 0x6C\n0xfffe, 0x03\n"
              "0xFFF9, 0xF9\n0xFFFA, 0xFA\n0xFFFB, 0xFB\n0xFFFC, 0xFC\n0xFFFD, 0xFD\n"
              "// 0xFFFE, 0xFE (a marker address: not loaded)\n"
              "0xfff8, 0x6C\n0xfffe, 0x03\n"
              "0xFFFF, 0xFF\n");
    for (uint32_t a = 0xFFF4; a <= 0xFFFF; ++a) chip->setSensorValue(0x6C, a, 0);
    ASSERT_TRUE(UsbSensorFastWriteFile(file.c_str(), eNoWait));
    ASSERT_EQ(finished().progress, 100);
    for (uint32_t a = 0xFFF4; a <= 0xFFFF; ++a)
        EXPECT_EQ(chip->sensorValue(0x6C, a), a == 0xFFF8 || a == 0xFFFE ? 0u : a & 0xFF) << std::hex << a;
    for (uint32_t a = 0xFFF4; a <= 0xFFFF; ++a) EXPECT_FALSE(chip->hasSensorValue(0xF8, a)) << std::hex << a;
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

namespace {

std::string flashText(u64 first, const Bytes& content) {
    std::string text;
    for (size_t i = 0; i < content.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%08llx, 0x%02x\n", static_cast<unsigned long long>(first + i), content[i]);
        text += line;
    }
    return text;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// A flash dump counts as a job until its file is written: register and
// sensor jobs are refused meanwhile, so the record keeps the dump's outcome.
// Once the file is there, a failing register load shows its own failure.
TEST_F(XChipFiles, FlashDumpFileHoldsOtherJobsBack) {
    std::mt19937 rng(56);
    Bytes content(128 * 1024);
    for (auto& b : content) b = static_cast<uint8_t>(rng());
    chip->setFlash(0, content);
    const std::string regs = dir.file("regs.txt"), sensor = dir.file("sensor.txt");
    ASSERT_TRUE(zvtest::writeFile(regs, "0xfffd,0x20\n0xfffe,0x00\n0x10,0x01\n"));
    ASSERT_TRUE(zvtest::writeFile(sensor, "0xfff8,0x6c\n0xfffe,0x00\n0x10,0x01\n"));
    chip->failQuery(7, UVC_SET_CUR, 1);  // the register load fails when it runs
    {
        // The writer cannot report the dump's end while this is held.
        std::lock_guard<std::mutex> hold(USB.mtx);
        ASSERT_TRUE(UsbFlashFastReadFile(dir.file("f.bin").c_str(), 0, content.size() - 1));
        EXPECT_FALSE(UsbRegisterFastWriteFile(regs.c_str()));
        EXPECT_FALSE(UsbSensorFastWriteFile(sensor.c_str(), eNoWait));
        EXPECT_FALSE(UsbRegisterFastReadFile(dir.file("r.txt").c_str(), 0x20000000, 0x2000000F));
        EXPECT_FALSE(UsbSensorFastReadFile(dir.file("s.txt").c_str(), 0x6C, 0x10, 0x1F, 0));
    }
    USBCallBackInfo info = finished();
    EXPECT_EQ(info.progress, 100);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(zvtest::readFile(dir.file("f.bin")), std::string(content.begin(), content.end()));
    EXPECT_EQ(setCount(6) + setCount(7), 0u);
    EXPECT_FALSE(exists(dir.file("r.txt")));
    EXPECT_FALSE(exists(dir.file("s.txt")));

    ASSERT_TRUE(UsbRegisterFastWriteFile(regs.c_str()));
    info = finished();
    EXPECT_EQ(info.progress, 0);
    EXPECT_EQ(info.result, -1);

    // Started one after the other as a caller would: the load is either
    // refused (the file still pending) or runs after it; the record then
    // shows the dump's end or the load's failure.
    const std::string text = flashText(0, content);
    for (int run = 0; run < 3; ++run) {
        const std::string file = dir.file("g" + std::to_string(run) + ".txt");
        chip->failQuery(7, UVC_SET_CUR, 1);
        ASSERT_TRUE(UsbFlashFastReadFile(file.c_str(), 0, content.size() - 1));
        const bool loaded = UsbRegisterFastWriteFile(regs.c_str());
        info = finished();
        EXPECT_EQ(info.progress, loaded ? 0 : 100) << run;
        EXPECT_EQ(info.result, loaded ? -1 : 0) << run;
        EXPECT_TRUE(zvtest::readFile(file) == text) << run;
        chip->reset();
        chip->setFlash(0, content);
    }
}

// Dumps started while an earlier dump's file is still to be written: the
// record reaches (100, 0) only with the last dump's file complete.
TEST_F(XChipFiles, FlashDumpsBackToBack) {
    Bytes first(16), second(40);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(0xA0 + 3 * i);
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0x11 * i + 5);
    chip->setFlash(0x4000, first);
    chip->setFlash(0x9000, second);
    const std::string f1 = dir.file("f1.txt"), f2 = dir.file("f2.bin");

    // The second dump waits inside its read while the first one's file is
    // written: that file's end is not the record's.
    ASSERT_TRUE(UsbFlashFastReadFile(f1.c_str(), 0x4000, 0x400F));
    GateSeam gate(sim.seam());
    setCameraSeam(&gate.seam);
    bool started = false;
    std::thread other([&] { started = UsbFlashFastReadFile(f2.c_str(), 0x9000, 0x9000 + second.size() - 1); });
    gate.waitForQuery();
    USB.WaitForJob();  // the first file is written and its end reported
    EXPECT_EQ(zvtest::readFile(f1), flashText(0x4000, first));
    EXPECT_FALSE(exists(f2));
    USBCallBackInfo info = UsbGetProgressInfo();
    EXPECT_EQ(info.progress, 0);
    EXPECT_EQ(info.result, 0);
    gate.release();
    other.join();
    sim.install();
    EXPECT_TRUE(started);
    info = finished();
    EXPECT_EQ(info.progress, 100);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(zvtest::readFile(f2), std::string(second.begin(), second.end()));

    // Both files queued behind a writer that cannot report yet; a poller
    // that sees the record's end finds the second file complete.
    const std::string g1 = dir.file("g1.bin"), g2 = dir.file("g2.txt");
    ManualClock clock;  // a 100 stays until the poller has seen it
    USB.setClock(clock.fn());
    std::atomic<bool> done{false};
    std::vector<std::pair<USBCallBackInfo, std::string>> seen;
    std::thread poller;
    {
        std::lock_guard<std::mutex> hold(USB.mtx);
        ASSERT_TRUE(UsbFlashFastReadFile(g1.c_str(), 0x4000, 0x400F));
        ASSERT_TRUE(UsbFlashFastReadFile(g2.c_str(), 0x9000, 0x9000 + second.size() - 1));
        poller = std::thread([&] {
            for (;;) {
                const bool last = done.load();  // a look after the jobs' end
                const USBCallBackInfo i = UsbGetProgressInfo();
                if (i.progress == 100 || i.result != 0) {
                    seen.emplace_back(i, zvtest::readFile(g2));
                    return;
                }
                if (last) return;
                std::this_thread::yield();
            }
        });
    }
    USB.WaitForJob();
    done.store(true);
    poller.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first.progress, 100);
    EXPECT_EQ(seen[0].first.result, 0);
    EXPECT_EQ(seen[0].second, flashText(0x9000, second));
    EXPECT_EQ(zvtest::readFile(g1), std::string(first.begin(), first.end()));
}

namespace {

// A text list: marker and data lines as the file jobs read them.
struct ListText {
    std::string text;
    ListText& line(u64 a, u64 v) {
        char s[48];
        std::snprintf(s, sizeof s, "0x%04llx, 0x%02llx\n", static_cast<unsigned long long>(a),
                      static_cast<unsigned long long>(v));
        text += s;
        return *this;
    }
    ListText& run(u64 start, int n, u64 step, u64 value0) {
        for (int i = 0; i < n; ++i) line(start + i * step, (value0 + i) & 0xFF);
        return *this;
    }
};

}  // namespace

// The packets the register and sensor file jobs send stay byte for byte
// what they were: selector, then the packet (trailing 0xFF bytes left out).
TEST_F(XChipFiles, FileJobPacketsKeepTheirBytes) {
    for (uint32_t a = 0x20000000; a < 0x20000078; ++a) chip->setReg8(a, static_cast<uint8_t>(a * 5 + 1));
    for (uint32_t a = 0x3000; a < 0x3048; ++a) chip->setSensorValue(0x6C, a, (a * 0x0107) & 0xFFFF);
    struct Job {
        const char* name;
        std::string text;  // a list to load, or empty for a dump
        std::function<bool(const std::string&)> start;
        std::vector<const char*> packets;
    };
    auto regLoad = [](const std::string& f) { return UsbRegisterFastWriteFile(f.c_str()); };
    auto sensorLoad = [](const std::string& f) { return UsbSensorFastWriteFile(f.c_str(), eWaitSOF); };
    std::vector<Job> jobs;
    // Singles, and a page switch after an odd count (the last entry repeated).
    jobs.push_back({"singles", ListText().line(0xfffd, 0x20).line(0xfffe, 0x00).run(0x10, 10, 3, 0x40)
                                   .line(0xfffe, 0x01).run(0x80, 2, 4, 0x90).text, regLoad, {
                     "7:0001010efffd20fffe00001040001341001642001943001c44001f45002246002547002848002b49fffd20fffe01008090008491",
                 }});
    // A full packet, a switch with 6 bytes left, two markers in a row, a burst, singles again.
    jobs.push_back({"mixed", ListText().line(0xfffd, 0x20).line(0xfffe, 0x01).run(0x100, 16, 2, 0x00)
                                 .line(0xfffe, 0x02).run(0x200, 3, 2, 0x20).line(0xfffd, 0x21).line(0xfffe, 0x05)
                                 .run(0x300, 5, 2, 0x30).run(0x400, 30, 1, 0x50).run(0x500, 20, 2, 0x70).text,
                    regLoad, {
                     "7:00010010fffd20fffe01010000010201010402010603010804010a05010c06010e0701100801120901140a01160b01180c011a0d011c0e011e0f",
                     "7:0001010bfffd20fffe02020020020221020422020422fffd21fffe05030030030231030432030633030834",
                     "7:0000001e21050400505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d",
                     "7:00010012fffd21fffe05050070050271050472050673050874050a75050c76050e7705107805127905147a05167b05187c051a7d051c7e051e7f052080052281",
                     "7:00010002fffd21fffe05052482052683",
                 }});
    jobs.push_back({"runs", ListText().line(0xfffd, 0x20).line(0xfffe, 0x03).run(0x1000, 60, 1, 0x00)
                                .run(0x1100, 4, 1, 0xA0).run(0x1200, 26, 1, 0xB0).text, regLoad, {
                     "7:0000003820031000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637",
                     "7:00010012fffd20fffe03103838103939103a3a103b3b1100a01101a11102a21103a31200b01201b11202b21203b31204b41205b51206b61207b71208b81209b9",
                     "7:00010010fffd20fffe03120aba120bbb120cbc120dbd120ebe120fbf1210c01211c11212c21213c31214c41215c51216c61217c71218c81219c9",
                 }});
    jobs.push_back({"sensor", ListText().line(0xfff8, 0x6c).line(0xfffe, 0x03).run(0x3000, 5, 3, 0x10)
                                  .run(0x3100, 30, 1, 0x20).line(0xfffe, 0x04).run(0x3200, 4, 2, 0x34)
                                  .line(0xfff8, 0x20).line(0xfffe, 0x00).run(0x10, 60, 1, 0x00)
                                  .run(0x60, 22, 2, 0x80).text, sensorLoad, {
                     "6:016c2105300010300311300612300913300c14",
                     "6:006c211e00003100202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d",
                     "6:016c220432000034320200353204003632060037",
                     "6:0020203800000010000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637",
                     "6:0120201a483849394a3a4b3b608062816482668368846a856c866e8770887289748a768b788c7a8d7c8e7e8f809082918492869388948a95",
                 }});
    jobs.push_back({"register dump", "", [this](const std::string&) {
                        return UsbRegisterFastReadFile(dir.file("r.txt").c_str(), 0x20000000, 0x20000070);
                    }, {
                     "7:01000038200000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
                     "7:010000382000003801060b10151a1f24292e33383d42474c40565b41656a42747943838844929745a1a646b0b547bfc448ced349dde2e7ecf1f6fb00050a0f14",
                     "7:0100003820000070191e23282d32373c41464b50555a5f64696e73787d82878c91969ba0a5aaafb4b9bec3c8cdd2d7dce1e6ebf0f5faff04090e13181d22272c",
                 }});
    jobs.push_back({"sensor dump", "", [this](const std::string&) {
                        return UsbSensorFastReadFile(dir.file("s.txt").c_str(), 0x6C, 0x3000, 0x3040, 2);
                    }, {
                     "6:106c021c00003000",
                     "6:106c021c00003038",
                 }});
    for (const Job& job : jobs) {
        const size_t from = cam->xuRequests().size();
        const std::string file = dir.file("list.txt");
        ASSERT_TRUE(zvtest::writeFile(file, job.text));
        ASSERT_TRUE(job.start(file)) << job.name;
        ASSERT_EQ(finished().progress, 100) << job.name;
        const auto all = cam->xuRequests();
        std::vector<std::string> sent;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].unit == 8 && all[i].query == UVC_SET_CUR && (all[i].selector == 6 || all[i].selector == 7))
                sent.push_back(std::to_string(all[i].selector) + ":" + trimmedHex(all[i].data));
        EXPECT_EQ(sent, std::vector<std::string>(job.packets.begin(), job.packets.end())) << job.name;
    }
}

// ---- what a list file may be ---------------------------------------------

namespace {

// The pairs of a file read line by line with getline (text) or byte by byte
// (binary), as lists have always been read.
std::vector<Addr2Val> readByLines(const std::string& path, bool text) {
    std::vector<Addr2Val> out;
    std::ifstream in(path, std::ios::binary);
    if (text) {
        std::string line;
        u64 a = 0, v = 0;
        while (std::getline(in, line))
            if (USB.JudgeData(line.c_str(), a, v)) out.emplace_back(a, v);
    } else {
        u64 offset = 0;
        for (int c; (c = in.get()) != std::char_traits<char>::eof();) out.emplace_back(offset++, static_cast<u64>(c));
    }
    return out;
}

// A sparse file of `size` bytes (zeros).
bool sparseFile(const std::string& path, off_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = ftruncate(fileno(f), size) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

TEST(XChipLines, ListsReadAsLineByLine) {
    zvtest::TempDir dir;
    const size_t piece = size_t(1) << 20;  // the reader's piece size
    std::vector<std::string> contents = {
        "",
        "\n",
        "0x1,0x2",
        "0x1,0x2\n",
        "\r\n0x1,0x2\r\n\n\n0x3, 0x4",
        std::string("0x1,0x2\0 junk\n0x3,0x4\n\0\n0x5,0x6", 32),
        "// c\n0x10,0x20,\n0x1,0x2,0x3\n   0x7 , 0x8 // note\n",
        std::string(piece - 5, '\n') + "0x12345,0x67\n0x9,0xa",    // a line across two pieces
        "0xab," + std::string(piece + 10, '0') + "1\n0x1,0x1\n",  // a line longer than a piece
    };
    std::mt19937 rng(7);
    const char alphabet[] = "0123456789abcdefxX, \n\r/\tg";
    for (int n : {1000, 70000, 3 << 20}) {
        std::string s(static_cast<size_t>(n), ' ');
        for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
        contents.push_back(s);
    }
    for (size_t i = 0; i < contents.size(); ++i) {
        for (const char* ext : {".txt", ".bin"}) {
            SCOPED_TRACE(std::to_string(i) + ext);
            const std::string path = dir.file("list" + std::to_string(i) + ext);
            ASSERT_TRUE(zvtest::writeFile(path, contents[i]));
            std::vector<Addr2Val> got = {{1, 2}};  // pairs are appended
            const ResultInfo r = USB.File2Vec(path.c_str(), got);
            if (std::string(ext) == ".bin" && contents[i].size() > XCUSB::kMaxListPairs) {
                EXPECT_EQ(r.strError, "Read File Failed") << "more bytes than a list has pairs";
                continue;
            }
            ASSERT_EQ(r.nReturnData, 0);
            std::vector<Addr2Val> expected = readByLines(path, std::string(ext) == ".txt");
            expected.insert(expected.begin(), {1, 2});
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(XChipLines, ListSizes) {
    zvtest::TempDir dir;
    const std::string fail = "Read File Failed";
    struct Case {
        const char* name;
        std::string content;
        size_t maxPairs;
        bool ok;
    };
    const Case cases[] = {
        {"four.bin", "abcd", 4, true},
        {"five.bin", "abcde", 4, false},
        {"four.txt", "// four pairs\n1,1\n2,2\n3,3\n4,4\n", 4, true},
        {"five.txt", "1,1\n2,2\n3,3\n4,4\n5,5", 4, false},
        {"long.txt", "1,1\n" + std::string(4 * XCUSB::kTextBytesPerPair - 4, '/'), 4, true},
        {"longer.txt", "1,1\n" + std::string(4 * XCUSB::kTextBytesPerPair - 3, '/'), 4, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeFile(path, c.content));
        std::vector<Addr2Val> v;
        const ResultInfo r = USB.File2Vec(path.c_str(), v, c.maxPairs);
        EXPECT_EQ(r.nReturnData, c.ok ? 0 : -1) << c.name;
        EXPECT_EQ(r.strError, c.ok ? "" : fail) << c.name;
    }
    // The default sizes: a register list of 1 Mi pairs, a flash list of the
    // flash's 4 MiB.
    const std::string regs = dir.file("regs.bin");
    ASSERT_TRUE(sparseFile(regs, static_cast<off_t>(XCUSB::kMaxListPairs)));
    std::vector<Addr2Val> v;
    EXPECT_EQ(USB.File2Vec(regs.c_str(), v).nReturnData, 0);
    EXPECT_EQ(v.size(), XCUSB::kMaxListPairs);
    ASSERT_TRUE(sparseFile(regs, static_cast<off_t>(XCUSB::kMaxListPairs) + 1));
    v.clear();
    EXPECT_EQ(USB.File2Vec(regs.c_str(), v).strError, fail);
    EXPECT_TRUE(v.empty()) << "refused before reading";
    const std::string flash = dir.file("flash.bin");
    ASSERT_TRUE(sparseFile(flash, static_cast<off_t>(XCUSB::kFlashBytes)));
    v.clear();
    EXPECT_EQ(USB.File2Vec(flash.c_str(), v, XCUSB::kFlashBytes).nReturnData, 0);
    EXPECT_EQ(v.size(), XCUSB::kFlashBytes);
}

// A FIFO, a device behind a link, a folder or a file larger than a list can
// be: every loading job refuses it at once (a child process ends a wait or
// a read without end).
TEST_F(XChipFiles, OnlyRegularListFilesAreLoaded) {
    ASSERT_EQ(mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bin").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.txt").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder.txt").c_str(), 0755), 0);
    ASSERT_TRUE(sparseFile(dir.file("big.bin"), static_cast<off_t>(XCUSB::kFlashBytes) + 1));
    ASSERT_TRUE(sparseFile(dir.file("big.txt"), static_cast<off_t>(XCUSB::kFlashBytes * XCUSB::kTextBytesPerPair) + 1));
    ASSERT_TRUE(sparseFile(dir.file("regs.bin"), static_cast<off_t>(XCUSB::kMaxListPairs) + 1));
    const std::vector<std::pair<std::string, std::function<bool(const char*)>>> loads = {
        {"register", [](const char* f) { return UsbRegisterFastWriteFile(f); }},
        {"sensor", [](const char* f) { return UsbSensorFastWriteFile(f, 0); }},
        {"flash", [](const char* f) { return UsbFlashFastWriteFile(f, nullptr); }},
    };
    for (const char* name : {"fifo.txt", "fifo.bin", "zero.bin", "zero.txt", "folder.txt", "big.bin", "big.txt"}) {
        for (const auto& [kind, load] : loads) {
            const std::string path = dir.file(name);
            // Refused for what the file is, before its bytes are read.
            const zvtest::ChildResult r = zvtest::runLimited(
                [&] {
                    const uint64_t before = zvtest::bytesReadByProcess();
                    const bool loaded = load(path.c_str());
                    return (loaded ? 1 : 0) | (zvtest::bytesReadByProcess() - before > (uint64_t(64) << 10) ? 2 : 0);
                },
                size_t(256) << 20, 30);
            EXPECT_TRUE(r.exited && r.code == 0) << kind << " " << name << ": " << r.describe();
        }
    }
    // One pair more than a register or sensor list holds.
    EXPECT_FALSE(UsbRegisterFastWriteFile(dir.file("regs.bin").c_str()));
    EXPECT_FALSE(UsbSensorFastWriteFile(dir.file("regs.bin").c_str(), 0));
    EXPECT_TRUE(setCount(7) == 0 && setCount(6) == 0) << "nothing reached the chip";
}
