// Reading picture files: only regular files, read once; header-declared
// sizes above the pixel limit refused before decoding; JPEG headers read
// from a bounded prefix.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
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
