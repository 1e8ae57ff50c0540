// Skew measurement and yktAdjustSkew on drawn pages.
#include "Enhancement/AdjustSkew.h"
#include "ZvImage/ZvImageApi.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// A white page with table rules and lines of word blocks.
cv::Mat drawPage(cv::Size s = {1000, 750})
{
    cv::Mat page(s, CV_8UC3, cv::Scalar::all(255));
    // The fixed seed makes each call draw the same word widths, so pages drawn in separate tests
    // are identical and a failure repeats.
    cv::RNG rng(3);
    for (int y = 60; y < s.height - 60; y += 30) {
        // With the default height of 750 the rules fall at y = 150, 300, 450 and 600; the other
        // steps of 30 hold text lines.
        if ((y / 30) % 5 == 0) {
            cv::line(page, {60, y}, {s.width - 60, y}, cv::Scalar::all(20), 2);
            continue;
        }
        // The loop has no step of its own, since x moves on by the block width plus a gap of 8 to
        // 15. A block starts before x = 900 on the default page and is at most 69 wide, so it
        // stays inside the picture.
        for (int x = 60; x < s.width - 100;) {
            const int w = rng.uniform(20, 70);
            cv::rectangle(page, cv::Rect(x, y - 8, w, 14), cv::Scalar::all(30), cv::FILLED);
            x += w + rng.uniform(8, 16);
        }
    }
    return page;
}

// Counter-clockwise by deg as displayed, white outside.
cv::Mat turned(const cv::Mat& m, double deg)
{
    cv::Mat out;
    const cv::Mat r = cv::getRotationMatrix2D({m.cols / 2.f, m.rows / 2.f}, deg, 1.0);
    // The fill must be white: warpAffine fills with black by default, and dark corner wedges would
    // add slanted edges to the measurement.
    cv::warpAffine(m, out, r, m.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

// No row step goes with the pointer, so m should be continuous, as a freshly allocated matrix is.
// Width comes before height here, unlike the rows-first order of cv::Mat.
KImage* toHandle(const cv::Mat& m)
{
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

TEST(Deskew, MeasuresTheTurn)
{
    const cv::Mat page = drawPage();
    // The measured skew is in degrees and has the opposite sign to the turn: a page turned by 2
    // reads as -2.
    for (double theta : {-5.0, -2.0, 0.0, 2.0, 5.0})
        EXPECT_NEAR(CAdjustSkew::AdjustSkew(turned(page, theta), 0), -theta, 0.3) << theta;
    cv::Mat grey;
    cv::cvtColor(turned(page, 2), grey, cv::COLOR_BGR2GRAY);
    EXPECT_NEAR(CAdjustSkew::AdjustSkew(grey, 0), -2.0, 0.3) << "one channel";
}

TEST(Deskew, BlankOrEmptyGivesZero)
{
    // Zero is compared exactly, because a picture without lines has to give the plain default and
    // not a small measured angle.
    EXPECT_EQ(CAdjustSkew::AdjustSkew(cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(255)), 0), 0.0f);
    EXPECT_EQ(CAdjustSkew::AdjustSkew(cv::Mat(), 0), 0.0f);
    EXPECT_EQ(CAdjustSkew::AdjustSkew(cv::Mat(0, 0, CV_8UC3), 0), 0.0f);
}

TEST(Deskew, GroupingOfAngles)
{
    // The segment is 10000 long, so rounding its end to whole pixels shifts the angle by less than
    // 1e-4, well inside the tolerance of 1e-3.
    auto seg = [](double a) {
        CAdjustSkew::LINESTRUCT s;
        s.start = {0, 0};
        s.end = {static_cast<int>(std::lround(10000 * std::cos(a))), static_cast<int>(std::lround(10000 * std::sin(a)))};
        return s;
    };
    // 0 and 0.03 form one group with mean 0.015. If 0.07 joined them, the mean would be about
    // 0.033.
    EXPECT_NEAR(CAdjustSkew::GetLineAngle({seg(0.0), seg(0.03), seg(0.07)}), 0.015, 1e-3);
    EXPECT_EQ(CAdjustSkew::GetLineAngle({}), 0.0f);
    // Equal groups: the first wins; a reversed segment forms its own group.
    EXPECT_NEAR(CAdjustSkew::GetLineAngle({seg(0.2), seg(-0.2)}), 0.2, 1e-3);
    // 3.13 points almost the opposite way and is not folded back, so the pair 0.01 and 0.012 wins
    // with mean 0.011.
    EXPECT_NEAR(CAdjustSkew::GetLineAngle({seg(0.01), seg(3.13), seg(0.012)}), 0.011, 1e-3);
    std::vector<CAdjustSkew::LINESTRUCT> h, v;
    CAdjustSkew::LineClassify({{0, 0, 10, 10}, {0, 0, 10, 3}, {0, 0, 2, 10}}, h, v);
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(v.size(), 2u) << "equal extents count as vertical";
}

TEST(Deskew, EntryLevelsThePageWithoutBlackCorners)
{
    const cv::Mat page = turned(drawPage(), 3);
    KImage* h = toHandle(page);
    KImage* out = yktAdjustSkew(h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, page.cols);
    // This matrix is only a view of the handle's pixels, using the handle's own row step, so all
    // checks on it must come before the release.
    const cv::Mat res(page.rows, page.cols, CV_8UC3, yktGetImageData(out), yktGetWidthStep(out));
    EXPECT_NEAR(CAdjustSkew::AdjustSkew(res, 0), 0.0, 0.3);
    for (cv::Point c : {cv::Point(0, 0), cv::Point(page.cols - 1, 0), cv::Point(0, page.rows - 1),
                        cv::Point(page.cols - 1, page.rows - 1)})
        EXPECT_EQ(res.at<cv::Vec3b>(c), cv::Vec3b(255, 255, 255)) << c;
    yktReleaseImage(&out);

    // No lines: an exact copy.
    cv::Mat blank(300, 400, CV_8UC3, cv::Scalar(200, 210, 220));
    // Three different channel values would also reveal swapped channels in the copy.
    KImage* hb = toHandle(blank);
    KImage* copy = yktAdjustSkew(hb);
    ASSERT_NE(copy, nullptr);
    const cv::Mat c(blank.rows, blank.cols, CV_8UC3, yktGetImageData(copy), yktGetWidthStep(copy));
    EXPECT_EQ(cv::norm(c, blank, cv::NORM_INF), 0.0);
    yktReleaseImage(&copy);
    yktReleaseImage(&hb);
    yktReleaseImage(&h);
    EXPECT_EQ(yktAdjustSkew(nullptr), nullptr);
}

TEST(Deskew, GradientSkewAndTurnInPlace)
{
    const cv::Mat page = drawPage();
    for (double theta : {-4.0, 3.0}) {
        cv::Mat m = turned(page, theta);
        // getSkew answers in radians, hence the conversion below, but keeps the sign used by
        // AdjustSkew. Its result goes to AdjustSkewImage unconverted.
        const float skew = CAdjustSkew::getSkew(m, 0, 100, 200, 20);
        EXPECT_NEAR(skew * 180.0 / CV_PI, -theta, 0.3) << theta;
        CAdjustSkew::AdjustSkewImage(m, skew);
        EXPECT_EQ(m.size(), page.size());
        EXPECT_NEAR(CAdjustSkew::AdjustSkew(m, 0), 0.0, 0.3) << theta;
        // Outside the turned picture the edge pixels are repeated: white here.
        EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    }
    // Larger than 1000 x 1000: measured on the halved copy.
    cv::Mat big;
    // Both sides grow by the same factor of 2, which leaves the angle as it was.
    cv::resize(turned(page, 2), big, {2000, 1500});
    EXPECT_NEAR(CAdjustSkew::getSkew(big, 0, 100, 200, 20) * 180.0 / CV_PI, -2.0, 0.4);
    EXPECT_EQ(CAdjustSkew::getSkew(cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(255)), 0, 100, 200, 20), 0.0f);
    EXPECT_EQ(CAdjustSkew::getSkew(cv::Mat(), 0, 100, 200, 20), 0.0f);
}

TEST(Deskew, DeskewAndLinePlot)
{
    const cv::Mat m = turned(drawPage(), 3);
    const cv::Mat out = CAdjustSkew::Deskew(m);
    ASSERT_EQ(out.size(), m.size());
    EXPECT_NEAR(CAdjustSkew::AdjustSkew(out, 0), 0.0, 0.3);
    // Black corners set Deskew apart from yktAdjustSkew and AdjustSkewImage, whose corners are
    // expected to be white on the same kind of page.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0)) << "this form leaves the uncovered corners black";
    EXPECT_TRUE(CAdjustSkew::Deskew(cv::Mat()).empty());

    cv::Mat canvas(50, 100, CV_8UC3, cv::Scalar::all(255));
    CAdjustSkew::LINESTRUCT s;
    s.start = {10, 25};
    s.end = {90, 25};
    CAdjustSkew::LinePlot(canvas, {s});
    // The first index is the row. Row 26 is red though the segment lies on row 25, so the stroke
    // is wider than one pixel; row 28 bounds it from below.
    EXPECT_EQ(canvas.at<cv::Vec3b>(26, 50), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(canvas.at<cv::Vec3b>(28, 50), cv::Vec3b(255, 255, 255));
}

}  // namespace
