// Smoothed-mask page detector and the yktDetectRect2 entry.
#include "Adapter.h"
#include "Feature/DetectRectByContours_new.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using D = CDetectRectByContours_new;

// The seed, turn and page share are the same for each size, so the large-picture test searches a
// comparable scene at twice the width and height.
zvtest::SceneParams greyDesk(cv::Size size = {800, 600})
{
    zvtest::SceneParams p;
    p.size = size;
    p.seed = 11;
    p.angleDeg = 10;
    p.pageShare = 0.7;
    p.desk = cv::Scalar(120, 120, 120);
    p.deskTexture = 4;
    p.gradient = 0.1;
    return p;
}

// Keeps a converted picture alive for the entry calls and releases it when the scope ends, even
// after a failed ASSERT.
struct Handle {
    KImage* p;
    explicit Handle(const cv::Mat& m) : p(CAdapter::Mat2kimg(m)) {}
    ~Handle() { yktReleaseImage(&p); }
};

TEST(DetectRect0, FindsPageOnMidGreyDesk)
{
    const zvtest::Scene s = zvtest::drawScene(greyDesk());
    const cv::Mat before = s.image.clone();
    float status = 0.0f;
    cv::Point corners[4];
    // An all-zero region means the whole picture, the same as the empty braces in the other tests.
    ASSERT_TRUE(D::DetectRect_0(s.image, status, corners, {0, 0, 0, 0}, true));
    EXPECT_LE(zvtest::cornerError(s.corners, corners), 6.0);
    EXPECT_EQ(status, 0.0f);
    EXPECT_EQ(cv::norm(s.image, before, cv::NORM_INF), 0.0);  // caller's picture untouched
    // Box corners start at the one nearest to the top-left.
    for (int k = 1; k < 4; ++k)
        EXPECT_LE(cv::norm(corners[0]), cv::norm(corners[k]));
}

TEST(DetectRect0, LargePictureIsSearchedAtWorkingScale)
{
    const zvtest::Scene s = zvtest::drawScene(greyDesk({1600, 1200}));
    float status = 0.0f;
    cv::Point corners[4];
    ASSERT_TRUE(D::DetectRect_0(s.image, status, corners, {}, true));
    // The factor 0.5 brings the error to the working scale, where the short side is 600 instead of
    // 1200: 6 working pixels are 12 pixels of this picture.
    EXPECT_LE(zvtest::cornerError(s.corners, corners, 0.5), 6.0);  // in working pixels
}

TEST(DetectRect0, RegionOffsetsTheCorners)
{
    const zvtest::Scene s = zvtest::drawScene(greyDesk());
    float status = 0.0f;
    cv::Point whole[4], part[4];
    ASSERT_TRUE(D::DetectRect_0(s.image, status, whole, {}, true));
    cv::Mat shifted(700, 900, CV_8UC3, cv::Scalar(120, 120, 120));
    // Copying into a sub-rectangle writes straight into the larger picture. Its margins have the
    // desk's grey: 60 pixels left, 40 above, 40 right and 60 below.
    s.image.copyTo(shifted(cv::Rect(60, 40, 800, 600)));
    ASSERT_TRUE(D::DetectRect_0(shifted, status, part, {60, 40, 800, 600}, true));
    // The region holds the same pixels as the first search, so corner k must match corner k, moved
    // by the region's origin: (100, 80) would become (160, 120), give or take 2 pixels.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(part[k].x, whole[k].x + 60, 2);
        EXPECT_NEAR(part[k].y, whole[k].y + 40, 2);
    }
}

TEST(DetectRect0, RefusesWhatItCannotSearch)
{
    // The status and corners start with marker values, and the last two checks show that no
    // refusal has overwritten them.
    float status = 3.0f;
    cv::Point corners[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    cv::Mat grey(600, 800, CV_8UC1, cv::Scalar(120));
    // The bright block gives the one-channel picture a clear page shape, so its refusal is due to
    // the channel count and not to a missing page.
    cv::rectangle(grey, {200, 150, 400, 300}, cv::Scalar(230), cv::FILLED);
    EXPECT_FALSE(D::DetectRect_0(cv::Mat(), status, corners, {}, true));
    EXPECT_FALSE(D::DetectRect_0(grey, status, corners, {}, true));
    const cv::Mat flat(600, 800, CV_8UC3, cv::Scalar(120, 120, 120));
    EXPECT_FALSE(D::DetectRect_0(flat, status, corners, {}, true));
    EXPECT_EQ(status, 3.0f);
    EXPECT_EQ(corners[0], cv::Point(7, 7));
}

TEST(DetectRect0, EntryGivesOneRecordOrNone)
{
    const zvtest::Scene s = zvtest::drawScene(greyDesk());
    Handle h(s.image);
    const KRectRArray found = yktDetectRect2(h.p, KRect());
    // Stops the test before record 0 is read from an empty result.
    ASSERT_EQ(found.m_nCount, 1);
    // The page is turned by 10 degrees, yet the angle is exactly 0: callers have to take the turn
    // from the corner points.
    EXPECT_EQ(found.m_rectR[0].m_fAngle, 0.0f);
    cv::Point pts[4];
    for (int k = 0; k < 4; ++k)
        pts[k] = cv::Point(found.m_rectR[0].m_pt[k].x, found.m_rectR[0].m_pt[k].y);
    EXPECT_LE(zvtest::cornerError(s.corners, pts), 6.0);

    EXPECT_EQ(yktDetectRect2(nullptr, KRect()).m_nCount, 0);
    // The cases cover a single pixel, a narrow colour picture, and one- and four-channel pictures;
    // each must give a count of zero.
    for (const cv::Mat& odd : {cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9)), cv::Mat(45, 19, CV_8UC3, cv::Scalar::all(200)),
                               cv::Mat(45, 45, CV_8UC1, cv::Scalar(200)), cv::Mat(45, 45, CV_8UC4, cv::Scalar::all(200))}) {
        Handle o(odd);
        EXPECT_EQ(yktDetectRect2(o.p, KRect()).m_nCount, 0);
    }
}

}  // namespace
