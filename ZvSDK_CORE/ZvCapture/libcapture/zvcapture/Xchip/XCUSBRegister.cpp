// Image-processor registers (selector 1) and sensor registers (selector 2).
#include <initializer_list>

#include "Xchip/XCUSB.h"

namespace {

// Reads and writes registers by splitting each access into short commands sent with SetCur_V4L2
// and, for reads, collecting replies with GetCur_V4L2. Image-processor accesses take several steps
// of four meaningful bytes, with marker bytes that tell the steps apart. Sensor accesses fit into
// one 12-byte command whose layout depends on an option that picks the address and value widths.
// Each public method holds op_ from its length check to its last transfer, because another command
// between two steps would break the sequence.
constexpr unsigned char kRegister = 1;
constexpr unsigned char kSensor = 2;
constexpr int kCommandSize = 12;

// One transfer of a multi-step access, with the text to return if that transfer fails.
struct Step {
    unsigned char b0, b1, b2, b3;
    const char* error;
};

// Byte k counted from the lowest: for 0x12345678, k = 1 gives 0x56.
uint8_t byteOf(u64 v, int k) { return static_cast<uint8_t>(v >> (8 * k)); }

// Sends each step's first four bytes with SET_CUR on selector 1; the first
// that fails ends it with its text.
ResultInfo sendSteps(XCUSB& usb, unsigned char* buf, std::initializer_list<Step> steps, int len) {
    for (const Step& s : steps) {
        // Only the first four bytes change between steps; the rest keep the zeros the caller put
        // there.
        buf[0] = s.b0, buf[1] = s.b1, buf[2] = s.b2, buf[3] = s.b3;
        if (usb.SetCur_V4L2(fd, kRegister, buf, static_cast<unsigned short>(len)) != 0) return ResultInfo(-1, s.error);
    }
    return ResultInfo();
}

// Address and value widths of a sensor option, in bytes.
constexpr int kAddrWidth[] = {1, 2, 2, 4, 4, 4};
// Indexed by the same option as kAddrWidth, so both tables need an entry for each value
// validOption accepts. Index 2, for example, means a two-byte address and a two-byte value.
constexpr int kValueWidth[] = {1, 1, 2, 1, 2, 4};

}  // namespace

// Sends the value first and the address second, each as two halves with the low half first.
// Writing 0x11223344 to 0x18001234 sends 12 44 33 00, 22 22 11 00, 42 34 12 00 and 82 00 18 00.
ResultInfo XCUSB::RegisterWrite32_V4L2(u64 uAddr, u64 uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kRegister, 4, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    unsigned char buf[kCommandSize] = {};
    return sendSteps(*this, buf,
                     {{0x12, byteOf(uVal, 0), byteOf(uVal, 1), 0x00, "The First Step: SET_CUR Failed!\n"},
                      {0x22, byteOf(uVal, 2), byteOf(uVal, 3), 0x00, "The Second Step: SET_CUR Failed!\n"},
                      {0x42, byteOf(uAddr, 0), byteOf(uAddr, 1), 0x00, "The Third Step: SET_CUR Failed!\n"},
                      {0x82, byteOf(uAddr, 2), byteOf(uAddr, 3), 0x00, "The Fourth Step: SET_CUR Failed!\n"}},
                     len);
}

// Sends the address in two steps, then fetches the value as two 16-bit halves. If the second fetch
// fails, uVal already holds the low half, so use it only when nReturnData is 0.
ResultInfo XCUSB::RegisterRead32_V4L2(u64 uAddr, u64& uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kRegister, 4, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    const auto n = static_cast<unsigned short>(len);
    unsigned char buf[kCommandSize] = {};
    r = sendSteps(*this, buf,
                  {{0x41, byteOf(uAddr, 0), byteOf(uAddr, 1), 0x00, "The First Step: SET_CUR Failed!\n"},
                   {0x81, byteOf(uAddr, 2), byteOf(uAddr, 3), 0x00, "The Second Step: SET_CUR Failed!\n"}},
                  len);
    if (r.nReturnData != 0) return r;
    // Byte 3 of the reply names the half: 0x11 for the low one here, 0x21 for the high one below.
    // Checking it keeps the halves from being mixed up.
    if (GetCur_V4L2(fd, kRegister, buf, n) != 0 || buf[3] != 0x11)
        return ResultInfo(-1, "The Third Step: GET_CUR Failed!\n");
    uVal = buf[1] + 256u * buf[2];
    if (GetCur_V4L2(fd, kRegister, buf, n) != 0 || buf[3] != 0x21)
        return ResultInfo(-1, "The Fourth Step: GET_CUR Failed!\n");
    // Replies with 44 33 and then 22 11 in bytes 1 and 2 give 0x3344 first and 0x11223344 after
    // this line.
    uVal = (uVal + 65536u * buf[1] + 16777216u * buf[2]) & 0xFFFFFFFFu;
    return ResultInfo();
}

// Here the address goes first and the value last, the reverse of RegisterWrite32_V4L2. Byte 0 is
// the same in all three steps, and byte 3 (0x08, 0x38, 0x48) tells them apart. Only the lowest
// byte of uVal is sent.
ResultInfo XCUSB::RegisterWrite8_V4L2(u64 uAddr, u64 uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kRegister, 4, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    unsigned char buf[kCommandSize] = {};
    return sendSteps(*this, buf,
                     {{0x28, byteOf(uAddr, 0), byteOf(uAddr, 1), 0x08, "The First Step: SET_CUR Failed!\n"},
                      {0x28, byteOf(uAddr, 2), byteOf(uAddr, 3), 0x38, "The Second Step: SET_CUR Failed!\n"},
                      {0x28, byteOf(uVal, 0), 0x00, 0x48, "The Third Step: SET_CUR Failed!\n"}},
                     len);
}

// Two address steps and a single reply, whose byte 3 must be 0x28. uVal is set after that check,
// so a failure leaves it unchanged.
ResultInfo XCUSB::RegisterRead8_V4L2(u64 uAddr, u64& uVal) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    int len = 0;
    ResultInfo r = checkedLength(kRegister, 4, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    const auto n = static_cast<unsigned short>(len);
    unsigned char buf[kCommandSize] = {};
    r = sendSteps(*this, buf,
                  {{0x24, byteOf(uAddr, 0), byteOf(uAddr, 1), 0x18, "The First Step: SET_CUR Failed!\n"},
                   {0x24, byteOf(uAddr, 2), byteOf(uAddr, 3), 0x58, "The Second Step: SET_CUR Failed!\n"}},
                  len);
    if (r.nReturnData != 0) return r;
    if (GetCur_V4L2(fd, kRegister, buf, n) != 0 || buf[3] != 0x28)
        return ResultInfo(-1, "The Third Step: GET_CUR Failed!\n");
    uVal = buf[1];
    return ResultInfo();
}

namespace {

// Bytes 0 to 7 of a sensor command: kind, slave id, write time, option and
// the address right-aligned, most significant byte first.
void sensorCommand(unsigned char* buf, unsigned char kind, u64 cID, u64 uAddr, int option, int writeTime) {
    buf[0] = kind;
    buf[1] = static_cast<unsigned char>(cID);
    buf[2] = static_cast<unsigned char>(writeTime);
    buf[3] = static_cast<unsigned char>(option);
    // The lowest address byte lands in byte 7. A two-byte address 0x3012 puts 0x30 in byte 6 and
    // 0x12 in byte 7, while bytes 4 and 5 stay zero.
    for (int i = 0; i < kAddrWidth[option]; ++i) buf[7 - i] = byteOf(uAddr, i);
}

bool validOption(int option) { return option >= e8Addr8Data && option <= e32Addr32Data; }

}  // namespace

ResultInfo XCUSB::SensorWrite_V4L2(u64 cID, u64 uAddr, u64 uVal, SensorOption eOption, SensorWriteTime writeTime) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return ResultInfo(-1, "Open File Failed!\n");
    const int option = static_cast<int>(eOption);
    // This has to precede both width-table lookups, because an enum can carry a number outside its
    // named values.
    if (!validOption(option)) return ResultInfo(-1, "SensorOption Invalid!\n");
    int len = 0;
    // The register methods pass 4 here; a sensor command passes its full 12 because the value
    // reaches up to byte 11.
    ResultInfo r = checkedLength(kSensor, kCommandSize, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    unsigned char buf[kCommandSize] = {};
    sensorCommand(buf, 0x00, cID, uAddr, option, static_cast<int>(writeTime));
    // The value is right-aligned in bytes 8 to 11: a two-byte 0x0A0B puts 0x0A in byte 10 and 0x0B
    // in byte 11. Higher bytes of uVal beyond the option's width are not sent.
    for (int i = 0; i < kValueWidth[option]; ++i) buf[11 - i] = byteOf(uVal, i);
    if (SetCur_V4L2(fd, kSensor, buf, static_cast<unsigned short>(len)) != 0)
        return ResultInfo(-1, "SET_CUR Failed!\n");
    return ResultInfo();
}

// Sends the same layout as a write but with kind 0x01 and bytes 8 to 11 left zero, then reads the
// reply over the command. Value changes only on success.
ResultInfo XCUSB::SensorRead_V4L2(u64 cID, u64 uAddr, u64& Value, SensorOption eOption, SensorWriteTime writeTime) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return ResultInfo(-1, "Open File Failed!\n");
    const int option = static_cast<int>(eOption);
    if (!validOption(option)) return ResultInfo(-1, "SensorOption Invalid!\n");
    int len = 0;
    ResultInfo r = checkedLength(kSensor, kCommandSize, kCommandSize, "GET_LEN Failed!\n", len);
    if (r.nReturnData != 0) return r;
    const auto n = static_cast<unsigned short>(len);
    unsigned char buf[kCommandSize] = {};
    sensorCommand(buf, 0x01, cID, uAddr, option, static_cast<int>(writeTime));
    if (SetCur_V4L2(fd, kSensor, buf, n) != 0) return ResultInfo(-1, "SET_CUR Failed!\n");
    if (GetCur_V4L2(fd, kSensor, buf, n) != 0) return ResultInfo(-1, "GET_CUR Failed!\n");
    // The last value-width bytes of the reply, most significant first.
    u64 v = 0;
    // With len 12 and a two-byte value, i runs over 10 and 11, so 0A 0B in those bytes gives
    // 0x0A0B.
    for (int i = len - kValueWidth[option]; i < len; ++i) v = (v << 8) | buf[i];
    Value = v;
    return ResultInfo();
}
