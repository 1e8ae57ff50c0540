// Document white balance family and block brightness balance.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

cv::Mat vPlane(const cv::Mat& bgr) {
    cv::Mat hsv, v;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::extractChannel(hsv, v, 2);
    return v;
}

}  // namespace

TEST(DocWhiteBalance, GainsAreTruncatedAndCapped) {
    // One block; the paper (masked) is 200, the unmasked ink 100: gain 1.275.
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(200));
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(1));
    img(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar::all(100));
    mask(cv::Rect(0, 0, 10, 10)).setTo(0);
    const cv::Mat level = vPlane(img);
    const cv::Mat out = docWhitBalance1(img, 100, 100, level, mask);
    EXPECT_EQ(out.data, img.data);  // in place
    EXPECT_EQ(img.at<cv::Vec3b>(5, 5), cv::Vec3b(127, 127, 127));  // 127.5 truncated
    EXPECT_EQ(img.at<cv::Vec3b>(50, 50), cv::Vec3b(254, 254, 254));  // 200 * (255 / 200) = 254.99...

    // No paper at all (g = 0): unchanged.
    cv::Mat keep(100, 100, CV_8UC3, cv::Scalar(10, 20, 30));
    docWhitBalance1(keep, 50, 50, vPlane(keep), cv::Mat::zeros(100, 100, CV_8UC1));
    EXPECT_EQ(keep.at<cv::Vec3b>(7, 7), cv::Vec3b(10, 20, 30));
}

TEST(DocWhiteBalance, SparseLimitIsTenPercentOfTheBlock) {
    auto run = [](int paperInFirstBlock) {
        // Two blocks side by side: the right one all paper at 200; the left
        // one's paper pixels are 100 and the rest unmasked ink at 100.
        cv::Mat img(100, 200, CV_8UC3, cv::Scalar::all(200));
        img(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar::all(100));
        cv::Mat mask(100, 200, CV_8UC1, cv::Scalar(1));
        mask(cv::Rect(0, 0, 100, 100)).setTo(0);
        for (int k = 0; k < paperInFirstBlock; ++k) mask.at<uchar>(k / 100, k % 100) = 1;
        docWhitBalance1(img, 100, 100, vPlane(img), mask);
        return static_cast<int>(img.at<cv::Vec3b>(50, 5)[0]);
    };
    // 1000 paper pixels: measured, 100 becomes white; 999: first-row fallback
    // 255 / g with g close to 200, so 100 only rises to about 128.
    EXPECT_GE(run(1000), 250);
    EXPECT_LE(run(999), 135);
}

TEST(DocWhiteBalance, MemberFiveKeepsTheStrictlyLargestChannel) {
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(160));
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(1));
    img.at<cv::Vec3b>(3, 3) = cv::Vec3b(10, 200, 30);   // the block's brightest sample: X = 200
    img.at<cv::Vec3b>(3, 4) = cv::Vec3b(100, 100, 50);
    mask.at<uchar>(3, 3) = 0;
    mask.at<uchar>(3, 4) = 0;
    docWhitBalance5(img, 100, 100, vPlane(img), mask);  // gain 200 / 160
    EXPECT_EQ(img.at<cv::Vec3b>(3, 3), cv::Vec3b(12, 200, 37));
    EXPECT_EQ(img.at<cv::Vec3b>(3, 4), cv::Vec3b(125, 125, 62));
    EXPECT_EQ(img.at<cv::Vec3b>(50, 50), cv::Vec3b(200, 200, 200));
}

TEST(DocWhiteBalance, OffsetsAndANewPicture) {
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar(180, 190, 200));
    cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(1));
    const cv::Mat before = img.clone();
    const cv::Mat out = docWhitBalance10(img, 100, 100, vPlane(img), mask);
    EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0);  // argument untouched
    EXPECT_NE(out.data, img.data);
    EXPECT_EQ(out.at<cv::Vec3b>(40, 40), cv::Vec3b(255, 255, 255));
    // Member 4 adds the block's white level minus each channel mean.
    docWhitBalance4(img, 100, 100, vPlane(img), mask);
    EXPECT_EQ(img.at<cv::Vec3b>(40, 40), cv::Vec3b(200, 200, 200));
}

TEST(DocWhiteBalance, LookupMembers) {
    // Five pixels whose truncated means are (100, 150, 200): gains 2, 4/3, 1.
    cv::Mat img(1, 5, CV_8UC3, cv::Scalar(125, 188, 250));
    img.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
    img.at<cv::Vec3b>(0, 3) = cv::Vec3b(125, 187, 250);
    img.at<cv::Vec3b>(0, 4) = cv::Vec3b(125, 187, 250);
    docWhitBalance11(img);
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(2, 2, 2));  // entry 0: the first gain, truncated
    EXPECT_EQ(img.at<cv::Vec3b>(0, 1), cv::Vec3b(250, 250, 250));
    EXPECT_EQ(img.at<cv::Vec3b>(0, 3), cv::Vec3b(250, 249, 250));

    // W = 200 over channel means 200: unchanged but for level 0, which becomes 1.
    cv::Mat flat(10, 10, CV_8UC3, cv::Scalar::all(200));
    flat.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(1));
    mask.at<uchar>(0, 0) = 0;
    docWhitBalance8(flat, 1, 1, vPlane(flat), mask);
    EXPECT_EQ(flat.at<cv::Vec3b>(5, 5), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(flat.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 1, 1));

    // A black channel mean counts as 1: no infinite gain.
    cv::Mat noBlue(4, 4, CV_8UC3, cv::Scalar(0, 100, 100));
    docWhitBalance12(noBlue, cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(noBlue.at<cv::Vec3b>(1, 1), cv::Vec3b(100, 100, 100));
}

TEST(DocWhiteBalance, OtherBlockMembersBrightenAnEvenPage) {
    for (int member : {2, 3, 6, 7, 9}) {
        cv::Mat img(120, 160, CV_8UC3, cv::Scalar(150, 170, 190));
        cv::Mat mask(120, 160, CV_8UC1, cv::Scalar(1));
        const cv::Mat level = vPlane(img);
        cv::Mat (*fn)(cv::Mat, int, int, cv::Mat, cv::Mat) = nullptr;
        switch (member) {
            case 2: fn = docWhitBalance2; break;
            case 3: fn = docWhitBalance3; break;
            case 6: fn = docWhitBalance6; break;
            case 7: fn = docWhitBalance7; break;
            default: fn = docWhitBalance9; break;
        }
        fn(img, 40, 40, level, mask);
        const cv::Vec3b p = img.at<cv::Vec3b>(60, 80);
        if (member == 9) {
            // Gain 1 everywhere: only the HSV round trip's rounding remains.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], (std::vector<int>{150, 170, 190})[c], 1) << member;
        } else {
            EXPECT_NEAR(p[0], p[2], 1) << member;  // neutral paper
            EXPECT_GE(p[0], 169) << member;
        }
    }
    // Block sides below 1 and too-small pictures leave the picture alone.
    cv::Mat img(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
    docWhitBalance1(img, 0, 5, vPlane(img), cv::Mat(10, 10, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_THROW(docWhitBalance1(img, 50, 50, vPlane(img), cv::Mat(10, 10, CV_8UC1, cv::Scalar(1))), cv::Exception);
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(BlockBalance, EvenPaperTargets) {
    const cv::Mat paper(40, 50, CV_8UC3, cv::Scalar::all(230));
    const cv::Mat mask(40, 50, CV_8UC1, cv::Scalar(1));
    struct Case {
        const char* name;
        int expect;
    };
    cv::Mat a = paper.clone(), b = paper.clone(), c = paper.clone(), d = paper.clone(), e = paper.clone();
    baBalance(a, mask, 10);
    baBalance1(b, mask, 10);
    baBalance2(c, mask);
    baBalance3(d, mask);
    bool unused = false;
    const cv::Mat r = CimgColorEnhanceW::gimpBAbalanceW(e, unused);
    EXPECT_EQ(a.at<cv::Vec3b>(20, 20), cv::Vec3b::all(245));
    EXPECT_EQ(b.at<cv::Vec3b>(20, 20), cv::Vec3b::all(255));
    EXPECT_EQ(c.at<cv::Vec3b>(20, 20), cv::Vec3b::all(230));
    EXPECT_EQ(d.at<cv::Vec3b>(20, 20), cv::Vec3b::all(255));
    EXPECT_EQ(e.at<cv::Vec3b>(20, 20), cv::Vec3b::all(230));
    EXPECT_EQ(r.data, e.data);
}

TEST(BlockBalance, SparseBlocksBorrowAndShadowsFlatten) {
    auto run = [](int paperPixels) {
        cv::Mat plane(100, 100, CV_8UC1, cv::Scalar(200));
        cv::Mat mask(100, 100, CV_8UC1, cv::Scalar(1));
        mask(cv::Rect(10, 0, 10, 10)).setTo(0);
        plane(cv::Rect(10, 0, 10, 10)).setTo(100);
        for (int k = 0; k < paperPixels; ++k) mask.at<uchar>(k / 10, 10 + k % 10) = 1;
        return zvext::balancePlane(plane, mask, 10, 10, 10.0, 255).at<uchar>(5, 15);
    };
    EXPECT_GE(run(10), 240);  // measured: its own paper 100 goes to the target
    EXPECT_LE(run(9), 170);   // borrowed 200: 100 - 200 + 255

    // A shadow across a page goes: the paper ends near 245 on both sides.
    cv::Mat page(200, 300, CV_8UC3);
    for (int x = 0; x < 300; ++x) page.col(x).setTo(cv::Scalar::all(230 - 100 * x / 300));
    cv::rectangle(page, {40, 90}, {260, 96}, cv::Scalar::all(30), cv::FILLED);
    cv::Mat hsv;
    cv::cvtColor(page, hsv, cv::COLOR_BGR2HSV);
    cv::Mat m = (vPlane(page) > 100) / 255;
    baBalance(page, m, 20);
    EXPECT_NEAR(page.at<cv::Vec3b>(20, 20)[0], 245, 4);
    EXPECT_NEAR(page.at<cv::Vec3b>(20, 280)[0], 245, 4);
    EXPECT_LT(page.at<cv::Vec3b>(93, 150)[0], 150);  // the ink stays dark
}

TEST(BlockBalance, GuardsAndResults) {
    cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(120));
    const cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(1));
    const cv::Mat before = grey.clone();
    const cv::Mat out = baBalance4(grey, mask);
    EXPECT_NE(out.data, grey.data);
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0);
    EXPECT_EQ(out.at<uchar>(20, 20), 255);

    // Too little paper: untouched.
    cv::Mat photo(40, 40, CV_8UC3, cv::Scalar(20, 60, 200));
    bool unused = false;
    CimgColorEnhanceW::gimpBAbalanceW(photo, unused);
    EXPECT_EQ(photo.at<cv::Vec3b>(5, 5), cv::Vec3b(20, 60, 200));

    testing::internal::CaptureStderr();
    cv::Mat bad(4, 4, CV_8UC1, cv::Scalar(3));
    const cv::Mat r = CimgColorEnhanceW::gimpBAbalanceW(bad, unused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3");
    EXPECT_EQ(r.data, bad.data);

    cv::Mat tiny(3, 3, CV_8UC3, cv::Scalar(9, 9, 9));
    baBalance2(tiny, cv::Mat(3, 3, CV_8UC1, cv::Scalar(1)));  // block side 0: unchanged
    EXPECT_EQ(tiny.at<cv::Vec3b>(1, 1), cv::Vec3b(9, 9, 9));
}
