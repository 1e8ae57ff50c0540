// Artistic effects 3-9 on small drawn pictures.
#include "Effects/FilterEffect.h"
#include "ZvServices.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

using E = CFilterEffect;

cv::Mat flat(int v, cv::Size s = {40, 30}) { return cv::Mat(s, CV_8UC3, cv::Scalar::all(v)); }

cv::Mat drawn()
{
    cv::Mat m(60, 80, CV_8UC3, cv::Scalar(200, 180, 160));
    cv::rectangle(m, cv::Rect(10, 10, 30, 20), cv::Scalar(20, 60, 200), cv::FILLED);
    cv::circle(m, {60, 40}, 12, cv::Scalar(10, 200, 30), cv::FILLED);
    return m;
}

TEST(Artistic, SepiaOfWhiteAndBlack)
{
    EXPECT_EQ(E::nostalgic(flat(255)).at<cv::Vec3b>(5, 5), cv::Vec3b(239, 255, 255));
    EXPECT_EQ(E::nostalgic(flat(0)).at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
}

TEST(Artistic, SketchFlatValues)
{
    struct Case {
        int grey, expected;
    } cases[] = {{0, 0}, {1, 72}, {128, 250}, {255, 252}};
    for (const Case& c : cases) {
        const cv::Mat out = E::sketchEffect(flat(c.grey));
        EXPECT_EQ(out.at<cv::Vec3b>(15, 20), cv::Vec3b::all(c.expected)) << c.grey;
    }
}

TEST(Artistic, HeatMapWithBlueWeight0114)
{
    struct Case {
        int grey;
        cv::Vec3b expected;
    } cases[] = {{0, {0, 0, 0}}, {64, {192, 0, 0}}, {128, {255, 129, 0}}, {255, {255, 255, 255}}};
    for (const Case& c : cases)
        EXPECT_EQ(E::shade2Effect(flat(c.grey)).at<cv::Vec3b>(3, 3), c.expected) << c.grey;
}

TEST(Artistic, GlowingEdgesOnlyAtEdges)
{
    const cv::Mat out = E::glowingEdgeEffect(drawn());
    EXPECT_EQ(out.at<cv::Vec3b>(2, 70), cv::Vec3b(0, 0, 0));   // flat area
    // Left side of the rectangle: half the step times the kernel's weight 5.
    EXPECT_EQ(out.at<cv::Vec3b>(20, 10), cv::Vec3b(255, 255, 100));
}

TEST(Artistic, MosaicBlocksAndReproducible)
{
    cv::Mat small = drawn()(cv::Rect(0, 0, 19, 40)).clone();
    EXPECT_EQ(cv::norm(E::mosaicEffect(small), small, cv::NORM_INF), 0.0) << "no block fits";
    cv::Mat m(20, 20, CV_8UC3);
    cv::randu(m, 0, 255);
    std::srand(4);
    const cv::Mat out = E::mosaicEffect(m);
    const cv::Vec3b v = out.at<cv::Vec3b>(0, 0);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(out.at<cv::Vec3b>(y, x), v);
    EXPECT_EQ(out.at<cv::Vec3b>(19, 19), m.at<cv::Vec3b>(19, 19));
    std::srand(4);
    EXPECT_EQ(cv::norm(E::mosaicEffect(m), out, cv::NORM_INF), 0.0);
}

TEST(Artistic, FragmentOfFlatIsFlat)
{
    const cv::Mat f = flat(77);
    EXPECT_EQ(cv::norm(E::fragmentEffect(f), f, cv::NORM_INF), 0.0);
    const cv::Mat tiny = flat(9, {5, 5});
    EXPECT_EQ(E::fragmentEffect(tiny).size(), tiny.size());
}

TEST(Artistic, PainterlyReproducibleAndKeepsLastRows)
{
    cv::Mat m(30, 40, CV_8UC3);
    cv::randu(m, 0, 255);
    cv::Mat a = m.clone(), b = m.clone();
    std::srand(9);
    E::painterly(a);
    std::srand(9);
    E::painterly(b);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(a.rowRange(28, 30), m.rowRange(28, 30), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(a.colRange(38, 40), m.colRange(38, 40), cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a, m, cv::NORM_INF), 0.0);

    const cv::Mat odd = drawn()(cv::Rect(0, 0, 33, 21)).clone();
    const cv::Mat before = odd.clone();
    const cv::Mat p = E::painterly2(odd);
    EXPECT_EQ(p.size(), odd.size());
    EXPECT_EQ(cv::norm(odd, before, cv::NORM_INF), 0.0) << "input untouched";
}

TEST(Artistic, ServiceLeavesInputAndConvertsGrey)
{
    const cv::Mat in = drawn();
    const cv::Mat before = in.clone();
    for (int effect = 3; effect <= 9; ++effect) {
        std::srand(1);
        const cv::Mat out = zvsvc::filterEffect(in, effect);
        EXPECT_EQ(out.size(), in.size()) << effect;
        EXPECT_EQ(out.type(), CV_8UC3) << effect;
        EXPECT_EQ(cv::norm(in, before, cv::NORM_INF), 0.0) << effect;
    }
    cv::Mat grey(30, 40, CV_8UC1, cv::Scalar(255));
    const cv::Mat sepia = zvsvc::filterEffect(grey, 4);
    ASSERT_EQ(sepia.type(), CV_8UC3);
    EXPECT_EQ(sepia.at<cv::Vec3b>(1, 1), cv::Vec3b(239, 255, 255));
    EXPECT_TRUE(zvsvc::filterEffect(cv::Mat(), 4).empty());
    EXPECT_TRUE(zvsvc::filterEffect(in, 2).empty());
}

}  // namespace
