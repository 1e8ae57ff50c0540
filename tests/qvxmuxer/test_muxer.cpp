/*
 * Tests MuxerFFmpeg without the encoder, using passthrough of H.264 and HEVC data. Hand-made byte
 * strings check the two static scanners that look for stream headers and key frames; generated
 * streams go through create, write and close and are then probed for packets and timestamps. The
 * scanners matter to the recording tests as well: until an access unit with stream headers and a
 * key frame arrives, write refuses the data and no file appears.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MuxerFFmpeg.h"
#include "clip_helpers.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using cliptest::Bytes;

namespace {

// Takes ints so that the tables can list byte values without casts; values must fit in 0 to 255.
Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
    return b;
}

// Appends filler so that the key unit lies in the first half of the data.
Bytes padded(Bytes b, int extra = 64) {
    // Filler runs from 0x80 to 0xBF and holds no 0 or 1, so it can never form a start code of its
    // own.
    for (int i = 0; i < extra; ++i) b.push_back(static_cast<unsigned char>(0x80 + (i % 64)));
    return b;
}

}  // namespace

// expected is the offset at which the stream headers end, 0 when the key unit comes first, and -1
// when no usable key unit is found.
struct HeaderCase {
    const char* name;
    EncoderDataType type;
    Bytes data;
    int expected;
};

TEST(MuxerHeaderScan, Table) {
    const HeaderCase cases[] = {
        {"sps pps idr, four-byte codes", ENCODER_DATA_H264,
         padded(bytesOf({0, 0, 0, 1, 0x67, 0x42, 0x11, 0x22, 0, 0, 0, 1, 0x68, 0xce, 0x38, 0x80,
                         0, 0, 0, 1, 0x65, 0x88})),
         17},
        {"idr alone, three-byte code", ENCODER_DATA_H264, padded(bytesOf({0, 0, 1, 0x65, 0x88})), 0},
        {"idr alone, four-byte code", ENCODER_DATA_H264, padded(bytesOf({0, 0, 0, 1, 0x65, 0x88})), 1},
        {"p frame only", ENCODER_DATA_H264, padded(bytesOf({0, 0, 0, 1, 0x41, 0x9a})), -1},
        {"no start code", ENCODER_DATA_H264, padded(bytesOf({1, 2, 3, 4, 0x65})), -1},
        {"key unit in the second half", ENCODER_DATA_H264,
         bytesOf({0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 1, 0x65, 1}), -1},
        {"hevc vps sps pps sei", ENCODER_DATA_H265,
         padded(bytesOf({0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1,
                         0x44, 0x01, 0xc1, 0, 0, 0, 1, 0x4e, 0x01, 0x05})),
         22},
        {"hevc idr_w_radl", ENCODER_DATA_H265, padded(bytesOf({0, 0, 1, 0x26, 0x01, 0xaf})), 0},
        {"audio type", ENCODER_DATA_AUDIO_PACKET, padded(bytesOf({0, 0, 1, 0x65})), -1},
    };
    for (const HeaderCase& c : cases) {
        // The offset is that of the three-byte code 0 0 1 before the key unit, so the extra zero
        // of a four-byte code counts as header. In the first case the last code occupies bytes 16
        // to 19 and the result is 17; a lone IDR with a four-byte code gives 1 for the same
        // reason. In the second-half case the code starts at byte 18 of 23, which is too late.
        EXPECT_EQ(MuxerFFmpeg::streamHeaderLength(c.type, c.data.data(), static_cast<int>(c.data.size())),
                  c.expected)
            << c.name;
    }
}

TEST(MuxerKeyFrame, FirstNalDecides) {
    bool sc = false;
    Bytes sps = bytesOf({0, 0, 0, 1, 0x67, 1});
    Bytes p = bytesOf({0, 0, 1, 0x41, 1});
    // Holds 0x65, but the data does not begin with a start code, so it must not pass as a key
    // frame. sc was set to true by the first call and has to be cleared.
    Bytes bad = bytesOf({9, 0, 1, 0x65, 1});
    EXPECT_TRUE(MuxerFFmpeg::isKeyAccessUnit(ENCODER_DATA_H264, sps.data(), 6, &sc));
    EXPECT_TRUE(sc);
    EXPECT_FALSE(MuxerFFmpeg::isKeyAccessUnit(ENCODER_DATA_H264, p.data(), 5, &sc));
    EXPECT_FALSE(MuxerFFmpeg::isKeyAccessUnit(ENCODER_DATA_H264, bad.data(), 5, &sc));
    EXPECT_FALSE(sc);
}

namespace {

// Returns an empty string on success, otherwise the name of the step that failed, so that a
// failing ASSERT_EQ shows where it stopped.
std::string recordPassthrough(const std::string& path, int frames, EncodeType mode = ENCODE_TYPE_VIDEO_COPY) {
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, frames, 30);
    MuxerFFmpeg m(nullptr, nullptr);
    std::string p = path;
    if (m.create(&p[0], mode, 64, 48, 30, 30, 2, 48000, 16) != 0) return "create";
    for (Bytes& au : aus)
        if (m.write(ENCODER_DATA_H264, au.data(), static_cast<int>(au.size()), 0) != 0) return "write";
    return m.close() == 0 ? "" : "close";
}

}  // namespace

// The container's time base decides the ticks: 1/15360 (mp4 at 30 fps) gives
// 511 a frame, 1/1000 (mkv) 33, and 1/30 (avi) must still increase.
TEST(MuxerTimestamps, PerContainer) {
    struct Case { const char* ext; int tbDen; int64_t step; };
    // The steps fit a slot of 33333 microseconds rounded down to ticks: 33333 * 15360 / 1000000
    // gives 511, not 512, and 33 in milliseconds. For avi the same rounding would give 0 for the
    // second frame, yet its timestamp must move on by 1.
    const Case cases[] = {{"mp4", 15360, 511}, {"mkv", 1000, 33}, {"avi", 30, 1}};
    for (const Case& c : cases) {
        zvtest::TempDir dir;
        std::string path = dir.file(std::string("clip.") + c.ext);
        ASSERT_EQ(recordPassthrough(path, 8), "") << c.ext;
        cliptest::ClipInfo info = cliptest::probeClip(path);
        ASSERT_TRUE(info.opened) << c.ext;
        ASSERT_EQ(info.streams.size(), 1u) << c.ext;
        const cliptest::StreamInfo& v = info.streams[0];
        EXPECT_EQ(v.codecId, AV_CODEC_ID_H264);
        EXPECT_EQ(v.tbDen, c.tbDen) << c.ext;
        EXPECT_EQ(v.packets, 8) << c.ext;
        EXPECT_EQ(v.decodedFrames, 8) << c.ext;
        EXPECT_TRUE(v.ptsIncreasing) << c.ext;
        EXPECT_TRUE(v.firstIsKey) << c.ext;
        ASSERT_GE(v.pts.size(), 2u);
        EXPECT_EQ(v.pts[1] - v.pts[0], c.step) << c.ext;
        EXPECT_EQ(cliptest::filesIn(dir.path()), 1) << "no temporary file left, " << c.ext;
    }
}

TEST(MuxerPassthrough, WaitsForKeyFrameAndWritesNoFileWithoutOne) {
    zvtest::TempDir dir;
    std::string path = dir.file("nokey.mp4");
    MuxerFFmpeg m(nullptr, nullptr);
    ASSERT_EQ(m.create(&path[0], ENCODE_TYPE_VIDEO_COPY, 64, 48, 30, 30, 0, 0, 16), 0);
    Bytes p = padded(bytesOf({0, 0, 0, 1, 0x41, 0x9a}));
    EXPECT_EQ(m.write(ENCODER_DATA_H264, p.data(), static_cast<int>(p.size()), 0), MUXER_ERR_NO_HEADER);
    // A key frame without parameter sets: the header length is 0, so there is nothing to describe
    // the stream with and it is refused like the P frame.
    Bytes bare = padded(bytesOf({0, 0, 1, 0x65, 0x88}));
    EXPECT_EQ(m.write(ENCODER_DATA_H264, bare.data(), static_cast<int>(bare.size()), 0), MUXER_ERR_NO_HEADER);
    EXPECT_FALSE(m.headerWritten());
    // With no header written, close reports the same error and leaves neither the recording nor a
    // temporary file.
    EXPECT_EQ(m.close(), MUXER_ERR_NO_HEADER);
    EXPECT_FALSE(cliptest::fileExists(path));
    EXPECT_EQ(cliptest::filesIn(dir.path()), 0);
}

TEST(MuxerPassthrough, FailedRecordingKeepsExistingFile) {
    zvtest::TempDir dir;
    std::string path = dir.file("old.mp4");
    ASSERT_TRUE(zvtest::writeFile(path, "previous recording"));
    {
        // The inner block destroys the muxer before the old file is read, so the destructor is
        // covered too. No frame is written, so the recording fails.
        MuxerFFmpeg m(nullptr, nullptr);
        ASSERT_EQ(m.create(&path[0], ENCODE_TYPE_VIDEO_COPY, 64, 48, 30, 30, 0, 0, 16), 0);
        m.close();
    }
    EXPECT_EQ(zvtest::readFile(path), "previous recording");
}

TEST(MuxerPassthrough, AudioPacketWithoutAudioTrack) {
    zvtest::TempDir dir;
    std::string path = dir.file("a.mkv");
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, 2, 30);
    ASSERT_EQ(aus.size(), 2u);
    MuxerFFmpeg m(nullptr, nullptr);
    ASSERT_EQ(m.create(&path[0], ENCODE_TYPE_VIDEO_COPY, 64, 48, 30, 30, 0, 0, 16), 0);
    // The key frame goes first, so the refusal of the audio packet below comes from the missing
    // track and not from a missing header. Closing must still succeed after it.
    ASSERT_EQ(m.write(ENCODER_DATA_H264, aus[0].data(), static_cast<int>(aus[0].size()), 0), 0);
    Bytes audio(32, 0x21);
    EXPECT_EQ(m.write(ENCODER_DATA_AUDIO_PACKET, audio.data(), 32, 0), MUXER_ERR_NO_AUDIO);
    EXPECT_EQ(m.close(), 0);
}

TEST(MuxerCreate, PathsAndExtensions) {
    zvtest::TempDir dir;
    struct Case { std::string path; int expected; };
    const Case cases[] = {
        {dir.file("clip.unknownext"), MUXER_ERR_ALLOC_CONTEXT},
        {dir.file("frame%03d.png"), MUXER_ERR_ALLOC_CONTEXT},  // image sequences are no single file
        {dir.file("missing/clip.mp4"), MUXER_ERR_OPEN_FILE},
        {"tcp://127.0.0.1:9/clip.mp4", MUXER_ERR_OPEN_FILE},    // never a network address
    };
    for (const Case& c : cases) {
        MuxerFFmpeg m(nullptr, nullptr);
        std::string p = c.path;
        // An extension without a usable single-file format fails before anything is opened, hence
        // the different error codes. The count after the loop shows that failed creates leave no
        // file.
        EXPECT_EQ(m.create(&p[0], ENCODE_TYPE_VIDEO_COPY, 64, 48, 30, 30, 0, 0, 16), c.expected) << c.path;
    }
    EXPECT_EQ(cliptest::filesIn(dir.path()), 0);
}

TEST(MuxerTimestamps, AppendFrameTakesTwoSlots) {
    zvtest::TempDir dir;
    const std::string path = dir.file("append.mkv");
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, 4, 30);
    ASSERT_EQ(aus.size(), 4u);
    {
        MuxerFFmpeg m(nullptr, nullptr);
        std::string p = path;
        ASSERT_EQ(m.create(&p[0], ENCODE_TYPE_VIDEO_COPY, 64, 48, 30, 30, 0, 0, 16), 0);
        // Frame 1 is flagged and occupies slots 1 and 2, so the four frames start at slots 0, 1, 3
        // and 4.
        const int append[] = {0, 1, 0, 0};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(m.write(ENCODER_DATA_H264, aus[i].data(), static_cast<int>(aus[i].size()), append[i]), 0);
        ASSERT_EQ(m.close(), 0);
    }
    cliptest::ClipInfo info = cliptest::probeClip(path);
    ASSERT_TRUE(info.opened);
    const std::vector<int64_t>& pts = info.streams[0].pts;
    ASSERT_EQ(pts.size(), 4u);
    // In milliseconds, rounded down from 33333 microseconds a slot: slot 3 gives 99 and slot 4
    // gives 133.
    EXPECT_EQ(pts[0], 0);
    EXPECT_EQ(pts[1], 33);
    EXPECT_EQ(pts[2], 99);  // frame slot 2 skipped
    EXPECT_EQ(pts[3], 133);
}
