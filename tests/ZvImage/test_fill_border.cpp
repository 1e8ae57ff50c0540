// yktFillBorder on drawn pages on a dark desk.
#include "Enhancement/FillBorder.h"
#include "ZvImage/ZvImageApi.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

struct Page {
    cv::Mat image;
    std::vector<cv::Point> polygon;
};

// A turned cream page with text on a dark desk with mild grain.
Page drawPage(cv::Size s = {640, 480}, cv::Scalar paper = cv::Scalar(200, 220, 230))
{
    Page p;
    p.image = cv::Mat(s, CV_8UC3, cv::Scalar(40, 42, 45));
    cv::Mat noise(s, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
    p.image += noise;
    cv::RotatedRect r({s.width / 2.f, s.height / 2.f}, {s.width * 0.55f, s.height * 0.7f}, 7);
    cv::Point2f c[4];
    r.points(c);
    p.polygon.assign(c, c + 4);
    cv::fillConvexPoly(p.image, p.polygon, paper);
    for (int y = s.height / 3; y < 2 * s.height / 3; y += 16)
        cv::line(p.image, {s.width / 3, y}, {2 * s.width / 3, y + 20}, cv::Scalar(30, 30, 30), 2);
    return p;
}

KImage* toHandle(const cv::Mat& m)
{
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

cv::Mat view(KImage* h, int type)
{
    return cv::Mat(h->height, h->width, type, yktGetImageData(h), yktGetWidthStep(h));
}

TEST(FillBorder, ModeZeroWhitensOutsideAndKeepsThePage)
{
    const Page p = drawPage();
    KImage* h = toHandle(p.image);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, 0, 255, 255, 255));
    const cv::Mat out = view(h, CV_8UC3);
    const double margin = 1.0;
    int outsideBad = 0, insideChanged = 0;
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            const double d = cv::pointPolygonTest(p.polygon, cv::Point2f(x, y), true);
            if (d < -(margin + 2) && out.at<cv::Vec3b>(y, x) != cv::Vec3b(255, 255, 255))
                ++outsideBad;
            if (d > 3 && out.at<cv::Vec3b>(y, x) != p.image.at<cv::Vec3b>(y, x))
                ++insideChanged;
        }
    EXPECT_EQ(outsideBad, 0);
    EXPECT_EQ(insideChanged, 0);
    yktReleaseImage(&h);
}

TEST(FillBorder, ColourIsTheCallersRgb)
{
    const Page p = drawPage();
    KImage* h = toHandle(p.image);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, 0, 0, 0, 255));  // blue
    EXPECT_EQ(view(h, CV_8UC3).at<cv::Vec3b>(2, 2), cv::Vec3b(255, 0, 0));
    yktReleaseImage(&h);
}

TEST(FillBorder, SurroundingColourModeUsesThePageColour)
{
    const cv::Scalar paper(200, 220, 230);
    for (int mode : {1, 11, 5}) {
        const Page p = drawPage({640, 480}, paper);
        KImage* h = toHandle(p.image);
        ASSERT_TRUE(yktFillBorder(h, 4, 40, mode, 0, 0, 0)) << mode;
        const cv::Mat out = view(h, CV_8UC3);
        for (cv::Point c : {cv::Point(3, 3), cv::Point(636, 3), cv::Point(3, 476), cv::Point(636, 476),
                            cv::Point(320, 5), cv::Point(5, 240)})
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out.at<cv::Vec3b>(c)[k], paper[k], 12) << mode << " at " << c;
        yktReleaseImage(&h);
    }
}

TEST(FillBorder, MirrorModeCopiesPageContent)
{
    const cv::Scalar paper(200, 220, 230);
    const Page p = drawPage({640, 480}, paper);
    KImage* h = toHandle(p.image);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, -1, 0, 0, 0));
    const cv::Mat out = view(h, CV_8UC3);
    // No dark desk left outside the page.
    int dark = 0;
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            if (cv::pointPolygonTest(p.polygon, cv::Point2f(x, y), true) < -3 && out.at<cv::Vec3b>(y, x)[2] < 100)
                ++dark;
    EXPECT_EQ(dark, 0);
    yktReleaseImage(&h);
}

TEST(FillBorder, NoPageLeavesThePictureUnchanged)
{
    cv::Mat dark(240, 320, CV_8UC3, cv::Scalar(90, 95, 100));
    const cv::Mat before = dark.clone();
    KImage* h = toHandle(dark);
    EXPECT_FALSE(yktFillBorder(h, 4, 40, 0, 255, 255, 255));
    EXPECT_EQ(cv::norm(view(h, CV_8UC3), before, cv::NORM_INF), 0.0);
    yktReleaseImage(&h);
    EXPECT_FALSE(yktFillBorder(nullptr, 4, 40, 0, 255, 255, 255));
}

TEST(FillBorder, GreyStaysGrey)
{
    cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(30));
    cv::rectangle(grey, cv::Rect(80, 60, 160, 120), cv::Scalar(220), cv::FILLED);
    KImage* h = toHandle(grey);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, 0, 255, 255, 255));
    EXPECT_EQ(h->channel, 1);
    const cv::Mat out = view(h, CV_8UC1);
    EXPECT_EQ(out.at<uchar>(5, 5), 255);
    EXPECT_EQ(out.at<uchar>(120, 160), 220);
    yktReleaseImage(&h);
}

TEST(FillBorder, BackgroundColourRule)
{
    // Single pixels in a bright picture: only the neutral dark ones are background.
    struct Case {
        cv::Vec3b px;
        bool page;
    } cases[] = {{{100, 100, 100}, false}, {{100, 60, 100}, true}, {{120, 120, 120}, true}, {{50, 10, 50}, false}};
    for (const Case& c : cases) {
        cv::Mat img(60, 60, CV_8UC3, cv::Scalar(c.px[0], c.px[1], c.px[2]));
        cv::Mat mask;
        cv::RotatedRect box;
        const auto outline = CFillBorder::findMaxContour(img, mask, box, true);
        EXPECT_EQ(!outline.empty(), c.page) << c.px;
    }
}

TEST(FillBorder, TinyPageWithShortOutline)
{
    // An outline shorter than 80 points: no division or modulo by zero.
    cv::Mat img(40, 40, CV_8UC3, cv::Scalar(20, 20, 20));
    cv::rectangle(img, cv::Rect(15, 15, 6, 6), cv::Scalar(230, 230, 230), cv::FILLED);
    KImage* h = toHandle(img);
    EXPECT_TRUE(yktFillBorder(h, 4, 40, 1, 0, 0, 0));
    EXPECT_TRUE(yktFillBorder(h, 4, 0, -1, 0, 0, 0));
    yktReleaseImage(&h);
}

}  // namespace
