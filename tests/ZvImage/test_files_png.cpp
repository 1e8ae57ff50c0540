// PNG files through yktLoadImage, decoded by OpenCV's decoder in the
// decode worker: the pictures it gives (IMREAD_UNCHANGED) for every kind of
// PNG, the same failures on damaged files, and data bombs within the
// worker's bounds.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;
using zvtest::PngChunk;

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

Bytes chunk(const std::string& type, const Bytes& data) { return zvtest::pngChunkBytes({type, data}); }

// A chunk whose check sum fails.
Bytes badChunk(const std::string& type, const Bytes& data) {
    Bytes b = chunk(type, data);
    b.back() ^= 0x5A;
    return b;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG picture's layout: its colour type and depth, and its rows of each
// pass with their filter bytes.
struct Layout {
    int width, height, depth, colour;
    bool interlaced;

    int channels() const { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

    // The bytes of each row, filter byte first, in the order they are stored.
    std::vector<size_t> rows() const {
        static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        static const int kWhole[1][4] = {{0, 0, 1, 1}};
        const auto* passes = interlaced ? kPasses : kWhole;
        std::vector<size_t> out;
        for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
            const int columns = width > passes[p][0] ? (width - passes[p][0] + passes[p][2] - 1) / passes[p][2] : 0;
            const int count = height > passes[p][1] ? (height - passes[p][1] + passes[p][3] - 1) / passes[p][3] : 0;
            if (columns == 0) continue;
            for (int y = 0; y < count; ++y)
                out.push_back(1 + (static_cast<size_t>(columns) * channels() * depth + 7) / 8);
        }
        return out;
    }

    Bytes header() const {
        Bytes h(13, 0);
        put32(h, 0, static_cast<uint32_t>(width));
        put32(h, 4, static_cast<uint32_t>(height));
        h[8] = static_cast<unsigned char>(depth);
        h[9] = static_cast<unsigned char>(colour);
        h[12] = interlaced ? 1 : 0;
        return h;
    }
};

// Filtered rows of noise: every filter type in turn; the unfiltered rows'
// samples from a few values (so that a transparency chunk's colour occurs).
Bytes noiseRows(const Layout& l, uint32_t seed) {
    static const unsigned char kFew[] = {0x00, 0x33, 0xFF, 0x80};
    Bytes out;
    int filter = 0;
    for (size_t bytes : l.rows()) {
        out.push_back(static_cast<unsigned char>(filter));
        for (size_t i = 1; i < bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            out.push_back(filter == 0 ? kFew[(seed >> 20) & 3] : static_cast<unsigned char>(seed >> 23));
        }
        filter = (filter + 1) % 5;
    }
    return out;
}

// The data chunks of a stream, chunkSize bytes each (0: one).
Bytes dataChunks(const Bytes& stream, size_t chunkSize = 0) {
    Bytes out;
    const size_t step = chunkSize ? chunkSize : std::max<size_t>(stream.size(), 1);
    for (size_t at = 0; at < stream.size() || at == 0; at += step) {
        const Bytes c = chunk("IDAT", Bytes(stream.begin() + static_cast<long>(at),
                                            stream.begin() + static_cast<long>(std::min(stream.size(), at + step))));
        out.insert(out.end(), c.begin(), c.end());
        if (stream.empty()) break;
    }
    return out;
}

// A PNG of the layout, its rows deflated in one stream in data chunks of
// chunkSize bytes; a palette picture gets a palette of paletteSize colours
// (0: all its depth can index); transparency, when given, is its tRNS
// chunk's data; side chunks go before the palette, or after it.
struct PngRecipe {
    Layout layout;
    int paletteSize = 0;
    Bytes transparency;
    std::vector<PngChunk> side;
    std::vector<PngChunk> afterPalette;
    size_t chunkSize = 0;
    uint32_t seed = 1;
};

Bytes pngOf(const PngRecipe& s) {
    Bytes b = kSignature;
    auto add = [&b](const Bytes& c) { b.insert(b.end(), c.begin(), c.end()); };
    add(chunk("IHDR", s.layout.header()));
    for (const PngChunk& c : s.side) add(zvtest::pngChunkBytes(c));
    if (s.layout.colour == 3) {
        const int colours = s.paletteSize ? s.paletteSize : 1 << s.layout.depth;
        Bytes palette;
        for (int i = 0; i < colours; ++i) {
            palette.push_back(static_cast<unsigned char>(i * 7));
            palette.push_back(static_cast<unsigned char>(255 - i * 13));
            palette.push_back(static_cast<unsigned char>(i * 29 + 5));
        }
        add(chunk("PLTE", palette));
    }
    if (!s.transparency.empty()) add(chunk("tRNS", s.transparency));
    for (const PngChunk& c : s.afterPalette) add(zvtest::pngChunkBytes(c));
    add(dataChunks(zvtest::deflated(noiseRows(s.layout, s.seed)), s.chunkSize));
    add(chunk("IEND", {}));
    return b;
}

// OpenCV's decode of the bytes (nothing where that fails or raises).
cv::Mat decodedByOpenCv(const Bytes& b) {
    try {
        return zvutil::codecs::imdecode(cv::Mat(1, static_cast<int>(b.size()), CV_8UC1, const_cast<uchar*>(b.data())),
                                        cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

// The picture yktLoadImage gives for the file of bytes b; empty for none.
cv::Mat loaded(const zvtest::TempDir& dir, const Bytes& b) {
    std::string path = zvtest::save(dir, "picture.png", b);
    Handle h(yktLoadImage(&path[0], 0, 0));
    return h.p ? CAdapter::kimg2Mat(h.p).clone() : cv::Mat();
}

// yktLoadImage gives exactly what OpenCV gives: no picture, or one of the
// same type and size and the same bytes.
::testing::AssertionResult sameAsOpenCv(const zvtest::TempDir& dir, const Bytes& b) {
    const cv::Mat want = decodedByOpenCv(b), got = loaded(dir, b);
    if (want.empty() != got.empty())
        return ::testing::AssertionFailure() << (want.empty() ? "OpenCV gives none, the load a picture"
                                                              : "OpenCV gives a picture, the load none");
    if (want.empty()) return ::testing::AssertionSuccess();
    if (want.type() != got.type() || want.size() != got.size())
        return ::testing::AssertionFailure() << "type " << got.type() << " " << got.cols << " x " << got.rows
                                             << ", OpenCV " << want.type() << " " << want.cols << " x " << want.rows;
    const size_t rowBytes = want.cols * want.elemSize();
    for (int y = 0; y < want.rows; ++y)
        if (std::memcmp(want.ptr(y), got.ptr(y), rowBytes) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// Every kind of PNG, interlaced and not, loads as OpenCV decodes it: grey of
// every depth, grey and alpha, colour, colour and alpha, palettes of every
// depth, with and without transparency chunks, with side chunks that a
// decoder could take for a transform.
TEST(PngFiles, EveryKindLoadsAsOpenCvDecodesIt) {
    zvtest::TempDir dir;
    struct Kind {
        int colour, depth;
        Bytes transparency;
        int paletteSize;
    };
    const Kind kinds[] = {
        {0, 1, {}, 0},  {0, 2, {}, 0},  {0, 4, {}, 0},  {0, 8, {}, 0},  {0, 16, {}, 0},
        {0, 1, {0, 1}, 0},              {0, 8, {0, 0x33}, 0},           {0, 16, {0x33, 0x33}, 0},
        {4, 8, {}, 0},  {4, 16, {}, 0}, {2, 8, {}, 0},  {2, 16, {}, 0}, {6, 8, {}, 0},  {6, 16, {}, 0},
        {2, 8, {0, 0x33, 0, 0x33, 0, 0x33}, 0},        {2, 16, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33}, 0},
        {3, 1, {}, 0},  {3, 2, {}, 0},  {3, 4, {}, 0},  {3, 8, {}, 0},
        {3, 1, {0x80}, 0},              {3, 2, {0, 0x40, 0x80}, 0},     {3, 4, Bytes(16, 0x20), 0},
        {3, 8, {0, 1, 2, 3, 4}, 0},     {3, 8, {}, 200},                {3, 4, {}, 5},  // indices past the palette
    };
    const std::vector<PngChunk> sides[] = {
        {},
        {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"cHRM", Bytes(32, 1)}},
        {{"gAMA", {0, 1, 0x86, 0xA0}}, {"sRGB", {0}}},
        {{"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0}}},
    };
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {13, 9}, {40, 3}};
    for (const Kind& k : kinds)
        for (bool interlaced : {false, true})
            for (const auto& size : sizes)
                for (size_t s = 0; s < std::size(sides); ++s) {
                    PngRecipe recipe;
                    recipe.layout = {size.width, size.height, k.depth, k.colour, interlaced};
                    recipe.transparency = k.transparency;
                    recipe.paletteSize = k.paletteSize;
                    recipe.side = sides[s];
                    // side data of its own kind: significant bits, a background
                    if (s == 0) {
                        const bool colour = (k.colour & 2) != 0;
                        const size_t bits = k.colour == 3 ? 3 : static_cast<size_t>(recipe.layout.channels());
                        recipe.side.push_back({"sBIT", Bytes(bits, static_cast<unsigned char>(
                                                                     k.colour == 3 ? 5 : k.depth / 2 + 1))});
                        recipe.afterPalette.push_back({"bKGD", k.colour == 3 ? Bytes{1} : colour ? Bytes{0, 1, 0, 1, 0, 1} : Bytes{0, 1}});
                    }
                    recipe.seed = static_cast<uint32_t>(k.colour * 100 + k.depth + s);
                    SCOPED_TRACE("colour " + std::to_string(k.colour) + ", " + std::to_string(k.depth) + " bits" +
                                 (k.transparency.empty() ? "" : ", transparency") +
                                 (k.paletteSize ? ", short palette" : "") + (interlaced ? ", interlaced" : "") + ", " +
                                 std::to_string(size.width) + " x " + std::to_string(size.height) + ", side data " +
                                 std::to_string(s));
                    const Bytes b = pngOf(recipe);
                    ASSERT_FALSE(decodedByOpenCv(b).empty());
                    EXPECT_TRUE(sameAsOpenCv(dir, b));
                }
}

// Interlaced pictures of every small size, so that each pass is empty or
// not; and data chunks of every few bytes, to a byte a chunk.
TEST(PngFiles, PassesAndChunkSizesLoadAsOpenCvDecodesThem) {
    zvtest::TempDir dir;
    for (int w = 1; w <= 9; ++w)
        for (int h = 1; h <= 9; ++h) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            PngRecipe recipe;
            recipe.layout = {w, h, 8, 2, true};
            recipe.seed = static_cast<uint32_t>(w * 10 + h);
            EXPECT_TRUE(sameAsOpenCv(dir, pngOf(recipe)));
        }
    for (size_t chunkSize : {1, 2, 3, 5, 7, 64, 8191, 8192, 8193}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunkSize) + " bytes");
        PngRecipe recipe;
        recipe.layout = {70, 50, 16, 6, chunkSize % 2 == 1};
        recipe.chunkSize = chunkSize;
        const Bytes b = pngOf(recipe);
        ASSERT_FALSE(decodedByOpenCv(b).empty());
        EXPECT_TRUE(sameAsOpenCv(dir, b));
    }
}

// The parts of a small PNG file: its start up to the picture data, the
// stream of its rows, its end chunk.
struct Parts {
    Layout layout{10, 10, 8, 0, false};
    Bytes rows = noiseRows(layout, 7);
    Bytes head = zvtest::cat({kSignature, chunk("IHDR", layout.header())});
    Bytes stream = zvtest::deflated(rows);
    Bytes end = chunk("IEND", {});
    Bytes text = chunk("tEXt", zvtest::cat({zvtest::text("k"), Bytes{0}, zvtest::text("v")}));
};

// A zlib stream of data, flushed so that it ends on a byte and inflates to
// all of data, but not ended (no last block, no check value).
Bytes flushedNotEnded(const Bytes& data) {
    z_stream z{};
    Bytes out(data.size() * 2 + 64);
    deflateInit(&z, 9);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A zlib stream of data in stored blocks, its check value's last byte
// changed by flip.
Bytes stored(const Bytes& data, unsigned char flip = 0) {
    Bytes out = {0x78, 0x01};
    for (size_t at = 0;; at += 65535) {
        const size_t len = std::min<size_t>(65535, data.size() - at);
        const bool last = at + len >= data.size();
        out.insert(out.end(), {static_cast<unsigned char>(last ? 1 : 0), static_cast<unsigned char>(len),
                               static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(~len),
                               static_cast<unsigned char>(~len >> 8)});
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + len));
        if (last) break;
    }
    const uLong check = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(check >> (8 * i)));
    out.back() ^= flip;
    return out;
}

// A file of the layout with these data chunks.
Bytes withChunks(const Layout& l, const Bytes& chunks) {
    return zvtest::cat({kSignature, chunk("IHDR", l.header()), chunks, chunk("IEND", {})});
}

// A grey picture's rows of noise that repeat every 600 bytes, deflated with
// a window of 32 KiB, but whose stream's header gives one of 512 bytes.
Bytes windowTooSmall(const Layout& l) {
    Bytes rows = noiseRows(l, 9);
    const size_t rowBytes = l.rows()[0];
    for (size_t i = 600; i < rows.size(); ++i) rows[i] = i % rowBytes == 0 ? 0 : rows[i - 600];
    Bytes b = zvtest::deflated(rows);
    b[0] = 0x18;  // 512 bytes
    b[1] = 25;    // the header's check
    return b;
}

// Damaged files, of the kinds OpenCV's decoder takes or refuses: where the
// stream or the file ends, check sums that fail, chunks out of place.
TEST(PngFiles, DamagedFilesLoadOrFailAsOpenCvDecodesThem) {
    zvtest::TempDir dir;
    const Parts p;
    const Bytes& s = p.stream;
    auto withData = [&](const Bytes& data, const Bytes& after = {}) {
        return zvtest::cat({p.head, data, after, p.end});
    };
    Bytes badCheck = s;
    badCheck.back() ^= 1;
    Bytes pastRows = p.rows;
    pastRows.resize(pastRows.size() + 100, 0x55);
    Bytes flushedGarbage = flushedNotEnded(p.rows);
    flushedGarbage.insert(flushedGarbage.end(), 50, 0xFF);
    Bytes junkAfterEnd = s;
    junkAfterEnd.insert(junkAfterEnd.end(), 20, 9);
    const Bytes whole = withData(chunk("IDAT", s));
    const Bytes head(s.begin(), s.end() - 4), checkValue(s.end() - 4, s.end());
    Bytes badFilter = p.rows;
    badFilter[p.rows.size() - 11] = 5;
    const struct {
        const char* what;
        Bytes bytes;
        bool loads;  // as OpenCV takes it
    } cases[] = {
        {"whole", whole, true},
        {"no end chunk", Bytes(whole.begin(), whole.end() - 12), false},
        {"the end chunk's check sum fails", zvtest::cat({p.head, chunk("IDAT", s), badChunk("IEND", {})}), false},
        {"an unknown critical chunk after the data", withData(chunk("IDAT", s), chunk("ZZZZ", {1, 2})), false},
        {"the data chunk's check sum fails", withData(badChunk("IDAT", s)), false},
        {"a wrong check value in the data chunk", withData(chunk("IDAT", badCheck)), false},
        {"a wrong check value in a chunk of its own",
         withData(zvtest::cat({chunk("IDAT", head), chunk("IDAT", {checkValue[0], checkValue[1], checkValue[2],
                                                                   static_cast<unsigned char>(checkValue[3] ^ 1)})})),
         true},
        {"the check value in a chunk whose check sum fails",
         withData(zvtest::cat({chunk("IDAT", head), badChunk("IDAT", checkValue)})), false},
        {"the check value after a text", withData(zvtest::cat({chunk("IDAT", head), p.text, chunk("IDAT", checkValue)})),
         false},
        {"the check value in 1-byte chunks", withData(zvtest::cat({chunk("IDAT", head), dataChunks(checkValue, 1)})),
         true},
        {"half the rows", withData(chunk("IDAT", zvtest::deflated(Bytes(p.rows.begin(), p.rows.begin() + 55)))), false},
        {"100 bytes past the rows", withData(chunk("IDAT", zvtest::deflated(pastRows))), true},
        {"rows but no end of the stream", withData(chunk("IDAT", flushedNotEnded(p.rows))), false},
        {"rows, then no end but garbage", withData(chunk("IDAT", flushedGarbage)), false},
        {"bytes after the stream in its chunk", withData(chunk("IDAT", junkAfterEnd)), true},
        {"data after a text, check sum good", withData(chunk("IDAT", s), zvtest::cat({p.text, chunk("IDAT", {1, 2})})),
         true},
        {"data after a text, check sum failing",
         withData(chunk("IDAT", s), zvtest::cat({p.text, badChunk("IDAT", {1, 2})})), false},
        {"data right after, check sum failing", withData(chunk("IDAT", s), badChunk("IDAT", {1, 2, 3})), false},
        {"an empty data chunk after", withData(chunk("IDAT", s), chunk("IDAT", {})), true},
        {"a text in the middle of the stream",
         withData(zvtest::cat({chunk("IDAT", Bytes(s.begin(), s.begin() + 20)), p.text,
                               chunk("IDAT", Bytes(s.begin() + 20, s.end()))})),
         false},
        {"a text after the data, its check sum failing", withData(chunk("IDAT", s), badChunk("tEXt", {'k', 0})), true},
        {"a text before the data, its check sum failing", zvtest::cat({p.head, badChunk("tEXt", {'k', 0}), chunk("IDAT", s), p.end}),
         true},
        {"no data", withData({}), false},
        {"an empty data chunk", withData(chunk("IDAT", {})), false},
        {"a broken stream", withData(chunk("IDAT", Bytes(400, 0xFF))), false},
        {"a filter type out of range in the last row", withData(chunk("IDAT", zvtest::deflated(badFilter))), false},
        {"a data chunk's length out of range",
         zvtest::cat({p.head, chunk("IDAT", head), Bytes{0x80, 0, 0, 0, 'I', 'D', 'A', 'T'}, checkValue}), false},
        {"bytes after the end chunk", zvtest::cat({whole, Bytes(100, 7)}), true},
        // The decoder inflates after the last row until the stream ends or an
        // inflate gives nothing: then what follows is read as chunks.
        {"the rows, an empty block, then a text",
         withData(zvtest::cat({chunk("IDAT", flushedNotEnded(p.rows)), chunk("IDAT", {0, 0, 0, 0xFF, 0xFF})}), p.text),
         true},
        {"the rows, an empty block, then data whose check sum fails",
         withData(zvtest::cat({chunk("IDAT", flushedNotEnded(p.rows)), chunk("IDAT", {0, 0, 0, 0xFF, 0xFF}),
                               badChunk("IDAT", {1})})),
         false},
        // It reads the data in pieces of 8 KiB: a wrong check value in the
        // piece of the last row fails, one in the next is only warned of.
        {"a wrong check value at byte 4094 of the chunk",
         withChunks({66, 61, 8, 0, false}, chunk("IDAT", stored(noiseRows({66, 61, 8, 0, false}, 2), 1))), false},
        {"a wrong check value across byte 8192 of the chunk",
         withChunks({1168, 7, 8, 0, false}, chunk("IDAT", stored(noiseRows({1168, 7, 8, 0, false}, 2), 1))), true},
        {"the check value across byte 8192 of the chunk",
         withChunks({1168, 7, 8, 0, false}, chunk("IDAT", stored(noiseRows({1168, 7, 8, 0, false}, 2)))), true},
        // It inflates with the window the stream's header gives.
        {"distances beyond the window the header gives",
         withChunks({50, 40, 8, 0, false}, chunk("IDAT", windowTooSmall({50, 40, 8, 0, false}))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(!decodedByOpenCv(c.bytes).empty(), c.loads);
        EXPECT_TRUE(sameAsOpenCv(dir, c.bytes));
    }
}

// A file cut at every length, and every byte of the picture data and the
// chunks after it changed in turn: the load fails where OpenCV's decoder
// fails and gives its picture where it gives one. The data lies in chunks
// of 30 bytes, its rows interlaced, with a text and an empty data chunk
// after it.
TEST(PngFiles, FilesCutOrChangedAnywhereLoadAsOpenCvDecodesThem) {
    zvtest::TempDir dir;
    PngRecipe recipe;
    recipe.layout = {12, 11, 8, 2, true};
    recipe.chunkSize = 30;
    Bytes b = pngOf(recipe);
    const Bytes tail = zvtest::cat({chunk("tEXt", {'k', 0, 'v'}), chunk("IDAT", {})});
    b.insert(b.end() - 12, tail.begin(), tail.end());
    const size_t dataAt = 33;
    for (size_t n = dataAt; n < b.size(); ++n) {
        SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
        EXPECT_TRUE(sameAsOpenCv(dir, Bytes(b.begin(), b.begin() + static_cast<long>(n))));
    }
    for (size_t at = dataAt; at < b.size(); ++at)
        for (unsigned char change : {0x01, 0x80}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(change));
            Bytes c = b;
            c[at] ^= change;
            EXPECT_TRUE(sameAsOpenCv(dir, c));
        }
}

// Picture data that inflates past the rows' bytes (to the old check's
// bound of a sixteenth more and 64 KiB, and a byte past it) loads as
// OpenCV decodes it, wherever the data lies (one chunk, thousands of small
// ones, with other chunks between them) and interlaced or not.
TEST(PngFiles, PictureDataInflatingPastTheRowsLoadsAsOpenCvDecodesIt) {
    zvtest::TempDir dir;
    for (bool interlaced : {false, true})
        for (size_t chunkSize : {size_t(0), size_t(100)}) {
            const Layout l{300, 200, 8, 0, interlaced};
            const Bytes rows = noiseRows(l, 3);
            const unsigned long long limit = rows.size() + rows.size() / 16 + 65536;
            for (unsigned long long extra : {limit - rows.size(), limit - rows.size() + 1}) {
                SCOPED_TRACE(std::string(interlaced ? "interlaced, " : "") + "chunks of " + std::to_string(chunkSize) +
                             ", " + std::to_string(extra) + " bytes past the rows");
                Bytes data = rows;
                data.resize(rows.size() + extra, 0);
                const Bytes b = zvtest::cat({kSignature, chunk("IHDR", l.header()),
                                             dataChunks(zvtest::deflated(data), chunkSize), chunk("IEND", {})});
                EXPECT_TRUE(sameAsOpenCv(dir, b));
            }
        }
}

// Bombs within the data's length bound: a bilevel picture's rows and
// 256 MiB of zeros in one stream, in one chunk or thousands, interlaced or
// not. The decoder inflates them in the worker, which its bounds hold;
// the caller, a child, gets what OpenCV gives and does not grow.
TEST(PngFiles, BombsWithinTheLengthBoundCostWithinTheWorkersBounds) {
    zvtest::TempDir dir;
    using zvtest::PngDeflate;
    const Bytes one = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true);
    const Bytes many = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 40, true);
    const Bytes interlaced = zvtest::pngOfRows(2048, 2048, 1, 0, true, PngDeflate::Best, 256, 0, true);
    for (const Bytes* b : {&one, &many, &interlaced}) {
        SCOPED_TRACE(b == &one ? "one chunk" : b == &many ? "chunks of 40 bytes" : "interlaced");
        const cv::Mat want = decodedByOpenCv(*b);
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                std::string path = zvtest::save(dir, "bomb.png", *b);
                KImage* image = yktLoadImage(&path[0], 0, 0);
                const bool got = image != nullptr;
                yktReleaseImage(&image);
                return got ? 1 : 0;
            },
            size_t(1) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == (want.empty() ? 0 : 1)) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        EXPECT_TRUE(sameAsOpenCv(dir, *b));
    }
}

// The decoder stops reading the picture data where an inflate after the
// last row gives nothing (here an empty block in a chunk of its own). A
// stream that goes on to inflate past the old check's bound there, and
// one that ends soon after, load as OpenCV decodes them.
TEST(PngFiles, DataPastWhereTheDecoderStopsLoadsAsOpenCvDecodesIt) {
    zvtest::TempDir dir;
    const Layout l{64, 64, 8, 0, false};
    const Bytes rows = noiseRows(l, 5);
    for (size_t zeros : {size_t(1000), size_t(1) << 20}) {
        SCOPED_TRACE(std::to_string(zeros) + " zero bytes after");
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 9), Z_OK);
        Bytes buffer(size_t(8) << 20), first, last;
        auto run = [&](const unsigned char* p, size_t n, int flush, Bytes& out) {
            z.next_in = const_cast<Bytef*>(p);
            z.avail_in = static_cast<uInt>(n);
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
            out.assign(buffer.begin(), buffer.end() - z.avail_out);
        };
        run(rows.data(), rows.size(), Z_FULL_FLUSH, first);
        const Bytes zeroBytes(zeros, 0);
        run(zeroBytes.data(), zeroBytes.size(), Z_FINISH, last);
        deflateEnd(&z);
        const Bytes emptyBlock = {0x00, 0x00, 0x00, 0xFF, 0xFF};
        const Bytes b = zvtest::cat({kSignature, chunk("IHDR", l.header()), chunk("IDAT", first), chunk("IDAT", emptyBlock),
                                     chunk("IDAT", last), chunk("IEND", {})});
        EXPECT_TRUE(sameAsOpenCv(dir, b));
    }
}

bool codecsLoaded() {
    void* lib = dlopen(ZV_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

// The size limits OpenCV's decoders read from their settings when they are
// loaded hold for yktLoadImage too: a picture a pixel wider, taller or
// larger than they take is refused, as they refuse it. Each in a child, which
// loads the codecs afresh after setting the limit.
TEST(PngFiles, DecoderSizeLimitsHold) {
    if (codecsLoaded()) GTEST_SKIP() << "the codec library is loaded already in this process";
    zvtest::TempDir dir;
    const struct {
        const char* name;
        const char* value;
        int width, height;
        bool loads;
    } cases[] = {
        {"OPENCV_IO_MAX_IMAGE_WIDTH", "40", 40, 3, true},  {"OPENCV_IO_MAX_IMAGE_WIDTH", "40", 41, 3, false},
        {"OPENCV_IO_MAX_IMAGE_HEIGHT", "30", 5, 30, true}, {"OPENCV_IO_MAX_IMAGE_HEIGHT", "30", 5, 31, false},
        {"OPENCV_IO_MAX_IMAGE_PIXELS", "1000", 50, 20, true}, {"OPENCV_IO_MAX_IMAGE_PIXELS", "1000", 50, 21, false},
        {"OPENCV_IO_MAX_IMAGE_WIDTH", "1KB", 1024, 1, true}, {"OPENCV_IO_MAX_IMAGE_WIDTH", "1KB", 1025, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        PngRecipe recipe;
        recipe.layout = {c.width, c.height, 8, 2, false};
        const Bytes b = pngOf(recipe);
        const zvtest::ChildResult r = zvtest::runLimited(
            [&]() {
                if (setenv(c.name, c.value, 1) != 0) return 2;
                if (!zvutil::codecs::decoderSizeLimits().known) return 3;
                if (decodedByOpenCv(b).empty() == c.loads) return 4;
                if (!sameAsOpenCv(dir, b)) return 5;
                return 0;
            },
            size_t(4) << 30, 60);
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    }
}

}  // namespace
