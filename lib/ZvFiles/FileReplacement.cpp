// A user's file replaced by a new one written beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Helper/zv_log.h"
#include "Helper/zv_safewrite.h"

namespace zvutil {

namespace {

constexpr const char* kAclName = "system.posix_acl_access";

// The /proc path of a descriptor of this process.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ssize_t getAcl(const char* path, void* buf, size_t size) { return writeCalls().getxattr(path, kAclName, buf, size); }
ssize_t getAcl(int fd, void* buf, size_t size) { return writeCalls().fgetxattr(fd, kAclName, buf, size); }

// The access ACL of the file at proc (a /proc handle path) or on fd:
// empty when it has none or the filesystem keeps none.
template <typename Where>
bool readAcl(Where where, std::vector<char>& acl) {
    acl.clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t n = getAcl(where, nullptr, 0);
        if (n < 0) return errno == ENODATA || errno == EOPNOTSUPP;
        if (n == 0) return true;
        acl.resize(static_cast<size_t>(n));
        const ssize_t got = getAcl(where, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return errno == ENODATA || errno == EOPNOTSUPP;
    }
    errno = EAGAIN;
    return false;
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::begin(const char* path) { return start(path, nullptr); }

bool FileReplacement::begin(const char* path, const struct stat& expected) { return start(path, &expected); }

bool FileReplacement::write(const void* data, size_t size) {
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

bool FileReplacement::commit() {
    failedAfterRename_ = false;
    if (fd_ < 0 || failed_) {
        discard();
        return false;
    }
    const WriteCalls& calls = writeCalls();
    if (calls.fsync(fd_) != 0) return fail(errno);
    if (unnamed_ && !giveName()) return fail(errno);

    const int dir = walk_.folderFd();
    const char* name = walk_.name().c_str();
    // The hidden name must still be this file: in a folder others may
    // write it can be swapped for anything up to the rename. The
    // descriptor stays open through the checks, so that no other file
    // can be given this file's inode number meanwhile.
    struct stat st;
    if (fstatat(dir, tmp_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, mine_)) {
        ZV_LOG_ERROR("the new file for %s was replaced before the rename; nothing saved", name);
        tmp_.clear();  // not ours any more: left alone
        return fail(EAGAIN);
    }
    if (expectOld_ && (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, old_))) {
        ZV_LOG_ERROR("%s changed before the rename; nothing saved", name);
        return fail(EAGAIN);
    }
    if (calls.renameat(dir, tmp_.c_str(), dir, name) != 0) return fail(errno);
    tmp_.clear();
    // What the name gives now is what was written, or the save failed.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, mine_)) {
        ZV_LOG_ERROR("%s is not the file written after the rename; the save failed", name);
        return fail(EAGAIN);
    }
    const int fd = fd_;
    fd_ = -1;
    if (calls.close(fd) != 0) return failAfterRename("cannot close", errno);
    if (calls.fsync(dir) != 0) return failAfterRename("cannot flush the folder of", errno);
    discard();
    return true;
}

void FileReplacement::discard() {
    const int dir = walk_.folderFd();
    if (!tmp_.empty() && dir >= 0) {
        // Only while the name still gives the file made here (checked
        // while it is still open, so its inode number is its own).
        struct stat st;
        if (fd_ >= 0 && fstatat(dir, tmp_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, mine_))
            unlinkat(dir, tmp_.c_str(), 0);
    }
    tmp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    walk_.reset();
    failed_ = false;
    replacing_ = false;
    unnamed_ = false;
    expectOld_ = false;
}

bool FileReplacement::fail(int err) {
    const int saved = err ? err : EIO;
    discard();
    error_ = saved;
    errno = saved;
    return false;
}

bool FileReplacement::failAfterRename(const char* what, int err) {
    const int saved = err ? err : EIO;
    ZV_LOG_ERROR("%s %s after the rename: %s; the new content may already be in place but may not be on disk",
                 what, walk_.name().c_str(), std::strerror(saved));
    fail(saved);
    failedAfterRename_ = true;
    return false;
}

bool FileReplacement::start(const char* path, const struct stat* expected) {
    discard();
    error_ = 0;
    failedAfterRename_ = false;
    mine_ = {};
    old_ = {};
    if (!walk_.walk(path)) return fail(errno);

    if (walk_.exists()) {
        if (!walk_.targetWritable()) return fail(errno);
        old_ = walk_.target();
        replacing_ = true;
    }
    if (expected) {
        if (!replacing_ || !sameFile(old_, *expected)) return fail(EAGAIN);
        expectOld_ = true;
    }

    // Only the permission bits: never setuid, setgid or sticky.
    mode_t mode = replacing_ ? (old_.st_mode & 0777) : 0666;
    if (copyMode_) mode = replacing_ ? (mode & sourceMode_) : sourceMode_;
    if (!createNew(mode)) return fail(errno);

    if (replacing_) {
        // The old owner, group, access ACL (or none, whatever the
        // folder's default ACL gave the new file) and permission bits;
        // a file that cannot keep them is not replaced.
        if ((mine_.st_uid != old_.st_uid || mine_.st_gid != old_.st_gid) &&
            fchown(fd_, old_.st_uid, old_.st_gid) != 0)
            return fail(errno);
        if (!copyAcl()) return fail(errno);
        if (fchmod(fd_, mode) != 0) return fail(errno);
    }
    walk_.dropTargetRef();
    return true;
}

template <typename Make>
bool FileReplacement::underFreshName(Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmp = ".zv" + randomName();
        if (make(tmp)) {
            tmp_ = std::move(tmp);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool FileReplacement::createNew(mode_t mode) {
    const int dir = walk_.folderFd();
    if (!nameFromStart_) {
        fd_ = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            struct stat handle;
            if (fstatat(AT_FDCWD, procPath(fd_).c_str(), &handle, AT_SYMLINK_NOFOLLOW) == 0) {
                if (fstat(fd_, &mine_) != 0) return false;
                unnamed_ = true;
                return true;
            }
            TargetWalk::closeFd(fd_);  // could not be named later
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
    }
    return underFreshName([&](const std::string& tmp) {
        fd_ = ::openat(dir, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0) return false;
        if (fstat(fd_, &mine_) == 0) return true;
        const int err = errno;
        unlinkat(dir, tmp.c_str(), 0);  // just made, exclusively
        TargetWalk::closeFd(fd_);
        errno = err;
        return false;
    });
}

bool FileReplacement::giveName() {
    const std::string proc = procPath(fd_);
    const int dir = walk_.folderFd();
    if (!underFreshName([&](const std::string& tmp) {
            return linkat(AT_FDCWD, proc.c_str(), dir, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                   (errno != EEXIST && linkat(fd_, "", dir, tmp.c_str(), AT_EMPTY_PATH) == 0);
        }))
        return false;
    unnamed_ = false;
    return true;
}

bool FileReplacement::copyAcl() {
    std::vector<char> acl;
    bool ok = readAcl(procPath(walk_.targetRef()).c_str(), acl);
    if (!ok && errno == ENOENT) {
        // No /proc: read it on a descriptor opened for reading.
        const int in = openat(walk_.folderFd(), walk_.name().c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (in >= 0) {
            struct stat st;
            if (fstat(in, &st) != 0) ok = false;
            else if (!sameFile(st, old_)) errno = EAGAIN;
            else ok = readAcl(in, acl);
            const int err = errno;
            ::close(in);
            errno = err;
        }
    }
    if (!ok) return false;
    const WriteCalls& calls = writeCalls();
    if (!acl.empty()) return calls.fsetxattr(fd_, kAclName, acl.data(), acl.size(), 0) == 0;
    return calls.fremovexattr(fd_, kAclName) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

namespace {

// A failed save's reason as errno, set once everything of it is gone.
bool failWith(int err) {
    errno = err ? err : EIO;
    return false;
}

}  // namespace

bool replaceFile(const char* path, const void* data, size_t size) {
    int err = 0;
    {
        FileReplacement out;
        if (out.begin(path) && out.write(data, size) && out.commit()) return true;
        err = out.error();
    }
    return failWith(err);
}

bool replaceFileWith(const char* target, const char* src) {
    if (!target || !src) return failWith(EINVAL);
    const int in = ::open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return failWith(errno);
    struct stat st;
    int err = 0;
    if (fstat(in, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    bool ok = err == 0;
    FileReplacement out;
    if (ok && !out.begin(target)) {
        ok = false;
        err = out.error();
    }
    if (ok && out.replacing() && sameFile(out.target(), st)) {
        ::close(in);
        return true;
    }
    std::vector<char> buf(ok ? 1 << 16 : 0);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            if (!ok) err = errno;
            break;
        }
        ok = out.write(buf.data(), static_cast<size_t>(n));
        if (!ok) err = out.error();
    }
    ::close(in);
    if (ok && !out.commit()) {
        ok = false;
        err = out.error();
    }
    if (!ok) {
        out.discard();
        return failWith(err);
    }
    struct stat now;
    if (lstat(src, &now) == 0 && sameFile(now, st)) ::unlink(src);
    return true;
}

}  // namespace zvutil
