/*
 * Gathers the codes, wire layout, records and entry points that a USB DFU host passes around while
 * it finds a device and moves firmware. Interfaces are held as dfu_if records chained through
 * nextIf, with dfu_root as a process-wide pointer of that type. The class requests take either a
 * raw handle plus interface number or a whole dfu_if. USB devices and handles travel as void*, so
 * callers get no type checking between the two.
 */
#pragma once
// Host side of USB DFU 1.1 on the USB table of usb_seam.h: probing, the
// class requests, status handling and the plain download/upload loops.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "usb_seam.h"

// A fatal condition: the message has been printed to stderr; the running
// engine call ends and the caller releases what it holds.
class DfuFatal : public std::runtime_error {
public:
    explicit DfuFatal(const std::string& msg) : std::runtime_error(msg) {}
};

// Code after a call is unreachable, so cleanup has to sit in destructors or in a catch handler.
// The format attribute makes the compiler check arguments against fmt.
[[noreturn]] void dfu_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dfu_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// These numbers go on the wire as bRequest, so they cannot be renumbered.
enum {
    DFU_DETACH = 0,
    DFU_DNLOAD = 1,
    DFU_UPLOAD = 2,
    DFU_GETSTATUS = 3,
    DFU_CLRSTATUS = 4,
    DFU_GETSTATE = 5,
    DFU_ABORT = 6,
};

// Values match the bState byte a device reports: 0 and 1 belong to run-time mode, 2 to 10 to DFU
// mode.
enum {
    DFU_STATE_appIDLE = 0,
    DFU_STATE_appDETACH = 1,
    DFU_STATE_dfuIDLE = 2,
    DFU_STATE_dfuDNLOAD_SYNC = 3,
    DFU_STATE_dfuDNBUSY = 4,
    DFU_STATE_dfuDNLOAD_IDLE = 5,
    DFU_STATE_dfuMANIFEST_SYNC = 6,
    DFU_STATE_dfuMANIFEST = 7,
    DFU_STATE_dfuMANIFEST_WAIT_RESET = 8,
    DFU_STATE_dfuUPLOAD_IDLE = 9,
    DFU_STATE_dfuERROR = 10,
};

enum { DFU_STATUS_OK = 0, DFU_STATUS_errUNKNOWN = 14 };

// Independent bits that combine with |, for example 1 | 8 = 9 for QUIRK_POLLTIMEOUT with
// QUIRK_DFUSE_LAYOUT. A new bit must stay below 1 << 16 to fit quirkBits.
enum {
    QUIRK_POLLTIMEOUT = 1 << 0,
    QUIRK_FORCE_DFU11 = 1 << 1,
    QUIRK_UTF8_SERIAL = 1 << 2,
    QUIRK_DFUSE_LAYOUT = 1 << 3,
    QUIRK_DFUSE_LEAVE = 1 << 4,
};
constexpr unsigned DEFAULT_POLLTIMEOUT = 5;

enum { DFU_IF_MODE_DFU = 1, DFU_IF_HAS_ALT = 2 };

// Fixed by USB DFU 1.1 for every class request.
constexpr unsigned DFU_TIMEOUT_MS = 5000;

#pragma pack(push, 1)
// Packing keeps wDetachTimeOut at offset 3; natural alignment would move it to 4 and grow the
// struct to 10 bytes. USB sends the 16-bit fields little-endian.
struct usb_dfu_func_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bmAttributes;
    uint16_t wDetachTimeOut;
    uint16_t wTransferSize;
    // Binary-coded decimal: 0x0110 means version 1.1.
    uint16_t bcdDFUVersion;
};
#pragma pack(pop)
static_assert(sizeof(usb_dfu_func_descriptor) == 9, "packed DFU descriptor");

struct memsegment;

// A new record starts zeroed with null pointers. There is no destructor, and a copy shares every
// pointer with its source, so freeing through both would be a double free.
struct dfu_if {
    usb_dfu_func_descriptor funcDesc{};
    uint16_t quirkBits = 0;
    uint16_t busNumber = 0;
    uint16_t deviceAddress = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0;
    uint8_t configValue = 0;
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;
    uint8_t ifFlags = 0;
    uint8_t maxPacketSize0 = 0;
    char* interfaceName = nullptr;
    char* serialNumber = nullptr;
    void* usbDevice = nullptr;
    void* usbHandle = nullptr;
    memsegment* segments = nullptr;
    dfu_if* nextIf = nullptr;
};

// Decoded form, not the 6-byte wire reply: there the poll timeout takes three little-endian bytes,
// so 2C 01 00 becomes 300 ms.
struct dfu_status {
    uint8_t bStatus = 0;
    unsigned int bwPollTimeout = 0;
    uint8_t bState = 0;
    uint8_t iString = 0;
};

extern dfu_if* dfu_root;

extern int match_vendor, match_product, match_vendor_dfu, match_product_dfu;
extern int match_config_index, match_iface_index, match_iface_alt_index, match_devnum;
extern const char* match_path;
extern const char* match_iface_alt_name;
extern const char* match_serial;
extern const char* match_serial_dfu;

uint16_t get_quirks(uint16_t vendor, uint16_t product, uint16_t bcdDevice);
const char* dfu_state_to_string(int state);
const char* dfu_status_to_string(int status);

int dfu_detach(void* handle, int interface, unsigned short timeout);
// The block number is 16 bits wide, so a counter passed here wraps from 65535 to 0.
int dfu_download(void* handle, int interface, unsigned short length, unsigned short transaction,
                 unsigned char* data);
int dfu_upload(void* handle, int interface, unsigned short length, unsigned short transaction,
               unsigned char* data);
int dfu_get_status(dfu_if* dif, dfu_status* status);
int dfu_clear_status(void* handle, int interface);
int dfu_get_state(void* handle, int interface);
int dfu_abort(void* handle, int interface);
int dfu_abort_to_idle(dfu_if* dif);

void probe_devices(void* usbContext);
void disconnect_devices();
void print_dfu_if(dfu_if* dif);
int list_dfu_interfaces();
const char* get_path(void* device);
bool dfuse_multiple_alt(dfu_if* first);
bool check_given_device_online(void* usbContext, int vid, int pid);
using DfuDeviceMatcher = bool (*)(int cameraVid, int cameraPid, int vendor, int product);
// openFailed is a reference, so the caller supplies a long variable. matcher is a plain function
// pointer, which a capturing lambda cannot convert to.
bool is_given_device_online(void* usbContext, int cameraVid, int cameraPid, long& openFailed,
                            DfuDeviceMatcher matcher);

int find_descriptor(const uint8_t* desc_list, int list_len, uint8_t desc_type, void* res_buf,
                    int res_size);
int get_utf8_string_descriptor(void* handle, uint8_t index, unsigned char* data, int length);
int get_string_descriptor_ascii(void* handle, uint8_t index, unsigned char* data, int length);

struct dfu_file;
using DfuPercentCallback = std::function<void(int percent)>;
// Invoking an empty std::function throws std::bad_function_call, so percent should hold a target
// unless the callee tests it.
int dfuload_do_dnload(dfu_if* dif, int xfer_size, dfu_file* file,
                      const DfuPercentCallback& percent);
int dfuload_do_upload(dfu_if* dif, int xfer_size, int expected_size, int fd);

void dfu_progress_bar(const char* desc, unsigned long long curr, unsigned long long max);
void* dfu_malloc(size_t size);
// Sleep through the USB table, so tests run on a virtual clock.
void dfu_sleep_ms(unsigned int ms);
