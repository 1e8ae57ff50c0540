#include "JpegStream.h"

#include <algorithm>
#include <cstring>

namespace zvconvert {
namespace {

bool isRestart(unsigned char code) { return code >= 0xD0 && code <= 0xD7; }

// Start-of-frame codes: C0..CF but DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(unsigned char code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// The offset of the first FF at or after pos; n where there is none.
size_t nextFF(const unsigned char* d, size_t n, size_t pos) {
    const void* hit = pos < n ? std::memchr(d + pos, 0xFF, n - pos) : nullptr;
    return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - d) : n;
}

// The pieces [from, to) that stay before the frame, in order, and the offset
// of the frame's marker (its FF); 0 where the stream is kept as it is.
size_t frameAt(const unsigned char* d, size_t n, std::vector<std::pair<size_t, size_t>>& kept) {
    kept.clear();
    if (n < 3 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) return 0;
    kept.emplace_back(0, 2);
    size_t pos = 2;
    for (;;) {
        const size_t ff = nextFF(d, n, pos);
        size_t code = ff + 1;
        while (code < n && d[code] == 0xFF) ++code;
        if (ff == n || code >= n) return 0;
        const unsigned char marker = d[code];
        if (marker == 0x00 || marker == 0x01 || isRestart(marker)) {
            pos = code + 1;  // a marker without data between segments
            continue;
        }
        if (isFrame(marker)) return code - 1;
        // A scan or the end before any frame cannot be made plain.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || n - code < 3) return 0;
        const size_t length = std::max<size_t>(2, (static_cast<size_t>(d[code + 1]) << 8) | d[code + 2]);
        if (length > n - code - 1) return 0;
        kept.emplace_back(code - 1, code + 1 + length);
        pos = code + 1 + length;
    }
}

}  // namespace

bool plainBeforeFrame(const unsigned char* data, size_t n, std::vector<unsigned char>& plain) {
    plain.clear();
    if (!data || n == 0) return false;
    std::vector<std::pair<size_t, size_t>> kept;
    const size_t frame = frameAt(data, n, kept);
    if (frame == 0) return false;
    size_t before = 0;
    for (const auto& k : kept) before += k.second - k.first;
    if (before == frame) return false;  // nothing between the segments
    plain.reserve(before + (n - frame));
    for (const auto& k : kept) plain.insert(plain.end(), data + k.first, data + k.second);
    plain.insert(plain.end(), data + frame, data + n);
    return true;
}

}  // namespace zvconvert
