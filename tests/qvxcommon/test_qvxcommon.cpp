// The stateless converters of libqvxcommon.
#include <gtest/gtest.h>

#include <vector>

#include "qvxcommon.h"

using Bytes = std::vector<unsigned char>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Packs a one-colour picture as Y U Y V, four bytes for two pixels that share one U and one V. The
// loop writes whole groups of four, so w * h must be even or the last group would run past the
// buffer.
Bytes yuy2(long w, long h, unsigned char y, unsigned char u, unsigned char v) {
    Bytes b(static_cast<size_t>(w * h * 2));
    for (size_t i = 0; i < b.size(); i += 4) {
        b[i] = y;
        b[i + 1] = u;
        b[i + 2] = y;
        b[i + 3] = v;
    }
    return b;
}

// Full-size Y plane, then quarter-size U, then quarter-size V: a 4 x 2 picture takes 12 bytes, 8
// of Y, 2 of U and 2 of V. Both sides should be even, as one chroma sample covers a 2 x 2 block.
Bytes i420(int w, int h, unsigned char y, unsigned char u, unsigned char v) {
    Bytes b(static_cast<size_t>(w * h * 3 / 2), y);
    std::fill(b.begin() + w * h, b.begin() + w * h + w * h / 4, u);
    std::fill(b.begin() + w * h + w * h / 4, b.end(), v);
    return b;
}

// 5 x 4 picture whose pixel (x, y) is {y, x, 7}.
Bytes grid(long w, long h) {
    // Each pixel stores its own row and column, so a cropped result shows which source pixels it
    // was taken from.
    Bytes b(static_cast<size_t>(w * h * 3));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            b[(y * w + x) * 3] = static_cast<unsigned char>(y);
            b[(y * w + x) * 3 + 1] = static_cast<unsigned char>(x);
            b[(y * w + x) * 3 + 2] = 7;
        }
    return b;
}

}  // namespace

// The pictures are one flat colour, so this covers the arithmetic and not the crop position. YUY2
// and I420 results are listed apart because they can differ by one: y 100, u 200, v 50 gives green
// 131 from YUY2 and 130 from I420.
TEST(Common, PixelValuesOnEveryPath) {
    struct Case {
        unsigned char y, u, v, fixedR, fixedG, fixedB, floatR, floatG, floatB;
    } cases[] = {{100, 200, 50, 0, 131, 227, 0, 130, 227},
                 {128, 128, 128, 128, 128, 128, 128, 128, 128}};
    for (const Case& c : cases) {
        // The filler 0xee (238) is none of the expected values, so a byte left unwritten fails the
        // comparison.
        Bytes out(4 * 2 * 3, 0xee);
        Bytes src = yuy2(4, 2, c.y, c.u, c.v);
        ASSERT_EQ(YUY2_2_RGB24(src.data(), out.data(), 4, 2), 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Bytes(out.begin() + i * 3, out.begin() + i * 3 + 3),
                      (Bytes{c.fixedR, c.fixedG, c.fixedB}));
        Bytes crop(2 * 1 * 3, 0xee);
        ASSERT_EQ(YUY2_2_RGB24_crop(src.data(), 4, 2, crop.data(), 2, 1), 1);
        EXPECT_EQ(crop, (Bytes{c.fixedR, c.fixedG, c.fixedB, c.fixedR, c.fixedG, c.fixedB}));

        Bytes planar = i420(4, 2, c.y, c.u, c.v);
        ASSERT_EQ(YUV420_2_RGB24(planar.data(), out.data(), 4, 2), 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Bytes(out.begin() + i * 3, out.begin() + i * 3 + 3),
                      (Bytes{c.floatR, c.floatG, c.floatB}));
        ASSERT_EQ(YUV420_2_RGB24_crop(planar.data(), 4, 2, crop.data(), 2, 1), 1);
        EXPECT_EQ(crop, (Bytes{c.floatR, c.floatG, c.floatB, c.floatR, c.floatG, c.floatB}));
    }
}

TEST(Common, I420ChromaServesTwoRowsAndColumns) {
    // 4 x 4 with chroma 2 x 2: U distinguishes the four quarters.
    Bytes src = i420(4, 4, 128, 128, 128);
    const unsigned char u[4] = {28, 78, 178, 228};
    // The U plane starts at byte 16, after the 4 x 4 luma bytes. Luma and V stay at 128, so U
    // alone decides the blue checked below.
    for (int i = 0; i < 4; ++i) src[16 + i] = u[i];
    Bytes out(4 * 4 * 3);
    ASSERT_EQ(YUV420_2_RGB24(src.data(), out.data(), 4, 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Halving x and y picks the chroma sample: pixel (3, 1) uses u[1] = 78, giving 128 -
            // 88.65 = 39.35, truncated to 39. U of 28 falls below zero and clamps to 0, 228
            // reaches 305.3 and clamps to 255, so both limits are met.
            const double expB = 128 + 1.773 * (u[(y / 2) * 2 + x / 2] - 128);
            const int b = expB < 0 ? 0 : expB > 255 ? 255 : int(expB);
            EXPECT_EQ(out[(y * 4 + x) * 3 + 2], b) << x << "," << y;
        }
}

TEST(Common, CentredCropWindows) {
    Bytes src = grid(5, 4);
    Bytes out(2 * 3 * 3, 0xee);
    // The spare columns and rows are halved rounding down: (5 - 2) / 2 = 1 and (4 - 3) / 2 = 0
    // give the window's first column and row.
    ASSERT_EQ(RGB24_crop(src.data(), 5, 4, out.data(), 2, 3), 1);
    // Rows 0 to 2, columns 1 and 2.
    EXPECT_EQ(out, (Bytes{0, 1, 7, 0, 2, 7, 1, 1, 7, 1, 2, 7, 2, 1, 7, 2, 2, 7}));
    Bytes same(5 * 4 * 3);
    ASSERT_EQ(RGB24_crop(src.data(), 5, 4, same.data(), 5, 4), 1);
    EXPECT_EQ(same, src);

    // The YUY2 crop takes the same window: a 6 x 4 picture whose luma grows
    // with the column, cropped 2 x 2 from columns 2, 3 and rows 1, 2.
    Bytes y2 = yuy2(6, 4, 128, 128, 128);
    // Luma sits at the even bytes, and with neutral chroma it passes straight to R, G and B. The
    // window's first pixel, column 2 of row 1, therefore reads 10 * 2 + 1 = 21.
    for (long r = 0; r < 4; ++r)
        for (long c = 0; c < 6; ++c) y2[(r * 6 + c) * 2] = static_cast<unsigned char>(10 * c + r);
    Bytes crop(2 * 2 * 3);
    ASSERT_EQ(YUY2_2_RGB24_crop(y2.data(), 6, 4, crop.data(), 2, 2), 1);
    EXPECT_EQ(crop[0], 21);
    EXPECT_EQ(crop[3], 31);
    EXPECT_EQ(crop[6], 22);
    EXPECT_EQ(crop[9], 32);
}

TEST(Common, RefusesWhatDoesNotFit) {
    Bytes src = grid(5, 4);
    Bytes out(64, 0xee);
    // Kept for the last check: a refused call must leave the destination as it was, besides
    // returning 0.
    const Bytes untouched = out;
    CaptureStdout();
    EXPECT_EQ(RGB24_crop(src.data(), 5, 4, out.data(), 6, 2), 0);
    EXPECT_EQ(RGB24_crop(src.data(), 5, 4, out.data(), 2, 5), 0);
    EXPECT_EQ(RGB24_crop(src.data(), 5, 4, out.data(), 0, 2), 0);
    EXPECT_EQ(RGB24_crop(nullptr, 5, 4, out.data(), 2, 2), 0);
    EXPECT_EQ(RGB24_crop(src.data(), 5, 4, nullptr, 2, 2), 0);
    EXPECT_EQ(RGB24_crop(src.data(), -5, 4, out.data(), 2, 2), 0);
    Bytes y2 = yuy2(4, 2, 1, 2, 3);
    EXPECT_EQ(YUY2_2_RGB24(y2.data(), out.data(), 3, 2), 0);  // odd width
    EXPECT_EQ(YUY2_2_RGB24_crop(y2.data(), 4, 2, out.data(), 4, 3), 0);
    Bytes p = i420(4, 2, 1, 2, 3);
    EXPECT_EQ(YUV420_2_RGB24(p.data(), out.data(), 3, 3), 0);  // odd size
    EXPECT_EQ(YUV420_2_RGB24_crop(p.data(), 4, 2, out.data(), 5, 1), 0);
    EXPECT_EQ(YUV420_2_RGB24(p.data(), out.data(), 0, 2), 0);
    const std::string log = GetCapturedStdout();
    // The message comes from the first refusal above and names the crop size before the picture
    // size.
    EXPECT_NE(log.find("RGB24_crop refused: crop 6x2 does not fit picture 5x4"), std::string::npos);
    EXPECT_EQ(out, untouched);
}
