#include "PictureCopy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "Helper/zv_hugepages.h"
#include "Helper/zv_readfile.h"
#include "PictureMeasure.h"

namespace zvpic {

namespace {

constexpr size_t kPiece = size_t(4) << 10;       // the least read at an offset
constexpr size_t kFirstRun = size_t(64) << 10;   // a sequential read's first run
constexpr size_t kLongestRun = size_t(1) << 20;  // and its longest

// Anonymous memory of len bytes, its pages made on first write (a page
// only read is the shared page of zeros).
void* anonymous(size_t len) {
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Memory filled from its start on is asked for in huge pages where the
// system gives them: a copy of megabytes then costs a few page faults, not
// thousands. Memory filled in pieces is not, as a piece would take a whole
// huge page.
void preferHugePages(void* p, size_t len, CopySource::Mode mode) {
    madvise(p, len, mode == CopySource::Mode::Sequential ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

}  // namespace

PictureBytes& PictureBytes::operator=(PictureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        m_data = other.m_data;
        m_size = other.m_size;
        m_mapped = other.m_mapped;
        m_spans = std::move(other.m_spans);
        m_fd = other.m_fd;
        other.m_fd = -1;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_mapped = 0;
        other.m_spans.clear();
    }
    return *this;
}

void PictureBytes::clear() {
    if (m_data) munmap(const_cast<unsigned char*>(m_data), m_mapped);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
    m_spans.clear();
}

void PictureBytes::adopt(const unsigned char* data, size_t n, size_t mapped, Spans spans) {
    clear();
    m_data = data;
    m_size = data ? n : 0;
    m_mapped = data ? mapped : 0;
    if (data) m_spans = std::move(spans);
}

int PictureBytes::memoryFile() {
    if (m_fd >= 0 || !m_data) return m_fd;
    const int fd = memfd_create("zv-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(m_size)) != 0) {
        ::close(fd);
        return -1;
    }
    // Pieces of 2 MiB by address, so that a huge page of the copy is let
    // go whole; a piece is mapped from the file once all the bytes read in
    // it are there (the rest are holes on both sides).
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_data);
    const uintptr_t piece = uintptr_t(2) << 20;
    auto put = [&](size_t from, size_t to) {
        for (auto s = std::lower_bound(m_spans.begin(), m_spans.end(), std::make_pair(from, size_t(0)),
                                       [](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
                                           return a.second <= b.first;
                                       });
             s != m_spans.end() && s->first < to; ++s) {
            for (size_t at = std::max(from, s->first), end = std::min(to, s->second); at < end;) {
                const ssize_t n = ::pwrite(fd, m_data + at, end - at, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                at += static_cast<size_t>(n);
            }
        }
        return true;
    };
    size_t done = 0;  // the copy is in the file up to here
    for (const auto& span : m_spans) {
        size_t at = std::max(done, span.first);
        at -= (base + at) % static_cast<size_t>(sysconf(_SC_PAGESIZE));
        while (at < span.second) {
            const size_t to = std::min(m_mapped, static_cast<size_t>((base + at) / piece * piece + piece - base));
            void* p = nullptr;
            if (!put(at, to) ||
                (p = mmap(const_cast<unsigned char*>(m_data) + at, to - at, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd,
                          static_cast<off_t>(at))) == MAP_FAILED) {
                // What is mapped from the file reads as the copy did: the
                // copy stays whole, part of it in the file.
                ::close(fd);
                return -1;
            }
            at = done = to;
        }
    }
    // Sealed against change; a system that refuses the write seal while
    // the copy is mapped still gets the others.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        ::close(fd);
        return -1;
    }
    m_fd = fd;
    return m_fd;
}

bool PictureBytes::assign(const unsigned char* data, size_t n) {
    clear();
    if (!data || n == 0) return true;
    void* p = anonymous(n);
    if (!p) return false;
    std::memcpy(p, data, n);
    if (mprotect(p, n, PROT_READ) != 0) {
        munmap(p, n);
        return false;
    }
    adopt(static_cast<const unsigned char*>(p), n, n, Spans{{0, n}});
    return true;
}

CopySource::CopySource(const zvutil::InputFile& in, Mode mode) : m_in(in), m_mode(mode), m_run(kFirstRun) {
    struct stat st;
    if (!in.isOpen() || fstat(in.fd(), &st) != 0 || st.st_size <= 0) {
        m_failed = true;
        return;
    }
    m_n = static_cast<size_t>(st.st_size);
    // Mapped as far as the bytes read go, the mapping grown with them.
    if (!map(std::min(m_n, kLongestRun))) m_failed = true;
}

bool CopySource::map(size_t len) {
    if (len <= m_mapped && m_map) return true;
    len = std::min(m_n, std::max(len, 2 * m_mapped));
    void* p = m_map ? mremap(m_map, m_mapped, len, MREMAP_MAYMOVE) : anonymous(len);
    if (!p || p == MAP_FAILED) return false;
    preferHugePages(p, len, m_mode);
    m_map = static_cast<unsigned char*>(p);
    m_mapped = len;
    return true;
}

void CopySource::setMode(Mode mode) {
    m_mode = mode;
    if (m_map) preferHugePages(m_map, m_mapped, m_mode);
}

CopySource::~CopySource() {
    if (m_map) munmap(m_map, m_mapped);
}

size_t CopySource::readTo(size_t at) const {
    auto s = m_spans.upper_bound(at);
    if (s == m_spans.begin()) return at;
    --s;
    return at < s->second ? s->second : at;
}

bool CopySource::covered(size_t at, size_t len) const {
    if (len == 0) return at <= m_n;
    return len <= m_n && at <= m_n - len && readTo(at) >= at + len;
}

void CopySource::fill(size_t from, size_t need, size_t want) {
    if (m_failed || m_frozen || !m_map || need > m_n) return;
    want = std::min(std::max(want, need), m_n);
    size_t at = from;
    while (at < want) {
        // The next gap at or after at.
        auto next = m_spans.upper_bound(at);
        if (next != m_spans.begin()) {
            auto prev = std::prev(next);
            if (at < prev->second) {
                at = prev->second;
                continue;
            }
        }
        const size_t gapEnd = std::min(want, next == m_spans.end() ? m_n : next->first);
        if (gapEnd <= at) break;
        // What must be read of this gap, and what may.
        size_t len = gapEnd - at;
        const uint64_t left = m_budget > m_read ? m_budget - m_read : 0;
        if (len > left) {
            const size_t needed = need > at ? std::min(need, gapEnd) - at : 0;
            if (needed > left) {
                m_failed = true;
                return;
            }
            len = std::max(needed, static_cast<size_t>(left));
            if (len == 0) break;
        }
        if (!map(at + len)) {
            m_failed = true;
            return;
        }
        // A long read in pieces gets huge pages for the whole ones inside it.
        if (m_mode == Mode::Pieces) zv::preferHugePagesInside(m_map + at, len);
        const long long got = m_in.readAt(m_map + at, len, static_cast<long long>(at));
        if (got < 0) {
            m_failed = true;
            return;
        }
        countRead(static_cast<unsigned long long>(got));
        m_read += static_cast<uint64_t>(got);
        const size_t end = at + static_cast<size_t>(got);
        // Joins the new span with any it touches.
        size_t start = at, stop = end;
        auto after = m_spans.lower_bound(start);
        if (after != m_spans.begin()) {
            auto before = std::prev(after);
            if (before->second >= start) {
                start = before->first;
                stop = std::max(stop, before->second);
                after = m_spans.erase(before);
            }
        }
        while (after != m_spans.end() && after->first <= stop) {
            stop = std::max(stop, after->second);
            after = m_spans.erase(after);
        }
        if (stop > start) m_spans[start] = stop;
        if (start == 0) m_start = stop;
        if (static_cast<size_t>(got) < len) {
            m_n = end;  // the file is shorter now: it ends here
            m_start = std::min(m_start, m_n);
            return;
        }
        at = end;
    }
}

void CopySource::readFor(size_t at, size_t len) {
    if (m_mode == Mode::Sequential) {
        const size_t have = readTo(0);
        fill(have, at + len, std::max(at + len, have + m_run));
        m_run = std::min(m_run * 2, kLongestRun);
    } else {
        fill(at, at + len, at + std::max(len, kPiece));
    }
}

const unsigned char* CopySource::bytes(size_t at, size_t len) {
    if (at > m_n || len > m_n - at) return nullptr;
    if (len <= m_start && at <= m_start - len) return m_map + at;
    if (!covered(at, len)) {
        readFor(at, len);
        if (!covered(at, len)) return nullptr;
    }
    return m_map + at;
}

const unsigned char* CopySource::run(size_t at, size_t& len) {
    len = 0;
    if (at >= m_n) return nullptr;
    if (at < m_start) {
        len = m_start - at;
        return m_map + at;
    }
    if (readTo(at) <= at) readFor(at, 1);
    const size_t end = readTo(at);
    if (end <= at) return nullptr;
    len = end - at;
    return m_map + at;
}

unsigned char* CopySource::writable(size_t at, size_t len) { return covered(at, len) ? m_map + at : nullptr; }

bool CopySource::finish(size_t length, PictureBytes& out) {
    out.clear();
    m_frozen = true;
    // Holes up to the end: a copy as long as the file costs only what was read.
    if (!m_map || length > m_n || !map(length)) return false;
    // The pages past the end let go, the rest made read only.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t kept = std::min(m_mapped, std::max(page, (length + page - 1) / page * page));
    if (kept < m_mapped) munmap(m_map + kept, m_mapped - kept);
    m_mapped = kept;
    if (mprotect(m_map, m_mapped, PROT_READ) != 0) return false;
    PictureBytes::Spans spans;
    for (const auto& s : m_spans)
        if (s.first < length) spans.emplace_back(s.first, std::min(s.second, length));
    out.adopt(m_map, length, m_mapped, std::move(spans));
    m_map = nullptr;
    m_mapped = 0;
    return true;
}

}  // namespace zvpic
