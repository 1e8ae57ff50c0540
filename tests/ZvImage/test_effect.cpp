// Effect entries: grey, black-and-white, negative and pass-through numbers.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Releases its image when the scope ends. Input and result each get their own Handle, even where
// the two share pixels.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// Builds a fresh picture on each call, so tests can compare against it after an entry has changed
// its input. The dark bar covers columns 10 to 39 and rows 10 to 17.
cv::Mat picture() {
    cv::Mat m(40, 60, CV_8UC3, cv::Scalar(200, 210, 220));
    cv::rectangle(m, cv::Rect(10, 10, 30, 8), cv::Scalar(10, 20, 30), cv::FILLED);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first because comparing mismatched matrices raises an error.
    // reshape(1) lays the channels side by side, since countNonZero accepts one channel only.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

TEST(PSEffect, PassThroughSharesPixels) {
    for (int e : {0, 11, -1, 1000}) {
        Handle h(CAdapter::Mat2kimg(picture()));
        Handle r(yktPSEffect(h.p, e));
        ASSERT_NE(r.p, nullptr) << e;
        cv::Mat in = CAdapter::kimg2Mat(h.p), out = CAdapter::kimg2Mat(r.p);
        EXPECT_TRUE(same(in, picture())) << e;
        // Writing through the result and reading through the input shows that both handles use the
        // same pixels, which equal values alone would not prove.
        out.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
        EXPECT_EQ(in.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3)) << e;
    }
}

TEST(PSEffect, NegativeInvertsInputToo) {
    Handle h(CAdapter::Mat2kimg(picture()));
    Handle r(yktPSEffect(h.p, 10));
    ASSERT_NE(r.p, nullptr);
    cv::Mat inverted;
    cv::bitwise_not(picture(), inverted);
    EXPECT_TRUE(same(CAdapter::kimg2Mat(r.p), inverted));
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), inverted));
    // The first call left the input inverted, so a second one restores it: 200 becomes 55 and then
    // 200 again.
    Handle again(yktPSEffect(h.p, 10));
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), picture()));
}

TEST(PSEffect, GreyAndBlackWhite) {
    Handle h(CAdapter::Mat2kimg(picture()));
    Handle g(yktPSEffect(h.p, 1));
    ASSERT_NE(g.p, nullptr);
    cv::Mat expect;
    cv::cvtColor(picture(), expect, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(same(CAdapter::kimg2Mat(g.p), expect));
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), picture()));
    // The clone keeps expect independent of the handle, so the later comparison cannot be affected
    // through shared pixels.
    Handle h1(CAdapter::Mat2kimg(expect.clone()));
    Handle g1(yktPSEffect(h1.p, 1));
    ASSERT_NE(g1.p, nullptr);
    // A picture that is already grey still gets its own pixels, unlike the pass-through numbers.
    EXPECT_NE(CAdapter::kimg2Mat(g1.p).data, CAdapter::kimg2Mat(h1.p).data);
    EXPECT_TRUE(same(CAdapter::kimg2Mat(g1.p), expect));

    Handle bw(yktPSEffect(h.p, 2));
    ASSERT_NE(bw.p, nullptr);
    const cv::Mat b = CAdapter::kimg2Mat(bw.p);
    EXPECT_EQ(b.channels(), 1);
    // Counts pixels that are neither 0 nor 255. The two reads that follow take one point in the
    // dark bar and one on the light ground.
    EXPECT_EQ(cv::countNonZero((b != 0) & (b != 255)), 0);
    EXPECT_EQ(b.at<uchar>(13, 20), 0);
    EXPECT_EQ(b.at<uchar>(30, 50), 255);
    EXPECT_EQ(yktPSEffect(nullptr, 1), nullptr);
}

// The rectangle entries cut and paste through the geometry entries.
bool cutAvailable() {
    // Probes with a 4 x 4 cut well inside the picture, so a null result means that the entry is
    // unavailable and not that the rectangle was bad.
    Handle h(CAdapter::Mat2kimg(picture()));
    Handle c(yktCut(h.p, KRect(0, 0, 4, 4)));
    return c.p != nullptr;
}

TEST(PSEffectEx, RectangleAndChannelChange) {
    if (!cutAvailable()) GTEST_SKIP() << "yktCut is not in this build";
    Handle h(CAdapter::Mat2kimg(picture()));
    const KRect r(5, 5, 25, 20);
    ASSERT_TRUE(yktPSEffectEx(h.p, 10, r));
    cv::Mat expect = picture();
    // KRect holds left, top, right, bottom while cv::Rect holds x, y, width, height, so (5, 5, 25,
    // 20) becomes 20 wide and 15 high. roi shares pixels with expect, so inverting it updates
    // expect.
    cv::Mat roi = expect(cv::Rect(5, 5, 20, 15));
    cv::bitwise_not(roi, roi);
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), expect));
    // Effect 1 yields one channel, which does not fit back into a colour picture, so the call
    // fails and must leave the picture as it was.
    EXPECT_FALSE(yktPSEffectEx(h.p, 1, r));
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), expect));
    KRect list[2] = {KRect(0, 0, 5, 5), KRect(30, 30, 40, 35)};
    EXPECT_TRUE(yktPSEffectEx2(h.p, 10, list, 2));
}

TEST(PSEffectEx2, ListArguments) {
    Handle h(CAdapter::Mat2kimg(picture()));
    // A null list with a count of 1 fails, whereas a count of 0 succeeds and changes nothing.
    EXPECT_FALSE(yktPSEffectEx2(h.p, 10, nullptr, 1));
    KRect r(0, 0, 4, 4);
    EXPECT_TRUE(yktPSEffectEx2(h.p, 10, &r, 0));
    EXPECT_TRUE(same(CAdapter::kimg2Mat(h.p), picture()));
}

}  // namespace
