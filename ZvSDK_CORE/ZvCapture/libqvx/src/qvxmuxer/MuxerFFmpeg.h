#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "IMuxer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
namespace zvutil {
class FileReplacement;
}
namespace qvxff {
struct Codec;
struct Container;
}

enum MuxerError {
    MUXER_ERR_ALLOC_CONTEXT = -1001,
    MUXER_ERR_OPEN_FILE = -1002,
    MUXER_ERR_NEW_STREAM = -1003,
    MUXER_ERR_NO_CONTEXT = -1004,
    MUXER_ERR_NO_STREAM = -1005,
    MUXER_ERR_WRITE_HEADER = -1006,
    MUXER_ERR_NO_AUDIO = -1007,
    MUXER_ERR_WRITE_PACKET = -1008,
    MUXER_ERR_WRITE_TRAILER = -1009,
    MUXER_ERR_NO_HEADER = -1010,
};

// Writes one recording with libavformat. The file is written through the
// descriptor of a new file beside the target and renamed onto it only when
// the trailer is written and the file is on disk.
class MuxerFFmpeg : public IMuxer {
public:
    MuxerFFmpeg(AVCodecContext* audioCtx, AVCodecContext* videoCtx);
    ~MuxerFFmpeg() override;
    MuxerFFmpeg(const MuxerFFmpeg&) = delete;
    MuxerFFmpeg& operator=(const MuxerFFmpeg&) = delete;

    int create(char* path, EncodeType mode, int width, int height, int fps, int gop,
               int channels, int sampleRate, int bitsPerSample) override;
    int write(EncoderDataType type, unsigned char* data, int len, int append) override;
    int write(EncoderDataType type, AVPacket* pkt) override;
    int close() override;

    // Length of the stream header (everything before the first key-frame NAL
    // unit in the first half of the data), or -1.
    static int streamHeaderLength(EncoderDataType type, const unsigned char* data, int len);
    // Whether the first NAL unit starts a key access unit; *startCode tells
    // whether the data began with a start code at all.
    static bool isKeyAccessUnit(EncoderDataType type, const unsigned char* data, int len,
                                bool* startCode);

    bool headerWritten() const { return headerWritten_ != 0; }

private:
    int memberCheck() const;
    int writeHeader();
    void stampVideo(AVPacket* pkt, int append);
    void stampAudio(AVPacket* pkt);
    int writePacket(AVPacket* pkt);
    void discardFile();
    int closeOutput();

    AVCodecContext* audioCtx_;
    AVCodecContext* videoCtx_;
    // FFmpeg's calls, set by the first create() that opens FFmpeg.
    const qvxff::Codec* av_ = nullptr;
    const qvxff::Container* avc_ = nullptr;
    int headerWritten_ = 0;
    EncodeType mode_ = ENCODE_TYPE_H264;
    int64_t videoCount_ = 0;
    int64_t audioCount_ = 0;
    int64_t lastVideoPts_ = INT64_MIN;
    int64_t lastAudioPts_ = INT64_MIN;
    int fps_ = 0;
    int sampleRate_ = 0;
    AVFormatContext* fmt_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    std::unique_ptr<zvutil::FileReplacement> out_;
    bool closed_ = false;
};
