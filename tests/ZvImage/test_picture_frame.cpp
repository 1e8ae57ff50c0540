// What of a picture file is read: the bytes its decoders read, as its
// format's framing gives them, and never what follows them or what only
// fields the decoders skip point at. Through yktLoadImage and the picture
// check's entries, on files padded with data no decoder reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Helper/zv_codecs.h"
#include "PictureFile.h"
#include "PictureMeasure.h"
#include "TiffHeader.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = kKiB * kKiB;

// A small picture with edges and colours: a wrong byte shows.
cv::Mat drawn(int type) {
    cv::Mat m(43, 61, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::rectangle(m, cv::Rect(7, 5, 30, 20), cv::Scalar(250, 250, 250), cv::FILLED);
    cv::line(m, cv::Point(0, 42), cv::Point(60, 0), cv::Scalar(0, 0, 0), 2);
    cv::Mat out;
    if (CV_MAT_CN(type) == 1) {
        cv::cvtColor(m, out, cv::COLOR_BGR2GRAY);
    } else {
        out = m;
    }
    if (CV_MAT_DEPTH(type) == CV_32F) out.convertTo(out, type, 1.0 / 255);
    return out;
}

// What yktLoadImage gives for the file: its pixels as a matrix (empty for
// none).
cv::Mat loaded(std::string path) {
    KImage* h = yktLoadImage(&path[0], 0, 0);
    if (!h) return cv::Mat();
    const cv::Mat m = CAdapter::kimg2Mat(h).clone();
    yktReleaseImage(&h);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    return cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0;
}

zvpic::ReadTally readsOf(const std::function<void()>& f) {
    const zvpic::ReadTally before = zvpic::readTally();
    f();
    const zvpic::ReadTally after = zvpic::readTally();
    return {after.reads - before.reads, after.bytes - before.bytes};
}

// Data that follows a picture in the padded files: what a decoder would
// stumble on if it read on (markers, chunk names, digits), then zeros.
Bytes tail(size_t n) {
    Bytes b = zvtest::text("\xFF\xD9\xFF\xD8\xFF\xE1junk 0 1 255 IEND;,\x80\x01");
    b.resize(n, 0);
    return b;
}

// A RLE8 BMP of 6 x 3 pixels of a 4-colour palette: a run, a literal run
// and a move, each row closed, then the end of the picture.
Bytes rleBmp() {
    const Bytes rows{3, 1, 0, 3, 2, 3, 1, 0, 0, 0,  // 1 1 1, then 2 3 1 (padded), end of row
                     6, 2, 0, 0,                    // 2 x 6, end of row
                     0, 2, 2, 0, 0, 0,              // a move of 2, end of row
                     0, 1};                         // end of the picture
    Bytes b = zvtest::text("BM");
    auto le = [&b](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const uint32_t offBits = 14 + 40 + 4 * 4;
    le(offBits + rows.size(), 4);
    le(0, 4);
    le(offBits, 4);
    le(40, 4);
    le(6, 4);
    le(3, 4);
    le(1, 2);
    le(8, 2);
    le(1, 4);  // RLE8
    le(rows.size(), 4);
    le(2835, 4);
    le(2835, 4);
    le(4, 4);
    le(4, 4);
    for (uint32_t c : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) le(c, 4);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A run-length coded 8-bit Sun raster picture of 5 x 3 in a grey colour
// map: runs, the escape byte itself, and plain bytes (each row to a whole
// 16-bit word).
Bytes rleSunRaster() {
    Bytes b;
    auto be = [&b](uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const Bytes data{0x80, 0x05, 0x10,  // six of 0x10
                     0x80, 0x00,        // 0x80
                     0x20, 0x30, 0x40, 0x50, 0x60,
                     0x80, 0x02, 0x70,   // three of 0x70
                     0x11, 0x12, 0x13};  // 18 bytes in all
    for (uint32_t v : {0x59A66A95u, 5u, 3u, 8u, static_cast<uint32_t>(data.size()), 2u, 1u, 768u}) be(v);
    for (int plane = 0; plane < 3; ++plane)  // a grey colour map
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<unsigned char>(i));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Each format the check reads, made by its encoder (or, where none writes
// it, by hand), loads the same with 8 MiB of data after it as without;
// the padded file costs the picture's bytes, and its copy ends where the
// picture does (a picture of text samples, one byte after its last one).
TEST(PictureFrame, EachFormatIsReadToTheEndOfItsPicture) {
    zvtest::TempDir dir;
    const cv::Mat colour = drawn(CV_8UC3), grey = drawn(CV_8UC1), floats = drawn(CV_32FC3);
    cv::Mat bits;
    cv::threshold(grey, bits, 128, 255, cv::THRESH_BINARY);
    const std::vector<int> text{cv::IMWRITE_PXM_BINARY, 0};
    const struct {
        const char* name;
        Bytes bytes;
        bool decoded;  // by yktLoadImage (which has no decoder of GIF pictures)
        int slack;     // bytes the copy may hold past the picture (or short of it: text after the last sample)
        bool readOn = false;  // its decoder reads on past a stream cut short: the file is read within its bound
    } cases[] = {
        {"a.jpg", zvtest::encode(".jpg", colour), true, 0},
        {"a.png", zvtest::encode(".png", colour), true, 0},
        {"a.bmp", zvtest::encode(".bmp", colour), true, 0},
        {"grey.bmp", zvtest::encode(".bmp", grey), true, 0},
        {"rle.bmp", rleBmp(), true, 0},
        {"a.webp", zvtest::encode(".webp", colour), true, 0, true},
        {"a.ppm", zvtest::encode(".ppm", colour), true, 1},
        {"a.pgm", zvtest::encode(".pgm", grey), true, 1},
        {"a.pbm", zvtest::encode(".pbm", bits), true, 1},
        {"text.ppm", zvtest::encode(".ppm", colour, text), true, -4},
        {"text.pgm", zvtest::encode(".pgm", grey, text), true, -4},
        {"text.pbm", zvtest::encode(".pbm", bits, text), true, -4},
        {"a.pam", zvtest::encode(".pam", colour), true, 1},
        {"a.pfm", zvtest::encode(".pfm", floats), true, 1},
        {"a.sr", zvtest::encode(".sr", colour), true, 0},
        {"rle.sr", rleSunRaster(), false, 0},  // the decoder here reads plain rows only
        {"a.jp2", zvtest::encode(".jp2", colour), true, 0},
        {"rle.hdr", zvtest::encode(".hdr", floats), true, 0},
        {"narrow.hdr", zvtest::encode(".hdr", floats(cv::Rect(0, 0, 5, 3)).clone()), true, 0},  // rows written flat
        {"a.exr", zvtest::encode(".exr", floats), true, 0},
        {"a.gif", zvtest::gifOfPixels(61, 43), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string plain = zvtest::save(dir, c.name, c.bytes);
        const std::string padded = zvtest::save(dir, std::string("padded-") + c.name,
                                                zvtest::cat({c.bytes, tail(8 * kMiB)}));
        zvpic::PictureBytes copy;
        const zvpic::PictureCheck check = zvpic::readPictureFile(padded.c_str(), copy);
        EXPECT_EQ(check.verdict, zvpic::Verdict::Measured);
        const size_t held = c.readOn ? c.bytes.size() + 8 * kMiB : c.bytes.size();
        EXPECT_GE(copy.size() + static_cast<size_t>(std::max(0, -c.slack)), held);
        EXPECT_LE(copy.size(), held + static_cast<size_t>(std::abs(c.slack)));
        if (!c.decoded) continue;
        const cv::Mat expected = loaded(plain);
        ASSERT_FALSE(expected.empty());
        cv::Mat got;
        const zvpic::ReadTally reads = readsOf([&] { got = loaded(padded); });
        EXPECT_TRUE(same(got, expected));
        // The header's first read, and the picture in runs from the start.
        EXPECT_LE(reads.bytes, 2 * 64 * kKiB + 256 + held);
    }
}

// A WebP file padded past what its picture can use: its copy ends with its
// RIFF chunk, and it loads as its plain file does, having cost the
// picture. Within that bound the padding is read (a stream cut short is
// decoded on from it, as by the file's decoder: the fuzz seeds hold one).
TEST(PictureFrame, AWebpPaddedPastItsBoundCostsItsChunk) {
    zvtest::TempDir dir;
    const Bytes webp = zvtest::encode(".webp", drawn(CV_8UC3));
    const long long bound = zvpic::usableFileBytes(zvimg::PictureFormat::WebP, 61, 43, nullptr, 0);
    ASSERT_GT(bound, 0);
    const std::string path = dir.file("padded.webp");
    ASSERT_TRUE(zvtest::writeSparse(path, zvtest::withHoles(zvtest::cat({webp, tail(kMiB)}),
                                                            static_cast<uint64_t>(bound) + 4 * kMiB)));
    zvpic::PictureBytes copy;
    EXPECT_EQ(zvpic::readPictureFile(path.c_str(), copy).verdict, zvpic::Verdict::Measured);
    EXPECT_EQ(copy.size(), webp.size());
    cv::Mat got;
    const zvpic::ReadTally reads = readsOf([&] { got = loaded(path); });
    EXPECT_TRUE(same(got, loaded(zvtest::save(dir, "plain.webp", webp))));
    EXPECT_LE(reads.bytes, 2 * 64 * kKiB + 256 + webp.size());
}

// A file that OpenCV's decoders have no decoder for (GIF, in the library
// here) costs yktLoadImage its header only: it is not read on for nothing.
// Where they can decode it, it loads as imread reads it.
TEST(PictureFrame, AFileOfNoDecoderCostsItsHeaderOnly) {
    zvtest::TempDir dir;
    const Bytes gif = zvtest::gifOfPixels(2000, 2000);
    ASSERT_GT(gif.size(), kMiB);
    const std::string path = zvtest::save(dir, "a.gif", gif);
    const cv::Mat read = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(zvutil::codecs::decoderFor(gif.data(), zvutil::codecs::kDecoderHeadBytes), !read.empty());
    cv::Mat got;
    const zvpic::ReadTally reads = readsOf([&] { got = loaded(path); });
    if (read.empty()) {
        EXPECT_TRUE(got.empty());
        EXPECT_LE(reads.bytes, 2 * 64 * kKiB);
    } else {
        EXPECT_EQ(got.size(), read.size());
    }
    // The files it has decoders for are asked of it by their first bytes.
    const Bytes jpeg = zvtest::encode(".jpg", drawn(CV_8UC3));
    EXPECT_TRUE(zvutil::codecs::decoderFor(jpeg.data(), 3));
    EXPECT_TRUE(zvutil::codecs::decoderFor(jpeg.data(), jpeg.size()));
    const Bytes zeros(256, 0);
    EXPECT_FALSE(zvutil::codecs::decoderFor(zeros.data(), zeros.size()));
}

// A flat 10000 x 9999 JPEG, whose header lets its picture take all of a
// file of 2^31 - 1 bytes, and a 1-bit 10000 x 10000 TIFF, each padded to
// that length: yktLoadImage reads what it reads of the file as it is, and
// costs about what the file alone costs, in memory and in reads, in
// children whose memory is measured.
TEST(PictureFrame, PaddedLargePicturesCostWhatTheirPictureCosts) {
    zvtest::TempDir dir;
    const std::vector<zvtest::LargePicture> cases = zvtest::largePaddedPictures();
    ASSERT_LT(cases[0].pictureBytes, 4 * kMiB);
    // The library and its decoders are loaded before the children start.
    ASSERT_FALSE(loaded(zvtest::save(dir, "small.png", zvtest::encode(".png", drawn(CV_8UC3)))).empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t growth[2] = {0, 0};
        for (int padded = 0; padded < 2; ++padded) {
            const std::string path = dir.file(std::string(padded ? "padded-" : "") + c.name);
            ASSERT_TRUE(zvtest::writeSparse(path, padded ? c.padded : c.plain));
            const zvtest::MeasuredChild child = zvtest::runMeasured(
                [&]() {
                    int faults = 0;
                    const zvpic::ReadTally reads = readsOf([&] {
                        std::string p = path;
                        KImage* h = yktLoadImage(&p[0], 0, 0);
                        if (!h || h->width != c.width || h->height != c.height) faults |= 1;
                        yktReleaseImage(&h);
                    });
                    if (reads.bytes > c.pictureBytes + kMiB) faults |= 2;
                    return faults;
                },
                size_t(3) << 30, 60);
            ASSERT_TRUE(child.result.exited) << child.result.describe();
            EXPECT_EQ(child.result.code, 0) << (padded ? "padded" : "plain");
            growth[padded] = child.peakGrowthBytes;
        }
        EXPECT_LT(growth[1], growth[0] + 64 * kMiB) << "padded " << (growth[1] >> 20) << " MB, plain "
                                                    << (growth[0] >> 20) << " MB";
    }
}

// A 1000 x 1000 grey TIFF holding 100 MB of an image editor's private data
// (field 37724), before its pixels, after them, or with its directory
// last: it loads, costs its picture's bytes, and the copy the decoders get
// has no entry that points at those data; the fields they use stay. The
// same with the data in a field no decoder knows.
Bytes le(uint64_t v, int bytes) {
    Bytes b;
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

enum class Layout { DataFirst, PixelsFirst, DirectoryLast };

zvtest::SparseFile layerTiff(Layout layout, uint16_t privateTag, const Bytes& pixels, const Bytes& profile) {
    const uint64_t data = 100 * kMiB;
    uint64_t pixelsAt = 0, dataAt = 0, profileAt = 0, directoryAt = 0;
    switch (layout) {
        case Layout::DataFirst:
            dataAt = 16;
            pixelsAt = dataAt + data;
            profileAt = pixelsAt + pixels.size();
            directoryAt = profileAt + profile.size();
            break;
        case Layout::PixelsFirst:
            pixelsAt = 8;
            profileAt = pixelsAt + pixels.size();
            directoryAt = profileAt + profile.size();
            dataAt = directoryAt + 4096;
            break;
        case Layout::DirectoryLast:
            pixelsAt = 8;
            profileAt = pixelsAt + pixels.size();
            dataAt = profileAt + profile.size();
            directoryAt = dataAt + data;
            break;
    }
    directoryAt = (directoryAt + 1) & ~uint64_t(1);
    Bytes dir = le(11, 2);
    auto entry = [&dir](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        dir = zvtest::cat({dir, le(tag, 2), le(type, 2), le(count, 4), le(value, 4)});
    };
    entry(256, 4, 1, 1000);
    entry(257, 4, 1, 1000);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, static_cast<uint32_t>(pixelsAt));
    entry(277, 3, 1, 1);
    entry(278, 4, 1, 1000);
    entry(279, 4, 1, static_cast<uint32_t>(pixels.size()));
    entry(34675, 7, static_cast<uint32_t>(profile.size()), static_cast<uint32_t>(profileAt));  // a colour profile
    entry(privateTag, 7, static_cast<uint32_t>(data), static_cast<uint32_t>(dataAt));
    dir = zvtest::cat({dir, le(0, 4)});
    zvtest::SparseFile f;
    f.pieces.push_back({0, zvtest::cat({zvtest::text("II*"), le(0, 1), le(directoryAt, 4)})});
    f.pieces.push_back({pixelsAt, pixels});
    f.pieces.push_back({profileAt, profile});
    f.pieces.push_back({dataAt, Bytes(64, 'L')});  // the start of the data; the rest holes
    f.pieces.push_back({directoryAt, dir});
    f.length = std::max(directoryAt + dir.size(), dataAt + data);
    return f;
}

// The tags of the first directory of the TIFF file in bytes.
std::vector<uint64_t> firstDirectoryTags(const zvpic::PictureBytes& bytes) {
    zvimg::BufferBytes src(bytes.data(), bytes.size());
    zvimg::TiffLayout layout;
    uint64_t first = 0;
    zvimg::TiffDirectory dir;
    std::vector<uint64_t> tags;
    if (!zvimg::tiffHeader(src, layout, first) || !zvimg::tiffDirectory(src, layout, first, dir)) return tags;
    for (uint64_t i = 0; i < dir.count; ++i) tags.push_back(layout.get(dir.entries + i * layout.entrySize(), 2));
    return tags;
}

TEST(PictureFrame, TiffDataOnlySkippedFieldsPointAtIsNotRead) {
    zvtest::TempDir dir;
    Bytes pixels(1000 * 1000);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i % 1000) * 255 / 999);
    const Bytes profile(3000, 'p');
    for (uint16_t tag : {uint16_t(37724), uint16_t(65000)}) {
        for (Layout layout : {Layout::DataFirst, Layout::PixelsFirst, Layout::DirectoryLast}) {
            SCOPED_TRACE(std::to_string(tag) + " layout " + std::to_string(static_cast<int>(layout)));
            const std::string path = dir.file("layers.tif");
            ASSERT_TRUE(zvtest::writeSparse(path, layerTiff(layout, tag, pixels, profile)));
            cv::Mat got;
            const zvpic::ReadTally reads = readsOf([&] { got = loaded(path); });
            ASSERT_EQ(got.size(), cv::Size(1000, 1000));
            EXPECT_EQ(got.at<unsigned char>(500, 999), 255);
            EXPECT_EQ(got.at<unsigned char>(3, 0), 0);
            EXPECT_LE(reads.bytes, pixels.size() + 256 * kKiB);
            const zvpic::PictureCheck listed = zvpic::measurePictureFile(path.c_str());
            EXPECT_TRUE(listed.sizeKnown);
            EXPECT_EQ(listed.width, 1000);
            zvpic::PictureBytes copy;
            ASSERT_EQ(zvpic::readPictureFile(path.c_str(), copy).verdict, zvpic::Verdict::Measured);
            const std::vector<uint64_t> tags = firstDirectoryTags(copy);
            EXPECT_EQ(std::count(tags.begin(), tags.end(), tag), 0);
            EXPECT_EQ(std::count(tags.begin(), tags.end(), 34675), 1);
            EXPECT_EQ(tags.size(), 10u);
        }
    }
}

// A GIF whose first frame's LZW data are clear codes only, which give no
// pixel but cost the reader as much as any (99 MB for a picture of a
// million pixels): refused by the check for the cost of reading its
// blocks, without a decode, and the copy reads no more than the frame can
// need. The same codes in a second frame are refused as well; an honest
// frame of one code a pixel passes. The listing tells its size.
TEST(PictureFrame, AGifFrameLongerThanItsPixelsNeedIsRefused) {
    zvtest::TempDir dir;
    const Bytes bomb = zvtest::gifOfClearCodes(1000, 1000, 99 * kMiB);
    const Bytes honest = zvtest::gifOfPixels(1000, 1000);
    // A second frame of the bomb's codes after the honest one.
    Bytes second(honest.begin(), honest.end() - 1);
    second.insert(second.end(), bomb.begin() + 13 + 12, bomb.end());
    const struct {
        const char* name;
        const Bytes& bytes;
        zvpic::Verdict verdict;
    } cases[] = {
        {"bomb.gif", bomb, zvpic::Verdict::Refused},
        {"second.gif", second, zvpic::Verdict::Refused},
        {"honest.gif", honest, zvpic::Verdict::Measured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = zvtest::save(dir, c.name, c.bytes);
        zvpic::PictureBytes copy;
        zvpic::PictureCheck check;
        const zvpic::ReadTally reads = readsOf([&] { check = zvpic::readPictureFile(path.c_str(), copy); });
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(copy.empty(), c.verdict == zvpic::Verdict::Refused);
        // The header's reads, then a frame's data as far as it may go.
        EXPECT_LE(reads.bytes, 64 * kKiB + kMiB + honest.size() + 2 * 1000 * 1000 + 8 * kKiB + 4 * kMiB);
        EXPECT_EQ(zvpic::checkPicture(c.bytes.data(), c.bytes.size()).verdict,
                  c.name == std::string("second.gif") ? zvpic::Verdict::Measured : c.verdict);
        const zvpic::PictureCheck listed = zvpic::measurePictureFile(path.c_str());
        EXPECT_TRUE(listed.sizeKnown);
        EXPECT_EQ(listed.width, 1000);
    }
}

}  // namespace

namespace {

// Kilobytes of the process's own anonymous memory.
long long anonymousKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long long v = -1;
    while (in >> key) {
        if (key == "RssAnon:") {
            in >> v;
            return v;
        }
        in.ignore(1 << 12, '\n');
    }
    return v;
}

}  // namespace

// A copy handed to a decoder that reads files moves into a memory file:
// its memory is held once, not once in the copy and again in the file, and
// it reads the same, where it was.
TEST(PictureFrame, ACopyMovedIntoAMemoryFileIsHeldOnce) {
    zvtest::TempDir dir;
    cv::Mat m(2000, 3000, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    const std::string path = dir.file("noise.tif");
    ASSERT_TRUE(zvutil::codecs::imwrite(path, m, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    zvpic::PictureBytes copy;
    ASSERT_EQ(zvpic::readPictureFile(path.c_str(), copy).verdict, zvpic::Verdict::Measured);
    const unsigned char* at = copy.data();
    const Bytes before(copy.data(), copy.data() + copy.size());
    const long long anonBefore = anonymousKiB();
    const int fd = copy.memoryFile();
    ASSERT_GE(fd, 0);
    const long long anonAfter = anonymousKiB();
    const long long copyKiB = static_cast<long long>(copy.size() >> 10);
    // The copy's own memory is given back (all but a few pieces' worth).
    EXPECT_LT(anonAfter, anonBefore - copyKiB + 8 * 1024) << anonBefore << " -> " << anonAfter;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), copy.size());
    EXPECT_EQ(copy.data(), at);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), copy.data()));
    EXPECT_EQ(copy.memoryFile(), fd);  // once
    // The file is sealed against change, and decodes as the picture.
    EXPECT_LT(::write(fd, "x", 1), 0);
    EXPECT_TRUE(same(zvutil::codecs::imdecodeHeld(fd, cv::IMREAD_UNCHANGED, zvutil::codecs::Declared::WithinLimit), m));
    EXPECT_TRUE(same(loaded(path), m));
}
