// The capture chain's border fill and deskew on a turned page on a dark desk,
// called as the capture SDK calls them.
#include "Enhancement/AdjustSkew.h"
#include "ZvImage/ZvImageApi.h"

#include "../support/scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

KImage* toHandle(const cv::Mat& m)
{
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

cv::Mat pixels(KImage* h)
{
    return cv::Mat(h->height, h->width, CV_8UC3, yktGetImageData(h), yktGetWidthStep(h)).clone();
}

zvtest::Scene turnedPage(double angle)
{
    zvtest::SceneParams p;
    p.size = {1024, 768};
    p.pageShare = 0.8;
    p.angleDeg = angle;
    p.seed = 21;
    return zvtest::drawScene(p);
}

// Dark marks on the page, counted away from its edge.
int textPixels(const cv::Mat& image, const std::vector<cv::Point2f>& page)
{
    cv::Mat inner = cv::Mat::zeros(image.size(), CV_8UC1);
    std::vector<cv::Point> poly;
    const cv::Point2f c = (page[0] + page[1] + page[2] + page[3]) * 0.25f;
    for (const cv::Point2f& p : page)
        poly.emplace_back(c + (p - c) * 0.85f);
    cv::fillConvexPoly(inner, poly, cv::Scalar(255));
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return cv::countNonZero((grey < 110) & inner);
}

// The page's corners after the picture is turned by `deg` about its centre.
std::vector<cv::Point2f> turnedCorners(const zvtest::Scene& s, double deg)
{
    const cv::Mat r = cv::getRotationMatrix2D({s.image.cols / 2.f, s.image.rows / 2.f}, deg, 1.0);
    std::vector<cv::Point2f> in(s.corners.begin(), s.corners.end()), out;
    cv::transform(in, out, r);
    return out;
}

bool blackPatch(const cv::Mat& image, cv::Point at)
{
    const cv::Rect patch(std::max(0, at.x - 6), std::max(0, at.y - 6), 12, 12);
    const cv::Scalar m = cv::mean(image(patch & cv::Rect(0, 0, image.cols, image.rows)));
    return m[0] < 60 && m[1] < 60 && m[2] < 60;
}

struct Step {
    bool fillFirst;
    int fillType;  // the SDK's setting: 1 mirror, 2 white, 3 surrounding colour
};

class CaptureChain : public ::testing::TestWithParam<Step> {};

TEST_P(CaptureChain, NoBlackCornersAndTheTextKept)
{
    const Step step = GetParam();
    const double angle = 3.0;
    const zvtest::Scene s = turnedPage(angle);
    const int textBefore = textPixels(s.image, {s.corners.begin(), s.corners.end()});
    ASSERT_GT(textBefore, 2000);

    KImage* h = toHandle(s.image);
    auto fill = [&] { EXPECT_TRUE(yktFillBorder(h, 4, 40, step.fillType - 2, 255, 255, 255)); };
    auto deskew = [&] {
        KImage* out = yktAdjustSkew(h);
        ASSERT_NE(out, nullptr);
        yktReleaseImage(&h);
        h = out;
    };
    if (step.fillFirst) {
        fill();
        deskew();
    } else {
        deskew();
        fill();
    }
    const cv::Mat out = pixels(h);
    yktReleaseImage(&h);

    ASSERT_EQ(out.size(), s.image.size());
    // Levelled: the page turned back by the measured skew.
    const float residual = CAdjustSkew::AdjustSkew(out, 0);
    EXPECT_NEAR(residual, 0.0, 0.3);
    const std::vector<cv::Point2f> page = turnedCorners(s, -angle);

    for (cv::Point c : {cv::Point(0, 0), cv::Point(out.cols - 1, 0), cv::Point(0, out.rows - 1),
                        cv::Point(out.cols - 1, out.rows - 1)})
        EXPECT_FALSE(blackPatch(out, c)) << "corner " << c;

    const int textAfter = textPixels(out, page);
    EXPECT_NEAR(textAfter, textBefore, 0.1 * textBefore);

    // The desk around the page is gone: no dark pixel more than a few pixels
    // outside the levelled page.
    std::vector<cv::Point> poly(page.begin(), page.end());
    cv::Mat grey;
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    int dark = 0;
    for (int y = 0; y < out.rows; y += 2)
        for (int x = 0; x < out.cols; x += 2)
            if (grey.at<uchar>(y, x) < 100 && cv::pointPolygonTest(poly, cv::Point2f(x, y), true) < -4)
                ++dark;
    EXPECT_EQ(dark, 0);
    if (step.fillType == 2) {
        EXPECT_EQ(out.at<cv::Vec3b>(out.rows / 2, 2), cv::Vec3b(255, 255, 255));
    }
}

INSTANTIATE_TEST_SUITE_P(SdkOrder, CaptureChain,
                         ::testing::Values(Step{true, 1}, Step{true, 2}, Step{true, 3}));
INSTANTIATE_TEST_SUITE_P(DeskewFirst, CaptureChain,
                         ::testing::Values(Step{false, 1}, Step{false, 2}, Step{false, 3}));

}  // namespace
