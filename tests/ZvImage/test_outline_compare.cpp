// Frame comparison for automatic capture, on drawn desk scenes.
#include "Feature/Compare.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <thread>

namespace {

// Base scene for most comparisons. A test copies it, changes a field and draws again, so that
// field alone makes the two frames differ. The fractional centre keeps the page off whole pixel
// positions.
zvtest::SceneParams preview(std::uint64_t seed = 3)
{
    zvtest::SceneParams p;
    p.size = {640, 360};
    p.seed = seed;
    p.angleDeg = 12;
    p.pageShare = 0.7;
    p.centre = {300.3, 180.6};
    return p;
}

// Adds repeatable Gaussian noise to a three-channel 8-bit picture. The sum is formed in signed
// 16-bit because noise has negative values, which an 8-bit matrix would cut to 0; the last
// conversion saturates, so 250 + 9 ends as 255.
cv::Mat withNoise(const cv::Mat& img, double sigma, int seed)
{
    cv::Mat noise(img.size(), CV_16SC3), wide, out;
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    img.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(out, CV_8UC3);
    return out;
}

// Shorthand for Compare1 with a fixed integer, whose value has no bearing on the answer (see
// IntArgumentHasNoEffect). With no rectangles, a change anywhere in the picture counts.
bool same(const cv::Mat& a, const cv::Mat& b, std::vector<CvRect> rects = {})
{
    return CCompare::Compare1(a, b, 180, rects);
}

TEST(Cgrad, MarksStrongEdgesOnly)
{
    cv::Mat img(100, 100, CV_8UC1, cv::Scalar(40));
    // The square fills columns and rows 30 to 69, so column 30 is its first bright one. The step
    // of 180 grey levels is well over the floor of 50.
    img(cv::Rect(30, 30, 40, 40)).setTo(220);
    const cv::Mat before = img.clone();
    const cv::Mat e = Cgrad(img);
    ASSERT_EQ(e.size(), img.size());
    ASSERT_EQ(e.type(), CV_8UC1);
    EXPECT_EQ(e.at<uchar>(50, 30), 255);  // on the left edge
    EXPECT_EQ(e.at<uchar>(50, 50), 0);    // flat inside
    EXPECT_EQ(e.at<uchar>(5, 5), 0);      // flat outside
    // Counts pixels that are neither 0 nor 255: the result has to be a pure two-valued mask.
    EXPECT_EQ(cv::countNonZero((e != 0) & (e != 255)), 0);
    EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0);
    // A flat picture has no edge above the floor of 50.
    EXPECT_EQ(cv::countNonZero(Cgrad(cv::Mat(50, 50, CV_8UC1, cv::Scalar(99)))), 0);
}

TEST(Compare1, EmptyOrMismatchedFramesDiffer)
{
    const cv::Mat a = zvtest::drawScene(preview()).image;
    EXPECT_FALSE(same(a, cv::Mat()));
    EXPECT_FALSE(same(cv::Mat(), a));
    // A quarter of the same picture: equal pixel type, different size.
    EXPECT_FALSE(same(a, a(cv::Rect(0, 0, 320, 180)).clone()));
    cv::Mat grey;
    cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(same(a, grey));
    cv::Mat wide;
    a.convertTo(wide, CV_16UC3);
    // Even a frame compared with itself gives false here: 16-bit pixels are not accepted, so false
    // does not always mean that the scene changed.
    EXPECT_FALSE(same(wide, wide));
}

TEST(Compare1, SameSceneUnderNoiseAndSpecksIsSame)
{
    const cv::Mat a = zvtest::drawScene(preview()).image;
    const cv::Mat before = a.clone();
    EXPECT_TRUE(same(a, a.clone()));
    // Both argument orders are tried, since either the older or the newer frame may be the noisy
    // one.
    for (double sigma : {1.0, 2.0}) {
        const cv::Mat b = withNoise(a, sigma, 11);
        EXPECT_TRUE(same(b, a)) << sigma;
        EXPECT_TRUE(same(a, b)) << sigma;
    }
    cv::Mat specks = a.clone();
    cv::RNG rng(5);
    // Radius 0 draws single pixels. The upper bounds of uniform are exclusive, so the centres stay
    // at least 10 pixels inside the frame.
    for (int i = 0; i < 12; ++i)
        cv::circle(specks, cv::Point(rng.uniform(10, 630), rng.uniform(10, 350)), 0, cv::Scalar(255, 255, 255), -1);
    EXPECT_TRUE(same(specks, a));
    EXPECT_EQ(cv::norm(a, before, cv::NORM_INF), 0);
    // Grey frames work as well.
    cv::Mat g1, g2;
    cv::cvtColor(a, g1, cv::COLOR_BGR2GRAY);
    cv::cvtColor(withNoise(a, 2, 12), g2, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(same(g1, g2));
}

// A named variation of the base scene; the name only labels failure messages.
struct ChangeCase {
    const char* name;
    zvtest::SceneParams second;
};

TEST(Compare1, ChangesAreDetectedInBothOrders)
{
    const zvtest::SceneParams base = preview();
    std::vector<ChangeCase> cases;
    for (double dx : {3.0, 6.0, 20.0}) {
        zvtest::SceneParams p = base;
        p.centre.x += dx;
        cases.push_back({"moved", p});
    }
    {
        zvtest::SceneParams p = base;
        p.centre.y += 3;
        cases.push_back({"moved down 3", p});
    }
    {
        zvtest::SceneParams p = base;
        p.hand.present = true;
        p.hand.edge = 1;
        p.hand.reach = 0.25;
        cases.push_back({"hand", p});
    }
    {
        zvtest::SceneParams p = base;
        p.seed = 99;  // another page (other text), same place
        cases.push_back({"swapped page", p});
    }
    {
        zvtest::SceneParams p = base;
        // Two degrees more than the base. The page is 0.7 * 360 = 252 pixels long, so the middle
        // of a short side, 126 pixels from the centre, moves by about 4.4 pixels.
        p.angleDeg = 14;
        cases.push_back({"turned", p});
    }
    const cv::Mat a = zvtest::drawScene(base).image;
    for (const ChangeCase& c : cases) {
        const cv::Mat b = zvtest::drawScene(c.second).image;
        EXPECT_FALSE(same(a, b)) << c.name;
        EXPECT_FALSE(same(b, a)) << c.name;
    }
}

TEST(Compare1, IntArgumentHasNoEffect)
{
    const cv::Mat a = zvtest::drawScene(preview()).image;
    zvtest::SceneParams p = preview();
    p.centre.x += 5;
    const cv::Mat b = zvtest::drawScene(p).image;
    // Zero, negative and huge values would upset a threshold or a divisor; neither the equal nor
    // the changed pair may react to them.
    for (int v : {0, 180, -7, 100000}) {
        EXPECT_TRUE(CCompare::Compare1(a, a, v, {}));
        EXPECT_FALSE(CCompare::Compare1(a, b, v, {}));
    }
}

TEST(Compare1, HalfThePictureChangedIsAChange)
{
    // Edge masks that differ on at least half of the working image.
    cv::Mat a(360, 640, CV_8UC1), b(360, 640, CV_8UC1, cv::Scalar(128));
    cv::RNG rng(1);
    // The upper bound is exclusive, so all values from 0 to 255 occur. Random pixels give edges
    // all over the frame, while the flat grey one has none.
    rng.fill(a, cv::RNG::UNIFORM, 0, 256);
    EXPECT_FALSE(same(a, b));
    EXPECT_FALSE(same(b, a));
}

TEST(Compare1, RectanglesLimitWhereChangeCounts)
{
    // 1200 x 600 frames: working scale 1, so rectangles are frame pixels.
    cv::Mat a(600, 1200, CV_8UC3, cv::Scalar(40, 50, 60));
    // This page is the same in both frames; the second block, at x 800 to 999 and y 300 to 449, is
    // the only difference.
    cv::rectangle(a, cv::Rect(100, 100, 300, 200), cv::Scalar(230, 230, 230), -1);
    cv::Mat b = a.clone();
    cv::rectangle(b, cv::Rect(800, 300, 200, 150), cv::Scalar(230, 230, 230), -1);  // the change
    EXPECT_FALSE(same(a, b));
    EXPECT_TRUE(same(a, b, {cvRect(50, 50, 400, 300)}));            // wholly outside the change
    EXPECT_FALSE(same(a, b, {cvRect(50, 50, 400, 300), cvRect(750, 250, 300, 250)}));
    // Rectangles reaching outside the working image are clipped, never read out of range.
    EXPECT_FALSE(same(a, b, {cvRect(700, 200, 5000, 5000)}));
    // One rectangle ends at -100 and the other starts beyond the frame, so clipping leaves nothing
    // of either. That is not the same as an empty list: no pixel counts, and the frames pass as
    // same.
    EXPECT_TRUE(same(a, b, {cvRect(-500, -500, 400, 400), cvRect(3000, 3000, 10, 10)}));
    EXPECT_TRUE(same(a, b, {cvRect(10, 10, -5, 20)}));
}

TEST(Compare1, WorkingScaleForSmallAndLargeFrames)
{
    // A 300-pixel pair is compared at twice its size, a 3000-pixel pair reduced.
    for (cv::Size size : {cv::Size(400, 300), cv::Size(3200, 3000)}) {
        const bool large = size.height > 600;
        zvtest::SceneParams p = preview();
        p.size = size;
        p.centre = {size.width * 0.47, size.height * 0.5};
        p.noiseSigma = large ? 0 : 1.5;  // keeps the big still quick to draw
        const cv::Mat a = zvtest::drawScene(p).image;
        EXPECT_TRUE(same(a, large ? a.clone() : withNoise(a, 2, 4))) << size;
        // The shift grows with the frame so that it stays visible at working scale: 3.5 pixels at
        // height 300 are 7 working pixels, and 17 pixels at height 3000 are 3.4.
        p.centre.x += 3 * size.height / 600.0 + 2;
        EXPECT_FALSE(same(a, zvtest::drawScene(p).image)) << size;
    }
}

TEST(Compare1, IdenticalResultsFromEightThreads)
{
    const cv::Mat a = zvtest::drawScene(preview()).image;
    zvtest::SceneParams p = preview();
    p.centre.x += 4;
    const cv::Mat b = zvtest::drawScene(p).image;
    const cv::Mat n = withNoise(a, 2, 8);
    // Each thread writes only its own row, so no lock is needed; the rows are read after all
    // threads have joined.
    bool results[8][3];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            results[t][0] = same(a, b);
            results[t][1] = same(a, n);
            results[t][2] = same(n, b);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_FALSE(results[t][0]);
        EXPECT_TRUE(results[t][1]);
        EXPECT_FALSE(results[t][2]);
    }
}

}  // namespace
