#include "FileHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"
#include "Helper/zv_safewrite.h"

bool isFileExist(const char* pathname) { return pathname && access(pathname, F_OK) == 0; }

bool isFile(const std::string& filename) {
    struct stat st;
    return stat(filename.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& filefodler) {
    struct stat st;
    return stat(filefodler.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Opens the regular file a walk found, when its name still gives that file.
bool openFound(const zvutil::TargetWalk& walk, zvutil::InputFile& in, struct stat& st) {
    if (!in.openAt(walk.folderFd(), walk.name().c_str())) return false;
    if (fstat(in.fd(), &st) != 0 || !zvutil::sameFile(st, walk.target())) {
        in.close();
        return false;
    }
    return true;
}

void logRefusedLink(const std::string& path) {
    ZV_LOG_ERROR("%s is not copied: the link to it may have been put there by another user and is not followed",
                 path.c_str());
}

// Copies the opened regular file into dst, a new file never open to more
// users than the source.
int copyOpened(const zvutil::InputFile& in, const struct stat& from, const std::string& dst) {
    zvutil::FileReplacement out;
    out.copyModeOf(from.st_mode);
    if (!out.begin(dst.c_str())) return -2;
    if (out.replacing() && zvutil::sameFile(out.target(), from)) return 1;  // already the same file
    char buf[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.fd(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -2;
        if (got == 0) break;
        if (!out.write(buf, static_cast<size_t>(got))) return -2;
    }
    return out.commit() ? 1 : -2;
}

}  // namespace

int copyFile(const std::string& src, const std::string& dst) {
    // The source is reached by the same walk as a target, never through a
    // link the shared-folder rule does not follow.
    zvutil::TargetWalk walk;
    if (!walk.walk(src.c_str())) {
        if (walk.refusedLink()) logRefusedLink(src);
        return -1;
    }
    zvutil::InputFile in;
    struct stat from;
    if (!walk.exists() || !openFound(walk, in, from)) return -1;
    walk.reset();
    return copyOpened(in, from, dst);
}

namespace {

// The entries of the open folder fd other than "." and ".."; false when it
// cannot be read.
bool entryNames(int fd, std::vector<std::string>& names) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        ::close(copy);
        return false;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return true;
}

// Removes the entry name of folder parent: a folder with all it holds, any
// other entry (a link too, never followed) by its name. Each folder is
// opened without following links and checked to be the one looked at.
int removeAt(int parent, const std::string& name) {
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name.c_str(), 0);
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat now;
    std::vector<std::string> names;
    if (fstat(fd, &now) != 0 || !zvutil::sameFile(now, st)) {
        ::close(fd);
        return -1;
    }
    if (!entryNames(fd, names)) {
        std::cout << "Opendir error: " << std::strerror(errno) << std::endl;
        ::close(fd);
        return -1;
    }
    int rc = 0;
    for (const std::string& n : names) {
        rc = removeAt(fd, n);
        if (rc < 0) break;
    }
    ::close(fd);
    if (rc < 0) return rc;
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A tree copy under way. The source is read on opened folders only, each
// name walked from its folder as a target is walked.
struct TreeCopy {
    std::vector<struct stat> sources;  // the source folders being copied, outermost first
    std::vector<struct stat> targets;  // the folders the copy writes into
    bool skipped = false;              // an entry was left out
};

bool oneOf(const std::vector<struct stat>& folders, const struct stat& st) {
    for (const struct stat& f : folders)
        if (zvutil::sameFile(f, st)) return true;
    return false;
}

int copyEntry(int folder, bool planted, const std::string& name, const std::string& shown, const std::string& dst,
              TreeCopy& copy);

// Copies the opened source folder src (beneath a planted folder when
// planted) into the folder dst: made with the source's permission bits (less
// the umask), or one already there that makeFolders would use.
int copyFolder(int src, const struct stat& srcSt, bool planted, const std::string& shown, const std::string& dst,
               TreeCopy& copy) {
    if (oneOf(copy.sources, srcSt) || oneOf(copy.targets, srcSt)) {
        ZV_LOG_ERROR("%s is not copied: it is a folder of this copy (a folder it is in, or the copy itself)",
                     shown.c_str());
        copy.skipped = true;
        return 0;
    }
    std::vector<std::string> names;
    if (!entryNames(src, names)) {
        ZV_LOG_ERROR("opendir failed, error: %s", std::strerror(errno));
        return -1;
    }
    // Open to this user until it is filled, then given the source's bits.
    const mode_t bits = srcSt.st_mode & 0777;
    const mode_t added = S_IRWXU & ~bits;
    bool made = false;
    int out = zvutil::makeFolder(dst.c_str(), bits | S_IRWXU, &made);
    struct stat outSt;
    if (out >= 0 && fstat(out, &outSt) != 0) zvutil::TargetWalk::closeFd(out);
    if (out < 0) {
        ZV_LOG_ERROR("mkdir failed, error is %s", std::strerror(errno));
        return -1;
    }
    if (!made || added == 0 || outSt.st_uid != geteuid()) zvutil::TargetWalk::closeFd(out);
    copy.targets.push_back(outSt);
    copy.sources.push_back(srcSt);
    int rc = 0;
    for (const std::string& n : names) {
        rc = copyEntry(src, planted, n, shown + "/" + n, dst + "/" + n, copy);
        if (rc < 0) break;
    }
    copy.sources.pop_back();
    if (out >= 0) {
        if (fchmod(out, (outSt.st_mode & 07777) & ~added) != 0) {
            ZV_LOG_ERROR("cannot set the mode of %s: %s", dst.c_str(), std::strerror(errno));
            if (rc >= 0) rc = -1;
        }
        ::close(out);
    }
    return rc;
}

// A source entry found by the walk a target gets, from an opened folder of
// the source (or from the working folder when there is none).
struct SourceEntry {
    zvutil::TargetWalk walk;
    // The entry is a folder: walk.folderFd() is open on it, and
    // walk.beneathPlanted() tells whether it was planted or lies beneath a
    // folder that was.
    bool folder = false;
    // A link on the way is one the shared-folder rule does not follow.
    bool refused = false;

    // False when the walk fails; walk.exists() tells whether there is an entry.
    bool find(int dir, const std::string& path, bool planted) {
        auto walkTo = [&](const std::string& p, bool followLast) {
            return dir < 0 ? walk.walk(p.c_str(), followLast) : walk.walkAt(dir, p.c_str(), followLast, planted);
        };
        // A folder is entered as the folder of a name in it, which also
        // takes a link to one named "..", "." or with a trailing slash.
        folder = walkTo(path + "/x", false);
        if (folder) return true;
        refused = walk.refusedLink();
        if (refused) return false;
        const int err = errno;
        if (!walkTo(path, true)) {
            refused = walk.refusedLink();
            return false;
        }
        errno = err;
        return true;
    }
};

// Copies the regular file e found into dst.
int copyFound(SourceEntry& e, const std::string& dst) {
    zvutil::InputFile in;
    struct stat from;
    if (!openFound(e.walk, in, from)) return -1;
    e.walk.reset();
    return copyOpened(in, from, dst);
}

// Copies the entry name of the opened source folder to dst. A link is
// followed only where the shared-folder rule follows one (otherwise it is
// left out and logged); anything but a folder or a regular file is -1, as
// for copyFile.
int copyEntry(int folder, bool planted, const std::string& name, const std::string& shown, const std::string& dst,
              TreeCopy& copy) {
    SourceEntry e;
    if (e.find(folder, name, planted) && e.folder) {
        const int fd = fcntl(e.walk.folderFd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return -1;
        const struct stat st = e.walk.folder();
        const bool beneath = e.walk.beneathPlanted();
        e.walk.reset();
        const int rc = copyFolder(fd, st, beneath, shown, dst, copy);
        ::close(fd);
        return rc;
    }
    if (e.refused) {
        logRefusedLink(shown);
        copy.skipped = true;
        return 0;
    }
    // Gone since the folder was listed, or a folder that cannot be entered.
    if (!e.walk.exists()) return -1;
    if (S_ISDIR(e.walk.target().st_mode)) {
        ZV_LOG_ERROR("opendir failed, error: %s", std::strerror(errno));
        return -1;
    }
    return copyFound(e, dst);
}

}  // namespace

int copyFileOrDir(const std::string& old_path, const std::string& new_path) {
    std::string p(old_path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return 0;
    SourceEntry e;
    if (e.find(-1, p, false) && e.folder) {
        TreeCopy copy;
        const int rc = copyFolder(e.walk.folderFd(), e.walk.folder(), e.walk.beneathPlanted(), p, new_path, copy);
        return rc >= 0 && copy.skipped ? -1 : rc;
    }
    if (e.refused) {
        logRefusedLink(p);
        return -1;
    }
    if (!e.walk.exists()) return 0;
    const mode_t type = e.walk.target().st_mode;
    if (S_ISDIR(type)) {
        ZV_LOG_ERROR("opendir failed, error: %s", std::strerror(errno));
        return -1;
    }
    return S_ISREG(type) ? copyFound(e, new_path) : 0;
}

int removeFileOrDir(const std::string& path) {
    std::string name;
    const int parent = zvutil::openParentFolder(path.c_str(), name);
    if (parent < 0) return errno == ENOENT ? 0 : -1;
    struct stat st, target;
    int rc = 0;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        rc = errno == ENOENT ? 0 : -1;
    } else if (S_ISDIR(st.st_mode)) {
        rc = removeAt(parent, name);
    } else if (fstatat(parent, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)) {
        rc = unlinkat(parent, name.c_str(), 0);  // a file, or a link to one: the name itself
    }
    ::close(parent);
    return rc;
}

namespace {

char* copyRange(const char* from, std::size_t len) {
    char* out = static_cast<char*>(std::malloc(len + 1));
    if (!out) return nullptr;
    std::memcpy(out, from, len);
    out[len] = '\0';
    return out;
}

}  // namespace

char* substrend(const char* str, int n) {
    if (!str) return nullptr;
    std::size_t len = std::strlen(str);
    std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n) + 1;
    if (len <= static_cast<std::size_t>(n < 0 ? 0 : n)) return copyRange(str, len);
    return copyRange(str + len - want, want);
}

char* substrendR(const char* str, int n) {
    if (!str) return nullptr;
    std::size_t len = std::strlen(str);
    std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
    return copyRange(str, len < want ? len : want);
}
