#pragma once
// A walk over the marker segments of a JPEG stream held in memory, for the
// header values the PDF page takes from the file (size and JFIF density).
// It never reads outside the data and always ends.
#include <cstddef>
#include <cstring>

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

// Walks the n bytes at d from offset 2, just after the start-of-image
// marker. Bytes up to the next FF are skipped, then FF fill bytes; the
// byte after them is the marker. Markers without a length field (00, 01,
// D0 to D8) are passed over. Every other segment whose length field lies
// inside the data and is at least 2 goes to visit(const JpegSegment&),
// which returns false to stop the walk; the walk then goes on after the
// segment, and ends after the start of scan.
template <typename Visit>
JpegWalkEnd walkJpegSegments(const unsigned char* d, size_t n, Visit&& visit) {
    size_t pos = 2;
    for (;;) {
        if (pos < n) {
            const void* ff = std::memchr(d + pos, 0xFF, n - pos);
            pos = ff ? static_cast<size_t>(static_cast<const unsigned char*>(ff) - d) : n;
        }
        while (pos < n && d[pos] == 0xFF) ++pos;
        if (pos >= n) return JpegWalkEnd::DataEnded;
        const unsigned char marker = d[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9) return JpegWalkEnd::EndOfImage;
        if (n - pos < 2) return JpegWalkEnd::DataEnded;
        const size_t length = (static_cast<size_t>(d[pos]) << 8) | d[pos + 1];
        if (length < 2) return JpegWalkEnd::BadLength;
        const JpegSegment segment{marker, pos, length, length <= n - pos};
        if (!visit(segment)) return JpegWalkEnd::Stopped;
        if (!segment.whole) return JpegWalkEnd::DataEnded;
        pos += length;
        if (marker == 0xDA) return JpegWalkEnd::StartOfScan;
    }
}

}  // namespace zvimg
