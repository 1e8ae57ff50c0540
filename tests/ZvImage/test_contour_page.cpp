// Older contour page detector on drawn pages on a dark desk.
#include "Feature/DetectRectByContours.h"

#include "../support/scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// This detector expects a near-black mat under the page: on a mid-grey desk
// its quarter-size second binarisation takes desk areas for page.
const cv::Scalar kMat(15, 15, 15);

// Common base for the drawn scenes, with a fixed seed so that runs can be compared. Callers set
// size, angle and the rest on the returned copy.
zvtest::SceneParams matParams()
{
    zvtest::SceneParams p;
    p.desk = kMat;
    p.deskTexture = 3;
    p.gradient = 0.1;
    p.seed = 7;
    return p;
}

zvtest::Scene page(cv::Size size, double angle, double share = 0.6, cv::Point2d centre = {-1, -1})
{
    zvtest::SceneParams p = matParams();
    p.size = size;
    p.angleDeg = angle;
    p.pageShare = share;
    p.centre = centre;
    return zvtest::drawScene(p);
}

// The corners mean something only when ok is true, so tests assert ok before they compare them.
struct Found {
    bool ok = false;
    float angle = 0;
    cv::Point corners[4];
};

// The default region is an empty rectangle, which the detector takes as the whole picture. Corners
// come back as cv::Point because the tests compare and print them in that type.
Found detect(const cv::Mat& image, cv::Rect region = cv::Rect())
{
    Found f;
    CvPoint c[4];
    f.ok = CDetectRectByContours::DetectRect(image, f.angle, c, region);
    for (int i = 0; i < 4; ++i)
        f.corners[i] = cv::Point(c[i].x, c[i].y);
    return f;
}

bool inside(const Found& f, cv::Size s)
{
    // Width and height are exclusive limits: in a 640 wide picture x = 639 is inside and x = 640
    // is not.
    for (const cv::Point& p : f.corners)
        if (p.x < 0 || p.y < 0 || p.x >= s.width || p.y >= s.height)
            return false;
    return true;
}

// Working-scale tolerance: a few working pixels, times the picture's reduction.
double tolerance(cv::Size s)
{
    // The longer side decides. 640 x 480 gives 5 pixels and 1280 x 960 gives 5 * 2 = 10; the lower
    // limit of 1.0 keeps smaller pictures at 5.
    return 5.0 * std::max(1.0, std::max(s.width, s.height) / 640.0);
}

TEST(ContourPage, FindsTurnedPages)
{
    for (double angle : {0.0, 4.0, -8.0, 15.0}) {
        const zvtest::Scene s = page({640, 480}, angle);
        const Found f = detect(s.image);
        ASSERT_TRUE(f.ok) << angle;
        EXPECT_LT(zvtest::cornerError(s.corners, f.corners), tolerance(s.image.size())) << angle;
        EXPECT_TRUE(inside(f, s.image.size()));
    }
}

TEST(ContourPage, LargePictureIsWorkedSmallAndMappedBack)
{
    const zvtest::Scene s = page({1280, 960}, 6);
    const Found f = detect(s.image);
    ASSERT_TRUE(f.ok);
    EXPECT_LT(zvtest::cornerError(s.corners, f.corners), tolerance(s.image.size()));

    // The C header form gives the same.
    IplImage hdr = cvIplImage(s.image);
    // The header made above points at the pixels of s.image and owns none, so s has to stay alive
    // while hdr is used.
    float angle = 0;
    CvPoint c[4];
    ASSERT_TRUE(CDetectRectByContours::DetectRect(&hdr, angle, c, cv::Rect()));
    // Exact equality is asked for here, not a tolerance, because both overloads get the same
    // pixels and the same empty region.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cv::Point(c[i].x, c[i].y), f.corners[i]);
    EXPECT_FLOAT_EQ(angle, f.angle);
}

TEST(ContourPage, RegionsThatDoNotFitMeanTheWholePicture)
{
    const zvtest::Scene s = page({640, 480}, 5);
    const Found whole = detect(s.image);
    ASSERT_TRUE(whole.ok);
    // In turn: an empty rectangle, a negative origin, a width of 700 in a 640 wide picture, a
    // start at row 500 of 480, and a negative height.
    for (cv::Rect r : {cv::Rect(0, 0, 0, 0), cv::Rect(-1, 0, 100, 100), cv::Rect(0, 0, 700, 100),
                       cv::Rect(0, 500, 10, 10), cv::Rect(10, 10, 100, -5)}) {
        const Found f = detect(s.image, r);
        ASSERT_TRUE(f.ok) << r;
        // Comparing with the whole-picture run and not with the drawn corners shows that the
        // region had no influence at all, not even within the tolerance.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.corners[i], whole.corners[i]) << r;
    }
}

TEST(ContourPage, PartialRegionGivesPictureCoordinates)
{
    // A smaller page in the right half of a 1280 x 960 picture.
    const zvtest::Scene s = page({1280, 960}, -4, 0.35, {900, 480});
    // The region starts at (560, 120). Corners left relative to it would miss the drawn ones by
    // hundreds of pixels, while the tolerance for this size is 10.
    const Found f = detect(s.image, cv::Rect(560, 120, 700, 720));
    ASSERT_TRUE(f.ok);
    EXPECT_LT(zvtest::cornerError(s.corners, f.corners), tolerance(s.image.size()));
}

TEST(ContourPage, CornersStayInsideThePicture)
{
    // The page runs past the left and top edges.
    for (cv::Point2d centre : {cv::Point2d(120, 100), cv::Point2d(560, 400)}) {
        // The first centre pushes the page over the left and top edges, the second over the right
        // and bottom ones. The drawn corners then lie partly outside the picture, so cornerError
        // is no measure here.
        const zvtest::Scene s = page({640, 480}, 10, 0.8, centre);
        const Found f = detect(s.image);
        ASSERT_TRUE(f.ok) << centre;
        EXPECT_TRUE(inside(f, s.image.size())) << centre;
        // At least one corner must sit on the border, 639 and 479 being the last column and row.
        // Without this check, a small quadrilateral somewhere in the middle would pass too.
        bool touches = false;
        for (const cv::Point& p : f.corners)
            touches = touches || p.x == 0 || p.y == 0 || p.x == 639 || p.y == 479;
        EXPECT_TRUE(touches) << centre;
    }
}

TEST(ContourPage, NothingToFind)
{
    CvPoint c[4];
    float angle = 0;
    EXPECT_FALSE(CDetectRectByContours::DetectRect(cv::Mat(), angle, c, cv::Rect()));
    // The cast selects the IplImage overload for the null picture.
    EXPECT_FALSE(CDetectRectByContours::DetectRect(static_cast<IplImage*>(nullptr), angle, c, cv::Rect()));
    const zvtest::Scene s = page({640, 480}, 0);
    // The picture holds a page that can be found, so the missing corner array is the only reason
    // to fail.
    EXPECT_FALSE(CDetectRectByContours::DetectRect(s.image, angle, nullptr, cv::Rect()));
    EXPECT_FALSE(CDetectRectByContours::DetectRect(cv::Mat(100, 100, CV_16UC3, cv::Scalar::all(0)), angle, c,
                                                   cv::Rect()));

    // A plain dark desk, and a page well under 1 % of the framed picture.
    cv::Mat desk(480, 640, CV_8UC3, cv::Scalar::all(0));
    // A non-zero start value makes the zeroing visible: the call below fails, yet it has already
    // overwritten the corners.
    c[0] = cvPoint(5, 5);
    EXPECT_FALSE(CDetectRectByContours::DetectRect(desk, angle, c, cv::Rect()));
    EXPECT_EQ(c[0].x, 0) << "corners zeroed once the working copy exists";
    // The patch has 30 * 40 = 1200 pixels, about 0.4 % of the 307200 in the picture.
    cv::rectangle(desk, cv::Rect(300, 220, 30, 40), cv::Scalar(230, 230, 230), cv::FILLED);
    EXPECT_FALSE(detect(desk).ok);
}

// An upright page (120, 80)-(519, 399) on black; corner error of its detection.
const cv::Rect kUpright(120, 80, 400, 320);

// A missed page returns a huge error, so callers need only one upper bound to check both detection
// and accuracy.
double uprightPageError(const cv::Mat& image)
{
    const Found f = detect(image);
    if (!f.ok)
        return 1e9;
    // The last column and row belong to the page: 120 + 400 - 1 = 519 and 80 + 320 - 1 = 399. The
    // order is clockwise from the top left.
    const std::array<cv::Point2f, 4> expected{cv::Point2f(120, 80), cv::Point2f(519, 80), cv::Point2f(519, 399),
                                              cv::Point2f(120, 399)};
    return zvtest::cornerError(expected, f.corners);
}

TEST(ContourPage, PoorlyFilledShapesAreSkipped)
{
    // An L of two bars fills about 30 % of its box.
    cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(0));
    // The bars cover 60 * 320 + 400 * 60 - 60 * 60 = 39600 pixels of a 400 * 320 = 128000 box,
    // about 31 %.
    cv::rectangle(img, cv::Rect(120, 80, 60, 320), cv::Scalar(230, 230, 230), cv::FILLED);
    cv::rectangle(img, cv::Rect(120, 340, 400, 60), cv::Scalar(230, 230, 230), cv::FILLED);
    EXPECT_FALSE(detect(img).ok);
    // Filled, the same outline is a page.
    cv::rectangle(img, kUpright, cv::Scalar(230, 230, 230), cv::FILLED);
    EXPECT_LT(uprightPageError(img), 2.0);
}

TEST(ContourPage, PageSplitByADarkFoldIsOnePage)
{
    cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(0));
    cv::rectangle(img, kUpright, cv::Scalar(230, 230, 230), cv::FILLED);
    // The fold covers columns 316 to 323 over the full page height, leaving two unconnected
    // halves, each 196 wide. Taking one half for the page would put two corners about 200 pixels
    // off, far past the limit of 2.
    cv::rectangle(img, cv::Rect(316, 80, 8, 320), cv::Scalar::all(0), cv::FILLED);
    EXPECT_LT(uprightPageError(img), 2.0);
}

TEST(ContourPage, CutOutPageIsUpright)
{
    // The parameters are kept here instead of calling page(), because pageSize needs them for the
    // expected size.
    zvtest::SceneParams p = matParams();
    p.size = {640, 480};
    p.angleDeg = 7;
    const zvtest::Scene s = zvtest::drawScene(p);
    const cv::Mat cut = CDetectRectByContours::DoDetectRect(s.image, cv::Rect());
    ASSERT_FALSE(cut.empty());
    const cv::Size2d size = zvtest::pageSize(p);
    // Long side is compared with long side, so the cut may come out in either orientation.
    EXPECT_NEAR(std::max(cut.cols, cut.rows), size.width, 10);
    EXPECT_NEAR(std::min(cut.cols, cut.rows), size.height, 10);
    // Paper, not desk, just inside each corner of the cut.
    for (cv::Point c : {cv::Point(4, 4), cv::Point(cut.cols - 12, 4), cv::Point(4, cut.rows - 12),
                        cv::Point(cut.cols - 12, cut.rows - 12)})
        EXPECT_GT(cv::mean(cut(cv::Rect(c, cv::Size(8, 8))))[2], 150) << c;

    IplImage hdr = cvIplImage(s.image);
    IplImage* out = CDetectRectByContours::DoDetectRect(&hdr, cv::Rect());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, cut.cols);
    EXPECT_EQ(out->height, cut.rows);
    // The caller owns the returned image and has to release it.
    cvReleaseImage(&out);
    cv::Mat desk(480, 640, CV_8UC3, cv::Scalar::all(0));
    IplImage dh = cvIplImage(desk);
    // With nothing found, the C form answers with a null pointer and the cv::Mat form with an
    // empty matrix.
    EXPECT_EQ(CDetectRectByContours::DoDetectRect(&dh, cv::Rect()), nullptr);
    EXPECT_TRUE(CDetectRectByContours::DoDetectRect(desk, cv::Rect()).empty());
}

TEST(ContourPage, SideDifferencesUseDegrees)
{
    // box1 is 40 wider and 20 taller than box2 about the same centre, turned
    // by 60 degrees: half the growth projected with cos 60 = 0.5.
    const cv::RotatedRect box1({200, 200}, {140, 120}, -60), box2({200, 200}, {100, 100}, -60);
    int d[4];
    // Worked out: (140 - 100) / 2 * 0.5 = 10 and (120 - 100) / 2 * 0.5 = 5, with opposite signs
    // for opposite sides. Taking 60 as radians would give a cosine near -0.95 and a first value of
    // about -19.
    sideDifferences(box1, box2, d);
    EXPECT_EQ(d[0], 10);
    EXPECT_EQ(d[1], -10);
    EXPECT_EQ(d[2], 5);
    EXPECT_EQ(d[3], -5);
}

TEST(ContourPage, SidesArePushedOnlyFromTwentyPixels)
{
    const std::vector<cv::Point> contour{{100, 100}, {300, 100}, {300, 200}, {100, 200}};
    // As the rows show, d1 = -20 moves the right side out to 320 and d2 = 24 the left to 76, while
    // d3 = -30 and d4 = 30 move top and bottom. At 19 either way the contour's own box stays.
    struct Case {
        int d1, d2, d3, d4;
        float left, right, top, bottom;
    } cases[] = {
        {0, 0, 0, 0, 100, 300, 100, 200},
        {-19, 19, -19, 19, 100, 300, 100, 200},
        {-20, 0, 0, 0, 100, 320, 100, 200},
        {0, 24, 0, 0, 76, 300, 100, 200},
        {0, 0, -30, 30, 100, 300, 70, 230},
    };
    for (const Case& c : cases) {
        float angle = 0.0f;
        cv::Point2f q[4];
        ASSERT_TRUE(calcPara(contour, angle, q, 4, 1.0f, c.d1, c.d2, c.d3, c.d4));
        // The limits are taken over all corners, so the test does not depend on the order in which
        // calcPara writes them.
        float l = 1e9f, r = -1e9f, t = 1e9f, b = -1e9f;
        for (const cv::Point2f& p : q) {
            l = std::min(l, p.x);
            r = std::max(r, p.x);
            t = std::min(t, p.y);
            b = std::max(b, p.y);
        }
        EXPECT_NEAR(l, c.left, 0.6) << c.d1 << " " << c.d2;
        EXPECT_NEAR(r, c.right, 0.6) << c.d1 << " " << c.d2;
        EXPECT_NEAR(t, c.top, 0.6) << c.d3 << " " << c.d4;
        EXPECT_NEAR(b, c.bottom, 0.6) << c.d3 << " " << c.d4;
    }
    cv::Point2f q[4];
    float angle = 0;
    EXPECT_TRUE(calcPara({}, angle, q, 4, 1.0f, 0, 0, 0, 0)) << "no contour: nothing to do";
}

TEST(ContourPage, SmallHelpers)
{
    const std::vector<cv::Point> a{{0, 0}, {10, 0}, {10, 10}}, b{{50, 50}};
    const auto m = MergerCvSeq(a, b);
    ASSERT_EQ(m.size(), 4u);
    // The points of the second contour follow those of the first, so index 3 is b's single point.
    EXPECT_EQ(m[3], cv::Point(50, 50));

    // The areas are 100, 900 and 900. One contour is left, and its corner (30, 0) shows it is a
    // large one; the twins are equal, so which of them stays is not tested.
    std::vector<CDetectRectByContours::Contour> list{
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}};
    filtratePMax(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0][1], cv::Point(30, 0));

    EXPECT_EQ(calMaxIdx({1, 2, 3}, {0, 70}, {}), 2);
    EXPECT_EQ(calMaxIdx({1, 2}, {3}, {60}), 1);

    // r2 is r1 moved 200 to the right, so their sides are parallel. r1 rises 10 in 100, about 5.7
    // degrees, while r3 is upright, and that difference is already enough to refuse the merge.
    const std::vector<cv::Point> r1{{0, 0}, {100, 10}, {95, 60}, {-5, 50}};
    const std::vector<cv::Point> r2{{200, 0}, {300, 10}, {295, 60}, {195, 50}};
    const std::vector<cv::Point> r3{{200, 0}, {300, 0}, {300, 50}, {200, 50}};
    EXPECT_TRUE(IsNeedMerger4CardByParallel(r1, r2));
    EXPECT_FALSE(IsNeedMerger4CardByParallel(r1, r3));
}

}  // namespace
