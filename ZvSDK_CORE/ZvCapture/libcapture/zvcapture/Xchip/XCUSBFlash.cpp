// The serial flash behind the chip: single commands on selector 3, program
// packets on selector 4, block reads on selector 5.
#include <algorithm>
#include <cstdio>

#include "Xchip/XCUSB.h"
#include "Xchip/xchip_progress.h"

using xchip::Progress;
using xchip::report;

namespace {

// Moves data between memory and flash through SetCur_V4L2 and GetCur_V4L2 requests. Single-word
// methods send one command each. The bulk write saves the neighbours of its range, erases whole
// sectors, programs, restores the neighbours and compares, and that order matters because
// programming can clear bits but not set them. The public methods take the recursive lock op_, so
// they can call one another, while programRange and readRange take no lock and rely on their
// caller holding it. Results travel as ResultInfo, where a nonzero nReturnData means failure.
constexpr unsigned char kFlashSingle = 3;
constexpr unsigned char kFlashWrite = 4;
constexpr unsigned char kFlashRead = 5;
constexpr int kCommandSize = 12;
constexpr int kSingleUsed = 9;   // command byte, address, four data bytes
constexpr int kPacketSize = 64;  // address and 60 data bytes, or a 64-byte read
constexpr int kPacketData = kPacketSize - 4;
constexpr u64 kSector = 4096;

// Stores the low 32 bits of v, highest byte first, and drops the rest: 0x00012345 becomes 00 01 23
// 45. It writes four bytes, so p needs room for them.
void putBE32(unsigned char* p, u64 v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Reports the failure to the callback as value 0 with status -1 and hands r back unchanged, so a
// caller can report and return in one statement.
ResultInfo failed(const CallBackType& cb, ResultInfo r) {
    report(cb, 0, -1);
    return r;
}

}  // namespace

// Programs one 4-byte word without erasing first, so bits that are already 0 stay 0 and the
// read-back then differs from what was asked.
ResultInfo XCUSB::FlashWrite_V4L2(u64 uAddr, u64 uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kFlashSingle, kSingleUsed, kCommandSize, "Get_Len Failed!\n", len);
    if (r.nReturnData != 0) return r;
    unsigned char buf[kCommandSize] = {};
    buf[0] = 0x38;
    putBE32(buf + 1, uAddr);
    // The value goes out lowest byte first: 0x11223344 is sent as 44 33 22 11. FlashRead_V4L2 puts
    // the first byte on top, so the same word reads back as 0x44332211.
    for (int i = 0; i < 4; ++i) buf[5 + i] = static_cast<unsigned char>(uVal >> (8 * i));
    if (SetCur_V4L2(fd, kFlashSingle, buf, static_cast<unsigned short>(len)) != 0)
        return ResultInfo(-1, "Set_Cur Failed!\n");
    // Programming only clears bits: read the word back.
    u64 back = 0;
    // This locks op_ a second time on the same thread, which works because the mutex is recursive.
    r = FlashRead_V4L2(uAddr, back);
    if (r.nReturnData != 0) return r;
    // Built from the sent bytes in the order FlashRead_V4L2 uses. Comparing back with uVal itself
    // would fail for values that are not the same in both byte orders.
    const u64 expected = (u64(buf[5]) << 24) | (u64(buf[6]) << 16) | (u64(buf[7]) << 8) | buf[8];
    if (back != expected) return ResultInfo(-1, "Verify Failed!\n");
    return ResultInfo();
}

// Sends the address with command 0x34 and then fetches the reply into the same buffer. uVal is
// assigned only after both transfers succeed, so a failed read leaves it as it was.
ResultInfo XCUSB::FlashRead_V4L2(u64 uAddr, u64& uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kFlashSingle, kSingleUsed, kCommandSize, "Get_Len Failed!\n", len);
    if (r.nReturnData != 0) return r;
    const auto n = static_cast<unsigned short>(len);
    unsigned char buf[kCommandSize] = {};
    buf[0] = 0x34;
    putBE32(buf + 1, uAddr);
    if (SetCur_V4L2(fd, kFlashSingle, buf, n) != 0) return ResultInfo(-1, "Set_Cur Failed!\n");
    // The reply must carry the read command in byte 0 to count as an answer; its data sits in
    // bytes 5 to 8.
    if (GetCur_V4L2(fd, kFlashSingle, buf, n) != 0 || buf[0] != 0x34) return ResultInfo(-1, "Get_Cur Failed!\n");
    uVal = (u64(buf[5]) << 24) | (u64(buf[6]) << 16) | (u64(buf[7]) << 8) | buf[8];
    return ResultInfo();
}

// Sends command 0x32 with the address as given, without rounding it. FlashFastWrite_V4L2 passes
// sector starts.
ResultInfo XCUSB::FlashErase_V4L2(u64 ulAddr) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kFlashSingle, kSingleUsed, kCommandSize, "Get_Len Failed!\n", len);
    if (r.nReturnData != 0) return r;
    unsigned char buf[kCommandSize] = {};
    buf[0] = 0x32;
    putBE32(buf + 1, ulAddr);
    if (SetCur_V4L2(fd, kFlashSingle, buf, static_cast<unsigned short>(len)) != 0)
        return ResultInfo(-1, "Set_Cur Failed!\n");
    return ResultInfo();
}

// Programs bytes from start on erased flash: whole 60-byte packets on
// selector 4, the rest as 4-byte writes on selector 3 (unused bytes 0xFF).
ResultInfo XCUSB::programRange(u64 start, const std::vector<uint8_t>& bytes, const CallBackType& cb) {
    const size_t n = bytes.size();
    // The largest multiple of 60 that fits: 130 bytes give 120 here, sent as two packets, and the
    // other 10 go out as writes of 4, 4 and 2 bytes. With no bytes both loops are skipped, so the
    // divisions by n are not reached.
    const size_t quick = n / kPacketData * kPacketData;
    Progress progress{cb};
    u64 addr = start;
    unsigned char packet[kPacketSize];
    for (size_t i = 0; i < quick; i += kPacketData) {
        putBE32(packet, addr);
        std::copy_n(bytes.begin() + i, kPacketData, packet + 4);
        if (SetCur_V4L2(fd, kFlashWrite, packet, kPacketSize) != 0) return ResultInfo(-1, "SET_CUR Failed!\n");
        addr += kPacketData;
        // Percent of the bytes sent so far, rounded down. For 130 bytes the calls are 46, 92, 95,
        // 98 and 100.
        progress(static_cast<int>(100 * (i + kPacketData) / n));
    }
    for (size_t i = quick; i < n; i += 4) {
        unsigned char tail[kSingleUsed];
        // Programming 0xFF clears no bits, so padding past the end leaves those cells erased.
        // FlashFastWrite_V4L2 needs this, since the kept bytes that follow the range may share
        // this word and are programmed later.
        std::fill_n(tail, kSingleUsed, 0xFF);
        tail[0] = 0x38;
        putBE32(tail + 1, addr);
        const size_t k = std::min<size_t>(4, n - i);
        std::copy_n(bytes.begin() + i, k, tail + 5);
        if (SetCur_V4L2(fd, kFlashSingle, tail, kSingleUsed) != 0) return ResultInfo(-1, "Set_Cur Failed!\n");
        addr += 4;
        progress(static_cast<int>(100 * (i + k) / n));
    }
    return ResultInfo();
}

// Erases the sectors that the range touches and programs the range; the
// bytes of those sectors outside the range are read first and programmed
// back, so nothing else changes. The range is read back and compared.
ResultInfo XCUSB::FlashFastWrite_V4L2(const std::vector<Addr2Val>& dataVec, CallBackType CallBack) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) {
        std::printf("fd Fail\n");
        return failed(CallBack, ResultInfo(-1, "Open File Failed!\n"));
    }
    int len = GetLength_V4L2(fd, kFlashWrite);
    if (len != kPacketSize) return failed(CallBack, ResultInfo(-1, "Get_Len Failed!\n"));
    // An empty list succeeds without a callback, but only after the device checks above. The test
    // must come before front() and before the subtraction for end.
    if (dataVec.empty()) return ResultInfo();

    // Only the first entry's address is used; the others are taken to follow it one by one. With
    // start 0x1F00 and 0x300 entries, end is 0x21FF, the sectors are 0x1000 and 0x2000, head
    // covers 0x1000 to 0x1EFF and tail 0x2200 to 0x2FFF.
    const u64 start = dataVec.front().first;
    const u64 end = start + dataVec.size() - 1;
    std::vector<uint8_t> bytes(dataVec.size());
    std::transform(dataVec.begin(), dataVec.end(), bytes.begin(),
                   [](const Addr2Val& p) { return static_cast<uint8_t>(p.second); });
    const u64 firstSector = start / kSector * kSector;
    const u64 lastSector = end / kSector * kSector;

    std::vector<uint8_t> head, tail;
    ResultInfo r;
    if (start > firstSector) {
        // Both neighbours are read before the first erase, so a failed read returns with the flash
        // unchanged.
        r = readRange(firstSector, start - 1, head, nullptr);
        if (r.nReturnData != 0) return failed(CallBack, r);
    }
    if (end < lastSector + kSector - 1) {
        r = readRange(end + 1, lastSector + kSector - 1, tail, nullptr);
        if (r.nReturnData != 0) return failed(CallBack, r);
    }
    // From the first erase until restore has finished, the kept bytes exist only in head and tail.
    for (u64 a = firstSector; a <= lastSector; a += kSector) {
        r = FlashErase_V4L2(a);
        if (r.nReturnData != 0) return failed(CallBack, ResultInfo(r.nReturnData, "擦除失败"));
    }
    r = programRange(start, bytes, CallBack);
    if (r.nReturnData != 0) return failed(CallBack, r);

    // Kept bytes go back; erased bytes (0xFF) at either end need no write.
    auto restore = [this](u64 from, const std::vector<uint8_t>& kept) {
        // Trims 0xFF at both ends but keeps it in the middle. For FF FF 12 FF 34 FF kept from
        // 0x1000, three bytes 12 FF 34 are programmed at 0x1002. An empty or fully erased part
        // writes nothing.
        auto first = std::find_if(kept.begin(), kept.end(), [](uint8_t b) { return b != 0xFF; });
        if (first == kept.end()) return ResultInfo();
        // base() turns the reverse iterator into one past the last byte that is not 0xFF, which is
        // the end the vector constructor expects.
        auto last = std::find_if(kept.rbegin(), kept.rend(), [](uint8_t b) { return b != 0xFF; }).base();
        return programRange(from + (first - kept.begin()), std::vector<uint8_t>(first, last), nullptr);
    };
    r = restore(firstSector, head);
    if (r.nReturnData == 0) r = restore(end + 1, tail);
    if (r.nReturnData != 0) return failed(CallBack, r);

    std::vector<uint8_t> back;
    r = readRange(start, end, back, nullptr);
    if (r.nReturnData != 0) return failed(CallBack, r);
    if (back != bytes) return failed(CallBack, ResultInfo(-1, "Verify Failed!\n"));
    return ResultInfo();
}

// Reads start to end (inclusive) in 64-byte blocks on selector 5.
ResultInfo XCUSB::readRange(u64 start, u64 end, std::vector<uint8_t>& bytes, const CallBackType& cb) {
    // Must come before the subtraction, which would wrap around for unsigned values.
    if (end < start) return ResultInfo(-1, "Address Range Invalid!\n");
    const u64 total = end - start + 1;
    const u64 count = total / kPacketSize + (total % kPacketSize ? 1 : 0);
    // The reservation is capped at 64 MiB so that a huge range does not claim its memory up front;
    // beyond that the vector grows as blocks arrive.
    bytes.reserve(bytes.size() + std::min<u64>(total, 64u << 20));
    Progress progress{cb};
    unsigned char buf[kPacketSize] = {};
    u64 addr = start;
    for (u64 block = 0; block < count; ++block) {
        // The reply overwrites the whole buffer, so the address has to be put back for each block.
        putBE32(buf, addr);
        if (SetCur_V4L2(fd, kFlashRead, buf, kPacketSize) != 0) return ResultInfo(-1, "SET_CUR Failed!\n");
        if (GetCur_V4L2(fd, kFlashRead, buf, kPacketSize) != 0) return ResultInfo(-1, "GET_CUR Failed!\n");
        // The last block is still transferred whole, and the bytes past end are dropped. A
        // 130-byte range takes three blocks and keeps 2 bytes of the third.
        for (int j = 0; j < kPacketSize && addr <= end; ++j) {
            bytes.push_back(buf[j]);
            ++addr;
            // A one-byte range would divide by zero below, so it reports no progress from here.
            if (cb && end > start) {
                // The share of the range read so far, spread over the blocks;
                // 100 is reported once, at the end.
                double share = (double(addr - start) * 100.0 / double(end - start)) * double(count) +
                               double(block) + 1.0;
                // For addresses 0 to 127 there are two blocks: after 64 bytes share is about
                // 101.8, giving 50, and the last byte would give 101, which the cap turns into 99.
                progress(static_cast<int>(std::min<u64>(99, static_cast<u64>(share) / count)));
            }
        }
    }
    return ResultInfo();
}

ResultInfo XCUSB::FlashFastRead_V4L2(u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                     CallBackType CallBack) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return failed(CallBack, ResultInfo(-1, "Open File Failed!\n"));
    int len = GetLength_V4L2(fd, kFlashRead);
    if (len != kPacketSize) return failed(CallBack, ResultInfo(-1, "GET_LEN Failed!\n"));
    // Reading into a separate vector first means that a failed read adds nothing to dataVec. On
    // success the pairs are appended to what it already holds.
    std::vector<uint8_t> bytes;
    ResultInfo r = readRange(uStartAddr, uEndAddr, bytes, CallBack);
    if (r.nReturnData != 0) return failed(CallBack, r);
    dataVec.reserve(dataVec.size() + bytes.size());
    u64 addr = uStartAddr;
    for (uint8_t b : bytes) dataVec.emplace_back(addr++, b);
    report(CallBack, 100, 0);
    return ResultInfo();
}

// Fetches one 64-byte block and appends it, so repeated calls build up a longer text, as
// GetBinNameInfo does.
ResultInfo XCUSB::FlashQuickRead_V4L2(u64 uAddr, std::vector<unsigned char>& dataVec) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return ResultInfo(-1, "Open File Failed!\n");
    int len = GetLength_V4L2(fd, kFlashRead);
    if (len != kPacketSize) return ResultInfo(-1, "Get_Len Failed!\n");
    unsigned char buf[kPacketSize];
    std::fill_n(buf, kPacketSize, 0xFF);
    putBE32(buf, uAddr);
    if (SetCur_V4L2(fd, kFlashRead, buf, kPacketSize) != 0) return ResultInfo(-1, "Set_Cur Failed!\n");
    if (GetCur_V4L2(fd, kFlashRead, buf, kPacketSize) != 0) return ResultInfo(-1, "Get_Cur Failed!\n");
    dataVec.insert(dataVec.end(), buf, buf + kPacketSize);
    return ResultInfo();
}
