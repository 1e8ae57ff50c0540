#pragma once
// The one way a user's file is replaced: a new file is written beside it
// through a single descriptor, flushed to disk and renamed over it only when
// every byte is in. A failure at any step removes the new file and leaves
// the old one as it was.
//
// The target is the regular file the path names; a symbolic link is written
// through (the link stays a link). FIFOs, devices, directories and links to
// them are refused, as is a file this process may not replace. The new file
// is created in the target's folder under a short name, exclusively and
// without following links, with the final file's mode from the start (the
// old file's, or 0666 less the umask), and is given the old file's owner and
// group before anything is written; it is never opened again by name.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Helper/zv_files.h"

namespace zvutil {

// Writes all of data to fd: short writes are continued, interrupted ones
// retried, any other error ends it with false.
inline bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks the target and creates the new file. False when the target may
    // not be replaced or the new file cannot be made (errno tells why).
    bool begin(const char* path) {
        discard();
        if (!path || !*path) return fail(EINVAL);
        std::string target(path);
        struct stat st;
        if (lstat(path, &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // Written through to the file the link names.
                char real[PATH_MAX];
                if (!realpath(path, real)) return fail(errno);
                target = real;
                if (stat(real, &st) != 0) return fail(errno);
            }
            if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            replacing_ = true;
        } else if (errno != ENOENT) {
            return fail(errno);
        }

        const size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string(".")
                                : slash == 0              ? std::string("/")
                                                          : target.substr(0, slash);
        name_ = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name_.empty()) return fail(EISDIR);
        dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0) return fail(errno);

        if (replacing_) {
            // Looked at again in its folder: the same file, still regular,
            // and one this process may replace.
            struct stat now;
            if (fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
            if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return fail(EAGAIN);
            const bool allowed = geteuid() == 0 ? modeGrantsWrite(now)
                                                : faccessat(dirFd_, name_.c_str(), W_OK, AT_EACCESS) == 0;
            if (!allowed) return fail(EACCES);
            old_ = now;
        }

        const mode_t mode = replacing_ ? (old_.st_mode & 0777) : 0666;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string tmp = ".zv" + randomName();
            fd_ = ::openat(dirFd_, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) tmp_ = std::move(tmp);
            else if (errno != EEXIST) return fail(errno);
        }
        if (fd_ < 0) return fail(EEXIST);

        if (replacing_) {
            // The old owner, group and mode; a file that cannot keep them is
            // not replaced.
            struct stat mine;
            if (fstat(fd_, &mine) != 0) return fail(errno);
            if ((mine.st_uid != old_.st_uid || mine.st_gid != old_.st_gid) &&
                fchown(fd_, old_.st_uid, old_.st_gid) != 0)
                return fail(errno);
            if (fchmod(fd_, old_.st_mode & 07777) != 0) return fail(errno);
        }
        return true;
    }

    // The new file's descriptor, for producers that write it themselves;
    // -1 before begin or after commit.
    int fd() const { return fd_; }
    // Whether begin found a file it will replace.
    bool replacing() const { return replacing_; }
    // The error of the step that failed.
    int error() const { return error_; }

    // Large writes go out in pieces, each handed to the disk as soon as it
    // is in, so that the flush in commit() finds little left to wait for.
    bool write(const void* data, size_t size) {
        if (fd_ < 0 || failed_) return false;
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const size_t n = size < kWritebackPiece ? size : kWritebackPiece;
            if (!writeAll(fd_, p, n)) {
                failed_ = true;
                error_ = errno;
                return false;
            }
            if (n == kWritebackPiece) {
                // Only starts the write-back of what is not yet on its way
                // (the whole file is the range); its errors show in commit's fsync.
                sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            p += n;
            size -= n;
        }
        return true;
    }

    // Marks the new file as bad, for producers that write through fd().
    void setFailed(int err) {
        failed_ = true;
        error_ = err;
    }

    // Flushes the new file to disk, closes it and renames it over the target.
    bool commit() {
        if (fd_ < 0 || failed_) {
            discard();
            return false;
        }
        bool ok = fsync(fd_) == 0;
        if (!ok) error_ = errno;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && ok) {
            ok = false;
            error_ = errno;
        }
        if (ok && renameat(dirFd_, tmp_.c_str(), dirFd_, name_.c_str()) != 0) {
            ok = false;
            error_ = errno;
        }
        if (ok) tmp_.clear();
        discard();
        return ok;
    }

    // Removes the new file; the target stays as it was.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!tmp_.empty() && dirFd_ >= 0) unlinkat(dirFd_, tmp_.c_str(), 0);
        tmp_.clear();
        if (dirFd_ >= 0) ::close(dirFd_);
        dirFd_ = -1;
        failed_ = false;
        replacing_ = false;
    }

private:
    static constexpr size_t kWritebackPiece = size_t(1) << 18;

    bool fail(int err) {
        const int saved = err ? err : EIO;
        discard();
        error_ = saved;
        errno = saved;
        return false;
    }

    // Six random letters or digits; the exclusive create retries on a clash.
    static std::string randomName() {
        const char* const chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 32) ^
                              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&now));
            for (unsigned char& b : bytes) {
                v = v * 6364136223846793005ul + 1442695040888963407ul;
                b = static_cast<unsigned char>(v >> 56);
            }
        }
        std::string s(sizeof bytes, 'x');
        for (size_t i = 0; i < sizeof bytes; ++i) s[i] = chars[bytes[i] % 62];
        return s;
    }

    int dirFd_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string tmp_;
    struct stat old_ {};
    bool replacing_ = false;
    bool failed_ = false;
    int error_ = 0;
};

// Replaces the file at path with size bytes of data.
inline bool replaceFile(const char* path, const void* data, size_t size) {
    FileReplacement out;
    return out.begin(path) && out.write(data, size) && out.commit();
}

// Replaces target with the contents of the regular file src, then removes
// src. Nothing changes when target may not be replaced.
inline bool replaceFileWith(const char* target, const char* src) {
    if (!target || !src) return false;
    const int in = ::open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    FileReplacement out;
    ok = ok && out.begin(target);
    std::vector<char> buf(ok ? 1 << 16 : 0);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.write(buf.data(), static_cast<size_t>(n));
    }
    ::close(in);
    ok = ok && out.commit();
    if (ok) ::unlink(src);
    return ok;
}

}  // namespace zvutil
