// libFuzzer target: the JPEG marker scan and the header size reader (which
// walks JPEG markers the same way) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PdfJpeg.h"
#include "PictureHeader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scan reports every non-JPEG on standard output.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    PdfJpeg jpeg;
    jpeg.GetSize(size ? copy.get() : nullptr, static_cast<long>(size));
    long long width = 0, height = 0;
    zvimg::declaredPictureSize(size ? copy.get() : nullptr, size, width, height);
    return 0;
}
