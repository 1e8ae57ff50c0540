#include "ffmpeg_calls.h"

#include <iterator>

#include "Helper/zv_ondemand.h"

namespace qvxff {

namespace {

#define QVX_FF_LIB(name, major) "lib" #name ".so." AV_STRINGIFY(major)
#define QVX_FF_NAME(name) #name,
#define QVX_FF_FILL(name) t.name = reinterpret_cast<decltype(t.name)>(slots[i++]);

const char* const kCodecLibs[] = {QVX_FF_LIB(avutil, LIBAVUTIL_VERSION_MAJOR),
                                  QVX_FF_LIB(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                  QVX_FF_LIB(swscale, LIBSWSCALE_VERSION_MAJOR)};
const char* const kCodecNames[] = {QVX_FF_CODEC_CALLS(QVX_FF_NAME)};

const char* const kContainerLibs[] = {QVX_FF_LIB(avformat, LIBAVFORMAT_VERSION_MAJOR),
                                      QVX_FF_LIB(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
const char* const kContainerNames[] = {QVX_FF_CONTAINER_CALLS(QVX_FF_NAME)};

Codec g_codec;
Container g_container;

zvutil::OnDemandLibraries& codecLibraries() {
    static zvutil::OnDemandLibraries l(kCodecLibs, std::size(kCodecLibs), kCodecNames, std::size(kCodecNames));
    return l;
}

zvutil::OnDemandLibraries& containerLibraries() {
    static zvutil::OnDemandLibraries l(kContainerLibs, std::size(kContainerLibs), kContainerNames, std::size(kContainerNames));
    return l;
}

}  // namespace

const Codec* codec() {
    const bool open = codecLibraries().open([](void* const* slots) {
        Codec& t = g_codec;
        std::size_t i = 0;
        QVX_FF_CODEC_CALLS(QVX_FF_FILL)
    });
    return open ? &g_codec : nullptr;
}

const Container* container() {
    const bool open = containerLibraries().open([](void* const* slots) {
        Container& t = g_container;
        std::size_t i = 0;
        QVX_FF_CONTAINER_CALLS(QVX_FF_FILL)
    });
    return open ? &g_container : nullptr;
}

const Codec* openedCodec() { return codecLibraries().isOpen() ? &g_codec : nullptr; }

const Container* openedContainer() { return containerLibraries().isOpen() ? &g_container : nullptr; }

}  // namespace qvxff
