#pragma once
// The one way a user's file is replaced: a new file is written beside it
// through a single descriptor, flushed to disk and renamed over it only when
// every byte is in; the folder is flushed after the rename. A failure before
// the rename removes the new file and leaves the old one as it was. A
// failure after it (the final close or the folder flush) is reported as a
// failed save too, logged as such: the target may then already hold the new
// content, which may not be on disk yet.
//
// The target is the regular file the path names; a symbolic link is written
// through (the link stays a link). FIFOs, devices, directories and links to
// them are refused, as is a file this process may not replace.
//
// Folders that others may write are treated as the kernel treats shared
// sticky folders, whatever the machine's settings: a link in such a folder
// is followed only when it belongs to this process's user or to the folder's
// owner, and a regular file there that belongs to neither is not replaced.
// A folder in such a folder that belongs to neither was planted: beneath it
// only this user's own links are followed and own files replaced. The path
// is walked one name at a time on opened folders, so every link and folder
// on the way, not only the last, is held to that rule.
//
// The new file has the final file's permission bits from the start (the old
// file's without setuid, setgid and sticky, or 0666 less the umask; a copy's
// are limited by its source's, see copyModeOf) and is
// given the old file's owner, group and access ACL (or none when the old
// file has none) before anything is written. Where the filesystem allows it
// stays unnamed until just before the rename; otherwise it is created under
// a short hidden name, exclusively and without following links. It is never
// opened again by name, and a save reports success only when the target,
// after the rename, is the file it wrote.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "Helper/zv_files.h"
#include "Helper/zv_log.h"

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

inline bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether users other than the folder's owner may create, remove or rename
// names in it.
inline bool othersMayWrite(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether an entry with this owner (a link to follow, a file to replace),
// found in this folder, can only have been put there by this user or the
// folder's owner. Beneath a folder another user planted, only this user's
// own entries are.
inline bool nobodyElsePlanted(const struct stat& entry, const struct stat& folder, bool beneathPlanted = false) {
    if (beneathPlanted) return entry.st_uid == geteuid();
    return !othersMayWrite(folder) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// The calls that write and label a new file, in one table so that tests can
// make them fail.
struct WriteCalls {
    int (*fsync)(int);
    int (*close)(int);
    ssize_t (*fgetxattr)(int, const char*, void*, size_t);
    ssize_t (*getxattr)(const char*, const char*, void*, size_t);
    int (*fsetxattr)(int, const char*, const void*, size_t, int);
    int (*fremovexattr)(int, const char*);
};
inline WriteCalls& writeCalls() {
    static WriteCalls calls{::fsync, ::close, ::fgetxattr, ::getxattr, ::fsetxattr, ::fremovexattr};
    return calls;
}

// Six random letters or digits; the exclusive create retries on a clash.
inline std::string randomName() {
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

// Walks a path one name at a time from an opened folder, following links as
// the shared-folder rule allows, up to the folder of the entry it names,
// which it keeps open. A folder met on the way that sits in a folder others
// may write and belongs to neither this user nor that folder's owner was
// planted: beneath it, for the rest of the walk, only this user's own links
// are followed and only this user's own files count as not planted.
class TargetWalk {
public:
    TargetWalk() = default;
    ~TargetWalk() { reset(); }
    TargetWalk(const TargetWalk&) = delete;
    TargetWalk& operator=(const TargetWalk&) = delete;

    // Walks path. True with the folder open (folderFd()) and the last name
    // (name()), whether or not an entry by that name exists; a name reached
    // through a link must exist. False with errno otherwise.
    // With followLast false, a link as the last name is the entry itself.
    bool walk(const char* path, bool followLast = true) { return start(-1, path, followLast, false); }

    // The same walk with a relative path starting in the opened folder dir,
    // for names found in it; beneathPlanted when that folder is beneath one
    // another user planted.
    bool walkAt(int dir, const char* path, bool followLast = true, bool beneathPlanted = false) {
        if (dir < 0) {
            errno = EBADF;
            return false;
        }
        return start(dir, path, followLast, beneathPlanted);
    }

    // The folder of the entry, opened for reading.
    int folderFd() const { return dirFd_; }
    const struct stat& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // Whether an entry by that name exists (a link only with followLast false).
    bool exists() const { return exists_; }
    // The entry found (valid while exists()).
    const struct stat& target() const { return old_; }
    // An O_PATH handle on the entry found, or -1.
    int targetRef() const { return oldRef_; }
    // Whether the folder is beneath one another user planted.
    bool beneathPlanted() const { return beneathPlanted_; }
    // Whether the last walk failed on a link the shared-folder rule does
    // not follow.
    bool refusedLink() const { return refusedLink_; }

    // Whether the entry found may be written in place or replaced by this
    // user: a regular file nobody else planted, whose mode grants this user
    // write permission (also the superuser). False with errno (EISDIR,
    // EINVAL, EACCES) otherwise.
    bool targetWritable() const {
        if (!S_ISREG(old_.st_mode)) {
            errno = S_ISDIR(old_.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (!nobodyElsePlanted(old_, folder_, beneathPlanted_)) {
            errno = EACCES;
            return false;
        }
        const bool allowed =
            geteuid() == 0 ? modeGrantsWrite(old_) : faccessat(dirFd_, name_.c_str(), W_OK, AT_EACCESS) == 0;
        if (!allowed) {
            errno = EACCES;
            return false;
        }
        return true;
    }

    // Drops the handle on the entry found.
    void dropTargetRef() { closeFd(oldRef_); }

    void reset() {
        closeFd(oldRef_);
        closeFd(dirFd_);
        exists_ = false;
        beneathPlanted_ = false;
        refusedLink_ = false;
        name_.clear();
        folder_ = {};
        old_ = {};
    }

    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

private:
    static constexpr int kMaxLinks = 40;

    bool start(int dir, const char* path, bool followLast, bool beneathPlanted) {
        reset();
        followLast_ = followLast;
        beneathPlanted_ = beneathPlanted;
        if (!path || !*path) {
            errno = EINVAL;
            return false;
        }
        if (resolve(dir, path)) return true;
        const int err = errno;
        const bool refused = refusedLink_;
        reset();
        refusedLink_ = refused;
        errno = err;
        return false;
    }

    // A relative path starts in dir, or in the working folder when dir is -1.
    bool resolve(int dir, const char* path) {
        std::deque<std::string> names;
        if (!split(path, names)) return false;
        int cur = path[0] != '/' && dir >= 0 ? openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                             : ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (cur < 0) return false;
        int links = 0;
        bool lastFromLink = false;  // the last name is one a link gave
        bool ok = false;
        while (!names.empty()) {
            const std::string name = names.front();
            names.pop_front();
            const bool last = names.empty();
            if (name == "." || name == "..") {
                if (last) {
                    errno = EISDIR;
                    break;
                }
                if (name == ".") continue;
                const int up = openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0) break;
                closeFd(cur);
                cur = up;
                continue;
            }
            int fd = openat(cur, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT && last && !lastFromLink) {
                    ok = enterFolder(cur, name, false);
                    exists_ = false;
                }
                break;
            }
            struct stat st;
            if (fstat(fd, &st) != 0) {
                closeFd(fd);
                break;
            }
            if (S_ISLNK(st.st_mode) && (followLast_ || !last)) {
                const bool followed = followLink(cur, fd, st, last, names, ++links);
                closeFd(fd);
                if (!followed) break;
                lastFromLink = lastFromLink || last;
                continue;
            }
            if (last) {
                oldRef_ = fd;
                old_ = st;
                ok = enterFolder(cur, name, true);
                exists_ = ok;
                break;
            }
            if (!S_ISDIR(st.st_mode)) {
                closeFd(fd);
                errno = ENOTDIR;
                break;
            }
            struct stat here;
            if (fstat(cur, &here) != 0) {
                closeFd(fd);
                break;
            }
            if (!nobodyElsePlanted(st, here)) beneathPlanted_ = true;
            closeFd(cur);
            cur = fd;
        }
        const int err = errno;
        closeFd(cur);
        errno = err;
        return ok;
    }

    // The names of path; a path ending in "/" names a folder.
    static bool split(const char* path, std::deque<std::string>& names) {
        const std::string p(path);
        if (p.back() == '/') {
            errno = EISDIR;
            return false;
        }
        addNames(p, names);
        if (names.empty()) {
            errno = EISDIR;
            return false;
        }
        return true;
    }

    // Appends the names between the slashes of p.
    static void addNames(const std::string& p, std::deque<std::string>& names) {
        size_t i = 0;
        while (i < p.size()) {
            const size_t j = p.find('/', i);
            const size_t end = j == std::string::npos ? p.size() : j;
            if (end > i) names.push_back(p.substr(i, end - i));
            i = end + 1;
        }
    }

    // Reads the link held open as linkFd in folder cur, if the rule lets it
    // be followed, and puts its names in front of the rest. An absolute link
    // starts again at the root.
    bool followLink(int& cur, int linkFd, const struct stat& link, bool last, std::deque<std::string>& names,
                    int count) {
        if (count > kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        struct stat folder;
        if (fstat(cur, &folder) != 0) return false;
        if (!nobodyElsePlanted(link, folder, beneathPlanted_)) {
            refusedLink_ = true;
            errno = EACCES;
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlinkat(linkFd, "", buf, sizeof buf);
        if (n < 0) return false;
        if (static_cast<size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string to(buf, static_cast<size_t>(n));
        if (to.empty()) {
            errno = ENOENT;
            return false;
        }
        if (last && to.back() == '/') {
            errno = EISDIR;
            return false;
        }
        std::deque<std::string> more;
        addNames(to, more);
        names.insert(names.begin(), more.begin(), more.end());
        if (to[0] == '/') {
            const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (root < 0) return false;
            closeFd(cur);
            cur = root;
        }
        return true;
    }

    // Opens the folder cur for the rest of the work, with name_ as the name
    // in it; an existing entry must still be the one old_ describes.
    bool enterFolder(int cur, const std::string& name, bool exists) {
        dirFd_ = openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0) return false;
        if (fstat(dirFd_, &folder_) != 0) return false;
        name_ = name;
        if (exists) {
            struct stat now;
            if (fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (!sameFile(now, old_)) {
                errno = EAGAIN;
                return false;
            }
            old_ = now;
        }
        return true;
    }

    int dirFd_ = -1;
    int oldRef_ = -1;
    std::string name_;
    struct stat folder_ {};
    struct stat old_ {};
    bool exists_ = false;
    bool beneathPlanted_ = false;
    bool refusedLink_ = false;
    bool followLast_ = true;
};

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks the target and creates the new file. False when the target may
    // not be replaced or the new file cannot be made (errno tells why).
    bool begin(const char* path) { return start(path, nullptr); }

    // The same for a target that must be the file `expected` describes
    // (device and inode), such as one read before: false (EAGAIN) when the
    // path names another file now, or does at the rename.
    bool begin(const char* path, const struct stat& expected) { return start(path, &expected); }

    // Gives the new file its hidden name from the start, as on filesystems
    // without unnamed files (for tests of that path); call before begin.
    void nameFromTheStart() { nameFromStart_ = true; }

    // Makes the new file a copy of a file of mode `source`, never open to
    // more users than that file: a new file gets the source's permission
    // bits (less the umask) instead of 0666, a replaced one only those of
    // the old file's bits that the source has too. Call before begin.
    void copyModeOf(mode_t source) {
        copyMode_ = true;
        sourceMode_ = source & 0777;
    }

    // The new file's descriptor, for producers that write it themselves;
    // -1 before begin or after commit.
    int fd() const { return fd_; }
    // Whether begin found a file it will replace.
    bool replacing() const { return replacing_; }
    // The file begin found (valid while replacing()).
    const struct stat& target() const { return old_; }
    // The error of the step that failed.
    int error() const { return error_; }
    // Whether the last commit failed after the rename (the final close or
    // the folder flush): the target may already hold the new content, which
    // may not be on disk yet.
    bool failedAfterRename() const { return failedAfterRename_; }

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

    // Flushes the new file to disk, names it, renames it over the target and
    // flushes the folder.
    bool commit() {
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
        if (renameat(dir, tmp_.c_str(), dir, name) != 0) return fail(errno);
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

    // Removes the new file; the target stays as it was.
    void discard() {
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

private:
    static constexpr size_t kWritebackPiece = size_t(1) << 18;
    static constexpr const char* kAclName = "system.posix_acl_access";

    bool fail(int err) {
        const int saved = err ? err : EIO;
        discard();
        error_ = saved;
        errno = saved;
        return false;
    }

    // A failure once the new file has taken the target's name: reported as
    // a failed save, saying the new content may already be in place.
    bool failAfterRename(const char* what, int err) {
        const int saved = err ? err : EIO;
        ZV_LOG_ERROR("%s %s after the rename: %s; the new content may already be in place but may not be on disk",
                     what, walk_.name().c_str(), std::strerror(saved));
        fail(saved);
        failedAfterRename_ = true;
        return false;
    }

    bool start(const char* path, const struct stat* expected) {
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

    // The /proc path of a descriptor of this process.
    static std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    // Calls make(name) with fresh hidden names until it succeeds (true; the
    // name is tmp_) or fails otherwise than by a clash (false, errno).
    template <typename Make>
    bool underFreshName(Make make) {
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

    // The new file: unnamed where the filesystem has unnamed files and this
    // process can name them later, else under a fresh hidden name.
    bool createNew(mode_t mode) {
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

    // Links the unnamed file into the folder under a fresh hidden name.
    bool giveName() {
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

    // Gives the new file the old file's access ACL, read through the
    // handle on it that the walk opened, never by name again. When the old
    // file has none, the new one keeps none either.
    bool copyAcl() {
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

    // The access ACL of the file at proc (a /proc handle path) or on fd:
    // empty when it has none or the filesystem keeps none.
    template <typename Where>
    static bool readAcl(Where where, std::vector<char>& acl) {
        acl.clear();
        for (int attempt = 0; attempt < 8; ++attempt) {
            const ssize_t n = get(where, nullptr, 0);
            if (n < 0) return errno == ENODATA || errno == EOPNOTSUPP;
            if (n == 0) return true;
            acl.resize(static_cast<size_t>(n));
            const ssize_t got = get(where, acl.data(), acl.size());
            if (got >= 0) {
                acl.resize(static_cast<size_t>(got));
                return true;
            }
            if (errno != ERANGE) return errno == ENODATA || errno == EOPNOTSUPP;
        }
        errno = EAGAIN;
        return false;
    }
    static ssize_t get(const char* path, void* buf, size_t size) {
        return writeCalls().getxattr(path, kAclName, buf, size);
    }
    static ssize_t get(int fd, void* buf, size_t size) { return writeCalls().fgetxattr(fd, kAclName, buf, size); }

    TargetWalk walk_;
    int fd_ = -1;
    std::string tmp_;
    struct stat old_ {};
    struct stat mine_ {};
    bool replacing_ = false;
    bool unnamed_ = false;
    bool expectOld_ = false;
    bool nameFromStart_ = false;
    bool copyMode_ = false;
    mode_t sourceMode_ = 0;
    bool failed_ = false;
    bool failedAfterRename_ = false;
    int error_ = 0;
};

// Opens the folder that holds the last name of path by the same walk
// (links followed only as the shared-folder rule allows), for making or
// removing that name with the *at calls: the folder's descriptor (opened for
// reading) with the name in `name`, whether or not it exists; -1 with errno
// otherwise. A link as the last name is not followed: the name is the link.
inline int openParentFolder(const char* path, std::string& name) {
    TargetWalk walk;
    if (!walk.walk(path, false)) return -1;
    name = walk.name();
    const int fd = fcntl(walk.folderFd(), F_DUPFD_CLOEXEC, 0);
    return fd;
}

// A new private folder (mode 0700) under a given folder, made by name only
// in that folder as the trusted walk opens it, and then worked in through
// its descriptor. The folder stays when this goes; removeIfEmpty removes it.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder() { close(); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes base/prefix plus six random characters; false with errno.
    bool create(const std::string& base, const std::string& prefix) {
        close();
        const int parent = openParentFolder((base + "/" + prefix).c_str(), name_);
        if (parent < 0) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = prefix + randomName();
            if (mkdirat(parent, name_.c_str(), 0700) == 0) {
                fd_ = openat(parent, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd_ < 0) {
                    const int err = errno;
                    unlinkat(parent, name_.c_str(), AT_REMOVEDIR);
                    ::close(parent);
                    errno = err;
                    return false;
                }
                parent_ = parent;
                path_ = base + "/" + name_;
                return true;
            }
            if (errno != EEXIST) break;
        }
        const int err = errno;
        ::close(parent);
        errno = err;
        return false;
    }

    const std::string& path() const { return path_; }
    // Removes the entry name (not a folder) of this folder.
    bool remove(const std::string& name) const { return fd_ >= 0 && unlinkat(fd_, name.c_str(), 0) == 0; }
    // Removes the folder when it is empty and still the one made here.
    void removeIfEmpty() {
        struct stat made, now;
        if (fd_ >= 0 && fstat(fd_, &made) == 0 && fstatat(parent_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(made, now))
            unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
        close();
    }

private:
    void close() {
        TargetWalk::closeFd(fd_);
        TargetWalk::closeFd(parent_);
        path_.clear();
    }

    int parent_ = -1;
    int fd_ = -1;
    std::string name_, path_;
};

// Opens the regular file at path for appending (O_WRONLY|O_APPEND|O_CLOEXEC,
// never blocking), creating it with `mode` (less the umask) when it is missing.
// The same walk and rules as FileReplacement: a link is followed only where
// the shared-folder rule allows; an existing file must be a regular file that
// nobody else planted and that this user may write; a missing one is created
// exclusively without following links (O_CREAT|O_EXCL|O_NOFOLLOW on the
// opened folder). Returns the descriptor, or -1 with errno (EACCES for a
// planted link/file, EINVAL/EISDIR for what is not a regular file, ...).
// Where others may write, a file with more than one name is refused too
// (EACCES): it is written in place, and another name may have been made
// for any file of this user's. When shared is given it tells whether the
// file lies where others may write (its folder, or a folder on the way
// that another user planted).
inline int openForAppend(const char* path, mode_t mode, bool* shared = nullptr) {
    // A file made by someone else between the look and the create is
    // looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TargetWalk walk;
        if (!walk.walk(path)) return -1;
        const int dir = walk.folderFd();
        const char* name = walk.name().c_str();
        const bool others = othersMayWrite(walk.folder()) || walk.beneathPlanted();
        if (shared) *shared = others;
        if (!walk.exists()) {
            const int fd = openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST) return fd;
            continue;
        }
        if (!walk.targetWritable()) return -1;
        // Written in place: a second name of it, which anyone may have made
        // where others may write, could be any file of this user's.
        if (walk.target().st_nlink > 1 && others) {
            errno = EACCES;
            return -1;
        }
        int fd;
        do {
            fd = openat(dir, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return -1;
        struct stat st;
        int err = 0;
        if (fstat(fd, &st) != 0) err = errno;
        else if (!S_ISREG(st.st_mode)) err = EINVAL;
        else if (!sameFile(st, walk.target())) err = EEXIST;  // replaced meanwhile: looked at again
        // O_NONBLOCK only kept the open from waiting.
        else if (fcntl(fd, F_SETFL, O_APPEND) != 0) err = errno;
        if (err) {
            ::close(fd);
            if (err == EEXIST) continue;
            errno = err;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// One name of makeFolders: the folder path, made with mode when it is
// missing (its parent must be there) and checked as makeFolders checks every
// folder on the way. made tells whether this call made it.
inline bool makeFolderStep(const std::string& path, mode_t mode, bool exact, bool* made) {
    for (int attempt = 0;; ++attempt) {
        TargetWalk walk;
        if (!walk.walk(path.c_str())) return false;
        if (walk.beneathPlanted()) {
            errno = EACCES;
            return false;
        }
        if (!walk.exists()) {
            if (mkdirat(walk.folderFd(), walk.name().c_str(), mode) == 0) {
                if (made) *made = true;
                if (exact) {
                    const int dir =
                        openat(walk.folderFd(), walk.name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    struct stat st;
                    if (dir >= 0 && fstat(dir, &st) == 0 && st.st_uid == geteuid()) fchmod(dir, mode);
                    if (dir >= 0) ::close(dir);
                }
            } else if (errno != EEXIST || attempt >= 3) {
                return false;
            }
            continue;  // walked again: what is there now is checked like any folder
        }
        if (!S_ISDIR(walk.target().st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (!nobodyElsePlanted(walk.target(), walk.folder())) {
            errno = EACCES;
            return false;
        }
        return true;
    }
}

// The folder p (no trailing slash), opened for reading as the folder of a
// name in it (which need not exist and is not followed): the walk enters it
// like every folder. -1 (EACCES) beneath a planted folder.
inline int openCheckedFolder(const std::string& p) {
    TargetWalk walk;
    if (!walk.walk((p + "/x").c_str(), false)) return -1;
    if (walk.beneathPlanted()) {
        errno = EACCES;
        return -1;
    }
    return fcntl(walk.folderFd(), F_DUPFD_CLOEXEC, 0);
}

// Opens the folder at path for reading, making it and its missing parents
// with `mode` (less the umask; exactly `mode` with exact). Every name is
// walked as TargetWalk walks it, and a folder is entered only where nobody
// else could have put it: in a folder others may write, only one of this
// user's or of that folder's owner. -1 with errno (EACCES for what another
// user could have put on the way, ENOTDIR for a file there).
inline int makeFolders(const char* path, mode_t mode, bool exact = false) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Each prefix that ends in a name other than "." or "..", shortest first.
    std::vector<std::string> prefixes;
    for (size_t i = 1; i <= p.size(); ++i) {
        if ((i < p.size() && p[i] != '/') || p[i - 1] == '/') continue;
        const size_t slash = p.rfind('/', i - 1);
        const size_t from = slash == std::string::npos ? 0 : slash + 1;
        const std::string last = p.substr(from, i - from);
        if (last != "." && last != "..") prefixes.push_back(p.substr(0, i));
    }
    for (const std::string& prefix : prefixes)
        if (!makeFolderStep(prefix, mode, exact, nullptr)) return -1;
    return openCheckedFolder(p);
}

// The same for the folder at path alone: its parent must be there. made
// tells whether this call made the folder; one that was there already is
// used only where makeFolders would use it.
inline int makeFolder(const char* path, mode_t mode, bool* made = nullptr) {
    if (made) *made = false;
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!makeFolderStep(p, mode, false, made)) return -1;
    return openCheckedFolder(p);
}

// Replaces the file at path with size bytes of data.
inline bool replaceFile(const char* path, const void* data, size_t size) {
    FileReplacement out;
    return out.begin(path) && out.write(data, size) && out.commit();
}

// Replaces target with the contents of the regular file src, then removes
// src while it is still the file that was read; when the save fails (also
// after the rename) src is kept. Nothing changes when target
// may not be replaced, and when target already is src (the same name, a
// link to it or another name of it) the file is kept and that is success.
inline bool replaceFileWith(const char* target, const char* src) {
    if (!target || !src) return false;
    const int in = ::open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    FileReplacement out;
    ok = ok && out.begin(target);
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
            break;
        }
        ok = out.write(buf.data(), static_cast<size_t>(n));
    }
    ::close(in);
    ok = ok && out.commit();
    struct stat now;
    if (ok && lstat(src, &now) == 0 && sameFile(now, st)) ::unlink(src);
    return ok;
}

}  // namespace zvutil
