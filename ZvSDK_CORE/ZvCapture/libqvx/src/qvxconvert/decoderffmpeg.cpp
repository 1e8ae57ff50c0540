/*
 * Decodes H.264, H.265 and MJPEG packets through a table of FFmpeg calls and delivers pictures as
 * packed BGR, planar 4:2:0 or the codec's own pixel format. Init must succeed before a packet is
 * accepted. The Decode overloads send a packet and fetch a picture in one call, while the
 * DecodeAsyn pair splits the two steps. Codec context, frame and packet are shared by these paths,
 * so the entry points that touch them hold m_lock and the helpers below expect it to be held
 * already. The scaler and the scratch frame are kept from one picture to the next.
 */
#include "decoderffmpeg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ffmpeg_calls.h"
#include "pixfmt_table.h"

namespace {

// AV_CODEC_ID_NONE marks a type this decoder does not handle; Init and SupportColorSpaceType both
// test for it.
AVCodecID codecOf(MediaType type) {
    switch (type) {
        case MEDIA_TYPE_H264: return AV_CODEC_ID_H264;
        case MEDIA_TYPE_H265: return AV_CODEC_ID_HEVC;
        case MEDIA_TYPE_MJPG: return AV_CODEC_ID_MJPEG;
        default: return AV_CODEC_ID_NONE;
    }
}

// Copies row by row because FFmpeg may pad its lines, so the source stride can exceed the bytes
// wanted.
void copyPlane(unsigned char* dst, int dstStride, const unsigned char* src, int srcStride,
               int bytes, int rows) {
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + static_cast<long>(r) * dstStride,
                    src + static_cast<long>(r) * srcStride, static_cast<size_t>(bytes));
}

}  // namespace

// Can be called again to switch codec: the earlier one is closed first, while m_ff still points to
// the table it was made with. m_initialised is set last, so after a failed Init the send and
// receive helpers refuse to work.
bool DecoderFfmpeg::Init(MediaType type, int width, int height) {
    std::lock_guard<std::mutex> g(m_lock);
    OnInit(type, width, height);
    close();
    const AVCodecID id = codecOf(type);
    if (id == AV_CODEC_ID_NONE) return false;
    m_ff = qvxff::codec();
    if (!m_ff) return false;
    const AVCodec* codec = m_ff->avcodec_find_decoder(id);
    if (!codec) {
        std::fprintf(stderr, "Codec not found: %d\n", static_cast<int>(id));
        return false;
    }
    m_ctx = m_ff->avcodec_alloc_context3(codec);
    m_frame = m_ff->av_frame_alloc();
    m_packet = m_ff->av_packet_alloc();
    // Some of the three may exist when another is missing; close() copes with that, since the
    // FFmpeg free calls accept null.
    if (!m_ctx || !m_frame || !m_packet) {
        std::fprintf(stderr, "Could not allocate video codec context\n");
        close();
        return false;
    }
    // Must be set before avcodec_open2, which creates the worker threads.
    m_ctx->thread_count = 8;
    if (m_ff->avcodec_open2(m_ctx, codec, nullptr) < 0) {
        std::fprintf(stderr, "Could not open codec\n");
        close();
        return false;
    }
    m_initialised = true;
    return true;
}

// Needs m_lock held by the caller and may run repeatedly. The free calls given an address reset
// the pointer themselves; sws_freeContext gets a plain pointer, so m_sws is cleared by hand, or a
// later sws_getCachedContext would be given a freed context.
void DecoderFfmpeg::close() {
    m_initialised = false;
    if (!m_ff) return;  // nothing was made
    m_ff->avcodec_free_context(&m_ctx);
    m_ff->av_frame_free(&m_frame);
    m_ff->av_frame_free(&m_scratch);
    m_ff->av_packet_free(&m_packet);
    m_ff->sws_freeContext(m_sws);
    m_sws = nullptr;
}

void DecoderFfmpeg::Uninit() {
    std::lock_guard<std::mutex> g(m_lock);
    close();
}

bool DecoderFfmpeg::SupportColorSpaceType(MediaType type, ColorSpaceType& cs) {
    if (codecOf(type) == AV_CODEC_ID_NONE) {
        cs = COLORSPACE_TYPE_UNKNOW;
        return false;
    }
    // Any output setting other than BGR24 is reported as I420, matching the choice fetchLayout
    // makes.
    cs = m_output == COLORSPACE_TYPE_BGR24 ? COLORSPACE_TYPE_BGR24 : COLORSPACE_TYPE_YUV420_I420;
    return true;
}

bool DecoderFfmpeg::sendPacket(const unsigned char* data, int len) {
    if (!m_initialised) return false;
    // An empty packet would put the codec into draining mode for good.
    if (!data || len <= 0) {
        std::fprintf(stderr, "avcodec_send_packet error: empty packet\n");
        return false;
    }
    // The data is copied into a packet of its own because FFmpeg decoders may read past the end
    // and av_new_packet adds the padding for that. The caller can reuse its buffer as soon as the
    // call returns.
    if (m_ff->av_new_packet(m_packet, len) < 0) {
        std::fprintf(stderr, "av_packet_from_data error \n");
        return false;
    }
    std::memcpy(m_packet->data, data, static_cast<size_t>(len));
    const int rc = m_ff->avcodec_send_packet(m_ctx, m_packet);
    // Released whether or not the codec took it; the codec holds its own reference to what it
    // accepted.
    m_ff->av_packet_unref(m_packet);
    // This includes EAGAIN, returned when pictures must be fetched before more input fits. The
    // packet is not kept for another try.
    if (rc < 0) {
        std::fprintf(stderr, "avcodec_send_packet error \n");
        return false;
    }
    return true;
}

// False covers a real error as well as a codec that needs more input before it can give a picture.
bool DecoderFfmpeg::receive() {
    if (!m_initialised) return false;
    return m_ff->avcodec_receive_frame(m_ctx, m_frame) >= 0;
}

bool DecoderFfmpeg::fetchLayout(unsigned char* out, int& outLen, int width, int height) {
    outLen = 0;
    // The null test comes first, so a call without a buffer does not use up a waiting picture.
    if (!out || !receive()) return false;
    bool ok = false;
    // A frame of another size than the caller's buffer was made for is dropped.
    if (m_frame->width == width && m_frame->height == height)
        ok = m_output == COLORSPACE_TYPE_BGR24 ? fetchBgr(out, outLen) : fetch420(out, outLen);
    m_ff->av_frame_unref(m_frame);
    return ok;
}

// out must hold w * h * 3 bytes, for example 921600 for 640x480. Rows are written without padding.
bool DecoderFfmpeg::fetchBgr(unsigned char* out, int& outLen) {
    const int w = m_frame->width, h = m_frame->height;
    const auto t0 = std::chrono::steady_clock::now();
    // Returns the same context while size and formats stay the same, otherwise frees it and makes
    // a new one, so the result must replace m_sws.
    m_sws = m_ff->sws_getCachedContext(m_sws, w, h, static_cast<AVPixelFormat>(m_frame->format), w, h,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 3, 0, 0, 0};
    m_ff->sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, dst, dstStride);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - t0)
                                          .count());
    std::printf("^^^^^^^^^RGB^^^^^^^^^^^^  %ld  \n", ms);
    outLen = w * h * 3;
    return true;
}

bool DecoderFfmpeg::fetch420(unsigned char* out, int& outLen) {
    const int w = m_frame->width, h = m_frame->height;
    const AVFrame* src = m_frame;
    // Only YUVJ420P is copied straight from the decoded frame. Other formats, plain YUV420P
    // included, are first converted into m_scratch, which is rebuilt when the picture size
    // changes.
    if (m_frame->format != AV_PIX_FMT_YUVJ420P) {
        if (!m_scratch || m_scratch->width != w || m_scratch->height != h) {
            m_ff->av_frame_free(&m_scratch);
            m_scratch = m_ff->av_frame_alloc();
            if (!m_scratch) return false;
            m_scratch->format = AV_PIX_FMT_YUVJ420P;
            m_scratch->width = w;
            m_scratch->height = h;
            // The format and size above must be set before this call. On failure the frame is
            // freed, or the next picture of this size would find a scratch frame without planes
            // and use it.
            if (m_ff->av_frame_get_buffer(m_scratch, 0) < 0) {
                m_ff->av_frame_free(&m_scratch);
                return false;
            }
        }
        m_sws = m_ff->sws_getCachedContext(m_sws, w, h, static_cast<AVPixelFormat>(m_frame->format), w,
                                     h, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
        if (!m_sws) return false;
        m_ff->sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, m_scratch->data,
                  m_scratch->linesize);
        src = m_scratch;
    }
    // Y w*h, then U and V of (w/2)*(h/2), rows without padding.
    const int cw = w / 2, ch = h / 2;
    // For 640x480, Y takes 307200 bytes, U starts at 307200, V at 384000, and the total is 460800.
    const long ySize = static_cast<long>(w) * h;
    copyPlane(out, w, src->data[0], src->linesize[0], w, h);
    copyPlane(out + ySize, cw, src->data[1], src->linesize[1], cw, ch);
    copyPlane(out + ySize + static_cast<long>(cw) * ch, cw, src->data[2], src->linesize[2], cw, ch);
    outLen = static_cast<int>(static_cast<double>(w) * h * 1.5);
    return true;
}

// Hands over a malloc'ed copy that the caller must release with free(). The outputs are written
// only after the copy succeeded, and formats without a number in the table are refused before
// anything is allocated.
bool DecoderFfmpeg::fetchNative(unsigned char** out, int& outLen, int& format) {
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(m_frame->format);
    const int number = qvxfmt::fromAv(fmt);
    if (number < 0) {
        std::fprintf(stderr, "unsupported frame pixel format %d\n", static_cast<int>(fmt));
        return false;
    }
    // Alignment 1 means rows without padding; the copy below must use the same value to fit the
    // buffer.
    const int size = m_ff->av_image_get_buffer_size(fmt, m_frame->width, m_frame->height, 1);
    if (size <= 0) return false;
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!buf) return false;
    if (m_ff->av_image_copy_to_buffer(buf, size, m_frame->data, m_frame->linesize, fmt, m_frame->width,
                                m_frame->height, 1) < 0) {
        std::free(buf);
        return false;
    }
    *out = buf;
    outLen = size;
    format = number;
    return true;
}

bool DecoderFfmpeg::Decode(unsigned char* data, int width, int height, int len,
                           unsigned char* out, int& outLen) {
    std::lock_guard<std::mutex> g(m_lock);
    outLen = 0;
    // False does not always mean a bad packet: the codec may have taken it and have no picture
    // ready yet.
    return sendPacket(data, len) && fetchLayout(out, outLen, width, height);
}

// Clears *out before decoding, so a failed call leaves the caller with null and nothing to free. A
// picture whose size differs from width x height is discarded.
bool DecoderFfmpeg::Decode(unsigned char* data, int width, int height, int len,
                           unsigned char** out, int& outLen, int& format) {
    std::lock_guard<std::mutex> g(m_lock);
    outLen = 0;
    if (!out) return false;
    *out = nullptr;
    if (!sendPacket(data, len) || !receive()) return false;
    bool ok = false;
    if (m_frame->width == width && m_frame->height == height)
        ok = fetchNative(out, outLen, format);
    m_ff->av_frame_unref(m_frame);
    return ok;
}

// The lock is held for this one call, so one thread can add packets while another fetches
// pictures.
bool DecoderFfmpeg::DecodeAsyn_AddData(unsigned char* data, int len) {
    std::lock_guard<std::mutex> g(m_lock);
    return sendPacket(data, len);
}

// Fetches at most one picture per call, without waiting for input. If its size differs from width
// x height, it is consumed, outLen stays 0 and the result is false.
bool DecoderFfmpeg::DecodeAsyn_GetData(unsigned char* out, int& outLen, int width, int height) {
    std::lock_guard<std::mutex> g(m_lock);
    return fetchLayout(out, outLen, width, height);
}
