// Reading picture files: only regular files, read once; header-declared
// sizes above the pixel limit refused before decoding; JPEG headers read
// from a bounded prefix.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "PdfJpeg.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "picture_work.h"
#include "private_tmp.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::encode;
using zvtest::save;

// Address space a child may add: far below what any refused picture would
// take if it were decoded.
constexpr size_t kChildBudget = size_t(128) << 20;

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

cv::Mat scene(int w, int h, int type) {
    cv::Mat m(h, w, type, cv::Scalar::all(40));
    cv::rectangle(m, cv::Rect(w / 4, h / 4, w / 2, h / 2), cv::Scalar(200, 100, 50, 255), cv::FILLED);
    return m;
}

void put16be(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

using zvtest::jpegClaiming;
using zvtest::pngClaiming;

// Loads path in a child under the address-space budget; exit code 0 when
// it gave no picture, 1 when it gave one.
zvtest::ChildResult loadInChild(std::string path) {
    return zvtest::runLimited(
        [&]() {
            KImage* h = yktLoadImage(&path[0], 0, 0);
            const bool got = h != nullptr;
            yktReleaseImage(&h);
            return got ? 1 : 0;
        },
        kChildBudget, 60);
}

// The exit code of a child whose load ran a decoder in its own process:
// pictures from outside are decoded in the decode worker.
constexpr int kDecodedInTheCaller = 255;
// Wider pictures are reported as this wide.
constexpr int kWidestReported = 249;

// What a decode worker of a hostile-file test may hold: its bound, which
// the decoders reach for such files, at a size a test reaches quickly.
constexpr unsigned long long kSmallWorker = 256ull << 20;

// Loads path in a child with room for gigabytes, its rise in resident
// memory measured, with decode workers bounded to workerMemory (where
// given). Exit code: the width of the picture it gave (0: none; at most
// kWidestReported), or kDecodedInTheCaller.
zvtest::MeasuredChild measuredLoad(std::string path, unsigned long long workerMemory = 0) {
    return zvtest::runMeasured(
        [&]() {
            if (workerMemory) zvdec::testing::setWorkerMemoryBytes(workerMemory);
            const zvtest::PictureWork before = zvtest::PictureWork::now();
            KImage* image = yktLoadImage(&path[0], 0, 0);
            const int width = image ? image->width : 0;
            yktReleaseImage(&image);
            const unsigned long long decodes = zvtest::PictureWork::now().since(before).decodes;
            return decodes == 0 ? std::min(width, kWidestReported) : kDecodedInTheCaller;
        },
        size_t(1) << 30, 60);
}

TEST(PixelLimit, DeclaredSizesAroundOneHundredMillionPixels) {
    const struct {
        long long w, h;
        bool above;
    } cases[] = {{10000, 10000, false},      {10001, 10000, true},        {10000, 10001, true},
                 {100000000, 1, false},      {100000001, 1, true},        {4160, 3120, false},
                 {32767, 32767, true},       {1LL << 40, 1LL << 40, true}, {0, 200000000, false},
                 {-1, 200000000, false},     {20000, 20000, true}};
    for (const auto& c : cases)
        EXPECT_EQ(zvutil::exceedsPixelLimit(c.w, c.h), c.above) << c.w << " x " << c.h;
    // A size of no pixels is never within the limit.
    const struct {
        long long w, h;
        bool within;
    } sizes[] = {{0, 5, false}, {5, 0, false}, {-1, 5, false}, {5, -1, false}, {-10000, -10000, false}, {0, 0, false},
                 {1, 1, true}, {10000, 10000, true}, {10001, 10000, false}};
    for (const auto& c : sizes) EXPECT_EQ(zvutil::withinPixelLimit(c.w, c.h), c.within) << c.w << " x " << c.h;
}

// Small files whose headers claim far more pixels than the limit are
// refused before any decoding: in a child that may only grow by 128 MB, so
// that a decoder's allocation for the claimed size would end it.
TEST(PixelLimit, PicturesDeclaringTooManyPixelsAreRefusedCheaply) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bomb.jpg", jpegClaiming(32767, 32767)},
        {"bomb.JPG", jpegClaiming(32767, 32767, true)},
        {"bomb.png", pngClaiming(20000, 20000)},
        {"above.png", pngClaiming(10001, 10000)},  // 300 MB of pixels if decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zvtest::ChildResult r = loadInChild(save(dir, c.name, c.bytes));
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    }
}

// A real decode near the limit would cost hundreds of megabytes of fresh
// pages under the sanitizers; the boundary itself is checked on declared
// sizes above, and here the same files at a small size still load.
TEST(PixelLimit, PicturesWithinTheLimitStillLoad) {
    zvtest::TempDir dir;
    const cv::Mat m = scene(64, 48, CV_8UC3);
    for (const char* ext : {".jpg", ".png", ".bmp", ".tif", ".webp"}) {
        SCOPED_TRACE(ext);
        std::string path = save(dir, std::string("small") + ext, encode(ext, m));
        Handle h(yktLoadImage(&path[0], 0, 0));
        ASSERT_NE(h.p, nullptr);
        EXPECT_EQ(h.p->width, 64);
        EXPECT_EQ(h.p->height, 48);
        EXPECT_EQ(h.p->channel, 3);
    }
    // A JPEG keeps its density read from the same bytes.
    Bytes jpeg = encode(".jpg", m);
    jpeg[13] = 1;
    put16be(jpeg, 14, 300);
    put16be(jpeg, 16, 200);
    std::string path = save(dir, "dense.jpg", jpeg);
    Handle h(yktLoadImage(&path[0], 0, 0));
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.p->xDPI, 300);
    EXPECT_EQ(h.p->yDPI, 200);
}

// Files in a folder.
int entriesIn(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
    }
    return n;
}

// Pictures above the limit: three real ones that a decoder takes whole when
// nothing stops it (0.9 GB, 105 MB and 1.3 GB of pixels), a TIFF with a
// repeated width tag of which the decoders take the first, named .png, a
// TIFF of 10500 x 10000 and a Radiance picture of that size; and an
// OpenEXR picture whose data window claims that size. The image library
// refuses each at once
// (leaving no copy behind: the decoders of Radiance and OpenEXR read only
// files, and OpenCV keeps the copy it made when it refuses a size), and so
// do the decoders on their own, before any pixel is allocated: in a child
// whose rise in resident memory is measured, and where the image library
// hands them nothing.
TEST(PixelLimit, PicturesAboveTheLimitAreRefusedInEveryFormat) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16)},
        {"wide.tif", zvtest::packedTiff(10500, 10000)},
        {"wide.hdr", zvtest::radianceRle(10500, 10000)},
        {"wide.exr", zvtest::exrClaiming(10500, 10000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
        std::string path = save(dir, c.name, c.bytes);
        const std::string scratch = dir.file(std::string("temp-") + c.name);
        ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                // Where the decoders that read only files put their copy of
                // the bytes (the child has one thread).
                setenv("OPENCV_TEMP_PATH", scratch.c_str(), 1);
                int code = 0;
                const zvtest::PictureWork before = zvtest::PictureWork::now();
                KImage* image = yktLoadImage(&path[0], 0, 0);
                if (image) code |= 1;
                yktReleaseImage(&image);
                if (zvtest::PictureWork::now().since(before).decodes != 0) code |= 16;  // refused undecoded
                if (entriesIn(scratch) != 0) code |= 2;  // nothing left behind
                bool decoded = false;
                try {
                    decoded = !zvutil::codecs::imdecode(cv::Mat(1, static_cast<int>(c.bytes.size()), CV_8UC1,
                                                                const_cast<unsigned char*>(c.bytes.data())),
                                                        cv::IMREAD_UNCHANGED)
                                   .empty();
                } catch (const cv::Exception& e) {
                    if (e.code != cv::Error::StsAssert) code |= 4;  // refused by the size check only
                }
                if (decoded) code |= 8;
                return code;
            },
            size_t(3) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(200) << 20);
    }
}

// The same kinds of file at a small size load, with the size the decoders
// take: the first of two width tags.
TEST(PixelLimit, RepeatedTiffTagsAndRadianceWithinTheLimitLoad) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        int height, channels;
    } cases[] = {
        {"repeated.tif", zvtest::packedTiff(64, 48, 16), 48, 1},
        {"repeated-strips.tif", zvtest::packedTiff(64, 250, 640), 250, 1},
        {"small.hdr", zvtest::radianceRle(64, 48), 48, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = save(dir, c.name, c.bytes);
        Handle image(yktLoadImage(&path[0], 0, 0));
        ASSERT_NE(image.p, nullptr);
        EXPECT_EQ(image.p->width, 64);
        EXPECT_EQ(image.p->height, c.height);
        EXPECT_EQ(image.p->channel, c.channels);
    }
}

// The two tile grids of one-pixel tiles, as a code stream and in a file,
// and a picture of precincts of 2 x 2, where the decoder would take
// seconds to minutes and hundreds of megabytes to gigabytes: decoded in
// the worker, they pass its bound (here kSmallWorker) and fail; the caller
// (a child whose rise in resident memory is measured) does not grow. A
// usual file loads, decoded in the worker.
TEST(PixelLimit, Jpeg2000LayoutsFarBeyondThePixelsCostWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    zvtest::J2kLayout grid{255, 257, 1, 1};
    const Bytes three = zvtest::j2kCodeStream(grid);
    grid.components = 64;
    const Bytes sixtyFour = zvtest::j2kCodeStream(grid);
    zvtest::J2kLayout fine{2000, 2000};  // one tile of 4 million pixels
    fine.components = 1;
    fine.levels = 5;
    fine.blockExponent = 6;
    fine.precinctExponent = 1;  // code blocks of one coefficient in the subbands
    const struct {
        const char* name;
        Bytes bytes;
        int width;  // when it loads; 0: it does not
    } cases[] = {
        {"precincts-of-two.j2k", zvtest::j2kCodeStream(fine), 0},
        {"three.j2k", three, 0},
        {"sixty-four.j2k", sixtyFour, 0},
        {"three.jp2", zvtest::jp2File(three, 255, 257, 3), 0},
        {"sixty-four.png", zvtest::jp2File(sixtyFour, 255, 257, 64), 0},  // the name does not matter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zvtest::MeasuredChild m = measuredLoad(save(dir, c.name, c.bytes), kSmallWorker);
        EXPECT_TRUE(m.result.exited && m.result.code == std::min(c.width, kWidestReported)) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
    }
    std::string path = save(dir, "usual.jp2", encode(".jp2", scene(64, 48, CV_8UC3)));
    KImage* loaded = nullptr;
    const zvtest::PictureWork load = zvtest::pictureWorkOf([&] { loaded = yktLoadImage(&path[0], 0, 0); });
    Handle h(loaded);
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.p->width, 64);
    EXPECT_EQ(h.p->height, 48);
    EXPECT_EQ(h.p->channel, 3);
    EXPECT_EQ(load.decodes, 0u);  // in the worker
}

// Offset of the last start-of-scan marker (FF DA) of a JPEG file.
size_t jpegLastScan(const Bytes& jpeg) {
    size_t last = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    return last;
}

// An OpenEXR file with the attribute bytes put right after the value of
// its data window, its chunk offsets (after the header) moved to match;
// empty where the codecs write no OpenEXR.
Bytes exrWithAttributeAfterTheDataWindow(const Bytes& attribute) {
    Bytes b = zvtest::exrClaiming(16, 16);
    static const char kKey[] = "dataWindow\0box2i\0\x10\0\0\0";
    const auto at = std::search(b.begin(), b.end(), kKey, kKey + sizeof kKey - 1);
    if (at == b.end()) return Bytes();
    const size_t insertAt = static_cast<size_t>(at - b.begin()) + (sizeof kKey - 1) + 16;
    // The end of the header: attributes (name, type, size, value) up to an empty name.
    size_t end = 8;
    while (end < b.size() && b[end] != 0) {
        while (b[end] != 0) ++end;  // name
        ++end;
        while (b[end] != 0) ++end;  // type
        ++end;
        end += 4 + (b[end] | (b[end + 1] << 8) | (b[end + 2] << 16) | (size_t(b[end + 3]) << 24));
    }
    ++end;
    const size_t oldSize = b.size();
    for (size_t t = end; t + 8 <= oldSize; t += 8) {  // the offsets: each into the old file beyond the header
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = (v << 8) | b[t + k];
        if (v < end || v >= oldSize) break;
        v += attribute.size();
        for (int k = 0; k < 8; ++k) b[t + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b.insert(b.begin() + static_cast<long>(insertAt), attribute.begin(), attribute.end());
    return b;
}

// OpenEXR attributes whose declared size runs beyond the file, which the
// decoder would allocate before reading, or disagrees with their type's;
// DICOM files, whose decoder ends its process on many a malformed one
// (here one cut short after its first element, also when it begins as a
// JPEG file does) or allocates what an element declares; an OpenEXR
// picture of one row of three million pixels; a TIFF of 48 x 40 pixels
// in a tile of 16384 x 16384, which the decoder allocates whole; NITF and
// DTED files; a progressive JPEG of more than 256 scans. Each is decoded
// in the worker: it gives NULL where the decoder fails, ends its process
// or passes the worker's bounds, and the decoder's picture where it gives
// one (the scans, the DICOM picture); the caller, a child whose rise in
// resident memory is measured, does not grow and decodes nothing itself.
// Of two data windows the last counts, as for the decoder: here one above
// the limit. The same OpenEXR file with attributes that fit, the TIFF
// with a tile of 64 x 64 and the progressive JPEG of its own scans load.
TEST(PixelLimit, CostlyOrMalformedHeadersCostWithinTheWorkersBounds) {
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    auto attribute = [&](const std::string& name, const std::string& type, uint32_t size, const Bytes& value) {
        return cat({text(name), Bytes{0}, text(type), Bytes{0},
                    Bytes{static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                          static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)},
                    value});
    };
    const Bytes corners{0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x29, 0, 0, 0x0F, 0x27, 0, 0};  // 10500 x 10000
    const Bytes dicom = zvtest::dicomFile(zvtest::kDicomExplicit);
    // A progressive JPEG, and the same with its last scan 300 times.
    const Bytes progressive = encode(".jpg", scene(64, 48, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    Bytes manyScans(progressive.begin(), progressive.end() - 2);
    const Bytes lastScan(progressive.begin() + static_cast<long>(jpegLastScan(progressive)), progressive.end() - 2);
    for (int i = 0; i < 300; ++i) manyScans.insert(manyScans.end(), lastScan.begin(), lastScan.end());
    manyScans.insert(manyScans.end(), {0xFF, 0xD9});
    const struct {
        const char* name;
        Bytes bytes;
        int width;  // when it loads; 0: it does not
    } cases[] = {
        {"picture.exr", exrWithAttributeAfterTheDataWindow({}), 16},
        {"note.exr", exrWithAttributeAfterTheDataWindow(attribute("note", "string", 2, text("ab"))), 16},
        {"opaque.exr", exrWithAttributeAfterTheDataWindow(attribute("note", "opaque", 0x60000000u, {})), 0},  // 1.5 GB
        {"short-box.exr",
         exrWithAttributeAfterTheDataWindow(attribute("window", "box2i", 2, Bytes{0, 0})), 0},
        {"preview.exr",
         exrWithAttributeAfterTheDataWindow(
             attribute("preview", "preview", 8, Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0})), 0},  // 65535 x 65535 preview pixels
        {"strings.exr",
         exrWithAttributeAfterTheDataWindow(attribute("list", "stringvector", 4, Bytes{0xF0, 0xFF, 0xFF, 0x7F})), 0},
        {"second-window.exr", exrWithAttributeAfterTheDataWindow(attribute("dataWindow", "box2i", 16, corners)), 0},
        {"one-row.exr", zvtest::exrClaiming(3000000, 1), 0},
        {"progressive.jpg", progressive, 64},
        {"many-scans.jpg", manyScans, 64},  // each scan is cheap for the decoder
        {"tiled.tif", zvtest::tiledTiff(48, 40, 64, 64), 48},
        {"big-tile.tif", zvtest::tiledTiff(48, 40, 16384, 16384), 0},  // 1 GB for its tile
        {"picture.dcm", dicom, 8},
        {"cut.dcm", Bytes(dicom.begin(), dicom.begin() + 144), 0},
        {"jpeg-like.jpg",
         [&] {
             Bytes b(dicom.begin(), dicom.begin() + 144);
             b[0] = 0xFF;  // the start of a JPEG file: the decoder of DICOM still takes it
             b[1] = 0xD8;
             return b;
         }(), 0},
        {"picture.ntf", cat({text("NITF02.10"), Bytes(400, 0)}), 0},
        {"picture.dt", cat({Bytes(140, 0), text("DTED"), Bytes(400, 0)}), 0},
        {"long.dcm",
         zvtest::dicomFile(zvtest::kDicomImplicit,
                           zvtest::dicomElement(8, 0x1030, "LO", text("x"), false, 0x7FFFFFF0u)), 0},
    };
    zvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
        const zvtest::MeasuredChild m = measuredLoad(save(dir, c.name, c.bytes), kSmallWorker);
        EXPECT_TRUE(m.result.exited && m.result.code == c.width) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
    }
}

// The limit the decoders get: a smaller one already in the environment is
// kept, anything else (missing, larger, or a text the codec library would
// end the process on) becomes the program's own. In a child, which may
// change its environment.
TEST(PixelLimit, DecoderLimitInTheEnvironment) {
    const struct {
        const char* value;  // nullptr: unset
        const char* after;
    } cases[] = {
        {nullptr, "100000000"},   {"100000000", "100000000"}, {"5000", "5000"},
        {"0", "0"},               {"95MB", "95MB"},           {"97656kb", "97656kb"},
        {"96MB", "100000000"},    {"100000001", "100000000"}, {"1073741824", "100000000"},
        {"", "100000000"},        {"abc", "100000000"},       {"12x", "100000000"},
        {" 5000", "100000000"},   {"+5000", "100000000"},     {"-1", "100000000"},
        {"18446744073709551616", "100000000"},  // beyond 64 bits: the library would raise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const zvtest::ChildResult r = zvtest::runLimited(
            [&]() {
                if (c.value) setenv(zvutil::codecs::kPixelLimitVariable, c.value, 1);
                else unsetenv(zvutil::codecs::kPixelLimitVariable);
                if (!zvutil::codecs::limitDecoders()) return 2;
                const char* now = std::getenv(zvutil::codecs::kPixelLimitVariable);
                return now && std::strcmp(now, c.after) == 0 ? 0 : 3;
            },
            kChildBudget, 20);
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    }
    unsigned long long limit = 0;
    EXPECT_TRUE(zvutil::codecs::parsePixelLimit("95MB", limit));
    EXPECT_EQ(limit, 95ull << 20);
    EXPECT_TRUE(zvutil::codecs::parsePixelLimit("3kb", limit));
    EXPECT_EQ(limit, 3072u);
    EXPECT_FALSE(zvutil::codecs::parsePixelLimit("3 kb", limit));
    EXPECT_FALSE(zvutil::codecs::parsePixelLimit(nullptr, limit));
    // This program prepared its own environment before its tests ran.
    ASSERT_TRUE(zvutil::codecs::parsePixelLimit(std::getenv(zvutil::codecs::kPixelLimitVariable), limit));
    EXPECT_LE(limit, static_cast<unsigned long long>(zvutil::kMaxPicturePixels));
}

// The limits a stand-in for the codec library's decode holds: a size passes
// when its width, its height and its pixels are each within theirs; one
// that passes is taken, or with failsOnTake found too large to allocate.
struct FakeLimits {
    long long width, height, pixels;
    const char* pixelCheck;  // the text of the pixel check
    bool failsOnTake;
};
FakeLimits g_fake;

cv::Mat fakeDecode(cv::InputArray bytes, int) {
    const cv::Mat b = bytes.getMat();
    auto le32 = [&b](int at) {
        long long v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | b.at<unsigned char>(0, at + i);
        return v;
    };
    const long long w = le32(18), h = le32(22);
    auto refuse = [](const char* check) {
        throw cv::Exception(cv::Error::StsAssert, check, "validateInputImageSize", __FILE__, __LINE__);
    };
    if (w > g_fake.width) refuse("static_cast<size_t>(size.width) <= CV_IO_MAX_IMAGE_WIDTH");
    if (h > g_fake.height) refuse("static_cast<size_t>(size.height) <= CV_IO_MAX_IMAGE_HEIGHT");
    if (w * h > g_fake.pixels) refuse(g_fake.pixelCheck);
    if (g_fake.failsOnTake) throw cv::Exception(cv::Error::StsNoMem, "out of memory", "fastMalloc", __FILE__, __LINE__);
    return cv::Mat();
}

// Whether the decoders refuse every picture above the limit is found from
// their answers alone, whichever of their limits stops such a picture: the
// one above the limit that passes may be of any shape, and may lie only a
// pixel or two above it. An answer that is no size check counts as taken.
TEST(PixelLimit, DecoderLimitsAreMeasuredWhateverStopsAPicture) {
    constexpr long long kDefault = 1 << 20, kLimit = zvutil::kMaxPicturePixels;
    const char* pixelCheck = "pixels <= CV_IO_MAX_IMAGE_PIXELS";
    const struct {
        FakeLimits limits;
        bool held;
    } cases[] = {
        {{kDefault, kDefault, 1 << 30, pixelCheck, false}, false},  // the codec library's own defaults
        {{kDefault, kDefault, kLimit, pixelCheck, false}, true},
        {{kDefault, kDefault, 5000, pixelCheck, false}, true},
        {{kDefault, kDefault, kLimit + 1, pixelCheck, false}, true},  // no picture of exactly that size fits
        {{kDefault, kDefault, kLimit + 2, pixelCheck, false}, false},  // one of 100000002 does
        {{10000, kDefault, 1 << 30, pixelCheck, false}, false},     // 10000 x 10001
        {{10000, 10000, 1 << 30, pixelCheck, false}, true},
        {{10000, 10001, 1 << 30, pixelCheck, false}, false},
        {{20000, 5000, 1 << 30, pixelCheck, false}, true},
        {{20000, 5001, 1 << 30, pixelCheck, false}, false},
        {{1, INT_MAX, 1LL << 40, pixelCheck, false}, false},  // 1 x 100000001
        {{INT_MAX, 1, kLimit, pixelCheck, false}, true},
        {{0, kDefault, 1 << 30, pixelCheck, false}, true},  // nothing passes
        {{kDefault, kDefault, 1 << 30, pixelCheck, true}, false},
        {{kDefault, kDefault, kLimit, "a check of another name", false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.width) + " x " + std::to_string(c.limits.height) + ", " +
                     std::to_string(c.limits.pixels) + " pixels, " + c.limits.pixelCheck +
                     (c.limits.failsOnTake ? ", fails on take" : ""));
        g_fake = c.limits;
        EXPECT_EQ(zvutil::codecs::decodersRefuseAboveLimit(&fakeDecode), c.held);
    }
    // The real library, as this program prepared its environment.
    const zvutil::codecs::Table real = zvutil::codecs::load(ZV_IMGCODECS_LIBRARY);
    ASSERT_EQ(real.error, "");
    EXPECT_TRUE(real.limitHeld);
    EXPECT_EQ(real.limitNote, "");
}

// The sizes of a codec library the program loaded first are known only
// where its decoders answer as the settings now give them: its sides, and
// its pixels held at the settings' limit, or a picture above the limit
// taken. Then a size is taken exactly as the decoders take it.
TEST(PixelLimit, SizesOfALibraryLoadedFirstAreKnownOnlyAsItsDecodersTakeThem) {
    for (const char* name : zvutil::codecs::kSizeSettings)
        if (std::getenv(name)) GTEST_SKIP() << name << " is set";
    unsigned long long settingsPixels = 0;
    ASSERT_TRUE(zvutil::codecs::parsePixelLimit(std::getenv(zvutil::codecs::kPixelLimitVariable), settingsPixels));
    constexpr long long kDefault = 1 << 20, kLimit = zvutil::kMaxPicturePixels;
    const long long pixels = static_cast<long long>(settingsPixels);
    const char* pixelCheck = "pixels <= CV_IO_MAX_IMAGE_PIXELS";
    const struct {
        FakeLimits limits;
        bool held, takesAbove, known;
    } cases[] = {
        {{kDefault, kDefault, pixels, pixelCheck, false}, true, false, true},     // as the settings give it
        {{kDefault, kDefault, 1 << 30, pixelCheck, false}, false, true, true},    // read before the limit was set
        {{kDefault, kDefault, pixels, pixelCheck, false}, false, false, false},   // neither shown
        {{kDefault, kDefault, pixels + 2, pixelCheck, false}, true, false, false},  // holds less than the settings
        {{10000, kDefault, 1 << 30, pixelCheck, false}, false, true, false},      // narrower
        {{kDefault + 1, kDefault, 1 << 30, pixelCheck, false}, false, true, false},  // wider
        {{kDefault, kDefault - 1, 1 << 30, pixelCheck, false}, false, true, false},  // lower
        {{kDefault, kDefault + 1, 1 << 30, pixelCheck, false}, false, true, false},  // taller
        {{kDefault, kDefault, 1 << 30, "a check of another name", false}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.width) + " x " + std::to_string(c.limits.height) + ", " +
                     std::to_string(c.limits.pixels) + " pixels, " + c.limits.pixelCheck);
        g_fake = c.limits;
        const zvutil::codecs::SizeLimits s =
            zvutil::codecs::sizesOfLoadedLibrary(&fakeDecode, c.held, c.takesAbove);
        ASSERT_EQ(s.known, c.known);
        if (!s.known) continue;
        const long long side = static_cast<long long>(std::sqrt(static_cast<double>(pixels)));
        const long long sizes[][2] = {{kDefault, 1},         {kDefault + 1, 1}, {1, kDefault}, {1, kDefault + 1},
                                      {side, pixels / side}, {side, pixels / side + 1}};
        for (const auto& size : sizes) {
            const bool within = size[0] <= c.limits.width && size[1] <= c.limits.height &&
                                size[0] * size[1] <= std::min(c.limits.pixels, kLimit);
            EXPECT_EQ(s.take(size[0], size[1]), within) << size[0] << " x " << size[1];
        }
    }
}

bool codecsLoaded() {
    void* lib = dlopen(ZV_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

// A setting the codec library reads while it is loaded, in a form it cannot
// take, would end the process at the first picture file: it is replaced (the
// pixel limit) or removed before, and pictures are then written and read. A
// form it takes is kept. Each in a child, which loads the codec library
// afresh.
TEST(PixelLimit, MalformedCodecSettingsAreReplacedBeforeTheLoad) {
    if (codecsLoaded()) GTEST_SKIP() << "the codec library is loaded already in this process";
    zvtest::TempDir dir;
    const std::vector<const char*> names = {zvutil::codecs::kPixelLimitVariable, "OPENCV_IO_MAX_IMAGE_WIDTH",
                                            "OPENCV_IO_MAX_IMAGE_HEIGHT", "OPENCV_IO_MAX_IMAGE_PARAMS",
                                            "OPENCV_IMGCODECS_WEBP_MAX_FILE_SIZE"};
    const struct {
        const char* value;
        bool kept;
    } values[] = {{"abc", false},   {"", false},     {"12abc", false}, {"99999999999999999999999", false},
                  {"20000", true}, {"64MB", true}};
    for (const char* name : names) {
        for (const auto& v : values) {
            SCOPED_TRACE(std::string(name) + "=" + v.value);
            const bool pixels = std::strcmp(name, zvutil::codecs::kPixelLimitVariable) == 0;
            const char* after = v.kept ? v.value : pixels ? "100000000" : nullptr;
            const std::string path = dir.file(std::string(name) + "-" + std::to_string(&v - values) + ".png");
            const zvtest::ChildResult r = zvtest::runLimited(
                [&]() {
                    if (setenv(name, v.value, 1) != 0) return 2;
                    if (!zvutil::codecs::limitDecoders()) return 3;
                    const char* now = std::getenv(name);
                    if ((now == nullptr) != (after == nullptr) || (now && std::strcmp(now, after) != 0)) return 4;
                    if (v.kept) return 0;
                    if (codecsLoaded()) return 5;
                    // A save and a load after the first malformed value of each
                    // setting (each load starts a decode worker).
                    if (&v != values) return 0;
                    Handle picture(yktCreate(64, 48, 3, KColor{10, 20, 30}));
                    std::string p = path;
                    if (!yktSaveImage(&p[0], picture.p, 96, 96, 90, false)) return 6;
                    Handle back(yktLoadImage(&p[0], 0, 0));
                    return back.p && back.p->width == 64 && back.p->height == 48 ? 0 : 7;
                },
                size_t(4) << 30, 60);
            EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
        }
    }
}

// DICOM files are decoded in the worker as OpenCV decodes them: a small
// picture loads, and a 4 KB file declaring 20000 x 20000 pixels gives
// NULL, in a child that may only grow by 128 MB.
TEST(PixelLimit, DicomFilesAreDecodedInTheWorker) {
    zvtest::TempDir dir;
    std::string small = save(dir, "small.dcm", zvtest::dicomPicture(64, 48, 64 * 48));
    const std::string big = save(dir, "big.dcm", zvtest::dicomPicture(20000, 20000, 3600));
    const cv::Mat plain = zvutil::codecs::imread(small, cv::IMREAD_UNCHANGED);
    Handle image(yktLoadImage(&small[0], 0, 0));
    ASSERT_EQ(image.p != nullptr, !plain.empty());
    if (image.p) {
        const cv::Mat got = CAdapter::kimg2Mat(image.p);
        EXPECT_EQ(got.size(), plain.size());
        EXPECT_EQ(got.type(), plain.type());
        EXPECT_EQ(cv::norm(got, plain, cv::NORM_INF), 0);
    }
    const zvtest::ChildResult r = loadInChild(big);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

TEST(PixelLimit, NoCopyOfAPictureIsMadeInAFolder) {
    const cv::Mat colour = scene(64, 48, CV_8UC3);
    const Bytes exr = zvtest::exrOf(colour.data, colour.cols, colour.rows);
    const struct {
        const char* name;
        Bytes bytes;
        bool loads;
    } cases[] = {
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48), true},
        {"big.dcm", zvtest::dicomPicture(20000, 20000, 3600), false},
        {"small.hdr", zvtest::radianceRle(64, 48), true},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), false},
        {"small.exr", exr, true},
        {"wide.exr", zvtest::exrClaiming(10500, 10000), false},
    };
    const zvtest::ChildResult r = zvtest::runWithPrivateTmp(
        [&](const std::string& folder) {
            int code = 0;
            for (const auto& c : cases) {
                if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
                std::string path = folder + "/" + c.name;
                if (!zvtest::writeBytes(path, c.bytes)) return 2;
                KImage* image = yktLoadImage(&path[0], 0, 0);
                if ((image != nullptr) != c.loads) {
                    std::fprintf(stderr, "%s %s\n", c.name, image ? "loaded" : "not loaded");
                    code = 3;
                }
                yktReleaseImage(&image);
                try {
                    zvutil::codecs::imdecode(c.bytes, cv::IMREAD_UNCHANGED);
                } catch (const cv::Exception&) {
                }
            }
            return code;
        },
        size_t(3) << 30, 60);
    if (r.exited && r.code == zvtest::kNoPrivateTmp) GTEST_SKIP() << "needs a mount namespace (the superuser)";
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// A file that is no regular file, also behind a link, loads as nothing and
// at once: a FIFO opened for reading would wait for a writer.
TEST(InputFiles, LinksToFifosAndDevicesAreRefusedWithoutWaiting) {
    zvtest::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink(fifo.c_str(), dir.file("pipe.png").c_str()), 0);
    ASSERT_EQ(symlink(fifo.c_str(), dir.file("pipe.jpg").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.png").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("null.jpg").c_str()), 0);
    const zvtest::ChildResult r = zvtest::runLimited(
        [&]() {
            int loaded = 0;
            for (const char* name : {"pipe.png", "pipe.jpg", "zero.png", "null.jpg"}) {
                std::string p = dir.file(name);
                KImage* h = yktLoadImage(&p[0], 0, 0);
                if (h) ++loaded;
                yktReleaseImage(&h);
                PdfJpeg j(&p[0]);
                if (j.ReadImage() != -1) ++loaded;
            }
            return loaded;
        },
        kChildBudget, 20);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

TEST(InputFiles, ReaderChecksWhatItOpened) {
    zvtest::TempDir dir;
    const std::string file = dir.file("a.bin");
    ASSERT_TRUE(zvtest::writeFile(file, "0123456789"));
    zvutil::InputFile in;
    ASSERT_TRUE(in.open(file.c_str()));
    EXPECT_EQ(in.size(), 10);
    Bytes b;
    ASSERT_TRUE(in.readPrefix(b, 4));
    EXPECT_EQ(std::string(b.begin(), b.end()), "0123");
    ASSERT_TRUE(in.readAll(b));
    EXPECT_EQ(std::string(b.begin(), b.end()), "0123456789");
    EXPECT_FALSE(in.readAll(b, 9));  // larger than allowed
    EXPECT_TRUE(b.empty());
    ASSERT_TRUE(in.readAll(b, 10));
    // The file grows after it was opened: all of it is read.
    ASSERT_TRUE(zvtest::writeFile(file, std::string(3000000, 'x')));
    ASSERT_TRUE(in.readAll(b));
    EXPECT_EQ(b.size(), 3000000u);

    EXPECT_FALSE(in.open(dir.path().c_str()));
    EXPECT_FALSE(in.isOpen());
    EXPECT_FALSE(in.open(dir.file("missing").c_str()));
    EXPECT_FALSE(in.open(nullptr));
    EXPECT_FALSE(in.open(""));
    EXPECT_FALSE(zvutil::readRegularFile("/dev/zero", b));
}

// A sparse file: a 64 x 48 JPEG followed by gigabytes of holes.
bool sparseTail(const std::string& path, const Bytes& head, off_t total) {
    if (!zvtest::writeFile(path, std::string(head.begin(), head.end()))) return false;
    return truncate(path.c_str(), total) == 0;
}

// Only the header is read: the file's length does not matter, in a child
// that could not hold even a tenth of it.
TEST(JpegHeaderPrefix, BigTailCostsNothing) {
    zvtest::TempDir dir;
    Bytes jpeg = encode(".jpg", scene(64, 48, CV_8UC3));
    jpeg[13] = 1;
    put16be(jpeg, 14, 300);
    put16be(jpeg, 16, 300);
    std::string path = dir.file("tail.jpg");
    if (!sparseTail(path, jpeg, off_t(3) << 30)) GTEST_SKIP() << "no sparse 3 GB file here";
    const zvtest::ChildResult r = zvtest::runLimited(
        [&]() {
            PdfJpeg j(&path[0]);
            if (j.ReadImage() != 1) return 2;
            if (j.m_nWidth != 64 || j.m_nHeight != 48 || j.GetWDpi() != 300.0f) return 3;
            if (j.m_nSize <= 0 || static_cast<size_t>(j.m_nSize) > PdfJpeg::kMaxHeaderBytes) return 4;
            return 0;
        },
        kChildBudget, 20);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// Headers longer than the first read are followed while they continue, up
// to the cap; the scan never asks for the whole file.
TEST(JpegHeaderPrefix, LongHeadersAreFollowedUpToTheCap) {
    zvtest::TempDir dir;
    const Bytes jpeg = encode(".jpg", scene(64, 48, CV_8UC3));
    const size_t frame = zvtest::jpegFrameOffset(jpeg) - 2;  // the frame marker
    // Comment segments of 65000 bytes each before the frame.
    auto withComments = [&](int n) {
        Bytes b(jpeg.begin(), jpeg.begin() + frame);
        for (int i = 0; i < n; ++i) {
            const size_t at = b.size();
            b.resize(at + 4 + 64998, 'c');
            b[at] = 0xFF;
            b[at + 1] = 0xFE;
            put16be(b, at + 2, 65000);
        }
        b.insert(b.end(), jpeg.begin() + frame, jpeg.end());
        return b;
    };
    const struct {
        int comments;
        int want;
        int width;
    } cases[] = {{0, 1, 64}, {3, 1, 64}, {12, 1, 64}, {20, 0, 0}};  // 20 x 65 KB lie past 1 MiB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comments);
        std::string path = save(dir, "c" + std::to_string(c.comments) + ".jpg", withComments(c.comments));
        PdfJpeg j(&path[0]);
        EXPECT_EQ(j.ReadImage(), c.want);
        EXPECT_EQ(j.m_nWidth, c.width);
        EXPECT_LE(static_cast<size_t>(j.m_nSize), PdfJpeg::kMaxHeaderBytes);
    }
}

// A file larger than a decoder takes in one piece costs its picture: a
// small picture at the start of 2 TiB loads; one whose framing would run
// on past 2 GiB (a PNG that never ends) is refused.
TEST(InputFiles, PictureFilesOverTwoGigabytesCostTheirPicture) {
    zvtest::TempDir dir;
    std::string path = dir.file("huge.png");
    const Bytes png = encode(".png", scene(8, 8, CV_8UC3));
    if (!sparseTail(path, png, off_t(1) << 41)) GTEST_SKIP() << "no sparse 2 TiB file here";
    zvtest::ChildResult r = loadInChild(path);
    EXPECT_TRUE(r.exited && r.code == 1) << r.describe();
    // The same without its end chunk, then a private chunk as long as can be.
    Bytes open(png.begin(), png.end() - 12);
    const Bytes endlessChunk{0x7F, 0xFF, 0xFF, 0xF0, 'p', 'r', 'V', 't'};
    open.insert(open.end(), endlessChunk.begin(), endlessChunk.end());
    std::string endless = dir.file("endless.png");
    ASSERT_TRUE(sparseTail(endless, open, off_t(1) << 41));
    r = loadInChild(endless);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

}  // namespace
