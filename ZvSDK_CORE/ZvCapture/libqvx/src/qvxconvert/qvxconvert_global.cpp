// The exported qvxconvert_* functions on the module object.
#include <cstdlib>
#include <exception>
#include <mutex>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "jpegdecoder.h"
#include "qvxconvert_module.h"

namespace {

// The one module object, made by qvxconvert_init and deleted by qvxconvert_uninit. It is null
// outside that span, so its users test it under g_module.
Qvxconvert* pQvxconvert = nullptr;
// Guards pQvxconvert and its registry; decodes run outside it on a reference
// to their decoder.
std::mutex g_module;

// Leaves the enclosing function or lambda with 0 after logging, so nothing after it runs. The
// do/while wrapper makes it a single statement that fits behind an if without braces.
#define NOT_INIT(name)                                           \
    do {                                                         \
        ZV_LOG_ERROR("%s moudle did not init! \n", name);        \
        return 0L;    \
    } while (0)

// Runs the body of an exported function and turns any C++ exception into a log line and 0, so none
// crosses the library's interface. Locks taken inside f are released as the exception unwinds.
template <typename F>
long guarded(const char* fn, F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("%s failed: %s", fn, e.what());
    } catch (...) {
        ZV_LOG_ERROR("%s failed", fn);
    }
    return 0;
}

// Looks the key up for a decode; null (logged) when it cannot be used.
std::shared_ptr<IDecoder> decoderForDecode(const char* key) {
    std::lock_guard<std::mutex> g(g_module);
    if (!pQvxconvert) {
        ZV_LOG_ERROR("qvxconvert_video_decode moudle did not init! \n");
        return nullptr;
    }
    if (!key) {
        ZV_LOG_ERROR("videoDecode failed, key is null \n");
        return nullptr;
    }
    // The shared reference keeps the decoder object alive after g_module is released, even if
    // another thread removes the key meanwhile. That lets a long decode run without blocking calls
    // on other decoders.
    auto dec = pQvxconvert->find(key);
    if (!dec) ZV_LOG_INFO("videoDecode do not find it! ");
    return dec;
}

}  // namespace

long qvxconvert_init() {
    return guarded(__func__, []() -> long {
        std::lock_guard<std::mutex> g(g_module);
        // Calls are not counted: a second init keeps the existing object and its decoders, and a
        // single uninit then ends the module for everyone.
        if (pQvxconvert) {
            ZV_LOG_INFO("qvxconvert_init obj has created ");
            return 1L;
        }
        ZV_LOG_INFO("qvxconvert_init create obj ");
        pQvxconvert = new Qvxconvert();
        return 1L;
    });
}

long qvxconvert_uninit() {
    return guarded(__func__, []() -> long {
        // Holds the decoders beyond the locked block. Calling Uninit under g_module would make
        // every other entry wait for a running decode.
        std::map<std::string, std::shared_ptr<IDecoder>> left;
        {
            std::lock_guard<std::mutex> g(g_module);
            if (!pQvxconvert) NOT_INIT("qvxconvert_uninit");
            left = pQvxconvert->takeAll();
            delete pQvxconvert;
            pQvxconvert = nullptr;
        }
        // Uninit waits for a decode that is still running on another thread.
        for (auto& kv : left) kv.second->Uninit();
        return 1L;
    });
}

long qvxconvert_get_version(char* version) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconvert_get_version");
        if (!version) return 0L;
        // 6 is the five characters of the version text plus the terminating zero, so the caller's
        // buffer needs at least that room.
        return zvutil::copyString(version, 6, "1.0.0") ? 1L : 0L;
    });
}

long qvxconvert_get_video_decoder_count(long& count) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconvert_get_video_decoder_count");
        count = pQvxconvert->decoderCount();
        return 1L;
    });
}

long qvxconvert_get_video_decoder_name(long id, char* name) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconvert_get_video_decoder_name");
        const char* n = pQvxconvert->decoderName(id);
        if (!n || !name) return 0L;
        // The caller's buffer must have QVXCONVERT_NAME_SIZE bytes. The copy is made under the
        // lock because n points into the module object.
        return zvutil::copyString(name, QVXCONVERT_NAME_SIZE, n) ? 1L : 0L;
    });
}

long qvxconvert_get_video_decoder_support_type(long id, MediaType type, long& supported) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconvert_get_video_decoder_support_type");
        return pQvxconvert->supportType(id, type, supported);
    });
}

long qvxconvert_get_video_decoder_default_colorspace(long id, MediaType type,
                                                     ColorSpaceType& cs) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconvert_get_video_decoder_default_colorspace");
        return pQvxconvert->defaultColorspace(id, type, cs);
    });
}

// Gives the buffer size for one picture: 1920x1080 takes 6220800 bytes as BGR24 and 3110400 as
// I420. An unlisted colour space gives 0, so callers should test for 0 before allocating.
void qvxconvert_count_colorspace_buffer_size(ColorSpaceType cs, int width, int height,
                                             int& size) {
    // Multiplied in double because an int product could overflow before the range check: 50000 x
    // 50000 is already 2500000000.
    const double px = static_cast<double>(width) * height;
    double bytes = 0;
    switch (cs) {
        case COLORSPACE_TYPE_BGR24: bytes = px * 3; break;
        case COLORSPACE_TYPE_YUV422_PACKED: bytes = px * 2; break;
        case COLORSPACE_TYPE_YUV420_YV12:
        case COLORSPACE_TYPE_YUV420_I420:
        case COLORSPACE_TYPE_NV12:
        case COLORSPACE_TYPE_NV21: bytes = px * 1.5; break;
        default: bytes = 0; break;
    }
    // Sizes that are not positive or do not fit an int give 0.
    size = (width <= 0 || height <= 0 || bytes > 2147483647.0) ? 0 : static_cast<int>(bytes);
}

long qvxconver_create_video_decoder(char* keyOut, long id, MediaType type, int width,
                                    int height, ColorSpaceType output) {
    return guarded(__func__, [&]() -> long {
        std::lock_guard<std::mutex> g(g_module);
        if (!pQvxconvert) NOT_INIT("qvxconver_create_video_decoder");
        // keyOut is written only on success and must have room for QVXCONVERT_KEY_SIZE bytes. The
        // decoder's Init also runs under the module lock here.
        return pQvxconvert->createDecoder(keyOut, id, type, width, height, output);
    });
}

long qvxconvert_video_decode(char* key, unsigned char* data, int len, unsigned char* out,
                             int& outLen) {
    return guarded(__func__, [&]() -> long {
        auto dec = decoderForDecode(key);
        if (!dec) return 0L;
        // The size is the one given at creation, not one read from the data, so out must be large
        // enough for that width and height in the decoder's output layout.
        return dec->Decode(data, dec->getSrcWidth(), dec->getSrcHeight(), len, out, outLen) ? 1L
                                                                                           : 0L;
    });
}

// On success out receives a malloc'ed buffer that the caller has to free. The picture is again
// decoded for the size given at creation.
long qvxconvert_video_decode_format(char* key, unsigned char* data, int len,
                                    unsigned char** out, int& outLen, int& format) {
    return guarded(__func__, [&]() -> long {
        auto dec = decoderForDecode(key);
        if (!dec) return 0L;
        return dec->Decode(data, dec->getSrcWidth(), dec->getSrcHeight(), len, out, outLen,
                           format)
                   ? 1L
                   : 0L;
    });
}

long qvxconvert_video_subsampling_decode_format(char* key, unsigned char* data, int len,
                                                int width, int height, unsigned char** out,
                                                int& outLen, int& format) {
    return guarded(__func__, [&]() -> long {
        auto dec = decoderForDecode(key);
        // Kinds that do not override isSupportSubSamplingDecode return false from it and stop
        // here. The JPEG decoder passes and scales to the size given in this call.
        if (!dec || !dec->isSupportSubSamplingDecode()) return 0L;
        return dec->Decode(data, width, height, len, out, outLen, format) ? 1L : 0L;
    });
}

long qvxconvert_video_decode_format_into(char* key, unsigned char* data, int len, int width,
                                         int height, unsigned char* out, int capacity,
                                         int& outLen, int& format) {
    return guarded(__func__, [&]() -> long {
        auto dec = decoderForDecode(key);
        if (!dec) return 0L;
        // A kind without its own DecodeInto falls back to the interface's version, which returns
        // false, so the call gives 0 and writes nothing.
        return dec->DecodeInto(data, width, height, len, out, capacity, outLen, format) ? 1L : 0L;
    });
}

long qvxconvert_video_decode_mjpeg(unsigned char* data, int len, unsigned char** out,
                                   int& outLen, int& format) {
    return guarded(__func__, [&]() -> long {
        // A decoder local to this call, so neither qvxconvert_init nor a key is needed. The
        // one-shot decode does not look at the output type and gives B, G, R bytes.
        CJpegDecoder dec(COLORSPACE_TYPE_UNKNOW);
        // 100 x 100 only satisfies Init's parameters; the decode below takes its size from the
        // JPEG header.
        if (!dec.Init(MEDIA_TYPE_MJPG, 100, 100)) {
            ZV_LOG_ERROR("mjpegDecode createVideoDecoder failed, can not init decoder \n");
            return 0L;
        }
        const bool ok = dec.Decode(data, len, out, outLen, format);
        dec.Uninit();
        return ok ? 1L : 0L;
    });
}

long qvxconvert_release_video_decoder(char* key) {
    return guarded(__func__, [&]() -> long {
        // Declared outside the locked block so that Uninit runs after g_module is released.
        std::shared_ptr<IDecoder> dec;
        {
            std::lock_guard<std::mutex> g(g_module);
            if (!pQvxconvert) NOT_INIT("qvxconvert_release_video_decoder");
            if (!key) {
                ZV_LOG_ERROR("releaseVideoDecoder failed, key is null \n");
                return 0L;
            }
            // Once the key is gone no new decode can find this decoder; one that already holds a
            // reference carries on.
            dec = pQvxconvert->take(key);
            if (!dec) {
                ZV_LOG_ERROR("releaseVideoDecoder do not find it! key:%s\n", key);
                return 0L;
            }
        }
        ZV_LOG_INFO("releaseVideoDecoder release decoder key:%s ", key);
        // Waits on the decoder's own lock until a running decode has finished, then frees the
        // codec state. The object itself goes with its last reference.
        dec->Uninit();
        return 1L;
    });
}
