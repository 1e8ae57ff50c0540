/*
 * Drives DfuSe downloads and uploads through the USB function table returned by dfuUsbSeam().
 * dfuse_do_dnload parses the option string, turns the interface name of each alternate setting
 * into a list of memory segments, then sends a raw file to one address or walks the images and
 * elements of a DfuSe file. Both routes meet in dfuse_dnload_element, which erases pages, sets the
 * address and writes chunks, polling the device status after each request. dfuse_do_upload reads
 * memory back into a file descriptor. The options and last_erased_page are plain globals, so two
 * transfers in one process would disturb each other.
 */
#include "dfuse.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dfu.h"
#include "dfu_file.h"

// dfuse_parse_options fills these option globals but never resets the flags, so an option given in
// one call still applies in the next unless the caller clears it. The download functions also
// overwrite dfuse_address.
unsigned int dfuse_address = 0;
int dfuse_address_present = 0;
unsigned int dfuse_length = 0;
// Counts how often "force" was given; the code here only tests it for non-zero.
int dfuse_force = 0;
int dfuse_leave = 0;
int dfuse_unprotect = 0;
int dfuse_mass_erase = 0;
int dfuse_will_reset = 0;
// Start of the page erased last, kept across chunks and elements so that a page they share is not
// erased again once data has gone into it. The value 1 stands for "none yet": a page start is a
// multiple of the page size, so it cannot be 1 for pages larger than one byte.
unsigned int last_erased_page = 1;

namespace {

// Upper bound on status requests for one command or chunk, so that a device which stays busy ends
// in a fatal error instead of an endless loop.
constexpr int kMaxStatusPolls = 10000;
constexpr int kMaxName = 255;

// Asks for the table on every use instead of caching it, so a table installed later is picked up.
const DfuUsbSeam& usb() { return dfuUsbSeam(); }

// Bounded scanners over the layout text; each advances *s only on success.
bool scanInt(const char** s, long long* out) {
    const char* p = *s;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Growth stops at the cap, so a long run of digits cannot overflow the 64-bit value.
        // Digits are read as decimal even with leading zeros: "016" gives 16.
        if (v < 0x7FFFFFFFLL) v = v * 10 + (*p - '0');
        if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;  // saturates; rejected by the range check
        ++p;
    }
    *out = neg ? -v : v;
    *s = p;
    return true;
}

// Matches a group such as "/0x08000000/", both slashes included, and leaves *s on the first sector
// count. A mismatch is what ends the outer loop of parse_memory_layout.
bool scanAddress(const char** s, unsigned long long* out) {
    const char* p = *s;
    if (p[0] != '/' || p[1] != '0' || (p[2] != 'x' && p[2] != 'X')) return false;
    p += 3;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    unsigned long long v = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        int c = std::tolower(static_cast<unsigned char>(*p));
        // Once the value has passed 32 bits, further digits are consumed but no longer added,
        // which keeps the 64-bit value from overflowing.
        if (v <= 0xFFFFFFFFULL) v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++p;
    }
    if (*p != '/') return false;
    *out = v;
    *s = p + 1;
    return true;
}

const char* commandName(dfuse_command c) {
    switch (c) {
        case SET_ADDRESS: return "SET_ADDRESS";
        case ERASE_PAGE: return "ERASE_PAGE";
        case MASS_ERASE: return "MASS_ERASE";
        case READ_UNPROTECT: return "READ_UNPROTECT";
    }
    return "UNKNOWN";
}

void printStatus(const dfu_status& st) {
    std::printf("DFU state(%u) = %s, status(%u) = %s\n", st.bState, dfu_state_to_string(st.bState),
                st.bStatus, dfu_status_to_string(st.bStatus));
}

// Rounds down to a multiple of the page size counted from address zero, not from the segment
// start: 0x08000C10 with 2048-byte pages gives 0x08000800. pageSize must not be zero; the layout
// parser rejects such segments.
unsigned int pageStart(unsigned int address, int pageSize) {
    return address - address % static_cast<unsigned int>(pageSize);
}

}  // namespace

// Reads a little-endian 32-bit value independent of host byte order: bytes 00 00 00 08 give
// 0x08000000. The casts come before the shifts so that a top byte of 0x80 or more does not shift
// into a sign bit.
unsigned int quad2uint(const unsigned char* p) {
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
           (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

// Moves the read cursor and the remaining count together, so the two cannot drift apart. A null
// dst skips the bytes. The negative test also catches an element size above 0x7FFFFFFF that turned
// negative when cast to int.
void dfuse_memcpy(unsigned char* dst, const unsigned char** src, long long* rem, int size) {
    if (size < 0 || size > *rem)
        dfu_fatal("Corrupt DfuSe file: Cannot read %d bytes from %d bytes", size,
                  static_cast<int>(*rem));
    if (dst) std::memcpy(dst, *src, static_cast<size_t>(size));
    *src += size;
    *rem -= size;
}

// Parses text such as "@Internal Flash /0x08000000/04*016Kg,01*064Kg". The first entry is 4
// sectors of 16384 bytes, so it covers 0x08000000 to 0x0800FFFF, and the next one starts at
// 0x08010000 because address advances by each accepted span. Sectors of an entry share one
// segment, with the sector size as page size. Returns null if the name is malformed or no entry
// was accepted; otherwise the caller owns the list and releases it with free_segment_list.
memsegment* parse_memory_layout(const char* intf_desc) {
    if (!intf_desc || intf_desc[0] != '@' || intf_desc[1] == '/' || intf_desc[1] == 0) {
        dfu_warn("Could not read name, sscanf returned %d", intf_desc && *intf_desc == '@' ? 0 : -1);
        return nullptr;
    }
    char name[kMaxName + 1];
    const char* p = intf_desc + 1;
    int n = 0;
    while (*p && *p != '/') {
        // A longer name is cut at 255 characters, but the scan still runs on to the slash so that
        // the address group is found.
        if (n < kMaxName) name[n++] = *p;
        ++p;
    }
    name[n] = 0;
    std::printf("DfuSe interface name: \"%s\"\n", name);
    bool feature = std::strcmp(name, "Device Feature") == 0;

    memsegment* head = nullptr;
    // Points at the link to fill next, which appends without walking the list and keeps the
    // segments in text order.
    memsegment** tail = &head;
    int count = 0;
    unsigned long long address = 0;
    while (scanAddress(&p, &address)) {
        for (;;) {
            long long sectors = 0, size = 0;
            // Leaves only the current address group; the outer loop then looks for another "/0x"
            // group at this position.
            if (!scanInt(&p, &sectors) || *p != '*') break;
            ++p;
            if (!scanInt(&p, &size)) break;
            // The character after the size is first taken as the multiplier. In "02*512g" it is
            // really the type letter; the switch below then moves it into type and leaves the size
            // in bytes.
            char multiplier = *p ? *p++ : 0;
            char typeText[kMaxName + 1];
            int tl = 0;
            while (*p && *p != ',' && *p != '/') {
                if (tl < kMaxName) typeText[tl++] = *p;
                ++p;
            }
            typeText[tl] = 0;
            ++count;
            char type = 0;
            bool skip = false;
            if (tl == 1) {
                type = typeText[0];
            } else if (tl > 1) {
                dfu_warn("Parsing type identifier '%s' failed for segment %i", typeText, count);
                skip = true;
            }
            // Overrides whatever type was parsed. The low bits of 'e' are 5, so such a segment is
            // readable and writeable but not erasable, and dfuse_dnload_element skips its erase
            // step.
            if (feature) type = 'e';
            switch (multiplier) {
                case 'B': break;
                case 'K': size *= 1024; break;
                case 'M': size *= 1048576; break;
                case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
                    if (!type) {
                        dfu_warn("Non-valid multiplier '%c', interpreted as type identifier instead",
                                 multiplier);
                        type = multiplier;
                        break;
                    }
                    // fall through
                default:
                    dfu_warn("Non-valid multiplier '%c', assuming bytes", multiplier);
            }
            if (!skip && !type) {
                dfu_warn("No valid type for segment %d\n", count);
                skip = true;
            }
            unsigned long long span = 0;
            if (!skip) {
                // The size is tested against the 31-bit limit before the product is formed, since
                // the multiplier may have scaled it far beyond that. With both factors at most
                // 0x7FFFFFFF the product fits in 64 bits.
                if (sectors <= 0 || size <= 0 || size > 0x7FFFFFFFLL ||
                    static_cast<unsigned long long>(sectors) * static_cast<unsigned long long>(size) >
                        0x100000000ULL - address) {
                    dfu_warn("Invalid size for segment %d", count);
                    skip = true;
                } else {
                    span = static_cast<unsigned long long>(sectors) * static_cast<unsigned long long>(size);
                }
            }
            if (!skip) {
                memsegment* seg = new (std::nothrow) memsegment;
                if (!seg) {
                    free_segment_list(head);
                    dfu_fatal("Out of memory");
                }
                seg->startAddress = static_cast<unsigned int>(address);
                seg->endAddress = static_cast<unsigned int>(address + span - 1);
                seg->pageSize = static_cast<int>(size);
                // The low three bits of the type letter are the DFUSE_ access flags: 'a' gives 1,
                // readable only, and 'g' gives 7, readable, erasable and writeable.
                seg->memType = static_cast<uint8_t>(type & 7);
                *tail = seg;
                tail = &seg->nextSegment;
                address += span;
            }
            if (*p != ',') break;
            ++p;
        }
    }
    return head;
}

// Both ends are inclusive. If segments overlap, the earlier one in the list wins; null means the
// address lies in no segment.
memsegment* find_segment(memsegment* list, unsigned int address) {
    for (; list; list = list->nextSegment)
        if (list->startAddress <= address && list->endAddress >= address) return list;
    return nullptr;
}

void free_segment_list(memsegment* list) {
    while (list) {
        memsegment* next = list->nextSegment;
        delete list;
        list = next;
    }
}

// Replaces the page size and end address of the internal flash segment, in place, for one device
// whose own layout text is wrong. Other devices, other alternate settings and serial numbers that
// do not match the pattern leave the list untouched.
void fixup_dfuse_layout(dfu_if* dif, memsegment** segments) {
    if (dif->vendorId != 0x28E9 || dif->productId != 0x0189 || dif->altSetting != 0) return;
    const char* sn = dif->serialNumber;
    // The serial number doubles as a part code: four characters, starting with '3' and ending with
    // 'J'. The third one selects the flash size below.
    if (!sn || std::strlen(sn) != 4 || sn[0] != '3' || sn[3] != 'J') return;
    std::printf("Found GD32VF103, which reports a bad page size and count for its internal memory.\n");
    memsegment* seg = find_segment(*segments, 0x08000000);
    if (!seg) {
        dfu_warn("Could not fix GD32VF103 layout because there is no segment at 0x%08x", 0x08000000);
        return;
    }
    int count;
    // The count is in pages of 1024 bytes: 'B' gives 128 pages, so a segment starting at
    // 0x08000000 ends at 0x0801FFFF.
    switch (sn[2]) {
        case 'B': count = 128; break;
        case '8': count = 64; break;
        case '6': count = 32; break;
        case '4': count = 16; break;
        default:
            dfu_warn("Unknown flash size '%c' in part number; defaulting to 128KB.", sn[2]);
            count = 128;
    }
    seg->pageSize = 1024;
    seg->endAddress = seg->startAddress + 1024u * static_cast<unsigned>(count) - 1;
    std::printf("Fixed layout based on part number: page size %d, count %d.\n", seg->pageSize, count);
}

// Parses an optional address followed by colon-separated modifiers. "0x08000000:leave:1024" sets
// the address, the leave flag and a length of 1024; ":force" gives no address and leaves
// dfuse_address_present as it was. Unparsable text is fatal, including an empty modifier such as a
// trailing colon.
void dfuse_parse_options(const char* options) {
    if (!options) return;
    const char* p = options;
    if (*p && *p != ':') {
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(p, &end, 0);
        if (errno || end == p || (*end && *end != ':') || v > 0xFFFFFFFFUL)
            dfu_fatal("Invalid dfuse address: %s", options);
        dfuse_address = static_cast<unsigned int>(v);
        dfuse_address_present = 1;
        p = end;
    }
    while (*p == ':') {
        ++p;
        const char* end = std::strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Accepts a shortened keyword, so "l" or "lea" means leave. The five keywords start with
        // different letters, which keeps a single letter unambiguous; a new keyword sharing a
        // first letter would be decided by the order of the tests.
        auto is = [&](const char* kw) { return len > 0 && len <= std::strlen(kw) && !std::strncmp(p, kw, len); };
        if (is("force")) {
            ++dfuse_force;
        } else if (is("leave")) {
            dfuse_leave = 1;
        } else if (is("unprotect")) {
            dfuse_unprotect = 1;
        } else if (is("mass-erase")) {
            dfuse_mass_erase = 1;
        } else if (is("will-reset")) {
            dfuse_will_reset = 1;
        } else {
            char* nend = nullptr;
            errno = 0;
            unsigned long v = len ? std::strtoul(p, &nend, 0) : 0;
            // A modifier that is no keyword must be a number, and the number must end exactly
            // where the modifier ends, so "12x" is refused. Base 0 lets strtoul take decimal, 0x
            // hexadecimal or leading-zero octal.
            if (!len || errno || nend != p + len || v > 0xFFFFFFFFUL)
                dfu_fatal("Invalid dfuse modifier: %.*s", static_cast<int>(len), p);
            dfuse_length = static_cast<unsigned int>(v);
        }
        p += len;
    }
}

int dfuse_download(dfu_if* dif, int length, unsigned char* data, unsigned short transaction) {
    int rc = usb().control_transfer(usb().ctx, dif->usbHandle, 0x21, DFU_DNLOAD, transaction,
                                    dif->interfaceNumber, length ? data : nullptr,
                                    static_cast<uint16_t>(length), DFU_TIMEOUT_MS);
    // A zero-length download with transaction 2 is the leave request. Devices with the leave quirk
    // may fail it without a warning being printed, but the error code is still returned.
    if (rc < 0 && !(length == 0 && transaction == 2 && (dif->quirkBits & QUIRK_DFUSE_LEAVE)))
        dfu_warn("dfuse_download: libusb_control_transfer returned %d (%s)", rc,
                 usb().error_name(usb().ctx, rc));
    return rc;
}

int dfuse_upload(dfu_if* dif, int length, unsigned char* data, unsigned short transaction) {
    int rc = usb().control_transfer(usb().ctx, dif->usbHandle, 0xA1, DFU_UPLOAD, transaction,
                                    dif->interfaceNumber, data, static_cast<uint16_t>(length),
                                    DFU_TIMEOUT_MS);
    if (rc < 0)
        dfu_warn("dfuse_upload: libusb_control_transfer returned %d (%s)", rc,
                 usb().error_name(usb().ctx, rc));
    return rc;
}

// Sends a command as download block 0: one opcode byte, followed by a little-endian address for
// SET_ADDRESS and ERASE_PAGE. It then polls the status until the device is no longer busy.
// Failures go through dfu_fatal, which this code relies on not to return: the default case, for
// one, leaves length unset. Only ERASE_PAGE consults dif->segments, so the other commands also
// work once the layout has been freed.
int dfuse_special_command(dfu_if* dif, unsigned int address, dfuse_command command) {
    unsigned char buf[5];
    int length;
    buf[1] = static_cast<unsigned char>(address);
    buf[2] = static_cast<unsigned char>(address >> 8);
    buf[3] = static_cast<unsigned char>(address >> 16);
    buf[4] = static_cast<unsigned char>(address >> 24);
    switch (command) {
        case SET_ADDRESS:
            buf[0] = 0x21;
            length = 5;
            break;
        case ERASE_PAGE: {
            memsegment* seg = find_segment(dif->segments, address);
            if (!seg || !(seg->memType & DFUSE_ERASABLE))
                dfu_fatal("Page at 0x%08x can not be erased", address);
            // Recorded here rather than by the callers, so each page erase updates it.
            last_erased_page = pageStart(address, seg->pageSize);
            buf[0] = 0x41;
            length = 5;
            break;
        }
        case MASS_ERASE:
            buf[0] = 0x41;
            length = 1;
            break;
        case READ_UNPROTECT:
            buf[0] = 0x92;
            length = 1;
            break;
        default:
            dfu_fatal("Non-supported special command %d", static_cast<int>(command));
    }
    const char* name = commandName(command);
    if (dfuse_download(dif, length, buf, 0) < 0)
        dfu_fatal("Error during special command \"%s\" download", name);

    dfu_status dst;
    int ret = 0;
    int zeroPolls = 0;
    int stalls = 0;
    unsigned int pollTimeout = 0;
    for (int reading = 0;; ++reading) {
        if (reading >= kMaxStatusPolls) dfu_fatal("Device stuck after special command request");
        ret = dfu_get_status(dif, &dst);
        // A stalled status request counts as "still busy" only after an earlier reply gave a
        // non-zero delay, and for at most three stalls in a row. That delay is reused for the next
        // wait; a successful reply resets the count.
        if (ret == DFU_USB_ERROR_PIPE && pollTimeout != 0 && stalls < 3) {
            // Busy devices may stall the status request while they erase.
            ++stalls;
            dst.bState = DFU_STATE_dfuDNBUSY;
            dst.bStatus = DFU_STATUS_OK;
            dst.bwPollTimeout = pollTimeout;
        } else if (ret < 0) {
            dfu_fatal("Error during special command \"%s\" get_status", name);
        } else {
            stalls = 0;
        }
        // The command starts executing with the first status request, so that first reply has to
        // say busy. Another state means the command was not accepted.
        if (reading == 0 && dst.bState != DFU_STATE_dfuDNBUSY) {
            printStatus(dst);
            dfu_fatal("Wrong state after command \"%s\" download", name);
        }
        // A reply of 100 ms is replaced with 35 seconds for a mass erase, so that the long erase
        // is waited out rather than polled at short intervals.
        if (command == MASS_ERASE && dst.bwPollTimeout == 100) {
            dst.bwPollTimeout = 35000;
            std::printf("Setting timeout to 35 seconds\n");
        }
        pollTimeout = dst.bwPollTimeout;
        dfu_sleep_ms(pollTimeout);
        // The device disconnects and resets after this command, so a second status request would
        // have nobody to answer it.
        if (command == READ_UNPROTECT) return ret;
        if (pollTimeout == 0) {
            // With a zero delay the loop runs without pausing, so 100 such replies in a row are
            // treated as a hang long before kMaxStatusPolls is reached.
            if (++zeroPolls >= 100) dfu_fatal("Device stuck after special command request");
        } else {
            zeroPolls = 0;
        }
        // The result code is judged only when the device has left the busy state.
        if (dst.bState != DFU_STATE_dfuDNBUSY) {
            if (dst.bStatus != DFU_STATUS_OK) dfu_fatal("%s not correctly executed", name);
            break;
        }
    }
    return ret;
}

// Sends one block and polls until the device has dealt with it. Returns the transferred byte
// count, which the caller compares with the chunk size, or -1 if the final status is not OK. A
// size of 0 sends the leave request.
int dfuse_dnload_chunk(dfu_if* dif, unsigned char* data, int size, int transaction) {
    int ret = dfuse_download(dif, size, size ? data : nullptr,
                             static_cast<unsigned short>(transaction));
    if (ret < 0) dfu_fatal("Error during download");
    dfu_status dst;
    for (int polls = 0;; ++polls) {
        if (polls >= kMaxStatusPolls) dfu_fatal("Device stuck during download");
        int sr = dfu_get_status(dif, &dst);
        if (sr < 0) dfu_fatal("Error during download get_status");
        dfu_sleep_ms(dst.bwPollTimeout);
        // The error state also ends the wait; the status test below then reports it. With
        // will-reset, busy is accepted as well, because the device may reset before it ever
        // reports idle.
        if (dst.bState == DFU_STATE_dfuDNLOAD_IDLE || dst.bState == DFU_STATE_dfuERROR ||
            dst.bState == DFU_STATE_dfuMANIFEST ||
            (dfuse_will_reset && dst.bState == DFU_STATE_dfuDNBUSY))
            break;
    }
    if (dst.bState == DFU_STATE_dfuMANIFEST) std::printf("Transitioning to dfuMANIFEST state\n");
    if (dst.bStatus != DFU_STATUS_OK) {
        std::printf(" failed!\n");
        printStatus(dst);
        return -1;
    }
    return ret;
}

// Asks the device to leave DFU mode. The address is set first, when one is present, because the
// device starts the program found at its current address pointer.
void dfuse_do_leave(dfu_if* dif) {
    if (dfuse_address_present) dfuse_special_command(dif, dfuse_address, SET_ADDRESS);
    std::printf("Submitting leave request...\n");
    // Devices with this quirk may drop off the bus as soon as they get the request, so it is
    // followed by a single status read whose result is ignored instead of the polling in
    // dfuse_dnload_chunk.
    if (dif->quirkBits & QUIRK_DFUSE_LEAVE) {
        dfuse_download(dif, 0, nullptr, 2);
        dfu_status st;
        dfu_get_status(dif, &st);
    } else {
        dfuse_dnload_chunk(dif, nullptr, 0, 2);
    }
}

// Writes one contiguous block of memory in two passes: first it erases the pages touched, then it
// writes in steps of xfer_size. Without force, the last byte and the start of each chunk must lie
// in writeable segments. The last byte is tested before anything is erased, so an element that
// runs out of the memory map is refused while the flash is still intact.
int dfuse_dnload_element(dfu_if* dif, unsigned int dwElementAddress, unsigned int dwElementSize,
                         unsigned char* data, int xfer_size) {
    if (xfer_size <= 0) dfu_fatal("Invalid transfer size %d", xfer_size);
    if (dwElementSize == 0) return 0;
    // Computed in 64 bits so that an element crossing 0xFFFFFFFF is detected instead of wrapping
    // to a low address.
    unsigned long long lastByte = static_cast<unsigned long long>(dwElementAddress) + dwElementSize - 1;
    if (lastByte > 0xFFFFFFFFULL)
        dfu_fatal("Element at 0x%08x of %u bytes runs past the address space", dwElementAddress,
                  dwElementSize);
    memsegment* seg = find_segment(dif->segments, static_cast<unsigned int>(lastByte));
    if (!dfuse_force && (!seg || !(seg->memType & DFUSE_WRITEABLE)))
        dfu_fatal("Last page at 0x%08x is not writeable", static_cast<unsigned int>(lastByte));

    for (unsigned int p = 0; p < dwElementSize; p += static_cast<unsigned int>(xfer_size)) {
        unsigned int address = dwElementAddress + p;
        unsigned int chunk = dwElementSize - p < static_cast<unsigned int>(xfer_size)
                                 ? dwElementSize - p
                                 : static_cast<unsigned int>(xfer_size);
        seg = find_segment(dif->segments, address);
        if (!dfuse_force && (!seg || !(seg->memType & DFUSE_WRITEABLE)))
            dfu_fatal("Page at 0x%08x is not writeable", address);
        // Memory without the erasable flag is written directly. After a mass erase there is
        // nothing left to erase page by page.
        if (seg && (seg->memType & DFUSE_ERASABLE) && !dfuse_mass_erase) {
            unsigned int end = address + chunk - 1;
            // Steps one page at a time from the chunk start, which may lie in mid-page. For 2048
            // bytes at 0x08000400 with 2048-byte pages, the loop erases page 0x08000000 and then
            // steps to 0x08000C00, past the end at 0x08000BFF; the check after the loop erases
            // page 0x08000800. The counter is 64-bit so that a step beyond the top of the address
            // space ends the loop.
            for (unsigned long long e = address; e <= end; e += static_cast<unsigned>(seg->pageSize)) {
                unsigned int ea = static_cast<unsigned int>(e);
                memsegment* es = find_segment(dif->segments, ea);
                if (es && pageStart(ea, es->pageSize) != last_erased_page)
                    dfuse_special_command(dif, ea, ERASE_PAGE);
            }
            memsegment* es = find_segment(dif->segments, end);
            if (es && pageStart(end, es->pageSize) != last_erased_page)
                dfuse_special_command(dif, end, ERASE_PAGE);
        }
        dfu_progress_bar("Erase   ", p + chunk, dwElementSize);
    }
    for (unsigned int p = 0; p < dwElementSize; p += static_cast<unsigned int>(xfer_size)) {
        unsigned int address = dwElementAddress + p;
        int chunk = static_cast<int>(dwElementSize - p < static_cast<unsigned int>(xfer_size)
                                         ? dwElementSize - p
                                         : static_cast<unsigned int>(xfer_size));
        // The pointer is set anew for each chunk and the block number stays 2, which addresses
        // exactly the pointer. This avoids block numbers growing with the file.
        dfuse_special_command(dif, address, SET_ADDRESS);
        int ret = dfuse_dnload_chunk(dif, data + p, chunk, 2);
        if (ret != chunk) dfu_fatal("Failed to write whole chunk: %i of %i bytes", ret, chunk);
        dfu_progress_bar("Download", p + static_cast<unsigned int>(chunk), dwElementSize);
    }
    return 0;
}

// Sends the payload between the file's prefix and suffix to one address. The address is stored in
// dfuse_address as well, where dfuse_do_leave later finds it.
int dfuse_do_bin_dnload(dfu_if* dif, int xfer_size, dfu_file* file, unsigned int start_address) {
    long long size = file->totalSize - file->prefixSize - file->suffixSize;
    if (size < 0 || size > 0xFFFFFFFFLL) dfu_fatal("Invalid payload size");
    dfuse_address = start_address;
    std::printf("Downloading element to address = 0x%08x, size = %i\n", start_address,
                static_cast<int>(size));
    int ret = dfuse_dnload_element(dif, start_address, static_cast<unsigned int>(size),
                                   file->fileData + file->prefixSize, xfer_size);
    if (ret == 0) std::printf("File downloaded successfully\n");
    return ret;
}

// Walks the file as one 11-byte prefix, then for each image a 274-byte target header and its
// elements, each with an 8-byte address and size header. An image goes to the alternate setting
// with the number in its header. data and rem move together through dfuse_memcpy, which stops on a
// truncated file.
int dfuse_do_dfuse_dnload(dfu_if* first, int xfer_size, dfu_file* file) {
    const unsigned char* data = file->fileData + file->prefixSize;
    long long rem = file->totalSize - file->prefixSize - file->suffixSize;
    // The smallest file accepted has one prefix, one target header and one element header, 293
    // bytes in total.
    if (rem < 11 + 274 + 8) dfu_fatal("File too small for a DfuSe file");

    unsigned char dfuprefix[11];
    dfuse_memcpy(dfuprefix, &data, &rem, sizeof dfuprefix);
    if (std::memcmp(dfuprefix, "DfuSe", 5) != 0) dfu_fatal("No valid DfuSe signature");
    if (dfuprefix[5] != 0x01) dfu_fatal("DFU format revision %i not supported", dfuprefix[5]);
    int bTargets = dfuprefix[10];
    std::printf("File contains %i DFU images\n", bTargets);

    bool firstElement = true;
    for (int image = 1; image <= bTargets; ++image) {
        std::printf("Parsing DFU image %i\n", image);
        unsigned char tp[274];
        dfuse_memcpy(tp, &data, &rem, sizeof tp);
        if (std::memcmp(tp, "Target", 6) != 0) dfu_fatal("No valid target signature");
        int bAlternateSetting = tp[6];
        if (tp[7])
            std::printf("Target name: %.255s\n", reinterpret_cast<const char*>(tp + 11));
        else
            std::printf("No target name\n");
        unsigned int dwNbElements = quad2uint(tp + 270);
        std::printf("Image for alternate setting %i, ", bAlternateSetting);
        std::printf("(%u elements, ", dwNbElements);
        std::printf("total size = %u)\n", quad2uint(tp + 266));

        dfu_if* adif = first;
        while (adif && adif->altSetting != bAlternateSetting) adif = adif->nextIf;
        if (adif) {
            // The alternate settings share the one handle opened for the first entry, so it is
            // copied to the entry in use.
            adif->usbHandle = first->usbHandle;
            std::printf("Setting Alternate Interface #%d ...\n", bAlternateSetting);
            int rc = usb().set_interface_alt_setting(usb().ctx, adif->usbHandle,
                                                     adif->interfaceNumber, adif->altSetting);
            if (rc < 0)
                dfu_fatal("Cannot set alternate interface: %s", usb().error_name(usb().ctx, rc));
        } else {
            dfu_warn("No alternate setting %d (skipping elements)", bAlternateSetting);
        }

        for (unsigned int element = 1; element <= dwNbElements; ++element) {
            unsigned char ep[8];
            dfuse_memcpy(ep, &data, &rem, sizeof ep);
            unsigned int dwElementAddress = quad2uint(ep);
            unsigned int dwElementSize = quad2uint(ep + 4);
            std::printf("Parsing element %u, ", element);
            std::printf("address = 0x%08x, ", dwElementAddress);
            std::printf("size = %u\n", dwElementSize);
            if (firstElement) {
                dfuse_address = dwElementAddress;
                firstElement = false;
            }
            // Must come before the download, which reads dwElementSize bytes from data without
            // knowing where the file ends.
            if (static_cast<long long>(dwElementSize) > rem)
                dfu_fatal("File too small for element size");
            if (adif) {
                int ret = dfuse_dnload_element(adif, dwElementAddress, dwElementSize,
                                               const_cast<unsigned char*>(data), xfer_size);
                if (ret != 0) return ret;
            }
            // Runs for images without a matching alternate setting too; otherwise the next header
            // would be read from the middle of the skipped data.
            dfuse_memcpy(nullptr, &data, &rem, static_cast<int>(dwElementSize));
        }
    }
    if (rem != 0) dfu_warn("%d bytes leftover", static_cast<int>(rem));
    std::printf("Done parsing DfuSe file\n");
    return 0;
}

namespace {

void freeAllSegments(dfu_if* first) {
    for (dfu_if* d = first; d; d = d->nextIf) {
        free_segment_list(d->segments);
        d->segments = nullptr;
    }
}

}  // namespace

// Runs a complete download session: options, layouts, optional unprotect or mass erase, the file,
// then the return to idle and the optional leave. The segment lists exist only inside the try
// block and are freed on each way out. Without a file it only carries out the commands named in
// the options.
int dfuse_do_dnload(dfu_if* first, int xfer_size, dfu_file* file, const char* dfuse_options) {
    // Forgets the page from an earlier session, which may since have been written and needs
    // erasing again.
    last_erased_page = 1;
    if (dfuse_options) dfuse_parse_options(dfuse_options);
    int ret = 0;
    try {
        for (dfu_if* d = first; d; d = d->nextIf) {
            // Releases a list left from an earlier run before the pointer is overwritten.
            free_segment_list(d->segments);
            d->segments = parse_memory_layout(d->interfaceName);
            if (!d->segments)
                dfu_fatal("Failed to parse memory layout for alternate interface %i", d->altSetting);
            if (d->quirkBits & QUIRK_DFUSE_LAYOUT) fixup_dfuse_layout(d, &d->segments);
        }
        if (dfuse_unprotect) {
            if (!dfuse_force)
                dfu_fatal("The read unprotect command will erase the flash memoryand can only be "
                          "used with force\n");
            dfuse_special_command(first, 0, READ_UNPROTECT);
            std::printf("Device disconnects, erases flash and resets now\n");
            freeAllSegments(first);
            // Returns without the abort or leave steps below, since the device is resetting and
            // would not answer them.
            return 0;
        }
        if (dfuse_mass_erase) {
            if (!dfuse_force) dfu_fatal("The mass erase command can only be used with force");
            std::printf("Performing mass erase, this can take a moment\n");
            dfuse_special_command(first, 0, MASS_ERASE);
        }
        if (!file || !file->fileName) {
            std::printf("DfuSe command mode\n");
        } else if (dfuse_address_present) {
            if (file->bcdDFU == 0x011A) dfu_fatal("This is a DfuSe file, not meant for raw download");
            ret = dfuse_do_bin_dnload(first, xfer_size, file, dfuse_address);
        } else {
            if (file->bcdDFU != 0x011A) {
                dfu_warn("Only DfuSe file version 1.1a is supported");
                dfu_fatal("(for raw binary download, give a DfuSe address)");
            }
            ret = dfuse_do_dfuse_dnload(first, xfer_size, file);
        }
    } catch (...) {
        // Frees the lists on the error path too, then passes the exception on to the caller.
        freeAllSegments(first);
        throw;
    }
    freeAllSegments(first);
    if (dfuse_will_reset) {
        // With will-reset the abort to idle is left out, as the device may already be resetting.
        if (dfuse_leave) dfuse_do_leave(first);
        return ret;
    }
    dfu_abort_to_idle(first);
    if (dfuse_leave) dfuse_do_leave(first);
    return ret;
}

// Reads memory into fd, limited by the length option, or else by the end of the segment holding
// the address, or else by 0x4000 bytes. Returns 0, or the negative USB code if a transfer failed;
// in both cases the device is still aborted to idle and the leave request is sent if asked for.
int dfuse_do_upload(dfu_if* dif, int xfer_size, int fd, const char* dfuse_options) {
    if (xfer_size <= 0) dfu_fatal("Invalid transfer size %d", xfer_size);
    if (dfuse_options) dfuse_parse_options(dfuse_options);
    unsigned int upload_limit = dfuse_length;
    if (dfuse_address_present) {
        memsegment* mem = parse_memory_layout(dif->interfaceName);
        if (!mem) dfu_fatal("Failed to parse memory layout");
        if (dif->quirkBits & QUIRK_DFUSE_LAYOUT) fixup_dfuse_layout(dif, &mem);
        memsegment* seg = find_segment(mem, dfuse_address);
        if (!dfuse_force && (!seg || !(seg->memType & DFUSE_READABLE))) {
            free_segment_list(mem);
            dfu_fatal("Page at 0x%08x is not readable", dfuse_address);
        }
        if (!upload_limit) {
            if (seg) {
                // The end address is inclusive, hence the + 1: from 0x0800F000 in a segment ending
                // at 0x0800FFFF this gives 4096 bytes.
                upload_limit = seg->endAddress - dfuse_address + 1;
                std::printf("Limiting upload to end of memory segment, %i bytes\n", upload_limit);
            } else {
                upload_limit = 0x4000;
                std::printf("Limiting upload to %i bytes\n", upload_limit);
            }
        }
        free_segment_list(mem);
        dfuse_special_command(dif, dfuse_address, SET_ADDRESS);
        // SET_ADDRESS is a download and leaves the device in a download state; an upload has to
        // start from idle.
        dfu_abort_to_idle(dif);
    } else if (!upload_limit) {
        dfu_warn("Unbound upload not supported on DfuSe devices");
        upload_limit = 0x4000;
        std::printf("Limiting default upload to %i bytes\n", upload_limit);
    }
    unsigned char* buf = static_cast<unsigned char*>(dfu_malloc(static_cast<size_t>(xfer_size)));
    // Releases the buffer on each exit, including an exception thrown out of the loop.
    struct Free {
        unsigned char* p;
        ~Free() { std::free(p); }
    } guard{buf};
    unsigned long long total = 0;
    // Blocks 0 and 1 are not data in DfuSe. Block 2 reads at the address pointer and each later
    // block one transfer size further on.
    unsigned short transaction = 2;
    int ret = 0;
    dfu_progress_bar("Upload", 0, 1);
    for (;;) {
        int chunk = xfer_size;
        // Shortens the last request: a limit of 5000 with 2048-byte transfers asks for 2048, 2048
        // and 904 bytes.
        if (total + static_cast<unsigned>(chunk) > upload_limit)
            chunk = static_cast<int>(upload_limit - total);
        if (chunk <= 0) break;
        int rc = dfuse_upload(dif, chunk, buf, transaction++);
        if (rc < 0) {
            ret = rc;
            break;
        }
        if (rc > 0 && write(fd, buf, static_cast<size_t>(rc)) != rc)
            dfu_fatal("Could not write %d bytes to file %d", rc, fd);
        total += static_cast<unsigned>(rc);
        if (total > 0xFFFFFFFFULL) dfu_fatal("Received too many bytes");
        dfu_progress_bar("Upload", total, upload_limit);
        // A reply shorter than requested means the device has no more data.
        if (rc < chunk || total >= upload_limit) break;
    }
    dfu_abort_to_idle(dif);
    if (dfuse_leave) dfuse_do_leave(dif);
    return ret;
}
