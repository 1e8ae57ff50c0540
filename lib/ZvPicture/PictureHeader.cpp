#include "PictureHeader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <zlib.h>

#include "JpegMarkers.h"
#include "TiffHeader.h"

namespace zvimg {
namespace {

using Byte = unsigned char;

bool startsWith(const Byte* d, size_t n, const char* magic, size_t m) {
    return n >= m && std::memcmp(d, magic, m) == 0;
}

// JPEG: more scans than this are refused. The decoder makes a pass over
// the whole picture for each scan of a progressive file, however few bytes
// the scan holds; real encoders write a few dozen at most.
constexpr size_t kMaxJpegScans = 256;

// JPEG: the work of all scans together, counted in 8 x 8 blocks visited
// (each scan a pass over every block of the components it holds, whatever
// its spectral band: the pass costs far more than the band), is at most
// kJpegPasses passes over the whole picture, or kJpegFreeBlocks blocks
// where that is more. On a grey picture of 100 million pixels, the costliest
// kind to have many scans, a progressive decode in libjpeg's own script of
// 6 scans takes some 3.7 times a baseline decode, and one of 20 passes some
// 5 times (256 scans: 26 times). The free blocks are 256 passes over a
// 1024 x 1024 grey picture, a tenth of a second or so: small pictures keep
// the whole count of scans.
constexpr uint64_t kJpegPasses = 20;
constexpr uint64_t kJpegFreeBlocks = uint64_t(1) << 22;

// One component of a JPEG frame: its identifier and its 8 x 8 blocks.
struct JpegComponent {
    Byte id;
    uint64_t blocks;
};

// The first four components of the frame segment s, or fewer where the
// segment or the data end before them (a scan of any other counts as the
// largest).
size_t jpegComponents(const Byte* d, size_t n, const JpegSegment& s, JpegComponent (&out)[4]) {
    const size_t end = std::min(n, s.at + s.length);
    if (end < s.at + 8) return 0;
    const uint64_t height = be16(d + s.at + 3), width = be16(d + s.at + 5);
    const size_t count = std::min<size_t>(d[s.at + 7], 4);
    size_t have = 0;
    uint64_t maxH = 1, maxV = 1;
    for (; have < count && s.at + 8 + 3 * have + 3 <= end; ++have) {
        const Byte sampling = d[s.at + 8 + 3 * have + 1];
        maxH = std::max<uint64_t>(maxH, sampling >> 4);
        maxV = std::max<uint64_t>(maxV, sampling & 0x0F);
    }
    for (size_t i = 0; i < have; ++i) {
        const Byte* c = d + s.at + 8 + 3 * i;
        const uint64_t across = (width * (c[1] >> 4) + 8 * maxH - 1) / (8 * maxH);
        const uint64_t down = (height * (c[1] & 0x0F) + 8 * maxV - 1) / (8 * maxV);
        out[i] = JpegComponent{c[0], across * down};
    }
    return have;
}

// The blocks one scan (the start-of-scan segment s) passes over: those of
// each component it names; one the frame lacks counts as its largest.
uint64_t jpegScanBlocks(const Byte* d, size_t n, const JpegSegment& s, const JpegComponent* frame,
                        size_t components) {
    uint64_t largest = 0;
    for (size_t i = 0; i < components; ++i) largest = std::max(largest, frame[i].blocks);
    const size_t end = std::min(n, s.at + s.length);
    if (end < s.at + 3) return largest;
    const size_t count = d[s.at + 2];
    uint64_t blocks = 0;
    for (size_t k = 0; k < count && s.at + 3 + 2 * k < end; ++k) {
        const Byte id = d[s.at + 3 + 2 * k];
        uint64_t these = largest;
        for (size_t i = 0; i < components; ++i)
            if (frame[i].id == id) these = frame[i].blocks;
        blocks += these;
    }
    return blocks;
}

DeclaredSize jpeg(const Byte* d, size_t n, long long& w, long long& h) {
    // The first frame segment of any kind; none before the start of scan,
    // or one cut short, leaves the size unknown.
    BufferBytes bytes(d, n);
    JpegSegment first{};
    const DeclaredSize result = jpegFrameSize(bytes, w, h, first);
    if (result != DeclaredSize::Known) return result;
    JpegComponent frame[4];
    const size_t components = jpegComponents(d, n, first, frame);
    uint64_t frameBlocks = 0;
    for (size_t i = 0; i < components; ++i) frameBlocks += frame[i].blocks;
    const uint64_t allowedBlocks = std::max(kJpegPasses * frameBlocks, kJpegFreeBlocks);
    // The scans: each walk goes from the start of the data on to the end of
    // the next start-of-scan segment (the walk begins two bytes after where
    // it is given the data).
    size_t scans = 0, from = 0;
    uint64_t scanBlocks = 0;
    for (;;) {
        size_t next = 0;
        const JpegWalkEnd end = walkJpegSegments(d + from, n - from, [&](const JpegSegment& s) {
            if (s.marker == 0xDA) {
                const JpegSegment scan{s.marker, from + s.at, s.length, s.whole};
                next = scan.at + s.length;
                scanBlocks += jpegScanBlocks(d, n, scan, frame, components);
            }
            return true;
        });
        if (end != JpegWalkEnd::StartOfScan) break;
        if (++scans > kMaxJpegScans || scanBlocks > allowedBlocks) return DeclaredSize::Refused;
        from = next - 2;
    }
    return result;
}

// PNG: side data the decoder keeps (text, a colour profile, suggested
// palettes, Exif data and the small chunks it knows), counted as it holds
// it, decompressed, is at most 8 MiB in all chunks together. Real files
// hold a few kilobytes of text and a colour profile of a few megabytes at
// most; the decoder would inflate and copy up to 8 MB in each of up to a
// thousand text chunks, a thousand times their size in the file.
constexpr uint64_t kMaxPngSideData = kMaxPngSideDataBytes;

// Inflates zlib streams only to count what they give: into a small buffer
// over and over, keeping nothing, and no further than asked. One stream,
// reset for each chunk, serves a whole file; what it gave counts in
// inflatedBytes().
class InflateCounter {
public:
    InflateCounter() = default;
    InflateCounter(const InflateCounter&) = delete;
    InflateCounter& operator=(const InflateCounter&) = delete;
    ~InflateCounter() {
        if (!m_ready) return;
        countInflated(m_stream.total_out);
        inflateEnd(&m_stream);
    }

    // The bytes the stream in the n bytes at p inflates to, stopping once
    // they are more than limit or the stream ends or breaks (what it gave
    // up to there counts). False when zlib lacks the memory to inflate.
    bool count(const Byte* p, size_t n, uint64_t limit, uint64_t& out) {
        out = 0;
        if (!start()) return false;
        return feed(p, n, limit, out) != Fed::OutOfMemory;
    }

    // The same for a stream given in pieces: start(), then feed() each piece
    // in turn while it gives More, adding what it inflates to out.
    enum class Fed { More, Ended, OutOfMemory };
    bool start() {
        if (m_ready) countInflated(m_stream.total_out);
        const int ready = m_ready ? inflateReset(&m_stream) : inflateInit(&m_stream);
        m_ready = ready == Z_OK;
        // Only the bytes count: no check value is computed (a tenth less work).
        return m_ready && inflateValidate(&m_stream, 0) == Z_OK;
    }
    Fed feed(const Byte* p, size_t n, uint64_t limit, uint64_t& out) {
        m_stream.next_in = const_cast<Byte*>(p);
        m_stream.avail_in = static_cast<uInt>(n);  // a chunk holds less than 2^31 bytes
        Byte buffer[16384];
        for (;;) {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            out += sizeof buffer - m_stream.avail_out;
            if (result == Z_MEM_ERROR) return Fed::OutOfMemory;
            if (out > limit) return Fed::Ended;
            if (result == Z_BUF_ERROR && m_stream.avail_in == 0) return Fed::More;  // wants the next piece
            if (result != Z_OK) return Fed::Ended;
        }
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// The offset just past the first NUL of the n bytes at p at or after from;
// n when there is none.
size_t pastNul(const Byte* p, size_t n, size_t from) {
    const void* nul = from < n ? std::memchr(p + from, 0, n - from) : nullptr;
    return nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - p) + 1 : n;
}

// Whether a chunk of this type is one whose data the decoder keeps.
bool pngKeptChunk(const Byte* type) {
    static const char kKept[][5] = {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL", "hIST",
                                    "tRNS", "bKGD", "cHRM", "gAMA", "pHYs", "sBIT", "sRGB", "tIME", "oFFs"};
    for (const char* kept : kKept)
        if (std::memcmp(type, kept, 4) == 0) return true;
    return false;
}

// The side data of a PNG file, from the chunk after the header to the end
// chunk, against kMaxPngSideData: true when it holds more, or when it
// cannot be measured. Chunks the decoder does not keep are passed over.
// The walk ends where the chunks do: at the end chunk, at a length the
// decoder refuses, and at the end of the data; a profile cut short there
// counts with what it holds (the decoder inflates a profile as it reads),
// any other kept chunk by the length it declares.
bool pngSideDataTooLarge(const Byte* d, size_t n) {
    InflateCounter inflater;
    uint64_t total = 0;
    size_t pos = 8;
    while (n - pos >= 8) {
        const uint32_t length = be32(d + pos);
        const Byte* type = d + pos + 4;
        if (length > 0x7FFFFFFFu || std::memcmp(type, "IEND", 4) == 0) break;
        const Byte* data = d + pos + 8;
        const size_t have = std::min<size_t>(length, n - pos - 8);
        if (pngKeptChunk(type)) {
            // Compressed data: after the keyword and the method byte of a
            // compressed text or a profile; in international text after the
            // keyword, the compression flag and method, the language and the
            // translated keyword, when the flag is set.
            size_t stream = have;
            if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0) {
                stream = std::min(have, pastNul(data, have, 0) + 1);
            } else if (std::memcmp(type, "iTXt", 4) == 0) {
                const size_t flag = pastNul(data, have, 0);
                if (flag < have && data[flag] != 0)
                    stream = pastNul(data, have, pastNul(data, have, std::min(have, flag + 2)));
            }
            total += stream;
            if (total > kMaxPngSideData) return true;
            if (stream < have) {
                uint64_t inflated = 0;
                if (!inflater.count(data + stream, have - stream, kMaxPngSideData - total, inflated)) return true;
                total += inflated;
                if (total > kMaxPngSideData) return true;
            }
            // The decoder reads every kept chunk but a profile whole, into a
            // buffer of the length the chunk declares (filled with zeros
            // first), also where the file cuts it short: a chunk that
            // declares more than kMaxPngSideData is refused as well.
            if (std::memcmp(type, "iCCP", 4) != 0 && length > kMaxPngSideData) return true;
        }
        if (have < length || n - pos - 8 - have < 4) break;  // cut short, or no room for the check sum
        pos += 12 + static_cast<size_t>(length);
    }
    return false;
}

// PNG: the bytes of the picture's rows once inflated, each with its filter
// byte, in every pass of an interlaced picture (a pass of no columns or no
// rows has none); 0 for a header the decoder refuses. The header chunk's
// data is at d, 13 bytes.
uint64_t pngRowBytes(const Byte* d) {
    const uint64_t width = be32(d), height = be32(d + 4);
    const unsigned depth = d[8], colour = d[9], interlace = d[12];
    unsigned channels = 0;
    switch (colour) {
        case 0: channels = 1; break;  // grey
        case 2: channels = 3; break;  // colour
        case 3: channels = depth <= 8 ? 1 : 0; break;  // palette indices
        case 4: channels = 2; break;  // grey and alpha
        case 6: channels = 4; break;  // colour and alpha
        default: return 0;
    }
    if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) return 0;
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || interlace > 1) return 0;
    PngRows passes[7];
    uint64_t total = 0;
    for (size_t p = 0, k = pngPasses(width, height, uint64_t(channels) * depth, interlace == 1, passes); p < k; ++p)
        total += uint64_t(passes[p].bytes) * passes[p].count;
    return total;
}

// PNG: the picture data (the run of data chunks after the header chunk)
// against what its rows can take. The decoder inflates the whole stream,
// also what follows its last row, at some 300 MB a second: a 1 x 1 picture
// of a megabyte of data makes it inflate a gigabyte. Refused, without
// inflating, where the data is longer than any encoder makes for the rows:
// every byte a literal of 9 bits (fixed codes), and for each row a block
// of its own closed by a flush (some 16 bytes); and, where it is not, when
// the stream inflates to more than its rows and a little (the data of a
// picture that compresses a thousandfold may be that long and yet inflate
// far beyond its rows). With inflate, the stream is inflated into a small
// buffer, no further than that, so that this costs what inflating the rows
// does; without, the caller's reader holds it to that bound.
bool pngPictureDataTooCostly(const Byte* d, size_t n, bool inflate) {
    if (n < 33) return false;
    const uint64_t rowBytes = pngRowBytes(d + 16);
    if (rowBytes == 0) return false;  // the decoder refuses the header
    const uint64_t rows = uint64_t(be32(d + 20)) * (d[28] == 1 ? 2 : 1) + 7;  // of all passes
    const uint64_t longest = rowBytes + rowBytes / 8 + 16 * rows + 1024;
    const uint64_t inflatedLimit = pngInflatedLimit(d + 16);
    // The data chunks: those of the first run, as the decoder takes them;
    // one cut short by the end of the file counts with the part there.
    size_t first = 0;
    uint64_t length = 0;
    for (size_t pos = 8; n - pos >= 8;) {
        const uint32_t chunk = be32(d + pos);
        if (chunk > 0x7FFFFFFFu || std::memcmp(d + pos + 4, "IEND", 4) == 0) break;
        const bool data = std::memcmp(d + pos + 4, "IDAT", 4) == 0;
        if (data) {
            if (first == 0) first = pos;
            length += std::min<size_t>(chunk, n - pos - 8);
            if (length > longest) return true;
        } else if (first != 0) {
            break;
        }
        if (n - pos - 8 < chunk || n - pos - 8 - chunk < 4) break;
        pos += 12 + static_cast<size_t>(chunk);
    }
    if (first == 0 || !inflate) return false;
    InflateCounter inflater;
    if (!inflater.start()) return true;
    uint64_t inflated = 0;
    for (size_t pos = first; n - pos >= 8;) {
        const uint32_t chunk = be32(d + pos);
        if (chunk > 0x7FFFFFFFu || std::memcmp(d + pos + 4, "IDAT", 4) != 0) break;
        const size_t have = std::min<size_t>(chunk, n - pos - 8);
        switch (inflater.feed(d + pos + 8, have, inflatedLimit, inflated)) {
            case InflateCounter::Fed::OutOfMemory: return true;
            case InflateCounter::Fed::Ended: return inflated > inflatedLimit;
            case InflateCounter::Fed::More: break;
        }
        if (have < chunk || n - pos - 8 - have < 4) break;
        pos += 12 + static_cast<size_t>(chunk);
    }
    return false;
}

// PNG: the decoder warns of each side chunk whose check sum fails (and
// passes over it), of each repeat of a chunk it keeps one of, and of each
// data chunk after the picture data's run, however many there are: a file
// of ten million such chunks makes ten million warnings, each a line in
// the log. More than this many are refused; a damaged file with a few
// such chunks loads as the decoder loads it.
constexpr unsigned kMaxPngWarnedChunks = 16;

bool pngWarnsWithoutBound(const Byte* d, size_t n) {
    static const char kOnce[][5] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "tRNS", "bKGD",
                                    "hIST", "pHYs", "oFFs", "pCAL", "sCAL", "tIME", "eXIf"};
    constexpr size_t kKinds = sizeof kOnce / sizeof kOnce[0];
    bool seen[kKinds] = {};
    bool inData = false, afterData = false;
    unsigned warned = 0;
    for (size_t pos = 8; n - pos >= 8;) {
        const uint32_t length = be32(d + pos);
        const Byte* type = d + pos + 4;
        if (length > 0x7FFFFFFFu || std::memcmp(type, "IEND", 4) == 0) break;
        if (n - pos - 8 < length || n - pos - 8 - length < 4) break;  // no check sum to compare
        const bool data = std::memcmp(type, "IDAT", 4) == 0;
        if (data && afterData && ++warned > kMaxPngWarnedChunks) return true;
        afterData = afterData || (inData && !data);
        inData = inData || data;
        if ((type[0] & 0x20) != 0) {  // a side chunk: a critical one that fails stops the decoder
            const uLong sum = crc32(crc32(0, nullptr, 0), type, 4 + length);
            if (sum != be32(d + pos + 8 + length)) {
                ++warned;
            } else {
                for (size_t k = 0; k < kKinds; ++k) {
                    if (std::memcmp(type, kOnce[k], 4) != 0) continue;
                    warned += seen[k];
                    seen[k] = true;
                }
            }
            if (warned > kMaxPngWarnedChunks) return true;
        }
        pos += 12 + static_cast<size_t>(length);
    }
    return false;
}

DeclaredSize png(const Byte* d, size_t n, long long& w, long long& h, PngDataBound pngData) {
    if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return DeclaredSize::Incomplete;
    if (pngSideDataTooLarge(d, n) || pngWarnsWithoutBound(d, n) ||
        pngPictureDataTooCostly(d, n, pngData == PngDataBound::Counted))
        return DeclaredSize::Refused;
    return known(be32(d + 16), be32(d + 20), w, h);
}

// GIF: the logical screen, which is the size of the picture the readers
// make (a frame reaching beyond it is cut to it). A side of the screen
// given as 0 is taken from the first frame, to its far edge.
DeclaredSize gifScreen(const Byte* d, size_t n, long long& w, long long& h) {
    if (n < 13) return DeclaredSize::Incomplete;
    long long width = le16(d + 6), height = le16(d + 8);
    if (width > 0 && height > 0) return known(width, height, w, h);
    BufferBytes src(d, n);
    size_t pos = 13;
    if (d[10] & 0x80) pos += size_t(3) << ((d[10] & 7) + 1);  // the global colour table
    while (pos < n) {
        if (d[pos] == 0x2C) {  // the first frame
            if (n - pos < 9) return DeclaredSize::Incomplete;
            if (width == 0) width = le16(d + pos + 1) + le16(d + pos + 5);
            if (height == 0) height = le16(d + pos + 3) + le16(d + pos + 7);
            return known(width, height, w, h);
        }
        if (d[pos] != 0x21 || n - pos < 2) return DeclaredSize::Incomplete;
        pos += 2;  // an extension: its label, then sub-blocks up to an empty one
        gifSubBlocks(src, pos, UINT64_MAX);
    }
    return DeclaredSize::Incomplete;
}

// GIF: the pixels the LZW data of one frame gives, from its code size byte
// at d[at] on (sub-blocks up to an empty one), counted as the decoder
// decodes them, no further than limit (then limit + 1). Each code gives
// the string of its table entry, one longer than the entry it was made
// from, so that the count needs only the entries' lengths.
uint64_t gifFramePixels(const Byte* d, size_t n, size_t at, uint64_t limit) {
    if (at >= n) return 0;
    const unsigned minimum = d[at];
    if (minimum < 1 || minimum > 11) return 0;  // the decoder refuses it
    const unsigned clear = 1u << minimum, end = clear + 1;
    uint16_t length[4096];
    for (unsigned c = 0; c < clear; ++c) length[c] = 1;
    unsigned width = minimum + 1, next = end + 1, previous = 4096;
    uint64_t out = 0;
    uint32_t bits = 0;
    unsigned have = 0;
    size_t pos = at + 1, block = 0;  // block: bytes left in the sub-block
    for (;;) {
        while (have < width) {
            if (block == 0) {
                if (pos >= n || d[pos] == 0) return out;  // the data end
                block = d[pos++];
            }
            if (pos >= n) return out;
            bits |= uint32_t(d[pos++]) << have;
            have += 8;
            --block;
        }
        const unsigned code = bits & ((1u << width) - 1);
        bits >>= width;
        have -= width;
        if (code == clear) {
            width = minimum + 1;
            next = end + 1;
            previous = 4096;
            continue;
        }
        if (code == end) return out;
        if (previous == 4096) {  // the first code after a clear: a single pixel
            if (code >= clear) return out;
            out += 1;
        } else {
            if (code > next || (code == next && next >= 4096)) return out;  // a code the decoder refuses
            const unsigned given = code == next ? length[previous] + 1u : length[code];
            out += given;
            if (next < 4096) {
                length[next] = static_cast<uint16_t>(std::min(4096u, length[previous] + 1u));
                if (++next == (1u << width) && width < 12) ++width;
            }
        }
        previous = code;
        if (out > limit) return limit + 1;
    }
}

// GIF: the first frame, which the reader decodes for a picture, gives at
// most its own pixels (and no more than four times the picture's, or 2^22
// where that is more: some 20 ms) and one code's more. The reader decodes
// all its LZW data, also past the frame's last pixel, a few nanoseconds a
// pixel: a megabyte of codes can give three billion pixels for a picture
// of one, some 14 seconds. Codes that give no pixels (clear codes) cost
// it as much: data longer than the frame's pixels can need
// (gifFrameDataAtMost) is refused before any code is counted.
bool gifFirstFrameTooCostly(const Byte* d, size_t n, double picturePixels) {
    BufferBytes src(d, n);
    size_t pos = 13;
    if (d[10] & 0x80) pos += size_t(3) << ((d[10] & 7) + 1);  // the global colour table
    while (pos < n) {
        if (d[pos] == 0x2C) {
            if (n - pos < 10) return false;
            const double frame = double(le16(d + pos + 5)) * double(le16(d + pos + 7));
            const Byte flags = d[pos + 9];
            pos += 10;
            if (flags & 0x80) pos += size_t(3) << ((flags & 7) + 1);  // the frame's colour table
            // The LZW data's sub-blocks, counted without decoding them.
            const uint64_t most = gifFrameDataAtMost(frame, picturePixels);
            size_t blocks = pos + 1;
            if (gifSubBlocks(src, blocks, most) > most) return true;
            const double allowed = gifFramePixelsAtMost(frame, picturePixels) + 4096;
            return double(gifFramePixels(d, n, pos, static_cast<uint64_t>(allowed))) > allowed;
        }
        if (d[pos] != 0x21 || n - pos < 2) return false;
        pos += 2;  // an extension: its label, then sub-blocks up to an empty one
        gifSubBlocks(src, pos, UINT64_MAX);
    }
    return false;
}

DeclaredSize gif(const Byte* d, size_t n, long long& w, long long& h) {
    const DeclaredSize size = gifScreen(d, n, w, h);
    if (size == DeclaredSize::Known && gifFirstFrameTooCostly(d, n, double(w) * double(h))) {
        w = h = 0;
        return DeclaredSize::Refused;
    }
    return size;
}

DeclaredSize bmp(const Byte* d, size_t n, long long& w, long long& h) {
    if (n < 18) return DeclaredSize::Incomplete;
    const uint32_t headerSize = le32(d + 14);
    if (headerSize == 12) {
        if (n < 22) return DeclaredSize::Incomplete;
        // Sides of 32768 and more are read as they stand by some decoders
        // and as negative (rows top-down) by others: refused.
        if (le16(d + 18) >= 0x8000 || le16(d + 20) >= 0x8000) return DeclaredSize::Refused;
        return known(le16(d + 18), le16(d + 20), w, h);
    }
    if (headerSize < 40 || n < 26) return DeclaredSize::Incomplete;
    const long long width = static_cast<int32_t>(le32(d + 18));
    const long long height = static_cast<int32_t>(le32(d + 22));  // negative: rows top-down
    return known(width, height < 0 ? -height : height, w, h);
}

// The start-of-scan segments of the JPEG stream in the n bytes at d
// (none unless it starts with a start-of-image marker), up to most + 1;
// firstScanEnd gets the offset just past the first of them (n where there
// is none).
size_t jpegScans(const Byte* d, size_t n, size_t most, size_t& firstScanEnd) {
    firstScanEnd = n;
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return 0;
    size_t scans = 0, from = 0;
    while (scans <= most) {
        size_t next = 0;
        const JpegWalkEnd end = walkJpegSegments(d + from, n - from, [&](const JpegSegment& s) {
            if (s.marker == 0xDA) next = from + s.at + s.length;
            return true;
        });
        if (end != JpegWalkEnd::StartOfScan) break;
        if (++scans == 1) firstScanEnd = next;
        from = next - 2;  // the next walk starts two bytes on, as after a start of image
    }
    return scans;
}

// TIFF strips or tiles, of the first picture: the decoder reads each strip
// from its start, however many share its data, and may read all of it
// whatever it gives (a JPEG stream's segments before its picture, or all
// of a progressive one; a WebP stream's chunks; PackBits no-op bytes,
// empty deflate blocks), so that strips sharing a few hundred kilobytes
// cost that again for each: 0.5 s for 1000 strips of 8 x 8, 15 s for a
// JPEG stream of 60000 empty segments shared by 20000. A progressive JPEG
// strip (the decoder takes up to 100 scans) costs a pass over the strip a
// scan as well: a few kilobytes of scans shared by a hundred thousand
// strips, 100 passes over each. What all strips cost together is held to
// kJpegPasses passes over the picture's samples, or 2^24 samples where
// that is more (some 0.05 s): for each strip, a pass over its samples and
// some 256 more (setting a strip up costs about a microsecond), for each
// scan of a JPEG one; and a sample for each byte of its data the decoder
// may read (of a JPEG stream of one scan, those before its picture data;
// of uncompressed data, none beyond its samples). Each JPEG stream is
// walked once (a strip sharing the one before it is not walked again);
// strips whose streams overlap so that the walks would read more than
// four times the file are refused. The decoder also sets aside a buffer of
// a whole strip of compressed data (its rows as given, but for 2^32 - 1,
// the whole picture), however few rows the picture has: a strip of more
// than a megapixel and four times the picture is refused, as a tile is.
bool tiffStripsTooCostly(const Byte* d, size_t n) {
    BufferBytes src(d, n);
    TiffLayout layout;
    uint64_t ifd = 0;
    TiffDirectory dir;
    if (!tiffHeader(src, layout, ifd) || !tiffDirectory(src, layout, ifd, dir)) return false;
    const size_t valueAt = layout.valueAt(), inlineBytes = layout.offsetSize();
    // An entry's values: where they are, how many and how wide; the first
    // of a repeated tag counts, as for the decoder.
    struct Values {
        size_t at = 0;
        uint64_t count = 0;
        size_t width = 0;
    };
    enum { kWidth, kHeight, kCompression, kRows, kSamples, kPlanar, kTileWidth, kTileHeight, kOffsets, kCounts, kTags };
    const uint64_t tags[kTags][2] = {{256, 256}, {257, 257}, {259, 259}, {278, 278}, {277, 277},
                                     {284, 284}, {322, 322}, {323, 323}, {273, 324}, {279, 325}};
    Values v[kTags];
    bool tiled = false;
    for (uint64_t i = 0; i < dir.count; ++i) {
        const Byte* entry = dir.entries + i * layout.entrySize();
        const size_t e = static_cast<size_t>(entry - d);
        const uint64_t tag = layout.get(entry, 2), type = layout.get(entry + 2, 2);
        const size_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        for (int k = 0; k < kTags; ++k) {
            if ((tag != tags[k][0] && tag != tags[k][1]) || v[k].width != 0 || width == 0) continue;
            const uint64_t number = layout.get(entry + 4, layout.big ? 8 : 4);
            size_t at = e + valueAt;
            if (number > inlineBytes / width) {
                const uint64_t offset = layout.get(entry + valueAt, layout.offsetSize());
                if (number > n / width || offset > n - number * width) continue;  // values not in the file
                at = static_cast<size_t>(offset);
            }
            v[k] = Values{at, number, width};
            if (k == kOffsets) tiled = tag == 324;
        }
    }
    auto value = [&](const Values& x, uint64_t i) -> uint64_t {
        return layout.get(d + x.at + x.width * i, x.width);
    };
    auto one = [&](int k, uint64_t otherwise) { return v[k].count >= 1 ? value(v[k], 0) : otherwise; };
    const uint64_t compression = one(kCompression, 1);
    const uint64_t width = one(kWidth, 0), height = one(kHeight, 0);
    if (!tiled && compression != 1 && one(kRows, 0xFFFFFFFFu) != 0xFFFFFFFFu) {
        const double strip = double(one(kRows, 0)) * double(width);
        if (strip > double(1 << 20) && strip > 4 * double(width) * double(height)) return true;
    }
    if (v[kOffsets].count == 0 || v[kCounts].count == 0) return false;
    const bool jpeg = compression == 7;
    const uint64_t samples = std::max<uint64_t>(1, one(kSamples, 1));
    const uint64_t planes = one(kPlanar, 1) == 2 ? samples : 1;
    const uint64_t across = tiled ? one(kTileWidth, 0) : width;
    const uint64_t down = tiled ? one(kTileHeight, 0) : std::min(std::max<uint64_t>(one(kRows, height), 1), height);
    if (across == 0 || down == 0) return false;  // the decoder refuses it
    const uint64_t stripSamples = samples / planes * across * down;
    // The strips the decoder reads: those the picture needs, of those given.
    const uint64_t needed = planes * ((height + down - 1) / down) * (tiled ? (width + across - 1) / across : 1);
    const uint64_t strips = std::min(needed, std::min(v[kOffsets].count, v[kCounts].count));
    const double allowed =
        std::max(double(kJpegPasses) * double(width) * double(height) * double(samples), double(1 << 24));
    const double budget = 4 * double(n) + double(1 << 20);
    double walked = 0, passes = 0;
    uint64_t lastOffset = 0, lastLength = 0;
    size_t lastScans = 0, lastRead = 0;
    for (uint64_t i = 0; i < strips; ++i) {
        const uint64_t offset = value(v[kOffsets], i), length = value(v[kCounts], i);
        if (!jpeg) {  // data the decoder may read whole, but uncompressed samples
            const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, n));
            lastScans = 1;
            lastRead = compression == 1 ? 0 : static_cast<size_t>(std::min<uint64_t>(length, n - from));
        } else if (i == 0 || offset != lastOffset || length != lastLength) {
            const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, n));
            const size_t have = static_cast<size_t>(std::min<uint64_t>(length, n - from));
            walked += double(have);
            if (walked > budget) return true;
            size_t firstScanEnd = have;
            lastScans = jpegScans(d + from, have, 100, firstScanEnd);
            lastRead = lastScans == 1 ? firstScanEnd : have;
            lastOffset = offset;
            lastLength = length;
        }
        passes += double(std::max<size_t>(1, lastScans)) * (double(stripSamples) + 256) + double(lastRead);
        if (passes > allowed) return true;
    }
    return false;
}

// TIFF: the first picture (TiffHeader.h), and what its strips cost.
DeclaredSize tiff(const Byte* d, size_t n, long long& w, long long& h) {
    BufferBytes bytes(d, n);
    const DeclaredSize first = tiffFirstPicture(bytes, w, h);
    if (first != DeclaredSize::Known || !tiffStripsTooCostly(d, n)) return first;
    w = h = 0;
    return DeclaredSize::Refused;
}

DeclaredSize webp(const Byte* d, size_t n, long long& w, long long& h) {
    if (n < 30) return DeclaredSize::Incomplete;
    if (std::memcmp(d + 12, "VP8 ", 4) == 0) {
        if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A) return DeclaredSize::Incomplete;
        return known(le16(d + 26) & 0x3FFF, le16(d + 28) & 0x3FFF, w, h);
    }
    if (std::memcmp(d + 12, "VP8L", 4) == 0) {
        if (d[20] != 0x2F) return DeclaredSize::Incomplete;
        const uint32_t bits = le32(d + 21);
        return known((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, w, h);
    }
    if (std::memcmp(d + 12, "VP8X", 4) == 0) {
        const uint32_t cw = d[24] | (uint32_t(d[25]) << 8) | (uint32_t(d[26]) << 16);
        const uint32_t ch = d[27] | (uint32_t(d[28]) << 8) | (uint32_t(d[29]) << 16);
        return known(cw + 1LL, ch + 1LL, w, h);
    }
    return DeclaredSize::Incomplete;
}

bool isBlank(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decimal digits at pos, read on to the first other byte; false when there
// is none. A value beyond 32 bits is held at INT64_MAX.
bool digits(const Byte* d, size_t n, size_t& pos, long long& v) {
    if (pos >= n || !std::isdigit(d[pos])) return false;
    v = 0;
    while (pos < n && std::isdigit(d[pos])) {
        v = v > 0xFFFFFFFFLL ? INT64_MAX : v * 10 + (d[pos] - '0');
        ++pos;
    }
    return true;
}

// PBM, PGM, PPM: each number follows white space and "#" comments (up to
// the end of their line; one ended by a carriage return is refused), and the decoder takes the one byte after it as
// its end, whatever it is: "2#3" is 2 then 3 to it. A number ended by
// anything but white space is refused, as is a header whose magic number
// runs on into the next field.
// The first count numbers of a PBM, PGM or PPM header; end gets the offset
// of the white space byte that ends the last one, after which the picture
// data begin.
DeclaredSize pnmNumbers(const Byte* d, size_t n, int count, long long* values, size_t& end) {
    if (n < 3) return DeclaredSize::Incomplete;
    if (!isBlank(d[2])) return DeclaredSize::Refused;
    size_t pos = 3;
    for (int i = 0; i < count; ++i) {
        long long& v = values[i];
        for (;;) {
            while (pos < n && isBlank(d[pos])) ++pos;
            if (pos >= n || d[pos] != '#') break;
            while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
            // A comment ended by a carriage return: the decoder goes on after
            // it, Qt's reader only after the next line feed.
            if (pos < n && d[pos] == '\r') return DeclaredSize::Refused;
        }
        if (pos >= n) return DeclaredSize::Incomplete;
        if (!digits(d, n, pos, v)) return DeclaredSize::Refused;
        if (pos >= n) return DeclaredSize::Incomplete;
        if (!isBlank(d[pos])) return DeclaredSize::Refused;
    }
    end = pos;
    return DeclaredSize::Known;
}

DeclaredSize pnm(const Byte* d, size_t n, long long& w, long long& h) {
    long long values[2];
    size_t end = 0;
    const DeclaredSize r = pnmNumbers(d, n, 2, values, end);
    return r == DeclaredSize::Known ? known(values[0], values[1], w, h) : r;
}

// PFM: the decoder wants the magic number and a line break, the width, one
// byte, the height and a line break right after it; white space elsewhere
// (before the width, two bytes between the numbers, after the height) has
// it misread or refuse the rest, and so does most else between the
// numbers. A space, a tab or a line break between them is taken here,
// nothing else; a number beyond 31 bits is refused (the decoder takes one
// beyond 32 bits wrapped).
DeclaredSize pfm(const Byte* d, size_t n, long long& w, long long& h, size_t* rasterAt = nullptr) {
    if (n < 3) return DeclaredSize::Incomplete;
    if (d[2] != '\n') return DeclaredSize::Refused;
    size_t pos = 3;
    long long width = 0, height = 0;
    if (pos >= n) return DeclaredSize::Incomplete;
    if (!digits(d, n, pos, width)) return DeclaredSize::Refused;
    if (pos >= n) return DeclaredSize::Incomplete;
    if (d[pos] != ' ' && d[pos] != '\t' && d[pos] != '\n') return DeclaredSize::Refused;
    if (++pos >= n) return DeclaredSize::Incomplete;
    if (!digits(d, n, pos, height)) return DeclaredSize::Refused;
    if (pos >= n) return DeclaredSize::Incomplete;
    if (d[pos] != '\n') return DeclaredSize::Refused;
    if (width > INT32_MAX || height > INT32_MAX) return DeclaredSize::Refused;  // the decoder wraps such a number
    if (rasterAt) {  // after the scale's line
        const void* eol = std::memchr(d + pos + 1, '\n', n - pos - 1);
        if (!eol) return DeclaredSize::Incomplete;
        *rasterAt = static_cast<size_t>(static_cast<const Byte*>(eol) - d) + 1;
    }
    return known(width, height, w, h);
}

// PAM: header lines up to one that is ENDHDR alone, as the decoder reads
// them: each ends at a line feed or a carriage return; white space before
// a line's keyword and between keyword and value is skipped; "#" lines are
// comments. The decoder knows the keywords WIDTH, HEIGHT, DEPTH, MAXVAL and
// TUPLTYPE only and refuses a repeated one (TUPLTYPE aside), a number that
// is not all digits (white space after it aside), and any other keyword.
// Refused here as well: an ENDHDR with anything after it on its line (the
// decoder reads on past it), a byte 0 in the header, and a value of more
// than 200 bytes (the decoder splits its line in two). Nothing after
// ENDHDR is read.
DeclaredSize pam(const Byte* d, size_t n, long long& w, long long& h, size_t* rasterAt = nullptr,
                 long long* depth = nullptr, long long* maxValue = nullptr) {
    if (n < 3) return DeclaredSize::Incomplete;
    if (d[2] != '\n' && d[2] != '\r') return DeclaredSize::Refused;
    static const char* const kNumbers[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    long long numbers[4] = {-1, -1, -1, -1};
    constexpr size_t kLongestValue = 200;
    size_t pos = 3;
    for (;;) {
        size_t end = pos;
        while (end < n && d[end] != '\n' && d[end] != '\r') ++end;
        if (end >= n) return DeclaredSize::Incomplete;  // the header ends in no line break
        if (std::memchr(d + pos, 0, end - pos)) return DeclaredSize::Refused;
        size_t at = pos;
        pos = end + 1;
        while (at < end && isBlank(d[at])) ++at;
        if (at == end || d[at] == '#') continue;  // an empty line or a comment
        const size_t key = at;
        while (at < end && !isBlank(d[at])) ++at;
        const std::string keyword(reinterpret_cast<const char*>(d + key), at - key);
        if (keyword == "ENDHDR") {
            if (at != end) return DeclaredSize::Refused;  // the decoder reads on past such a line
            break;
        }
        while (at < end && isBlank(d[at])) ++at;
        if (end - at > kLongestValue) return DeclaredSize::Refused;
        size_t valueEnd = end;
        while (valueEnd > at && isBlank(d[valueEnd - 1])) --valueEnd;
        if (keyword == "TUPLTYPE") continue;
        int which = 0;
        while (which < 4 && keyword != kNumbers[which]) ++which;
        if (which == 4) return DeclaredSize::Refused;
        if (numbers[which] >= 0) return DeclaredSize::Refused;  // repeated
        long long v = 0;
        size_t digitsEnd = at;
        if (!digits(d, valueEnd, digitsEnd, v) || digitsEnd != valueEnd) return DeclaredSize::Refused;
        if (v > INT32_MAX) return DeclaredSize::Refused;
        numbers[which] = v;
    }
    if (numbers[0] < 0 || numbers[1] < 0) return DeclaredSize::Refused;  // the decoder wants both
    if (rasterAt) *rasterAt = pos;
    if (depth) *depth = numbers[2];
    if (maxValue) *maxValue = numbers[3];
    return known(numbers[0], numbers[1], w, h);
}

DeclaredSize sunRaster(const Byte* d, size_t n, long long& w, long long& h) {
    if (n < 12) return DeclaredSize::Incomplete;
    return known(be32(d + 4), be32(d + 8), w, h);
}

// JPEG 2000: whether a coding style (the style byte, and the n bytes from
// the number of levels on, of a COD or COC segment) makes the decoder keep
// far more bookkeeping than samples. It keeps some hundreds of bytes per code block
// and per precinct of the tile it decodes; a code block is at most as
// large as the precinct (halved in the subbands of all but the lowest
// resolution), so that tiny precincts or code blocks give one per sample
// or so. Refused: fewer than 32 samples a code block or precinct on
// average (real files have code blocks of 32 x 32 or 64 x 64 and precincts
// of 64 x 64 and more), beyond a few tens of thousands of them.
bool codingStyleTooCostly(Byte style, const Byte* s, size_t n, uint64_t width, uint64_t height,
                          uint64_t components) {
    if (n < 5) return false;  // malformed: left to the decoder, which refuses it
    const bool precincts = (style & 1) != 0;
    const int levels = s[0], blockWidth = (s[1] & 0x0F) + 2, blockHeight = (s[2] & 0x0F) + 2;
    if (levels > 32 || (precincts && n < 5 + size_t(levels) + 1)) return false;
    const double pixels = double(width) * double(height);
    double structures = 0;
    for (int r = 0; r <= levels; ++r) {
        const int px = precincts ? (s[5 + r] & 0x0F) : 15, py = precincts ? (s[5 + r] >> 4) : 15;
        const int halve = r == 0 ? 0 : 1;  // the subbands of a higher resolution have half its size
        const int cw = std::max(0, std::min(blockWidth, px - halve));
        const int ch = std::max(0, std::min(blockHeight, py - halve));
        const double samples = pixels / std::pow(4.0, levels - r);  // of this resolution
        const double coefficients = r == 0 ? samples : samples * 3 / 4;
        structures += coefficients / std::pow(2.0, cw + ch) + samples / std::pow(2.0, px + py);
    }
    return structures * double(components) > pixels * double(components) / 32 + 65536;
}

// JPEG 2000 code stream: the image and tile size record (SIZ) follows the
// start marker. Besides the size, it is refused where the decoders would
// refuse it anyway, only after their costly part, and where the cost it
// sets is far beyond its pixels:
// - more than four components, signed ones, subsampled ones, or
//   precisions the decoders do not convert (their largest below 8 or above
//   16 bits);
// - a picture that does not start at the origin of the reference grid
//   (the decoders refuse it only once they have decoded it);
// - a tile grid finer than 32 pixels a tile on average across or down, or
//   of more than 65535 tiles: the decoder keeps some kilobytes of state per
//   tile and component from the header on, as much as a 32 x 32 tile's
//   samples, whereas real files have one tile or tiles of 64 pixels a side
//   and more; and a grid whose state comes to more than twice the samples
//   and 32 MiB, as that of a picture one row high in tiles of 40 pixels
//   across, which the rule above lets through;
// - a layout the decoder refuses (no tiles, a reference grid beyond 32 bits
//   of samples).
DeclaredSize j2kStream(const Byte* d, size_t n, long long& w, long long& h) {
    if (n < 42 || d[0] != 0xFF || d[1] != 0x4F || d[2] != 0xFF || d[3] != 0x51) return DeclaredSize::Incomplete;
    const uint64_t length = be16(d + 4), components = be16(d + 40);
    const uint64_t xs = be32(d + 8), ys = be32(d + 12), xo = be32(d + 16), yo = be32(d + 20);
    const uint64_t xt = be32(d + 24), yt = be32(d + 28), xto = be32(d + 32), yto = be32(d + 36);
    if (xo > xs || yo > ys) return DeclaredSize::Incomplete;
    if (length != 38 + 3 * components || components == 0 || components > 4) return DeclaredSize::Refused;
    if (n - 4 < length) return DeclaredSize::Incomplete;
    const uint64_t width = xs - xo, height = ys - yo;
    if (width == 0 || height == 0 || xs * ys > 0xFFFFFFFFu) return DeclaredSize::Refused;
    if (xo != 0 || yo != 0 || xto != 0 || yto != 0 || xt == 0 || yt == 0) return DeclaredSize::Refused;
    uint32_t widest = 0;
    for (uint64_t c = 0; c < components; ++c) {
        const Byte* comp = d + 42 + 3 * c;  // precision and sign, subsampling across and down
        if ((comp[0] & 0x80) || comp[1] != 1 || comp[2] != 1) return DeclaredSize::Refused;
        const uint32_t precision = (comp[0] & 0x7Fu) + 1;
        if (precision > widest) widest = precision;
    }
    if (widest < 8 || widest > 16) return DeclaredSize::Refused;
    const uint64_t across = (width + xt - 1) / xt, down = (height + yt - 1) / yt;
    constexpr uint64_t kMinTileSide = 32;
    if (across > (width + kMinTileSide - 1) / kMinTileSide || down > (height + kMinTileSide - 1) / kMinTileSide ||
        across * down > 65535)
        return DeclaredSize::Refused;
    constexpr double kTileStateBytes = 6144;  // per tile and component, measured some 5 KiB
    if (double(across * down) * double(components) * kTileStateBytes >
        double(32 << 20) + 2 * double(width) * double(height) * double(components))
        return DeclaredSize::Refused;
    // The coding styles of the main header and of every tile part's header.
    size_t pos = 4 + static_cast<size_t>(length);
    size_t tilePartEnd = 0;  // within a tile part: where the next one starts
    while (pos + 4 <= n && d[pos] == 0xFF) {
        const Byte marker = d[pos + 1];
        if (marker == 0xD9) break;  // end of the code stream
        if (marker == 0x93) {       // start of data: on to the next tile part
            if (tilePartEnd == 0 || tilePartEnd <= pos) break;
            pos = tilePartEnd;
            tilePartEnd = 0;
            continue;
        }
        const size_t segment = be16(d + pos + 2);
        if (segment < 2 || segment > n - pos - 2) break;
        if (marker == 0x90) {  // start of a tile part: its length counts from here
            if (segment < 10) break;
            const uint64_t partLength = be32(d + pos + 6);
            tilePartEnd = partLength == 0 ? n : pos + static_cast<size_t>(std::min<uint64_t>(partLength, n - pos));
        } else if (marker == 0x52 || marker == 0x53) {  // coding style of all components, or of one
            // COD: style, progression order, layers and colour transform, then
            // the levels on; COC: component number (one byte, as there are
            // at most four), style, then the levels on.
            const size_t style = marker == 0x52 ? 0 : 1, levels = marker == 0x52 ? 5 : 2;
            if (segment - 2 > levels &&
                codingStyleTooCostly(d[pos + 4 + style], d + pos + 4 + levels, segment - 2 - levels, width, height,
                                     components))
                return DeclaredSize::Refused;
        }
        pos += 2 + segment;
    }
    return known(static_cast<long long>(width), static_cast<long long>(height), w, h);
}

// JPEG 2000 file: the image header box inside the header super box, then
// the code stream box, whose size record counts (the decoder refuses one
// that disagrees with the image header). A palette of more than four
// columns is refused: the decoder would make a full-size plane of each.
DeclaredSize jp2(const Byte* d, size_t n, long long& w, long long& h) {
    size_t pos = 0, end = n;
    bool inHeader = false, headerSeen = false;
    long long headerWidth = 0, headerHeight = 0;
    while (pos + 8 <= end) {
        uint64_t len = be32(d + pos);
        size_t head = 8;
        if (len == 1) {
            if (pos + 16 > end) break;
            len = be64(d + pos + 8);
            head = 16;
        } else if (len == 0) {
            len = end - pos;
        }
        if (len < head || len > end - pos) break;
        const Byte* type = d + pos + 4;
        const Byte* body = d + pos + head;
        const size_t bodySize = static_cast<size_t>(len) - head;
        pos += static_cast<size_t>(len);
        if (!inHeader && !headerSeen && std::memcmp(type, "jp2h", 4) == 0) {  // walk into the super box
            inHeader = true;
            end = pos;
            pos = static_cast<size_t>(body - d);
            continue;
        }
        if (inHeader && std::memcmp(type, "ihdr", 4) == 0) {
            if (bodySize < 8) break;
            headerHeight = be32(body);
            headerWidth = be32(body + 4);
            headerSeen = true;
        } else if (inHeader && std::memcmp(type, "pclr", 4) == 0) {
            if (bodySize < 3) break;
            if (body[2] > 4) return DeclaredSize::Refused;
        } else if (!inHeader && std::memcmp(type, "jp2c", 4) == 0) {
            if (!headerSeen) break;  // code stream before the header
            long long sw = 0, sh = 0;
            const DeclaredSize stream = j2kStream(body, bodySize, sw, sh);
            if (stream != DeclaredSize::Known) return stream;
            if (headerWidth > 0 && headerHeight > 0 && (headerWidth != sw || headerHeight != sh))
                return DeclaredSize::Refused;
            return known(sw, sh, w, h);
        }
        if (inHeader && pos == end) {  // out of the super box again
            inHeader = false;
            end = n;
        }
    }
    return DeclaredSize::Incomplete;
}

// Radiance RGBE: text lines up to an empty one (the decoders want it right
// after the FORMAT line), then the resolution line in the one orientation
// they take, "-Y <rows> +X <columns>".
DeclaredSize radiance(const Byte* d, size_t n, long long& w, long long& h, size_t* rasterAt = nullptr) {
    size_t pos = 0;
    for (;;) {  // the header lines, the first being "#?..."
        while (pos < n && d[pos] != '\n') ++pos;
        if (pos >= n) return DeclaredSize::Incomplete;
        ++pos;
        if (pos < n && d[pos] == '\n') break;
    }
    ++pos;
    auto literal = [&](const char* text) {
        const size_t k = std::strlen(text);
        if (n - pos < k || std::memcmp(d + pos, text, k) != 0) return false;
        pos += k;
        return true;
    };
    auto number = [&](long long& v) {
        while (pos < n && std::isspace(d[pos])) ++pos;
        if (pos < n && d[pos] == '+') ++pos;
        if (pos >= n || !std::isdigit(d[pos])) return false;
        v = 0;
        while (pos < n && std::isdigit(d[pos])) {
            if (v < (INT64_MAX - 9) / 10) v = v * 10 + (d[pos] - '0');
            ++pos;
        }
        return v > 0;
    };
    long long rows = 0, columns = 0;
    if (!literal("-Y") || !number(rows)) return DeclaredSize::Incomplete;
    while (pos < n && std::isspace(d[pos])) ++pos;
    if (!literal("+X") || !number(columns)) return DeclaredSize::Incomplete;
    if (rasterAt) {  // the rest of the resolution line
        while (pos < n && d[pos] != '\n') ++pos;
        if (pos >= n) return DeclaredSize::Incomplete;
        *rasterAt = pos + 1;
    }
    return known(columns, rows, w, h);
}

// OpenEXR: the bytes the decoder reads for a value of a type it knows,
// whatever size the attribute declares; 0 for a type whose value is as
// long as declared or is checked on its own.
size_t exrValueSize(const std::string& type) {
    static const struct {
        const char* type;
        size_t size;
    } kTypes[] = {{"box2i", 16},          {"box2f", 16},    {"chromaticities", 32}, {"compression", 1},
                  {"deepImageState", 1},  {"double", 8},    {"envmap", 1},          {"float", 4},
                  {"int", 4},             {"keycode", 28},  {"lineOrder", 1},       {"m33d", 72},
                  {"m33f", 36},           {"m44d", 128},    {"m44f", 64},           {"rational", 8},
                  {"tiledesc", 9},        {"timecode", 8},  {"v2d", 16},            {"v2f", 8},
                  {"v2i", 8},             {"v3d", 24},      {"v3f", 12},            {"v3i", 12}};
    for (const auto& t : kTypes)
        if (type == t.type) return t.size;
    return 0;
}

// Whether a value of size bytes at v holds what the decoder reads of its
// type, and no more: a channel list (names, each with 16 bytes of layout,
// up to an empty name), a preview (width, height and four bytes a pixel),
// strings that each fit, or a fixed-size value.
bool exrValueFits(const std::string& type, const Byte* v, size_t size) {
    if (type == "chlist") {
        size_t at = 0;
        for (;;) {
            const void* nul = at < size ? std::memchr(v + at, 0, size - at) : nullptr;
            if (!nul) return false;
            const size_t name = static_cast<size_t>(static_cast<const Byte*>(nul) - (v + at));
            at += name + 1;
            if (name == 0) return at == size;
            if (size - at < 16) return false;
            at += 16;
        }
    }
    if (type == "preview") {
        if (size < 8) return false;
        const uint64_t pixels = uint64_t(le32(v)) * le32(v + 4);
        return pixels <= (size - 8) / 4 && 8 + 4 * pixels == size;
    }
    if (type == "stringvector") {
        for (size_t at = 0; at < size;) {
            if (size - at < 4) return false;
            const uint32_t length = le32(v + at);
            at += 4;
            if (length > size - at) return false;
            at += length;
        }
        return true;
    }
    const size_t fixed = exrValueSize(type);
    return fixed == 0 || fixed == size;
}

// OpenEXR: bytes a pixel takes in all the channels of a channel list.
uint64_t exrPixelBytes(const Byte* v, size_t size) {
    uint64_t bytes = 0;
    for (size_t at = 0; at < size && v[at] != 0;) {  // a list that fits (exrValueFits)
        at += std::strlen(reinterpret_cast<const char*>(v + at)) + 1;
        bytes += le32(v + at) == 1 ? 2 : 4;  // half, or 32-bit integer or float
        at += 16;
    }
    return bytes;
}

// OpenEXR: the data window of the first header (the first part of a
// multi-part file; of a repeated one the last, as for the decoder), a box
// of inclusive corners, among the header's attributes (name, type, size,
// value). Every attribute of every header must lie within the file, and a
// value of a type the decoder knows must be as long as the decoder reads
// it: the decoder allocates the size an unknown attribute declares before
// it reads it, and it reads a known one by its type, so that a size that
// disagrees would have it read the rest of the header out of step.
// The decoder also holds a chunk of the picture, decompressed, in all its
// channels, some three times over: a tile, or as many rows as the
// compression groups (up to 256) whatever the picture's height (the larger
// of the two is taken). A chunk larger than the picture itself plus 16 MiB
// is refused: no picture at least as tall as a chunk has one, whereas a
// picture of 8 rows in chunks of 16 (or 32, or 256) would cost seven times
// its decoded size and more.
DeclaredSize openExr(const Byte* d, size_t n, long long& w, long long& h, ExrChunks* chunks = nullptr) {
    const bool multiPart = (d[5] & 0x10) != 0;             // bit 12 of the version field
    const size_t longest = (d[5] & 0x04) != 0 ? 255 : 31;  // bit 10: long names
    size_t pos = 8;  // after the magic number and the version field
    auto text = [&](std::string& out) {
        const void* nul = pos < n ? std::memchr(d + pos, 0, n - pos) : nullptr;
        const Byte* end = static_cast<const Byte*>(nul);
        if (!end || static_cast<size_t>(end - (d + pos)) > longest) return false;
        out.assign(reinterpret_cast<const char*>(d + pos), static_cast<size_t>(end - (d + pos)));
        pos += out.size() + 1;
        return true;
    };
    bool found = false;
    long long width = 0, height = 0;
    uint64_t pixelBytes = 0, tileWidth = 0, tileHeight = 0, levels = 0;
    int compression = 3;  // the decoder's default: zip, 16 rows a chunk
    // A header that breaks before its size is incomplete; one that breaks
    // after it, the decoder refuses, but only once it has allocated.
    auto broken = [&] { return found ? DeclaredSize::Refused : DeclaredSize::Incomplete; };
    for (int part = 0;; ++part) {
        if (part > 0) {  // further headers of a multi-part file, up to an empty one
            if (pos >= n) return broken();
            if (d[pos] == 0) break;
        }
        for (;;) {
            std::string name, type;
            if (!text(name)) return broken();
            if (name.empty()) break;  // the end of this header
            if (!text(type) || n - pos < 4) return broken();
            const uint32_t size = le32(d + pos);
            pos += 4;
            if (size > n - pos || !exrValueFits(type, d + pos, size)) return broken();
            if (part == 0 && name == "dataWindow") {  // repeated: the last counts, as for the decoder
                if (type != "box2i") return DeclaredSize::Incomplete;
                long long box[4];  // x min, y min, x max, y max
                for (int i = 0; i < 4; ++i) box[i] = static_cast<int32_t>(le32(d + pos + 4 * i));
                if (box[2] < box[0] || box[3] < box[1]) return DeclaredSize::Incomplete;
                width = box[2] - box[0] + 1;
                height = box[3] - box[1] + 1;
                found = true;
            }
            if (part == 0 && name == "channels" && type == "chlist") pixelBytes = exrPixelBytes(d + pos, size);
            if (part == 0 && name == "compression" && type == "compression") compression = d[pos];
            if (part == 0 && name == "tiles" && type == "tiledesc") {
                tileWidth = le32(d + pos);
                tileHeight = le32(d + pos + 4);
                levels = d[pos + 8] & 0x0F;
            }
            pos += size;
        }
        if (!multiPart) break;
    }
    if (!found) return DeclaredSize::Incomplete;
    static const double kRowsPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};  // by compression
    if (compression > 9) return DeclaredSize::Refused;  // not one the decoder knows
    const double chunkBytes =
        std::max(double(tileWidth) * double(tileHeight), double(width) * kRowsPerChunk[compression]) *
        double(pixelBytes);
    const double pictureBytes = double(width) * double(height) * double(pixelBytes);
    if (chunkBytes > pictureBytes + double(16 << 20)) return DeclaredSize::Refused;
    if (chunks) {
        // One part of scan lines or of tiles of one level: its chunks, by
        // the offsets after the header.
        const bool tiled = (d[5] & 0x02) != 0, deep = (d[5] & 0x08) != 0;
        *chunks = ExrChunks();
        chunks->tableAt = pos;  // past the empty name that ends the header
        chunks->tiled = tiled;
        chunks->followed = !multiPart && !deep && width > 0 && height > 0 &&
                           (!tiled || (levels == 0 && tileWidth > 0 && tileHeight > 0));
        if (chunks->followed)
            chunks->count = tiled ? ((uint64_t(width) + tileWidth - 1) / tileWidth) *
                                        ((uint64_t(height) + tileHeight - 1) / tileHeight)
                                  : (uint64_t(height) + uint64_t(kRowsPerChunk[compression]) - 1) /
                                        uint64_t(kRowsPerChunk[compression]);
    }
    return known(width, height, w, h);
}

}  // namespace

double gifFramePixelsAtMost(double framePixels, double screenPixels) {
    return std::min(framePixels, std::max(4 * screenPixels, double(1 << 22)));
}

unsigned long long gifFrameDataAtMost(double framePixels, double screenPixels) {
    return static_cast<unsigned long long>(2 * gifFramePixelsAtMost(framePixels, screenPixels)) + 4096;
}

size_t pngPasses(unsigned long long width, unsigned long long height, unsigned long long bitsPerPixel,
                 bool interlaced, PngRows (&passes)[7]) {
    // First column and row of each pass, and the steps between them.
    static const unsigned kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const unsigned kWhole[1][4] = {{0, 0, 1, 1}};
    const auto* steps = interlaced ? kAdam7 : kWhole;
    const size_t stepCount = interlaced ? 7 : 1;
    size_t filled = 0;
    for (size_t p = 0; p < stepCount; ++p) {
        const unsigned* s = steps[p];
        const uint64_t columns = width > s[0] ? (width - s[0] + s[2] - 1) / s[2] : 0;
        const uint64_t count = height > s[1] ? (height - s[1] + s[3] - 1) / s[3] : 0;
        if (columns == 0 || count == 0) continue;
        passes[filled++] = PngRows{static_cast<size_t>(1 + (columns * bitsPerPixel + 7) / 8),
                                   static_cast<unsigned long>(count)};
    }
    for (size_t p = filled; p < 7; ++p) passes[p] = PngRows{};
    return filled;
}

unsigned long long pngInflatedLimit(const unsigned char* header) {
    const uint64_t rowBytes = pngRowBytes(header);
    return rowBytes == 0 ? 0 : rowBytes + rowBytes / 16 + 65536;
}

namespace {
std::atomic<unsigned long long> g_inflated{0};
}  // namespace

unsigned long long inflatedBytes() { return g_inflated.load(std::memory_order_relaxed); }

void countInflated(unsigned long long bytes) { g_inflated.fetch_add(bytes, std::memory_order_relaxed); }

PictureFormat pictureFormat(const unsigned char* d, size_t n) {
    if (!d || n < 2) return PictureFormat::None;
    // DICOM, whatever the file starts with (its decoder looks only here).
    if (n >= 132 && std::memcmp(d + 128, "DICM", 4) == 0) return PictureFormat::Dicom;
    if (d[0] == 0xFF && d[1] == 0xD8) return PictureFormat::Jpeg;
    if (startsWith(d, n, "\x89PNG\r\n\x1a\n", 8)) return PictureFormat::Png;
    // A GIF has no decoder of its own in the image library: the decoder of
    // geodata takes one that holds DTED's mark (below), and reads it with
    // its own GIF reader, which is not checked here.
    if (startsWith(d, n, "GIF87a", 6) || startsWith(d, n, "GIF89a", 6))
        return n > 144 && std::memcmp(d + 140, "DTED", 4) == 0 ? PictureFormat::Dted : PictureFormat::Gif;
    if (d[0] == 'B' && d[1] == 'M') return PictureFormat::Bmp;
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43))))
        return PictureFormat::Tiff;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return PictureFormat::WebP;
    if (d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return PictureFormat::Pnm;
    if (d[0] == 'P' && d[1] == '7') return PictureFormat::Pam;
    if (d[0] == 'P' && (d[1] == 'F' || d[1] == 'f')) return PictureFormat::Pfm;
    if (startsWith(d, n, "\x59\xA6\x6A\x95", 4)) return PictureFormat::SunRaster;
    if (d[0] == 0xFF && d[1] == 0x4F) return PictureFormat::Jpeg2000;
    if (startsWith(d, n, "\0\0\0\x0cjP  \r\n\x87\n", 12)) return PictureFormat::Jpeg2000;
    if (startsWith(d, n, "#?RADIANCE", 10) || startsWith(d, n, "#?RGBE", 6)) return PictureFormat::Radiance;
    if (startsWith(d, n, "\x76\x2f\x31\x01", 4)) return PictureFormat::OpenExr;
    if (startsWith(d, n, "NITF", 4)) return PictureFormat::Nitf;
    if (n > 144 && std::memcmp(d + 140, "DTED", 4) == 0) return PictureFormat::Dted;
    return PictureFormat::None;
}

bool rasterHeader(const unsigned char* d, size_t n, RasterHeader& out) {
    out = RasterHeader();
    long long w = 0, h = 0;
    switch (pictureFormat(d, n)) {
        case PictureFormat::Pnm: {
            const bool bits = d[1] == '1' || d[1] == '4';
            long long values[3] = {0, 0, 1};
            size_t end = 0;
            if (pnmNumbers(d, n, bits ? 2 : 3, values, end) != DeclaredSize::Known) return false;
            out.at = end + 1;
            out.maxValue = values[2];
            out.text = d[1] <= '3';
            out.channels = bits ? 0 : (d[1] == '3' || d[1] == '6') ? 3 : 1;
            return true;
        }
        case PictureFormat::Pam:
            return pam(d, n, w, h, &out.at, &out.depth, &out.maxValue) == DeclaredSize::Known;
        case PictureFormat::Pfm:
            out.depth = d[1] == 'F' ? 3 : 1;
            return pfm(d, n, w, h, &out.at) == DeclaredSize::Known;
        case PictureFormat::Radiance:
            return radiance(d, n, w, h, &out.at) == DeclaredSize::Known;
        default:
            return false;
    }
}

bool exrChunks(const unsigned char* d, size_t n, ExrChunks& out) {
    out = ExrChunks();
    long long w = 0, h = 0;
    return pictureFormat(d, n) == PictureFormat::OpenExr && n >= 8 &&
           openExr(d, n, w, h, &out) == DeclaredSize::Known;
}

bool pngChunkKept(const unsigned char* type) { return pngKeptChunk(type); }

namespace {
DeclaredSize sizeOfFormat(PictureFormat kind, const unsigned char* d, size_t n, long long& width, long long& height,
                          PngDataBound pngData);
}  // namespace

DeclaredSize declaredPictureSize(const unsigned char* d, size_t n, long long& width, long long& height,
                                 PictureFormat* format, PngDataBound pngData) {
    const PictureFormat kind = pictureFormat(d, n);
    if (format) *format = kind;
    return sizeOfFormat(kind, d, n, width, height, pngData);
}

DeclaredSize declaredPictureSizeOf(PictureFormat kind, const unsigned char* d, size_t n, long long& width,
                                   long long& height, PngDataBound pngData) {
    width = height = 0;
    // Their leading magic number, without the marks further in (which
    // bytes taken out of a file may hold where the file does not).
    if (pictureFormat(d, std::min<size_t>(n, 128)) != kind) return DeclaredSize::Incomplete;
    return sizeOfFormat(kind, d, n, width, height, pngData);
}

namespace {

DeclaredSize sizeOfFormat(PictureFormat kind, const unsigned char* d, size_t n, long long& width, long long& height,
                          PngDataBound pngData) {
    width = height = 0;
    switch (kind) {
        case PictureFormat::None:
            return DeclaredSize::Unknown;
        // The DICOM decoder ends the process on many a malformed file (failed
        // assertions) and allocates whatever length an element declares. NITF
        // and DTED go to the decoder of geodata, whose drivers (a NITF file may
        // hold JPEG 2000 or JPEG pictures of its own) are not checked.
        case PictureFormat::Dicom:
        case PictureFormat::Nitf:
        case PictureFormat::Dted:
            return DeclaredSize::Refused;
        case PictureFormat::Jpeg:
            return jpeg(d, n, width, height);
        case PictureFormat::Png:
            return png(d, n, width, height, pngData);
        case PictureFormat::Gif:
            return gif(d, n, width, height);
        case PictureFormat::Bmp:
            return bmp(d, n, width, height);
        case PictureFormat::Tiff:
            return tiff(d, n, width, height);
        case PictureFormat::WebP:
            return webp(d, n, width, height);
        case PictureFormat::Pnm:
            return pnm(d, n, width, height);
        case PictureFormat::Pam:
            return pam(d, n, width, height);
        case PictureFormat::Pfm:
            return pfm(d, n, width, height);
        case PictureFormat::SunRaster:
            return sunRaster(d, n, width, height);
        case PictureFormat::Jpeg2000:
            return d[0] == 0xFF ? j2kStream(d, n, width, height) : jp2(d, n, width, height);
        case PictureFormat::Radiance:
            return radiance(d, n, width, height);
        case PictureFormat::OpenExr:
            return n >= 8 ? openExr(d, n, width, height) : DeclaredSize::Incomplete;
    }
    return DeclaredSize::Unknown;
}

}  // namespace

}  // namespace zvimg
