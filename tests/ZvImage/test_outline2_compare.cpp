// Stricter frame comparison (page outlines, change boxes, rectangles) and its entry.
#include "Adapter.h"
#include "Feature/Compare.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Short side 600: the working image is the frame itself.
zvtest::SceneParams desk(cv::Point2d centre = {400.3, 300.6})
{
    // The seed is fixed, so two calls that differ in the centre give the same page layout and
    // differ only in where the page lies.
    zvtest::SceneParams p;
    p.size = {800, 600};
    p.seed = 5;
    p.angleDeg = 8;
    p.pageShare = 0.7;
    p.centre = centre;
    return p;
}

// Fixes the third argument at 180 for the tests here; the rectangle list is empty by default,
// which selects the comparison by page outline.
bool compare(const cv::Mat& a, const cv::Mat& b, bool& flag, std::vector<CvRect> rects = {})
{
    return CCompare::Compare(a, b, 180, rects, flag);
}

// Owns one converted picture and releases it at the end of the scope, so each loop pass below
// cleans up its own pair.
struct Handle {
    KImage* p;
    explicit Handle(const cv::Mat& m) : p(CAdapter::Mat2kimg(m)) {}
    ~Handle() { yktReleaseImage(&p); }
};

TEST(CompareOutline, PageAtRestIsTheSameScene)
{
    const zvtest::Scene a = zvtest::drawScene(desk());
    // The second frame carries its own sensor noise.
    cv::Mat noise(a.image.size(), CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(4));
    zvtest::Scene b = a;
    b.image = a.image + noise;
    const cv::Mat before = a.image.clone();
    bool flag = false;
    EXPECT_TRUE(compare(a.image, b.image, flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(cv::norm(a.image, before, cv::NORM_INF), 0.0);  // caller's frame untouched
    // Both arguments are the same picture, so no pixel differs, and the result must stay true
    // whether the number is zero, negative or the usual 180.
    for (int unused : {0, -7, 180})
        EXPECT_TRUE(CCompare::Compare(a.image, a.image, unused, {}, flag));
}

TEST(CompareOutline, MovedPageIsNotTheSameScene)
{
    const zvtest::Scene a = zvtest::drawScene(desk());
    // Only the centre changes, by 25 pixels to the right, so the false result comes from the shift
    // alone.
    const zvtest::Scene b = zvtest::drawScene(desk({400.3 + 25, 300.6}));
    bool flag = false;
    EXPECT_FALSE(compare(a.image, b.image, flag));
    EXPECT_FALSE(flag);
}

TEST(CompareOutline, NoPageOrTooBrightGivesFalse)
{
    zvtest::SceneParams p = desk();
    p.pageShare = 0;
    const cv::Mat empty = zvtest::drawScene(p).image;
    bool flag = false;
    // Even a frame compared with itself gives false here: equal pixels are not enough without a
    // page outline.
    EXPECT_FALSE(compare(empty, empty, flag));

    cv::Mat bright(600, 800, CV_8UC3, cv::Scalar(230, 230, 230));
    // The dark block covers 3600 of 480000 pixels, so the mean stays near 228 although the picture
    // is not uniform.
    cv::rectangle(bright, {300, 200, 60, 60}, cv::Scalar(20, 20, 20), cv::FILLED);
    EXPECT_FALSE(compare(bright, bright, flag));
    EXPECT_FALSE(flag);
}

TEST(CompareOutline, ChangeBoxOnThePageGivesFalseOffThePageTrue)
{
    const zvtest::Scene a = zvtest::drawScene(desk());
    // The clone is needed: a plain Mat copy shares its pixels, and the patch would then appear in
    // both frames. The 60 x 60 patch is centred at about (400, 300), in the middle of the page.
    cv::Mat onPage = a.image.clone();
    cv::rectangle(onPage, {370, 270, 60, 60}, cv::Scalar(10, 10, 200), cv::FILLED);
    bool flag = false;
    EXPECT_FALSE(compare(a.image, onPage, flag));

    cv::Mat offPage = a.image.clone();
    // The page itself is the same in both frames; only the place of the change, now in the
    // picture's top-left corner, turns the result to true.
    cv::rectangle(offPage, {10, 10, 60, 60}, cv::Scalar(200, 200, 200), cv::FILLED);
    EXPECT_TRUE(compare(a.image, offPage, flag));
}

TEST(CompareOutline, BadFramesGiveFalseAndLeaveTheFlag)
{
    const cv::Mat a = zvtest::drawScene(desk()).image;
    cv::Mat small;
    // Size is the only mismatch in this frame and the channel count the only one in the grey
    // frame, so each refusal has a single cause.
    cv::resize(a, small, {400, 300});
    cv::Mat grey;
    cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
    // Starts as true so that a refused call which cleared it would be noticed.
    bool flag = true;
    EXPECT_FALSE(compare(cv::Mat(), a, flag));
    EXPECT_FALSE(compare(a, small, flag));
    EXPECT_FALSE(compare(a, grey, flag));
    EXPECT_TRUE(flag);
}

TEST(CompareOutline, OneChannelFramesWork)
{
    cv::Mat grey;
    cv::cvtColor(zvtest::drawScene(desk()).image, grey, cv::COLOR_BGR2GRAY);
    bool flag = false;
    EXPECT_TRUE(compare(grey, grey, flag));
}

TEST(CompareOutline, RectangleWithStillObject)
{
    cv::Mat a(600, 800, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::rectangle(a, {100, 100, 120, 100}, cv::Scalar(220, 220, 220), cv::FILLED);
    // The rectangle spans columns 60 to 259 and rows 60 to 239 around an object at columns 100 to
    // 219 and rows 100 to 199, which leaves 40 pixels of plain background on each side.
    const std::vector<CvRect> rects = {cvRect(60, 60, 200, 180)};
    bool flag = false;
    EXPECT_TRUE(compare(a, a, flag, rects));
    EXPECT_FALSE(flag);

    // A moving 25 x 25 patch inside the rectangle: not at rest.
    cv::Mat b = a.clone();
    // Painted in the background's grey, the patch looks like a hole in the object, and it exists
    // in the second frame only.
    cv::rectangle(b, {120, 120, 25, 25}, cv::Scalar(40, 40, 40), cv::FILLED);
    EXPECT_FALSE(compare(a, b, flag, rects));
    // ... unless another rectangle qualifies.
    cv::rectangle(a, {500, 300, 100, 100}, cv::Scalar(220, 220, 220), cv::FILLED);
    // b is a separate copy, so the second block has to be drawn into it as well to count as still.
    // One rectangle that qualifies is enough, although the first still holds the change.
    cv::rectangle(b, {500, 300, 100, 100}, cv::Scalar(220, 220, 220), cv::FILLED);
    EXPECT_TRUE(compare(a, b, flag, {rects[0], cvRect(460, 260, 200, 200)}));
    // A rectangle with nothing in it, or outside the image, gives false.
    EXPECT_FALSE(compare(a, a, flag, {cvRect(300, 20, 100, 60)}));
    // The rectangle starts at (900, 700), beyond the 800 x 600 picture, so the two do not overlap
    // at all.
    EXPECT_FALSE(compare(a, a, flag, {cvRect(900, 700, 100, 60)}));
}

TEST(CompareOutline, EntryMatchesAndRefusesOddPictures)
{
    const cv::Mat a = zvtest::drawScene(desk()).image;
    Handle h1(a), h2(a.clone());
    EXPECT_TRUE(yktCompare(h1.p, h2.p, 180, nullptr, 0));
    EXPECT_FALSE(yktCompare(h1.p, nullptr, 180, nullptr, 0));
    for (const cv::Mat& odd : {cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9)), cv::Mat(45, 19, CV_8UC1, cv::Scalar(9)),
                               cv::Mat(45, 45, CV_8UC4, cv::Scalar::all(9)), cv::Mat(45, 45, CV_8UC3, cv::Scalar::all(9))}) {
        // The second picture is a copy of the first, so a false result cannot come from a
        // difference between them.
        Handle o1(odd), o2(odd.clone());
        EXPECT_FALSE(yktCompare(o1.p, o2.p, 180, nullptr, 0));
        // Only the right and bottom sides are set; the others keep KRect's defaults. Passing one
        // rectangle takes the odd pictures through the rectangle comparison as well as the outline
        // one.
        KRect r;
        r.m_nRight = 10;
        r.m_nBotton = 10;
        EXPECT_FALSE(yktCompare(o1.p, o2.p, 180, &r, 1));
    }
}

}  // namespace
