#pragma once
// TIFF and BigTIFF headers over any source of bytes (HeaderBytes.h): the
// size of the first picture as the decoders read it, and the chain of
// directories that holds the further pages.
#include <cstddef>
#include <cstdint>

#include "HeaderBytes.h"

namespace zvimg {

// How the directories of a TIFF file are laid out.
struct TiffLayout {
    bool little = true;  // byte order
    bool big = false;    // BigTIFF
    size_t countSize() const { return big ? 8 : 2; }
    size_t entrySize() const { return big ? 20 : 12; }
    size_t valueAt() const { return big ? 12 : 8; }
    size_t offsetSize() const { return big ? 8 : 4; }
    // The unsigned integer of bytes (1, 2, 4 or 8) bytes at p.
    uint64_t get(const unsigned char* p, size_t bytes) const {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[little ? bytes - 1 - i : i];
        return v;
    }
    // Writes v as such an integer at p.
    void put(unsigned char* p, size_t bytes, uint64_t v) const {
        for (size_t i = 0; i < bytes; ++i) p[little ? i : bytes - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

// The bytes a value of a TIFF field type takes; 0 for a type the decoders
// do not know (they pass over its entry).
inline size_t tiffTypeBytes(uint64_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;           // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                           // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4;         // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
        default: return 0;
    }
}

// One directory, its entries at hand.
struct TiffDirectory {
    uint64_t at = 0;     // offset of its count
    uint64_t count = 0;  // of entries
    const unsigned char* entries = nullptr;
};

// The layout and the offset of the first directory; false for a header cut
// short. The data hold at least the four bytes that name the format.
template <typename Bytes>
bool tiffHeader(Bytes& src, TiffLayout& layout, uint64_t& first) {
    const unsigned char* d = src.bytes(0, 4);
    if (!d) return false;
    layout.little = d[0] == 'I';
    layout.big = layout.get(d + 2, 2) == 43;
    if (src.size() < (layout.big ? 16u : 8u)) return false;
    d = src.bytes(0, layout.big ? 16 : 8);
    if (!d) return false;
    first = layout.big ? layout.get(d + 8, 8) : layout.get(d + 4, 4);
    return true;
}

// The directory at offset at: false where its count or its entries run
// past the data.
template <typename Bytes>
bool tiffDirectory(Bytes& src, const TiffLayout& layout, uint64_t at, TiffDirectory& dir) {
    const size_t n = src.size();
    if (at > n || n - at < layout.countSize()) return false;
    const unsigned char* c = src.bytes(static_cast<size_t>(at), layout.countSize());
    if (!c) return false;
    const uint64_t count = layout.get(c, layout.countSize());
    if (count > (n - at - layout.countSize()) / layout.entrySize()) return false;
    dir.at = at;
    dir.count = count;
    dir.entries = nullptr;
    if (count == 0) return true;
    dir.entries = src.bytes(static_cast<size_t>(at) + layout.countSize(), static_cast<size_t>(count) * layout.entrySize());
    return dir.entries != nullptr;
}

// The offset of the directory after dir (0: none); false where it runs
// past the data.
template <typename Bytes>
bool tiffNextDirectory(Bytes& src, const TiffLayout& layout, const TiffDirectory& dir, uint64_t& next) {
    const uint64_t at = dir.at + layout.countSize() + dir.count * layout.entrySize();
    const size_t n = src.size();
    if (at > n || n - at < layout.offsetSize()) return false;
    const unsigned char* p = src.bytes(static_cast<size_t>(at), layout.offsetSize());
    if (!p) return false;
    next = layout.get(p, layout.offsetSize());
    return true;
}

// The value of the entry e, read as the decoder reads a size: one value of
// any integer type, signed or not, of up to 32 bits, held in the entry or
// where it points. Known with v set; Refused for a negative one, a larger
// one and any other type or count; Incomplete where the source cannot give
// the bytes it points to.
template <typename Bytes>
DeclaredSize tiffValue(Bytes& src, const TiffLayout& layout, const unsigned char* e, long long& v) {
    const uint64_t type = layout.get(e + 2, 2);
    const uint64_t number = layout.get(e + 4, layout.big ? 8 : 4);
    size_t bytes = 0;
    bool isSigned = false;
    switch (type) {
        case 1: bytes = 1; break;                    // BYTE
        case 6: bytes = 1; isSigned = true; break;   // SBYTE
        case 3: bytes = 2; break;                    // SHORT
        case 8: bytes = 2; isSigned = true; break;   // SSHORT
        case 4: bytes = 4; break;                    // LONG
        case 9: bytes = 4; isSigned = true; break;   // SLONG
        case 16: bytes = 8; break;                   // LONG8
        case 17: bytes = 8; isSigned = true; break;  // SLONG8
        default: return DeclaredSize::Refused;
    }
    if (number != 1) return DeclaredSize::Refused;
    const unsigned char* at = e + layout.valueAt();
    if (bytes > layout.offsetSize()) {  // not held in the entry
        const uint64_t offset = layout.get(e + layout.valueAt(), layout.offsetSize());
        const size_t n = src.size();
        if (offset > n || n - offset < bytes) return DeclaredSize::Refused;
        at = src.bytes(static_cast<size_t>(offset), bytes);
        if (!at) return DeclaredSize::Incomplete;
    }
    const uint64_t value = layout.get(at, bytes);
    if (isSigned && (value >> (8 * bytes - 1)) != 0) return DeclaredSize::Refused;  // negative
    if (value > 0xFFFFFFFFu) return DeclaredSize::Refused;
    v = static_cast<long long>(value);
    return DeclaredSize::Known;
}

// The first picture of a TIFF file: its width and height, with its tile
// size and samples a pixel read as well. The decoder reads each as
// tiffValue does; of a repeated tag the first in the file counts, as for
// the decoders. Refused besides: more than four samples a pixel, and a
// tile of more than a megapixel and four times the picture.
template <typename Bytes>
DeclaredSize tiffFirstPicture(Bytes& src, long long& w, long long& h) {
    TiffLayout layout;
    uint64_t ifd = 0;
    TiffDirectory dir;
    if (!tiffHeader(src, layout, ifd) || !tiffDirectory(src, layout, ifd, dir)) return DeclaredSize::Incomplete;
    // Picture width and height, tile width and height, samples a pixel.
    constexpr int kRead = 5;
    static const uint64_t kTags[kRead] = {256, 257, 322, 323, 277};
    long long values[kRead] = {-1, -1, -1, -1, -1};
    for (uint64_t i = 0; i < dir.count; ++i) {
        const unsigned char* e = dir.entries + i * layout.entrySize();
        const uint64_t tag = layout.get(e, 2);
        int which = 0;
        while (which < kRead && kTags[which] != tag) ++which;
        if (which == kRead) continue;
        if (values[which] >= 0) continue;  // repeated: the first in the file counts, as for the decoders
        long long v = 0;
        const DeclaredSize read = tiffValue(src, layout, e, v);
        if (read != DeclaredSize::Known) return read;
        values[which] = v;
    }
    const long long width = values[0], height = values[1], tileWidth = values[2], tileHeight = values[3];
    if (width < 0 || height < 0) return DeclaredSize::Incomplete;
    // A reader holds every sample of a pixel: more than four (colour and
    // alpha, or CMYK) make a picture cost far more than its pixels.
    if (values[4] > 4) return DeclaredSize::Refused;
    // The decoder allocates one whole tile, however small the picture: a
    // tile of more than a megapixel and four times the picture is refused.
    if (tileWidth > 0 && tileHeight > 0) {
        const double tile = double(tileWidth) * double(tileHeight);
        if (tile > double(1 << 20) && tile > 4 * double(width) * double(height)) return DeclaredSize::Refused;
    }
    return known(width, height, w, h);
}

}  // namespace zvimg
