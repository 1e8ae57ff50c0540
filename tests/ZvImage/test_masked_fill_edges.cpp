// Fills of a masked area from its surroundings: mirror, repeat and edge
// mirror passes, the guarded mirror, the spot removal and the rejections.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "masked_fill_scenes.h"

namespace {

using zvtest::patternPicture;
using zvtest::rectMask;

// Size and type come first because cv::norm raises an error on pictures that differ in either. The
// maximum norm is 0 only when all channels of all pixels agree.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

using Fill = cv::Mat (*)(cv::Mat, cv::Mat, int);

struct Copy {
    cv::Point target, source;  // (column, row)
};

// One fill and its expected result as a list of single-pixel copies. The size is width first, so
// {40, 12} has 12 rows.
struct PassCase {
    const char* name;
    Fill fill;
    int method;
    cv::Size size;
    std::vector<cv::Rect> marked;
    std::vector<Copy> copies;  // every other pixel keeps its value
};

// Each pair is (target row, source row) within column c. A mirror has a constant sum, as in 5+4,
// 6+3, 7+2 = 9 around the border between rows 4 and 5; a repeat has a constant distance, as in
// 5-2, 6-3, 7-4 = 3, the length of the run.
std::vector<Copy> column(int c, std::vector<std::pair<int, int>> rows) {
    std::vector<Copy> out;
    for (auto [t, s] : rows) out.push_back({{c, t}, {c, s}});
    return out;
}

const Fill kEdge = CimgColorEnhanceW::edgeFillMaskW;
const Fill kMirror = CimgColorEnhanceW::edgeMirrorFillMaskW;

// A run can take no more rows than the picture has beside it. In the one-column case with rows 2-9
// marked, two free rows lie at each end, so rows 2, 3, 8 and 9 are filled and 4-7 stay. With rows
// 0-6 of 10 marked, rows 7-9 fill 6, 5 and 4, and 0-3 stay.
const PassCase kPassCases[] = {
    {"mirror, band column rows 5-7", kEdge, 1, {40, 12}, {{10, 5, 1, 3}}, column(10, {{5, 4}, {6, 3}, {7, 2}})},
    {"repeat, band column rows 5-7", kEdge, 2, {40, 12}, {{10, 5, 1, 3}}, column(10, {{5, 2}, {6, 3}, {7, 4}})},
    {"mirror, band column rows 0-2 from below", kEdge, 1, {40, 12}, {{10, 0, 1, 3}},
     column(10, {{2, 3}, {1, 4}, {0, 5}})},
    {"repeat, band column rows 0-2 from below", kEdge, 2, {40, 12}, {{10, 0, 1, 3}},
     column(10, {{0, 3}, {1, 4}, {2, 5}})},
    {"mirror, one column rows 2-9: both ends, middle kept", kEdge, 1, {1, 12}, {{0, 2, 1, 8}},
     column(0, {{2, 1}, {3, 0}, {9, 10}, {8, 11}})},
    {"mirror, left margin columns filled by the row passes", kEdge, 1, {40, 12}, {{0, 3, 2, 3}},
     [] {
         std::vector<Copy> v;
         for (int r = 3; r < 6; ++r) {
             v.push_back({{1, r}, {2, r}});
             v.push_back({{0, r}, {3, r}});
         }
         return v;
     }()},
    {"edge mirror, band column rows 0-2", kMirror, 1, {40, 12}, {{10, 0, 1, 3}}, column(10, {{2, 3}, {1, 4}, {0, 5}})},
    {"edge mirror, a run inside the column is left", kMirror, 1, {40, 12}, {{10, 5, 1, 3}}, {}},
    {"edge mirror, one column rows 0-6", kMirror, 1, {1, 10}, {{0, 0, 1, 7}}, column(0, {{6, 7}, {5, 8}, {4, 9}})},
    {"edge mirror, both ends of a band column", kMirror, 1, {40, 12}, {{10, 0, 1, 2}, {10, 10, 1, 2}},
     column(10, {{1, 2}, {0, 3}, {10, 9}, {11, 8}})},
    {"edge mirror, only the run at a row's left end", kMirror, 1, {40, 12}, {{0, 4, 2, 1}, {20, 4, 3, 1}},
     {{{1, 4}, {2, 4}}, {{0, 4}, {3, 4}}}},
};

TEST(EdgeFill, PassCases) {
    for (const PassCase& k : kPassCases) {
        SCOPED_TRACE(k.name);
        const cv::Mat in = patternPicture(k.size.height, k.size.width, 3);
        cv::Mat mask = cv::Mat::zeros(in.size(), CV_8UC1);
        for (const cv::Rect& r : k.marked) mask(r).setTo(255);
        // A cv::Mat passed by value still shares its pixels with the caller, so a fill could alter
        // this mask; the clone makes that visible.
        const cv::Mat maskBefore = mask.clone();
        // Starting from the input makes a changed pixel outside the list of copies fail the
        // comparison too.
        cv::Mat expected = in.clone();
        for (const Copy& c : k.copies) expected.at<cv::Vec3b>(c.target) = in.at<cv::Vec3b>(c.source);
        const cv::Mat out = k.fill(in, mask, k.method);
        EXPECT_NE(out.data, in.data);
        EXPECT_TRUE(same(mask, maskBefore));
        EXPECT_TRUE(same(out, expected));
    }
}

// A rejected call is recognised by the data pointer: the returned picture must share the input's
// pixels, while an accepted call hands back a buffer of its own. For the empty picture both
// pointers are null.
TEST(EdgeFill, RejectedInputIsThePictureItself) {
    const cv::Mat in = patternPicture(20, 30, 3);
    const cv::Mat mask = rectMask(in.size(), {5, 5, 4, 4});
    for (Fill f : {kEdge, kMirror}) {
        for (const cv::Mat& picture : {cv::Mat(), patternPicture(20, 30, 1), cv::Mat(20, 30, CV_8UC4, cv::Scalar::all(9))})
            EXPECT_EQ(f(picture, mask, 1).data, picture.data);
        for (const cv::Mat& bad : {cv::Mat(), rectMask({29, 20}, {5, 5, 4, 4}), cv::Mat(20, 30, CV_8UC2, cv::Scalar(9, 9)),
                                   cv::Mat(20, 30, CV_16UC1, cv::Scalar(9))})
            for (int method : {0, 1, 3, 4}) EXPECT_EQ(f(in, bad, method).data, in.data);
    }
}

TEST(EdgeFill, EmptyMasksOtherMethodsAndWholePictureMasksGiveCopies) {
    const cv::Mat in = patternPicture(24, 40, 3);
    // Channel 0 is zero and channels 1 and 2 are 255; marks outside channel 0 must not cause a
    // fill.
    cv::Mat secondChannelOnly(in.size(), CV_8UC3, cv::Scalar(0, 255, 255));
    const cv::Mat none = cv::Mat::zeros(in.size(), CV_8UC1);
    const cv::Mat all(in.size(), CV_8UC1, cv::Scalar(255));
    for (Fill f : {kEdge, kMirror}) {
        for (int method : {1, 2, 3, 4}) {
            EXPECT_TRUE(same(f(in, none, method), in)) << method;
            EXPECT_TRUE(same(f(in, secondChannelOnly, method), in)) << method;
        }
        for (int method : {1, 2, 3}) EXPECT_TRUE(same(f(in, all, method), in)) << method;
        // Unknown methods differ from rejected input: the picture is unchanged, but in a new
        // buffer.
        for (int method : {5, -1}) {
            const cv::Mat out = f(in, rectMask(in.size(), {10, 5, 5, 5}), method);
            EXPECT_NE(out.data, in.data);
            EXPECT_TRUE(same(out, in));
        }
    }
}

// A vertical ramp: filled values show from how far above they were copied.
cv::Mat ramp(int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC3);
    // The value is 100 up to row 400, then rises by 1 per row and stays at 250 from row 550.
    // Between these rows a value names its row: 185 is row 485 and 195 is row 495.
    for (int r = 0; r < rows; ++r) m.row(r).setTo(cv::Scalar::all(std::min(250, std::max(100, 100 + r - 400))));
    return m;
}

TEST(EdgeFill, GuardedMirrorWidensTheMaskBySevenAtASideOf1000AndByTwoBelow) {
    for (int rows : {1000, 999}) {
        const cv::Mat in = ramp(rows, 1000);
        const cv::Mat mask = rectMask(in.size(), {500, 500, 1, 3});
        const cv::Mat out = CimgColorEnhanceW::edgeFillMaskW(in, mask, 3);
        // 15 x 15: targets from row 493, row 500 takes row 492 - 7; 5 x 5: from 498, takes 497 - 2.
        const int source = rows == 1000 ? 485 : 495;
        EXPECT_EQ(out.at<cv::Vec3b>(500, 500), in.at<cv::Vec3b>(source, 500)) << rows;
        // The widened mask starts above row 500, yet the rows above must be untouched: only pixels
        // of the original mask may change.
        EXPECT_TRUE(same(out(cv::Rect(0, 0, 1000, 500)), in(cv::Rect(0, 0, 1000, 500))));
    }
}

TEST(EdgeFill, GuardedMirrorCopiesNoTextIntoTheHole) {
    cv::Mat page(120, 160, CV_8UC3, cv::Scalar(225, 230, 235));
    // Bars start at rows 10, 24, 38, 52 and so on and are 5 rows high. The bar on rows 38-42 runs
    // across the hole's top edge, so mirroring row 39 into row 40 brings dark text in.
    for (int y = 10; y < 110; y += 14) cv::rectangle(page, cv::Rect(20, y, 120, 5), cv::Scalar(30, 30, 30), cv::FILLED);
    const cv::Rect hole(60, 40, 20, 20);
    cv::Mat mask = rectMask(page.size(), hole);
    cv::Mat in = page.clone();
    in(hole).setTo(cv::Scalar(0, 0, 255));  // the blot to cover
    const cv::Mat mirror = CimgColorEnhanceW::edgeFillMaskW(in, mask, 1);
    const cv::Mat guarded = CimgColorEnhanceW::edgeFillMaskW(in, mask, 3);
    double lowMirror, lowGuarded;
    cv::Mat g;
    cv::cvtColor(mirror(hole), g, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(g, &lowMirror);
    cv::cvtColor(guarded(hole), g, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(g, &lowGuarded);
    // The limits tell three sources apart by grey value: text is 30, the red blot about 76 and
    // paper about 231. Below 60 therefore means copied text, and above 200 rules out both text and
    // a leftover blot.
    EXPECT_LT(lowMirror, 60) << "the plain mirror copies text lines into the hole";
    EXPECT_GT(lowGuarded, 200) << "the guarded mirror takes only paper";
    cv::Mat outside;
    cv::bitwise_not(mask, outside);
    for (int method : {3, 4}) {
        cv::Mat diff;
        cv::absdiff(CimgColorEnhanceW::edgeFillMaskW(in, mask, method), in, diff);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF, outside), 0) << method;
    }
}

TEST(EdgeFill, SpotRemovalClearsADarkDotMirroredIntoTheHole) {
    const cv::Mat page(40, 60, CV_8UC3, cv::Scalar(220, 220, 220));
    cv::Mat in = page.clone();
    // The dot covers rows 8 and 9, just above the hole's first row 10, so the mirror copies row 9
    // into row 10.
    in(cv::Rect(20, 8, 2, 2)).setTo(cv::Scalar::all(40));
    const cv::Rect hole(15, 10, 11, 8);
    const cv::Mat mask = rectMask(in.size(), hole);
    const cv::Mat mirror = CimgColorEnhanceW::edgeFillMaskW(in, mask, 1);
    const cv::Mat spotless = CimgColorEnhanceW::edgeFillMaskW(in, mask, 4);
    EXPECT_EQ(mirror.at<cv::Vec3b>(10, 20), cv::Vec3b(40, 40, 40));
    EXPECT_TRUE(same(spotless(hole), page(hole)));
    EXPECT_EQ(spotless.at<cv::Vec3b>(8, 20), cv::Vec3b(40, 40, 40)) << "outside the mask the picture stays";
    EXPECT_TRUE(same(CimgColorEnhanceW::edgeMirrorFillMaskW(in, mask, 4), spotless));
}

TEST(EdgeFill, SpotRemovalOnASmallSideBelowTenIsTheMirror) {
    const cv::Mat in = patternPicture(9, 30, 3);
    const cv::Mat mask = rectMask(in.size(), {10, 3, 6, 3});
    EXPECT_TRUE(same(CimgColorEnhanceW::edgeFillMaskW(in, mask, 4), CimgColorEnhanceW::edgeFillMaskW(in, mask, 1)));
}

TEST(EdgeFill, InpaintingCoversAHoleWithPaper) {
    cv::Mat in(60, 80, CV_8UC3, cv::Scalar(210, 215, 220));
    const cv::Rect hole(30, 20, 12, 10);
    in(hole).setTo(cv::Scalar(0, 0, 0));
    const cv::Mat out = CimgColorEnhanceW::edgeFillMaskW(in, rectMask(in.size(), hole), 0);
    // Inpainted values are computed rather than copied, so a difference of up to 2 per channel is
    // accepted.
    EXPECT_LT(cv::norm(out(hole), cv::Mat(hole.size(), CV_8UC3, cv::Scalar(210, 215, 220)), cv::NORM_INF), 3);
    EXPECT_TRUE(same(CimgColorEnhanceW::edgeMirrorFillMaskW(in, rectMask(in.size(), hole), 0), out));
}

}  // namespace
