#include "JpegStream.h"

#include <algorithm>
#include <cstring>

namespace zvconvert {
namespace {

bool isRestart(unsigned char code) { return code >= 0xD0 && code <= 0xD7; }

// The offset of the first FF at or after pos; n where there is none.
size_t nextFF(const unsigned char* d, size_t n, size_t pos) {
    const void* hit = pos < n ? std::memchr(d + pos, 0xFF, n - pos) : nullptr;
    return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - d) : n;
}

// The offset of the first byte after the FF at pos and the fill bytes
// after it: the marker code; n where the data end first.
size_t codeAfter(const unsigned char* d, size_t n, size_t pos) {
    size_t at = pos + 1;
    while (at < n && d[at] == 0xFF) ++at;
    return at;
}

// Calls keep(from, to) for each piece of the stream that stays, in order.
template <typename Keep>
void walkKept(const unsigned char* d, size_t n, Keep&& keep) {
    // The decoders take for a JPEG only data that start with FF D8 FF.
    if (n < 3 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) {
        keep(0, n);
        return;
    }
    keep(0, 2);
    size_t pos = 2;
    bool inScan = false;
    while (pos < n) {
        const size_t ff = nextFF(d, n, pos);
        if (ff == n) {
            keep(pos, n);  // entropy-coded data, or stray bytes no marker follows
            return;
        }
        const size_t code = codeAfter(d, n, ff);
        if (code == n) {
            keep(pos, n);
            return;
        }
        const unsigned char marker = d[code];
        if (inScan) {
            keep(pos, ff);  // the entropy-coded data
            if (marker == 0x00 || isRestart(marker)) {
                keep(ff, ff + 1);
                keep(code, code + 1);
                pos = code + 1;
                continue;
            }
            inScan = false;  // any other marker ends the scan
        }
        // Between segments: bytes before the FF and the fill bytes are
        // dropped, and so are markers without data.
        if (marker == 0x00 || marker == 0x01 || isRestart(marker)) {
            pos = code + 1;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9) {
            keep(code - 1, code + 1);
            if (marker == 0xD9) return;
            pos = code + 1;
            continue;
        }
        if (n - code < 3) {
            keep(code - 1, n);
            return;
        }
        const size_t length = std::max<size_t>(2, (static_cast<size_t>(d[code + 1]) << 8) | d[code + 2]);
        if (length > n - code - 1) {
            keep(code - 1, n);
            return;
        }
        keep(code - 1, code + 1 + length);
        pos = code + 1 + length;
        inScan = marker == 0xDA;
    }
}

}  // namespace

bool cleanJpegStream(const unsigned char* data, size_t n, std::vector<unsigned char>& clean) {
    clean.clear();
    if (!data || n == 0) return false;
    size_t kept = 0;
    walkKept(data, n, [&](size_t from, size_t to) { kept += to - from; });
    if (kept == n) return false;
    clean.reserve(kept);
    walkKept(data, n, [&](size_t from, size_t to) { clean.insert(clean.end(), data + from, data + to); });
    return true;
}

}  // namespace zvconvert
