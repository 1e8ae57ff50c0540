// Border-trimmed frame comparison and the frame alignment sample.
#include "Feature/Compare.h"
#include "Feature/DetectRectByContours_new.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using D = CDetectRectByContours_new;

zvtest::Scene frame(cv::Size size, double dx = 0, std::uint64_t seed = 3)
{
    zvtest::SceneParams p;
    p.size = size;
    p.seed = seed;
    p.angleDeg = 6;
    p.centre = {size.width * 0.5 + dx, size.height * 0.5};
    return zvtest::drawScene(p);
}

// ---------------------------------------------------------------- Compare2

TEST(Compare2, SameFramesAndMovedPage)
{
    const cv::Mat a = frame({640, 480}).image;
    EXPECT_TRUE(CCompare::Compare2(a, a.clone(), 30, {}));
    EXPECT_TRUE(CCompare::Compare2(a, a.clone(), 30, {cvRect(10, 10, 50, 40)}));
    const cv::Mat moved = frame({640, 480}, 40).image;
    EXPECT_FALSE(CCompare::Compare2(a, moved, 30, {}));
    // A threshold of 255 counts no pixel as changed.
    EXPECT_TRUE(CCompare::Compare2(a, moved, 255, {}));

    cv::Mat grey, greyMoved;
    cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(moved, greyMoved, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(CCompare::Compare2(grey, grey.clone(), 30, {}));
    EXPECT_FALSE(CCompare::Compare2(grey, greyMoved, 30, {}));
}

TEST(Compare2, RefusesUnequalOrEmptyFrames)
{
    const cv::Mat a = frame({640, 480}).image;
    cv::Mat grey;
    cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(CCompare::Compare2(cv::Mat(), a, 30, {}));
    EXPECT_FALSE(CCompare::Compare2(a, cv::Mat(), 30, {}));
    EXPECT_FALSE(CCompare::Compare2(a, a.colRange(0, 638).clone(), 30, {}));
    EXPECT_FALSE(CCompare::Compare2(a, grey, 30, {}));
    for (const cv::Size s : {cv::Size(19, 45), cv::Size(45, 45)}) {
        const cv::Mat m(s, CV_8UC3, cv::Scalar::all(128));
        EXPECT_TRUE(CCompare::Compare2(m, m.clone(), 30, {})) << s;  // small but equal frames
    }
    // Nothing is left of a single pixel at half size.
    const cv::Mat dot(1, 1, CV_8UC3, cv::Scalar::all(128));
    EXPECT_FALSE(CCompare::Compare2(dot, dot, 30, {}));
    const cv::Mat deep(100, 100, CV_16UC1, cv::Scalar(5));
    EXPECT_FALSE(CCompare::Compare2(deep, deep, 30, {}));
}

TEST(Compare2, RectanglesCountChangedPixels)
{
    cv::Mat a(480, 640, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::randu(a, cv::Scalar::all(60), cv::Scalar::all(200));
    cv::Mat b = a.clone();
    cv::rectangle(b, cv::Rect(400, 300, 60, 60), cv::Scalar::all(255), cv::FILLED);
    // Half-size rectangles: over the change (200, 150, 30, 30) and away from it.
    EXPECT_FALSE(CCompare::Compare2(a, b, 40, {cvRect(190, 140, 50, 50)}));
    EXPECT_TRUE(CCompare::Compare2(a, b, 40, {cvRect(10, 10, 60, 60)}));
    EXPECT_FALSE(CCompare::Compare2(a, b, 40, {cvRect(10, 10, 60, 60), cvRect(190, 140, 50, 50)}));
    // An empty rectangle has no room for any change: false.
    EXPECT_FALSE(CCompare::Compare2(a, a, 40, {cvRect(10, 10, 0, 0)}));
    // Rectangles reaching outside the half-size frames are counted on their
    // inside part only.
    EXPECT_TRUE(CCompare::Compare2(a, b, 40, {cvRect(-50, -50, 100, 100), cvRect(310, 230, 500, 500)}));
    EXPECT_FALSE(CCompare::Compare2(a, b, 40, {cvRect(190, 140, 200, 200)}));
    EXPECT_TRUE(CCompare::Compare2(a, b, 40, {cvRect(2147483600, 10, 100, 100)}));
}

TEST(Compare2, BorderAndUprightCut)
{
    // crop: a 100 x 200 rectangle at -60 degrees is the same as 200 x 100 at
    // 30 and comes out 200 wide and 100 high; at -30 it stays 100 x 200.
    const cv::Mat img(400, 400, CV_8UC3, cv::Scalar(20, 200, 90));
    const cv::Mat a = crop(cv::RotatedRect({200, 200}, {100, 200}, -60), img);
    EXPECT_EQ(a.size(), cv::Size(200, 100));
    const cv::Mat b = crop(cv::RotatedRect({200, 200}, {100, 200}, -30), img);
    EXPECT_EQ(b.size(), cv::Size(100, 200));
    EXPECT_EQ(b.type(), img.type());
    EXPECT_TRUE(crop(cv::RotatedRect({200, 200}, {0, 0}, 0), img).empty());

    // DetectBorder: the page box, one pixel right of and below the frame's
    // own coordinates; empty for an empty or dark picture.
    cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(30));
    cv::rectangle(page, cv::Rect(100, 80, 200, 150), cv::Scalar::all(220), cv::FILLED);
    const cv::RotatedRect r = DetectBorder(page);
    EXPECT_NEAR(r.center.x, 200.5, 2);
    EXPECT_NEAR(r.center.y, 155.5, 2);
    EXPECT_NEAR(std::max(r.size.width, r.size.height), 203, 3);  // dilated twice
    EXPECT_EQ(DetectBorder(cv::Mat()).size.area(), 0.f);
    EXPECT_EQ(DetectBorder(cv::Mat::zeros(50, 50, CV_8UC3)).size.area(), 0.f);

    // Automatic levels: grey 50 .. threshold spread over 0 .. 255.
    cv::Mat g(100, 100, CV_8UC1, cv::Scalar(60));
    g(cv::Rect(0, 0, 50, 100)).setTo(180);
    EXPECT_TRUE(AdjustLevelAuto1(g, g));
    EXPECT_EQ(g.at<uchar>(50, 25), 255);  // above the threshold: white
    EXPECT_LT(g.at<uchar>(50, 75), 128);  // 60 is near the black point 50
    cv::Mat binary(10, 10, CV_8UC1, cv::Scalar(1));
    EXPECT_TRUE(AdjustLevelAuto1(binary, binary));  // nothing to spread
    EXPECT_EQ(binary.at<uchar>(0, 0), 1);
    EXPECT_FALSE(AdjustLevelAuto1(cv::Mat(), g));
}

// ---------------------------------------------------------------- sift_sample

TEST(DetectRectSeg, StraightensTheQuadrilateral)
{
    cv::Mat img(400, 500, CV_8UC3, cv::Scalar::all(10));
    cv::rectangle(img, cv::Rect(50, 40, 401, 301), cv::Scalar::all(200), cv::FILLED);
    cv::Point corners[4] = {{50, 40}, {450, 40}, {450, 340}, {50, 340}};
    cv::Mat page = img;
    ASSERT_TRUE(D::DetectRect_seg(page, corners));
    EXPECT_EQ(page.size(), cv::Size(400, 300));  // side lengths rounded down to even
    EXPECT_GT(cv::mean(page)[0], 190);
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 10, 10));  // the caller's pixels stay

    cv::Point line[4] = {{5, 5}, {6, 5}, {6, 5}, {5, 5}};
    cv::Mat kept = img;
    EXPECT_FALSE(D::DetectRect_seg(kept, line));
    EXPECT_EQ(kept.size(), img.size());
}

TEST(SiftSample, SamePageUprightOrHalfTurnedMatches)
{
    const zvtest::Scene s = frame({1600, 1200});
    int result = -1;
    CCompare::sift_sample(s.image, s.image.clone(), result);
    EXPECT_EQ(result, 1);
    cv::Mat turned;
    cv::flip(s.image, turned, -1);
    result = -1;
    CCompare::sift_sample(s.image, turned, result);
    EXPECT_EQ(result, 1);

    // The same layout on a page of another size: the sides differ by more
    // than 30 working pixels.
    zvtest::SceneParams larger;
    larger.size = {1600, 1200};
    larger.seed = 3;
    larger.angleDeg = 6;
    larger.pageShare = 0.68;
    result = -1;
    CCompare::sift_sample(s.image, zvtest::drawScene(larger).image, result);
    EXPECT_EQ(result, 0);

    // Another page layout in the same place.
    const zvtest::Scene other = frame({1600, 1200}, 0, 77);
    result = -1;
    CCompare::sift_sample(s.image, other.image, result);
    EXPECT_EQ(result, 0);
}

TEST(SiftSample, SmallEmptyOrPagelessFramesGiveZero)
{
    int result = -1;
    CCompare::sift_sample(cv::Mat(), cv::Mat(), result);
    EXPECT_EQ(result, 0);
    const cv::Mat small = frame({1280, 960}).image;
    result = -1;
    CCompare::sift_sample(small, small, result);
    EXPECT_EQ(result, 0);

    // No page in either frame, or in one of them: not a match.
    const cv::Mat desk(1200, 1600, CV_8UC3, cv::Scalar(30, 34, 40));
    const cv::Mat page = frame({1600, 1200}).image;
    for (const auto& pair : {std::make_pair(desk, desk), std::make_pair(desk, page), std::make_pair(page, desk)}) {
        result = -1;
        CCompare::sift_sample(pair.first, pair.second, result);
        EXPECT_EQ(result, 0);
    }
    // A frame too thin to bring to working size.
    result = -1;
    CCompare::sift_sample(cv::Mat(2, 1700, CV_8UC3, cv::Scalar::all(200)), page, result);
    EXPECT_EQ(result, 0);
}

}  // namespace
