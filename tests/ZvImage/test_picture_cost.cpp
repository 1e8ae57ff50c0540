// What a picture file costs to decode beyond its pixels, read from its
// header: the side data of a PNG file counted decompressed, its picture
// data against its rows, its chunks the decoder warns of, the scans of a
// JPEG file counted as passes over the picture: the header reader refuses
// files beyond the bounds. Through yktLoadImage such files are decoded in
// the decode worker, whose bounds hold them: the caller gets the decoder's
// picture or NULL and does not grow; usual ones load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "PictureHeader.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "picture_work.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::text;
using zvtest::cat;
using zvtest::encode;
using zvtest::save;
using zvtest::PngChunk;

constexpr zvimg::DeclaredSize kKnown = zvimg::DeclaredSize::Known;
constexpr zvimg::DeclaredSize kRefused = zvimg::DeclaredSize::Refused;
constexpr zvimg::DeclaredSize kIncomplete = zvimg::DeclaredSize::Incomplete;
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
    kDecodedInTheCaller = 2,  // a decoder ran, or PNG data was inflated, in the caller's process
    kAnotherPicture = 3,    // a picture, but not the decoder's
};

// Loads path through yktLoadImage in a child with room for gigabytes, its
// rise in resident memory measured, decode workers started from then on
// holding at most workerMemory (0: their usual bound). The exit code is a
// LoadAnswer, against want (OpenCV's own decode of the file).
zvtest::MeasuredChild measuredLoad(std::string path, const cv::Mat& want, unsigned long long workerMemory = 0) {
    return zvtest::runMeasured(
        [&]() {
            if (workerMemory) zvdec::testing::setWorkerMemoryBytes(workerMemory);
            KImage* image = nullptr;
            const zvtest::PictureWork work = zvtest::pictureWorkOf([&] { image = yktLoadImage(&path[0], 0, 0); });
            Handle held(image);
            if (work.decodes != 0 || work.inflated != 0) return int(kDecodedInTheCaller);
            if (!held.p) return int(kNoPicture);
            const cv::Mat got = CAdapter::kimg2Mat(held.p);
            const bool same = got.size() == want.size() && got.type() == want.type() &&
                              cv::norm(got, want, cv::NORM_INF) == 0;
            return int(same ? kTheDecodersPicture : kAnotherPicture);
        },
        size_t(3) << 30, 60);
}

// The answer is the decoder's picture where the worker's bounds let it
// decode the file, or NULL where they end it (or the decoder fails).
void expectTheDecodersAnswerOrNull(const zvtest::MeasuredChild& m) {
    EXPECT_TRUE(m.result.exited && (m.result.code == kNoPicture || m.result.code == kTheDecodersPicture))
        << m.result.describe();
}

zvimg::DeclaredSize declared(const Bytes& b, long long& w, long long& h) {
    return zvimg::declaredPictureSize(b.data(), b.size(), w, h);
}

// The header reader's verdict on b, and the width it gives when Known.
void expectDeclared(const Bytes& b, zvimg::DeclaredSize want, long long width) {
    long long w = 0, h = 0;
    EXPECT_EQ(declared(b, w, h), want);
    if (want == zvimg::DeclaredSize::Known) {
        EXPECT_EQ(w, width);
    }
}

// PNG side data. A compressed text (keyword, NUL, method) of n zero bytes
// decompressed; the same as international text (keyword, NUL, compression
// flag and method, language and translated keyword each ended by a NUL);
// a colour profile (name, NUL, method) of a zlib stream; a plain text of n
// letters.
PngChunk compressedText(size_t n) { return {"zTXt", cat({text("Comment"), Bytes{0, 0}, zvtest::deflatedZeros(n)})}; }
PngChunk internationalText(size_t n) {
    return {"iTXt", cat({text("Comment"), Bytes{0, 1, 0}, text("en"), Bytes{0, 0}, zvtest::deflatedZeros(n)})};
}
PngChunk profile(const Bytes& stream) { return {"iCCP", cat({text("ICC profile"), Bytes{0, 0}, stream})}; }
PngChunk plainText(size_t n) {
    Bytes b = text("Comment");
    b.push_back(0);
    b.resize(b.size() + n, 'x');
    return {"tEXt", std::move(b)};
}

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

// The bytes of the one chunk pngWithChunks puts first in a file.
Bytes chunkBytes(const PngChunk& c) {
    const Bytes b = zvtest::pngWithChunks(onePixelPng(), {c});
    return Bytes(b.begin() + 33, b.begin() + 33 + 12 + static_cast<long>(c.data.size()));
}

// A PNG file with count copies of the chunk c after its header chunk.
Bytes pngWithCopies(const PngChunk& c, size_t count) {
    const Bytes png = onePixelPng(), chunk = chunkBytes(c);
    Bytes b(png.begin(), png.begin() + 33);
    b.reserve(png.size() + count * chunk.size());
    for (size_t i = 0; i < count; ++i) b.insert(b.end(), chunk.begin(), chunk.end());
    b.insert(b.end(), png.begin() + 33, png.end());
    return b;
}

// All side data the decoder keeps counts decompressed, up to 8 MiB in all
// chunks together (each counting its bytes before the compressed part as
// well); chunks it does not keep, and many empty ones, cost nothing.
TEST(PictureCost, PngSideDataCountsDecompressed) {
    const Bytes png = onePixelPng(), usual = usualPng();
    // A compressed text of 8 MiB with its keyword "k", NUL and method.
    auto eightMiB = [](size_t more) {
        return PngChunk{"zTXt", cat({text("k"), Bytes{0, 0}, zvtest::deflatedZeros(8 * kMiB - 3 + more)})};
    };
    const std::vector<PngChunk> twentyTexts(20, compressedText(kMiB));
    const std::vector<PngChunk> twentyInternational(20, internationalText(kMiB));
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
    } cases[] = {
        {"no side data", png, kKnown},
        {"usual side data", usual, kKnown},
        {"8 MiB of compressed text", zvtest::pngWithChunks(png, {eightMiB(0)}), kKnown},
        {"a byte more", zvtest::pngWithChunks(png, {eightMiB(1)}), kRefused},
        {"8 MiB in two halves, before and after the picture data",
         zvtest::pngWithChunks(png, {{"zTXt", cat({text("k"), Bytes{0, 0}, zvtest::deflatedZeros(4 * kMiB - 3)})}},
                               {{"zTXt", cat({text("k"), Bytes{0, 0}, zvtest::deflatedZeros(4 * kMiB - 3)})}}),
         kKnown},
        {"twenty compressed texts of 1 MiB", zvtest::pngWithChunks(png, twentyTexts), kRefused},
        {"twenty international texts of 1 MiB after the picture data", zvtest::pngWithChunks(png, {}, twentyInternational),
         kRefused},
        {"a colour profile of 64 MiB", zvtest::pngWithChunks(png, {profile(zvtest::deflatedZeros(64 * kMiB))}), kRefused},
        {"three plain texts of 3 MiB", zvtest::pngWithChunks(png, std::vector<PngChunk>(3, plainText(3 * kMiB))),
         kRefused},
        {"an uncompressed international text of 9 MiB",
         [&] {
             Bytes b = cat({text("k"), Bytes{0, 0, 0, 0, 0}});
             b.resize(b.size() + 9 * kMiB, 'x');
             return zvtest::pngWithChunks(png, {{"iTXt", std::move(b)}});
         }(),
         kRefused},
        {"Exif data of 9 MiB", zvtest::pngWithChunks(png, {{"eXIf", Bytes(9 * kMiB, 0)}}), kRefused},
        {"a chunk the decoder passes over, of 9 MiB", zvtest::pngWithChunks(png, {{"fdAT", Bytes(9 * kMiB, 0)}}),
         kKnown},
        {"a million empty compressed texts",
         pngWithCopies({"zTXt", cat({text("k"), Bytes{0, 0}, zvtest::deflated({})})}, 1000000), kKnown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        long long w = 0, h = 0;
        EXPECT_EQ(declared(c.bytes, w, h), c.want);
        if (c.want == kKnown) {
            EXPECT_EQ(w * 100 + h, c.bytes == usual ? 3723 : 101);
        }
    }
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

// A chunk walk that breaks ends there, inside the data, and keeps the size:
// every prefix of a usual file, lengths beyond the file or beyond what the
// decoder takes, no end chunk, side data without its separators or of
// broken streams. A chunk after the end chunk is not read; a compressed
// one cut short by the end of the file counts with the part there.
TEST(PictureCost, BrokenPngChunkWalksEndInsideTheData) {
    const Bytes usual = usualPng();
    for (size_t n = 0; n <= usual.size(); ++n) {
        const Bytes prefix(usual.begin(), usual.begin() + static_cast<long>(n));
        long long w = 0, h = 0;
        const zvimg::DeclaredSize got = declared(prefix, w, h);
        if (n < 24) {
            EXPECT_TRUE(got == kIncomplete || got == zvimg::DeclaredSize::Unknown) << n;
        } else {
            EXPECT_EQ(got, kKnown) << n;
            EXPECT_EQ(w * 100 + h, 3723) << n;
        }
    }
    const Bytes png = onePixelPng();
    auto withLength = [&](uint32_t length) {
        Bytes b = zvtest::pngWithChunks(png, {plainText(4)});
        for (int i = 0; i < 4; ++i) b[33 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
        return b;
    };
    const Bytes bomb = zvtest::pngWithChunks(png, {compressedText(64 * kMiB)});
    Bytes afterEnd = png;
    const Bytes bombChunk = chunkBytes(compressedText(64 * kMiB));
    afterEnd.insert(afterEnd.end(), bombChunk.begin(), bombChunk.end());
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
    } cases[] = {
        // The decoder makes a buffer of the declared length before it reads.
        {"a length beyond the file", withLength(0x7FFFFFF0u), kRefused},
        {"a length above 2^31 - 1", withLength(0xFFFFFFFFu), kKnown},
        {"a length one beyond the chunk", withLength(13), kKnown},
        {"no end chunk", Bytes(png.begin(), png.end() - 12), kKnown},
        {"no check sum after the last chunk",
         [&] {
             const Bytes b = zvtest::pngWithChunks(png, {plainText(4)});
             return Bytes(b.begin(), b.begin() + 33 + 8 + 12 + 2);
         }(),
         kKnown},
        {"a bomb after the end chunk", afterEnd, kKnown},
        {"compressed text without a NUL", zvtest::pngWithChunks(png, {{"zTXt", Bytes(5000, 'x')}}), kKnown},
        {"compressed text of a broken stream", zvtest::pngWithChunks(png, {{"zTXt", cat({text("k"), Bytes(200, 0)})}}),
         kKnown},
        {"compressed international text cut in its header",
         zvtest::pngWithChunks(png, {{"iTXt", cat({text("k"), Bytes{0, 1, 0}, text("en")})}}), kKnown},
        {"compressed international text without its keywords",
         zvtest::pngWithChunks(png, {{"iTXt", cat({text("k"), Bytes{0, 1}})}}), kKnown},
        {"empty chunks", zvtest::pngWithChunks(png, {{"zTXt", {}}, {"iTXt", {}}, {"iCCP", {}}, {"tEXt", {}}}), kKnown},
        {"a bomb cut short by the end of the file", Bytes(bomb.begin(), bomb.begin() + 33 + 12 + 40000), kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        long long w = 0, h = 0;
        EXPECT_EQ(declared(c.bytes, w, h), c.want);
        if (c.want == kKnown) {
            EXPECT_EQ(w * 100 + h, 101);
        }
    }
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

// The picture data of a PNG counts against its rows (every pass of an
// interlaced one): what any encoder writes for them loads, whether it
// flushes each row, writes stored blocks or fixed codes, or splits the
// data into chunks of a byte; data longer than that is refused without
// inflating, and data within that length that inflates far past the rows
// is refused as well. A stream that ends before its rows, or a little past
// them, is the decoder's to refuse or take.
TEST(PictureCost, PngPictureDataCountsAgainstItsRows) {
    struct Case {
        std::string what;
        Bytes bytes;
        zvimg::DeclaredSize want;
        long long width, height;
    };
    std::vector<Case> cases;
    const struct {
        int width, height, depth, colour;
    } shapes[] = {{1, 1, 8, 0}, {1, 300, 8, 0}, {300, 1, 8, 2}, {7, 5, 16, 6}, {33, 17, 1, 0}, {9, 9, 2, 3}, {5, 3, 8, 4}};
    const struct {
        const char* name;
        PngDeflate how;
    } encoders[] = {{"best", PngDeflate::Best},
                    {"stored", PngDeflate::Stored},
                    {"fixed codes", PngDeflate::FixedCodes},
                    {"flushed rows", PngDeflate::FlushedRows}};
    for (const auto& e : encoders)
        for (const auto& s : shapes)
            for (bool interlaced : {false, true})
                for (size_t chunkSize : {size_t(0), size_t(1)}) {
                    cases.push_back({std::string(e.name) + " " + std::to_string(s.width) + " x " +
                                         std::to_string(s.height) + " colour " + std::to_string(s.colour) +
                                         (interlaced ? " interlaced" : "") + (chunkSize ? " in 1-byte chunks" : ""),
                                     zvtest::pngOfRows(s.width, s.height, s.depth, s.colour, interlaced, e.how, 0,
                                                       chunkSize),
                                     kKnown, s.width, s.height});
                }
    const Bytes oneByOne = zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best);
    const Bytes rows2048 = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 0, 0, true);
    const Bytes past2048 = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true);
    // Shorter than the rows of the 2048 x 2048 bilevel picture: 2048 of 257 bytes.
    EXPECT_LT(past2048.size(), size_t(2048) * 257);
    const Bytes ten = zvtest::pngOfRows(10, 10, 8, 0, false, PngDeflate::Best);
    // The data chunk of a picture of one chunk, as a file from its own data.
    auto withData = [](const Bytes& png, const Bytes& stream) {
        const Bytes head(png.begin(), png.begin() + 33);
        return cat({head, zvtest::pngChunkBytes({"IDAT", stream}), zvtest::pngChunkBytes({"IEND", {}})});
    };
    Bytes tenRows;
    {
        uint32_t noise = 7;
        for (int y = 0; y < 10; ++y) {
            tenRows.push_back(0);
            for (int x = 0; x < 10; ++x) tenRows.push_back(static_cast<unsigned char>((noise = noise * 69069u + 1) >> 24));
        }
    }
    auto extended = [&](size_t extra) {
        Bytes b = tenRows;
        b.resize(b.size() + extra, 0x55);
        return withData(ten, zvtest::deflated(b));
    };
    cases.push_back({"1 x 1 and a GiB of zeros", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 1024), kRefused, 0, 0});
    cases.push_back({"1 x 1 interlaced and a MiB of zeros", zvtest::pngOfRows(1, 1, 8, 0, true, PngDeflate::Best, 1),
                     kRefused, 0, 0});
    cases.push_back({"2048 x 2048 bilevel", rows2048, kKnown, 2048, 2048});
    cases.push_back({"2048 x 2048 bilevel and 256 MiB of zeros", past2048, kRefused, 0, 0});
    cases.push_back({"the same in chunks of 1000 bytes",
                     zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 1000, true), kRefused, 0, 0});
    cases.push_back({"100 bytes past the rows", extended(100), kKnown, 10, 10});
    cases.push_back({"a MiB past the rows", extended(size_t(1) << 20), kRefused, 0, 0});
    cases.push_back({"a stream of half the rows",
                     withData(ten, zvtest::deflated(Bytes(tenRows.begin(), tenRows.begin() + 55))), kKnown, 10, 10});
    cases.push_back({"a broken stream", withData(ten, Bytes(400, 0xFF)), kKnown, 10, 10});
    cases.push_back({"no data", withData(ten, {}), kKnown, 10, 10});
    // A second run of data chunks, after another chunk, is not read as
    // picture data.
    cases.push_back({"a second run of data after a text",
                     cat({Bytes(oneByOne.begin(), oneByOne.end() - 12),
                          zvtest::pngChunkBytes({"tEXt", cat({text("k"), Bytes{0}, text("v")})}),
                          zvtest::pngChunkBytes({"IDAT", zvtest::deflatedZerosAfter({}, 64)}),
                          zvtest::pngChunkBytes({"IEND", {}})}),
                     kKnown, 1, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 33u);
        long long w = 0, h = 0;
        EXPECT_EQ(declared(c.bytes, w, h), c.want);
        if (c.want != kKnown) continue;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // The encoders' files are real pictures: the decoder takes them whole.
    for (size_t i = 0; i < std::size(encoders) * std::size(shapes) * 4; ++i) {
        SCOPED_TRACE(cases[i].what);
        const cv::Mat m = zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(cases[i].bytes.size()), CV_8UC1, cases[i].bytes.data()), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(m.cols, cases[i].width);
        EXPECT_EQ(m.rows, cases[i].height);
    }
}

// A small PNG whose data inflates 256 MiB of zeros past its rows, all of
// which the decoder alone inflates before it gives the picture (a 1 x 1
// picture, and a 2048 x 2048 bilevel one whose data is shorter than its
// rows): the inflating is the worker's, within its bounds. The caller
// gets the decoder's picture or NULL, and neither inflates nor grows.
TEST(PictureCost, PngDataPastItsRowsCostsWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    const Bytes bilevel = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true);
    ASSERT_LT(zvtest::pngDataBound(bilevel), kMiB);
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

// PNG chunks the decoder warns of, one warning each: side chunks whose
// check sums fail, repeats of a chunk it keeps one of, and data chunks
// after the picture data's run. A few load, as the decoder loads them;
// more than 16 are refused, whatever their kind.
// A critical chunk that fails its check sum stops the decoder by itself.
TEST(PictureCost, PngChunksTheDecoderWarnsOfAreBounded) {
    const Bytes png = onePixelPng();
    auto badSum = [](const PngChunk& c) {
        Bytes b = zvtest::pngChunkBytes(c);
        b.back() ^= 0x5A;
        return b;
    };
    // The file png with the chunk bytes `chunk` count times after its header chunk.
    auto withCopies = [&](const Bytes& chunk, size_t count) {
        Bytes b(png.begin(), png.begin() + 33);
        for (size_t i = 0; i < count; ++i) b.insert(b.end(), chunk.begin(), chunk.end());
        b.insert(b.end(), png.begin() + 33, png.end());
        return b;
    };
    const Bytes emptyText = badSum({"tEXt", {}});
    const Bytes text = badSum({"tEXt", cat({zvtest::text("Comment"), Bytes{0}, zvtest::text("x")})});
    const Bytes unknown = badSum({"prVt", Bytes(20, 1)});
    const Bytes gamma = zvtest::pngChunkBytes({"gAMA", {0, 0, 0xB1, 0x8F}});
    const Bytes density = zvtest::pngChunkBytes({"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}});
    const Bytes exif = zvtest::pngChunkBytes({"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8}});
    const Bytes goodText = zvtest::pngChunkBytes({"tEXt", cat({zvtest::text("Comment"), Bytes{0}, zvtest::text("x")})});
    // The file png with `empty` empty data chunks after its own, then a
    // text and `after` empty data chunks more.
    auto dataAfterText = [&](size_t after, size_t empty = 0) {
        Bytes b(png.begin(), png.end() - 12);  // up to its end chunk
        const Bytes none = zvtest::pngChunkBytes({"IDAT", {}});
        for (size_t i = 0; i < empty; ++i) b.insert(b.end(), none.begin(), none.end());
        b = cat({b, goodText});
        for (size_t i = 0; i < after; ++i) b.insert(b.end(), none.begin(), none.end());
        return cat({b, zvtest::pngChunkBytes({"IEND", {}})});
    };
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
    } cases[] = {
        {"one text of a bad check sum", withCopies(text, 1), kKnown},
        {"16 of them", withCopies(text, 16), kKnown},
        {"17 of them", withCopies(text, 17), kRefused},
        {"100000 empty texts of bad check sums", withCopies(emptyText, 100000), kRefused},
        {"17 unknown side chunks of bad check sums", withCopies(unknown, 17), kRefused},
        {"17 gamma chunks", withCopies(gamma, 17), kKnown},  // the first is no repeat
        {"18 gamma chunks", withCopies(gamma, 18), kRefused},
        {"1000 density chunks", withCopies(density, 1000), kRefused},
        {"1000 Exif chunks", withCopies(exif, 1000), kRefused},
        {"9 gamma and 9 density chunks", withCopies(cat({gamma, density}), 9), kKnown},
        {"10000 good texts", withCopies(goodText, 10000), kKnown},
        {"a critical chunk of a bad check sum, 100 times", withCopies(badSum({"Xhdr", Bytes(4, 0)}), 100), kKnown},
        {"16 data chunks after a text after the picture data", dataAfterText(16), kKnown},
        {"17 of them", dataAfterText(17), kRefused},
        {"1000 empty data chunks in the picture data's run", dataAfterText(0, 1000), kKnown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        long long w = 0, h = 0;
        EXPECT_EQ(declared(c.bytes, w, h), c.want);
    }
}

// GIF: the LZW data of the first frame, which the reader decodes for a
// picture, gives at most the frame's pixels (and no more than four times
// the picture's, or 2^22 where that is more) and one code more; the reader would decode all of it,
// whatever the frame's size. A frame built to its longest strings gives
// 8,370,186 pixels, then 4091 a code.
TEST(PictureCost, GifFramesGiveNoMoreThanTheirPixels) {
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
        long long width;
    } cases[] = {
        {"37 x 23, a code a pixel", zvtest::gifOfPixels(37, 23), kKnown, 37},
        {"1 x 1", zvtest::gifOfPixels(1, 1), kKnown, 1},
        {"3000 x 3000, its longest strings", zvtest::gifWithLongCodes(3000, 3000, 3000, 3000, 0), kKnown, 3000},
        {"and 100 codes more", zvtest::gifWithLongCodes(3000, 3000, 3000, 3000, 100), kKnown, 3000},
        {"and 200 codes more", zvtest::gifWithLongCodes(3000, 3000, 3000, 3000, 200), kRefused, 0},
        {"1 x 1, its longest strings", zvtest::gifWithLongCodes(1, 1, 1, 1, 0), kRefused, 0},
        {"1 x 1 and 600000 codes", zvtest::gifWithLongCodes(1, 1, 1, 1, 600000), kRefused, 0},
        {"a 3000 x 3000 frame on a 1 x 1 screen", zvtest::gifWithLongCodes(1, 1, 3000, 3000, 0), kRefused, 0},
        {"37 x 23 with DTED's mark at 140, which the decoder of geodata takes",
         [] {
             Bytes b = zvtest::gifOfPixels(37, 23);
             std::memcpy(b.data() + 140, "DTED", 4);
             return b;
         }(),
         kRefused, 0},
        {"a 100 x 100 frame of a code a pixel on a 1 x 1 screen",
         [] {
             Bytes b = zvtest::gifOfPixels(100, 100);
             b[6] = b[8] = 1;  // the screen
             return b;
         }(),
         kKnown, 1},
        {"a 3000 x 3000 frame on a screen of its own size",
         zvtest::gifWithLongCodes(0, 0, 3000, 3000, 0), kKnown, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDeclared(c.bytes, c.want, c.width);
    }
    // Cut anywhere, a usual file keeps its size.
    const Bytes usual = zvtest::gifOfPixels(37, 23);
    for (size_t n = 13; n < usual.size(); ++n) {
        long long w = 0, h = 0;
        EXPECT_EQ(zvimg::declaredPictureSize(usual.data(), n, w, h), kKnown) << n;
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

// Each scan is a pass over the blocks of the components it holds. All
// together may make 20 passes over the whole picture, or 256 over the
// blocks of a 1024 x 1024 grey picture where that is more; and at most
// 256 scans. The grey files below have libjpeg's script of 6 scans, each
// over the whole picture; the colour ones (chroma halved both ways) its
// script of 10, whose last is one of the brightness component, two thirds
// of the picture's blocks: the 10 make 5 1/3 passes.
TEST(PictureCost, JpegScansCountAsPassesOverThePicture) {
    const Bytes grey = encode(".jpg", scene(64, 48, CV_8UC1), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const Bytes colour = encode(".jpg", scene(64, 48, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    ASSERT_EQ(scanCount(grey), 6);
    ASSERT_EQ(scanCount(colour), 10);
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
        int width;
    } cases[] = {
        {"grey as written", grey, kKnown, 64},
        {"colour as written", colour, kKnown, 64},
        {"64 x 48, 100 scans", withScans(colour, 100), kKnown, 64},
        {"64 x 48, 256 scans", withScans(grey, 256), kKnown, 64},
        {"64 x 48, 257 scans", withScans(grey, 257), kRefused, 0},
        {"1024 x 1024 grey, 256 scans", withScans(grey, 256, 1024, 1024), kKnown, 1024},
        {"2048 x 2048 grey, 64 scans", withScans(grey, 64, 2048, 2048), kKnown, 2048},
        {"2048 x 2048 grey, 65 scans", withScans(grey, 65, 2048, 2048), kRefused, 0},
        {"6000 x 4000 grey, 20 scans", withScans(grey, 20, 6000, 4000), kKnown, 6000},
        {"6000 x 4000 grey, 21 scans", withScans(grey, 21, 6000, 4000), kRefused, 0},
        {"8000 x 6000 colour as written", withScans(colour, 10, 8000, 6000), kKnown, 8000},
        {"8000 x 6000 colour, 32 scans", withScans(colour, 32, 8000, 6000), kKnown, 8000},
        {"8000 x 6000 colour, 33 scans", withScans(colour, 33, 8000, 6000), kRefused, 0},
        {"10000 x 10000 colour as written", withScans(colour, 10, 10000, 10000), kKnown, 10000},
        {"10000 x 10000 baseline", zvtest::jpegClaiming(10000, 10000), kKnown, 10000},
        {"10000 x 10000 grey, 253 scans", withScans(grey, 253, 10000, 10000), kRefused, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDeclared(c.bytes, c.want, c.width);
    }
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
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                if (workerMemory) zvdec::testing::setWorkerMemoryBytes(workerMemory);
                KImage* image = nullptr;
                const zvtest::PictureWork work = zvtest::pictureWorkOf([&] { image = yktLoadImage(&path[0], 0, 0); });
                Handle held(image);
                if (work.decodes != 0) return int(kDecodedInTheCaller);
                if (!held.p) return int(kNoPicture);
                return int(held.p->width == 10000 && held.p->height == 10000 && held.p->channel == 1 ? kTheDecodersPicture
                                                                                                     : kAnotherPicture);
            },
            size_t(3) << 30, 60);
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

// TIFF strips: each strip's data is read from its start for the strip,
// and strips may share it. All strips together may cost 20 passes over the
// picture, or 2^24 samples where that is more: each strip a pass over its
// samples (and some 256 more) for each of its scans (a JPEG one; the
// decoder takes up to 100), and a sample for each byte the decoder may
// read (of a JPEG stream of one scan, those before the picture data).
// JPEG streams that overlap so that walking them would read more than
// four times the file are refused.
TEST(PictureCost, TiffStripsCountWhatTheDecoderReadsForEach) {
    const Bytes baseline = encode(".jpg", scene(16, 16, CV_8UC1));
    const Bytes progressive = encode(".jpg", scene(16, 16, CV_8UC1), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const Bytes scans99 = withScans(progressive, 99);
    const Bytes segments = withEmptySegments(baseline, 60000);
    const Bytes webp = encode(".webp", scene(8, 8, CV_8UC3), {cv::IMWRITE_WEBP_QUALITY, 80});
    const Bytes chunks = webpWithEmptyChunks(25000);
    const Bytes deflateStrip = zvtest::sharedStripsTiff(deflateAfterEmptyBlocks(0), 8, 8, 8, 1);
    // The file b with its rows a strip (a LONG, the last entry but one) set to rows.
    auto withRowsPerStrip = [](Bytes b, uint32_t rows) {
        const size_t directory = b[4] | (b[5] << 8) | (b[6] << 16) | (size_t(b[7]) << 24);
        const size_t entry = directory + 2 + 12 * ((b[directory] | (b[directory + 1] << 8)) - 2);
        for (int i = 0; i < 4; ++i) b[entry + 8 + i] = static_cast<unsigned char>(rows >> (8 * i));
        return b;
    };
    ASSERT_EQ(scanCount(progressive), 6);
    const struct {
        const char* what;
        Bytes bytes;
        zvimg::DeclaredSize want;
        long long width = 16;
    } cases[] = {
        {"one baseline strip", zvtest::sharedStripsTiff(baseline, 7, 16, 16, 1), kKnown},
        {"100000 strips sharing a baseline stream", zvtest::sharedStripsTiff(baseline, 7, 16, 16, 100000), kKnown},
        {"100000 tiles sharing it", zvtest::sharedStripsTiff(baseline, 7, 16, 16, 100000, true), kKnown},
        {"1000 strips sharing a stream of 6 scans", zvtest::sharedStripsTiff(progressive, 7, 16, 16, 1000), kKnown},
        {"one strip of 99 scans", zvtest::sharedStripsTiff(scans99, 7, 16, 16, 1), kKnown},
        {"300 strips of 99 scans", zvtest::sharedStripsTiff(scans99, 7, 16, 16, 300), kKnown},
        {"12000 strips of 99 scans", zvtest::sharedStripsTiff(scans99, 7, 16, 16, 12000), kRefused},
        {"12000 tiles of 99 scans", zvtest::sharedStripsTiff(scans99, 7, 16, 16, 12000, true), kRefused},
        {"6000 strips of 99 scans, 1024 wide",
         zvtest::sharedStripsTiff(withScans(progressive, 99, 1024, 16), 7, 1024, 16, 6000), kRefused, 1024},
        {"one strip of 60000 empty segments", zvtest::sharedStripsTiff(segments, 7, 16, 16, 1), kKnown},
        {"1000 strips sharing it", zvtest::sharedStripsTiff(segments, 7, 16, 16, 1000), kRefused},
        {"100000 strips in two copies of a baseline stream, in turn",
         zvtest::sharedStripsTiff(baseline, 7, 16, 16, 100000, false, true), kRefused},
        {"100 strips in two copies of it, in turn", zvtest::sharedStripsTiff(baseline, 7, 16, 16, 100, false, true),
         kKnown},
        {"100000 WebP strips sharing a stream", zvtest::sharedStripsTiff(webp, 50001, 8, 8, 100000), kKnown, 8},
        {"one WebP strip of 25000 empty chunks", zvtest::sharedStripsTiff(chunks, 50001, 8, 8, 1), kKnown, 8},
        {"1000 strips sharing it", zvtest::sharedStripsTiff(chunks, 50001, 8, 8, 1000), kRefused},
        {"100000 PackBits strips sharing their data", zvtest::sharedStripsTiff(packBitsAfterNoOps(0), 32773, 8, 8, 100000),
         kKnown, 8},
        {"a PackBits strip of 500000 no-op bytes", zvtest::sharedStripsTiff(packBitsAfterNoOps(500000), 32773, 8, 8, 1),
         kKnown, 8},
        {"1000 strips sharing it", zvtest::sharedStripsTiff(packBitsAfterNoOps(500000), 32773, 8, 8, 1000), kRefused},
        {"1000 deflate strips of 100000 empty blocks",
         zvtest::sharedStripsTiff(deflateAfterEmptyBlocks(100000), 8, 8, 8, 1000), kRefused},
        {"100000 uncompressed strips sharing their data", zvtest::sharedStripsTiff(Bytes(64, 9), 1, 8, 8, 100000),
         kKnown, 8},
        // The decoder sets aside a buffer of a strip's rows as given.
        {"a deflate strip of 2^24 rows for 8 x 8", withRowsPerStrip(deflateStrip, 1u << 24), kRefused},
        {"of 2^32 - 1 rows, the whole picture", withRowsPerStrip(deflateStrip, 0xFFFFFFFFu), kKnown, 8},
        {"of 130000 rows for 8 x 8", withRowsPerStrip(deflateStrip, 130000), kKnown, 8},
        {"of 2^24 rows, its byte counts outside the file",
         [&] {
             Bytes b = withRowsPerStrip(zvtest::sharedStripsTiff(deflateAfterEmptyBlocks(0), 8, 8, 8, 2), 1u << 24);
             const size_t last = b.size() - 4 - 4;  // the value of the last entry, before the next directory's offset
             for (int i = 0; i < 4; ++i) b[last + i] = static_cast<unsigned char>(0x7FFFFFF0u >> (8 * i));
             return b;
         }(),
         kRefused},
        {"an uncompressed strip of 2^24 rows", withRowsPerStrip(zvtest::sharedStripsTiff(Bytes(64, 9), 1, 8, 8, 1), 1u << 24),
         kKnown, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDeclared(c.bytes, c.want, c.width);
    }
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

}  // namespace
