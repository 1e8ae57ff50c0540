// A PNG reader that inflates the picture data once.
//
// libpng's sequential reader inflates the picture data for the rows, then
// goes on inflating to the end of the stream, however far past the last
// row that lies. Here libpng reads the file through a callback that hands
// it the chunks before the picture data as they are, then in place of the
// data chunks one chunk of stored deflate blocks holding the rows, which
// ends right after the last row, then the chunks that follow. The rows are
// inflated from the file's own data chunks in the callback, in the pieces
// and the row lengths libpng reads them in, so that a stream that breaks,
// ends early or fails a check sum fails where it fails for libpng; libpng
// itself passes over the stored chunk's check sum and check value. After
// the last row the stream is inflated on as libpng would, but no further
// than the picture check's bound (pngInflatedLimit); where libpng stops
// before the stream's end, the check's own count decides.
#include "PngReader.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HeaderBytes.h"
#include "Helper/zv_log.h"
#include "PictureHeader.h"

namespace zvimg {
namespace {

using Byte = unsigned char;

void put32(Byte* p, uint32_t v) {
    p[0] = static_cast<Byte>(v >> 24);
    p[1] = static_cast<Byte>(v >> 16);
    p[2] = static_cast<Byte>(v >> 8);
    p[3] = static_cast<Byte>(v);
}

bool isData(const Byte* chunk) { return std::memcmp(chunk + 4, "IDAT", 4) == 0; }

// libpng reads the picture data in pieces of at most this many bytes of a
// chunk, and after the last row inflates into a buffer of kTailBytes.
constexpr size_t kPieceBytes = PNG_IDAT_READ_SIZE;
constexpr size_t kTailBytes = PNG_INFLATE_BUF_SIZE;
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr size_t kStoredBlock = 65535;

// The file's picture data as libpng reads it: from the first data chunk
// on, through the chunks that follow while they are data chunks, each
// chunk's check sum compared once it is read to its end. What it inflates
// counts in inflatedBytes().
class PictureData {
public:
    enum class Step { Done, Failed, Refused };

    PictureData() = default;
    PictureData(const PictureData&) = delete;
    PictureData& operator=(const PictureData&) = delete;
    ~PictureData() {
        if (!m_ready) return;
        countInflated(m_stream.total_out);
        inflateEnd(&m_stream);
    }

    // first: the offset of the first data chunk in the n bytes at d; limit:
    // the most the stream may inflate to.
    bool begin(const Byte* d, size_t n, size_t first, uint64_t limit) {
        m_d = d;
        m_n = n;
        m_chunk = first;
        m_limit = limit;
        if (be32(d + first) > kLongestChunk) return fail("a data chunk's length is out of range");
        m_left = be32(d + first);
        m_at = first + 8;
        // The window the stream's header gives, as for libpng.
        m_ready = inflateInit2(&m_stream, 0) == Z_OK;
        return m_ready || fail("no memory to inflate");
    }

    // The next row, of len bytes (its filter byte first), into out.
    Step row(Byte* out, size_t len) {
        size_t left = len;
        m_stream.next_out = out;
        do {
            if (m_stream.avail_in == 0 && !refill()) return Step::Failed;
            m_stream.avail_out = static_cast<uInt>(left);
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            left = m_stream.avail_out;
            if (result == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            if (result != Z_OK) {
                fail(m_stream.msg ? m_stream.msg : "broken picture data");
                return Step::Failed;
            }
        } while (left > 0);
        if (left > 0) {
            fail("the picture data ends before its last row");
            return Step::Failed;
        }
        m_inflated += len;
        return Step::Done;
    }

    // The adler32 of the rows inflated so far.
    uint32_t rowsCheck() const { return static_cast<uint32_t>(m_stream.adler); }

    // After the last row: what libpng inflates of the stream after it (to
    // its end, or until a first inflate gives nothing), held to the limit,
    // and the rest of the chunk it reads last with its check sum.
    Step end() {
        if (!m_ended) {
            uint64_t extra = 0;
            Byte buffer[kTailBytes];
            do {
                if (m_stream.avail_in == 0 && !refill()) return Step::Failed;
                m_stream.next_out = buffer;
                m_stream.avail_out = sizeof buffer;
                const int result = inflate(&m_stream, Z_NO_FLUSH);
                extra += sizeof buffer - m_stream.avail_out;
                if (m_inflated + extra > m_limit) {
                    fail("the picture data inflates to more than its rows allow");
                    return Step::Refused;
                }
                if (result == Z_STREAM_END) {
                    m_ended = true;
                    break;
                }
                if (result != Z_OK) break;  // libpng only warns of it
            } while (extra > 0);
            m_inflated += extra;
        }
        return finishChunk() ? Step::Done : Step::Failed;
    }

    // Where the chunks after those libpng reads as picture data begin.
    size_t resume() const { return m_chunk + 12 + be32(m_d + m_chunk); }

    // Whether the stream was inflated to its end: then all it gives was
    // counted, as the check counts it. Else the check's own count decides.
    bool counted() const { return m_ended; }

    const char* why() const { return m_why; }

private:
    bool fail(const char* why) {
        m_why = why;
        return false;
    }

    // The chunk being read is read to its end: its check sum.
    bool finishChunk() {
        const uint32_t length = be32(m_d + m_chunk);
        if (m_n - m_chunk < 12 + size_t(length)) return fail("the file ends inside the picture data");
        const uLong sum = crc32(crc32(0, nullptr, 0), m_d + m_chunk + 4, 4 + length);
        return sum == be32(m_d + m_chunk + 8 + length) || fail("a data chunk's check sum fails");
    }

    // The next piece of input: of the chunk being read, or of the next data
    // chunk once it is read to its end.
    bool refill() {
        while (m_left == 0) {
            if (!finishChunk()) return false;
            const size_t next = resume();
            if (m_n - next < 8) return fail("the file ends inside the picture data");
            if (be32(m_d + next) > kLongestChunk) return fail("a data chunk's length is out of range");
            if (!isData(m_d + next)) return fail("the data chunks end inside the stream");
            m_chunk = next;
            m_left = be32(m_d + next);
            m_at = next + 8;
        }
        const size_t piece = std::min<size_t>(kPieceBytes, m_left);
        if (m_n - m_at < piece) return fail("the file ends inside the picture data");
        m_stream.next_in = const_cast<Byte*>(m_d + m_at);
        m_stream.avail_in = static_cast<uInt>(piece);
        m_at += piece;
        m_left -= piece;
        return true;
    }

    const Byte* m_d = nullptr;
    size_t m_n = 0;
    size_t m_chunk = 0;  // the data chunk being read
    size_t m_at = 0;     // its next byte
    size_t m_left = 0;   // and how many are left
    uint64_t m_limit = 0;
    uint64_t m_inflated = 0;
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    const char* m_why = "";
};

// What libpng reads: the file, with its data chunks replaced (see the top
// of the file). It lives outside the calls into libpng, whose errors leave
// the callback by longjmp: the callback's own frame holds nothing to
// destroy.
struct Feed {
    enum class Part { Head, ChunkHead, Stream, ChunkSum, Rest };

    const Byte* d = nullptr;
    size_t n = 0;
    size_t first = 0;  // the first data chunk; 0 where libpng fails before one
    png_structp png = nullptr;
    png_infop info = nullptr;
    PictureData data;
    const char* why = "";

    Part part = Part::Head;
    size_t at = 0;  // in the file (Head, Rest) or in the part
    bool restoreChecks = false;  // at the first byte of the chunks after the stored one

    // The stored stream: a zlib header (of the smallest window: stored
    // blocks refer to nothing, and libpng's inflate then copies little of
    // them into a window), blocks of the rows, the adler32.
    Byte chunkHead[8] = {};
    Byte small[8] = {0x08, 0x1D};  // the header or trailer or block header being handed
    size_t smallAt = 0;
    size_t smallLen = 2;
    bool trailerQueued = false;
    uint64_t unblocked = 0;  // row bytes in no block yet
    size_t blockLeft = 0;    // of the block being handed
    PngRows runs[7];  // the rows as libpng reads them (pngPasses)
    size_t run = 0;
    uint32_t rowsLeft = 0;  // of the run
    uint64_t rowsToGo = 0;  // of the picture
    Byte* row = nullptr;    // the row inflated last
    size_t rowLen = 0;
    size_t rowAt = 0;
    uint32_t check = 1;

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() { std::free(row); }

    bool fail(const char* reason) {
        why = reason;
        return false;
    }

    // The rows' layout, from the header chunk libpng has read, and the
    // stored chunk's header.
    bool beginData() {
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        if (!png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr))
            return fail("no header chunk");
        const uint64_t bits = uint64_t(png_get_channels(png, info)) * uint64_t(depth);
        uint64_t rowBytes = 0;
        size_t widest = 0;
        const size_t runCount = pngPasses(width, height, bits, interlace == PNG_INTERLACE_ADAM7, runs);
        for (size_t r = 0; r < runCount; ++r) {
            rowBytes += uint64_t(runs[r].bytes) * runs[r].count;
            rowsToGo += runs[r].count;
            widest = std::max(widest, runs[r].bytes);
        }
        const uint64_t blocks = (rowBytes + kStoredBlock - 1) / kStoredBlock;
        const uint64_t streamBytes = 2 + rowBytes + 5 * blocks + 4;
        if (rowBytes == 0 || streamBytes > kLongestChunk) return fail("a picture too large for one data chunk");
        row = static_cast<Byte*>(std::malloc(widest));
        if (!row) return fail("no memory for a row");
        if (!data.begin(d, n, first, pngInflatedLimit(d + 16))) return fail(data.why());
        unblocked = rowBytes;
        rowsLeft = runs[0].count;
        put32(chunkHead, static_cast<uint32_t>(streamBytes));
        std::memcpy(chunkHead + 4, "IDAT", 4);
        return true;
    }

    // The next row inflated; after the last, the end of the picture data.
    bool nextRow() {
        while (rowsLeft == 0) {
            if (++run == 7 || runs[run].count == 0) return fail("more rows asked for than the picture has");
            rowsLeft = runs[run].count;
        }
        rowLen = runs[run].bytes;
        rowAt = 0;
        if (data.row(row, rowLen) != PictureData::Step::Done) return fail(data.why());
        --rowsLeft;
        if (--rowsToGo > 0) return true;
        check = data.rowsCheck();
        return data.end() == PictureData::Step::Done || fail(data.why());
    }

    // The stored stream's next bytes.
    bool stream(Byte*& out, size_t& want) {
        while (want > 0) {
            if (smallAt < smallLen) {
                const size_t k = std::min(want, smallLen - smallAt);
                std::memcpy(out, small + smallAt, k);
                smallAt += k;
                out += k;
                want -= k;
            } else if (blockLeft > 0) {
                if (rowAt == rowLen && !nextRow()) return false;
                const size_t k = std::min({want, blockLeft, rowLen - rowAt});
                std::memcpy(out, row + rowAt, k);
                rowAt += k;
                blockLeft -= k;
                out += k;
                want -= k;
            } else if (unblocked > 0) {
                const size_t len = static_cast<size_t>(std::min<uint64_t>(unblocked, kStoredBlock));
                unblocked -= len;
                small[0] = unblocked == 0 ? 1 : 0;  // the last block; stored
                small[1] = static_cast<Byte>(len);
                small[2] = static_cast<Byte>(len >> 8);
                small[3] = static_cast<Byte>(~len);
                small[4] = static_cast<Byte>(~len >> 8);
                smallAt = 0;
                smallLen = 5;
                blockLeft = len;
            } else if (!trailerQueued) {
                put32(small, check);
                smallAt = 0;
                smallLen = 4;
                trailerQueued = true;
            } else {
                part = Part::ChunkSum;
                at = 0;
                return true;
            }
        }
        return true;
    }

    // The next want bytes of what libpng reads, into out.
    bool serve(Byte* out, size_t want) {
        while (want > 0) {
            switch (part) {
                case Part::Head:
                case Part::Rest: {
                    if (restoreChecks) {
                        // The file's own chunks again, with their check sums.
                        png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_NO_CHANGE);
                        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_OFF);
                        restoreChecks = false;
                    }
                    const size_t end = part == Part::Head && first != 0 ? first : n;
                    if (at == end) {
                        if (part == Part::Rest || first == 0) return fail("the file ends early");
                        // The stored chunk is passed over by libpng's check sums.
                        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
                        if (!beginData()) return false;
                        part = Part::ChunkHead;
                        at = 0;
                        break;
                    }
                    const size_t k = std::min(want, end - at);
                    std::memcpy(out, d + at, k);
                    at += k;
                    out += k;
                    want -= k;
                    break;
                }
                case Part::ChunkHead: {
                    const size_t k = std::min(want, sizeof chunkHead - at);
                    std::memcpy(out, chunkHead + at, k);
                    at += k;
                    out += k;
                    want -= k;
                    if (at == sizeof chunkHead) part = Part::Stream;
                    break;
                }
                case Part::Stream:
                    if (!stream(out, want)) return false;
                    break;
                case Part::ChunkSum: {
                    const size_t k = std::min<size_t>(want, 4 - at);
                    std::memset(out, 0, k);
                    at += k;
                    out += k;
                    want -= k;
                    if (at < 4) break;
                    part = Part::Rest;
                    at = data.resume();
                    restoreChecks = true;
                    break;
                }
            }
        }
        return true;
    }
};

// Where libpng reaches the first data chunk, walking the chunks as it
// does; 0 where it fails before one (a length out of range, the end chunk,
// the end of the file).
size_t firstDataChunk(const Byte* d, size_t n) {
    for (size_t pos = 8; n - pos >= 8;) {
        if (isData(d + pos)) return pos;
        const uint32_t length = be32(d + pos);
        if (length > kLongestChunk || std::memcmp(d + pos + 4, "IEND", 4) == 0) return 0;
        if (n - pos - 8 < size_t(length) + 4) return 0;
        pos += 12 + size_t(length);
    }
    return 0;
}

void readData(png_structp png, png_bytep out, size_t want) {
    Feed& feed = *static_cast<Feed*>(png_get_io_ptr(png));
    if (!feed.serve(out, want)) png_error(png, feed.why);
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    ZV_LOG_INFO("PNG not decoded: %s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message) { ZV_LOG_INFO("PNG: %s", message); }

// One decode: libpng's structures and what it reads.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    Feed feed;
    int channels = 0;
    bool wide = false;  // 16 bits a sample

    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;
    Decode() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        if (!png) return;
        info = png_create_info_struct(png);
        endInfo = png_create_info_struct(png);
    }
    ~Decode() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    }
};

// libpng's reading up to the first row, with OpenCV's transforms for
// IMREAD_UNCHANGED; false where it fails. Nothing here may need
// destroying: a failure leaves by longjmp.
bool readHeader(Decode& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_read_fn(job.png, &job.feed, readData);
    png_read_info(job.png, job.info);
    const int colour = png_get_color_type(job.png, job.info);
    const int depth = png_get_bit_depth(job.png, job.info);
    const bool transparent = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0 &&
                             (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_PALETTE);
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY:
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
            job.channels = 1;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            png_set_gray_to_rgb(job.png);
            job.channels = 4;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            png_set_palette_to_rgb(job.png);
            job.channels = transparent ? 4 : 3;
            break;
        default:
            job.channels = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparent ? 4 : 3;
            break;
    }
    if (transparent) png_set_tRNS_to_alpha(job.png);
    if (colour != PNG_COLOR_TYPE_GRAY) png_set_bgr(job.png);
    if (depth == 16) png_set_swap(job.png);
    png_set_interlace_handling(job.png);
    // The stored stream's check is not computed again.
    png_set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_update_info(job.png, job.info);
    job.wide = png_get_bit_depth(job.png, job.info) == 16;
    return png_get_channels(job.png, job.info) == job.channels;
}

// The rows into rows, then the chunks after them to the end chunk.
bool readRows(Decode& job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_image(job.png, rows);
    png_read_end(job.png, job.endInfo);
    return true;
}

}  // namespace

cv::Mat decodePng(const unsigned char* data, size_t n) {
    if (!data || n < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return cv::Mat();
    Decode job;
    if (!job.png || !job.info || !job.endInfo) return cv::Mat();
    job.feed.d = data;
    job.feed.n = n;
    job.feed.first = firstDataChunk(data, n);
    job.feed.png = job.png;
    job.feed.info = job.info;
    if (!readHeader(job)) return cv::Mat();
    const int width = static_cast<int>(png_get_image_width(job.png, job.info));
    const int height = static_cast<int>(png_get_image_height(job.png, job.info));
    cv::Mat picture(height, width, CV_MAKETYPE(job.wide ? CV_16U : CV_8U, job.channels));
    if (png_get_rowbytes(job.png, job.info) != picture.step[0]) return cv::Mat();
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = picture.ptr(y);
    if (!readRows(job, rows.data())) return cv::Mat();
    // A stream not inflated to its end is counted as the check counts it.
    if (!job.feed.data.counted()) {
        long long w = 0, h = 0;
        if (declaredPictureSize(data, n, w, h) != DeclaredSize::Known) return cv::Mat();
    }
    return picture;
}

}  // namespace zvimg
