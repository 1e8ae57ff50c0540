// Module object, decoder keys and the sizes the library reports.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "qvxconvert.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Gives each test a new module object, so decoder numbering starts at 0 and no decoder carries
// over from another test.
class Module : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qvxconvert_init(), 1); }
    void TearDown() override { qvxconvert_uninit(); }
};

}  // namespace

// Puts four failing creates between two successful ones. The second success must get decoder-1,
// which shows that a failed attempt uses up no number.
TEST_F(Module, KeysCountOnlySuccessfulCreates) {
    char k0[30] = "", k1[30] = "", kbad[30] = "untouched";
    ASSERT_EQ(qvxconver_create_video_decoder(k0, 1, MEDIA_TYPE_MJPG, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 1);
    EXPECT_STREQ(k0, "decoder-0");

    CaptureStdout();
    // Only ids 0 and 1 exist, so 2 is the first one out of range.
    EXPECT_EQ(qvxconver_create_video_decoder(kbad, 2, MEDIA_TYPE_MJPG, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 0);
    // Init fails: the JPEG decoder takes MJPG only.
    EXPECT_EQ(qvxconver_create_video_decoder(kbad, 1, MEDIA_TYPE_H264, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 0);
    EXPECT_EQ(qvxconver_create_video_decoder(kbad, 0, MEDIA_TYPE_YUY2, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 0);
    EXPECT_EQ(qvxconver_create_video_decoder(nullptr, 1, MEDIA_TYPE_MJPG, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 0);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("createVideoDecoder failed, unsupport decoder id:2"), std::string::npos);
    EXPECT_NE(log.find("unsupport QVXMediaType"), std::string::npos);
    EXPECT_NE(log.find("createVideoDecoder failed, can not init decoder id:1"), std::string::npos);
    EXPECT_NE(log.find("createVideoDecoder failed, key is null"), std::string::npos);
    // One buffer went through three failed calls, and a failure must leave the caller's text as it
    // was.
    EXPECT_STREQ(kbad, "untouched");

    // This decoder has id 0 where k0 used id 1, yet the number continues, so the counter is shared
    // by both kinds.
    ASSERT_EQ(qvxconver_create_video_decoder(k1, 0, MEDIA_TYPE_H264, 64, 48,
                                             COLORSPACE_TYPE_BGR24), 1);
    EXPECT_STREQ(k1, "decoder-1");
    EXPECT_EQ(qvxconvert_release_video_decoder(k0), 1);
    EXPECT_EQ(qvxconvert_release_video_decoder(k1), 1);
}

TEST_F(Module, UnknownAndReleasedKeysFail) {
    char key[30] = "";
    ASSERT_EQ(qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, 32, 32,
                                             COLORSPACE_TYPE_BGR24), 1);
    ASSERT_EQ(qvxconvert_release_video_decoder(key), 1);

    Bytes jpeg = encodeJpeg(drawCard(32, 32), 32, 32, TJSAMP_420);
    // Needs no free, because every call that receives it must fail and leave it null, as checked
    // at the end.
    unsigned char* out = nullptr;
    int outLen = 0, format = -1;
    CaptureStdout();
    // Release does not stop the caller from using the key again; the array still holds the old
    // text. The lookup has to reject it in the same way as a key that was never issued.
    EXPECT_EQ(qvxconvert_video_decode_format(key, jpeg.data(), int(jpeg.size()), &out, outLen,
                                             format), 0);
    char yuy2[] = "YUY2";
    EXPECT_EQ(qvxconvert_release_video_decoder(yuy2), 0);
    EXPECT_EQ(qvxconvert_release_video_decoder(nullptr), 0);
    // The null output buffer plays no part here, since the null key is refused with its own
    // message.
    EXPECT_EQ(qvxconvert_video_decode(nullptr, jpeg.data(), int(jpeg.size()), nullptr, outLen), 0);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("videoDecode do not find it!"), std::string::npos);
    EXPECT_NE(log.find("releaseVideoDecoder do not find it! key:YUY2"), std::string::npos);
    EXPECT_NE(log.find("releaseVideoDecoder failed, key is null"), std::string::npos);
    EXPECT_NE(log.find("videoDecode failed, key is null"), std::string::npos);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Module, DecoderTableQueries) {
    long count = 0;
    EXPECT_EQ(qvxconvert_get_video_decoder_count(count), 1);
    EXPECT_EQ(count, 2);
    char name[QVXCONVERT_NAME_SIZE] = "";
    EXPECT_EQ(qvxconvert_get_video_decoder_name(0, name), 1);
    EXPECT_STREQ(name, "ffmpeg");
    EXPECT_EQ(qvxconvert_get_video_decoder_name(1, name), 1);
    EXPECT_STREQ(name, "turbojpeg");
    // Index 2 is one past the last decoder, as the count above is 2.
    EXPECT_EQ(qvxconvert_get_video_decoder_name(2, name), 0);
    char version[8] = "";
    EXPECT_EQ(qvxconvert_get_version(version), 1);
    EXPECT_STREQ(version, "1.0.0");
    EXPECT_EQ(qvxconvert_get_version(nullptr), 0);

    // The return value and the out parameter answer different questions. Each call returns 1
    // because the id is valid, even in the rows where supported is 0 and the colour space is
    // UNKNOW.
    struct Case {
        long id;
        MediaType type;
        long supported;
        ColorSpaceType cs;
    } cases[] = {
        {0, MEDIA_TYPE_MJPG, 1, COLORSPACE_TYPE_YUV420_I420},
        {0, MEDIA_TYPE_H264, 1, COLORSPACE_TYPE_YUV420_I420},
        {0, MEDIA_TYPE_H265, 1, COLORSPACE_TYPE_YUV420_I420},
        {0, MEDIA_TYPE_YUY2, 0, COLORSPACE_TYPE_UNKNOW},
        {1, MEDIA_TYPE_MJPG, 0, COLORSPACE_TYPE_UNKNOW},
    };
    for (const Case& c : cases) {
        // No row expects -1 or NV21, so a query that returned 1 without writing its result would
        // fail the comparison.
        long supported = -1;
        ColorSpaceType cs = COLORSPACE_TYPE_NV21;
        EXPECT_EQ(qvxconvert_get_video_decoder_support_type(c.id, c.type, supported), 1);
        EXPECT_EQ(supported, c.supported) << c.id << "/" << c.type;
        EXPECT_EQ(qvxconvert_get_video_decoder_default_colorspace(c.id, c.type, cs), 1);
        EXPECT_EQ(cs, c.cs) << c.id << "/" << c.type;
    }
    long supported = -1;
    ColorSpaceType cs = COLORSPACE_TYPE_NV21;
    CaptureStdout();
    EXPECT_EQ(qvxconvert_get_video_decoder_support_type(5, MEDIA_TYPE_MJPG, supported), 0);
    EXPECT_EQ(qvxconvert_get_video_decoder_default_colorspace(5, MEDIA_TYPE_MJPG, cs), 0);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("getVideoDecoderSupportType invalid  decoder_id:5 size:2"), std::string::npos);
    EXPECT_NE(log.find("getVideoDecoderDefaultColorspace invalid  decoder_id:5 size:2"),
              std::string::npos);
    // With an invalid id the colour space is still overwritten, from NV21 to UNKNOW. This differs
    // from the create calls, which leave the key alone on failure.
    EXPECT_EQ(cs, COLORSPACE_TYPE_UNKNOW);
}

// Uses plain TEST instead of the fixture because it controls init and uninit itself, including the
// calls made while no module exists. A second init succeeds and only logs that the object is
// already there.
TEST(ModuleLifecycle, InitTwiceUninitTwiceAndCounterRestarts) {
    CaptureStdout();
    EXPECT_EQ(qvxconvert_init(), 1);
    EXPECT_EQ(qvxconvert_init(), 1);
    // Left uninitialised because it is read only after a create that has succeeded.
    char key[30];
    ASSERT_EQ(qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, 16, 16,
                                             COLORSPACE_TYPE_BGR24), 1);
    qvxconvert_uninit();  // releases the decoder still registered
    qvxconvert_uninit();
    long count = 0;
    // Without a module the exports return 0 and log a message with their own name, so they can be
    // called at any time.
    EXPECT_EQ(qvxconvert_get_video_decoder_count(count), 0);
    EXPECT_EQ(qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, 16, 16,
                                             COLORSPACE_TYPE_BGR24), 0);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("qvxconvert_init create obj"), std::string::npos);
    EXPECT_NE(log.find("qvxconvert_init obj has created"), std::string::npos);
    EXPECT_NE(log.find("qvxconvert_uninit moudle did not init!"), std::string::npos);
    EXPECT_NE(log.find("qvxconvert_get_video_decoder_count moudle did not init!"),
              std::string::npos);
    EXPECT_NE(log.find("qvxconver_create_video_decoder moudle did not init!"), std::string::npos);

    ASSERT_EQ(qvxconvert_init(), 1);
    ASSERT_EQ(qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, 16, 16,
                                             COLORSPACE_TYPE_BGR24), 1);
    // A decoder-0 was already handed out before the uninit. Getting it again shows that the
    // counter lives and dies with the module object, so a key kept across a restart may name a
    // different decoder.
    EXPECT_STREQ(key, "decoder-0");
    qvxconvert_uninit();
}

// Runs without init, because the size calculation needs no module. Fractions are dropped: I420 at
// 5 x 3 is 15 * 3 / 2 = 22, while BGR gives 45 and packed 4:2:2 gives 30.
TEST(BufferSize, PerLayout) {
    struct Case {
        // The colour space is held as an int so that a value such as 7 can be listed and cast at
        // the call. Such a value gives 0, as does a negative width. So does 60000 x 60000 BGR,
        // whose 10.8 billion bytes do not fit in an int.
        int cs, w, h, size;
    } cases[] = {
        {COLORSPACE_TYPE_BGR24, 5, 3, 45},       {COLORSPACE_TYPE_YUV422_PACKED, 5, 3, 30},
        {COLORSPACE_TYPE_YUV420_I420, 5, 3, 22}, {COLORSPACE_TYPE_YUV420_YV12, 4, 2, 12},
        {COLORSPACE_TYPE_NV12, 1920, 1080, 3110400}, {COLORSPACE_TYPE_NV21, 5, 3, 22},
        {COLORSPACE_TYPE_UNKNOW, 5, 3, 0},       {7, 5, 3, 0},
        {COLORSPACE_TYPE_BGR24, -5, 3, 0},       {COLORSPACE_TYPE_BGR24, 60000, 60000, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 tells a written 0 apart from a call that stored nothing.
        int size = -1;
        qvxconvert_count_colorspace_buffer_size(static_cast<ColorSpaceType>(c.cs), c.w, c.h, size);
        EXPECT_EQ(size, c.size) << c.cs << " " << c.w << "x" << c.h;
    }
}
