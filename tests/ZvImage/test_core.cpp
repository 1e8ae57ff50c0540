// Handles, pool and image-object entries.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Adapter.h"
#include "KImageDataPool.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Ties a handle to a scope: a failing ASSERT returns from the test early, and the destructor still
// releases the record. It passes the address of p because yktReleaseImage sets the caller's
// pointer to null.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

TEST(KImageRecord, Defaults) {
    KImage k;
    EXPECT_EQ(k.dataIndex, -1);
    EXPECT_EQ(k.xDPI, 96);
    EXPECT_EQ(k.yDPI, 96);
    EXPECT_EQ(k.data, nullptr);
    KRectRArray a;
    EXPECT_EQ(a.m_nCount, 0);
    // Element 4999 is read below, so the array holds at least 5000 points; on the heap the object
    // takes no stack space.
    KBookInfo* b = new KBookInfo();
    EXPECT_EQ(b->_arrPT_Top_Count, 0);
    EXPECT_EQ(b->_arrPT_Bottom[4999].x, 0);
    delete b;
}

TEST(Pool, KeysIncreaseAndAreNeverReused) {
    KImage* a = yktCreate(2, 2, 3, KColor(1, 2, 3));
    ASSERT_NE(a, nullptr);
    // The key has to be copied out here, since after the release neither the pointer nor the
    // record can be used.
    const long ka = a->dataIndex;
    EXPECT_GE(ka, 1);
    yktReleaseImage(&a);
    EXPECT_EQ(a, nullptr);
    // The next handle takes ka + 1 although ka has just been freed. This holds only while nothing
    // else creates a handle between the two calls.
    Handle b(yktCreate(2, 2, 3, KColor(1, 2, 3)));
    EXPECT_EQ(b.p->dataIndex, ka + 1);
}

TEST(Pool, DeleteUnknownKeyChangesNothing) {
    Handle a(yktCreate(2, 2, 1, KColor()));
    EXPECT_EQ(CKImageDataPool::Delete(0xFFFFFFFFull), 0);
    EXPECT_FALSE(CAdapter::kimg2Mat(a.p).empty());
}

TEST(Adapter, WidthStepIsPaddedButPoolRowsAreNot) {
    // One BGR pixel takes 3 bytes, and widthStep rounds that up to 4; five pixels take 15 and give
    // 16. The pool rows stay at 3 and 15, so code that walks the pixels must step by
    // yktGetWidthStep, or it drifts one byte further on each row here.
    Handle one(CAdapter::Mat2kimg(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0))));
    EXPECT_EQ(one.p->widthStep, 4);
    EXPECT_EQ(yktGetWidthStep(one.p), 3);
    Handle five(yktCreate(5, 2, 3, KColor()));
    EXPECT_EQ(five.p->widthStep, 16);
    EXPECT_EQ(yktGetWidthStep(five.p), 15);
}

TEST(Adapter, Kimg2MatSharesPixels) {
    cv::Mat m(4, 4, CV_8UC1, cv::Scalar(7));
    Handle h(CAdapter::Mat2kimg(m));
    cv::Mat v = CAdapter::kimg2Mat(h.p);
    // Wrapping a Mat keeps its buffer, so a write through the view reaches the image and the
    // original m alike.
    EXPECT_EQ(v.data, m.data);
    v.at<uchar>(0, 0) = 99;
    EXPECT_EQ(yktGetImageData(h.p)[0], 99);
}

TEST(Adapter, EmptyForUnknownHandles) {
    EXPECT_TRUE(CAdapter::kimg2Mat(nullptr).empty());
    KImage own;  // dataIndex -1
    EXPECT_TRUE(CAdapter::kimg2Mat(&own).empty());
    EXPECT_EQ(CAdapter::Mat2kimg(cv::Mat()), nullptr);
}

TEST(Adapter, SecondHandleOutlivesFirst) {
    KImage* a = yktCreate(3, 3, 3, KColor(10, 20, 30));
    // The second handle is made from a view of the first, so it has its own key but the same
    // pixels. Releasing the first must leave those pixels alive for the second.
    Handle b(CAdapter::Mat2kimg(CAdapter::kimg2Mat(a)));
    EXPECT_NE(a->dataIndex, b.p->dataIndex);
    yktReleaseImage1(a);
    unsigned char* px = yktGetImageData(b.p);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[2], 10);
}

TEST(Adapter, CheckValueClamps) {
    EXPECT_EQ(CheckValue(-5), 0);
    EXPECT_EQ(CheckValue(0), 0);
    EXPECT_EQ(CheckValue(255), 255);
    EXPECT_EQ(CheckValue(256), 255);
    EXPECT_EQ(CheckValue(100), 100);
}

TEST(Adapter, OwnBufferConverters) {
    cv::Mat m(3, 5, CV_8UC3);
    cv::randu(m, 0, 255);
    KImage* own = CAdapter::Mat2kimgLoc(m);
    ASSERT_NE(own, nullptr);
    // Type 1 marks an image with its own buffer, and a pool image reports 0. Such an image is read
    // through kimg2MatLoc, not kimg2Mat, but is released by the same call as the others.
    EXPECT_EQ(yktGetKImageMemType(own), 1);
    EXPECT_EQ(cv::norm(CAdapter::kimg2MatLoc(own), m, cv::NORM_INF), 0);
    EXPECT_FALSE(CAdapter::CopyMat2kimg(cv::Mat(4, 5, CV_8UC3), own));  // one row taller
    cv::Mat other(3, 5, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_TRUE(CAdapter::CopyMat2kimg(other, own));
    EXPECT_EQ(cv::norm(CAdapter::kimg2MatLoc(own), other, cv::NORM_INF), 0);
    yktReleaseImage(&own);
}

TEST(Objects, VersionText) { EXPECT_EQ(yktGetVersion(), "V3.0.0.0"); }

TEST(Objects, CreateFillsInBgrOrder) {
    Handle g(yktCreate(4, 2, 1, KColor(10, 20, 30)));
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.p->width, 4);
    EXPECT_EQ(g.p->height, 2);
    EXPECT_EQ(g.p->channel, 1);
    // A one-channel image takes the third colour argument, 30, as it stands. A weighted grey of
    // red 10, green 20 and blue 30 would be about 18.
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(g.p) != 30), 0);
    // A request for four channels also gives a three-channel image.
    for (int ch : {3, 4}) {
        Handle c(yktCreate(4, 2, ch, KColor(10, 20, 30)));
        ASSERT_EQ(c.p->channel, 3);
        EXPECT_EQ(CAdapter::kimg2Mat(c.p).at<cv::Vec3b>(1, 3), cv::Vec3b(30, 20, 10));
    }
    for (auto wh : {std::pair<int, int>{0, 2}, {2, 0}, {-1, 5}}) EXPECT_EQ(yktCreate(wh.first, wh.second, 3, KColor()), nullptr);
}

TEST(Objects, CreateFromArrayFlip) {
    char rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    Handle straight(yktCreateImageFromArray(3, 2, 1, &rows[0][0], false));
    // Flipping puts the last row first, so the bytes become 4 5 6 1 2 3: byte 0 is 4, and byte 3,
    // the start of the second row, is 1.
    Handle flipped(yktCreateImageFromArray(3, 2, 1, &rows[0][0], true));
    EXPECT_EQ(yktGetImageData(straight.p)[0], 1);
    EXPECT_EQ(yktGetImageData(flipped.p)[0], 4);
    EXPECT_EQ(yktGetImageData(flipped.p)[3], 1);
    EXPECT_EQ(yktCreateImageFromArray(3, 2, 1, nullptr, false), nullptr);
    EXPECT_EQ(yktCreateImageFromArray(0, 2, 1, &rows[0][0], false), nullptr);
    std::vector<char> bgr(2 * 2 * 3, 9);
    Handle c(yktCreateImageFromArray(2, 2, 3, bgr.data(), true));
    EXPECT_EQ(c.p->channel, 3);
}

TEST(Objects, CloneIsDeepAndAt96Dpi) {
    Handle a(yktCreate(3, 3, 3, KColor(1, 1, 1)));
    // Set away from the default so that the check below can tell a reset to 96 from a copied
    // value.
    a.p->xDPI = a.p->yDPI = 300;
    Handle c(yktClone(a.p));
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(c.p->xDPI, 96);
    EXPECT_NE(yktGetImageData(c.p), yktGetImageData(a.p));
    EXPECT_EQ(yktGetKImageMemType(c.p), 0);
}

TEST(Objects, CopyToRect) {
    Handle target(yktCreate(100, 100, 3, KColor(0, 0, 0)));
    Handle src(yktCreate(10, 10, 3, KColor(255, 255, 255)));
    Handle grey(yktCreate(10, 10, 1, KColor(255, 255, 255)));
    // A source that does not fit is refused, not clipped: 95 + 10 is 105, past the width of 100. A
    // negative corner and a different channel count are refused too.
    EXPECT_FALSE(yktCopyToRect(target.p, src.p, KPoint(95, 0)));
    EXPECT_FALSE(yktCopyToRect(target.p, src.p, KPoint(-1, 0)));
    EXPECT_FALSE(yktCopyToRect(target.p, grey.p, KPoint(0, 0)));
    // The target is still all black, so a refused call has not copied a part of the source.
    EXPECT_EQ(cv::countNonZero(CAdapter::GrayStyle(CAdapter::kimg2Mat(target.p))), 0);
    // 90 + 10 is exactly 100, the last position that fits. The pixel at 89 stays black, and 10 x
    // 10 = 100 pixels turn white.
    EXPECT_TRUE(yktCopyToRect(target.p, src.p, KPoint(90, 90)));
    cv::Mat t = CAdapter::kimg2Mat(target.p);
    EXPECT_EQ(t.at<cv::Vec3b>(99, 99), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(t.at<cv::Vec3b>(89, 89), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(cv::countNonZero(CAdapter::GrayStyle(t)), 100);
}

TEST(Objects, CopyToRectOntoItsOwnPixels) {
    Handle a(yktCreate(4, 4, 1, KColor(0, 0, 5)));
    // Source and target are now the same memory, a case the copy must accept.
    Handle b(CAdapter::Mat2kimg(CAdapter::kimg2Mat(a.p)));
    EXPECT_TRUE(yktCopyToRect(a.p, b.p, KPoint(0, 0)));
}

TEST(Objects, Rgb24Style) {
    Handle g(yktCreate(2, 2, 1, KColor(0, 0, 77)));
    Handle r(yktRGB24Style(g.p));
    EXPECT_EQ(CAdapter::kimg2Mat(r.p).at<cv::Vec3b>(0, 0), cv::Vec3b(77, 77, 77));
    Handle c(yktCreate(2, 2, 3, KColor(10, 20, 30)));
    // Three channels are swapped, so stored 30, 20, 10 becomes 10, 20, 30. The source keeps its
    // order, which shows that the result has its own pixels.
    Handle rc(yktRGB24Style(c.p));
    EXPECT_EQ(CAdapter::kimg2Mat(rc.p).at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(CAdapter::kimg2Mat(c.p).at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
    // With four channels the last is dropped and the rest swapped: 1, 2, 3, 4 becomes 3, 2, 1.
    Handle four(CAdapter::Mat2kimg(cv::Mat(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4))));
    Handle r4(yktRGB24Style(four.p));
    EXPECT_EQ(r4.p->channel, 3);
    EXPECT_EQ(CAdapter::kimg2Mat(r4.p).at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
}

TEST(Objects, ReleaseTwiceAndReleasedHandles) {
    KImage* a = yktCreate(2, 2, 1, KColor());
    // The release clears only the pointer it is given, so this copy keeps the old address for the
    // checks on a released record.
    KImage* alias = a;
    yktReleaseImage(&a);
    EXPECT_EQ(a, nullptr);
    yktReleaseImage(&a);
    yktReleaseImage(nullptr);
    yktReleaseImage1(nullptr);
    // The record is gone: every entry refuses it instead of reading it.
    yktReleaseImage1(alias);
    EXPECT_EQ(yktGetImageData(alias), nullptr);
    EXPECT_EQ(yktClone(alias), nullptr);
    // 0 is also the answer for a live pool image, so this value alone does not show that a handle
    // is valid.
    EXPECT_EQ(yktGetKImageMemType(alias), 0);
}

TEST(Pool, TwoThreadsMakeAndReleaseHandles) {
    std::vector<long> keys[2];
    // Each thread writes to its own vector, so only the pool is shared. An ASSERT that fails in
    // here leaves the lambda, not the test.
    auto work = [](std::vector<long>& out) {
        for (int i = 0; i < 300; ++i) {
            char px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            KImage* a = yktCreateImageFromArray(2, 2, 3, px, i % 2 == 0);
            KImage* b = yktClone(a);
            out.push_back(a->dataIndex);
            yktReleaseImage(&a);
            ASSERT_NE(yktGetImageData(b), nullptr);
            yktReleaseImage(&b);
        }
    };
    std::thread t0(work, std::ref(keys[0]));
    std::thread t1(work, std::ref(keys[1]));
    t0.join();
    t1.join();
    // The set drops duplicates, so a key given to both threads would leave fewer than 2 x 300 =
    // 600 entries. The vectors may be read only after both joins.
    std::set<long> all(keys[0].begin(), keys[0].end());
    all.insert(keys[1].begin(), keys[1].end());
    EXPECT_EQ(all.size(), 600u);  // no key handed out twice
}

}  // namespace
