// Whole-picture classification of drawn camera scenes: page search, skew,
// book spreads, pages along the border, reductions and the C entry.
#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "ZvImage/ZvImageApi.h"
#include "book_scenes.h"
#include "classification_scenes.h"
#include "cv3compat.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The start values -1 and -100 differ from the results the tests expect, so an output that was
// never written is noticed.
struct Outcome {
    bool result = false;
    int code = -1;
    int splitX = -1;
    float angle = -100;
    bool border = false;
};

// `picture` is passed by value, but a cv::Mat copy shares its pixels, so a rotation done by the
// classifier shows in the caller's matrix. Tests that need the drawing afterwards pass a clone.
// `code` goes in as well as out, which lets a test see whether it was left alone.
Outcome classify(cv::Mat picture, int code = -1)
{
    Outcome o;
    o.code = code;
    o.result = CPictureClassification::Classification(picture, o.code, o.splitX, o.angle, o.border);
    return o;
}

zvtest::SceneParams page(cv::Size size, bool landscape = false, double angle = 0)
{
    zvtest::SceneParams p;
    p.size = size;
    p.pageShare = 0.8;
    p.landscape = landscape;
    p.angleDeg = angle;
    return p;
}

// Tilt in degrees of the largest bright region, folded into (-45, 45].
double brightTilt(const cv::Mat& picture)
{
    cv::Mat grey, bw;
    // The conversion needs a colour picture; a single-channel one would make it throw.
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bw, 150, 255, cv::THRESH_BINARY);
    // Closing with a 15 x 15 square bridges thin dark text lines, so the page is measured as one
    // region and not as strips between the lines.
    cv::morphologyEx(bw, bw, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {15, 15}));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    double best = 0, tilt = 0;
    for (const auto& c : contours) {
        const cv::RotatedRect box = cv::minAreaRect(c);
        if (box.size.area() > best) {
            best = box.size.area();
            // minAreaRect may report the angle of either side of the box, so the same tilt can
            // appear as 80 or as -10. The loops below fold it: 80 becomes -10, -80 becomes 10, and
            // -45 becomes 45.
            tilt = box.angle;
        }
    }
    while (tilt > 45) tilt -= 90;
    while (tilt <= -45) tilt += 90;
    return tilt;
}

TEST(Classification, UprightPagesOnADesk)
{
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        const Outcome o = classify(zvtest::drawScene(page({1280, 960}, landscape)).image);
        EXPECT_EQ(o.code, 5);
        EXPECT_EQ(o.splitX, 0);
        // Exact zero, not a tolerance: an upright page is left unrotated and reports no split
        // position.
        EXPECT_EQ(o.angle, 0.0f);
        EXPECT_FALSE(o.border);
    }
    // A grey picture is analysed the same way.
    cv::Mat grey;
    cv::cvtColor(zvtest::drawScene(page({1280, 960})).image, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(classify(grey).code, 5);
}

TEST(Classification, NoForegroundLeavesCode)
{
    const Outcome o = classify(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), 42);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.code, 42);
    // The split position and the angle started at -1 and -100, so the zeros show they were reset
    // although the code was not written.
    EXPECT_EQ(o.splitX, 0);
    EXPECT_EQ(o.angle, 0.0f);

    const Outcome e = classify(cv::Mat(), 42);
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.code, 42);
    EXPECT_EQ(e.splitX, 0) << "reset before the emptiness test";
    EXPECT_EQ(e.angle, 0.0f);
}

TEST(Classification, RegionTooLowForAPageGivesCodeZero)
{
    // A bright strip 60 pixels high: a region, but no page.
    cv::Mat m(480, 640, CV_8UC3, cv::Scalar(30, 34, 40));
    // The strip takes 60 of 480 rows. Unlike the black picture above, it does yield a region, and
    // then the code is overwritten with 0 instead of keeping its 42.
    cv::rectangle(m, cv::Rect(70, 210, 500, 60), cv::Scalar::all(230), cv::FILLED);
    const Outcome o = classify(m, 42);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.code, 0);
}

TEST(Classification, TiltedLandscapePageIsStraightenedInTheCallersPixels)
{
    // Both signs are needed, since a rotation in the wrong sense would double the tilt to 20
    // degrees instead of removing it.
    for (double tilt : {10.0, -10.0}) {
        SCOPED_TRACE(tilt);
        const zvtest::SceneParams p = page({1600, 1200}, true, tilt);
        const zvtest::Scene s = zvtest::drawScene(p);
        cv::Mat picture = s.image.clone();
        // Measured before the call, because classifying rotates these same pixels.
        const double drawnTilt = brightTilt(picture);
        // Confirms that the measuring helper sees the drawn 10 degrees. Only the size is compared,
        // as the scene and the helper may count the direction differently.
        ASSERT_NEAR(std::fabs(drawnTilt), 10.0, 1.0);
        const Outcome o = classify(picture);
        EXPECT_EQ(o.code, 5);
        // The rotation that levels the page is the drawn tilt in the
        // rotation matrix's sense.
        EXPECT_NEAR(o.angle, drawnTilt, 1.0);
        double cx = 0;
        for (const auto& c : s.corners) cx += c.x / 4;
        // For a straightened page the split position holds the page's centre, here the mean x of
        // its four corners. The tolerance is 2 % of the width, 32 pixels at 1600.
        EXPECT_NEAR(o.splitX, cx, 0.02 * p.size.width);
        EXPECT_NEAR(brightTilt(picture), 0.0, 1.0) << "the caller's picture shows the level page";
    }
}

TEST(Classification, OpenBookIsASpread)
{
    zvtest::SpreadParams sp;
    sp.bow = 40;
    sp.pinch = 60;
    const cv::Mat spread = zvtest::drawSpread(sp);
    // `spread` stays as the untouched reference for the pixel comparison at the end; the
    // classifier gets a copy of its own.
    cv::Mat picture = spread.clone();
    const Outcome o = classify(picture);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.code, 1);
    // For a spread the split position marks the spine instead of a page centre, within 3 % of the
    // width.
    EXPECT_NEAR(o.splitX, zvtest::spreadSpine(sp), 0.03 * sp.size.width);
    EXPECT_NEAR(o.angle, 0.0f, 1.0f);
    EXPECT_EQ(cv::norm(picture, spread, cv::NORM_INF), 0.0) << "a level spread is not rotated";
}

// The same scene at several sizes, through one, two and three reductions.
TEST(Classification, ReducedPicturesAgree)
{
    struct Size {
        int shortSide;
        bool tilted;
    };
    // 600 and 601 differ by one pixel, so a page must not change its answer where a reduction sets
    // in. The tilted rows also check that positions are scaled back.
    for (const Size& c : {Size{600, false}, Size{601, false}, Size{1300, false}, Size{2401, false}, Size{601, true},
                          Size{2401, true}}) {
        SCOPED_TRACE(std::to_string(c.shortSide) + (c.tilted ? " tilted" : ""));
        // Integer division rounds the width down: 601 gives 801 and 2401 gives 3201.
        const cv::Size size(c.shortSide * 4 / 3, c.shortSide);
        const zvtest::SceneParams p = page(size, true, c.tilted ? 8 : 0);
        const zvtest::Scene s = zvtest::drawScene(p);
        const Outcome o = classify(s.image.clone());
        EXPECT_EQ(o.code, 5);
        if (c.tilted) {
            EXPECT_NEAR(std::fabs(o.angle), 8.0f, 1.0f);
            double cx = 0;
            for (const auto& k : s.corners) cx += k.x / 4;
            // The corners are in pixels of the picture as given, so a position left in reduced
            // pixels would miss by far more than 2 % of the width.
            EXPECT_NEAR(o.splitX, cx, 0.02 * size.width);
        } else {
            EXPECT_EQ(o.angle, 0.0f);
            EXPECT_EQ(o.splitX, 0);
        }
    }
}

// A page running off the left edge of the picture, every length times k.
cv::Mat pageAlongBorder(int lines, int k = 1)
{
    cv::Mat m(600 * k, 800 * k, CV_8UC3, cv::Scalar(30, 34, 40));
    cv::Mat sheet = zvtest::textPage({520 * k, 480 * k}, lines);
    // copyTo writes straight into `m` through the rectangle, so the sheet must match it in size
    // and type. Starting at x = 0 puts the page on the left edge, with 60 * k rows of desk above
    // and below.
    sheet.copyTo(m(cv::Rect(0, 60 * k, 520 * k, 480 * k)));
    return m;
}

TEST(Classification, PageAlongTheBorder)
{
    // At twice the size the page's right edge lies beyond the working
    // width in pixels as given, but not in working pixels.
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const Outcome blank = classify(pageAlongBorder(0, k), 42);
        EXPECT_TRUE(blank.border);
        EXPECT_FALSE(blank.result);
        EXPECT_EQ(blank.code, 42) << "a blank page leaves the code";

        // Same geometry as the blank page, so the 14 text lines alone make the difference between
        // code 5 and an untouched 42.
        const Outcome text = classify(pageAlongBorder(14, k), 42);
        EXPECT_TRUE(text.border);
        EXPECT_EQ(text.code, 5);
    }
    // A blank page that reaches the far edges is classified all the same.
    cv::Mat wide(600, 800, CV_8UC3, cv::Scalar(30, 34, 40));
    // At 800 pixels the sheet reaches the right edge as well as the left. Being blank no longer
    // leaves the code at 42, as it did for the 520-pixel sheet.
    zvtest::textPage({800, 480}, 0).copyTo(wide(cv::Rect(0, 60, 800, 480)));
    const Outcome across = classify(wide, 42);
    EXPECT_TRUE(across.border);
    EXPECT_EQ(across.code, 5);
}

TEST(Classification, Entry)
{
    // Each variable starts at a value of its own, and the flag at true, so any write by the null
    // call can be seen: it clears the flag and leaves the rest.
    int code = 42, value = 7;
    float angle = 3.5f;
    bool flag = true;
    EXPECT_FALSE(yktPictureClassification(nullptr, code, value, angle, flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(angle, 3.5f);

    cv::Mat picture = zvtest::drawScene(page({1600, 1200}, true, 10)).image;
    KImage* h = yktCreateImageFromArray(picture.cols, picture.rows, 3, reinterpret_cast<char*>(picture.data), false);
    ASSERT_NE(h, nullptr);
    // Set again because the null call has already cleared it; otherwise the check below would pass
    // without the entry doing anything.
    flag = true;
    yktPictureClassification(h, code, value, angle, flag);
    EXPECT_FALSE(flag) << "cleared by the entry";
    EXPECT_EQ(code, 5);
    EXPECT_NEAR(std::fabs(angle), 10.0f, 1.0f);
    // The level page must be visible through the handle itself, so its pixels are read back before
    // the release.
    EXPECT_NEAR(brightTilt(CAdapter::kimg2Mat(h)), 0.0, 1.0) << "the handle shows the level page";
    yktReleaseImage(&h);

    // Pictures the analysis cannot take are refused without a crash.
    code = 42;
    // Sixteen bits per channel is a depth the analysis does not take. It must return false and
    // leave the code at 42, without throwing.
    cv::Mat deep(600, 800, CV_16UC3, cv::Scalar::all(1000));
    EXPECT_FALSE(CPictureClassification::Classification(deep, code, value, angle, flag));
    EXPECT_EQ(code, 42);
}

}  // namespace
