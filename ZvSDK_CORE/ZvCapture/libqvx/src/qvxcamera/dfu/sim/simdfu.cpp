/*
 * Simulates USB devices in DFU mode, so that the DFU code can run without hardware. install()
 * registers a table of small functions that forward to a SimUsbBus, passed as their ctx, and
 * control() plays the device side of the protocol on the state kept in each SimUsbDevice.
 * Transfers, commands, erased addresses and written memory are recorded for inspection. Time is
 * virtual: sleeping only calls advance(), which runs the scripted actions that have become due.
 * Fields on the device inject failures such as stalls, write errors or disappearance.
 */
#include "simdfu.h"

#include <algorithm>
#include <cstring>

namespace {

// What open() hands out as an opaque handle. It points at a device owned by the bus and does not
// own it.
struct SimHandle {
    SimUsbDevice* dev;
};

SimUsbBus* bus(void* ctx) { return static_cast<SimUsbBus*>(ctx); }
SimUsbDevice* dev(void* d) { return static_cast<SimUsbDevice*>(d); }

int tInit(void* ctx, void** usbContext) {
    bus(ctx)->setContextOpen(true);
    *usbContext = ctx;
    return 0;
}
void tExit(void* ctx, void*) { bus(ctx)->setContextOpen(false); }
long tList(void* ctx, void*, void*** list) { return bus(ctx)->list(list); }
void tFreeList(void* ctx, void** list, int unref) { bus(ctx)->freeList(list, unref); }
void* tRef(void* ctx, void* d) {
    bus(ctx)->ref();
    return d;
}
void tUnref(void* ctx, void*) { bus(ctx)->unref(); }
int tDeviceDesc(void*, void* d, DfuDeviceDesc* out) {
    SimUsbDevice* s = dev(d);
    if (s->descriptorFails) return DFU_USB_ERROR_IO;
    out->idVendor = s->vid;
    out->idProduct = s->pid;
    out->bcdDevice = s->bcdDevice;
    out->bMaxPacketSize0 = s->maxPacketSize0;
    out->iSerialNumber = s->iSerialNumber;
    out->bNumConfigurations = static_cast<uint8_t>(s->configs.size());
    return 0;
}
int tConfigDesc(void*, void* d, uint8_t index, DfuConfigDesc* out) {
    SimUsbDevice* s = dev(d);
    if (index >= s->configs.size()) return DFU_USB_ERROR_NOT_FOUND;
    *out = s->configs[index];
    return 0;
}
uint8_t tBus(void*, void* d) { return dev(d)->bus; }
uint8_t tAddr(void*, void* d) { return dev(d)->address; }
int tPorts(void*, void* d, uint8_t* ports, int len) {
    const std::vector<uint8_t>& p = dev(d)->ports;
    if (static_cast<int>(p.size()) > len) return DFU_USB_ERROR_OVERFLOW;
    std::copy(p.begin(), p.end(), ports);
    return static_cast<int>(p.size());
}
int tOpen(void* ctx, void* d, void** h) { return bus(ctx)->open(d, h); }
void tClose(void* ctx, void* h) { bus(ctx)->close(h); }
int tControl(void* ctx, void* h, uint8_t rt, uint8_t rq, uint16_t v, uint16_t i, unsigned char* d,
             uint16_t len, unsigned timeout) {
    return bus(ctx)->control(h, rt, rq, v, i, d, len, timeout);
}
// Interfaces are not tracked: a claim succeeds as long as the device is present, and a release
// always does.
int tClaim(void*, void* h, int) { return static_cast<SimHandle*>(h)->dev->present ? 0 : DFU_USB_ERROR_NO_DEVICE; }
int tRelease(void*, void*, int) { return 0; }
int tAlt(void*, void* h, int, int alt) {
    SimUsbDevice* s = static_cast<SimHandle*>(h)->dev;
    if (!s->present) return DFU_USB_ERROR_NO_DEVICE;
    s->altSelected = alt;
    return 0;
}
int tReset(void* ctx, void* h) { return bus(ctx)->reset(h); }
const char* tErrorName(void*, int e) {
    switch (e) {
        case 0: return "LIBUSB_SUCCESS";
        case DFU_USB_ERROR_IO: return "LIBUSB_ERROR_IO";
        case DFU_USB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
        case DFU_USB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
        case DFU_USB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
        case DFU_USB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
        case DFU_USB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
        case DFU_USB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
        case DFU_USB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
        case DFU_USB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
        case DFU_USB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
        default: return "LIBUSB_ERROR_OTHER";
    }
}
// No real waiting happens; the time is added to the bus clock, so long device delays cost nothing.
void tSleep(void* ctx, unsigned ms) { bus(ctx)->advance(ms); }

// Builds the DFU functional descriptor. Multi-byte fields are little-endian: a transfer size of
// 2048 is stored as 0x00, 0x08.
std::vector<uint8_t> funcDesc(uint16_t transferSize, uint16_t bcdDFU) {
    return {9, 0x21, 0x0B, 0xFF, 0x00, static_cast<uint8_t>(transferSize),
            static_cast<uint8_t>(transferSize >> 8), static_cast<uint8_t>(bcdDFU),
            static_cast<uint8_t>(bcdDFU >> 8)};
}

}  // namespace

SimUsbBus::SimUsbBus() = default;

SimUsbBus::~SimUsbBus() { uninstall(); }

// Builds a device in DFU mode with one interface and one alternate setting per name, so the
// position in altNames is the alternate setting number. The result is only a description; add()
// puts it on the bus.
SimUsbDevice SimUsbBus::dfuDevice(uint16_t vid, uint16_t pid, uint16_t transferSize,
                                  uint16_t bcdDFU, const std::vector<std::string>& altNames) {
    SimUsbDevice d;
    d.vid = vid;
    d.pid = pid;
    d.transferSize = transferSize;
    d.dfuse = bcdDFU == 0x011A;
    DfuConfigDesc cfg;
    cfg.bConfigurationValue = 1;
    DfuInterfaceDesc iface;
    // Names start at string index 4, since index 3 holds the serial number.
    uint8_t nextString = 4;
    for (size_t a = 0; a < altNames.size(); ++a) {
        DfuAltDesc alt;
        alt.bAlternateSetting = static_cast<uint8_t>(a);
        alt.bInterfaceClass = 0xFE;
        alt.bInterfaceSubClass = 1;
        alt.bInterfaceProtocol = 2;
        if (!altNames[a].empty()) {
            alt.iInterface = nextString;
            d.strings[nextString++] = altNames[a];
        }
        // Only the first alternate setting carries the functional descriptor; the others share its
        // interface.
        if (a == 0) alt.extra = funcDesc(transferSize, bcdDFU);
        iface.alts.push_back(alt);
    }
    cfg.interfaces.push_back(iface);
    d.configs.push_back(cfg);
    d.iSerialNumber = 3;
    d.strings[3] = "SIM0001";
    return d;
}

// Builds a device in normal operation: it shows a video interface and has no DFU interface or
// strings.
SimUsbDevice SimUsbBus::runtimeDevice(uint16_t vid, uint16_t pid) {
    SimUsbDevice d;
    d.vid = vid;
    d.pid = pid;
    DfuConfigDesc cfg;
    cfg.bConfigurationValue = 1;
    DfuInterfaceDesc video;
    DfuAltDesc alt;
    alt.bInterfaceClass = 0x0E;  // video
    video.alts.push_back(alt);
    cfg.interfaces.push_back(video);
    d.configs.push_back(cfg);
    return d;
}

SimUsbDevice* SimUsbBus::add(const SimUsbDevice& d) {
    // Each device is allocated separately, so the returned pointer stays valid when the vector
    // grows. The bus owns the copy; later changes to d have no effect on it.
    devices_.push_back(std::make_unique<SimUsbDevice>(d));
    devices_.back()->present = true;
    return devices_.back().get();
}

// Only marks the device absent. The object stays alive, so open handles can still reach it and
// report "no device".
void SimUsbBus::remove(SimUsbDevice* d) {
    if (d) d->present = false;
}

void SimUsbBus::at(unsigned long long atMs, std::function<void(SimUsbBus&)> action) {
    script_.emplace_back(atMs, std::move(action));
}

std::vector<SimUsbDevice*> SimUsbBus::devices() const {
    std::vector<SimUsbDevice*> out;
    for (const auto& d : devices_)
        if (d->present) out.push_back(d.get());
    return out;
}

// Moves the clock first, then runs the due actions one by one in the order they were added. Each
// action is moved out and erased before it runs, and the search starts over afterwards, because an
// action may add entries through at() and invalidate the iterator.
void SimUsbBus::advance(unsigned ms) {
    now_ += ms;
    for (;;) {
        auto it = std::find_if(script_.begin(), script_.end(),
                               [&](const auto& e) { return e.first <= now_; });
        if (it == script_.end()) break;
        auto action = std::move(it->second);
        script_.erase(it);
        action(*this);
    }
}

long SimUsbBus::list(void*** out) {
    std::vector<SimUsbDevice*> present = devices();
    // One extra slot holds the null terminator that freeList relies on to find the end.
    void** l = new void*[present.size() + 1];
    for (size_t i = 0; i < present.size(); ++i) l[i] = present[i];
    l[present.size()] = nullptr;
    // Each listed device counts as one reference, which the caller gives back through freeList
    // with unref set or through separate unref calls.
    refs_ += static_cast<int>(present.size());
    *out = l;
    return static_cast<long>(present.size());
}

void SimUsbBus::freeList(void** l, int unref) {
    if (!l) return;
    if (unref)
        for (void** p = l; *p; ++p) --refs_;
    delete[] l;
}

int SimUsbBus::open(void* d, void** handle) {
    SimUsbDevice* s = dev(d);
    *handle = nullptr;
    if (!s->present) return DFU_USB_ERROR_NO_DEVICE;
    if (s->openFails) return DFU_USB_ERROR_ACCESS;
    *handle = new SimHandle{s};
    ++openHandles_;
    return 0;
}

void SimUsbBus::close(void* handle) {
    if (!handle) return;
    delete static_cast<SimHandle*>(handle);
    --openHandles_;
}

int SimUsbBus::reset(void* handle) {
    SimUsbDevice* s = static_cast<SimHandle*>(handle)->dev;
    if (!s->present) return DFU_USB_ERROR_NO_DEVICE;
    if (s->onReset) {
        // Works on a copy, so the action may replace onReset while it is running.
        auto action = s->onReset;
        action(*this);
    }
    // A device that re-enumerates as something else is not found again.
    return s->present ? 0 : DFU_USB_ERROR_NOT_FOUND;
}

// Handles a control transfer as the device would and returns a byte count or a negative error
// code. The switch models the DFU state machine with the standard state numbers, such as 2 for
// idle, 5 for download idle and 10 for error.
int SimUsbBus::control(void* handle, uint8_t rt, uint8_t rq, uint16_t v, uint16_t i,
                       unsigned char* d, uint16_t len, unsigned timeout) {
    // Logged before the presence check, so requests to a vanished device are recorded too.
    transfers.push_back({rt, rq, v, i, len, timeout});
    SimUsbDevice* s = static_cast<SimHandle*>(handle)->dev;
    if (!s->present) return DFU_USB_ERROR_NO_DEVICE;

    if (rt == 0x80 && rq == 6) {  // GET_DESCRIPTOR
        uint8_t type = static_cast<uint8_t>(v >> 8), index = static_cast<uint8_t>(v);
        std::vector<uint8_t> out;
        if (type == 3 && index == 0) {
            out = {4, 3, 0x09, 0x04};
        } else if (type == 3) {
            auto it = s->strings.find(index);
            if (it == s->strings.end()) return DFU_USB_ERROR_PIPE;
            // Each character becomes two bytes with a zero high byte, after a two-byte header. The
            // 7-character serial number "SIM0001" gives 16 bytes, and that length goes into byte
            // 0.
            out = {0, 3};
            for (unsigned char c : it->second) {
                out.push_back(c);
                out.push_back(0);
            }
            out[0] = static_cast<uint8_t>(std::min<size_t>(out.size(), 255));
        } else if (type == 0x21 && !s->funcDescriptor.empty()) {
            out = s->funcDescriptor;
        } else {
            return DFU_USB_ERROR_PIPE;
        }
        // The reply is cut to the size of the caller's buffer.
        size_t n = std::min<size_t>(out.size(), len);
        std::memcpy(d, out.data(), n);
        return static_cast<int>(n);
    }

    // Fails the transfer and also puts the device into the error state, which persists until
    // CLRSTATUS.
    auto stall = [&]() {
        s->state = 10;
        s->status = 15;  // errSTALLEDPKT
        return DFU_USB_ERROR_PIPE;
    };

    switch (rq) {
        case 0:  // DETACH
            s->state = 1;
            return 0;
        case 1: {  // DNLOAD
            if (rt != 0x21) return stall();
            // A download is accepted only in idle or download idle. A host that does not poll the
            // status between blocks therefore runs into a stall.
            if (s->state != 2 && s->state != 5) return stall();
            if (len == 0) {
                ++s->completionPackets;
                if (s->dfuse && v == 2) {
                    // Leave request.
                    s->state = 7;
                    // Keeps GETSTATUS from advancing the manifest phase, so the device goes on
                    // reporting state 7 after a leave request.
                    s->manifesting = false;
                    if (s->onLeave) {
                        auto action = s->onLeave;
                        action(*this);
                    }
                    return 0;
                }
                s->state = 6;
                s->manifesting = true;
                s->manifestLeft = s->manifestReads;
                return 0;
            }
            // Block 0 carries a command on DfuSe devices. It is recorded before it is checked, so
            // a rejected command shows up in the list as well.
            if (s->dfuse && v == 0) {
                std::vector<uint8_t> cmd(d, d + len);
                s->commands.push_back(cmd);
                uint32_t addr = len >= 5 ? static_cast<uint32_t>(d[1] | (d[2] << 8) | (d[3] << 16) |
                                                                 (static_cast<uint32_t>(d[4]) << 24))
                                         : 0;
                if (d[0] == 0x21 && len == 5) {
                    s->pointer = addr;
                } else if (d[0] == 0x41 && len == 5) {
                    s->erased.push_back(addr);
                    if (s->stallStatusAfterErase) s->stallNextStatus = true;
                } else if (d[0] == 0x41 && len == 1) {
                    s->memory.clear();
                } else if (d[0] != 0x92) {
                    return stall();
                }
            } else {
                // Counts data blocks from 0 and ignores commands, so stallAtBlock = 1 hits the
                // second data block.
                int block = s->dataBlocks++;
                if (block == s->vanishAtBlock) {
                    s->present = false;
                    return DFU_USB_ERROR_NO_DEVICE;
                }
                if (block == s->stallAtBlock) return stall();
                // The transfer itself succeeds here; the host learns of the write error only from
                // the next status request.
                if (block == s->errorAtBlock) {
                    s->state = 10;
                    s->status = 3;  // errWRITE
                    return len;
                }
                if (s->dfuse) {
                    if (v < 2) return stall();
                    // With the pointer at 0x08000000 and a transfer size of 1024, block 2 is
                    // stored at 0x08000000 and block 3 at 0x08000400.
                    uint32_t base = s->pointer + (v - 2u) * s->transferSize;
                    for (uint16_t k = 0; k < len; ++k) s->memory[base + k] = d[k];
                } else {
                    // Plain DFU data is appended in order of arrival, without looking at the block
                    // number.
                    s->received.insert(s->received.end(), d, d + len);
                }
            }
            s->state = 3;  // dfuDNLOAD-SYNC
            s->busyLeft = s->busyReads;
            return len;
        }
        case 2: {  // UPLOAD
            size_t off = static_cast<size_t>(v) * s->transferSize;
            // The offset counts from the start of uploadData; the address pointer plays no part.
            // For DfuSe, block 2 is the first data block.
            if (s->dfuse) off = v >= 2 ? (v - 2u) * s->transferSize : 0;
            size_t n = off < s->uploadData.size() ? std::min<size_t>(len, s->uploadData.size() - off) : 0;
            if (n) std::memcpy(d, s->uploadData.data() + off, n);
            // A short reply ends the upload and returns to idle. With 5000 bytes and 2048-byte
            // requests, the third block returns 904 bytes and does so.
            s->state = n < len ? 2 : 9;
            return static_cast<int>(n);
        }
        case 3: {  // GETSTATUS
            if (len < 6) return stall();
            // A one-time stall that leaves the state alone, unlike stall().
            if (s->stallNextStatus) {
                s->stallNextStatus = false;
                return DFU_USB_ERROR_PIPE;
            }
            unsigned poll = s->pollTimeoutMs;
            // After a block, busyReads replies say busy before one says download idle. With
            // busyReads = 2 the replies are 4, 4, 5. dfuse_special_command needs at least one busy
            // reply, as it treats another first state as an error.
            if (s->state == 3) {
                if (s->busyLeft > 0) {
                    --s->busyLeft;
                    s->state = 4;
                } else {
                    s->state = 5;
                }
            } else if (s->state == 4) {
                if (s->busyLeft > 0)
                    --s->busyLeft;
                else
                    s->state = 5;
            } else if (s->manifesting) {
                if (s->manifestLeft > 0) {
                    --s->manifestLeft;
                    s->state = 7;
                } else {
                    s->manifesting = false;
                    s->state = s->waitReset ? 8 : 2;
                }
            }
            d[0] = s->status;
            d[1] = static_cast<uint8_t>(poll);
            d[2] = static_cast<uint8_t>(poll >> 8);
            d[3] = static_cast<uint8_t>(poll >> 16);
            d[4] = s->state;
            d[5] = 0;
            return 6;
        }
        case 4:  // CLRSTATUS
            if (s->state == 10) {
                s->state = 2;
                s->status = 0;
            }
            return 0;
        case 5:  // GETSTATE
            if (len < 1) return stall();
            d[0] = s->state;
            return 1;
        case 6:  // ABORT
            // An abort does not leave the error state; the host has to send CLRSTATUS first.
            if (s->state == 10) return stall();
            s->state = 2;
            s->manifesting = false;
            return 0;
        default:
            return stall();
    }
}

// The entries are positional, so their order must match the member order of DfuUsbSeam. The bus
// itself is the ctx handed back to each function.
DfuUsbSeam SimUsbBus::seam() {
    return DfuUsbSeam{this,   tInit,    tExit,    tList,     tFreeList,   tRef,    tUnref,
                      tDeviceDesc, tConfigDesc, tBus, tAddr, tPorts,      tOpen,   tClose,
                      tControl, tClaim,  tRelease, tAlt,     tReset,      tErrorName, tSleep};
}

void SimUsbBus::install() {
    DfuUsbSeam s = seam();
    setDfuUsbSeam(&s);
    installed_ = true;
}

// Does nothing unless this bus was installed, so it can be called repeatedly. The destructor
// relies on it to withdraw the table before the bus goes away.
void SimUsbBus::uninstall() {
    if (installed_) setDfuUsbSeam(nullptr);
    installed_ = false;
}
