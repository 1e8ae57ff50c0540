#pragma once
// A simulated XChip image processor behind extension unit 8: register
// commands (selector 1) run as the chip's state machine over a sparse byte
// register space, sensor commands (selector 2) reach an I2C map per slave
// id and address, and a 4 MiB serial flash answers the single commands
// (selector 3), the 60-byte program packets (4) and the 64-byte reads (5).
// Batch packets of 64 bytes: register bulk and burst writes with page
// switches and block reads on selector 7 (1-byte values), sensor bulk and
// burst writes and block reads on selector 6; a read's reply echoes the
// request's 8-byte header and carries the values from byte 8.
// Like the UVC driver, a SET_CUR or GET_CUR whose size differs from the
// control's length fails with ENOBUFS. A flash command whose address lies
// beyond the flash fails with EIO; the bytes of a packet that run past the
// end are dropped (program) or read as 0xFF.
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/simcamera.h"

namespace zvsim {

// A flash image with the pointer table at 0x368, a settings block (id
// records, CRC records, the string-descriptor write with the serial number)
// and a named-record block holding "BinName".
struct SimSettingsImage {
    uint32_t settings = 0x2000;  // the settings block
    uint32_t names = 0x8000;     // the named-record block
    bool vendorFirst = false;    // vendor-id records before the product-id records
    bool idCrc = true;           // a CRC record before the id records
    std::string serial = "ZV2021SIM0001";
    std::string binName = "ZV2021_SIM_FW_V1.0.0";
    uint16_t vid = 0x2E5A, pid = 0x2021;
    // Offsets in the block (from its start) of its parts.
    static constexpr uint32_t kIdCrc = 8, kIds = 12, kSerialCrc = 268, kSerialWrite = 272;
    static constexpr uint32_t kDescriptor = 411;  // the serial descriptor's length byte
    static constexpr uint32_t kRecords = 140;     // 560 bytes
};

class SimXChip : public SimXuDevice {
public:
    static constexpr int kUnit = 8;
    static constexpr uint32_t kFlashSize = 4u << 20;
    static constexpr uint32_t kSectorSize = 4096;
    static constexpr uint32_t kRevisionLow = 0x200061E0;
    static constexpr uint32_t kRevisionHigh = 0x200061E1;
    static constexpr uint32_t kSerialDescriptor = 0x2000628C;

    // Revision 0x0102 and the serial number "ZV2021SIM0001", flash erased.
    SimXChip();
    // Back to that state: registers, sensor values, flash, scripted faults,
    // reported lengths and counts.
    void reset();

    int xuQuery(int selector, int query, uint8_t* data, uint16_t size) override;

    // The control length that GET_LEN reports (transfers still need the
    // control's own length); a negative value makes GET_LEN fail.
    void setReportedLength(int selector, int length);
    static int controlLength(int selector);  // 0 for an unknown selector
    // The n-th (1 = next) query of that kind from now fails with the error.
    void failQuery(int selector, int query, int nth, int error = EIO);
    // The n-th GET_CUR reply on the selector from now has byte index set to value.
    void patchReply(int selector, int nth, int index, uint8_t value);

    // Transfers per selector and query since the start or the last reset,
    // and their payload bytes.
    int count(int selector, int query) const;
    uint64_t bytes(int selector, int query) const;
    // Writes per register made by commands (not by setReg8).
    std::map<uint32_t, int> registerWrites() const;
    void resetCounts();

    // Direct access to the chip's state.
    uint8_t reg8(uint32_t addr) const;
    void setReg8(uint32_t addr, uint8_t value);
    uint32_t reg32(uint32_t addr) const;  // little-endian over four bytes
    void setSerialNumber(const std::string& text, int bLength = -1);
    bool hasSensorValue(uint8_t id, uint32_t addr) const;
    uint32_t sensorValue(uint8_t id, uint32_t addr) const;
    void setSensorValue(uint8_t id, uint32_t addr, uint32_t value);
    std::vector<uint8_t> flash(uint32_t addr, uint32_t length) const;
    void setFlash(uint32_t addr, const std::vector<uint8_t>& bytes);
    int erases() const;  // sector erases so far
    void loadSettingsImage(const SimSettingsImage& image = SimSettingsImage());
    static uint16_t crc16(uint16_t init, const uint8_t* data, size_t n);

private:
    struct Fault {
        int countdown;
        int error;
    };
    struct Patch {
        int countdown;
        int index;
        uint8_t value;
    };

    int set(int selector, const uint8_t* data);
    int get(int selector, uint8_t* data, uint16_t size);
    int registerCommand(const uint8_t* d);
    int sensorCommand(const uint8_t* d);
    int flashCommand(const uint8_t* d);
    int registerBatch(const uint8_t* d);
    int sensorBatch(const uint8_t* d);
    int program(uint32_t addr, const uint8_t* data, uint32_t n);
    uint8_t regLocked(uint32_t addr) const;
    void writeReg(uint32_t addr, uint8_t value);
    void serialLocked(const std::string& text, int bLength);

    mutable std::mutex mutex_;
    std::map<int, int> reportedLength_;
    std::map<std::pair<int, int>, std::vector<Fault>> faults_;
    std::map<int, std::vector<Patch>> patches_;
    std::map<std::pair<int, int>, int> counts_;
    std::map<std::pair<int, int>, uint64_t> bytes_;

    std::map<uint32_t, uint8_t> regs_;
    std::map<uint32_t, int> regWrites_;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> sensor_;
    std::vector<uint8_t> flash_;
    bool flashWritten_ = false;  // anything but erases since the last reset
    int erases_ = 0;

    // Register state machine: the step expected next and the latched bytes.
    int regStep_ = 0;  // 0 idle; else the command byte expected next
    uint32_t latchValue_ = 0, latchAddr_ = 0;
    std::vector<std::vector<uint8_t>> regReplies_;  // GET_CUR replies, in order
    std::vector<uint8_t> reply2_, reply3_, reply5_, reply6_, reply7_;  // last reply per selector
};

// Attaches a fresh chip (flash erased) to extension unit 8 of the camera.
std::shared_ptr<SimXChip> attachXChip(SimCamera& camera);

}  // namespace zvsim
