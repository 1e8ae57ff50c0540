#include "PictureCopy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "Helper/zv_readfile.h"
#include "PictureMeasure.h"

namespace zvpic {

namespace {

constexpr size_t kPiece = size_t(4) << 10;          // the least read at an offset
constexpr size_t kFirstRun = size_t(64) << 10;      // a sequential read's first run
constexpr size_t kLongestRun = size_t(1) << 20;     // and its longest
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

int newMemoryFile() { return memfd_create("zv-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

// Seals the memory file fd of n bytes and maps it read only; nullptr (with
// n 0 an empty, valid mapping is not made) where that fails.
const unsigned char* sealAndMap(int fd, size_t n, bool& ok) {
    ok = fcntl(fd, F_ADD_SEALS, kSeals) == 0;
    if (!ok || n == 0) return nullptr;
    void* p = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
    ok = p != MAP_FAILED;
    return ok ? static_cast<const unsigned char*>(p) : nullptr;
}

}  // namespace

PictureBytes& PictureBytes::operator=(PictureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        m_fd = other.m_fd;
        m_data = other.m_data;
        m_size = other.m_size;
        m_mapped = other.m_mapped;
        other.m_fd = -1;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_mapped = 0;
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
}

void PictureBytes::adopt(int fd, const unsigned char* data, size_t n, size_t mapped) {
    clear();
    m_fd = fd;
    m_data = data;
    m_size = data ? n : 0;
    m_mapped = data ? mapped : 0;
}

bool PictureBytes::assign(const unsigned char* data, size_t n) {
    clear();
    if (!data || n == 0) return true;
    int fd = newMemoryFile();
    size_t done = 0;
    while (fd >= 0 && done < n) {
        const ssize_t put = ::write(fd, data + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    bool ok = false;
    const unsigned char* map = fd >= 0 ? sealAndMap(fd, n, ok) : nullptr;
    if (ok) {
        adopt(fd, map, n, n);
        return true;
    }
    if (fd >= 0) ::close(fd);
    // Where no memory file can be written (a limit on the size of files),
    // anonymous memory.
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    std::memcpy(p, data, n);
    if (mprotect(p, n, PROT_READ) != 0) {
        munmap(p, n);
        return false;
    }
    adopt(-1, static_cast<const unsigned char*>(p), n, n);
    return true;
}

CopySource::CopySource(const zvutil::InputFile& in, Mode mode) : m_in(in), m_mode(mode), m_run(kFirstRun) {
    struct stat st;
    if (!in.isOpen() || fstat(in.fd(), &st) != 0 || st.st_size <= 0) {
        m_failed = true;
        return;
    }
    m_truncated = static_cast<unsigned long long>(st.st_size) > kMaxPictureFileBytes;
    m_n = m_truncated ? kMaxPictureFileBytes : static_cast<size_t>(st.st_size);
    // A memory file as long as the file; where one cannot be made so long
    // (a limit on the size of files written), anonymous memory.
    m_fd = newMemoryFile();
    if (m_fd >= 0 && ftruncate(m_fd, static_cast<off_t>(m_n)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Mapped as far as the bytes read go, the mapping grown with them.
    if (!map(std::min(m_n, kLongestRun))) m_failed = true;
}

bool CopySource::map(size_t len) {
    if (len <= m_mapped && m_map) return true;
    len = std::min(m_n, std::max(len, 2 * m_mapped));
    void* p = m_map ? mremap(m_map, m_mapped, len, MREMAP_MAYMOVE)
          : m_fd >= 0 ? mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0)
                      : mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    m_map = static_cast<unsigned char*>(p);
    m_mapped = len;
    return true;
}

CopySource::~CopySource() {
    if (m_map) munmap(m_map, m_mapped);
    if (m_fd >= 0) ::close(m_fd);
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

bool CopySource::fill(size_t from, size_t need, size_t want) {
    if (m_failed || m_frozen || !m_map) return false;
    want = std::min(std::max(want, need), m_n);
    if (need > m_n) return false;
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
                m_overBudget = true;
                m_failed = true;
                return false;
            }
            len = std::max(needed, static_cast<size_t>(left));
            if (len == 0) break;
        }
        if (!map(at + len)) {
            m_failed = true;
            return false;
        }
        const long long got = m_in.readAt(m_map + at, len, static_cast<long long>(at));
        if (got < 0) {
            m_failed = true;
            return false;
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
            return need <= m_n;
        }
        at = end;
    }
    return readTo(from) >= need || need <= from;
}

const unsigned char* CopySource::bytes(size_t at, size_t len) {
    if (at > m_n || len > m_n - at) return nullptr;
    if (len <= m_start && at <= m_start - len) return m_map + at;
    if (!covered(at, len)) {
        if (m_mode == Mode::Sequential) {
            const size_t have = readTo(0);
            fill(have, at + len, std::max(at + len, have + m_run));
            m_run = std::min(m_run * 2, kLongestRun);
        } else {
            fill(at, at + len, at + std::max(len, kPiece));
        }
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
    if (readTo(at) <= at) {
        if (m_mode == Mode::Sequential) {
            const size_t have = readTo(0);
            fill(have, at + 1, std::max(at + 1, have + m_run));
            m_run = std::min(m_run * 2, kLongestRun);
        } else {
            fill(at, at + 1, at + kPiece);
        }
    }
    const size_t end = readTo(at);
    if (end <= at) return nullptr;
    len = end - at;
    return m_map + at;
}

unsigned char* CopySource::writable(size_t at, size_t len) { return covered(at, len) ? m_map + at : nullptr; }

bool CopySource::finish(size_t length, PictureBytes& out) {
    out.clear();
    if (!m_map || length > m_n) return false;
    if (m_fd < 0) {  // anonymous memory: the bytes past the end let go, the rest made read only
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t kept = std::max(page, (length + page - 1) / page * page);
        if (kept < m_mapped) munmap(m_map + kept, m_mapped - kept);
        m_mapped = std::min(kept, m_mapped);
        m_frozen = true;
        if (mprotect(m_map, m_mapped, PROT_READ) != 0) return false;
        out.adopt(-1, m_map, length, m_mapped);
        m_map = nullptr;
        m_mapped = 0;
        return true;
    }
    munmap(m_map, m_mapped);
    m_map = nullptr;
    m_mapped = 0;
    m_frozen = true;
    if (ftruncate(m_fd, static_cast<off_t>(length)) != 0) return false;
    bool ok = false;
    const unsigned char* map = sealAndMap(m_fd, length, ok);
    if (!ok) return false;
    out.adopt(m_fd, map, length, length);
    m_fd = -1;
    return true;
}

}  // namespace zvpic
