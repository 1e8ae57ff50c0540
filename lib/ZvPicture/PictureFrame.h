#pragma once
// A picture file's framing: which of its bytes its decoders read. Walked
// over any source of bytes (HeaderBytes.h); over a copy being made
// (PictureCopy.h) the walk reads just those bytes.
//
// Most formats are read from their start to an end their framing gives: a
// JPEG to its end marker, a PNG to its end chunk, a GIF to its trailer, a
// BMP, PBM/PGM/PPM, PAM, PFM or Sun raster file to the end of its pixel
// data, a WebP file to the end of its RIFF chunk, a JPEG 2000 code stream
// to its end marker (a JP2 file to the end of the code stream in its box), a
// Radiance file to the end of its last scan line, an OpenEXR file to the
// end of its last chunk. Data after that end is
// never read by a decoder. A TIFF file is read where libtiff reads it
// (TiffReads.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "HeaderBytes.h"
#include "JpegMarkers.h"
#include "PictureHeader.h"
#include "TiffHeader.h"

namespace zvpic {

struct FrameEnd {
    // The bytes before end are those the decoders read (end is the data's
    // length where the framing runs on to it or cannot be followed).
    size_t end = 0;
    // The framing shows a cost far beyond the picture: a GIF frame whose
    // LZW data are longer than its pixels can need.
    bool refused = false;
};

namespace frame {

using Byte = unsigned char;

using zvimg::be16;
using zvimg::be32;
using zvimg::le16;
using zvimg::le32;

// What the JPEG, PNG and GIF walks show of the file as they pass it, for
// a reader that keeps the bytes the whole check reads (PictureStream.cpp);
// this one keeps nothing. A visitor reads what it keeps from the source
// the walk is on, at or after the walk's place; the walk reads on after it.
struct NoVisit {
    // JPEG: a segment's marker (after its FF), and the len bytes from at
    // on it runs over (its length field and data, as far as they lie
    // inside the data; none for the end marker).
    template <typename Src>
    void jpegSegment(Src&, Byte, size_t, size_t) {}
    // PNG: a chunk at at whose 8 header bytes are head: whole, cut short
    // by the end of the data, or refused for its length or type (the
    // walk's end); a visitor returns false to stop the walk. The data
    // past the last whole chunk where no header fits there: pngRest.
    enum class Chunk { Whole, CutShort, Refused };
    template <typename Src>
    bool pngChunk(Src&, size_t, const Byte*, Chunk) {
        return true;
    }
    template <typename Src>
    void pngRest(Src&, size_t) {}
    // GIF: the len bytes at at (the screen and its colour table, a block's
    // start, each sub-block), and each frame's start and the end of its
    // data.
    template <typename Src>
    void gifBytes(Src&, size_t, size_t) {}
    void gifFrame() {}
    void gifFrameDone() {}
};

// JPEG: the segments by their lengths, the data between them skipped up to
// the next marker, as the decoder reads them; the end marker ends the
// stream. A length below 2 is passed over as the decoder passes over it.
template <typename Src, typename Visit>
size_t jpegEnd(Src& src, Visit& visit) {
    const size_t n = src.size();
    size_t pos = 2;
    for (;;) {
        pos = zvimg::jpegSkip(src, zvimg::jpegSkip(src, pos, false), true);
        const Byte* m = pos < n ? src.bytes(pos, 1) : nullptr;
        if (!m) return n;
        const Byte marker = *m;
        ++pos;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9) {
            visit.jpegSegment(src, marker, pos, 0);
            return pos;
        }
        const Byte* l = n - pos >= 2 ? src.bytes(pos, 2) : nullptr;
        if (!l) {
            visit.jpegSegment(src, marker, pos, 0);
            return n;
        }
        const size_t length = std::max<size_t>(2, be16(l));
        if (length > n - pos) {
            visit.jpegSegment(src, marker, pos, n - pos);
            return n;
        }
        visit.jpegSegment(src, marker, pos, length);
        pos += length;
    }
}

// PNG: chunk after chunk up to the end chunk. The decoder stops, having
// read its header, at a chunk whose length or type it refuses.
template <typename Src, typename Visit>
size_t pngEnd(Src& src, Visit& visit) {
    using Chunk = NoVisit::Chunk;
    const size_t n = src.size();
    for (size_t pos = 8;;) {
        const Byte* h = n - pos >= 8 ? src.bytes(pos, 8) : nullptr;
        if (!h) {
            visit.pngRest(src, pos);
            return n;
        }
        Byte head[8];
        std::memcpy(head, h, 8);
        const uint32_t length = be32(head);
        bool letters = true;
        for (int i = 4; i < 8; ++i) letters = letters && ((head[i] | 0x20) >= 'a' && (head[i] | 0x20) <= 'z');
        if (length > 0x7FFFFFFFu || !letters) {
            visit.pngChunk(src, pos, head, Chunk::Refused);
            return pos + 8;
        }
        if (length > n - pos - 8 || n - pos - 8 - length < 4) {
            visit.pngChunk(src, pos, head, Chunk::CutShort);
            return n;
        }
        if (!visit.pngChunk(src, pos, head, Chunk::Whole)) return n;
        pos += 12 + static_cast<size_t>(length);
        if (std::memcmp(head + 4, "IEND", 4) == 0) return pos;
    }
}

// GIF: blocks up to the trailer. Each frame's LZW data are held to what
// its pixels can need (zvimg::gifFrameDataAtMost), counted as its
// sub-blocks are passed; the readers stop at a byte that starts no block.
template <typename Src, typename Visit>
FrameEnd gifEnd(Src& src, double screenPixels, Visit& visit) {
    const size_t n = src.size();
    FrameEnd r{n, false};
    const Byte* head = n >= 13 ? src.bytes(0, 13) : nullptr;
    if (!head) return r;
    size_t pos = 13;
    if (head[10] & 0x80) pos += size_t(3) << ((head[10] & 7) + 1);
    visit.gifBytes(src, 0, std::min(pos, n));
    auto keep = [&](size_t at, size_t len) { visit.gifBytes(src, at, len); };
    for (;;) {
        const Byte* b = pos < n ? src.bytes(pos, 1) : nullptr;
        if (!b) return r;
        if (*b == 0x3B) return FrameEnd{pos + 1, false};
        if (*b == 0x21) {
            visit.gifBytes(src, pos, std::min<size_t>(2, n - pos));
            pos += 2;
            zvimg::gifSubBlocks(src, pos, UINT64_MAX, keep);
        } else if (*b == 0x2C) {
            const Byte* f = n - pos >= 10 ? src.bytes(pos, 10) : nullptr;
            if (!f) return r;
            const double framePixels = double(le16(f + 5)) * double(le16(f + 7));
            size_t header = 10;
            if (f[9] & 0x80) header += size_t(3) << ((f[9] & 7) + 1);
            ++header;  // the code size
            visit.gifFrame();
            visit.gifBytes(src, pos, std::min(header, n - pos));
            pos += header;
            const uint64_t most = zvimg::gifFrameDataAtMost(framePixels, screenPixels);
            if (zvimg::gifSubBlocks(src, pos, most, keep) > most) return FrameEnd{pos, true};
            visit.gifFrameDone();
        } else {
            // No block starts so: what a reader makes of the file then
            // depends on what follows (Qt's reader reads on), so all of
            // it is read.
            return r;
        }
        if (pos >= n) return r;
    }
}

template <typename Src>
size_t jpegEnd(Src& src) {
    NoVisit none;
    return jpegEnd(src, none);
}

template <typename Src>
size_t pngEnd(Src& src) {
    NoVisit none;
    return pngEnd(src, none);
}

template <typename Src>
FrameEnd gifEnd(Src& src, double screenPixels) {
    NoVisit none;
    return gifEnd(src, screenPixels, none);
}

// BMP: the headers, masks and palette, and the pixel rows from where the
// file header says they start; run-length coded rows up to their end of
// picture code. Another coding: the whole file.
template <typename Src>
size_t bmpEnd(Src& src) {
    const size_t n = src.size();
    const Byte* h = n >= 30 ? src.bytes(0, 30) : nullptr;
    if (!h) return n;
    const uint64_t offBits = le32(h + 10), headerSize = le32(h + 14);
    uint64_t width = 0, height = 0, bits = 0, coding = 0, paletteEntry = 4, used = 0;
    if (headerSize == 12) {
        width = le16(h + 18);
        height = le16(h + 20);
        bits = le16(h + 24);
        paletteEntry = 3;
    } else {
        const Byte* v = n >= 50 ? src.bytes(0, 50) : nullptr;
        if (!v || headerSize < 40) return n;
        width = static_cast<uint64_t>(std::abs(static_cast<long long>(static_cast<int32_t>(le32(v + 18)))));
        height = static_cast<uint64_t>(std::abs(static_cast<long long>(static_cast<int32_t>(le32(v + 22)))));
        bits = le16(v + 28);
        coding = le32(v + 30);
        used = le32(v + 46);
    }
    // The headers, the masks after a short one, and the palette (of the
    // colours used, or all the bits give, but never more than 256).
    const uint64_t all = bits <= 8 ? uint64_t(1) << bits : 0;
    const uint64_t colours = bits <= 8 ? (used == 0 || used > all ? all : used) : std::min<uint64_t>(used, 256);
    const uint64_t masks = headerSize == 40 && (coding == 3 || coding == 6) ? 16 : 0;
    const uint64_t headers = 14 + headerSize + masks + colours * paletteEntry;
    auto clip = [n](uint64_t end) { return static_cast<size_t>(std::min<uint64_t>(end, n)); };
    if (coding == 0 || coding == 3 || coding == 6) {
        const uint64_t stride = (width * bits + 31) / 32 * 4;
        if (height != 0 && stride > (UINT64_MAX - offBits) / height) return n;
        return clip(std::max(headers, offBits + stride * height));
    }
    if ((coding != 1 || bits != 8) && (coding != 2 || bits != 4)) return n;
    const bool four = coding == 2;
    for (uint64_t pos = offBits;;) {
        const Byte* c = pos <= n && n - pos >= 2 ? src.bytes(static_cast<size_t>(pos), 2) : nullptr;
        if (!c) return n;
        pos += 2;
        if (c[0] != 0) continue;  // a run
        if (c[1] == 1) return clip(std::max(headers, pos));  // the end of the picture
        if (c[1] == 2) {
            pos += 2;  // a move
        } else if (c[1] > 2) {
            const uint64_t bytes = four ? (uint64_t(c[1]) + 1) / 2 : c[1];
            pos += (bytes + 1) / 2 * 2;  // pixels as they are, to a whole word
        }
    }
}

// WebP: the RIFF chunk, as long as its header says (padded to even).
template <typename Src>
size_t webpEnd(Src& src) {
    const size_t n = src.size();
    const Byte* h = n >= 12 ? src.bytes(0, 12) : nullptr;
    if (!h) return n;
    const uint64_t riff = le32(h + 4);
    const uint64_t end = 8 + riff + (riff & 1);
    return riff < 4 || end > n ? n : static_cast<size_t>(end);
}

// The header of a format whose header runs on to its data, read from the
// start of src: from what is read already, else from up to 1 MiB.
template <typename Src>
bool rasterHeaderOf(Src& src, zvimg::RasterHeader& r) {
    const size_t n = src.size();
    size_t have = 0;
    const Byte* start = src.run(0, have);
    if (start && zvimg::rasterHeader(start, have, r) && r.at <= have) return true;
    const size_t most = std::min(n, size_t(1) << 20);
    if (have >= most) return false;
    start = src.bytes(0, most);
    return start && zvimg::rasterHeader(start, most, r) && r.at <= most;
}

// PBM, PGM, PPM, PAM, PFM: the header, then the samples its numbers give;
// samples written as text are read up to the last one and the byte after
// it (the decoders read each number to the byte that ends it).
template <typename Src>
size_t rasterEnd(Src& src, zvimg::PictureFormat format, uint64_t width, uint64_t height) {
    const size_t n = src.size();
    zvimg::RasterHeader r;
    if (!rasterHeaderOf(src, r)) return n;
    auto clip = [n](double end) { return end >= double(n) ? n : static_cast<size_t>(end); };
    const double pixels = double(width) * double(height);
    if (format == zvimg::PictureFormat::Pam) {
        const double sampleBytes = r.maxValue > 255 ? 2 : 1;
        return clip(double(r.at) + pixels * double(std::max<long long>(r.depth, 1)) * sampleBytes + 1);
    }
    if (format == zvimg::PictureFormat::Pfm) return clip(double(r.at) + pixels * double(r.depth) * 4 + 1);
    if (!r.text) {
        if (r.channels == 0) return clip(double(r.at) + double((width + 7) / 8) * double(height) + 1);
        return clip(double(r.at) + pixels * r.channels * (r.maxValue > 255 ? 2 : 1) + 1);
    }
    // Samples as text: digits (of a bitmap, each digit one sample) apart
    // by white space and comments.
    const double samples = pixels * std::max(r.channels, 1);
    double seen = 0;
    size_t pos = r.at;
    while (seen < samples) {
        const Byte* b = pos < n ? src.bytes(pos, 1) : nullptr;
        if (!b) return n;
        if (*b == '#') {
            while (pos < n && (b = src.bytes(pos, 1)) && *b != '\n' && *b != '\r') ++pos;
            continue;
        }
        if (*b >= '0' && *b <= '9') {
            ++seen;
            ++pos;
            if (r.channels == 0) continue;
            while (pos < n && (b = src.bytes(pos, 1)) && *b >= '0' && *b <= '9') ++pos;
            continue;
        }
        if (!(*b == ' ' || (*b >= '\t' && *b <= '\r'))) return pos + 1;  // the decoders stop here
        ++pos;
    }
    return std::min(n, pos + 1);
}

// Sun raster: the header, its colour map and the rows (each to a whole
// 16-bit word); run-length coded rows up to the last byte they give.
template <typename Src>
size_t sunRasterEnd(Src& src) {
    const size_t n = src.size();
    const Byte* h = n >= 32 ? src.bytes(0, 32) : nullptr;
    if (!h) return n;
    const uint64_t width = be32(h + 4), height = be32(h + 8), depth = be32(h + 12), type = be32(h + 20);
    const uint64_t start = 32 + uint64_t(be32(h + 28));
    const double rows = double((width * depth + 15) / 16 * 2) * double(height);
    if (type == 0 || type == 1 || type == 3)
        return double(start) + rows >= double(n) ? n : static_cast<size_t>(start + uint64_t(rows));
    if (type != 2 || rows > double(UINT64_MAX / 2)) return n;
    const uint64_t wanted = static_cast<uint64_t>(rows);
    uint64_t given = 0, pos = start;
    while (given < wanted) {
        const Byte* b = pos < n ? src.bytes(static_cast<size_t>(pos), 1) : nullptr;
        if (!b) return n;
        if (*b != 0x80) {
            ++given;
            ++pos;
            continue;
        }
        const Byte* c = n - pos >= 2 ? src.bytes(static_cast<size_t>(pos + 1), 1) : nullptr;
        if (!c) return n;
        if (*c == 0) {  // the byte 0x80 itself
            ++given;
            pos += 2;
        } else {  // a run of the next byte
            given += uint64_t(*c) + 1;
            pos += 3;
        }
    }
    return static_cast<size_t>(std::min<uint64_t>(pos, n));
}

// JPEG 2000 code stream (starting at base): main header segments, then
// each tile part by the length its start segment gives, up to the end
// marker. A tile part of length 0 runs to the end of the data.
template <typename Src>
size_t j2kEnd(Src& src, size_t base, size_t n) {
    size_t pos = base + 2;
    for (;;) {
        const Byte* m = n - pos >= 4 ? src.bytes(pos, 4) : nullptr;
        if (!m || m[0] != 0xFF) return n;
        if (m[1] == 0xD9) return pos + 2;
        if (m[1] == 0x90) {
            const Byte* t = n - pos >= 10 ? src.bytes(pos, 10) : nullptr;
            if (!t) return n;
            const uint64_t part = be32(t + 6);
            if (part < 14 || part > n - pos) return n;
            pos += static_cast<size_t>(part);
            continue;
        }
        const size_t length = be16(m + 2);
        if (length < 2 || length > n - pos - 2) return n;
        pos += 2 + length;
    }
}

// JPEG 2000 file: its boxes up to the code stream box, and the code stream
// in it to its end.
template <typename Src>
size_t jp2End(Src& src) {
    const size_t n = src.size();
    for (size_t pos = 0;;) {
        const Byte* b = n - pos >= 8 ? src.bytes(pos, 8) : nullptr;
        if (!b) return n;
        uint64_t length = be32(b), head = 8;
        const bool stream = std::memcmp(b + 4, "jp2c", 4) == 0;
        if (length == 1) {
            const Byte* x = n - pos >= 16 ? src.bytes(pos, 16) : nullptr;
            if (!x) return n;
            length = (uint64_t(be32(x + 8)) << 32) | be32(x + 12);
            head = 16;
        }
        // The decoder reads the code stream to its end, also past its box.
        if (stream) return j2kEnd(src, pos + static_cast<size_t>(head), n);
        if (length == 0 || length < head || length > n - pos) return n;
        pos += static_cast<size_t>(length);
    }
}

// Radiance: after the header, each scan line as the decoder reads it: run
// coded (2, 2, then its width) in four planes of runs and literals, or,
// from the first line that is not, every pixel left as four bytes.
template <typename Src>
size_t radianceEnd(Src& src, uint64_t width, uint64_t height) {
    const size_t n = src.size();
    zvimg::RasterHeader r;
    if (!rasterHeaderOf(src, r)) return n;
    auto flat = [n](size_t at, uint64_t pixels) {
        return double(at) + 4 * double(pixels) >= double(n) ? n : at + static_cast<size_t>(4 * pixels);
    };
    if (width < 8 || width > 0x7FFF) return flat(r.at, width * height);
    size_t pos = r.at;
    for (uint64_t row = 0; row < height; ++row) {
        const Byte* b = n - pos >= 4 ? src.bytes(pos, 4) : nullptr;
        if (!b) return n;
        if (b[0] != 2 || b[1] != 2 || (b[2] & 0x80)) return flat(pos, width * (height - row));
        if (((uint64_t(b[2]) << 8) | b[3]) != width) return pos + 4;  // the decoder stops
        pos += 4;
        for (int plane = 0; plane < 4; ++plane) {
            for (uint64_t filled = 0; filled < width;) {
                const Byte* c = pos < n ? src.bytes(pos, 1) : nullptr;
                if (!c) return n;
                ++pos;
                uint64_t count = *c > 128 ? uint64_t(*c) - 128 : *c;
                if (count == 0 || count > width - filled) return pos;  // the decoder stops
                pos += *c > 128 ? 1 : static_cast<size_t>(count);
                filled += count;
                if (pos > n) return n;
            }
        }
    }
    return pos;
}

// OpenEXR: the header, the offsets of its chunks and each chunk, by its
// offset and the length its own header gives. A file of several parts, of
// deep data, of tiles in several levels, or with an offset the decoder
// would not take (it then looks for the chunks through the whole file):
// the whole file.
template <typename Src>
size_t exrEnd(Src& src) {
    const size_t n = src.size();
    zvimg::ExrChunks c;
    size_t have = 0;
    const Byte* start = src.run(0, have);
    if (!start || !zvimg::exrChunks(start, have, c)) {
        const size_t most = std::min(n, size_t(1) << 20);
        start = have < most ? src.bytes(0, most) : nullptr;
        if (!start || !zvimg::exrChunks(start, most, c)) return n;
    }
    if (!c.followed || c.count == 0 || c.tableAt > n || c.count > (n - c.tableAt) / 8) return n;
    const Byte* t = src.bytes(c.tableAt, static_cast<size_t>(c.count * 8));
    if (!t) return n;
    std::vector<uint64_t> offsets(static_cast<size_t>(c.count));
    for (size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = (uint64_t(le32(t + 8 * i + 4)) << 32) | le32(t + 8 * i);
    const size_t tableEnd = c.tableAt + static_cast<size_t>(c.count * 8);
    const size_t head = c.tiled ? 20 : 8;  // tile coordinates and levels, or the first row; then the length
    size_t end = tableEnd;
    for (const uint64_t at : offsets) {
        if (at < tableEnd || at > n || n - at < head) return n;
        const Byte* h = src.bytes(static_cast<size_t>(at + head - 4), 4);
        if (!h) return n;
        const uint64_t length = le32(h);
        if (length > n - at - head) return n;
        end = std::max(end, static_cast<size_t>(at + head + length));
    }
    return end;
}

}  // namespace frame

// Where the framing of a picture of the format and size given ends in the
// data of src. A format whose framing is not followed here (a TIFF: see
// TiffReads.h) runs to the end of the data.
template <typename Src>
FrameEnd frameEnd(Src& src, zvimg::PictureFormat format, long long width, long long height) {
    const size_t n = src.size();
    const uint64_t w = static_cast<uint64_t>(std::max(width, 0ll)), h = static_cast<uint64_t>(std::max(height, 0ll));
    switch (format) {
        case zvimg::PictureFormat::Jpeg: return FrameEnd{frame::jpegEnd(src), false};
        case zvimg::PictureFormat::Png: return FrameEnd{frame::pngEnd(src), false};
        case zvimg::PictureFormat::Gif: return frame::gifEnd(src, double(w) * double(h));
        case zvimg::PictureFormat::Bmp: return FrameEnd{frame::bmpEnd(src), false};
        case zvimg::PictureFormat::WebP: return FrameEnd{frame::webpEnd(src), false};
        case zvimg::PictureFormat::Pnm:
        case zvimg::PictureFormat::Pam:
        case zvimg::PictureFormat::Pfm: return FrameEnd{frame::rasterEnd(src, format, w, h), false};
        case zvimg::PictureFormat::SunRaster: return FrameEnd{frame::sunRasterEnd(src), false};
        case zvimg::PictureFormat::Jpeg2000: {
            const frame::Byte* b = src.bytes(0, 2);
            if (!b) return FrameEnd{n, false};
            return FrameEnd{b[0] == 0xFF ? frame::j2kEnd(src, 0, n) : frame::jp2End(src), false};
        }
        case zvimg::PictureFormat::Radiance: return FrameEnd{frame::radianceEnd(src, w, h), false};
        case zvimg::PictureFormat::OpenExr: return FrameEnd{frame::exrEnd(src), false};
        default: return FrameEnd{n, false};
    }
}

}  // namespace zvpic
