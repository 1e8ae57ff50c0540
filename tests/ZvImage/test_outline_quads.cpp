// Box and quadrilateral finders on small drawn masks.
#include "Feature/DetectRectByContours_new.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using D = CDetectRectByContours_new;
using Quad = std::vector<cv::Point2f>;

// Draws white rectangles on a black mask, runs the box and quadrilateral finders of D on it, and
// compares the returned corners with positions worked out by hand. A rectangle of n pixels spans n
// - 1 between its outer pixel centres, so 301 x 201 stands for a 300 x 200 box. The finders report
// through both a return value and the corner list, and the tests check the two separately because
// they do not always agree. Some finders also draw into the mask they are given.
cv::Mat maskWith(cv::Size size, std::initializer_list<cv::Rect> rects)
{
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    for (const cv::Rect& r : rects)
        m(r).setTo(255);
    return m;
}

// Compares corner by corner, so the order matters as well as the positions.
void expectCorners(const Quad& got, const std::vector<cv::Point2f>& want, float tol = 0.01f)
{
    // Stops this helper before the loop could index past the end of a shorter list. It leaves only
    // the helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
    }
}

// Every corner of `got` near one of `want` (order-free).
void expectSameBox(const Quad& got, const std::vector<cv::Point2f>& want, float tol)
{
    ASSERT_EQ(got.size(), 4u);
    for (const cv::Point2f& w : want) {
        // Takes the distance to the closest returned corner, so the box may start at any corner
        // and run in either direction.
        double best = 1e9;
        for (const cv::Point2f& g : got)
            best = std::min(best, cv::norm(g - w));
        EXPECT_LT(best, tol) << w;
    }
}

// ---------------------------------------------------------------- findMaxConyours1

TEST(FindMaxConyours1, EmptyOrBlankMaskFails)
{
    // The list starts with one point so that the last check can tell an untouched list from one
    // that was cleared.
    Quad q{{1, 2}};
    EXPECT_FALSE(D::findMaxConyours1(cv::Mat(), q, 0));
    EXPECT_FALSE(D::findMaxConyours1(cv::Mat::zeros(100, 100, CV_8UC1), q, 0));
    EXPECT_EQ(q.size(), 1u);
}

TEST(FindMaxConyours1, ProportionsDecide)
{
    // The first four rows vary the proportions: 1.5 and 1.41 pass, 2.0 and 1.07 do not. The last
    // box is 70 x 100, or 1.43, which lies between the accepted ones, so its side of 70 is what
    // refuses it.
    struct Case { int w, h; bool ok; } cases[] = {
        {301, 201, true},   // 300 x 200, 1.5
        {301, 151, false},  // 2.0
        {301, 281, false},  // 1.07
        {72, 101, true},    // 71 x 100
        {71, 101, false},   // a side of exactly 70
    };
    for (const Case& c : cases) {
        const cv::Mat m = maskWith({600, 500}, {cv::Rect(100, 100, c.w, c.h)});
        Quad q;
        EXPECT_EQ(D::findMaxConyours1(m, q, 0), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(q.size(), c.ok ? 4u : 0u);
        if (c.ok)
            expectSameBox(q, {{100, 100}, {100.f + c.w - 1, 100}, {100.f + c.w - 1, 100.f + c.h - 1}, {100, 100.f + c.h - 1}}, 0.01f);
    }
}

TEST(FindMaxConyours1, ThinFillNeedsAQuarterOfTheMask)
{
    // An L shape filling about 0.6 of its 300 x 200 box.
    auto lShape = [](cv::Size size) {
        cv::Mat m = maskWith(size, {cv::Rect(50, 50, 301, 201)});
        // Removes the lower right part of the box: 60501 - 24311 = 36190 pixels remain, about 0.6
        // of 60000.
        m(cv::Rect(190, 100, 161, 151)).setTo(0);
        return m;
    };
    Quad q;
    EXPECT_TRUE(D::findMaxConyours1(lShape({400, 300}), q, 0));  // box > quarter of 120000
    // Empties the list left by the successful call, so that the check below proves the failing
    // call added nothing.
    q.clear();
    // The box is still 60000, but a quarter of this 480000-pixel mask is 120000, so the same shape
    // is now refused.
    EXPECT_FALSE(D::findMaxConyours1(lShape({800, 600}), q, 0));
    EXPECT_TRUE(q.empty());
}

TEST(FindMaxConyours1, EqualBoxesKeepTheFirstContour)
{
    const cv::Mat m = maskWith({700, 300}, {cv::Rect(20, 40, 201, 151), cv::Rect(400, 60, 201, 151)});
    std::vector<std::vector<cv::Point>> contours;
    // The order of contours is OpenCV's choice, so the test asks for it with its own call and does
    // not assume left before right.
    cv::findContours(m.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(contours.size(), 2u);
    const cv::Rect first = cv::boundingRect(contours[0]);
    Quad q;
    // Both boxes measure 200 x 150, so a tie must not replace the candidate already held.
    ASSERT_TRUE(D::findMaxConyours1(m, q, 0));
    for (const cv::Point2f& p : q)
        EXPECT_TRUE(p.x >= first.x - 1 && p.x <= first.br().x) << p;
}

cv::Mat cutCorners(cv::Size size, cv::Rect r, int cut, std::initializer_list<int> which)
{
    cv::Mat m = maskWith(size, {r});
    // Corners run clockwise from the top left. br() lies one past the last pixel, hence the
    // subtractions; d holds the matching diagonal step into the rectangle.
    const cv::Point c[4] = {r.tl(), {r.br().x - 1, r.y}, r.br() - cv::Point(1, 1), {r.x, r.br().y - 1}};
    const cv::Point d[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int k : which) {
        // The triangle starts one pixel outside the corner, so no sliver of the old edge survives.
        // On the rectangle's own border it clears exactly `cut` pixels along each side.
        const cv::Point tri[3] = {c[k] - d[k], c[k] + cv::Point(d[k].x * cut, -d[k].y), c[k] + cv::Point(-d[k].x, d[k].y * cut)};
        cv::fillConvexPoly(m, tri, 3, cv::Scalar(0));
    }
    return m;
}

TEST(FindMaxConyours1, RaggedOutlineFails)
{
    // Each cut of 45 removes 45 * 46 / 2 = 1035 pixels. Two cuts leave 58431 of the 60000 box,
    // about 0.97; four leave 56361, about 0.94.
    Quad q;
    // Two corners cut: a hexagon passes.
    EXPECT_TRUE(D::findMaxConyours1(cutCorners({500, 400}, {50, 50, 301, 201}, 45, {0, 2}), q, 0));
    // Four corners cut: eight vertices, fill below 0.96: refused, even with a good blob beside it.
    cv::Mat m = cutCorners({700, 400}, {50, 50, 301, 201}, 45, {0, 1, 2, 3});
    // This blob measures 150 x 100, a proportion accepted above. The ragged one is larger and its
    // failure ends the search; there is no fall back to the next best.
    m(cv::Rect(450, 50, 151, 101)).setTo(255);
    q.clear();
    EXPECT_FALSE(D::findMaxConyours1(m, q, 0));
    EXPECT_TRUE(q.empty());
}

TEST(FindMaxConyours2, SidesAbove50)
{
    Quad q;
    // The box measures 60 x 51, just over the limit on its short side; the 101 x 51 one below has
    // a side of exactly 50.
    EXPECT_TRUE(D::findMaxConyours2(maskWith({300, 300}, {cv::Rect(10, 10, 61, 52)}), q, 0));
    EXPECT_EQ(q.size(), 4u);
    q.clear();
    EXPECT_FALSE(D::findMaxConyours2(maskWith({300, 300}, {cv::Rect(10, 10, 101, 51)}), q, 7));
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(D::findMaxConyours2(cv::Mat(), q, 0));
}

// ---------------------------------------------------------------- findMaxConyours

cv::Mat pageMask() { return maskWith({600, 800}, {cv::Rect(200, 250, 200, 300)}); }

TEST(FindMaxConyours, UprightRectangleShrinksInMode0)
{
    Quad q;
    ASSERT_TRUE(D::findMaxConyours(pageMask(), q, 0));
    // The outer pixels are 200 to 399 and 250 to 549. Mode 0 moves the left and top sides in by 3
    // and the right and bottom sides by 2.
    expectCorners(q, {{203, 253}, {397, 253}, {397, 547}, {203, 547}});
}

TEST(FindMaxConyours, Mode2RefinesOntoTheContour)
{
    Quad q;
    ASSERT_TRUE(D::findMaxConyours(pageMask(), q, 2));
    expectCorners(q, {{200, 250}, {399, 250}, {399, 549}, {200, 549}});
}

TEST(FindMaxConyours, OtherModesSkipTheShrink)
{
    Quad q;
    // Mode 7 has no meaning of its own here; it shows that the shrink belongs to mode 0 and is not
    // the default.
    ASSERT_TRUE(D::findMaxConyours(pageMask(), q, 7));
    expectCorners(q, {{200, 250}, {399, 250}, {399, 549}, {200, 549}});
}

TEST(FindMaxConyours, WholePictureMask)
{
    const cv::Mat full(800, 600, CV_8UC1, cv::Scalar(255));
    const std::vector<cv::Point2f> whole{{0, 0}, {599, 0}, {599, 799}, {0, 799}};
    for (int mode : {0, 2}) {
        Quad q;
        // The call returns false and still fills in the four picture corners, so callers must not
        // take a non-empty list for success. The clone matters because const on a cv::Mat does not
        // protect its pixels.
        EXPECT_FALSE(D::findMaxConyours(full.clone(), q, mode)) << mode;
        expectCorners(q, whole, 0.01f);
    }
    Quad q;
    // Mode 1 accepts the same whole-picture outline that modes 0 and 2 report as a failure.
    EXPECT_TRUE(D::findMaxConyours(full.clone(), q, 1));
    expectCorners(q, whole, 0.01f);
}

TEST(FindMaxConyours, NoCandidate)
{
    Quad q;
    EXPECT_FALSE(D::findMaxConyours(cv::Mat(), q, 0));
    // The boxes measure 70 x 199 and 29 x 29, so neither is large enough on both sides, and the
    // list stays empty.
    EXPECT_FALSE(D::findMaxConyours(maskWith({400, 400}, {cv::Rect(10, 10, 71, 200), cv::Rect(200, 10, 30, 30)}), q, 0));
    EXPECT_TRUE(q.empty());
}

TEST(FindMaxConyours, OverlappingBoxesAreBridgedInTheCallersMask)
{
    // Columns 250 to 252 separate the two halves, and the call has to bridge them before it can
    // see one page.
    cv::Mat m = maskWith({600, 500}, {cv::Rect(100, 100, 150, 250), cv::Rect(253, 100, 150, 250)});
    const int before = cv::countNonZero(m);
    Quad q;
    EXPECT_TRUE(D::findMaxConyours(m, q, 0));
    EXPECT_GT(cv::countNonZero(m), before);  // the joining line stays in the mask
    EXPECT_GT(cv::countNonZero(m(cv::Rect(250, 100, 3, 250))), 0);
    // The joined blob is found as one page.
    ASSERT_EQ(q.size(), 4u);
    // The joined blob runs from column 100 to 402, about 302 wide before the shrink, while one
    // half alone would give only about 149.
    EXPECT_LT(std::fabs(q[1].x - q[0].x), 310.f);
    EXPECT_GT(std::fabs(q[1].x - q[0].x), 280.f);
}

TEST(FindMaxConyours, Mode1ListsEveryPage)
{
    const cv::Mat m = maskWith({1000, 800}, {cv::Rect(50, 50, 400, 380), cv::Rect(550, 300, 350, 350)});
    Quad q;
    EXPECT_TRUE(D::findMaxConyours(m, q, 1));
    // Pages are appended one after another, four corners each, so the second page starts at index
    // 4.
    ASSERT_EQ(q.size(), 8u);
    EXPECT_LT(q[0].x, 100.f);  // largest page first
    EXPECT_GT(q[4].x, 500.f);
}

TEST(FindMaxConyours, FourChannelMaskIsReducedToOne)
{
    cv::Mat m4;
    const cv::Mat m1 = pageMask();
    cv::merge(std::vector<cv::Mat>{m1, m1, m1, m1}, m4);
    Quad q;
    EXPECT_TRUE(D::findMaxConyours(m4, q, 0));
    // Same corners as for the one-channel mask, so the reduction must not shift or thin the shape.
    expectCorners(q, {{203, 253}, {397, 253}, {397, 547}, {203, 547}});
    Quad q1;
    EXPECT_TRUE(D::findMaxConyours1(m4, q1, 0));
    EXPECT_EQ(q1.size(), 4u);
}

// ---------------------------------------------------------------- refineCorners

TEST(RefineCorners, CornersOnTheBorderAreMovedOutTwice)
{
    // A page touching the top edge: its top corners' nearest points lie on row 0.
    const cv::Mat m = maskWith({600, 800}, {cv::Rect(200, 0, 200, 300)});
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(m.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const auto& c = contours.at(0);
    // Each corner starts 10 pixels outside the page in both directions, in the order top left, top
    // right, bottom right, bottom left.
    Quad q{{190, -10}, {409, -10}, {409, 309}, {190, 309}};
    float dist[4];
    int nearest[4];
    for (int k = 0; k < 4; ++k) {
        // Any start value above the largest possible distance works; the diagonal of this mask is
        // 1000.
        dist[k] = 2000;
        nearest[k] = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const float d = static_cast<float>(cv::norm(q[k] - cv::Point2f(c[i])));
            if (d < dist[k]) {
                dist[k] = d;
                nearest[k] = static_cast<int>(i);
            }
        }
    }
    D::refineCorners(q, c, dist, nearest, 299, m.size(), m.type());
    // The first corner (190, -10) is offset by (-10, -10) from its nearest point (200, 0), and
    // that offset is added once more to give (180, -20). The bottom corners' nearest points are
    // off the border, so they snap to them, as (409, 309) does to (399, 299).
    expectCorners(q, {{180, -20}, {419, -20}, {399, 299}, {200, 299}});
}

TEST(RefineCorners, EmptyContourLeavesCorners)
{
    Quad q{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    const float dist[4] = {1, 1, 1, 1};
    // These indices point past the end of an empty contour, so the call must return before using
    // them.
    const int nearest[4] = {5, 6, 7, 8};
    D::refineCorners(q, {}, dist, nearest, 10, {10, 10}, CV_8UC1);
    expectCorners(q, {{1, 1}, {2, 1}, {2, 2}, {1, 2}});
}

}  // namespace
