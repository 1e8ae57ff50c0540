/*
 * Drives EncoderFFmpeg directly and checks its codec settings, the buffer lengths it accepts, its
 * queue limits and the files that come out. A test creates the encoder on a path in its own
 * temporary folder, writes pictures or PCM, closes it and, where the file matters, decodes it
 * again with probeClip. Reading back has to follow close, which brings the queued data and the end
 * of the recording into the file. The queue tests hold the encoder's writer mutex, so that nothing
 * leaves the queue while they count.
 */
#include <gtest/gtest.h>

#include "EncoderFFmpeg.h"
#include "clip_helpers.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

using cliptest::Bytes;

namespace {
constexpr int W = 64;
constexpr int H = 48;

// The path is copied because the encoder takes a writable char pointer. Audio is fixed at 2
// channels, 96000 Hz and 16 bits, so one sample of both channels takes 4 bytes; the PCM counts in
// the queue tests rest on that.
int create(EncoderFFmpeg& e, const std::string& path, EncodeType mode, int w = W, int h = H, int fps = 30) {
    std::string p = path;
    return e.create(&p[0], mode, w, h, fps, 30, 2, 96000, 16);
}
}  // namespace

TEST(EncoderSettings, VideoAndAudioContexts) {
    zvtest::TempDir dir;
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, dir.file("s.mp4"), ENCODE_TYPE_H264_AAC, 320, 240, 30), 0);
    const AVCodecContext* v = e.videoContext();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v->time_base.num, 1);
    EXPECT_EQ(v->time_base.den, 30);
    // The H.264 encoder keeps the rate in whole kbit/s.
    EXPECT_EQ(v->bit_rate, static_cast<int64_t>(30 * 320 * 240 * 0.15) / 1000 * 1000);
    EXPECT_EQ(v->gop_size, 30);
    EXPECT_EQ(v->max_b_frames, 0);
    EXPECT_EQ(v->profile, FF_PROFILE_H264_MAIN);
    EXPECT_TRUE(v->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_EQ(v->qmin, 10);
    EXPECT_EQ(v->qmax, 51);
    EXPECT_FLOAT_EQ(v->qcompress, 0.6f);
    uint8_t* preset = nullptr;
    uint8_t* tune = nullptr;
    // Preset and tune are private options of the codec, so they are read by name from priv_data.
    // av_opt_get allocates the strings, which is why av_free follows.
    ASSERT_GE(av_opt_get(v->priv_data, "preset", 0, &preset), 0);
    ASSERT_GE(av_opt_get(v->priv_data, "tune", 0, &tune), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(preset), "ultrafast");
    EXPECT_STREQ(reinterpret_cast<char*>(tune), "zerolatency");
    av_free(preset);
    av_free(tune);
    const AVCodecContext* a = e.audioContext();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(a->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(a->sample_rate, 96000);
    EXPECT_EQ(a->ch_layout.nb_channels, 2);
    EXPECT_EQ(a->frame_size, 1024);
    // A block is one AAC frame of 16-bit stereo input: 1024 samples * 2 channels * 2 bytes = 4096
    // bytes.
    EXPECT_EQ(e.audioBlockSize(), 2 * 2048);
    EXPECT_EQ(e.close(), 0);
}

TEST(EncoderSettings, FullHdBitRate) {
    zvtest::TempDir dir;
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, dir.file("hd.mkv"), ENCODE_TYPE_H264, 1920, 1080, 30), 0);
    // 30 * 1920 * 1080 * 0.15 = 9331200 bit/s, which the integer division cuts to 9331000.
    EXPECT_EQ(e.videoContext()->bit_rate, 9331200 / 1000 * 1000);
    EXPECT_EQ(e.close(), 0);
}

TEST(EncoderWrite, PictureLengths) {
    zvtest::TempDir dir;
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, dir.file("len.mp4"), ENCODE_TYPE_H264), 0);
    struct Case { const char* name; EncoderDataType type; int len; int expected; };
    // At 64x48 a 4:2:0 picture has 4608 bytes, 4:2:2 has 6144 and BGR 9216. All three arrive as
    // ENCODER_DATA_YUVJ and only the length tells them apart, so a length that is slightly off
    // must be refused.
    const int p420 = W * H * 3 / 2;
    const Case cases[] = {
        {"4:2:0", ENCODER_DATA_YUVJ, p420, 0},
        {"4:2:2 exact", ENCODER_DATA_YUVJ, W * H * 2, 0},
        {"4:2:2 two bytes short", ENCODER_DATA_YUVJ, W * H * 2 - 2, ENCODER_ERR_LENGTH},
        {"bgr from an mjpg camera", ENCODER_DATA_YUVJ, W * H * 3, 0},
        {"bgr plus one", ENCODER_DATA_YUVJ, W * H * 3 + 1, ENCODER_ERR_LENGTH},
        {"4:2:0 minus one", ENCODER_DATA_YUVJ, p420 - 1, ENCODER_ERR_LENGTH},
        {"yuyv", ENCODER_DATA_YUYV, W * H * 2, 0},
        {"yuyv short", ENCODER_DATA_YUYV, W * H * 2 - 1, ENCODER_ERR_LENGTH},
        {"empty", ENCODER_DATA_YUVJ, 0, ENCODER_ERR_LENGTH},
        {"pcm without audio track", ENCODER_DATA_PCM, 100, -1007},
    };
    // One byte more than a BGR picture, so that the longest length in the table still lies inside
    // the buffer.
    Bytes buf(static_cast<size_t>(W) * H * 3 + 1, 0x80);
    for (const Case& c : cases) EXPECT_EQ(e.write(c.type, buf.data(), c.len), c.expected) << c.name;
    EXPECT_EQ(e.write(ENCODER_DATA_YUVJ, nullptr, p420), ENCODER_ERR_LENGTH);
    EXPECT_EQ(e.close(), 0);
    cliptest::ClipInfo info = cliptest::probeClip(dir.file("len.mp4"));
    ASSERT_TRUE(info.opened);
    ASSERT_NE(info.find(AVMEDIA_TYPE_VIDEO), nullptr);
    // The table has four accepted pictures: 4:2:0, 4:2:2, BGR and YUYV. Refused writes add nothing
    // to the file.
    EXPECT_EQ(info.find(AVMEDIA_TYPE_VIDEO)->decodedFrames, 4);
}

TEST(EncoderQueue, SixtyOnePicturesWaitTheSixtySecondIsRefused) {
    zvtest::TempDir dir;
    const std::string path = dir.file("queue.mp4");
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, path, ENCODE_TYPE_H264), 0);
    Bytes pic = cliptest::i420Picture(W, H, 0);
    {
        // Stalls the writer. This thread also calls write and queuedPictures while it holds the
        // lock, so neither may take this mutex: a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> stall(e.writerMutex());
        for (int i = 0; i < 61; ++i)
            ASSERT_EQ(e.write(ENCODER_DATA_YUVJ, pic.data(), static_cast<int>(pic.size())), 0) << i;
        EXPECT_EQ(e.write(ENCODER_DATA_YUVJ, pic.data(), static_cast<int>(pic.size())), ENCODER_ERR_QUEUE_FULL);
        EXPECT_EQ(e.queuedPictures(), 61);
    }
    // The lock ended with the block above, so close can write what is queued. The 61 accepted
    // pictures must come out, and the refused one must not.
    EXPECT_EQ(e.close(), 0);
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.find(AVMEDIA_TYPE_VIDEO)->decodedFrames, 61);
    EXPECT_EQ(cliptest::ffprobeFrameCount(path), 61);
}

TEST(EncoderQueue, PcmBlocksAndPartialBlockKeptAtClose) {
    zvtest::TempDir dir;
    const std::string path = dir.file("pcm.mp4");
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, path, ENCODE_TYPE_H264_AAC), 0);
    Bytes pic = cliptest::i420Picture(W, H, 0);
    Bytes pcm = cliptest::pcmSamples(1000);
    {
        std::lock_guard<std::mutex> stall(e.writerMutex());
        ASSERT_EQ(e.write(ENCODER_DATA_YUVJ, pic.data(), static_cast<int>(pic.size())), 0);
        // 5 * 1000 = 5000 bytes fill one block of 4096 and leave 904 in a second, so a partly
        // filled block counts as a block too.
        for (int i = 0; i < 5; ++i) ASSERT_EQ(e.write(ENCODER_DATA_PCM, pcm.data(), 1000), 0);
        int blocks = 0, last = 0;
        e.queuedAudio(&blocks, &last);
        EXPECT_EQ(blocks, 2);
        EXPECT_EQ(last, 904);
    }
    EXPECT_EQ(e.close(), 0);
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    const cliptest::StreamInfo* a = info.find(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    // 1250 samples a channel went in: more than the one full frame.
    EXPECT_GE(a->decodedSamples, 1250);
    EXPECT_TRUE(a->ptsIncreasing);
}

TEST(EncoderQueue, AudioQueueLimit) {
    zvtest::TempDir dir;
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, dir.file("aq.mkv"), ENCODE_TYPE_H264_AAC), 0);
    Bytes pic = cliptest::i420Picture(W, H, 0);
    Bytes block = cliptest::pcmSamples(e.audioBlockSize());
    {
        std::lock_guard<std::mutex> stall(e.writerMutex());
        ASSERT_EQ(e.write(ENCODER_DATA_YUVJ, pic.data(), static_cast<int>(pic.size())), 0);
        for (int i = 0; i < 201; ++i)
            ASSERT_EQ(e.write(ENCODER_DATA_PCM, block.data(), static_cast<int>(block.size())), 0) << i;
        // The 201 blocks before are full, so even ten bytes would need another block.
        EXPECT_EQ(e.write(ENCODER_DATA_PCM, block.data(), 10), ENCODER_ERR_QUEUE_FULL);
    }
    EXPECT_EQ(e.close(), 0);
}

TEST(EncoderCreate, PassthroughStartsNoThreadAndOnlyWritesTrailer) {
    zvtest::TempDir dir;
    EncoderFFmpeg e;
    ASSERT_EQ(create(e, dir.file("copy.mp4"), ENCODE_TYPE_VIDEO_COPY), 0);
    EXPECT_EQ(e.videoContext(), nullptr);
    EXPECT_EQ(e.audioContext(), nullptr);
    std::vector<Bytes> aus = cliptest::annexBStream(false, W, H, 3, 30);
    for (Bytes& au : aus) EXPECT_EQ(e.write(ENCODER_DATA_H264, au.data(), static_cast<int>(au.size())), 0);
    EXPECT_EQ(e.close(), 0);
    EXPECT_EQ(cliptest::probeClip(dir.file("copy.mp4")).find(AVMEDIA_TYPE_VIDEO)->packets, 3);
}

TEST(EncoderCreate, BadParameters) {
    zvtest::TempDir dir;
    // Two encoders, so that the second failure does not depend on what the first left behind.
    EncoderFFmpeg a, b;
    EXPECT_LT(create(a, dir.file("x.mp4"), ENCODE_TYPE_H264, W, H, 0), 0);
    EXPECT_LT(create(b, dir.file("y.mp4"), ENCODE_TYPE_H264, 0, H, 30), 0);
    EXPECT_EQ(cliptest::filesIn(dir.path()), 0);
}
