// Batch writes and reads of register and sensor lists on the simulated chip.
#include <random>

#include "xchip_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using List = std::vector<Addr2Val>;

List page(u64 high, u64 low) { return {{0xFFFD, high}, {0xFFFE, low}}; }

List run(u64 start, size_t n, u64 step = 1, u64 value0 = 0x10) {
    List l;
    for (size_t i = 0; i < n; ++i) l.emplace_back(start + i * step, (value0 + i) & 0xFF);
    return l;
}

List join(std::initializer_list<List> parts) {
    List out;
    for (const List& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes head(const zvsim::SimXuRequest& r, size_t n) { return Bytes(r.data.begin(), r.data.begin() + n); }

}  // namespace

class XChipBatch : public XChipTest {
protected:
    ResultInfo writeRegisters(const List& l, ProgressLog* log = nullptr) {
        return USB.RegisterBatchWrite_V4L2(fd, l, log ? log->callback() : CallBackType(), 4, 1);
    }
    ResultInfo writeSensor(const List& l, SensorWriteTime t = eNoWait) {
        return USB.I2CBatchWrite_V4L2(fd, l, t, nullptr);
    }
};

TEST_F(XChipBatch, InvalidRegisterListsSendNothing) {
    const List cases[] = {
        join({run(0x1000, 3), page(0x20, 0)}),             // data before the markers
        {{0xFFFD, 0x20}, {0xFFFD, 0x20}, {0x1000, 1}},      // second entry repeats the first marker
        join({{{0xFFFD, 0x20}}, run(0x1000, 3)}),          // only one marker
    };
    for (const List& l : cases) {
        ProgressLog log;
        ResultInfo r = writeRegisters(l, &log);
        EXPECT_EQ(r.strError, "The Data of File is Error!\n");
        EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));
    }
    EXPECT_EQ(setCount(7), 0u);
    EXPECT_EQ(writeRegisters({}).strError, "Open File Failed!\n");
}

// Runs of consecutive addresses: 40 as one burst, 10 as singles, 60 as a
// burst of 56 and 4 singles.
TEST_F(XChipBatch, RegisterRunsAndPackets) {
    struct Case {
        size_t n;
        std::vector<int> bursts;  // values per burst packet
        std::vector<int> bulks;   // entries per bulk packet
    };
    const Case cases[] = {{40, {40}, {}}, {10, {}, {10}}, {60, {56}, {4}}, {26, {}, {18, 8}}, {27, {27}, {}}};
    u64 base = 0x1000;
    for (const Case& c : cases) {
        const size_t log0 = requests(7, UVC_SET_CUR).size();
        ASSERT_EQ(writeRegisters(join({page(0x20, 0x01), run(base, c.n)})).nReturnData, 0) << c.n;
        auto sent = requests(7, UVC_SET_CUR);
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(log0));
        std::vector<int> bursts, bulks;
        for (const auto& p : sent) {
            ASSERT_EQ(p.data.size(), 64u);
            if (p.data[1] == 0x01) {
                bulks.push_back(p.data[3]);
                EXPECT_EQ(Bytes(p.data.begin() + 4, p.data.begin() + 10), (Bytes{0xFF, 0xFD, 0x20, 0xFF, 0xFE, 0x01}));
                const size_t end = 10 + 3 * p.data[3];
                EXPECT_EQ(Bytes(p.data.begin() + end, p.data.end()), Bytes(64 - end, 0xFF));
            } else {
                bursts.push_back(p.data[3]);
                const uint32_t a = (uint32_t(p.data[4]) << 24) | (p.data[5] << 16) | (p.data[6] << 8) | p.data[7];
                EXPECT_EQ(a, 0x20010000u + base) << c.n;
                EXPECT_EQ(Bytes(p.data.begin() + 8 + p.data[3], p.data.end()), Bytes(56 - p.data[3], 0xFF));
            }
        }
        EXPECT_EQ(bursts, c.bursts) << c.n;
        EXPECT_EQ(bulks, c.bulks) << c.n;
        for (size_t i = 0; i < c.n; ++i) ASSERT_EQ(chip->reg8(0x20010000 + base + i), (0x10 + i) & 0xFF) << c.n;
        base += 0x100;
    }
}

// Markers in the middle: two in a row give one page switch; an odd count
// before it repeats the last entry.
TEST_F(XChipBatch, PageSwitchInsideAPacket) {
    const List l = join({page(0x20, 0x00), run(0x10, 3, 4), page(0x21, 0x05), run(0x40, 2, 4)});
    ASSERT_EQ(writeRegisters(l).nReturnData, 0);
    ASSERT_EQ(setCount(7), 1u);
    const Bytes p = requests(7, UVC_SET_CUR)[0].data;
    const Bytes expect = {0x00, 0x01, 0x01, 8,    0xFF, 0xFD, 0x20, 0xFF, 0xFE, 0x00,  // header
                          0x00, 0x10, 0x10, 0x00, 0x14, 0x11, 0x00, 0x18, 0x12,        // three entries
                          0x00, 0x18, 0x12,                                            // the last repeated
                          0xFF, 0xFD, 0x21, 0xFF, 0xFE, 0x05,                          // one switch
                          0x00, 0x40, 0x10, 0x00, 0x44, 0x11};
    EXPECT_EQ(head({0, 0, 0, p}, expect.size()), expect);
    EXPECT_EQ(chip->reg8(0x20000018), 0x12);
    EXPECT_EQ(chip->reg8(0x21050040), 0x10);
    EXPECT_EQ(chip->reg8(0x21050044), 0x11);
    EXPECT_EQ(chip->reg8(0x20000040), 0x00);
}

TEST_F(XChipBatch, RegisterListsLoadAndReadBack) {
    std::mt19937 rng(17);
    List l = page(0x20, 0x00);
    std::map<uint32_t, uint8_t> expect;
    for (u64 pg = 0; pg < 3; ++pg) {
        if (pg) l.push_back({0xFFFE, pg});
        for (u64 a = 0; a < 0x300; a += 1 + rng() % 3) {
            const u64 v = rng() & 0xFF;
            l.emplace_back(a, v);
            expect[0x20000000 | (pg << 16) | a] = static_cast<uint8_t>(v);
        }
    }
    ProgressLog log;
    ASSERT_EQ(writeRegisters(l, &log).nReturnData, 0);
    for (auto [a, v] : expect) ASSERT_EQ(chip->reg8(a), v) << std::hex << a;
    int last = 0;
    for (size_t i = 0; i + 1 < log.calls.size(); ++i) {
        EXPECT_GE(log.calls[i].first, last + 5);
        last = log.calls[i].first;
    }
    EXPECT_EQ(log.calls.back(), std::make_pair(100, 0));
    // Far fewer transfers than one command sequence per register.
    EXPECT_LT(setCount(7) * 10, expect.size());

    std::vector<Addr2Val> back;
    ASSERT_EQ(USB.RegisterBatchRead_V4L2(fd, 0x20010000, 0x200102FF, back, nullptr, 4, 1).nReturnData, 0);
    ASSERT_EQ(back.size(), 0x300u);
    for (const auto& [a, v] : back) {
        auto it = expect.find(static_cast<uint32_t>(a));
        EXPECT_EQ(v, it == expect.end() ? 0u : it->second) << std::hex << a;
    }
    // Blocks of 56: the request header echoed, only the address rewritten.
    auto reads = requests(7, UVC_SET_CUR);
    EXPECT_EQ(head(reads.back(), 8), (Bytes{0x01, 0x00, 0x00, 56, 0x20, 0x01, 0x02, 0xD8}));
}

TEST_F(XChipBatch, RegisterBatchFaults) {
    const List l = join({page(0x20, 0), run(0x100, 40), run(0x200, 30, 2)});
    struct Case {
        int query, nth;
        const char* text;
    };
    for (Case c : {Case{UVC_SET_CUR, 1, "SET_CUR Failed!\n"}, Case{UVC_SET_CUR, 2, "SET_CUR Failed!\n"},
                   Case{UVC_GET_LEN, 1, "GET_LEN Failed!\n"}}) {
        ProgressLog log;
        chip->failQuery(7, c.query, c.nth);
        EXPECT_EQ(writeRegisters(l, &log).strError, c.text);
        EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));
    }
    for (int len : {0, 63, 65}) {
        chip->setReportedLength(7, len);
        EXPECT_EQ(writeRegisters(l).strError, "GET_LEN Failed!\n") << len;
        std::vector<Addr2Val> v;
        EXPECT_EQ(USB.RegisterBatchRead_V4L2(fd, 0, 10, v, nullptr, 4, 1).strError, "GET_LEN Failed!\n");
    }
}

TEST_F(XChipBatch, SensorListsLoad) {
    // Mode 3: 2-byte addresses, 1-byte values; a run of 30 goes as a burst.
    const List l = join({{{0xFFF8, 0x6C}, {0xFFFE, 3}}, run(0x3000, 5, 3), run(0x3100, 30),
                         {{0xFFFE, 4}}, run(0x3200, 4, 2, 0x1234), {{0xFFF8, 0x20}, {0xFFFE, 0}}, run(0x10, 2, 5)});
    ASSERT_EQ(writeSensor(l, eWaitEOF).nReturnData, 0);
    for (u64 i = 0; i < 5; ++i) EXPECT_EQ(chip->sensorValue(0x6C, 0x3000 + 3 * i), 0x10 + i);
    for (u64 i = 0; i < 30; ++i) EXPECT_EQ(chip->sensorValue(0x6C, 0x3100 + i), 0x10 + i);
    for (u64 i = 0; i < 4; ++i) EXPECT_EQ(chip->sensorValue(0x6C, 0x3200 + 2 * i), (0x1234 + i) & 0xFF);
    EXPECT_EQ(chip->sensorValue(0x20, 0x15), 0x11u);
    auto sent = requests(6, UVC_SET_CUR);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(head(sent[0], 4), (Bytes{0x01, 0x6C, 0x11, 5}));
    EXPECT_EQ(head(sent[1], 8), (Bytes{0x00, 0x6C, 0x11, 30, 0x00, 0x00, 0x31, 0x00}));
    EXPECT_EQ(head(sent[2], 8), (Bytes{0x01, 0x6C, 0x12, 4, 0x32, 0x00, 0x00, 0x34}));
    EXPECT_EQ(head(sent[3], 8), (Bytes{0x01, 0x20, 0x10, 2, 0x10, 0x10, 0x15, 0x11}));
    // The length of the sensor batch is asked on selector 7.
    EXPECT_EQ(requests(7, UVC_GET_LEN).size(), 1u);
    EXPECT_TRUE(requests(6, UVC_GET_LEN).empty());

    // Width modes other than 0, 2, 3, 4 make the list invalid.
    EXPECT_EQ(writeSensor({{0xFFF8, 0x6C}, {0xFFFE, 1}, {0x10, 1}}).strError, "The Data of File is Error!\n");
    EXPECT_EQ(writeSensor({{0x10, 1}, {0xFFF8, 0x6C}, {0xFFFE, 0}}).strError, "The Data of File is Error!\n");
    EXPECT_EQ(writeSensor({}).nReturnData, 0);
}

TEST_F(XChipBatch, SensorReadBlocks) {
    for (u64 a = 0x3000; a < 0x3040; ++a) chip->setSensorValue(0x6C, static_cast<uint32_t>(a), (a * 7) & 0xFF);
    struct Case {
        u64 end;
        size_t blocks, values;
    };
    for (Case c : {Case{0x3037, 1, 56}, Case{0x3038, 2, 57}}) {
        const size_t sets0 = setCount(6);
        std::vector<Addr2Val> v;
        ASSERT_EQ(USB.I2CBatchRead_V4L2(fd, 0x6C, 0x3000, c.end, v, e16Addr8Data, nullptr).nReturnData, 0);
        EXPECT_EQ(setCount(6) - sets0, c.blocks);
        ASSERT_EQ(v.size(), c.values);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].first, 0x3000 + i);
            EXPECT_EQ(v[i].second, ((0x3000 + i) * 7) & 0xFF);
        }
    }
    auto req = requests(6, UVC_SET_CUR).back();
    EXPECT_EQ(head(req, 8), (Bytes{0x10, 0x6C, 0x01, 56, 0x00, 0x00, 0x30, 0x38}));
    EXPECT_EQ(Bytes(req.data.begin() + 8, req.data.end()), Bytes(56, 0xFF));
    ProgressLog log;
    chip->failQuery(6, UVC_GET_CUR, 1);
    std::vector<Addr2Val> v;
    EXPECT_EQ(USB.I2CBatchRead_V4L2(fd, 0x6C, 0x3000, 0x3010, v, e8Addr8Data, log.callback()).strError,
              "GET_CUR Failed!\n");
    EXPECT_EQ(log.calls.back(), std::make_pair(0, -1));
}
