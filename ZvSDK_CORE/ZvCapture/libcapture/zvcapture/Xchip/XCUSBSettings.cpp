// The camera's flash settings block: firmware name, USB identifiers and
// serial number, with the block's CRC-16 records.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "Xchip/XCUSB.h"

namespace {

// Reads the firmware name and rewrites the USB identifiers and serial number in the settings
// block. Both tasks start from the pointer at kPointerTable and follow it to their data. An update
// copies the sectors holding the block into memory, edits that copy, renews the CRC records that
// cover the edits, and only then writes back the sectors that differ, so an error found while
// editing leaves the flash unchanged. The CRCs come from the table built here, and they must be
// computed after the bytes they cover have their final values.
constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : static_cast<uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr u64 kPointerTable = 0x368;
constexpr u64 kSector = 4096;
constexpr int kSerialRegister = 0x628C;

using Block = std::vector<uint8_t>;

// Tells whether the bytes a, b stand at i and i + 1. Positions outside the block give false, so
// searches may probe past either end.
bool at(const Block& d, long i, uint8_t a, uint8_t b) {
    return i >= 0 && static_cast<size_t>(i) + 1 < d.size() && d[i] == a && d[i + 1] == b;
}

// The last CRC record (F5 F6) before `from`, searching down to position 1: the
// position of its F6, or -1.
long crcBefore(const Block& d, long from, long lowest = 1) {
    // The lower limit is at least 1 because d[q - 1] is read. A start past the end is pulled back
    // to the last byte, and a negative one finds nothing.
    for (long q = std::min<long>(from, static_cast<long>(d.size()) - 1); q >= std::max<long>(lowest, 1); --q)
        if (d[q] == 0xF6 && d[q - 1] == 0xF5) return q;
    return -1;
}

// Stores the CRC of the 256 bytes after the F6 at q in its record; false
// when the record or its range lies outside the block.
bool updateCrc(Block& d, long q) {
    // The record takes q - 3 to q: CRC low byte, CRC high byte, F5, F6. The covered bytes are q +
    // 1 to q + 256, so with q = 3 the block needs at least 260 bytes.
    if (q < 3 || static_cast<size_t>(q) + 257 > d.size()) return false;
    const uint16_t crc = XCUSB::xchip_crc_check16(0xFFFF, d.data() + q + 1, 256);
    d[q - 3] = static_cast<uint8_t>(crc & 0xFF);
    d[q - 2] = static_cast<uint8_t>(crc >> 8);
    return true;
}

// Two id records: (value low, value high, lo, 0x61) at i - 2 and at i + 2.
long findIdPair(const Block& d, uint8_t low, uint8_t high) {
    for (long i = 2; static_cast<size_t>(i) + 5 < d.size(); ++i)
        if (at(d, i, low, 0x61) && at(d, i + 4, high, 0x61)) return i;
    return -1;
}

}  // namespace

static const std::array<uint16_t, 256> crc16_table = makeTable();

// There is no final inversion, so a long buffer can be done in pieces by passing each result as
// the next Input. Null data or zero length returns Input unchanged.
uint16_t XCUSB::xchip_crc_check16(uint16_t Input, const uint8_t* data, uint32_t length) {
    uint16_t crc = Input;
    for (uint32_t i = 0; data && i < length; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ crc16_table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

// The little-endian 16-bit number at addr (the first two bytes of the word).
ResultInfo XCUSB::readLE16(u64 addr, int& value) {
    u64 w = 0;
    ResultInfo r = FlashRead_V4L2(addr, w);
    // FlashRead_V4L2 puts the first flash byte in the top bits: flash bytes 34 12 arrive as 0x3412
    // in the upper half and become 0x1234. On failure value is left alone.
    if (r.nReturnData == 0) value = static_cast<int>(((w >> 24) & 0xFF) | (((w >> 16) & 0xFF) << 8));
    return r;
}

ResultInfo XCUSB::GetBinNameInfo(std::string& binNameInfo) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int base = 0, k = 0;
    ResultInfo r = readLE16(kPointerTable, base);
    if (r.nReturnData != 0) return ResultInfo(-1, "Flash读失败:" + r.strError);
    if (base == 0) return ResultInfo(-1, "地址错误");
    // The second pointer gives k, the address of the records; the name's offset found below is
    // relative to it.
    r = readLE16(static_cast<u64>(base) + 0x1D0, k);
    if (r.nReturnData != 0) return ResultInfo(-1, "Flash读失败:" + r.strError);
    std::vector<unsigned char> records;
    r = FlashQuickRead_V4L2(static_cast<u64>(k), records);
    if (r.nReturnData != 0 || records.size() < 60) return ResultInfo(-1, "QuickFlash读失败:" + r.strError);
    static const char kName[] = "BinName";
    auto name = std::search(records.begin(), records.end(), kName, kName + 7);
    const size_t pos = static_cast<size_t>(name - records.begin());
    // The fields read below end at pos + 13, so the tag must leave room for them in the 64 bytes
    // that were read.
    if (name == records.end() || pos + 14 > records.size()) return ResultInfo(-1, "没有找到BinName");
    const size_t offset = records[pos + 8] | (records[pos + 9] << 8);
    const size_t length = records[pos + 12] | (records[pos + 13] << 8);
    std::vector<unsigned char> text;
    // FlashQuickRead_V4L2 appends 64 bytes a time: a length of 70 takes two reads, and the 128
    // bytes are then cut to 70.
    for (size_t done = 0; done < length; done += 64) {
        r = FlashQuickRead_V4L2(static_cast<u64>(k) + offset + done, text);
        // A missing block would shift the name: the whole read fails.
        if (r.nReturnData != 0) return ResultInfo(-1, "QuickFlash读失败:" + r.strError);
    }
    text.resize(length, 0);
    // A zero length returns success and leaves binNameInfo as the caller passed it.
    if (!text.empty()) binNameInfo.assign(text.begin(), text.end());
    return ResultInfo();
}

ResultInfo XCUSB::USBSetDevInfo(char* p_Sn, int len, int Pid, int Vid) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    // The length must be 1 to 15 even when p_Sn is null and the serial number is not touched. A
    // string shorter than len is refused, while characters past len are ignored.
    if (len < 1 || len > 15 || (p_Sn && static_cast<int>(strnlen(p_Sn, static_cast<size_t>(len))) != len)) {
        std::printf("SN长度有误\n");
        return ResultInfo(-1, "长度参数有误");
    }
    int base = 0, start = 0;
    ResultInfo r = readLE16(kPointerTable, base);
    if (r.nReturnData != 0) {
        std::printf("Flash读bootAddr失败%s\n", r.strError.c_str());
        return ResultInfo(-1, "Flash读bootAddr失败");
    }
    std::printf("Start\n");
    std::printf("ready2\n");
    if (readLE16(static_cast<u64>(base) + 0xD8, start).nReturnData != 0) return ResultInfo(-1, "Flash读startAddr失败");
    std::printf("ready3\n");
    const u64 S = static_cast<u64>(start);
    u64 word = 0;
    if (FlashRead_V4L2(S + 4, word).nReturnData != 0) {
        std::printf("UsbFlashRead false\n");
        return ResultInfo(-1, "Flash读SettingLenAddr失败");
    }
    std::printf("UsbFlashRead SUC:%llx\n", static_cast<unsigned long long>(word));
    // Flash bytes S + 6 and S + 7 hold the size in 4-byte words, low byte first: 00 04 means 0x400
    // words, or 4096 bytes.
    const u64 count = ((word >> 8) & 0xFF) | ((word & 0xFF) << 8);
    const u64 blockEnd = S + 4 * count;  // one past the block's last byte
    std::vector<u64> sectors;
    Block D;
    // Whole sectors are read, so index 0 of D is the start of the first sector, not S. With S =
    // 0x5100 and 4096 bytes, sectors 0x5000 and 0x6000 are loaded.
    for (u64 c = S / kSector * kSector; c < blockEnd; c += kSector) {
        std::vector<Addr2Val> bytes;
        if (FlashFastRead_V4L2(c, c + kSector - 1, bytes, nullptr).nReturnData != 0) {
            std::printf("FlashReadMem false\n");
            return ResultInfo(-1, "FlashReadMem失败");
        }
        for (const auto& p : bytes) D.push_back(static_cast<uint8_t>(p.second));
        sectors.push_back(c);
        std::printf("FlashReadMem++\n");
    }
    if (D.empty()) return ResultInfo(-1, "Setting数据为空");
    std::printf("FlashReadMem SUC\n");
    const Block original = D;

    // One positive id is enough to write both, so a zero passed for the other is stored as well.
    if (Pid > 0 || Vid > 0) {
        const long pi = findIdPair(D, 0xDE, 0xDF);
        const long vi = findIdPair(D, 0xDC, 0xDD);
        if (pi < 0 || vi < 0) return ResultInfo(-1, "未找到PIDVID信息位置");
        // A Pid of 0x1234 puts 0x34 at pi - 2 and 0x12 at pi + 2. Both ids are changed before the
        // first CRC is computed, since one record may cover them both.
        D[pi - 2] = static_cast<uint8_t>(Pid & 0xFF);
        D[pi + 2] = static_cast<uint8_t>((Pid >> 8) & 0xFF);
        std::printf("w1 SUC\n");
        D[vi - 2] = static_cast<uint8_t>(Vid & 0xFF);
        D[vi + 2] = static_cast<uint8_t>((Vid >> 8) & 0xFF);
        std::printf("w2 SUC\n");
        const long q = crcBefore(D, pi - 3);
        if (q < 0) return ResultInfo(-1, "未找到PIDVID_CRC信息位置");
        std::printf("f1 SUC\n");
        if (!updateCrc(D, q)) return ResultInfo(-1, "第一个crc结束位置越界");
        std::printf("crc SUC\n");
        const long q2 = crcBefore(D, vi - 3);
        std::printf("f2 SUC\n");
        // When both ids fall under the same record, its CRC is already up to date. Finding no
        // record before the Vid is not treated as an error.
        if (q2 >= 0 && q2 != q) {
            if (!updateCrc(D, q2)) return ResultInfo(-1, "第二个crc结束位置越界");
            std::printf("crc2 SUC\n");
        }
    }

    if (p_Sn) {
        static const uint8_t kArea[] = {0xF8, 0xFF, 0x0C, 0x62};
        auto area = std::search(D.begin(), D.end(), kArea, kArea + 4);
        if (area == D.end()) return ResultInfo(-1, "未找到SN信息位置");
        // Walk the continuous writes from 0x620C to the one holding 0x628C.
        long p = area - D.begin(), M = -1;
        for (long r0 = 0x620C; static_cast<size_t>(p) + 3 < D.size(); ++p) {
            if (!at(D, p, 0xF8, 0xFF) || p < 2) continue;
            // Two bytes before the F8 FF marker is the write's length, and after the marker its
            // address, low byte first. r0 tracks the address expected next, so a marker with
            // another address is not accepted as the match.
            const long n = D[p - 2], a = D[p + 2] | (D[p + 3] << 8);
            if (r0 + n >= kSerialRegister && r0 == a) {
                // For a write at 0x620C with length 0x90, p moves 0x80 + 6 = 134 bytes past the
                // marker and M lies 3 further on.
                p += (kSerialRegister - r0) + 6;
                M = p + 3;
                break;
            }
            r0 += n;
        }
        if (M <= 0 || static_cast<size_t>(M) >= D.size()) return ResultInfo(-1, "SerialNumberStrIndex数据异常");
        const long q = crcBefore(D, p - 1);
        if (q < 0) return ResultInfo(-1, "未找到SN_CRC信息位置");
        // A USB string descriptor counts its own two header bytes plus two bytes per character, so
        // 10 characters give 22.
        D[M] = static_cast<uint8_t>(((len + 1) * 2) & 0xFF);
        // Characters go to the low bytes of the descriptor, stepping over the
        // CRC and continuation records that lie between them.
        auto byteAt = [&D](long i) { return i >= 0 && static_cast<size_t>(i) < D.size() ? D[i] : uint8_t(0); };
        // Characters are stored in swapped pairs. With no records in between, they go to M - 2, M
        // + 4, M + 2, M + 8, M + 6 and so on. t is the running position, and k remembers how far
        // an even step jumped.
        long t = M, k = 0;
        for (int j = 1; j <= len; ++j) {
            const uint8_t c = static_cast<uint8_t>(p_Sn[j - 1]);
            long target;
            if (j % 2 == 0) {
                k = 0;
                // Looks for a CRC record, a continuation record or both just ahead. With both, the
                // jump is 6 + 8 = 14 bytes.
                if (byteAt(t + 3) == 0xF5 && byteAt(t + 4) == 0xF6) k = (byteAt(t + 7) == 0xF8 && byteAt(t + 8) == 0xFF) ? 14 : 6;
                else if (byteAt(t + 3) == 0xF8 && byteAt(t + 4) == 0xFF) k = 8;
                target = t + 2 + k;
                t += k;
            } else {
                // The odd character belongs before the record the even one jumped. If t was T and
                // k is 6, the even one went to T + 8, t became T + 8, and this gives T.
                target = t - 2 - k;
                k = 0;
                if (byteAt(t + 3) == 0xF5 && byteAt(t + 4) == 0xF6) t += (byteAt(t + 7) == 0xF8 && byteAt(t + 8) == 0xFF) ? 12 : 4;
                if (byteAt(t + 3) == 0xF8 && byteAt(t + 4) == 0xFF) t += 8;
            }
            // Checked before each store; the margin of 8 past t also covers the furthest
            // look-ahead above.
            if (target < 0 || static_cast<size_t>(target) >= D.size() || static_cast<size_t>(t) + 8 >= D.size())
                return ResultInfo(-1, "SerialNumberStrIndex数据异常");
            D[target] = c;
            t += 2;
        }
        if (!updateCrc(D, q)) return ResultInfo(-1, "SN_CRC信息位置异常");
        // Searches only above q for a second record that the serial number may have crossed.
        // Finding none means that the first CRC was enough.
        const long q2 = crcBefore(D, t - 1, q + 1);
        if (q2 >= 0 && !updateCrc(D, q2)) return ResultInfo(-1, "SN_CRC信息位置异常");
    }

    // Only the sectors that changed are written back.
    for (size_t s = 0; s < sectors.size(); ++s) {
        const auto from = D.begin() + static_cast<long>(s * kSector);
        // Equal sectors are skipped, which spares them an erase. D and original have the same
        // size, a whole number of sectors, so the comparison stays in range.
        if (std::equal(from, from + kSector, original.begin() + static_cast<long>(s * kSector))) continue;
        std::vector<Addr2Val> list;
        list.reserve(kSector);
        for (u64 i = 0; i < kSector; ++i) list.emplace_back(sectors[s] + i, from[static_cast<long>(i)]);
        // The list is one full sector, so FlashFastWrite_V4L2 has no neighbours to keep. Sectors
        // go out in ascending order, and a failure returns with the earlier ones already written.
        if (FlashFastWrite_V4L2(list, nullptr).nReturnData != 0) return ResultInfo(-1, "写入失败");
        std::printf("FlashWriteMem SUC\n");
    }
    std::printf("All SUC\n");
    return ResultInfo(0, "修改成功");
}
