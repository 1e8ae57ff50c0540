// Picture files that cost their decoders far more than their pixels: PNG
// side data and picture data that inflate far past the picture, JPEG files
// of many scans, GIF frames of long codes, TIFF strips read again and
// again, JPEG 2000 tile grids and OpenEXR chunks far beyond the picture.
// Through yktLoadImage such files are decoded in the decode worker, whose
// bounds hold them: the caller gets the decoder's picture or NULL and does
// not grow; usual ones load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <functional>
#include <utility>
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
using zvtest::text;
using zvtest::cat;
using zvtest::encode;
using zvtest::save;
using zvtest::PngChunk;

constexpr size_t kMiB = size_t(1) << 20;

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

cv::Mat scene(int w, int h, int type) {
    cv::Mat m(h, w, type, cv::Scalar::all(40));
    cv::rectangle(m, cv::Rect(w / 4, h / 4, w / 2, h / 2), cv::Scalar(200, 100, 50), cv::FILLED);
    return m;
}

// OpenCV's decode of the bytes as yktLoadImage asks for it (nothing where
// that fails or raises).
cv::Mat decodedByOpenCv(const Bytes& b) {
    try {
        return zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(b.size()), CV_8UC1, const_cast<unsigned char*>(b.data())),
            cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

// What a load through yktLoadImage in a measured child gave, as its exit
// code.
enum LoadAnswer : int {
    kNoPicture = 0,         // NULL: the decoder failed, or the worker's bounds ended it
    kTheDecodersPicture = 1,  // the picture the decoder gives, pixel for pixel
    kDecodedInTheCaller = 2,  // a decoder ran in the caller's process
    kAnotherPicture = 3,    // a picture, but not the decoder's
};

// Loads path through yktLoadImage in a child with room for gigabytes, its
// rise in resident memory measured, decode workers started from then on
// holding at most workerMemory (0: their usual bound). The exit code is a
// LoadAnswer: a picture is the decoder's where isTheDecoders says so.
zvtest::MeasuredChild measuredLoad(std::string path, const std::function<bool(KImage&)>& isTheDecoders,
                                   unsigned long long workerMemory = 0) {
    return zvtest::runMeasured(
        [&]() {
            if (workerMemory) zvdec::testing::setWorkerMemoryBytes(workerMemory);
            KImage* image = nullptr;
            const zvtest::PictureWork work = zvtest::pictureWorkOf([&] { image = yktLoadImage(&path[0], 0, 0); });
            Handle held(image);
            if (work.decodes != 0) return int(kDecodedInTheCaller);
            if (!held.p) return int(kNoPicture);
            return int(isTheDecoders(*held.p) ? kTheDecodersPicture : kAnotherPicture);
        },
        size_t(3) << 30, 60);
}

// As above, against want (OpenCV's own decode of the file), pixel for pixel.
zvtest::MeasuredChild measuredLoad(std::string path, const cv::Mat& want, unsigned long long workerMemory = 0) {
    return measuredLoad(
        std::move(path),
        [&want](KImage& image) {
            const cv::Mat got = CAdapter::kimg2Mat(&image);
            return got.size() == want.size() && got.type() == want.type() && cv::norm(got, want, cv::NORM_INF) == 0;
        },
        workerMemory);
}

// The answer is the decoder's picture where the worker's bounds let it
// decode the file, or NULL where they end it (or the decoder fails).
void expectTheDecodersAnswerOrNull(const zvtest::MeasuredChild& m) {
    EXPECT_TRUE(m.result.exited && (m.result.code == kNoPicture || m.result.code == kTheDecodersPicture))
        << m.result.describe();
}

// A PNG colour profile (name, NUL, method) of a zlib stream.
PngChunk profile(const Bytes& stream) { return {"iCCP", cat({text("ICC profile"), Bytes{0, 0}, stream})}; }

Bytes onePixelPng() { return encode(".png", cv::Mat(1, 1, CV_8UC1, cv::Scalar(128))); }

// A 37 x 23 colour PNG with the side data of a usual file: a 3 KB colour
// profile, a few texts plain, compressed and international (one of them
// compressed), and a plain text after the picture data.
Bytes usualPng() {
    Bytes profileBytes(3000);
    for (size_t i = 0; i < profileBytes.size(); ++i) profileBytes[i] = static_cast<unsigned char>(i * 7 % 251);
    std::string xmp;
    for (int i = 0; i < 40; ++i) xmp += "<x:xmpmeta xmlns:x='adobe:ns:meta/'>";
    return zvtest::pngWithChunks(
        encode(".png", scene(37, 23, CV_8UC3)),
        {profile(zvtest::deflated(profileBytes)), {"tEXt", cat({text("Software"), Bytes{0}, text("zvdesk")})},
         {"zTXt", cat({text("Description"), Bytes{0, 0}, zvtest::deflated(Bytes(2000, 'd'))})},
         {"iTXt", cat({text("XML:com.adobe.xmp"), Bytes{0, 1, 0, 0, 0}, zvtest::deflated(text(xmp))})},
         {"iTXt", cat({text("Title"), Bytes{0, 0, 0}, text("de"), Bytes{0}, text("Titel"), Bytes{0}, text("Seite 1")})}},
        {{"tEXt", cat({text("Comment"), Bytes{0}, text("scanned")})}});
}

// Small PNG files whose text or colour profile decompresses to far more
// than their picture, where the decoder alone keeps the whole text
// (20 MiB) until it is done. The texts are of letters: one of zero bytes
// is empty to the decoder, which then holds only the buffer it inflates
// into, and that is all an allocator that reuses freed memory shows.
// Through yktLoadImage they are decoded in the worker: the caller gets the
// decoder's picture, or NULL where the worker's bounds end the decode, and
// its own memory hardly rises (a child whose peak of resident memory is
// measured, and which runs no decoder itself). A usual file with text and
// a profile loads.
TEST(PictureCost, PngSideDataBombsCostWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    const Bytes png = onePixelPng();
    const Bytes letters = zvtest::deflated(Bytes(kMiB, 'z'));
    const PngChunk compressedLetters{"zTXt", cat({text("Comment"), Bytes{0, 0}, letters})};
    const PngChunk internationalLetters{"iTXt", cat({text("Comment"), Bytes{0, 1, 0}, text("en"), Bytes{0, 0}, letters})};
    const struct {
        const char* name;
        Bytes bytes;
        bool decoderKeepsIt;  // what the decoder alone keeps is checked
    } cases[] = {
        {"texts.png", zvtest::pngWithChunks(png, std::vector<PngChunk>(20, compressedLetters)), true},
        {"texts-after.png", zvtest::pngWithChunks(png, {}, std::vector<PngChunk>(20, internationalLetters)), true},
        {"profile.png", zvtest::pngWithChunks(png, {profile(zvtest::deflatedZeros(64 * kMiB))}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t(100) << 10);
        const cv::Mat want = decodedByOpenCv(c.bytes);
        EXPECT_EQ(want.size(), cv::Size(1, 1));
        const zvtest::MeasuredChild load = measuredLoad(save(dir, c.name, c.bytes), want);
        expectTheDecodersAnswerOrNull(load);
        EXPECT_LT(load.peakGrowthBytes, 8 * kMiB);
        if (!c.decoderKeepsIt) continue;
        const zvtest::MeasuredChild alone = zvtest::runMeasured(
            [&]() {
                const cv::Mat m = zvutil::codecs::imdecode(
                    cv::Mat(1, static_cast<int>(c.bytes.size()), CV_8UC1, const_cast<unsigned char*>(c.bytes.data())),
                    cv::IMREAD_UNCHANGED);
                return m.cols == 1 ? 0 : 1;
            },
            size_t(1) << 30, 60);
        EXPECT_TRUE(alone.result.exited && alone.result.code == 0) << alone.result.describe();
        EXPECT_GT(alone.peakGrowthBytes, 16 * kMiB) << (alone.peakGrowthBytes >> 10) << " KiB";
    }
    std::string path = save(dir, "usual.png", usualPng());
    Handle image(yktLoadImage(&path[0], 0, 0));
    ASSERT_NE(image.p, nullptr);
    EXPECT_EQ(image.p->width, 37);
    EXPECT_EQ(image.p->height, 23);
    EXPECT_EQ(image.p->channel, 3);
}

// The decoder alone takes the bytes, after all of their costly part; the
// file at path, of those bytes, loads through yktLoadImage (in a measured
// child) to the decoder's picture, or to NULL where the worker's bounds end
// the decode; the caller runs no decoder and does not grow.
void expectTheCostlyPartInTheWorker(std::string path, const Bytes& bytes) {
    const cv::Mat alone = decodedByOpenCv(bytes);
    EXPECT_FALSE(alone.empty());
    const zvtest::MeasuredChild m = measuredLoad(path, alone);
    expectTheDecodersAnswerOrNull(m);
    EXPECT_LT(m.peakGrowthBytes, 16 * kMiB + alone.total() * alone.elemSize());
}

using zvtest::PngDeflate;

// A small PNG whose data inflates 256 MiB of zeros past its rows, all of
// which the decoder alone inflates before it gives the picture (a 1 x 1
// picture, and a 2048 x 2048 bilevel one whose data is shorter than its
// rows): the inflating is the worker's, within its bounds. The caller
// gets the decoder's picture or NULL, and neither inflates nor grows.
TEST(PictureCost, PngDataPastItsRowsCostsWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    const Bytes bilevel = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"one-pixel.png", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 256)},
        {"bilevel.png", bilevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t(300) << 10);
        expectTheCostlyPartInTheWorker(save(dir, c.name, c.bytes), c.bytes);
    }
}

// JPEG: the number of start-of-scan markers (FF DA; in the data FF is
// followed by 00 or a restart code).
int scanCount(const Bytes& jpeg) {
    int n = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) n += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    return n;
}

// The JPEG file jpeg with its last scan repeated up to scans scans in all,
// its frame claiming width x height when they are given.
Bytes withScans(const Bytes& jpeg, int scans, int width = 0, int height = 0) {
    size_t last = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    Bytes b(jpeg.begin(), jpeg.end() - 2);
    for (int k = scanCount(jpeg); k < scans; ++k) b.insert(b.end(), jpeg.begin() + static_cast<long>(last), jpeg.end() - 2);
    b.insert(b.end(), {0xFF, 0xD9});
    if (width > 0) {
        const size_t f = zvtest::jpegFrameOffset(b);
        b[f + 3] = static_cast<unsigned char>(height >> 8);
        b[f + 4] = static_cast<unsigned char>(height);
        b[f + 5] = static_cast<unsigned char>(width >> 8);
        b[f + 6] = static_cast<unsigned char>(width);
    }
    return b;
}

// What a decode worker holds at most in a case that must reach its bound:
// far below what the decoders take for such a file, well above a usual
// small picture.
constexpr unsigned long long kSmallWorker = 64ull << 20;

// Small progressive files of many scans load. A 100-megapixel one of 253
// scans over a few kilobytes of data, for which the decoder takes a
// coefficient buffer of 200 MB and the 100 MB picture, is decoded in the
// worker: the caller gets the decoder's grey 10000 x 10000 picture or NULL,
// and with a worker bounded below that, NULL; either way its own memory
// hardly rises (a child whose rise in resident memory is measured, and
// which runs no decoder itself).
TEST(PictureCost, ProgressiveJpegsOfManyScansCostWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    const Bytes colour = encode(".jpg", scene(64, 48, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    for (const Bytes& b : {colour, withScans(colour, 100)}) {
        std::string path = save(dir, "scans-" + std::to_string(scanCount(b)) + ".jpg", b);
        SCOPED_TRACE(path);
        Handle image(yktLoadImage(&path[0], 0, 0));
        ASSERT_NE(image.p, nullptr);
        EXPECT_EQ(image.p->width, 64);
        EXPECT_EQ(image.p->height, 48);
        EXPECT_EQ(image.p->channel, 3);
    }
    const Bytes grey = encode(".jpg", scene(64, 48, CV_8UC1), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    std::string path = save(dir, "huge.jpg", withScans(grey, 253, 10000, 10000));
    for (const unsigned long long workerMemory : {0ull, kSmallWorker}) {
        SCOPED_TRACE(workerMemory);
        const zvtest::MeasuredChild m = measuredLoad(
            path, [](KImage& image) { return image.width == 10000 && image.height == 10000 && image.channel == 1; },
            workerMemory);
        if (workerMemory) {
            EXPECT_TRUE(m.result.exited && m.result.code == kNoPicture) << m.result.describe();
        } else {
            expectTheDecodersAnswerOrNull(m);
        }
        EXPECT_LT(m.peakGrowthBytes, 32 * kMiB);
    }
}

// A JPEG stream with `count` empty comment segments after its start.
Bytes withEmptySegments(const Bytes& jpeg, size_t count) {
    Bytes b(jpeg.begin(), jpeg.begin() + 2);
    for (size_t i = 0; i < count; ++i) b.insert(b.end(), {0xFF, 0xFE, 0, 2});
    b.insert(b.end(), jpeg.begin() + 2, jpeg.end());
    return b;
}

// An 8 x 8 WebP picture in the extended format with `count` empty chunks
// of an unknown kind before its picture data.
Bytes webpWithEmptyChunks(size_t count) {
    const Bytes simple = encode(".webp", scene(8, 8, CV_8UC3), {cv::IMWRITE_WEBP_QUALITY, 80});
    Bytes body = text("WEBP");
    const Bytes extended = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 7, 0, 0};
    body.insert(body.end(), extended.begin(), extended.end());
    for (size_t i = 0; i < count; ++i) body.insert(body.end(), {'a', 'b', 'C', 'd', 0, 0, 0, 0});
    body.insert(body.end(), simple.begin() + 12, simple.end());  // the picture's chunk
    Bytes b = text("RIFF");
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(body.size() >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// PackBits data of an 8 x 8 grey strip after `noOps` no-op bytes, and a
// zlib stream of it after as many empty stored blocks.
Bytes packBitsAfterNoOps(size_t noOps) {
    Bytes b(noOps, 0x80);
    for (int row = 0; row < 8; ++row) b.insert(b.end(), {0xF9, 0});  // 8 zeros
    return b;
}
Bytes deflateAfterEmptyBlocks(size_t blocks) {
    const Bytes whole = zvtest::deflated(Bytes(64, 0));
    Bytes b(whole.begin(), whole.begin() + 2);  // the zlib header
    for (size_t i = 0; i < blocks; ++i) b.insert(b.end(), {0, 0, 0, 0xFF, 0xFF});
    b.insert(b.end(), whole.begin() + 2, whole.end());
    return b;
}

// TIFFs whose strips share data that costs far more read again for each,
// which the decoder alone decodes: through yktLoadImage they are decoded
// in the worker, within its bounds, and the caller gets the decoder's
// picture or NULL without growing. Their streams once for each strip load,
// decoded in the worker. Each case decodes the file here as well, to know
// the decoder's answer: the codecs are split over two tests.
struct StripsCase {
    const char* name;
    Bytes bytes;
};

// The hostile files, then a usual one of `width` x `width` strips of 500.
void expectStripsInTheWorker(const std::vector<StripsCase>& hostile, const StripsCase& usual, int width) {
    zvtest::TempDir dir;
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        expectTheCostlyPartInTheWorker(save(dir, c.name, c.bytes), c.bytes);
    }
    SCOPED_TRACE(usual.name);
    std::string path = save(dir, usual.name, usual.bytes);
    KImage* loaded = nullptr;
    const zvtest::PictureWork load = zvtest::pictureWorkOf([&] { loaded = yktLoadImage(&path[0], 0, 0); });
    Handle image(loaded);
    ASSERT_NE(image.p, nullptr);
    EXPECT_EQ(image.p->width, width);
    EXPECT_EQ(image.p->height, width * 500);
    EXPECT_EQ(load.decodes, 0u);  // in the worker
}

// JPEG strips: 12000 of 99 scans; 1000 of 60000 empty segments before the
// picture. A baseline stream once for each of 500 strips loads.
TEST(PictureCost, TiffJpegStripsReadAgainAndAgainCostWithinTheWorkersBounds) {
    expectStripsInTheWorker(
        {{"scans.tif", zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000)},
         {"segments.tif",
          zvtest::sharedStripsTiff(withEmptySegments(encode(".jpg", scene(8, 8, CV_8UC1)), 60000), 7, 8, 8, 1000)}},
        {"strips.tif", zvtest::sharedStripsTiff(encode(".jpg", scene(16, 16, CV_8UC1)), 7, 16, 16, 500)}, 16);
}

// Strips of other codecs: 1000 WebP strips of 50000 empty chunks; 1000
// PackBits strips of 500000 no-op bytes; 1000 deflate strips of 100000
// empty blocks. A WebP stream once for each of 500 strips loads.
TEST(PictureCost, TiffStripsOfOtherCodecsReadAgainAndAgainCostWithinTheWorkersBounds) {
    expectStripsInTheWorker(
        {{"chunks.tif", zvtest::sharedStripsTiff(webpWithEmptyChunks(50000), 50001, 8, 8, 1000)},
         {"no-ops.tif", zvtest::sharedStripsTiff(packBitsAfterNoOps(500000), 32773, 8, 8, 1000)},
         {"empty-blocks.tif", zvtest::sharedStripsTiff(deflateAfterEmptyBlocks(100000), 8, 8, 8, 1000)}},
        {"webp-strips.tif",
         zvtest::sharedStripsTiff(encode(".webp", scene(8, 8, CV_8UC3), {cv::IMWRITE_WEBP_QUALITY, 80}), 50001, 8, 8, 500)},
        8);
}

// Headers that make the decoders hold far more than their pixels, or read
// far more than their bytes: a JPEG of 257 scans, GIF frames of the
// longest codes on a screen of one pixel, a TIFF of 14849 samples a pixel
// (a reader holds every one of them). Each loads, in a measured child,
// to the decoder's picture or NULL without the caller growing.
TEST(PictureCost, CostlyHeadersCostWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    const Bytes grey = encode(".jpg", scene(64, 48, CV_8UC1), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"scans.jpg", withScans(grey, 257)},
        {"codes.gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 600000)},
        {"frame.gif", zvtest::gifWithLongCodes(1, 1, 3000, 3000, 0)},
        {"samples.tif", [&] {
             const std::string path = dir.file("samples-made.tif");
             EXPECT_TRUE(zvtest::writeSparse(path, zvtest::sparseTiff({{4, 6, 14849, 8}})));
             const std::string b = zvtest::readFile(path);
             return Bytes(b.begin(), b.end());
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const zvtest::MeasuredChild m = measuredLoad(save(dir, c.name, c.bytes), decodedByOpenCv(c.bytes));
        expectTheDecodersAnswerOrNull(m);
        EXPECT_LT(m.peakGrowthBytes, 16 * kMiB);
    }
}

// JPEG 2000 tile grids whose per-tile state comes to far more than the
// samples: a picture one row high in tiles of 40 x 33 (the rule of at
// least 32 pixels a tile across and down holds) would make the decoder
// keep some 5 KiB for each of 52430 tiles before it decodes a pixel. In
// the worker it gives NULL, and the caller does not grow.
TEST(PictureCost, Jpeg2000TileGridsOfAThinPictureCostWithinTheWorkersBounds) {
    zvtest::J2kLayout thin{2097192, 1, 40, 33};
    thin.components = 1;
    thin.blockExponent = 6;  // code blocks of 64 x 64
    zvtest::TempDir dir;
    std::string path = save(dir, "thin.j2k", zvtest::j2kCodeStream(thin));
    const zvtest::MeasuredChild m = zvtest::runMeasured(
        [&]() {
            KImage* image = yktLoadImage(&path[0], 0, 0);
            const int width = image ? image->width : 0;
            yktReleaseImage(&image);
            return width;
        },
        size_t(1) << 30, 60);
    EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, 32 * kMiB);
}

// OpenEXR pictures shorter than one chunk: the decoder holds a chunk of
// 16 rows (zip compression) some three times over whatever the height, so
// that a picture of 262152 x 8 float pixels (25 MB) costs 170 MB, and one
// row of 131144 pixels 75 MB. Through yktLoadImage they are decoded in
// the worker: the caller gets the decoder's picture of the size the
// header declares (or NULL where the worker's bounds end the decode); with
// a worker bounded below the decoder's cost, the picture of 8 rows gives
// NULL (of the one row's 75 MB the decoder touches too little for every
// build to reach the bound: NULL or its picture). The caller's own memory
// hardly rises either way (a child whose rise in resident memory is
// measured).
TEST(PictureCost, OpenExrChunksBeyondThePictureCostWithinTheWorkersBounds) {
    const Bytes eight = zvtest::exrClaiming(262152, 8), one = zvtest::exrClaiming(131144, 1);
    if (eight.empty()) GTEST_SKIP() << "no OpenEXR writer in this build";
    zvtest::TempDir dir;
    const struct {
        const Bytes* bytes;
        int width, height;
        bool boundedFails;  // with the worker bounded, always NULL
    } cases[] = {{&eight, 262152, 8, true}, {&one, 131144, 1, false}};
    // What a worker may hold in the bounded runs: far below the decoder's
    // cost for these files, above a small picture's.
    constexpr unsigned long long kSmallExrWorker = 32ull << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string path = save(dir, "short.exr", *c.bytes);
        for (const unsigned long long workerMemory : {0ull, kSmallExrWorker}) {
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
            EXPECT_LT(m.peakGrowthBytes, 32 * kMiB);
        }
    }
}

}  // namespace
