// The numbers of the seal detection and of the filters' final passes, and
// the region test on small drawn boxes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SealDocument/SealDetection.h"

using namespace zvseal;

TEST(SealRules, SizeClassFollowsTheLongerSide) {
    struct Case { int side, area, erosion; } cases[] = {
        {800, 20000, 3}, {1500, 20000, 3}, {1501, 30000, 3}, {3000, 30000, 3}, {3001, 40000, 5}, {4000, 40000, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(sizeClass(c.side).minArea, c.area) << c.side;
        EXPECT_EQ(sizeClass(c.side).erosion, c.erosion) << c.side;
    }
}

TEST(SealRules, RedThresholdFromTheMeanRedness) {
    struct Case { int mean, ref, threshold; } cases[] = {
        {-7, 0, 10}, {0, 0, 10}, {15, 15, 25}, {20, 20, 30}, {21, 10, 10}, {90, 10, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(redLevels(c.mean).ref, c.ref) << c.mean;
        EXPECT_EQ(redLevels(c.mean).threshold, c.threshold) << c.mean;
    }
}

TEST(SealRules, KeepMaskDropsBrightPaperAndVioletOnlyWhenAsked) {
    struct Case { int b, g, r; bool dropBluish, kept; } cases[] = {
        {230, 230, 235, true, false},   // bright paper: redness 5, R 235
        {230, 230, 235, false, false},
        {200, 200, 220, true, true},    // R below 221
        {215, 200, 221, true, true},    // redness 14
        {200, 40, 170, true, false},    // violet: B > R + 20, however red
        {200, 40, 170, false, true},
        {190, 40, 170, true, true},     // B = R + 20 is still kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepPixel(c.b, c.r, redness(c.b, c.g, c.r), c.dropBluish), c.kept) << c.b << "," << c.g << "," << c.r;
    EXPECT_EQ(redness(10, 11, 100), 90);  // (B + G) / 2 truncated
}

TEST(SealRules, ComponentTestOfEachVariant) {
    Variant plain;
    Variant extraction;
    extraction.acceptEqualAtHighRef = true;
    Variant blueExtraction = extraction;
    blueExtraction.refBonus = 10;
    struct Case { const Variant* v; int mr, mR, ref; bool accepted; } cases[] = {
        {&plain, 16, 81, 15, true},
        {&plain, 15, 200, 15, false},          // mean redness must exceed ref
        {&plain, 90, 80, 15, false},           // too dark a component
        {&extraction, 10, 200, 10, false},     // u = 10: equal is not enough below 21
        {&blueExtraction, 25, 81, 15, true},   // u = 25 >= 21: equal passes
        {&blueExtraction, 24, 81, 15, false},
        {&blueExtraction, 20, 81, 10, false},  // u = 20
    };
    for (const Case& c : cases) EXPECT_EQ(acceptComponent(c.mr, c.mR, c.ref, *c.v), c.accepted) << c.mr << " " << c.ref;
}

TEST(SealRules, SealPixelsAreStrengthenedByHalfTheirRedness) {
    unsigned char p[3] = {100, 110, 116};  // redness 11, the lowest a seal pixel has
    strengthen(p, redness(p[0], p[1], p[2]));
    EXPECT_EQ(p[0], 95);
    EXPECT_EQ(p[1], 105);
    EXPECT_EQ(p[2], 121);
    unsigned char q[3] = {20, 30, 250};
    strengthen(q, redness(q[0], q[1], q[2]));  // h = 112
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 255);
    const SealLevels l{40, 100};
    EXPECT_TRUE(strongSealPixel(41, 0, l));
    EXPECT_TRUE(strongSealPixel(0, 101, l));
    EXPECT_FALSE(strongSealPixel(40, 100, l));
}

TEST(SealRules, PageToneJumpsBetweenRed200And201) {
    struct Case { unsigned char in[3]; bool neutral; unsigned char out[3]; } cases[] = {
        {{10, 50, 201}, false, {30, 70, 221}},
        {{10, 50, 200}, false, {0, 23, 173}},
        {{250, 240, 250}, false, {255, 255, 255}},
        {{10, 50, 201}, true, {221, 221, 221}},
        {{90, 90, 250}, true, {255, 255, 255}},
        {{10, 50, 200}, true, {0, 23, 173}},
    };
    for (const Case& c : cases) {
        unsigned char p[3] = {c.in[0], c.in[1], c.in[2]};
        tonePage(p, c.neutral);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], c.out[k]) << int(c.in[2]) << " channel " << k;
    }
    unsigned char first[3] = {201, 50, 10};  // R as the first channel
    tonePage(first, true, 0);
    EXPECT_EQ(first[1], 221);
}

TEST(SealRules, GreyPageAndSealRemovalPixels) {
    struct Case { unsigned char in[3]; unsigned char out; } grey[] = {
        {{10, 50, 181}, 199}, {{10, 50, 180}, 10}, {{90, 30, 120}, 30}, {{255, 255, 240}, 255}};
    for (const Case& c : grey) {
        unsigned char p[3] = {c.in[0], c.in[1], c.in[2]};
        greyPage(p);
        EXPECT_TRUE(p[0] == c.out && p[1] == c.out && p[2] == c.out) << int(c.in[2]) << " -> " << int(p[0]);
    }
    unsigned char marking[3] = {255, 20, 40};  // R, G, B
    strengthenMarking(marking);
    EXPECT_EQ(cv::Vec3b(marking[0], marking[1], marking[2]), cv::Vec3b(255, 0, 10));
    unsigned char underWriting[3] = {60, 20, 30};
    removeSealPixel(underWriting, true);
    EXPECT_EQ(cv::Vec3b(underWriting[0], underWriting[1], underWriting[2]), cv::Vec3b(60, 60, 60));
    unsigned char stroke[3] = {230, 40, 30};
    removeSealPixel(stroke, false);
    EXPECT_EQ(cv::Vec3b(stroke[0], stroke[1], stroke[2]), cv::Vec3b(255, 255, 255));
}

TEST(SealRules, RegionVerdicts) {
    struct Case { int n, a, nv, nh; bool dense, seal; } cases[] = {
        {3, 1, 2, 2, false, true},     // one block of strokes, squarish
        {3, 5, 2, 2, false, false},    // long stroke: few components for its ratio
        {121, 6, 2, 4, false, false},  // ratio 6 is a marking
        {121, 6, 2, 4, true, true},    // unless crowded: 121 > 20 * 6
        {120, 6, 2, 4, true, false},
        {10, 2, 3, 3, false, false},   // ratio 2 with six labels in the two smears
        {10, 1, 3, 3, false, true},
        {4, 1, 3, 3, false, false},    // sparse: fewer than 5 * a
    };
    for (const Case& c : cases)
        EXPECT_EQ(sealBox(c.n, c.a, c.nv, c.nh, c.dense), c.seal) << c.n << " " << c.a << " " << c.nv << " " << c.nh;
}

namespace {

// A ring of dots (a stamp seen as many pieces) and a long bar, in one picture.
cv::Mat ringAndBar(cv::Rect& ringBox, cv::Rect& barBox) {
    cv::Mat m = cv::Mat::zeros(200, 400, CV_8UC1);
    for (int i = 0; i < 24; ++i) {
        const double a = i * CV_PI / 12;
        cv::circle(m, cv::Point(100 + int(60 * std::cos(a)), 100 + int(60 * std::sin(a))), 4, cv::Scalar(255), cv::FILLED);
    }
    ringBox = cv::boundingRect(m);
    barBox = cv::Rect(220, 150, 160, 6);
    m(barBox).setTo(255);
    return m;
}

}  // namespace

TEST(SealRegions, RingIsSealAndBarIsMarking) {
    cv::Rect ringBox, barBox;
    const cv::Mat mask = ringAndBar(ringBox, barBox);
    const std::vector<cv::Rect> boxes = outermostBoxes(regionBoxes(mask, 15, false, false));
    ASSERT_EQ(boxes.size(), 2u);
    cv::Mat region = mask.clone();
    regionTest(region, boxes, false);
    EXPECT_EQ(cv::countNonZero(region(ringBox)), 0);
    EXPECT_EQ(cv::countNonZero(region(barBox)), barBox.area());
    // Outside the tested boxes the region image is as it came.
    cv::Mat outside = region.clone();
    for (const cv::Rect& b : boxes) outside(b).setTo(0);
    cv::Mat expected = mask.clone();
    for (const cv::Rect& b : boxes) expected(b).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside != expected), 0);
}

TEST(SealRegions, NestedBoxesReduceToTheOuterOne) {
    std::vector<cv::Rect> boxes = {{10, 10, 100, 100}, {20, 20, 10, 10}, {10, 10, 100, 100}, {150, 0, 5, 5}};
    const std::vector<cv::Rect> kept = outermostBoxes(boxes);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], cv::Rect(150, 0, 5, 5));
    EXPECT_EQ(kept[1], cv::Rect(10, 10, 100, 100));
}

TEST(SealRegions, DenseBoxesOnlyWhenAsked) {
    // A thin diagonal line fills little of its box.
    cv::Mat m = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::line(m, cv::Point(10, 10), cv::Point(190, 190), cv::Scalar(255), 3);
    EXPECT_EQ(regionBoxes(m, 5, false, false).size(), 1u);
    EXPECT_TRUE(regionBoxes(m, 5, true, true).empty());
    // Specks vanish under the 2 x 2 erosion; groups smaller than g * g are dropped.
    cv::Mat specks = cv::Mat::zeros(100, 100, CV_8UC1);
    specks.at<uchar>(50, 50) = 255;
    EXPECT_TRUE(regionBoxes(specks, 5, true, false).empty());
    EXPECT_EQ(regionBoxes(specks, 5, false, false).size(), 1u);   // 5 x 5 = 25 pixels
    EXPECT_EQ(regionBoxes(specks, 7, false, false).size(), 1u);  // 49 of 49
}
