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

int copyFile(const std::string& src, const std::string& dst) {
    zvutil::InputFile in(src.c_str());
    if (!in.isOpen()) return -1;
    struct stat from;
    if (fstat(in.fd(), &from) != 0) return -1;
    zvutil::FileReplacement out;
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

}  // namespace

int copyFileOrDir(const std::string& old_path, const std::string& new_path) {
    if (isDirectory(old_path)) {
        // Made in the folder the trusted walk opens, never through a link
        // someone else planted on the way.
        std::string name;
        const int parent = zvutil::openParentFolder(new_path.c_str(), name);
        const bool made = parent >= 0 && (mkdirat(parent, name.c_str(), 0755) == 0 || errno == EEXIST);
        const int err = errno;
        if (parent >= 0) ::close(parent);
        if (!made) {
            ZV_LOG_ERROR("mkdir failed, error is %s", std::strerror(err));
            return -1;
        }
        std::vector<std::string> names;
        const int folder = ::open(old_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool listed = folder >= 0 && entryNames(folder, names);
        const int listErr = errno;
        if (folder >= 0) ::close(folder);
        if (!listed) {
            ZV_LOG_ERROR("opendir failed, error: %s", std::strerror(listErr));
            return -1;
        }
        int rc = 0;
        for (const std::string& n : names) {
            const std::string from = old_path + "/" + n, to = new_path + "/" + n;
            rc = isDirectory(from) ? copyFileOrDir(from, to) : copyFile(from, to);
            if (rc < 0) break;
        }
        return rc;
    }
    if (isFile(old_path)) return copyFile(old_path, new_path);
    return 0;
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
