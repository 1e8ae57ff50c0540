// Reading picture files: only regular files, read once; header-declared
// sizes above the pixel limit refused before decoding; JPEG headers read
// from a bounded prefix.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "PdfJpeg.h"
#include "PictureHeader.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "private_tmp.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;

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

Bytes encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {}) {
    Bytes out;
    EXPECT_TRUE(zvutil::codecs::imencode(ext, m, out, params)) << ext;
    return out;
}

std::string save(const zvtest::TempDir& dir, const std::string& name, const Bytes& b) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvtest::writeFile(path, std::string(b.begin(), b.end())));
    return path;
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
}

// The size each format declares is what the encoder wrote.
TEST(PixelLimit, HeaderSizesOfEachFormat) {
    const cv::Mat colour = scene(37, 23, CV_8UC3);
    const struct {
        const char* ext;
        cv::Mat m;
        std::vector<int> params;
    } cases[] = {
        {".jpg", colour, {}},
        {".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {".png", colour, {}},
        {".png", scene(37, 23, CV_16UC1), {}},
        {".bmp", colour, {}},
        {".tif", colour, {}},
        {".tif", scene(37, 23, CV_16UC3), {}},
        {".webp", colour, {}},
        {".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}},  // lossless
        {".pgm", scene(37, 23, CV_8UC1), {}},
        {".ppm", colour, {}},
        {".pbm", scene(37, 23, CV_8UC1), {}},
        {".ras", colour, {}},
        {".exr", scene(37, 23, CV_32FC3), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        Bytes b;
        try {
            if (!zvutil::codecs::imencode(c.ext, c.m, b, c.params)) continue;  // no such encoder in this build
        } catch (const cv::Exception&) {
            continue;
        }
        long long w = 0, h = 0;
        ASSERT_EQ(zvimg::declaredPictureSize(b.data(), b.size(), w, h), zvimg::DeclaredSize::Known);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
    }
}

TEST(PixelLimit, BrokenAndForeignHeaders) {
    long long w, h;
    const Bytes jpeg = encode(".jpg", scene(8, 8, CV_8UC3));
    const Bytes png = encode(".png", scene(8, 8, CV_8UC3));
    const struct {
        Bytes bytes;
        zvimg::DeclaredSize want;
    } cases[] = {
        {Bytes(jpeg.begin(), jpeg.begin() + 20), zvimg::DeclaredSize::Incomplete},  // ends before the frame
        {Bytes(png.begin(), png.begin() + 20), zvimg::DeclaredSize::Incomplete},
        {Bytes{'B', 'M', 0, 0}, zvimg::DeclaredSize::Incomplete},
        {Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, zvimg::DeclaredSize::Incomplete},  // IFD far away
        {Bytes{'P', '5', ' ', '#'}, zvimg::DeclaredSize::Incomplete},
        {Bytes{0x76, 0x2f, 0x31, 0x01}, zvimg::DeclaredSize::Incomplete},
        {Bytes{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 0}, zvimg::DeclaredSize::Incomplete},  // no data window
        {Bytes{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 'd', 'a', 't', 'a', 'W', 'i', 'n', 'd', 'o', 'w', 0, 'b', 'o', 'x',
               '2', 'i', 0, 16, 0, 0, 0, 1, 2},
         zvimg::DeclaredSize::Incomplete},  // cut short
        {Bytes{'h', 'e', 'l', 'l', 'o'}, zvimg::DeclaredSize::Unknown},
        {Bytes{}, zvimg::DeclaredSize::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(zvimg::declaredPictureSize(c.bytes.data(), c.bytes.size(), w, h), c.want);
    EXPECT_EQ(zvimg::declaredPictureSize(nullptr, 10, w, h), zvimg::DeclaredSize::Unknown);
    // A TIFF may keep its directory at the end, as large as a page.
    const Bytes tif = encode(".tif", scene(9, 7, CV_8UC3));
    ASSERT_EQ(zvimg::declaredPictureSize(tif.data(), tif.size(), w, h), zvimg::DeclaredSize::Known);
    EXPECT_EQ(w * 100 + h, 907);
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
// OpenEXR picture whose data window claims that size. The header reader
// sees the size the decoders see, the image library refuses each at once
// (leaving no copy behind: the decoders of Radiance and OpenEXR read only
// files, and OpenCV keeps the copy it made when it refuses a size), and so
// do the decoders on their own, before any pixel is allocated: in a child
// whose rise in resident memory is measured.
TEST(PixelLimit, PicturesAboveTheLimitAreRefusedInEveryFormat) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        long long width, height;
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16), 30000, 30000},
        {"wide.tif", zvtest::packedTiff(10500, 10000), 10500, 10000},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), 10500, 10000},
        {"wide.exr", zvtest::exrClaiming(10500, 10000), 10500, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
        long long w = 0, h = 0;
        ASSERT_EQ(zvimg::declaredPictureSize(c.bytes.data(), c.bytes.size(), w, h), zvimg::DeclaredSize::Known);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        std::string path = save(dir, c.name, c.bytes);
        const std::string scratch = dir.file(std::string("temp-") + c.name);
        ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                // Where the decoders that read only files put their copy of
                // the bytes (the child has one thread).
                setenv("OPENCV_TEMP_PATH", scratch.c_str(), 1);
                int code = 0;
                KImage* image = yktLoadImage(&path[0], 0, 0);
                if (image) code |= 1;
                yktReleaseImage(&image);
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
        EXPECT_LT(m.seconds, 20.0);
    }
}

// The same kinds of file at a small size load, with the size the decoders
// and the header reader agree on: the first of two width tags.
TEST(PixelLimit, RepeatedTiffTagsAndRadianceWithinTheLimitLoad) {
    zvtest::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        int channels;
    } cases[] = {
        {"repeated.tif", zvtest::packedTiff(64, 48, 16), 1},
        {"repeated-strips.tif", zvtest::packedTiff(64, 250, 640), 1},
        {"small.hdr", zvtest::radianceRle(64, 48), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long w = 0, h = 0;
        ASSERT_EQ(zvimg::declaredPictureSize(c.bytes.data(), c.bytes.size(), w, h), zvimg::DeclaredSize::Known);
        std::string path = save(dir, c.name, c.bytes);
        Handle image(yktLoadImage(&path[0], 0, 0));
        ASSERT_NE(image.p, nullptr);
        EXPECT_EQ(image.p->width, w);
        EXPECT_EQ(image.p->height, h);
        EXPECT_EQ(image.p->width, 64);
        EXPECT_EQ(image.p->channel, c.channels);
    }
}

TEST(PixelLimit, RadianceHeaders) {
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const struct {
        Bytes bytes;
        zvimg::DeclaredSize want;
        long long w, h;
    } cases[] = {
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 48 +X 64\n"), zvimg::DeclaredSize::Known, 64, 48},
        {text("#?RGBE\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n-Y  10000  +X 10500"), zvimg::DeclaredSize::Known,
         10500, 10000},
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999999999999999999 +X 2\n"),
         zvimg::DeclaredSize::Known, 2, -1},  // -1: held at some value far above the limit
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 48 +X 64\n"), zvimg::DeclaredSize::Incomplete, 0, 0},
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n-Y 48 +X 64\n"), zvimg::DeclaredSize::Incomplete, 0, 0},
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 48\n"), zvimg::DeclaredSize::Incomplete, 0, 0},
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 64\n"), zvimg::DeclaredSize::Incomplete, 0, 0},
        {text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe"), zvimg::DeclaredSize::Incomplete, 0, 0},
        {text("#?something else\n\n-Y 48 +X 64\n"), zvimg::DeclaredSize::Unknown, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
        long long w = -1, h = -1;
        EXPECT_EQ(zvimg::declaredPictureSize(c.bytes.data(), c.bytes.size(), w, h), c.want);
        if (c.want == zvimg::DeclaredSize::Known) {
            EXPECT_EQ(w, c.w);
            if (c.h < 0) EXPECT_TRUE(zvutil::exceedsPixelLimit(w, h)) << h;
            else EXPECT_EQ(h, c.h);
        }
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

// DICOM, whose size the header reader does not read, is left to the
// decoders and their own limit: a small picture loads, and a 4 KB file
// declaring 20000 x 20000 pixels is refused at once, in a child that may
// only grow by 128 MB.
TEST(PixelLimit, FormatsWithoutAHeaderSizeAreLeftToTheDecodersLimit) {
    zvtest::TempDir dir;
    std::string small = save(dir, "small.dcm", zvtest::dicomPicture(64, 48, 64 * 48));
    const std::string big = save(dir, "big.dcm", zvtest::dicomPicture(20000, 20000, 3600));
    long long w = 0, h = 0;
    const Bytes bytes = zvtest::dicomPicture(64, 48, 64 * 48);
    ASSERT_EQ(zvimg::declaredPictureSize(bytes.data(), bytes.size(), w, h), zvimg::DeclaredSize::Unknown);
    Handle image(yktLoadImage(&small[0], 0, 0));
    if (!image.p) GTEST_SKIP() << "no DICOM decoder in this build";
    EXPECT_EQ(image.p->width, 64);
    EXPECT_EQ(image.p->height, 48);
    EXPECT_EQ(image.p->channel, 1);
    EXPECT_TRUE(zvutil::codecs::decodersHoldLimit());
    const zvtest::ChildResult r = loadInChild(big);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// Pictures whose decoders read only files (DICOM, Radiance, OpenEXR), small
// and above the limit, are decoded or refused without a copy of their bytes
// in any folder, also through the codec helpers directly: nothing appears
// in /tmp or in the temporary folder (TMPDIR, OPENCV_TEMP_PATH), not even
// for a moment.
TEST(PixelLimit, NoCopyOfAPictureIsMadeInAFolder) {
    const cv::Mat colour = scene(64, 48, CV_8UC3);
    cv::Mat wide;
    colour.convertTo(wide, CV_32FC3, 1.0 / 255);
    Bytes exr;
    try {
        zvutil::codecs::imencode(".exr", wide, exr);
    } catch (const cv::Exception&) {
        exr.clear();
    }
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

// A file larger than a decoder takes in one piece is refused unread.
TEST(InputFiles, PictureFilesOverTwoGigabytesAreRefused) {
    zvtest::TempDir dir;
    std::string path = dir.file("huge.png");
    if (!sparseTail(path, encode(".png", scene(8, 8, CV_8UC3)), off_t(1) << 41))
        GTEST_SKIP() << "no sparse 2 TiB file here";
    const zvtest::ChildResult r = loadInChild(path);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

}  // namespace
