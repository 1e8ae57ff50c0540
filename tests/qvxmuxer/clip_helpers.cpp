/*
 * Makes repeatable test media and measures finished clips. The picture functions draw patterns
 * that depend on position and frame index, and annexBStream encodes the I420 ones through FFmpeg
 * into one byte block per packet. In the other direction, probeClip demuxes and decodes a file
 * into per-stream totals, while ffprobeFrameCount gets a frame count from a separate process.
 * Failures show as an empty vector, an unopened ClipInfo or -1, so callers have to check for these
 * before using a result.
 */
#include "clip_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace cliptest {

namespace {

// Yields 16 to 215, a ramp that moves with each frame. For x 10, y 5, index 2 the sum is 30 + 10 +
// 14 = 54, giving 70; a sum of 200 wraps back to 16.
unsigned char lumaAt(int x, int y, int index) { return static_cast<unsigned char>(16 + ((x * 3 + y * 2 + index * 7) % 200)); }

}  // namespace

// Writes two pixels at a time as Y, U, Y, V, so w must be even. With w 3 the pair at x 2 would
// reach into the next row, and on the last row past the buffer.
Bytes yuyvPicture(int w, int h, int index) {
    Bytes b(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            unsigned char* p = &b[(static_cast<size_t>(y) * w + x) * 2];
            p[0] = lumaAt(x, y, index);
            p[1] = 90;
            p[2] = lumaAt(x + 1, y, index);
            p[3] = 160;
        }
    return b;
}

// Lays out Y, then U filled with 100, then V filled with 150. The chroma width is rounded up, and
// chromaH makes the difference between 4:2:0 and 4:2:2. At 5 x 3 the chroma is 3 wide: two rows
// give 15 + 12 = 27 bytes, three rows give 33.
static Bytes planar(int w, int h, int index, int chromaH) {
    const int cw = (w + 1) / 2;
    Bytes b(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * chromaH);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[static_cast<size_t>(y) * w + x] = lumaAt(x, y, index);
    size_t c = static_cast<size_t>(cw) * chromaH;
    std::fill(b.begin() + static_cast<long>(w) * h, b.begin() + static_cast<long>(w) * h + static_cast<long>(c), 100);
    std::fill(b.begin() + static_cast<long>(w) * h + static_cast<long>(c), b.end(), 150);
    return b;
}

Bytes i420Picture(int w, int h, int index) { return planar(w, h, index, (h + 1) / 2); }
Bytes yuv422pPicture(int w, int h, int index) { return planar(w, h, index, h); }

// Blue changes with x and the frame index, green with y, and red stays at 200, so swapped channels
// or flipped rows are visible. The values wrap at 256: x 64 in frame 0 gives blue 0 again.
Bytes bgrPicture(int w, int h, int index) {
    Bytes b(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &b[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>((x * 4 + index * 5) & 255);
            p[1] = static_cast<unsigned char>((y * 4) & 255);
            p[2] = 200;
        }
    return b;
}

// Writes 16-bit little-endian samples. Dividing by 4 gives two neighbouring samples the same
// value, so both channels match when read as stereo. The ramp runs from -10000 to 9800 and repeats
// every 400 bytes; at i 4 the value -9800 is stored as B8 D9. An odd last byte stays 0.
Bytes pcmSamples(int bytes) {
    Bytes b(static_cast<size_t>(bytes));
    for (int i = 0; i + 1 < bytes; i += 2) {
        int16_t v = static_cast<int16_t>(((i / 4) % 100 - 50) * 200);
        b[i] = static_cast<unsigned char>(v & 255);
        b[i + 1] = static_cast<unsigned char>((v >> 8) & 255);
    }
    return b;
}

// Returns an empty vector if FFmpeg has no such encoder or cannot open it. Otherwise each element
// holds the NAL units of one packet, start codes included.
std::vector<Bytes> annexBStream(bool hevc, int w, int h, int frames, int gop) {
    std::vector<Bytes> out;
    const AVCodec* codec = avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 30};
    ctx->gop_size = gop;
    // Without B-frames the packets leave the encoder in display order.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (hevc) av_opt_set(ctx->priv_data, "x265-params", "log-level=none", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // Takes every packet that is ready and stops when the encoder wants more input or is finished.
    // It therefore has to run after each frame and again after the flush.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            Bytes au;
            // Keep every NAL unit except H.264 SEI (type 6).
            const unsigned char* d = pkt->data;
            const int n = pkt->size;
            int i = 0;
            while (i + 3 <= n) {
                // The four-byte start code is tested first. Otherwise 00 00 00 01 would match only
                // from its second byte, and the leading zero would be lost from the copy.
                int sc = (i + 4 <= n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) ? 4
                         : (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)                             ? 3
                                                                                                     : 0;
                if (!sc) { ++i; continue; }
                int j = i + sc;
                int next = n;
                // The unit ends where the next start code of either length begins, or at the end
                // of the packet. As next is always beyond i, the outer loop moves forward.
                for (int k = j; k + 3 <= n; ++k)
                    if (d[k] == 0 && d[k + 1] == 0 && (d[k + 2] == 1 || (k + 3 < n && d[k + 2] == 0 && d[k + 3] == 1))) {
                        next = k;
                        break;
                    }
                // In H.264 the low five bits of the first byte hold the type: 0x06 gives 6 and is
                // dropped, 0x65 gives 5 and is kept. HEVC stores its type in other bits, so its
                // units are not tested.
                bool sei = !hevc && j < n && (d[j] & 31) == 6;
                if (!sei) au.insert(au.end(), d + i, d + next);
                i = next;
            }
            out.push_back(au);
            av_packet_unref(pkt);
        }
    };
    for (int f = 0; f < frames; ++f) {
        Bytes pic = i420Picture(w, h, f);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        // The frame only points into pic and owns nothing, so pic has to live until the send call
        // has taken the data. Alignment 1 matches the unpadded rows of i420Picture.
        av_image_fill_arrays(frame->data, frame->linesize, pic.data(), AV_PIX_FMT_YUV420P, w, h, 1);
        frame->pts = f;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame starts the flush, and the drain after it collects packets the encoder still
    // holds.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// Returns the first stream of that type, or null. The pointer leads into streams, so it is valid
// only while this ClipInfo lives and the vector is not changed.
const StreamInfo* ClipInfo::find(int mediaType) const {
    for (const StreamInfo& s : streams)
        if (s.type == mediaType) return &s;
    return nullptr;
}

ClipInfo probeClip(const std::string& path) {
    ClipInfo info;
    AVFormatContext* fmt = nullptr;
    // On failure FFmpeg frees the context itself, so only the later error path has to close it.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    info.opened = true;
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        StreamInfo s;
        s.type = st->codecpar->codec_type;
        s.codecId = st->codecpar->codec_id;
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.tbNum = st->time_base.num;
        s.tbDen = st->time_base.den;
        info.streams.push_back(s);
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (dec) {
            decoders[i] = avcodec_alloc_context3(dec);
            avcodec_parameters_to_context(decoders[i], st->codecpar);
            // Freeing also sets the entry to null. Such a stream still has its packets counted,
            // but decoding is skipped.
            if (avcodec_open2(decoders[i], dec, nullptr) < 0) avcodec_free_context(&decoders[i]);
        }
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](unsigned idx) {
        while (avcodec_receive_frame(decoders[idx], frame) == 0) {
            StreamInfo& s = info.streams[idx];
            if (s.type == AVMEDIA_TYPE_AUDIO) s.decodedSamples += frame->nb_samples;
            else ++s.decodedFrames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        unsigned idx = static_cast<unsigned>(pkt->stream_index);
        StreamInfo& s = info.streams[idx];
        if (s.packets == 0) s.firstIsKey = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        ++s.packets;
        if (pkt->flags & AV_PKT_FLAG_KEY) ++s.keyPackets;
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        // An equal timestamp also clears the flag. The comparison is in file order, so reordered
        // B-frames would clear it too.
        if (!s.pts.empty() && ts <= s.pts.back()) s.ptsIncreasing = false;
        s.pts.push_back(ts);
        // Converts the packet's end to seconds: timestamp 29 with duration 1 in a 1/30 time base
        // ends at 1.0. The largest end is kept, since the last packet read need not end last.
        double end = static_cast<double>(ts + pkt->duration) * s.tbNum / s.tbDen;
        if (end > s.durationSec) s.durationSec = end;
        if (decoders[idx] && avcodec_send_packet(decoders[idx], pkt) >= 0) receive(idx);
        av_packet_unref(pkt);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (!decoders[i]) continue;
        // A null packet makes the decoder give out frames it has held back; without it the decoded
        // counts could be too low.
        avcodec_send_packet(decoders[i], nullptr);
        receive(i);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return info;
}

// Returns -1 if the process cannot be started or prints nothing, which includes a missing ffprobe,
// because its error output is discarded.
int ffprobeFrameCount(const std::string& path) {
    std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[64] = {0};
    int n = -1;
    if (fgets(line, sizeof line, p)) n = std::atoi(line);
    pclose(p);
    return n;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Skips names that start with a dot, which covers the two directory links and hidden files;
// subdirectories do count. An empty directory gives 0, one that cannot be opened gives -1.
int filesIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

}  // namespace cliptest

// libx265 keeps a few allocations until process exit; the same line is in
// tests/support/lsan.supp, repeated here so it holds whatever LSAN_OPTIONS says.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }
