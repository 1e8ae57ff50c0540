// Batch writes and reads of register and sensor lists on the simulated chip.
#include <linux/uvcvideo.h>

#include <algorithm>
#include <memory>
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
    EXPECT_TRUE(requests(7).empty());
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

    EXPECT_EQ(writeSensor({}).nReturnData, 0);
}

// Width modes other than 0, 2, 3, 4 (also in a later marker) and data before
// the markers make a sensor list invalid: refused before any transfer.
TEST_F(XChipBatch, InvalidSensorListsSendNothing) {
    const List cases[] = {
        {{0xFFF8, 0x6C}, {0xFFFE, 1}, {0x10, 1}},
        {{0xFFFE, 5}, {0xFFF8, 0x6C}, {0x10, 1}},
        {{0xFFF8, 0x6C}, {0xFFFE, 0x103}, {0x10, 1}},
        join({{{0xFFF8, 0x6C}, {0xFFFE, 3}}, run(0x3000, 40), {{0xFFFE, 6}}, run(0x3100, 3)}),
        {{0x10, 1}, {0xFFF8, 0x6C}, {0xFFFE, 0}},
    };
    const size_t before = cam->xuRequests().size();
    for (const List& l : cases) {
        ProgressLog log;
        EXPECT_EQ(USB.I2CBatchWrite_V4L2(fd, l, eNoWait, log.callback()).strError, "The Data of File is Error!\n");
        EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{0, -1}}));
    }
    EXPECT_EQ(cam->xuRequests().size(), before);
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

// With 1-byte addresses and 4-byte values a page switch late in a packet
// leaves no room for the entry after it: the packet is sent first.
TEST_F(XChipBatch, WideEntriesStayInsideThePacket) {
    const List l = {{0xFFFD, 0}, {0xFFFE, 3}, {3, 4}, {2, 0}, {3, 0}, {0xFFFE, 0}, {2, 4},
                    {2, 0},      {3, 0},      {0xFFFE, 0}, {2, 4}};
    ASSERT_EQ(USB.RegisterBatchWrite_V4L2(fd, l, nullptr, 3, 4).nReturnData, 0);
    const auto sent = requests(7, UVC_SET_CUR);
    ASSERT_EQ(sent.size(), 2u);
    Bytes first = {0x00, 0x01, 0x01, 10, 0xFF, 0xFD, 0x00, 0xFF, 0xFE, 0x03,  // header, page 0x0003
                   0x03, 0, 0, 0, 4,    0x02, 0, 0, 0, 0,    0x03, 0, 0, 0, 0,
                   0x03, 0, 0, 0, 0,                                          // the last repeated
                   0xFF, 0xFD, 0x00, 0xFF, 0xFE, 0x00,                        // page 0x0000
                   0x02, 0, 0, 0, 4,    0x02, 0, 0, 0, 0,    0x03, 0, 0, 0, 0,
                   0x03, 0, 0, 0, 0};                                         // repeated; 8 bytes left
    first.resize(64, 0xFF);
    Bytes second = {0x00, 0x01, 0x00, 1, 0xFF, 0xFD, 0x00, 0xFF, 0xFE, 0x00, 0x02, 0, 0, 0, 4};
    second.resize(64, 0xFF);
    EXPECT_EQ(sent[0].data, first);
    EXPECT_EQ(sent[1].data, second);
}

namespace {

u64 widthMask(int bytes) { return bytes >= 8 ? ~u64(0) : (u64(1) << (8 * bytes)) - 1; }

u64 readBE(const Bytes& d, size_t at, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | d[at + i];
    return v;
}

// Bytes that are often those of a page switch (FF FD x FF FE y).
uint8_t switchByte(std::mt19937& rng) {
    switch (rng() % 8) {
    case 0:
    case 1: return 0xFF;
    case 2: return 0xFD;
    case 3: return 0xFE;
    default: return static_cast<uint8_t>(rng());
    }
}

u64 switchBytes(std::mt19937& rng, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | switchByte(rng);
    return v;
}

// A bulk entry's bytes, as the writer lays them out.
Bytes entryBytes(u64 addr, u64 val, int aw, int vw) {
    Bytes e;
    for (int i = aw - 3; i >= 0; --i) e.push_back(static_cast<uint8_t>(addr >> (8 * i)));
    for (int i = vw - 1; i >= 0; --i) e.push_back(static_cast<uint8_t>(val >> (8 * i)));
    return e;
}

bool switchAt(const Bytes& d, size_t pos) {
    return pos + 6 <= d.size() && d[pos] == 0xFF && d[pos + 1] == 0xFD && d[pos + 3] == 0xFF && d[pos + 4] == 0xFE;
}

// An entry that reads as a page switch on its own (followed by 0xFF only).
bool readsAsSwitch(u64 addr, u64 val, int aw, int vw) {
    Bytes e = entryBytes(addr, val, aw, vw);
    e.resize(std::max<size_t>(e.size(), 6), 0xFF);
    return switchAt(e, 0);
}

// A random register list for widths aw, vw: both markers, then runs,
// scattered entries and markers (one or two in a row), their bytes often
// those of a page switch. Each value differs from the one before it (the
// padding before a page switch repeats an entry). With address widths
// below 4 no entry reads as a page switch on its own: such lists are
// refused (see EntriesThatReadAsPageSwitches).
List randomRegisterList(std::mt19937& rng, int aw, int vw) {
    List l = page(switchByte(rng), switchByte(rng));
    u64 previous = ~u64(0);
    auto data = [&](u64 a) {
        u64 v = 0;
        do {
            v = switchBytes(rng, 8);
        } while ((v & widthMask(vw)) == (previous & widthMask(vw)) || (aw < 4 && readsAsSwitch(a, v, aw, vw)));
        previous = v;
        l.emplace_back(a, v);
    };
    const int parts = 1 + static_cast<int>(rng() % 12);
    for (int p = 0; p < parts; ++p) {
        switch (rng() % 4) {
        case 0:  // markers
            l.emplace_back(rng() % 2 ? 0xFFFD : 0xFFFE, switchByte(rng));
            if (rng() % 2) l.emplace_back(l.back().first == 0xFFFD ? 0xFFFE : 0xFFFD, switchByte(rng));
            break;
        case 1: {  // a run below the marker addresses
            const u64 n = 1 + rng() % 0x7E;
            const u64 start = std::min<u64>(switchBytes(rng, 2), 0xFFFD - n);
            for (u64 i = 0; i < n; ++i) data(start + i);
            break;
        }
        default: {  // scattered entries
            const int n = 1 + static_cast<int>(rng() % 30);
            for (int i = 0; i < n; ++i) {
                u64 a = 0;
                do {
                    a = switchBytes(rng, 2);
                } while (a == 0xFFFD || a == 0xFFFE);
                data(a);
            }
        }
        }
    }
    return l;
}

// Keeps the SET_CUR packets of one selector of unit 8 while it lives.
struct PacketTap {
    zvsim::SimPlatform& sim;
    CameraSeam inner, seam;
    int selector;
    std::vector<zvsim::SimXuRequest> packets;
    PacketTap(zvsim::SimPlatform& platform, int sel)
        : sim(platform), inner(platform.seam()), seam(inner), selector(sel) {
        seam.ctx = this;
        seam.open = [](void* c, const char* p, int f) { return self(c)->inner.open(self(c)->inner.ctx, p, f); };
        seam.close = [](void* c, int d) { return self(c)->inner.close(self(c)->inner.ctx, d); };
        seam.ioctl = [](void* c, int d, unsigned long r, void* a) {
            PacketTap* t = self(c);
            const auto* q = static_cast<const uvc_xu_control_query*>(a);
            if (r == UVCIOC_CTRL_QUERY && q->unit == 8 && q->selector == t->selector && q->query == UVC_SET_CUR) {
                zvsim::SimXuRequest rec;
                rec.unit = q->unit;
                rec.selector = q->selector;
                rec.query = q->query;
                rec.data.assign(q->data, q->data + q->size);
                t->packets.push_back(std::move(rec));
            }
            return t->inner.ioctl(t->inner.ctx, d, r, a);
        };
        setCameraSeam(&seam);
    }
    ~PacketTap() { sim.install(); }
    PacketTap(const PacketTap&) = delete;
    PacketTap& operator=(const PacketTap&) = delete;
    static PacketTap* self(void* c) { return static_cast<PacketTap*>(c); }
};

// One register write as a packet carries it: the page and the entry's
// address bytes (bulk) or the burst's address; the value.
struct SentWrite {
    bool burst;
    u64 page, addr, val;
};

// Walks register packets with the given widths as the chip reads them: at
// the start of every item of a bulk packet, FF FD x FF FE y is a page
// switch (two of the count). Every item must lie inside the packet and the
// bytes after the last item must be 0xFF. An entry that repeats the one
// before it in its packet (the padding before a page switch) is left out.
void decodeRegisterPackets(const std::vector<zvsim::SimXuRequest>& sent, int aw, int vw,
                           std::vector<SentWrite>& out) {
    const int ea = aw - 2, e = ea + vw;
    for (const auto& r : sent) {
        const Bytes& d = r.data;
        ASSERT_EQ(d.size(), 64u);
        ASSERT_EQ(d[0], 0x00);
        size_t pos = 0;
        if (d[1] == 0x01) {
            ASSERT_TRUE(switchAt(d, 4)) << "page header";
            u64 pg = (u64(d[6]) << 8) | d[9];
            pos = 10;
            bool switched = false;
            Bytes last;
            for (int left = d[3]; left > 0;) {
                if (switchAt(d, pos)) {
                    ASSERT_GE(left, 2) << "a page switch for the last count";
                    pg = (u64(d[pos + 2]) << 8) | d[pos + 5];
                    pos += 6;
                    left -= 2;
                    switched = true;
                    continue;
                }
                ASSERT_LE(pos + e, 64u) << "entry past the packet";
                const Bytes entry(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + e));
                if (entry != last) out.push_back({false, pg, readBE(d, pos, ea), readBE(d, pos + ea, vw)});
                last = entry;
                pos += e;
                --left;
            }
            EXPECT_EQ(d[2], switched ? 1 : 0);
        } else {
            ASSERT_EQ(d[1], 0x00);
            ASSERT_EQ(d[2], 0x00);
            const int n = d[3];
            ASSERT_LE(8 + n * vw, 64) << "burst past the packet";
            const u64 a = readBE(d, 4, 4);
            for (int k = 0; k < n; ++k) out.push_back({true, 0, a + k, readBE(d, 8 + k * vw, vw)});
            pos = 8 + n * vw;
        }
        EXPECT_EQ(Bytes(d.begin() + static_cast<long>(pos), d.end()), Bytes(64 - pos, 0xFF));
    }
}

// The writes a list asks for, in order, against those decoded from its packets.
void expectWrites(const List& l, int aw, int vw, const std::vector<SentWrite>& got, const std::string& what) {
    u64 high = 0, low = 0;
    size_t k = 0;
    for (const auto& [a, v] : l) {
        if (a == 0xFFFD || a == 0xFFFE) {
            (a == 0xFFFD ? high : low) = v & 0xFF;
            continue;
        }
        const u64 g = (high << 24) + (low << 16) + a;
        ASSERT_LT(k, got.size()) << what;
        const SentWrite& w = got[k++];
        EXPECT_EQ(w.val, v & widthMask(vw)) << what << " write " << k;
        if (w.burst) {
            EXPECT_EQ(w.addr, g & widthMask(std::min(aw, 4))) << what << " write " << k;
        } else {
            EXPECT_EQ(w.page, (high << 8) | low) << what << " write " << k;
            EXPECT_EQ(w.addr, g & widthMask(aw - 2)) << what << " write " << k;
        }
    }
    EXPECT_EQ(k, got.size()) << what;
}

}  // namespace

// Every width pair that holds an entry loads any list with every write
// inside its packet, in list order, also where entry bytes look like page
// switches; other widths are refused before any transfer.
TEST_F(XChipBatch, WidthPairsOverRandomLists) {
    const std::pair<int, int> good[] = {{4, 1}, {3, 4}, {2, 1}, {2, 8}, {3, 1}, {4, 2}, {4, 3},
                                        {4, 4}, {5, 4}, {6, 4}, {8, 8}, {3, 7}, {2, 2}, {3, 2}};
    std::mt19937 rng(52);
    auto tap = std::make_unique<PacketTap>(sim, 7);
    std::vector<zvsim::SimXuRequest>& sent = tap->packets;
    for (auto [aw, vw] : good) {
        for (int trial = 0; trial < 40; ++trial) {
            const List l = randomRegisterList(rng, aw, vw);
            const std::string what = std::to_string(aw) + "," + std::to_string(vw) + " trial " + std::to_string(trial);
            sent.clear();
            ASSERT_EQ(USB.RegisterBatchWrite_V4L2(fd, l, nullptr, aw, vw).nReturnData, 0) << what;
            std::vector<SentWrite> got;
            decodeRegisterPackets(sent, aw, vw, got);
            ASSERT_FALSE(HasFatalFailure()) << what;
            expectWrites(l, aw, vw, got, what);
            ASSERT_FALSE(HasFailure()) << what;
        }
    }
    tap.reset();
    // Widths without room for one entry, or beyond 8 bytes.
    const std::pair<int, int> bad[] = {{1, 1}, {0, 1}, {-3, 1}, {4, 0}, {4, -1}, {4, 9}, {9, 1}, {40, 1}, {4, 100}};
    const List l = join({page(0x20, 0), run(0x10, 5)});
    chip->resetCounts();
    for (auto [aw, vw] : bad) {
        ProgressLog log;
        EXPECT_EQ(USB.RegisterBatchWrite_V4L2(fd, l, log.callback(), aw, vw).strError, "Unsupported Width!\n")
            << aw << "," << vw;
        EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{0, -1}}));
        std::vector<Addr2Val> v;
        if (vw < 1 || vw > 8 || aw < 1 || aw > 8) {
            EXPECT_EQ(USB.RegisterBatchRead_V4L2(fd, 0x20000000, 0x20000010, v, nullptr, aw, vw).strError,
                      "Unsupported Width!\n")
                << aw << "," << vw;
        }
        EXPECT_TRUE(v.empty());
    }
    EXPECT_EQ(chip->count(7, UVC_GET_LEN) + chip->count(7, UVC_SET_CUR) + chip->count(7, UVC_GET_CUR), 0);
}

// Entries whose bytes the chip would take for a page switch: across two
// entries the second starts the next packet; on its own (address widths of
// 4 and more) it goes as a burst of one value; with narrower addresses,
// whose bursts cannot carry the page, the list is refused before any
// transfer. A padding copy that would complete a switch is left out and
// the packet sent as it is.
TEST_F(XChipBatch, EntriesThatReadAsPageSwitches) {
    struct Case {
        const char* name;
        int aw, vw;
        List list;
        std::vector<std::string> packets;  // trailing 0xFF bytes left out; empty: refused
    };
    const Case cases[] = {
        {"across two entries", 4, 1, join({page(0x20, 0x00), {{0x1FFFD, 0x11}, {0x1FFFE, 0x22}, {0x10, 0x33}}}),
         {"00010001fffd20fffe00fffd11", "00010002fffd20fffe00fffe22001033"}},
        {"one entry", 4, 4, join({page(0x20, 0x00), {{0x10, 0x01020304}, {0x1FFFD, 0x11FFFE22}, {0x14, 0x05060708}}}),
         {"00010001fffd20fffe00001001020304", "000000012001fffd11fffe22", "00010001fffd20fffe00001405060708"}},
        {"the padding copy", 2, 2, join({page(0x20, 0x00), {{0x10, 0x0102}, {0x11, 0xFFFD}, {0x13, 0xFEFF}},
                                          page(0x20, 0x01), {{0x20, 0x3344}}}),
         {"00010003fffd20fffe000102fffdfe", "00010001fffd20fffe013344"}},
        {"one entry, narrow address", 3, 4, join({page(0x20, 0x00), {{0x10, 0x01}, {0x12FF, 0xFD00FFFE}}}), {}},
    };
    for (const Case& c : cases) {
        PacketTap tap(sim, 7);
        chip->resetCounts();
        ProgressLog log;
        const ResultInfo r = USB.RegisterBatchWrite_V4L2(fd, c.list, log.callback(), c.aw, c.vw);
        std::vector<std::string> sent;
        for (const auto& p : tap.packets) sent.push_back(trimmedHex(p.data));
        EXPECT_EQ(sent, c.packets) << c.name;
        if (c.packets.empty()) {
            EXPECT_EQ(r.strError, "The Data of File is Error!\n") << c.name;
            EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{0, -1}})) << c.name;
            EXPECT_EQ(chip->count(7, UVC_GET_LEN), 0) << c.name;
            continue;
        }
        ASSERT_EQ(r.nReturnData, 0) << c.name;
        std::vector<SentWrite> got;
        decodeRegisterPackets(tap.packets, c.aw, c.vw, got);
        expectWrites(c.list, c.aw, c.vw, got, c.name);
    }
    // The chip writes both registers across the two entries, once each.
    chip->resetCounts();
    ASSERT_EQ(USB.RegisterBatchWrite_V4L2(fd, cases[0].list, nullptr, 4, 1).nReturnData, 0);
    EXPECT_EQ(chip->registerWrites(), (std::map<uint32_t, int>{{0x2000FFFD, 1}, {0x2000FFFE, 1}, {0x20000010, 1}}));
    EXPECT_EQ(chip->reg8(0x2000FFFD), 0x11);
    EXPECT_EQ(chip->reg8(0x2000FFFE), 0x22);
    EXPECT_EQ(chip->reg8(0x20000010), 0x33);
}

// Block reads of every value width: values big-endian over consecutive
// registers, each block inside its packet.
TEST_F(XChipBatch, RegisterReadWidths) {
    for (uint32_t a = 0x20000000; a < 0x20000100; ++a) chip->setReg8(a, static_cast<uint8_t>(a * 7 + 3));
    for (int vw = 1; vw <= 8; ++vw) {
        for (int aw : {1, 2, 4, 8}) {
            std::vector<Addr2Val> v;
            const u64 start = 0x20000010, end = 0x2000008F;
            ASSERT_EQ(USB.RegisterBatchRead_V4L2(fd, start, end, v, nullptr, aw, vw).nReturnData, 0) << aw << "," << vw;
            const u64 span = 56, blocks = (end - start + span) / span;
            size_t expect = 0;
            for (u64 b = 0; b < blocks; ++b)
                for (u64 i = 0; i + vw <= span && start + b * span + i <= end; i += vw) ++expect;
            ASSERT_EQ(v.size(), expect) << aw << "," << vw;
            for (const auto& [a, val] : v) {
                u64 want = 0;
                // The request carries the block address's low bytes only.
                const u64 at = a & widthMask(std::min(aw, 4));
                for (int k = 0; k < vw; ++k) want = (want << 8) | chip->reg8(static_cast<uint32_t>(at + k));
                EXPECT_EQ(val, want) << std::hex << a << " " << vw;
            }
            const auto req = requests(7, UVC_SET_CUR).back();
            EXPECT_EQ(readBE(req.data, 4, 4), (start + (blocks - 1) * span) & widthMask(std::min(aw, 4)));
        }
    }
}

// Sensor lists of every width mode: each packet holds whole entries only,
// and the writes arrive in list order.
TEST_F(XChipBatch, SensorListsStayInsideThePacket) {
    struct Mode {
        u64 mode;
        int aw, vw;
    };
    const Mode modes[] = {{0, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 2}};
    std::mt19937 rng(53);
    PacketTap tap(sim, 6);
    std::vector<zvsim::SimXuRequest>& sent = tap.packets;
    for (int trial = 0; trial < 200; ++trial) {
        List l;
        struct Want {
            u64 id, addr, val;
        };
        std::vector<Want> want;
        u64 id = rng() & 0xFF;
        Mode m = modes[rng() % 4];
        if (rng() % 2) l = {{0xFFF8, id}, {0xFFFE, m.mode}};
        else l = {{0xFFFE, m.mode}, {0xFFF8, id}};
        const int parts = 1 + static_cast<int>(rng() % 10);
        for (int p = 0; p < parts; ++p) {
            const u64 r = rng() % 4;
            if (r == 0) {
                if (rng() % 2) l.emplace_back(0xFFF8, id = rng() & 0xFF);
                else l.emplace_back(0xFFFE, (m = modes[rng() % 4]).mode);
                continue;
            }
            const u64 limit = widthMask(m.aw) - 0x80;  // below the markers' addresses
            const u64 n = r == 1 ? 1 + rng() % 70 : 1 + rng() % 20;
            const u64 start = rng() % (limit - n);
            for (u64 i = 0; i < n; ++i) {
                const u64 a = r == 1 ? start + i : rng() % limit, v = (u64(rng()) << 32) | rng();
                l.emplace_back(a, v);
                want.push_back({id, a, v & widthMask(m.vw)});
            }
        }
        sent.clear();
        ASSERT_EQ(USB.I2CBatchWrite_V4L2(fd, l, eWaitOther, nullptr).nReturnData, 0) << trial;
        std::vector<Want> got;
        for (size_t i = 0; i < sent.size(); ++i) {
            const Bytes& d = sent[i].data;
            ASSERT_EQ(d.size(), 64u);
            EXPECT_EQ(d[2] >> 4, eWaitOther);
            const int code = d[2] & 0x0F;
            ASSERT_LE(code, 2);
            const int aw = code == 0 ? 1 : 2, vw = code == 2 ? 2 : 1, n = d[3];
            size_t end = 0;
            if (d[0] == 0x01) {
                ASSERT_LE(4 + n * (aw + vw), 64) << "entries past the packet";
                for (int k = 0; k < n; ++k)
                    got.push_back({d[1], readBE(d, 4 + k * (aw + vw), aw), readBE(d, 4 + k * (aw + vw) + aw, vw)});
                end = 4 + n * (aw + vw);
            } else {
                ASSERT_EQ(d[0], 0x00);
                ASSERT_LE(8 + n * vw, 64) << "burst past the packet";
                EXPECT_EQ(readBE(d, 4, 4 - aw), 0u);
                const u64 a = readBE(d, 8 - aw, aw);
                for (int k = 0; k < n; ++k) got.push_back({d[1], a + k, readBE(d, 8 + k * vw, vw)});
                end = 8 + n * vw;
            }
            EXPECT_EQ(Bytes(d.begin() + static_cast<long>(end), d.end()), Bytes(64 - end, 0xFF));
        }
        ASSERT_EQ(got.size(), want.size()) << trial;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].id, want[k].id) << trial << " " << k;
            EXPECT_EQ(got[k].addr, want[k].addr) << trial << " " << k;
            EXPECT_EQ(got[k].val, want[k].val) << trial << " " << k;
        }
    }
}
