// Detector variants: plain searches, contrast and gradient masks, the
// edge-trimmed rectangle and the corner search.
#include "Feature/DetectRectByContours_new.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace {

using D = CDetectRectByContours_new;

using Detector = bool (*)(cv::Mat, float&, cv::Point*, cv::Rect);

bool noFlag1(cv::Mat m, float& s, cv::Point* c, cv::Rect r) { return D::DetectRect_1(m, s, c, r, false); }
bool noFlag4(cv::Mat m, float& s, cv::Point* c, cv::Rect r) { return D::DetectRect_4(m, s, c, r, false); }
bool noFlag3(cv::Mat m, float& s, cv::Point* c, cv::Rect r) { return D::DetectRect_3(m, s, c, r, false); }

struct Named {
    const char* name;
    Detector detect;
};

const Named kDetectors[] = {{"DetectRect_1", noFlag1},       {"DetectRect_Book", D::DetectRect_Book},
                            {"DetectRect_new", D::DetectRect_new}, {"DetectRect_4", noFlag4},
                            {"DetectRect_3", noFlag3}};

zvtest::Scene pageOnDesk(double angle = 8)
{
    zvtest::SceneParams p;
    p.size = {800, 600};
    p.seed = 12;
    p.angleDeg = angle;
    return zvtest::drawScene(p);
}

// A grey picture with white rectangles on black.
cv::Mat blocks(cv::Size size, const std::vector<cv::Rect>& rects)
{
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    for (const cv::Rect& r : rects)
        cv::rectangle(m, r, cv::Scalar(230), cv::FILLED);
    return m;
}

TEST(DetectorVariants, FindThePageOnADarkDesk)
{
    const zvtest::Scene s = pageOnDesk();
    for (const Named& d : kDetectors) {
        float status = 0;
        cv::Point corners[4];
        ASSERT_TRUE(d.detect(s.image, status, corners, {})) << d.name;
        EXPECT_LE(zvtest::cornerError(s.corners, corners), 4.0) << d.name;
        EXPECT_EQ(status, 0.0f) << d.name;
    }
}

TEST(DetectorVariants, EmptyOddAndBlankPicturesGiveFalse)
{
    const cv::Mat pictures[] = {cv::Mat(),
                                cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255)),
                                cv::Mat(45, 19, CV_8UC3, cv::Scalar::all(200)),
                                cv::Mat(45, 45, CV_8UC1, cv::Scalar(200)),
                                cv::Mat(45, 45, CV_8UC4, cv::Scalar::all(200)),
                                cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(20)),
                                cv::Mat(100, 100, CV_16UC3, cv::Scalar::all(900))};
    for (const Named& d : kDetectors) {
        for (const cv::Mat& m : pictures) {
            float status = 4.0f;
            cv::Point corners[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
            EXPECT_FALSE(d.detect(m, status, corners, {})) << d.name << " " << m.size << " " << m.channels();
            EXPECT_EQ(corners[0], cv::Point(7, 7)) << d.name;
            EXPECT_EQ(status, 4.0f) << d.name;
        }
    }
    for (const cv::Mat& m : pictures) {
        KRectRArray rects;
        EXPECT_FALSE(D::DetectRect_Multi(m, rects, {}));
        // The brightness boxes have no size check: a bright 45 x 45 picture
        // is one 44 x 44 box.
        const bool bright45 = m.cols == 45 && m.rows == 45;
        EXPECT_EQ(D::DetectRect_Multi_1(m, rects, {}), bright45);
        EXPECT_EQ(rects.m_nCount, bright45 ? 1 : 0);
    }
}

TEST(DetectRect1, ChoosesTheLargestWellFilledBoxWithSidesOver50)
{
    float status = 0;
    cv::Point corners[4];
    // A box 51 working pixels wide (a 52-pixel block) fails the size check;
    // a 53-pixel block (box 52) passes.
    EXPECT_FALSE(D::DetectRect_1(blocks({400, 300}, {{100, 100, 52, 120}}), status, corners, {}, false));
    ASSERT_TRUE(D::DetectRect_1(blocks({400, 300}, {{100, 100, 53, 120}}), status, corners, {}, false));
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point>(corners, corners + 4));
    EXPECT_EQ(box, cv::Rect(100, 100, 53, 120));  // corners at pixel centres, exclusive end + 1

    // A ring (fill under 0.8) loses to a smaller solid block.
    cv::Mat m = blocks({400, 300}, {{20, 20, 200, 200}, {260, 60, 100, 100}});
    cv::rectangle(m, cv::Rect(70, 70, 150, 150), cv::Scalar(0), cv::FILLED);  // an L: fill 0.44
    ASSERT_TRUE(D::DetectRect_1(m, status, corners, {}, false));
    EXPECT_EQ(cv::boundingRect(std::vector<cv::Point>(corners, corners + 4)).x, 260);
}

TEST(DetectRectBook, CornersAreNotClamped)
{
    // A page running out over the left edge: the book quadrilateral is
    // pushed outwards and may come back with a negative x.
    zvtest::SceneParams p;
    p.size = {800, 600};
    p.seed = 4;
    p.centre = {330, 300};
    p.pageShare = 0.8;
    p.angleDeg = 3;
    const zvtest::Scene s = zvtest::drawScene(p);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_Book(s.image, status, corners, {}));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 12.0);
    EXPECT_EQ(status, 0.0f);
}

TEST(DetectRectMulti, StoresEachPageWithAngleZero)
{
    cv::Mat img(600, 900, CV_8UC3, cv::Scalar(30, 34, 40));
    cv::rectangle(img, cv::Rect(80, 120, 280, 360), cv::Scalar(230, 232, 235), cv::FILLED);
    cv::rectangle(img, cv::Rect(480, 140, 300, 340), cv::Scalar(230, 232, 235), cv::FILLED);
    KRectRArray rects;
    ASSERT_TRUE(D::DetectRect_Multi(img, rects, {}));
    ASSERT_EQ(rects.m_nCount, 2);
    std::vector<int> lefts;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rects.m_rectR[i].m_fAngle, 0.0f);
        int minX = 10000;
        for (const KPoint& p : rects.m_rectR[i].m_pt) {
            minX = std::min(minX, p.x);
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, img.cols);
        }
        lefts.push_back(minX);
    }
    std::sort(lefts.begin(), lefts.end());
    EXPECT_NEAR(lefts[0], 80, 4);
    EXPECT_NEAR(lefts[1], 480, 4);
}

TEST(DetectRectMulti1, SideRatioAndAtMost100Rectangles)
{
    // Working pixels: boxes 299 x 99 (ratio above 2.5) are left out,
    // 239 x 99 kept.
    KRectRArray rects;
    ASSERT_TRUE(D::DetectRect_Multi_1(blocks({700, 400}, {{20, 20, 300, 100}, {20, 200, 240, 100}}), rects, {}));
    ASSERT_EQ(rects.m_nCount, 1);
    EXPECT_EQ(rects.m_rectR[0].m_fAngle, 0.0f);
    int minY = 10000;
    for (const KPoint& p : rects.m_rectR[0].m_pt)
        minY = std::min(minY, p.y);
    EXPECT_EQ(minY, 200);

    // 12 x 26 blocks: only the first 100 are stored.
    std::vector<cv::Rect> many;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 26; ++c)
            many.emplace_back(c * 50 + 3, r * 50 + 3, 44, 44);
    KRectRArray full;
    ASSERT_TRUE(D::DetectRect_Multi_1(blocks({1300, 600}, many), full, {}));
    EXPECT_EQ(full.m_nCount, 100);
}

TEST(DetectRectNew, OnlyColourPicturesAndTheFallbackStatus)
{
    const zvtest::Scene s = pageOnDesk(-5);
    cv::Mat grey;
    cv::cvtColor(s.image, grey, cv::COLOR_BGR2GRAY);
    float status = 0;
    cv::Point corners[4];
    EXPECT_FALSE(D::DetectRect_new(grey, status, corners, {}));
    // A region: corners in picture coordinates.
    ASSERT_TRUE(D::DetectRect_new(s.image, status, corners, cv::Rect(50, 40, 700, 520)));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 4.0);
    EXPECT_EQ(status, 0.0f);
}

TEST(DetectRect4, GreyPicturesAndHalfPixelMapping)
{
    const zvtest::Scene s = pageOnDesk(4);
    cv::Mat grey;
    cv::cvtColor(s.image, grey, cv::COLOR_BGR2GRAY);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_4(grey, status, corners, {}, false));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 4.0);
    // Twice the size: working scale 0.5, corners in full pixels.
    cv::Mat big;
    cv::resize(s.image, big, {}, 2, 2, cv::INTER_LINEAR);
    ASSERT_TRUE(D::DetectRect_4(big, status, corners, {}, true));
    std::array<cv::Point2f, 4> doubled = s.corners;
    for (cv::Point2f& p : doubled)
        p *= 2;
    EXPECT_LE(zvtest::cornerError(doubled, corners, 0.5), 4.0);
}

TEST(DetectRect3, SizeAndSideRatioTests)
{
    float status = 0;
    cv::Point corners[4];
    // Boxes of 51 x 51 (a = 50) fail the size check, 52 x 52 pass.
    EXPECT_FALSE(D::DetectRect_3(blocks({300, 300}, {{100, 100, 52, 52}}), status, corners, {}, false));
    ASSERT_TRUE(D::DetectRect_3(blocks({300, 300}, {{100, 100, 53, 53}}), status, corners, {}, false));
    EXPECT_EQ(status, 0.0f);
    // Box 300 x 51: sides 300 and 50, ratio 6: false with status -1.
    EXPECT_FALSE(D::DetectRect_3(blocks({500, 300}, {{100, 100, 301, 52}}), status, corners, {}, false));
    EXPECT_EQ(status, -1.0f);
    // Ratio exactly 5 (250 and 50) passes the ratio test.
    status = 0;
    EXPECT_TRUE(D::DetectRect_3(blocks({500, 300}, {{100, 100, 251, 53}}), status, corners, {}, false));
    EXPECT_EQ(status, 0.0f);
}

TEST(DetectRect3, RoiOnlyOffsetsAndThinLinesAreCut)
{
    // A bright line sticking out of the page does not widen the rectangle.
    cv::Mat m = blocks({400, 300}, {{100, 80, 180, 140}});
    cv::line(m, {280, 150}, {390, 150}, cv::Scalar(230), 3);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_3(m, status, corners, cv::Rect(100, 50, 0, 0), false));
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point>(corners, corners + 4));
    EXPECT_NEAR(box.x, 200, 2);
    EXPECT_NEAR(box.y, 130, 2);
    EXPECT_NEAR(box.width, 181, 2);
    EXPECT_NEAR(box.height, 141, 2);
}

// ---------------------------------------------------------------- corner search

TEST(SearchPoint, AxisParallelCornersSlideTowardsTheirNeighbours)
{
    cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::rectangle(mask, cv::Rect(80, 80, 40, 40), cv::Scalar(255), cv::FILLED);
    std::vector<cv::Point> quad = {{20, 20}, {180, 20}, {180, 180}, {20, 180}};
    D::Search_Point(mask, quad, {0}, 0.3f);  // fewer than four entries: nothing moves
    EXPECT_EQ(quad[0], cv::Point(20, 20));
    D::Search_Point(mask, quad, {0, 0, 9, 1}, 0.3f);  // index out of range
    EXPECT_EQ(quad[0], cv::Point(20, 20));

    // Corner 0 takes all 20 steps along (down) and across (right); corner 2
    // likewise up and left. The block stays wholly covered.
    std::vector<cv::Point> once = quad;
    D::Search_Point(mask, once, {0, 2, 0, 2}, 0.0f);
    EXPECT_EQ(once[1], cv::Point(180, 20));  // not listed: not moved
    EXPECT_EQ(once[3], cv::Point(20, 180));
    cv::Mat uncovered = mask.clone();
    cv::fillConvexPoly(uncovered, once, cv::Scalar(0));
    EXPECT_EQ(cv::countNonZero(uncovered), 0);
    EXPECT_GE(once[0].x, 40);
    EXPECT_GE(once[0].y, 40);
    EXPECT_LE(once[2].x, 160);
    EXPECT_LE(once[2].y, 160);

    D::Search_Point(mask, quad, {0, 0, 0, 0}, 0.3f);
    EXPECT_GE(quad[0].x, 40);
    EXPECT_GE(quad[0].y, 40);
    EXPECT_EQ(quad[1], cv::Point(180, 20));

    // Still covering the white block.
    cv::Mat left = mask.clone();
    cv::fillConvexPoly(left, quad, cv::Scalar(0));
    EXPECT_LE(cv::countNonZero(left), 48);
}

TEST(SearchPoint, TolerancesStopTheMoves)
{
    // White everywhere: far more uncovered than any tolerance, nothing moves.
    const cv::Mat full(100, 100, CV_8UC1, cv::Scalar(255));
    std::vector<cv::Point> quad = {{10, 10}, {90, 10}, {90, 90}, {10, 90}};
    const std::vector<cv::Point> before = quad;
    D::Search_Point(full, quad, {0, 1, 2, 3}, 1.0f);
    EXPECT_EQ(quad, before);

    // An oblique quadrilateral around a small block, ratio 0: every oblique
    // step must keep all white pixels covered.
    cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::rectangle(mask, cv::Rect(90, 90, 20, 20), cv::Scalar(255), cv::FILLED);
    std::vector<cv::Point> diamond = {{100, 30}, {170, 100}, {100, 170}, {30, 100}};
    D::Search_Point(mask, diamond, {0, 1, 2, 3}, 0.0f);
    cv::Mat left = mask.clone();
    cv::fillConvexPoly(left, diamond, cv::Scalar(0));
    EXPECT_EQ(cv::countNonZero(left), 0);
    EXPECT_NE(diamond[0], cv::Point(100, 30));  // moved towards corner 3
    // Oblique moves never pass the neighbour's coordinate.
    EXPECT_GE(diamond[0].x, 30);
}

}  // namespace
