// Register and sensor access of the XChip chip on the simulated camera.
#include <random>
#include <thread>

#include "xchip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Register commands use only the first four bytes of the 12 sent. The request must hold at least
// four; this is not checked here.
Bytes head4(const zvsim::SimXuRequest& r) { return Bytes(r.data.begin(), r.data.begin() + 4); }

}  // namespace

// The command bytes of each register operation, as the chip receives them.
TEST_F(XChipTest, RegisterCommandBytes) {
    // All bytes of address and value that matter differ from each other, so a swapped pair or half
    // shows up in the expected commands.
    const u64 a = 0x2000ABCD, v = 0x11223344;
    chip->setReg8(0x20001234, 0x5A);
    // sets holds the first four bytes of each SET_CUR in sending order, and gets is the number of
    // GET_CUR queries that follow them.
    struct Case {
        const char* name;
        std::function<bool()> op;
        std::vector<Bytes> sets;
        int gets;
    };
    u64 out = 0;
    // A 32-bit access goes in 16-bit halves, low half first and low byte first. The write sends 44
    // 33, then 22 11, then the address as CD AB and 00 20; the read sends the address only and
    // collects its value in two replies.
    std::vector<Case> cases = {
        {"write32", [&] { return UsbRegisterWrite32(a, v); },
         {{0x12, 0x44, 0x33, 0x00}, {0x22, 0x22, 0x11, 0x00}, {0x42, 0xCD, 0xAB, 0x00}, {0x82, 0x00, 0x20, 0x00}}, 0},
        {"read32", [&] { return UsbRegisterRead32(a, &out); }, {{0x41, 0xCD, 0xAB, 0x00}, {0x81, 0x00, 0x20, 0x00}}, 2},
        // Only the low byte of the value is sent; byte 2 of the last step is 0.
        {"write8", [&] { return UsbRegisterWrite8(0x20001234, 0x1A7); },
         {{0x28, 0x34, 0x12, 0x08}, {0x28, 0x00, 0x20, 0x38}, {0x28, 0xA7, 0x00, 0x48}}, 0},
        {"read8", [&] { return UsbRegisterRead8(0x20001234, &out); },
         {{0x24, 0x34, 0x12, 0x18}, {0x24, 0x00, 0x20, 0x58}}, 1},
    };
    for (const Case& c : cases) {
        // Earlier cases stay in the log, so its size is noted and their entries are cut off below.
        size_t before = requests(1).size();
        ASSERT_TRUE(c.op()) << c.name;
        auto log = requests(1);
        log.erase(log.begin(), log.begin() + static_cast<long>(before));
        // One length query, then the sends, then the replies, and nothing else. This must be an
        // assertion that stops the test, because the loops below index the log by these counts.
        ASSERT_EQ(log.size(), 1 + c.sets.size() + c.gets) << c.name;
        EXPECT_EQ(log[0].query, UVC_GET_LEN) << c.name;
        for (size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(log[1 + i].query, UVC_SET_CUR) << c.name;
            EXPECT_EQ(log[1 + i].data.size(), 12u) << c.name;  // the reported length
            EXPECT_EQ(head4(log[1 + i]), c.sets[i]) << c.name << " step " << i + 1;
        }
        for (size_t i = 1 + c.sets.size(); i < log.size(); ++i) EXPECT_EQ(log[i].query, UVC_GET_CUR) << c.name;
    }
    EXPECT_EQ(chip->reg32(a), 0x11223344u);
    // 0x1A7 was written over 0x5A, and only its low byte 0xA7 arrived.
    EXPECT_EQ(chip->reg8(0x20001234), 0xA7);
}

TEST_F(XChipTest, RegistersReadBackAsWritten) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 40; ++i) {
        // The mask clears the two lowest bits, so the address is a multiple of four between
        // 0x20000000 and 0x200FFFFC. The value keeps all 64 random bits to show that the upper
        // half is dropped.
        const u64 a = 0x20000000 + (rng() & 0xFFFFC), v = rng();
        ASSERT_TRUE(UsbRegisterWrite32(a, v));
        u64 back = 0;
        ASSERT_TRUE(UsbRegisterRead32(a, &back));
        EXPECT_EQ(back, v & 0xFFFFFFFF);
        EXPECT_EQ(chip->reg32(static_cast<uint32_t>(a)), static_cast<uint32_t>(v));
        // The bytes of the word, one by one, little-endian.
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(UsbRegisterRead8(a + k, &back));
            EXPECT_EQ(back, (v >> (8 * k)) & 0xFF);
        }
        // The shift binds tighter than the xor, so this inverts byte 1 of the word and is sure to
        // differ from what is stored: for v = 0x1234, 0x12 becomes 0xED in the low byte.
        ASSERT_TRUE(UsbRegisterWrite8(a + 1, v >> 8 ^ 0xFF));
        ASSERT_TRUE(UsbRegisterRead8(a + 1, &back));
        EXPECT_EQ(back, ((v >> 8) ^ 0xFF) & 0xFF);
    }
    // Starts at 99 so that the 0 below can only come from the read.
    u64 unwritten = 99;
    ASSERT_TRUE(UsbRegisterRead32(0x30000000, &unwritten));
    EXPECT_EQ(unwritten, 0u);
}

// Each step that fails ends the operation with its own text and, for a
// write, leaves the register unchanged.
TEST_F(XChipTest, RegisterStepFaults) {
    struct Case {
        int op;  // 0 write32, 1 read32, 2 write8, 3 read8
        int query, nth;
        const char* text;
    };
    // The step in the text counts sends and replies together. A read sends twice, so its first
    // GET_CUR is the third step; nth still counts each kind of query on its own.
    const Case cases[] = {
        {0, UVC_SET_CUR, 1, "The First Step: SET_CUR Failed!\n"},
        {0, UVC_SET_CUR, 2, "The Second Step: SET_CUR Failed!\n"},
        {0, UVC_SET_CUR, 3, "The Third Step: SET_CUR Failed!\n"},
        {0, UVC_SET_CUR, 4, "The Fourth Step: SET_CUR Failed!\n"},
        {1, UVC_SET_CUR, 1, "The First Step: SET_CUR Failed!\n"},
        {1, UVC_SET_CUR, 2, "The Second Step: SET_CUR Failed!\n"},
        {1, UVC_GET_CUR, 1, "The Third Step: GET_CUR Failed!\n"},
        {1, UVC_GET_CUR, 2, "The Fourth Step: GET_CUR Failed!\n"},
        {2, UVC_SET_CUR, 1, "The First Step: SET_CUR Failed!\n"},
        {2, UVC_SET_CUR, 2, "The Second Step: SET_CUR Failed!\n"},
        {2, UVC_SET_CUR, 3, "The Third Step: SET_CUR Failed!\n"},
        {3, UVC_SET_CUR, 1, "The First Step: SET_CUR Failed!\n"},
        {3, UVC_SET_CUR, 2, "The Second Step: SET_CUR Failed!\n"},
        {3, UVC_GET_CUR, 1, "The Third Step: GET_CUR Failed!\n"},
        {0, UVC_GET_LEN, 1, "GET_LEN Failed!\n"},
        {3, UVC_GET_LEN, 1, "GET_LEN Failed!\n"},
    };
    const u64 a = 0x20000100;
    for (const Case& c : cases) {
        // Reset for each case, since the write cases send 0x11 and any that got through would show
        // against 0.
        chip->setReg8(a, 0x00);
        chip->failQuery(1, c.query, c.nth);
        u64 v = 0;
        ResultInfo r;
        switch (c.op) {
        case 0: r = USB.RegisterWrite32_V4L2(a, 0x11); break;
        case 1: r = USB.RegisterRead32_V4L2(a, v); break;
        case 2: r = USB.RegisterWrite8_V4L2(a, 0x11); break;
        default: r = USB.RegisterRead8_V4L2(a, v); break;
        }
        EXPECT_EQ(r.nReturnData, -1) << c.text;
        EXPECT_EQ(r.strError, c.text) << "op " << c.op << " nth " << c.nth;
        EXPECT_EQ(chip->reg8(a), 0x00) << c.text;
    }
    // Later operations work again.
    ASSERT_TRUE(UsbRegisterWrite8(a, 0x42));
    // The armed faults are used up by now, so a plain write must reach the register.
    EXPECT_EQ(chip->reg8(a), 0x42);
}

TEST_F(XChipTest, RegisterReplyStatusBytes) {
    chip->setReg8(0x20000200, 0x34);
    chip->setReg8(0x20000201, 0x12);
    chip->setReg8(0x20000202, 0x78);
    u64 v = 0;
    // A bad fourth reply keeps the low 16 bits in the caller's variable.
    chip->patchReply(1, 2, 3, 0x11);
    ResultInfo r = USB.RegisterRead32_V4L2(0x20000200, v);
    EXPECT_EQ(r.strError, "The Fourth Step: GET_CUR Failed!\n");
    // The low half is stored before the fourth reply is checked. Callers must therefore not count
    // on their variable being unchanged after a failure.
    EXPECT_EQ(v, 0x1234u);
    // Now the first of the two replies is bad, which the text reports as the third step. The 8-bit
    // read further down makes the same check on its only reply.
    chip->patchReply(1, 1, 3, 0x21);
    EXPECT_EQ(USB.RegisterRead32_V4L2(0x20000200, v).strError, "The Third Step: GET_CUR Failed!\n");
    chip->patchReply(1, 1, 3, 0x11);
    EXPECT_EQ(USB.RegisterRead8_V4L2(0x20000200, v).strError, "The Third Step: GET_CUR Failed!\n");
    ASSERT_TRUE(UsbRegisterRead32(0x20000200, &v));
    // The fourth byte was never set and reads as 0, so the little-endian bytes 34 12 78 00 give
    // 0x781234.
    EXPECT_EQ(v, 0x781234u);
}

// A reported length the command buffer cannot hold, or too short for the
// command, is refused before anything is sent.
TEST_F(XChipTest, RegisterAndSensorLengthsChecked) {
    u64 v = 0;
    // The command takes four bytes and the buffer holds 12, so 3 and 13 are the nearest lengths
    // outside that range; 65535 is the largest a 16-bit length can report.
    for (int len : {0, 3, 13, 64, 65535}) {
        chip->setReportedLength(1, len);
        EXPECT_EQ(USB.RegisterWrite32_V4L2(0x20000000, 1).strError, "GET_LEN Failed!\n") << len;
        EXPECT_FALSE(UsbRegisterRead32(0x20000000, &v)) << len;
        EXPECT_FALSE(UsbRegisterWrite8(0x20000000, 1)) << len;
        EXPECT_FALSE(UsbRegisterRead8(0x20000000, &v)) << len;
    }
    // Sensor commands fill all 12 bytes, so 11 is already too short here, though a register
    // command would accept it.
    for (int len : {0, 11, 13, 64}) {
        chip->setReportedLength(2, len);
        EXPECT_EQ(USB.SensorWrite_V4L2(0x6C, 1, 1, e8Addr8Data, eNoWait).strError, "GET_LEN Failed!\n") << len;
        EXPECT_FALSE(UsbSensorRead(0x6C, 1, &v, 0, 0)) << len;
    }
    EXPECT_EQ(setCount(0), 0u);
    // A failing length query.
    chip->setReportedLength(1, -1);
    EXPECT_EQ(USB.RegisterRead8_V4L2(0x20000000, v).strError, "GET_LEN Failed!\n");
    // A 4-byte control is enough for register commands; the chip refuses other sizes.
    chip->setReportedLength(1, 4);
    EXPECT_FALSE(UsbRegisterWrite8(0x20000000, 1));
    // The length check lets 4 pass, so the refusal comes from the chip. One request out of three
    // steps shows that the write stopped there, and that none of the refused lengths above sent
    // anything.
    ASSERT_EQ(setCount(1), 1u);
    EXPECT_EQ(requests(1, UVC_SET_CUR)[0].data.size(), 4u);
}

// Address right-aligned big-endian in bytes 4 to 7, value in 8 to 11.
TEST_F(XChipTest, SensorCommandLayout) {
    struct Case {
        int option;
        u64 addr, value;
        Bytes bytes4to11;
    };
    // The option sets how many low bytes of address and value are sent; the rest of each four-byte
    // field stays 0. With one address byte 0x1A2B becomes 00 00 00 2B, with two 00 00 1A 2B.
    const Case cases[] = {
        {e8Addr8Data, 0x1A2B, 0x3C4D, {0, 0, 0, 0x2B, 0, 0, 0, 0x4D}},
        {e16Addr8Data, 0x1A2B, 0x3C4D, {0, 0, 0x1A, 0x2B, 0, 0, 0, 0x4D}},
        {e16Addr16Data, 0x1A2B, 0x3C4D, {0, 0, 0x1A, 0x2B, 0, 0, 0x3C, 0x4D}},
        {e32Addr8Data, 0x01020304, 0x3C4D, {1, 2, 3, 4, 0, 0, 0, 0x4D}},
        {e32Addr16Data, 0x01020304, 0x3C4D, {1, 2, 3, 4, 0, 0, 0x3C, 0x4D}},
        {e32Addr32Data, 0x01020304, 0xA1B2C3D4, {1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4}},
    };
    for (const Case& c : cases) {
        // The number of sends so far is also the index of the next one, which picks out the write.
        size_t before = setCount(2);
        // Only the low byte of the slave id is sent, so 0x16C goes out as 0x6C, and the read below
        // finds the value under 0x6C.
        ASSERT_TRUE(UsbSensorWrite(0x16C, c.addr, c.value, c.option, eWaitSOF));
        auto w = requests(2, UVC_SET_CUR).at(before);
        ASSERT_EQ(w.data.size(), 12u);
        EXPECT_EQ(Bytes(w.data.begin(), w.data.begin() + 4), (Bytes{0x00, 0x6C, 0x02, static_cast<uint8_t>(c.option)}));
        EXPECT_EQ(Bytes(w.data.begin() + 4, w.data.end()), c.bytes4to11) << c.option;
        u64 back = 0;
        ASSERT_TRUE(UsbSensorRead(0x6C, c.addr, &back, c.option, eWaitEOF));
        auto rd = requests(2, UVC_SET_CUR).back();
        // Byte 0 tells a read (1) from a write (0), and byte 2 carries the wait option, 2 for
        // eWaitSOF and 1 for eWaitEOF.
        EXPECT_EQ(rd.data[0], 0x01);
        EXPECT_EQ(rd.data[2], 0x01);
        EXPECT_EQ(Bytes(rd.data.begin() + 8, rd.data.end()), Bytes(4, 0));  // a read sends no value
        // Value width in bytes, indexed by the option itself, so the table must keep the order of
        // the option numbers 0 to 5.
        const int vw[] = {1, 1, 2, 1, 2, 4};
        // Two bytes give the mask 0xFFFF. The constant has to be 64 bits wide, because a width of
        // four shifts by 32.
        EXPECT_EQ(back, c.value & ((1ull << (8 * vw[c.option])) - 1)) << c.option;
    }
}

TEST_F(XChipTest, SensorReadsTheLastValueBytes) {
    // The chip returns this as A1 B2 C3 D4 in bytes 8 to 11, and a narrower read takes its bytes
    // from the end.
    chip->setSensorValue(0x6C, 0x3012, 0xA1B2C3D4);
    u64 v = 0;
    ASSERT_TRUE(UsbSensorRead(0x6C, 0x3012, &v, e16Addr16Data, eNoWait));
    EXPECT_EQ(v, 0xC3D4u);  // bytes 10 and 11
    chip->setSensorValue(0x6C, 0x12, 0xA1B2C3D4);
    ASSERT_TRUE(UsbSensorRead(0x6C, 0x12, &v, e8Addr8Data, eNoWait));
    EXPECT_EQ(v, 0xD4u);  // byte 11
    // Separate maps per slave id.
    ASSERT_TRUE(UsbSensorWrite(0x20, 0x12, 0x55, e8Addr8Data, eNoWait));
    EXPECT_EQ(chip->sensorValue(0x20, 0x12), 0x55u);
    EXPECT_EQ(chip->sensorValue(0x6C, 0x12), 0xA1B2C3D4u);
}

TEST_F(XChipTest, SensorFaultsAndOptions) {
    u64 v = 0;
    // Options run from 0 to 5, so -1 and 6 are the nearest values outside.
    for (int bad : {-1, 6, 255}) {
        EXPECT_FALSE(UsbSensorWrite(0x6C, 1, 1, bad, 0)) << bad;
        EXPECT_FALSE(UsbSensorRead(0x6C, 1, &v, bad, 0)) << bad;
    }
    EXPECT_TRUE(requests(2).empty());  // refused before any transfer
    chip->failQuery(2, UVC_SET_CUR, 1);
    EXPECT_EQ(USB.SensorWrite_V4L2(0x6C, 1, 1, e8Addr8Data, eNoWait).strError, "SET_CUR Failed!\n");
    chip->failQuery(2, UVC_SET_CUR, 1);
    EXPECT_EQ(USB.SensorRead_V4L2(0x6C, 1, v, e8Addr8Data, eNoWait).strError, "SET_CUR Failed!\n");
    chip->failQuery(2, UVC_GET_CUR, 1);
    EXPECT_EQ(USB.SensorRead_V4L2(0x6C, 1, v, e8Addr8Data, eNoWait).strError, "GET_CUR Failed!\n");
    // The failed write stored nothing, and neither did the reads.
    EXPECT_FALSE(chip->hasSensorValue(0x6C, 1));
}

// Without a node every operation fails; a second init closes the first node.
TEST_F(XChipTest, NoNodeAfterDestroy) {
    // The fixture already has the node open. The count must stay at 1, or repeated inits would
    // leak descriptors.
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
    EXPECT_EQ(sim.openDescriptors(), 1);
    EXPECT_TRUE(UsbDestroyDevice());
    EXPECT_EQ(fd, -1);
    u64 v = 0;
    std::vector<Addr2Val> data{{0x1000, 1}};
    USBXChipCameraInfo info;
    EXPECT_FALSE(UsbRegisterWrite32(0x20000000, 1));
    EXPECT_FALSE(UsbRegisterRead32(0x20000000, &v));
    EXPECT_FALSE(UsbRegisterWrite8(0x20000000, 1));
    EXPECT_FALSE(UsbRegisterRead8(0x20000000, &v));
    EXPECT_FALSE(UsbSensorWrite(0x6C, 1, 1, 0, 0));
    EXPECT_FALSE(UsbSensorRead(0x6C, 1, &v, 0, 0));
    EXPECT_FALSE(UsbFlashWrite(0x1000, 1));
    EXPECT_FALSE(UsbFlashRead(0x1000, &v));
    EXPECT_FALSE(UsbFlashErase(0x1000));
    EXPECT_FALSE(FlashReadMem(0x1000, data, 3));
    EXPECT_FALSE(FlashWriteMem(data));
    EXPECT_FALSE(GetXChipCameraInfo(info));
    EXPECT_EQ(USB.RegisterRead8_V4L2(0, v).strError, "Open File Failed!\n");
    // Every call above gave up before a request reached the chip, the length query included.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(UsbDestroyDevice());
    // A node that cannot be opened leaves none open.
    EXPECT_FALSE(UsbInitDevice("/dev/video9"));
    EXPECT_FALSE(UsbInitDevice(nullptr));
    EXPECT_EQ(fd, -1);
    // Also shows that the failed inits do not keep a good node from being opened afterwards.
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
}

namespace {

// Hands out descriptor 0 for the node it opens (as a process without a
// standard input may get), mapping it to the simulated descriptor.
struct ZeroFdSeam {
    // The wrapped callbacks. They must be called with inner.ctx, their own context, never with the
    // ZeroFdSeam pointer that the lambdas receive.
    CameraSeam inner;
    // The descriptor that 0 stands for. There is one slot, so this works for one open node at a
    // time.
    int real = -1;
    CameraSeam seam;
    // seam.ctx points at this object and a copy would still point at the original, so the object
    // must stay in place and outlive its use as the installed seam.
    explicit ZeroFdSeam(const CameraSeam& s) : inner(s), seam(s) {
        seam.ctx = this;
        seam.open = [](void* c, const char* p, int f) {
            auto* z = static_cast<ZeroFdSeam*>(c);
            z->real = z->inner.open(z->inner.ctx, p, f);
            // A failed open must stay -1; turned into 0 it would look like a good node.
            return z->real < 0 ? -1 : 0;
        };
        seam.close = [](void* c, int d) {
            auto* z = static_cast<ZeroFdSeam*>(c);
            // 0 is turned back into the real descriptor and other values pass through, so the
            // simulator never sees the made-up number.
            return z->inner.close(z->inner.ctx, d == 0 ? z->real : d);
        };
        seam.ioctl = [](void* c, int d, unsigned long r, void* a) {
            auto* z = static_cast<ZeroFdSeam*>(c);
            return z->inner.ioctl(z->inner.ctx, d == 0 ? z->real : d, r, a);
        };
    }
};

}  // namespace

TEST_F(XChipTest, DescriptorZeroIsANode) {
    // The node was opened through the simulator's own seam and is closed through it, before the
    // seam is exchanged.
    ASSERT_TRUE(UsbDestroyDevice());
    ZeroFdSeam zero(sim.seam());
    setCameraSeam(&zero.seam);
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
    // 0 is a valid descriptor and only negative values mean no node. A test for a nonzero fd would
    // make every call below fail.
    EXPECT_EQ(fd, 0);
    ASSERT_TRUE(UsbRegisterWrite32(0x20000010, 0xCAFE));
    u64 v = 0;
    ASSERT_TRUE(UsbRegisterRead32(0x20000010, &v));
    EXPECT_EQ(v, 0xCAFEu);
    EXPECT_TRUE(UsbDestroyDevice());
    // Proves that the close reached the real descriptor, which needs the wrapper to be installed
    // still when the node is destroyed.
    EXPECT_EQ(sim.openDescriptors(), 0);
    // Puts the simulator's seam back before zero goes out of scope, so the next open no longer
    // runs through the wrapper.
    sim.install();
    ASSERT_TRUE(UsbInitDevice(path.c_str()));
}

// Two threads on the one node: whole operations never interleave, so every
// value reads back as its own thread wrote it.
TEST_F(XChipTest, ThreadsDoNotInterleaveCommands) {
    // Each thread has 16 registers of its own and reuses them with changing values, so a stale or
    // foreign value fails the comparison. The first failure ends the loop through *ok.
    auto worker = [](u64 base, bool* ok) {
        for (u64 i = 0; i < 200 && *ok; ++i) {
            // The value may exceed 32 bits, so the comparison masks it. For i = 1 the thread at
            // 0x20010000 expects 0x00010101 and the one at 0x20020000 expects 0x03010101.
            u64 a = base + 4 * (i % 16), v = (base << 8) ^ (i * 0x01010101), back = 0;
            *ok = UsbRegisterWrite32(a, v) && UsbRegisterRead32(a, &back) && back == (v & 0xFFFFFFFF);
            // The slave ids 0x2001 and 0x2002 differ in the low byte that is sent, so the threads
            // use separate sensor maps while their commands compete for the same node.
            u64 s = 0;
            *ok = *ok && UsbSensorWrite(base >> 16, i, i & 0xFF, e16Addr8Data, eNoWait) &&
                  UsbSensorRead(base >> 16, i, &s, e16Addr8Data, eNoWait) && s == (i & 0xFF);
        }
    };
    bool ok1 = true, ok2 = true;
    // Each thread writes only its own flag, and the flags are read after both joins, so they need
    // no lock.
    std::thread t1(worker, 0x20010000, &ok1), t2(worker, 0x20020000, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}
