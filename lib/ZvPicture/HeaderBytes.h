#pragma once
// The bytes a header reader walks over: a whole file in memory
// (BufferBytes), or a file read in bounded pieces at the offsets the
// reader asks for (PictureMeasure.cpp). A reader over them checks every
// offset against size() first, and then asks for the bytes there; a source
// that cannot give them (one whose reads are used up) gives none, and the
// reader ends as it would at the end of the data.
//
// A source has:
//   size_t size() const;                 the length of the data
//   const unsigned char* bytes(at, len); the len bytes at at, or nullptr
//                                        where they do not lie inside or
//                                        cannot be had
//   const unsigned char* run(at, len&);  bytes from at on, len of them (at
//                                        least one), or nullptr at or past
//                                        the end or where none can be had
// Pointers it gave stay valid as long as the source (of the copy being
// made of a file, PictureCopy.h, until its next call only).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "PictureHeader.h"

namespace zvimg {

// Integers as picture files store them: big-endian (be) or little-endian
// (le), of 16, 32 or 64 bits, at p.
inline uint32_t be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }
inline uint64_t be64(const unsigned char* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
inline uint32_t le16(const unsigned char* p) { return (uint32_t(p[1]) << 8) | p[0]; }
inline uint32_t le32(const unsigned char* p) { return (le16(p + 2) << 16) | le16(p); }

class BufferBytes {
public:
    BufferBytes(const unsigned char* data, size_t n) : m_data(data), m_n(n) {}

    size_t size() const { return m_n; }
    const unsigned char* bytes(size_t at, size_t len) const {
        return at <= m_n && len <= m_n - at ? m_data + at : nullptr;
    }
    const unsigned char* run(size_t at, size_t& len) const {
        len = at < m_n ? m_n - at : 0;
        return len ? m_data + at : nullptr;
    }

private:
    const unsigned char* m_data;
    size_t m_n;
};

// GIF: the sub-blocks from pos on (a size byte, then that many bytes), up
// to an empty one: the bytes they hold, counted no further than the block
// that takes them past limit. pos ends past the empty block, or at the end
// of the data where they run on (or the source gives no more). Each size
// byte and the bytes of its block that lie inside the data go, as they are
// passed, to keep(at, len).
template <typename Src, typename Keep>
unsigned long long gifSubBlocks(Src& src, size_t& pos, unsigned long long limit, Keep&& keep) {
    const size_t n = src.size();
    unsigned long long bytes = 0;
    for (;;) {
        const unsigned char* b = pos < n ? src.bytes(pos, 1) : nullptr;
        if (!b) {
            pos = n;
            return bytes;
        }
        const unsigned char size = *b;
        keep(pos, size_t(1));
        ++pos;
        if (size == 0) return bytes;
        keep(pos, std::min<size_t>(size, n - pos));
        bytes += size;
        pos += size;
        if (bytes > limit) return bytes;
    }
}

template <typename Src>
unsigned long long gifSubBlocks(Src& src, size_t& pos, unsigned long long limit) {
    return gifSubBlocks(src, pos, limit, [](size_t, size_t) {});
}

// A size of no pixels (a side of 0 or less) is refused: the decoders
// refuse it too, and no limit holds it.
inline DeclaredSize known(long long w, long long h, long long& width, long long& height) {
    if (w <= 0 || h <= 0) return DeclaredSize::Refused;
    width = w;
    height = h;
    return DeclaredSize::Known;
}

}  // namespace zvimg
