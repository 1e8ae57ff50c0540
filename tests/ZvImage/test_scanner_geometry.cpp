// Geometry helpers and box merging of the scanner-bed detector.
#include "Feature/DetectRectBySegmation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using D = CDetectRectBySegmation;

TEST(ScannerGeometry, SegmentPointsRunFromAToB)
{
    std::vector<cv::Point> pts;
    // The end point (1, 1) is not part of the result, so even a one-step diagonal yields just its
    // start.
    D::find_all_point({0, 0}, {1, 1}, pts);
    EXPECT_EQ(pts, (std::vector<cv::Point>{{0, 0}}));
    // Clearing between calls keeps each expected list independent of whether the function appends
    // to the vector or replaces it.
    pts.clear();
    D::find_all_point({0, 0}, {4, 0}, pts);
    // Inner points come twice and the end (4, 0) is absent. Comparing whole vectors pins both the
    // order and the repeats, so a version that removes duplicates would fail here.
    EXPECT_EQ(pts, (std::vector<cv::Point>{{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 0}}));
    pts.clear();
    D::find_all_point({-30, 100}, {170, -17}, pts);
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.front(), cv::Point(-30, 100));
    // The last point may stop one pixel short of (170, -17) on either axis. The y check adds 17
    // because the target is negative.
    EXPECT_LE(std::abs(pts.back().x - 170), 1);
    EXPECT_LE(std::abs(pts.back().y + 17), 1);
    // A step of zero passes as well, which is needed because points may repeat.
    for (size_t i = 1; i < pts.size(); ++i) {  // no gaps
        EXPECT_LE(std::abs(pts[i].x - pts[i - 1].x), 1);
        EXPECT_LE(std::abs(pts[i].y - pts[i - 1].y), 1);
    }
}

TEST(ScannerGeometry, PointToLineDistanceIsTruncated)
{
    struct Case {
        cv::Point2f p, a, b;
        int want;
    };
    // The result is the distance to the endless line through a and b, cut down to an integer. In
    // the second row 27 / 10 = 2.7 gives 2, where rounding would give 3. In the last row the
    // nearest point of the line lies far beyond b, yet the answer is still 100 / 5 = 20. Equal end
    // points define no line and give 0.
    const Case cases[] = {
        {{0, 5}, {0, 0}, {10, 0}, 5},
        {{0.5f, 2.7f}, {0, 0}, {10, 0}, 2},   // |A p.x + B p.y + C| = 27, truncated first
        {{0, 2}, {0, 0}, {2, 2}, 1},          // 4 / 2.83
        {{7, 3}, {5, -1}, {5, 9}, 2},
        {{3, 4}, {1, 1}, {1, 1}, 0},          // no line
        {{100, 100}, {0, 0}, {3, 4}, 20},     // |400 - 300| / 5
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::calculatePoint2Line(c.p, c.a, c.b), c.want) << c.p << c.a << c.b;
}

TEST(ScannerGeometry, AdjustRectangleFoldsTheAngle)
{
    struct Case {
        float angle, wantAngle;
        bool swapped;
    };
    // Angles beyond 45 degrees either way move by 90 and swap width with height, which describes
    // the same rectangle: -60 becomes 30 and 50 becomes -40. The limits -45 and 45 themselves stay
    // as they are.
    const Case cases[] = {{-60, 30, true}, {50, -40, true}, {-45, -45, false}, {45, 45, false},
                          {-90, 0, true},  {0, 0, false},   {-10, -10, false}};
    for (const Case& c : cases) {
        // The sides differ, 10 and 20, so that a swap shows in the width alone.
        cv::RotatedRect r({5, 5}, {10, 20}, c.angle);
        D::adjustRectangle(r);
        EXPECT_FLOAT_EQ(r.angle, c.wantAngle) << c.angle;
        EXPECT_FLOAT_EQ(r.size.width, c.swapped ? 20 : 10) << c.angle;
    }
}

TEST(ScannerGeometry, PointInRotatedRectangle)
{
    struct Case {
        cv::RotatedRect r;
        cv::Point2f p;
        bool inside;
    };
    const cv::RotatedRect upright({5, 5}, {10, 10}, 0);
    const cv::RotatedRect turned({50, 50}, {40, 20}, 30);
    // In image coordinates (c30, s30) points along the width of the turned box and (-s30, c30)
    // along its height. From the centre it reaches 20 along the first and 10 along the second, so
    // a step of 15 is inside one way and outside the other.
    const float c30 = std::cos(CV_PI / 6), s30 = std::sin(CV_PI / 6);
    const Case cases[] = {
        {upright, {5, 5}, true},
        {upright, {15, 5}, false},   // beside one side
        {upright, {15, 15}, false},  // beyond a corner
        {upright, {-1, 5}, false},
        {upright, {5, -3}, false},
        {turned, {50 + 15 * c30, 50 + 15 * s30}, true},    // along the width, inside
        {turned, {50 - 15 * s30, 50 + 15 * c30}, false},   // along the height, past it
        {turned, {50 + 25 * c30, 50 + 25 * s30}, false},   // along the width, past it
        {turned, {50 - 8 * s30, 50 + 8 * c30}, true},
    };
    for (const Case& c : cases) {
        cv::Point2f corners[4];
        c.r.points(corners);
        // Two separate implementations must agree on every case: this one takes the corners and
        // the angle, the next takes the rectangle and a whole-pixel point. The turned points lie
        // at least 2 pixels from the nearest edge, so rounding cannot change their verdict.
        EXPECT_EQ(D::isPointInRect(corners, c.p, c.r.angle), c.inside) << c.r.angle << " " << c.p;
        EXPECT_EQ(IsPointInRotatedRect(cv::Point(cvRound(c.p.x), cvRound(c.p.y)), c.r), c.inside)
            << c.r.angle << " " << c.p;
    }
}

TEST(ScannerMerge, BoxInsideAnothersEnlargedCopyGivesOnlyTheOuterBox)
{
    const cv::RotatedRect outer({100, 100}, {100, 80}, -20), inner({104, 98}, {40, 30}, -25);
    // Both input orders are run, because the surviving box must not depend on which one is visited
    // first.
    for (const auto& in : {std::vector<cv::RotatedRect>{outer, inner}, std::vector<cv::RotatedRect>{inner, outer}}) {
        const auto out = D::DoSuperposition(in);
        ASSERT_EQ(out.size(), 1u);
        // Exact equality shows that the outer box is passed on as it was and not refitted around
        // both.
        EXPECT_EQ(out[0].center, outer.center);
        EXPECT_EQ(out[0].size, outer.size);
    }
    // Apart from each other, both stay in their order.
    const cv::RotatedRect far({400, 100}, {50, 50}, -10);
    const auto both = D::DoSuperposition({outer, far});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].center, outer.center);
    EXPECT_EQ(both[1].center, far.center);
}

TEST(ScannerMerge, TouchingBoxesAtSimilarAnglesMerge)
{
    // Two 40 x 20 boxes, one over the other, overlapping by a pixel.
    const cv::RotatedRect a({50, 50}, {40, 20}, 0), b({50, 69}, {40, 20}, 0);
    // Each box reaches 10 pixels above and below its centre: a covers rows 40 to 60 and b 59 to
    // 79. The merged box therefore has its middle at (40 + 79) / 2 = 59.5.
    const auto out = D::DoSuperposition({a, b});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].center.x, 50, 0.01);
    EXPECT_NEAR(out[0].center.y, 59.5, 0.01);
    EXPECT_NEAR(out[0].size.width, 40, 0.01);
    EXPECT_NEAR(out[0].size.height, 39, 0.01);  // rows 40..79: both boxes
}

TEST(ScannerMerge, NoBoxIsLostByMerging)
{
    // Three in a column: a + b merge, c (whose partner b is taken) stays.
    const cv::RotatedRect a({50, 50}, {40, 20}, 0), b({50, 69}, {40, 20}, 0), c({50, 88}, {40, 20}, 0);
    const auto three = D::DoSuperposition({a, b, c});
    ASSERT_EQ(three.size(), 2u);
    // The box left alone comes first and the merged one after it, so the output does not follow
    // the input order here.
    EXPECT_EQ(three[0].center, c.center);
    EXPECT_EQ(three[0].size, c.size);
    EXPECT_NEAR(three[1].center.y, 59.5, 0.01);

    // Neighbours whose angles differ by 10 degrees or more stay as they were.
    auto cornersIn = [](const cv::RotatedRect& i, const cv::RotatedRect& j) {
        // Each side of j grows by a tenth, cut to an integer and capped at 15, about the same
        // centre. An 80 x 40 box becomes 88 x 44, which is 4 and 2 more pixels at either edge.
        const cv::RotatedRect grown(j.center, {j.size.width + std::min(int(j.size.width * 0.1f), 15),
                                               j.size.height + std::min(int(j.size.height * 0.1f), 15)},
                                    j.angle);
        cv::Point2f ic[4], jc[4];
        i.points(ic);
        grown.points(jc);
        int n = 0;
        // Corners are cut to whole pixels before the test, and each hit adds 1, so n runs from 0
        // to 4.
        for (const cv::Point2f& x : ic)
            n += D::isPointInRect(jc, cv::Point2f(float(int(x.x)), float(int(x.y))), j.angle);
        return n;
    };
    const cv::RotatedRect p({100, 100}, {80, 40}, 0);
    cv::RotatedRect q;
    bool paired = false;
    // q slides towards p in half-pixel steps and stops at the first position where neither box has
    // more than two corners in the other's enlarged copy and at least one has exactly two.
    // Searching avoids a hard-coded distance that would depend on the rounding above.
    for (float y = 170; y > 110 && !paired; y -= 0.5f) {
        q = cv::RotatedRect({100, y}, {80, 40}, -12);
        const int pq = cornersIn(p, q), qp = cornersIn(q, p);
        paired = pq <= 2 && qp <= 2 && (pq == 2 || qp == 2);
    }
    // Without this check the test could pass merely because the boxes never touched, and not
    // because their angles are 12 degrees apart.
    ASSERT_TRUE(paired);  // they do form a touching pair
    const auto turned = D::DoSuperposition({p, q});
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[0].center, p.center);
    EXPECT_EQ(turned[1].center, q.center);

    // Boxes without area are dropped; the others are unharmed.
    const auto flat = D::DoSuperposition({cv::RotatedRect({50, 50}, {0, 20}, 0), a,
                                          cv::RotatedRect({50, 60}, {30, 0.5f}, -3)});
    // The third box must go as well, although its height is half a pixel and not zero.
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].center, a.center);
    EXPECT_TRUE(D::DoSuperposition({}).empty());
}

TEST(ScannerGeometry, RotatedPointsAndExtremes)
{
    int w = 0, h = 0;
    const auto same = D::rotatePTArray({{0, 0}, {10, 20}}, 0, 10, 20, w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 20);
    EXPECT_NEAR(same[1].x, 10, 1e-4);
    EXPECT_NEAR(same[1].y, 20, 1e-4);
    // A quarter turn: the 10 x 20 picture lies on a 20 x 10 canvas.
    const auto turned = D::rotatePTArray({{0, 0}, {10, 0}}, 90, 10, 20, w, h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // The turn maps (x, y) to (y, 10 - x), so the top left corner goes to the bottom left and the
    // top right corner to the origin.
    EXPECT_NEAR(turned[0].x, 0, 1e-3);
    EXPECT_NEAR(turned[0].y, 10, 1e-3);
    EXPECT_NEAR(turned[1].x, 0, 1e-3);
    EXPECT_NEAR(turned[1].y, 0, 1e-3);

    const std::vector<cv::Point2f> pts{{3, 9}, {-1, 4}, {7, -2}, {5, 11}, {-1, 0}};
    // The second argument picks the extreme: 0 smallest x, 1 smallest y, 2 largest x, 3 largest y.
    // Two points share x = -1 here, and the earlier one, (-1, 4), wins.
    EXPECT_EQ(D::findPT(pts, 0), cv::Point2f(-1, 4));
    EXPECT_EQ(D::findPT(pts, 1), cv::Point2f(7, -2));
    EXPECT_EQ(D::findPT(pts, 2), cv::Point2f(7, -2));
    EXPECT_EQ(D::findPT(pts, 3), cv::Point2f(5, 11));
    // An empty list gives the origin, which a caller cannot tell from a real point at (0, 0).
    EXPECT_EQ(D::findPT({}, 0), cv::Point2f(0, 0));
}

TEST(ScannerGeometry, LoopRecordsKeepTheirOrder)
{
    // Six different values make any two swapped constructor arguments visible.
    const SLoop4FloodFill f(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(f.nOuterStart, 1);
    EXPECT_EQ(f.nOuterEnd, 2);
    EXPECT_EQ(f.nOuterStep, 3);
    EXPECT_EQ(f.nInnerStart, 4);
    EXPECT_EQ(f.nInnerEnd, 5);
    EXPECT_EQ(f.nInnerStep, 6);
    const SLoopData d(9, -1, -1, 7, -1, -1);
    EXPECT_EQ(d.nOuterStart, 9);
    EXPECT_EQ(d.nInnerStart, 7);
    EXPECT_EQ(d.nInnerStep, -1);
}

}  // namespace
