// A picture file's header read in bounded reads, and its length held to
// what its declared picture can use before it is read whole: through the
// picture check's entries and yktLoadImage, on files of tens of megabytes
// to two gigabytes laid out with holes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "PictureFile.h"
#include "PictureHeader.h"
#include "PictureMeasure.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::SparseFile;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = kKiB * kKiB;

Bytes jpegOf(int w, int h) {
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(30, 90, 160));
    cv::rectangle(m, cv::Rect(w / 4, h / 4, w / 2 + 1, h / 2 + 1), cv::Scalar(220, 220, 220), cv::FILLED);
    return zvtest::encode(".jpg", m);
}

Bytes pngOf(int w, int h) { return zvtest::encode(".png", cv::Mat(h, w, CV_8UC3, cv::Scalar(10, 200, 30))); }

// The size yktLoadImage gives the file; 0 x 0 for no picture.
cv::Size loadedSize(std::string path) {
    KImage* h = yktLoadImage(&path[0], 0, 0);
    const cv::Size s = h ? cv::Size(h->width, h->height) : cv::Size();
    yktReleaseImage(&h);
    return s;
}

// What the header reader gives for the whole file.
zvimg::DeclaredSize wholeFileSize(const std::string& path, long long& w, long long& h) {
    const std::string bytes = zvtest::readFile(path);
    return zvimg::declaredPictureSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h);
}

zvpic::HeaderMeasure measure(const std::string& path, const zvpic::MeasureLimits& limits = {}) {
    zvutil::InputFile in;
    EXPECT_TRUE(in.open(path.c_str())) << path;
    return zvpic::measureHeader(in, limits);
}

// The reads the picture check made while f ran.
zvpic::ReadTally readsOf(const std::function<void()>& f) {
    const zvpic::ReadTally before = zvpic::readTally();
    f();
    const zvpic::ReadTally after = zvpic::readTally();
    return {after.reads - before.reads, after.bytes - before.bytes};
}

std::string write(const zvtest::TempDir& dir, const std::string& name, const SparseFile& f) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvtest::writeSparse(path, f)) << path;
    return path;
}

// A TIFF's directory behind 40 MB of pixel data, a width that points past
// everything else, a JPEG's frame behind 40 segments of 64 KB: the same
// size as the whole file's header reader gives, in the first read and one
// read for each place the header points to.
TEST(PictureMeasure, SizesPastThePixelDataOrLargeSegmentsTakeAFewReads) {
    zvtest::TempDir dir;
    const std::vector<zvtest::TiffPage> page{{8000, 5000}};
    zvtest::TiffOptions big;
    big.big = true;
    zvtest::TiffOptions far;
    far.widthPointsFar = true;
    const struct {
        const char* name;
        SparseFile file;
        long long width, height;
        unsigned reads;  // in all, the first one included
        bool decoded;    // also loaded whole and decoded here
    } cases[] = {
        {"after.tif", zvtest::sparseTiff(page), 8000, 5000, 2, true},
        {"after-big.tif", zvtest::sparseTiff(page, big), 8000, 5000, 2, true},
        {"far-width.tif", zvtest::sparseTiff(page, far), 8000, 5000, 3, false},
        {"segments.jpg", zvtest::jpegWithSegments(jpegOf(64, 48), 40, 65535), 64, 48, 42, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, c.file);
        ASSERT_GT(c.file.length, 2 * kMiB);
        long long w = 0, h = 0;
        ASSERT_EQ(wholeFileSize(path, w, h), zvimg::DeclaredSize::Known);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        zvpic::HeaderMeasure m;
        const zvpic::ReadTally reads = readsOf([&] { m = measure(path); });
        EXPECT_EQ(m.declared, zvimg::DeclaredSize::Known);
        EXPECT_TRUE(m.withinBounds);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_LE(reads.reads, c.reads);
        EXPECT_LE(reads.bytes, 64 * kKiB + (c.reads - 1) * 4 * kKiB);
        EXPECT_EQ(zvpic::measurePictureFile(path.c_str()).verdict, zvpic::Verdict::Measured);
        if (c.decoded) {
            EXPECT_EQ(loadedSize(path), cv::Size(int(c.width), int(c.height)));
        }
    }
}

// Headers that run past the bounds of the reads: a JPEG frame behind 1100
// segments, a BigTIFF directory of 300000 entries, a GIF whose screen
// leaves its width to a frame behind 2 MB of extensions, a PAM header of 2
// MB of comments. The whole-file reader tells their size; the measurement
// says it does not know it, after at most its bounded reads, and the file
// is refused without being read further.
TEST(PictureMeasure, PastItsBoundsTheSizeIsNotKnown) {
    zvtest::TempDir dir;
    SparseFile bigDirectory;
    {
        Bytes head{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
        const uint64_t entries = 300000;
        for (int i = 0; i < 8; ++i) head.push_back(static_cast<unsigned char>(entries >> (8 * i)));
        for (uint16_t tag : {256, 257}) {  // LONG width and height of 64, the rest entries of tag 0
            const Bytes e{static_cast<unsigned char>(tag & 0xFF), static_cast<unsigned char>(tag >> 8), 4, 0, 1, 0, 0, 0,
                          0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0};
            head.insert(head.end(), e.begin(), e.end());
        }
        bigDirectory = zvtest::withHoles(head, 16 + 8 + entries * 20 + 8);
    }
    Bytes gif = zvtest::text("GIF89a");
    gif.insert(gif.end(), {0, 0, 10, 0, 0, 0, 0});  // a screen of no width, 10 high
    gif.insert(gif.end(), {0x21, 0xFE});             // a comment of 8000 full sub-blocks
    for (int i = 0; i < 8000; ++i) {
        gif.push_back(255);
        gif.insert(gif.end(), 255, 'c');
    }
    gif.insert(gif.end(), {0, 0x2C, 0, 0, 0, 0, 20, 0, 10, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    std::string pam = "P7\n";
    while (pam.size() < 2 * kMiB) pam += "# " + std::string(70, 'c') + "\n";
    pam += "WIDTH 4\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" + std::string(12, '\x80');
    const struct {
        const char* name;
        SparseFile file;
        long long width, height;
    } cases[] = {
        {"segments.jpg", zvtest::jpegWithSegments(jpegOf(64, 48), 1100, 5000), 64, 48},
        {"directory.tif", bigDirectory, 64, 64},
        {"extensions.gif", zvtest::withHoles(gif, 0), 20, 10},
        {"comments.pam", zvtest::withHoles(zvtest::text(pam), 0), 4, 3},
    };
    const zvpic::MeasureLimits limits;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, c.file);
        long long w = 0, h = 0;
        ASSERT_EQ(wholeFileSize(path, w, h), zvimg::DeclaredSize::Known);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        zvpic::HeaderMeasure m;
        zvpic::ReadTally reads = readsOf([&] { m = measure(path); });
        EXPECT_EQ(m.declared, zvimg::DeclaredSize::Incomplete);
        EXPECT_FALSE(m.withinBounds);
        EXPECT_LE(reads.reads, 1 + limits.reads);
        EXPECT_LE(reads.bytes, limits.longPrefix + limits.readBytes);
        zvpic::PictureBytes bytes;
        zvpic::PictureCheck check;
        reads = readsOf([&] { check = zvpic::readPictureFile(path.c_str(), bytes); });
        EXPECT_EQ(check.verdict, zvpic::Verdict::Refused);
        EXPECT_FALSE(check.sizeKnown);
        EXPECT_TRUE(check.headerRead);
        EXPECT_TRUE(bytes.empty());
        EXPECT_LE(reads.bytes, limits.longPrefix + limits.readBytes);
    }
}

// A Radiance header's last number cut by the first read is read whole: a
// width of 12345 whose digits run past byte 4096 of the file is not taken
// as 123; one that ends before it is taken from the first read.
TEST(PictureMeasure, RadianceSizeCutByTheFirstReadIsReadWhole) {
    zvtest::TempDir dir;
    zvpic::MeasureLimits limits;
    limits.prefix = 4096;
    for (size_t cut : {3, 5, 6}) {  // digits of "12345" before the cut; 6: the line feed too
        SCOPED_TRACE(cut);
        std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n";
        const std::string size = "\n-Y 3 +X 12345\n";
        const size_t digits = size.size() - 6;  // where "12345" starts
        head += "#" + std::string(limits.prefix - head.size() - 2 - digits - cut, 'c') + "\n";
        head += size;
        ASSERT_EQ(head.find("12345") + cut, limits.prefix);
        const std::string path = write(dir, "cut" + std::to_string(cut) + ".hdr",
                                       zvtest::withHoles(zvtest::text(head), head.size() + 3 * 12345 * 4));
        const zvpic::HeaderMeasure m = measure(path, limits);
        EXPECT_EQ(m.declared, zvimg::DeclaredSize::Known);
        EXPECT_EQ(m.width, 12345);
        EXPECT_EQ(m.height, 3);
    }
}

// A file of 2^31 - 1 bytes, all holes but for a small picture at its start
// (or for bytes of no picture format), named for its format: the picture
// costs its own bytes only, and the rest of the file is never read; bytes
// of no picture are refused for the cost of their first read. Both by
// yktLoadImage and the check alike, in a child whose reads and memory are
// counted.
TEST(PictureLength, TwoGigabyteFilesOfATinyPictureCostTheirPictureOnly) {
    zvtest::TempDir dir;
    const uint64_t length = 0x7FFFFFFF;
    const struct {
        const char* name;
        Bytes start;
        bool picture;
    } cases[] = {
        {"one.png", pngOf(1, 1), true},
        {"one.jpg", jpegOf(1, 1), true},
        {"one.tif", zvtest::packedTiff(1, 1), true},
        {"none.png", zvtest::text("no picture at all"), false},
    };
    // The library and its decoders are loaded before the children start.
    ASSERT_EQ(loadedSize(zvtest::save(dir, "small.png", pngOf(3, 2))), cv::Size(3, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, zvtest::withHoles(c.start, length));
        const zvtest::MeasuredChild child = zvtest::runMeasured(
            [&]() {
                const uint64_t before = zvtest::bytesReadByProcess();
                int faults = 0;
                const zvpic::ReadTally reads = readsOf([&] {
                    if (loadedSize(path) != (c.picture ? cv::Size(1, 1) : cv::Size())) faults |= 1;
                    zvpic::PictureBytes bytes;
                    const zvpic::PictureCheck check = zvpic::readPictureFile(path.c_str(), bytes);
                    if (check.verdict != (c.picture ? zvpic::Verdict::Measured : zvpic::Verdict::Refused)) faults |= 2;
                    if (!check.headerRead) faults |= 4;
                    // The copy holds the picture's bytes, not the file's
                    // (a TIFF's copy is as long as the file, all holes
                    // but for what libtiff reads).
                    size_t held = 0;
                    for (const auto& s : bytes.spans()) held += s.second - s.first;
                    if (c.picture && (bytes.empty() || held > 64 * kKiB)) faults |= 32;
                });
                if (reads.reads > 8 || reads.bytes > 4 * 64 * kKiB) faults |= 8;
                if (zvtest::bytesReadByProcess() - before > kMiB) faults |= 16;
                return faults;
            },
            size_t(3) << 30, 120);
        ASSERT_TRUE(child.result.exited) << child.result.describe();
        EXPECT_EQ(child.result.code, 0);
        EXPECT_LT(child.peakGrowthBytes, 32 * kMiB);
        const zvpic::PictureCheck listed = zvpic::measurePictureFile(path.c_str());
        EXPECT_EQ(listed.verdict, c.picture ? zvpic::Verdict::Measured : zvpic::Verdict::Refused);
        EXPECT_EQ(listed.sizeKnown, c.picture);
    }
}

// Bytes the live decode workers of this process have read (rchar).
uint64_t workerReadBytes() { return zvtest::bytesReadByProcesses(zvdec::testing::workerPids()); }

// What a picture's decoder reads, and no more: a phone's JPEG with a clip
// after its picture, a PNG with side data the decoder keeps and a private
// chunk it passes over (of 14 and of 17 MiB), a multi-page TIFF whose
// second page is large, a single page padded, two pages leading back to
// each other, padded. Each loads as OpenCV's decoder reads it, in the
// decode worker, and the load (the caller's reads and its worker's
// together) reads what the worker's readers read, not the rest of the
// file: Qt's reader the header (for the time budget; of a PNG, every chunk
// before the picture data), then OpenCV's decoder the picture.
// Uncompressed 100 megapixel pictures of 16-bit samples are measured only
// (decoding them here would cost gigabytes). The listing gives the size of
// each.
TEST(PictureLength, WhatTheDecodersReadIsReadAndNoMore) {
    zvtest::TempDir dir;
    auto pngWith = [](size_t privateBytes) {
        return zvtest::withHoles(
            zvtest::pngWithChunks(pngOf(1, 1), {{"tEXt", zvtest::cat({zvtest::text(std::string("Comment\0", 8)),
                                                                      Bytes(7900000, 't')})},
                                                {"prVt", Bytes(privateBytes, 0)}}),
            0);
    };
    zvtest::TiffOptions padded;
    padded.padding = 24 * kMiB;
    zvtest::TiffOptions looped = padded;
    looped.loop = true;
    // Both readers go through all of a PNG's chunks before its data.
    const SparseFile texts = pngWith(14 * kMiB), more = pngWith(17 * kMiB);
    const struct {
        const char* name;
        SparseFile file;
        uint64_t readMost;  // bytes the load reads at most
    } cases[] = {
        {"phone.jpg", zvtest::withHoles(jpegOf(640, 480), 20 * kMiB), 192 * kKiB},
        {"texts.png", texts, 2 * texts.length + 256 * kKiB},
        {"more.png", more, 2 * more.length + 256 * kKiB},
        {"pages.tif", zvtest::sparseTiff({{8, 8}, {6000, 4000}}), 160 * kKiB},
        {"padded.tif", zvtest::sparseTiff({{8, 8}}, padded), 160 * kKiB},
        {"looped.tif", zvtest::sparseTiff({{8, 8}, {8, 8}}, looped), 160 * kKiB},
    };
    // A worker is started and its libraries read before the reads are
    // counted.
    ASSERT_EQ(loadedSize(zvtest::save(dir, "small.png", pngOf(3, 2))), cv::Size(3, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, c.file);
        ASSERT_GT(c.file.length, uint64_t(zvpic::kAllowanceBytes));
        const cv::Mat want = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(want.empty());
        const uint64_t before = zvtest::bytesReadByProcess() + workerReadBytes();
        EXPECT_EQ(loadedSize(path), want.size());
        const uint64_t read = zvtest::bytesReadByProcess() + workerReadBytes() - before;
        EXPECT_LE(read, c.readMost);
        EXPECT_TRUE(zvpic::measurePictureFile(path.c_str()).sizeKnown);
    }
    const struct {
        const char* name;
        SparseFile file;
    } large[] = {
        {"deep.tif", zvtest::sparseTiff({{10000, 10000, 3, 16}})},
        {"deep-alpha.tif", zvtest::sparseTiff({{10000, 10000, 4, 16}})},
        {"wide.bmp", zvtest::sparseBmp(10000, 10000, 32)},
    };
    for (const auto& c : large) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, c.file);
        ASSERT_GE(c.file.length, uint64_t(400) * 1000 * 1000);
        const zvpic::PictureCheck check = zvpic::measurePictureFile(path.c_str());
        EXPECT_EQ(check.verdict, zvpic::Verdict::Measured);
        EXPECT_EQ(check.width, 10000);
        EXPECT_EQ(check.height, 10000);
    }
}

// A file changed between the measure of its header and the reads of its
// copy (in the one gap there is, through the check's own seam): one grown
// since is read as far as its picture's framing goes; one whose header now
// declares a smaller picture is held to that picture's bound as well; one
// of another size within its bound is read as it now is.
int g_writer = -1;
std::function<void()> g_change;
void changeFile(int) {
    if (g_change) g_change();
}

TEST(PictureLength, AFileChangedBetweenItsMeasureAndItsReadIsHeldToItsBound) {
    zvtest::TempDir dir;
    const std::vector<zvtest::TiffPage> tiff{{6000, 4000}};
    const zvtest::TiffSizeAt sizeAt = zvtest::firstPageSizeAt(tiff);
    auto grow = [](long long to) { return [to] { EXPECT_EQ(ftruncate(g_writer, to), 0); }; };
    auto resize = [sizeAt](uint32_t width, uint32_t height, long long to) {
        return [=] {
            const unsigned char w[4] = {uint8_t(width), uint8_t(width >> 8), uint8_t(width >> 16), 0};
            const unsigned char h[4] = {uint8_t(height), uint8_t(height >> 8), uint8_t(height >> 16), 0};
            EXPECT_EQ(pwrite(g_writer, w, 4, off_t(sizeAt.width)), 4);
            EXPECT_EQ(pwrite(g_writer, h, 4, off_t(sizeAt.height)), 4);
            EXPECT_EQ(ftruncate(g_writer, to), 0);
        };
    };
    const struct {
        const char* name;
        SparseFile file;
        std::function<void()> change;
        long long width, height;  // 0: refused
        uint64_t readAtMost;
    } cases[] = {
        {"grown.jpg", zvtest::withHoles(jpegOf(640, 480), kMiB), grow(64 << 20), 640, 480, 128 * kKiB},
        {"smaller.tif", zvtest::sparseTiff(tiff), resize(1, 1, 30 << 20), 0, 0, 25 * kMiB},
        {"turned.tif", zvtest::sparseTiff(tiff), resize(4000, 6000, 26 << 20), 4000, 6000, 25 * kMiB},
    };
    zvpic::seam::setBeforeWholeRead(changeFile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, c.file);
        g_writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(g_writer, 0);
        g_change = c.change;
        zvpic::PictureBytes bytes;
        const uint64_t before = zvtest::bytesReadByProcess();
        const zvpic::PictureCheck check = zvpic::readPictureFile(path.c_str(), bytes);
        const uint64_t read = zvtest::bytesReadByProcess() - before;
        g_change = nullptr;
        ::close(g_writer);
        EXPECT_EQ(check.verdict, c.width ? zvpic::Verdict::Measured : zvpic::Verdict::Refused);
        EXPECT_EQ(check.width, c.width);
        EXPECT_EQ(check.height, c.height);
        EXPECT_EQ(bytes.empty(), c.width == 0);
        EXPECT_LE(read, 64 * kKiB + 4 * kKiB + c.readAtMost);
    }
    zvpic::seam::setBeforeWholeRead(nullptr);
}

}  // namespace
