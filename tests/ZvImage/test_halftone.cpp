// Halftone tables, ordered dithering, error diffusion, dropout and edges.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Halftone/Halftone.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Checks the conversion of pictures to black and white: threshold tables, error diffusion, colour
// dropout and edge painting, first on the Halftone functions and finally through the yktHalftone
// entry. Most cases use flat pictures, where the number of white pixels tells how many table
// entries a level exceeds; whites counts them and grey builds the input. A pixel turns white only
// when its level is strictly above the table entry, and the 8 x 8 tables repeat across the
// picture. Handle releases the KImage results of the entry test.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

cv::Mat grey(int v, int w = 16, int h = 16) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(v)); }
int whites(const cv::Mat& m) { return cv::countNonZero(m); }

TEST(HalftoneTables, Verbatim) {
    EXPECT_EQ(HalftoneDarkerPhoto8x8[0][0], 89);
    EXPECT_EQ(HalftoneDarkerPhoto8x8[7][7], 105);
    EXPECT_EQ(HalftoneDarkerPhotoText8x8[2][6], 230);
    EXPECT_EQ(HalftoneLighterPhoto8x8[1][1], 1);
    EXPECT_EQ(HalftoneLighterPhotoText8x8[6][2], 232);
    int maxEntry = 0;
    for (auto* t : {HalftoneDarkerPhoto8x8, HalftoneDarkerPhotoText8x8, HalftoneLighterPhoto8x8,
                    HalftoneLighterPhotoText8x8})
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) maxEntry = std::max(maxEntry, t[r][c]);
    // The largest entry of the four tables is 235, which is why level 236 must be fully white with
    // every table in the next test.
    EXPECT_EQ(maxEntry, 235);
    EXPECT_EQ(Prewitt3x3Horizontal[0][0], -1);
    EXPECT_EQ(Prewitt3x3Vertical[2][1], -1);
}

TEST(Halftone, ExtremesWithEveryTable) {
    for (int mode = 0; mode <= 3; ++mode) {
        EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(0), 3, mode, 0, 0)), 0) << mode;
        EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(255), 3, mode, 0, 0)), 256) << mode;
        EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(236), 3, mode, 0, 0)), 256) << mode;
    }
}

TEST(Halftone, TableSelectionByMode) {
    // At 20 x 13 neither side is a multiple of 8, so cut-off tiles are compared too. Modes 5 and
    // -1 must both act as mode 0.
    const cv::Mat m = grey(100, 20, 13);
    const cv::Mat d0 = Halftone::ConvertTo1BitHalftone(m, 3, 0, 0, 0);
    for (int mode : {5, -1})
        EXPECT_EQ(cv::countNonZero(d0 != Halftone::ConvertTo1BitHalftone(m, 3, mode, 0, 0)), 0);
    // Lighter photo: level 1 none, level 2 one per tile (entry 1 at row 1, column 1).
    EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(1), 3, 2, 0, 0)), 0);
    const cv::Mat l2 = Halftone::ConvertTo1BitHalftone(grey(2), 3, 2, 0, 0);
    // A 16 x 16 picture holds four tiles, and 2 > 1 is true once in each. The pixel (9, 9) is row
    // 1, column 1 of the last tile.
    EXPECT_EQ(whites(l2), 4);
    EXPECT_EQ(l2.at<uchar>(9, 9), 255);
    // Together these two lines pin the smallest entry of the mode 0 table: 15 > 15 fails
    // everywhere, 16 > 15 holds once per tile.
    EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(15), 3, 0, 0, 0)), 0);
    EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(grey(16), 3, 0, 0, 0)), 4);
    // Colour mode 4 equals colour mode 3.
    cv::Mat c(13, 20, CV_8UC3, cv::Scalar(90, 120, 150));
    EXPECT_EQ(cv::countNonZero(Halftone::ConvertTo1BitHalftone(c, 3, 4, 0, 0) !=
                               Halftone::ConvertTo1BitHalftone(c, 3, 3, 0, 0)),
              0);
}

TEST(Halftone, ColourDropout) {
    cv::Mat c(8, 8, CV_8UC3, cv::Scalar(40, 40, 200));
    c(cv::Rect(0, 4, 8, 4)).setTo(cv::Scalar(40, 40, 60));
    // Red exceeds the other channels by 160 in the upper half, above the level of 30, so it turns
    // white. In the lower half it exceeds them by only 20 and is dithered.
    const cv::Mat r = Halftone::ConvertTo1BitHalftone(c, 2, 0, 0, 30);
    EXPECT_EQ(whites(r(cv::Rect(0, 0, 8, 4))), 32);  // dropped out
    // Rows 4..7 dithered on red 60 against the darker photo table.
    int expect = 0;
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 8; ++x) expect += 60 > HalftoneDarkerPhoto8x8[y][x];
    // The picture is exactly one tile, so the picture's row and column index the table directly.
    EXPECT_EQ(whites(r(cv::Rect(0, 4, 8, 4))), expect);
    // 100 acts as 40: (40, 40, 75) exceeds by 35 only.
    cv::Mat d(8, 8, CV_8UC3, cv::Scalar(40, 40, 75));
    EXPECT_LT(whites(Halftone::ConvertTo1BitHalftone(d, 2, 0, 0, 100)), 64);
    EXPECT_EQ(whites(Halftone::ConvertTo1BitHalftone(d, 2, 0, 0, 30)), 64);
    // Channel 7 acts as luminance: no dropout.
    EXPECT_EQ(cv::countNonZero(Halftone::ConvertTo1BitHalftone(c, 7, 0, 0, 30) !=
                               Halftone::ConvertTo1BitHalftone(c, 3, 0, 0, 0)),
              0);
}

TEST(Halftone, ErrorDiffusion) {
    for (int v : {64, 128}) {
        cv::Mat m = grey(v, 128, 128);
        const cv::Mat r = Halftone::GrayConvertTo1BitWithErrorDiffusion(m);
        // The share of white must match the level: 64 / 255 is about 0.25 and 128 / 255 about
        // 0.50.
        EXPECT_NEAR(whites(r) / double(r.total()), v / 255.0, 0.03) << v;
    }
    // The first pixel has not received any error yet, so it shows the bare threshold: 128 is still
    // black, 129 is white.
    EXPECT_EQ(Halftone::GrayConvertTo1BitWithErrorDiffusion(grey(128, 4, 4)).at<uchar>(0, 0), 0);
    EXPECT_EQ(Halftone::GrayConvertTo1BitWithErrorDiffusion(grey(129, 4, 4)).at<uchar>(0, 0), 255);
    // Shares truncate toward 0: 100 * 7 / 16 = 43 to the right.
    cv::Mat row = (cv::Mat_<uchar>(1, 2) << 100, 0);
    // The call works in its argument, so the neighbour's level plus the share it received can be
    // read from row afterwards.
    Halftone::GrayConvertTo1BitWithErrorDiffusion(row);
    EXPECT_EQ(row.at<uchar>(0, 1), 43);
    // A white pixel passes a negative share: 200 - 255 = -55, -55 * 7 / 16 = -24.
    cv::Mat row2 = (cv::Mat_<uchar>(1, 2) << 200, 100);
    Halftone::GrayConvertTo1BitWithErrorDiffusion(row2);
    // 100 - 24 = 76; the share is cut to -24 from -24.06.
    EXPECT_EQ(row2.at<uchar>(0, 1), 76);
}

TEST(Halftone, EdgeStep) {
    cv::Mat g = grey(250, 20, 20);
    g(cv::Rect(10, 0, 10, 20)).setTo(0);
    const cv::Mat e = Halftone::EdgeEnhanceConvolutionFilterWithGray(g, Prewitt3x3Horizontal, Prewitt3x3Vertical, 77);
    // Columns 9 and 10 are both painted, since the 3 x 3 window of each reaches across the step
    // between them. Column 3 sees only level 250, where the kernels sum to zero.
    EXPECT_EQ(e.at<uchar>(5, 9), 77);
    EXPECT_EQ(e.at<uchar>(5, 10), 77);
    EXPECT_EQ(e.at<uchar>(5, 3), 250);
    EXPECT_EQ(e.at<uchar>(0, 9), 250);  // outer rows keep the input
    // Colour: central differences above 50.
    cv::Mat c(10, 10, CV_8UC3, cv::Scalar::all(100));
    c(cv::Rect(5, 0, 5, 10)).setTo(cv::Scalar::all(160));
    const cv::Mat ce = Halftone::EdgeEnhanceConvolutionFilter(c, 3, Prewitt3x3Horizontal, Prewitt3x3Vertical, 9, 0);
    // The neighbours of column 4 are columns 3 and 5, which differ by 160 - 100 = 60, above 50.
    // Those of column 2 are equal, so it keeps its colour.
    EXPECT_EQ(ce.at<cv::Vec3b>(4, 4), cv::Vec3b(9, 9, 9));
    EXPECT_EQ(ce.at<cv::Vec3b>(4, 2), cv::Vec3b(100, 100, 100));
    // With an edge level, dropout no longer whitens: a dropped-out red area dithers.
    cv::Mat red(8, 8, CV_8UC3, cv::Scalar(40, 40, 200));
    // Red exceeds the others by 160, which without an edge level would make all 64 pixels white.
    EXPECT_LT(whites(Halftone::ConvertTo1BitHalftone(red, 2, 0, 30, 30)), 64);
    // ...but keeps dropped-out pixels from being painted as edges.
    cv::Mat redEdge(10, 10, CV_8UC3, cv::Scalar(40, 40, 250));
    redEdge(cv::Rect(5, 0, 5, 10)).setTo(cv::Scalar(40, 40, 60));
    const cv::Mat re =
        Halftone::EdgeEnhanceConvolutionFilter(redEdge, 2, Prewitt3x3Horizontal, Prewitt3x3Vertical, 9, 30);
    // Both columns touch the step, but column 4 exceeds the dropout level (250 - 40 = 210) and is
    // spared, while column 5 (60 - 40 = 20) is painted.
    EXPECT_EQ(re.at<cv::Vec3b>(4, 4), cv::Vec3b(40, 40, 250));
    EXPECT_EQ(re.at<cv::Vec3b>(4, 5), cv::Vec3b(9, 9, 9));
}

TEST(HalftoneEntry, ModesAndErrors) {
    Handle g(CAdapter::Mat2kimg(grey(128, 32, 32)));
    // Mode 4 on a grey picture runs error diffusion, which overwrites the levels of the source
    // handle as well.
    Handle r(yktHalftone(g.p, 3, 4, 0, 0));
    ASSERT_NE(r.p, nullptr);
    const cv::Mat out = CAdapter::kimg2Mat(r.p);
    EXPECT_EQ(out.channels(), 1);
    EXPECT_EQ(cv::countNonZero((out != 0) & (out != 255)), 0);
    EXPECT_NE(cv::countNonZero(CAdapter::kimg2Mat(g.p) != 128), 0);  // diffused in place
    Handle c(CAdapter::Mat2kimg(cv::Mat(16, 16, CV_8UC3, cv::Scalar(10, 20, 30))));
    // A level of 500, beyond the 8-bit range, is accepted and still gives a picture.
    Handle rc(yktHalftone(c.p, 0, 1, 500, 100));
    ASSERT_NE(rc.p, nullptr);
    EXPECT_EQ(yktHalftone(nullptr, 3, 0, 0, 0), nullptr);
    // Two channels are neither grey nor colour, so the entry returns null.
    Handle two(CAdapter::Mat2kimg(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(1))));
    EXPECT_EQ(yktHalftone(two.p, 3, 0, 0, 0), nullptr);
}

}  // namespace
