// Sheet detector for a dark scanning bed and its yktDetectRect_scanner entry.
#include "Adapter.h"
#include "Feature/DetectRectByContours_new.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using D = CDetectRectByContours_new;

struct Handle {
    KImage* p;
    explicit Handle(const cv::Mat& m) : p(CAdapter::Mat2kimg(m)) {}
    ~Handle() { yktReleaseImage(&p); }
};

struct Sheet {
    cv::Mat image;
    std::array<cv::Point2f, 4> corners;  // box order of the drawn rectangle
};

// A white sheet (a turned rectangle) on a dark bed with a little grain.
Sheet sheetOnBed(cv::Size size, cv::Point2f centre, cv::Size2f sheet, float angle, int bed = 22)
{
    Sheet s;
    s.image = cv::Mat(size, CV_8UC3, cv::Scalar::all(bed));
    cv::Mat grain(size, CV_8UC3);
    cv::randu(grain, cv::Scalar::all(0), cv::Scalar::all(6));
    s.image += grain;
    const cv::RotatedRect box(centre, sheet, angle);
    cv::Point2f p[4];
    box.points(p);
    std::vector<cv::Point> poly;
    for (int k = 0; k < 4; ++k) {
        s.corners[k] = p[k];
        poly.emplace_back(cvRound(p[k].x * 16), cvRound(p[k].y * 16));
    }
    cv::fillConvexPoly(s.image, poly, cv::Scalar(235, 238, 240), cv::LINE_8, 4);
    return s;
}

double lineDistance(cv::Point2f a, cv::Point2f b, cv::Point p)
{
    const cv::Point2f d = b - a;
    return std::fabs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::hypot(d.x, d.y);
}

// Two of the found corners lie on the sheet's top edge and two on its
// bottom edge (the long sides of the drawn box: points 1-2 and 3-0).
void expectOnEdges(const Sheet& s, const cv::Point* found, double tolerance)
{
    int onTop = 0;
    for (int k = 0; k < 4; ++k) {
        const double top = lineDistance(s.corners[1], s.corners[2], found[k]);
        const double bottom = lineDistance(s.corners[3], s.corners[0], found[k]);
        EXPECT_LE(std::min(top, bottom), tolerance) << found[k];
        onTop += top < bottom;
    }
    EXPECT_EQ(onTop, 2);
}

// Height of the line through a and b at x.
double yAt(cv::Point2f a, cv::Point2f b, double x)
{
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// The found top and bottom sides follow the sheet's edges across the
// picture's width (the corners themselves may lie outside the picture):
// never inside the sheet by more than half a pixel, never more than
// `outside` pixels beyond its edge (the sides are pushed out past the
// contour).
void expectEdgesAcross(const Sheet& s, const cv::Point* found, int cols, double outside)
{
    std::vector<cv::Point2f> top, bottom;
    for (int k = 0; k < 4; ++k) {
        const bool isTop = lineDistance(s.corners[1], s.corners[2], found[k]) <
                           lineDistance(s.corners[3], s.corners[0], found[k]);
        (isTop ? top : bottom).emplace_back(found[k]);
    }
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(bottom.size(), 2u);
    for (const double x : {0.0, cols - 1.0}) {
        const double up = yAt(s.corners[1], s.corners[2], x) - yAt(top[0], top[1], x);
        const double down = yAt(bottom[0], bottom[1], x) - yAt(s.corners[3], s.corners[0], x);
        EXPECT_GE(up, -0.5) << "top at " << x;
        EXPECT_LE(up, outside) << "top at " << x;
        EXPECT_GE(down, -0.5) << "bottom at " << x;
        EXPECT_LE(down, outside) << "bottom at " << x;
    }
}

TEST(DetectRectScanner, FindsSheetOnDarkBed)
{
    const Sheet s = sheetOnBed({800, 600}, {410.3f, 290.6f}, {420, 300}, 7);
    float status = 3.5f;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_scanner(s.image, status, corners, {}));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 2.0);
    EXPECT_EQ(status, 3.5f);
    // Clockwise from the corner nearest the origin.
    EXPECT_LT(corners[0].x + corners[0].y, corners[2].x + corners[2].y);
    EXPECT_GT(corners[1].x, corners[3].x);
}

TEST(DetectRectScanner, GreyAndLargePicturesAndRegions)
{
    const Sheet s = sheetOnBed({800, 600}, {400, 300}, {380, 260}, -12);
    cv::Mat grey;
    cv::cvtColor(s.image, grey, cv::COLOR_BGR2GRAY);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_scanner(grey, status, corners, {}));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 2.0);

    // Twice the size: searched at half size, corners in full pixels.
    cv::Mat big;
    cv::resize(s.image, big, {}, 2, 2, cv::INTER_LINEAR);
    ASSERT_TRUE(D::DetectRect_scanner(big, status, corners, {}));
    std::array<cv::Point2f, 4> doubled = s.corners;
    for (cv::Point2f& p : doubled)
        p *= 2;
    EXPECT_LE(zvtest::cornerError(doubled, corners, 0.5), 2.0);

    // A region: the corners come back in picture coordinates.
    ASSERT_TRUE(D::DetectRect_scanner(s.image, status, corners, cv::Rect(100, 50, 650, 520)));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 2.0);
}

TEST(DetectRectScanner, NothingBrightOrTooSmallGivesFalse)
{
    float status = 7.0f;
    cv::Point corners[4] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    EXPECT_FALSE(D::DetectRect_scanner(cv::Mat(), status, corners, {}));
    EXPECT_FALSE(D::DetectRect_scanner(cv::Mat(400, 500, CV_8UC3, cv::Scalar(80, 80, 80)), status, corners, {}));
    // A sheet box of at most 1000 pixels is no page.
    cv::Mat small(400, 500, CV_8UC3, cv::Scalar::all(10));
    cv::rectangle(small, cv::Rect(100, 100, 40, 25), cv::Scalar::all(255), cv::FILLED);
    EXPECT_FALSE(D::DetectRect_scanner(small, status, corners, {}));
    for (const cv::Size sz : {cv::Size(1, 1), cv::Size(19, 45), cv::Size(45, 45)})
        EXPECT_FALSE(D::DetectRect_scanner(cv::Mat(sz, CV_8UC3, cv::Scalar::all(255)), status, corners, {})) << sz;
    EXPECT_FALSE(D::DetectRect_scanner(cv::Mat(300, 300, CV_16UC1, cv::Scalar(9000)), status, corners, {}));
    EXPECT_EQ(status, 7.0f);
    EXPECT_EQ(corners[0], cv::Point(1, 1));
}

TEST(DetectRectScanner, FragmentsAreJoined)
{
    // A sheet cut in two by a dark crease: the halves are joined into one page.
    Sheet s = sheetOnBed({800, 600}, {400, 300}, {440, 320}, 0);
    cv::line(s.image, {400, 100}, {400, 500}, cv::Scalar::all(15), 6);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_scanner(s.image, status, corners, {}));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 3.0);

    // The finder draws the joining lines into the mask it is given; a
    // fragment 9 pixels wide is not joined.
    cv::Mat mask = cv::Mat::zeros(400, 500, CV_8UC1);
    cv::rectangle(mask, cv::Rect(50, 50, 150, 200), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(260, 50, 150, 200), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(450, 300, 9, 60), cv::Scalar(255), cv::FILLED);
    std::vector<cv::Point2f> pts;
    ASSERT_TRUE(D::findMaxConyours_scanner(mask, cv::Mat::zeros(mask.size(), CV_8UC1), pts));
    ASSERT_EQ(pts.size(), 4u);
    const cv::Rect box = cv::boundingRect(pts);
    EXPECT_NEAR(box.x, 50, 2);
    EXPECT_NEAR(box.x + box.width, 410, 2);
    EXPECT_EQ(mask.at<uchar>(51, 230), 255);  // joining line between the halves
    EXPECT_EQ(mask.at<uchar>(200, 430), 0);   // nothing towards the thin strip
}

TEST(DetectRectScanner, NarrowSheetAcrossTheBordersKeepsItsBox)
{
    // A band under 80 % of the picture: its box comes back without tilt work.
    const Sheet s = sheetOnBed({800, 600}, {400, 330}, {1100, 300}, -6);
    float status = 0;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_scanner(s.image, status, corners, {}));
    expectOnEdges(s, corners, 2.0);
}

TEST(DetectRectScanner, TurnedSearchForSheetAcrossTheBorders)
{
    // Sheets wider than the bed and filling most of it, off the picture's
    // centre: the tilt comes from the top and bottom sides (one negative
    // value, or two agreeing positive ones under 2 degrees), the search runs
    // in the turned picture and the corners come back on the sheet's edges,
    // the left and right sides at or beyond the picture's edges. Pushing the
    // left and right sides out must not tilt the top and bottom ones, and
    // the turn must not grow the sheet.
    struct Case {
        float angle;
        float cy;
        float h;
    };
    for (const Case c : {Case{-3.f, 320.f, 500.f}, Case{-5.f, 335.f, 480.f}, Case{1.5f, 310.f, 500.f},
                         Case{-4.f, 300.f, 490.f}, Case{-5.f, 300.f, 505.f}, Case{1.9f, 325.f, 490.f}}) {
        const Sheet s = sheetOnBed({800, 600}, {400, c.cy}, {1100, c.h}, c.angle);
        float status = 0;
        cv::Point corners[4];
        ASSERT_TRUE(D::DetectRect_scanner(s.image, status, corners, {})) << c.angle;
        expectEdgesAcross(s, corners, 800, 2.0);
        const int minX = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
        const int maxX = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
        EXPECT_LE(minX, 2) << c.angle;
        EXPECT_GE(maxX, 797) << c.angle;
    }
}

TEST(DetectRectScanner, ShortSidesAreNotMeasured)
{
    // A small sheet filling the picture: its sides have fewer than 101
    // contour points, give no tilt, and the first box comes back.
    for (const cv::Size sz : {cv::Size(110, 90), cv::Size(160, 60), cv::Size(60, 160)}) {
        const cv::Mat white(sz, CV_8UC3, cv::Scalar::all(240));
        float status = 0;
        cv::Point corners[4];
        ASSERT_TRUE(D::DetectRect_scanner(white, status, corners, {})) << sz;
        const cv::Rect box = cv::boundingRect(std::vector<cv::Point>(corners, corners + 4));
        EXPECT_LE(box.x, 1) << sz;
        EXPECT_GE(box.x + box.width, sz.width - 2) << sz;
        EXPECT_GE(box.y + box.height, sz.height - 2) << sz;
    }
}

TEST(DetectRectScanner, SheetFillingTheBedWithScatteredBlackGivesFalse)
{
    Sheet s = sheetOnBed({800, 600}, {400, 300}, {1000, 800}, 0);
    cv::RNG rng(3);
    for (int i = 0; i < 400; ++i)
        s.image.at<cv::Vec3b>(rng.uniform(5, 595), rng.uniform(5, 795)) = cv::Vec3b(0, 0, 0);
    float status = 0;
    cv::Point corners[4];
    EXPECT_FALSE(D::DetectRect_scanner(s.image, status, corners, {}));
    // A solid near-black block instead: the sheet is measured and found.
    Sheet t = sheetOnBed({800, 600}, {400, 300}, {1000, 800}, 0);
    cv::rectangle(t.image, cv::Rect(300, 250, 60, 40), cv::Scalar::all(0), cv::FILLED);
    ASSERT_TRUE(D::DetectRect_scanner(t.image, status, corners, {}));
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point>(corners, corners + 4));
    EXPECT_LE(box.x, 2);
    EXPECT_GE(box.x + box.width, 798);
}

TEST(DetectRectScanner, EntryCopiesCornersAndKeepsStatus)
{
    const Sheet s = sheetOnBed({800, 600}, {400, 300}, {420, 300}, 4);
    Handle h(s.image);
    float status = 2.0f;
    KPoint pts[4];
    ASSERT_TRUE(yktDetectRect_scanner(h.p, status, pts, KRect()));
    cv::Point found[4];
    for (int k = 0; k < 4; ++k)
        found[k] = cv::Point(pts[k].x, pts[k].y);
    EXPECT_LE(zvtest::cornerError(s.corners, found), 2.0);
    EXPECT_EQ(status, 2.0f);

    KPoint keep[4];
    keep[0] = KPoint(5, 6);
    for (const cv::Mat& odd : {cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255)), cv::Mat(45, 19, CV_8UC3, cv::Scalar::all(200)),
                               cv::Mat(45, 45, CV_8UC1, cv::Scalar(200)), cv::Mat(45, 45, CV_8UC4, cv::Scalar::all(200))}) {
        Handle o(odd);
        EXPECT_FALSE(yktDetectRect_scanner(o.p, status, keep, KRect()));
    }
    EXPECT_EQ(keep[0].x, 5);
    EXPECT_EQ(status, 2.0f);
}

}  // namespace
