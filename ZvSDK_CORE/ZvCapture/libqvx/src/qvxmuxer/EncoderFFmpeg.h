#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "FramePacer.h"
#include "IEncoder.h"

struct AVCodecContext;
struct AVFrame;
struct SwrContext;
struct SwsContext;
class MuxerFFmpeg;
namespace qvxff {
struct Codec;
struct Container;
}

enum EncoderError {
    ENCODER_ERR_LENGTH = -2,
    ENCODER_ERR_THREAD = -4,
    ENCODER_ERR_ALLOC = -5,
    ENCODER_ERR_QUEUE_FULL = -11,
};

// One picture waiting for the encoder, always 4:2:0 unless is422 is set.
struct VideoData {
    int append = 0;
    int is422 = 0;
    unsigned char* buf = nullptr;
};

// One PCM block of channels * 1024 samples.
struct AudioData {
    int filled = 0;
    unsigned char* buf = nullptr;
};

// The recorder: encodes pictures to H.264 and PCM to AAC on a thread of its
// own and hands every packet to its container writer; passed-through access
// units go straight to the writer.
class EncoderFFmpeg : public IEncoder {
public:
    static constexpr int kMaxPictures = 61;
    static constexpr int kMaxAudioBlocks = 201;

    EncoderFFmpeg();
    ~EncoderFFmpeg() override;
    EncoderFFmpeg(const EncoderFFmpeg&) = delete;
    EncoderFFmpeg& operator=(const EncoderFFmpeg&) = delete;

    int create(char* path, EncodeType mode, int width, int height, int fps, int gop,
               int channels, int sampleRate, int bitsPerSample) override;
    int write(EncoderDataType type, unsigned char* data, int len) override;
    int close() override;

    // Inspection, for diagnostics and tests.
    const AVCodecContext* videoContext() const { return videoCtx_; }
    const AVCodecContext* audioContext() const { return audioCtx_; }
    int audioBlockSize() const { return blockSize_; }
    int queuedPictures();
    // Number of queued PCM blocks and the filled length of the last one.
    void queuedAudio(int* blocks, int* lastFilled);
    // The writer lock: holding it stalls the encoder thread at its next packet.
    std::mutex& writerMutex() { return writerMutex_; }

private:
    int openVideo(int width, int height, int fps, int gop);
    int openAudio(int channels, int sampleRate, int bitsPerSample);
    int queuePicture(unsigned char* buf, int is422);
    int writePcm(const unsigned char* data, int len);
    bool pictureQueueFull();
    bool scalePicture(SwsContext** sws, const unsigned char* src, int srcFormat, unsigned char* dst);
    int convertPicture(const unsigned char* src, int srcFormat, unsigned char** out);
    void runEncoder();
    bool encodeVideo(VideoData* rec);
    bool encodeAudio(AudioData* rec);
    int flushEncoder(EncoderDataType type, AVCodecContext* ctx);
    int drainPackets(EncoderDataType type, AVCodecContext* ctx);
    void stopThread(bool abandon);
    bool encodesVideo() const;
    bool encodesAudio() const;

    // FFmpeg's calls, set by the first create() that opens FFmpeg.
    const qvxff::Codec* av_ = nullptr;
    const qvxff::Container* avc_ = nullptr;
    EncodeType mode_ = ENCODE_TYPE_H264;
    int fps_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 2;
    int blockSize_ = 0;

    AVCodecContext* videoCtx_ = nullptr;
    AVFrame* videoFrame_ = nullptr;
    int lumaSize_ = 0;
    int64_t pictureSize_ = 0;
    int64_t picture422Size_ = 0;
    int64_t nextVideoPts_ = 0;
    std::map<int64_t, int> appendByPts_;
    SwsContext* callerSws_ = nullptr;
    SwsContext* threadSws_ = nullptr;

    AVCodecContext* audioCtx_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    int64_t audioFrameCount_ = 0;

    FramePacer pacer_;
    MuxerFFmpeg* muxer_ = nullptr;
    std::thread thread_;

    std::deque<VideoData*> videoQueue_;
    std::deque<AudioData*> audioQueue_;
    bool audioEnding_ = false;
    bool abandon_ = false;
    bool closed_ = false;
    std::mutex queueMutex_;
    std::condition_variable queueCond_;
    std::mutex writerMutex_;
};
