// Cascade files beside the executable, loaded once per thread.
#include "Face/CascadeStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/objdetect.hpp>

namespace zv {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// The link read in full, growing the buffer until it fits.
bool readExeLink(std::string& out)
{
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        if (buf.size() >= (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string appFolder()
{
    std::string exe;
    const bool ok = readExeLink(exe);
    const std::string folder = ok ? folderOf(exe) : std::string();
    static std::once_flag printed;
    std::call_once(printed, [&] {
        if (ok)
            std::printf("PATH=: %s\n", folder.c_str());
        else
            std::printf("***Error***\n");
        std::fflush(stdout);
    });
    return folder;
}

namespace {

struct Entry {
    std::unique_ptr<cv::CascadeClassifier> classifier;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec mtime {};
};

bool sameFile(const Entry& e, const struct stat& st)
{
    return e.device == st.st_dev && e.inode == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

cv::CascadeClassifier* CascadeStore::get(const std::string& folder, const std::string& fileName)
{
    thread_local std::map<std::string, Entry> cache;
    if (folder.empty()) return nullptr;
    const std::string path = folder == "/" ? "/" + fileName : folder + "/" + fileName;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        cache.erase(path);
        return nullptr;
    }
    Entry& e = cache[path];
    if (e.classifier && sameFile(e, st)) return e.classifier.get();
    e = Entry();
    auto c = std::make_unique<cv::CascadeClassifier>();
    try {
        // The library's own cascade (XML), not a user's picture.
        if (!c->load(path) || c->empty()) {
            cache.erase(path);
            return nullptr;
        }
    } catch (const cv::Exception&) {
        cache.erase(path);
        return nullptr;
    }
    e.classifier = std::move(c);
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.mtime = st.st_mtim;
    return e.classifier.get();
}

}  // namespace zv
