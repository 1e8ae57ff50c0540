// The page outline detector on drawn document-camera scenes.
#include "Feature/DetectRectByContours_new.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <thread>

namespace {

using D = CDetectRectByContours_new;

// Result of one detector call. The status starts at 0, so a test that expects 0 also accepts a
// call that never wrote it.
struct Detection {
    bool found = false;
    float status = 0;
    cv::Point corners[4];
};

// Runs the detector with every corner preset to (-7, -7), a point outside any picture, so a test
// can tell whether a failed call left the corners alone. The default region is empty and means the
// whole picture.
Detection detect(const cv::Mat& img, cv::Rect roi = {}, bool largest = false)
{
    Detection d;
    for (cv::Point& p : d.corners)
        p = {-7, -7};
    d.found = D::DetectRect(img, d.status, d.corners, roi, largest);
    return d;
}

// Corner tolerance in working pixels. The page mask includes the gradient
// ring around the page, and the 2 x 2 opening of that ring shifts it one pixel
// right and down, so boxes come out up to about 2.5 pixels larger per side
// on a dark desk; at a corner of a turned page that adds up to 4-5 pixels.
constexpr double kTolerance = 5.0;

// Factor from picture pixels to working pixels, used to measure corner errors in the unit of
// kTolerance. Frames are only ever reduced: a shorter side of 1944 gives 0.309, one of 270 stays
// at 1.
float workingScale(cv::Size s)
{
    const int m = std::min(s.width, s.height);
    return m > 600 ? 600.0f / m : 1.0f;
}

TEST(Resize, ShorterSideBecomesAtMost600)
{
    // Sizes are width first, then height. For 601 x 900 the height becomes 900 * 600 / 601 =
    // 898.5, rounded to 899.
    struct Case { cv::Size in; cv::Size out; float scale; } cases[] = {
        {{1200, 1600}, {600, 800}, 0.5f},
        {{600, 800}, {600, 800}, 1.0f},
        {{601, 900}, {600, 899}, 600.0f / 601},
    };
    for (const Case& c : cases) {
        // The matrix constructor takes rows before columns, hence the height first.
        cv::Mat img(c.in.height, c.in.width, CV_8UC3, cv::Scalar(1, 2, 3));
        float scale = 1.0f;
        const cv::Mat w = D::Resize(img, scale);
        EXPECT_EQ(w.cols, c.out.height == 0 ? 0 : c.out.width) << c.in;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.in;
        if (c.scale == 1.0f) {
            EXPECT_EQ(w.data, img.data);  // unchanged pixels, not a copy
        }
    }
}

// Shorthand for a scene that needs only these four values; centre, aspect and the rest keep the
// defaults of SceneParams.
zvtest::Scene scene(cv::Size size, double angle, double share, std::uint64_t seed = 1)
{
    zvtest::SceneParams p;
    p.size = size;
    p.angleDeg = angle;
    p.pageShare = share;
    p.seed = seed;
    return zvtest::drawScene(p);
}

// One page position. A share of 0.5 in a 526 x 390 frame means a page 195 pixels long.
struct PoseCase {
    cv::Size size;
    double share;   // long side of the page, share of the frame's shorter side
    double angle;
    double aspect;
    bool landscape;
};

TEST(DetectRect, FindsDrawnPagesWithinAFewWorkingPixels)
{
    const PoseCase cases[] = {
        {{480, 270}, 0.8, 0, zvtest::kA4, false},
        {{480, 270}, 0.6, 25, zvtest::kLetter, false},
        {{320, 180}, 0.75, 10, zvtest::kA4, false},
        {{526, 390}, 0.5, 40, zvtest::kA4, false},
        {{526, 390}, 0.7, 5, zvtest::kIdCard, true},
        {{640, 480}, 0.3, 15, zvtest::kIdCard, true},
        {{640, 480}, 0.45, 33, zvtest::kLetter, true},
        {{960, 540}, 0.65, 20, zvtest::kA4, false},
    };
    // Counts up per case, so the scenes use seeds 21 to 28: all different, yet the same on every
    // run.
    std::uint64_t seed = 20;
    for (const PoseCase& c : cases) {
        zvtest::SceneParams p;
        p.size = c.size;
        p.seed = ++seed;
        p.pageShare = c.share;
        p.angleDeg = c.angle;
        p.aspect = c.aspect;
        p.landscape = c.landscape;
        // Slightly off the middle and off whole pixels, so a detector that favours the frame
        // centre or whole coordinates gains nothing.
        p.centre = {c.size.width * 0.52 + 0.37, c.size.height * 0.49 + 0.61};
        const zvtest::Scene s = zvtest::drawScene(p);
        // A deep copy is needed: a plain cv::Mat copy would share the pixels and follow any change
        // made to them.
        const cv::Mat before = s.image.clone();
        const Detection d = detect(s.image);
        ASSERT_TRUE(d.found) << c.size << " share " << c.share << " angle " << c.angle;
        // All shorter sides here are below 600, so the scale is 1 and the tolerance is in picture
        // pixels.
        EXPECT_LE(zvtest::cornerError(s.corners, d.corners, workingScale(c.size)), kTolerance)
            << c.size << " share " << c.share << " angle " << c.angle;
        EXPECT_EQ(d.status, 0.f);
        EXPECT_EQ(cv::norm(s.image, before, cv::NORM_INF), 0);  // caller's pixels unchanged
    }
}

// The same accuracy is asked for after a strong reduction. Five working pixels are about 16
// picture pixels at a shorter side of 1944 and 26 at 3120.
TEST(DetectRect, LargeStills)
{
    const PoseCase cases[] = {
        {{2592, 1944}, 0.7, 18, zvtest::kA4, false},
        {{4208, 3120}, 0.55, 35, zvtest::kLetter, true},
    };
    for (const PoseCase& c : cases) {
        zvtest::SceneParams p;
        p.size = c.size;
        p.seed = 77;
        p.pageShare = c.share;
        p.angleDeg = c.angle;
        p.aspect = c.aspect;
        p.landscape = c.landscape;
        p.centre = {c.size.width * 0.5 - 3.3, c.size.height * 0.5 + 7.7};
        p.noiseSigma = 2;
        const zvtest::Scene s = zvtest::drawScene(p);
        const Detection d = detect(s.image);
        ASSERT_TRUE(d.found) << c.size;
        EXPECT_LE(zvtest::cornerError(s.corners, d.corners, workingScale(c.size)), kTolerance) << c.size;
    }
}

TEST(DetectRect, EmptyDeskAndEmptyPicture)
{
    zvtest::SceneParams p;
    p.size = {480, 270};
    // A share of 0 leaves a desk without a page.
    p.pageShare = 0;
    Detection d = detect(zvtest::drawScene(p).image);
    EXPECT_FALSE(d.found);
    EXPECT_EQ(d.corners[0], cv::Point(-7, -7));
    EXPECT_EQ(d.status, 0.f);

    // Values that differ from any default, so an output reset to zero on failure would be noticed
    // as well.
    float status = 3.5f;
    cv::Point corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_FALSE(D::DetectRect(cv::Mat(), status, corners, {}, false));
    EXPECT_EQ(status, 3.5f);
    EXPECT_EQ(corners[3], cv::Point(7, 8));
}

TEST(DetectRect, UnsupportedPixelTypesFail)
{
    // An exception would fail the test too: these pixel types have to lead to a plain false.
    EXPECT_FALSE(detect(cv::Mat(200, 300, CV_16UC3, cv::Scalar(1000, 1000, 1000))).found);
    EXPECT_FALSE(detect(cv::Mat(200, 300, CV_8UC2, cv::Scalar(10, 10))).found);
}

TEST(DetectRect, FourChannelPicture)
{
    const zvtest::Scene s = scene({480, 270}, 8, 0.8);
    cv::Mat bgra;
    cv::cvtColor(s.image, bgra, cv::COLOR_BGR2BGRA);
    const Detection d = detect(bgra);
    ASSERT_TRUE(d.found);
    EXPECT_LE(zvtest::cornerError(s.corners, d.corners), kTolerance);
}

TEST(DetectRect, RegionsAddTheirOffsetAndBadRegionsMeanTheWholePicture)
{
    zvtest::SceneParams p;
    p.size = {960, 540};
    p.angleDeg = 12;
    p.pageShare = 0.5;
    p.centre = {500.5, 280.25};
    const zvtest::Scene s = zvtest::drawScene(p);
    const Detection whole = detect(s.image);
    ASSERT_TRUE(whole.found);
    // In turn: empty, negative start, zero width, start right of the picture, wider than the
    // picture, start below it. The 961-wide one is not cut to fit; cutting it would leave only 100
    // rows and could not give the corners of the whole picture.
    const cv::Rect bad[] = {{0, 0, 0, 0}, {-1, 10, 200, 200}, {10, 10, 0, 50}, {970, 0, 10, 10},
                            {0, 0, 961, 100}, {0, 600, 10, 10}};
    for (const cv::Rect& r : bad) {
        const Detection d = detect(s.image, r);
        ASSERT_TRUE(d.found) << r;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.corners[i], whole.corners[i]) << r;
    }
    // A region around the page: corners come back in picture coordinates.
    const Detection inRegion = detect(s.image, {200, 60, 640, 440});
    // The region spans x 200 to 839 and y 60 to 499. Without its offset added back, the corners
    // would be 200 and 60 pixels off, far beyond the tolerance.
    ASSERT_TRUE(inRegion.found);
    EXPECT_LE(zvtest::cornerError(s.corners, inRegion.corners), kTolerance);
    // A region that runs past the right and bottom edges is cut at the edges.
    const Detection past = detect(s.image, {300, 40, 900, 520});
    // This region is no larger than the picture but ends at 1200 x 560, so it is cut to 660 x 500
    // instead of being dropped. The page is 270 pixels long and lies inside what remains.
    ASSERT_TRUE(past.found);
    EXPECT_LE(zvtest::cornerError(s.corners, past.corners), kTolerance);
    for (const cv::Point& c : past.corners) {
        EXPECT_GE(c.x, 0);
        EXPECT_LT(c.x, 960);
        EXPECT_LT(c.y, 540);
    }
}

TEST(DetectRect, LargestContourPath)
{
    const zvtest::Scene s = scene({640, 480}, 20, 0.7);
    const Detection d = detect(s.image, {}, true);
    ASSERT_TRUE(d.found);
    EXPECT_LE(zvtest::cornerError(s.corners, d.corners), kTolerance);
    // Starts at the corner nearest to the picture's top-left.
    double nearest = 1e9;
    // The top-left of the picture is (0, 0), so the length of a corner's vector is its distance
    // from there.
    for (const cv::Point2f& c : s.corners)
        nearest = std::min(nearest, cv::norm(c));
    EXPECT_NEAR(cv::norm(cv::Point2f(d.corners[0])), nearest, 4.0);
}

TEST(DetectRect, EdgeStripFallbackOnADarkDesk)
{
    // A page whose mask is too elongated for the first search (ratio 2.2),
    // on a black desk: the fallback finds it.
    cv::Mat img(270, 480, CV_8UC3, cv::Scalar(8, 8, 8));
    // The page covers x 60 to 390 and y 60 to 210. Its ends are inclusive, which gives the corner
    // values listed in page below.
    cv::rectangle(img, cv::Rect(60, 60, 331, 151), cv::Scalar(200, 200, 200), -1);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect(img, status, corners, {}, false));
    EXPECT_EQ(status, 0.f);
    const std::array<cv::Point2f, 4> page{{{60, 60}, {390, 60}, {390, 210}, {60, 210}}};
    EXPECT_LE(zvtest::cornerError(page, corners), 4.0);
    // The filtered picture spreads the page by a pixel (59..391); the box then
    // shrinks by 2.5 on each side: the first corner is the top-left one.
    EXPECT_EQ(corners[0], cv::Point(62, 62));

    // Running along the border: accepted as the fallback quadrilateral, status -1.
    cv::Mat edge(270, 480, CV_8UC3, cv::Scalar(8, 8, 8));
    // This page starts at row 0 and so touches the top border. The call still returns true, so a
    // caller that wants to tell such a result apart has to read the status too.
    cv::rectangle(edge, cv::Rect(60, 0, 381, 150), cv::Scalar(200, 200, 200), -1);
    status = 0;
    ASSERT_TRUE(D::DetectRect(edge, status, corners, {}, false));
    EXPECT_EQ(status, -1.f);

    // Bright edge strips: no fallback.
    cv::Mat bright = img.clone();
    // Only the left 20 columns are brightened, from 8 to 90. The change is made on a clone because
    // img is used again for the grey case.
    bright.colRange(0, 20).setTo(cv::Scalar(90, 90, 90));
    status = 0;
    EXPECT_FALSE(D::DetectRect(bright, status, corners, {}, false));
    // Grey pictures get no fallback either.
    cv::Mat grey;
    // The same picture succeeded in colour above, so the missing colour channels alone decide
    // here.
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(D::DetectRect(grey, status, corners, {}, false));
}

TEST(DetectRect, SizeCheckRefusesTinyQuadrilaterals)
{
    cv::Mat img(270, 480, CV_8UC3, cv::Scalar(8, 8, 8));
    // The sides have a ratio of 1.8, less elongated than the 2.2 page of the fallback test; what
    // sets this block apart is its small size.
    cv::rectangle(img, cv::Rect(100, 100, 72, 40), cv::Scalar(200, 200, 200), -1);
    Detection d = detect(img);
    EXPECT_FALSE(d.found);
}

TEST(DetectRect, HandOverThePageStillFindsItOrFailsCleanly)
{
    zvtest::SceneParams p;
    p.size = {480, 270};
    p.pageShare = 0.7;
    p.angleDeg = 10;
    p.hand.present = true;
    p.hand.edge = 2;
    p.hand.reach = 0.2;
    const zvtest::Scene s = zvtest::drawScene(p);
    const cv::Mat before = s.image.clone();
    const Detection d = detect(s.image);
    // Either outcome is accepted because the hand hides part of the outline. If corners are
    // reported, they must lie inside the frame.
    if (d.found) {
        for (const cv::Point& c : d.corners) {
            EXPECT_GE(c.x, 0);
            EXPECT_LT(c.x, 480);
            EXPECT_GE(c.y, 0);
            EXPECT_LT(c.y, 270);
        }
    }
    EXPECT_EQ(cv::norm(s.image, before, cv::NORM_INF), 0);
}

TEST(DetectRect, IdenticalResultsFromEightThreads)
{
    std::vector<zvtest::Scene> scenes;
    // Four different scenes: angles 0 to 30, shares 0.5 to 0.8, seeds 100 to 103.
    for (int i = 0; i < 4; ++i)
        scenes.push_back(scene({480, 270}, 10.0 * i, 0.5 + 0.1 * i, 100 + i));
    std::vector<Detection> expected;
    // The reference results are computed on one thread before any other starts.
    for (const auto& s : scenes)
        expected.push_back(detect(s.image));
    // Sized for all eight threads in advance, so each can append to its own inner vector while the
    // outer one never moves.
    std::vector<std::vector<Detection>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The start is shifted by the thread number, so different scenes run at the same time:
            // thread 5 takes scenes 1, 2 and 3. State shared between calls would then mix up their
            // results.
            for (int k = 0; k < 3; ++k)
                got[t].push_back(detect(scenes[(t + k) % scenes.size()].image));
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 3; ++k) {
            const Detection& e = expected[(t + k) % scenes.size()];
            const Detection& g = got[t][k];
            // Corners are compared exactly, without a tolerance. If a scene is not found, both
            // sides should still hold the preset (-7, -7), so the comparison works in that case
            // too.
            ASSERT_EQ(g.found, e.found);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(g.corners[i], e.corners[i]);
        }
}

}  // namespace
