/*
 * Finds USB devices with a DFU interface and moves firmware to or from them with DFU class
 * requests. probe_devices walks the bus, applies the match_ filters and appends one record per
 * fitting alternate setting to the list at dfu_root, which disconnect_devices frees. The download
 * and upload loops take such a record, whose usbHandle must be open by then, and drive the device
 * block by block. USB access goes through the function table from dfuUsbSeam. Some failures come
 * back as negative results, while dfu_fatal prints its message and throws DfuFatal, so code that
 * holds a resource needs a guard.
 */
#include "dfu.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dfu_file.h"
#include "dfuse.h"

// Head of the list of probed interfaces, linked through nextIf in the order they were found. The
// list owns its records, their strings and one device reference each.
dfu_if* dfu_root = nullptr;

// Filters for probing. A value of -1 switches a filter off, so 0 is a real value to match. The
// _dfu pair applies to interfaces already in DFU mode, the plain pair to the others, because a
// device may change its ids when it switches mode.
int match_vendor = -1, match_product = -1, match_vendor_dfu = -1, match_product_dfu = -1;
int match_config_index = -1, match_iface_index = -1, match_iface_alt_index = -1,
    match_devnum = -1;
// Text filters are off while null and otherwise need an exact, case-sensitive match.
const char* match_path = nullptr;
const char* match_iface_alt_name = nullptr;
const char* match_serial = nullptr;
const char* match_serial_dfu = nullptr;

namespace {

// Device-chosen waits and loops are capped so a misbehaving device cannot
// hang the caller.
constexpr unsigned kMaxPollWaitMs = 60000;
// Limits both the status polls after one downloaded block and the passes of the manifestation
// loop.
constexpr int kMaxStatusPolls = 10000;

// The table carries its own ctx, which has to be the first argument of each call made through it.
const DfuUsbSeam& usb() { return dfuUsbSeam(); }
const char* errName(int e) { return usb().error_name(usb().ctx, e); }

}  // namespace

namespace {

// Warnings and fatal messages: "<program>: <text>" on stderr.
std::string printWarning(const char* fmt, va_list ap) {
    // Longer messages are cut to 1023 characters. The text returned is the one printed, without
    // the program name, so DfuFatal carries the same wording.
    char msg[1024];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, msg);
    return msg;
}

}  // namespace

// Does not return. Callers rely on that and go on without checking, for example after a failed
// allocation. va_end has to come before the throw, which leaves the function.
void dfu_fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = printWarning(fmt, ap);
    va_end(ap);
    throw DfuFatal(msg);
}

void dfu_warn(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printWarning(fmt, ap);
    va_end(ap);
}

// The wait often comes from the device as a 24-bit number of milliseconds, up to 16777215 or more
// than four hours, so it is cut to one minute here.
void dfu_sleep_ms(unsigned int ms) {
    if (ms > kMaxPollWaitMs) ms = kMaxPollWaitMs;
    usb().sleep_ms(usb().ctx, ms);
}

// Never returns null. A size of 0 is raised to 1 because malloc(0) may return null without having
// failed. The caller releases the block with free.
void* dfu_malloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) dfu_fatal("Cannot allocate memory of size %d bytes", static_cast<int>(size));
    return p;
}

// Collects workaround flags from the ids. Product ranges are inclusive, and two of the rules also
// need an exact bcdDevice. For example 1D50:5120 falls between 5117 and 5126 and gets
// QUIRK_POLLTIMEOUT, while an unlisted device gets 0.
uint16_t get_quirks(uint16_t vendor, uint16_t product, uint16_t bcdDevice) {
    uint16_t q = 0;
    if ((vendor == 0x1D50 || vendor == 0x1457) && product >= 0x5117 && product <= 0x5126)
        q |= QUIRK_POLLTIMEOUT;
    if (vendor == 0x16C0 && (product == 0x076B || product == 0x0762 || product == 0x076C))
        q |= QUIRK_POLLTIMEOUT;
    if (vendor == 0x1EAF && product == 0x0003 && bcdDevice == 0x0200) q |= QUIRK_FORCE_DFU11;
    if (vendor == 0x0908 && (product == 0x02C4 || product == 0x02C5) && bcdDevice == 0)
        q |= QUIRK_POLLTIMEOUT;
    if (vendor == 0x0763 && product == 0x2806) q |= QUIRK_POLLTIMEOUT;
    if (vendor == 0x28E9 && product == 0x0189)
        q |= QUIRK_UTF8_SERIAL | QUIRK_DFUSE_LAYOUT | QUIRK_DFUSE_LEAVE;
    return q;
}

const char* dfu_state_to_string(int state) {
    // Indexed directly by the bState number, so the order of the names must not change.
    static const char* const names[] = {"appIDLE",
                                        "appDETACH",
                                        "dfuIDLE",
                                        "dfuDNLOAD-SYNC",
                                        "dfuDNBUSY",
                                        "dfuDNLOAD-IDLE",
                                        "dfuMANIFEST-SYNC",
                                        "dfuMANIFEST",
                                        "dfuMANIFEST-WAIT-RESET",
                                        "dfuUPLOAD-IDLE",
                                        "dfuERROR"};
    if (state < 0 || state > 10) return nullptr;
    return names[state];
}

const char* dfu_status_to_string(int status) {
    // Indexed by bStatus from 0 to 15. Other numbers give the text INVALID, so the result can
    // always be printed.
    static const char* const texts[] = {
        "No error condition is present",
        "File is not targeted for use by this device",
        "File is for this device but fails some vendor-specific test",
        "Device is unable to write memory",
        "Memory erase function failed",
        "Memory erase check failed",
        "Program memory function failed",
        "Programmed memory failed verification",
        "Cannot program memory due to received address that is out of range",
        "Received DFU_DNLOAD with wLength = 0, but device does not think that it has all data yet",
        "Device's firmware is corrupt. It cannot return to run-time (non-DFU) operations",
        "iString indicates a vendor specific error",
        "Device detected unexpected USB reset signalling",
        "Device detected unexpected power on reset",
        "Something went wrong, but the device does not know what it was",
        "Device stalled an unexpected request"};
    if (status < 0 || status > 15) return "INVALID";
    return texts[status];
}

// In these requests 0x21 marks a class request to an interface from host to device, and 0xA1 the
// same towards the host. The detach timeout travels in the value field, where download and upload
// put the block number.
int dfu_detach(void* handle, int interface, unsigned short timeout) {
    return usb().control_transfer(usb().ctx, handle, 0x21, DFU_DETACH, timeout,
                                  static_cast<uint16_t>(interface), nullptr, 0, DFU_TIMEOUT_MS);
}

// A length of 0 sends no data and tells the device that the image is complete; dfuload_do_dnload
// ends its transfer that way.
int dfu_download(void* handle, int interface, unsigned short length, unsigned short transaction,
                 unsigned char* data) {
    return usb().control_transfer(usb().ctx, handle, 0x21, DFU_DNLOAD, transaction,
                                  static_cast<uint16_t>(interface), length ? data : nullptr,
                                  length, DFU_TIMEOUT_MS);
}

int dfu_upload(void* handle, int interface, unsigned short length, unsigned short transaction,
               unsigned char* data) {
    return usb().control_transfer(usb().ctx, handle, 0xA1, DFU_UPLOAD, transaction,
                                  static_cast<uint16_t>(interface), data, length, DFU_TIMEOUT_MS);
}

// Returns the number of bytes received or a negative error. Only a full reply of 6 bytes counts as
// an answer.
int dfu_get_status(dfu_if* dif, dfu_status* status) {
    unsigned char buf[6] = {};
    // The record starts as an error, so after a failed or short transfer a caller that looks only
    // at status sees dfuERROR and errUNKNOWN instead of old values.
    status->bStatus = DFU_STATUS_errUNKNOWN;
    status->bwPollTimeout = 0;
    status->bState = DFU_STATE_dfuERROR;
    status->iString = 0;
    int rc = usb().control_transfer(usb().ctx, dif->usbHandle, 0xA1, DFU_GETSTATUS, 0,
                                    dif->interfaceNumber, buf, sizeof buf, DFU_TIMEOUT_MS);
    if (rc == 6) {
        status->bStatus = buf[0];
        // Devices with this quirk do not get to choose the wait. For the others it is three bytes,
        // lowest first: 10 27 00 gives 0x2710, or 10000 ms.
        if (dif->quirkBits & QUIRK_POLLTIMEOUT)
            status->bwPollTimeout = DEFAULT_POLLTIMEOUT;
        else
            status->bwPollTimeout = buf[1] | (buf[2] << 8) | (buf[3] << 16);
        status->bState = buf[4];
        status->iString = buf[5];
    }
    return rc;
}

int dfu_clear_status(void* handle, int interface) {
    return usb().control_transfer(usb().ctx, handle, 0x21, DFU_CLRSTATUS, 0,
                                  static_cast<uint16_t>(interface), nullptr, 0, DFU_TIMEOUT_MS);
}

// Gives the state number, or -1 unless exactly one byte arrived. An empty reply therefore cannot
// pass as state 0, appIDLE.
int dfu_get_state(void* handle, int interface) {
    unsigned char state = 0;
    int rc = usb().control_transfer(usb().ctx, handle, 0xA1, DFU_GETSTATE, 0,
                                    static_cast<uint16_t>(interface), &state, 1, DFU_TIMEOUT_MS);
    return rc == 1 ? state : -1;
}

int dfu_abort(void* handle, int interface) {
    return usb().control_transfer(usb().ctx, handle, 0x21, DFU_ABORT, 0,
                                  static_cast<uint16_t>(interface), nullptr, 0, DFU_TIMEOUT_MS);
}

// Sends the abort and then checks that the device really reached dfuIDLE. A short status reply
// also ends in dfu_fatal, because dfu_get_status then leaves dfuERROR in place. The wait the
// device asked for is kept before returning.
int dfu_abort_to_idle(dfu_if* dif) {
    if (dfu_abort(dif->usbHandle, dif->interfaceNumber) < 0)
        dfu_fatal("Error sending dfu abort request");
    dfu_status st;
    int ret = dfu_get_status(dif, &st);
    if (ret < 0) dfu_fatal("Error during abort get_status");
    if (st.bState != DFU_STATE_dfuIDLE) dfu_fatal("Failed to enter idle state on abort");
    dfu_sleep_ms(st.bwPollTimeout);
    return ret;
}

// ---- descriptors -----------------------------------------------------------

int find_descriptor(const uint8_t* desc_list, int list_len, uint8_t desc_type, void* res_buf,
                    int res_size) {
    // Each descriptor starts with its length and type, so the walk hops from length to length. In
    // a list starting 05 24, the next one begins at offset 5. The result is the number of bytes
    // copied, which can be less than the descriptor's own length, or -1 if the type is not found.
    int p = 0;
    if (list_len < 2) return -1;
    while (p + 1 < list_len) {
        int desclen = desc_list[p];
        // A zero length would keep the walk on the same spot forever.
        if (desclen == 0) {
            dfu_warn("Invalid descriptor list");
            return -1;
        }
        if (desc_list[p + 1] == desc_type) {
            // The copy is limited twice, by the caller's buffer and by what is left of the list,
            // so a length byte that is too large cannot read or write past either.
            if (desclen > res_size) desclen = res_size;
            if (p + desclen > list_len) desclen = list_len - p;
            std::memcpy(res_buf, &desc_list[p], static_cast<size_t>(desclen));
            return desclen;
        }
        p += desc_list[p];
    }
    return -1;
}

namespace {

// Standard device-to-host request. The value field holds the type in the high byte and the index
// in the low one, so string 2 becomes 0x0302.
int getDescriptor(void* handle, uint8_t type, uint8_t index, uint16_t lang, unsigned char* buf,
                  int length) {
    return usb().control_transfer(usb().ctx, handle, 0x80, 6 /* GET_DESCRIPTOR */,
                                  static_cast<uint16_t>((type << 8) | index), lang, buf,
                                  static_cast<uint16_t>(length), 1000);
}

// Reads string `index` in the first language; returns the raw descriptor
// length (header included) clamped to what arrived, or a negative result.
int readStringDescriptor(void* handle, uint8_t index, unsigned char* tbuf, int tsize) {
    // String index 0 is the table of language ids, and the real string can be asked for only with
    // one of them. The same buffer serves both reads, so langid is taken out before the second
    // one.
    int r = getDescriptor(handle, 3, 0, 0, tbuf, tsize);
    if (r < 0) {
        dfu_warn("Failed to retrieve language identifiers");
        return r;
    }
    // Four bytes are the minimum: the two-byte header and one language id.
    if (r < 4 || tbuf[0] < 4 || tbuf[1] != 3) {
        dfu_warn("Broken LANGID string descriptor");
        return -1;
    }
    uint16_t langid = static_cast<uint16_t>(tbuf[2] | (tbuf[3] << 8));
    r = getDescriptor(handle, 3, index, langid, tbuf, tsize);
    if (r < 0) {
        dfu_warn("Failed to retrieve string descriptor %d", index);
        return r;
    }
    if (r < 2) {
        dfu_warn("String descriptor %d too short", index);
        return -1;
    }
    if (tbuf[1] != 3) {
        dfu_warn("Malformed string descriptor %d, type = 0x%02x", index, tbuf[1]);
        return -1;
    }
    // The length byte is the device's own claim. Trimming it to the bytes received keeps callers
    // from reading parts of tbuf that were never filled.
    int len = tbuf[0];
    if (len > r) {
        dfu_warn("Patching string descriptor %d length (was %d, received %d)", index, tbuf[0], r);
        len = r;
    }
    return len;
}

}  // namespace

// Copies the bytes after the two-byte header unchanged and returns their count. No terminator is
// added, so the caller keeps a spare byte and sets it, as probe_configuration does.
int get_utf8_string_descriptor(void* handle, uint8_t index, unsigned char* data, int length) {
    unsigned char tbuf[255];
    int len = readStringDescriptor(handle, index, tbuf, sizeof tbuf);
    if (len < 0) return len;
    int n = len - 2;
    // A length byte of 0 or 1 would otherwise make the count negative.
    if (n < 0) n = 0;
    if (n > length) n = length;
    std::memcpy(data, tbuf + 2, static_cast<size_t>(n));
    return n;
}

// Turns UTF-16 little-endian text into single bytes by keeping the low byte of each unit, or a
// question mark when the high byte is set: 41 00 AC 20 becomes "A?". The result is terminated and
// cut to length - 1 characters; the count leaves out the terminator.
int get_string_descriptor_ascii(void* handle, uint8_t index, unsigned char* data, int length) {
    unsigned char tbuf[255];
    int len = readStringDescriptor(handle, index, tbuf, sizeof tbuf);
    if (len < 0) return len;
    if (length <= 0) return 0;
    int di = 0;
    for (int si = 2; si + 1 < len && di < length - 1; si += 2)
        data[di++] = tbuf[si + 1] ? '?' : tbuf[si];
    data[di] = 0;
    return di;
}

// ---- probing ---------------------------------------------------------------

const char* get_path(void* device) {
    // The buffer is shared by all calls, so a returned path must be used or copied before the next
    // call.
    static char path_buf[20];
    uint8_t ports[8];
    int n = usb().get_port_numbers(usb().ctx, device, ports, 8);
    if (n <= 0) return path_buf;
    // Builds bus, dash and the chain of ports: bus 1 with ports 2 and 4 gives "1-2.4".
    int pos = std::snprintf(path_buf, sizeof path_buf, "%d-%d",
                            usb().get_bus_number(usb().ctx, device), ports[0]);
    // snprintf returns the length it would have needed, so pos can pass the end of the buffer. The
    // test stops the loop before the remaining size would wrap around.
    for (int j = 1; j < n && pos > 0 && pos < static_cast<int>(sizeof path_buf); ++j)
        pos += std::snprintf(path_buf + pos, sizeof path_buf - static_cast<size_t>(pos), ".%d",
                             ports[j]);
    return path_buf;
}

namespace {

bool pathMatches(void* dev) {
    return !match_path || std::strcmp(get_path(dev), match_path) == 0;
}

// The copy comes from strdup, so disconnect_devices releases it with free and not with delete.
char* dupText(const char* s) {
    char* d = strdup(s);
    if (!d) dfu_fatal("Out of memory");
    return d;
}

// For each configuration this first settles on one DFU functional descriptor, then adds a record
// for each alternate setting that passes the filters. The descriptor is looked for after the
// configuration itself, then in the DFU alternate settings, and last by asking the device.
void probe_configuration(void* dev, const DfuDeviceDesc& desc) {
    for (int cfgIndex = 0; cfgIndex < desc.bNumConfigurations; ++cfgIndex) {
        DfuConfigDesc cfg;
        if (usb().get_config_descriptor(usb().ctx, dev, static_cast<uint8_t>(cfgIndex), &cfg) != 0)
            return;
        // The filter compares the configuration's own value, not its position in the loop.
        if (match_config_index > -1 && match_config_index != cfg.bConfigurationValue) continue;

        usb_dfu_func_descriptor func{};
        int ret = find_descriptor(cfg.extra.data(), static_cast<int>(cfg.extra.size()), 0x21,
                                  &func, sizeof func);
        bool hasDfu = false;
        if (ret == -1) {
            for (const DfuInterfaceDesc& iface : cfg.interfaces) {
                for (const DfuAltDesc& alt : iface.alts) {
                    // Class 0xFE with subclass 1 is how USB marks a DFU interface.
                    if (alt.bInterfaceClass != 0xFE || alt.bInterfaceSubClass != 1) continue;
                    hasDfu = true;
                    ret = find_descriptor(alt.extra.data(), static_cast<int>(alt.extra.size()),
                                          0x21, &func, sizeof func);
                    if (ret > -1) break;
                }
                if (ret > -1) break;
            }
            // Without a DFU interface there is nothing to list here, and the device need not be
            // opened.
            if (!hasDfu) continue;
            if (ret == -1) {
                void* h = nullptr;
                if (usb().open(usb().ctx, dev, &h) == 0) {
                    unsigned char buf[9] = {};
                    ret = getDescriptor(h, 0x21, 0, 0, buf, sizeof buf);
                    if (ret > 0) std::memcpy(&func, buf, static_cast<size_t>(ret));
                    usb().close(usb().ctx, h);
                }
                if (ret < 0 || ret == 0) {
                    dfu_warn("Device has DFU interface, but has no DFU functional descriptor");
                    ret = 7;
                    std::memset(&func, 0, sizeof func);
                    func.bLength = 7;
                    func.bcdDFUVersion = 0x0100;
                }
            }
        }
        // The 7-byte form comes from DFU 1.0 and ends before the version field, so the version is
        // filled in by hand. Any other length below 9 also falls back to 1.0, with a transfer size
        // of 0 meaning unknown.
        if (ret == 7) {
            std::printf("Deducing device DFU version from functional descriptor length\n");
            func.bcdDFUVersion = 0x0100;
        } else if (ret < 9) {
            std::printf("Error obtaining DFU functional descriptor\n");
            std::printf("Please report this as a bug!\n");
            std::printf("Warning: Assuming DFU version 1.0\n");
            func.bcdDFUVersion = 0x0100;
            std::printf("Warning: Transfer size can not be detected\n");
            func.wTransferSize = 0;
        }

        for (size_t intf = 0; intf < cfg.interfaces.size(); ++intf) {
            if (match_iface_index > -1 && match_iface_index != static_cast<int>(intf)) continue;
            const DfuInterfaceDesc& iface = cfg.interfaces[intf];
            for (const DfuAltDesc& alt : iface.alts) {
                if (alt.bInterfaceClass != 0xFE || alt.bInterfaceSubClass != 1) continue;
                uint16_t quirks = get_quirks(desc.idVendor, desc.idProduct, desc.bcdDevice);
                // Protocol 2 is the regular sign of DFU mode. The other cases are devices that are
                // in DFU mode although they report protocol 0 or 1; they are recognised by DFU
                // version, by ids, or by vendor with a single interface.
                bool dfuMode = alt.bInterfaceProtocol == 2 ||
                               (func.bcdDFUVersion == 0x011A && alt.bInterfaceProtocol == 0) ||
                               (desc.idVendor == 0x1FC9 && desc.idProduct == 0x000C &&
                                alt.bInterfaceProtocol == 1) ||
                               (desc.idVendor == 0x0B0E && alt.bInterfaceProtocol == 0 &&
                                cfg.interfaces.size() == 1);
                if (dfuMode) {
                    if (match_iface_alt_index > -1 &&
                        match_iface_alt_index != alt.bAlternateSetting)
                        continue;
                    if (match_vendor_dfu >= 0 && match_vendor_dfu != desc.idVendor) continue;
                    if (match_product_dfu >= 0 && match_product_dfu != desc.idProduct) continue;
                } else {
                    if (match_vendor >= 0 && match_vendor != desc.idVendor) continue;
                    if (match_product >= 0 && match_product != desc.idProduct) continue;
                }
                uint8_t devnum = usb().get_device_address(usb().ctx, dev);
                if (match_devnum >= 0 && match_devnum != devnum) continue;

                // The device is opened only to read its name and serial strings and is closed
                // again before the record is made. One that cannot be opened gets a warning and no
                // record.
                void* h = nullptr;
                int orc = usb().open(usb().ctx, dev, &h);
                if (orc != 0) {
                    dfu_warn("Cannot open DFU device %04x:%04x found on devnum %i (%s)",
                             desc.idVendor, desc.idProduct, devnum, errName(orc));
                    continue;
                }
                char altName[255] = {};
                char serial[255] = {};
                int n = alt.iInterface
                            ? get_string_descriptor_ascii(
                                  h, alt.iInterface, reinterpret_cast<unsigned char*>(altName),
                                  sizeof altName)
                            : -1;
                // A missing, empty or unreadable string becomes UNKNOWN, and the name and serial
                // filters below compare against that word.
                if (n < 1) std::strcpy(altName, "UNKNOWN");
                if (desc.iSerialNumber) {
                    if (quirks & QUIRK_UTF8_SERIAL) {
                        n = get_utf8_string_descriptor(h, desc.iSerialNumber,
                                                       reinterpret_cast<unsigned char*>(serial),
                                                       sizeof serial - 1);
                        // The read was limited to 254 bytes, so n is at most 254 and the
                        // terminator fits into the 255-byte buffer.
                        if (n >= 0) serial[n] = 0;
                    } else {
                        n = get_string_descriptor_ascii(h, desc.iSerialNumber,
                                                        reinterpret_cast<unsigned char*>(serial),
                                                        sizeof serial);
                    }
                } else {
                    n = -1;
                }
                if (n < 1) std::strcpy(serial, "UNKNOWN");
                usb().close(usb().ctx, h);

                if (dfuMode && match_iface_alt_name && std::strcmp(altName, match_iface_alt_name))
                    continue;
                if (dfuMode) {
                    if (match_serial_dfu && std::strcmp(match_serial_dfu, serial)) continue;
                } else {
                    if (match_serial && std::strcmp(match_serial, serial)) continue;
                }

                dfu_if* pdfu = new (std::nothrow) dfu_if;
                if (!pdfu) dfu_fatal("Out of memory");
                pdfu->funcDesc = func;
                // The record needs its own reference, because walkDevices drops those of the
                // device list when it ends. disconnect_devices gives it back.
                pdfu->usbDevice = usb().ref_device(usb().ctx, dev);
                pdfu->quirkBits = quirks;
                pdfu->vendorId = desc.idVendor;
                pdfu->productId = desc.idProduct;
                pdfu->bcdDevice = desc.bcdDevice;
                pdfu->configValue = cfg.bConfigurationValue;
                pdfu->interfaceNumber = static_cast<uint8_t>(intf);
                pdfu->altSetting = alt.bAlternateSetting;
                pdfu->deviceAddress = devnum;
                pdfu->busNumber = usb().get_bus_number(usb().ctx, dev);
                pdfu->maxPacketSize0 = desc.bMaxPacketSize0;
                // Linked first so a failing copy below is freed with the list.
                dfu_if** tail = &dfu_root;
                while (*tail) tail = &(*tail)->nextIf;
                *tail = pdfu;
                pdfu->interfaceName = dupText(altName);
                pdfu->serialNumber = dupText(serial);
                if (dfuMode) pdfu->ifFlags |= DFU_IF_MODE_DFU;
                if (!iface.alts.empty()) pdfu->ifFlags |= DFU_IF_HAS_ALT;
                // Changes only the copy in this record; the mode test above has already used the
                // version the device reported.
                if (quirks & QUIRK_FORCE_DFU11) pdfu->funcDesc.bcdDFUVersion = 0x0110;
            }
        }
    }
}

// Walks the bus; fn(dev, desc) returns true to stop. The list is freed on
// every exit, also when fn throws.
template <typename Fn>
void walkDevices(void* usbContext, bool announce, Fn fn) {
    void** list = nullptr;
    long n = usb().get_device_list(usb().ctx, usbContext, &list);
    if (announce) std::printf("-------- probe_devices ---------- devs:%d \n", static_cast<int>(n));
    if (n < 0 || !list) return;
    struct Guard {
        void** l;
        // The argument 1 also drops one reference on each listed device, so a device pointer
        // outlives the walk only if it was referenced separately.
        ~Guard() { usb().free_device_list(usb().ctx, l, 1); }
    } guard{list};
    for (long i = 0; i < n; ++i) {
        void* dev = list[i];
        // The path filter is applied here, so it also narrows the two online checks below and not
        // just probing.
        if (!pathMatches(dev)) continue;
        DfuDeviceDesc desc;
        if (usb().get_device_descriptor(usb().ctx, dev, &desc) != 0) continue;
        if (fn(dev, desc)) return;
    }
}

}  // namespace

// Appends to whatever dfu_root already holds. Call disconnect_devices before probing again, or the
// same interfaces are listed twice.
void probe_devices(void* usbContext) {
    walkDevices(usbContext, true, [](void* dev, const DfuDeviceDesc& desc) {
        std::printf("-------- probe_devices ---------- desc  v:%x p:%x  dev:%d \n", desc.idVendor,
                    desc.idProduct, desc.bcdDevice);
        probe_configuration(dev, desc);
        return false;
    });
}

// Frees all records, so pointers taken from the list are invalid afterwards. Calling it on an
// empty list does nothing.
void disconnect_devices() {
    dfu_if* p = dfu_root;
    while (p) {
        // The link has to be read before the record is deleted.
        dfu_if* next = p->nextIf;
        std::free(p->interfaceName);
        std::free(p->serialNumber);
        free_segment_list(p->segments);
        if (p->usbDevice) usb().unref_device(usb().ctx, p->usbDevice);
        delete p;
        p = next;
    }
    dfu_root = nullptr;
}

void print_dfu_if(dfu_if* dif) {
    std::printf(
        "Found %s: [%04x:%04x] ver=%04x, devnum=%u, cfg=%u, intf=%u, path=\"%s\", alt=%u, "
        "name=\"%s\", serial=\"%s\"\n",
        (dif->ifFlags & DFU_IF_MODE_DFU) ? "DFU" : "Runtime", dif->vendorId, dif->productId,
        dif->bcdDevice, dif->deviceAddress, dif->configValue, dif->interfaceNumber,
        get_path(dif->usbDevice), dif->altSetting, dif->interfaceName, dif->serialNumber);
}

// Prints each record but counts only those in DFU mode, so the result can be 0 although devices
// were printed.
int list_dfu_interfaces() {
    int n = 0;
    for (dfu_if* p = dfu_root; p; p = p->nextIf) {
        print_dfu_if(p);
        if (p->ifFlags & DFU_IF_MODE_DFU) ++n;
    }
    return n;
}

// Tells whether the whole list describes one interface, by comparing device, configuration and
// interface of each later record with the first. Three alternate settings of one interface give
// true, and so does an empty list or a single record.
bool dfuse_multiple_alt(dfu_if* first) {
    for (dfu_if* p = first ? first->nextIf : nullptr; p; p = p->nextIf) {
        if (p->usbDevice != first->usbDevice || p->configValue != first->configValue ||
            p->interfaceNumber != first->interfaceNumber)
            return false;
    }
    return true;
}

bool check_given_device_online(void* usbContext, int vid, int pid) {
    bool found = false;
    walkDevices(usbContext, false, [&](void*, const DfuDeviceDesc& desc) {
        // Overwritten for each device, which works because the walk stops at the first match;
        // after a full walk it holds false.
        found = desc.idVendor == vid && desc.idProduct == pid;
        return found;
    });
    return found;
}

// The matcher decides which ids belong to the camera, and only the first match is tried. True
// means it is on the bus, even if it could not be opened; openFailed tells that apart and stays
// untouched when nothing matches.
bool is_given_device_online(void* usbContext, int cameraVid, int cameraPid, long& openFailed,
                            DfuDeviceMatcher matcher) {
    bool found = false;
    walkDevices(usbContext, false, [&](void* dev, const DfuDeviceDesc& desc) {
        if (!matcher(cameraVid, cameraPid, desc.idVendor, desc.idProduct)) return false;
        found = true;
        void* h = nullptr;
        int rc = usb().open(usb().ctx, dev, &h);
        if (rc != 0) {
            dfu_warn("Cannot open DFU device %04x:%04x found on devnum %i (%s)", desc.idVendor,
                     desc.idProduct, usb().get_device_address(usb().ctx, dev), errName(rc));
            openFailed = 1;
        } else {
            usb().close(usb().ctx, h);
            openFailed = 0;
        }
        return true;
    });
    return found;
}

// ---- progress and loops ----------------------------------------------------

void dfu_progress_bar(const char* desc, unsigned long long curr, unsigned long long max) {
    // What was drawn last, shared by all transfers. The label is compared by pointer, which suits
    // string literals.
    static const char* lastDesc = nullptr;
    static int lastBars = -1;
    static time_t lastTime = -1;
    constexpr int kWidth = 25;
    // Avoids a division by zero when nothing has been counted yet. A maximum below the current
    // count is raised to one above it, so the bar stays short of full.
    if (max == 0 && curr == 0) max = 1;
    if (max < curr) max = curr + 1;
    unsigned long long pct = curr * 100 / max;
    // With 50 of 200 bytes this gives 50 * 25 / 200 = 6 bars, and 25 percent.
    int bars = static_cast<int>(curr * kWidth / max);
    time_t now = time(nullptr);
    // Redraws only when the label, the bar or the second has changed, which keeps many small
    // blocks from flooding the terminal.
    if (desc == lastDesc && bars == lastBars && now == lastTime) return;
    lastDesc = desc;
    lastBars = bars;
    lastTime = now;
    char buf[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) buf[i] = i < bars ? '=' : ' ';
    buf[kWidth] = 0;
    std::printf("\r%s\t[%s] %3llu%% %12llu bytes", desc, buf, pct, curr);
    if (bars == kWidth) std::printf("\n%s done.\n", desc);
    std::fflush(stdout);
}

// Sends the image in numbered blocks and polls the status after each one until the device is ready
// for the next. An empty block then ends the image, and a last loop follows the device through
// manifestation. A failed block or a bad status returns a negative value, while a failed status
// request during the blocks throws DfuFatal.
int dfuload_do_dnload(dfu_if* dif, int xfer_size, dfu_file* file,
                      const DfuPercentCallback& percent) {
    auto report = [&](int p) {
        if (percent) percent(p);
    };
    if (xfer_size <= 0) dfu_fatal("Invalid transfer size %d", xfer_size);
    // The suffix at the end of the file is for the host and is not sent. With a total of 1040, a
    // suffix of 16 and xfer_size 1000, the blocks are 1000 and 24 bytes.
    long long payload = file->totalSize - file->suffixSize;
    if (payload < 0) payload = 0;
    const unsigned char* buf = file->fileData;
    long long bytes_sent = 0;
    unsigned short transaction = 0;
    dfu_status dst;
    int ret = 0;

    std::printf("Copying data from PC to DFU device\n");
    report(0);
    dfu_progress_bar("Download", 0, 1);
    while (bytes_sent < payload) {
        long long bytes_left = payload - bytes_sent;
        // The length is passed on as 16 bits, so xfer_size must not exceed 65535.
        int chunk = static_cast<int>(bytes_left < xfer_size ? bytes_left : xfer_size);
        ret = dfu_download(dif->usbHandle, dif->interfaceNumber, static_cast<unsigned short>(chunk),
                           transaction++, const_cast<unsigned char*>(buf) + bytes_sent);
        if (ret < 0) {
            dfu_warn("Error during download (%s)", errName(ret));
            return ret;
        }
        int polls = 0;
        // The next block may go out only in dfuDNLOAD-IDLE. dfuERROR also ends the polling, since
        // waiting longer would not change it; in the other states the device is given the time it
        // asked for.
        for (;;) {
            int sr = dfu_get_status(dif, &dst);
            if (sr < 0) dfu_fatal("Error during download get_status (%s)", errName(sr));
            if (dst.bState == DFU_STATE_dfuDNLOAD_IDLE || dst.bState == DFU_STATE_dfuERROR) break;
            if (++polls > kMaxStatusPolls) dfu_fatal("Device stuck during download");
            dfu_sleep_ms(dst.bwPollTimeout);
        }
        // Also catches a short status reply, which dfu_get_status reports as errUNKNOWN.
        if (dst.bStatus != DFU_STATUS_OK) {
            std::printf(" failed!\n");
            std::printf("DFU state(%u) = %s, status(%u) = %s\n", dst.bState,
                        dfu_state_to_string(dst.bState), dst.bStatus,
                        dfu_status_to_string(dst.bStatus));
            return -1;
        }
        bytes_sent += chunk;
        report(static_cast<int>(95 * bytes_sent / (bytes_sent + bytes_left)));
        dfu_progress_bar("Download", static_cast<unsigned long long>(bytes_sent),
                         static_cast<unsigned long long>(bytes_sent + bytes_left));
    }

    // Sent even when the payload is empty. It carries the number after the last data block.
    ret = dfu_download(dif->usbHandle, dif->interfaceNumber, 0, transaction, nullptr);
    if (ret < 0) dfu_fatal("Error sending completion packet (%s)", errName(ret));
    report(95);
    dfu_progress_bar("Download", static_cast<unsigned long long>(bytes_sent),
                     static_cast<unsigned long long>(bytes_sent));

    // The device gives no progress in this phase, so the percentage rises by one per pass, from 96
    // to 99, and holds there. 100 is reported only after the loop.
    int manifest = 95;
    for (int pass = 0;; ++pass) {
        ret = dfu_get_status(dif, &dst);
        if (ret < 0) {
            dfu_warn("unable to read DFU status after completion (%s)", errName(ret));
            return ret;
        }
        if (pass > 0) report(manifest);
        std::printf("DFU state(%u) = %s, status(%u) = %s\n", dst.bState,
                    dfu_state_to_string(dst.bState), dst.bStatus,
                    dfu_status_to_string(dst.bStatus));
        dfu_sleep_ms(dst.bwPollTimeout);
        if (dst.bState == DFU_STATE_dfuMANIFEST_SYNC || dst.bState == DFU_STATE_dfuMANIFEST) {
            if (pass >= kMaxStatusPolls) dfu_fatal("Device stuck in manifestation");
            // Added to the device's own wait, so a device that asks for 0 ms is not polled without
            // pause.
            dfu_sleep_ms(200);
            if (manifest < 99) ++manifest;
            continue;
        }
        // In this state the device waits for a USB reset before it leaves DFU mode. It may come
        // back as a new device, so a handle that is no longer found is not printed as an error.
        if (dst.bState == DFU_STATE_dfuMANIFEST_WAIT_RESET) {
            std::printf("Resetting USB to switch back to runtime mode\n");
            ret = usb().reset_device(usb().ctx, dif->usbHandle);
            if (ret < 0 && ret != DFU_USB_ERROR_NOT_FOUND)
                std::fprintf(stderr, "error resetting after download (%s)\n", errName(ret));
        }
        break;
    }
    report(100);
    std::printf("Done!\n");
    return ret;
}

// Reads blocks and writes them to fd, which stays open for the caller. Returns 0 at the end of the
// image or the negative transfer error; a failed write throws DfuFatal.
int dfuload_do_upload(dfu_if* dif, int xfer_size, int expected_size, int fd) {
    if (xfer_size <= 0) dfu_fatal("Invalid transfer size %d", xfer_size);
    unsigned char* buf = static_cast<unsigned char*>(dfu_malloc(static_cast<size_t>(xfer_size)));
    // Frees the block buffer on each way out, including the throws from dfu_fatal below.
    struct Free {
        unsigned char* p;
        ~Free() { std::free(p); }
    } guard{buf};
    unsigned short transaction = 0;
    long long total = 0;
    int ret = 0;
    std::printf("Copying data from DFU device to PC\n");
    dfu_progress_bar("Upload", 0, 1);
    for (;;) {
        int rc = dfu_upload(dif->usbHandle, dif->interfaceNumber,
                            static_cast<unsigned short>(xfer_size), transaction++, buf);
        if (rc < 0) {
            dfu_warn("\nError during upload (%s)", errName(rc));
            ret = rc;
            break;
        }
        // An empty block is not written. A partial write counts as failure, since the file would
        // lack bytes in the middle.
        if (rc > 0 && write(fd, buf, static_cast<size_t>(rc)) != rc)
            dfu_fatal("Could not write %d bytes to file %d", rc, fd);
        if (total > (1LL << 62)) dfu_fatal("\nReceived too many bytes (wraparound)");
        total += rc;
        // With no expected size the maximum is one more than the count, so 1000 bytes show as 24
        // of 25 bars and the bar is not declared done.
        dfu_progress_bar("Upload", static_cast<unsigned long long>(total),
                         static_cast<unsigned long long>(expected_size > 0 ? expected_size
                                                                           : total + 1));
        // A block shorter than requested marks the end. With 1024-byte blocks, 2500 bytes arrive
        // as 1024, 1024 and 452; exactly 2048 bytes need a third, empty block.
        if (rc < xfer_size) {
            ret = 0;
            break;
        }
    }
    if (total > 0)
        std::printf("Received a total of %lli bytes\n", total);
    else
        std::printf("\nFailed.\n");
    // An expected size of 0 means unknown and skips the check. A mismatch only warns and leaves
    // the result as it is.
    if (expected_size != 0 && total != expected_size)
        dfu_warn("Unexpected number of bytes uploaded from device");
    return ret;
}
