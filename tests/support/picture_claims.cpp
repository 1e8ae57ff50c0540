/*
 * Builds encoded pictures in memory whose headers, strips, scans, chunks or compressed streams
 * have sizes chosen by the caller. Some builders patch or extend the output of a real encoder;
 * others write the format byte by byte through small helpers that append or overwrite numbers in
 * the byte order the format needs. Lengths, offsets and checksums are worked out from the bytes
 * around them, so a change to a layout must keep those sums in step. Several builders return empty
 * bytes when an encoder or zlib fails, which callers have to check. The helpers at the end join,
 * encode and save the results for tests.
 */
#include "Helper/zv_codecs.h"
#include "picture_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <zlib.h>

namespace zvtest {

namespace {

// Overwrites two bytes that must already exist, high byte first: 0x0140 becomes 01 40. Higher bits
// of v are dropped.
void put16be(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

void put32be(Bytes& b, size_t at, uint32_t v) {
    put16be(b, at, v >> 16);
    put16be(b, at + 2, v & 0xFFFF);
}

// The leading :: picks zlib's function, which takes a size_t length; 0 is the starting value of a
// fresh CRC.
uint32_t crc32(const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(::crc32_z(0, p, n));
}

void appendLe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void appendLe32(Bytes& b, uint32_t v) {
    appendLe16(b, v & 0xFFFF);
    appendLe16(b, v >> 16);
}

// One entry of a little-endian TIFF directory: a SHORT of count 1 is held
// in its first two bytes, any other value as a LONG.
struct TiffEntry {
    // Type 3 is SHORT and type 4 is LONG. Entries are written in the order given, so callers list
    // tags in ascending order as TIFF requires.
    uint16_t tag, type;
    // An array of several LONGs does not fit into the entry; value then holds the file offset of
    // the array.
    uint32_t count, value;
};

// The directory of the entries given, and no further picture after it.
void appendTiffDirectory(Bytes& b, const std::vector<TiffEntry>& entries) {
    appendLe16(b, static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        appendLe16(b, e.tag);
        appendLe16(b, e.type);
        appendLe32(b, e.count);
        if (e.type == 3 && e.count == 1) {
            appendLe16(b, e.value);
            // Two bytes of padding bring the entry to the fixed 12 bytes.
            appendLe16(b, 0);
        } else {
            appendLe32(b, e.value);
        }
    }
    appendLe32(b, 0);
}

// Deflates the n bytes at p into out, with the flush given, until zlib
// has taken them all and given all it has.
void deflateInto(z_stream& z, const unsigned char* p, size_t n, int flush, Bytes& out) {
    unsigned char piece[16384];
    // zlib declares its input pointer without const but does not write through it.
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(n);
    // A completely filled piece may mean that more output is waiting, so the loop ends only once
    // deflate leaves room in the piece and has no input left.
    do {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        deflate(&z, flush);
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
}

// A small real picture for the encoders; the claiming builders then overwrite only the size it
// states.
cv::Mat tile() {
    cv::Mat m(16, 16, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::rectangle(m, cv::Rect(4, 4, 8, 8), cv::Scalar(200, 100, 50), cv::FILLED);
    return m;
}

}  // namespace

// Walks the segments after the two-byte start marker and returns the position of the frame
// header's length field. From there the height is 3 bytes on and the width 5. The result 0 means
// that no frame header was found, which is unambiguous because a real one lies further in.
size_t jpegFrameOffset(const Bytes& b) {
    size_t pos = 2;
    while (pos + 4 < b.size()) {
        if (b[pos] != 0xFF) return 0;
        const unsigned char m = b[pos + 1];
        // C4, C8 and CC fall in the same range but are not frame headers: they stand for Huffman
        // tables, a reserved code and arithmetic coding conditions.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return pos + 2;
        // The stored length counts its own two bytes but not the marker, so a segment of length 16
        // moves the position by 18.
        pos += 2 + ((b[pos + 2] << 8) | b[pos + 3]);
    }
    return 0;
}

Bytes jpegClaiming(int width, int height, bool progressive) {
    Bytes b;
    zvutil::codecs::imencode(".jpg", tile(), b, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0});
    const size_t f = jpegFrameOffset(b);
    if (f == 0) return Bytes();
    // The height comes before the width in a JPEG frame header, after two length bytes and one
    // precision byte. The coded data stays that of the 16 x 16 tile.
    put16be(b, f + 3, static_cast<uint32_t>(height));
    put16be(b, f + 5, static_cast<uint32_t>(width));
    return b;
}

Bytes pngClaiming(int width, int height) {
    Bytes b;
    zvutil::codecs::imencode(".png", tile(), b);
    // The signature takes 8 bytes and the whole header chunk 25.
    if (b.size() < 33) return Bytes();
    put32be(b, 16, static_cast<uint32_t>(width));
    put32be(b, 20, static_cast<uint32_t>(height));
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12. Left
    // as it was, it would no longer match the new size, and a decoder could reject the header
    // before looking at the dimensions.
    put32be(b, 29, crc32(b.data() + 12, 17));
    return b;
}

Bytes exrClaiming(int width, int height) {
    Bytes b;
    // An encoder that cannot write EXR may return false or throw; both end in an empty result.
    try {
        cv::Mat picture;
        tile().convertTo(picture, CV_32FC3, 1.0 / 255);
        if (!zvutil::codecs::imencode(".exr", picture, b)) return Bytes();
    } catch (const cv::Exception&) {
        return Bytes();
    }
    static const char kKey[] = "dataWindow\0box2i\0\x10\0\0\0";  // name, type, size 16
    // The key contains zero bytes, so it is handled as a byte range; the - 1 drops only the
    // terminator that the literal adds.
    const Bytes key(kKey, kKey + sizeof kKey - 1);
    const auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
    if (at == b.end()) return Bytes();
    const size_t box = static_cast<size_t>(at - b.begin()) + key.size();
    // The window holds inclusive corners in the order xMin, yMin, xMax, yMax, hence the - 1: a
    // width of 100 is stored as 99. EXR numbers are little-endian.
    const uint32_t corners[4] = {0, 0, static_cast<uint32_t>(width - 1), static_cast<uint32_t>(height - 1)};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) b[box + 4 * i + k] = static_cast<unsigned char>(corners[i] >> (8 * k));
    return b;
}

Bytes packedTiff(int width, int height, int repeatedWidth) {
    // One row of zeros: runs of up to 128 bytes, a count byte 257 - n and the value.
    Bytes row;
    for (int left = width; left > 0; left -= 128) {
        const int n = left < 128 ? left : 128;
        // A width of 300 splits into runs of 128, 128 and 44 with count bytes 129, 129 and 213. A
        // run of one gives 0, which PackBits reads as one literal byte, so the pair still decodes
        // to a single zero.
        row.push_back(static_cast<unsigned char>((257 - n) & 0xFF));
        row.push_back(0);
    }
    const uint32_t rowsPerStrip = static_cast<uint32_t>(height < 100 ? height : 100);
    // Rounds up: a height of 250 gives 3 strips of at most 100 rows, with 50 rows left for the
    // last.
    const uint32_t strips = (static_cast<uint32_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t lastRows = static_cast<uint32_t>(height) - (strips - 1) * rowsPerStrip;
    const uint32_t lastBytes = static_cast<uint32_t>(row.size()) * lastRows;
    Bytes block;
    // One full strip is stored and shared by the whole picture, so more height costs only 8 bytes
    // per further strip for its offset and byte count.
    for (uint32_t i = 0; i < rowsPerStrip; ++i) block.insert(block.end(), row.begin(), row.end());
    const uint32_t dataAt = 8;
    const uint32_t offsetsAt = dataAt + static_cast<uint32_t>(block.size());
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t directoryAt = countsAt + 4 * strips;

    Bytes b{'I', 'I', 42, 0};
    appendLe32(b, directoryAt);
    b.insert(b.end(), block.begin(), block.end());
    for (uint32_t i = 0; i < strips; ++i) appendLe32(b, dataAt);
    // A short last strip reads only the beginning of the shared block, which works because the
    // rows are identical and packed separately.
    for (uint32_t i = 0; i < strips; ++i)
        appendLe32(b, i + 1 < strips ? static_cast<uint32_t>(row.size()) * rowsPerStrip : lastBytes);
    std::vector<TiffEntry> entries{{256, 4, 1, static_cast<uint32_t>(width)}};
    // The second width entry directly follows the first, so the tags still do not descend.
    if (repeatedWidth > 0) entries.push_back({256, 4, 1, static_cast<uint32_t>(repeatedWidth)});
    // With a single strip, the offset and byte count fit into their entries; with more, the
    // entries point to the two arrays written before the directory.
    const std::vector<TiffEntry> rest{{257, 4, 1, static_cast<uint32_t>(height)},
                                      {258, 3, 1, 8},
                                      {259, 3, 1, 32773},  // PackBits
                                      {262, 3, 1, 1},      // black is zero
                                      {273, 4, strips, strips == 1 ? dataAt : offsetsAt},
                                      {277, 3, 1, 1},
                                      {278, 4, 1, rowsPerStrip},
                                      {279, 4, strips, strips == 1 ? lastBytes : countsAt}};
    entries.insert(entries.end(), rest.begin(), rest.end());
    appendTiffDirectory(b, entries);
    return b;
}

// Encodes a real progressive picture, then appends copies of its last scan until there are the
// asked number of scans. An encoder that already wrote more keeps them, as nothing is removed.
Bytes jpegOfScans(int width, int height, int scans) {
    const Bytes jpeg = encode(".jpg", cv::Mat(height, width, CV_8UC1, cv::Scalar(90)), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    size_t last = 0;
    int have = 0;
    // Coded data has a zero byte stuffed after an FF value, so the pair FF DA inside it can only
    // be the start of another scan.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            last = i;
            ++have;
        }
    if (have == 0) return Bytes();
    // The two bytes left off are the end marker, which must come after the added scans and is put
    // back below.
    Bytes b(jpeg.begin(), jpeg.end() - 2);
    for (; have < scans; ++have) b.insert(b.end(), jpeg.begin() + static_cast<long>(last), jpeg.end() - 2);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

Bytes sharedStripsTiff(const Bytes& stream, int compression, int width, int rows, int strips, bool tiled,
                       bool alternate) {
    const uint32_t n = static_cast<uint32_t>(strips), size = static_cast<uint32_t>(stream.size());
    const uint32_t dataAt = 8, copies = alternate ? 2 : 1;
    // The file runs in this order: 8-byte header, one or two copies of the stream, offsets, byte
    // counts, directory. Each position follows from the sizes before it.
    const uint32_t offsetsAt = dataAt + copies * size, countsAt = offsetsAt + 4 * n, directoryAt = countsAt + 4 * n;
    Bytes b{'I', 'I', 42, 0};
    appendLe32(b, directoryAt);
    for (uint32_t c = 0; c < copies; ++c) b.insert(b.end(), stream.begin(), stream.end());
    // With alternate set, the strips take turns between the two copies: a stream of 10 bytes gives
    // offsets 8, 18, 8, 18. Neighbouring strips then differ in offset though not in content.
    for (uint32_t i = 0; i < n; ++i) appendLe32(b, dataAt + (alternate ? (i % 2) * size : 0));
    for (uint32_t i = 0; i < n; ++i) appendLe32(b, size);
    const uint32_t samples = compression == 50001 ? 3 : 1;
    std::vector<TiffEntry> entries{{256, 4, 1, static_cast<uint32_t>(width)},
                                   {257, 4, 1, static_cast<uint32_t>(rows) * n},
                                   {258, 3, 1, 8},
                                   {259, 3, 1, static_cast<uint32_t>(compression)},
                                   {262, 3, 1, samples == 1 ? 1u : 2u},  // black is zero, or colour
                                   {277, 3, 1, samples}};
    // A tile is as wide as the page, so the tiles stack in one column just as strips do, and the
    // page height stays rows times their number.
    if (tiled) {
        entries.push_back({322, 4, 1, static_cast<uint32_t>(width)});
        entries.push_back({323, 4, 1, static_cast<uint32_t>(rows)});
        entries.push_back({324, 4, n, n == 1 ? dataAt : offsetsAt});
        entries.push_back({325, 4, n, n == 1 ? size : countsAt});
    } else {
        // Position 5 lies between tags 262 and 277, which keeps the directory in ascending order;
        // the tile tags are higher than the rest and can go last.
        entries.insert(entries.begin() + 5, {273, 4, n, n == 1 ? dataAt : offsetsAt});
        entries.push_back({278, 4, 1, static_cast<uint32_t>(rows)});
        entries.push_back({279, 4, n, n == 1 ? size : countsAt});
    }
    appendTiffDirectory(b, entries);
    return b;
}

Bytes tiledTiff(int width, int height, int tileWidth, int tileHeight) {
    auto le = [](Bytes& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Computed in 64 bits because the product of two large tile sides does not fit into 32.
    const uint64_t whole = uint64_t(tileWidth) * uint64_t(tileHeight) * 3;
    // The tile is stored in full up to 1 MiB and otherwise as 16 bytes, while the directory still
    // states the full tile sides. A 512 x 512 tile is written as 786432 zeros, a 1024 x 1024 one
    // as 16.
    const Bytes tile(whole <= (1u << 20) ? static_cast<size_t>(whole) : 16, 0);
    Bytes b{'I', 'I', 42, 0};
    le(b, static_cast<uint32_t>(8 + tile.size()), 4);  // the directory follows the tile
    b.insert(b.end(), tile.begin(), tile.end());
    const uint32_t entries[][3] = {{256, 4, uint32_t(width)},      {257, 4, uint32_t(height)},
                                   {258, 3, 8},                    {259, 3, 1},  // no compression
                                   {262, 3, 2},                    {277, 3, 3},  // RGB
                                   {284, 3, 1},                    {322, 4, uint32_t(tileWidth)},
                                   {323, 4, uint32_t(tileHeight)}, {324, 4, 8},
                                   {325, 4, uint32_t(tile.size())}};
    le(b, sizeof entries / sizeof entries[0], 2);
    for (const auto& e : entries) {
        le(b, e[0], 2);
        le(b, e[1], 2);
        le(b, 1, 4);
        // A SHORT takes two bytes here and is padded by the next line, so each entry stays 12
        // bytes long.
        le(b, e[2], e[1] == 3 ? 2 : 4);
        if (e[1] == 3) le(b, 0, 2);
    }
    le(b, 0, 4);  // no further picture
    return b;
}

Bytes exrOf(const void* bgr, int width, int height) {
    cv::Mat wide;
    // The Mat only wraps the caller's memory, which must hold height rows of width * 3 bytes
    // without padding. The conversion writes to wide, so the cast does not lead to a write through
    // a const pointer.
    cv::Mat(height, width, CV_8UC3, const_cast<void*>(bgr)).convertTo(wide, CV_32FC3, 1.0 / 255);
    Bytes exr;
    try {
        zvutil::codecs::imencode(".exr", wide, exr);
    } catch (const cv::Exception&) {
        exr.clear();
    }
    return exr;
}

Bytes radianceRle(int width, int height) {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
    // Two bytes of 2 and the width, high byte first, open a run-length coded scanline; a width of
    // 300 gives 2, 2, 1, 44. The format allows this form for widths from 8 to 32767.
    Bytes line{2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 0xFF)};
    // The four components of a scanline are coded one after the other, not interleaved by pixel.
    for (int component = 0; component < 4; ++component) {
        for (int left = width; left > 0; left -= 127) {  // runs of up to 127 equal bytes
            const int n = left < 127 ? left : 127;
            // Count bytes above 128 announce a run of count - 128 equal bytes: 300 pixels become
            // 255, 255 and 174, each followed by its value.
            line.push_back(static_cast<unsigned char>(128 + n));
            line.push_back(0);
        }
    }
    Bytes b(head.begin(), head.end());
    b.reserve(b.size() + line.size() * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) b.insert(b.end(), line.begin(), line.end());
    return b;
}

// Writes an explicit little-endian DICOM file with one 8-bit grey picture. The number of pixel
// bytes is a parameter of its own and is not checked against width times height, so a test can
// make the two disagree.
Bytes dicomPicture(int width, int height, size_t pixelBytes) {
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // One data element: tag, value representation, length, value.
    auto element = [&le](Bytes& b, uint16_t group, uint16_t item, const char* vr, Bytes value) {
        const bool uid = vr[0] == 'U' && vr[1] == 'I';
        if (value.size() % 2) value.push_back(uid ? 0 : ' ');
        le(b, group, 2);
        le(b, item, 2);
        b.push_back(static_cast<unsigned char>(vr[0]));
        b.push_back(static_cast<unsigned char>(vr[1]));
        // OB has two reserved bytes and a 4-byte length. The other representations used here have
        // a 2-byte length, which limits their values to less than 64 KiB.
        if (std::string(vr) == "OB") {
            le(b, 0, 2);
            le(b, static_cast<uint32_t>(value.size()), 4);
        } else {
            le(b, static_cast<uint32_t>(value.size()), 2);
        }
        b.insert(b.end(), value.begin(), value.end());
    };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    auto u16 = [](uint32_t v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; };
    const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    Bytes meta;
    element(meta, 2, 0x01, "OB", Bytes{0, 1});
    element(meta, 2, 0x02, "UI", text(secondaryCapture));
    element(meta, 2, 0x03, "UI", text("1.2.3.4"));
    element(meta, 2, 0x10, "UI", text("1.2.840.10008.1.2.1"));  // explicit VR little endian
    element(meta, 2, 0x12, "UI", text("1.2.3.5"));
    Bytes b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    Bytes length;
    // The group length counts the bytes that follow its own element, so the rest of the group is
    // built separately first and measured.
    le(length, static_cast<uint32_t>(meta.size()), 4);
    element(b, 2, 0x00, "UL", length);
    b.insert(b.end(), meta.begin(), meta.end());
    element(b, 0x08, 0x16, "UI", text(secondaryCapture));
    element(b, 0x08, 0x18, "UI", text("1.2.3.4"));
    element(b, 0x28, 0x02, "US", u16(1));  // samples per pixel
    element(b, 0x28, 0x04, "CS", text("MONOCHROME2"));
    element(b, 0x28, 0x10, "US", u16(static_cast<uint32_t>(height)));
    element(b, 0x28, 0x11, "US", u16(static_cast<uint32_t>(width)));
    element(b, 0x28, 0x100, "US", u16(8));  // bits allocated
    element(b, 0x28, 0x101, "US", u16(8));  // bits stored
    element(b, 0x28, 0x102, "US", u16(7));  // high bit
    element(b, 0x28, 0x103, "US", u16(0));  // unsigned
    Bytes pixels(pixelBytes);
    // The pattern wraps modulo 256: byte 36 is 252 and byte 37 is 3.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    element(b, 0x7FE0, 0x10, "OB", pixels);
    return b;
}

namespace {

// Big-endian like put16be, but grows the buffer instead of overwriting it.
void append16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

void append32(Bytes& b, uint32_t v) {
    append16(b, v >> 16);
    append16(b, v & 0xFFFF);
}

void appendBox(Bytes& b, const char* type, const Bytes& body) {
    // The box length includes its own 8-byte head of length and type, so a 14-byte body is written
    // as 22.
    append32(b, static_cast<uint32_t>(8 + body.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
}

}  // namespace

// Writes a JPEG 2000 code stream with one tile part whose headers follow the layout given. The
// packet data is a fixed few bytes however large the stated picture is, so the file stays small.
Bytes j2kCodeStream(const J2kLayout& l) {
    // The size record holds the right and bottom edges on the reference grid, not width and
    // height: left 10 and width 20 are stored as 30.
    const uint32_t right = l.left + l.width, bottom = l.top + l.height;
    const int c = l.components;
    Bytes b{0xFF, 0x4F, 0xFF, 0x51};  // start of code stream, size record
    // The segment length counts itself and 3 bytes per component but not the marker; three
    // components give 47.
    append16(b, static_cast<uint32_t>(38 + 3 * c));
    append16(b, 0);  // capabilities
    // A tile side of 0 in the layout is replaced by the picture's far edge, so one tile reaches
    // across the picture in that direction.
    for (uint32_t v : {right, bottom, l.left, l.top, l.tileWidth ? l.tileWidth : right,
                       l.tileHeight ? l.tileHeight : bottom, l.tileLeft, l.tileTop})
        append32(b, v);
    append16(b, static_cast<uint32_t>(c));
    for (int i = 0; i < c; ++i) {
        b.push_back(l.precisionAndSign);
        // Only the last component takes the layout's subsampling steps; the others keep 1 x 1.
        b.push_back(i + 1 == c ? l.across : 1);
        b.push_back(i + 1 == c ? l.down : 1);
    }
    // Coding style: layer-resolution order, one layer, no colour transform;
    // the levels, code block size, reversible filter, the precincts.
    const bool precincts = l.precinctExponent >= 0;
    // The format stores block exponents less 2, so blocks of 64 samples, exponent 6, are written
    // as 4.
    const unsigned char block = static_cast<unsigned char>(l.blockExponent - 2);
    Bytes cod{0xFF, 0x52, 0, 0, precincts ? uint8_t(1) : uint8_t(0), 0, 0, 1, 0, l.levels, block, block, 0, 1};
    // There is one byte per resolution, which is one more than the levels. Multiplying by 0x11
    // copies the exponent into both half bytes, for width and height: 15 becomes 0xFF. It must
    // therefore not exceed 15.
    if (precincts)
        for (int r = 0; r <= l.levels; ++r) cod.push_back(static_cast<unsigned char>(l.precinctExponent * 0x11));
    // The length is filled in once the optional precinct bytes are there; it leaves out the two
    // marker bytes.
    put16be(cod, 2, static_cast<uint32_t>(cod.size() - 2));
    b.insert(b.end(), cod.begin(), cod.end());
    Bytes qcd{0xFF, 0x5C, 0, 0, 0x40};  // no quantisation, two guard bits: an exponent a subband
    // Each level adds three subbands to the lowest one, so 5 levels need 16 bytes. The exponent
    // sits in the upper five bits, hence the shift.
    for (int band = 0; band < 1 + 3 * l.levels; ++band) qcd.push_back(8 << 3);
    put16be(qcd, 2, static_cast<uint32_t>(qcd.size() - 2));
    b.insert(b.end(), qcd.begin(), qcd.end());
    const Bytes data{0x80, 0x00, 0x00, 0x00};  // a few bytes of packet data
    Bytes sot{0xFF, 0x90, 0, 10, 0, 0};  // tile 0
    // The tile part length runs from the first byte of its marker: 12 bytes of this segment, 2 for
    // the start of data marker and the data, 18 in all.
    append32(sot, static_cast<uint32_t>(12 + 2 + data.size()));
    sot.push_back(0);  // tile part 0
    sot.push_back(1);  // of one
    b.insert(b.end(), sot.begin(), sot.end());
    b.push_back(0xFF);
    b.push_back(0x93);  // start of data
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0xFF);
    b.push_back(0xD9);  // end of code stream
    return b;
}

// Wraps a code stream in the JP2 boxes. Width, height and components are written as given and not
// compared with the code stream, so the two can state different things.
Bytes jp2File(const Bytes& codeStream, uint32_t width, uint32_t height, int components, int paletteColumns) {
    Bytes b;
    appendBox(b, "jP  ", Bytes{0x0D, 0x0A, 0x87, 0x0A});
    appendBox(b, "ftyp", Bytes{'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    Bytes ihdr;
    append32(ihdr, height);
    append32(ihdr, width);
    append16(ihdr, static_cast<uint32_t>(components));
    // The depth is stored less one, so 7 means 8 bits.
    ihdr.insert(ihdr.end(), {7, 7, 0, 0});  // 8 bits, wavelet, colour space known, no rights
    Bytes header;
    appendBox(header, "ihdr", ihdr);
    // Colour space 16 is sRGB and 17 is greyscale.
    appendBox(header, "colr", Bytes{1, 0, 0, 0, 0, 0, components >= 3 ? uint8_t(16) : uint8_t(17)});
    if (paletteColumns > 0) {
        Bytes pclr{0, 2, static_cast<unsigned char>(paletteColumns)};  // two entries
        for (int i = 0; i < paletteColumns; ++i) pclr.push_back(7);
        // The entries are stored one after the other with all their columns: first zeros, then
        // 255s.
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < paletteColumns; ++i) pclr.push_back(static_cast<unsigned char>(e * 255));
        appendBox(header, "pclr", pclr);
        Bytes cmap;
        // Each output channel is taken from component 0 through its own palette column, so one
        // coded component becomes paletteColumns channels.
        for (int i = 0; i < paletteColumns; ++i) cmap.insert(cmap.end(), {0, 0, 1, static_cast<unsigned char>(i)});
        appendBox(header, "cmap", cmap);
    }
    appendBox(b, "jp2h", header);
    appendBox(b, "jp2c", codeStream);
    return b;
}

// Encodes one element with or without its value representation. A non-zero declaredLength is
// written in place of the real length while the value keeps its own size; 0 means the real length
// after padding.
Bytes dicomElement(uint16_t group, uint16_t element, const char* vr, const Bytes& value, bool explicitVr,
                   uint32_t declaredLength) {
    Bytes v = value;
    if (v.size() % 2) v.push_back(std::string(vr) == "UI" || std::string(vr) == "OB" ? 0 : ' ');
    const uint32_t length = declaredLength ? declaredLength : static_cast<uint32_t>(v.size());
    auto le = [](Bytes& b, uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(x >> (8 * i)));
    };
    Bytes b;
    le(b, group, 2);
    le(b, element, 2);
    const std::string r(vr);
    if (explicitVr) {
        b.insert(b.end(), r.begin(), r.end());
        // These representations have two reserved bytes and a 4-byte length; the others have 2
        // bytes, so a longer length would be cut to its low 16 bits.
        if (r == "OB" || r == "OW" || r == "SQ" || r == "UN" || r == "UT") {
            le(b, 0, 2);
            le(b, length, 4);
        } else {
            le(b, length, 2);
        }
    } else {
        // Without a value representation the length takes 4 bytes whatever the type.
        le(b, length, 4);
    }
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

Bytes dicomFile(const std::string& transferSyntax, const Bytes& extra) {
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto u16 = [](uint32_t v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; };
    const std::string sop = "1.2.840.10008.5.1.4.1.1.7";  // secondary capture
    Bytes metaBody;
    // This group is written in explicit form even when the transfer syntax for the rest of the
    // file is implicit, as DICOM prescribes.
    for (const Bytes& e : {dicomElement(2, 1, "OB", Bytes{0, 1}, true), dicomElement(2, 2, "UI", text(sop), true),
                           dicomElement(2, 3, "UI", text("1.2.3.4"), true),
                           dicomElement(2, 0x10, "UI", text(transferSyntax), true)})
        metaBody.insert(metaBody.end(), e.begin(), e.end());
    const uint32_t metaLength = static_cast<uint32_t>(metaBody.size());
    Bytes b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    const Bytes groupLength = dicomElement(
        2, 0, "UL",
        Bytes{static_cast<unsigned char>(metaLength), static_cast<unsigned char>(metaLength >> 8),
              static_cast<unsigned char>(metaLength >> 16), static_cast<unsigned char>(metaLength >> 24)},
        true);
    b.insert(b.end(), groupLength.begin(), groupLength.end());
    b.insert(b.end(), metaBody.begin(), metaBody.end());
    // From here on the elements follow the form that the transfer syntax announces.
    const bool ex = transferSyntax != kDicomImplicit;
    // 64 bytes are exactly the 8 x 8 pixels of 8 bits stated below.
    Bytes pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 4);
    for (const Bytes& e : {dicomElement(8, 0x16, "UI", text(sop), ex), dicomElement(8, 0x18, "UI", text("1.2.3.4"), ex),
                           dicomElement(0x28, 2, "US", u16(1), ex),
                           dicomElement(0x28, 4, "CS", text("MONOCHROME2"), ex),
                           dicomElement(0x28, 0x10, "US", u16(8), ex), dicomElement(0x28, 0x11, "US", u16(8), ex),
                           dicomElement(0x28, 0x100, "US", u16(8), ex), dicomElement(0x28, 0x101, "US", u16(8), ex),
                           dicomElement(0x28, 0x102, "US", u16(7), ex), dicomElement(0x28, 0x103, "US", u16(0), ex)})
        b.insert(b.end(), e.begin(), e.end());
    // The extra elements go in just before the pixel data, so their tags should lie between
    // (0028,0103) and (7FE0,0010) to keep the ascending order.
    b.insert(b.end(), extra.begin(), extra.end());
    const Bytes data = dicomElement(0x7FE0, 0x10, "OW", pixels, ex);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes pngWithChunks(const Bytes& png, const std::vector<PngChunk>& beforeData, const std::vector<PngChunk>& afterData) {
    // 45 bytes are the signature and header chunk, 33, plus the 12 of an empty end chunk; the
    // offsets below rely on both being there.
    if (png.size() < 45 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return Bytes();
    size_t size = png.size();
    // Eight bytes per chunk are its length and checksum. Reserving the sum keeps large chunks from
    // being copied again as the buffer grows.
    for (const auto* list : {&beforeData, &afterData})
        for (const PngChunk& c : *list) size += 8 + c.type.size() + c.data.size();
    Bytes b;
    b.reserve(size);
    auto put = [&b](const std::vector<PngChunk>& list) {
        for (const PngChunk& c : list) {
            const size_t at = b.size();
            b.resize(at + 4);
            put32be(b, at, static_cast<uint32_t>(c.data.size()));
            b.insert(b.end(), c.type.begin(), c.type.end());
            b.insert(b.end(), c.data.begin(), c.data.end());
            // The checksum starts at the type and leaves out the length field; it is taken before
            // the buffer grows to hold it.
            const uint32_t sum = crc32(b.data() + at + 4, b.size() - at - 4);
            b.resize(b.size() + 4);
            put32be(b, b.size() - 4, sum);
        }
    };
    b.insert(b.end(), png.begin(), png.begin() + 33);  // signature and header chunk
    put(beforeData);
    // What lies between the header and end chunks is copied unchanged. The last 12 bytes are held
    // back so that the second list comes before the end chunk.
    b.insert(b.end(), png.begin() + 33, png.end() - 12);
    put(afterData);
    b.insert(b.end(), png.end() - 12, png.end());  // the end chunk
    return b;
}

Bytes pngWithSideData(int width, int height, const char* type, int chunks, size_t inflated, bool afterData) {
    Bytes png;
    const cv::Mat picture(height, width, CV_8UC3, cv::Scalar(40, 120, 200));
    if (!zvutil::codecs::imencode(".png", picture, png)) return Bytes();
    const std::string kind(type);
    // Keyword, then what the type puts before the text.
    const std::string keyword = kind == "iCCP" ? "profile" : "Comment";
    PngChunk chunk{kind, Bytes(keyword.begin(), keyword.end())};
    // A zero byte ends the keyword in all of these chunk types.
    chunk.data.push_back(0);
    if (kind == "zTXt" || kind == "iCCP") chunk.data.push_back(0);  // compression method
    if (kind == "iTXt") {
        const unsigned char flags[] = {1, 0, 0, 0};  // compressed, deflate, no language, no translation
        chunk.data.insert(chunk.data.end(), flags, flags + sizeof flags);
    }
    // tEXt is not compressed, so its chunk really carries the inflated number of bytes; the other
    // types carry a deflated stream that expands to that many zeros.
    const Bytes text = kind == "tEXt" ? Bytes(inflated, 'x') : deflatedZeros(inflated);
    chunk.data.insert(chunk.data.end(), text.begin(), text.end());
    const std::vector<PngChunk> all(static_cast<size_t>(chunks), chunk);
    return afterData ? pngWithChunks(png, {}, all) : pngWithChunks(png, all);
}

Bytes deflated(const Bytes& data) {
    // compressBound gives the largest size the result can have, so the buffer is big enough;
    // compress2 then sets size to the length really used.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) return Bytes();
    out.resize(size);
    return out;
}

Bytes deflatedZeros(size_t n) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return Bytes();
    static const unsigned char kZeros[65536] = {};
    Bytes out;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        // The zeros are fed in blocks, so memory does not grow with n: 100000 goes in as 65536 and
        // a final 34464. For n = 0 the loop runs once and writes a valid empty stream.
        const size_t take = std::min(n, sizeof kZeros);
        n -= take;
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        deflateInto(z, kZeros, take, flush, out);
    }
    deflateEnd(&z);
    return out;
}

// Compresses one mebibyte of zeros a single time and repeats the compressed bytes, so the cost of
// a huge stream is a copy per mebibyte and not a compression.
Bytes deflatedZerosAfter(const Bytes& head, size_t mebibytes) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return Bytes();
    Bytes out;
    auto run = [&](const unsigned char* p, size_t n, int flush) { deflateInto(z, p, n, flush, out); };
    run(head.data(), head.size(), Z_FULL_FLUSH);
    // A full flush makes the block of zeros refer to nothing before it.
    const Bytes zeros(size_t(1) << 20, 0);
    const size_t blockAt = out.size();
    if (mebibytes > 0) run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    // Copied out first, because inserting a vector's own range into itself is not allowed.
    const Bytes block(out.begin() + static_cast<long>(blockAt), out.end());
    for (size_t i = 1; i < mebibytes; ++i) out.insert(out.end(), block.begin(), block.end());
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    // The check value of all that the stream holds.
    uLong sum = adler32(adler32(0, nullptr, 0), head.data(), static_cast<uInt>(head.size()));
    const uLong mebibyte = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
    for (size_t i = 0; i < mebibytes; ++i) sum = adler32_combine(sum, mebibyte, static_cast<z_off_t>(zeros.size()));
    // A zlib stream ends with this value in 4 bytes, high byte first.
    put32be(out, out.size() - 4, static_cast<uint32_t>(sum));
    return out;
}

namespace {

// LZW codes of the given widths, packed from the lowest bit on.
struct GifCodes {
    Bytes bytes;
    // Holds the bits not yet written, lowest first; between calls fewer than 8 remain, so a code
    // of 12 bits fits easily.
    uint32_t bits = 0;
    int have = 0;
    void put(unsigned code, int width) {
        // Codes 4 and 5 of 3 bits each become 4 + (5 << 3) = 44, still waiting for two more bits.
        bits |= code << have;
        have += width;
        while (have >= 8) {
            bytes.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            have -= 8;
        }
    }
    // Fills the last byte up with zero bits. It does not clear what is pending, so it is to be
    // called once, at the end.
    Bytes done() {
        if (have > 0) bytes.push_back(static_cast<unsigned char>(bits));
        return bytes;
    }
};

// A GIF of one frame at the screen's corner, with a 4-colour grey palette
// and the LZW data given (code size 2).
Bytes gifFile(int width, int height, int frameWidth, int frameHeight, const Bytes& lzw) {
    auto le16 = [](Bytes& b, int v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    Bytes b = text("GIF89a");
    le16(b, width);
    le16(b, height);
    // 0x81 announces a global palette of 4 entries; the zeros are the background index and the
    // aspect ratio.
    b.insert(b.end(), {0x81, 0, 0});
    // The four greys are 0, 85, 170 and 255.
    for (int i = 0; i < 4; ++i) b.insert(b.end(), 3, static_cast<unsigned char>(i * 85));
    b.push_back(0x2C);
    le16(b, 0);
    le16(b, 0);
    le16(b, frameWidth);
    le16(b, frameHeight);
    b.push_back(0);
    b.push_back(2);  // the code size
    // GIF data comes in sub-blocks of at most 255 bytes, each behind its length: 600 bytes go out
    // as 255, 255 and 90. The zero written after the loop ends the list.
    for (size_t at = 0; at < lzw.size(); at += 255) {
        const size_t n = std::min<size_t>(255, lzw.size() - at);
        b.push_back(static_cast<unsigned char>(n));
        b.insert(b.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

}  // namespace

Bytes gifOfPixels(int width, int height) {
    GifCodes c;
    uint32_t noise = 99;
    // Codes of 3 bits: a clear code (4) every 2 codes keeps the table from
    // growing past them.
    int sinceClear = 0;
    c.put(4, 3);
    for (long i = 0; i < long(width) * height; ++i) {
        if (sinceClear == 2) {
            c.put(4, 3);
            sinceClear = 0;
        }
        // A fixed start value makes the noise the same in each run; two of its bits pick one of
        // the four palette colours.
        noise = noise * 1103515245u + 12345u;
        c.put((noise >> 20) & 3, 3);
        ++sinceClear;
    }
    // Code 5 ends the data for code size 2, directly after clear code 4.
    c.put(5, 3);
    return gifFile(width, height, width, height, c.done());
}

// The stream has no pixel codes, so a decoder can read the whole requested amount of data without
// producing a pixel.
Bytes gifOfClearCodes(int width, int height, size_t bytes) {
    // Clear codes of 3 bits: eight of them fill three bytes.
    GifCodes c;
    c.bytes.reserve(bytes + 3);
    while (c.bytes.size() < bytes) c.put(4, 3);
    c.put(5, 3);
    return gifFile(width, height, width, height, c.done());
}

// Grows the code table to its limit with ever longer strings, then repeats the longest one. Code k
// stands for k - 4 pixels, so 12 bits of code 4095 yield 4091 pixels, and 100 repeats describe
// 409100.
Bytes gifWithLongCodes(int width, int height, int frameWidth, int frameHeight, size_t repeats) {
    GifCodes c;
    c.put(4, 3);  // clear
    c.put(0, 3);  // one pixel; then each code the one not made yet: one pixel longer than the last
    // Codes 4 and 5 are taken by clear and end, so 6 is the first free one.
    unsigned next = 6;
    int codeWidth = 3;
    while (next < 4096) {
        c.put(next, codeWidth);
        // The width must grow at the same moment as in the decoder: after code 7 to 4 bits, after
        // 15 to 5, and so on up to the limit of 12.
        if (++next == (1u << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    for (size_t i = 0; i < repeats; ++i) c.put(4095, 12);
    c.put(5, 12);
    return gifFile(width, height, frameWidth, frameHeight, c.done());
}

Bytes pngChunkBytes(const PngChunk& chunk) {
    Bytes b(8);
    put32be(b, 0, static_cast<uint32_t>(chunk.data.size()));
    // Reads exactly four characters, so the type must have at least that many.
    std::copy(chunk.type.begin(), chunk.type.begin() + 4, b.begin() + 4);
    b.insert(b.end(), chunk.data.begin(), chunk.data.end());
    b.resize(b.size() + 4);
    // Leaves out the 4 length bytes in front and the 4 bytes of the checksum itself.
    put32be(b, b.size() - 4, crc32(b.data() + 4, b.size() - 8));
    return b;
}

Bytes pngOfRows(int width, int height, int depth, int colour, bool interlaced, PngDeflate how, size_t extraMiB,
                size_t chunkSize, bool flat) {
    // Colour type 2 is RGB, 4 is grey with alpha and 6 is RGB with alpha; grey and palette
    // pictures have one channel.
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const size_t bits = static_cast<size_t>(channels * depth);
    // The rows of each pass (one pass unless interlaced), each with its
    // filter byte (none) first.
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int kWhole[1][4] = {{0, 0, 1, 1}};
    // A pass is given as first column, first row, column step and row step, so the plain picture
    // is a single pass with steps of 1.
    const auto* passes = interlaced ? kPasses : kWhole;
    std::vector<Bytes> rows;
    uint32_t noise = 12345;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        // Counts the columns of the pass, rounding up: the second pass starts at column 4 with
        // step 8, so a width of 5 gives one column and a width of 4 none.
        const int columns = width > passes[p][0] ? (width - passes[p][0] + passes[p][2] - 1) / passes[p][2] : 0;
        const int count = height > passes[p][1] ? (height - passes[p][1] + passes[p][3] - 1) / passes[p][3] : 0;
        // A pass without columns has no rows in the stream either, not even their filter bytes.
        if (columns == 0) continue;
        for (int y = 0; y < count; ++y) {
            // Pixels are packed and rounded up to whole bytes: 10 pixels of 1 bit need 2, plus the
            // filter byte. The vector starts as zeros, which is the result for flat.
            Bytes row(1 + (static_cast<size_t>(columns) * bits + 7) / 8);
            for (size_t i = 1; i < row.size() && !flat; ++i) {
                noise = noise * 1103515245u + 12345u;
                row[i] = static_cast<unsigned char>(noise >> 23);
            }
            rows.push_back(std::move(row));
        }
    }
    z_stream z{};
    const int level = how == PngDeflate::Stored ? 0 : 9;
    const int strategy = how == PngDeflate::FixedCodes ? Z_FIXED : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy) != Z_OK) return Bytes();
    Bytes stream;
    auto run = [&](const Bytes& in, int flush) { deflateInto(z, in.data(), in.size(), flush, stream); };
    // Except for Best, a full flush after each row ends its block and forgets the history, so no
    // row can refer back to an earlier one.
    for (const Bytes& row : rows) run(row, how == PngDeflate::Best ? Z_NO_FLUSH : Z_FULL_FLUSH);
    run(Bytes(), Z_FINISH);
    deflateEnd(&z);
    if (extraMiB > 0) {  // the same rows, then the zeros, in one stream
        Bytes all;
        for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
        // Replaces the stream made above, so the choice in how has no effect when extra zeros are
        // asked for.
        stream = deflatedZerosAfter(all, extraMiB);
    }
    Bytes header(13);
    put32be(header, 0, static_cast<uint32_t>(width));
    put32be(header, 4, static_cast<uint32_t>(height));
    header[8] = static_cast<unsigned char>(depth);
    header[9] = static_cast<unsigned char>(colour);
    // Bytes 10 and 11 stay 0, the only compression and filter methods PNG defines.
    header[12] = interlaced ? 1 : 0;
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put = [&](const PngChunk& c) {
        const Bytes one = pngChunkBytes(c);
        b.insert(b.end(), one.begin(), one.end());
    };
    put({"IHDR", header});
    if (colour == 3) {
        Bytes palette;
        // A grey ramp with one entry for each index the depth allows; depth 2 gives 0, 85, 170 and
        // 255.
        for (int i = 0; i < (1 << depth); ++i) palette.insert(palette.end(), 3, static_cast<unsigned char>(i * 255 / ((1 << depth) - 1)));
        put({"PLTE", palette});
    }
    // Without a chunk size the whole stream goes into one chunk; the lower limit of 1 keeps the
    // step from being 0.
    const size_t step = chunkSize > 0 ? chunkSize : std::max<size_t>(stream.size(), 1);
    for (size_t at = 0; at < stream.size(); at += step)
        put({"IDAT", Bytes(stream.begin() + static_cast<long>(at),
                           stream.begin() + static_cast<long>(std::min(stream.size(), at + step)))});
    put({"IEND", {}});
    return b;
}

// If the file cannot be opened, the stream is already in a failed state, the write does nothing
// and the result is false.
bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params) {
    Bytes out;
    // EXPECT records a failure but does not stop, so the caller still receives whatever the
    // encoder left in out.
    EXPECT_TRUE(zvutil::codecs::imencode(ext, m, out, params)) << ext;
    return out;
}

std::string save(const TempDir& dir, const std::string& name, const Bytes& b) {
    const std::string path = dir.file(name);
    // The path is returned even when writing failed; the failure is recorded in the test.
    EXPECT_TRUE(writeBytes(path, b)) << path;
    return path;
}

}  // namespace zvtest
