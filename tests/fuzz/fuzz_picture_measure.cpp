// libFuzzer target: the header measured in bounded reads against the
// header reader on the whole file. Each input is measured as a file under
// several bounds, from reads of a few bytes to the usual ones; a size the
// measurement gives must be the whole file's (or the whole file refused for
// a cost beyond its header), a refusal must be one of the whole file too,
// and the format must be the same.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Helper/zv_readfile.h"
#include "PictureHeader.h"
#include "PictureMeasure.h"

namespace {

// One memory file for every input, rewritten each time.
const zvutil::InputFile& file() {
    static zvutil::InputFile* in = [] {
        auto* f = new zvutil::InputFile;
        const int fd = memfd_create("zv-measure", MFD_CLOEXEC);
        if (fd < 0 || !f->adopt(fd)) std::abort();
        return f;
    }();
    return *in;
}

bool put(const uint8_t* data, size_t size) {
    const int fd = file().fd();
    if (ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

zvpic::MeasureLimits limits(size_t prefix, size_t reads, size_t readSize, size_t readBytes) {
    zvpic::MeasureLimits l;
    l.prefix = prefix;
    l.longPrefix = prefix * 16;
    l.reads = reads;
    l.readSize = readSize;
    l.readBytes = readBytes;
    l.tiffPages = 8;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!data || size == 0 || !put(data, size)) return 0;
    long long w = 0, h = 0;
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    const zvimg::DeclaredSize whole = zvimg::declaredPictureSize(data, size, w, h, &format);
    // First reads from the shortest (the bytes that tell the format) up, by
    // steps of about a fifth, with few and short further reads; then the
    // usual bounds.
    static const std::vector<zvpic::MeasureLimits> kLimits = [] {
        std::vector<zvpic::MeasureLimits> all;
        for (size_t prefix = 256; prefix <= 4096; prefix = prefix * 6 / 5)
            all.push_back(limits(prefix, prefix / 8 + 2, prefix / 4 + 1, prefix * 4));
        all.push_back(zvpic::MeasureLimits());
        return all;
    }();
    for (const zvpic::MeasureLimits& l : kLimits) {
        const zvpic::HeaderMeasure m = zvpic::measureHeader(file(), l);
        if (m.fileBytes != static_cast<long long>(size) || m.format != format) __builtin_trap();
        if (m.declared == zvimg::DeclaredSize::Known &&
            !(whole == zvimg::DeclaredSize::Refused || (whole == zvimg::DeclaredSize::Known && w == m.width && h == m.height)))
            __builtin_trap();  // a size the whole file does not declare
        if (m.declared == zvimg::DeclaredSize::Refused && whole != zvimg::DeclaredSize::Refused)
            __builtin_trap();  // a refusal the whole file does not make
        if (m.declared == zvimg::DeclaredSize::Known && m.usableBytes < (16ll << 20)) __builtin_trap();
        if (size <= std::max<size_t>(l.prefix, 256) && (m.declared != whole || m.whole.size() != size))
            __builtin_trap();  // the file read whole in its first read
    }
    return 0;
}
