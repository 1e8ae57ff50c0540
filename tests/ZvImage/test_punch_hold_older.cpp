// The older binding-hole removal of CImageRepair: paint mode, no edge
// selection, its own pad.
#include "Repair/ImageRepair.h"
#include "repair_scenes.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Pixels of the disc of `radius` around `c` that are not `colour`.
int offColour(const cv::Mat& img, cv::Point c, int radius, cv::Vec3b colour)
{
    int n = 0;
    for (int y = c.y - radius; y <= c.y + radius; ++y)
        for (int x = c.x - radius; x <= c.x + radius; ++x)
            if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= radius * radius && img.at<cv::Vec3b>(y, x) != colour)
                ++n;
    return n;
}

// Run of exactly `colour` pixels to the right of `c`.
int runRight(const cv::Mat& img, cv::Point c, cv::Vec3b colour)
{
    int n = 0;
    while (c.x + n + 1 < img.cols && img.at<cv::Vec3b>(c.y, c.x + n + 1) == colour) ++n;
    return n;
}

TEST(OlderPunchHold, PaintModeCoversEveryGroupedHoleInTheFillColour)
{
    // Off-centre holes (the current form drops them): painted all the same.
    const zvtest::HoledPage page = zvtest::drawHoledPage({800, 1100}, 12, zvtest::holeColumn(3, 40, 300, 150));
    const cv::Mat src = page.image.clone();
    cv::Mat dst;
    ASSERT_TRUE(CImageRepair::punchHold(src, dst, true, true, 255, 255, 255));
    EXPECT_EQ(cv::norm(src, page.image, cv::NORM_INF), 0) << "the source is left alone";
    for (const cv::Point& c : page.holes) EXPECT_EQ(offColour(dst, c, page.radius, {255, 255, 255}), 0) << c;

    // The colour is (r, g, b); rectangles in rectangle mode.
    cv::Mat red;
    ASSERT_TRUE(CImageRepair::punchHold(src, red, false, true, 250, 10, 20));
    for (const cv::Point& c : page.holes) {
        const cv::Rect box(c.x - page.radius + 2, c.y - page.radius + 2, 2 * page.radius - 4, 2 * page.radius - 4);
        int off = 0;
        for (int y = box.y; y < box.br().y; ++y)
            for (int x = box.x; x < box.br().x; ++x) off += red.at<cv::Vec3b>(y, x) != cv::Vec3b(20, 10, 250);
        EXPECT_EQ(off, 0) << c;
        // Square corners are painted too (a disc would leave them).
        EXPECT_EQ(red.at<cv::Vec3b>(c.y - page.radius + 2, c.x - page.radius + 2), cv::Vec3b(20, 10, 250));
    }
}

TEST(OlderPunchHold, PaintRadiusUsesThePadOfTheWorkingCopy)
{
    // 300 rows: pad trunc(300 x 0.023) = 6, so the disc reaches the hole's
    // radius plus 12 (the current form would use 8).
    const zvtest::HoledPage page = zvtest::drawHoledPage({600, 300}, 10, zvtest::holeColumn(3, 30, 150, 70));
    cv::Mat dst;
    ASSERT_TRUE(CImageRepair::punchHold(page.image, dst, true, true, 255, 255, 255));
    for (const cv::Point& c : page.holes) {
        const int reach = runRight(dst, c, {255, 255, 255});
        EXPECT_GE(reach, 10 + 12 - 5) << c;
        EXPECT_LE(reach, 10 + 12 + 2) << c;
    }
}

TEST(OlderPunchHold, InpaintingRepairsTheHoles)
{
    const zvtest::HoledPage page = zvtest::drawHoledPage({800, 1100}, 12, zvtest::holeColumn(3, 40, 550, 275));
    cv::Mat dst;
    ASSERT_TRUE(CImageRepair::punchHold(page.image, dst, true, false, 0, 0, 0));
    for (const cv::Point& c : page.holes) {
        const cv::Vec3b v = dst.at<cv::Vec3b>(c);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(v[ch], page.paper[ch], 40) << c;
    }
    // The text in the middle is untouched.
    EXPECT_EQ(cv::norm(dst(page.text), page.image(page.text), cv::NORM_INF), 0);
}

TEST(OlderPunchHold, NothingFoundOrBadInput)
{
    const zvtest::HoledPage blank = zvtest::drawHoledPage({640, 480}, 10, {});
    cv::Mat dst;
    EXPECT_FALSE(CImageRepair::punchHold(blank.image, dst, true, true, 255, 255, 255));
    EXPECT_EQ(cv::norm(dst, blank.image, cv::NORM_INF), 0) << "the destination is the plain copy";

    cv::Mat four(60, 60, CV_8UC4, cv::Scalar::all(1)), keep(5, 5, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(CImageRepair::punchHold(four, keep, true, true, 0, 0, 0));
    EXPECT_FALSE(CImageRepair::punchHold(cv::Mat(), keep, true, true, 0, 0, 0));
    EXPECT_EQ(keep.size(), cv::Size(5, 5));
    EXPECT_TRUE(CImageRepair::calcuateContours(four, true).empty());
}

TEST(OlderPunchHold, WiderAlignmentToleranceAndDoubtfulNearTheLine)
{
    // Wider tolerance: centres 15 apart still form a column (max(width, 20)).
    auto rec = [](float x, float y) {
        circleCtours r;
        r.contour = {cv::Point(static_cast<int>(x), static_cast<int>(y))};
        r.center = {x, y};
        r.width = r.height = 10;
        r.area = 314;
        return r;
    };
    std::vector<circleCtours> v{rec(40, 100), rec(55, 400), rec(500, 900)};
    EXPECT_TRUE(CImageRepair::filtrateContoursByClassify(v));
    EXPECT_EQ(v.size(), 2u);

    // A 2:1 ellipse beside the accepted holes joins them; the same far from
    // them does not.
    auto circle = [](cv::Point c, int r) {
        std::vector<cv::Point> p;
        cv::ellipse2Poly(c, {r, r}, 0, 0, 360, 10, p);
        p.pop_back();
        return p;
    };
    auto oval = [](cv::Point c) {
        std::vector<cv::Point> p;
        cv::ellipse2Poly(c, {30, 18}, 0, 0, 360, 5, p);
        p.pop_back();
        return p;
    };
    const auto nearLine = CImageRepair::filtrateContours({circle({50, 300}, 25), oval({55, 600})}, true, 700, 700);
    EXPECT_EQ(nearLine.size(), 2u);
    const auto far = CImageRepair::filtrateContours({circle({50, 300}, 25), oval({640, 660})}, true, 700, 700);
    EXPECT_EQ(far.size(), 1u);
}

}  // namespace
