// A picture file answers every question through the decode service as it
// does to the decoders in this process: the pixels from OpenCV's decoders
// and Qt's reader (whole, scaled, turned, a second page or frame), the
// count of pages, the size and format. Over a corpus of TIFF layouts (pages in
// colour and grey, strips and tiles, sub-directories, EXIF directories,
// byte counts libtiff works out for itself, long chains) and of every
// other framed format, plain and with data after the picture; and over
// files whose byte counts, private data or offsets lie far beyond their
// pixels, laid out with holes.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "DecodeClient.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "picture_claims.h"
#include "picture_oracle.h"
#include "sparse_pictures.h"
#include "temp_dir.h"
#include "browserjobs.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The sample of a drawn page: gradients, a bright block and a page's own
// shade, so that a missing or moved byte shows.
unsigned sample(int x, int y, int s, int page) {
    if (x > 10 && x < 40 && y > 6 && y < 30) return 250;
    return static_cast<unsigned>(x * 7 + y * 3 + s * 50 + page * 40) & 0xFF;
}

Bytes pixels(int w, int h, int spp, int bps, int page) {
    Bytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < spp; ++s) {
                const unsigned v = sample(x, y, s, page);
                if (bps == 16) {
                    b.push_back(static_cast<unsigned char>(v));  // little-endian: the low byte first
                    b.push_back(static_cast<unsigned char>(v));
                } else {
                    b.push_back(static_cast<unsigned char>(v));
                }
            }
    return b;
}

// Pages written by libtiff itself.
struct Page {
    int w = 120, h = 90, spp = 3, bps = 8;
    uint16_t compression = COMPRESSION_LZW;
    bool tiled = false;
    int tile = 32;  // a tile's width and height
    int rowsPerStrip = 16;
};

bool writeTiff(const std::string& path, const std::vector<Page>& pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    int index = 0;
    for (const Page& p : pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        if (pages.size() > 1) {
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(t, TIFFTAG_PAGENUMBER, index, static_cast<int>(pages.size()));
        }
        const Bytes px = pixels(p.w, p.h, p.spp, p.bps, index);
        const size_t row = static_cast<size_t>(p.w) * p.spp * (p.bps / 8);
        if (p.tiled) {
            const int tw = p.tile, th = p.tile;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
            TIFFSetField(t, TIFFTAG_TILELENGTH, th);
            const size_t px1 = static_cast<size_t>(p.spp) * (p.bps / 8);
            std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(t)));
            for (int y = 0; y < p.h; y += th)
                for (int x = 0; x < p.w; x += tw) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int r = 0; r < th && y + r < p.h; ++r)
                        for (int c = 0; c < tw && x + c < p.w; ++c)
                            std::memcpy(&tile[(static_cast<size_t>(r) * tw + c) * px1],
                                        &px[static_cast<size_t>(y + r) * row + (x + c) * px1], px1);
                    if (TIFFWriteTile(t, tile.data(), x, y, 0, 0) < 0) return TIFFClose(t), false;
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
            for (int y = 0; y < p.h; ++y)
                if (TIFFWriteScanline(t, const_cast<unsigned char*>(&px[y * row]), y, 0) < 0) return TIFFClose(t), false;
        }
        if (!TIFFWriteDirectory(t)) return TIFFClose(t), false;
        ++index;
    }
    TIFFClose(t);
    return true;
}

// Classic little-endian TIFF laid out by hand, for layouts libtiff does
// not write: directories placed before their data, sub-directories, EXIF
// directories, byte counts that are missing or wrong.
class TiffBuilder {
public:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        Bytes value;  // count values of the type's size
    };
    TiffBuilder() { b_ = {'I', 'I', 42, 0, 0, 0, 0, 0}; }

    size_t append(const Bytes& data) {
        if (b_.size() % 2) b_.push_back(0);
        const size_t at = b_.size();
        b_.insert(b_.end(), data.begin(), data.end());
        return at;
    }
    // Reserves n bytes to fill later (data placed after its directory).
    size_t reserve(size_t n) { return append(Bytes(n, 0)); }
    void fill(size_t at, const Bytes& data) { std::copy(data.begin(), data.end(), b_.begin() + at); }

    // Appends a directory of the entries (sorted by tag here); its values
    // that do not fit an entry go just before it. Returns its offset.
    size_t directory(std::vector<Entry> entries) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::vector<uint32_t> values;
        for (const Entry& e : entries) values.push_back(e.value.size() > 4 ? static_cast<uint32_t>(append(e.value)) : 0);
        if (b_.size() % 2) b_.push_back(0);
        const size_t at = b_.size();
        put(2, entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            put(2, e.tag);
            put(2, e.type);
            put(4, e.count);
            if (e.value.size() > 4) {
                put(4, values[i]);
            } else {
                Bytes v = e.value;
                v.resize(4, 0);
                b_.insert(b_.end(), v.begin(), v.end());
            }
        }
        put(4, 0);
        return at;
    }
    // Chains the directories given, the first from the header.
    void chain(const std::vector<size_t>& dirs) {
        set32(4, static_cast<uint32_t>(dirs.front()));
        for (size_t i = 0; i + 1 < dirs.size(); ++i) set32(nextOf(dirs[i]), static_cast<uint32_t>(dirs[i + 1]));
    }
    const Bytes& bytes() const { return b_; }
    void pad(size_t n) { b_.resize(b_.size() + n, 0); }

    static Entry shorts(uint16_t tag, std::vector<uint32_t> v) { return numbers(tag, 3, 2, v); }
    static Entry longs(uint16_t tag, std::vector<uint32_t> v) { return numbers(tag, 4, 4, v); }
    static Entry ascii(uint16_t tag, const std::string& s) {
        Bytes v(s.begin(), s.end());
        v.push_back(0);
        return Entry{tag, 2, static_cast<uint32_t>(v.size()), v};
    }
    static Entry undefined(uint16_t tag, const Bytes& v) { return Entry{tag, 7, static_cast<uint32_t>(v.size()), v}; }

private:
    static Entry numbers(uint16_t tag, uint16_t type, int size, const std::vector<uint32_t>& v) {
        Bytes out;
        for (uint32_t x : v)
            for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(x >> (8 * i)));
        return Entry{tag, type, static_cast<uint32_t>(v.size()), out};
    }
    void put(int n, uint64_t v) {
        for (int i = 0; i < n; ++i) b_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    size_t nextOf(size_t dir) const { return dir + 2 + 12 * (b_[dir] | (b_[dir + 1] << 8)); }

    Bytes b_;
};

using E = TiffBuilder;

// The entries of an uncompressed 8-bit page of the strips given.
std::vector<E::Entry> pageEntries(int w, int h, int spp, int rowsPerStrip, const std::vector<uint32_t>& offsets,
                                  const std::vector<uint32_t>& counts) {
    return {E::longs(256, {static_cast<uint32_t>(w)}),
            E::longs(257, {static_cast<uint32_t>(h)}),
            E::shorts(258, std::vector<uint32_t>(static_cast<size_t>(spp), 8)),
            E::shorts(259, {1}),
            E::shorts(262, {spp == 3 ? 2u : 1u}),
            E::longs(273, offsets),
            E::shorts(277, {static_cast<uint32_t>(spp)}),
            E::longs(278, {static_cast<uint32_t>(rowsPerStrip)}),
            E::longs(279, counts)};
}

// How the byte counts of a hand-laid page are given.
enum class Counts { Right, Zero, EqualToOffsets, FirstShort, Missing };

// A page of w x h in strips of rowsPerStrip rows, its directory before or
// after its strips; returns the directory's offset.
size_t handPage(TiffBuilder& t, int w, int h, int spp, int rowsPerStrip, Counts counts, bool directoryFirst,
                int page, std::vector<E::Entry> extra = {}) {
    const Bytes px = pixels(w, h, spp, 8, page);
    const size_t row = static_cast<size_t>(w) * spp;
    const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<uint32_t> offsets, sizes;
    std::vector<Bytes> data;
    for (int s = 0; s < strips; ++s) {
        const size_t from = s * rowsPerStrip * row, to = std::min(px.size(), (s + 1) * rowsPerStrip * row);
        data.emplace_back(px.begin() + from, px.begin() + to);
        sizes.push_back(static_cast<uint32_t>(to - from));
    }
    std::vector<size_t> at(strips);
    if (!directoryFirst)
        for (int s = 0; s < strips; ++s) at[s] = t.append(data[s]);
    auto entriesFor = [&](const std::vector<uint32_t>& offs) {
        std::vector<uint32_t> cs = sizes;
        if (counts == Counts::Zero) cs.assign(cs.size(), 0);
        if (counts == Counts::EqualToOffsets) cs = offs;
        if (counts == Counts::FirstShort) cs[0] = std::max<uint32_t>(1, cs[0] / 3);
        std::vector<E::Entry> e = pageEntries(w, h, spp, rowsPerStrip, offs, cs);
        if (counts == Counts::Missing) e.pop_back();
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    if (!directoryFirst) {
        for (int s = 0; s < strips; ++s) offsets.push_back(static_cast<uint32_t>(at[s]));
        return t.directory(entriesFor(offsets));
    }
    // The directory first: its strips where they will land after it.
    const size_t dirAt = t.directory(entriesFor(std::vector<uint32_t>(strips, 0)));
    for (int s = 0; s < strips; ++s) at[s] = t.reserve(data[s].size());
    (void)dirAt;
    // Laid again now that the offsets are known; the first copy stays as
    // data nothing points at.
    for (int s = 0; s < strips; ++s) {
        t.fill(at[s], data[s]);
        offsets.push_back(static_cast<uint32_t>(at[s]));
    }
    const size_t again = t.directory(entriesFor(offsets));
    return again;
}

class PictureOracle : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return dir_.path() + "/" + name; }
    std::string save(const std::string& name, const Bytes& b, size_t tail = 0) {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        // What follows a picture: markers and names a decoder would stumble on.
        const std::string junk = "\xFF\xD9\xFF\xD8 IEND II*\x00 0 1 255;,";
        for (size_t i = 0; i < tail; ++i) out.put(junk[i % junk.size()]);
        return p;
    }
    Bytes read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void expectSame(const std::string& p, int pages = -1) {
        const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p);
        EXPECT_TRUE(a.allAnswered()) << p << ": " << a.summary();
        EXPECT_TRUE(a.openCvDecodes || a.qtDecodes) << p << ": the case decodes nowhere";
        if (pages >= 0) {
            EXPECT_EQ(a.pages, pages) << p;
        }
    }
    zvtest::TempDir dir_;
};

TEST_F(PictureOracle, TiffPagesOfEveryLayoutAnswerAsTheFile) {
    struct Case {
        const char* name;
        std::vector<Page> pages;
    };
    Page grey;
    grey.spp = 1;
    Page plain;
    plain.compression = COMPRESSION_NONE;
    Page wide16;
    wide16.bps = 16;
    Page tiled;
    tiled.tiled = true;
    Page tiledGrey = tiled;
    tiledGrey.spp = 1;
    tiledGrey.compression = COMPRESSION_NONE;
    Page oneStrip = plain;
    oneStrip.rowsPerStrip = 1000;
    // Small uncompressed tiles: OpenCV's decoder reads them from memory
    // otherwise than from a file.
    Page smallTiles = plain;
    smallTiles.tiled = true;
    smallTiles.tile = 16;
    const std::vector<Case> cases = {
        {"rgb2.tif", {Page(), Page()}},
        {"rgb3.tif", {plain, plain, plain}},
        {"grey2.tif", {grey, grey}},
        {"rgb16.tif", {wide16, wide16}},
        {"tiled2.tif", {tiled, tiled}},
        {"tiledgrey3.tif", {tiledGrey, tiled, grey}},
        {"onestrip2.tif", {oneStrip, oneStrip}},
        {"single.tif", {Page()}},
        {"smalltiles.tif", {smallTiles}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        ASSERT_TRUE(writeTiff(p, c.pages));
        expectSame(p, static_cast<int>(c.pages.size()));
        // The same with data after it that nothing points at.
        const std::string padded = save(std::string("padded-") + c.name, read(p), 3 << 20);
        expectSame(padded, static_cast<int>(c.pages.size()));
    }
}

// The mappings of decoded pictures in this process (the worker's memory
// files), and the descriptors of memory files open here.
struct Mapped {
    int mappings = 0, descriptors = 0;
};
Mapped decodedMappings() {
    Mapped m;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("memfd:zv-decoded") != std::string::npos) ++m.mappings;
    const QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs))
        if (QFile::symLinkTarget(fds.filePath(fd)).contains("memfd:")) ++m.descriptors;
    return m;
}

// A TIFF picture in strips or in tiles comes from the worker as the file
// decodes: a large one's pixels the worker's memory file mapped here
// without a copy, a small one's through the socket (no mapping); the
// pixels go with the last Mat of them, and no descriptor stays.
TEST_F(PictureOracle, ATiffPictureComesMappedAndGoesWithItsMat) {
    Page tiles;
    tiles.compression = COMPRESSION_NONE;
    tiles.tiled = true;
    tiles.tile = 16;
    Page plain;
    plain.compression = COMPRESSION_NONE;
    Page large = plain;  // pixels above the socket's share of an answer
    large.w = 800;
    large.h = 600;
    const struct {
        const char* name;
        Page page;
        bool mapped;
    } cases[] = {{"lzw.tif", Page(), false},
                 {"plain.tif", plain, false},
                 {"tiles.tif", tiles, false},
                 {"large.tif", large, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        ASSERT_TRUE(writeTiff(p, {c.page}));
        const Mapped before = decodedMappings();
        const unsigned long inSocket = zvdec::testing::counters().inlinePixels;
        {
            zvdec::MatResult r = zvdec::decodeMat(p, cv::IMREAD_UNCHANGED);
            ASSERT_TRUE(r.ok()) << r.reason;
            const cv::Mat file = zvutil::codecs::imread(p, cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(file.empty());
            ASSERT_EQ(r.mat.size(), file.size());
            ASSERT_EQ(r.mat.type(), file.type());
            EXPECT_EQ(cv::norm(r.mat, file, cv::NORM_INF), 0);
            EXPECT_EQ(decodedMappings().mappings - before.mappings, c.mapped ? 1 : 0);
            EXPECT_EQ(zvdec::testing::counters().inlinePixels - inSocket, c.mapped ? 0u : 1u);
            EXPECT_EQ(decodedMappings().descriptors, before.descriptors);
            const cv::Mat shared = r.mat;  // a Mat sharing the pixels keeps them
            r.mat.release();
            EXPECT_EQ(decodedMappings().mappings - before.mappings, c.mapped ? 1 : 0);
            EXPECT_EQ(cv::norm(shared, file, cv::NORM_INF), 0);
        }
        EXPECT_EQ(decodedMappings().mappings, before.mappings);
        EXPECT_EQ(decodedMappings().descriptors, before.descriptors);
    }
}

TEST_F(PictureOracle, TiffByteCountsLibtiffWorksOutAnswerAsTheFile) {
    struct Case {
        const char* name;
        Counts counts;
        bool directoryFirst;
        int rowsPerStrip;
    };
    const std::vector<Case> cases = {
        {"zero.tif", Counts::Zero, false, 240},
        {"zero-dir-first.tif", Counts::Zero, true, 240},
        {"equal-to-offsets.tif", Counts::EqualToOffsets, false, 40},
        {"first-short.tif", Counts::FirstShort, false, 40},
        {"first-short-one-strip.tif", Counts::FirstShort, false, 240},
        {"missing.tif", Counts::Missing, false, 240},
        {"right-dir-first.tif", Counts::Right, true, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder t;
        const size_t d = handPage(t, 320, 240, 3, c.rowsPerStrip, c.counts, c.directoryFirst, 0);
        t.chain({d});
        const std::string p = save(c.name, t.bytes());
        expectSame(p, 1);
        // The file's own reading of it is not black: the corrected counts
        // are what is read.
        const cv::Mat m = zvutil::codecs::imread(p, cv::IMREAD_UNCHANGED);
        if (!m.empty()) {
            EXPECT_GT(cv::mean(m)[0], 60.0);
        }
        expectSame(save(std::string("padded-") + c.name, t.bytes(), 1 << 20), 1);
    }
}

TEST_F(PictureOracle, TiffSubDirectoriesExifAndPrivateDataAnswerAsTheFile) {
    TiffBuilder t;
    // An EXIF directory and a reduced picture in a sub-directory, each
    // pointed at from the first page only.
    const size_t exif = t.directory({E::ascii(36867, "2026:12:17 10:00:00"), E::shorts(34855, {100})});
    const size_t reduced = handPage(t, 40, 30, 3, 30, Counts::Right, false, 5, {E::longs(254, {1})});
    const Bytes privateData(300000, 0x5A);
    const size_t first =
        handPage(t, 160, 120, 3, 16, Counts::Right, false, 0,
                 {E::longs(330, {static_cast<uint32_t>(reduced)}), E::longs(34665, {static_cast<uint32_t>(exif)}),
                  E::undefined(37724, privateData), E::ascii(270, "a page")});
    const size_t second = handPage(t, 160, 120, 1, 120, Counts::Right, true, 1, {E::undefined(700, Bytes(5000, '<'))});
    const size_t third = handPage(t, 80, 60, 3, 7, Counts::FirstShort, false, 2);
    t.chain({first, second, third});
    expectSame(save("subifd-exif.tif", t.bytes()), 3);
    expectSame(save("subifd-exif-padded.tif", t.bytes(), 2 << 20), 3);
}

// A TIFF whose directory holds a field of no type whose bytes spell
// DICOM's mark: it is read as the TIFF it is, as the file is.
TEST_F(PictureOracle, AFieldSpellingAnotherFormatsMarkIsReadAsTheTiffItIs) {
    TiffBuilder t;
    const Bytes px = pixels(8, 8, 1, 8, 0);
    std::vector<E::Entry> entries = {E::undefined(200, Bytes(8, 0x11)),  // no reader's, out of its entry
                                     E::longs(256, {8}),
                                     E::longs(257, {8}),
                                     E::shorts(258, {8}),
                                     E::shorts(259, {1}),
                                     E::shorts(262, {1}),
                                     E::longs(273, {154}),
                                     E::shorts(277, {1}),
                                     E::longs(278, {8}),
                                     E::longs(279, {static_cast<uint32_t>(px.size())}),
                                     // A field of no type: its type and count bytes are the mark.
                                     E::Entry{40000, 0x4944, 0x4D43, Bytes(4, 0)}};
    const size_t d = t.directory(entries);
    ASSERT_EQ(d, 16u);
    ASSERT_EQ(t.append(px), 154u);
    t.chain({d});
    ASSERT_EQ(std::memcmp(t.bytes().data() + 140, "DICM", 4), 0);
    expectSame(save("mark.tif", t.bytes()), 1);
}

TEST_F(PictureOracle, ALongChainOfDirectoriesIsCountedWhole) {
    TiffBuilder t;
    std::vector<size_t> dirs;
    for (int i = 0; i < 3000; ++i) dirs.push_back(handPage(t, 8, 4, 1, 4, Counts::Right, false, i));
    t.chain(dirs);
    expectSame(save("chain.tif", t.bytes()), 3000);
}

TEST_F(PictureOracle, OtherFramedFormatsAnswerAsTheFile) {
    cv::Mat m(90, 130, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(sample(x, y, 0, 0), sample(x, y, 1, 0), sample(x, y, 2, 0));
    cv::Mat grey;
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    // Noise, a file of more than a megabyte.
    cv::Mat noise(720, 720, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    struct Case {
        const char* name;
        const char* ext;
        cv::Mat picture;
        std::vector<int> params;
    };
    const std::vector<Case> cases = {
        {"photo.jpg", ".jpg", m, {}},
        {"progressive.jpg", ".jpg", m, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"colour.png", ".png", m, {}},
        {"interlaced-grey.png", ".png", grey, {}},
        {"noise.jpg", ".jpg", noise, {cv::IMWRITE_JPEG_QUALITY, 100}},
        {"noise.png", ".png", noise, {}},
        {"colour.bmp", ".bmp", m, {}},
        {"grey.pgm", ".pgm", grey, {}},
        {"colour.ppm", ".ppm", m, {}},
        {"colour.webp", ".webp", m, {cv::IMWRITE_WEBP_QUALITY, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uchar> encoded;
        ASSERT_TRUE(zvutil::codecs::imencode(c.ext, c.picture, encoded, c.params));
        const Bytes b(encoded.begin(), encoded.end());
        expectSame(save(c.name, b), 1);
        expectSame(save(std::string("padded-") + c.name, b, 1 << 20), 1);
    }
    expectSame(save("frame.gif", zvtest::gifOfPixels(60, 40), 1 << 20), 1);
    // A BMP whose header gives a density of 0 across and a negative one
    // down: the reader's picture keeps them as its reader set them.
    std::vector<uchar> bmp;
    ASSERT_TRUE(zvutil::codecs::imencode(".bmp", m, bmp));
    Bytes damaged(bmp.begin(), bmp.end());
    const uint32_t across = 0, down = 0x86000000u;
    for (int i = 0; i < 4; ++i) {
        damaged[38 + i] = static_cast<unsigned char>(across >> (8 * i));
        damaged[42 + i] = static_cast<unsigned char>(down >> (8 * i));
    }
    const std::string density = save("density.bmp", damaged);
    ASSERT_LT(QImageReader(QString::fromStdString(density)).read().dotsPerMeterY(), 0);
    expectSame(density, 1);
}

// A GIF of frames: the screen and colour table of gifOfPixels, then its
// frame that many times (a byte that starts no block before each frame
// after the first where stray), then the trailer.
Bytes gifOfFrames(int width, int height, int frames, bool stray) {
    const Bytes one = zvtest::gifOfPixels(width, height);
    const size_t frameAt = 13 + 12;  // the header and 4-colour table
    Bytes b(one.begin(), one.begin() + frameAt);
    for (int i = 0; i < frames; ++i) {
        if (stray && i > 0) b.push_back('x');
        b.insert(b.end(), one.begin() + frameAt, one.end() - 1);
    }
    b.push_back(0x3B);
    return b;
}

// GIFs of one frame and of several (the page count), small and of more
// than a megabyte, a stray byte between frames (Qt's reader reads on past
// it), data after the trailer.
TEST_F(PictureOracle, GifsOfSeveralFramesAnswerAsTheFile) {
    struct Case {
        const char* name;
        int width, height, frames;
        bool stray;
        size_t tail;
    };
    const Case cases[] = {
        {"one.gif", 60, 40, 1, false, 0},         {"three.gif", 60, 40, 3, false, 0},
        {"padded-five.gif", 60, 40, 5, false, 4096}, {"windows.gif", 900, 900, 4, false, 0},
        {"stray.gif", 60, 40, 3, true, 0},        {"stray-windows.gif", 900, 900, 3, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = gifOfFrames(c.width, c.height, c.frames, c.stray);
        if (c.width > 600) {
            ASSERT_GT(b.size(), size_t(1) << 20);
        }
        const std::string p = save(c.name, b, c.tail);
        const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p);
        EXPECT_TRUE(a.allAnswered()) << a.summary();
        EXPECT_TRUE(a.qtDecodes);
        if (!c.stray) {
            EXPECT_EQ(a.pages, c.frames);
        }
    }
}

// Every seed of the picture fuzz entries answers as its file, the files
// the fuzzer found among them: directories lying in another's strip data
// or offsets, byte counts libtiff estimates from the file's length.
TEST_F(PictureOracle, EverySeedOfTheFuzzEntriesAnswersAsItsFile) {
    int decoded = 0;
    for (const QString& name : QDir(ZV_PICTURE_SEEDS).entryList(QDir::Files, QDir::Name)) {
        const std::string p = std::string(ZV_PICTURE_SEEDS) + "/" + name.toStdString();
        const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p);
        EXPECT_TRUE(a.allAnswered()) << p << ": " << a.summary();
        decoded += a.openCvDecodes || a.qtDecodes;
    }
    EXPECT_GT(decoded, 40);
}

// A TIFF laid out at chosen offsets of a file with holes, classic or
// BigTIFF: directories and data written where they are put, the rest
// unwritten.
class FarTiff {
public:
    struct Field {
        uint16_t tag, type;            // 1 BYTE, 3 SHORT, 4 LONG, 7 UNDEFINED, 16 LONG8
        std::vector<uint64_t> values;  // written after the directory where they do not fit its entry;
        uint64_t count = 0, at = 0;    // or, with no values, count values lying at `at` (written apart, or holes)
    };
    explicit FarTiff(bool big = false) : big_(big) {}

    void put(uint64_t at, const Bytes& b) {
        file_.pieces.push_back({at, b});
        end_ = std::max(end_, at + b.size());
    }
    // The header, its first directory at `at`.
    void first(uint64_t at) {
        Bytes h = {'I', 'I', static_cast<unsigned char>(big_ ? 43 : 42), 0};
        if (big_) {
            append(h, 2, 8);
            append(h, 2, 0);
            append(h, 8, at);
        } else {
            append(h, 4, at);
        }
        put(0, h);
    }
    // A directory at `at` (even) leading to `next`; its values that do not
    // fit an entry right after it. Gives the offset after them.
    uint64_t directory(uint64_t at, std::vector<Field> fields, uint64_t next = 0) {
        std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
        const int inEntry = big_ ? 8 : 4;
        uint64_t extraAt = at + (big_ ? 8 : 2) + fields.size() * (big_ ? 20 : 12) + inEntry;
        Bytes dir, extra;
        append(dir, big_ ? 8 : 2, fields.size());
        for (const Field& f : fields) {
            append(dir, 2, f.tag);
            append(dir, 2, f.type);
            const uint64_t count = f.values.empty() ? f.count : f.values.size();
            append(dir, big_ ? 8 : 4, count);
            if (f.values.empty()) {
                append(dir, inEntry, f.at);
                continue;
            }
            Bytes v;
            for (uint64_t x : f.values) append(v, typeSize(f.type), x);
            if (v.size() <= static_cast<size_t>(inEntry)) {
                v.resize(static_cast<size_t>(inEntry), 0);
                dir.insert(dir.end(), v.begin(), v.end());
            } else {
                append(dir, inEntry, extraAt + extra.size());
                extra.insert(extra.end(), v.begin(), v.end());
                if (extra.size() % 2) extra.push_back(0);
            }
        }
        append(dir, inEntry, next);
        put(at, dir);
        if (!extra.empty()) put(extraAt, extra);
        return extraAt + extra.size();
    }
    // The file, holes up to `length` (at least its last piece's end).
    zvtest::SparseFile file(uint64_t length = 0) const {
        zvtest::SparseFile f = file_;
        f.length = std::max(length, end_);
        return f;
    }
    uint16_t offsetType() const { return big_ ? 16 : 4; }

private:
    static int typeSize(uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 1; }
    static void append(Bytes& b, int n, uint64_t v) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    bool big_;
    zvtest::SparseFile file_;
    uint64_t end_ = 0;
};

// The one strip of a w x h page of 8-bit samples, compressed as libtiff
// compresses it.
Bytes compressedStrip(const std::string& scratch, int w, int h, int spp, uint16_t compression) {
    Page p;
    p.w = w;
    p.h = h;
    p.spp = spp;
    p.compression = compression;
    p.rowsPerStrip = h;
    if (!writeTiff(scratch, {p})) return Bytes();
    Bytes out;
    if (TIFF* t = TIFFOpen(scratch.c_str(), "r")) {
        const uint64_t* counts = nullptr;
        if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            out.resize(static_cast<size_t>(counts[0]));
            if (TIFFReadRawStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) != static_cast<tmsize_t>(out.size()))
                out.clear();
        }
        TIFFClose(t);
    }
    std::remove(scratch.c_str());
    return out;
}

// The fields of a page of w x h, `bits` bits a sample, in strips of
// rowsPerStrip rows at offsets, of the byte counts given (none: no such
// field).
std::vector<FarTiff::Field> farPage(const FarTiff& t, uint32_t w, uint32_t h, int spp, int bits, uint16_t compression,
                                    uint32_t rowsPerStrip, const std::vector<uint64_t>& offsets,
                                    const std::vector<uint64_t>& counts) {
    std::vector<FarTiff::Field> f = {
        {256, 4, {w}},
        {257, 4, {h}},
        {258, 3, std::vector<uint64_t>(static_cast<size_t>(spp), static_cast<uint64_t>(bits))},
        {259, 3, {compression}},
        {262, 3, {spp == 3 ? 2u : 1u}},
        {273, t.offsetType(), offsets},
        {277, 3, {static_cast<uint64_t>(spp)}},
        {278, 4, {rowsPerStrip}},
    };
    if (!counts.empty()) f.push_back({279, t.offsetType(), counts});
    return f;
}

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMB = 1000000;

// Files whose byte counts, private data or offsets lie far beyond their
// pixels, as a scanner, a camera or a hostile sender writes them, each in
// a file of holes: each answers through the service as it does here.
class FarPictures : public PictureOracle {
protected:
    // A page of 320 x 240 compressed by LZW, its directory at dirAt and its
    // strip at stripAt, leading to next.
    uint64_t lzwPage(FarTiff& t, uint64_t dirAt, uint64_t stripAt, uint64_t next = 0,
                     std::vector<FarTiff::Field> extra = {}) {
        const Bytes strip = compressedStrip(path("strip.tif"), 320, 240, 3, COMPRESSION_LZW);
        EXPECT_FALSE(strip.empty());
        t.put(stripAt, strip);
        std::vector<FarTiff::Field> f = farPage(t, 320, 240, 3, 8, COMPRESSION_LZW, 240, {stripAt}, {strip.size()});
        f.insert(f.end(), extra.begin(), extra.end());
        return t.directory(dirAt, f, next);
    }
    std::string write(const char* name, const zvtest::SparseFile& f) {
        const std::string p = path(name);
        EXPECT_TRUE(zvtest::writeSparse(p, f)) << p;
        return p;
    }
    void expectAnswered(const std::string& p, int pages, bool openCvDecodes, bool qtDecodes) {
        const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p);
        EXPECT_TRUE(a.allAnswered()) << p << ": " << a.summary();
        EXPECT_EQ(a.pages, pages) << p;
        EXPECT_EQ(a.openCvDecodes, openCvDecodes) << p;
        EXPECT_EQ(a.qtDecodes, qtDecodes) << p;
    }
};

// A strip of 3 KiB of data whose byte count says 1.5 GiB, alone and with
// a later page of 10000 x 10000: the decoders read what the rows need.
TEST_F(FarPictures, AStripOfAFewKilobytesCountedAtOneAndAHalfGiB) {
    const Bytes strip = compressedStrip(path("strip.tif"), 800, 600, 1, COMPRESSION_ADOBE_DEFLATE);
    ASSERT_GT(strip.size(), 2000u);
    ASSERT_LT(strip.size(), 6000u);
    const uint64_t count = 3 * kGiB / 2;
    for (const bool laterPage : {false, true}) {
        SCOPED_TRACE(laterPage ? "with a later page" : "alone");
        FarTiff t;
        t.first(8);
        t.put(4096, strip);
        const uint64_t second = 4096 + count;
        t.directory(8, farPage(t, 800, 600, 1, 8, COMPRESSION_ADOBE_DEFLATE, 600, {4096}, {count}), laterPage ? second : 0);
        if (laterPage) {
            const uint64_t bits = 10000 / 8 * uint64_t(10000);
            t.directory(second, farPage(t, 10000, 10000, 1, 1, COMPRESSION_NONE, 10000, {second + 4096}, {bits}));
        }
        const uint64_t length = laterPage ? 4096 + count + 4096 + 10000 / 8 * uint64_t(10000) : 4096 + count;
        const std::string p = write(laterPage ? "bogus-count-pages.tif" : "bogus-count.tif", t.file(length));
        expectAnswered(p, laterPage ? 2 : 1, true, true);
        const cv::Mat m = zvutil::codecs::imread(p, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(m.empty());
        EXPECT_GT(cv::mean(m)[0], 60.0);  // the strip's own pixels, not zeros
    }
}

// A second page that carries 100 MB of private data (a field of a private
// tag pointing at it): both pages decode. Each read of the second page's
// directory reads the 100 MB, so the questions are asked in parts: the
// first page's, the second's of OpenCV, the second's of Qt.
class FarPictureParts : public FarPictures,
                        public ::testing::WithParamInterface<zvtest::OracleOptions::Questions> {};

TEST_P(FarPictureParts, ASecondPageCarryingAHundredMegabytesOfPrivateData) {
    FarTiff t;
    t.first(8);
    const uint64_t second = 1 << 20;
    lzwPage(t, 8, 4096, second);
    const uint64_t privateAt = 2 << 20;
    lzwPage(t, second, second + 4096, 0, {FarTiff::Field{50000, 7, {}, 100 * kMB, privateAt}});
    const std::string p = write("private.tif", t.file(privateAt + 100 * kMB));
    zvtest::OracleOptions options;
    options.questions = GetParam();
    const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p, options);
    EXPECT_TRUE(a.allAnswered()) << a.summary();
    EXPECT_EQ(a.pages, 2);
    using Questions = zvtest::OracleOptions::Questions;
    if (options.questions == Questions::FirstPage) {
        EXPECT_TRUE(a.openCvDecodes && a.qtDecodes);
    }
    if (options.questions == Questions::SecondPageOpenCv) {
        EXPECT_TRUE(a.secondPageDecodes);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, FarPictureParts,
                         ::testing::Values(zvtest::OracleOptions::Questions::FirstPage,
                                           zvtest::OracleOptions::Questions::SecondPageOpenCv,
                                           zvtest::OracleOptions::Questions::SecondPageQt));

// A 1 x 1 compressed page without byte counts in a 2 GiB file: libtiff
// works the count out from the file's length, and bounds it by the rows.
TEST_F(FarPictures, AOnePixelPageWithoutByteCountsInA2GiBFile) {
    for (const uint16_t compression : {uint16_t(COMPRESSION_LZW), uint16_t(COMPRESSION_ADOBE_DEFLATE)}) {
        SCOPED_TRACE(compression);
        const Bytes strip = compressedStrip(path("strip.tif"), 1, 1, 3, compression);
        ASSERT_FALSE(strip.empty());
        FarTiff t;
        t.first(8);
        t.put(4096, strip);
        t.directory(8, farPage(t, 1, 1, 3, 8, compression, 1, {4096}, {}));
        const std::string p = write("no-counts.tif", t.file(2 * kGiB));
        expectAnswered(p, 1, true, true);
    }
}

// TIFFs of more than 2 GiB: a directory at 2.5 GiB with its strip beyond
// it, one at 3.9 GiB with its strip at the start, a scan of a cover page
// and nine pages of 9000 x 9500 (2.3 GB), and a BigTIFF whose strip lies
// at 1 TiB.
TEST_F(FarPictures, TiffsOfMoreThan2GiB) {
    {
        FarTiff t;
        const uint64_t dir = 5 * kGiB / 2;
        t.first(dir);
        lzwPage(t, dir, dir + 4096);
        expectAnswered(write("directory-at-2.5GiB.tif", t.file()), 1, true, true);
    }
    {
        FarTiff t;
        const uint64_t dir = (39 * kGiB / 10) & ~uint64_t(1);
        t.first(dir);
        lzwPage(t, dir, 4096);
        expectAnswered(write("directory-at-3.9GiB.tif", t.file()), 1, true, true);
    }
    {
        FarTiff t;
        t.first(8);
        const uint32_t w = 9000, h = 9500, rows = 16;
        const uint64_t pageBytes = uint64_t(w) * h * 3;
        uint64_t at = 1 << 20;
        lzwPage(t, 8, 4096, at);
        for (int page = 0; page < 9; ++page) {
            std::vector<uint64_t> offsets, counts;
            for (uint32_t y = 0; y < h; y += rows) {
                offsets.push_back(at + 64 * 1024 + uint64_t(y) * w * 3);
                counts.push_back(uint64_t(std::min(rows, h - y)) * w * 3);
            }
            const uint64_t next = page < 8 ? at + 64 * 1024 + pageBytes : 0;
            t.directory(at, farPage(t, w, h, 3, 8, COMPRESSION_NONE, rows, offsets, counts), next);
            at += 64 * 1024 + pageBytes;
        }
        const zvtest::SparseFile f = t.file(at);
        ASSERT_GT(f.length, 2300 * kMB);
        expectAnswered(write("scan.tif", f), 10, true, true);
    }
    {
        FarTiff t(true);
        t.first(16);
        lzwPage(t, 16, uint64_t(1) << 40);
        expectAnswered(write("strip-at-1TiB.tif", t.file()), 1, true, true);
    }
}

// A JPEG whose scan holds FF FF 00: a fill byte before a stuffed zero.
TEST_F(FarPictures, AJpegWithAFillByteInItsScan) {
    cv::Mat noise(240, 320, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<uchar> encoded;
    ASSERT_TRUE(zvutil::codecs::imencode(".jpg", noise, encoded, {cv::IMWRITE_JPEG_QUALITY, 95}));
    Bytes b(encoded.begin(), encoded.end());
    // The scan starts after the start-of-scan segment.
    size_t sos = 2;
    while (sos + 4 < b.size() && !(b[sos] == 0xFF && b[sos + 1] == 0xDA)) sos += 2 + (b[sos + 2] << 8 | b[sos + 3]);
    ASSERT_LT(sos + 4, b.size());
    const size_t scan = sos + 2 + (b[sos + 2] << 8 | b[sos + 3]);
    int filled = 0;
    for (size_t i = scan; i + 1 < b.size() && filled < 3; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0x00) {
            b.insert(b.begin() + static_cast<long>(i), 0xFF);
            ++filled;
            i += 2;
        }
    }
    ASSERT_EQ(filled, 3);
    const std::string p = save("fill.jpg", b);
    expectAnswered(p, 1, true, true);
}

// A call stopped at its bound (here a CPU budget of a few milliseconds,
// far below what these pictures cost) fails that question cleanly, killed,
// never with another picture, and leaves the caller's memory as it was.
TEST_F(FarPictures, ACallStoppedAtItsBoundFailsCleanlyAndTheCallerDoesNotGrow) {
    cv::Mat noise(1500, 2000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<uchar> encoded;
    ASSERT_TRUE(zvutil::codecs::imencode(".jpg", noise, encoded, {cv::IMWRITE_JPEG_QUALITY, 100}));
    const std::string p = save("noise.jpg", Bytes(encoded.begin(), encoded.end()));
    struct Budget {
        Budget() {
            zvdec::testing::setCpuBudgetMs(5);
            zvdec::testing::stopWorkers();
        }
        ~Budget() {
            zvdec::testing::setCpuBudgetMs(0);
            zvdec::testing::stopWorkers();
        }
    };
    {
        const Budget small;
        const zvtest::OracleAnswer a = zvtest::askServiceAndFile(p);
        EXPECT_TRUE(a.apart.empty()) << a.summary();
        EXPECT_FALSE(a.bounded.empty());
        for (const zvtest::OracleBounded& b : a.bounded) {
            EXPECT_EQ(b.status, zvdec::Status::Killed) << b.question << ": " << b.reason;
        }
        EXPECT_LT(a.failureGrowth, size_t(48) << 20);
    }
    expectAnswered(p, 1, true, true);
}

// The rotation rewrites a picture with its first page only: a file of
// more pages is refused, whatever its layout, and stays as it was.
TEST_F(PictureOracle, TheRotationRefusesEveryTiffOfMorePages) {
    Page wide;
    wide.w = 1000;
    wide.h = 700;
    Page plain = wide;
    plain.compression = COMPRESSION_NONE;
    Page grey = wide;
    grey.spp = 1;
    Page wide16 = wide;
    wide16.bps = 16;
    const std::vector<std::vector<Page>> files = {{wide, wide}, {plain, plain, plain}, {grey, grey}, {wide16, wide16}};
    int i = 0;
    for (const auto& pages : files) {
        const std::string p = path("pages" + std::to_string(i++) + ".tif");
        ASSERT_TRUE(writeTiff(p, pages));
        const Bytes before = read(p);
        EXPECT_FALSE(CMaskThread::rotateFile(QString::fromStdString(p), 0)) << p;
        EXPECT_EQ(read(p), before) << p;
        EXPECT_EQ(QImageReader(QString::fromStdString(p)).imageCount(), static_cast<int>(pages.size()));
    }
    // A hand-laid one with a sub-directory and a directory before its strips.
    TiffBuilder t;
    const size_t reduced = handPage(t, 40, 30, 3, 30, Counts::Right, false, 5);
    const size_t first = handPage(t, 160, 120, 3, 16, Counts::Right, false, 0,
                                  {E::longs(330, {static_cast<uint32_t>(reduced)})});
    const size_t second = handPage(t, 160, 120, 3, 120, Counts::Zero, true, 1);
    t.chain({first, second});
    const std::string p = save("hand.tif", t.bytes());
    EXPECT_FALSE(CMaskThread::rotateFile(QString::fromStdString(p), 0));
    EXPECT_EQ(read(p), t.bytes());
    // One page still turns.
    const std::string single = path("single.tif");
    ASSERT_TRUE(writeTiff(single, {wide}));
    EXPECT_TRUE(CMaskThread::rotateFile(QString::fromStdString(single), 0));
    EXPECT_EQ(QImageReader(QString::fromStdString(single)).size(), QSize(700, 1000));
}

}  // namespace
