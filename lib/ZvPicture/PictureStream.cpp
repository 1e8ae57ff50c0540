#include "PictureStream.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "HeaderBytes.h"
#include "PictureFrame.h"
#include "PictureMeasure.h"

namespace zvpic {

namespace {

using Byte = unsigned char;
using Bytes = std::vector<Byte>;

std::atomic<seam::StreamChecked> g_streamChecked{nullptr};

// SipHash-2-4 under a key drawn once per process.
struct DigestKey {
    uint64_t k0 = 0, k1 = 0;
    DigestKey() {
        uint64_t k[2] = {0, 0};
        size_t got = 0;
        while (got < sizeof k) {
            const ssize_t n = getrandom(reinterpret_cast<char*>(k) + got, sizeof k - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        k0 = k[0];
        k1 = k[1];
    }
};

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// The window walked over while the file is checked: the bytes of the file
// read in order, a window at a time, each window digested as it is let go.
// Only reads forward (as the framing walks go); the bytes before the
// window held are gone.
class WindowWalk {
public:
    WindowWalk(const zvutil::InputFile& in, size_t n, uint64_t budget) : m_in(in), m_n(n), m_budget(budget) {}

    size_t size() const { return m_n; }
    bool failed() const { return m_failed; }
    uint64_t bytesRead() const { return m_read; }

    const Byte* bytes(size_t at, size_t len) {
        if (at > m_n || len > m_n - at) return nullptr;
        if (at < m_base || len > PictureStream::kWindow) {
            m_failed = true;  // a walk back, or more at once than a window
            return nullptr;
        }
        if (!reach(at, at + len)) return nullptr;
        return m_buf.data() + (at - m_base);
    }
    const Byte* run(size_t at, size_t& len) {
        len = 0;
        const Byte* p = at < m_n ? bytes(at, 1) : nullptr;
        if (!p) return nullptr;
        len = m_base + m_buf.size() - at;
        return p;
    }

    // Digests every window up to end, the last one ending there; the first
    // window goes to first. False where the walk went past end or failed.
    bool finish(size_t end, Bytes& first, std::vector<uint64_t>& digests) {
        if (m_failed || end < m_base || end > m_n || (end > 0 && !reach(end - 1, end))) return false;
        if (m_base == 0) first.assign(m_buf.begin(), m_buf.begin() + std::min(end, PictureStream::kWindow));
        for (size_t at = m_base; at < end; at += PictureStream::kWindow) {
            const size_t len = std::min(PictureStream::kWindow, end - at);
            m_digests.push_back(windowDigest(m_buf.data() + (at - m_base), len));
        }
        if (first.empty() && !m_first.empty()) first = m_first;
        first.resize(std::min(first.size(), end));
        digests = std::move(m_digests);
        return true;
    }

private:
    // The bytes [at, end) held, the windows before at's let go: also those
    // read on the way to at, each as soon as it is whole, so that a walk
    // that leaps ahead (to the file's end, over a chunk cut short) holds a
    // window or two, never what it leaps over.
    bool reach(size_t at, size_t end) {
        const size_t w = PictureStream::kWindow;
        for (;;) {
            while (at >= m_base + w && m_buf.size() >= w) {
                m_digests.push_back(windowDigest(m_buf.data(), w));
                if (m_base == 0) m_first.assign(m_buf.begin(), m_buf.begin() + w);
                m_buf.erase(m_buf.begin(), m_buf.begin() + w);
                m_base += w;
            }
            if (m_base + m_buf.size() >= end) return true;
            const size_t from = m_base + m_buf.size();
            size_t len = std::min(w - from % w, m_n - from);
            // Read ahead no further than the budget lets it.
            const size_t need = std::min(len, end - from);
            const uint64_t left = m_budget > m_read ? m_budget - m_read : 0;
            if (need > left) {
                m_failed = true;
                return false;
            }
            len = std::min<size_t>(len, std::max<uint64_t>(need, left));
            const size_t had = m_buf.size();
            m_buf.resize(had + len);
            const long long got = m_in.readAt(m_buf.data() + had, len, static_cast<long long>(from));
            if (got < 0) {
                m_failed = true;
                return false;
            }
            countRead(static_cast<unsigned long long>(got));
            m_read += static_cast<uint64_t>(got);
            m_buf.resize(had + static_cast<size_t>(got));
            if (static_cast<size_t>(got) < len) {
                m_n = from + static_cast<size_t>(got);  // the file is shorter now
                return m_base + m_buf.size() >= end;
            }
        }
    }

    const zvutil::InputFile& m_in;
    size_t m_n;
    uint64_t m_budget;
    uint64_t m_read = 0;
    bool m_failed = false;
    size_t m_base = 0;
    Bytes m_buf;
    Bytes m_first;
    std::vector<uint64_t> m_digests;
};

// The bytes [at, at + len) of src appended to out, a run at a time.
bool append(WindowWalk& src, size_t at, size_t len, Bytes& out) {
    while (len > 0) {
        size_t have = 0;
        const Byte* p = src.run(at, have);
        if (!p) return false;
        have = std::min(have, len);
        out.insert(out.end(), p, p + have);
        at += have;
        len -= have;
    }
    return true;
}

void putBe32(Bytes& out, uint32_t v) {
    const Byte b[4] = {Byte(v >> 24), Byte(v >> 16), Byte(v >> 8), Byte(v)};
    out.insert(out.end(), b, b + 4);
}

// The bytes the whole check reads, laid out as a file of the format that
// the check reads as it reads the file, kept as the framing's walk
// (PictureFrame.h) passes them; what a visitor of each format finds
// refused, and a GIF's frames.
struct Kept {
    Bytes checked;
    bool refused = false;
    size_t frames = 0;
};

// JPEG: the segments are kept (with their markers); the data between them,
// fill bytes and the markers without a length are not (the check's walk
// passes over them).
struct JpegKeep : frame::NoVisit, Kept {
    JpegKeep() { checked = {0xFF, 0xD8}; }
    void jpegSegment(WindowWalk& src, Byte marker, size_t at, size_t len) {
        checked.push_back(0xFF);
        checked.push_back(marker);
        append(src, at, len, checked);
    }
};

// PNG: chunks are kept whole, but for the data of a large one that the
// decoders pass over (not picture data, not side data they keep): that
// one is kept as an empty chunk whose check sum matches where the file's
// does.
struct PngKeep : frame::NoVisit, Kept {
    static constexpr size_t kSmall = size_t(64) << 10;

    explicit PngKeep(WindowWalk& src) { append(src, 0, std::min<size_t>(src.size(), 8), checked); }
    void pngRest(WindowWalk& src, size_t at) { append(src, at, src.size() > at ? src.size() - at : 0, checked); }
    bool pngChunk(WindowWalk& src, size_t pos, const Byte* head, Chunk how) {
        checked.insert(checked.end(), head, head + 8);
        if (how == Chunk::Refused) return false;
        const uint32_t length = zvimg::be32(head);
        const Byte* type = head + 4;
        const bool kept = std::memcmp(type, "IDAT", 4) == 0 || zvimg::pngChunkKept(type) || length <= kSmall;
        // A side chunk the decoders keep, longer than they take: refused
        // by the check whatever its data.
        if (zvimg::pngChunkKept(type) && std::memcmp(type, "iCCP", 4) != 0 && length > zvimg::kMaxPngSideDataBytes) {
            refused = true;
            return false;
        }
        const size_t n = src.size();
        if (how == Chunk::CutShort) {
            if (kept) append(src, pos + 8, n - pos - 8, checked);
            return false;
        }
        if (kept) return append(src, pos + 8, size_t(length) + 4, checked);
        uLong sum = crc32(crc32(0, nullptr, 0), type, 4);
        for (size_t at = pos + 8, left = length; left > 0;) {
            size_t have = 0;
            const Byte* p = src.run(at, have);
            if (!p) return false;
            have = std::min(have, left);
            sum = crc32(sum, p, static_cast<uInt>(have));
            at += have;
            left -= have;
        }
        const Byte* stored = src.bytes(pos + 8 + length, 4);
        if (!stored) return false;
        const uLong empty = crc32(crc32(0, nullptr, 0), type, 4);
        const uint32_t given = zvimg::be32(stored);
        checked.resize(checked.size() - 8);
        putBe32(checked, 0);
        checked.insert(checked.end(), type, type + 4);
        putBe32(checked, static_cast<uint32_t>(sum == given ? empty : empty ^ 1));
        return true;
    }
};

// GIF: kept up to the end of the first frame (the check reads no
// further), then a trailer. Counts the frames.
struct GifKeep : frame::NoVisit, Kept {
    bool past = false;  // the first frame's data
    void gifBytes(WindowWalk& src, size_t at, size_t len) {
        if (!past) append(src, at, len, checked);
    }
    void gifFrame() { ++frames; }
    void gifFrameDone() { past = true; }
};

}  // namespace

uint64_t windowDigest(const unsigned char* data, size_t n) {
    static const DigestKey key;
    uint64_t v0 = 0x736f6d6570736575ull ^ key.k0, v1 = 0x646f72616e646f6dull ^ key.k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ key.k0, v3 = 0x7465646279746573ull ^ key.k1;
    const size_t whole = n / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        std::memcpy(&m, data + i, 8);
        v3 ^= m;
        sipRound(v0, v1, v2, v3);
        sipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    uint64_t last = uint64_t(n & 0xFF) << 56;
    for (size_t i = whole; i < n; ++i) last |= uint64_t(data[i]) << (8 * (i - whole));
    v3 ^= last;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) sipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

void seam::setStreamChecked(StreamChecked hook) { g_streamChecked.store(hook); }

void PictureStream::clear() {
    m_in.close();
    m_bytes.clear();
    m_streamed = false;
    m_end = 0;
    m_frames = 0;
    m_budget = 0;
    m_first.clear();
    m_digests.clear();
}

PictureCheck PictureStream::open(const char* path) {
    clear();
    if (!m_in.open(path)) return PictureCheck();
    return check(zvimg::PngDataBound::Counted);
}

PictureCheck PictureStream::openFrom(int fd) {
    clear();
    const int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0) return PictureCheck();
    if (!m_in.adopt(copy)) {
        ::close(copy);
        return PictureCheck();
    }
    return check(zvimg::PngDataBound::Counted);
}

PictureCheck PictureStream::check(zvimg::PngDataBound pngData) {
    const HeaderMeasure m = measureHeader(m_in, MeasureLimits(), pngData);
    const PictureCheck header = headerCheck(m);
    const bool stream = m.format == zvimg::PictureFormat::Jpeg || m.format == zvimg::PictureFormat::Png ||
                        m.format == zvimg::PictureFormat::Gif;
    if (header.verdict != Verdict::Measured || !stream) {
        PictureCheck c = readMeasured(m_in, m, m_bytes, pngData);
        m_in.close();
        return c;
    }
    beforeWholeRead(m_in.fd());
    PictureCheck refused;
    refused.format = m.format;
    refused.headerRead = true;
    WindowWalk src(m_in, static_cast<size_t>(m.fileBytes), static_cast<uint64_t>(m.usableBytes));
    FrameEnd end;
    Kept w;
    if (m.format == zvimg::PictureFormat::Jpeg) {
        JpegKeep k;
        end.end = frame::jpegEnd(src, k);
        w = std::move(k);
    } else if (m.format == zvimg::PictureFormat::Png) {
        PngKeep k(src);
        end.end = frame::pngEnd(src, k);
        w = std::move(k);
    } else {
        GifKeep k;
        end = frame::gifEnd(src, double(m.width) * double(m.height), k);
        k.checked.push_back(0x3B);
        w = std::move(k);
    }
    if (end.refused || w.refused || src.failed() || end.end == 0 || !src.finish(end.end, m_first, m_digests)) {
        clear();
        return refused;
    }
    // Checked as the format the file's header gave: the bytes kept lie
    // elsewhere than in the file (a mark the file does not hold at byte 128,
    // say, would read as another format).
    PictureCheck c = checkPictureOf(m.format, w.checked.data(), w.checked.size(), pngData);
    c.headerRead = true;
    // The header was read again with the rest: the file changed in between
    // where it now gives another picture.
    if (c.verdict != Verdict::Measured || c.format != m.format || c.width != m.width || c.height != m.height) {
        clear();
        return c.verdict == Verdict::Refused ? c : refused;
    }
    m_streamed = true;
    m_end = end.end;
    m_frames = w.frames;
    m_budget = static_cast<uint64_t>(m.usableBytes);
    if (seam::StreamChecked hook = g_streamChecked.load()) hook(m_in.fd());
    return c;
}

long long PictureStream::read(Cursor& c, size_t at, unsigned char* out, size_t len) const {
    if (!m_streamed || c.failed) return -1;
    if (at >= m_end || len == 0) return 0;
    len = std::min(len, m_end - at);
    const size_t index = at / kWindow;
    if (index == 0) {
        std::memcpy(out, m_first.data() + at, std::min(len, m_first.size() - at));
        return static_cast<long long>(std::min(len, m_first.size() - at));
    }
    if (c.index != index) {
        const size_t from = index * kWindow;
        const size_t want = std::min(kWindow, m_end - from);
        if (c.bytesRead + want > m_budget || index >= m_digests.size()) {
            c.failed = true;
            return -1;
        }
        c.window.resize(want);
        const long long got = m_in.readAt(c.window.data(), want, static_cast<long long>(from));
        if (got > 0) countRead(static_cast<unsigned long long>(got));
        c.bytesRead += got > 0 ? static_cast<uint64_t>(got) : 0;
        if (got != static_cast<long long>(want) || windowDigest(c.window.data(), want) != m_digests[index]) {
            c.failed = true;
            c.index = SIZE_MAX;
            return -1;
        }
        c.index = index;
    }
    const size_t off = at - index * kWindow;
    const size_t give = std::min(len, c.window.size() - off);
    std::memcpy(out, c.window.data() + off, give);
    return static_cast<long long>(give);
}

}  // namespace zvpic
