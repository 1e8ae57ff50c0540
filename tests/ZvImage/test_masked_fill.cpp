// Column fills of masked pixels: runs, boundary points, the blends, the
// grey walk, the fill limit and the result habits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "masked_fill_scenes.h"

namespace {

using zvtest::patternPicture;
using zvtest::rectMask;

// Reads one 8-bit sample. Multiplying the column by the channel count lets the same helper serve
// grey and colour pictures.
int at(const cv::Mat& m, int r, int c, int ch) { return m.ptr<uchar>(r)[c * m.channels() + ch]; }

// Size and type are compared first because cv::norm throws when they differ; the short circuit
// keeps it from being reached.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Blends linearly between boundary rows rk and rk1. x is the colour for the lower row rk1 and y
// the one for rk, so x gains weight as r approaches rk1. The sum is truncated: halfway between 100
// and 51 gives 75.5, so 75. Keep the order of operations, since a tiny floating-point difference
// can move a truncated result by one.
int weighted(int r, int rk, int rk1, int x, int y) {
    const double span = rk1 - rk;
    return static_cast<int>((r - rk) / span * x + (rk1 - r) / span * y);
}

// Expected value of (r, c, ch) from the input; -1 keeps the input's value.
using Expect = std::function<int(const cv::Mat& in, int r, int c, int ch)>;

// One fill of a single masked rectangle. `run` is x, y, width, height, so {0, 10, 1, 10} masks
// rows 10 to 19 of column 0. `expect` computes from the unfilled input and never sees the output.
struct ColumnCase {
    const char* name;
    int rows, cols, channels, mode;
    cv::Rect run;   // masked rectangle
    int value;      // mask value inside it
    Expect expect;
};

// In the blends the upper boundary point is the row above the run, but the lower one is the run's
// own last row. A run over rows 10 to 19 therefore blends between 9 and 19, and row 19 keeps its
// colour although it is masked.
const ColumnCase kColumnCases[] = {
    {"interpolation in column 0: rows 10-18 weighted between rows 9 and 19, row 19 kept", 30, 1, 3, 0,
     {0, 10, 1, 10}, 255,
     [](const cv::Mat& in, int r, int c, int ch) {
         return r >= 10 && r <= 18 ? weighted(r, 9, 19, at(in, 19, c, ch), at(in, 9, c, ch)) : -1;
     }},
    {"interpolation in column 1: rows 10-19 averaged with the left neighbour", 30, 2, 3, 0, {1, 10, 1, 10}, 255,
     [](const cv::Mat& in, int r, int c, int ch) {
         if (c != 1 || r < 10 || r > 19) return -1;
         // Row 19 is the lower boundary point and brings its own colour, but it is still averaged
         // with the left column. Both the blend and the average truncate.
         const int own = r == 19 ? at(in, 19, 1, ch) : weighted(r, 9, 19, at(in, 19, 1, ch), at(in, 9, 1, ch));
         return (at(in, r, 0, ch) + own) / 2;
     }},
    {"interpolation: a run reaching the last row takes the colour above it", 20, 1, 3, 7, {0, 15, 1, 5}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 15 ? at(in, 14, c, ch) : -1; }},
    {"interpolation: a run from row 0 is weighted between rows 0 and 4", 10, 1, 3, -1, {0, 0, 1, 5}, 255,
     [](const cv::Mat& in, int r, int c, int ch) {
         // No row lies above the run, so row 0 serves as the upper boundary point, and it keeps
         // its value as row 4 does.
         return r >= 1 && r <= 3 ? weighted(r, 0, 4, at(in, 4, c, ch), at(in, 0, c, ch)) : -1;
     }},
    {"mode 1: rows 5-7 take rows 4, 3, 2", 12, 1, 3, 1, {0, 5, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 5 && r <= 7 ? at(in, 9 - r, c, ch) : -1; }},
    {"mode 2: rows 7, 6, 5 take rows 8, 9, 10", 12, 1, 3, 2, {0, 5, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 5 && r <= 7 ? at(in, 15 - r, c, ch) : -1; }},
    {"mode 1 on grey with a 0/255 mask fills", 12, 1, 1, 1, {0, 5, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 5 && r <= 7 ? at(in, 9 - r, c, ch) : -1; }},
    {"mode 1: a run at row 0 has no rows above and keeps its values", 12, 1, 3, 1, {0, 0, 1, 3}, 255,
     [](const cv::Mat&, int, int, int) { return -1; }},
    {"mode 1: a mirror longer than the rows above stops at the top edge", 12, 1, 3, 1, {0, 3, 1, 4}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 3 && r <= 5 ? at(in, 5 - r, c, ch) : -1; }},
    {"mode 2: a run at the last row keeps its values", 12, 1, 3, 2, {0, 9, 1, 3}, 255,
     [](const cv::Mat&, int, int, int) { return -1; }},
    {"mode 3: rows 5 and 6 blend the mirrors from above and below, row 7 kept", 12, 1, 3, 3, {0, 5, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) {
         if (r != 5 && r != 6) return -1;
         // Row 5 mirrors to row 4 above and row 10 below, row 6 to rows 3 and 9. The weights run
         // from row 4 to row 7, so row 5 takes two thirds from above and one third from below.
         return weighted(r, 4, 7, at(in, 15 - r, c, ch), at(in, 9 - r, c, ch));
     }},
    {"mode 4: rows 5 and 6 blend the pixels just above and below", 12, 1, 3, 4, {0, 5, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) {
         // The weights are those of mode 3, but the two colours stay fixed at rows 4 and 8. Row 8
         // supplies the lower colour although the weights end at row 7.
         return r == 5 || r == 6 ? weighted(r, 4, 7, at(in, 8, c, ch), at(in, 4, c, ch)) : -1;
     }},
    {"mode 3: a run at row 0 takes the mirror from below alone", 12, 1, 3, 3, {0, 0, 1, 3}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r == 1 ? at(in, 4, c, ch) : -1; }},
    {"mode 4: a run at the last row takes the repeat from above alone", 12, 1, 3, 4, {0, 8, 1, 4}, 255,
     [](const cv::Mat& in, int r, int c, int ch) { return r >= 8 ? at(in, 7, c, ch) : -1; }},
    {"grey mode 3 with mask value 1: rows 5 and 6 blended", 12, 1, 1, 3, {0, 5, 1, 3}, 1,
     [](const cv::Mat& in, int r, int c, int ch) {
         // On grey pictures the blending modes respond to mask value 1; the same run masked with
         // 255 changes nothing, as a later case shows. Mode 1 does fill grey with 255.
         if (r != 5 && r != 6) return -1;
         return weighted(r, 4, 7, at(in, 15 - r, c, ch), at(in, 9 - r, c, ch));
     }},
    {"grey interpolation with mask value 1: rows 10-18 weighted", 30, 2, 1, 0, {1, 10, 1, 10}, 1,
     [](const cv::Mat& in, int r, int c, int ch) {
         // Unlike the colour case in column 1, the grey interpolation is not averaged with the
         // left neighbour.
         return c == 1 && r >= 10 && r <= 18 ? weighted(r, 9, 19, at(in, 19, c, ch), at(in, 9, c, ch)) : -1;
     }},
    {"grey mode 3 with a 0/255 mask changes nothing", 12, 1, 1, 3, {0, 5, 1, 3}, 255,
     [](const cv::Mat&, int, int, int) { return -1; }},
    {"grey interpolation with a 0/255 mask changes nothing", 30, 2, 1, 0, {1, 10, 1, 10}, 255,
     [](const cv::Mat&, int, int, int) { return -1; }},
};

TEST(BlankFill, ColumnCases) {
    for (const ColumnCase& k : kColumnCases) {
        SCOPED_TRACE(k.name);
        const cv::Mat in = patternPicture(k.rows, k.cols, k.channels);
        const cv::Mat mask = rectMask(in.size(), k.run, k.value);
        const cv::Mat maskBefore = mask.clone();
        cv::Mat picture = in.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(picture, mask, k.mode, true);
        // With the whole width requested, the fill happens in the caller's picture and the
        // returned Mat shares its pixels.
        EXPECT_EQ(out.data, picture.data);
        EXPECT_TRUE(same(mask, maskBefore));
        for (int r = 0; r < k.rows; ++r)
            for (int c = 0; c < k.cols; ++c)
                for (int ch = 0; ch < k.channels; ++ch) {
                    const int e = k.expect(in, r, c, ch);
                    // A negative expectation can stand for "unchanged" because 8-bit samples are
                    // never negative. ASSERT leaves the test at the first mismatch, so later cases
                    // do not run after a failure.
                    ASSERT_EQ(at(out, r, c, ch), e < 0 ? at(in, r, c, ch) : e) << "row " << r << " col " << c;
                }
    }
}

TEST(BlankFill, ModeOneLowerRunMirrorsTheFilledUpperRun) {
    const cv::Mat in = patternPicture(12, 1, 3);
    cv::Mat mask = rectMask(in.size(), {0, 3, 1, 2});
    mask(cv::Rect(0, 6, 1, 3)).setTo(255);
    cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, 1, true);
    // The lower run mirrors rows 5, 4 and 3, but 4 and 3 were filled before from rows 1 and 2, so
    // the original sources are 5, 1, 2. Filling the runs from top to bottom is what gives this
    // result.
    const int source[12] = {0, 1, 2, 2, 1, 5, 5, 1, 2, 9, 10, 11};  // rows 3-4 from 2, 1; 6-8 from 5, 4, 3
    for (int r = 0; r < 12; ++r)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(at(out, r, 0, ch), at(in, source[r], 0, ch)) << r;
}

TEST(BlankFill, EmptyMaskChangesNothingInAnyMode) {
    for (int channels : {1, 3})
        for (int mode : {-1, 0, 1, 2, 3, 4, 5})
            for (bool whole : {false, true}) {
                // Holds for both channel counts, for the mode numbers -1 and 5 as well, and with
                // or without the limit on the filled width.
                const cv::Mat in = patternPicture(25, 14, channels);
                const cv::Mat mask = cv::Mat::zeros(in.size(), CV_8UC1);
                EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, mode, whole), in))
                    << channels << " " << mode << " " << whole;
            }
}

// Combines three kinds of runs: inside the picture, from row 0 and down to the last row. At 50 x
// 40 the circle is centred at 16, 20 with radius 10, the rectangle covers rows 0 to 12 and the
// band rows 36 to 39.
cv::Mat blobMask(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(mask, {size.width / 3, size.height / 2}, size.height / 4, cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(size.width / 2, 0, size.width / 4, size.height / 3), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(0, size.height - 4, size.width, 4), cv::Scalar(255), cv::FILLED);
    return mask;
}

TEST(BlankFill, ModesZeroFiveAndMinusOneAgreeAndW1WithOneMaskIsTheInterpolation) {
    const cv::Mat in = patternPicture(40, 50, 3);
    const cv::Mat mask = blobMask(in.size());
    const cv::Mat m0 = CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, 0, true);
    // Without this guard, the equalities below would also hold if no fill took place at all.
    EXPECT_FALSE(same(m0, in));
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, 5, true), m0));
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, -1, true), m0));
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW1(in.clone(), mask, mask, 0), m0));
    cv::Mat unmasked;
    cv::bitwise_not(mask, unmasked);
    cv::Mat diff;
    cv::absdiff(m0, in, diff);
    // The norm looks only where the inverted mask is set, so a single altered pixel outside the
    // mask fails the check.
    EXPECT_EQ(cv::norm(diff, cv::NORM_INF, unmasked), 0) << "only masked pixels change";

    const cv::Mat grey = patternPicture(40, 50, 1);
    // Dividing by 255 turns the mask into 0 and 1, since the grey interpolation ignores the value
    // 255.
    const cv::Mat ones = mask / 255;
    // The last argument of 9 still gives the same picture as mode 0 of the other function.
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW1(grey.clone(), ones, ones, 9),
                     CimgColorEnhanceW::gimpBlankFillWithMaskW(grey.clone(), ones, 0, true)));
}

TEST(BlankFill, W1FillsWhereTheFillMaskIsSetBetweenTheBoundaryMasksPoints) {
    const cv::Mat in = patternPicture(20, 1, 3);
    const cv::Mat bounds = rectMask(in.size(), {0, 5, 1, 10});  // points at rows 4 and 14
    const cv::Mat fill = rectMask(in.size(), {0, 8, 1, 2});
    const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW1(in.clone(), fill, bounds, 0);
    for (int r = 0; r < 20; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            // The first mask chooses the rows to write and the second sets the boundary points.
            // Row 8 takes (8 - 4) / 10 = 0.4 of row 14 and 0.6 of row 4; masked by itself, the
            // fill run would have been weighted from row 7.
            const int e = r == 8 || r == 9 ? weighted(r, 4, 14, at(in, 14, 0, ch), at(in, 4, 0, ch)) : at(in, r, 0, ch);
            EXPECT_EQ(at(out, r, 0, ch), e) << r;
        }
}

TEST(BlankFill, WholeWidthFalseKeepsTheLastColumnWhenEveryColumnIsBright) {
    // The added 40 brightens the whole pattern, so no dark column ends the fill early.
    const cv::Mat in = patternPicture(30, 16, 3) + cv::Scalar::all(40);
    const cv::Mat mask = rectMask(in.size(), {0, 10, 16, 8});
    for (int mode : {0, 3, 4}) {
        cv::Mat picture = in.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(picture, mask, mode, false);
        // With the width limit active the result is a separate picture and not the caller's,
        // unlike the whole-width case.
        EXPECT_NE(out.data, picture.data) << mode;
        EXPECT_TRUE(same(out.col(15), in.col(15))) << mode;
        // The caller's picture is filled as well; the result takes columns 0 to 14 from it and
        // column 15 from the input.
        EXPECT_TRUE(same(out.colRange(0, 15), picture.colRange(0, 15))) << mode;
        EXPECT_FALSE(same(out.colRange(0, 15), in.colRange(0, 15))) << mode;
    }
    const cv::Mat oneColumn = in.col(3).clone();
    // In a picture one column wide, the kept last column is the entire picture, so nothing
    // changes.
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW(oneColumn.clone(), mask.col(3).clone(), 0, false),
                     oneColumn));
}

TEST(BlankFill, DarkBandOnTheRightKeepsTheInputFromTheFillLimitOn) {
    const int bandLeft = 60;
    const cv::Mat page = zvtest::drawBandPage({80, 60}, bandLeft);
    const cv::Mat mask = rectMask(page.size(), {0, 20, 80, 10});
    const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(page.clone(), mask, 0, false);
    // The last stretch of bright columns ends at bandLeft - 1.
    EXPECT_TRUE(same(out.colRange(bandLeft - 1, 80), page.colRange(bandLeft - 1, 80)));
    const cv::Mat whole = CimgColorEnhanceW::gimpBlankFillWithMaskW(page.clone(), mask, 0, true);
    // Left of the limit the result equals the whole-width fill, so the limit decides which columns
    // are taken and not how they are filled.
    EXPECT_TRUE(same(out.colRange(0, bandLeft - 1), whole.colRange(0, bandLeft - 1)));
    EXPECT_FALSE(same(out.colRange(0, bandLeft - 1), page.colRange(0, bandLeft - 1)));
    // The whole-width fill does change the columns from the limit on. Without this check, the
    // first comparison could pass merely because there was nothing to fill there.
    EXPECT_FALSE(same(whole.colRange(bandLeft - 1, 80), page.colRange(bandLeft - 1, 80)));
}

// Random runs anywhere, touching either edge: only masked pixels change, in
// every mode and both fills (the sanitizer watches every read).
TEST(BlankFill, RandomMasksChangeOnlyMaskedPixels) {
    // The fixed seed makes a failing round repeatable.
    cv::RNG rng(45);
    for (int round = 0; round < 40; ++round)
        for (int channels : {1, 3}) {
            // The upper bound is exclusive: 1 to 11 rows and 1 to 8 columns. Such small pictures
            // often put runs at an edge or make them span a full column.
            const int rows = rng.uniform(1, 12), cols = rng.uniform(1, 9);
            const cv::Mat in = patternPicture(rows, cols, channels);
            cv::Mat mask(rows, cols, CV_8UC1);
            rng.fill(mask, cv::RNG::UNIFORM, 0, 3);
            // This copy keeps the values 0, 1 and 2, while the 2s in `mask` are cleared next. As
            // the boundary mask of W1 it therefore covers more pixels than the fill mask.
            const cv::Mat ones = mask.clone();
            mask.setTo(0, mask == 2);
            const cv::Mat unmasked = mask == 0;
            for (int mode : {0, 1, 2, 3, 4})
                for (bool whole : {false, true}) {
                    const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), mask, mode, whole);
                    cv::Mat diff;
                    cv::absdiff(out, in, diff);
                    EXPECT_EQ(cv::norm(diff, cv::NORM_INF, unmasked), 0) << mode;
                }
            const cv::Mat w1 = CimgColorEnhanceW::gimpBlankFillWithMaskW1(in.clone(), mask, ones, 0);
            // W1 is checked here just for returning a picture of the right size; its pixel values
            // are covered by the other tests.
            ASSERT_EQ(w1.size(), in.size());
        }
}

TEST(BlankFill, UnusableInputIsReturnedUnchanged) {
    const cv::Mat in = patternPicture(20, 20, 3);
    const cv::Mat good = rectMask(in.size(), {2, 5, 6, 6});
    // One mask for each reason to refuse: empty, one column too narrow, three channels and 16-bit
    // samples.
    const cv::Mat bad[] = {cv::Mat(), rectMask({19, 20}, {2, 5, 6, 6}), cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(255)),
                           cv::Mat(20, 20, CV_16UC1, cv::Scalar(255))};
    for (const cv::Mat& mask : bad)
        for (int mode : {0, 1, 3}) {
            cv::Mat picture = in.clone();
            const cv::Mat out = CimgColorEnhanceW::gimpBlankFillWithMaskW(picture, mask, mode, false);
            // A refused call returns the caller's own pixels even with the width limit on, where a
            // successful fill returns a separate picture.
            EXPECT_EQ(out.data, picture.data);
            EXPECT_TRUE(same(out, in));
            // W1 takes two masks, and a bad one in either position must stop the fill.
            EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW1(in.clone(), mask, good, 0), in));
            EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW1(in.clone(), good, mask, 0), in));
        }
    cv::Mat empty;
    EXPECT_TRUE(CimgColorEnhanceW::gimpBlankFillWithMaskW(empty, good, 0, true).empty());
    EXPECT_TRUE(CimgColorEnhanceW::gimpBlankFillWithMaskW1(empty, good, good, 0).empty());
    // Two-channel pictures are neither grey nor BGR, so they come back unchanged even with a good
    // mask.
    const cv::Mat twoChannels(20, 20, CV_8UC2, cv::Scalar(40, 90));
    cv::Mat copy = twoChannels.clone();
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW(copy, good, 0, true), twoChannels));
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpBlankFillWithMaskW1(copy, good, good, 0), twoChannels));
}

}  // namespace
