#include "FileHelper.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Helper/zv_log.h"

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
    std::ifstream in(src, std::ios::binary);
    if (!in) return -1;
    std::ofstream out(dst, std::ios::binary | std::ios::trunc);
    if (!out) return -2;
    char buf[64 * 1024];
    while (in) {
        in.read(buf, sizeof buf);
        std::streamsize got = in.gcount();
        if (got > 0 && !out.write(buf, got)) return -2;
    }
    if (in.bad()) return -2;
    out.close();
    return out ? 1 : -2;
}

namespace {

// Directory entries other than "." and "..", one call each; stops at the
// first negative result of fn and returns it, else the last result (0 when
// there is none). -1 when the directory cannot be opened.
template <typename Fn>
int forEachEntry(const std::string& dir, bool* opened, Fn fn) {
    DIR* d = opendir(dir.c_str());
    *opened = d != nullptr;
    if (!d) return -1;
    int rc = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        rc = fn(std::string(e->d_name));
        if (rc < 0) break;
    }
    closedir(d);
    return rc;
}

bool isRealDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int copyFileOrDir(const std::string& old_path, const std::string& new_path) {
    if (isDirectory(old_path)) {
        if (access(new_path.c_str(), F_OK) != 0 && mkdir(new_path.c_str(), 0755) != 0) {
            ZV_LOG_ERROR("mkdir failed, error is %s", std::strerror(errno));
            return -1;
        }
        bool opened = false;
        int rc = forEachEntry(old_path, &opened, [&](const std::string& name) {
            std::string from = old_path + "/" + name;
            std::string to = new_path + "/" + name;
            return isDirectory(from) ? copyFileOrDir(from, to) : copyFile(from, to);
        });
        if (!opened) ZV_LOG_ERROR("opendir failed, error: %s", std::strerror(errno));
        return rc;
    }
    if (isFile(old_path)) return copyFile(old_path, new_path);
    return 0;
}

int removeFileOrDir(const std::string& path) {
    if (isRealDirectory(path)) {
        bool opened = false;
        int rc = forEachEntry(path, &opened, [&](const std::string& name) {
            std::string entry = path + "/" + name;
            return isRealDirectory(entry) ? removeFileOrDir(entry) : std::remove(entry.c_str());
        });
        if (!opened) {
            std::cout << "Opendir error: " << std::strerror(errno) << std::endl;
            return -1;
        }
        if (rc < 0) return rc;
        return rmdir(path.c_str());
    }
    if (isFile(path)) return std::remove(path.c_str());
    return 0;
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
