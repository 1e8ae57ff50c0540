#pragma once
// OpenCV's picture-file codecs, loaded on first use. The codec library
// brings a hundred-odd libraries of its own (GDAL, GDCM, poppler, HDF5...):
// linked, every process would load, relocate and initialise them at start,
// also one that never reads or writes a picture file.
//
// The calls behave as cv::imread, cv::imwrite, cv::imdecode and
// cv::imencode. Where the codec library cannot be loaded they fail as those
// do on a picture they cannot read or write (an empty picture, false), and
// the reason is logged once and given by unavailable().
//
// A target that includes this is set up with zv_image_codecs() in CMake,
// which names the library (ZV_IMGCODECS_LIBRARY) and links libdl.
#include <dlfcn.h>

#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // declarations and flags; the library is not linked

#include "Helper/zv_log.h"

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

template <typename Fn>
Fn lookUp(void* lib, const char* library, const char* symbol, std::string& error) {
    void* p = dlsym(lib, symbol);
    if (!p && error.empty()) error = std::string(library) + " lacks " + symbol;
    return reinterpret_cast<Fn>(p);
}

// The entries of the codec library named `library`: all of them, or none
// and the reason (which is logged).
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
    }
    if (!r.error.empty()) {
        if (lib) dlclose(lib);
        r = Table{{}, {}, {}, {}, r.error};
        ZV_LOG_ERROR("picture files cannot be read or written: %s", r.error.c_str());
    }
    return r;
}

// Loaded once per process; the library stays loaded.
inline const Table& table() {
    static const Table t = load(ZV_IMGCODECS_LIBRARY);
    return t;
}

// Why the codecs cannot be used; nullptr when they can. Loads them.
inline const char* unavailable() {
    const Table& t = table();
    return t.error.empty() ? nullptr : t.error.c_str();
}

inline cv::Mat imread(const std::string& path, int flags = cv::IMREAD_COLOR) {
    const Table& t = table();
    return t.read ? t.read(path, flags) : cv::Mat();
}

inline bool imwrite(const std::string& path, cv::InputArray picture, const std::vector<int>& params = {}) {
    const Table& t = table();
    return t.write && t.write(path, picture, params);
}

inline cv::Mat imdecode(cv::InputArray bytes, int flags) {
    const Table& t = table();
    return t.decode ? t.decode(bytes, flags) : cv::Mat();
}

inline bool imencode(const std::string& ext, cv::InputArray picture, std::vector<uchar>& bytes,
                     const std::vector<int>& params = {}) {
    const Table& t = table();
    return t.encode && t.encode(ext, picture, bytes, params);
}

}  // namespace codecs
}  // namespace zvutil
