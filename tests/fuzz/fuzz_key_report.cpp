// libFuzzer target: input reports of the USB capture key, as a stream of
// reads (each one length byte, then that many bytes of the report).
#include <cstddef>
#include <cstdint>

#include "hidlib/key_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const size_t n = data[at++] % 65;  // a read gives at most 64 bytes
        const size_t take = n < size - at ? n : size - at;
        const zvkey::KeyReport r = zvkey::readModelAReport(data + at, static_cast<int>(take));
        // A press needs a count byte and a data byte that were both read.
        if (r == zvkey::KeyReport::Pressed && (take < 2 || data[at] < 1 || data[at] > take - 1 || data[at + 1] != 1))
            __builtin_trap();
        at += take;
    }
    return 0;
}
