// zvdecoder: decodes picture files for the decode client (DecodeClient.h),
// one request at a time, over the socket it is given as descriptor 3.
//
//   zvdecoder <socket fd> <parent pid> <memory bytes>
//
// It ends when the socket closes, and with its parent (the death signal,
// checked against the parent it was started by). Its address space is
// limited to what it holds once started plus <memory bytes> (not in a
// sanitizer build, whose shadow memory needs more: the client watches its
// resident memory there).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include <png.h>

#include "DecodeClient.h"
#include "DecodeQt.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "Protocol.h"
#include "Socket.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_DECODER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_DECODER_SANITIZED 1
#endif
#endif

namespace {

using namespace zvdec;

const int kSock = wire::kWorkerSocket;

// Kilobytes of a line "Name:   N kB" of /proc/self/status.
unsigned long long statusBytes(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            kb = std::strtoull(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

// A sealed memory file: its size can no longer change, and nobody can
// write it. False where a writable mapping of it is still open.
bool seal(int fd) {
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

// A new memory file of n bytes, or -1 with errno (EFBIG under the
// caller's file-size limit).
int newMemoryFile(size_t n) {
    const int fd = memfd_create("zv-decoded", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(n)) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

constexpr size_t kHugePage = 2u << 20;

// Writes all the bytes iov describes at offset at of fd; false with errno
// on failure.
bool writeAll(int fd, iovec* iov, int count, off_t at) {
    while (count > 0) {
        const ssize_t w = pwritev(fd, iov, count, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        at += w;
        for (size_t left = static_cast<size_t>(w); left > 0 && count > 0;) {
            const size_t take = std::min(left, iov->iov_len);
            iov->iov_base = static_cast<char*>(iov->iov_base) + take;
            iov->iov_len -= take;
            left -= take;
            if (iov->iov_len == 0) {
                ++iov;
                --count;
            }
        }
    }
    return true;
}

// A sealed memory file of `rows` lines of `line` bytes each, `step` apart
// at p; -1 with errno where none can be made. Where `release`, p is
// anonymous memory of one run of lines, mapped on huge-page boundaries,
// whose pages are given back as they are written: the picture is held
// twice by at most one huge page. *spoiled then says whether a failure
// came after some were given back.
int memoryFileOf(const unsigned char* p, size_t rows, size_t line, size_t step, bool release, bool* spoiled) {
    const size_t n = rows * line;
    const int fd = newMemoryFile(n);
    if (fd < 0) return -1;
    bool written = true;
    if (step == line) {
        for (size_t at = 0; written && at < n; at += kHugePage) {
            const size_t take = std::min(kHugePage, n - at);
            iovec run{const_cast<unsigned char*>(p + at), take};  // only read
            written = writeAll(fd, &run, 1, static_cast<off_t>(at));
            if (written && release) {
                madvise(const_cast<unsigned char*>(p + at), (take + 4095) & ~size_t(4095), MADV_DONTNEED);
                *spoiled = true;
            }
        }
    } else {
        constexpr size_t kRowsACall = 64;
        iovec iov[kRowsACall];
        for (size_t y = 0; written && y < rows; y += kRowsACall) {
            const size_t count = std::min(kRowsACall, rows - y);
            for (size_t i = 0; i < count; ++i) iov[i] = {const_cast<unsigned char*>(p + (y + i) * step), line};
            written = writeAll(fd, iov, static_cast<int>(count), static_cast<off_t>(y * line));
        }
    }
    if (!written || !seal(fd)) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// The size of the file the request at hand decodes: where it is at least
// a huge page, a large picture is made in huge pages (PixelStore).
size_t g_fileBytes = 0;

void startRequest(int fd) {
    struct stat st;
    g_fileBytes = fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The memory a large decoded picture is made in.
// - From a file of at least a huge page: anonymous memory in huge pages
//   where the kernel gives them (a fault per 2 MiB), whose pages go into
//   the answer's memory file by writes that take no fault each, and are
//   given back as they go. The one huge page held twice on the way lies
//   within the file's own size.
// - From a smaller file: the answer's memory file itself, through its
//   mapping (a fault per 4 KiB page, some five times the picture's copy
//   on a virtual machine, but never held twice).
class PixelStore {
public:
    PixelStore() = default;
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;
    ~PixelStore() { drop(); }

    // n bytes of zeros; false where none can be mapped (nothing is held).
    bool make(size_t n) {
        drop();
        if (n == 0) return false;
        if (n >= kHugePage && g_fileBytes >= kHugePage && mapHuge(n)) return true;
        m_fd = newMemoryFile(n);
        if (m_fd < 0) return false;
        void* q = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (q == MAP_FAILED) {
            drop();
            return false;
        }
        m_data = static_cast<unsigned char*>(q);
        m_bytes = m_mapped = n;
        return true;
    }

    unsigned char* data() const { return m_data; }
    size_t bytes() const { return m_bytes; }

    // A sealed memory file of the pixels, or -1 with errno. Once the
    // pixels have started to go into it (*spoiled), the memory here is
    // gone; a failure before leaves them here to be sent otherwise.
    int takeFile(bool* spoiled) {
        int fd = -1;
        if (m_fd >= 0) {  // the file itself, once no writable mapping is left
            munmap(m_data, m_mapped);
            m_data = nullptr;
            *spoiled = true;
            if (seal(m_fd)) std::swap(fd, m_fd);
        } else if (m_data) {
            fd = memoryFileOf(m_data, 1, m_bytes, m_bytes, true, spoiled);
        }
        if (fd >= 0 || *spoiled) {
            const int e = errno;
            drop();
            errno = e;
        }
        return fd;
    }

private:
    bool mapHuge(size_t n) {
        if (n > SIZE_MAX - 2 * kHugePage) return false;
        const size_t len = (n + 4095) & ~size_t(4095);
        void* raw = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const uintptr_t end = start + len + kHugePage;
        if (end > aligned + len) munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
        m_data = reinterpret_cast<unsigned char*>(aligned);
        m_bytes = n;
        m_mapped = len;
        // Huge pages for the whole ones; the rest in small pages, so that
        // no page is larger than the picture needs. A hint: without it
        // all are small.
        madvise(m_data, n & ~(kHugePage - 1), MADV_HUGEPAGE);
        return true;
    }

    void drop() {
        if (m_data) munmap(m_data, m_mapped);
        m_data = nullptr;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_bytes = m_mapped = 0;
    }

    unsigned char* m_data = nullptr;
    size_t m_bytes = 0, m_mapped = 0;
    int m_fd = -1;  // where the pixels are this memory file's
};

// Large matrices of the decoders are made in a PixelStore. Those the
// socket carries (wire::kInlineBytes), and any for which no store can be
// made, come from OpenCV's own allocator.
class StoreAllocator : public cv::MatAllocator {
public:
    static constexpr size_t kSmallest = wire::kInlineBytes + 1;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        bool fits = true;
        for (int i = dims - 1; i >= 0; --i) {
            if (step) step[i] = total;
            const size_t side = static_cast<size_t>(sizes[i]);
            if (side != 0 && total > SIZE_MAX / side) fits = false;
            total *= side;
        }
        if (data0 || !fits || total < kSmallest) return std(dims, sizes, type, data0, step, flags, usage);
        std::unique_ptr<PixelStore> store(new (std::nothrow) PixelStore);
        if (!store || !store->make(total)) return std(dims, sizes, type, data0, step, flags, usage);
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = store->data();
        u->size = total;
        u->handle = store.release();
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        delete static_cast<PixelStore*>(u->handle);
        delete u;
    }

    // The store of m's pixels, where m is the whole of a matrix of ours.
    PixelStore* storeOf(const cv::Mat& m) const {
        if (!m.u || m.u->currAllocator != this || m.data != m.u->origdata || !m.isContinuous()) return nullptr;
        return static_cast<PixelStore*>(m.u->handle);
    }

private:
    static cv::UMatData* std(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                             cv::UMatUsageFlags usage) {
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data0, step, flags, usage);
    }
};

StoreAllocator& allocator() {
    static StoreAllocator* a = new StoreAllocator;  // Mats may outlive static destruction
    return *a;
}

wire::Result result(Status status, const std::string& reason = std::string()) {
    wire::Result r = wire::make<wire::Result>(wire::Kind::Result);
    r.status = static_cast<int32_t>(status);
    r.devicePosition = -1;
    r.furthestRead = -1;
    wire::putText(r.reason, reason.c_str());
    return r;
}

// Sends r with the rows bytes of `rows` lines of `line` bytes each, `step`
// apart, at p: in a sealed memory file, or in the socket where they are
// few (wire::kInlineBytes) or no memory file can be made that large.
// Where p is the whole of `own`, its store goes into the memory file.
bool sendWithPixels(wire::Result& r, const unsigned char* p, size_t rows, size_t line, size_t step,
                    PixelStore* own = nullptr) {
    const size_t n = rows * line;
    r.payloadBytes = n;
    bool spoiled = false;
    int fd = -1;
    if (own && own->data() == p && own->bytes() == n && step == line && n > wire::kInlineBytes)
        fd = own->takeFile(&spoiled);
    else if (n > wire::kInlineBytes)
        fd = memoryFileOf(p, rows, line, step, false, &spoiled);
    if (spoiled && fd < 0) {
        r = result(Status::DecodeFailed, std::string("cannot write the decoded picture: ") + std::strerror(errno));
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    if (fd >= 0) {
        r.payload = static_cast<uint32_t>(wire::Payload::MemoryFile);
        const bool sent = wire::sendMessage(kSock, &r, sizeof r, fd);
        ::close(fd);
        return sent;
    }
    r.payload = static_cast<uint32_t>(wire::Payload::Inline);
    if (!wire::sendMessage(kSock, &r, sizeof r)) return false;
    static wire::Chunk chunk = wire::make<wire::Chunk>(wire::Kind::Chunk);
    for (size_t at = 0; at < n;) {
        const size_t take = std::min(wire::kChunkBytes, n - at);
        for (size_t done = 0; done < take;) {  // gathered row by row
            const size_t y = (at + done) / line, x = (at + done) % line;
            const size_t piece = std::min(take - done, line - x);
            std::memcpy(chunk.data + done, p + y * step + x, piece);
            done += piece;
        }
        chunk.bytes = static_cast<uint32_t>(take);
        if (!wire::sendMessage(kSock, &chunk, sizeof chunk)) return false;
        at += take;
    }
    return true;
}

// The memory bound given at the start (0: none), and whether OpenCV's
// codec library is loaded yet.
unsigned long long g_memory = 0;
bool g_codecsLoaded = false;

// Holds the address space to what is mapped now plus the memory bound.
// Until the codec library is loaded only the soft limit is set, so that
// its load may lift it again; after, the hard limit too.
void boundAddressSpace(bool last) {
#ifndef ZV_DECODER_SANITIZED
    if (g_memory == 0) return;
    const unsigned long long base = statusBytes("VmSize");
    rlimit as;
    if (base == 0 || getrlimit(RLIMIT_AS, &as) != 0) return;
    const rlim_t want = static_cast<rlim_t>(base + g_memory);
    as.rlim_cur = as.rlim_max == RLIM_INFINITY || want < as.rlim_max ? want : as.rlim_max;
    if (last) as.rlim_max = as.rlim_cur;
    setrlimit(RLIMIT_AS, &as);
#else
    (void)last;  // the client watches the resident memory instead
#endif
}

// Loads the codec library on the first request that needs it: a worker
// that only reads through Qt starts several times sooner and holds some
// 50 MB less. The client is told before and after, so that the load is
// bounded as a start is, not charged to the request, and the resident
// memory it adds counts as the worker's own. False when the client is
// gone.
bool loadCodecs() {
    if (g_codecsLoaded) return true;
    g_codecsLoaded = true;
    const wire::Loading loading = wire::make<wire::Loading>(wire::Kind::Loading);
    if (!wire::sendMessage(kSock, &loading, sizeof loading)) return false;
    const unsigned long long before = statusBytes("VmRSS");
#ifndef ZV_DECODER_SANITIZED
    rlimit as;
    const bool bounded = getrlimit(RLIMIT_AS, &as) == 0;
    if (bounded) {
        rlimit lifted = as;
        lifted.rlim_cur = as.rlim_max;
        setrlimit(RLIMIT_AS, &lifted);
    }
#endif
    (void)zvutil::codecs::unavailable();  // loads it; a failure is told by each call
#ifndef ZV_DECODER_SANITIZED
    if (bounded) setrlimit(RLIMIT_AS, &as);  // where the bound below cannot be read
#endif
    boundAddressSpace(true);
    wire::Loaded loaded = wire::make<wire::Loaded>(wire::Kind::Loaded);
    const unsigned long long after = statusBytes("VmRSS");
    loaded.residentBytes = after > before ? after - before : 0;
    return wire::sendMessage(kSock, &loaded, sizeof loaded);
}

bool sendDeclared(unsigned long long pixels) {
    wire::Declared d = wire::make<wire::Declared>(wire::Kind::Declared);
    d.pixels = pixels;
    return wire::sendMessage(kSock, &d, sizeof d);
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file at fd for a reader: each read a pread at the device's
// position, so the descriptor's offset (shared with the client) is not
// moved. Unbuffered, each read is the decoder's own (no buffer reads
// ahead), and furthest() tells how far it read.
class FileDevice : public QIODevice {
public:
    // The client sends regular files only.
    FileDevice(int fd, bool unbuffered) : m_fd(fd) {
        if (fd >= 0) open(QIODevice::ReadOnly | (unbuffered ? QIODevice::Unbuffered : QIODevice::NotOpen));
    }
    bool isSequential() const override { return false; }
    // Taken when a reader first asks.
    qint64 size() const override {
        if (m_size < 0) {
            struct stat st;
            m_size = fstat(m_fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
        }
        return m_size;
    }
    // The end of the farthest byte read.
    qint64 furthest() const { return m_furthest; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (maxSize <= 0) return 0;  // QIODevice's buffer asks for nothing at times
        const qint64 at = pos();
        // The file's first bytes again, as they were read: each format a
        // reader tries reads them, and a try that seeks back drops the
        // device's buffer. The rest of the read comes from the file.
        const qint64 kept = at < m_headBytes ? std::min<qint64>(maxSize, m_headBytes - at) : 0;
        if (kept > 0) std::memcpy(data, m_head.data() + at, static_cast<size_t>(kept));
        ssize_t got = 0;
        if (kept < maxSize) {
            do {
                got = pread(m_fd, data + kept, static_cast<size_t>(maxSize - kept), static_cast<off_t>(at + kept));
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                if (kept == 0) return -1;
                got = 0;
            }
            if (at == 0 && m_headBytes == 0 && got > 0 && static_cast<size_t>(got) <= kHeadBytes) {
                m_head.assign(data, data + got);
                m_headBytes = got;
            }
        }
        const qint64 n = kept + got;
        m_furthest = std::max<qint64>(m_furthest, at + n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr size_t kHeadBytes = 64 * 1024;
    const int m_fd;
    mutable qint64 m_size = -1;
    qint64 m_furthest = 0;
    std::vector<char> m_head;  // the first read at the file's start, as it came
    qint64 m_headBytes = 0;
};

bool isTiffHead(const unsigned char* h, size_t n) {
    return n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                      (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)));
}

bool isTiff(int fd) {
    unsigned char h[4] = {};
    return pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && isTiffHead(h, sizeof h);
}

// A reader of the file at fd (which must outlive it). Through a device of
// our own (FileDevice), or, for a TIFF not asked how far it is read, a
// QFile of its own open of the file: Qt's TIFF reader maps a QFile and
// libtiff reads a mapped file otherwise than through reads (it takes
// uncompressed tiles whose byte counts are larger than their pixels), as
// the reader in any caller's process does on the file.
struct QtFile {
    std::unique_ptr<FileDevice> file;
    std::unique_ptr<QFile> mapped;
    QImageReader reader;
    bool open(int fd, bool tellExtent = false) {
        file.reset(new FileDevice(fd, tellExtent));
        if (!file->isOpen()) {
            errno = EBADF;
            return false;
        }
        // The device's first read, which the reader then takes from its
        // buffer, tells a TIFF (no read of its own for that).
        const QByteArray head = tellExtent ? QByteArray() : file->peek(4);
        if (isTiffHead(reinterpret_cast<const unsigned char*>(head.constData()), static_cast<size_t>(head.size()))) {
            mapped.reset(new QFile(QString::fromStdString("/proc/self/fd/" + std::to_string(fd))));
            if (mapped->open(QIODevice::ReadOnly)) {
                file.reset();
                reader.setDevice(mapped.get());
                return true;
            }
            mapped.reset();
        }
        reader.setDevice(file.get());
        return true;
    }
    ~QtFile() { reader.setDevice(nullptr); }
};

// libpng's reading of a PNG up to its picture data, telling whether an
// animation control chunk (acTL) came on the way: libpng does not know the
// chunk and hands it to its unknown-chunk callback. 1 animated, 0 not, -1
// where libpng could not read so far.
struct PngScan {
    int fd;
    off_t at;
    bool animated;
};

void pngRead(png_structp png, png_bytep data, png_size_t n) {
    PngScan* s = static_cast<PngScan*>(png_get_io_ptr(png));
    for (size_t done = 0; done < n;) {
        const ssize_t got = pread(s->fd, data + done, n - done, s->at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) png_error(png, "the file ends");
        done += static_cast<size_t>(got);
        s->at += got;
    }
}

int pngChunk(png_structp png, png_unknown_chunkp chunk) {
    PngScan* s = static_cast<PngScan*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "acTL", 4) == 0) s->animated = true;
    return 1;  // handled: nothing of it is kept
}

void pngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuietWarning(png_structp, png_const_charp) {}

int pngAnimation(int fd) {
    PngScan scan{fd, 0, false};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, &scan, pngRead);
    png_set_read_user_chunk_fn(png, &scan, pngChunk);
    png_read_info(png, info);  // up to the first IDAT chunk
    png_destroy_read_struct(&png, &info, nullptr);
    return scan.animated ? 1 : 0;
}

unsigned long long pixelsOf(const QSize& s) {
    return s.isValid() && s.width() > 0 && s.height() > 0
               ? static_cast<unsigned long long>(s.width()) * static_cast<unsigned long long>(s.height())
               : 0;
}

// Where a decoder's exception says the picture is above the limits.
bool aboveLimits(const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem || e.err.find("CV_IO_MAX_IMAGE") != std::string::npos;
}

bool handleMat(const wire::Request& q, int fd) {
    if (!loadCodecs()) return false;
    {
        // What the header declares, for the client's time budget.
        QtFile f;
        unsigned long long pixels = 0;
        if (f.open(fd) && (q.page <= 0 || f.reader.jumpToImage(q.page))) pixels = pixelsOf(f.reader.size());
        if (!sendDeclared(pixels)) return false;
    }
    cv::Mat m;
    wire::Result r = result(Status::DecodeFailed);
    try {
        const std::string path = procPath(fd);
        m = q.page >= 0 ? zvutil::codecs::imreadPage(path, q.page, q.flags) : zvutil::codecs::imread(path, q.flags);
        if (m.empty()) {
            const char* why = zvutil::codecs::unavailable();
            r = result(Status::DecodeFailed, why ? why : "the decoder gave no picture");
        }
    } catch (const cv::Exception& e) {
        m.release();
        r = result(aboveLimits(e) ? Status::OverLimit : Status::DecodeFailed, e.err);
    } catch (const std::bad_alloc&) {
        m.release();
        r = result(Status::OverLimit, "out of memory within the worker's bound");
    }
    if (m.empty()) return wire::sendMessage(kSock, &r, sizeof r);
    if (m.dims != 2 || m.rows <= 0 || m.cols <= 0) {
        r = result(Status::DecodeFailed, "the decoder gave no plane picture");
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    r = result(Status::Ok);
    r.rows = m.rows;
    r.cols = m.cols;
    r.type = m.type();
    const size_t line = m.cols * m.elemSize();
    r.step = line;
    return sendWithPixels(r, m.data, static_cast<size_t>(m.rows), line, m.step[0], allocator().storeOf(m));
}

// A PixelStore that a QImage of a given size and format lies over.
class ImageBuffer {
public:
    // False where no such memory can be made (then nothing is held).
    bool make(QSize size, QImage::Format format) {
        m_line = qt::imageLineBytes(size, format);
        if (m_line == 0) return false;
        m_size = size;
        m_format = format;
        return m_store.make(m_line * static_cast<size_t>(size.height()));
    }

    // A QImage over the pixels: valid while this lives.
    QImage image() const {
        return QImage(m_store.data(), m_size.width(), m_size.height(), static_cast<int>(m_line), m_format);
    }

    // The store, where image is the whole of it, as made.
    PixelStore* storeOf(const QImage& image) {
        const bool whole = m_store.data() && image.constBits() == m_store.data() && image.size() == m_size &&
                           image.format() == m_format && static_cast<size_t>(image.bytesPerLine()) == m_line;
        return whole ? &m_store : nullptr;
    }

private:
    PixelStore m_store;
    size_t m_line = 0;
    QSize m_size;
    QImage::Format m_format = QImage::Format_Invalid;
};

bool handleQt(const wire::Request& q, int fd) {
    const bool extent = (q.options & wire::kTellExtent) != 0;
    QtFile f;
    if (!f.open(fd, extent)) {
        if (!sendDeclared(0)) return false;
        wire::Result r = result(Status::CannotOpen, std::strerror(errno));
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    f.reader.setAutoTransform((q.options & wire::kAutoTransform) != 0);
    if (!qt::goToFrame(f.reader, q.page)) {
        if (!sendDeclared(0)) return false;
        wire::Result r = result(Status::DecodeFailed, "no such frame");
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    const QSize declared = f.reader.size();
    if (!sendDeclared(pixelsOf(declared))) return false;
    if (declared.isValid() && !zvutil::withinPixelLimit(declared.width(), declared.height())) {
        wire::Result r = result(Status::OverLimit, "the picture declares more pixels than the limit");
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    const bool scaled = q.scaledWidth > 0 && q.scaledHeight > 0;
    if (scaled) f.reader.setScaledSize(QSize(q.scaledWidth, q.scaledHeight));
    // The whole picture is decoded into a PixelStore where its reader keeps
    // an image of the size and format it is given (the JPEG, PNG and TIFF
    // readers do); a scaled read (whose readers scale into an image of
    // their own) is copied from the reader's image.
    ImageBuffer target;
    QImage image;
    try {
        if (!scaled && target.make(declared, qt::imageFormatOf(f.reader, declared))) image = target.image();
        if (scaled) image = qt::scaledReadTarget(f.reader, declared);
        if (!f.reader.read(&image)) image = QImage();
    } catch (const std::bad_alloc&) {
        wire::Result r = result(Status::OverLimit, "out of memory within the worker's bound");
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    if (image.isNull()) {
        wire::Result r = result(Status::DecodeFailed, f.reader.errorString().toStdString());
        return wire::sendMessage(kSock, &r, sizeof r);
    }
    wire::Result r = result(Status::Ok);
    if (extent) {
        r.devicePosition = f.file->pos();
        r.furthestRead = f.file->furthest();
    }
    r.width = image.width();
    r.height = image.height();
    r.bytesPerLine = image.bytesPerLine();
    r.format = static_cast<int32_t>(image.format());
    r.dotsPerMeterX = image.dotsPerMeterX();
    r.dotsPerMeterY = image.dotsPerMeterY();
    const QVector<QRgb> table = image.colorTable();
    r.colorCount = static_cast<uint32_t>(std::min<int>(table.size(), 256));
    for (uint32_t i = 0; i < r.colorCount; ++i) r.colors[i] = table[static_cast<int>(i)];
    const size_t line = static_cast<size_t>(image.bytesPerLine());
    PixelStore* own = target.storeOf(image);
    return sendWithPixels(r, image.constBits(), static_cast<size_t>(image.height()), line, line, own);
}

// Describe of the file at fd, into r; false when the client is gone.
bool describeFile(bool countPages, int fd, wire::Result& r) {
    QtFile f;
    if (!f.open(fd)) {
        r = result(Status::CannotOpen, std::strerror(errno));
        return true;
    }
    r = result(Status::Ok);
    if (countPages) {  // first, on a reader of its own: a reader asked its size first may count one
        QtFile counted;
        r.imageCount = counted.open(fd) ? counted.reader.imageCount() : 0;
    }
    // The format before the size: a reader that fails on the size forgets it.
    wire::putText(r.formatName, f.reader.format().constData());
    const QSize size = f.reader.size();
    r.width = size.isValid() ? size.width() : -1;
    r.height = size.isValid() ? size.height() : -1;
    r.imageFormat = static_cast<int32_t>(qt::imageFormatOf(f.reader, size));
    r.cvPageCount = -1;
    if (countPages && isTiff(fd)) {
        if (!loadCodecs()) return false;
        try {
            const size_t n = zvutil::codecs::imcount(procPath(fd), cv::IMREAD_ANYCOLOR);
            r.cvPageCount = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int32_t>(n);
        } catch (...) {
            r.cvPageCount = 0;
        }
    }
    if (countPages && std::strcmp(r.formatName, "png") == 0) r.pngAnimation = pngAnimation(fd);
    if (r.formatName[0] == '\0' && !f.reader.canRead()) {
        r.status = static_cast<int32_t>(Status::DecodeFailed);
        wire::putText(r.reason, f.reader.errorString().toUtf8().constData());
    }
    return true;
}

bool handleDescribe(const wire::Request& q, int fd) {
    if (!sendDeclared(0)) return false;
    wire::Result r;
    if (!describeFile(q.countPages != 0, fd, r)) return false;
    return wire::sendMessage(kSock, &r, sizeof r);
}

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000ll + t.tv_nsec;
}

// Describe of each file, in order: the answers go out once
// kDescribedFlushNs have passed since the last went, and at the end, so
// that the client holds each file to its own bound.
bool handleDescribeAll(const wire::Request& q, const int* fds, size_t n) {
    static wire::Described out = wire::make<wire::Described>(wire::Kind::Described);
    out.first = 0;
    out.count = 0;
    long long since = monotonicNs();
    for (size_t i = 0; i < n; ++i) {
        wire::Result r;
        if (!describeFile(q.countPages != 0, fds[i], r)) return false;
        out.files[out.count++] = wire::describedOf(r);
        const long long now = monotonicNs();
        if (i + 1 == n || now - since >= wire::kDescribedFlushNs) {
            if (!wire::sendMessage(kSock, &out, sizeof out)) return false;
            out.first = static_cast<uint32_t>(i + 1);
            out.count = 0;
            since = now;
        }
    }
    return true;
}

bool handleFault(const wire::Request& q) {
    if (!sendDeclared(0)) return false;
    const auto op = static_cast<wire::Op>(q.op);
    if (op == wire::Op::FaultSpin) {
        volatile unsigned long long spin = 0;
        for (;;) spin = spin + 1;
    }
    if (op == wire::Op::FaultSleep) {
        for (;;) pause();
    }
    // FaultAllocate: touches every page.
    wire::Result r = result(Status::Ok);
    const size_t n = static_cast<size_t>(q.faultBytes);
    unsigned char* p = static_cast<unsigned char*>(std::malloc(n ? n : 1));
    if (!p) {
        r = result(Status::OverLimit, "out of memory within the worker's bound");
    } else {
        for (size_t i = 0; i < n; i += 4096) p[i] = static_cast<unsigned char>(i);
        volatile unsigned char sink = n ? p[n - 1] : 0;
        (void)sink;
        std::free(p);
    }
    return wire::sendMessage(kSock, &r, sizeof r);
}

// Answers one request; false when the client is gone.
bool serve(const wire::Request& q, const int* fds, size_t count) {
    const int fd = count > 0 ? fds[0] : -1;
    startRequest(fd);
    switch (static_cast<wire::Op>(q.op)) {
    case wire::Op::DescribeAll:
        return handleDescribeAll(q, fds, count);
    case wire::Op::Mat:
        return handleMat(q, fd);
    case wire::Op::Qt:
        return handleQt(q, fd);
    case wire::Op::Describe:
        return handleDescribe(q, fd);
    case wire::Op::FaultSpin:
    case wire::Op::FaultSleep:
    case wire::Op::FaultAllocate:
        return handleFault(q);
    }
    return false;
}

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long parent = std::strtol(argv[2], nullptr, 10);
    const unsigned long long memory = std::strtoull(argv[3], nullptr, 10);
    if (std::strtol(argv[1], nullptr, 10) != kSock) return 2;
    // Ends with the thread that started it; a parent that is gone already
    // is seen by getppid.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(parent)) return 3;
    signal(SIGPIPE, SIG_IGN);
    // The caller's file-size limit is no limit of a memory file here:
    // raised as far as allowed, and a write past it fails (EFBIG) rather
    // than killing the worker.
    signal(SIGXFSZ, SIG_IGN);
    rlimit fsize;
    if (getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != fsize.rlim_max) {
        fsize.rlim_cur = fsize.rlim_max;
        setrlimit(RLIMIT_FSIZE, &fsize);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    qInstallMessageHandler(quietQt);

    cv::Mat::setDefaultAllocator(&allocator());
    g_memory = memory;
    boundAddressSpace(false);

    wire::Hello hello = wire::make<wire::Hello>(wire::Kind::Hello);
    hello.pid = static_cast<int32_t>(getpid());
    hello.residentBytes = statusBytes("VmRSS");
    if (!wire::sendMessage(kSock, &hello, sizeof hello)) return 0;

    for (;;) {
        wire::Request q;
        int fds[wire::kDescribeFiles];
        size_t count = 0;
        const ssize_t got = wire::receiveMessageFds(kSock, &q, sizeof q, fds, wire::kDescribeFiles, count);
        if (got <= 0) break;  // the client is gone
        const bool fault = q.op >= static_cast<uint16_t>(wire::Op::FaultSpin);
        const size_t wanted = q.op == static_cast<uint16_t>(wire::Op::DescribeAll) ? q.files : (fault ? 0 : 1);
        const bool valid = wire::is<wire::Request>(&q, static_cast<size_t>(got), wire::Kind::Request) &&
                           (fault ? count <= 1 : count == wanted && wanted >= 1);
        if (!valid) {
            for (size_t i = 0; i < count; ++i) ::close(fds[i]);
            break;  // not our client: nothing more is answered
        }
        const bool alive = serve(q, fds, count);
        for (size_t i = 0; i < count; ++i) ::close(fds[i]);
        if (!alive) break;
    }
    return 0;
}
