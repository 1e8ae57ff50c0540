// yktFillBorder on drawn pages on a dark desk.
#include "FillBorder/FillBorder.h"
#include "ZvImage/ZvImageApi.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

struct Page {
    cv::Mat image;
    std::vector<cv::Point> polygon;
};

// A turned cream page with text on a dark desk with mild grain.
Page drawPage(cv::Size s = {640, 480}, cv::Scalar paper = cv::Scalar(200, 220, 230), cv::Point2f shift = {0, 0},
              float angle = 7)
{
    Page p;
    p.image = cv::Mat(s, CV_8UC3, cv::Scalar(40, 42, 45));
    cv::Mat noise(s, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
    p.image += noise;
    cv::RotatedRect r(cv::Point2f(s.width / 2.f, s.height / 2.f) + shift, {s.width * 0.55f, s.height * 0.7f}, angle);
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
    // Centred, and off-centre towards each corner.
    for (cv::Point2f shift : {cv::Point2f(0, 0), cv::Point2f(-90, -40), cv::Point2f(90, 40), cv::Point2f(90, -40),
                              cv::Point2f(-90, 40)}) {
        const Page p = drawPage({640, 480}, cv::Scalar(200, 220, 230), shift);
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
        EXPECT_EQ(outsideBad, 0) << shift;
        EXPECT_EQ(insideChanged, 0) << shift;
        yktReleaseImage(&h);
    }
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

// A band whose page part (mask 255) starts at column `edge`, columns of
// the page holding their own index in every channel.
struct Band {
    cv::Mat image, mask;
};

Band rampBand(cv::Size size, int edge)
{
    Band b;
    b.image = cv::Mat(size, CV_8UC3, cv::Scalar::all(0));
    b.mask = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < size.height; ++y)
        for (int x = edge; x < size.width; ++x) {
            b.image.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(x));
            b.mask.at<uchar>(y, x) = 255;
        }
    return b;
}

TEST(FillBorder, MirrorBouncesEveryPeriod)
{
    Band b = rampBand({200, 6}, 100);
    fillEdgeCore(b.image, b.mask, b.mask, cv::Scalar(-1, -1, -1), true, 40, 2);
    // Column 99 - k takes page column 100 + k, turning back after 40 steps.
    struct Case {
        int column, source;
    } cases[] = {{99, 100}, {80, 119}, {60, 139}, {59, 140}, {20, 101}, {19, 100}, {0, 119}};
    for (int y = 0; y < 6; ++y)
        for (const Case& c : cases)
            EXPECT_EQ(b.image.at<cv::Vec3b>(y, c.column)[0], c.source) << c.column;
    // The page part is untouched.
    for (int x = 100; x < 200; ++x)
        EXPECT_EQ(b.image.at<cv::Vec3b>(3, x)[0], x);
}

TEST(FillBorder, MirrorSourceStaysOnThePage)
{
    // A sliver of page, 5 columns wide, with desk beyond it: the mirror never
    // copies the desk out.
    Band b = rampBand({120, 3}, 60);
    b.mask.colRange(65, 120).setTo(0);
    b.image.colRange(65, 120).setTo(cv::Scalar::all(9));
    fillEdgeCore(b.image, b.mask, b.mask, cv::Scalar(-1, -1, -1), true, 40, 2);
    for (int x = 0; x < 60; ++x) {
        const int v = b.image.at<cv::Vec3b>(1, x)[0];
        EXPECT_TRUE(v >= 60 && v < 65) << x << ": " << v;
    }
}

TEST(FillBorder, BandKindsFaceThePage)
{
    // For each kind the outside lies on one side; the outside pixel next to
    // the page takes the page pixel next to it.
    struct Case {
        int kind;
        cv::Rect page;      // page part of a 40 x 30 band
        cv::Point outside;  // just outside the page edge
        cv::Point inside;   // its mirror source
    } cases[] = {
        {2, {10, 0, 30, 30}, {9, 15}, {10, 15}},   // left side: outside left
        {3, {0, 0, 30, 30}, {30, 15}, {29, 15}},   // right side
        {0, {0, 8, 40, 22}, {20, 7}, {20, 8}},     // top side
        {1, {0, 0, 40, 22}, {20, 22}, {20, 21}},   // bottom side
        {-1, {10, 8, 30, 22}, {9, 20}, {10, 20}},  // top-left corner
        {-4, {0, 8, 30, 22}, {30, 20}, {29, 20}},  // top-right corner
        {-2, {10, 0, 30, 22}, {9, 10}, {10, 10}},  // bottom-left corner
        {-3, {0, 0, 30, 22}, {30, 10}, {29, 10}},  // bottom-right corner
    };
    for (const Case& c : cases) {
        cv::Mat image(30, 40, CV_8UC3, cv::Scalar::all(0)), mask(30, 40, CV_8UC1, cv::Scalar(0));
        cv::RNG rng(c.kind + 10);
        cv::Mat noise(30, 40, CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, 100, 250);
        noise(c.page).copyTo(image(c.page));
        mask(c.page).setTo(255);
        const cv::Mat before = image.clone();
        fillEdgeCore(image, mask, mask, cv::Scalar(-1, -1, -1), true, 0, c.kind);
        EXPECT_EQ(image.at<cv::Vec3b>(c.outside), before.at<cv::Vec3b>(c.inside)) << c.kind;
        EXPECT_EQ(cv::norm(image(c.page), before(c.page), cv::NORM_INF), 0.0) << c.kind;
        EXPECT_EQ(cv::countNonZero(image.reshape(1) == 0), 0) << "kind " << c.kind << " left black";
    }
}

TEST(FillBorder, ColourFillOfABand)
{
    Band b = rampBand({50, 20}, 20);
    fillEdgeCore(b.image, b.mask, b.mask, cv::Scalar(10, 20, 30), false, 0, 2);
    EXPECT_EQ(b.image.at<cv::Vec3b>(5, 19), cv::Vec3b(10, 20, 30)) << "B, G, R as given";
    EXPECT_EQ(b.image.at<cv::Vec3b>(5, 20), cv::Vec3b::all(20));

    // Measured: the page's own colour, whatever the desk in the band.
    cv::Mat image(40, 60, CV_8UC3, cv::Scalar(40, 42, 45)), mask(40, 60, CV_8UC1, cv::Scalar(0));
    image.colRange(30, 60).setTo(cv::Scalar(200, 220, 230));
    mask.colRange(30, 60).setTo(255);
    const cv::Mat allBright(40, 60, CV_8UC1, cv::Scalar(255));
    fillEdgeCore(image, mask, allBright, cv::Scalar(-1, -1, -1), false, 0, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(image.at<cv::Vec3b>(20, 5)[k], cv::Vec3b(200, 220, 230)[k], 12) << k;
}

TEST(FillBorder, ShortOutlineLeavesThePicture)
{
    // A 30 x 30 page: about 116 outline points, runs of one or two points.
    cv::Mat img(120, 160, CV_8UC3, cv::Scalar(10, 10, 10));
    cv::rectangle(img, cv::Rect(60, 40, 30, 30), cv::Scalar(230, 230, 230), cv::FILLED);
    const cv::Mat before = img.clone();
    KImage* h = toHandle(img);
    for (int mode : {0, 1, -1})
        EXPECT_TRUE(yktFillBorder(h, 4, 40, mode, 255, 255, 255)) << mode;
    EXPECT_EQ(cv::norm(view(h, CV_8UC3), before, cv::NORM_INF), 0.0);
    yktReleaseImage(&h);
}

TEST(FillBorder, ModesWithTheContourFlag)
{
    const Page p = drawPage();
    // 10 acts as 0 (the caller's colour), -11 as the mirror.
    KImage* h = toHandle(p.image);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, 10, 0, 255, 0));
    EXPECT_EQ(view(h, CV_8UC3).at<cv::Vec3b>(3, 3), cv::Vec3b(0, 255, 0));
    yktReleaseImage(&h);
    h = toHandle(p.image);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, -11, 0, 255, 0));
    EXPECT_NE(view(h, CV_8UC3).at<cv::Vec3b>(3, 3), cv::Vec3b(0, 255, 0));
    EXPECT_GT(view(h, CV_8UC3).at<cv::Vec3b>(3, 3)[2], 150) << "page content mirrored";
    yktReleaseImage(&h);
}

TEST(FillBorder, PageTouchingTheEdge)
{
    // The page runs off the left edge: the frame closes its outline and never
    // shows in the result.
    cv::Mat img(240, 320, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::rectangle(img, cv::Rect(0, 40, 200, 160), cv::Scalar(220, 220, 220), cv::FILLED);
    KImage* h = toHandle(img);
    ASSERT_TRUE(yktFillBorder(h, 4, 40, 0, 255, 255, 255));
    const cv::Mat out = view(h, CV_8UC3);
    EXPECT_EQ(out.at<cv::Vec3b>(120, 3), cv::Vec3b(220, 220, 220));
    EXPECT_EQ(out.at<cv::Vec3b>(120, 300), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(10, 0), cv::Vec3b(255, 255, 255));
    yktReleaseImage(&h);
}

TEST(FillBorder, MaskIsClosedWithinRowAndColumnSpans)
{
    cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(4, 4, 12, 12)).setTo(255);
    mask(cv::Rect(8, 8, 4, 4)).setTo(0);    // a hole: inside both spans
    mask(cv::Rect(12, 1, 2, 3)).setTo(255);  // a stub above the page
    eliminateAbnormalContour(mask);
    EXPECT_EQ(mask.at<uchar>(10, 10), 255);
    EXPECT_EQ(mask.at<uchar>(2, 12), 255);
    EXPECT_EQ(mask.at<uchar>(2, 4), 0) << "outside its row's span";
    EXPECT_EQ(mask.at<uchar>(18, 10), 0);
    EXPECT_EQ(cv::countNonZero(mask), 144 + 6);
}

}  // namespace
