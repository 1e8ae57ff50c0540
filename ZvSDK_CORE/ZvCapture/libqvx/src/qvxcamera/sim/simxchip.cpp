/*
 * Simulates in memory a chip behind a video extension unit, with registers, sensor values and
 * flash, reached through selectors 1 to 7. xuQuery counts each query to a known selector, applies
 * planned faults and passes SET_CUR to set and GET_CUR to get. A SET_CUR carries out a command and
 * may leave a reply that a later GET_CUR on the same selector fetches. Other methods let a caller
 * prepare state, plan faults and inspect what arrived. Methods that lock the non-recursive mutex_
 * must not be called from the helpers, which run with it already held.
 */
#include "sim/simxchip.h"

#include <linux/usb/video.h>

#include <algorithm>
#include <cstring>

namespace zvsim {

namespace {

// Address and value widths in bytes, both indexed by the width code of selector 2: code 2 means a
// 2-byte address with a 2-byte value, code 5 four bytes each.
constexpr int kAddrWidth[] = {1, 2, 2, 4, 4, 4};
constexpr int kValueWidth[] = {1, 1, 2, 1, 2, 4};

uint32_t be32(const uint8_t* p) {
    // Widened before shifting, since a byte promoted to a signed int could be shifted into the
    // sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The last n bytes of p[0..3], most significant first.
uint32_t rightAligned(const uint8_t* p, int n) {
    uint32_t v = 0;
    // For bytes 00 00 30 0A and n = 2 the loop starts at index 2 and gives 0x300A; the leading
    // bytes are ignored.
    for (int i = 4 - n; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

// n bytes from p, most significant first.
uint32_t beN(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. One byte gives
// 0xFF, two give 0xFFFF.
uint32_t widthMask(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

}  // namespace

SimXChip::SimXChip() { reset(); }

void SimXChip::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    reportedLength_.clear();
    faults_.clear();
    patches_.clear();
    counts_.clear();
    bytes_.clear();
    regs_.clear();
    regWrites_.clear();
    sensor_.clear();
    // Refilling the flash is skipped while nothing was written to it, so code that stores into
    // flash_ must set flashWritten_. An erase need not, as it leaves the same 0xFF bytes.
    if (flashWritten_ || flash_.size() != kFlashSize) flash_.assign(kFlashSize, 0xFF);
    flashWritten_ = false;
    erases_ = 0;
    regStep_ = 0;
    latchValue_ = latchAddr_ = 0;
    regReplies_.clear();
    for (auto* r : {&reply2_, &reply3_, &reply5_, &reply6_, &reply7_}) r->clear();
    regs_[kRevisionLow] = 0x02;
    regs_[kRevisionHigh] = 0x01;
    for (int s = 1; s <= 7; ++s) reportedLength_[s] = controlLength(s);
    // Calls the unlocked helper because mutex_ is already held. -1 asks for the true descriptor
    // length, here 2 + 2 * 13 = 28.
    serialLocked("ZV2021SIM0001", -1);
}

// Payload size of each selector; 0 marks an unknown one, which xuQuery answers with ENOENT.
int SimXChip::controlLength(int selector) {
    switch (selector) {
    case 1:
    case 2: return 12;
    case 3: return 9;
    case 4:
    case 5:
    case 6:
    case 7: return 64;
    default: return 0;
    }
}

// The caller gets the same chip that is attached under kUnit, so it can plan faults and inspect
// state while the camera is in use.
std::shared_ptr<SimXChip> attachXChip(SimCamera& camera) {
    auto chip = std::make_shared<SimXChip>();
    camera.attachXuDevice(SimXChip::kUnit, chip);
    return chip;
}

int SimXChip::xuQuery(int selector, int query, uint8_t* data, uint16_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (controlLength(selector) == 0) return ENOENT;
    // Counted before faults and size checks, so refused queries show up in the counts and byte
    // totals too.
    ++counts_[{selector, query}];
    if (query == UVC_SET_CUR || query == UVC_GET_CUR) bytes_[{selector, query}] += size;
    auto f = faults_.find({selector, query});
    if (f != faults_.end()) {
        int error = 0;
        // Runs over all faults planned for this selector and query so that each one counts down,
        // even after one has struck. If two strike together, the later one in the list sets the
        // error.
        for (auto it = f->second.begin(); it != f->second.end();) {
            if (--it->countdown == 0) {
                error = it->error;
                it = f->second.erase(it);
            } else {
                ++it;
            }
        }
        // Returns before the command runs, so a planned failure leaves registers, sensor values
        // and flash as they were.
        if (error) return error;
    }
    switch (query) {
    case UVC_GET_LEN: {
        if (size != 2) return EINVAL;
        // A negative reported length makes the query fail; otherwise it goes out low byte first,
        // so 64 becomes 40 00.
        int len = reportedLength_[selector];
        if (len < 0) return EIO;
        data[0] = static_cast<uint8_t>(len & 0xFF);
        data[1] = static_cast<uint8_t>(len >> 8);
        return 0;
    }
    case UVC_SET_CUR:
        // Checked against the true length, not the reported one. The handlers rely on this when
        // they read fixed positions of the payload.
        if (size != controlLength(selector)) return ENOBUFS;
        return set(selector, data);
    case UVC_GET_CUR:
        if (size != controlLength(selector)) return ENOBUFS;
        return get(selector, data, size);
    default: return EINVAL;
    }
}

int SimXChip::set(int selector, const uint8_t* d) {
    switch (selector) {
    case 1: return registerCommand(d);
    case 2: return sensorCommand(d);
    case 3: return flashCommand(d);
    case 4: {
        uint32_t addr = be32(d);
        if (addr >= kFlashSize) return EIO;
        // The payload of selector 4 is a 4-byte address followed by 60 data bytes.
        return program(addr, d + 4, 60);
    }
    case 5: {
        uint32_t addr = be32(d);
        if (addr >= kFlashSize) return EIO;
        // Filled with 0xFF first, so a read running past the end of the flash looks erased there:
        // 16 bytes before the end it returns 16 stored bytes and 48 of 0xFF.
        reply5_.assign(64, 0xFF);
        uint32_t n = std::min<uint32_t>(64, kFlashSize - addr);
        std::memcpy(reply5_.data(), flash_.data() + addr, n);
        return 0;
    }
    case 6: return sensorBatch(d);
    case 7: return registerBatch(d);
    default: return 0;
    }
}

// Selector 7: 00 01 = bulk (page flag, count, page header, 3-byte entries
// and inline page switches FF FD hi FF FE lo), 00 00 00 = burst (count,
// address, 1-byte values), 01 = block read (count, address).
int SimXChip::registerBatch(const uint8_t* d) {
    const int n = d[3];
    if (d[0] == 0x00 && d[1] == 0x01) {
        if (d[4] != 0xFF || d[5] != 0xFD || d[7] != 0xFF || d[8] != 0xFE) return EINVAL;
        // The page holds the upper 16 address bits. With FF FD 80 FF FE 0A as header, the entry 12
        // 34 56 writes 0x56 to register 0x800A1234.
        uint32_t page = (uint32_t(d[6]) << 24) | (uint32_t(d[9]) << 16);
        int pos = 10;
        for (int left = n; left > 0 && pos + 3 <= 64;) {
            // A page switch fills the room of two 3-byte entries and counts as two. The check for
            // six remaining bytes comes before the later bytes are read.
            if (d[pos] == 0xFF && d[pos + 1] == 0xFD && pos + 6 <= 64 && d[pos + 3] == 0xFF && d[pos + 4] == 0xFE) {
                page = (uint32_t(d[pos + 2]) << 24) | (uint32_t(d[pos + 5]) << 16);
                pos += 6;
                left -= 2;
                continue;
            }
            writeReg(page | (uint32_t(d[pos]) << 8) | d[pos + 1], d[pos + 2]);
            pos += 3;
            --left;
        }
        return 0;
    }
    if (d[0] == 0x00 && d[1] == 0x00 && d[2] == 0x00) {
        // After the 8-byte header 56 of the 64 bytes remain for values.
        if (n > 56) return EINVAL;
        const uint32_t addr = be32(d + 4);
        for (int i = 0; i < n; ++i) writeReg(addr + i, d[8 + i]);
        return 0;
    }
    if (d[0] == 0x01) {
        // The reply repeats the command's first 8 bytes and carries the values from byte 8 on. A
        // count above 56 is cut here, where the burst write refuses it.
        reply7_.assign(d, d + 8);
        reply7_.resize(64, 0);
        const uint32_t addr = be32(d + 4);
        for (int i = 0; i < std::min(n, 56); ++i) reply7_[8 + i] = regLocked(addr + i);
        return 0;
    }
    return EINVAL;
}

// Selector 6: 01 = bulk (slave id, write time and mode code, count,
// entries), 00 = burst (first address, values), 10 = block read.
int SimXChip::sensorBatch(const uint8_t* d) {
    const int code = d[2] & 0x0F;
    if (code > 2) return EINVAL;
    // Code 0 means 1-byte address and value, code 1 a 2-byte address with a 1-byte value, code 2
    // two bytes each.
    const int aw = code == 0 ? 1 : 2, vw = code == 2 ? 2 : 1;
    const uint8_t id = d[1];
    const int n = d[3];
    if (d[0] == 0x01) {
        int pos = 4;
        // Stops at the end of the payload whatever the count says: with code 2 an entry takes 4
        // bytes, so 15 fit after the header.
        for (int i = 0; i < n && pos + aw + vw <= 64; ++i, pos += aw + vw)
            sensor_[{id, beN(d + pos, aw)}] = beN(d + pos + aw, vw);
        return 0;
    }
    if (d[0] == 0x00) {
        const uint32_t addr = rightAligned(d + 4, aw);
        for (int i = 0; i < n && 8 + (i + 1) * vw <= 64; ++i)
            sensor_[{id, addr + i}] = beN(d + 8 + i * vw, vw);
        return 0;
    }
    if (d[0] == 0x10) {
        reply6_.assign(d, d + 8);
        // Bytes behind the requested values stay 0xFF, while a sensor address that was never set
        // reads as 0.
        reply6_.resize(64, 0xFF);
        const uint32_t addr = rightAligned(d + 4, aw);
        for (int i = 0; i < n && 8 + (i + 1) * vw <= 64; ++i) {
            auto it = sensor_.find({id, addr + i * vw});
            const uint32_t v = it == sensor_.end() ? 0 : it->second & widthMask(vw);
            // Most significant byte first: 0x1234 with vw = 2 is stored as 12, then 34.
            for (int k = 0; k < vw; ++k) reply6_[8 + i * vw + k] = static_cast<uint8_t>(v >> (8 * (vw - 1 - k)));
        }
        return 0;
    }
    return EINVAL;
}

int SimXChip::get(int selector, uint8_t* data, uint16_t size) {
    std::vector<uint8_t> reply(size, 0);
    const std::vector<uint8_t>* src = nullptr;
    // Replies of selector 1 form a queue and each GET_CUR takes one away. The other selectors keep
    // their last reply, so reading again returns the same bytes; without a reply the result is
    // zeros.
    if (selector == 1 && !regReplies_.empty()) {
        reply = regReplies_.front();
        regReplies_.erase(regReplies_.begin());
    } else if (selector == 2) {
        src = &reply2_;
    } else if (selector == 3) {
        src = &reply3_;
    } else if (selector == 5) {
        src = &reply5_;
    } else if (selector == 6) {
        src = &reply6_;
    } else if (selector == 7) {
        src = &reply7_;
    }
    if (src) std::copy_n(src->begin(), std::min<size_t>(src->size(), size), reply.begin());
    reply.resize(size, 0);
    auto p = patches_.find(selector);
    if (p != patches_.end()) {
        // Patches alter the copy being sent, not the stored reply, so the next read shows the
        // original bytes again. One whose index lies outside the reply is used up without effect.
        for (auto it = p->second.begin(); it != p->second.end();) {
            if (--it->countdown == 0) {
                if (it->index >= 0 && it->index < size) reply[it->index] = it->value;
                it = p->second.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::memcpy(data, reply.data(), size);
    return 0;
}

// Commands of selector 1: byte 0 names the command, byte 3 the step of the
// 8-bit ones. A write takes effect at its last step; a step out of order
// drops the sequence.
int SimXChip::registerCommand(const uint8_t* d) {
    const uint32_t half = d[1] | (uint32_t(d[2]) << 8);
    // For 0x28 and 0x24 the step byte is joined to the command, so 0x28 with step 0x08 becomes
    // 0x2808 and one switch covers all sequences.
    const int cmd = d[0] == 0x28 || d[0] == 0x24 ? (d[0] << 8) | d[3] : d[0];
    const int expected = regStep_;
    // Cleared before the switch, so each step has to arm the next one and any other command in
    // between breaks the sequence.
    regStep_ = 0;
    switch (cmd) {
    case 0x12:  // 32-bit write: value low, value high, address low, address high
        regReplies_.clear();
        latchValue_ = half;
        regStep_ = 0x22;
        break;
    case 0x22:
        if (expected != 0x22) break;
        latchValue_ |= half << 16;
        regStep_ = 0x42;
        break;
    case 0x42:
        if (expected != 0x42) break;
        latchAddr_ = half;
        regStep_ = 0x82;
        break;
    case 0x82:
        if (expected != 0x82) break;
        latchAddr_ |= half << 16;
        // The lowest address receives the least significant byte. For the value 0x11223344 the
        // first step carries 44 33, the second 22 11, and the four registers become 44, 33, 22,
        // 11.
        for (uint32_t i = 0; i < 4; ++i) writeReg(latchAddr_ + i, static_cast<uint8_t>(latchValue_ >> (8 * i)));
        break;
    case 0x41:  // 32-bit read: address low, address high, then two replies
        regReplies_.clear();
        latchAddr_ = half;
        regStep_ = 0x81;
        break;
    case 0x81: {
        if (expected != 0x81) break;
        latchAddr_ |= half << 16;
        std::vector<uint8_t> lo(12, 0), hi(12, 0);
        // The registers are read now, at the last step, so a write that comes before the GET_CUR
        // no longer changes these replies.
        lo[1] = regLocked(latchAddr_);
        lo[2] = regLocked(latchAddr_ + 1);
        lo[3] = 0x11;
        hi[1] = regLocked(latchAddr_ + 2);
        hi[2] = regLocked(latchAddr_ + 3);
        hi[3] = 0x21;
        // The order matters, because get hands out the front entry first: low half marked 0x11,
        // then high half marked 0x21.
        regReplies_ = {lo, hi};
        break;
    }
    case 0x2808:  // 8-bit write: address low, address high, value
        regReplies_.clear();
        latchAddr_ = half;
        regStep_ = 0x2838;
        break;
    case 0x2838:
        if (expected != 0x2838) break;
        latchAddr_ |= half << 16;
        regStep_ = 0x2848;
        break;
    case 0x2848:
        if (expected != 0x2848) break;
        writeReg(latchAddr_, d[1]);
        break;
    case 0x2418:  // 8-bit read: address low, address high, then one reply
        regReplies_.clear();
        latchAddr_ = half;
        regStep_ = 0x2458;
        break;
    case 0x2458: {
        if (expected != 0x2458) break;
        latchAddr_ |= half << 16;
        std::vector<uint8_t> r(12, 0);
        r[1] = regLocked(latchAddr_);
        r[3] = 0x28;
        regReplies_ = {r};
        break;
    }
    default: regReplies_.clear(); break;
    }
    // A sequence dropped for a wrong step also returns 0; the sender gets no error for it.
    return 0;
}

// Selector 2: byte 0 write (0) or read (1), byte 1 the slave id, byte 2 the
// write time, byte 3 the widths; address right-aligned in bytes 4 to 7,
// value in 8 to 11, both most significant byte first.
int SimXChip::sensorCommand(const uint8_t* d) {
    // The width code is checked before it indexes the two width tables, which have six entries.
    if (d[3] > 5 || d[0] > 1) return EINVAL;
    const int aw = kAddrWidth[d[3]], vw = kValueWidth[d[3]];
    const uint32_t addr = rightAligned(d + 4, aw);
    if (d[0] == 0) {
        sensor_[{d[1], addr}] = rightAligned(d + 8, vw);
        return 0;
    }
    reply2_.assign(d, d + 12);
    auto it = sensor_.find({d[1], addr});
    // A value stored with a wider width is cut to the width asked for: 0x1234 read as one byte
    // gives 0x34.
    uint32_t v = it == sensor_.end() ? 0 : it->second & widthMask(vw);
    // Fills bytes 11 down to 8, so with vw = 2 the value 0x1234 ends as 00 00 12 34.
    for (int i = 0; i < 4; ++i) reply2_[11 - i] = i < vw ? static_cast<uint8_t>(v >> (8 * i)) : 0;
    return 0;
}

// Selector 3: 0x38 writes four bytes, 0x34 reads four, 0x32 erases the
// sector holding the address (big-endian in bytes 1 to 4).
int SimXChip::flashCommand(const uint8_t* d) {
    const uint32_t addr = be32(d + 1);
    // Applies to all commands of this selector, so the code below can index flash_ at addr.
    if (addr >= kFlashSize) return EIO;
    switch (d[0]) {
    case 0x38: return program(addr, d + 5, 4);
    case 0x34:
        reply3_.assign(9, 0xFF);
        reply3_[0] = 0x34;
        std::copy_n(d + 1, 4, reply3_.begin() + 1);
        for (uint32_t i = 0; i < 4 && addr + i < kFlashSize; ++i) reply3_[5 + i] = flash_[addr + i];
        return 0;
    case 0x32: {
        // Rounds down to the start of the sector, which works for sector sizes that are a power of
        // two; with 0x1000 the address 0x12345 would give 0x12000.
        uint32_t start = addr & ~(kSectorSize - 1);
        std::fill_n(flash_.begin() + start, kSectorSize, 0xFF);
        ++erases_;
        return 0;
    }
    default: return EINVAL;
    }
}

// Programming only clears bits.
int SimXChip::program(uint32_t addr, const uint8_t* data, uint32_t n) {
    flashWritten_ = true;
    // 0x3C programmed over 0xF0 leaves 0x30; getting bits back to 1 takes an erase of the sector.
    // Bytes past the end of the flash are left out.
    for (uint32_t i = 0; i < n && addr + i < kFlashSize; ++i) flash_[addr + i] &= data[i];
    return 0;
}

// Needs mutex_ held. A register never written reads as 0, and looking it up does not create it.
uint8_t SimXChip::regLocked(uint32_t addr) const {
    auto it = regs_.find(addr);
    return it == regs_.end() ? 0 : it->second;
}

// Changes the answer to GET_LEN alone; transfers are still checked against controlLength. A
// negative length makes GET_LEN return EIO.
void SimXChip::setReportedLength(int selector, int length) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportedLength_[selector] = length;
}
// nth counts from the next such query: 3 lets two pass and fails the third. Values below 1 are
// raised to 1, since a countdown starting at 0 would never reach 0 when decremented.
void SimXChip::failQuery(int selector, int query, int nth, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[{selector, query}].push_back({std::max(1, nth), error});
}
// nth counts the replies get builds, so reads refused by a planned fault or a wrong size do not
// use up a turn.
void SimXChip::patchReply(int selector, int nth, int index, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    patches_[selector].push_back({std::max(1, nth), index, value});
}
int SimXChip::count(int selector, int query) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find({selector, query});
    return it == counts_.end() ? 0 : it->second;
}
uint64_t SimXChip::bytes(int selector, int query) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bytes_.find({selector, query});
    return it == bytes_.end() ? 0 : it->second;
}
// Clears the statistics and leaves registers, sensor values, flash, planned faults and patches in
// place.
void SimXChip::resetCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
    bytes_.clear();
    regWrites_.clear();
    erases_ = 0;
}

std::map<uint32_t, int> SimXChip::registerWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy made under the lock, so the caller can walk it while queries go on.
    return regWrites_;
}

// Path for register writes that arrive as commands; it counts them per address for registerWrites.
// Needs mutex_ held.
void SimXChip::writeReg(uint32_t addr, uint8_t value) {
    regs_[addr] = value;
    ++regWrites_[addr];
}
uint8_t SimXChip::reg8(uint32_t addr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return regLocked(addr);
}
// Sets the register without counting, so prepared values do not mix with the writes seen by
// registerWrites.
void SimXChip::setReg8(uint32_t addr, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[addr] = value;
}
// Joins four registers with the lowest address as least significant byte, matching the 32-bit
// write of selector 1. One lock covers all four, so no write can fall in between.
uint32_t SimXChip::reg32(uint32_t addr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(regLocked(addr + i)) << (8 * i);
    return v;
}
void SimXChip::setSerialNumber(const std::string& text, int bLength) {
    std::lock_guard<std::mutex> lock(mutex_);
    serialLocked(text, bLength);
}

// Lays out a USB string descriptor: length, type 3, then each character as two bytes, low byte
// first. "AB" gives 06 03 41 00 42 00. A bLength of 0 or more replaces the length byte, so it can
// differ from the text.
void SimXChip::serialLocked(const std::string& text, int bLength) {
    regs_[kSerialDescriptor] = static_cast<uint8_t>(bLength >= 0 ? bLength : 2 + 2 * text.size());
    regs_[kSerialDescriptor + 1] = 3;
    for (size_t i = 0; i < text.size(); ++i) {
        regs_[kSerialDescriptor + 2 + 2 * i] = static_cast<uint8_t>(text[i]);
        regs_[kSerialDescriptor + 3 + 2 * i] = 0;
    }
}
// Tells a value stored as 0 from one never set, which sensorValue reports alike.
bool SimXChip::hasSensorValue(uint8_t id, uint32_t addr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sensor_.count({id, addr}) != 0;
}
uint32_t SimXChip::sensorValue(uint8_t id, uint32_t addr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sensor_.find({id, addr});
    return it == sensor_.end() ? 0 : it->second;
}
void SimXChip::setSensorValue(uint8_t id, uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    sensor_[{id, addr}] = value;
}
std::vector<uint8_t> SimXChip::flash(uint32_t addr, uint32_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the subtraction below, which would wrap around for an address past the end.
    // A range crossing the end is shortened.
    if (addr >= kFlashSize) return {};
    length = std::min(length, kFlashSize - addr);
    return std::vector<uint8_t>(flash_.begin() + addr, flash_.begin() + addr + length);
}
void SimXChip::setFlash(uint32_t addr, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    flashWritten_ = true;
    // Replaces bytes outright, unlike program, so no erase is needed to turn bits back to 1.
    for (size_t i = 0; i < bytes.size() && addr + i < kFlashSize; ++i) flash_[addr + i] = bytes[i];
}
// Bitwise CRC working from the least significant bit with the reflected polynomial 0x8408 and no
// final inversion. Passing a result as init continues the sum over further data; n = 0 returns
// init.
uint16_t SimXChip::crc16(uint16_t init, const uint8_t* data, size_t n) {
    uint16_t crc = init;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Builds the settings image in a local buffer and then copies it with its pointers and the name
// block into the flash. The order counts: filler records first, then the parts that overwrite some
// of them, checksums last.
void SimXChip::loadSettingsImage(const SimSettingsImage& im) {
    using I = SimSettingsImage;
    std::vector<uint8_t> b(I::kRecords * 4, 0);
    auto record = [&b](uint32_t at, uint16_t value, uint16_t reg) {
        // Value and register are both stored low byte first: value 0x1234 for register 0x61DE
        // becomes 34 12 DE 61.
        b[at] = value & 0xFF, b[at + 1] = value >> 8, b[at + 2] = reg & 0xFF, b[at + 3] = reg >> 8;
    };
    // Plain register writes everywhere else.
    for (uint32_t at = 0; at < b.size(); at += 4) record(at, static_cast<uint16_t>((at / 4) & 0x7F), static_cast<uint16_t>(0x6000 + at / 4));
    b[0] = 'X', b[1] = 'C', b[2] = 'S', b[3] = 'B', b[4] = 0, b[5] = 0;
    b[6] = I::kRecords & 0xFF, b[7] = I::kRecords >> 8;
    // Each id takes two records, one per byte, so the second id starts 8 bytes after the first.
    const uint32_t product = im.vendorFirst ? I::kIds + 8 : I::kIds, vendor = im.vendorFirst ? I::kIds : I::kIds + 8;
    record(product, im.pid & 0xFF, 0x61DE);
    record(product + 4, im.pid >> 8, 0x61DF);
    record(vendor, im.vid & 0xFF, 0x61DC);
    record(vendor + 4, im.vid >> 8, 0x61DD);
    // The string descriptors: 160 register bytes from 0x620C, stored as
    // 4-byte groups, the lowest register last.
    record(I::kSerialWrite, 160, 0xFFF8);
    record(I::kSerialWrite + 4, 0x620C, 0);
    // Within a group of four the order is reversed: k = 0 lands at offset 3, k = 3 at offset 0, k
    // = 5 at offset 6.
    auto reg = [&](uint32_t k, uint8_t v) { b[I::kSerialWrite + 8 + 4 * (k / 4) + (3 - k % 4)] = v; };
    for (uint32_t k = 0; k < 160; ++k) reg(k, 0);
    // The descriptor starts at byte 128 of the block, register 0x628C. Its text starts at 130, so
    // the serial may have at most 15 characters to stay within the 160 bytes.
    reg(128, static_cast<uint8_t>(2 + 2 * im.serial.size()));
    reg(129, 3);
    for (size_t i = 0; i < im.serial.size(); ++i) reg(static_cast<uint32_t>(130 + 2 * i), static_cast<uint8_t>(im.serial[i]));
    auto crcRecord = [&](uint32_t at) {
        // Covers the 256 bytes after the record itself, which must lie inside the buffer. Changing
        // any of them later would make the stored sum wrong.
        record(at, crc16(0xFFFF, b.data() + at + 4, 256), 0xF6F5);
    };
    crcRecord(I::kSerialCrc);
    if (im.idCrc) crcRecord(I::kIdCrc);

    // Locked this late because everything before works on local data; from here on the shared
    // flash is written.
    std::lock_guard<std::mutex> lock(mutex_);
    flashWritten_ = true;
    // Copies without a range check, so the positions in im must leave room for their blocks inside
    // the flash.
    auto put = [this](uint32_t at, const uint8_t* p, size_t n) { std::copy_n(p, n, flash_.begin() + at); };
    const uint8_t table[] = {0x00, 0x04};
    put(0x368, table, 2);
    // Positions are stored as 16 bits, low byte first, so settings and names must lie below
    // 0x10000 for the stored pointers to match.
    const uint8_t s[] = {static_cast<uint8_t>(im.settings & 0xFF), static_cast<uint8_t>(im.settings >> 8)};
    put(0x400 + 0xD8, s, 2);
    const uint8_t k[] = {static_cast<uint8_t>(im.names & 0xFF), static_cast<uint8_t>(im.names >> 8)};
    put(0x400 + 0x1D0, k, 2);
    put(im.settings, b.data(), b.size());
    std::vector<uint8_t> names(64, 0);
    std::copy_n("BinName", 7, names.begin());
    // Equals the distance from this block to the name text, which is put at im.names + 0x40. The
    // text length follows in bytes 12 and 13, low byte first.
    names[8] = 0x40;
    names[12] = static_cast<uint8_t>(im.binName.size() & 0xFF);
    names[13] = static_cast<uint8_t>(im.binName.size() >> 8);
    put(im.names, names.data(), names.size());
    put(im.names + 0x40, reinterpret_cast<const uint8_t*>(im.binName.data()), im.binName.size());
}

int SimXChip::erases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erases_;
}

}  // namespace zvsim
