#pragma once
// The one walk over the marker segments of a JPEG stream, used wherever a
// JPEG header is read: the picture size before decoding and the JFIF
// density, over a whole file in memory or over a file read in bounded
// pieces (HeaderBytes.h). It never reads outside the data and always ends.
#include <cstddef>
#include <cstring>

#include "HeaderBytes.h"

namespace zvimg {

// How a walk ended.
enum class JpegWalkEnd {
    DataEnded,    // the data end, or a segment runs past them, before the start of scan
    EndOfImage,   // an end-of-image marker (FF D9)
    BadLength,    // a length field below 2: the segments cannot be followed
    StartOfScan,  // just after the start-of-scan segment (FF DA)
    Stopped,      // the visitor asked to stop
};

struct JpegSegment {
    unsigned char marker;  // the code after FF
    size_t at;             // offset of the segment's two length bytes
    size_t length;         // the big-endian length there, counting those two bytes
    bool whole;            // the whole segment lies inside the data
};

// The offset of the first byte at or after pos that is 0xFF (ff false) or
// is not (ff true); the end of the data where there is none, or where the
// source can give no more.
template <typename Bytes>
size_t jpegSkip(Bytes& src, size_t pos, bool ff) {
    const size_t n = src.size();
    while (pos < n) {
        size_t len = 0;
        const unsigned char* p = src.run(pos, len);
        if (!p) return n;
        size_t i = 0;
        if (!ff) {
            const void* hit = std::memchr(p, 0xFF, len);
            i = hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - p) : len;
        } else {
            while (i < len && p[i] == 0xFF) ++i;
        }
        pos += i;
        if (i < len) return pos;
    }
    return pos;
}

// Walks the bytes of src from offset 2, just after the start-of-image
// marker. Bytes up to the next FF are skipped, then FF fill bytes; the
// byte after them is the marker. Markers without a length field (00, 01,
// D0 to D8) are passed over. Every other segment whose length field lies
// inside the data and is at least 2 goes to visit(const JpegSegment&),
// which returns false to stop the walk; the walk then goes on after the
// segment, and ends after the start of scan.
template <typename Bytes, typename Visit>
JpegWalkEnd walkJpegSegmentsOf(Bytes& src, Visit&& visit) {
    const size_t n = src.size();
    size_t pos = 2;
    for (;;) {
        pos = jpegSkip(src, jpegSkip(src, pos, false), true);
        const unsigned char* m = pos < n ? src.bytes(pos, 1) : nullptr;
        if (!m) return JpegWalkEnd::DataEnded;
        const unsigned char marker = *m;
        ++pos;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9) return JpegWalkEnd::EndOfImage;
        const unsigned char* l = n - pos >= 2 ? src.bytes(pos, 2) : nullptr;
        if (!l) return JpegWalkEnd::DataEnded;
        const size_t length = (static_cast<size_t>(l[0]) << 8) | l[1];
        if (length < 2) return JpegWalkEnd::BadLength;
        const JpegSegment segment{marker, pos, length, length <= n - pos};
        if (!visit(segment)) return JpegWalkEnd::Stopped;
        if (!segment.whole) return JpegWalkEnd::DataEnded;
        pos += length;
        if (marker == 0xDA) return JpegWalkEnd::StartOfScan;
    }
}

// The same over the n bytes at d.
template <typename Visit>
JpegWalkEnd walkJpegSegments(const unsigned char* d, size_t n, Visit&& visit) {
    BufferBytes src(d, n);
    return walkJpegSegmentsOf(src, visit);
}

// Whether a marker starts a frame, of any kind (the start-of-frame codes
// C0 to CF but for the table and extension codes among them).
inline bool isJpegFrame(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The size of the picture: that of the first frame segment before the
// start of scan. Known (or Refused for a side of 0) with frame set to that
// segment; Incomplete where no frame comes before the scan or the data
// end, or the first one ends before its size.
template <typename Bytes>
DeclaredSize jpegFrameSize(Bytes& src, long long& w, long long& h, JpegSegment& frame) {
    DeclaredSize result = DeclaredSize::Incomplete;
    const size_t n = src.size();
    walkJpegSegmentsOf(src, [&](const JpegSegment& s) {
        if (s.marker == 0xDA) return false;  // no frame before the data
        if (!isJpegFrame(s.marker)) return true;
        const unsigned char* sides = s.length >= 7 && n - s.at >= 7 ? src.bytes(s.at + 3, 4) : nullptr;
        if (sides) {
            const long long height = (sides[0] << 8) | sides[1], width = (sides[2] << 8) | sides[3];
            result = known(width, height, w, h);
            frame = s;
        }
        return false;
    });
    return result;
}

}  // namespace zvimg
