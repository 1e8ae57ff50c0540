// The TurboJPEG decoder through the exports.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <random>
#include <string>

#include "fixtures.h"
#include "qvxconvert.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The encode runs once, on the first call, and later tests share the result. Tests take a copy
// before decoding, which gives them a mutable buffer and keeps the shared one unchanged.
const Bytes& fullHd422() {
    static const Bytes jpeg = encodeJpeg(drawCard(1920, 1080), 1920, 1080, TJSAMP_422);
    return jpeg;
}

// Owns a buffer that a decode call hands back through &p. It is released with std::free, so it
// fits only memory from malloc. Starting at null matters twice: freeing null does nothing, and the
// failure tests check that p is still null. A copy of this struct would free the same block twice.
struct Malloced {
    unsigned char* p = nullptr;
    ~Malloced() { std::free(p); }
};

class Jpeg : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qvxconvert_init(), 1); }
    void TearDown() override { qvxconvert_uninit(); }
    // Uses EXPECT because a fatal ASSERT returns without a value and so cannot stand in a function
    // that returns a string. The key comes back as std::string, so tests pass &key[0] as a
    // mutable, null-terminated buffer.
    std::string create(int w, int h, ColorSpaceType cs) {
        char key[30] = "";
        EXPECT_EQ(qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, w, h, cs), 1);
        return key;
    }
};

}  // namespace

TEST_F(Jpeg, FullHdToBgrIsRedCard) {
    std::string key = create(1920, 1080, COLORSPACE_TYPE_BGR24);
    Bytes jpeg = fullHd422();
    Malloced out;
    int outLen = 0, format = -1;
    ASSERT_EQ(qvxconvert_video_decode_format(&key[0], jpeg.data(), int(jpeg.size()), &out.p,
                                             outLen, format), 1);
    // The decode calls report 2 for BGR output; the planar test expects 13 from the same
    // parameter.
    EXPECT_EQ(format, 2);
    EXPECT_EQ(outLen, 1920 * 1080 * 3);
    // The card has a blue top-left corner on red. The points (470, 260) and (960, 540) lie on
    // either side of its edge, so a wrong stride or swapped channels would show.
    EXPECT_TRUE(isRedBgr(px(out.p, 1920, 1900, 1070)));
    EXPECT_TRUE(isRedBgr(px(out.p, 1920, 960, 540)));
    EXPECT_TRUE(isBlueBgr(px(out.p, 1920, 5, 5)));
    EXPECT_TRUE(isBlueBgr(px(out.p, 1920, 470, 260)));
}

// The decoder is created for I420, yet a newly allocated buffer keeps the 4:2:2 chroma of the
// JPEG. Y takes 1920 * 1080 = 2073600 bytes and U and V 1036800 each, 4147200 in all, where I420
// would need only 3110400.
TEST_F(Jpeg, PlanarNewBufferFollowsJpegSubsampling) {
    std::string key = create(1920, 1080, COLORSPACE_TYPE_YUV420_I420);
    Bytes jpeg = fullHd422();
    Malloced out;
    int outLen = 0, format = -1;
    ASSERT_EQ(qvxconvert_video_decode_format(&key[0], jpeg.data(), int(jpeg.size()), &out.p,
                                             outLen, format), 1);
    EXPECT_EQ(format, 13);
    EXPECT_EQ(outLen, 1920 * 1080 * 2);
    // Red: Y 76, U 85, V 255 (full range); V plane starts after Y and U 960 x 1080.
    EXPECT_NEAR(out.p[1080 * 1920 - 1], 76, 3);
    // The last byte of each plane belongs to the bottom-right pixel, which is red. For U that is
    // offset 2073600 + 1036800 - 1 = 3110399; a 4:2:0 layout would put V data there.
    EXPECT_NEAR(out.p[1920 * 1080 + 960 * 1080 - 1], 85, 3);
    EXPECT_NEAR(out.p[1920 * 1080 * 2 - 1], 255, 3);
}

// The requested size is an upper bound, and the output is the picture scaled by a factor that fits
// in it. For 1000 x 600 the result is 960 x 540, one half, because the next TurboJPEG factor, 5/8,
// would give 1200 x 675.
TEST_F(Jpeg, SubsampledDecodeReportsDecodedSize) {
    std::string key = create(1920, 1080, COLORSPACE_TYPE_BGR24);
    Bytes jpeg = fullHd422();
    struct Case {
        int w, h, outW, outH;
    } cases[] = {{960, 540, 960, 540}, {1000, 600, 960, 540}, {480, 270, 480, 270}};
    for (const Case& c : cases) {
        Malloced out;
        int outLen = 0, format = -1;
        ASSERT_EQ(qvxconvert_video_subsampling_decode_format(
                      &key[0], jpeg.data(), int(jpeg.size()), c.w, c.h, &out.p, outLen, format),
                  1);
        EXPECT_EQ(format, 2);
        ASSERT_EQ(outLen, c.outW * c.outH * 3) << c.w << "x" << c.h;
        EXPECT_TRUE(isBlueBgr(px(out.p, c.outW, 2, 2)));
        EXPECT_TRUE(isRedBgr(px(out.p, c.outW, c.outW - 2, c.outH - 2)));
        // This point lies just right of the blue corner, at x 242 for a width of 960. A crop of
        // the full picture instead of a scaled one would still be blue there.
        EXPECT_TRUE(isRedBgr(px(out.p, c.outW, c.outW / 4 + 2, 2)));
    }
    Malloced out;
    int outLen = 0, format = -1;
    // 100 x 50 cannot be met: even 1/8, the smallest TurboJPEG factor, gives 240 x 135. The call
    // must fail without allocating, and the capture keeps its messages out of the test output.
    CaptureStdout();
    EXPECT_EQ(qvxconvert_video_subsampling_decode_format(&key[0], jpeg.data(), int(jpeg.size()),
                                                         100, 50, &out.p, outLen, format), 0);
    GetCapturedStdout();
    EXPECT_EQ(out.p, nullptr);
}

TEST_F(Jpeg, OneShotDecodeGivesBgrBeforeInit) {
    // Undoes the init from SetUp, so the one-shot decode runs with neither a module nor a decoder
    // key. TearDown then calls uninit a second time, which the module tests show to be allowed.
    qvxconvert_uninit();
    Bytes jpeg = fullHd422();
    Malloced out;
    int outLen = 0, format = -1;
    ASSERT_EQ(qvxconvert_video_decode_mjpeg(jpeg.data(), int(jpeg.size()), &out.p, outLen,
                                            format), 1);
    EXPECT_EQ(outLen, 1920 * 1080 * 3);
    EXPECT_EQ(format, 2);
    EXPECT_TRUE(isRedBgr(px(out.p, 1920, 1000, 800)));
    EXPECT_TRUE(isBlueBgr(px(out.p, 1920, 10, 10)));
}

// The caller allocates what the size query reports for I420, whatever subsampling the JPEG has. At
// 64 x 48 that is 4608 bytes, while the planes of a 4:2:2 picture would take 6144 and those of a
// 4:4:4 picture 9216, so the decode has to fit its output to the smaller buffer.
TEST_F(Jpeg, CallerBufferSizedByLibraryIsNeverOverrun) {
    struct Case {
        int w, h, samp;
    } cases[] = {{64, 48, TJSAMP_422}, {64, 48, TJSAMP_444}, {64, 48, TJSAMP_420},
                 {64, 48, TJSAMP_440}, {33, 17, TJSAMP_420}, {33, 17, TJSAMP_422},
                 {64, 48, TJSAMP_GRAY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " samp " << c.samp);
        std::string key = create(c.w, c.h, COLORSPACE_TYPE_YUV420_I420);
        Bytes jpeg = encodeJpeg(drawCard(c.w, c.h), c.w, c.h, c.samp);
        int size = 0;
        // The size is w * h * 3 / 2 rounded down. For 33 x 17 this is 841 bytes, less than the 867
        // that chroma planes rounded up to 17 x 9 would need, which is why odd sizes are among the
        // cases.
        qvxconvert_count_colorspace_buffer_size(COLORSPACE_TYPE_YUV420_I420, c.w, c.h, size);
        Bytes out(static_cast<size_t>(size));  // ASan reports any write past it
        int outLen = 0;
        ASSERT_EQ(qvxconvert_video_decode(&key[0], jpeg.data(), int(jpeg.size()), out.data(),
                                          outLen), 1);
        EXPECT_GT(outLen, 0);
        EXPECT_LE(outLen, size);
        // Bottom-right luma is red's Y.
        EXPECT_NEAR(out[static_cast<size_t>(c.w) * c.h - 1], 76, 4);
        // A grey JPEG carries luma only, so there is no red or blue chroma to compare.
        if (c.samp != TJSAMP_GRAY) {
            const size_t ySize = static_cast<size_t>(c.w) * c.h;
            // The end of V is taken from outLen, not from size, because the decode may write less
            // than the buffer holds.
            const size_t vEnd = static_cast<size_t>(outLen) - 1;
            EXPECT_NEAR(out[vEnd], 255, 4);              // last V byte: red
            if (c.w >= 64) {
                EXPECT_NEAR(out[ySize], 255, 4);  // first U byte: blue corner
            }
        }
        EXPECT_EQ(qvxconvert_release_video_decoder(&key[0]), 1);
    }
    // Packed output into a buffer of the creation size.
    std::string key = create(33, 17, COLORSPACE_TYPE_BGR24);
    Bytes jpeg = encodeJpeg(drawCard(33, 17), 33, 17, TJSAMP_420);
    // Rows are 33 * 3 = 99 bytes with no padding, 1683 bytes in total. Rows padded to 100 bytes
    // would run past the end and shift the pixel checked below.
    Bytes out(33 * 17 * 3);
    int outLen = 0;
    ASSERT_EQ(qvxconvert_video_decode(&key[0], jpeg.data(), int(jpeg.size()), out.data(), outLen), 1);
    EXPECT_EQ(outLen, 33 * 17 * 3);
    EXPECT_TRUE(isRedBgr(px(out, 33, 32, 16)));
}

// Pins which DCT each entry point uses: fast for decoding into the caller's buffer, accurate for
// the two calls that allocate. Outputs are compared byte for byte with direct TurboJPEG decodes,
// so changing a flag on any of these paths fails here.
TEST_F(Jpeg, FastDctOnlyForTheCallerBufferDecode) {
    // A noisy picture, where the fast and the accurate DCT differ.
    const int w = 64, h = 64;
    Bytes pic(w * h * 3);
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    for (auto& b : pic) b = static_cast<unsigned char>(rng() & 0xff);
    Bytes jpeg = encodeJpeg(pic, w, h, TJSAMP_444, 98);
    // Decodes with TurboJPEG directly, without the library under test. The 0 after w is the pitch
    // and means tightly packed rows, matching the w * h * 3 buffer.
    auto reference = [&](int flags) {
        Bytes ref(w * h * 3);
        tjhandle t = tjInitDecompress();
        EXPECT_EQ(tjDecompress2(t, jpeg.data(), jpeg.size(), ref.data(), w, 0, h, TJPF_BGR, flags), 0);
        tjDestroy(t);
        return ref;
    };
    const Bytes fast = reference(TJFLAG_FASTDCT), accurate = reference(0);
    // If both DCTs gave equal bytes for this picture, the comparisons below could not tell them
    // apart.
    ASSERT_NE(fast, accurate);

    std::string key = create(w, h, COLORSPACE_TYPE_BGR24);
    Bytes out(w * h * 3);
    int outLen = 0;
    ASSERT_EQ(qvxconvert_video_decode(&key[0], jpeg.data(), int(jpeg.size()), out.data(), outLen), 1);
    EXPECT_EQ(out, fast);
    Malloced nb;
    int format = 0;
    ASSERT_EQ(qvxconvert_video_decode_format(&key[0], jpeg.data(), int(jpeg.size()), &nb.p, outLen,
                                             format), 1);
    EXPECT_EQ(Bytes(nb.p, nb.p + outLen), accurate);
    Malloced one;
    ASSERT_EQ(qvxconvert_video_decode_mjpeg(jpeg.data(), int(jpeg.size()), &one.p, outLen, format), 1);
    EXPECT_EQ(Bytes(one.p, one.p + outLen), accurate);
}

TEST_F(Jpeg, BadInputFailsAndDecoderStaysUsable) {
    std::string key = create(64, 48, COLORSPACE_TYPE_BGR24);
    Bytes good = encodeJpeg(drawCard(64, 48), 64, 48, TJSAMP_422);
    Bytes notJpeg(500, 0x5a);
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    // Twenty bytes are too few to reach any picture data.
    Bytes headerOnly(good.begin(), good.begin() + 20);
    const Bytes* inputs[] = {&notJpeg, &truncated, &headerOnly};
    for (const Bytes* in : inputs) {
        // Both calls below use the same out, so the null check after them covers the keyed decode
        // and the one-shot decode together.
        Bytes data = *in;
        Malloced out;
        int outLen = 0, format = -1;
        CaptureStdout();
        EXPECT_EQ(qvxconvert_video_decode_format(&key[0], data.data(), int(data.size()), &out.p,
                                                 outLen, format), 0);
        EXPECT_EQ(qvxconvert_video_decode_mjpeg(data.data(), int(data.size()), &out.p, outLen,
                                                format), 0);
        const std::string log = GetCapturedStdout();
        EXPECT_EQ(out.p, nullptr);
        EXPECT_NE(log.find("decompress failed!"), std::string::npos);
    }
    CaptureStdout();
    Malloced out;
    int outLen = 0, format = -1;
    EXPECT_EQ(qvxconvert_video_decode_mjpeg(notJpeg.data(), int(notJpeg.size()), &out.p, outLen,
                                            format), 0);
    EXPECT_EQ(qvxconvert_video_decode_mjpeg(nullptr, 0, &out.p, outLen, format), 0);
    const std::string log = GetCapturedStdout();
    // The second search starts at the header message, so the general failure message has to come
    // after it. The call with a null pointer and length 0 must also return 0.
    const size_t header = log.find("tjDecompressHeader3 failed!");
    ASSERT_NE(header, std::string::npos);
    EXPECT_NE(log.find("decompress failed!", header), std::string::npos);

    Bytes out2(64 * 48 * 3);
    // The same key has just failed on three inputs, so success here shows that a failed decode
    // leaves no bad state in the decoder.
    ASSERT_EQ(qvxconvert_video_decode(&key[0], good.data(), int(good.size()), out2.data(), outLen), 1);
    EXPECT_TRUE(isRedBgr(px(out2, 64, 60, 40)));
}

TEST_F(Jpeg, DecodeIntoCallerBlockMatchesTheNewBufferDecode) {
    // A noisy picture, where any other DCT or colour path would show.
    const int w = 64, h = 48;
    Bytes pic(w * h * 3);
    std::mt19937 rng(11);
    for (auto& b : pic) b = static_cast<unsigned char>(rng() & 0xff);
    Bytes jpeg = encodeJpeg(pic, w, h, TJSAMP_422, 95);
    struct Case {
        ColorSpaceType cs;
        // 32 x 24 is one half of the picture and 40 x 30 is 5/8, both exact TurboJPEG scales.
        int w, h;  // requested: the full size, or a reduced one
    } cases[] = {{COLORSPACE_TYPE_BGR24, 64, 48}, {COLORSPACE_TYPE_BGR24, 32, 24},
                 {COLORSPACE_TYPE_BGR24, 40, 30}, {COLORSPACE_TYPE_YUV420_I420, 64, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cs << " " << c.w << "x" << c.h);
        std::string key = create(w, h, c.cs);
        Malloced ref;
        int refLen = 0, refFormat = -1;
        ASSERT_EQ(qvxconvert_video_subsampling_decode_format(&key[0], jpeg.data(), int(jpeg.size()),
                                                             c.w, c.h, &ref.p, refLen, refFormat),
                  1);
        // Room to spare: only outLen bytes are written.
        Bytes block(static_cast<size_t>(refLen) + 16, 0xA5);
        int outLen = 0, format = -1;
        // The capacity passed is 16 bytes more than needed, so outLen has to report the decoded
        // length and not the capacity. The last filler byte, 0xA5, must survive.
        ASSERT_EQ(qvxconvert_video_decode_format_into(&key[0], jpeg.data(), int(jpeg.size()), c.w,
                                                      c.h, block.data(), int(block.size()),
                                                      outLen, format),
                  1);
        EXPECT_EQ(outLen, refLen);
        EXPECT_EQ(format, refFormat);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + outLen), Bytes(ref.p, ref.p + refLen));
        EXPECT_EQ(block.back(), 0xA5);
        EXPECT_EQ(qvxconvert_release_video_decoder(&key[0]), 1);
    }
}

TEST_F(Jpeg, DecodeIntoRefusesWhatItCannotWrite) {
    std::string key = create(64, 48, COLORSPACE_TYPE_BGR24);
    Bytes jpeg = encodeJpeg(drawCard(64, 48), 64, 48, TJSAMP_422);
    // These start values appear in no valid result, so finding them unchanged after the refused
    // calls proves that a failure does not touch the out parameters.
    int outLen = -7, format = -7;
    // One byte short: nothing is written.
    Bytes shortBlock(64 * 48 * 3 - 1, 0x11);
    // A 64 x 48 BGR picture needs 9216 bytes and this block has 9215. The refusal has to come
    // before any pixel is written, since the whole block is compared with its 0x11 fill later.
    CaptureStdout();
    EXPECT_EQ(qvxconvert_video_decode_format_into(&key[0], jpeg.data(), int(jpeg.size()), 64, 48,
                                                  shortBlock.data(), int(shortBlock.size()),
                                                  outLen, format),
              0);
    EXPECT_EQ(qvxconvert_video_decode_format_into(&key[0], jpeg.data(), int(jpeg.size()), 64, 48,
                                                  nullptr, 64 * 48 * 3, outLen, format),
              0);
    Bytes notJpeg(500, 0x5a), block(64 * 48 * 3);
    EXPECT_EQ(qvxconvert_video_decode_format_into(&key[0], notJpeg.data(), int(notJpeg.size()),
                                                  64, 48, block.data(), int(block.size()), outLen,
                                                  format),
              0);
    // Has the form of a real key, but no create call in this test returned it.
    char unknown[30] = "decoder-999";
    EXPECT_EQ(qvxconvert_video_decode_format_into(unknown, jpeg.data(), int(jpeg.size()), 64, 48,
                                                  block.data(), int(block.size()), outLen, format),
              0);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("do not hold"), std::string::npos);
    EXPECT_EQ(shortBlock, Bytes(64 * 48 * 3 - 1, 0x11));
    EXPECT_EQ(outLen, -7);
    EXPECT_EQ(format, -7);
    // The decoder stays usable.
    ASSERT_EQ(qvxconvert_video_decode_format_into(&key[0], jpeg.data(), int(jpeg.size()), 64, 48,
                                                  block.data(), int(block.size()), outLen, format),
              1);
    EXPECT_TRUE(isRedBgr(px(block, 64, 60, 40)));
    EXPECT_TRUE(isBlueBgr(px(block, 64, 3, 3)));
}
