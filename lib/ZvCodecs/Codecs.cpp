// OpenCV's picture-file codecs, loaded on first use.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Helper/zv_codecs.h"
#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"

#ifndef ZV_IMGCODECS_LIBRARY
#error "ZV_IMGCODECS_LIBRARY names the codec library: set the target up with zv_image_codecs()"
#endif

namespace zvutil {
namespace codecs {

// Each cast compiles only while the declaration has exactly this type, so
// the symbol names below never call through a wrong one.
static_assert(sizeof(static_cast<ReadFn>(&cv::imread)) != 0, "cv::imread");
static_assert(sizeof(static_cast<WriteFn>(&cv::imwrite)) != 0, "cv::imwrite");
static_assert(sizeof(static_cast<DecodeFn>(&cv::imdecode)) != 0, "cv::imdecode");
static_assert(sizeof(static_cast<EncodeFn>(&cv::imencode)) != 0, "cv::imencode");
static_assert(sizeof(static_cast<ReadPagesFn>(&cv::imreadmulti)) != 0, "cv::imreadmulti");
static_assert(sizeof(static_cast<CountFn>(&cv::imcount)) != 0, "cv::imcount");
static_assert(std::is_same<cv::String, std::string>::value, "the symbols name std::string");

namespace {

// Which of the decoders' size checks a picture of width x height pixels
// fails: a bare BMP header (decoded from memory), which a decoder that
// takes the size allocates before it finds no pixel data.
enum class SizeCheck { Taken, Width, Height, Pixels, Other };

SizeCheck sizeCheck(DecodeFn decode, long long width, long long height) {
    unsigned char bmp[54] = {'B', 'M'};
    auto le32 = [&bmp](size_t at, unsigned long v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    le32(2, sizeof bmp);   // file size
    le32(10, sizeof bmp);  // pixel data offset
    le32(14, 40);          // info header size
    le32(18, static_cast<unsigned long>(width));
    le32(22, static_cast<unsigned long>(height));
    bmp[26] = 1;   // planes
    bmp[28] = 24;  // bits per pixel
    try {
        decode(cv::Mat(1, static_cast<int>(sizeof bmp), CV_8UC1, bmp), cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& e) {
        if (e.code != cv::Error::StsAssert) return SizeCheck::Other;  // an allocation failure, say
        if (e.err.find("CV_IO_MAX_IMAGE_PIXELS") != std::string::npos) return SizeCheck::Pixels;
        if (e.err.find("CV_IO_MAX_IMAGE_WIDTH") != std::string::npos) return SizeCheck::Width;
        if (e.err.find("CV_IO_MAX_IMAGE_HEIGHT") != std::string::npos) return SizeCheck::Height;
        return SizeCheck::Other;
    } catch (...) {
        return SizeCheck::Other;
    }
    return SizeCheck::Taken;
}

// The largest side in [lo, hi] for which `probe` gives `passes` (lo's
// does), where larger ones give `tooLarge`; -1 on any other answer.
template <typename Probe>
long long largestPassing(long long lo, long long hi, Probe probe, SizeCheck passes, SizeCheck tooLarge) {
    while (lo < hi) {
        const long long mid = lo + (hi - lo + 1) / 2;
        const SizeCheck c = probe(mid);
        if (c == tooLarge) hi = mid - 1;
        else if (c == passes) lo = mid;
        else return -1;
    }
    return lo;
}

template <typename Fn>
Fn lookUp(void* lib, const char* library, const char* symbol, std::string& error) {
    void* p = dlsym(lib, symbol);
    if (!p && error.empty()) error = std::string(library) + " lacks " + symbol;
    return reinterpret_cast<Fn>(p);
}

// The sizes the codec library takes, read from its settings as it reads
// them while it is loaded (its own defaults where they are unset); not
// known for a setting it cannot take.
SizeLimits sizesInSettings() {
    SizeLimits s;
    const struct {
        const char* name;
        unsigned long long fallback;
        unsigned long long* value;
    } settings[] = {{kSizeSettings[0], 1ull << 20, &s.width},
                    {kSizeSettings[1], 1ull << 20, &s.height},
                    {kPixelLimitVariable, 1ull << 30, &s.pixels}};
    for (const auto& setting : settings) {
        const char* text = std::getenv(setting.name);
        *setting.value = setting.fallback;
        if (text && !parsePixelLimit(text, *setting.value)) return SizeLimits();
    }
    s.known = true;
    return s;
}

// The settings the codec library reads its limits from, as they are now.
std::string limitSettings() {
    std::string out;
    for (const char* name : {kPixelLimitVariable, kSizeSettings[0], kSizeSettings[1]}) {
        const char* value = std::getenv(name);
        if (!out.empty()) out += ", ";
        out += std::string(name) + (value ? "=" + std::string(value) : " unset");
    }
    return out;
}

// The smallest picture above `pixels` pixels whose sides are within width
// and height; false where there is none.
bool smallestAbove(unsigned long long pixels, long long width, long long height, long long& w, long long& h) {
    w = h = 0;
    auto consider = [&](unsigned long long a, unsigned long long b) {
        if (a <= static_cast<unsigned long long>(width) && b <= static_cast<unsigned long long>(height) &&
            (w == 0 || a * b < static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h))) {
            w = static_cast<long long>(a);
            h = static_cast<long long>(b);
        }
    };
    // Its shorter side s is at most the root of pixels plus one, the other
    // pixels / s + 1.
    for (unsigned long long side = 1; (side - 1) * (side - 1) <= pixels; ++side) {
        consider(side, pixels / side + 1);
        consider(pixels / side + 1, side);
    }
    return w != 0;
}

}  // namespace

bool decodersRefuseAboveLimit(DecodeFn decode, bool* takesAbove) {
    if (takesAbove) *takesAbove = false;
    // Every size tried is above the limit: one taken is noted.
    auto check = [&](long long w, long long h) {
        const SizeCheck c = sizeCheck(decode, w, h);
        if (c == SizeCheck::Taken && takesAbove) *takesAbove = true;
        return c;
    };
    constexpr long long kLimit = kMaxPicturePixels;
    constexpr long long kSide = INT_MAX;  // the largest side a header gives
    constexpr long long kTall = kLimit + 1;
    SizeCheck c = check(1, kTall);
    if (c == SizeCheck::Width || c == SizeCheck::Pixels) return true;  // no width passes, or no such picture
    if (c != SizeCheck::Height) return false;
    // The widest side that passes.
    const long long width = largestPassing(
        1, kSide, [&](long long w) { return check(w, kTall); }, SizeCheck::Height, SizeCheck::Width);
    if (width < 0) return false;
    const long long lowest = kLimit / width + 1;  // the lowest height above the limit at that width
    c = check(width, lowest);
    if (c == SizeCheck::Height) return true;  // width * tallest side <= kLimit
    if (c != SizeCheck::Pixels) return false;
    // The tallest side that passes at that width.
    const long long height = largestPassing(
        lowest, kTall - 1, [&](long long h) { return check(width, h); }, SizeCheck::Pixels,
        SizeCheck::Height);
    if (height < 0) return false;
    // The smallest picture above the limit within both sides.
    long long bestWidth = 0, bestHeight = 0;
    if (!smallestAbove(kLimit, width, height, bestWidth, bestHeight)) return true;
    return check(bestWidth, bestHeight) == SizeCheck::Pixels;
}

SizeLimits sizesOfLoadedLibrary(DecodeFn decode, bool limitHeld, bool takesAbove) {
    constexpr long long kLimit = kMaxPicturePixels;
    const SizeLimits settings = sizesInSettings();
    if (!settings.known || (!limitHeld && !takesAbove)) return SizeLimits();
    if (settings.width >= INT_MAX || settings.height >= INT_MAX || settings.width == 0 || settings.height == 0)
        return SizeLimits();
    const long long w = static_cast<long long>(settings.width), h = static_cast<long long>(settings.height);
    // The widest side passes and one more does not; the same of the
    // tallest, which is passed only where the picture is too large.
    if (sizeCheck(decode, w + 1, h + 1) != SizeCheck::Width || sizeCheck(decode, w, h + 1) != SizeCheck::Height)
        return SizeLimits();
    SizeLimits s = settings;
    const unsigned long long largest = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h);
    if (largest > std::max<unsigned long long>(kLimit, settings.pixels) &&
        sizeCheck(decode, w, h) != SizeCheck::Pixels)
        return SizeLimits();
    if (takesAbove) {
        // A picture above the limit was taken: so is every one within it
        // whose sides pass (only those are asked about).
        s.pixels = kLimit;
        return s;
    }
    // The pixel limit in the settings now, held by the decoders.
    if (settings.pixels > static_cast<unsigned long long>(kLimit)) return SizeLimits();
    long long aw = 0, ah = 0;
    if (smallestAbove(settings.pixels, w, h, aw, ah) && sizeCheck(decode, aw, ah) != SizeCheck::Pixels)
        return SizeLimits();
    return s;
}

Table load(const char* library) {
    Table r;
    void* before = dlopen(library, RTLD_NOW | RTLD_NOLOAD);  // loaded already by the program
    if (before) dlclose(before);
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (lib && !before) r.sizes = sizesInSettings();
    if (!lib) {
        const char* why = dlerror();
        r.error = why ? why : std::string("cannot load ") + library;
    } else {
        r.read = lookUp<ReadFn>(lib, library,
                                "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi", r.error);
        r.write = lookUp<WriteFn>(
            lib, library,
            "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE",
            r.error);
        r.decode = lookUp<DecodeFn>(lib, library, "_ZN2cv8imdecodeERKNS_11_InputArrayEi", r.error);
        r.encode = lookUp<EncodeFn>(lib, library,
                                    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
                                    "InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE",
                                    r.error);
        r.readPages = reinterpret_cast<ReadPagesFn>(dlsym(
            lib, "_ZN2cv11imreadmultiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorINS_3MatESaIS9_"
                 "EEiii"));
        r.count = reinterpret_cast<CountFn>(
            dlsym(lib, "_ZN2cv7imcountERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"));
        bool takesAbove = false;
        if (r.error.empty()) r.limitHeld = decodersRefuseAboveLimit(r.decode, &takesAbove);
        // Loaded by the program first, it read its settings before they were
        // prepared here: its sizes are measured instead.
        if (r.error.empty() && before) r.sizes = sizesOfLoadedLibrary(r.decode, r.limitHeld, takesAbove);
        if (r.error.empty() && !r.limitHeld) {
            const std::string above = " take pictures above " + std::to_string(kMaxPicturePixels) + " pixels";
            r.limitNote = before ? std::string(library) +
                                       " was loaded already, with the limits it read from the environment then, "
                                       "and its decoders" + above
                                 : std::string("the decoders of ") + library + above + " (" + limitSettings() +
                                       " when it was loaded)";
            r.limitNote += ": no picture is decoded with them in this process";
        }
    }
    if (!r.error.empty()) {
        if (lib) dlclose(lib);
        Table failed;
        failed.error = r.error;
        r = failed;
    }
    return r;
}

namespace {

// The process's codec library: loaded once it loads, with every entry; a
// failed load is tried again at the next call. Each failure is logged when
// its reason differs from the last one logged, so a loop of calls that all
// fail for one reason gives one line; a load after failures is logged too.
class Loader {
public:
    // The loaded entries, or nullptr and (when why is given) the reason,
    // which stays valid for the rest of the process.
    const Table* acquire(const char** why) {
        if (const Table* t = m_table.load(std::memory_order_acquire)) return t;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const Table* t = m_table.load(std::memory_order_relaxed)) return t;
        (void)decodersLimitedAtLoad();  // the environment was prepared when libZvFiles was loaded
        Table t = load(ZV_IMGCODECS_LIBRARY);
        if (t.error.empty()) {
            if (m_failures > 0)
                ZV_LOG_INFO("picture files can be read and written again (after %lu failed loads)", m_failures);
            if (!t.limitNote.empty()) ZV_LOG_INFO("%s", t.limitNote.c_str());
            const Table* loaded = new Table(std::move(t));  // kept for the rest of the process
            m_table.store(loaded, std::memory_order_release);
            return loaded;
        }
        ++m_failures;
        if (t.error != m_logged) {
            ZV_LOG_ERROR("picture files cannot be read or written: %s", t.error.c_str());
            m_logged = t.error;
        }
        if (why) *why = keep(t.error);
        return nullptr;
    }

private:
    // The reasons given out are kept, each once: a caller may still read
    // one while another thread fails for another reason.
    const char* keep(const std::string& reason) {
        if (m_reasons.size() >= kMaxReasons && m_reasons.count(reason) == 0)
            return "picture codecs cannot be loaded";
        return m_reasons.insert(reason).first->c_str();
    }

    static constexpr size_t kMaxReasons = 32;
    std::atomic<const Table*> m_table{nullptr};
    std::mutex m_mutex;
    std::set<std::string> m_reasons;  // guarded by m_mutex
    std::string m_logged;             // reason of the last failure logged
    unsigned long m_failures = 0;     // failed loads so far
};

std::atomic<unsigned long long> g_decodes{0};

// Never destroyed: a thread may still read a picture while the process
// ends.
Loader& loader() {
    static Loader* l = new Loader;
    return *l;
}

// An anonymous memory file holding the n bytes at data, sealed against any
// change; closed with the object. Nothing of it is named in a folder.
class MemoryFile {
public:
    MemoryFile(const unsigned char* data, size_t n) {
        m_fd = memfd_create("zv-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        if (ftruncate(m_fd, static_cast<off_t>(n)) != 0) {
            m_error = errno;
            close();
            return;
        }
        for (size_t done = 0; done < n;) {
            const ssize_t put = ::pwrite(m_fd, data + done, n - done, static_cast<off_t>(done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                m_error = put < 0 ? errno : EIO;
                close();
                return;
            }
            done += static_cast<size_t>(put);
        }
        if (fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
            m_error = errno;
            close();
            return;
        }
        std::snprintf(m_path, sizeof m_path, "/proc/self/fd/%d", m_fd);
    }
    ~MemoryFile() { close(); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The name the file opens by in this process; empty when it could not
    // be made, and error() says why.
    const char* path() const { return m_path; }
    int error() const { return m_error; }

private:
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_path[0] = '\0';
    }

    int m_fd = -1;
    int m_error = 0;
    char m_path[32] = "";
};

}  // namespace

const char* unavailable() {
    const char* why = nullptr;
    return loader().acquire(&why) ? nullptr : why;
}

bool decodersHoldLimit() {
    const Table* t = loader().acquire(nullptr);
    return t && t->limitHeld;
}

SizeLimits decoderSizeLimits() {
    const Table* t = loader().acquire(nullptr);
    return t ? t->sizes : SizeLimits();
}

cv::Mat imread(const std::string& path, int flags) {
    const Table* t = loader().acquire(nullptr);
    if (!t || !t->limitHeld) return cv::Mat();
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    return t->read(path, flags);
}

cv::Mat imreadPage(const std::string& path, int page, int flags) {
    const Table* t = loader().acquire(nullptr);
    if (!t || !t->limitHeld || !t->readPages || page < 0) return cv::Mat();
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    std::vector<cv::Mat> pages;
    if (!t->readPages(path, pages, page, 1, flags) || pages.empty()) return cv::Mat();
    return pages.front();
}

size_t imcount(const std::string& path, int flags) {
    const Table* t = loader().acquire(nullptr);
    return t && t->count ? t->count(path, flags) : 0;
}

bool imwrite(const std::string& path, cv::InputArray picture, const std::vector<int>& params) {
    const Table* t = loader().acquire(nullptr);
    return t && t->write(path, picture, params);
}

cv::Mat imdecode(cv::InputArray bytes, int flags) {
    const cv::Mat given = bytes.getMat();
    const cv::Mat packed = given.isContinuous() ? given : given.clone();
    const unsigned char* data = packed.ptr<unsigned char>();
    const size_t n = packed.total() * packed.elemSize();
    const Table* t = loader().acquire(nullptr);
    if (!t || !t->limitHeld || !data || n == 0) return cv::Mat();
    MemoryFile file(data, n);
    if (!*file.path()) {
        ZV_LOG_ERROR("cannot hold a picture in memory for decoding: %s", std::strerror(file.error()));
        return cv::Mat();
    }
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    return t->read(file.path(), flags);
}

bool imencode(const std::string& ext, cv::InputArray picture, std::vector<uchar>& bytes,
              const std::vector<int>& params) {
    const Table* t = loader().acquire(nullptr);
    return t && t->encode(ext, picture, bytes, params);
}

unsigned long long decodeCount() { return g_decodes.load(std::memory_order_relaxed); }

}  // namespace codecs
}  // namespace zvutil
