// Joining two overlapping shots of one page: the exported members, the
// shared steps (offset windows, corner test, seam blend) and both joins on
// crops of a drawn page.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "ShotFusion/ShotFusion.h"
#include "exported_symbols.h"
#include "fusion_scenes.h"

namespace {

// The empty matrices fill the two mask arguments, for callers that only look at the joined
// picture. The mask arguments have a test of their own further down.
cv::Mat byFeatures(const cv::Mat& a, const cv::Mat& b)
{
    return CimgColorEnhanceW::imgSpFusionXW(a, cv::Mat(), b, cv::Mat());
}

// Takes the same arguments as byFeatures, so both joins can be run on one pair of shots and their
// results compared with the same page.
cv::Mat byTemplate(const cv::Mat& a, const cv::Mat& b)
{
    return CimgColorEnhanceW::imgSpFusionOCRXW(a, cv::Mat(), b, cv::Mat());
}

TEST(ShotFusionSymbols, BothJoinsAreExportedByTheImageLibraryWithTheirSignatures)
{
    using M = cv::Mat;
    // Both joins take their four matrices by value. That copies headers and not pixels, so a
    // result can share its buffer with the first argument, which expectFirst relies on.
    const zvtest::Exported joins[] = {
        zvtest::exported<M(M, M, M, M)>(CimgColorEnhanceW::imgSpFusionXW,
                                        "CimgColorEnhanceW::imgSpFusionXW(cv::Mat, cv::Mat, cv::Mat, cv::Mat)"),
        zvtest::exported<M(M, M, M, M)>(CimgColorEnhanceW::imgSpFusionOCRXW,
                                        "CimgColorEnhanceW::imgSpFusionOCRXW(cv::Mat, cv::Mat, cv::Mat, cv::Mat)"),
    };
    for (const zvtest::Exported& e : joins)
        EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}

// --- offset windows ---

TEST(ShotFusionWindows, SortedOffsetsAreCutIntoWindowsOfTen)
{
    // The value that opens a window is its start and is left out of count and sum. In the first
    // row 10 opens a window and 12 joins it (count 1, sum 12); 30 lies beyond 10 + 10 and opens
    // the next, where 31 and 32 give count 2 and sum 63. Equal values still count one by one: five
    // sevens give count 4, sum 28.
    const struct {
        std::vector<double> values;
        std::vector<zvfusion::OffsetWindow> windows;  // start, count, sum
    } cases[] = {
        {{10, 12, 30, 31, 32}, {{10, 1, 12}, {30, 2, 63}}},
        {{7, 7, 7, 7, 7}, {{7, 4, 28}}},
        {{0, 1, 50, 51}, {{0, 1, 1}, {50, 1, 51}}},
        {{1, 20, 40}, {{1, 0, 0}, {20, 0, 0}, {40, 0, 0}}},
        {{3, 13, 13.5}, {{3, 1, 13}, {13.5, 0, 0}}},  // start + 10 stays in
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto w = zvfusion::offsetWindows(c.values);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(w.size(), c.windows.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].start, c.windows[i].start);
            EXPECT_EQ(w[i].count, c.windows[i].count);
            EXPECT_DOUBLE_EQ(w[i].sum, c.windows[i].sum);
        }
    }
}

TEST(ShotFusionWindows, TheDensestWindowGivesTheMeanOffset)
{
    // The mean is the window's sum over its count, so the opening value does not weigh in: 30, 31,
    // 32 give 63 / 2 = 31.5 and not 31. Windows that hold nothing but their start have count 0 and
    // give no offset, which is why 40, 1, 20 finds none. For 51, 0, 50, 1 both windows have count
    // 1, and the earlier one gives 1 / 1 = 1.
    const struct {
        std::vector<double> values;  // in any order
        bool found;
        double mean;
    } cases[] = {
        {{32, 10, 31, 12, 30}, true, 31.5},
        {{7, 7, 7, 7, 7}, true, 7.0},
        {{51, 0, 50, 1}, true, 1.0},   // a tie: the earlier window
        {{40, 1, 20}, false, 0},
        {{}, false, 0},
        {{-5, -4.5, 100, 101, 102}, true, 101.5},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a call that reports success without setting the mean fails the
        // comparison.
        double mean = -1;
        EXPECT_EQ(zvfusion::densestOffset(c.values, mean), c.found);
        if (c.found) {
            EXPECT_DOUBLE_EQ(mean, c.mean);
        }
    }
}

// --- corner plausibility ---

TEST(ShotFusionCorners, SideRatiosFromHalfToOneAndAHalfPass)
{
    // A 2 x 2 picture: each side spans its scale over 2.
    const struct {
        // The corners are those of the pixel grid 0..1, so a side is as long as its scale and is
        // divided by the picture's size of 2: 0.98 gives 0.49 and fails, 3.02 gives 1.51 and
        // fails. The shear goes into the first row's second entry; a NaN there has to be refused
        // although both scales are good.
        double sx, sy, shear;
        bool plausible;
    } cases[] = {
        {1.0, 1.0, 0, true},   // ratios exactly 0.5
        {3.0, 3.0, 0, true},   // exactly 1.5
        {2.0, 2.0, 0, true},
        {0.98, 2.0, 0, false},
        {2.0, 3.02, 0, false},
        {-2.0, 2.0, 0, false},  // mirrored
        {2.0, 2.0, std::nan(""), false},
    };
    for (const auto& c : cases) {
        const cv::Mat M = (cv::Mat_<double>(2, 3) << c.sx, c.shear, 5, 0, c.sy, -3);
        std::array<cv::Point2f, 4> w;
        EXPECT_EQ(zvfusion::cornersPlausible(M, 2, 2, w), c.plausible) << c.sx << " " << c.sy;
    }
    // The corners come back clockwise from the top left, and they are the last pixels, not the
    // size: 10 + 199 = 209 and -4 + 99 = 95.
    const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, 10, 0, 1, -4);
    std::array<cv::Point2f, 4> w;
    ASSERT_TRUE(zvfusion::cornersPlausible(t, 200, 100, w));
    EXPECT_EQ(w[0], cv::Point2f(10, -4));
    EXPECT_EQ(w[1], cv::Point2f(209, -4));
    EXPECT_EQ(w[2], cv::Point2f(209, 95));
    EXPECT_EQ(w[3], cv::Point2f(10, 95));
}

// --- seam blend ---

TEST(ShotFusionSeam, BlackSidesStayOutOfTheBlend)
{
    // Band from column 10, 100 wide, on a canvas of 200 columns.
    cv::Mat canvas(4, 200, CV_8UC3, cv::Scalar(40, 80, 120));
    // The third channel is 121 against the canvas's 120 so that their half and half mix is not a
    // whole number, which shows whether the blend truncates or rounds.
    cv::Mat first(4, 200, CV_8UC3, cv::Scalar(200, 160, 121));
    canvas(cv::Rect(0, 0, 200, 1)).setTo(cv::Scalar::all(0));      // row 0: canvas black
    first(cv::Rect(0, 1, 200, 1)).setTo(cv::Scalar::all(0));       // row 1: first black
    const cv::Mat before = canvas.clone();
    // The first shot's weight falls from 1 at column 10 by 1/100 per column, and the canvas gets
    // the rest. Where one side is black the other is taken unmixed, so rows 0 and 1 show no fade
    // at all.
    zvfusion::seamBlend(canvas, first, 10, 100.0);
    // Outside the band nothing changes.
    EXPECT_EQ(cv::norm(canvas.colRange(0, 10), before.colRange(0, 10), cv::NORM_INF), 0);
    // The band covers columns 10 to 109, so column 110 is the first one untouched on the right.
    EXPECT_EQ(cv::norm(canvas.colRange(110, 200), before.colRange(110, 200), cv::NORM_INF), 0);
    for (int x = 10; x < 110; ++x) {
        EXPECT_EQ(canvas.at<cv::Vec3b>(0, x), first.at<cv::Vec3b>(0, x)) << x;
        EXPECT_EQ(canvas.at<cv::Vec3b>(1, x), before.at<cv::Vec3b>(1, x)) << x;
    }
    // Column 10 is the first side; column 60 half and half, truncated.
    EXPECT_EQ(canvas.at<cv::Vec3b>(2, 10), cv::Vec3b(200, 160, 121));
    EXPECT_EQ(canvas.at<cv::Vec3b>(2, 60), cv::Vec3b(120, 120, 120));  // (121 + 120) / 2 -> 120
    // Column 109 lies 99 columns into the band: 0.01 * 200 + 0.99 * 40 = 41.6, truncated to 41.
    // The other channels give 80.8 and 120.01, hence 80 and 120.
    EXPECT_EQ(canvas.at<cv::Vec3b>(3, 109), cv::Vec3b(41, 80, 120));   // weight 0.01
}

TEST(ShotFusionSeam, TheBandIsClippedToTheCanvas)
{
    cv::Mat canvas(3, 60, CV_8UC1, cv::Scalar(0));
    // Columns 0 to 19 stay black. A band that began too early would fill them with 200, since
    // black canvas pixels take the first shot's value.
    canvas.colRange(20, 60).setTo(100);
    const cv::Mat first(3, 60, CV_8UC1, cv::Scalar(200));
    // Clipping cuts the band off but does not squeeze the fade into the columns that remain.
    // Column 59 is 39 columns in, so the first shot still weighs 0.61 there.
    zvfusion::seamBlend(canvas, first, 20, 100.0);  // would reach column 119
    EXPECT_EQ(canvas.at<uchar>(1, 19), 0);
    EXPECT_EQ(canvas.at<uchar>(1, 20), 200);
    EXPECT_EQ(canvas.at<uchar>(1, 59), 161);  // weight 0.61: 122 + 39
    zvfusion::seamBlend(canvas, first, 70, 100.0);  // wholly outside: no effect
    // The band nominally runs from column -30 to 9, so its start has to be clipped as well as its
    // end.
    zvfusion::seamBlend(canvas, first, -30, 40.0);  // columns 0..9
    EXPECT_EQ(canvas.at<uchar>(0, 0), 200);         // canvas black there
}

// --- the transform from matched features ---

// Keypoints of two matching pictures (200 x 400 each) whose descriptors pair
// up one to one: match i has the given offsets (dx: column of b's origin in
// a plus the width; dy: rows).
struct SyntheticMatches {
    // Holds the picture sizes wa, ha, wb and hb, from which featureTransform derives its limits.
    // The other members run in parallel: row i of da belongs to ka[i], row i of db to kb[i].
    zvfusion::MatchingPair pair;
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
};

// Builds b's keypoint as a's plus (dx - wa, dy). With dx = 150 and width 200, a point at column
// 150 of a lands at column 100 of b. Needs at least as many offsets as points, since both are read
// by the same index.
SyntheticMatches syntheticMatches(const std::vector<cv::Point2f>& pointsA, const std::vector<cv::Point2d>& offsets)
{
    SyntheticMatches s;
    s.pair.wa = s.pair.wb = 200;
    s.pair.ha = s.pair.hb = 400;
    const int n = static_cast<int>(pointsA.size());
    // Random rows of 64 values, scaled to unit length, differ from one another, while b gets exact
    // copies; the nearest neighbour of each row is then its own copy at distance 0. The fixed seed
    // keeps the data the same in every run.
    s.da.create(n, 64, CV_32F);
    cv::RNG rng(5);
    rng.fill(s.da, cv::RNG::UNIFORM, 0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        cv::normalize(s.da.row(i), s.da.row(i));
        const cv::Point2f pA = pointsA[i];
        const cv::Point2f pB(static_cast<float>(pA.x + offsets[i].x - s.pair.wa), static_cast<float>(pA.y + offsets[i].y));
        s.ka.emplace_back(pA, 15.f);
        s.kb.emplace_back(pB, 15.f);
    }
    // The second picture's keypoints in reverse order.
    std::reverse(s.kb.begin(), s.kb.end());
    // Flipping around the horizontal axis reverses the row order, in step with the reversed
    // keypoints, so descriptor and keypoint still belong together. Match i of a is then n - 1 - i
    // of b, and code that paired them by equal index would fail.
    cv::flip(s.da, s.db, 0);
    return s;
}

// The column cycles through x, x + 3 and x + 6, so that three or more points do not lie on one
// line; a full affine map cannot be fixed from collinear points. The rows span step * (n - 1),
// which decides between the two kinds of estimate tested below.
std::vector<cv::Point2f> column(int n, float x, float y0, float step)
{
    std::vector<cv::Point2f> p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(x + 3.f * (i % 3), y0 + step * i);
    return p;
}

TEST(ShotFusionTransform, OffsetsAgreeingOnOneShiftGiveTheTranslation)
{
    // hb / 50 = 8: my of exactly 8 passes, above it fails, any negative passes.
    const struct {
        // The vertical offset at half scale; the transform carries twice that value.
        double dy;
        bool found;
    } cases[] = {{8.0, true}, {8.25, false}, {-13.0, true}, {0.0, true}};
    for (const auto& c : cases) {
        // Eight points 8 rows apart span 56 rows, less than hb / 5 = 80, so the answer is a pure
        // translation from the mean offsets.
        const auto s = syntheticMatches(column(8, 150, 100, 8), std::vector<cv::Point2d>(8, {150, c.dy}));
        cv::Mat M;
        // The first shot is 600 columns wide at full scale: a starts at column 200.
        ASSERT_EQ(zvfusion::featureTransform(s.pair, 600, s.ka, s.da, s.kb, s.db, M), c.found) << c.dy;
        if (!c.found)
            continue;
        // Full-scale column x of the first shot lies at 2 * (x/2 - 100 + 150 - 200) ... of the second.
        const cv::Mat want = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (150 - 200) - 200, 0, 1, 2 * c.dy);
        // The half-scale shift of 150 - 200 = -50 columns is -100 at full scale. The 200 columns
        // of the first shot to the left of a (600 - 2 * 200) come off too, which gives -300.
        EXPECT_LT(cv::norm(M, want, cv::NORM_INF), 1e-4) << c.dy << "\n" << M;
    }
}

TEST(ShotFusionTransform, SpreadAnchorsGiveTheAffineEstimate)
{
    // 200 rows between the highest and the lowest match (more than hb / 5).
    const auto s = syntheticMatches(column(11, 120, 80, 20), std::vector<cv::Point2d>(11, {150, -2.0}));
    cv::Mat M;
    // With a first shot of 400 columns, twice wa, picture a starts at column 0 and nothing more is
    // subtracted from -100. The tolerance is wider than for the plain translation because the
    // matrix is estimated from the points.
    ASSERT_TRUE(zvfusion::featureTransform(s.pair, 400, s.ka, s.da, s.kb, s.db, M));
    const cv::Mat want = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (150 - 200), 0, 1, -4.0);
    EXPECT_LT(cv::norm(M, want, cv::NORM_INF), 1e-3) << M;
}

TEST(ShotFusionTransform, TooFewOrDisagreeingMatchesGiveNone)
{
    // Offsets 20 apart each open a window of their own with count 0, so there is no mean. In the
    // third row the window at 100 gives the mean 100, which four of six matches share, and four
    // are not enough. In the last the matches agree with one another, but 20.5 rows is above hb /
    // 20 = 20.
    const struct {
        const char* what;
        std::vector<cv::Point2d> offsets;
    } cases[] = {
        {"four matches", std::vector<cv::Point2d>(4, {150, 0})},
        {"no window holds two offsets", {{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}, {100, 0}}},
        {"four agree with the mean", {{100, 0}, {100, 0}, {100, 0}, {100, 0}, {130, 0}, {130, 0}}},
        {"heights differ by a twentieth", std::vector<cv::Point2d>(6, {150, 20.5})},
    };
    for (const auto& c : cases) {
        const auto s = syntheticMatches(column(static_cast<int>(c.offsets.size()), 150, 100, 8), c.offsets);
        cv::Mat M;
        EXPECT_FALSE(zvfusion::featureTransform(s.pair, 400, s.ka, s.da, s.kb, s.db, M)) << c.what;
    }
    // Six offsets that agree, so what is refused below is the lack of descriptors. Both forms of
    // lack are tried: a matrix without size or type, and one of 0 rows with the right width and
    // type.
    const auto s = syntheticMatches(column(6, 150, 100, 8), std::vector<cv::Point2d>(6, {150, 0}));
    cv::Mat M;
    EXPECT_FALSE(zvfusion::featureTransform(s.pair, 400, s.ka, cv::Mat(), s.kb, s.db, M)) << "no descriptors";
    EXPECT_FALSE(zvfusion::featureTransform(s.pair, 400, {}, cv::Mat(0, 64, CV_32F), s.kb, s.db, M));
}

// --- the joins on a drawn page ---

const cv::Mat& page()
{
    // Drawn on the first call and shared by the tests after that, so it must not be written to.
    // The 820 rows are used to the end by the shots that start at row 26 or 30, and a crop that
    // reaches beyond the page makes OpenCV throw.
    static const cv::Mat p = zvtest::drawTexturedPage(cv::Size(1800, 820), 21);
    return p;
}

cv::Mat shot(int x, int y, int w, int h)
{
    return zvtest::shotOf(page(), cv::Rect(x, y, w, h));
}

// The result's columns [from, to) against the page from (pageX, pageY): no
// doubled text means a near match within a shift of 3 pixels.
void expectPage(const cv::Mat& result, int pageX, int pageY, int from, int to, const std::string& what)
{
    // Leaves out 5 rows at the top and bottom, more than the 3 pixels of shift that are tried. The
    // same rectangle, moved by (pageX, pageY), must also fit in the page.
    const cv::Rect r(from, 5, to - from, result.rows - 10);
    const cv::Mat want = page()(r + cv::Point(pageX, pageY));
    cv::Point shift;
    const double d = zvtest::bestShiftDifference(result(r), want, 3, &shift);
    EXPECT_LT(d, 2.0) << what << ": columns " << from << ".." << to << ", best shift " << shift;
}

// Failed joins give back the first shot itself.
void expectFirst(const cv::Mat& result, const cv::Mat& first, const std::string& what)
{
    // Comparing the data pointers tells the shared buffer from an equal copy, which would not
    // pass. The tests of successful joins use the reverse: a different pointer shows that a join
    // took place.
    EXPECT_EQ(result.data, first.data) << what;
    EXPECT_EQ(result.size(), first.size()) << what;
}

// Crops of the page's rows 0..799: the first from column 0, the second from
// column `offset`; overlaps from a quarter to a half of the narrower shot.
struct Overlap {
    // The two shots share firstWidth - offset columns, and the joined page is offset + secondWidth
    // wide. For {700, 400, 1000} that is 300 shared columns and a width of 1400.
    int firstWidth, offset, secondWidth;
};
const Overlap kOverlaps[] = {{1000, 750, 1000}, {1000, 600, 1000}, {1000, 500, 1000}, {1200, 800, 800}, {700, 400, 1000}};

std::string describe(const Overlap& o)
{
    return std::to_string(o.firstWidth) + " + " + std::to_string(o.secondWidth) + " from " + std::to_string(o.offset);
}

TEST(ShotFusionFeatures, OverlappingShotsGiveThePage)
{
    for (const Overlap& o : kOverlaps) {
        const cv::Mat a = shot(0, 0, o.firstWidth, 800), b = shot(o.offset, 0, o.secondWidth, 800);
        const cv::Mat r = byFeatures(a, b);
        const std::string what = describe(o);
        // Without this check a failed join would go on to the size and page comparisons, whose
        // messages would hide the cause.
        ASSERT_NE(r.data, a.data) << what;
        ASSERT_EQ(r.type(), CV_8UC3);
        const int width = o.offset + o.secondWidth;
        // A few pixels are allowed because the placement is estimated from features; the template
        // join is held to exact sizes instead.
        EXPECT_NEAR(r.cols, width, 4) << what;
        EXPECT_NEAR(r.rows, 800, 4) << what;
        expectPage(r, 0, 0, 20, o.offset, what + ", first shot alone");
        expectPage(r, 0, 0, o.offset, o.firstWidth, what + ", overlap and seam band");
        // The right end follows the narrower of the actual and the expected width, so the strip
        // stays inside the result even if the join came out some pixels short.
        expectPage(r, 0, 0, o.firstWidth, std::min(r.cols, width) - 20, what + ", second shot alone");
    }
}

// Two exposures: the second shot 10 % darker, each with its own sensor noise.
cv::Mat exposure(const cv::Mat& shot, double gain, std::uint64_t seed)
{
    // Signed 16-bit values hold negative noise and sums above 255. Only the last conversion brings
    // them back to 8 bits, and it saturates instead of wrapping around.
    cv::Mat noise(shot.size(), CV_16SC3), out;
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
    shot.convertTo(out, CV_16SC3, gain);
    out += noise;
    out.convertTo(out, CV_8UC3);
    return out;
}

TEST(ShotFusion, TwoExposuresJoinWhereThePageSays)
{
    // Different seeds give the shots unrelated noise, so it cannot help to align them.
    const cv::Mat a = exposure(shot(0, 0, 1000, 800), 1.0, 1), b = exposure(shot(600, 0, 1000, 800), 0.9, 2);
    const struct {
        const char* what;
        cv::Mat joined;
        int rows;
    } cases[] = {{"features", byFeatures(a, b), 800}, {"template", byTemplate(a, b), 799}};
    for (const auto& c : cases) {
        // The size is exact here: 600 + 1000 columns. The template join gives one row less than
        // the shots have.
        ASSERT_EQ(c.joined.size(), cv::Size(1600, c.rows)) << c.what;
        // The overlap and the second shot sit where the page has them.
        const cv::Rect r(620, 5, 960, c.rows - 10);
        // Starts outside the searched range of 3 pixels, so a shift that was never written cannot
        // pass for (0, 0).
        cv::Point shift(9, 9);
        zvtest::bestShiftDifference(c.joined(r), page()(r), 3, &shift);
        EXPECT_EQ(shift, cv::Point(0, 0)) << c.what;
    }
}

TEST(ShotFusionFeatures, IdenticalShotsGiveTheShotBack)
{
    const cv::Mat a = shot(100, 10, 1000, 800);
    const cv::Mat r = byFeatures(a, a.clone());
    ASSERT_NE(r.data, a.data);
    ASSERT_EQ(r.size(), a.size());
    cv::Mat diff;
    cv::absdiff(r, a, diff);
    // The second shot starts at column 0, so the seam band covers columns 0 to 99. Blending equal
    // pixels may still lose one level to truncation.
    EXPECT_LE(cv::norm(diff.colRange(0, 100), cv::NORM_INF), 1.0);
    // Away from the seam band the second shot itself.
    EXPECT_EQ(cv::norm(diff.colRange(100, 1000), cv::NORM_INF), 0.0);
}

TEST(ShotFusionFeatures, GreyShotsGiveAGreyJoin)
{
    cv::Mat a, b;
    cv::cvtColor(shot(0, 0, 1000, 800), a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(shot(600, 0, 1000, 800), b, cv::COLOR_BGR2GRAY);
    const cv::Mat r = byFeatures(a, b);
    ASSERT_NE(r.data, a.data);
    EXPECT_EQ(r.type(), CV_8UC1);
    EXPECT_NEAR(r.cols, 1600, 4);
    EXPECT_NEAR(r.rows, 800, 4);
}

TEST(ShotFusionFeatures, DetectionMasksReachTheCallerOnlyInAMatrixOfTheirSize)
{
    const cv::Mat a = shot(0, 0, 1000, 800), b = shot(600, 0, 1000, 800);
    // The shots are 1000 x 800 and the detection masks are half that, so maskA has the fitting
    // size and maskB, with 300 rows, has not. A matrix passed by value shares the caller's buffer,
    // so what is written into maskA shows up here.
    cv::Mat maskA(400, 500, CV_8UC1, cv::Scalar(7)), maskB(300, 500, CV_8UC1, cv::Scalar(7));
    CimgColorEnhanceW::imgSpFusionXW(a, maskA, b, maskB);
    // Rows 400/20 = 20 up to 20 + 360.
    EXPECT_EQ(cv::countNonZero(maskA.rowRange(0, 20)), 0);
    EXPECT_EQ(cv::countNonZero(maskA.rowRange(20, 380) != 255), 0);
    EXPECT_EQ(cv::countNonZero(maskA.rowRange(380, 400)), 0);
    // The caller's maskB still holds its fill value of 7 throughout.
    EXPECT_EQ(cv::countNonZero(maskB != 7), 0);
}

TEST(ShotFusionFeatures, ShotsThatDoNotJoinGiveTheFirstShot)
{
    const cv::Mat a = shot(0, 0, 1000, 800), b = shot(600, 0, 1000, 800);
    cv::Mat greyB;
    cv::cvtColor(b, greyB, cv::COLOR_BGR2GRAY);
    const cv::Mat flat(800, 1000, CV_8UC3, cv::Scalar(225, 228, 230));
    const cv::Mat other = zvtest::drawTexturedPage(cv::Size(1000, 800), 99);
    cv::Mat deep;
    a.convertTo(deep, CV_16UC3);
    const struct {
        const char* what;
        cv::Mat first, second;
    } cases[] = {
        {"empty second shot", a, cv::Mat()},
        {"colour with grey", a, greyB},
        {"four channels", cv::Mat(800, 1000, CV_8UC4, cv::Scalar::all(9)), cv::Mat(800, 1000, CV_8UC4, cv::Scalar::all(9))},
        {"no texture", flat, flat.clone()},
        {"two different pages", a, other},
        {"page 15 rows lower in the second shot at half scale", shot(0, 30, 1000, 790), shot(600, 0, 1000, 790)},
        {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(1)), cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(1))},
        {"16-bit", deep, deep.clone()},
    };
    // The shots from rows 30 and 0 put the page 30 rows lower in the second, 15 at half scale,
    // against a limit of hb / 50, below 8 for a height of 395. The 16-bit and four-channel pairs
    // agree in type, so it is the type itself that is refused.
    for (const auto& c : cases)
        expectFirst(byFeatures(c.first, c.second), c.first, c.what);
    EXPECT_TRUE(byFeatures(cv::Mat(), b).empty());
}

TEST(ShotFusionFeatures, APageHigherInTheSecondShotStillJoins)
{
    // 26 rows: at half scale my = -13 = -(hb / 50 + 5).
    const cv::Mat a = shot(0, 0, 1000, 794), b = shot(600, 26, 1000, 794);
    const cv::Mat r = byFeatures(a, b);
    ASSERT_NE(r.data, a.data);
    EXPECT_NEAR(r.cols, 1600, 4);
    // The canvas takes in both shots: page rows 0 to 793 and 26 to 819 make 820 rows. The template
    // join instead keeps the rows the two have in common.
    EXPECT_NEAR(r.rows, 820, 4);
}

TEST(ShotFusionTemplate, IdenticalShotsGiveTheShotWithoutItsLastRow)
{
    const cv::Mat a = shot(100, 10, 1200, 800);
    const cv::Mat r = byTemplate(a, a.clone());
    ASSERT_EQ(r.size(), cv::Size(1200, 799));
    cv::Mat diff;
    cv::absdiff(r, a.rowRange(0, 799), diff);
    // As with the feature join, the band of 100 columns starts at the second shot's left edge,
    // here column 0, and may lose a level to truncation.
    EXPECT_LE(cv::norm(diff.colRange(0, 100), cv::NORM_INF), 1.0);
    EXPECT_EQ(cv::norm(diff.colRange(100, 1200), cv::NORM_INF), 0.0);
}

TEST(ShotFusionTemplate, OverlappingShotsGiveThePage)
{
    for (const Overlap& o : kOverlaps) {
        const cv::Mat a = shot(0, 0, o.firstWidth, 800), b = shot(o.offset, 0, o.secondWidth, 800);
        const cv::Mat r = byTemplate(a, b);
        const std::string what = describe(o);
        // No tolerance: the width has to be right to the pixel, and the height is one row less
        // than the shots' 800.
        ASSERT_EQ(r.size(), cv::Size(o.offset + o.secondWidth, 799)) << what;
        expectPage(r, 0, 0, 20, o.offset, what + ", first shot alone");
        expectPage(r, 0, 0, o.offset, o.firstWidth, what + ", overlap and seam band");
        expectPage(r, 0, 0, o.firstWidth, r.cols - 20, what + ", second shot alone");
    }
}

TEST(ShotFusionTemplate, AWiderFirstShotKeepsItsLeftPartAtItsRows)
{
    // The second shot 900 columns wide, 200 columns less than the first; it
    // starts 10 rows above the first shot (dy = -10) or 10 rows below (dy = 10).
    const struct {
        // In both cases the shots share page rows 10 to 799, so the result starts at page row 10.
        // Those are 790 rows; with the first shot lower the result has one less, with the second
        // lower it has all of them.
        int firstY, secondY, rows, pageY;
    } cases[] = {{10, 0, 789, 10}, {0, 10, 790, 10}};
    for (const auto& c : cases) {
        const cv::Mat a = shot(0, c.firstY, 1100, 800), b = shot(700, c.secondY, 900, 800);
        const cv::Mat r = byTemplate(a, b);
        ASSERT_EQ(r.size(), cv::Size(1600, c.rows)) << c.firstY;
        // The left remainder is copied as it stands.
        EXPECT_EQ(cv::norm(r.colRange(0, 200), page()(cv::Rect(0, c.pageY, 200, c.rows)), cv::NORM_INF), 0.0);
        cv::Mat diff;
        cv::absdiff(r, page()(cv::Rect(0, c.pageY, 1600, c.rows)), diff);
        // One level of difference is allowed for the truncation in the seam band; a placement
        // wrong by a pixel would show up far larger on the page's texture.
        EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0) << c.firstY;
    }
}

// Mean level of the result's column x above the page's.
double brighter(const cv::Mat& result, int x)
{
    // Compares with page rows from 0 on, so it fits results whose origin is the page's own origin
    // and not those that start at a lower row.
    const cv::Scalar got = cv::mean(result.col(x)), want = cv::mean(page()(cv::Rect(x, 0, 1, result.rows)));
    return (got[0] + got[1] + got[2] - want[0] - want[1] - want[2]) / 3;
}

TEST(ShotFusionTemplate, TheSeamBandIsAQuarterOfANarrowSecondShot)
{
    // The first shot 15 levels brighter: the band fades it out from the
    // second shot's left edge (page column `edge`).
    const struct {
        // The band is secondWidth / 4: 200 gives 50 and 400 gives 100.
        int firstWidth, edge, secondWidth, band;
    } cases[] = {{300, 200, 200, 50}, {600, 400, 400, 100}};
    for (const auto& c : cases) {
        // The addition saturates at 255, so the full 15 levels appear where the page is no
        // brighter than 240.
        const cv::Mat a = shot(0, 0, c.firstWidth, 400) + cv::Scalar::all(15);
        const cv::Mat b = shot(c.edge, 0, c.secondWidth, 400);
        const cv::Mat r = byTemplate(a, b);
        ASSERT_EQ(r.size(), cv::Size(c.edge + c.secondWidth, 399)) << c.band;
        EXPECT_NEAR(brighter(r, c.edge - 10), 15.0, 1.0) << c.band;
        // With 25 columns of the band passed, the first shot's share is 25 / 50 in the narrow
        // case, leaving 7.5 levels, and 75 / 100 in the wider one, leaving 11.25.
        EXPECT_NEAR(brighter(r, c.edge + 25), 15.0 * (c.band - 25) / c.band, 1.0) << c.band;
        EXPECT_NEAR(brighter(r, c.edge + c.band - 1), 15.0 / c.band, 1.0) << c.band;
        // Beyond the band the second shot stands alone and nothing of the added brightness may
        // remain.
        EXPECT_NEAR(brighter(r, c.edge + c.band + 2), 0.0, 0.5) << c.band;
    }
}

TEST(ShotFusionTemplate, ShotsThatDoNotJoinGiveTheFirstShot)
{
    cv::Mat noiseA(800, 1000, CV_8UC3), noiseB(800, 1000, CV_8UC3);
    cv::RNG rng(3);
    // Both pictures are drawn from one generator in turn, so they differ although the seed is
    // fixed.
    rng.fill(noiseA, cv::RNG::UNIFORM, 0, 256);
    rng.fill(noiseB, cv::RNG::UNIFORM, 0, 256);
    cv::Mat greyB;
    cv::cvtColor(shot(600, 0, 1000, 800), greyB, cv::COLOR_BGR2GRAY);
    const cv::Mat a = shot(0, 0, 1000, 800);
    const struct {
        const char* what;
        cv::Mat first, second;
    } cases[] = {
        {"empty second shot", a, cv::Mat()},
        {"10 columns against 120", shot(0, 0, 10, 300), shot(0, 0, 120, 300)},
        {"no correlation", noiseA, noiseB},
        {"colour with grey", a, greyB},
        {"second shot of 5 columns", a, shot(600, 0, 5, 800)},
        {"second shot of 11 columns", a, shot(600, 0, 11, 800)},
        {"one row", shot(0, 0, 1000, 1), shot(600, 0, 1000, 1)},
        {"second shot of one row", a, shot(600, 0, 1000, 1)},
    };
    // The sizes cover a second shot wider than the first, second shots of 5 and 11 columns, and a
    // single row in one or both shots. Each must end in the first shot's own buffer and not in an
    // OpenCV exception.
    for (const auto& c : cases)
        expectFirst(byTemplate(c.first, c.second), c.first, c.what);
    EXPECT_TRUE(byTemplate(cv::Mat(), a).empty());
}

}  // namespace
