/*
 * Reads, checks and writes firmware files made of an optional vendor prefix, the payload and an
 * optional DFU suffix. dfu_load_file fills fileData from a file or standard input and hands it to
 * dfu_parse_file, which reads the suffix at the end first and then lets probe_prefix look at the
 * start, as the prefix check needs the suffix size. dfu_store_file goes the other way: it leaves
 * out the old prefix and suffix by their recorded sizes and writes new ones around the payload,
 * carrying one running CRC through the writes. The code counts on dfu_fatal not returning.
 */
#include "dfu_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Helper/zv_readfile.h"
#include "Helper/zv_safewrite.h"
#include "dfu.h"
#include "dfuse.h"

namespace {

// Builds the reflected CRC-32 table on the first call and returns entry i. There is no range
// check: i must be 0 to 255, which crc32_byte ensures with its mask.
uint32_t crcTable(int i) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // The polynomial is folded in when the bit shifted out is 1: n = 128 reaches 1 after
            // seven shifts, so its entry is the polynomial itself.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    return table[i];
}

// Shortest suffix accepted. The fixed fields are read from the last 16 bytes of the file, whatever
// length the suffix states.
constexpr int kSuffixLength = 16;
// Upper bound for a single read or write request. It fits an int, the size type of
// dfu_file_write_crc.
constexpr long long kMaxRead = 0x7FFFF000LL;

// The length of standard input is not known beforehand, so the buffer grows as data arrives. It
// comes from realloc because dfu_free_file releases it with free.
void readStdin(dfu_file& file) {
    size_t cap = 0;
    size_t len = 0;
    unsigned char* data = nullptr;
    for (;;) {
        // Keeps 65536 bytes free for the next read. One step is enough because len never exceeds
        // cap: after a first read of 100 bytes, 65636 is more than 65536 and cap becomes 131072.
        if (len + 65536 > cap) {
            size_t ncap = cap + 65536;
            // Kept in a separate pointer: on failure realloc leaves the old block allocated, and
            // it must still be freed.
            unsigned char* n = static_cast<unsigned char*>(std::realloc(data, ncap));
            if (!n) {
                std::free(data);
                dfu_fatal("Could not allocate firmware buffer");
            }
            data = n;
            cap = ncap;
        }
        ssize_t r = read(STDIN_FILENO, data + len, 65536);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        len += static_cast<size_t>(r);
        // Tested after each chunk, so an endless stream is stopped at most one chunk past the
        // limit.
        if (static_cast<long long>(len) > kMaxFirmwareBytes) {
            std::free(data);
            dfu_fatal("File size is too big");
        }
    }
    file.fileData = data;
    file.totalSize = static_cast<long long>(len);
}

// Only a regular file, opened without waiting (a FIFO or a device is not
// one), of at most kMaxFirmwareBytes.
void readFile(dfu_file& file) {
    zvutil::InputFile in;
    if (!in.open(file.fileName)) dfu_fatal("Could not open file %s for reading", file.fileName);
    const long long size = in.size();
    if (size < 0 || size > kMaxFirmwareBytes) dfu_fatal("File size is too big");
    unsigned char* data = static_cast<unsigned char*>(dfu_malloc(static_cast<size_t>(size)));
    long long got = 0;
    // A read may deliver less than asked for, so the loop continues at offset got. A file that
    // became shorter since its size was taken ends the loop early and is rejected below.
    while (got < size) {
        long long want = size - got;
        if (want > kMaxRead) want = kMaxRead;
        const long long r = in.readAt(data + got, static_cast<size_t>(want), got);
        if (r <= 0) break;
        got += r;
    }
    if (got != size) {
        std::free(data);
        dfu_fatal("Could only read %lld of %lld bytes from %s", got, size, file.fileName);
    }
    file.fileData = data;
    file.totalSize = size;
}

}  // namespace

// Advances a running CRC by one byte. Callers start with 0xFFFFFFFF and use the final value
// without inverting it, when checking as well as when storing.
uint32_t crc32_byte(uint32_t crc, uint8_t byte) {
    return crcTable(static_cast<int>((crc ^ byte) & 0xFF)) ^ (crc >> 8);
}

// Can be called repeatedly, since free accepts null. The recorded prefix and suffix sizes are left
// alone; dfu_parse_file resets them.
void dfu_free_file(dfu_file& file) {
    std::free(file.fileData);
    file.fileData = nullptr;
    file.totalSize = 0;
}

// Records the type and size of a known prefix. suffixSize must already be set and prefixSize must
// be 0 on entry, because it is left as it is when nothing matches. Returns 0 also when there is no
// prefix, so callers must look at prefixSize too.
int probe_prefix(dfu_file& file) {
    const unsigned char* p = file.fileData;
    if (file.totalSize < 8) return 1;
    if (p[0] == 0x01 && p[1] == 0x00) {
        uint32_t len = quad2uint(p + 4);
        // Two leading bytes are a weak signature, so the stored length must agree as well: a
        // 1024-byte file with a 16-byte suffix needs 1000 here.
        if (static_cast<long long>(len) != file.totalSize - 8 - file.suffixSize) return 1;
        file.prefixType = PREFIX_TYPE_STELLARIS;
        file.prefixSize = 8;
        // The address is stored in units of 1024 bytes: p[2] = 8 and p[3] = 0 give 0x2000.
        file.prefixAddress = static_cast<uint32_t>((p[2] | (p[3] << 8)) * 1024u);
    } else if ((p[0] & 0x3F) == 0x1A && (p[1] & 0x3F) == 0x3F) {
        // Only the low six bits of both bytes were compared, so 0x5A 0x3F is accepted like 0x1A
        // 0x3F.
        file.prefixType = PREFIX_TYPE_LPC;
        file.prefixSize = 16;
    }
    // The first check only ensures 8 bytes, while the LPC prefix takes 16. The sizes stay set on
    // this return and dfu_parse_file clears them.
    if (file.prefixSize + file.suffixSize > file.totalSize) return 1;
    return 0;
}

// A missing or damaged suffix becomes a reason text whose weight depends on check_suffix: fatal
// when required, a warning when optional, silent when forbidden. A suffix that passes the CRC but
// states an impossible length is fatal in each mode.
void dfu_parse_file(dfu_file& file, suffix_req check_suffix, prefix_req check_prefix) {
    file.prefixSize = 0;
    file.suffixSize = 0;
    file.prefixAddress = 0;
    file.prefixType = PREFIX_TYPE_NONE;
    file.dwCRC = 0;
    file.bcdDFU = 0;
    file.idVendor = file.idProduct = file.bcdDevice = 0xFFFF;

    const char* reason = nullptr;
    const unsigned char* data = file.fileData;
    if (file.totalSize < kSuffixLength) {
        reason = "File too short for DFU suffix";
    } else {
        const unsigned char* s = data + file.totalSize - kSuffixLength;
        // The signature is stored backwards, as U, F, D at offsets 8 to 10.
        if (s[10] != 'D' || s[9] != 'F' || s[8] != 'U') {
            reason = "Invalid DFU suffix signature";
        } else {
            uint32_t crc = 0xFFFFFFFFu;
            // The CRC covers everything before its own four bytes at the end, prefix and payload
            // included.
            for (long long i = 0; i < file.totalSize - 4; ++i) crc = crc32_byte(crc, data[i]);
            file.dwCRC = quad2uint(s + 12);
            if (file.dwCRC != crc) {
                reason = "DFU suffix CRC does not match";
            } else {
                file.bcdDevice = static_cast<uint16_t>(s[0] | (s[1] << 8));
                file.idProduct = static_cast<uint16_t>(s[2] | (s[3] << 8));
                file.idVendor = static_cast<uint16_t>(s[4] | (s[5] << 8));
                file.bcdDFU = static_cast<uint16_t>(s[6] | (s[7] << 8));
                file.suffixSize = s[11];
                if (file.suffixSize < kSuffixLength)
                    dfu_fatal("Unsupported DFU suffix length %d", file.suffixSize);
                if (file.suffixSize > file.totalSize)
                    dfu_fatal("Invalid DFU suffix length %d", file.suffixSize);
            }
        }
    }
    if (!reason) {
        if (check_suffix == SUFFIX_FORBIDDEN)
            dfu_fatal("Please remove existing DFU suffix before adding a new one.\n");
    } else if (check_suffix == SUFFIX_REQUIRED) {
        dfu_warn("%s", reason);
        dfu_fatal("Valid DFU suffix needed");
    } else if (check_suffix == SUFFIX_OPTIONAL) {
        dfu_warn("Warning: %s", reason);
        dfu_warn("A valid DFU suffix will be required in a future release");
    }

    // Must follow the suffix check, since the Stellaris length test subtracts suffixSize.
    int bad = probe_prefix(file);
    if (check_prefix == PREFIX_REQUIRED && (bad || file.prefixSize == 0))
        dfu_fatal("Valid DFU prefix needed");
    if (check_prefix == PREFIX_FORBIDDEN && file.prefixSize != 0)
        dfu_fatal("A prefix already exists, please delete it first");
    // A prefix that does not fit beside the suffix is not one.
    if (bad && file.prefixSize + file.suffixSize > file.totalSize) {
        file.prefixSize = 0;
        file.prefixType = PREFIX_TYPE_NONE;
    }
}

// A dfu_file can be loaded again: old data is freed first, so fileData must be null or a malloc
// block. If parsing throws, the new data is freed as well before the exception goes on.
void dfu_load_file(dfu_file& file, suffix_req check_suffix, prefix_req check_prefix) {
    dfu_free_file(file);
    file.bcdDFU = 0;
    file.idVendor = file.idProduct = file.bcdDevice = 0xFFFF;
    if (!file.fileName) dfu_fatal("No file name given");
    if (std::strcmp(file.fileName, "-") == 0) {
        readStdin(file);
        // Piped data without a valid suffix gets a warning instead of a failure.
        if (check_suffix == SUFFIX_REQUIRED) check_suffix = SUFFIX_OPTIONAL;
    } else {
        readFile(file);
    }
    try {
        dfu_parse_file(file, check_suffix, check_prefix);
    } catch (...) {
        dfu_free_file(file);
        throw;
    }
}

// Writes the whole buffer, going on after short writes and EINTR, and returns the CRC extended by
// it, ready to be passed to the next call.
uint32_t dfu_file_write_crc(int fd, uint32_t crc, const void* buf, int size) {
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    int done = 0;
    while (done < size) {
        ssize_t w = write(fd, p + done, static_cast<size_t>(size - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) dfu_fatal("Could not write %d bytes to file %d", size, fd);
        done += static_cast<int>(w);
    }
    for (int i = 0; i < size; ++i) crc = crc32_byte(crc, p[i]);
    return crc;
}

int dfu_store_file(dfu_file& file, int write_suffix, int write_prefix) {
    // Written next to the target and renamed over it when complete, so a
    // failed write never leaves a half file under the real name.
    zvutil::FileReplacement out;
    if (!out.begin(file.fileName)) dfu_fatal("Could not open file %s for writing", file.fileName);
    const int fd = out.fd();
    try {
        uint32_t crc = 0xFFFFFFFFu;
        long long payload = file.totalSize - file.prefixSize - file.suffixSize;
        if (payload < 0) dfu_fatal("Invalid file layout");
        if (write_prefix) {
            unsigned char pre[16] = {};
            int n = 0;
            if (file.prefixType == PREFIX_TYPE_STELLARIS) {
                uint32_t addr = file.prefixAddress / 1024;
                pre[0] = 0x01;
                pre[1] = 0x00;
                pre[2] = static_cast<unsigned char>(addr);
                pre[3] = static_cast<unsigned char>(addr >> 8);
                uint32_t len = static_cast<uint32_t>(payload);
                for (int i = 0; i < 4; ++i) pre[4 + i] = static_cast<unsigned char>(len >> (8 * i));
                n = 8;
            } else if (file.prefixType == PREFIX_TYPE_LPC) {
                // Size in 512-byte blocks without the suffix, rounded up: 1016 bytes give (1016 +
                // 511) / 512 = 2.
                long long blocks = (file.totalSize - file.suffixSize + 511) / 512;
                pre[0] = 0x1A;
                pre[1] = 0x3F;
                pre[2] = static_cast<unsigned char>(blocks);
                pre[3] = static_cast<unsigned char>(blocks >> 8);
                std::memset(pre + 12, 0xFF, 4);
                n = 16;
            }
            if (n) crc = dfu_file_write_crc(fd, crc, pre, n);
        }
        const unsigned char* p = file.fileData + file.prefixSize;
        for (long long done = 0; done < payload;) {
            int n = static_cast<int>(payload - done > kMaxRead ? kMaxRead : payload - done);
            crc = dfu_file_write_crc(fd, crc, p + done, n);
            done += n;
        }
        if (write_suffix) {
            unsigned char s[16];
            s[0] = static_cast<unsigned char>(file.bcdDevice);
            s[1] = static_cast<unsigned char>(file.bcdDevice >> 8);
            s[2] = static_cast<unsigned char>(file.idProduct);
            s[3] = static_cast<unsigned char>(file.idProduct >> 8);
            s[4] = static_cast<unsigned char>(file.idVendor);
            s[5] = static_cast<unsigned char>(file.idVendor >> 8);
            s[6] = static_cast<unsigned char>(file.bcdDFU);
            s[7] = static_cast<unsigned char>(file.bcdDFU >> 8);
            s[8] = 'U';
            s[9] = 'F';
            s[10] = 'D';
            s[11] = 16;
            // The first 12 bytes still enter the CRC, which then fills the last four, low byte
            // first. This is the range dfu_parse_file checks.
            crc = dfu_file_write_crc(fd, crc, s, 12);
            for (int i = 0; i < 4; ++i) s[12 + i] = static_cast<unsigned char>(crc >> (8 * i));
            dfu_file_write_crc(fd, crc, s + 12, 4);
        }
        if (!out.commit()) dfu_fatal("Could not write file %s", file.fileName);
    } catch (...) {
        out.discard();
        throw;
    }
    return 0;
}

void show_suffix_and_prefix(const dfu_file& file) {
    if (file.prefixSize == 8) {
        std::printf("The file %s contains a TI Stellaris DFU prefix with the following properties:\n",
                    file.fileName);
        std::printf("Address:\t0x%08x\n", file.prefixAddress);
    } else if (file.prefixSize == 16) {
        const unsigned char* d = file.fileData;
        std::printf("The file %s contains a NXP unencrypted LPC DFU prefix with the following "
                    "properties:\n",
                    file.fileName);
        // Bytes 2 and 3 count 512-byte blocks, halved here to kiB: 2 blocks print as 1.
        std::printf("Size:\t%5d kiB\n", (d[2] >> 1) | (d[3] << 7));
    } else if (file.prefixSize != 0) {
        std::printf("The file %s contains an unknown prefix\n", file.fileName);
    }
    if (file.suffixSize > 0) {
        std::printf("The file %s contains a DFU suffix with the following properties:\n",
                    file.fileName);
        std::printf("BCD device:\t0x%04X\n", file.bcdDevice);
        std::printf("Product ID:\t0x%04X\n", file.idProduct);
        std::printf("Vendor ID:\t0x%04X\n", file.idVendor);
        std::printf("BCD DFU:\t0x%04X\n", file.bcdDFU);
        std::printf("Length:\t\t%i\n", file.suffixSize);
        std::printf("CRC:\t\t0x%08X\n", file.dwCRC);
    }
}
