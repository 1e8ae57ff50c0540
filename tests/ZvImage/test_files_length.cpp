// What yktLoadImage reads of a picture file: the bytes its decoder reads,
// in the decode worker, and not the rest of the file. On files padded with
// data no decoder reads, and on files of tens of megabytes to two
// gigabytes laid out with holes; the reads of the caller and of its
// workers are counted together (rchar).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "picture_work.h"
#include "sparse_pictures.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::SparseFile;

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

Bytes jpegOf(int w, int h) {
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(30, 90, 160));
    cv::rectangle(m, cv::Rect(w / 4, h / 4, w / 2 + 1, h / 2 + 1), cv::Scalar(220, 220, 220), cv::FILLED);
    return zvtest::encode(".jpg", m);
}

Bytes pngOf(int w, int h) { return zvtest::encode(".png", cv::Mat(h, w, CV_8UC3, cv::Scalar(10, 200, 30))); }

// What yktLoadImage gives for the file: its pixels as a matrix (empty for
// none).
cv::Mat loaded(std::string path) {
    KImage* h = yktLoadImage(&path[0], 0, 0);
    if (!h) return cv::Mat();
    const cv::Mat m = CAdapter::kimg2Mat(h).clone();
    yktReleaseImage(&h);
    return m;
}

cv::Size loadedSize(const std::string& path) { return loaded(path).size(); }

bool same(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    return cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0;
}

std::string write(const zvtest::TempDir& dir, const std::string& name, const SparseFile& f) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvtest::writeSparse(path, f)) << path;
    return path;
}

// Bytes this process and its live decode workers have read so far.
uint64_t bytesRead() {
    return zvtest::bytesReadByProcess() + zvtest::bytesReadByProcesses(zvdec::testing::workerPids());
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

// Each format, made by its encoder (or, where none writes it, by hand),
// loads the same with 8 MiB of data after it as without, decoded in the
// worker; a GIF, which OpenCV's decoders here do not read, gives NULL
// both ways (the worker reads it through, within its bounds). Where the
// decoder stops at the end of its picture, the padded file costs no more
// reads than the plain one.
TEST(FilesLength, EachFormatPaddedLoadsAsItsPlainFile) {
    zvtest::TempDir dir;
    const cv::Mat colour = drawn(CV_8UC3), grey = drawn(CV_8UC1), floats = drawn(CV_32FC3);
    cv::Mat bits;
    cv::threshold(grey, bits, 128, 255, cv::THRESH_BINARY);
    const std::vector<int> text{cv::IMWRITE_PXM_BINARY, 0};
    const struct {
        const char* name;
        Bytes bytes;
        bool decoded;         // by yktLoadImage
        bool readsOn = false;  // the worker's readers read the whole file
    } cases[] = {
        {"a.jpg", zvtest::encode(".jpg", colour), true},
        {"a.png", zvtest::encode(".png", colour), true},
        {"a.bmp", zvtest::encode(".bmp", colour), true},
        {"grey.bmp", zvtest::encode(".bmp", grey), true},
        {"rle.bmp", rleBmp(), true},
        {"a.webp", zvtest::encode(".webp", colour), true, true},
        {"a.ppm", zvtest::encode(".ppm", colour), true},
        {"a.pgm", zvtest::encode(".pgm", grey), true},
        {"a.pbm", zvtest::encode(".pbm", bits), true},
        {"text.ppm", zvtest::encode(".ppm", colour, text), true},
        {"text.pgm", zvtest::encode(".pgm", grey, text), true},
        {"text.pbm", zvtest::encode(".pbm", bits, text), true},
        {"a.pam", zvtest::encode(".pam", colour), true},
        {"a.pfm", zvtest::encode(".pfm", floats), true},
        {"a.sr", zvtest::encode(".sr", colour), true},
        {"a.jp2", zvtest::encode(".jp2", colour), true, true},
        {"rle.hdr", zvtest::encode(".hdr", floats), true, true},
        {"a.exr", zvtest::encode(".exr", floats), true, true},
        {"a.tif", zvtest::encode(".tif", colour), true},
        {"a.gif", zvtest::gifOfPixels(61, 43), false, true},
    };
    // A worker is started and its libraries read before the reads are
    // counted.
    ASSERT_EQ(loadedSize(zvtest::save(dir, "small.png", pngOf(3, 2))), cv::Size(3, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string plain = zvtest::save(dir, c.name, c.bytes);
        const std::string padded =
            zvtest::save(dir, std::string("padded-") + c.name, zvtest::cat({c.bytes, tail(8 * kMiB)}));
        uint64_t before = bytesRead();
        const cv::Mat expected = loaded(plain);
        const uint64_t plainReads = bytesRead() - before;
        cv::Mat got;
        before = bytesRead();
        const zvtest::PictureWork work = zvtest::pictureWorkOf([&] { got = loaded(padded); });
        const uint64_t paddedReads = bytesRead() - before;
        EXPECT_EQ(work.decodes, 0u);  // in the worker
        if (!c.decoded) {
            EXPECT_TRUE(expected.empty());
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(same(got, expected));
        }
        if (!c.readsOn) {
            EXPECT_LE(paddedReads, plainReads + 256 * kKiB) << plainReads;
        }
    }
}

// A flat 10000 x 9999 JPEG, whose header lets its picture take all of a
// file of 2^31 - 1 bytes, and a 1-bit 10000 x 10000 TIFF, each padded to
// that length: yktLoadImage costs about what the file alone costs, in
// memory and in reads (the caller's and its worker's), in children whose
// memory is measured.
TEST(FilesLength, PaddedLargePicturesCostWhatTheirPictureCosts) {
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
                    // A worker of the child's own, before its reads are counted.
                    if (loaded(dir.file("small.png")).empty()) faults |= 4;
                    const uint64_t before = bytesRead();
                    std::string p = path;
                    KImage* h = yktLoadImage(&p[0], 0, 0);
                    if (!h || h->width != c.width || h->height != c.height) faults |= 1;
                    yktReleaseImage(&h);
                    if (bytesRead() - before > c.pictureBytes + kMiB) faults |= 2;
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
// last: it loads, and costs its picture's bytes. The same with the data in
// a field no decoder knows.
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

// One case a private tag: a field libtiff knows and skips (37724), and one
// it knows nothing of (65000).
class FilesLengthTiffData : public ::testing::TestWithParam<uint16_t> {};

TEST_P(FilesLengthTiffData, DataOnlySkippedFieldsPointAtIsNotRead) {
    zvtest::TempDir dir;
    Bytes pixels(1000 * 1000);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i % 1000) * 255 / 999);
    const Bytes profile(3000, 'p');
    ASSERT_EQ(loadedSize(zvtest::save(dir, "small.png", pngOf(3, 2))), cv::Size(3, 2));
    const uint16_t tag = GetParam();
    for (Layout layout : {Layout::DataFirst, Layout::PixelsFirst, Layout::DirectoryLast}) {
        SCOPED_TRACE(std::to_string(tag) + " layout " + std::to_string(static_cast<int>(layout)));
        const std::string path = dir.file("layers.tif");
        ASSERT_TRUE(zvtest::writeSparse(path, layerTiff(layout, tag, pixels, profile)));
        const uint64_t before = bytesRead();
        const cv::Mat got = loaded(path);
        const uint64_t read = bytesRead() - before;
        ASSERT_EQ(got.size(), cv::Size(1000, 1000));
        EXPECT_EQ(got.at<unsigned char>(500, 999), 255);
        EXPECT_EQ(got.at<unsigned char>(3, 0), 0);
        EXPECT_LE(read, pixels.size() + 512 * kKiB);
    }
}

INSTANTIATE_TEST_SUITE_P(PrivateTags, FilesLengthTiffData, ::testing::Values(uint16_t(37724), uint16_t(65000)));

// A file of 2^31 - 1 bytes, all holes but for a small picture at its start
// (or for bytes of no picture format), named for its format: the picture
// costs its own bytes only, and the rest of the file is never read; bytes
// of no picture give NULL for the cost of their first reads. In a child
// whose reads (its own and its worker's) and memory are counted.
TEST(FilesLength, TwoGigabyteFilesOfATinyPictureCostTheirPictureOnly) {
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
    const std::string small = zvtest::save(dir, "small.png", pngOf(3, 2));
    ASSERT_EQ(loadedSize(small), cv::Size(3, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir, c.name, zvtest::withHoles(c.start, length));
        const zvtest::MeasuredChild child = zvtest::runMeasured(
            [&]() {
                int faults = 0;
                if (loadedSize(small) != cv::Size(3, 2)) faults |= 4;  // a worker of the child's own
                const uint64_t before = bytesRead();
                if (loadedSize(path) != (c.picture ? cv::Size(1, 1) : cv::Size())) faults |= 1;
                if (bytesRead() - before > kMiB) faults |= 2;
                return faults;
            },
            size_t(3) << 30, 120);
        ASSERT_TRUE(child.result.exited) << child.result.describe();
        EXPECT_EQ(child.result.code, 0);
        EXPECT_LT(child.peakGrowthBytes, 32 * kMiB);
    }
}

// What a picture's decoder reads, and no more: a phone's JPEG with a clip
// after its picture, a PNG with side data the decoder keeps and a private
// chunk it passes over (of 14 and of 17 MiB), a multi-page TIFF whose
// second page is large, a single page padded, two pages leading back to
// each other, padded. Each loads as OpenCV's decoder reads it, in the
// decode worker, and the load (the caller's reads and its worker's
// together) reads what the worker's readers read, not the rest of the
// file: Qt's reader the header (for the time budget; of a PNG, every chunk
// before the picture data), then OpenCV's decoder the picture.
TEST(FilesLength, WhatTheDecodersReadIsReadAndNoMore) {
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
        ASSERT_GT(c.file.length, uint64_t(16) << 20);
        const cv::Mat want = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(want.empty());
        const uint64_t before = bytesRead();
        EXPECT_EQ(loadedSize(path), want.size());
        EXPECT_LE(bytesRead() - before, c.readMost);
    }
}

}  // namespace
