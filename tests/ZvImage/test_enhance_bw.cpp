// Black-and-white document enhancement, its text mask and the paper-white
// estimate.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Enhancement/EnhanceTables.h"
#include "Enhancement/newColorEnhance.h"
#include "enhance_scenes.h"

namespace {

TEST(EnhanceTables, DoubleStretchAndSCurve)
{
    // Levels up to 108 become 0 and levels from 148 become 255, so only 109 to 147 keep any grey.
    // Between them the output climbs from 2 to 247, about 6.4 per input level.
    const auto t = zv::enh::doubleStretchTable();
    const std::pair<int, int> twice[] = {{100, 0}, {108, 0}, {109, 2}, {120, 73}, {128, 124},
                                         {140, 204}, {147, 247}, {148, 255}, {150, 255}, {0, 0}, {255, 255}};
    for (auto [v, want] : twice) EXPECT_EQ(t[v], want) << "level " << v;

    // The curve is flat in the darks and steep in the middle: 81 to 100 gains 3 levels, 150 to 165
    // gains 54. It jumps at both ends, from 0 to 2 after level 80 and from 253 to 255 at level
    // 245.
    const auto c = zv::enh::sCurveTable();
    const std::pair<int, int> curve[] = {{80, 0},    {81, 2},    {100, 5},   {120, 16},  {150, 74},
                                         {165, 128}, {180, 181}, {200, 227}, {244, 253}, {245, 255}};
    for (auto [v, want] : curve) EXPECT_EQ(c[v], want) << "level " << v;
}

TEST(EnhanceTables, PaperTone)
{
    // A result below 128 is raised to 128, as the paper level of 100 shows. The first argument
    // lifts the tone only when it is above 20.
    EXPECT_FLOAT_EQ(zv::enh::paperTone(0, 100), 128.0f);
    EXPECT_FLOAT_EQ(zv::enh::paperTone(0, 200), 200.0f);
    EXPECT_FLOAT_EQ(zv::enh::paperTone(51, 200), 220.0f);
    EXPECT_FLOAT_EQ(zv::enh::paperTone(20, 200), 200.0f);  // exactly 20 leaves it
}

// A cand block of rows x cols with the first `edges` pixels (row-major) on
// the edge mask; returns whether the component survives.
bool survives(int rows, int cols, int edges)
{
    // Leaves a border of two pixels around the block, so the component never touches the picture
    // edge. out starts at zero and thus holds only what the call adds.
    cv::Mat cand = cv::Mat::zeros(rows + 4, cols + 4, CV_8UC1);
    cv::Mat edge = cand.clone(), out = cand.clone();
    cand(cv::Rect(2, 2, cols, rows)).setTo(255);
    // k / cols is the row and k % cols the column. With 5 columns, k = 6 lands at row 1, column 1
    // of the block. edges must not exceed rows * cols.
    for (int k = 0; k < edges; ++k) edge.at<uchar>(2 + k / cols, 2 + k % cols) = 255;
    zv::enh::growTextComponents(cand, edge, out);
    // Demands the exact block size, so a component that is only partly copied counts as lost.
    return cv::countNonZero(out) == rows * cols;
}

TEST(TextMask, ComponentRules)
{
    // One edge pixel serves as the seed and is not counted, so 50 edges leave 49. A block of 20 x
    // 49 has 980 pixels, and 980 / 49 = 20 still passes, while 1001 / 49 = 20.4 does not. With 51
    // edges the count is 50 and the ratio no longer matters, though 3600 / 50 = 72.
    struct Case { int rows, cols, edges; bool kept; };
    const Case cases[] = {
        {3, 3, 2, false},    // 9 pixels
        {2, 5, 2, true},     // 10 pixels, one edge besides the seed
        {2, 5, 1, false},    // 10 pixels, only the seed
        {20, 49, 50, true},  // 980 / 49 = 20 exactly
        {13, 77, 50, false}, // 1001 / 49 > 20
        {60, 60, 51, true},  // 50 further edges: kept whatever the size
    };
    for (const Case& c : cases)
        EXPECT_EQ(survives(c.rows, c.cols, c.edges), c.kept) << c.rows << "x" << c.cols << " edges " << c.edges;
}

TEST(TextMask, UniformPagesAndSizes)
{
    struct Case { cv::Size size; int level; int surface; };
    // Sizes are width by height. The heights 1500 and 1501 lie on either side of the limit above
    // which the mask is worked out on a smaller copy, and both must come back at full size.
    const Case cases[] = {{{2000, 1500}, 200, 180}, {{2000, 1501}, 200, 180}, {{300, 200}, 60, 80},
                          {{7, 5}, 200, 80}, {{1, 1}, 200, 80}};
    for (const Case& c : cases) {
        cv::Mat page(c.size, CV_8UC1, cv::Scalar(c.level)), surface;
        const cv::Mat mask = CnewColorEnhance::im2bw(page, surface);
        ASSERT_EQ(mask.size(), c.size);
        ASSERT_EQ(surface.size(), c.size);
        // A uniform page has no strokes, so the mask must be empty, even for a single pixel.
        EXPECT_EQ(cv::countNonZero(mask), 0);
        double lo, hi;
        // Equal minimum and maximum show that the surface is flat, with no drift towards the
        // borders.
        cv::minMaxLoc(surface, &lo, &hi);
        EXPECT_EQ(lo, c.surface) << c.size;
        EXPECT_EQ(hi, c.surface) << c.size;
    }
}

TEST(TextMask, FindsStrokesNotPaper)
{
    zvtest::DocPage p;
    // The light falls off to the right, so one fixed threshold for the whole page is put under
    // strain.
    p.lightRight = 0.7;
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    cv::Mat surface;
    const cv::Mat mask = CnewColorEnhance::im2bw(s.image, surface);
    ASSERT_EQ(mask.type(), CV_8UC1);
    const int strokes = cv::countNonZero(s.textMask);
    const int hit = cv::countNonZero(mask & s.textMask);
    // Two limits work against each other: at least nine tenths of the ink must be found, yet under
    // one hundredth of the paper may be marked. A mask that is all set or all clear fails one of
    // them.
    EXPECT_GT(hit, 0.9 * strokes);
    EXPECT_LT(cv::countNonZero(mask & s.paperMask), 0.01 * cv::countNonZero(s.paperMask));
}

TEST(BlackWhite, UnevenLightGivesTwoLevelPage)
{
    zvtest::DocPage p;
    p.size = {1000, 700};
    p.lightRight = 0.65;
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    // A deep copy is needed, since a plain Mat assignment would share the pixels and hide any
    // change to the input.
    const cv::Mat before = s.image.clone();
    const cv::Mat out = CnewColorEnhance::black_whiteEnhance(s.image, true);
    ASSERT_EQ(out.type(), CV_8UC1);
    ASSERT_EQ(out.size(), s.image.size());
    EXPECT_EQ(cv::norm(before, s.image, cv::NORM_INF), 0.0);  // BGR input untouched

    // The outer quarters are checked separately, because an average over the full width could hide
    // a grey cast on the darker side.
    const cv::Rect left(0, 0, out.cols / 4, out.rows), right(out.cols * 3 / 4, 0, out.cols / 4, out.rows);
    EXPECT_GE(cv::mean(out(left), s.paperMask(left))[0], 250.0);
    EXPECT_GE(cv::mean(out(right), s.paperMask(right))[0], 250.0);
    cv::Mat core;
    // Erosion strips the stroke borders, so the mean measures solid ink and not the transition to
    // paper.
    cv::erode(s.textMask, core, cv::Mat());
    EXPECT_LE(cv::mean(out, core)[0], 60.0);
    EXPECT_GE(zvtest::twoLevelShare(out, 40, 215), 0.95);
}

TEST(BlackWhite, GreyInputWorkedInItsOwnPixels)
{
    const zvtest::DocScene s = zvtest::drawDocPage({});
    cv::Mat grey;
    cv::cvtColor(s.image, grey, cv::COLOR_BGR2GRAY);
    for (bool flag : {true, false}) {
        // A grey page is overwritten by the call, so each round needs a new clone. The untouched
        // grey is also the source of the colour version below.
        cv::Mat g = grey.clone();
        const cv::Mat out = CnewColorEnhance::black_whiteEnhance(g, flag);
        // The same address shows that the result is the input's own memory. Callers that still
        // need the original must clone it first.
        EXPECT_EQ(out.data, g.data);
        // A grey page is never sharpened: three equal channels give the
        // same page only when the colour input is not sharpened either.
        cv::Mat bgr;
        cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
        const cv::Mat fromColour = CnewColorEnhance::black_whiteEnhance(bgr, flag);
        if (flag)
            EXPECT_EQ(cv::norm(out, fromColour, cv::NORM_INF), 0.0);
        else
            EXPECT_GT(cv::norm(out, fromColour, cv::NORM_L1), 0.0);
    }
}

TEST(BlackWhite, PageWithoutTextIsWhiteAndBadInputEmpty)
{
    cv::Mat blank(300, 400, CV_8UC3, cv::Scalar(190, 195, 200));
    const cv::Mat out = CnewColorEnhance::black_whiteEnhance(blank, false);
    // Without any text the page is forced to pure white, not merely brightened from its tint of
    // 190 to 200.
    EXPECT_EQ(cv::countNonZero(out != 255), 0);
    EXPECT_TRUE(CnewColorEnhance::black_whiteEnhance(cv::Mat(), true).empty());
    // Only 8-bit pictures with one or three channels are accepted. Four channels or 16 bits give
    // an empty Mat, not an exception.
    EXPECT_TRUE(CnewColorEnhance::black_whiteEnhance(cv::Mat(10, 10, CV_8UC4), true).empty());
    EXPECT_TRUE(CnewColorEnhance::black_whiteEnhance(cv::Mat(10, 10, CV_16UC1), true).empty());
}

// --- paper-white estimate ---

TEST(PaperWhite, MeanOfNearGreyPixels)
{
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(40, 90, 150));  // dark, not counted
    // Fills 30 of 100 rows, so 3000 of 10000 pixels are light, well over the minimum share tested
    // below. The dark rest would pull the mean down if it were counted.
    img(cv::Rect(0, 0, 100, 30)).setTo(cv::Scalar(230, 235, 240));
    const std::vector<float> w = CnewColorEnhance::findThreshold(img, 200, 0);
    ASSERT_EQ(w.size(), 3u);
    // The three means come back in the channel order of the picture: blue, green, red.
    EXPECT_EQ(w[0], 230.0f);
    EXPECT_EQ(w[1], 235.0f);
    EXPECT_EQ(w[2], 240.0f);
}

TEST(PaperWhite, CountLimitsAndSkippedPixels)
{
    // Makes a picture of one row in which the first pixels have the tested colour and the rest are
    // dark. The result size is 3 when a paper white was found and 0 when not.
    auto count = [](int total, int grey, cv::Scalar colour, int lo) {
        cv::Mat img(1, total, CV_8UC3, cv::Scalar(10, 10, 10));
        img(cv::Rect(0, 0, grey, 1)).setTo(colour);
        return CnewColorEnhance::findThreshold(img, lo, 0).size();
    };
    // The limit has to be exceeded, not just reached: 500 of 10000 fails and 501 passes. For 40000
    // pixels 5 % is 2000, so that pair tests the same boundary on a larger picture.
    EXPECT_EQ(count(10000, 500, {220, 220, 220}, 200), 0u);   // exactly 5 %
    EXPECT_EQ(count(10000, 501, {220, 220, 220}, 200), 3u);
    EXPECT_EQ(count(40000, 2000, {220, 220, 220}, 200), 0u);  // exactly 2000
    EXPECT_EQ(count(40000, 2001, {220, 220, 220}, 200), 3u);
    EXPECT_EQ(count(10000, 10000, {255, 255, 255}, 200), 0u); // clipped white never counts
    EXPECT_EQ(count(10000, 9000, {250, 200, 200}, 200), 0u);  // blue 25 % off
    EXPECT_EQ(count(10000, 9000, {220, 200, 200}, 200), 3u);  // 10 % off
    // The level drops to 150 here so that green at 170 still counts as light. Green and red are 75
    // apart, yet the pixel is accepted because each is compared with blue alone.
    EXPECT_EQ(count(10000, 9000, {200, 170, 245}, 150), 3u);  // green and red not compared
    EXPECT_EQ(count(10000, 9000, {220, 220, 220}, 300), 0u);  // level clamped to 255
    EXPECT_EQ(count(10000, 9000, {220, 220, 220}, -20), 3u);  // clamped to 0
    // A picture that is not in colour gives an empty result, just as an empty one does.
    EXPECT_TRUE(CnewColorEnhance::findThreshold(cv::Mat(50, 50, CV_8UC1, cv::Scalar(230)), 200, 0).empty());
    EXPECT_TRUE(CnewColorEnhance::findThreshold(cv::Mat(), 200, 0).empty());
}

TEST(PaperWhite, HighestFrequentLevel)
{
    cv::Mat img(1, 2300, CV_8UC3, cv::Scalar(210, 210, 210));
    // Only 300 of 2300 pixels are lighter, but with the last argument 1 the lightest level that is
    // frequent enough wins, not the most common one. The 2000 pixels at 210 are ignored.
    img(cv::Rect(2000, 0, 300, 1)).setTo(cv::Scalar(250, 240, 245));
    const std::vector<float> w = CnewColorEnhance::findThreshold(img, 200, 1);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], 250.0f);
    EXPECT_EQ(w[1], 240.0f);
    EXPECT_EQ(w[2], 245.0f);
    EXPECT_TRUE(CnewColorEnhance::findThreshold(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), 200, 1).empty());
}

}  // namespace
