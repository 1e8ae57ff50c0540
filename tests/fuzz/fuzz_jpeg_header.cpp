// libFuzzer target: the JPEG marker scan that reads a JPEG's size and
// density for its PDF page, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PdfJpeg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scan reports every non-JPEG on standard output.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    PdfJpeg jpeg;
    jpeg.GetSize(size ? copy.get() : nullptr, static_cast<long>(size));
    return 0;
}
