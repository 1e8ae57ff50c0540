// Folders made, opened and worked in by the same walk as every save, and
// files opened for appending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Helper/zv_safewrite.h"

namespace zvutil {

// Makes and opens folders, and opens files for appending, with each path resolved by a TargetWalk
// so that the work is done relative to an opened folder. makeFolders and makeFolder put every
// folder they make through makeFolderStep, then hand out a descriptor from openCheckedFolder.
// PrivateFolder keeps a new folder open together with its parent, so remove and removeIfEmpty work
// only after a successful create.
bool makeFolderStep(const std::string& path, mode_t mode, bool exact, bool* made) {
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
                    // mkdirat cuts the mode by the umask, so the exact one is set afterwards,
                    // through a descriptor: O_NOFOLLOW and the owner check keep fchmod off a link
                    // or another user's folder.
                    const int dir =
                        openat(walk.folderFd(), walk.name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    struct stat st;
                    if (dir >= 0 && fstat(dir, &st) == 0 && st.st_uid == geteuid()) fchmod(dir, mode);
                    if (dir >= 0) ::close(dir);
                }
            } else if (errno != EEXIST || attempt >= 3) {
                // A clash on attempts 0 to 2 is walked again; on attempt 3 it fails with EEXIST.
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

int openCheckedFolder(const std::string& p) {
    TargetWalk walk;
    // The added name makes p itself the folder the walk ends in; x need not exist, since a missing
    // last name is no failure.
    if (!walk.walk((p + "/x").c_str(), false)) return -1;
    if (walk.beneathPlanted()) {
        errno = EACCES;
        return -1;
    }
    // The walk closes its own descriptor on return, so the caller gets a duplicate and must close
    // it.
    return fcntl(walk.folderFd(), F_DUPFD_CLOEXEC, 0);
}

int openParentFolder(const char* path, std::string& name) {
    TargetWalk walk;
    if (!walk.walk(path, false)) return -1;
    name = walk.name();
    const int fd = fcntl(walk.folderFd(), F_DUPFD_CLOEXEC, 0);
    return fd;
}

PrivateFolder::~PrivateFolder() { close(); }

bool PrivateFolder::create(const std::string& base, const std::string& prefix) {
    // Lets go of an earlier folder without removing it, so create may be called again.
    close();
    const int parent = openParentFolder((base + "/" + prefix).c_str(), name_);
    if (parent < 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = prefix + randomName();
        if (mkdirat(parent, name_.c_str(), 0700) == 0) {
            fd_ = openat(parent, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ < 0) {
                // The folder just made is taken away again, and errno is kept over the calls that
                // may change it.
                const int err = errno;
                unlinkat(parent, name_.c_str(), AT_REMOVEDIR);
                ::close(parent);
                errno = err;
                return false;
            }
            // From here on the object owns parent, and close() lets go of it.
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

bool PrivateFolder::remove(const std::string& name) const { return fd_ >= 0 && unlinkat(fd_, name.c_str(), 0) == 0; }

// The name is compared with the inode held open, so that another folder found in its place is left
// alone. AT_REMOVEDIR fails on a folder with entries, and both descriptors are closed either way.
void PrivateFolder::removeIfEmpty() {
    struct stat made, now;
    if (fd_ >= 0 && fstat(fd_, &made) == 0 && fstatat(parent_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(made, now))
        unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
    close();
}

void PrivateFolder::close() {
    TargetWalk::closeFd(fd_);
    TargetWalk::closeFd(parent_);
    path_.clear();
}

int openForAppend(const char* path, mode_t mode, bool* shared) {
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
        // Without O_CREAT, a file that vanished since the walk gives ENOENT and is not made anew.
        do {
            fd = openat(dir, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return -1;
        struct stat st;
        // The first check that fails sets err. F_SETFL replaces the status flags as a whole, so
        // O_APPEND is named again to keep it while O_NONBLOCK goes.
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

int makeFolders(const char* path, mode_t mode, bool exact) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Each prefix that ends in a name other than "." or "..", shortest first.
    std::vector<std::string> prefixes;
    // For "a//b/../c" this gives "a", "a//b" and "a//b/../c": the second slash ends no name, and
    // the prefix ending in ".." is left out.
    for (size_t i = 1; i <= p.size(); ++i) {
        if ((i < p.size() && p[i] != '/') || p[i - 1] == '/') continue;
        const size_t slash = p.rfind('/', i - 1);
        const size_t from = slash == std::string::npos ? 0 : slash + 1;
        const std::string last = p.substr(from, i - from);
        if (last != "." && last != "..") prefixes.push_back(p.substr(0, i));
    }
    // Each folder needs the one before it, and a failure part way leaves those already made. For
    // "/" the list is empty and the folder is only opened.
    for (const std::string& prefix : prefixes)
        if (!makeFolderStep(prefix, mode, exact, nullptr)) return -1;
    return openCheckedFolder(p);
}

// Makes the last folder only; those above it must exist. made stays true if a later check or the
// opening fails.
int makeFolder(const char* path, mode_t mode, bool* made) {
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

}  // namespace zvutil
