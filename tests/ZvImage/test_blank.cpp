// Blank-page test and its edge mask and flood helpers.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Threshold/DetectionWhitePage.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Releases its image at the end of the test. The unnamed namespace keeps this type apart from a
// Handle defined in another test source.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// Takes width first, whereas the cv::Mat constructor wants rows first, hence the swapped
// arguments. The level is 245, not full white.
cv::Mat white(int w, int h) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(245)); }

TEST(BlankPage, UniformWhiteIsBlank) {
    const cv::Mat m = white(400, 300);
    EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(m, 0));
    EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(m, 1000));
    // A uniform page counts 0 pixels, and the page is blank while the count does not exceed the
    // limit. 0 passes a limit of 0 but not one of -1.
    EXPECT_FALSE(CDetectionWhitePage::isWhitePage_new(m, -1));
}

TEST(BlankPage, OneLineOfTextIsNotBlank) {
    cv::Mat m = white(800, 1000);  // reduced to 600 x 750
    cv::putText(m, "Quarterly report", cv::Point(120, 500), cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar::all(20), 3);
    EXPECT_FALSE(CDetectionWhitePage::isWhitePage_new(m, 0));
    // The text must outweigh a small allowance as well, not just a limit of 0.
    EXPECT_FALSE(CDetectionWhitePage::isWhitePage_new(m, 50));
}

TEST(BlankPage, RegionsTouchingTheBorderDoNotCount) {
    cv::Mat strip = white(400, 300);
    strip(cv::Rect(0, 0, 30, 300)).setTo(cv::Scalar::all(40));  // binding shadow
    EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(strip, 0));
    for (int w : {400, 1600}) {  // also on a reduced copy
        cv::Mat corner = white(w, w * 3 / 4);
        // The block ends exactly at the right and bottom borders: at width 400 it spans columns
        // 300 to 399 and rows 225 to 299. Reducing the 1600 wide page must not open a gap there,
        // or the block would become an inner region and count.
        corner(cv::Rect(w * 3 / 4, w * 9 / 16, w / 4, w * 3 / 16)).setTo(cv::Scalar::all(30));
        EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(corner, 0)) << w;
    }
}

TEST(BlankPage, SpotCountsWithItsArea) {
    cv::Mat m = white(300, 200);
    m(cv::Rect(140, 90, 20, 20)).setTo(cv::Scalar::all(20));
    EXPECT_FALSE(CDetectionWhitePage::isWhitePage_new(m, 0));
    // The edge ring around the spot (22 x 22 outside, 18 x 18 inside): the
    // inner contour fills as a hole, so 484 - 324 pixels count.
    EXPECT_FALSE(CDetectionWhitePage::isWhitePage_new(m, 159));
    // The count equals the limit of 160 and the page is still blank, so the comparison is
    // inclusive; 159 above is the first limit that fails.
    EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(m, 160));
}

TEST(BlankPage, TinyRegionsIgnored) {
    cv::Mat m(100, 100, CV_8UC1, cv::Scalar(245));
    m.at<uchar>(50, 50) = 0;  // a speck: its edge contour encloses less than 10 pixels
    cv::Mat mask;
    ASSERT_TRUE(CDetectionWhitePage::grad(m, mask));
    // Proves that the speck does leave edges, so the blank answer below comes from dropping the
    // small region and not from an empty mask.
    EXPECT_GT(cv::countNonZero(mask), 0);
    EXPECT_TRUE(CDetectionWhitePage::isWhitePage_new(m, 0));
}

TEST(Grad, LevelAndEmpty) {
    cv::Mat mask(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(CDetectionWhitePage::grad(cv::Mat(), mask));
    // A failed call leaves the caller's mask alone, including its old contents.
    EXPECT_EQ(mask.at<uchar>(0, 0), 7);
    cv::Mat m(20, 20, CV_8UC1, cv::Scalar(100));
    m(cv::Rect(10, 0, 10, 20)).setTo(200);
    // The mask is still 3 x 3 from above, so the call must resize it to the picture before column
    // 10, where the step lies, can be read.
    ASSERT_TRUE(CDetectionWhitePage::grad(m, mask));
    EXPECT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.at<uchar>(5, 10), 255);
    EXPECT_EQ(mask.at<uchar>(5, 3), 0);
    // A step of 10 stays below the floor of 40.
    m(cv::Rect(10, 0, 10, 20)).setTo(110);
    ASSERT_TRUE(CDetectionWhitePage::grad(m, mask));
    // The same mask held 255s from the stronger step, so a count of 0 also shows that old marks
    // are cleared.
    EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(BwlabelMask, TakesEightConnectedRegion) {
    cv::Mat mask = cv::Mat::zeros(10, 10, CV_8UC1);
    mask.at<uchar>(1, 1) = 255;
    mask.at<uchar>(2, 2) = 255;  // diagonal neighbour
    // Any non-zero value belongs to the region, not just 255; the returned mask writes it as 255.
    mask.at<uchar>(3, 3) = 9;
    mask.at<uchar>(7, 7) = 255;  // separate
    // The region moves out of the input: three pixels appear in the result and are erased from
    // mask, leaving only (7, 7). Work on a copy if the mask is needed afterwards.
    const cv::Mat r = CDetectionWhitePage::bwlabel_mask(mask, cv::Point(1, 1));
    EXPECT_EQ(cv::countNonZero(r), 3);
    EXPECT_EQ(r.at<uchar>(3, 3), 255);
    EXPECT_EQ(cv::countNonZero(mask), 1);
    EXPECT_EQ(mask.at<uchar>(7, 7), 255);
    // A seed on a zero pixel takes nothing and leaves the mask unchanged. The last check does the
    // same with a seed outside the 10 x 10 mask.
    const cv::Mat none = CDetectionWhitePage::bwlabel_mask(mask, cv::Point(0, 0));
    EXPECT_EQ(cv::countNonZero(none), 0);
    EXPECT_EQ(cv::countNonZero(mask), 1);
    EXPECT_EQ(cv::countNonZero(CDetectionWhitePage::bwlabel_mask(mask, cv::Point(-3, 40))), 0);
}

TEST(BlankPageEntry, AnswersAndErrors) {
    Handle blank(CAdapter::Mat2kimg(white(200, 150)));
    EXPECT_TRUE(yktDetectBlankPage(blank.p, 0));
    cv::Mat text = white(200, 150);
    cv::putText(text, "Hello", cv::Point(40, 80), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar::all(0), 2);
    Handle page(CAdapter::Mat2kimg(text));
    // False has two meanings at this entry: a page with content, as here, or a picture it cannot
    // handle, as in the checks below.
    EXPECT_FALSE(yktDetectBlankPage(page.p, 0));
    // No picture is an error, not a blank page.
    EXPECT_FALSE(yktDetectBlankPage(nullptr, 0));
    Handle four(CAdapter::Mat2kimg(cv::Mat(50, 50, CV_8UC4, cv::Scalar::all(200))));
    // This picture is uniform, so nothing on it could count as content; it is refused for its four
    // channels.
    EXPECT_FALSE(yktDetectBlankPage(four.p, 0));
}

}  // namespace

namespace {

TEST(OlderTest, ContoursAndWeight) {
    cv::Mat m(200, 200, CV_8UC3, cv::Scalar::all(240));
    cv::rectangle(m, cv::Rect(40, 40, 60, 60), cv::Scalar::all(10), cv::FILLED);
    const auto contours = CDetectionWhitePage::findImageContours(m);
    ASSERT_FALSE(contours.empty());
    EXPECT_TRUE(CDetectionWhitePage::findImageContours(cv::Mat()).empty());
    EXPECT_EQ(CDetectionWhitePage::calcuateConditionWeight({}, 10), 0);
    // One square of 40 x 40 (160 points) and a short one that is dropped.
    std::vector<cv::Point> square, speck{{1, 1}, {2, 1}, {2, 2}};
    // The four loops walk round the square, and each stops one point short of the corner where the
    // next begins. No corner is repeated, which gives 4 x 40 = 160 points.
    for (int i = 0; i < 40; ++i) square.emplace_back(i, 0);
    for (int i = 0; i < 40; ++i) square.emplace_back(40, i);
    for (int i = 40; i > 0; --i) square.emplace_back(i, 40);
    for (int i = 40; i > 0; --i) square.emplace_back(0, i);
    // r = 1/2: w1 = int(int(0.5 * 42) * 0.5) = 10; nothing smaller: w2 = 0.
    EXPECT_EQ(CDetectionWhitePage::calcuateConditionWeight({square, speck}, 10), 40);
    // As a sort predicate this puts the larger contour first; the swapped call must be false to
    // keep the ordering strict.
    EXPECT_TRUE(cmpPoint(square, speck));
    EXPECT_FALSE(cmpPoint(speck, square));
}

}  // namespace
