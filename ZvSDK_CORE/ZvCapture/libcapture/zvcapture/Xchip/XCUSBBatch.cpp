// Batch writes and reads of register lists (selector 7) and sensor lists
// (selector 6): single entries go in bulk packets, runs of consecutive
// addresses as bursts, ranges are read a block per transfer.
#include <algorithm>
#include <cmath>

#include "Xchip/XCUSB.h"
#include "Xchip/xchip_progress.h"

using xchip::Progress;
using xchip::report;

namespace {

constexpr unsigned char kSensorBatch = 6;
constexpr unsigned char kRegisterBatch = 7;
constexpr int kPacket = 64;
constexpr u64 kPageHigh = 0xFFFD, kPageLow = 0xFFFE;
constexpr u64 kSlaveId = 0xFFF8, kWidthMode = 0xFFFE;
constexpr const char* kWidthError = "Unsupported Width!\n";

bool isRegisterMarker(u64 a) { return a == kPageHigh || a == kPageLow; }
bool isSensorMarker(u64 a) { return a == kSlaveId || a == kWidthMode; }

ResultInfo failed(const CallBackType& cb, const char* text) {
    report(cb, 0, -1);
    return ResultInfo(-1, text);
}

// Writes the low `width` bytes of v at p, most significant first.
void putBE(unsigned char* p, u64 v, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
}

u64 getBE(const unsigned char* p, int width) {
    u64 v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// Widths a batch can carry: address and value at most 8 bytes (u64). A
// register bulk entry holds the address's low (width - 2) bytes and the
// value; one entry after the 10-byte head, or one value after the 8-byte
// head of a burst or block read, must fit in a packet of L bytes.
constexpr int kWidthLimit = 8;

bool valueFits(int vw, int L) { return vw >= 1 && vw <= kWidthLimit && 8 + vw <= L; }

bool registerEntryFits(int aw, int vw, int L) {
    return aw >= 2 && aw <= kWidthLimit && valueFits(vw, L) && 10 + (aw - 2) + vw <= L;
}

// A 32-bit big-endian address with the bytes above `width` zero.
void putAddress(unsigned char* p, u64 a, int width) {
    std::fill_n(p, 4, 0);
    const int w = std::clamp(width, 0, 4);
    putBE(p + 4 - w, a, w);
}

// The sensor list's width modes: address bytes, value bytes, code sent.
bool sensorMode(u64 mode, int& aw, int& vw, int& code) {
    switch (mode) {
    case 0:
    case 2: aw = 1, vw = 1, code = 0; return true;
    case 3: aw = 2, vw = 1, code = 1; return true;
    case 4: aw = 2, vw = 2, code = 2; return true;
    default: return false;
    }
}

// The grouping of both kinds: marks runs of consecutive addresses.
// minimumRun: the shortest run sent as a burst; maximum from the value width.
struct Grouper {
    std::vector<StructDataInfo>& out;
    bool sensor;
    u64 maximum = 0, minimumRun = 0;
    long start = -1;
    u64 length = 0;

    void close() {
        if (start >= 0 && length >= minimumRun && length > 1) out[start].m_nBurstGroupCount = length;
        start = -1;
        length = 0;
    }
    void data(long i) {
        const bool follows = start >= 0 && out[i].m_ulAddr == out[i - 1].m_ulAddr + 1 &&
                             !(sensor ? isSensorMarker(out[i - 1].m_ulAddr) : false);
        if (follows) {
            if (++length == maximum) {
                out[start].m_nBurstGroupCount = maximum;
                start = -1;
                length = 0;
            }
            return;
        }
        const bool endsMarkedRun = start >= 0 && length >= minimumRun && length > 1;
        close();
        if (sensor && endsMarkedRun) return;  // sent alone; the next entry may start a run
        start = i;
        length = 1;
    }
};

// The values of the burst that starts at entry i.
size_t burstLength(const std::vector<StructDataInfo>& g, size_t i, int vw, int L) {
    return std::min<size_t>({static_cast<size_t>(g[i].m_nBurstGroupCount), g.size() - i,
                             static_cast<size_t>((L - 8) / vw)});
}

// A burst packet of n values from the entry at i on: 00, b1, b2, count, the
// first address (zero above aw bytes), the values; 0xFF after.
void fillBurst(unsigned char* burst, unsigned char b1, unsigned char b2, const std::vector<StructDataInfo>& g,
               size_t i, size_t n, int aw, int vw) {
    std::fill_n(burst, kPacket, 0xFF);
    burst[0] = 0x00;
    burst[1] = b1;
    burst[2] = b2;
    burst[3] = static_cast<unsigned char>(n);
    putAddress(burst + 4, g[i].m_ulAddr, aw);
    for (size_t k = 0; k < n; ++k) putBE(burst + 8 + k * vw, g[i + k].m_ulVal, vw);
}

// The chip takes the six bytes FF FD x FF FE y at the start of any item of
// a register bulk packet for a page switch, also where they are the bytes
// of entries.
bool switchAt(const unsigned char* p) { return p[0] == 0xFF && p[1] == 0xFD && p[3] == 0xFF && p[4] == 0xFE; }

// Whether a register bulk entry reads as a page switch even with nothing
// after it (only 0xFF).
bool entryReadsAsSwitch(const StructDataInfo& e, int entryAddr, int vw) {
    unsigned char b[2 * kWidthLimit];
    std::fill_n(b, sizeof b, 0xFF);
    putBE(b, e.m_ulAddr, entryAddr);
    putBE(b + entryAddr, e.m_ulVal, vw);
    return switchAt(b);
}

// A single entry that reads as a page switch goes as a burst of one value,
// whose 32-bit address carries the page only with address widths of 4 and
// more: with narrower ones such a list cannot be sent.
bool registerListFits(const std::vector<StructDataInfo>& g, int aw, int vw, int L) {
    if (aw >= 4) return true;
    for (size_t i = 0; i < g.size(); ++i) {
        if (isRegisterMarker(g[i].m_ulAddr)) continue;
        if (g[i].m_nBurstGroupCount > 0) i += burstLength(g, i, vw, L) - 1;
        else if (entryReadsAsSwitch(g[i], aw - 2, vw)) return false;
    }
    return true;
}

// Both markers of a kind before the first data entry; a second entry that
// is a marker is the other one.
bool validOrder(const std::vector<Addr2Val>& in, bool (*isMarker)(u64)) {
    bool seen[2] = {false, false};
    for (size_t i = 0; i < in.size(); ++i) {
        const u64 a = in[i].first;
        if (!isMarker(a)) {
            if (!(seen[0] && seen[1])) return false;
            break;
        }
        seen[a == kPageLow || a == kWidthMode ? 1 : 0] = true;
        if (i == 1 && a == in[0].first) return false;
    }
    return true;
}

}  // namespace

void XCUSB::GetMode(int& nAddrMode, int& nValMode, SensorOption eOption) {
    int aw = 0, vw = 0, code = 0;
    if (sensorMode(static_cast<u64>(static_cast<int>(eOption)), aw, vw, code)) {
        nAddrMode = aw;
        nValMode = vw;
    }
}

bool XCUSB::AnalysisRegisterDatas(int nLength, int nValMode, const std::vector<Addr2Val>& in,
                                  std::vector<StructDataInfo>& out) {
    out.clear();
    if (nValMode <= 0 || nLength <= 8 || !validOrder(in, isRegisterMarker)) return false;
    const u64 maximum = static_cast<u64>((nLength - 8) / nValMode);
    Grouper g{out, false, maximum, maximum / 2 == 0 ? 0 : maximum / 2 - 1};
    u64 high = 0, low = 0;
    for (const Addr2Val& p : in) {
        StructDataInfo e;
        e.m_ulVal = p.second;
        e.m_ulAddr = p.first;
        if (isRegisterMarker(p.first)) {
            (p.first == kPageHigh ? high : low) = p.second & 0xFF;
            out.push_back(e);
            g.close();
            continue;
        }
        e.m_ulAddr = (high << 24) + (low << 16) + p.first;
        out.push_back(e);
        g.data(static_cast<long>(out.size()) - 1);
    }
    g.close();
    return true;
}

bool XCUSB::AnalysisI2CDatas(int nLength, const std::vector<Addr2Val>& in, std::vector<StructDataInfo>& out) {
    out.clear();
    if (nLength <= 8 || !validOrder(in, isSensorMarker)) return false;
    Grouper g{out, true};
    for (const Addr2Val& p : in) {
        StructDataInfo e;
        e.m_ulAddr = p.first;
        e.m_ulVal = p.second;
        out.push_back(e);
        if (!isSensorMarker(p.first)) {
            g.data(static_cast<long>(out.size()) - 1);
            continue;
        }
        g.close();
        if (p.first == kWidthMode) {
            int aw = 0, vw = 0, code = 0;
            if (!sensorMode(p.second, aw, vw, code)) return false;
            g.maximum = static_cast<u64>((nLength - 8) / vw);
            g.minimumRun = g.maximum / 2;
        }
    }
    g.close();
    return true;
}

ResultInfo XCUSB::RegisterBatchWrite_V4L2(int fd, const std::vector<Addr2Val>& dataVec, CallBackType CallBack,
                                          int nAddrMode, int nValMode) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0 || dataVec.empty()) return failed(CallBack, "Open File Failed!\n");
    // Only a control of kPacket bytes is used (below), so the widths are
    // checked against it before any transfer.
    if (!registerEntryFits(nAddrMode, nValMode, kPacket)) return failed(CallBack, kWidthError);
    const int entryAddr = nAddrMode - 2, vw = nValMode;
    // A list that cannot be sent is refused before any transfer too.
    std::vector<StructDataInfo> g;
    if (!AnalysisRegisterDatas(kPacket, vw, dataVec, g) || !registerListFits(g, nAddrMode, vw, kPacket))
        return failed(CallBack, "The Data of File is Error!\n");
    const int L = GetLength_V4L2(fd, kRegisterBatch);
    if (L != kPacket) return failed(CallBack, "GET_LEN Failed!\n");
    const int entrySize = entryAddr + vw;
    const int capacity = (L - 10) / entrySize;  // entries after the page header
    constexpr int kSwitch = 6;                  // FF FD high FF FE low

    unsigned char buf[kPacket];
    std::fill_n(buf, kPacket, 0xFF);
    buf[0] = 0x00;
    int pos = 4, count = 0, pageFlag = 0;
    int starts[kPacket];  // offsets of the entries in the open packet
    int entries = 0;
    unsigned char high = 0, low = 0;
    Progress progress{CallBack};
    size_t consumed = 0;  // index of the last entry consumed + 1
    auto sendBulk = [&](const char* text) {
        std::fill(buf + pos, buf + L, 0xFF);
        buf[1] = 0x01;
        buf[2] = static_cast<unsigned char>(pageFlag);
        buf[3] = static_cast<unsigned char>(count);
        const bool ok = SetCur_V4L2(fd, kRegisterBatch, buf, static_cast<unsigned short>(L)) == 0;
        count = 0, pageFlag = 0, pos = 4, entries = 0;
        if (ok) progress(static_cast<int>(100 * consumed / g.size()));
        return ok ? ResultInfo() : failed(CallBack, text);
    };
    auto pageHeader = [&](unsigned char* p) {
        p[0] = 0xFF, p[1] = 0xFD, p[2] = high, p[3] = 0xFF, p[4] = 0xFE, p[5] = low;
    };
    // Whether an entry whose six bytes reach `from` or beyond reads as a page
    // switch; the packet is 0xFF after pos.
    auto misread = [&](int from) {
        unsigned char w[6];
        for (int k = entries - 1; k >= 0 && starts[k] + 5 >= from; --k) {
            if (starts[k] + 6 > L) continue;
            for (int j = 0; j < 6; ++j) w[j] = starts[k] + j < pos ? buf[starts[k] + j] : 0xFF;
            if (switchAt(w)) return true;
        }
        return false;
    };
    // Appends the bytes at src as an entry unless the packet would then
    // read otherwise.
    auto append = [&](const unsigned char* src) {
        const int at = pos;
        std::copy(src, src + entrySize, buf + at);
        pos += entrySize;
        starts[entries++] = at;
        if (!misread(at)) return true;
        pos = at;
        --entries;
        return false;
    };
    for (size_t i = 0; i < g.size(); ++i) {
        const StructDataInfo& e = g[i];
        if (isRegisterMarker(e.m_ulAddr)) {
            auto take = [&](const StructDataInfo& m) {
                (m.m_ulAddr == kPageHigh ? high : low) = static_cast<unsigned char>(m.m_ulVal);
            };
            take(e);
            if (i + 1 < g.size() && isRegisterMarker(g[i + 1].m_ulAddr)) take(g[++i]);
            consumed = i + 1;
            if (count == 0) continue;
            bool sendNow = false;
            if (count % 2 == 1 && pos + entrySize <= L) {
                unsigned char last[2 * kWidthLimit];
                std::copy(buf + pos - entrySize, buf + pos, last);
                if (append(last)) ++count;
                else sendNow = true;  // the copy would read as a switch: the packet goes as it is
            }
            // The switch goes in only with room for an entry after it.
            if (sendNow || L - pos < kSwitch + entrySize) {
                ResultInfo r = sendBulk("Set_Cur Failed!\n");
                if (r.nReturnData != 0) return r;
            } else {
                pageHeader(buf + pos);
                pos += kSwitch;
                count += 2;
                pageFlag = 1;
            }
        } else if (e.m_nBurstGroupCount > 0) {
            if (count > 0) {
                ResultInfo r = sendBulk("SET_CUR Failed!\n");
                if (r.nReturnData != 0) return r;
            }
            unsigned char burst[kPacket];
            const size_t n = burstLength(g, i, vw, L);
            fillBurst(burst, 0x00, 0x00, g, i, n, nAddrMode, vw);
            i += n - 1;
            consumed = i + 1;
            if (SetCur_V4L2(fd, kRegisterBatch, burst, static_cast<unsigned short>(L)) != 0)
                return failed(CallBack, "SET_CUR Failed!\n");
            progress(static_cast<int>(100 * consumed / g.size()));
        } else if (entryReadsAsSwitch(e, entryAddr, vw)) {
            // Only a burst carries it as it is (address widths of 4 and more).
            if (count > 0) {
                ResultInfo r = sendBulk("SET_CUR Failed!\n");
                if (r.nReturnData != 0) return r;
            }
            unsigned char burst[kPacket];
            fillBurst(burst, 0x00, 0x00, g, i, 1, nAddrMode, vw);
            consumed = i + 1;
            if (SetCur_V4L2(fd, kRegisterBatch, burst, static_cast<unsigned short>(L)) != 0)
                return failed(CallBack, "SET_CUR Failed!\n");
            progress(static_cast<int>(100 * consumed / g.size()));
        } else {
            unsigned char entry[2 * kWidthLimit];
            putBE(entry, e.m_ulAddr, entryAddr);
            putBE(entry + entryAddr, e.m_ulVal, vw);
            // An entry that would read as part of a page switch with the
            // ones before it starts the next packet.
            if (count == 0 || !append(entry)) {
                if (count > 0) {
                    ResultInfo r = sendBulk("SET_CUR Failed!\n");
                    if (r.nReturnData != 0) return r;
                }
                pageHeader(buf + 4);
                pos = 10;
                append(entry);  // alone it reads as an entry (above)
            }
            ++count;
            consumed = i + 1;
            if (count >= capacity || pos + entrySize > L) {
                ResultInfo r = sendBulk("SET_CUR Failed!\n");
                if (r.nReturnData != 0) return r;
            }
        }
    }
    if (count > 0) {
        ResultInfo r = sendBulk("SET_CUR Failed!\n");
        if (r.nReturnData != 0) return r;
    }
    report(CallBack, 100, 0);
    return ResultInfo();
}

ResultInfo XCUSB::I2CBatchWrite_V4L2(int fd, const std::vector<Addr2Val>& dataVec, SensorWriteTime writeTime,
                                     CallBackType CallBack) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return failed(CallBack, "Open File Failed!\n");
    // A list with an unknown width mode is refused before any transfer.
    std::vector<StructDataInfo> g;
    if (!AnalysisI2CDatas(kPacket, dataVec, g)) return failed(CallBack, "The Data of File is Error!\n");
    // The chip answers the length of the sensor batch on selector 7.
    const int L = GetLength_V4L2(fd, kRegisterBatch);
    if (L != kPacket) return failed(CallBack, "GET_LEN Failed!\n");

    unsigned char buf[kPacket];
    std::fill_n(buf, kPacket, 0xFF);
    buf[0] = 0x01;
    buf[1] = buf[2] = 0x00;
    int aw = 1, vw = 1, code = 0, pos = 4, count = 0;
    int capacity = (L - 4) / (aw + vw);
    Progress progress{CallBack};
    size_t consumed = 0;
    auto sendBulk = [&]() {
        std::fill(buf + pos, buf + L, 0xFF);
        buf[0] = 0x01;
        buf[3] = static_cast<unsigned char>(count);
        const bool ok = SetCur_V4L2(fd, kSensorBatch, buf, static_cast<unsigned short>(L)) == 0;
        count = 0, pos = 4;
        if (ok) progress(static_cast<int>(100 * consumed / g.size()));
        return ok ? ResultInfo() : failed(CallBack, "SET_CUR Failed!\n");
    };
    for (size_t i = 0; i < g.size(); ++i) {
        const StructDataInfo& e = g[i];
        if (isSensorMarker(e.m_ulAddr)) {
            if (count > 0) {
                ResultInfo r = sendBulk();
                if (r.nReturnData != 0) return r;
            }
            auto take = [&](const StructDataInfo& m) {
                if (m.m_ulAddr == kSlaveId) {
                    buf[1] = static_cast<unsigned char>(m.m_ulVal);
                } else {
                    sensorMode(m.m_ulVal, aw, vw, code);
                    buf[2] = static_cast<unsigned char>((static_cast<int>(writeTime) * 16 + code) & 0xFF);
                    capacity = (L - 4) / (aw + vw);
                }
            };
            take(e);
            if (i + 1 < g.size() && isSensorMarker(g[i + 1].m_ulAddr)) take(g[++i]);
            consumed = i + 1;
        } else if (e.m_nBurstGroupCount > 0) {
            if (count > 0) {
                ResultInfo r = sendBulk();
                if (r.nReturnData != 0) return r;
            }
            unsigned char burst[kPacket];
            const size_t n = burstLength(g, i, vw, L);
            fillBurst(burst, buf[1], buf[2], g, i, n, aw, vw);
            i += n - 1;
            consumed = i + 1;
            if (SetCur_V4L2(fd, kSensorBatch, burst, static_cast<unsigned short>(L)) != 0)
                return failed(CallBack, "Set_Cur Failed!\n");
            progress(static_cast<int>(100 * consumed / g.size()));
        } else {
            putBE(buf + pos, e.m_ulAddr, aw);
            putBE(buf + pos + aw, e.m_ulVal, vw);
            pos += aw + vw;
            ++count;
            consumed = i + 1;
            if (count >= capacity || pos + aw + vw > L) {
                ResultInfo r = sendBulk();
                if (r.nReturnData != 0) return r;
            }
        }
    }
    if (count > 0) {
        ResultInfo r = sendBulk();
        if (r.nReturnData != 0) return r;
    }
    report(CallBack, 100, 0);
    return ResultInfo();
}

namespace {

// Reads start to end in blocks of L - 8 bytes: header (4 bytes), block
// address (4), then the values; the reply echoes the header.
struct BlockRead {
    int L, aw, vw;
    unsigned char selector;
    bool refill;  // bytes 8 on are 0xFF in each request
};

}  // namespace

static ResultInfo readBlocks(XCUSB& usb, int node, const BlockRead& b, unsigned char* buf, u64 start, u64 end,
                             std::vector<Addr2Val>& out, const CallBackType& cb) {
    if (end < start) return failed(cb, "GET_LEN Failed!\n");
    const u64 span = static_cast<u64>(b.L - 8);
    const u64 total = end - start + 1;
    const u64 count = total / span + (total % span ? 1 : 0);
    Progress progress{cb};
    for (u64 k = 0; k < count; ++k) {
        const u64 block = start + k * span;
        putAddress(buf + 4, block, b.aw);
        if (b.refill) std::fill(buf + 8, buf + b.L, 0xFF);
        if (usb.SetCur_V4L2(node, b.selector, buf, static_cast<unsigned short>(b.L)) != 0)
            return failed(cb, "SET_CUR Failed!\n");
        if (usb.GetCur_V4L2(node, b.selector, buf, static_cast<unsigned short>(b.L)) != 0)
            return failed(cb, "GET_CUR Failed!\n");
        for (int i = 8; i + b.vw <= b.L; i += b.vw) {
            const u64 addr = block + static_cast<u64>(i - 8);
            if (addr > end) break;
            out.emplace_back(addr, getBE(buf + i, b.vw));
            progress(static_cast<int>(std::trunc(((i + 1) * 100.0 / b.L) * double(k + 1) / double(count))));
        }
    }
    report(cb, 100, 0);
    return ResultInfo();
}

ResultInfo XCUSB::RegisterBatchRead_V4L2(int fd, u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                         CallBackType CallBack, int nAddrMode, int nValMode) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return failed(CallBack, "Open File Failed!\n");
    if (nAddrMode < 1 || nAddrMode > kWidthLimit || !valueFits(nValMode, kPacket))
        return failed(CallBack, kWidthError);
    const int L = GetLength_V4L2(fd, kRegisterBatch);
    if (L != kPacket) return failed(CallBack, "GET_LEN Failed!\n");
    unsigned char buf[kPacket] = {};
    buf[0] = 0x01;
    buf[3] = static_cast<unsigned char>((L - 8) & 0xFF);
    return readBlocks(*this, fd, {L, nAddrMode, nValMode, kRegisterBatch, false}, buf,
                      uStartAddr, uEndAddr, dataVec, CallBack);
}

ResultInfo XCUSB::I2CBatchRead_V4L2(int fd, u64 cID, u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                    SensorOption eOption, CallBackType CallBack) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return failed(CallBack, "Open File Failed!\n");
    const int L = GetLength_V4L2(fd, kSensorBatch);
    if (L != kPacket) return failed(CallBack, "GET_LEN Failed!\n");
    // Options with a list mode read with its widths (0, 1, 2 as modes 0, 3, 4).
    const int option = static_cast<int>(eOption);
    int aw = 1, vw = 1, code = option;
    if (option >= 0 && option <= 2) sensorMode(option == 0 ? 0 : option + 2, aw, vw, code);
    else sensorMode(static_cast<u64>(option), aw, vw, code);
    unsigned char buf[kPacket] = {};
    buf[0] = 0x10;
    buf[1] = static_cast<unsigned char>(cID);
    buf[2] = static_cast<unsigned char>(code);
    buf[3] = static_cast<unsigned char>(((L - 8) / vw) & 0xFF);
    return readBlocks(*this, fd, {L, aw, vw, kSensorBatch, true}, buf, uStartAddr, uEndAddr, dataVec, CallBack);
}
