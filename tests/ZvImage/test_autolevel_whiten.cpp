// Background whitening: the division and the logistic-table methods, the
// dark-surround test and the in-place entry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/AutoLevel.h"
#include "Threshold/AdaptiveThreshold.h"
#include "ZvImage/ZvImageApi.h"
#include "levels_scenes.h"
#include "scene_kit.h"

namespace {

// Owns one KImage and releases it when the test's scope ends, even if an ASSERT leaves early. Keep
// a single Handle per image: a copy would hold the same pointer and release it a second time.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// Colours are in BGR order. The left part covers size.width / 2 columns, so at the default size
// columns 0 to 59 are left and 60 to 119 right; with an odd width the spare column goes to the
// right.
cv::Mat halves(cv::Vec3b left, cv::Vec3b right, cv::Size size = cv::Size(120, 80))
{
    cv::Mat m(size, CV_8UC3, cv::Scalar(right[0], right[1], right[2]));
    m(cv::Rect(0, 0, size.width / 2, size.height)).setTo(cv::Scalar(left[0], left[1], left[2]));
    return m;
}

// Gives a 0/255 mask of the pixels with no ink inside a square of reach pixels to either side. A
// reach of 2 dilates the ink with a 5 x 5 block, and the inversion keeps what that block did not
// touch.
cv::Mat farFrom(const cv::Mat& ink, int reach)
{
    cv::Mat near;
    cv::dilate(ink, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
    return ~near;
}

}  // namespace

TEST(BackgroundWhitening, DivisionByThePaperLevel)
{
    cv::Mat page(300, 300, CV_8UC3, cv::Scalar::all(200));
    page.at<cv::Vec3b>(150, 150) = cv::Vec3b(40, 40, 40);
    cv::Mat dst = page.clone();
    ASSERT_TRUE(CAutoLevel::backGroundColorProcessing(page, dst, false));
    // 40 is below 50: its divisor is the mean paper level, 0.9 x 200 = 180.
    EXPECT_EQ(dst.at<cv::Vec3b>(150, 150), cv::Vec3b(57, 57, 57));
    EXPECT_EQ(dst.at<cv::Vec3b>(10, 290), cv::Vec3b(255, 255, 255));
    // The right-hand neighbour of the dark pixel must still come out white, so the dark value may
    // not leak into the divisor used beside it.
    EXPECT_EQ(dst.at<cv::Vec3b>(150, 151), cv::Vec3b(255, 255, 255));

    // A grey picture is one plane.
    cv::Mat grey(300, 300, CV_8UC1, cv::Scalar(200));
    // Starts empty, so the call itself has to give the output its size and type.
    cv::Mat greyOut;
    ASSERT_TRUE(CAutoLevel::backGroundColorProcessing(grey, greyOut, false));
    EXPECT_EQ(greyOut.at<uchar>(0, 0), 255);
}

TEST(BackgroundWhitening, DivisionFlattensUnevenLight)
{
    const zvtest::LitPage page = zvtest::unevenPage(cv::Size(400, 300), 3, 235, 150, 30);
    cv::Mat dst = page.image.clone();
    // Source and destination are the same Mat, so this also covers division in place.
    ASSERT_TRUE(CAutoLevel::backGroundColorProcessing(dst, dst, false));
    // Pixels within 2 of the ink are left out, since the soft rim of a stroke is neither paper nor
    // ink. The next check is the counterpart: even the brightest ink pixel must stay dark.
    EXPECT_GT(zvtest::shareAtLeast(dst, farFrom(page.ink, 2), 245), 0.97);
    EXPECT_LT(zvtest::maxOver(dst, page.ink), 100);
}

TEST(BackgroundWhitening, TablesLiftWhatIsAboveTheThresholds)
{
    // Half (60, 50, 40), half (200, 180, 160), and a middle row whose red is dark.
    cv::Mat src = halves(cv::Vec3b(60, 50, 40), cv::Vec3b(200, 180, 160));
    src(cv::Rect(60, 40, 60, 1)).setTo(cv::Scalar(200, 180, 10));
    // The expected values below take their thresholds from the whole planes, so the picture must
    // not count as having a dark surround.
    ASSERT_FALSE(CAutoLevel::isNeedCut(src));
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    float t[3];
    for (int c = 0; c < 3; ++c)
        t[c] = 0.9f * static_cast<float>(CAdaptiveThreshold::OptimalThreshold(planes[c], 0, nullptr));
    // One factor serves the three channels, taken from the largest threshold, so only that
    // channel's curve gets the full height of 290 and the others stay in proportion.
    const float k = 290.0f / std::max({t[0], t[1], t[2]});
    // Expected output for level i of channel c. For the channel with the largest threshold, a
    // level at the threshold gives 290 / 2 + 10 = 155, one 23 above it gives 290 / 1.368 + 10 =
    // 222, and far above it the sum nears 300 and saturates at 255. The mix of float and double
    // matters because the results are compared exactly.
    auto table = [&](int c, int i) {
        const float e = static_cast<float>(-(static_cast<float>(i) - t[c]) / 23.0);
        return cv::saturate_cast<uchar>(static_cast<double>(t[c] * k) / (std::pow(2.718f, e) + 1.0) + 10.0);
    };

    cv::Mat dst = src.clone();
    ASSERT_TRUE(CAutoLevel::backGroundColorProcessing(src, dst, true));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 100), cv::Vec3b(table(0, 200), table(1, 180), table(2, 160)));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 10), cv::Vec3b(60, 50, 40));   // below the gate
    // One dark channel holds back the whole pixel: blue and green keep 200 and 180, the same
    // levels that go through the tables in row 0.
    EXPECT_EQ(dst.at<cv::Vec3b>(40, 100), cv::Vec3b(200, 180, 10));  // red below its gate
}

TEST(BackgroundWhitening, TablesWhitenAPageOnADesk)
{
    zvtest::SceneParams p;
    p.size = cv::Size(640, 480);
    p.pageShare = 0.7;
    p.angleDeg = 4;
    const zvtest::Scene scene = zvtest::drawScene(p);
    // Makes sure the scene really takes the dark-surround case; otherwise the checks below would
    // say nothing about it.
    ASSERT_TRUE(CAutoLevel::isNeedCut(scene.image));

    cv::Mat img = scene.image.clone();
    ASSERT_TRUE(CAutoLevel::backGroundColorProcessing(img, img, true));
    // Page and desk regions, a margin away from the page edge.
    std::vector<cv::Point> quad;
    for (const cv::Point2f& c : scene.corners)
        quad.emplace_back(cvRound(c.x), cvRound(c.y));
    cv::Mat pageMask = cv::Mat::zeros(img.size(), CV_8UC1);
    cv::fillConvexPoly(pageMask, quad, cv::Scalar(255));
    cv::Mat inside, outside;
    // A 15 x 15 block moves the outline by 7 pixels, inwards here and outwards in the next line.
    // The band between the two masks is not judged, as rounded corners and blended edge pixels
    // make it uncertain.
    cv::erode(pageMask, inside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
    cv::dilate(pageMask, outside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15)));
    outside = ~outside;
    cv::Mat grey;
    cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
    // Paper and marks are picked from the untouched scene, not from the result, so the whitening
    // cannot influence which pixels are tested. Greys from 60 to 170 belong to neither group.
    const cv::Mat paper = inside & (grey > 170);
    const cv::Mat marks = inside & (grey < 60);
    // Without enough dark marks the check that they keep their values would pass on nearly
    // nothing.
    ASSERT_GT(cv::countNonZero(marks), 50);
    EXPECT_GT(zvtest::shareAtLeast(img, paper, 250), 0.98);
    // Dark marks and the desk are below the gate and keep their values.
    cv::Mat diff;
    cv::absdiff(img, scene.image, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(zvtest::maxOver(diff, marks | outside), 0);
}

TEST(BackgroundWhitening, TablesNeedThreeChannels)
{
    cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(180));
    cv::Mat dst = grey.clone();
    // A refused call must also leave the destination as it was, hence the check for 180 after it.
    EXPECT_FALSE(CAutoLevel::backGroundColorProcessing(grey, dst, true));
    EXPECT_EQ(cv::countNonZero(dst != 180), 0);
    // All thresholds 0 (a black picture): nothing to scale by, unchanged.
    cv::Mat black(40, 40, CV_8UC3, cv::Scalar::all(0));
    EXPECT_TRUE(CAutoLevel::backGroundColorProcessing(black, black, true));
    // countNonZero takes a single channel only, so the three channels are viewed as one plane of
    // triple width.
    EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
    cv::Mat none;
    EXPECT_FALSE(CAutoLevel::backGroundColorProcessing(cv::Mat(), none, false));
}

TEST(BackgroundWhitening, DarkSurround)
{
    struct Case {
        const char* name;
        cv::Size size;
        std::vector<cv::Rect> dark;
        bool expect;
    };
    // Sizes are width, height and rectangles x, y, width, height. One dark strip is not enough,
    // while two are, whether they meet at a corner or face each other. In the short picture with
    // dark rows, 10 bright columns remain at either side, so the side strips do not count either.
    const Case cases[] = {
        {"all white", {300, 300}, {}, false},
        {"top and left", {300, 300}, {{0, 0, 300, 10}, {0, 0, 10, 300}}, true},
        {"bottom only", {300, 300}, {{0, 290, 300, 10}}, false},
        {"left and right", {300, 300}, {{0, 0, 10, 300}, {290, 0, 10, 300}}, true},
        // 20 rows: no top or bottom strip; the dark rows cannot count.
        {"short, dark rows", {300, 20}, {{10, 0, 280, 20}}, false},
        {"short, dark sides", {300, 20}, {{0, 0, 10, 20}, {290, 0, 10, 20}}, true},
    };
    for (const Case& c : cases) {
        cv::Mat m(c.size, CV_8UC3, cv::Scalar::all(230));
        for (const cv::Rect& r : c.dark)
            m(r).setTo(cv::Scalar::all(20));
        EXPECT_EQ(CAutoLevel::isNeedCut(m), c.expect) << c.name;
    }
    EXPECT_FALSE(CAutoLevel::isNeedCut(cv::Mat()));
}

TEST(BackgroundWhitening, EntryWorksInPlace)
{
    cv::Mat page(200, 200, CV_8UC3, cv::Scalar::all(200));
    page.at<cv::Vec3b>(100, 100) = cv::Vec3b(40, 40, 40);
    Handle h(CAdapter::Mat2kimg(page.clone()));
    EXPECT_TRUE(yktBackGroundSmooth(h.p, false));
    // Read back from the same handle, which shows that the entry changed the caller's image. The
    // numbers are those of the division test: 40 becomes 57 and 200 becomes 255.
    const cv::Mat m = CAdapter::kimg2Mat(h.p);
    EXPECT_EQ(m.at<cv::Vec3b>(100, 100), cv::Vec3b(57, 57, 57));
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));

    Handle grey(CAdapter::Mat2kimg(cv::Mat(50, 50, CV_8UC1, cv::Scalar(180))));
    // The table method refuses one channel here too, and the picture keeps its 180.
    EXPECT_FALSE(yktBackGroundSmooth(grey.p, true));
    EXPECT_EQ(CAdapter::kimg2Mat(grey.p).at<uchar>(0, 0), 180);
    EXPECT_FALSE(yktBackGroundSmooth(nullptr, false));
}
