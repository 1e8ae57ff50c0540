// The walk of a path one name at a time on opened folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include "Helper/zv_files.h"
#include "Helper/zv_safewrite.h"

namespace zvutil {

namespace {

// Appends the names between the slashes of p.
void addNames(const std::string& p, std::deque<std::string>& names) {
    size_t i = 0;
    while (i < p.size()) {
        const size_t j = p.find('/', i);
        const size_t end = j == std::string::npos ? p.size() : j;
        // Doubled and leading slashes give no empty names: "/a//b" adds "a" and "b".
        if (end > i) names.push_back(p.substr(i, end - i));
        i = end + 1;
    }
}

// The names of path; a path ending in "/" names a folder.
bool split(const char* path, std::deque<std::string>& names) {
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

}  // namespace

TargetWalk::~TargetWalk() { reset(); }

bool TargetWalk::walk(const char* path, bool followLast) { return start(-1, path, followLast, false); }

// dir stays the caller's, as the walk opens its own descriptor of it; an absolute path starts at
// the root instead.
bool TargetWalk::walkAt(int dir, const char* path, bool followLast, bool beneathPlanted) {
    if (dir < 0) {
        errno = EBADF;
        return false;
    }
    return start(dir, path, followLast, beneathPlanted);
}

// Needs a walk that found a target: without one old_ is all zero and the answer is EINVAL.
bool TargetWalk::targetWritable() const {
    if (!S_ISREG(old_.st_mode)) {
        errno = S_ISDIR(old_.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (!nobodyElsePlanted(old_, folder_, beneathPlanted_)) {
        errno = EACCES;
        return false;
    }
    // Root passes faccessat whatever the write bits say, so for it the mode is read instead.
    // AT_EACCESS asks for the effective ids, the ones an open goes by.
    const bool allowed =
        geteuid() == 0 ? modeGrantsWrite(old_) : faccessat(dirFd_, name_.c_str(), W_OK, AT_EACCESS) == 0;
    if (!allowed) {
        errno = EACCES;
        return false;
    }
    return true;
}

void TargetWalk::dropTargetRef() { closeFd(oldRef_); }

void TargetWalk::reset() {
    closeFd(oldRef_);
    closeFd(dirFd_);
    exists_ = false;
    beneathPlanted_ = false;
    refusedLink_ = false;
    name_.clear();
    folder_ = {};
    old_ = {};
}

// Setting fd to -1 makes a second call harmless. close may change errno, so callers that report an
// error save it first.
void TargetWalk::closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool TargetWalk::start(int dir, const char* path, bool followLast, bool beneathPlanted) {
    reset();
    followLast_ = followLast;
    beneathPlanted_ = beneathPlanted;
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    if (resolve(dir, path)) return true;
    // reset clears refusedLink_ and may change errno, yet the caller needs both to learn why the
    // walk failed.
    const int err = errno;
    const bool refused = refusedLink_;
    reset();
    refusedLink_ = refused;
    errno = err;
    return false;
}

bool TargetWalk::resolve(int dir, const char* path) {
    std::deque<std::string> names;
    if (!split(path, names)) return false;
    // O_PATH needs no read permission, so a folder that may be entered but not listed can still be
    // passed through.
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
            // Opened from the folder really reached, so after a link ".." leads to the parent of
            // the link's target.
            const int up = openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0) break;
            closeFd(cur);
            cur = up;
            continue;
        }
        // With O_PATH, O_NOFOLLOW opens a link itself, so the fstat below describes the link and
        // not what it points to.
        int fd = openat(cur, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A missing last name counts as success, for the caller to create. If a link gave that
            // name, the link dangles and the walk fails with ENOENT.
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
            // Kept open with the walk: while it is, the inode number cannot pass to another file,
            // so later sameFile comparisons can rely on it.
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
        // Stays set for the rest of the walk, even after ".." or an absolute link; the link and
        // target checks then accept only this user's own entries.
        if (!nobodyElsePlanted(st, here)) beneathPlanted_ = true;
        closeFd(cur);
        cur = fd;
    }
    const int err = errno;
    closeFd(cur);
    errno = err;
    return ok;
}

// Puts the link's names before those still to walk. For "a/l/c" with l pointing to "../b", the
// names left are "..", "b", "c", taken from a; only an absolute target moves cur, to the root.
bool TargetWalk::followLink(int& cur, int linkFd, const struct stat& link, bool last,
                            std::deque<std::string>& names, int count) {
    // The count covers the whole walk, so a link to itself ends here.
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
    // The empty name reads the link linkFd holds, the one just checked, even if its name now leads
    // elsewhere.
    const ssize_t n = readlinkat(linkFd, "", buf, sizeof buf);
    if (n < 0) return false;
    // A full buffer may hold a cut target, so it is refused.
    if (static_cast<size_t>(n) == sizeof buf) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string to(buf, static_cast<size_t>(n));
    if (to.empty()) {
        errno = ENOENT;
        return false;
    }
    // addNames would drop this slash and lose the sign that a folder is meant.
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

bool TargetWalk::enterFolder(int cur, const std::string& name, bool exists) {
    // Calls such as fsync fail on the O_PATH descriptor cur, so the folder is opened again for
    // reading.
    dirFd_ = openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return false;
    if (fstat(dirFd_, &folder_) != 0) return false;
    name_ = name;
    if (exists) {
        struct stat now;
        if (fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // The name was replaced between the look in resolve and this one, so what was checked is
        // no longer what it leads to.
        if (!sameFile(now, old_)) {
            errno = EAGAIN;
            return false;
        }
        old_ = now;
    }
    return true;
}

}  // namespace zvutil
