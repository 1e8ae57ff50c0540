/*
 * Keeps two on-demand tables of FFmpeg functions, one for codecs and scaling, one for containers
 * and resampling, so that using the first does not call for the libraries of the second.
 */
#include "ffmpeg_calls.h"

#include "Helper/zv_ondemand.h"

namespace qvxff {

namespace {

// Ties the file name to the headers of the build: a major version of 58 would give
// libavutil.so.58.
#define QVX_FF_LIB(name, major) "lib" #name ".so." AV_STRINGIFY(major)
#define QVX_FF_NAME(name) #name,

const char* const kCodecLibs[] = {QVX_FF_LIB(avutil, LIBAVUTIL_VERSION_MAJOR),
                                  QVX_FF_LIB(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                  QVX_FF_LIB(swscale, LIBSWSCALE_VERSION_MAJOR)};
// Made from the same list as the members of Codec, so names and slots keep the same order.
const char* const kCodecNames[] = {QVX_FF_CODEC_CALLS(QVX_FF_NAME)};

const char* const kContainerLibs[] = {QVX_FF_LIB(avformat, LIBAVFORMAT_VERSION_MAJOR),
                                      QVX_FF_LIB(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
const char* const kContainerNames[] = {QVX_FF_CONTAINER_CALLS(QVX_FF_NAME)};

zvutil::OnDemandTable<Codec>& codecTable() {
    static zvutil::OnDemandTable<Codec> t(kCodecLibs, kCodecNames);
    return t;
}

zvutil::OnDemandTable<Container>& containerTable() {
    static zvutil::OnDemandTable<Container> t(kContainerLibs, kContainerNames);
    return t;
}

}  // namespace

const Codec* codec() { return codecTable().get(); }
const Container* container() { return containerTable().get(); }
const Codec* openedCodec() { return codecTable().opened(); }
const Container* openedContainer() { return containerTable().opened(); }

}  // namespace qvxff
