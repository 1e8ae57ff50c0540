// Finger hiding: the finger search, the rectangle rules, the choice of the
// fill, both sides, and the rejections.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "masked_fill_scenes.h"

namespace {

using zvtest::rectMask;

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

const cv::Size kPageSize(600, 900);
const cv::Rect kFinger(0, 400, 80, 100);

TEST(FingerHiding, FingerOverTheLeftMarginBecomesPaper) {
    const zvtest::FingerPage page = zvtest::drawFingerPage(kPageSize, kFinger, 220);
    const cv::Mat before = page.image.clone();
    const cv::Mat out = CimgColorEnhanceW::gimpFingerHiddingW(page.image, cv::Mat(), 0);
    EXPECT_TRUE(same(page.image, before));
    ASSERT_EQ(out.size(), page.image.size());
    cv::Mat diff;
    cv::absdiff(out(kFinger), page.paper, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 25);
    // The rectangle is the finger's box widened by a tenth of the width.
    const cv::Rect right(kFinger.width + 100, 0, kPageSize.width - kFinger.width - 100, kPageSize.height);
    EXPECT_TRUE(same(out(right), before(right)));
}

TEST(FingerHiding, RightSideFindsTheFingerAndKeepsTheOrientation) {
    const zvtest::FingerPage page = zvtest::drawFingerPage(kPageSize, kFinger, 220);
    cv::Mat mirrored;
    cv::flip(page.image, mirrored, 1);
    const cv::Mat before = mirrored.clone();
    const cv::Mat left = CimgColorEnhanceW::gimpFingerHiddingW(page.image, cv::Mat(), 0);
    const cv::Mat out = CimgColorEnhanceW::gimpFingerHiddingW(mirrored, cv::Mat(), 1);
    EXPECT_TRUE(same(mirrored, before));
    cv::Mat expected;
    cv::flip(left, expected, 1);
    EXPECT_TRUE(same(out, expected));
    EXPECT_FALSE(same(out, before));
    // At the left edge the mirrored page has no finger.
    EXPECT_TRUE(same(CimgColorEnhanceW::gimpFingerHiddingW(mirrored, cv::Mat(), 0), mirrored));
}

TEST(FingerHiding, RejectedInputIsTheInputItself) {
    const cv::Mat page(40, 40, CV_8UC3, cv::Scalar(200, 200, 200));
    const cv::Mat inputs[] = {cv::Mat(), cv::Mat(40, 19, CV_8UC3, cv::Scalar::all(200)),
                              cv::Mat(19, 40, CV_8UC3, cv::Scalar::all(200)), cv::Mat(40, 40, CV_8UC1, cv::Scalar(200)),
                              cv::Mat(40, 40, CV_8UC4, cv::Scalar::all(200))};
    for (const cv::Mat& in : inputs) EXPECT_EQ(CimgColorEnhanceW::gimpFingerHiddingW(in, cv::Mat(), 0).data, in.data);
    for (const cv::Mat& mask : {rectMask({39, 40}, {0, 0, 20, 20}), cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(255))})
        EXPECT_EQ(CimgColorEnhanceW::gimpFingerHiddingW(page, mask, 0).data, page.data);
}

TEST(FingerHiding, NoSkinGivesASeparateEqualPicture) {
    const zvtest::FingerPage page = zvtest::drawFingerPage(kPageSize, cv::Rect(0, 400, 0, 0), 220);
    const cv::Mat out = CimgColorEnhanceW::gimpFingerHiddingW(page.image, cv::Mat(), 0);
    EXPECT_NE(out.data, page.image.data);
    EXPECT_TRUE(same(out, page.image));
}

// Rows that differ from row to row: any fill of a rectangle shows.
cv::Mat stripes(cv::Size size) {
    cv::Mat m(size, CV_8UC3);
    for (int r = 0; r < size.height; ++r) m.row(r).setTo(cv::Scalar::all(100 + (r * 37) % 120));
    return m;
}

// First and last changed row, (-1, -1) when nothing changed.
cv::Vec2i changedRows(const cv::Mat& a, const cv::Mat& b) {
    cv::Vec2i span(-1, -1);
    for (int r = 0; r < a.rows; ++r)
        if (cv::norm(a.row(r), b.row(r), cv::NORM_INF) > 0) {
            if (span[0] < 0) span[0] = r;
            span[1] = r;
        }
    return span;
}

// On 200 x 300 the mask is eroded by 15 x 15 and dilated by 20 x 20, so a
// blob of rows [y0, y1] away from the border ends up with rows [y0 - 2,
// y1 + 3], and one of columns [0, x1] with columns [0, x1 + 3].
struct RuleCase {
    const char* name;
    std::vector<cv::Rect> blobs;
    int firstChangedRow;  // -1: nothing found
};

const RuleCase kRuleCases[] = {
    {"box from row 90 qualifies", {{0, 92, 31, 55}}, 40},
    {"box from row 89 is too high", {{0, 91, 31, 56}}, -1},
    {"box ending at row 239 qualifies", {{0, 130, 31, 107}}, 78},
    {"box ending at row 240 is too low", {{0, 130, 31, 108}}, -1},
    {"left 5 qualifies", {{7, 92, 34, 55}}, 40},
    {"left 6 does not", {{8, 92, 33, 55}}, -1},
    {"exactly half the box qualifies", {{0, 92, 17, 75}, {0, 142, 97, 25}}, 40},
    {"below half does not", {{0, 92, 17, 75}, {0, 143, 97, 24}}, -1},
    {"equal boxes: the first label", {{0, 92, 31, 25}, {0, 142, 31, 25}}, 40},
    {"the larger box wins", {{0, 92, 31, 25}, {0, 142, 31, 35}}, 90},
    {"a mask region without a 15 x 15 square vanishes", {{0, 92, 31, 14}}, -1},
};

TEST(FingerHiding, GivenMaskRectangleRules) {
    const cv::Mat in = stripes({200, 300});
    for (const RuleCase& k : kRuleCases) {
        SCOPED_TRACE(k.name);
        cv::Mat mask = cv::Mat::zeros(in.size(), CV_8UC1);
        for (const cv::Rect& b : k.blobs) mask(b).setTo(255);
        const cv::Mat maskBefore = mask.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpFingerHiddingW(in, mask, 0);
        EXPECT_TRUE(same(mask, maskBefore));
        EXPECT_NE(out.data, in.data);
        EXPECT_EQ(changedRows(in, out)[0], k.firstChangedRow);
    }
}

// On 600 x 900 (dilation 60 x 60) the blob of columns 0-79, rows 400-499
// gives the rectangle (0, 328, 163, 205); its strips are columns 16-96,
// rows 123-327 and 533-737.
TEST(FingerHiding, StripDifferencesChooseTheFill) {
    const cv::Rect rect(0, 328, 163, 205);
    const cv::Mat mask = rectMask(kPageSize, kFinger);
    for (int differing : {100, 101}) {
        cv::Mat in(kPageSize, CV_8UC3, cv::Scalar(200, 205, 210));
        for (int r = 120; r < 880; ++r) in.row(r).setTo(cv::Scalar::all(150 + (r * 7) % 90));
        in(kFinger).setTo(cv::Scalar(120, 150, 210));
        // The lower strip repeats the upper one, but for `differing` pixels.
        in(cv::Rect(0, 123, 163, 205)).copyTo(in(cv::Rect(0, 533, 163, 205)));
        for (int i = 0; i < differing; ++i) {
            cv::Vec3b& p = in.at<cv::Vec3b>(130 + i / 10, 20 + i % 10);
            p = cv::Vec3b(p[0], p[1], static_cast<uchar>(p[2] > 127 ? 0 : 255));
        }
        const cv::Mat out = CimgColorEnhanceW::gimpFingerHiddingW(in, mask, 0);
        const int mode = differing == 100 ? 3 : 0;
        const cv::Mat expected =
            CimgColorEnhanceW::gimpBlankFillWithMaskW(in.clone(), rectMask(kPageSize, rect), mode, false);
        EXPECT_TRUE(same(out, expected)) << differing;
    }
}

}  // namespace
