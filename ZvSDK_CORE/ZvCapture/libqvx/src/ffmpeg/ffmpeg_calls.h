#pragma once
// The FFmpeg calls of the capture libraries, through tables filled when the
// first of them is needed: FFmpeg's codec and container libraries bring some
// hundred more, which a linked FFmpeg would load into every process that
// loads the capture SDK, whether it records or decodes anything or not.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace qvxff {

// Frames, packets, codecs and pixel scaling (libavutil, libavcodec, libswscale).
#define QVX_FF_CODEC_CALLS(X)                                                                  \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_frame_alloc) X(av_frame_free)  \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_free) X(av_freep)  \
    X(av_get_bytes_per_sample) X(av_image_copy_to_buffer) X(av_image_fill_arrays)              \
    X(av_image_get_buffer_size) X(av_malloc) X(av_mallocz) X(av_new_packet) X(av_opt_set)      \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_rescale_q)                    \
    X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_encoder)                  \
    X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_from_context)                \
    X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame)                   \
    X(avcodec_send_packet) X(sws_freeContext) X(sws_getCachedContext) X(sws_getContext)        \
    X(sws_scale)

// Container writing and audio resampling (libavformat, libswresample).
#define QVX_FF_CONTAINER_CALLS(X)                                                              \
    X(av_dump_format) X(av_interleaved_write_frame) X(av_write_trailer)                        \
    X(avformat_alloc_output_context2) X(avformat_free_context) X(avformat_new_stream)          \
    X(avformat_write_header) X(avio_alloc_context) X(avio_context_free) X(avio_flush)          \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_init)

#define QVX_FF_SLOT(name) decltype(&::name) name;
struct Codec {
    QVX_FF_CODEC_CALLS(QVX_FF_SLOT)
};
struct Container {
    QVX_FF_CONTAINER_CALLS(QVX_FF_SLOT)
};
#undef QVX_FF_SLOT

// The table, its libraries opened by the first call; nullptr (the reason
// logged) while they cannot be opened.
__attribute__((visibility("hidden"))) const Codec* codec();
__attribute__((visibility("hidden"))) const Container* container();
// The table if an earlier call opened its libraries, else nullptr: for code
// that only frees what an opened table made.
__attribute__((visibility("hidden"))) const Codec* openedCodec();
__attribute__((visibility("hidden"))) const Container* openedContainer();

}  // namespace qvxff
