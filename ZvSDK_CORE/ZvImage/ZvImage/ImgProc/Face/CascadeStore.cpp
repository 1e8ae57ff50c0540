// Cascade files beside the executable, loaded once per thread.
#include "Face/CascadeStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "Helper/zv_ondemand.h"

namespace zv {

namespace {

// The classifier's members in the module, called with the object first.
struct Calls {
    void (*construct)(cv::CascadeClassifier*);
    void (*destroy)(cv::CascadeClassifier*);
    bool (*load)(cv::CascadeClassifier*, const std::string&);
    bool (*empty)(const cv::CascadeClassifier*);
    void (*detect)(cv::CascadeClassifier*, const cv::_InputArray&, std::vector<cv::Rect>&, double, int, int,
                   cv::Size, cv::Size);
};

// In the order of Calls' members.
const char* const kNames[] = {
    "_ZN2cv17CascadeClassifierC1Ev",
    "_ZN2cv17CascadeClassifierD1Ev",
    "_ZN2cv17CascadeClassifier4loadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZNK2cv17CascadeClassifier5emptyEv",
    "_ZN2cv17CascadeClassifier16detectMultiScaleERKNS_11_InputArrayERSt6vectorINS_5Rect_IiEESaIS6_EEdiiNS_5Size_"
    "IiEESB_",
};
const char* const kLibs[] = {ZV_OBJDETECT_LIBRARY};

// Built on first call and shared by every thread; C++ guarantees that a function-local static is
// initialised just once.
zvutil::OnDemandTable<Calls>& objdetect()
{
    static zvutil::OnDemandTable<Calls> t(kLibs, kNames);
    return t;
}

}  // namespace

Cascade::~Cascade()
{
    if (!classifier_) return;
    auto* c = static_cast<cv::CascadeClassifier*>(classifier_);
    objdetect().opened()->destroy(c);  // made only once the module was open
    ::operator delete(c);
}

// False when the module is unavailable, the load fails or the classifier ends up empty. The object
// is constructed on the first call and reused by later ones.
bool Cascade::load(const std::string& path)
{
    const Calls* f = objdetect().get();
    if (!f) return false;
    if (!classifier_) {
        // Raw storage, because the constructor is reached through the table and not by a new
        // expression. The destructor mirrors this: destroy first, then operator delete.
        void* storage = ::operator new(sizeof(cv::CascadeClassifier));
        f->construct(static_cast<cv::CascadeClassifier*>(storage));
        classifier_ = storage;
    }
    auto* c = static_cast<cv::CascadeClassifier*>(classifier_);
    return f->load(c, path) && !f->empty(c);
}

// Objects are cleared first, so a cascade that was never constructed yields an empty list and not
// the caller's old contents.
void Cascade::detectMultiScale(cv::InputArray image, std::vector<cv::Rect>& objects, double scaleFactor,
                               int minNeighbors, int flags, cv::Size minSize, cv::Size maxSize)
{
    objects.clear();
    if (!classifier_) return;
    objdetect().opened()->detect(static_cast<cv::CascadeClassifier*>(classifier_), image, objects, scaleFactor,
                                 minNeighbors, flags, minSize, maxSize);
}

// "/opt/app/run" gives "/opt/app" and "/run" gives "/"; a path without a slash comes back whole.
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
        // readlink cuts a long target silently and adds no terminator, so a completely filled
        // buffer may hold a truncated path and is retried at double size.
        if (static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        // Bounds the growth: from 256 bytes, twelve doublings reach 1 MiB, and a link filling that
        // too counts as failure.
        if (buf.size() >= (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string appFolder()
{
    std::string exe;
    const bool ok = readExeLink(exe);
    // An empty folder signals failure; CascadeStore::get answers it with null.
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
    std::unique_ptr<Cascade> classifier;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec mtime {};
};

// Device and inode notice a file replaced by another, size and modification time one rewritten in
// place.
bool sameFile(const Entry& e, const struct stat& st)
{
    return e.device == st.st_dev && e.inode == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

// The cache owns the result. The pointer belongs to the calling thread and holds until that thread
// ends or a later call for the same path finds the file changed or gone.
Cascade* CascadeStore::get(const std::string& folder, const std::string& fileName)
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
    // Destroys the outdated classifier before the new load, which ends the life of pointers handed
    // out for it.
    e = Entry();
    auto c = std::make_unique<Cascade>();
    try {
        // The library's own cascade (XML), not a user's picture.
        if (!c->load(path)) {
            cache.erase(path);
            return nullptr;
        }
    } catch (const cv::Exception&) {
        cache.erase(path);
        return nullptr;
    }
    e.classifier = std::move(c);
    // The stamp comes from the stat made before loading, so a file modified during the load
    // mismatches on the next call and is read again.
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.mtime = st.st_mtim;
    return e.classifier.get();
}

}  // namespace zv
