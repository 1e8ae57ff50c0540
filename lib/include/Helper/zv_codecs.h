#pragma once
// OpenCV's picture-file codecs, loaded on first use. The codec library
// brings a hundred-odd libraries of its own (GDAL, GDCM, poppler, HDF5...):
// linked, every process would load, relocate and initialise them at start,
// also one that never reads or writes a picture file.
//
// The calls behave as cv::imread, cv::imwrite, cv::imdecode and
// cv::imencode. Where the codec library cannot be loaded they fail as those
// do on a picture they cannot read or write (an empty picture, false), the
// reason is logged and given by unavailable(), and the next call tries to
// load it again: a load that failed for a passing reason (an address-space
// limit, a full file table) is not remembered.
//
// Every decoder refuses, by raising cv::Exception before it allocates the
// picture, a picture of more than kMaxPicturePixels (Helper/zv_readfile.h)
// pixels, whatever its format and whatever its header claims elsewhere.
// The codec library reads that limit from OPENCV_IO_MAX_IMAGE_PIXELS once,
// while it is being loaded. The variable is set when the program or
// library that includes this header is loaded, before the program's own
// threads run (setenv is not safe while other threads read the
// environment): a smaller limit already set is kept; a larger, missing or
// malformed one (the codec library would end the process on the latter) is
// replaced. Each load checks that the decoders do refuse a picture just
// above the limit; when they do not, the codecs are not used.
//
// A target that includes this is set up with zv_image_codecs() in CMake,
// which names the library (ZV_IMGCODECS_LIBRARY) and links libdl.
#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // declarations and flags; the library is not linked

#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"

#ifndef ZV_IMGCODECS_LIBRARY
#error "ZV_IMGCODECS_LIBRARY names the codec library: set the target up with zv_image_codecs()"
#endif

namespace zvutil {
namespace codecs {

using ReadFn = cv::Mat (*)(const cv::String&, int);
using WriteFn = bool (*)(const cv::String&, cv::InputArray, const std::vector<int>&);
using DecodeFn = cv::Mat (*)(cv::InputArray, int);
using EncodeFn = bool (*)(const cv::String&, cv::InputArray, std::vector<uchar>&, const std::vector<int>&);

// Each cast compiles only while the declaration has exactly this type, so
// the symbol names below never call through a wrong one.
static_assert(sizeof(static_cast<ReadFn>(&cv::imread)) != 0, "cv::imread");
static_assert(sizeof(static_cast<WriteFn>(&cv::imwrite)) != 0, "cv::imwrite");
static_assert(sizeof(static_cast<DecodeFn>(&cv::imdecode)) != 0, "cv::imdecode");
static_assert(sizeof(static_cast<EncodeFn>(&cv::imencode)) != 0, "cv::imencode");
static_assert(std::is_same<cv::String, std::string>::value, "the symbols name std::string");

struct Table {
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    std::string error;  // empty once every entry is found
};

// The variable the codec library reads its pixel limit from.
constexpr const char* kPixelLimitVariable = "OPENCV_IO_MAX_IMAGE_PIXELS";

// The limit the codec library takes from the text of kPixelLimitVariable:
// decimal digits, then nothing, "KB", "Kb", "kb" (times 1024) or "MB",
// "Mb", "mb" (times 1024 * 1024, wrapping as the library's does). False
// for a text it cannot take: it raises while being loaded.
inline bool parsePixelLimit(const char* text, unsigned long long& limit) {
    if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    unsigned long long n = 0;
    const char* p = text;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (n > (ULLONG_MAX - digit) / 10) return false;  // out of range
        n = n * 10 + digit;
    }
    const std::string suffix(p);
    if (suffix.empty()) {
        limit = n;
    } else if (suffix == "KB" || suffix == "Kb" || suffix == "kb") {
        limit = n * 1024u;
    } else if (suffix == "MB" || suffix == "Mb" || suffix == "mb") {
        limit = n * 1024u * 1024u;
    } else {
        return false;
    }
    return true;
}

// Sets kPixelLimitVariable to kMaxPicturePixels unless it already holds a
// limit the codec library takes that is not larger. False when it had to
// be set and could not be.
inline bool limitDecoders() {
    unsigned long long current = 0;
    if (parsePixelLimit(std::getenv(kPixelLimitVariable), current) &&
        current <= static_cast<unsigned long long>(kMaxPicturePixels))
        return true;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", kMaxPicturePixels);
    return setenv(kPixelLimitVariable, text, 1) == 0;
}

// Done while the including program or library is loaded.
inline const bool kDecodersLimited = limitDecoders();

// Whether the decoders of a loaded codec library refuse a picture just
// above kMaxPicturePixels: a bare BMP header of 10000 rows of
// kMaxPicturePixels / 10000 + 1 pixels, which a decoder without the limit
// would allocate before it finds no pixel data.
inline bool decodersRefuseAboveLimit(DecodeFn decode) {
    constexpr long long rows = 10000;
    constexpr long long columns = kMaxPicturePixels / rows + 1;
    static_assert(columns * rows > kMaxPicturePixels && columns <= (1 << 20), "a header the decoders take");
    unsigned char bmp[54] = {'B', 'M'};
    auto le32 = [&bmp](size_t at, unsigned long v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    le32(2, sizeof bmp);   // file size
    le32(10, sizeof bmp);  // pixel data offset
    le32(14, 40);          // info header size
    le32(18, static_cast<unsigned long>(columns));
    le32(22, static_cast<unsigned long>(rows));
    bmp[26] = 1;   // planes
    bmp[28] = 24;  // bits per pixel
    try {
        decode(cv::Mat(1, static_cast<int>(sizeof bmp), CV_8UC1, bmp), cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsAssert;  // the size check; not an allocation failure
    } catch (...) {
    }
    return false;
}

template <typename Fn>
Fn lookUp(void* lib, const char* library, const char* symbol, std::string& error) {
    void* p = dlsym(lib, symbol);
    if (!p && error.empty()) error = std::string(library) + " lacks " + symbol;
    return reinterpret_cast<Fn>(p);
}

// The entries of the codec library named `library`: all of them, or none
// and the reason. Nothing is logged here.
inline Table load(const char* library) {
    Table r;
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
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
        if (r.error.empty() && !decodersRefuseAboveLimit(r.decode)) {
            const char* value = std::getenv(kPixelLimitVariable);
            r.error = std::string(library) + " decodes pictures above " + std::to_string(kMaxPicturePixels) +
                      " pixels (" + kPixelLimitVariable + (value ? "=" + std::string(value) : " unset") +
                      " when it was loaded)";
        }
    }
    if (!r.error.empty()) {
        if (lib) dlclose(lib);
        r = Table{{}, {}, {}, {}, r.error};
    }
    return r;
}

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
        (void)kDecodersLimited;  // the environment was prepared before this first use
        Table t = load(ZV_IMGCODECS_LIBRARY);
        if (t.error.empty()) {
            if (m_failures > 0)
                ZV_LOG_INFO("picture files can be read and written again (after %lu failed loads)", m_failures);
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

// Never destroyed: a thread may still read a picture while the process
// ends.
inline Loader& loader() {
    static Loader* l = new Loader;
    return *l;
}

// Why the codecs cannot be used; nullptr when they can. Loads them.
inline const char* unavailable() {
    const char* why = nullptr;
    return loader().acquire(&why) ? nullptr : why;
}

inline cv::Mat imread(const std::string& path, int flags = cv::IMREAD_COLOR) {
    const Table* t = loader().acquire(nullptr);
    return t ? t->read(path, flags) : cv::Mat();
}

inline bool imwrite(const std::string& path, cv::InputArray picture, const std::vector<int>& params = {}) {
    const Table* t = loader().acquire(nullptr);
    return t && t->write(path, picture, params);
}

inline cv::Mat imdecode(cv::InputArray bytes, int flags) {
    const Table* t = loader().acquire(nullptr);
    return t ? t->decode(bytes, flags) : cv::Mat();
}

inline bool imencode(const std::string& ext, cv::InputArray picture, std::vector<uchar>& bytes,
                     const std::vector<int>& params = {}) {
    const Table* t = loader().acquire(nullptr);
    return t && t->encode(ext, picture, bytes, params);
}

}  // namespace codecs
}  // namespace zvutil
