// Artistic effects 3-9 on small drawn pictures.
#include "Effects/FilterEffect.h"
#include "ZvServices.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

using E = CFilterEffect;

// The default size is 40 wide and 30 high, which puts the centre at row 15, column 20.
cv::Mat flat(int v, cv::Size s = {40, 30}) { return cv::Mat(s, CV_8UC3, cv::Scalar::all(v)); }

// The tests below depend on these coordinates: the rectangle covers columns 10 to 39 and rows 10
// to 29, and the circle of radius 12 is centred at column 60, row 40.
cv::Mat drawn()
{
    cv::Mat m(60, 80, CV_8UC3, cv::Scalar(200, 180, 160));
    cv::rectangle(m, cv::Rect(10, 10, 30, 20), cv::Scalar(20, 60, 200), cv::FILLED);
    cv::circle(m, {60, 40}, 12, cv::Scalar(10, 200, 30), cv::FILLED);
    return m;
}

TEST(Artistic, SepiaOfWhiteAndBlack)
{
    // Blue stops at 239, about 0.937 of 255, while green and red reach full value, so white takes
    // a yellowish tint.
    EXPECT_EQ(E::nostalgic(flat(255)).at<cv::Vec3b>(5, 5), cv::Vec3b(239, 255, 255));
    EXPECT_EQ(E::nostalgic(flat(0)).at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
}

TEST(Artistic, SketchFlatValues)
{
    // Grey 0 and grey 1 are both listed because the result jumps from 0 to 72 between them.
    struct Case {
        int grey, expected;
    } cases[] = {{0, 0}, {1, 72}, {128, 250}, {255, 252}};
    for (const Case& c : cases) {
        const cv::Mat out = E::sketchEffect(flat(c.grey));
        EXPECT_EQ(out.at<cv::Vec3b>(15, 20), cv::Vec3b::all(c.expected)) << c.grey;
    }
}

TEST(Artistic, HeatMapWithBlueWeight0144)
{
    // The luma weights sum to 1.03: grey 64 gives 3 x 64 x 1.03 = 197.8 in blue.
    struct Case {
        // Grey 128 gives 3 x 128 x 1.03 = 395.5: blue is held at 255, and the 140.5 above that
        // appears as 141 in green.
        int grey;
        cv::Vec3b expected;
    } cases[] = {{0, {0, 0, 0}}, {64, {198, 0, 0}}, {128, {255, 141, 0}}, {255, {255, 255, 255}}};
    for (const Case& c : cases) {
        EXPECT_EQ(E::shade2Effect(flat(c.grey)).at<cv::Vec3b>(3, 3), c.expected) << c.grey;
        // The effect entry (number 7) gives the same picture.
        EXPECT_EQ(zvsvc::filterEffect(flat(c.grey), 7).at<cv::Vec3b>(3, 3), c.expected) << c.grey;
    }
    // Blue alone counts 0.144: pure blue 255 gives y 0.144, B 3 x 0.144 x 255 = 110.2.
    EXPECT_EQ(E::shade2Effect(cv::Mat(4, 4, CV_8UC3, cv::Scalar(255, 0, 0))).at<cv::Vec3b>(1, 1),
              cv::Vec3b(110, 0, 0));
}

TEST(Artistic, GlowingEdgesOnlyAtEdges)
{
    // At row 20, column 10 the background meets the rectangle, with steps of 180, 120 and 40 in B,
    // G and R. Halved and times 5 they give 450, 300 and 100, and the first two are clamped to
    // 255.
    const cv::Mat out = E::glowingEdgeEffect(drawn());
    EXPECT_EQ(out.at<cv::Vec3b>(2, 70), cv::Vec3b(0, 0, 0));   // flat area
    // Left side of the rectangle: half the step times the kernel's weight 5.
    EXPECT_EQ(out.at<cv::Vec3b>(20, 10), cv::Vec3b(255, 255, 100));
}

TEST(Artistic, MosaicBlocksAndReproducible)
{
    // A width of 19 leaves the picture unchanged, while the 20 x 20 picture below gets a single 18
    // x 18 block.
    cv::Mat small = drawn()(cv::Rect(0, 0, 19, 40)).clone();
    EXPECT_EQ(cv::norm(E::mosaicEffect(small), small, cv::NORM_INF), 0.0) << "no block fits";
    cv::Mat m(20, 20, CV_8UC3);
    cv::randu(m, 0, 255);
    // The effect draws from std::rand, so the same seed before both runs is what makes them
    // comparable. cv::randu has its own generator and is not affected.
    std::srand(4);
    const cv::Mat out = E::mosaicEffect(m);
    const cv::Vec3b v = out.at<cv::Vec3b>(0, 0);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(out.at<cv::Vec3b>(y, x), v);
    // The last row and column lie outside the block and keep their pixels.
    EXPECT_EQ(out.at<cv::Vec3b>(19, 19), m.at<cv::Vec3b>(19, 19));
    std::srand(4);
    EXPECT_EQ(cv::norm(E::mosaicEffect(m), out, cv::NORM_INF), 0.0);
}

TEST(Artistic, FragmentOfFlatIsFlat)
{
    const cv::Mat f = flat(77);
    EXPECT_EQ(cv::norm(E::fragmentEffect(f), f, cv::NORM_INF), 0.0);
    const cv::Mat tiny = flat(9, {5, 5});
    EXPECT_EQ(E::fragmentEffect(tiny).size(), tiny.size());
}

TEST(Artistic, PainterlyReproducibleAndKeepsLastRows)
{
    cv::Mat m(30, 40, CV_8UC3);
    cv::randu(m, 0, 255);
    // painterly changes its argument in place, so each run needs its own copy and m stays as the
    // reference.
    cv::Mat a = m.clone(), b = m.clone();
    std::srand(9);
    E::painterly(a);
    std::srand(9);
    E::painterly(b);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    // The end of a range is exclusive: these are rows 28 and 29 of 30, and below them columns 38
    // and 39 of 40.
    EXPECT_EQ(cv::norm(a.rowRange(28, 30), m.rowRange(28, 30), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(a.colRange(38, 40), m.colRange(38, 40), cv::NORM_INF), 0.0);
    // Without this check an effect that did nothing would pass all the comparisons above.
    EXPECT_GT(cv::norm(a, m, cv::NORM_INF), 0.0);

    const cv::Mat odd = drawn()(cv::Rect(0, 0, 33, 21)).clone();
    const cv::Mat before = odd.clone();
    const cv::Mat p = E::painterly2(odd);
    EXPECT_EQ(p.size(), odd.size());
    EXPECT_EQ(cv::norm(odd, before, cv::NORM_INF), 0.0) << "input untouched";
}

TEST(Artistic, ServiceLeavesInputAndConvertsGrey)
{
    const cv::Mat in = drawn();
    const cv::Mat before = in.clone();
    for (int effect = 3; effect <= 9; ++effect) {
        std::srand(1);
        const cv::Mat out = zvsvc::filterEffect(in, effect);
        EXPECT_EQ(out.size(), in.size()) << effect;
        EXPECT_EQ(out.type(), CV_8UC3) << effect;
        EXPECT_EQ(cv::norm(in, before, cv::NORM_INF), 0.0) << effect;
    }
    // A white grey picture must give the same sepia value as white BGR in the first test, so the
    // conversion comes before the effect.
    cv::Mat grey(30, 40, CV_8UC1, cv::Scalar(255));
    const cv::Mat sepia = zvsvc::filterEffect(grey, 4);
    ASSERT_EQ(sepia.type(), CV_8UC3);
    EXPECT_EQ(sepia.at<cv::Vec3b>(1, 1), cv::Vec3b(239, 255, 255));
    EXPECT_TRUE(zvsvc::filterEffect(cv::Mat(), 4).empty());
    // Number 2 lies just below the range tested above and gives an empty result, as an empty input
    // does.
    EXPECT_TRUE(zvsvc::filterEffect(in, 2).empty());
}

TEST(Artistic, UncalledToneEffects)
{
    const cv::Mat d = drawn();
    EXPECT_EQ(cv::norm(E::sketchEffect2(d), E::sketchEffect(d), cv::NORM_INF), 0.0);

    // Relief: 3 x up-right minus 3 x down-left, plus 128.
    EXPECT_EQ(E::reliefEffect(flat(90)).at<cv::Vec3b>(10, 10), cv::Vec3b::all(128));
    cv::Mat ramp(20, 40, CV_8UC3);
    for (int x = 0; x < 40; ++x)
        ramp.col(x).setTo(cv::Scalar::all(2 * x));
    // Neighbouring columns differ by 2, so up-right and down-left differ by 4, and 3 x 4 = 12 is
    // added to 128.
    EXPECT_EQ(E::reliefEffect(ramp).at<cv::Vec3b>(10, 20), cv::Vec3b::all(128 + 12));

    // Horizontal vignette: 0 at the left edge, full in the middle.
    const cv::Mat shade = E::shadeEffect(flat(255, {100, 10}));
    // With 100 columns the middle is column 50. Column 25 is halfway there: 255 x 25 / 50 = 127.5,
    // rounded to 128.
    EXPECT_EQ(shade.at<cv::Vec3b>(5, 0), cv::Vec3b::all(0));
    EXPECT_EQ(shade.at<cv::Vec3b>(5, 50), cv::Vec3b::all(255));
    EXPECT_EQ(shade.at<cv::Vec3b>(5, 25), cv::Vec3b::all(128));

    // Levels up to 100 here are kept and those from 128 are inverted: 255 - 128 = 127 and 255 -
    // 200 = 55.
    struct Solar {
        int in, out;
    } solar[] = {{0, 0}, {100, 100}, {128, 127}, {200, 55}, {255, 0}};
    for (const Solar& c : solar)
        EXPECT_EQ(E::overExposureEffect(flat(c.in)).at<cv::Vec3b>(3, 3), cv::Vec3b::all(c.out)) << c.in;

    // The result is empty even for a picture the other effects accept.
    EXPECT_TRUE(E::spinBlurEffect(d).empty());
}

TEST(Artistic, BlackAndWhiteByHue)
{
    struct Case {
        cv::Scalar bgr;
        int grey;
    } cases[] = {
        {{0, 0, 255}, 102},    // red: 255 x 0.4
        {{0, 255, 255}, 153},  // yellow: 255 x 0.6
        {{255, 0, 0}, 51},     // blue: 255 x 0.2
        {{255, 255, 255}, 255},
        {{0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const cv::Mat out = E::blackSideEffect(cv::Mat(8, 8, CV_8UC3, c.bgr));
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(out.at<uchar>(4, 4), c.grey) << c.bgr;
    }
}

TEST(Artistic, GeometricWarps)
{
    using Warp = cv::Mat (*)(cv::Mat);
    const Warp warps[] = {E::waterEffect, E::waveEffect, E::ellipsoidEffect, E::ellipsoid2Effect, E::vertexEffect};
    const cv::Mat d = drawn();
    for (Warp w : warps) {
        // A flat picture stays flat (the truncation may take 1 off); a drawn
        // one moves; the input is kept.
        EXPECT_LE(cv::norm(w(flat(77)), flat(77), cv::NORM_INF), 1.0);
        // The warps take cv::Mat by value, which copies the header but shares the pixels. Writing
        // to the argument would change d, so a deep copy is needed to notice it.
        const cv::Mat before = d.clone();
        const cv::Mat out = w(d);
        ASSERT_EQ(out.size(), d.size());
        ASSERT_EQ(out.type(), CV_8UC3);
        EXPECT_GT(cv::norm(out, d, cv::NORM_L1), 0.0);
        EXPECT_EQ(cv::norm(d, before, cv::NORM_INF), 0.0);
        // Outside the contract: nothing.
        EXPECT_TRUE(w(cv::Mat(10, 10, CV_8UC1, cv::Scalar(5))).empty());
        EXPECT_TRUE(w(cv::Mat()).empty());
    }
    // The swirl and the ripple keep the centre pixel.
    EXPECT_EQ(E::vertexEffect(d).at<cv::Vec3b>(30, 40), d.at<cv::Vec3b>(30, 40));
    EXPECT_EQ(E::waterEffect(d).at<cv::Vec3b>(30, 40), d.at<cv::Vec3b>(30, 40));
    // The wave moves a pixel by 30 * cos(0) rows at the centre column.
    cv::Mat rows(100, 60, CV_8UC3);
    // Each row has its own grey, so a pixel's value tells which row it came from. Row 50 of the
    // result must read row 20, which is 2 x 20 = 40.
    for (int y = 0; y < 100; ++y)
        rows.row(y).setTo(cv::Scalar::all(2 * y));
    EXPECT_EQ(E::waveEffect(rows).at<cv::Vec3b>(50, 30), rows.at<cv::Vec3b>(20, 30));
}

}  // namespace
