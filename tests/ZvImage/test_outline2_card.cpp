// Card binarisation, the second-chance detector and the yktDetectRect1 entry.
#include "Adapter.h"
#include "Feature/DetectRectByContours_new.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using D = CDetectRectByContours_new;

// Ties the picture's life to the scope: the constructor converts the matrix to a KImage and the
// destructor hands the pointer's address to yktReleaseImage, so the picture is also released when
// a failed ASSERT leaves the test early.
struct Handle {
    KImage* p;
    explicit Handle(const cv::Mat& m) : p(CAdapter::Mat2kimg(m)) {}
    ~Handle() { yktReleaseImage(&p); }
};

// A blue card (ratio about 1.59) on a mid-grey desk, turned a little.
zvtest::SceneParams cardOnGrey(bool patterned)
{
    zvtest::SceneParams p;
    p.size = {800, 600};
    p.seed = 21;
    p.aspect = zvtest::kIdCard;
    p.pageShare = 0.55;
    p.angleDeg = 6;
    p.landscape = true;
    // Channels are in BGR order. The card's channels lie 160 apart (200 against 40) while the
    // desk's are equal, yet in grey the card is about 105 and the desk 128, so colour separates
    // them far better than brightness.
    p.paper = cv::Scalar(200, 120, 40);
    p.desk = cv::Scalar(128, 128, 128);
    p.deskTexture = patterned ? 25 : 3;
    p.gradient = 0.05;
    return p;
}

TEST(CardBinarisation, CutsSpillOverPlainBackground)
{
    cv::Mat img(200, 240, CV_8UC3, cv::Scalar(120, 120, 120));
    cv::rectangle(img, {60, 50, 120, 100}, cv::Scalar(200, 120, 40), cv::FILLED);
    cv::Mat rough = cv::Mat::zeros(img.size(), CV_8UC1);
    // The card covers columns 60 to 179 and rows 50 to 149, the rough mask columns 50 to 189 and
    // rows 40 to 159, so a strip of desk 10 pixels wide surrounds the card on each side.
    cv::rectangle(rough, {50, 40, 140, 120}, cv::Scalar(255), cv::FILLED);  // spills by 10 px
    const cv::Mat before = img.clone(), roughBefore = rough.clone();
    const cv::Mat out = D::im2bw_CardID(img, rough);
    // This has to be an ASSERT: the at() calls below would read outside a smaller or empty mask.
    ASSERT_EQ(out.size(), img.size());
    EXPECT_EQ(cv::countNonZero(out & ~rough), 0);          // subset of the rough mask
    EXPECT_EQ(out.at<uchar>(100, 120), 255);                // card middle kept
    // at() takes the row first: row 45 lies in the spilled strip of rows 40 to 49, and column 55
    // in the next check lies in the strip of columns 50 to 59.
    EXPECT_EQ(out.at<uchar>(45, 120), 0);                   // spill above cut
    EXPECT_EQ(out.at<uchar>(100, 55), 0);                   // spill left cut
    EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(rough, roughBefore, cv::NORM_INF), 0.0);
}

TEST(CardBinarisation, TooSmallOrGreyGivesAnEmptyMask)
{
    // The two oblong sizes put the short side once in the width and once in the height. The rough
    // mask is full, so an empty result cannot come from an empty input mask.
    for (const cv::Size s : {cv::Size(45, 100), cv::Size(100, 45), cv::Size(1, 1)}) {
        const cv::Mat img(s, CV_8UC3, cv::Scalar::all(90));
        const cv::Mat out = D::im2bw_CardID(img, cv::Mat(s, CV_8UC1, cv::Scalar(255)));
        EXPECT_EQ(cv::countNonZero(out), 0) << s;
    }
    const cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(cv::countNonZero(D::im2bw_CardID(grey, cv::Mat(100, 100, CV_8UC1, cv::Scalar(255)))), 0);
}

TEST(DetectRect2, FindsColouredCardOnGreyDesks)
{
    for (bool patterned : {false, true}) {
        const zvtest::Scene s = zvtest::drawScene(cardOnGrey(patterned));
        float status = 0.0f;
        cv::Point corners[4];
        ASSERT_TRUE(D::DetectRect_2(s.image, status, corners, {}, false)) << patterned;
        EXPECT_LE(zvtest::cornerError(s.corners, corners), 4.0) << patterned;
    }
}

TEST(DetectRect2, RefusesGreyEmptyAndSmallPictures)
{
    float status = 5.0f;
    // Marker corners: the check at the end shows that refused pictures leave the first one as it
    // was.
    cv::Point corners[4] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
    EXPECT_FALSE(D::DetectRect_2(cv::Mat(), status, corners, {}, false));
    cv::Mat grey;
    // This is the plain-desk scene that the test above finds in colour, so the refusal here comes
    // from the missing colour channels and not from the layout.
    cv::cvtColor(zvtest::drawScene(cardOnGrey(false)).image, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(D::DetectRect_2(grey, status, corners, {}, false));
    for (const cv::Size s : {cv::Size(1, 1), cv::Size(19, 45), cv::Size(45, 45)})
        EXPECT_FALSE(D::DetectRect_2(cv::Mat(s, CV_8UC3, cv::Scalar(200, 120, 40)), status, corners, {}, false));
    EXPECT_EQ(corners[0], cv::Point(3, 3));
}

TEST(DetectRect2, EntryGivesOneRecordOrNone)
{
    zvtest::SceneParams page;  // white page on a dark desk: the first detector's case
    page.size = {800, 600};
    page.angleDeg = 7;
    const zvtest::Scene s = zvtest::drawScene(page);
    Handle h(s.image);
    const KRectRArray r = yktDetectRect1(h.p, KRect());
    // Record 0 is read below, so the test must stop here if there is none.
    ASSERT_EQ(r.m_nCount, 1);
    cv::Point pts[4];
    for (int k = 0; k < 4; ++k)
        pts[k] = cv::Point(r.m_rectR[0].m_pt[k].x, r.m_rectR[0].m_pt[k].y);
    EXPECT_LE(zvtest::cornerError(s.corners, pts), 6.0);
    // The page is turned by 7 degrees but the angle field stays at exactly 0; the turn shows only
    // in the four corner points.
    EXPECT_EQ(r.m_rectR[0].m_fAngle, 0.0f);

    EXPECT_EQ(yktDetectRect1(nullptr, KRect()).m_nCount, 0);
    // cv::Mat takes rows before columns, so (45, 19) is 19 wide and 45 high, the same shape as
    // cv::Size(19, 45) above.
    for (const cv::Mat& odd : {cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9)), cv::Mat(45, 19, CV_8UC3, cv::Scalar::all(200)),
                               cv::Mat(45, 45, CV_8UC1, cv::Scalar(200)), cv::Mat(45, 45, CV_8UC4, cv::Scalar::all(200))}) {
        Handle o(odd);
        EXPECT_EQ(yktDetectRect1(o.p, KRect()).m_nCount, 0);
    }
}

}  // namespace
