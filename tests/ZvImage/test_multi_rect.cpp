// yktDetectRectMulti on drawn desks with several sheets.
#include "Feature/CropRectByCV.h"
#include "ZvImage/ZvImageApi.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

KImage* toHandle(const cv::Mat& m)
{
    // The array call gets no row step, so rows must follow each other without gaps; a view into a
    // larger picture is cloned first. The caller releases the returned handle.
    cv::Mat c = m.isContinuous() ? m : m.clone();
    return yktCreateImageFromArray(c.cols, c.rows, c.channels(), reinterpret_cast<char*>(c.data), false);
}

// A text sheet: white paper with dark lines of "words" inside a margin.
void drawSheet(cv::Mat& img, const cv::RotatedRect& r)
{
    cv::Point2f p[4];
    r.points(p);
    std::vector<cv::Point> poly(p, p + 4);
    cv::fillConvexPoly(img, poly, cv::Scalar(235, 238, 240), cv::LINE_AA);
    // OpenCV measures a RotatedRect's angle clockwise on the picture but turns a rotation matrix
    // counter-clockwise for positive angles, hence the minus sign.
    const cv::Mat rot = cv::getRotationMatrix2D(r.center, -r.angle, 1.0);  // sheet frame -> picture
    const float w = r.size.width, h = r.size.height;
    // Text keeps 15% of the sheet free on each side: a height of 280 gives lines from -98 up to
    // 84, 14 apart.
    for (float y = -h / 2 + 0.15f * h; y < h / 2 - 0.15f * h; y += 14) {
        std::vector<cv::Point2f> line{{r.center.x - w / 2 + 0.15f * w, r.center.y + y},
                                      {r.center.x + w / 2 - 0.15f * w, r.center.y + y}};
        std::vector<cv::Point2f> out;
        cv::transform(line, out, rot);
        cv::line(img, out[0], out[1], cv::Scalar(30, 30, 30), 3);
    }
}

cv::Mat desk(cv::Size s)
{
    cv::Mat img(s, CV_8UC3, cv::Scalar(45, 50, 60));
    cv::Mat noise(s, CV_8UC3);
    cv::RNG rng(7);
    // The fixed seed gives the same noise on each run. The upper bound is exclusive, so at most 11
    // is added and the desk stays far darker than a sheet.
    rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
    img += noise;
    return img;
}

// Each expected corner is matched with the nearest found one and the largest of these distances
// counts, so the order of the found corners does not matter.
double cornerError(const cv::RotatedRect& expected, const KRectR& found)
{
    cv::Point2f p[4];
    expected.points(p);
    double worst = 0;
    for (const cv::Point2f& e : p) {
        double best = 1e9;
        for (const KPoint& f : found.m_pt)
            best = std::min(best, std::hypot(double(e.x - f.x), double(e.y - f.y)));
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(MultiRect, TwoTurnedSheetsGiveTwoBoxes)
{
    for (cv::Size s : {cv::Size(640, 480), cv::Size(1200, 900)}) {
        cv::Mat img = desk(s);
        const float k = s.width / 640.f;
        const cv::RotatedRect a({170 * k, 240 * k}, {200 * k, 280 * k}, 10);
        const cv::RotatedRect b({460 * k, 240 * k}, {210 * k, 290 * k}, -5);
        drawSheet(img, a);
        drawSheet(img, b);
        KImage* h = toHandle(img);
        const KRectRArray res = yktDetectRectMulti(h, KRect());
        yktReleaseImage(&h);
        ASSERT_EQ(res.m_nCount, 2) << s;
        // Half a percent of the diagonal: 4 pixels at 640 x 480, where the diagonal is 800, and
        // 7.5 at 1200 x 900.
        const double tol = std::max(4.0, 0.005 * std::hypot(s.width, s.height));
        for (const cv::RotatedRect& e : {a, b}) {
            // The test assumes no order of the found boxes, so each sheet is compared with the box
            // that fits it better.
            const int best = cornerError(e, res.m_rectR[0]) < cornerError(e, res.m_rectR[1]) ? 0 : 1;
            EXPECT_LE(cornerError(e, res.m_rectR[best]), tol) << s << " sheet at " << e.angle;
            EXPECT_NEAR(res.m_rectR[best].m_fAngle, e.angle, 1.0) << s;
        }
    }
}

TEST(MultiRect, AtMostTwentyBoxes)
{
    cv::Mat img = desk({640, 480});
    // Draws 3 x 7 = 21 separate sheets, one more than the limit.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c)
            cv::rectangle(img, cv::Rect(15 + c * 88, 20 + r * 150, 70, 120), cv::Scalar(235, 235, 235), cv::FILLED);
    KImage* h = toHandle(img);
    const KRectRArray res = yktDetectRectMulti(h, KRect());
    yktReleaseImage(&h);
    EXPECT_EQ(res.m_nCount, 20);
}

TEST(MultiRect, NoSheetOrNoPictureGivesNothing)
{
    // A plain desk: nothing lies above the threshold.
    KImage* h = toHandle(cv::Mat(480, 640, CV_8UC3, cv::Scalar(45, 50, 60)));
    EXPECT_EQ(yktDetectRectMulti(h, KRect()).m_nCount, 0);
    yktReleaseImage(&h);
    EXPECT_EQ(yktDetectRectMulti(nullptr, KRect()).m_nCount, 0);
}

TEST(MultiRect, SheetAtTheEdgeReachesIntoTheMargin)
{
    cv::Mat img = desk({600, 400});
    cv::rectangle(img, cv::Rect(0, 100, 200, 200), cv::Scalar(235, 235, 235), cv::FILLED);
    KImage* h = toHandle(img);
    const KRectRArray res = yktDetectRectMulti(h, KRect());
    yktReleaseImage(&h);
    ASSERT_EQ(res.m_nCount, 1);
    int minX = 1000;
    for (const KPoint& p : res.m_rectR[0].m_pt)
        minX = std::min(minX, p.x);
    EXPECT_LE(minX, 0);  // the replicated border extends the sheet
    EXPECT_GE(minX, -20);
}

TEST(MultiRect, RegionIsInPictureCoordinates)
{
    cv::Mat img = desk({640, 480});
    const cv::RotatedRect a({150, 240}, {180, 260}, 0), b({470, 240}, {180, 260}, 0);
    drawSheet(img, a);
    drawSheet(img, b);
    KImage* h = toHandle(img);
    // The region leaves out sheet a, whose right side is at column 240. Corners counted from the
    // region's left side would be 320 columns off and miss the limit of 4.
    const KRectRArray res = yktDetectRectMulti(h, KRect(320, 0, 640, 480));
    yktReleaseImage(&h);
    ASSERT_EQ(res.m_nCount, 1);
    EXPECT_LE(cornerError(b, res.m_rectR[0]), 4.0);
}

TEST(MultiRect, OneChannelPicture)
{
    cv::Mat img(480, 640, CV_8UC1, cv::Scalar(40));
    cv::rectangle(img, cv::Rect(100, 100, 300, 250), cv::Scalar(230), cv::FILLED);
    KImage* h = toHandle(img);
    const KRectRArray res = yktDetectRectMulti(h, KRect());
    yktReleaseImage(&h);
    ASSERT_EQ(res.m_nCount, 1);
    EXPECT_NEAR(res.m_rectR[0].m_fAngle, 0.0, 1.0);
}

TEST(MultiRect, ScaleRuleHasNoJumpAboveTwelveMegapixels)
{
    EXPECT_FLOAT_EQ(zvsvc::multiRectScale(640), 1.0f);
    EXPECT_FLOAT_EQ(zvsvc::multiRectScale(1040), 0.5f);
    EXPECT_FLOAT_EQ(zvsvc::multiRectScale(4160), 0.5f);
    // 12 MP (4000 wide) and 20 MP (5472 wide) stills: working widths close together.
    const float w12 = 4040 * zvsvc::multiRectScale(4040);
    const float w20 = 5512 * zvsvc::multiRectScale(5512);
    EXPECT_GT(w20, 0.9f * w12);
    // 4160 * 0.5 is 2080, so one column more must still give about 2080 instead of dropping to a
    // lower working width.
    EXPECT_NEAR(4161 * zvsvc::multiRectScale(4161), 2080.f, 1.f);
}

TEST(MultiRect, BoxHelpers)
{
    cv::RotatedRect boxes[] = {{{100, 100}, {200, 160}, 0}, {{400, 100}, {120, 300}, 0}, {{300, 300}, {151, 151}, 10}};
    // The 120 x 300 box goes although its area is larger than that of the 151 x 151 box, which
    // stays, so area alone does not decide.
    EXPECT_EQ(CCropRectByCV::FilterBoxes(boxes, 3), 2);
    EXPECT_EQ(boxes[0].center, cv::Point2f(100, 100));
    EXPECT_EQ(boxes[1].center, cv::Point2f(300, 300)) << "kept boxes move to the front in order";
    EXPECT_EQ(CCropRectByCV::FilterBoxes(nullptr, 3), 0);

    int index = -1;
    const cv::RotatedRect list[] = {{{100, 100}, {50, 50}, 0}, {{300, 300}, {200, 200}, 0}};
    // The centre (320, 310) lies in the second box, which spans 200 to 400 both ways.
    EXPECT_TRUE(CCropRectByCV::isInTheBoxes(list, 2, cv::RotatedRect({320, 310}, {10, 10}, 0), index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(CCropRectByCV::isInTheBoxes(list, 2, cv::RotatedRect({100, 100}, {400, 30}, 0), index));
    EXPECT_EQ(index, 0) << "the listed box's centre inside the given one";
    EXPECT_FALSE(CCropRectByCV::isInTheBoxes(list, 2, cv::RotatedRect({600, 50}, {10, 10}, 0), index));
}

TEST(MultiRect, CombineJoinsTheLargestWithAParallelBox)
{
    // Two parallel sheets side by side and a third turned by 20 degrees.
    cv::Mat img = desk({800, 600});
    drawSheet(img, cv::RotatedRect({220, 200}, {240, 180}, 5));
    drawSheet(img, cv::RotatedRect({520, 230}, {200, 160}, 5));
    drawSheet(img, cv::RotatedRect({400, 470}, {160, 110}, 25));
    CCropRectByCV crop;
    crop.SetEffectRect(cv::Rect());
    crop.Process(img, 1.0f);
    const cv::Point* corners = nullptr;
    const float* angles = nullptr;
    int count = 0;
    crop.GetBoxes(&corners, &angles, count);
    ASSERT_EQ(count, 3);
    crop.CombineBoxes();
    // Fetched again because count and the pointers were filled in before the boxes were joined.
    crop.GetBoxes(&corners, &angles, count);
    ASSERT_EQ(count, 1);
    // One box around both parallel sheets: it spans from the first sheet's
    // left to the second's right and stays clear of the turned one.
    const cv::Rect bounds = cv::boundingRect(std::vector<cv::Point>(corners, corners + 4));
    EXPECT_NEAR(bounds.x, 220 - 120 - 10, 15);
    EXPECT_NEAR(bounds.x + bounds.width, 520 + 100 + 10, 20);
    // The second parallel sheet ends near row 318, while a box that also held the turned sheet
    // would reach about row 554.
    EXPECT_LT(bounds.y + bounds.height, 400);

    CCropRectByCV none;
    none.CombineBoxes();
    // count still holds 1 here, so the call has to write 0 itself, even with no Process before it.
    none.GetBoxes(&corners, &angles, count);
    EXPECT_EQ(count, 0);
}

}  // namespace
