// Flash access of the XChip chip on the simulated camera.
#include <random>

#include "xchip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives consecutive addresses to the bytes, one pair per byte in ascending order, so the range has
// no gaps: 200 bytes from 0x10800 cover 0x10800 to 0x108C7. An empty input gives an empty vector.
std::vector<Addr2Val> pairs(u64 start, const Bytes& bytes) {
    std::vector<Addr2Val> out;
    for (size_t i = 0; i < bytes.size(); ++i) out.emplace_back(start + i, bytes[i]);
    return out;
}

// Each byte is the low eight bits of one draw. The callers seed with fixed numbers, so a failing
// run repeats with the same data, and since the generator is passed by reference, successive calls
// go on with new bytes.
Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Big-endian, as the addresses in the flash commands are: 00 03 F0 00 gives 0x3F000. Nothing
// checks the bounds, so the caller must know that at + 3 lies inside d.
uint32_t be32(const Bytes& d, size_t at) {
    return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | d[at + 3];
}

}  // namespace

TEST_F(XChipTest, FlashWordByteOrder) {
    // The write stores its value low byte first, while the read takes the first byte as the
    // highest. The word therefore comes back reversed: 0x11223344 is stored as 44 33 22 11 and
    // read as 0x44332211.
    ASSERT_TRUE(UsbFlashWrite(0x2000, 0x11223344));
    EXPECT_EQ(chip->flash(0x2000, 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
    u64 v = 0;
    ASSERT_TRUE(UsbFlashRead(0x2000, &v));
    EXPECT_EQ(v, 0x44332211u);
    // The write was the first operation on selector 3 and the read the last, so front() and back()
    // pick their commands; a further flash call in between would break this. The write is 0x38,
    // four address bytes high byte first, then the four bytes in the order they land in flash.
    auto w = requests(3, UVC_SET_CUR).front();
    ASSERT_EQ(w.data.size(), 9u);  // the reported length
    EXPECT_EQ(w.data, (Bytes{0x38, 0x00, 0x00, 0x20, 0x00, 0x44, 0x33, 0x22, 0x11}));
    auto r = requests(3, UVC_SET_CUR).back();
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 5), (Bytes{0x34, 0x00, 0x00, 0x20, 0x00}));
}

// Programming only clears bits: a write over written flash fails its check.
TEST_F(XChipTest, FlashWriteIsVerified) {
    // Zero clears all 32 bits, so the next two writes would each have to turn a 0 back into a 1.
    // The read-back still differs from what was asked, and only the erase makes 0xFFFFFFFF
    // possible again.
    ASSERT_TRUE(UsbFlashWrite(0x3000, 0));
    EXPECT_FALSE(UsbFlashWrite(0x3000, 0xFFFFFFFF));
    EXPECT_EQ(USB.FlashWrite_V4L2(0x3000, 0x1).strError, "Verify Failed!\n");
    ASSERT_TRUE(UsbFlashErase(0x3000));
    EXPECT_TRUE(UsbFlashWrite(0x3000, 0xFFFFFFFF));
}

TEST_F(XChipTest, FlashSingleFaults) {
    u64 v = 0;
    // The transfer itself succeeds here, but byte 0 of the first reply is altered. The read must
    // refuse it with the same text as a GET_CUR that fails outright.
    chip->patchReply(3, 1, 0, 0x35);
    EXPECT_EQ(USB.FlashRead_V4L2(0x1000, v).strError, "Get_Cur Failed!\n");
    chip->failQuery(3, UVC_GET_CUR, 1);
    EXPECT_EQ(USB.FlashRead_V4L2(0x1000, v).strError, "Get_Cur Failed!\n");
    // A fault hits one query and is then used up, and its count starts when it is armed. That is
    // why each one is set right before the call it is meant for, with 1 again each time.
    chip->failQuery(3, UVC_SET_CUR, 1);
    EXPECT_EQ(USB.FlashRead_V4L2(0x1000, v).strError, "Set_Cur Failed!\n");
    chip->failQuery(3, UVC_SET_CUR, 1);
    EXPECT_EQ(USB.FlashWrite_V4L2(0x1000, 0).strError, "Set_Cur Failed!\n");
    chip->failQuery(3, UVC_SET_CUR, 1);
    EXPECT_EQ(USB.FlashErase_V4L2(0x1000).strError, "Set_Cur Failed!\n");
    // The failed write carried 0, so a single byte reaching the flash would show here as something
    // other than 0xFF.
    EXPECT_EQ(chip->flash(0x1000, 4), Bytes(4, 0xFF));
    // Beyond the 4 MiB flash.
    EXPECT_FALSE(UsbFlashWrite(zvsim::SimXChip::kFlashSize, 0));
    EXPECT_FALSE(UsbFlashErase(zvsim::SimXChip::kFlashSize + 4096));
    // Lengths the 12-byte command cannot hold, or too short for it.
    for (int len : {0, 8, 13, 64}) {
        // A write needs nine bytes: opcode, four of address and four of data. So 8 is one too
        // short and 13 one more than the buffer takes. Unlike a fault, the reported length stays
        // until it is set again.
        chip->setReportedLength(3, len);
        EXPECT_EQ(USB.FlashErase_V4L2(0x1000).strError, "Get_Len Failed!\n") << len;
        EXPECT_FALSE(UsbFlashWrite(0x1000, 0)) << len;
        EXPECT_FALSE(UsbFlashRead(0x1000, &v)) << len;
    }
    chip->setReportedLength(3, 9);
    // Covers the whole test: neither the failed command, the address past the end nor any refused
    // length led to an erase.
    EXPECT_EQ(chip->erases(), 0);
}

TEST_F(XChipTest, EraseClearsExactlyOneSector) {
    std::mt19937 rng(3);
    const Bytes before = randomBytes(rng, 3 * 4096);
    chip->setFlash(0x10000, before);
    // 0x11234 lies in the middle one of the three sectors, 0x11000 to 0x11FFF, which is bytes 4096
    // to 8191 of the buffer. The random bytes on both sides would reveal an erase that reached too
    // far.
    ASSERT_TRUE(UsbFlashErase(0x11234));
    Bytes after = chip->flash(0x10000, 3 * 4096);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()));
    EXPECT_EQ(Bytes(after.begin() + 4096, after.begin() + 8192), Bytes(4096, 0xFF));
    EXPECT_TRUE(std::equal(before.begin() + 8192, before.end(), after.begin() + 8192));
    ASSERT_EQ(setCount(3), 1u);
    const Bytes erase = requests(3, UVC_SET_CUR)[0].data;
    // The address goes out as given, 00 01 12 34, not rounded down to the sector start; the chip
    // finds the sector itself.
    EXPECT_EQ(Bytes(erase.begin(), erase.begin() + 5), (Bytes{0x32, 0x00, 0x01, 0x12, 0x34}));
}

// Packets of an aligned fast write on erased flash: 60-byte packets, then
// 4-byte tail writes, the last one padded with 0xFF.
TEST_F(XChipTest, FastWritePackets) {
    // packets is n / 60, tails the rest divided by 4 and rounded up, erases the sectors touched.
    // For 4097 bytes, 68 packets carry 4080, the 17 left need 5 tails, and the last byte falls
    // into a second sector.
    struct Case {
        size_t n;
        size_t packets, tails, erases;
    };
    const Case cases[] = {{60, 1, 0, 1}, {600, 10, 0, 1}, {65, 1, 2, 1}, {4097, 68, 5, 2}, {3, 0, 1, 1}};
    std::mt19937 rng(11);
    u64 start = 0x40000;
    for (const Case& c : cases) {
        const Bytes data = randomBytes(rng, c.n);
        // The request log and the erase count run on through the whole test, so both are marked
        // here and only what this case adds is judged.
        const size_t log0 = requests().size();
        const int erases0 = chip->erases();
        ASSERT_TRUE(USB.FlashFastWrite_V4L2(pairs(start, data), nullptr).nReturnData == 0) << c.n;
        auto log = requests();
        log.erase(log.begin(), log.begin() + static_cast<long>(log0));
        std::vector<zvsim::SimXuRequest> packets, tails;
        for (const auto& r : log) {
            if (r.query != UVC_SET_CUR) continue;
            if (r.selector == 4) packets.push_back(r);
            // Selector 3 also carries erases (0x32) and reads (0x34), so the opcode must be
            // checked to count the writes alone.
            if (r.selector == 3 && r.data[0] == 0x38) tails.push_back(r);
        }
        EXPECT_EQ(packets.size(), c.packets) << c.n;
        EXPECT_EQ(tails.size(), c.tails) << c.n;
        EXPECT_EQ(chip->erases() - erases0, static_cast<int>(c.erases)) << c.n;
        for (size_t i = 0; i < packets.size(); ++i) {
            ASSERT_EQ(packets[i].data.size(), 64u);
            // A packet is four address bytes followed by 60 data bytes, so packet i starts 60 * i
            // bytes into the range.
            EXPECT_EQ(be32(packets[i].data, 0), start + 60 * i);
            EXPECT_TRUE(std::equal(packets[i].data.begin() + 4, packets[i].data.end(), data.begin() + 60 * i));
        }
        for (size_t i = 0; i < tails.size(); ++i) {
            ASSERT_EQ(tails[i].data.size(), 9u);
            // Tails follow on from the last whole packet. With 4097 bytes, tail 4 starts at 4096
            // and holds one data byte and three of 0xFF, which clear no bits in the flash behind
            // the range.
            const size_t at = c.packets * 60 + 4 * i;
            EXPECT_EQ(be32(tails[i].data, 1), start + at);
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(tails[i].data[5 + k], at + k < c.n ? data[at + k] : 0xFF) << c.n << " tail " << i;
        }
        EXPECT_EQ(chip->flash(static_cast<uint32_t>(start), static_cast<uint32_t>(c.n)), data) << c.n;
        // Moves 64 KiB on, more than the longest case, so no case writes where an earlier one did.
        start += 0x10000;
    }
}

// Whatever the range, exactly its bytes change: the rest of the sectors it
// erases is read first and written back.
TEST_F(XChipTest, FastWriteChangesOnlyItsRange) {
    struct Case {
        u64 start;
        size_t n;
    };
    // The three-sector case puts one byte in the first sector, 4096 in the second and one in the
    // third.
    const Case cases[] = {
        {0x20000, 8192},  // aligned
        {0x31800, 4096},  // unaligned: half of two sectors
        {0x43005, 7},     // short, inside one sector
        {0x54FF0, 40},    // crossing a sector boundary
        {0x66001, 65},
        {0x77FFF, 4098},  // three sectors
        {0x89000, 1},
    };
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        // Rounds down to the sector and goes one further back, so untouched sectors lie on both
        // sides of the range. For 0x54FF0 the window runs from 0x53000 to 0x58FFF.
        const uint32_t lo = static_cast<uint32_t>(c.start) / 4096 * 4096 - 4096;
        const uint32_t span = 6 * 4096;
        // Old content must not be 0xFF, or a sector erased and never restored would look
        // unchanged.
        const Bytes old = randomBytes(rng, span);
        chip->setFlash(lo, old);
        const Bytes data = randomBytes(rng, c.n);
        std::vector<Addr2Val> v = pairs(c.start, data);
        ASSERT_TRUE(FlashWriteMem(v)) << std::hex << c.start;
        Bytes expected = old;
        std::copy(data.begin(), data.end(), expected.begin() + (c.start - lo));
        const Bytes now = chip->flash(lo, span);
        size_t diffs = 0;
        // Counting gives a failure as one number instead of printing 24576 bytes.
        for (size_t i = 0; i < span; ++i) diffs += now[i] != expected[i];
        EXPECT_EQ(diffs, 0u) << std::hex << c.start;
    }
}

TEST_F(XChipTest, FastWriteFaults) {
    std::mt19937 rng(5);
    const Bytes old = randomBytes(rng, 3 * 4096);
    chip->setFlash(0x10000, old);
    const Bytes data = randomBytes(rng, 200);
    ProgressLog log;
    // The read of the kept bytes fails: nothing is erased.
    chip->failQuery(5, UVC_GET_CUR, 1);
    ResultInfo r = USB.FlashFastWrite_V4L2(pairs(0x10800, data), log.callback());
    EXPECT_EQ(r.nReturnData, -1);
    EXPECT_EQ(r.strError, "GET_CUR Failed!\n");
    EXPECT_EQ(chip->erases(), 0);
    EXPECT_EQ(chip->flash(0x10000, 3 * 4096), old);
    ASSERT_FALSE(log.calls.empty());
    // A failed run ends its progress reports with 0 and status -1, so a caller can tell it from a
    // run that merely stopped reporting.
    EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));

    // A sector-aligned range: no kept bytes to read, so the only reads are the verify's.
    const Bytes sector = randomBytes(rng, 4096);
    struct Case {
        int selector, query, nth;
        int code;
        const char* text;
    };
    // nth counts per selector and query. On selector 3 the erase of the single sector comes first,
    // so the second SET_CUR is a tail: 4096 bytes make 68 packets and leave 16 bytes for four
    // tails.
    const Case cases[] = {
        {3, UVC_SET_CUR, 1, -1, "擦除失败"},       // the erase
        {4, UVC_SET_CUR, 2, -1, "SET_CUR Failed!\n"},  // a 60-byte packet
        {3, UVC_SET_CUR, 2, -1, "Set_Cur Failed!\n"},  // a tail packet
        {5, UVC_SET_CUR, 1, -1, "SET_CUR Failed!\n"},  // the verify
        {4, UVC_GET_LEN, 1, -1, "Get_Len Failed!\n"},
    };
    for (const Case& c : cases) {
        log.calls.clear();
        chip->failQuery(c.selector, c.query, c.nth);
        // The same sector serves each case although some stop halfway through; the next run's
        // erase removes what they left.
        r = USB.FlashFastWrite_V4L2(pairs(0x20000, sector), log.callback());
        EXPECT_EQ(r.nReturnData, c.code) << c.text;
        EXPECT_EQ(r.strError, c.text);
        ASSERT_FALSE(log.calls.empty()) << c.text;
        EXPECT_EQ(log.calls.back(), std::make_pair(0, -1)) << c.text;
    }
    // A read-back that differs.
    log.calls.clear();
    // Two neighbouring bytes are altered, since the random data might by chance already hold one
    // of the two values.
    chip->patchReply(5, 2, 10, 0x00);
    chip->patchReply(5, 2, 11, 0x01);
    r = USB.FlashFastWrite_V4L2(pairs(0x20000, sector), log.callback());
    EXPECT_EQ(r.strError, "Verify Failed!\n");
    EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));
    // Only an exact 64-byte control is used.
    for (int len : {0, 63, 65, 128}) {
        chip->setReportedLength(4, len);
        std::vector<Addr2Val> v = pairs(0x30000, data);
        EXPECT_FALSE(FlashWriteMem(v)) << len;
    }
    EXPECT_EQ(chip->flash(0x30000, 200), Bytes(200, 0xFF));
}

TEST_F(XChipTest, FastWriteProgress) {
    std::mt19937 rng(8);
    const Bytes data = randomBytes(rng, 6000);
    ProgressLog log;
    ASSERT_EQ(USB.FlashFastWrite_V4L2(pairs(0x50000, data), log.callback()).nReturnData, 0);
    ASSERT_FALSE(log.calls.empty());
    // Starting from 0, each report must be at least 5 above the one before, so there are at most
    // 20. The last need not be exactly 100.
    int last = 0;
    for (auto [p, s] : log.calls) {
        EXPECT_EQ(s, 0);
        EXPECT_GE(p, last + 5);
        EXPECT_LE(p, 100);
        last = p;
    }
    EXPECT_GE(last, 95);
}

TEST_F(XChipTest, FastReadBlocks) {
    std::mt19937 rng(9);
    const Bytes content = randomBytes(rng, 256);
    chip->setFlash(0x1000, content);
    struct Case {
        u64 length;
        size_t blocks;
    };
    // The length is one less than the bytes read, so blocks is length / 64 + 1: 63 reads 64 bytes
    // in one block, 64 needs a second block for one byte, and 0 still reads one byte.
    for (Case c : {Case{63, 1}, Case{64, 2}, Case{0, 1}, Case{127, 2}, Case{200, 4}}) {
        const size_t sets0 = setCount(5);
        std::vector<Addr2Val> v{{7, 7}};  // appended to
        ASSERT_TRUE(FlashReadMem(0x1000, v, c.length)) << c.length;
        EXPECT_EQ(setCount(5) - sets0, c.blocks) << c.length;
        // One pair was there before and length + 1 are added, which is why the comparison below
        // starts at index 1.
        ASSERT_EQ(v.size(), c.length + 2);
        for (size_t i = 0; i <= c.length; ++i) {
            EXPECT_EQ(v[1 + i].first, 0x1000 + i);
            EXPECT_EQ(v[1 + i].second, content[i]);
        }
    }
    auto blocks = requests(5, UVC_SET_CUR);
    // The last case needs four blocks, and the fourth starts at 0x1000 + 3 * 64.
    EXPECT_EQ(be32(blocks.back().data, 0), 0x10C0u);
}

TEST_F(XChipTest, FastReadProgressAndFaults) {
    ProgressLog log;
    std::vector<Addr2Val> v;
    // The end address is included, so equal start and end read one byte and give a single report.
    ASSERT_EQ(USB.FlashFastRead_V4L2(0x1000, 0x1000, v, log.callback()).nReturnData, 0);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{100, 0}}));
    EXPECT_EQ(v.size(), 1u);

    log.calls.clear();
    ASSERT_EQ(USB.FlashFastRead_V4L2(0, 64 * 1024 - 1, v, log.callback()).nReturnData, 0);
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls.back(), std::make_pair(100, 0));
    for (size_t i = 1; i < log.calls.size(); ++i) EXPECT_GE(log.calls[i].first, log.calls[i - 1].first + 1);

    struct Case {
        int query, nth;
        const char* text;
    };
    for (Case c : {Case{UVC_GET_LEN, 1, "GET_LEN Failed!\n"}, Case{UVC_SET_CUR, 3, "SET_CUR Failed!\n"},
                   Case{UVC_GET_CUR, 2, "GET_CUR Failed!\n"}}) {
        log.calls.clear();
        // 0x1000 to 0x1FFF takes 64 blocks, so the third SET_CUR and the second GET_CUR fail in
        // the middle of the read.
        chip->failQuery(5, c.query, c.nth);
        ResultInfo r = USB.FlashFastRead_V4L2(0x1000, 0x1FFF, v, log.callback());
        EXPECT_EQ(r.strError, c.text);
        EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));
    }
    for (int len : {0, 63, 65}) {
        chip->setReportedLength(5, len);
        EXPECT_FALSE(FlashReadMem(0x1000, v, 10)) << len;
        std::vector<unsigned char> q;
        EXPECT_EQ(USB.FlashQuickRead_V4L2(0x1000, q).strError, "Get_Len Failed!\n");
    }
    // Without this the next call would already fail on the length and prove nothing about the
    // reversed range.
    chip->setReportedLength(5, 64);
    // An end before the start reads nothing.
    EXPECT_EQ(USB.FlashFastRead_V4L2(0x2000, 0x1000, v, nullptr).nReturnData, -1);
}

TEST_F(XChipTest, QuickReadAppends64Bytes) {
    std::mt19937 rng(4);
    const Bytes content = randomBytes(rng, 64);
    chip->setFlash(0x3F000, content);
    std::vector<unsigned char> q{1, 2};
    ASSERT_EQ(USB.FlashQuickRead_V4L2(0x3F000, q).nReturnData, 0);
    ASSERT_EQ(q.size(), 66u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), q.begin() + 2));
    auto req = requests(5, UVC_SET_CUR).back();
    EXPECT_EQ(be32(req.data, 0), 0x3F000u);
    EXPECT_EQ(Bytes(req.data.begin() + 4, req.data.end()), Bytes(60, 0xFF));
    chip->failQuery(5, UVC_GET_CUR, 1);
    EXPECT_EQ(USB.FlashQuickRead_V4L2(0x3F000, q).strError, "Get_Cur Failed!\n");
    // A failed read appends nothing: still the two old bytes and the 64 of the first read.
    EXPECT_EQ(q.size(), 66u);
}
