// Threshold algorithms and the grey/threshold entries.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Threshold/AdaptiveThreshold.h"
#include "ZvImage/ZvImageApi.h"

namespace {

using R = CAdaptiveThreshold::tagRECT;

// Owns one picture handle and releases it at the end of the scope, also when an ASSERT leaves the
// test early. It must not be copied, since both copies would release the same handle.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

cv::Mat halfBlackHalfWhite(int w = 64, int h = 32) {
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
    // The white part is w / 2 columns wide, so an odd width would leave its last column black.
    m(cv::Rect(w / 2, 0, w / 2, h)).setTo(255);
    return m;
}

// A page: light paper, a darker shade towards the right, black text bars.
cv::Mat page(int w = 320, int h = 240) {
    cv::Mat m(h, w, CV_8UC1);
    // The shade falls in integer steps: with a width of 320, column 100 is 230 - 25 = 205 and
    // column 280 is 230 - 70 = 160.
    for (int x = 0; x < w; ++x) m.col(x).setTo(230 - 80 * x / w);
    // Bars cover six rows from each multiple of 30, so row 33 is text and rows 5, 10 and 45 are
    // paper. The probes in the tests depend on this layout.
    for (int y = 30; y < h - 30; y += 30) cv::rectangle(m, cv::Rect(20, y, w - 40, 6), cv::Scalar(20), cv::FILLED);
    return m;
}

TEST(OptimalThreshold, HalfBlackHalfWhite) {
    const cv::Mat m = halfBlackHalfWhite();
    // Method 0 averages the levels the single methods find before those are corrected. Here these
    // are 0, 0 and 127, with one method finding none, so 127 / 3 = 42. Asked for singly, a level
    // on the darkest value is replaced by the middle, 127.
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, nullptr), 42);
    for (int method = 1; method <= 4; ++method)
        EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, method, nullptr), 127) << method;
    // An unknown method number acts as method 0.
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 9, nullptr), 42);
}

// With a single grey value v the level is v - 1, so a strictly-greater test turns the picture
// white. Only v = 0 stays at 0, which leaves it black.
TEST(OptimalThreshold, OneGreyValue) {
    for (int v : {0, 1, 77, 255})
        for (int method = 0; method <= 4; ++method)
            EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(cv::Mat(8, 8, CV_8UC1, cv::Scalar(v)), method, nullptr),
                      v == 0 ? 0 : v - 1)
                << v << " " << method;
}

TEST(OptimalThreshold, SentinelsAndRegions) {
    // 128 stands for no usable picture, be it empty, of the wrong type or null. -1 stands for a
    // region that holds no pixels.
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(cv::Mat(), 0, nullptr), 128);
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(cv::Mat(8, 8, CV_8UC3, cv::Scalar(9, 9, 9)), 0, nullptr), 128);
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(static_cast<IplImage*>(nullptr), 0, nullptr), 128);
    // The region fields are given as left, top, right, bottom. Top is the larger row number, and
    // right and top are exclusive.
    const cv::Mat m = halfBlackHalfWhite(64, 32);
    R outside{0, 100, 0, 50};  // rows 50..99: below the picture
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, &outside), -1);
    R empty{10, 5, 10, 0};  // no columns
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, &empty), -1);
    // Left half only (all black), cut to the picture from a larger region.
    R left{-20, 1000, 32, -5};
    // After the cut only columns 0 to 31 and rows 0 to 31 remain. They hold just the value 0, so
    // the rule for one grey value applies.
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, &left), 0);
    R right{32, 32, 64, 0};  // all white
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, &right), 254);
    R both{30, 32, 34, 0};
    // Columns 30 to 33 are two black and two white ones, the same half-and-half histogram as the
    // whole picture, so the level is again 42.
    EXPECT_EQ(CAdaptiveThreshold::OptimalThreshold(m, 0, &both), 42);
}

TEST(OptimalThreshold, SplitsTwoGreyLevels) {
    cv::Mat m(20, 20, CV_8UC1, cv::Scalar(60));
    m(cv::Rect(0, 0, 20, 10)).setTo(180);
    for (int method = 0; method <= 4; ++method) {
        const int t = CAdaptiveThreshold::OptimalThreshold(m, method, nullptr);
        // A pixel turns white only when it is greater than the level, so any level from 60 to 179
        // separates the two greys. 180 would make both black.
        EXPECT_GE(t, 60) << method;
        EXPECT_LT(t, 180) << method;
    }
}

TEST(AdaptiveThreshold, TextKeptAndBackgroundWhite) {
    const cv::Mat m = page();
    const cv::Mat r = CAdaptiveThreshold::AdaptiveThreshold(m, 0, 64, 0, 0.5f);
    ASSERT_EQ(r.size(), m.size());
    ASSERT_EQ(r.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero((r != 0) & (r != 255)), 0);
    EXPECT_EQ(r.at<uchar>(33, 100), 0);     // text
    EXPECT_EQ(r.at<uchar>(33, 290), 0);     // text on the shaded side
    EXPECT_EQ(r.at<uchar>(5, 100), 255);    // paper
    EXPECT_EQ(r.at<uchar>(45, 280), 255);   // shaded paper
}

TEST(AdaptiveThreshold, BlockSizeAndWeightClamps) {
    const cv::Mat m = page(100, 90);
    // Block sizes below 8 are raised to 8, so 0 and 5 must give the same pixels.
    const cv::Mat b8 = CAdaptiveThreshold::AdaptiveThreshold(m, 0, 8, 0, 0.5f);
    for (int b : {0, 5}) EXPECT_EQ(cv::countNonZero(CAdaptiveThreshold::AdaptiveThreshold(m, 0, b, 0, 0.5f) != b8), 0);
    const cv::Mat w0 = CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, 0, 0.0f);
    const cv::Mat w1 = CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, 0, 1.0f);
    // The weight is held within 0 to 1: -1 acts as 0, which uses the block levels alone, and 3
    // acts as 1.
    EXPECT_EQ(cv::countNonZero(CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, 0, -1.0f) != w0), 0);
    EXPECT_EQ(cv::countNonZero(CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, 0, 3.0f) != w1), 0);
    // Weight 1: a global threshold at G.
    const int g = CAdaptiveThreshold::OptimalThreshold(m, 0, nullptr);
    EXPECT_EQ(cv::countNonZero(w1 != (m > g)), 0);
    // Offset 300 pushes every block to 255: all black.
    EXPECT_EQ(cv::countNonZero(CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, 300, 0.5f)), 0);
    // With offset -300 each block level ends at 0. The darkest pixel of the page is 20, so all of
    // them are greater and turn white.
    EXPECT_EQ(cv::countNonZero(CAdaptiveThreshold::AdaptiveThreshold(m, 0, 16, -300, 0.5f)), m.total());
}

TEST(AdaptiveThreshold, RefusesBadArguments) {
    // The matrix overload reports a refusal with an empty result, the IplImage overload below with
    // false.
    EXPECT_TRUE(CAdaptiveThreshold::AdaptiveThreshold(cv::Mat(), 0, 64, 0, 0.5f).empty());
    EXPECT_TRUE(CAdaptiveThreshold::AdaptiveThreshold(cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(5)), 0, 64, 0, 0.5f)
                    .empty());
    cv::Mat src = page(40, 40);
    cv::Mat other(30, 40, CV_8UC1, cv::Scalar(7)), colour(40, 40, CV_8UC3, cv::Scalar::all(7));
    // These headers share the pixels of the matrices, so the matrices must stay alive, and
    // whatever a call writes shows up in them.
    IplImage s = cvIplImage(src), o = cvIplImage(other), c = cvIplImage(colour);
    EXPECT_FALSE(CAdaptiveThreshold::AdaptiveThreshold(&s, &o, 0, 64, 0, 0.5f));
    EXPECT_FALSE(CAdaptiveThreshold::AdaptiveThreshold(&s, &c, 0, 64, 0, 0.5f));
    EXPECT_FALSE(CAdaptiveThreshold::AdaptiveThreshold(nullptr, &s, 0, 64, 0, 0.5f));
    // A refused call must not touch its destination, so both pictures still hold the 7 they were
    // filled with.
    EXPECT_EQ(cv::countNonZero(other != 7), 0);
    EXPECT_EQ(cv::countNonZero(colour.reshape(1) != 7), 0);
}

TEST(Threshold, StrictlyGreater) {
    cv::Mat src = (cv::Mat_<uchar>(1, 3) << 99, 100, 101);
    cv::Mat surf(1, 3, CV_8UC1, cv::Scalar(100)), dst(1, 3, CV_8UC1, cv::Scalar(7));
    IplImage s = cvIplImage(src), t = cvIplImage(surf), d = cvIplImage(dst);
    // The arguments are source, destination, surface. The middle pixel equals its surface value of
    // 100 and must become black.
    ASSERT_TRUE(CAdaptiveThreshold::Threshold(&s, &d, &t));
    EXPECT_EQ(dst.at<uchar>(0, 0), 0);
    EXPECT_EQ(dst.at<uchar>(0, 1), 0);
    EXPECT_EQ(dst.at<uchar>(0, 2), 255);
    cv::Mat small(1, 2, CV_8UC1);
    IplImage sm = cvIplImage(small);
    // First the surface has the wrong width, then the destination. Either one is refused.
    EXPECT_FALSE(CAdaptiveThreshold::Threshold(&s, &d, &sm));
    EXPECT_FALSE(CAdaptiveThreshold::Threshold(&s, &sm, &t));
}

TEST(Bernsen, FlatAndEdges) {
    cv::Mat out;
    // On failure the output stays as it was, here empty.
    EXPECT_FALSE(CAdaptiveThreshold::Bernsen(cv::Mat(), out, 4, 0.2f));
    EXPECT_TRUE(out.empty());
    // Flat picture of 100: T = 99, mean 100, m = int(199 * 0.5) = 99 -> 255.
    ASSERT_TRUE(CAdaptiveThreshold::Bernsen(cv::Mat(20, 20, CV_8UC1, cv::Scalar(100)), out, 4, 0.2f));
    EXPECT_EQ(cv::countNonZero(out), 400);
    const cv::Mat m = page(120, 100);
    ASSERT_TRUE(CAdaptiveThreshold::Bernsen(m, out, 4, 0.2f));
    EXPECT_EQ(out.at<uchar>(33, 50), 0);
    EXPECT_EQ(out.at<uchar>(10, 50), 255);
}

TEST(Threshold2Method, UnionOfBoth) {
    cv::Mat m = page(100, 80);
    // The picture is both input and output, and the probe at row 5 lies above the first bar.
    ASSERT_TRUE(CAdaptiveThreshold::threshold2Method(m, 31));
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.at<uchar>(5, 10), 255);
}

// --- entries ---

KImage* fromMat(const cv::Mat& m) { return CAdapter::Mat2kimg(m.clone()); }

TEST(GreyEntries, GrayStyleWeightsBgr) {
    cv::Mat bgr(4, 4, CV_8UC3, cv::Scalar(255, 0, 0));
    bgr.col(1).setTo(cv::Scalar(0, 0, 255));
    Handle h(fromMat(bgr));
    Handle g(yktGrayStyle(h.p));
    ASSERT_NE(g.p, nullptr);
    const cv::Mat r = CAdapter::kimg2Mat(g.p);
    ASSERT_EQ(r.channels(), 1);
    // Pure blue gives 0.114 * 255 = 29.07 and pure red 0.299 * 255 = 76.2. Swapped channels would
    // exchange the two results.
    EXPECT_EQ(r.at<uchar>(0, 0), 29);  // blue
    EXPECT_EQ(r.at<uchar>(0, 1), 76);  // red
    Handle h4(fromMat(cv::Mat(3, 3, CV_8UC4, cv::Scalar(0, 0, 255, 9))));
    Handle g4(yktGrayStyle(h4.p));
    ASSERT_NE(g4.p, nullptr);
    // The fourth channel does not count: the 9 in it leaves pure red at 76.
    EXPECT_EQ(CAdapter::kimg2Mat(g4.p).at<uchar>(1, 1), 76);
    Handle h1(fromMat(cv::Mat(3, 3, CV_8UC1, cv::Scalar(9))));
    // A picture that is already grey gets a null handle, not a copy, so callers have to expect
    // that.
    EXPECT_EQ(yktGrayStyle(h1.p), nullptr);
}

TEST(GreyEntries, ThresholdStrict) {
    Handle h(fromMat(cv::Mat(5, 5, CV_8UC1, cv::Scalar(127))));
    // The pixels are all 127: level 127 leaves them black, 126 turns them white, and the negative
    // level is accepted and passes everything.
    Handle a(yktThreshold(h.p, 127)), b(yktThreshold(h.p, -1)), c(yktThreshold(h.p, 126));
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(a.p)), 0);
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(b.p)), 25);
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(c.p)), 25);
    Handle h4(fromMat(cv::Mat(2, 2, CV_8UC4, cv::Scalar(10, 200, 10, 200))));
    Handle t4(yktThreshold(h4.p, 100));
    ASSERT_NE(t4.p, nullptr);
    // A four-channel picture keeps its four channels and is not turned grey first.
    EXPECT_EQ(CAdapter::kimg2Mat(t4.p).channels(), 4);
}

TEST(GreyEntries, AdaptiveFamily) {
    cv::Mat colour;
    cv::cvtColor(page(), colour, cv::COLOR_GRAY2BGR);
    Handle h(fromMat(colour));
    Handle a(yktAdaptiveThreshold(h.p));
    Handle ex(yktAdaptiveThresholdEx(h.p, 0, 64));
    Handle ex0(yktAdaptiveThresholdEx(h.p, 2, 0)), ex8(yktAdaptiveThresholdEx(h.p, 2, 8));
    Handle a2(yktAdaptiveThreshold2(h.p));
    Handle o(yktOptimalThreshold(h.p));
    // The entries all ran on one handle. They must agree on one text pixel and one paper pixel,
    // though their levels may differ elsewhere.
    for (KImage* k : {a.p, ex.p, ex0.p, ex8.p, a2.p, o.p}) {
        ASSERT_NE(k, nullptr);
        const cv::Mat r = CAdapter::kimg2Mat(k);
        EXPECT_EQ(r.channels(), 1);
        EXPECT_EQ(r.at<uchar>(33, 100), 0);
        EXPECT_EQ(r.at<uchar>(5, 100), 255);
    }
    // The entry without parameters equals method 0 with a block of 64. The next check shows that
    // block 0 is raised to 8 here too.
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(a.p) != CAdapter::kimg2Mat(ex.p)), 0);
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(ex0.p) != CAdapter::kimg2Mat(ex8.p)), 0);
    // The input is untouched.
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(h.p).reshape(1) != colour.reshape(1)), 0);
    Handle h4(fromMat(cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(3))));
    EXPECT_EQ(yktAdaptiveThreshold(h4.p), nullptr);
    EXPECT_EQ(yktAdaptiveThreshold2(h4.p), nullptr);
    EXPECT_EQ(yktAdaptiveThresholdEx(h4.p, 0, 64), nullptr);
}

TEST(GreyEntries, BernsenBlursInput) {
    cv::Mat m(20, 20, CV_8UC1, cv::Scalar(200));
    m(cv::Rect(10, 0, 10, 20)).setTo(20);
    Handle h(fromMat(m));
    Handle b(yktBernsenThreshold(h.p));
    ASSERT_NE(b.p, nullptr);
    const cv::Mat in = CAdapter::kimg2Mat(h.p);
    // This entry, unlike the ones above, changes its input. Column 9 touches the dark half and is
    // mixed with it, while column 2, eight columns from the step, keeps its 200.
    EXPECT_NE(in.at<uchar>(5, 9), 200);  // blurred across the step
    EXPECT_EQ(in.at<uchar>(5, 2), 200);
    const cv::Mat r = CAdapter::kimg2Mat(b.p);
    EXPECT_EQ(r.at<uchar>(5, 2), 255);
    EXPECT_EQ(r.at<uchar>(5, 15), 0);
}

TEST(GreyEntries, NoPictureGivesNull) {
    EXPECT_EQ(yktThreshold(nullptr, 3), nullptr);
    EXPECT_EQ(yktBernsenThreshold(nullptr), nullptr);
    EXPECT_EQ(yktOptimalThreshold(nullptr), nullptr);
}

}  // namespace
