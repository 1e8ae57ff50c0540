/*
 * Tests the exported qvxmuxer calls from init to uninit: how keys are handed out and expire, which
 * encoder mode a camera format selects, and whether recordings read back as they were fed. The
 * fixture starts the module before a test and ends it afterwards; a test gets a key from create,
 * passes frames with it and releases it. Files are probed after the release or uninit, since that
 * is what completes them. The last test replaces the clock of FramePacer, so that timestamps
 * follow set times and not the speed of the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "FramePacer.h"
#include "Qvxmuxer.h"
#include "clip_helpers.h"
#include "qvxmuxer.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using cliptest::Bytes;

namespace {

// Tests that need a running module use this fixture. Those that check calls without one use plain
// TEST, because SetUp would already have started it. A fresh folder belongs to each test.
class Module : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qvxmuxer_init(), 1); }
    void TearDown() override { qvxmuxer_uninit(); }

    // The key may be null, which one test uses on purpose; otherwise it must point to a buffer
    // that create fills, 20 bytes in these tests. Size, format and audio flag vary, while 30 fps
    // and 96000 Hz 16-bit stereo stay fixed.
    bool start(char* key, const std::string& path, MediaType type, int w, int h, long audio) {
        std::string p = path;
        return qvxmuxer_create_muxer(key, &p[0], w, h, type, 30, 30, audio, 2, 96000, 16) == 1;
    }
    zvtest::TempDir dir;
};

}  // namespace

TEST(ModuleSelection, Table) {
    struct Case { MediaType media; bool audio; EncoderDataType data; EncodeType mode; };
    const Case cases[] = {
        {MEDIA_TYPE_YUY2, false, ENCODER_DATA_YUYV, ENCODE_TYPE_H264},
        {MEDIA_TYPE_YUY2, true, ENCODER_DATA_YUYV, ENCODE_TYPE_H264_AAC},
        {MEDIA_TYPE_MJPG, false, ENCODER_DATA_YUVJ, ENCODE_TYPE_H264},
        {MEDIA_TYPE_MJPG, true, ENCODER_DATA_YUVJ, ENCODE_TYPE_H264_AAC},
        {MEDIA_TYPE_H264, false, ENCODER_DATA_H264, ENCODE_TYPE_VIDEO_COPY},
        {MEDIA_TYPE_H264, true, ENCODER_DATA_H264, ENCODE_TYPE_VIDEO_COPY_AAC},
        {MEDIA_TYPE_H265, false, ENCODER_DATA_H265, ENCODE_TYPE_VIDEO_COPY},
        {MEDIA_TYPE_H265, true, ENCODER_DATA_H265, ENCODE_TYPE_VIDEO_COPY_AAC},
        {MEDIA_TYPE_NV12, true, ENCODER_DATA_H264, ENCODE_TYPE_VIDEO_COPY},
        {MEDIA_TYPE_RGB24, false, ENCODER_DATA_H264, ENCODE_TYPE_VIDEO_COPY},
    };
    for (const Case& c : cases) {
        EncoderDataType d;
        EncodeType m;
        // With audio the two raw formats and the two compressed ones switch to the matching AAC
        // mode. NV12 and RGB24 fall into H.264 passthrough, and NV12 stays without audio even
        // though the flag is set.
        Qvxmuxer::selectModes(c.media, c.audio, &d, &m);
        EXPECT_EQ(d, c.data) << c.media << " " << c.audio;
        EXPECT_EQ(m, c.mode) << c.media << " " << c.audio;
    }
}

TEST(ModuleLifecycle, InitTwiceVersionAndCallsWithoutModule) {
    char version[20] = {0};
    EXPECT_EQ(qvxmuxer_get_version(version), 1);
    EXPECT_STREQ(version, "1.0.0");
    EXPECT_EQ(qvxmuxer_get_version(nullptr), 0);

    char key[20] = {0};
    char path[] = "/nonexistent/x.mp4";
    // No module is running yet, so create, write and release must return 0. The null frame pointer
    // below must not matter either.
    EXPECT_EQ(qvxmuxer_create_muxer(key, path, 64, 48, MEDIA_TYPE_YUY2, 30, 30, 0, 2, 96000, 16), 0);
    EXPECT_EQ(qvxmuxer_muxer(key, nullptr, 0, 0), 0);
    EXPECT_EQ(qvxmuxer_release_muxer(key), 0);
    qvxmuxer_uninit();  // nothing to do

    ASSERT_EQ(qvxmuxer_init(), 1);
    // A second init is refused and leaves the first module running, so a single uninit is enough
    // to end it.
    EXPECT_EQ(qvxmuxer_init(), 0);
    qvxmuxer_uninit();
    EXPECT_EQ(qvxmuxer_release_muxer(key), 0);
}

TEST_F(Module, KeysCountOnlySuccessfulCreates) {
    char k0[20], k1[20], bad[20] = "untouched";
    ASSERT_TRUE(start(k0, dir.file("a.mp4"), MEDIA_TYPE_YUY2, 64, 48, 0));
    // The folder does not exist, so create fails. It must neither write to the key buffer nor use
    // up a number: the next success is still muxer-1.
    EXPECT_FALSE(start(bad, dir.file("missing/b.mp4"), MEDIA_TYPE_YUY2, 64, 48, 0));
    EXPECT_FALSE(start(nullptr, dir.file("c.mp4"), MEDIA_TYPE_YUY2, 64, 48, 0));
    EXPECT_STREQ(bad, "untouched");
    ASSERT_TRUE(start(k1, dir.file("b.mp4"), MEDIA_TYPE_YUY2, 64, 48, 0));
    EXPECT_STREQ(k0, "muxer-0");
    EXPECT_STREQ(k1, "muxer-1");
    char unknown[] = "muxer-7";
    Bytes pic = cliptest::yuyvPicture(64, 48, 0);
    EXPECT_EQ(qvxmuxer_muxer(unknown, pic.data(), static_cast<int>(pic.size()), 0), 0);
    EXPECT_EQ(qvxmuxer_release_muxer(unknown), 0);
    // A YUYV picture of 64x48 has 6144 bytes; with 6143 the call returns 0, and the recorder still
    // takes the full picture that follows.
    EXPECT_EQ(qvxmuxer_muxer(k0, pic.data(), static_cast<int>(pic.size()) - 1, 0), 0) << "short frame";
    EXPECT_EQ(qvxmuxer_muxer(k0, pic.data(), static_cast<int>(pic.size()), 0), 1);
    EXPECT_EQ(qvxmuxer_release_muxer(k0), 1);
    EXPECT_EQ(qvxmuxer_release_muxer(k0), 0) << "a released key is unknown";
    EXPECT_EQ(qvxmuxer_muxer(k0, pic.data(), static_cast<int>(pic.size()), 0), 0);
    // k1 is still open: uninit closes it and its file is complete.
    qvxmuxer_uninit();
    cliptest::ClipInfo info = cliptest::probeClip(dir.file("b.mp4"));
    EXPECT_TRUE(info.opened);
    // Shows that the module can start again after uninit, and gives TearDown a module to end.
    ASSERT_EQ(qvxmuxer_init(), 1);
}

// One recording to make: audio goes straight to create as its flag, and the extension of file
// picks the container.
struct ClipCase {
    const char* name;
    MediaType media;
    long audio;
    const char* file;
    int expectedCodec;
};

// GoogleTest finds this overload by the argument type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class Clips : public Module, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(Clips, RecordAndReadBack) {
    const ClipCase& c = GetParam();
    const int w = 96, h = 64, frames = 20;
    const std::string path = dir.file(c.file);
    char key[20];
    ASSERT_TRUE(start(key, path, c.media, w, h, c.audio));
    std::vector<Bytes> aus;
    if (c.media == MEDIA_TYPE_H264 || c.media == MEDIA_TYPE_H265)
        aus = cliptest::annexBStream(c.media == MEDIA_TYPE_H265, w, h, frames, 10);
    if (!aus.empty()) {
        ASSERT_EQ(aus.size(), static_cast<size_t>(frames));
    }
    // 96000 * 2 * 2 / 30 = 12800 bytes, or 3200 samples a channel for each picture.
    Bytes pcm = cliptest::pcmSamples(96000 * 2 * 2 / 30);  // one frame's worth of stereo audio
    for (int i = 0; i < frames; ++i) {
        // MJPG recordings are fed decoded BGR pictures, not JPEG data. Compressed formats take one
        // access unit per call, which is why the stream needs as many units as there are frames.
        Bytes data;
        if (c.media == MEDIA_TYPE_YUY2) data = cliptest::yuyvPicture(w, h, i);
        else if (c.media == MEDIA_TYPE_MJPG) data = cliptest::bgrPicture(w, h, i);
        else data = aus[static_cast<size_t>(i)];
        ASSERT_EQ(qvxmuxer_muxer(key, data.data(), static_cast<int>(data.size()), 0), 1) << i;
        if (c.audio) {
            ASSERT_EQ(qvxmuxer_muxer(key, pcm.data(), static_cast<int>(pcm.size()), 2), 1) << i;
        }
    }
    ASSERT_EQ(qvxmuxer_release_muxer(key), 1);

    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    ASSERT_EQ(info.streams.size(), c.audio ? 2u : 1u);
    const cliptest::StreamInfo* v = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codecId, c.expectedCodec);
    EXPECT_EQ(v->width, w);
    EXPECT_EQ(v->height, h);
    EXPECT_EQ(v->packets, frames);
    EXPECT_EQ(v->decodedFrames, frames);
    EXPECT_TRUE(v->firstIsKey);
    EXPECT_TRUE(v->ptsIncreasing);
    // Frames fed faster than real time: no pacing gaps, one slot each.
    EXPECT_NEAR(v->durationSec, frames / 30.0, 0.05);
    if (c.audio) {
        const cliptest::StreamInfo* a = info.find(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codecId, AV_CODEC_ID_AAC);
        EXPECT_TRUE(a->ptsIncreasing);
        // 20 frames carry 20 * 3200 = 64000 samples a channel. The bound allows one AAC frame of
        // 1024 less, so at least 62976 must decode.
        EXPECT_GE(a->decodedSamples, frames * (96000 / 30) - 1024);
        EXPECT_NEAR(a->durationSec, frames / 30.0, 0.05);
    }
    EXPECT_EQ(cliptest::ffprobeFrameCount(path), frames);
    // Only the finished recording may be in the folder, no temporary file.
    EXPECT_EQ(cliptest::filesIn(dir.path()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Clips,
    ::testing::Values(ClipCase{"yuy2_mp4", MEDIA_TYPE_YUY2, 0, "yuy2.mp4", AV_CODEC_ID_H264},
                      ClipCase{"yuy2_aac_mp4", MEDIA_TYPE_YUY2, 1, "yuy2_aac.mp4", AV_CODEC_ID_H264},
                      ClipCase{"mjpg_bgr_mkv", MEDIA_TYPE_MJPG, 0, "mjpg.mkv", AV_CODEC_ID_H264},
                      ClipCase{"h264_copy_mp4", MEDIA_TYPE_H264, 0, "copy.mp4", AV_CODEC_ID_H264},
                      ClipCase{"h264_copy_aac_mkv", MEDIA_TYPE_H264, 1, "copy_aac.mkv", AV_CODEC_ID_H264},
                      ClipCase{"h265_copy_mp4", MEDIA_TYPE_H265, 0, "hevc.mp4", AV_CODEC_ID_HEVC}),
    [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

TEST_F(Module, Nv12WithAudioFlagIsPassthroughWithoutAudio) {
    char key[20];
    const std::string path = dir.file("nv12.mp4");
    ASSERT_TRUE(start(key, path, MEDIA_TYPE_NV12, 64, 48, 1));
    Bytes pcm = cliptest::pcmSamples(4096);
    // The audio flag was set at create, but NV12 selects passthrough without an audio track, so
    // PCM is refused while video is still accepted.
    EXPECT_EQ(qvxmuxer_muxer(key, pcm.data(), 4096, 1), 0) << "no audio track";
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, 2, 30);
    for (Bytes& au : aus) EXPECT_EQ(qvxmuxer_muxer(key, au.data(), static_cast<int>(au.size()), 0), 1);
    ASSERT_EQ(qvxmuxer_release_muxer(key), 1);
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(info.streams[0].packets, 2);
}

TEST_F(Module, PassthroughBeforeKeyFrameIsRefused) {
    char key[20];
    const std::string path = dir.file("late.mp4");
    ASSERT_TRUE(start(key, path, MEDIA_TYPE_H264, 64, 48, 0));
    // Six frames in groups of three put key frames at 0 and 3. Feeding from frame 1 means two
    // refusals, then three packets that begin with a key frame.
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, 6, 3);
    ASSERT_EQ(aus.size(), 6u);
    // Start in the middle of a group: frames 1 and 2 are P frames.
    EXPECT_EQ(qvxmuxer_muxer(key, aus[1].data(), static_cast<int>(aus[1].size()), 0), 0);
    EXPECT_EQ(qvxmuxer_muxer(key, aus[2].data(), static_cast<int>(aus[2].size()), 0), 0);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(qvxmuxer_muxer(key, aus[static_cast<size_t>(i)].data(), static_cast<int>(aus[static_cast<size_t>(i)].size()), 0), 1);
    ASSERT_EQ(qvxmuxer_release_muxer(key), 1);
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.streams[0].packets, 3);
    EXPECT_TRUE(info.streams[0].firstIsKey);
}

namespace {

// The recorders' pacing clock, moved by the test.
std::atomic<int64_t> g_testMs{0};
// A plain function, since setClock takes a function pointer that cannot carry state; the time
// therefore lives in the global above.
int64_t testClock() { return g_testMs.load(); }

// Installs the test clock for the lifetime of the object. The time is set before the clock is
// installed, so no reader sees a stale value, and the destructor takes the clock out again even
// when an ASSERT leaves the test early.
struct DrivenClock {
    explicit DrivenClock(int64_t ms) {
        g_testMs = ms;
        FramePacer::setClock(&testClock);
    }
    ~DrivenClock() { FramePacer::setClock(nullptr); }
    void set(int64_t ms) { g_testMs = ms; }
};

}  // namespace

// A camera at half the nominal rate still gives a recording at real speed:
// frames are stamped by the time they arrive, not by their number.
TEST_F(Module, SlowCameraRecordsAtRealSpeed) {
    const int64_t t0 = 1700000000000;
    // Must exist before the recorder is created, so that the recorder starts at t0 and not at the
    // real time.
    DrivenClock clock(t0);
    char key[20];
    const std::string path = dir.file("slow.mkv");
    ASSERT_TRUE(start(key, path, MEDIA_TYPE_YUY2, 64, 48, 0));
    const int frames = 12;
    for (int i = 0; i < frames; ++i) {
        // Integer division gives arrivals at 0, 66, 133, 200, 266 ms and so on, about two slots of
        // a 30 fps recording apart.
        clock.set(t0 + i * 1000 / 15);  // 15 frames a second into a 30 fps recording
        Bytes pic = cliptest::yuyvPicture(64, 48, i);
        ASSERT_EQ(qvxmuxer_muxer(key, pic.data(), static_cast<int>(pic.size()), 0), 1);
    }
    ASSERT_EQ(qvxmuxer_release_muxer(key), 1);
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    const cliptest::StreamInfo& v = info.streams[0];
    EXPECT_EQ(v.packets, frames);
    EXPECT_TRUE(v.ptsIncreasing);
    // Slots of 1/30 s: the first frames come too soon after the start to
    // tell the rate; from the fourth on each frame takes two slots.
    std::vector<int64_t> slots;
    // Rounds milliseconds to the nearest slot: 33 gives (990 + 500) / 1000 = 1, and 633 gives 19.
    for (int64_t pts : v.pts) slots.push_back((pts * 30 + 500) / 1000);
    const std::vector<int64_t> expected = {0, 1, 2, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    EXPECT_EQ(slots, expected);
    // 0.8 s of camera time plays for about as long (stamped by count: 0.4 s).
    EXPECT_GT(v.durationSec, 0.65);
}
