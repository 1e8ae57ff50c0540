// qvxconvert_convert: the fixed-point YUYV path and the scaler path.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "qvxcommon.h"
#include "qvxconvert.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Two pixels share each group of four bytes, so w * h must be even to keep the last group inside
// the buffer.
Bytes yuyv(int w, int h, unsigned char y, unsigned char u, unsigned char v) {
    Bytes b(static_cast<size_t>(w) * h * 2);
    for (size_t i = 0; i < b.size(); i += 4) {
        b[i] = y;
        b[i + 1] = u;
        b[i + 2] = y;
        b[i + 3] = v;
    }
    return b;
}

}  // namespace

// The two extreme cases show clamping at both ends: all 255 pushes blue and red past the top, all
// 0 pushes them below zero, while green stays in range at 120 and 135. Source code 1 is YUYV and
// destination code 3 is B, G, R.
TEST(Convert, YuyvToBgrFixedPoint) {
    struct Case {
        unsigned char y, u, v, b, g, r;
    } cases[] = {{100, 200, 50, 227, 131, 0}, {128, 128, 128, 128, 128, 128},
                 {255, 255, 255, 255, 120, 255}, {0, 0, 0, 0, 135, 0}};
    for (const Case& c : cases) {
        Bytes src = yuyv(4, 2, c.y, c.u, c.v);
        Bytes dst(4 * 2 * 3, 0xee);
        CaptureStdout();
        ASSERT_EQ(qvxconvert_convert(src.data(), 4, 2, 1, dst.data(), 4, 2, 3), 1);
        const std::string log = GetCapturedStdout();
        // Pins the log text exactly, including its spacing.
        EXPECT_NE(log.find("Qvxconvert   convert  11111 srcF:1  dstF:3"), std::string::npos);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(dst[i * 3], c.b);
            EXPECT_EQ(dst[i * 3 + 1], c.g);
            EXPECT_EQ(dst[i * 3 + 2], c.r);
        }
    }
}

TEST(Convert, YuyvToBgrMatchesThePixelFormulaForEveryValue) {
    // 4096 x 4096 pixels: pair p holds u = p & 255, v = (p >> 8) & 255 and
    // the two luma values 2k and 2k + 1 for k = p >> 16, so every (y, u, v)
    // appears once.
    const int w = 4096, h = 4096;
    Bytes src(static_cast<size_t>(w) * h * 2);
    // There are 2^23 pairs, so p >> 16 runs from 0 to 127 and the luma values cover 0 to 255. For
    // p = 0x012345 the pair gets u = 0x45, v = 0x23 and luma 2 and 3.
    for (size_t p = 0; p < src.size() / 4; ++p) {
        src[p * 4] = static_cast<unsigned char>((p >> 16) * 2);
        src[p * 4 + 1] = static_cast<unsigned char>(p & 255);
        src[p * 4 + 2] = static_cast<unsigned char>((p >> 16) * 2 + 1);
        src[p * 4 + 3] = static_cast<unsigned char>((p >> 8) & 255);
    }
    Bytes dst(static_cast<size_t>(w) * h * 3);
    CaptureStdout();
    ASSERT_EQ(qvxconvert_convert(src.data(), w, h, 1, dst.data(), w, h, 3), 1);
    GetCapturedStdout();
    // Mismatches are counted and asserted once, which avoids an assertion for each of the 16.7
    // million pixels.
    long wrong = 0;
    for (size_t p = 0; p < src.size() / 4; ++p)
        for (int k = 0; k < 2; ++k) {
            unsigned char r, g, b;
            // The per-pixel function serves as the reference. Luma k of the pair is at byte 2 * k,
            // U at byte 1 and V at byte 3; the result comes back as r, g, b and is compared with
            // B, G, R output.
            qvxpix::yuvToRgbFixed(src[p * 4 + 2 * k], src[p * 4 + 1], src[p * 4 + 3], r, g, b);
            const unsigned char* d = &dst[(p * 2 + k) * 3];
            wrong += d[0] != b || d[1] != g || d[2] != r;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(Convert, YuyvIgnoresLargerDestinationAndRefusesSmallerOne) {
    Bytes src = yuyv(4, 2, 128, 128, 128);
    Bytes big(8 * 4 * 3, 0);
    ASSERT_EQ(qvxconvert_convert(src.data(), 4, 2, 1, big.data(), 8, 4, 3), 1);
    // The 4 x 2 result is packed into the first 24 bytes without using the 8-pixel row length:
    // byte 23 is written and byte 24 keeps its zero.
    EXPECT_EQ(big[4 * 2 * 3 - 1], 128);  // a picture of the source size
    EXPECT_EQ(big[4 * 2 * 3], 0);
    Bytes small(2 * 2 * 3, 0);
    CaptureStdout();
    EXPECT_EQ(qvxconvert_convert(src.data(), 4, 2, 1, small.data(), 2, 2, 3), 0);
    // Declared 3 pixels wide below, which cannot be split into YUYV pairs; the destination is
    // large enough, so the width alone causes the refusal.
    Bytes odd = yuyv(4, 1, 128, 128, 128);
    EXPECT_EQ(qvxconvert_convert(odd.data(), 3, 1, 1, big.data(), 3, 1, 3), 0);
    GetCapturedStdout();
    EXPECT_EQ(small, Bytes(2 * 2 * 3, 0));
}

// Code 2 is R, G, B. Rows here are 6 bytes long, so the expected result also shows that neither
// side pads rows to a multiple of four.
TEST(Convert, RgbToBgrSwapsBytes) {
    Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes dst(12, 0);
    CaptureStdout();
    ASSERT_EQ(qvxconvert_convert(src.data(), 2, 2, 2, dst.data(), 2, 2, 3), 1);
    GetCapturedStdout();
    EXPECT_EQ(dst, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(Convert, YuyvToRgbThroughScaler) {
    Bytes src = yuyv(16, 4, 128, 128, 128);
    Bytes dst(16 * 4 * 3, 0);
    CaptureStdout();
    ASSERT_EQ(qvxconvert_convert(src.data(), 16, 4, 1, dst.data(), 16, 4, 2), 1);
    GetCapturedStdout();
    // Limited range stretches 16..235 to 0..255, so luma 128 becomes (128 - 16) * 255 / 219 =
    // 130.4; the tolerance leaves room for the scaler's rounding.
    for (unsigned char b : dst) EXPECT_NEAR(b, 130, 4);  // limited-range grey
}

// Halving the size shrinks the blue corner from 16 x 12 to 8 x 6. Both samples lie well away from
// its edge, where the scaler's filter mixes the two colours.
TEST(Convert, ScalesRgb) {
    Bytes src = drawCard(64, 48);  // B, G, R picture read as 3 (BGR24)
    Bytes dst(32 * 24 * 3, 0);
    CaptureStdout();
    ASSERT_EQ(qvxconvert_convert(src.data(), 64, 48, 3, dst.data(), 32, 24, 3), 1);
    GetCapturedStdout();
    EXPECT_TRUE(isRedBgr(px(dst, 32, 30, 22)));
    EXPECT_TRUE(isBlueBgr(px(dst, 32, 2, 2)));
}

// Each call spoils one argument of an otherwise valid 8 x 8 conversion from 2 to 3: a null
// pointer, a zero or negative size, or an unknown format code.
TEST(Convert, RefusesBadArguments) {
    Bytes src(64 * 3, 0), dst(64 * 3, 0);
    CaptureStdout();
    EXPECT_EQ(qvxconvert_convert(nullptr, 8, 8, 2, dst.data(), 8, 8, 3), 0);
    EXPECT_EQ(qvxconvert_convert(src.data(), 8, 8, 2, nullptr, 8, 8, 3), 0);
    EXPECT_EQ(qvxconvert_convert(src.data(), 0, 8, 2, dst.data(), 8, 8, 3), 0);
    EXPECT_EQ(qvxconvert_convert(src.data(), 8, 8, 2, dst.data(), 8, -1, 3), 0);
    EXPECT_EQ(qvxconvert_convert(src.data(), 8, 8, 77, dst.data(), 8, 8, 3), 0);
    EXPECT_EQ(qvxconvert_convert(src.data(), 8, 8, 2, dst.data(), 8, 8, 999), 0);
    GetCapturedStdout();
}
