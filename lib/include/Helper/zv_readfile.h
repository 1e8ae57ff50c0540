#pragma once
// Reading input files: each is opened once, without waiting, and only a
// regular file is read. The checks are made on the opened descriptor, so a
// name replaced by a FIFO or a device after an earlier look is refused too.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvutil {

// Largest picture that is decoded, in pixels, as declared by the file's
// header.
constexpr long long kMaxPicturePixels = 100000000;

// True when both sides are known (positive) and their product is above
// kMaxPicturePixels.
inline bool exceedsPixelLimit(long long width, long long height) {
    if (width <= 0 || height <= 0) return false;
    return width > kMaxPicturePixels / height;  // width * height > limit, without overflow
}

// True only for a picture of both sides positive and at most
// kMaxPicturePixels pixels: a size with a side of 0 or less is no picture
// within the limit.
inline bool withinPixelLimit(long long width, long long height) {
    return width > 0 && height > 0 && !exceedsPixelLimit(width, height);
}

class InputFile {
public:
    InputFile() = default;
    explicit InputFile(const char* path) { open(path); }
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path for reading. False, with nothing open, for a missing or
    // unreadable path and for anything but a regular file. A name that is
    // already seen to be something else is not opened at all (opening a
    // device may act on it); the descriptor is then checked again, as the
    // name may have changed in between.
    bool open(const char* path) {
        close();
        if (!path || !*path) return false;
        struct stat st;
        if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return false;
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return take(fd);
    }

    // The same for the entry name of the opened folder dir, never through
    // a link: a link there is refused like anything but a regular file.
    bool openAt(int dir, const char* name) {
        close();
        if (dir < 0 || !name || !*name) return false;
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
        int fd;
        do {
            fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return take(fd);
    }

    // Takes the open descriptor fd when it is a regular file; false, with
    // fd left to the caller, otherwise.
    bool adopt(int fd) {
        close();
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        m_fd = fd;
        m_size = static_cast<long long>(st.st_size);
        return true;
    }

    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_size = 0;
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The size when it was opened; the file may grow or shrink since.
    long long size() const { return m_size; }

    // Gives the descriptor to the caller, who closes it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        m_size = 0;
        return fd;
    }

    // Reads up to n bytes at offset into buf: the number read (fewer only at
    // the end of the file), or -1 on a read error.
    long long readAt(void* buf, size_t n, long long offset) const {
        if (m_fd < 0 || offset < 0) return -1;
        size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(m_fd, static_cast<char*>(buf) + done, n - done,
                                      static_cast<off_t>(offset + static_cast<long long>(done)));
            if (got < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<long long>(done);
    }

    // The first up to n bytes of the file into out (fewer for a shorter
    // file). False on a read error.
    bool readPrefix(std::vector<unsigned char>& out, size_t n) const {
        out.resize(n);
        const long long got = n ? readAt(out.data(), n, 0) : 0;
        if (got < 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<size_t>(got));
        return true;
    }

    // The whole file, as it is when read, into out; the size of the file is
    // not trusted. False on a read error and for a file of more than
    // maxBytes bytes.
    bool readAll(std::vector<unsigned char>& out, size_t maxBytes = SIZE_MAX) const {
        out.clear();
        if (m_fd < 0) return false;
        constexpr size_t kChunk = size_t(1) << 20;
        size_t expected = m_size > 0 ? static_cast<size_t>(m_size) : 0;
        if (expected > maxBytes) return false;
        size_t used = 0;
        for (;;) {
            // Room for what the file was seen to hold, plus one byte that
            // tells the end of file from a file that grew.
            size_t want = used < expected ? expected - used + 1 : kChunk;
            const size_t room = maxBytes - used;  // used <= maxBytes here
            if (room < SIZE_MAX && want > room + 1) want = room + 1;
            out.resize(used + want);
            const long long got = readAt(out.data() + used, want, static_cast<long long>(used));
            if (got < 0) {
                out.clear();
                return false;
            }
            used += static_cast<size_t>(got);
            if (used > maxBytes) {
                out.clear();
                return false;
            }
            if (static_cast<size_t>(got) < want) break;  // end of file
        }
        out.resize(used);
        return true;
    }

private:
    // Keeps fd when it is open on a regular file, else closes it.
    bool take(int fd) {
        if (adopt(fd)) return true;
        if (fd >= 0) ::close(fd);
        return false;
    }

    int m_fd = -1;
    long long m_size = 0;
};

// The whole regular file at path into out; false for anything else, on a
// read error and above maxBytes.
inline bool readRegularFile(const char* path, std::vector<unsigned char>& out,
                            size_t maxBytes = SIZE_MAX) {
    InputFile f;
    return f.open(path) && f.readAll(out, maxBytes);
}

}  // namespace zvutil
