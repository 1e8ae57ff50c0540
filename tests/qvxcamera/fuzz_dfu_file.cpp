// libFuzzer target: the firmware file checks, the DfuSe file walk (with no
// matching interface, so nothing is sent) and the memory-layout parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dfu/dfu.h"
#include "dfu/dfu_file.h"
#include "dfu/dfuse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dfu_file f;
    f.fileName = "fuzz";
    f.fileData = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(f.fileData, data, size);
    f.totalSize = static_cast<long long>(size);
    try {
        dfu_parse_file(f, SUFFIX_OPTIONAL, PREFIX_OPTIONAL);
        dfuse_do_dfuse_dnload(nullptr, 1024, &f);
    } catch (const DfuFatal&) {
    }
    dfu_free_file(f);

    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        memsegment* list = parse_memory_layout(text.c_str());
        if (list) find_segment(list, 0x08000000);
        free_segment_list(list);
    } catch (const DfuFatal&) {
    }
    return 0;
}
