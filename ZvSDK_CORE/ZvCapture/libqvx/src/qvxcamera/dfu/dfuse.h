/*
 * Declares the option globals, the segment list and the functions that send or fetch firmware.
 * dfuse_do_dnload and dfuse_do_upload are the entry points for a whole session; the other
 * functions are the steps they are built from.
 */
#pragma once
// The DfuSe 1.1a extension: memory layouts, special commands, element and
// DfuSe file download.
#include <cstdint>

struct dfu_if;
struct dfu_file;

// Bit flags that are combined in memsegment::memType.
enum { DFUSE_READABLE = 1, DFUSE_ERASABLE = 2, DFUSE_WRITEABLE = 4 };

// One run of equally sized pages in a device's memory map, linked in the order of the layout text.
// Nodes are heap-allocated and go back through free_segment_list.
struct memsegment {
    unsigned int startAddress = 0;
    unsigned int endAddress = 0;  // inclusive
    // In bytes; erase addresses are rounded down to it.
    int pageSize = 0;
    uint8_t memType = 0;
    memsegment* nextSegment = nullptr;
};

enum dfuse_command { SET_ADDRESS = 0, ERASE_PAGE = 1, MASS_ERASE = 2, READ_UNPROTECT = 3 };

extern unsigned int dfuse_address;
extern int dfuse_address_present;
extern unsigned int dfuse_length;
extern int dfuse_force;
extern int dfuse_leave;
extern int dfuse_unprotect;
extern int dfuse_mass_erase;
extern int dfuse_will_reset;
extern unsigned int last_erased_page;

memsegment* parse_memory_layout(const char* intf_desc);
memsegment* find_segment(memsegment* list, unsigned int address);
void free_segment_list(memsegment* list);
// Edits the segment in place and does not replace the list head.
void fixup_dfuse_layout(dfu_if* dif, memsegment** segments);

void dfuse_parse_options(const char* options);
int dfuse_download(dfu_if* dif, int length, unsigned char* data, unsigned short transaction);
int dfuse_upload(dfu_if* dif, int length, unsigned char* data, unsigned short transaction);
int dfuse_special_command(dfu_if* dif, unsigned int address, dfuse_command command);
int dfuse_dnload_chunk(dfu_if* dif, unsigned char* data, int size, int transaction);
void dfuse_do_leave(dfu_if* dif);
int dfuse_dnload_element(dfu_if* dif, unsigned int dwElementAddress, unsigned int dwElementSize,
                         unsigned char* data, int xfer_size);
int dfuse_do_bin_dnload(dfu_if* dif, int xfer_size, dfu_file* file, unsigned int start_address);
int dfuse_do_dfuse_dnload(dfu_if* first, int xfer_size, dfu_file* file);
int dfuse_do_dnload(dfu_if* first, int xfer_size, dfu_file* file, const char* dfuse_options);
int dfuse_do_upload(dfu_if* dif, int xfer_size, int fd, const char* dfuse_options);

void dfuse_memcpy(unsigned char* dst, const unsigned char** src, long long* rem, int size);
unsigned int quad2uint(const unsigned char* p);
