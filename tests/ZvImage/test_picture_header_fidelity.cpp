// The header size reader reads what the decoders read, or refuses: where
// the decoders' own pixel limit is not in force, only pictures measured
// within the limit are decoded, so a header measured smaller than the
// decoder sees it would let a picture of any size through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "PictureHeader.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::text;
using zvtest::cat;
using zvimg::DeclaredSize;

// What the decoders make of bytes: the size of the picture, or 0 x 0.
struct Decoded {
    int width = 0, height = 0;
};
Decoded decode(const Bytes& b) {
    Decoded out;
    try {
        const cv::Mat m = zvutil::codecs::imdecode(cv::Mat(1, static_cast<int>(b.size()), CV_8UC1,
                                                           const_cast<unsigned char*>(b.data())),
                                                   cv::IMREAD_UNCHANGED);
        out.width = m.cols;
        out.height = m.rows;
    } catch (const cv::Exception&) {
    }
    return out;
}

DeclaredSize measure(const Bytes& b, long long& w, long long& h) {
    w = h = 0;
    return zvimg::declaredPictureSize(b.data(), b.size(), w, h);
}

// A case of header bytes: measured as Known of w x h (and then the
// decoders find the same size, or nothing), or refused (or incomplete).
struct Case {
    std::string what;
    Bytes bytes;
    DeclaredSize want;
    long long w = 0, h = 0;
};

// Checks each case; a Known one is also decoded, and whatever the decoders
// give must be of the size measured.
void checkCases(const std::vector<Case>& cases, bool decodesAll = false) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long long w = 0, h = 0;
        EXPECT_EQ(measure(c.bytes, w, h), c.want);
        if (c.want != DeclaredSize::Known) continue;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        const Decoded d = decode(c.bytes);
        if (decodesAll) {
            EXPECT_NE(d.width, 0);
        }
        if (d.width != 0) {
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
        }
    }
}

// A TIFF file (little endian, classic or BigTIFF) from directory entries,
// each of one tag, type and values; values of more bytes than the entry
// holds go after the directory. Strip or tile offsets of kData point at the
// picture data, which comes first.
constexpr uint64_t kData = ~uint64_t(0);
struct TiffEntry {
    uint16_t tag, type;
    std::vector<uint64_t> values;
};
size_t tiffTypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        default: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    }
}
Bytes tiff(const std::vector<TiffEntry>& entries, const Bytes& data, bool big = false) {
    auto le = [](Bytes& b, uint64_t v, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const size_t head = big ? 16 : 8, entrySize = big ? 20 : 12, inEntry = big ? 8 : 4, countSize = big ? 8 : 2;
    Bytes b{'I', 'I', static_cast<unsigned char>(big ? 43 : 42), 0};
    if (big) le(b, 8, 2), le(b, 0, 2);
    size_t padded = data.size() + (data.size() & 1);
    const size_t ifd = head + padded;
    le(b, ifd, big ? 8 : 4);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    Bytes extra;
    size_t extraAt = ifd + countSize + entries.size() * entrySize + (big ? 8 : 4);
    Bytes dir;
    le(dir, entries.size(), countSize);
    for (const TiffEntry& e : entries) {
        Bytes value;
        for (uint64_t v : e.values) le(value, v == kData ? head : v, tiffTypeSize(e.type));
        le(dir, e.tag, 2);
        le(dir, e.type, 2);
        le(dir, e.values.size(), big ? 8 : 4);
        if (value.size() <= inEntry) {
            value.resize(inEntry, 0);
            dir.insert(dir.end(), value.begin(), value.end());
        } else {
            le(dir, extraAt + extra.size(), inEntry);
            extra.insert(extra.end(), value.begin(), value.end());
        }
    }
    le(dir, 0, big ? 8 : 4);  // no further picture
    b.insert(b.end(), dir.begin(), dir.end());
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// An 8-bit grey picture of 6 x 4 in one strip, whose width and height tags
// are of the type given (and hold the values given, when any).
Bytes greyTiff(uint16_t sizeType, std::vector<uint64_t> width = {6}, std::vector<uint64_t> height = {4},
               bool big = false) {
    Bytes pixels(24);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 10);
    return tiff({{256, sizeType, width}, {257, sizeType, height}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                 {273, 4, {kData}}, {277, 3, {1}}, {278, 4, {4}}, {279, 4, {24}}},
                pixels, big);
}

// A 16 x 16 grey picture in one tile of tile x tile, whose tile tags are of
// the type given; the tile's data is whole up to 64 KiB, else 16 bytes.
Bytes bigTileTiff(uint16_t tileType, uint64_t tile, bool big = false) {
    const Bytes data(tile * tile <= 65536 ? static_cast<size_t>(tile * tile) : 16, 60);
    return tiff({{256, 3, {16}}, {257, 3, {16}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}},
                 {322, tileType, {tile}}, {323, tileType, {tile}}, {324, 4, {kData}}, {325, 4, {data.size()}}},
                data, big);
}

// Loads path in a child and reports what it cost.
zvtest::MeasuredChild loadMeasured(std::string path) {
    return zvtest::runMeasured(
        [&]() {
            KImage* image = yktLoadImage(&path[0], 0, 0);
            const int width = image ? image->width : 0;
            yktReleaseImage(&image);
            return width;
        },
        size_t(1) << 30, 60);
}

// TIFF sizes: the decoder reads a width, height or tile size of any
// integer type, signed or not, held in the entry or (8-byte values in a
// classic file) where it points; the reader reads them all. Other types,
// more than one value, negative values and values beyond 32 bits the
// decoder fails on, and the reader refuses.
TEST(PictureHeaderFidelity, TiffSizesOfEveryIntegerType) {
    const DeclaredSize known = DeclaredSize::Known, refused = DeclaredSize::Refused;
    std::vector<Case> cases;
    const struct {
        const char* name;
        uint16_t type;
    } types[] = {{"BYTE", 1}, {"SBYTE", 6}, {"SHORT", 3}, {"SSHORT", 8},
                 {"LONG", 4}, {"SLONG", 9}, {"LONG8", 16}, {"SLONG8", 17}};
    for (const auto& t : types)
        for (bool big : {false, true})
            cases.push_back({std::string(t.name) + (big ? " in BigTIFF" : ""), greyTiff(t.type, {6}, {4}, big), known,
                             6, 4});
    const std::vector<Case> refusedCases = {
        {"FLOAT", greyTiff(11), refused},
        {"RATIONAL", greyTiff(5, {0x100000006ULL}), refused},
        {"UNDEFINED", greyTiff(7), refused},
        {"IFD", greyTiff(13), refused},
        {"two widths in one tag", greyTiff(3, {6, 7}), refused},
        {"three widths (out of the entry)", greyTiff(3, {6, 7, 8}), refused},
        {"two LONG widths", greyTiff(4, {6, 7}), refused},
        {"no width in the tag", greyTiff(3, {}), refused},
        {"two widths in BigTIFF", greyTiff(3, {6, 7}, {4}, true), refused},
        {"negative SLONG", greyTiff(9, {uint32_t(-6)}), refused},
        {"negative SSHORT", greyTiff(8, {uint16_t(-6)}), refused},
        {"negative SLONG8", greyTiff(17, {uint64_t(-6)}, {4}, true), refused},
        {"LONG8 beyond 32 bits", greyTiff(16, {(1ULL << 32) + 6}), refused},
        {"LONG8 beyond 32 bits in BigTIFF", greyTiff(16, {(1ULL << 32) + 6}, {4}, true), refused},
    };
    cases.insert(cases.end(), refusedCases.begin(), refusedCases.end());
    checkCases(cases, true);
    for (const Case& c : refusedCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes).width, 0);  // refusing them loses nothing
    }
}

// The decoder takes the first of two width tags in the file, also where
// the entries are out of order.
TEST(PictureHeaderFidelity, TiffEntriesOutOfOrder) {
    Bytes pixels(24, 50);
    const std::vector<TiffEntry> rest = {{258, 3, {8}}, {259, 3, {1}},      {262, 3, {1}}, {273, 4, {kData}},
                                         {277, 3, {1}}, {278, 4, {4}},      {279, 4, {24}}};
    auto with = [&](std::vector<TiffEntry> front, std::vector<TiffEntry> back) {
        std::vector<TiffEntry> all = front;
        all.insert(all.end(), rest.begin(), rest.end());
        all.insert(all.end(), back.begin(), back.end());
        return tiff(all, pixels);
    };
    checkCases({
                   {"5 before 6, height first", with({{257, 3, {4}}, {256, 3, {5}}, {256, 3, {6}}}, {}),
                    DeclaredSize::Known, 5, 4},
                   {"6 first, 5 at the end", with({{257, 3, {4}}, {256, 3, {6}}}, {{256, 3, {5}}}),
                    DeclaredSize::Known, 6, 4},
               },
               true);
}

// Tile sizes of the signed and 64-bit types: a 16 x 16 picture in a tile of
// 16384 x 16384, which the decoder would allocate whole (a gigabyte and
// more), is refused whatever the type of its tile tags, at once and at no
// cost; its tile of 16 x 16 loads.
TEST(PictureHeaderFidelity, TiffTilesOfEveryIntegerTypeAreBounded) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        uint16_t type;
        bool big;
    } cases[] = {{"sshort.tif", 8, false}, {"slong.tif", 9, false}, {"long8.tif", 16, false},
                 {"slong8.tif", 17, true}, {"long.tif", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes huge = bigTileTiff(c.type, 16384, c.big), small = bigTileTiff(c.type, 16, c.big);
        long long w = 0, h = 0;
        EXPECT_EQ(measure(huge, w, h), DeclaredSize::Refused);
        ASSERT_EQ(measure(small, w, h), DeclaredSize::Known);
        EXPECT_EQ(w * 100 + h, 1616);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, huge));
        const zvtest::MeasuredChild m = loadMeasured(path);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        const std::string smallPath = dir.file(std::string("small-") + c.name);
        ASSERT_TRUE(zvtest::writeBytes(smallPath, small));
        EXPECT_EQ(loadMeasured(smallPath).result.code, 16);
    }
}

// Rows per strip far beyond the picture: the decoder allocates by the
// picture's rows, not the strip's, so such a file loads at the cost of its
// pixels and its size is kept.
TEST(PictureHeaderFidelity, TiffStripsTallerThanThePictureCostTheirPicture) {
    zvtest::TempDir dir;
    Bytes pixels(16 * 16, 90);
    for (uint64_t rows : {uint64_t(1) << 20, uint64_t(1) << 24, uint64_t(0xFFFFFFFFu)}) {
        SCOPED_TRACE(rows);
        const Bytes b = tiff({{256, 3, {16}}, {257, 3, {16}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                              {273, 4, {kData}}, {277, 3, {1}}, {278, 4, {rows}}, {279, 4, {256}}},
                             pixels);
        checkCases({{"strip", b, DeclaredSize::Known, 16, 16}}, true);
        const std::string path = dir.file("strip.tif");
        ASSERT_TRUE(zvtest::writeBytes(path, b));
        const zvtest::MeasuredChild m = loadMeasured(path);
        EXPECT_TRUE(m.result.exited && m.result.code == 16) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
    }
}

// A PAM picture of w x h grey pixels (all 7) after the header given.
Bytes pamWith(const std::string& header, int w, int h) { return cat({text(header), Bytes(size_t(w) * h, 7)}); }

// PAM headers as the decoder reads them: white space before a keyword and
// its value, lines ended by carriage returns, comments; and those it would
// read otherwise than the reader, or refuse, are refused.
TEST(PictureHeaderFidelity, PamHeadersAsTheDecoderReadsThem) {
    const DeclaredSize known = DeclaredSize::Known, refused = DeclaredSize::Refused;
    const std::string tail = "DEPTH 1\nMAXVAL 255\nENDHDR\n";
    checkCases({
        {"plain", pamWith("P7\nWIDTH 3\nHEIGHT 2\n" + tail, 3, 2), known, 3, 2},
        {"spaces before keywords", pamWith("P7\n WIDTH 3\n  HEIGHT 2\n DEPTH 1\nMAXVAL 255\n ENDHDR\n", 3, 2), known,
         3, 2},
        {"tabs, vertical tabs and form feeds", pamWith("P7\n\t\v\fWIDTH\t3\n\fHEIGHT\v2\n" + tail, 3, 2), known, 3,
         2},
        {"carriage returns", pamWith("P7\rWIDTH 3\rHEIGHT 2\rDEPTH 1\rMAXVAL 255\rENDHDR\r", 3, 2), known, 3, 2},
        {"CR LF", pamWith("P7\r\nWIDTH 3\r\nHEIGHT 2\r\nDEPTH 1\r\nMAXVAL 255\r\nENDHDR\r\n", 3, 2), known, 3, 2},
        {"comments and empty lines", pamWith("P7\n# WIDTH 9\n\n  #x\rWIDTH 3\n\nHEIGHT 2\n" + tail, 3, 2), known, 3,
         2},
        {"fields in any order", pamWith("P7\nMAXVAL 255\nDEPTH 1\nHEIGHT 2\nWIDTH 3\nENDHDR\n", 3, 2), known, 3, 2},
        {"white space after a value", pamWith("P7\nWIDTH 3 \t\nHEIGHT 0002\n" + tail, 3, 2), known, 3, 2},
        {"a tuple type", pamWith("P7\nWIDTH 3\nHEIGHT 2\nTUPLTYPE GRAYSCALE\n" + tail, 3, 2), known, 3, 2},
        {"much white space", pamWith("P7\n" + std::string(3000, ' ') + "WIDTH" + std::string(3000, ' ') +
                                         "3\nHEIGHT 2\n" + tail,
                                     3, 2),
         known, 3, 2},
        {"a repeated width", pamWith("P7\nWIDTH 3\nWIDTH 2\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"an unknown keyword", pamWith("P7\nWIDTH 3\nHEIGHT 2\nCOLOUR 1\n" + tail, 3, 2), refused},
        {"a keyword in lower case", pamWith("P7\nwidth 3\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"a value that is no number", pamWith("P7\nWIDTH 3x\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"two numbers", pamWith("P7\nWIDTH 3 4\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"a plus sign", pamWith("P7\nWIDTH +3\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"no value", pamWith("P7\nWIDTH\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"a value beyond 31 bits", pamWith("P7\nWIDTH 2147483648\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"a zero width", pamWith("P7\nWIDTH 0\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"no width", pamWith("P7\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"a byte 0 in a line", cat({text("P7\nWIDTH 3"), Bytes{0}, text("\nHEIGHT 2\n" + tail), Bytes(6, 7)}),
         refused},
        {"ENDHDR with a space after it", pamWith("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR \n", 3, 2),
         refused},
        {"a value the decoder splits", pamWith("P7\nWIDTH 3\nHEIGHT 2\nTUPLTYPE GRAYSCALE" + std::string(250, ' ') +
                                                   "\n" + tail,
                                               3, 2),
         refused},
        {"more on the magic number's line", pamWith("P7 WIDTH 3\nHEIGHT 2\n" + tail, 3, 2), refused},
        {"no ENDHDR", text("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), DeclaredSize::Incomplete},
    });
}

// Nothing after ENDHDR is read: a picture of 10240 x 10240 whose header
// lines start with a space and whose pixel data starts with another
// header of 1 x 1 is measured at its real size, and refused for it.
TEST(PictureHeaderFidelity, PamPixelDataIsNeverReadAsHeader) {
    const Bytes b = cat({text("P7\n WIDTH 10240\n HEIGHT 10240\n DEPTH 1\n MAXVAL 255\n ENDHDR\n"),
                         text("\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n"), Bytes(4096, 0)});
    long long w = 0, h = 0;
    ASSERT_EQ(measure(b, w, h), DeclaredSize::Known);
    EXPECT_EQ(w, 10240);
    EXPECT_EQ(h, 10240);
    EXPECT_FALSE(zvutil::withinPixelLimit(w, h));
    zvtest::TempDir dir;
    const std::string path = dir.file("shifted.pam");
    ASSERT_TRUE(zvtest::writeBytes(path, b));
    const zvtest::MeasuredChild m = loadMeasured(path);
    EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
}

// PBM, PGM, PPM: the decoder takes the one byte after a number as its end,
// whatever it is, so that "2#3" is 2 and 3 to it where the reader would see
// a comment; a number ended by anything but white space is refused. PFM:
// the decoder wants one byte of white space between width and height and a
// line break right after the height, and wraps numbers beyond 32 bits;
// anything else is refused.
TEST(PictureHeaderFidelity, PortableMapNumbersAsTheDecodersReadThem) {
    const DeclaredSize known = DeclaredSize::Known, refused = DeclaredSize::Refused;
    auto pgm = [](const std::string& header, int w, int h) { return cat({text(header), Bytes(size_t(w) * h, 9)}); };
    auto pfm = [](const std::string& header, int w, int h) { return cat({text(header), Bytes(size_t(w) * h * 4, 0)}); };
    checkCases({
        {"PGM", pgm("P5\n3 2\n255\n", 3, 2), known, 3, 2},
        {"PGM with comments", pgm("P5\n#c\n3 #c\n2\n#c\n255\n", 3, 2), known, 3, 2},
        // Ended by a carriage return, a comment ends there for one decoder
        // and at the next line feed for another.
        {"PGM with a comment ended by a carriage return", pgm("P5\n#c\n3 #c\r2\n#c\n255\n", 3, 2),
         zvimg::DeclaredSize::Refused, 0, 0},
        {"PGM with vertical tabs and form feeds", pgm("P5\v3\f2\v255\n", 3, 2), known, 3, 2},
        {"PGM with leading zeros", pgm("P5\n0003 2\n255\n", 3, 2), known, 3, 2},
        {"PBM", cat({text("P4\n8 2\n"), Bytes(2, 0x55)}), known, 8, 2},
        {"PPM in text", text("P3\n1 1\n255\n1 2 3\n"), known, 1, 1},
        {"PGM whose width runs into a comment", pgm("P5\n2#3\n4 255\n", 2, 3), refused},  // decoded 2 x 3
        {"a picture of a few rows declaring many more", pgm("P5\n10240#10240\n1 255\n", 10240, 1), refused},
        {"PGM whose width ends in a comma", pgm("P5\n2,3 255\n", 2, 3), refused},
        {"PGM whose magic number runs on", pgm("P53 2\n255\n", 3, 2), refused},
        {"PGM of a zero width", pgm("P5\n0 2\n255\n", 3, 2), refused},
        {"PGM with a plus sign", pgm("P5\n+3 2\n255\n", 3, 2), refused},
        {"PFM", pfm("Pf\n3 2\n-1.0\n", 3, 2), known, 3, 2},
        {"PFM split by a tab", pfm("Pf\n3\t2\n-1.0\n", 3, 2), known, 3, 2},
        {"PFM on two lines", pfm("Pf\n3\n2\n-1.0\n", 3, 2), known, 3, 2},
        {"PFM with leading zeros", pfm("Pf\n0010 2\n-1.0\n", 10, 2), known, 10, 2},
        {"PFM with a comment between the numbers", pfm("Pf\n3#5\n2\n-1.0\n", 3, 2), refused},
        {"PFM with a space before the width", pfm("Pf\n 3 2\n-1.0\n", 3, 2), refused},
        {"PFM with two spaces", pfm("Pf\n3  2\n-1.0\n", 3, 2), refused},
        {"PFM with a space after the height", pfm("Pf\n3 2 \n-1.0\n", 3, 2), refused},
        {"PFM with a carriage return", pfm("Pf\r3 2\n-1.0\n", 3, 2), refused},
        {"PFM of a width that wraps", pfm("Pf\n4294967299 2\n-1.0\n", 3, 2), refused},
        {"PFM with a decimal point", pfm("Pf\n3.5 2\n-1.0\n", 3, 2), refused},
    });
    // Why "2#3" is refused: the decoders read 2 x 3 there, where a comment
    // would leave 2 x 4.
    const Decoded d = decode(pgm("P5\n2#3\n4 255\n", 2, 3));
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 3);
}

// A header whose size has a side of 0 or less is never measured within the
// limit: the reader refuses it, and the shared check does not pass it.
TEST(PictureHeaderFidelity, SizesWithoutPixelsAreNeverWithinTheLimit) {
    const cv::Mat m(5, 7, CV_8UC3, cv::Scalar(20, 40, 60));
    auto encoded = [&](const char* ext) {
        Bytes b;
        EXPECT_TRUE(zvutil::codecs::imencode(ext, m, b)) << ext;
        return b;
    };
    auto zeroAt = [](Bytes b, size_t at, size_t bytes) {
        for (size_t i = 0; i < bytes && at + i < b.size(); ++i) b[at + i] = 0;
        return b;
    };
    const DeclaredSize refused = DeclaredSize::Refused;
    checkCases({
        {"BMP of no width", zeroAt(encoded(".bmp"), 18, 4), refused},
        {"BMP of no height", zeroAt(encoded(".bmp"), 22, 4), refused},
        {"PNG of no width", zeroAt(encoded(".png"), 16, 4), refused},
        {"Sun raster of no height", zeroAt(encoded(".ras"), 8, 4), refused},
        {"JPEG of no width", [&] {
             Bytes b = encoded(".jpg");
             const size_t frame = zvtest::jpegFrameOffset(b);
             return frame ? zeroAt(b, frame + 5, 2) : Bytes();
         }(), refused},
        {"TIFF of no width", greyTiff(3, {0}), refused},
        {"PPM of no height", text("P6\n7 0\n255\n"), refused},
        {"PAM of no height", text("P7\nWIDTH 7\nHEIGHT 0\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), refused},
        {"PFM of no width", text("PF\n0 5\n-1.0\n"), refused},
    });
    const struct {
        long long w, h;
        bool within;
    } sizes[] = {{0, 5, false}, {5, 0, false}, {-1, 5, false}, {5, -1, false}, {-10000, -10000, false}, {0, 0, false},
                   {1, 1, true}, {10000, 10000, true}, {10001, 10000, false}};
    for (const auto& s : sizes) EXPECT_EQ(zvutil::withinPixelLimit(s.w, s.h), s.within) << s.w << " x " << s.h;
}

// JPEG 2000 tile grids whose per-tile state comes to far more than the
// samples: a picture one row high in tiles of 40 x 33 (the rule of at
// least 32 pixels a tile across and down holds) would make the decoder
// keep some 5 KiB for each of 52430 tiles before it decodes a pixel. It is
// refused at once and at no cost; the same row in tiles of 4096 across
// keeps its size.
TEST(PictureHeaderFidelity, Jpeg2000TileGridsOfAThinPictureAreBounded) {
    zvtest::J2kLayout thin{2097192, 1, 40, 33};
    thin.components = 1;
    thin.blockExponent = 6;  // code blocks of 64 x 64
    const Bytes refused = zvtest::j2kCodeStream(thin);
    thin.tileWidth = 4096;
    const Bytes wide = zvtest::j2kCodeStream(thin);
    long long w = 0, h = 0;
    EXPECT_EQ(measure(refused, w, h), DeclaredSize::Refused);
    ASSERT_EQ(measure(wide, w, h), DeclaredSize::Known);
    EXPECT_EQ(w, 2097192);
    EXPECT_EQ(h, 1);
    zvtest::TempDir dir;
    const std::string path = dir.file("thin.j2k");
    ASSERT_TRUE(zvtest::writeBytes(path, refused));
    const zvtest::MeasuredChild m = loadMeasured(path);
    EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
}

// OpenEXR pictures shorter than one chunk: the decoder holds a chunk of
// 16 rows (zip compression) some three times over whatever the height, so
// that a picture of 262152 x 8 float pixels (25 MB) costs 170 MB, and one
// row of 131144 pixels 75 MB. The header reader refuses a chunk larger
// than the picture plus 16 MiB; the same width in 16 rows is as large as
// its chunk and keeps its size. Through yktLoadImage they are decoded in
// the worker: the caller gets the decoder's picture of the size the
// header declares (or NULL where the worker's bounds end the decode); with
// a worker bounded below the decoder's cost, the picture of 8 rows gives
// NULL (of the one row's 75 MB the decoder touches too little for every
// build to reach the bound: NULL or its picture). The caller's own memory
// hardly rises either way (a child whose rise in resident memory is
// measured).
TEST(PictureHeaderFidelity, OpenExrChunksBeyondThePictureCostWithinTheWorkersBounds) {
    const Bytes eight = zvtest::exrClaiming(262152, 8), one = zvtest::exrClaiming(131144, 1),
                sixteen = zvtest::exrClaiming(262152, 16);
    if (eight.empty()) GTEST_SKIP() << "no OpenEXR writer in this build";
    long long w = 0, h = 0;
    EXPECT_EQ(measure(eight, w, h), DeclaredSize::Refused);
    EXPECT_EQ(measure(one, w, h), DeclaredSize::Refused);
    ASSERT_EQ(measure(sixteen, w, h), DeclaredSize::Known);
    EXPECT_EQ(w, 262152);
    EXPECT_EQ(h, 16);
    zvtest::TempDir dir;
    const struct {
        const Bytes* bytes;
        int width, height;
        bool boundedFails;  // with the worker bounded, always NULL
    } cases[] = {{&eight, 262152, 8, true}, {&one, 131144, 1, false}};
    // What a worker may hold in the bounded runs: far below the decoder's
    // cost for these files, above a small picture's.
    constexpr unsigned long long kSmallWorker = 32ull << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string path = dir.file("short.exr");
        ASSERT_TRUE(zvtest::writeBytes(path, *c.bytes));
        for (const unsigned long long workerMemory : {0ull, kSmallWorker}) {
            SCOPED_TRACE(workerMemory);
            // Exit code: 0 no picture, 1 one of the declared size, 2 another.
            const zvtest::MeasuredChild m = zvtest::runMeasured(
                [&]() {
                    if (workerMemory) zvdec::testing::setWorkerMemoryBytes(workerMemory);
                    std::string p = path;
                    KImage* image = yktLoadImage(&p[0], 0, 0);
                    const int got = !image ? 0 : image->width == c.width && image->height == c.height ? 1 : 2;
                    yktReleaseImage(&image);
                    return got;
                },
                size_t(3) << 30, 60);
            const bool mayLoad = !workerMemory || !c.boundedFails;
            EXPECT_TRUE(m.result.exited && (m.result.code == 0 || (mayLoad && m.result.code == 1)))
                << m.result.describe();
            EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        }
    }
}

}  // namespace

// Samples a pixel: a reader holds every one of them, so a picture of
// thousands a pixel costs thousands of times its pixels (Qt's reader asked
// for 15 GB for an 8 x 65031 one). Up to four pass.
TEST(PictureHeaderFidelity, TiffOfManySamplesAPixelIsRefused) {
    auto grey = [](int samples) {
        const std::vector<TiffEntry> entries = {{256, 3, {4}},   {257, 3, {6}},       {258, 3, {8}},
                                                {259, 3, {1}},   {262, 3, {1}},       {273, 4, {kData}},
                                                {277, 3, {uint64_t(samples)}}, {278, 4, {6}},
                                                {279, 4, {uint64_t(24 * samples)}}};
        return tiff(entries, Bytes(size_t(24) * samples, 50));
    };
    long long w = 0, h = 0;
    EXPECT_EQ(measure(grey(1), w, h), DeclaredSize::Known);
    EXPECT_EQ(measure(grey(4), w, h), DeclaredSize::Known);
    EXPECT_EQ(measure(grey(5), w, h), DeclaredSize::Refused);
    EXPECT_EQ(measure(grey(14849), w, h), DeclaredSize::Refused);
}
