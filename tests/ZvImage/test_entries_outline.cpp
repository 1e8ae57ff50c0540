// yktDetectRect and yktCompare1 through the C interface on drawn scenes.
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Drives page detection and picture comparison through the C interface on drawn scenes whose true
// corners are known. A matrix with gaps between its rows is cloned first, because the creating
// call receives width, height, channels and a data pointer but no row stride. Output parameters
// are preset to recognisable values, so the tests can tell whether a call wrote to them. The
// wrapper releases its image at the end of the test.
KImage* toHandle(const cv::Mat& m)
{
    cv::Mat c = m.isContinuous() ? m : m.clone();
    return yktCreateImageFromArray(c.cols, c.rows, c.channels(), reinterpret_cast<char*>(c.data), false);
}

struct Handle {
    KImage* h;
    explicit Handle(const cv::Mat& m) : h(toHandle(m)) {}
    ~Handle() { yktReleaseImage(&h); }
};

TEST(EntriesOutline, DetectRectFindsTurnedPageCorners)
{
    // Covers an upright page and a turn in each direction; the true corners come from the drawing
    // itself.
    for (double angle : {0.0, 8.0, -12.0}) {
        zvtest::SceneParams p;
        p.angleDeg = angle;
        p.size = {800, 600};
        const zvtest::Scene s = zvtest::drawScene(p);
        Handle img(s.image);
        ASSERT_NE(img.h, nullptr);
        float status = 3.5f;
        KPoint corners[4];
        ASSERT_TRUE(yktDetectRect(img.h, status, corners, KRect())) << angle;
        EXPECT_FLOAT_EQ(status, 3.5f) << "a clear page keeps the caller's status";
        cv::Point found[4];
        for (int i = 0; i < 4; ++i)
            found[i] = {corners[i].x, corners[i].y};
        EXPECT_LT(zvtest::cornerError(s.corners, found), 8.0) << angle;
    }
}

TEST(EntriesOutline, DetectRectWithoutPageLeavesOutputs)
{
    zvtest::SceneParams p;
    // A share of zero leaves the scene without a page, so detection has nothing to find.
    p.pageShare = 0;
    Handle img(zvtest::drawScene(p).image);
    float status = 2.0f;
    KPoint corners[4];
    // No corner inside the picture can have negative coordinates, so a surviving -9 proves that
    // the failed call left the array alone.
    for (KPoint& c : corners)
        c = KPoint(-9, -9);
    EXPECT_FALSE(yktDetectRect(img.h, status, corners, KRect()));
    EXPECT_FLOAT_EQ(status, 2.0f);
    for (const KPoint& c : corners) {
        EXPECT_EQ(c.x, -9);
        EXPECT_EQ(c.y, -9);
    }
    // A missing image and a missing corner array are both refused, so callers get false instead of
    // a crash.
    EXPECT_FALSE(yktDetectRect(nullptr, status, corners, KRect()));
    EXPECT_FALSE(yktDetectRect(img.h, status, nullptr, KRect()));
}

TEST(EntriesOutline, DetectRectRegionGivesPictureCoordinates)
{
    zvtest::SceneParams p;
    p.size = {800, 600};
    // Puts the page in the middle of the 500 pixel wide search region. The corners found are
    // compared with the scene's corners without any conversion, so they must be in picture
    // coordinates.
    p.centre = {250, 300};
    p.pageShare = 0.5;
    const zvtest::Scene s = zvtest::drawScene(p);
    Handle img(s.image);
    float status = 0;
    KPoint corners[4];
    ASSERT_TRUE(yktDetectRect(img.h, status, corners, KRect(0, 0, 500, 600)));
    cv::Point found[4];
    for (int i = 0; i < 4; ++i)
        found[i] = {corners[i].x, corners[i].y};
    EXPECT_LT(zvtest::cornerError(s.corners, found), 8.0);
}

TEST(EntriesOutline, Compare1SameSceneAndChanges)
{
    zvtest::SceneParams p;
    const cv::Mat a = zvtest::drawScene(p).image;
    // Noise around zero has negative values, so it is held and added in signed 16 bits. The
    // conversion back to 8 bits then limits the sums to 0 to 255.
    cv::Mat noise(a.size(), CV_16SC3), wide, b;
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
    a.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(b, CV_8UC3);  // same scene, fresh sensor noise
    zvtest::SceneParams moved = p;
    // The page is both turned and shifted, a change that goes well beyond the sensor noise
    // tolerated above.
    moved.angleDeg = 15;
    moved.centre = {260, 220};
    const cv::Mat c = zvtest::drawScene(moved).image;
    cv::Mat small;
    cv::resize(a, small, {320, 240});

    Handle ha(a), hb(b), hc(c), hs(small);
    EXPECT_TRUE(yktCompare1(ha.h, ha.h, 180, nullptr, 0));
    EXPECT_TRUE(yktCompare1(ha.h, hb.h, 180, nullptr, 0));
    EXPECT_TRUE(yktCompare1(ha.h, hb.h, 0, nullptr, 0)) << "the int changes nothing";
    EXPECT_FALSE(yktCompare1(ha.h, hc.h, 180, nullptr, 0));
    // The same scene scaled to 320 x 240 is still refused: pictures must agree in size before
    // their content counts.
    EXPECT_FALSE(yktCompare1(ha.h, hs.h, 180, nullptr, 0)) << "sizes differ";
    EXPECT_FALSE(yktCompare1(ha.h, nullptr, 180, nullptr, 0));
}

}  // namespace
