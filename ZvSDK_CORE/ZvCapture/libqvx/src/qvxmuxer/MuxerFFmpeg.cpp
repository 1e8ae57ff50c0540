/*
 * Writes one recording into a container file through libavformat. create() opens the output, adds
 * the streams and, for modes from ENCODE_TYPE_H264 up, writes the header; in the other modes the
 * first key access unit given to write() supplies the codec header and triggers it. Both write()
 * forms stamp packets from running counts instead of incoming times and pass them to the
 * interleaver. Bytes reach the file through three callbacks over one FileReplacement, which
 * close() commits only after the trailer and the flush succeed; otherwise close() or the
 * destructor discards it.
 */
#include "MuxerFFmpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Helper/zv_log.h"
#include "Helper/zv_safewrite.h"
#include "ffmpeg_calls.h"

namespace {

int startCodeLength(const unsigned char* d, int len) {
    if (len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return 4;
    if (len >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) return 3;
    return 0;
}

// The two codecs keep the type in different bits of the first header byte: H.264 0x65 & 31 gives
// 5, H.265 0x26 gives (38 & 126) >> 1 = 19.
int nalType(EncoderDataType type, unsigned char header) {
    return type == ENCODER_DATA_H265 ? (header & 126) >> 1 : header & 31;
}

// Also marks where the codec header ends in streamHeaderLength(), which is why H.265 type 39, a
// prefix SEI, counts: it stands between the parameter sets and the picture.
bool startsKeyFrame(EncoderDataType type, int t) {
    if (type == ENCODER_DATA_H265) return (t >= 16 && t <= 21) || t == 39;
    return t == 5;
}

// Parameter sets count as well, because an encoder puts them ahead of the key picture in the same
// access unit and only the first NAL is looked at.
bool startsKeyAccessUnit(EncoderDataType type, int t) {
    if (startsKeyFrame(type, t)) return true;
    if (type == ENCODER_DATA_H265) return t == 32 || t == 33;
    return t == 7 || t == 8;
}

bool hasAudio(EncodeType mode) { return mode != ENCODE_TYPE_VIDEO_COPY && mode != ENCODE_TYPE_H264; }

// The muxer's output: the new file's own descriptor.
constexpr int kOutputBuffer = 64 * 1024;

int writeOutput(void* opaque, uint8_t* buf, int size) {
    auto* out = static_cast<zvutil::FileReplacement*>(opaque);
    if (size < 0) return AVERROR(EINVAL);
    // AVERROR(0) would be 0 and not read as a failure, so EIO stands in when no error number was
    // recorded.
    return out->write(buf, static_cast<size_t>(size)) ? size : AVERROR(out->error() ? out->error() : EIO);
}

int readOutput(void* opaque, uint8_t* buf, int size) {
    auto* out = static_cast<zvutil::FileReplacement*>(opaque);
    for (;;) {
        const ssize_t n = ::read(out->fd(), buf, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // AVIO wants AVERROR_EOF at the end of the file, not the 0 that read() gives.
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
}

int64_t seekOutput(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<zvutil::FileReplacement*>(opaque);
    // AVSEEK_SIZE asks for the file size and must not move the position.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(out->fd(), &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek() does not know, so it is masked out of
    // whence.
    const off_t at = ::lseek(out->fd(), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

}  // namespace

MuxerFFmpeg::MuxerFFmpeg(AVCodecContext* audioCtx, AVCodecContext* videoCtx)
    : audioCtx_(audioCtx), videoCtx_(videoCtx) {}

MuxerFFmpeg::~MuxerFFmpeg() {
    // Must come before the context is freed, since the flush needs fmt_->pb. After a successful
    // close() out_ is already empty, so the committed file stays.
    discardFile();
    if (avc_) avc_->avformat_free_context(fmt_);
}

// Frees the output context after flushing it: 0, or the first write error.
int MuxerFFmpeg::closeOutput() {
    if (!fmt_ || !fmt_->pb) return 0;
    AVIOContext* pb = fmt_->pb;
    // Detached first, so that a second call does nothing and memberCheck() refuses further writes.
    fmt_->pb = nullptr;
    avc_->avio_flush(pb);
    // Read after the flush, which may be the first time buffered bytes fail to reach the file, and
    // before pb is freed.
    const int err = pb->error;
    // Freed through pb because libavformat may have replaced the buffer that create() allocated;
    // avio_context_free() does not free it.
    av_->av_freep(&pb->buffer);
    avc_->avio_context_free(&pb);
    return err < 0 ? err : 0;
}

void MuxerFFmpeg::discardFile() {
    // The flush still writes through out_, so out_ has to outlive pb.
    closeOutput();
    if (out_) out_->discard();
    out_.reset();
}

int MuxerFFmpeg::create(char* path, EncodeType mode, int width, int height, int fps, int /*gop*/,
                        int channels, int sampleRate, int /*bitsPerSample*/) {
    // A set fmt_ means create() already got this far once: an instance serves one recording.
    if (!path || !*path || fmt_) {
        ZV_LOG_ERROR("Cannot alloc output file context.\n");
        return MUXER_ERR_ALLOC_CONTEXT;
    }
    if (fps <= 0 || width <= 0 || height <= 0 || (hasAudio(mode) && (channels <= 0 || sampleRate <= 0))) {
        ZV_LOG_ERROR("failed create new video stream.\n");
        return MUXER_ERR_NEW_STREAM;
    }
    const qvxff::Codec* av = qvxff::codec();
    const qvxff::Container* avc = av ? qvxff::container() : nullptr;
    if (!avc) {
        ZV_LOG_ERROR("Cannot alloc output file context.\n");
        return MUXER_ERR_ALLOC_CONTEXT;
    }
    av_ = av;
    avc_ = avc;
    // The extension chooses the container; muxers that open files of their own
    // (image sequences, segments) are not one plain file and are refused.
    if (avc_->avformat_alloc_output_context2(&fmt_, nullptr, nullptr, path) < 0 || !fmt_ ||
        (fmt_->oformat->flags & AVFMT_NOFILE)) {
        avc_->avformat_free_context(fmt_);
        fmt_ = nullptr;
        ZV_LOG_ERROR("Cannot alloc output file context.\n");
        return MUXER_ERR_ALLOC_CONTEXT;
    }

    // The path is only ever a local file: protocol prefixes are not honoured.
    out_ = std::make_unique<zvutil::FileReplacement>();
    if (!out_->begin(path)) {
        out_.reset();
        ZV_LOG_ERROR("output file open failed.\n");
        return MUXER_ERR_OPEN_FILE;
    }
    unsigned char* buffer = static_cast<unsigned char*>(av_->av_malloc(kOutputBuffer));
    fmt_->pb = buffer ? avc_->avio_alloc_context(buffer, kOutputBuffer, 1, out_.get(), readOutput, writeOutput,
                                           seekOutput)
                      : nullptr;
    if (!fmt_->pb) {
        // Without an AVIO context nobody else owns the buffer. av_free() accepts null, which
        // covers a failed av_malloc().
        av_->av_free(buffer);
        discardFile();
        ZV_LOG_ERROR("output file open failed.\n");
        return MUXER_ERR_OPEN_FILE;
    }
    // Tells libavformat that pb belongs to the caller, so closing it stays with closeOutput().
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;

    videoStream_ = avc_->avformat_new_stream(fmt_, nullptr);
    if (!videoStream_) {
        ZV_LOG_ERROR("failed create new video stream.\n");
        return MUXER_ERR_NEW_STREAM;
    }
    // Only a hint: avformat_write_header() may choose another time base, so the stamping methods
    // read it back from the stream.
    videoStream_->time_base = AVRational{1, fps};
    // Brings along the encoder's extradata; the fields set below then hold with or without an
    // encoder.
    if (videoCtx_) av_->avcodec_parameters_from_context(videoStream_->codecpar, videoCtx_);
    videoStream_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    videoStream_->codecpar->width = width;
    videoStream_->codecpar->height = height;
    // A default for passed-through video, changed to HEVC by write() if the first key access unit
    // is H.265.
    videoStream_->codecpar->codec_id = AV_CODEC_ID_H264;

    if (hasAudio(mode)) {
        audioStream_ = avc_->avformat_new_stream(fmt_, nullptr);
        if (!audioStream_) {
            ZV_LOG_ERROR("failed create new video stream.\n");
            return MUXER_ERR_NEW_STREAM;
        }
        AVCodecParameters* par = audioStream_->codecpar;
        par->codec_tag = 0;
        if (audioCtx_)
            av_->av_channel_layout_copy(&par->ch_layout, &audioCtx_->ch_layout);
        else
            av_->av_channel_layout_default(&par->ch_layout, channels);
        par->sample_rate = sampleRate;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AAC;
        par->frame_size = 1024;
        audioStream_->time_base = AVRational{1, sampleRate};
        // Resets par and copies the encoder's values over it, so the fields filled in above count
        // only for audio encoded by the caller.
        if (audioCtx_) av_->avcodec_parameters_from_context(par, audioCtx_);
    }
    fps_ = fps;
    sampleRate_ = sampleRate;
    mode_ = mode;

    // The remaining modes have no codec header yet and leave this step to write(). A failure here
    // keeps the output open until the destructor discards it.
    if (mode >= ENCODE_TYPE_H264) {
        const int ret = writeHeader();
        if (ret < 0) return ret;
    }
    return 0;
}

int MuxerFFmpeg::writeHeader() {
    int ret = avc_->avformat_write_header(fmt_, nullptr);
    if (ret < 0) {
        ZV_LOG_ERROR("avformat_write_header failed. ret:%d\n", ret);
        return MUXER_ERR_WRITE_HEADER;
    }
    headerWritten_ = 1;
    return 0;
}

int MuxerFFmpeg::memberCheck() const {
    if (!fmt_ || !fmt_->pb || closed_) {
        ZV_LOG_ERROR("MuxerFFmpeg write data fmtCtx null return.\n");
        return MUXER_ERR_NO_CONTEXT;
    }
    if (!videoStream_) {
        ZV_LOG_ERROR("MuxerFFmpeg write data video stream null return.\n");
        return MUXER_ERR_NO_STREAM;
    }
    if (hasAudio(mode_) && !audioStream_) {
        ZV_LOG_ERROR("MuxerFFmpeg write data audio stream null return.\n");
        return MUXER_ERR_NO_STREAM;
    }
    return 0;
}

void MuxerFFmpeg::stampVideo(AVPacket* pkt, int append) {
    const int durationUs = static_cast<int>(1000000.0f / static_cast<float>(fps_));
    const double tbUs = av_q2d(videoStream_->time_base) * 1000000.0;
    // Computed from the total count, then truncated. At 30 fps with a 1/15360 time base, frame 1
    // gives 33333 / 65.104 = 511.99, so 511; with a 1/30 time base it gives 0.99999, so 0, which
    // the check below lifts to 1.
    int64_t pts = static_cast<int64_t>(static_cast<double>(videoCount_) * durationUs / tbUs);
    ++videoCount_;
    int64_t duration = static_cast<int64_t>(durationUs / tbUs);
    if (append) {
        duration *= 2;
        // The repeated frame takes up a second slot on the timeline, so the next picture starts
        // one frame later.
        ++videoCount_;
    }
    // A coarse time base (1/fps) truncates the step to less than one tick:
    // keep the timeline strictly increasing.
    if (lastVideoPts_ != INT64_MIN && pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
    if (duration < 1) duration = 1;
    lastVideoPts_ = pts;
    pkt->pts = pts;
    pkt->dts = pts;
    pkt->duration = duration;
    pkt->pos = -1;
    pkt->stream_index = videoStream_->index;
}

void MuxerFFmpeg::stampAudio(AVPacket* pkt) {
    // Samples counted at the recording's sample rate, in the stream's time base.
    const AVRational sampleTb{1, sampleRate_};
    // Rescaling the running total keeps rounding from adding up: at 44100 Hz in a 1/1000 time
    // base, packet 1 lands at 23 and packet 10 at 232, not 230.
    int64_t pts = av_->av_rescale_q(audioCount_ * 1024, sampleTb, audioStream_->time_base);
    ++audioCount_;
    if (lastAudioPts_ != INT64_MIN && pts <= lastAudioPts_) pts = lastAudioPts_ + 1;
    lastAudioPts_ = pts;
    pkt->pts = pts;
    pkt->dts = pts;
    pkt->duration = av_->av_rescale_q(1024, sampleTb, audioStream_->time_base);
    pkt->pos = -1;
    pkt->stream_index = audioStream_->index;
}

int MuxerFFmpeg::writePacket(AVPacket* pkt) {
    // Packets may be held back here until the other stream catches up, to be written in dts order.
    // Nothing in this class locks, so callers on different threads must take turns.
    int ret = avc_->av_interleaved_write_frame(fmt_, pkt);
    if (ret < 0) {
        ZV_LOG_ERROR("Error write frame ret %d\n", ret);
        return MUXER_ERR_WRITE_PACKET;
    }
    return 0;
}

int MuxerFFmpeg::write(EncoderDataType type, unsigned char* data, int len, int append) {
    if (!headerWritten_ && type >= 3) {
        ZV_LOG_ERROR("MuxerFFmpeg write data need write header first\n");
        return MUXER_ERR_NO_HEADER;
    }
    int ret = memberCheck();
    if (ret < 0) return ret;
    if (!data || len <= 0) return -2;

    const bool video = type == ENCODER_DATA_H264 || type == ENCODER_DATA_H265;
    if (!headerWritten_ && video) {
        // Everything before the first key picture becomes the extradata; a unit without one is
        // refused, so recording starts at a key access unit.
        int n = streamHeaderLength(type, data, len);
        if (n < 1) {
            ZV_LOG_ERROR("MuxerFFmpeg write data need write header first\n");
            return MUXER_ERR_NO_HEADER;
        }
        AVCodecParameters* par = videoStream_->codecpar;
        // Extradata must come from FFmpeg's allocator because avformat_free_context() frees it.
        // The zeroed padding is required by FFmpeg's parsers, which may read past the end.
        av_->av_freep(&par->extradata);
        par->extradata_size = 0;
        par->extradata = static_cast<uint8_t*>(av_->av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return -5;
        std::memcpy(par->extradata, data, n);
        par->extradata_size = n;
        if (type == ENCODER_DATA_H265) par->codec_id = AV_CODEC_ID_HEVC;
        ret = writeHeader();
        if (ret < 0) return ret;
        avc_->av_dump_format(fmt_, 0, nullptr, 1);
        // Runs this method once more with headerWritten_ set, so the same unit, parameter sets
        // included, also becomes the first packet.
        return write(type, data, len, append);
    }

    AVPacket* pkt = av_->av_packet_alloc();
    if (!pkt) return -5;
    // The bytes stay the caller's: with no buffer reference set, av_packet_free() leaves them
    // alone, and the interleaver copies what it has to hold back.
    pkt->data = data;
    pkt->size = len;
    if (type >= ENCODER_DATA_AUDIO_PACKET) {
        if (!audioStream_) {
            av_->av_packet_free(&pkt);
            ZV_LOG_ERROR("Error write frame EncoderType do not contains audio.\n");
            return MUXER_ERR_NO_AUDIO;
        }
        stampAudio(pkt);
    } else {
        stampVideo(pkt, append);
        if (video) {
            bool startCode = false;
            if (isKeyAccessUnit(type, data, len, &startCode)) pkt->flags |= AV_PKT_FLAG_KEY;
            // Only logged: the packet is still written, but without the key flag.
            if (!startCode) ZV_LOG_ERROR("isIDRFrame data start not nal start code.\n");
        }
    }
    ret = writePacket(pkt);
    av_->av_packet_free(&pkt);
    return ret;
}

int MuxerFFmpeg::write(EncoderDataType type, AVPacket* pkt) {
    int ret = memberCheck();
    if (ret < 0) return ret;
    if (!headerWritten_) {
        ZV_LOG_ERROR("MuxerFFmpeg write data need write deader first\n");
        return MUXER_ERR_NO_HEADER;
    }
    if (!pkt) return -2;
    if (type < ENCODER_DATA_AUDIO_PACKET) {
        // The incoming pts is a flag here, not a time: 1 means the picture counts twice.
        // stampVideo() then overwrites it.
        stampVideo(pkt, pkt->pts == 1 ? 1 : 0);
    } else {
        if (!audioStream_) {
            ZV_LOG_ERROR("Error write frame EncoderType do not contains audio.\n");
            return MUXER_ERR_NO_AUDIO;
        }
        stampAudio(pkt);
    }
    return writePacket(pkt);
}

int MuxerFFmpeg::close() {
    int ret = memberCheck();
    if (ret < 0) return ret;
    closed_ = true;
    if (!headerWritten_) {
        // Nothing was recorded: no file is left behind.
        discardFile();
        return MUXER_ERR_NO_HEADER;
    }
    // The order matters: the trailer may seek back and patch earlier bytes, closeOutput() then
    // pushes out what is buffered and reports late write errors, and only a complete file is
    // committed.
    ret = avc_->av_write_trailer(fmt_);
    int closeRet = closeOutput();
    if (ret < 0 || closeRet < 0) {
        ZV_LOG_ERROR("Error write trailer ret %d\n", ret < 0 ? ret : closeRet);
        discardFile();
        return MUXER_ERR_WRITE_TRAILER;
    }
    if (!out_->commit()) {
        ZV_LOG_ERROR("Error write trailer ret %d\n", -1);
        discardFile();
        return MUXER_ERR_WRITE_TRAILER;
    }
    out_.reset();
    return 0;
}

// Returns the offset of the 00 00 01 before the first key picture, or -1. With 40 bytes of
// parameter sets followed by 00 00 00 01 65, the result is 41: the extra zero of the four-byte
// start code stays in the header.
int MuxerFFmpeg::streamHeaderLength(EncoderDataType type, const unsigned char* data, int len) {
    if (type >= 3 || !data) return -1;
    if (startCodeLength(data, len) == 0) {
        ZV_LOG_ERROR("getMateDataOffset data start not nal start code.\n");
        return -1;
    }
    // Only the first half is searched, which also keeps data[i + 3] inside the buffer; under 12
    // bytes nothing is searched.
    const int limit = len / 2 - 5;
    int i = 0;
    while (i < limit) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (startsKeyFrame(type, nalType(type, data[i + 3]))) return i;
            i += 3;
        } else if (data[i + 2] == 0) {
            // A zero at i + 2 may belong to a start code beginning at i + 1 if the byte before it
            // is zero too, otherwise at i + 2 at the earliest.
            i += data[i + 1] == 0 ? 1 : 2;
        } else {
            // A nonzero byte at i + 2 rules out a start code at i, i + 1 and i + 2, so all three
            // are skipped.
            i += 3;
        }
    }
    return -1;
}

// Judges by the first NAL alone: 00 00 00 01 67 gives type 7 and counts as key, 00 00 01 41 gives
// type 1 and does not.
bool MuxerFFmpeg::isKeyAccessUnit(EncoderDataType type, const unsigned char* data, int len,
                                  bool* startCode) {
    int sc = data ? startCodeLength(data, len) : 0;
    if (startCode) *startCode = sc != 0;
    // A start code with nothing after it has no header byte to read.
    if (sc == 0 || sc >= len) return false;
    return startsKeyAccessUnit(type, nalType(type, data[sc]));
}
