/*
 * Builds a red picture with a blue top-left corner and compresses it, so that decoder tests know
 * which colours to expect where. The JPEG encoder takes a B, G, R picture from its caller, while
 * the video encoder draws the same card directly in YUV and repeats it for each frame. Both
 * encoders report failure to compress or open by an empty result, so callers should check for that
 * before using the data.
 */
#include "fixtures.h"

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>

Bytes drawCard(int width, int height) {
    Bytes pic(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pic.data() + (static_cast<size_t>(y) * width + x) * 3;
            const bool blue = x < width / 4 && y < height / 4;
            // The corner is a quarter of each side, rounded down: 64 x 48 gives a 16 x 12 blue
            // block.
            p[0] = blue ? 255 : 0;
            p[1] = 0;
            p[2] = blue ? 0 : 255;
        }
    return pic;
}

Bytes encodeJpeg(const Bytes& bgr, int width, int height, int subsamp, int quality) {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    Bytes out;
    // A null buffer with size 0 makes TurboJPEG allocate the output, which is why it is copied out
    // before tjFree. The pitch of 0 means rows without padding.
    if (tjCompress2(h, bgr.data(), width, 0, height, TJPF_BGR, &buf, &size, subsamp, quality,
                    0) == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(h);
    return out;
}

std::vector<Bytes> encodeVideo(const std::string& encoder, int width, int height, int frames) {
    std::vector<Bytes> packets;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec) return packets;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const bool jpeg = encoder == "mjpeg";
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 25};
    ctx->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV420P;
    ctx->gop_size = 10;
    // Without B-frames the packets leave in display order, so tests can feed them one by one.
    ctx->max_b_frames = 0;
    if (!jpeg) {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return packets;
    }
    AVFrame* f = av_frame_alloc();
    f->format = ctx->pix_fmt;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    // One frame may yield no packet or several, so this reads until the encoder has none ready.
    // The bytes are copied because unref gives up the packet's data.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    // The card in BT.601, full range for JPEG and limited range otherwise.
    const bool ss422 = jpeg;
    const int redY = jpeg ? 76 : 81, redU = jpeg ? 85 : 90, redV = jpeg ? 255 : 240;
    const int bluY = jpeg ? 29 : 41, bluU = jpeg ? 255 : 240, bluV = jpeg ? 107 : 110;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous frame's buffer; writing into it
        // without this call could change a picture in use.
        av_frame_make_writable(f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool blue = x < width / 4 && y < height / 4;
                f->data[0][y * f->linesize[0] + x] = blue ? bluY : redY;
                // Chroma is written once per two columns, and for 4:2:0 only on even rows: pixel
                // (6, 4) then sets chroma sample (3, 2). Rows are addressed through linesize,
                // which can exceed the width.
                if ((x & 1) == 0 && (ss422 || (y & 1) == 0)) {
                    const int cy = ss422 ? y : y / 2;
                    f->data[1][cy * f->linesize[1] + x / 2] = blue ? bluU : redU;
                    f->data[2][cy * f->linesize[2] + x / 2] = blue ? bluV : redV;
                }
            }
        f->pts = i;
        avcodec_send_frame(ctx, f);
        drain();
    }
    // A null frame marks the end of input and lets the last drain collect packets still held back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return packets;
}
