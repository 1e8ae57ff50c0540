#include "PictureMeasure.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "Helper/zv_readfile.h"
#include "JpegMarkers.h"
#include "PictureFile.h"
#include "TiffHeader.h"

namespace zvpic {
namespace {

using Byte = unsigned char;
using zvimg::DeclaredSize;
using zvimg::PictureFormat;

// The first bytes that tell every format (pictureFormat looks as far as
// byte 144): the first read is never shorter.
constexpr size_t kFormatBytes = 256;

std::atomic<unsigned long long> g_reads{0};
std::atomic<unsigned long long> g_bytes{0};

// A file read in pieces for the header readers (HeaderBytes.h): the start
// of the file, then pieces at the offsets asked for, within the limits.
// Once a read is refused or comes back short (the file shrank), the source
// has failed and gives nothing more.
class FileBytes {
public:
    FileBytes(const zvutil::InputFile& in, size_t n, const MeasureLimits& limits)
        : m_in(in), m_n(n), m_limits(limits) {}

    size_t size() const { return m_n; }
    bool failed() const { return m_failed; }
    const std::vector<Byte>& start() const { return m_start; }
    std::vector<Byte> takeStart() { return std::move(m_start); }
    bool startIsWhole() const { return m_start.size() >= m_n; }

    // Reads the first len bytes (len <= size()). A file found shorter than
    // its length is taken as it now is.
    bool readStart(size_t len) {
        const size_t have = m_start.size();
        if (len <= have) return true;
        m_start.resize(len);
        const long long got = m_in.readAt(m_start.data() + have, len - have, static_cast<long long>(have));
        if (got < 0) {
            m_start.resize(have);
            m_failed = true;
            return false;
        }
        countRead(static_cast<unsigned long long>(got));
        m_start.resize(have + static_cast<size_t>(got));
        if (m_start.size() < len) m_n = m_start.size();
        return true;
    }

    const Byte* bytes(size_t at, size_t len) {
        if (at > m_n || len > m_n - at) return nullptr;
        if (len <= m_start.size() && at <= m_start.size() - len) return m_start.data() + at;
        for (auto c = m_pieces.rbegin(); c != m_pieces.rend(); ++c)
            if (at >= c->at && at - c->at <= c->data.size() && len <= c->data.size() - (at - c->at))
                return c->data.data() + (at - c->at);
        const std::vector<Byte>* piece = read(at, len);
        return piece ? piece->data() : nullptr;
    }

    const Byte* run(size_t at, size_t& len) {
        len = 0;
        if (at >= m_n) return nullptr;
        if (at < m_start.size()) {
            len = m_start.size() - at;
            return m_start.data() + at;
        }
        for (auto c = m_pieces.rbegin(); c != m_pieces.rend(); ++c)
            if (at >= c->at && at - c->at < c->data.size()) {
                len = c->data.size() - (at - c->at);
                return c->data.data() + (at - c->at);
            }
        const std::vector<Byte>* piece = read(at, 1);
        if (!piece) return nullptr;
        len = piece->size();
        return piece->data();
    }

private:
    struct Piece {
        size_t at;
        std::vector<Byte> data;
    };

    // A new piece at at of at least len bytes (which lie inside the file).
    const std::vector<Byte>* read(size_t at, size_t len) {
        if (m_failed) return nullptr;
        size_t want = std::min(std::max(len, m_limits.readSize), m_n - at);
        if (m_readBytes + want > m_limits.readBytes) want = len;
        if (m_reads >= m_limits.reads || m_readBytes + want > m_limits.readBytes) {
            m_failed = true;
            return nullptr;
        }
        std::vector<Byte> data(want);
        const long long got = m_in.readAt(data.data(), want, static_cast<long long>(at));
        ++m_reads;
        m_readBytes += want;
        if (got > 0) countRead(static_cast<unsigned long long>(got));
        if (got != static_cast<long long>(want)) {
            m_failed = true;
            return nullptr;
        }
        m_pieces.push_back(Piece{at, std::move(data)});
        return &m_pieces.back().data;
    }

    const zvutil::InputFile& m_in;
    size_t m_n;
    const MeasureLimits& m_limits;
    std::vector<Byte> m_start;
    std::deque<Piece> m_pieces;  // a deque keeps its elements in place as it grows
    size_t m_reads = 0;
    size_t m_readBytes = 0;
    bool m_failed = false;
};

// Formats whose header may run on past the first read.
bool runsOn(PictureFormat f) {
    switch (f) {
        case PictureFormat::Gif:
        case PictureFormat::Pnm:
        case PictureFormat::Pam:
        case PictureFormat::Pfm:
        case PictureFormat::Jpeg2000:
        case PictureFormat::Radiance:
        case PictureFormat::OpenExr:
            return true;
        default:
            return false;
    }
}

// A format read from the start of the file: the header reader on the
// start, which grows where the header runs on. Its size and refusals on
// the start hold for the whole file (PictureHeader.h), but for those of an
// OpenEXR header it cuts short and a Radiance size it may cut.
DeclaredSize fromTheStart(FileBytes& src, PictureFormat format, const MeasureLimits& limits, long long& w,
                          long long& h, bool& withinBounds, zvimg::PngDataBound pngData) {
    for (;;) {
        const std::vector<Byte>& start = src.start();
        const DeclaredSize r = zvimg::declaredPictureSize(start.data(), start.size(), w, h, nullptr, pngData);
        if (src.startIsWhole()) return r;
        bool holds = r == DeclaredSize::Known || (r == DeclaredSize::Refused && format != PictureFormat::OpenExr);
        if (r == DeclaredSize::Known && format == PictureFormat::Radiance) {
            // The last number of its header must have ended before the last
            // byte read: the same size without that byte.
            long long w1 = 0, h1 = 0;
            holds = zvimg::declaredPictureSize(start.data(), start.size() - 1, w1, h1) == r && w1 == w && h1 == h;
        }
        if (holds) return r;
        if (!runsOn(format)) return DeclaredSize::Incomplete;  // its header lies at the start
        if (start.size() >= limits.longPrefix) {
            withinBounds = false;
            return DeclaredSize::Incomplete;
        }
        if (!src.readStart(std::min({src.size(), limits.longPrefix, start.size() * 4}))) return DeclaredSize::Incomplete;
    }
}

double pixelsOf(long long w, long long h) { return double(w) * double(h); }

// The pages of a TIFF file after its first: bytes their pixels may take,
// added to sum until sum reaches enough.
template <typename Bytes>
double tiffFurtherPages(Bytes& src, double sum, double enough, const MeasureLimits& limits) {
    zvimg::TiffLayout layout;
    uint64_t at = 0;
    zvimg::TiffDirectory dir;
    if (!zvimg::tiffHeader(src, layout, at) || !zvimg::tiffDirectory(src, layout, at, dir)) return sum;
    std::vector<uint64_t> seen{at};
    const double perPixel = bytesPerPixelAtMost(PictureFormat::Tiff);
    for (size_t pages = 1; pages < limits.tiffPages && sum < enough; ++pages) {
        uint64_t next = 0;
        if (!zvimg::tiffNextDirectory(src, layout, dir, next) || next == 0) break;
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;  // a loop
        seen.push_back(next);
        if (!zvimg::tiffDirectory(src, layout, next, dir)) break;
        long long side[2] = {-1, -1};  // width, height
        for (uint64_t i = 0; i < dir.count; ++i) {
            const Byte* e = dir.entries + i * layout.entrySize();
            const uint64_t tag = layout.get(e, 2);
            if (tag != 256 && tag != 257) continue;
            long long& v = side[tag - 256];
            if (v < 0 && zvimg::tiffValue(src, layout, e, v) != DeclaredSize::Known) v = 0;
        }
        if (side[0] > 0 && side[1] > 0) sum += pixelsOf(side[0], side[1]) * perPixel;
    }
    return sum;
}

// usableFileBytes over any source; fileBytes: the file's length (a TIFF's
// chain is walked only while its pages so far do not cover it).
template <typename Bytes>
long long usableOf(Bytes& src, PictureFormat format, long long w, long long h, double fileBytes,
                   const MeasureLimits& limits) {
    double pixels = pixelsOf(w, h);
    if (format == PictureFormat::Jpeg) pixels = pixelsOf(w + 31, h + 31);  // whole blocks of the largest sampling
    double usable = double(kAllowanceBytes) + pixels * bytesPerPixelAtMost(format);
    if (format == PictureFormat::Png) usable += double(zvimg::kMaxPngSideDataBytes);
    if (format == PictureFormat::Tiff && usable < fileBytes) usable = tiffFurtherPages(src, usable, fileBytes, limits);
    return static_cast<long long>(std::min(usable, double(kMaxPictureFileBytes)));
}

}  // namespace

double bytesPerPixelAtMost(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg: return 32;
        case PictureFormat::Png: return 16;
        case PictureFormat::Gif: return 2 * kFramesAtMost;
        case PictureFormat::Bmp: return 16;
        case PictureFormat::Tiff: return 64;
        case PictureFormat::WebP: return 8 * kFramesAtMost;
        case PictureFormat::Pnm: return 40;
        case PictureFormat::Pam: return 16;
        case PictureFormat::Pfm: return 16;
        case PictureFormat::SunRaster: return 16;
        case PictureFormat::Jpeg2000: return 32;
        case PictureFormat::Radiance: return 8;
        case PictureFormat::OpenExr: return 32;
        default: return 0;
    }
}

long long usableFileBytes(PictureFormat format, long long width, long long height, const unsigned char* data, size_t n,
                          const MeasureLimits& limits) {
    zvimg::BufferBytes src(data, data ? n : 0);
    return usableOf(src, format, width, height, double(n), limits);
}

HeaderMeasure measureHeader(const zvutil::InputFile& in, const MeasureLimits& limits, zvimg::PngDataBound pngData) {
    HeaderMeasure m;
    struct stat st;
    if (!in.isOpen() || fstat(in.fd(), &st) != 0 || st.st_size <= 0) return m;
    FileBytes src(in, static_cast<size_t>(st.st_size), limits);
    if (!src.readStart(std::min(src.size(), std::max(limits.prefix, kFormatBytes))) || src.start().empty()) return m;
    m.fileBytes = static_cast<long long>(src.size());
    long long w = 0, h = 0;
    const std::vector<Byte>& start = src.start();
    if (src.startIsWhole()) {
        m.declared = zvimg::declaredPictureSize(start.data(), start.size(), w, h, &m.format, pngData);
    } else {
        m.format = zvimg::pictureFormat(start.data(), start.size());
        switch (m.format) {
            case PictureFormat::None:
                m.declared = DeclaredSize::Unknown;
                break;
            case PictureFormat::Jpeg: {
                zvimg::JpegSegment frame{};
                m.declared = zvimg::jpegFrameSize(src, w, h, frame);
                break;
            }
            case PictureFormat::Tiff:
                m.declared = zvimg::tiffFirstPicture(src, w, h);
                break;
            default:
                m.declared = fromTheStart(src, m.format, limits, w, h, m.withinBounds, pngData);
                break;
        }
        if (src.failed()) {
            m.declared = DeclaredSize::Incomplete;
            m.withinBounds = false;
        }
    }
    if (m.declared == DeclaredSize::Known) {
        m.width = w;
        m.height = h;
        m.usableBytes = usableOf(src, m.format, w, h, double(m.fileBytes), limits);
    }
    if (src.startIsWhole()) m.whole = src.takeStart();
    return m;
}

ReadTally readTally() {
    ReadTally t;
    t.reads = g_reads.load(std::memory_order_relaxed);
    t.bytes = g_bytes.load(std::memory_order_relaxed);
    return t;
}

void countRead(unsigned long long bytes) {
    g_reads.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace zvpic
