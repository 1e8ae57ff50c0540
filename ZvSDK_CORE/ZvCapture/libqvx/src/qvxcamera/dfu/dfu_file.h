#pragma once
// Firmware files: payload with optional vendor prefix and DFU suffix.
#include <cstddef>
#include <cstdint>

enum suffix_req { SUFFIX_FORBIDDEN = 0, SUFFIX_REQUIRED = 1, SUFFIX_OPTIONAL = 2 };
enum prefix_req { PREFIX_FORBIDDEN = 0, PREFIX_REQUIRED = 1, PREFIX_OPTIONAL = 2 };
enum prefix_type { PREFIX_TYPE_NONE = 0, PREFIX_TYPE_STELLARIS = 1, PREFIX_TYPE_LPC = 2 };

struct dfu_file {
    const char* fileName = nullptr;
    unsigned char* fileData = nullptr;  // malloc'ed; freed by dfu_free_file
    long long totalSize = 0;
    int prefixSize = 0;
    int suffixSize = 0;
    uint32_t prefixAddress = 0;
    int prefixType = PREFIX_TYPE_NONE;
    uint32_t dwCRC = 0;
    uint16_t bcdDFU = 0;
    uint16_t idVendor = 0xFFFF;
    uint16_t idProduct = 0xFFFF;
    uint16_t bcdDevice = 0xFFFF;
};

// Largest firmware file read: the flash of the cameras updated is 4 MiB; a
// file may carry a prefix, a suffix and, as a DfuSe file, several images.
constexpr long long kMaxFirmwareBytes = 16LL << 20;

uint32_t crc32_byte(uint32_t crc, uint8_t byte);
// Reads fileName ("-" is standard input) and checks suffix and prefix. Only
// a regular file is read, opened without waiting, and only up to
// kMaxFirmwareBytes (fatal otherwise).
void dfu_load_file(dfu_file& file, suffix_req check_suffix, prefix_req check_prefix);
// The suffix and prefix checks of dfu_load_file on data already in fileData.
void dfu_parse_file(dfu_file& file, suffix_req check_suffix, prefix_req check_prefix);
void dfu_free_file(dfu_file& file);
int probe_prefix(dfu_file& file);
int dfu_store_file(dfu_file& file, int write_suffix, int write_prefix);
uint32_t dfu_file_write_crc(int fd, uint32_t crc, const void* buf, int size);
void show_suffix_and_prefix(const dfu_file& file);
