// The FFmpeg decoder through the exports, on streams encoded here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "fixtures.h"
#include "qvxconvert.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

const int W = 320, H = 240;

// Encoded once on first use and shared by the tests, empty when the encoder is missing. Tests copy
// each packet before decoding, so the shared stream stays unchanged whatever a decoder does to its
// input.
const std::vector<Bytes>& h264Stream() {
    static const std::vector<Bytes> s = encodeVideo("libx264", W, H, 24);
    return s;
}

class Ffmpeg : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qvxconvert_init(), 1);
        // Skipping here applies to every test of the fixture, including those on other codecs.
        // GoogleTest still runs TearDown after a skip, so init stays paired with uninit.
        if (h264Stream().empty()) GTEST_SKIP() << "no H.264 encoder";
    }
    void TearDown() override { qvxconvert_uninit(); }
    std::string create(MediaType type, int w, int h, ColorSpaceType cs) {
        // The export writes the decoder's key into this buffer; the returned string holds it up to
        // the terminating null. Later calls take it as &key[0] because they want a writable char
        // pointer.
        char key[30] = "";
        EXPECT_EQ(qvxconver_create_video_decoder(key, 0, type, w, h, cs), 1);
        return key;
    }
};

}  // namespace

// The decoder is created for BGR24, yet this call hands back the codec's own format: code 0,
// planar 4:2:0, 320 * 240 * 3 / 2 = 115200 bytes.
TEST_F(Ffmpeg, NativeFramesOfH264AfterTheCodecFills) {
    std::string key = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_BGR24);
    int got = 0, firstOk = -1, i = 0;
    for (Bytes pkt : h264Stream()) {
        unsigned char* out = nullptr;
        // Starting at -1 makes sure that the 0 expected below was really written by the call.
        int outLen = 0, format = -1;
        if (qvxconvert_video_decode_format(&key[0], pkt.data(), int(pkt.size()), &out, outLen,
                                           format) == 1) {
            if (firstOk < 0) firstOk = i;
            EXPECT_EQ(format, 0);
            EXPECT_EQ(outLen, W * H * 3 / 2);
            EXPECT_NEAR(out[W * H - 1], 81, 4);  // red's luma
            ++got;
        } else {
            // A call that yields no picture must leave the pointer null, which also keeps the free
            // below harmless.
            EXPECT_EQ(out, nullptr);
        }
        // The output buffer belongs to the caller and is released with free, once per packet.
        std::free(out);
        ++i;
    }
    // The stream has 24 frames; the loose bound allows for packets that return no picture.
    EXPECT_GT(got, 8);
    EXPECT_GE(firstOk, 0);
}

// Here the caller supplies the buffer, and the frame arrives in the colour space chosen at
// creation. The size query must agree with the length reported by each successful decode.
TEST_F(Ffmpeg, CallerBufferBgrIsRedCardAndI420IsPlanes) {
    for (ColorSpaceType cs : {COLORSPACE_TYPE_BGR24, COLORSPACE_TYPE_YUV420_I420}) {
        SCOPED_TRACE(cs);
        std::string key = create(MEDIA_TYPE_H264, W, H, cs);
        int size = 0;
        qvxconvert_count_colorspace_buffer_size(cs, W, H, size);
        Bytes out(static_cast<size_t>(size));
        int got = 0;
        for (Bytes pkt : h264Stream()) {
            int outLen = -1;
            if (qvxconvert_video_decode(&key[0], pkt.data(), int(pkt.size()), out.data(), outLen) != 1)
                continue;
            ++got;
            EXPECT_EQ(outLen, size);
            if (cs == COLORSPACE_TYPE_BGR24) {
                // The blue corner covers 80 x 60 pixels, so (8, 8) lies inside it and the point
                // near the bottom right is red.
                EXPECT_TRUE(isRedBgr(px(out, W, W - 4, H - 4)));
                EXPECT_TRUE(isBlueBgr(px(out, W, 8, 8)));
            } else {
                // Full-range 4:2:0 (format 12) of the limited-range stream.
                EXPECT_NEAR(out[W * H - 1], 76, 4);
                // The planes follow each other: the byte after the luma is the first U sample, and
                // the last byte of the buffer is the last V sample. Stretched to full range, red's
                // luma 81 becomes (81 - 16) * 255 / 219 = 75.7, and a chroma of 240 reaches the
                // top at 255.
                EXPECT_NEAR(out[W * H], 255, 4);              // U of the blue corner
                EXPECT_NEAR(out[W * H * 3 / 2 - 1], 255, 4);  // V of red
            }
        }
        EXPECT_GT(got, 8);
        qvxconvert_release_video_decoder(&key[0]);
    }
}

// The decoders are told 320 x 240 but receive streams of 160 x 120 or 640 x 480. Three of them
// cover native output, I420 into a caller's buffer and BGR into a caller's buffer; each call must
// return 0.
TEST_F(Ffmpeg, FramesOfAnotherSizeAreDropped) {
    const std::vector<Bytes> small = encodeVideo("libx264", 160, 120, 16);
    std::string key = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_BGR24);
    std::string key420 = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_YUV420_I420);
    // Buffers sized for a frame smaller than the stream's: a decode that wrote
    // the stream's frames would overrun them.
    const std::vector<Bytes> big = encodeVideo("libx264", 640, 480, 16);
    std::string keyBig = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_BGR24);
    // The BGR buffer holds 230400 bytes, while one 640 x 480 frame would need 921600.
    Bytes bgr(W * H * 3), planes(W * H * 3 / 2);
    for (size_t i = 0; i < small.size(); ++i) {
        // Both streams come from 16 frames with the same encoder settings, so one index walks
        // both. Each decoder gets its own copy of the packet.
        Bytes a = small[i], b = small[i], c = big[i];
        unsigned char* out = nullptr;
        int outLen = 0, format = -1;
        EXPECT_EQ(qvxconvert_video_decode_format(&key[0], a.data(), int(a.size()), &out, outLen,
                                                 format), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(qvxconvert_video_decode(&key420[0], b.data(), int(b.size()), planes.data(), outLen), 0);
        EXPECT_EQ(qvxconvert_video_decode(&keyBig[0], c.data(), int(c.size()), bgr.data(), outLen), 0);
    }
    // A decoder left locked or draining by the dropped frames would not let go.
    auto released = std::async(std::launch::async, [&] { return qvxconvert_release_video_decoder(&key[0]); });
    ASSERT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(released.get(), 1);
}

TEST_F(Ffmpeg, RefusedPacketsLeaveTheDecoderUsable) {
    std::string key = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_BGR24);
    // Bytes of 0xff contain no 00 00 01 start code, so there is no H.264 unit to find in them.
    Bytes garbage(300, 0xff);
    unsigned char* out = nullptr;
    int outLen = 0, format = -1;
    // Keeps FFmpeg's complaints about the bad input out of the test output.
    CaptureStderr();
    EXPECT_EQ(qvxconvert_video_decode_format(&key[0], garbage.data(), int(garbage.size()), &out,
                                             outLen, format), 0);
    EXPECT_EQ(qvxconvert_video_decode_format(&key[0], garbage.data(), 0, &out, outLen, format), 0);
    EXPECT_EQ(qvxconvert_video_decode_format(&key[0], nullptr, 10, &out, outLen, format), 0);
    GetCapturedStderr();
    int got = 0;
    for (Bytes pkt : h264Stream()) {
        if (qvxconvert_video_decode_format(&key[0], pkt.data(), int(pkt.size()), &out, outLen,
                                           format) == 1)
            ++got;
        std::free(out);
        // The pointer lives outside the loop, so it must be cleared after the free; a later packet
        // without a picture would otherwise have the same block freed twice.
        out = nullptr;
    }
    EXPECT_GT(got, 8);
    // The subsampled decode is the JPEG decoder's only.
    Bytes pkt = h264Stream()[0];
    // Valid H.264 data and a valid key are still refused here, and the pointer cleared by the loop
    // must stay null.
    EXPECT_EQ(qvxconvert_video_subsampling_decode_format(&key[0], pkt.data(), int(pkt.size()),
                                                         W / 2, H / 2, &out, outLen, format), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Ffmpeg, MjpgNativeFormatIsJpeg422) {
    const std::vector<Bytes> mjpg = encodeVideo("mjpeg", 64, 48, 3);
    // The fixture checks for the H.264 encoder only, so the MJPEG one needs its own check.
    if (mjpg.empty()) GTEST_SKIP() << "no MJPEG encoder";
    std::string key = create(MEDIA_TYPE_MJPG, 64, 48, COLORSPACE_TYPE_BGR24);
    int got = 0;
    for (Bytes pkt : mjpg) {
        unsigned char* out = nullptr;
        int outLen = 0, format = -1;
        if (qvxconvert_video_decode_format(&key[0], pkt.data(), int(pkt.size()), &out, outLen,
                                           format) == 1) {
            ++got;
            EXPECT_EQ(format, 13);
            // In 4:2:2 each chroma plane has half the width and full height: 3072 + 1536 + 1536 =
            // 6144 bytes.
            EXPECT_EQ(outLen, 64 * 48 * 2);
            // Back to B, G, R through the converter: the red card stays red.
            Bytes bgr(64 * 48 * 3);
            // The format code reported by the decoder is passed on unchanged as the converter's
            // source format, so both must use the same numbering.
            ASSERT_EQ(qvxconvert_convert(out, 64, 48, format, bgr.data(), 64, 48, 3), 1);
            EXPECT_TRUE(isRedBgr(px(bgr, 64, 60, 44)));
            EXPECT_TRUE(isBlueBgr(px(bgr, 64, 4, 4)));
        }
        std::free(out);
    }
    EXPECT_GE(got, 1);
}

// Releases a decoder while a worker keeps calling it with the same key. The worker ignores the
// results, since calls may fail once the key is gone; what counts is that they return and that the
// release succeeds.
TEST_F(Ffmpeg, ReleaseWhileAnotherThreadDecodes) {
    std::string key = create(MEDIA_TYPE_H264, W, H, COLORSPACE_TYPE_BGR24);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread worker([&] {
        const auto& s = h264Stream();
        // Wrapping to the first packet lets decoding restart there, as a stream begins with a key
        // frame.
        for (size_t i = 0; !stop; i = (i + 1) % s.size()) {
            Bytes pkt = s[i];
            unsigned char* out = nullptr;
            int outLen = 0, format = -1;
            qvxconvert_video_decode_format(&key[0], pkt.data(), int(pkt.size()), &out, outLen, format);
            std::free(out);
            ++calls;
        }
    });
    while (calls < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CaptureStdout();
    EXPECT_EQ(qvxconvert_release_video_decoder(&key[0]), 1);
    // One call may have been under way during the release, so waiting for three more proves that
    // at least two begun afterwards came back.
    const int after = calls;
    while (calls < after + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    // The worker uses the key and both counters by reference, so it must end before they go out of
    // scope.
    worker.join();
    GetCapturedStdout();
}

// Checks creation only; no H.265 stream is decoded.
TEST_F(Ffmpeg, H265DecoderOpens) {
    char key[30] = "";
    EXPECT_EQ(qvxconver_create_video_decoder(key, 0, MEDIA_TYPE_H265, W, H, COLORSPACE_TYPE_BGR24), 1);
    EXPECT_EQ(qvxconver_create_video_decoder(key, 0, MEDIA_TYPE_MJPG, W, H, COLORSPACE_TYPE_BGR24), 1);
}
