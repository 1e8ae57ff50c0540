#pragma once
// A simulated USB bus with DFU devices, behind the USB table of the DFU
// engine. Devices appear and vanish on a script run by the virtual clock
// that sleep_ms advances, so waits cost no real time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../usb_seam.h"

class SimUsbBus;

struct SimUsbDevice {
    uint16_t vid = 0, pid = 0, bcdDevice = 0;
    uint8_t bus = 1, address = 1, maxPacketSize0 = 64;
    std::vector<uint8_t> ports{1};
    std::vector<DfuConfigDesc> configs;
    std::map<uint8_t, std::string> strings;  // index -> text (sent as UTF-16LE)
    uint8_t iSerialNumber = 0;
    bool openFails = false;
    bool descriptorFails = false;
    // Answer for a direct GET_DESCRIPTOR of the DFU functional descriptor
    // (empty: stall).
    std::vector<uint8_t> funcDescriptor;

    // DFU behaviour.
    bool dfuse = false;
    uint16_t transferSize = 1024;
    uint8_t state = 2;  // dfuIDLE
    uint8_t status = 0;
    unsigned pollTimeoutMs = 10;
    int busyReads = 1;       // dfuDNBUSY answers after each data block
    int manifestReads = 0;   // dfuMANIFEST answers after the completion packet
    bool waitReset = false;  // end manifestation in dfuMANIFEST-WAIT-RESET
    int stallAtBlock = -1;   // data block index whose DNLOAD stalls
    int vanishAtBlock = -1;  // data block index at which the device disappears
    int errorAtBlock = -1;   // data block index answered with errWRITE
    bool stallStatusAfterErase = false;  // one stalled GETSTATUS after an erase
    std::function<void(SimUsbBus&)> onReset;  // run by reset_device
    std::function<void(SimUsbBus&)> onLeave;  // run when a DfuSe leave request arrives

    // What the device received.
    std::vector<uint8_t> received;           // plain download bytes in order
    std::map<uint32_t, uint8_t> memory;      // DfuSe writes
    std::vector<uint32_t> erased;            // DfuSe erase-page addresses
    std::vector<std::vector<uint8_t>> commands;  // DfuSe block-0 commands
    std::vector<uint8_t> uploadData;
    int completionPackets = 0;
    int altSelected = -1;

    // Internal.
    int busyLeft = 0;
    int manifestLeft = 0;
    int dataBlocks = 0;
    uint32_t pointer = 0;
    bool manifesting = false;
    bool stallNextStatus = false;
    bool present = true;
};

class SimUsbBus {
public:
    SimUsbBus();
    ~SimUsbBus();

    // Builders. A DFU-mode device with one interface whose alternate settings
    // are named by altNames (empty name: no string); a run-time device.
    static SimUsbDevice dfuDevice(uint16_t vid, uint16_t pid, uint16_t transferSize,
                                  uint16_t bcdDFU, const std::vector<std::string>& altNames);
    static SimUsbDevice runtimeDevice(uint16_t vid, uint16_t pid);

    SimUsbDevice* add(const SimUsbDevice& dev);
    void remove(SimUsbDevice* dev);
    // Runs action once the virtual clock reaches atMs.
    void at(unsigned long long atMs, std::function<void(SimUsbBus&)> action);
    void clearScript() { script_.clear(); }
    unsigned long long nowMs() const { return now_; }
    std::vector<SimUsbDevice*> devices() const;

    // Control transfers seen, for checks: requestType, request, value, index, length, timeout.
    struct Transfer {
        uint8_t requestType, request;
        uint16_t value, index, length;
        unsigned timeout;
    };
    std::vector<Transfer> transfers;
    int openHandles() const { return openHandles_; }
    int deviceRefs() const { return refs_; }
    bool contextOpen() const { return contextOpen_; }

    // Installs this bus as the DFU USB table until destruction or uninstall().
    void install();
    void uninstall();
    DfuUsbSeam seam();

    // Table entries (public for the static thunks).
    void advance(unsigned ms);
    int control(void* handle, uint8_t rt, uint8_t rq, uint16_t v, uint16_t i, unsigned char* d,
                uint16_t len, unsigned timeout);
    int reset(void* handle);
    long list(void*** out);
    void freeList(void** l, int unref);
    int open(void* dev, void** handle);
    void close(void* handle);
    void ref() { ++refs_; }
    void unref() { --refs_; }
    void setContextOpen(bool o) { contextOpen_ = o; }

private:
    std::vector<std::unique_ptr<SimUsbDevice>> devices_;  // removed ones stay, not present
    std::vector<std::pair<unsigned long long, std::function<void(SimUsbBus&)>>> script_;
    unsigned long long now_ = 0;
    int openHandles_ = 0;
    int refs_ = 0;
    bool contextOpen_ = false;
    bool installed_ = false;
};
