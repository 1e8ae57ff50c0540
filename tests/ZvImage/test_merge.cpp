// Merging two pictures side by side, stacked and on an A4 page.
#include <gtest/gtest.h>

#include "Adapter.h"
#include "Geometry/MergerImage.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Owns one picture handle and releases it when the test ends, including on a failed ASSERT. A null
// handle is left alone. It must not be copied, as both copies would release the same picture.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { if (p) yktReleaseImage(&p); }
};

const cv::Vec3b kWhite(255, 255, 255);

TEST(Merge, SideBySideWithGap) {
    Handle a(CAdapter::Mat2kimg(cv::Mat(50, 100, CV_8UC3, cv::Scalar(10, 20, 30))));
    Handle b(CAdapter::Mat2kimg(cv::Mat(60, 80, CV_8UC3, cv::Scalar(40, 50, 60))));
    Handle m(yktMergerImage(a.p, b.p, false, false));
    ASSERT_NE(m.p, nullptr);
    const cv::Mat out = CAdapter::kimg2Mat(m.p);
    // Each picture is followed by a gap of 2 columns: 100 + 2 + 80 + 2 = 184. The second picture
    // therefore starts at column 102, and the height is that of the taller one, 60.
    ASSERT_EQ(out.size(), cv::Size(184, 60));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(out.at<cv::Vec3b>(49, 99), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(out.at<cv::Vec3b>(55, 50), kWhite);  // below the first
    for (int x : {100, 101, 182, 183}) EXPECT_EQ(out.at<cv::Vec3b>(10, x), kWhite) << x;
    EXPECT_EQ(out.at<cv::Vec3b>(0, 102), cv::Vec3b(40, 50, 60));
    EXPECT_EQ(out.at<cv::Vec3b>(59, 181), cv::Vec3b(40, 50, 60));
}

TEST(Merge, StackedGreyWithFrame) {
    const cv::Mat grey(50, 100, CV_8UC1, cv::Scalar(77));
    const cv::Mat colour(60, 80, CV_8UC3, cv::Scalar(40, 50, 60));
    const cv::Mat out = CMergerImage::MergerImg(grey, colour, true, true);
    // Stacked, the gaps are rows: 50 + 2 + 60 + 2 = 114, with the second picture from row 52. The
    // frame runs one pixel inside each picture, which is why row 1 is blue and row 0 is not.
    ASSERT_EQ(out.size(), cv::Size(100, 114));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(77, 77, 77));       // outside the frame
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(255, 0, 0));        // frame, blue
    EXPECT_EQ(out.at<cv::Vec3b>(48, 50), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(out.at<cv::Vec3b>(20, 20), cv::Vec3b(77, 77, 77));
    EXPECT_EQ(out.at<cv::Vec3b>(52, 0), cv::Vec3b(40, 50, 60));      // second picture
    EXPECT_EQ(out.at<cv::Vec3b>(53, 2), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(out.at<cv::Vec3b>(80, 90), kWhite);                    // right of it
    EXPECT_EQ(out.at<cv::Vec3b>(51, 10), kWhite);                    // gap
    EXPECT_TRUE(CMergerImage::MergerImg(std::vector<cv::Mat>{}, false, false).empty());
}

TEST(Merge, A4PagePlacesPair) {
    Handle a(CAdapter::Mat2kimg(cv::Mat(540, 856, CV_8UC3, cv::Scalar(0, 0, 200))));
    Handle b(CAdapter::Mat2kimg(cv::Mat(540, 856, CV_8UC3, cv::Scalar(0, 200, 0))));
    // The pair with its gaps is centred. Side by side it is 856 + 2 + 856 + 2 = 1716 wide, so x =
    // (2970 - 1716) / 2 = 627 and y = (2100 - 540) / 2 = 780; stacked it is 1084 high, giving x =
    // 622 and y = 943.
    struct Case { bool vertical; int w, h, x, y, pw, ph; } cases[] = {{false, 2970, 2100, 627, 780, 1716, 540},
                                                                   {true, 2100, 2970, 622, 943, 856, 1084}};
    for (const Case& c : cases) {
        Handle page(yktMergerImage_A4(a.p, b.p, c.vertical));
        ASSERT_NE(page.p, nullptr);
        const cv::Mat out = CAdapter::kimg2Mat(page.p);
        EXPECT_EQ(out.size(), cv::Size(c.w, c.h));
        EXPECT_EQ(out.at<cv::Vec3b>(c.y, c.x), cv::Vec3b(0, 0, 200));
        EXPECT_EQ(out.at<cv::Vec3b>(c.y - 1, c.x), kWhite);
        EXPECT_EQ(out.at<cv::Vec3b>(c.y, c.x - 1), kWhite);
        EXPECT_EQ(out.at<cv::Vec3b>(c.y + c.ph - 1, c.x + c.pw - 1), kWhite);  // trailing gap
    }
}

TEST(Merge, A4WidensPageForLongPair) {
    Handle a(CAdapter::Mat2kimg(cv::Mat(10, 600, CV_8UC3, cv::Scalar(0, 0, 0))));
    // One handle serves as both pictures; only a releases it.
    Handle page(yktMergerImage_A4(a.p, a.p, false));
    ASSERT_NE(page.p, nullptr);
    EXPECT_GE(page.p->width, 1204);
}

TEST(Merge, MissingPictureGivesNull) {
    Handle a(CAdapter::Mat2kimg(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0))));
    EXPECT_EQ(yktMergerImage(a.p, nullptr, false, false), nullptr);
    EXPECT_EQ(yktMergerImage_A4(nullptr, a.p, true), nullptr);
}

}  // namespace
