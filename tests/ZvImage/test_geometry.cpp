// Turns, cuts, borders and resizing: Rotate and the geometry entries.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Geometry/Rotate.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Checks turns, cuts, flips, borders and resizing on two levels: first the Rotate functions on
// cv::Mat, then the ykt entries that take and return KImage handles. Expected values come from
// ramp, whose position-coded pixels show where each one went, or from flat pictures where size or
// brightness is enough. handleOf clones a picture before wrapping it, so an entry that works in
// place leaves the reference Mat unchanged. Every non-null result goes into a Handle, which
// releases it at the end of the scope; copying a Handle would release the same pointer twice.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { if (p) yktReleaseImage(&p); }
};

// Every pixel distinct: value (x + 7 y) per channel offset.
cv::Mat ramp(int w, int h, int channels = 3) {
    cv::Mat m(h, w, CV_8UC(channels));
    // With three channels the values sit 50 apart (modulo 256), so no ramp pixel is (0, 0, 0) and
    // none can be mistaken for black fill.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) m.ptr(y)[x * channels + c] = uchar((x + 7 * y + 50 * c) % 256);
    return m;
}

KImage* handleOf(const cv::Mat& m) { return CAdapter::Mat2kimg(m.clone()); }

TEST(RotateImage2, SizeAfterThirtyDegrees) {
    // The canvas grows to the turned box, with fractions dropped: 100 cos 30 + 50 sin 30 = 111.6
    // gives 111 columns, 100 sin 30 + 50 cos 30 = 93.3 gives 93 rows.
    const cv::Mat out = Rotate::RotateImage2(ramp(100, 50), 30.0f);
    EXPECT_EQ(out.cols, 111);
    EXPECT_EQ(out.rows, 93);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));  // black wedge
}

TEST(RotateImage2, QuarterAndHalfTurnsMapExactly) {
    // Channel 0 holds 0-4, 7-11 and 14-18 in the three rows, so no two pixels agree and a single
    // misplaced one is noticed.
    const cv::Mat in = ramp(5, 3);
    const int w = in.cols, h = in.rows;
    struct Case { float angle; int ow, oh; } cases[] = {{90, h, w}, {-90, h, w}, {180, w, h}, {-180, w, h},
                                                      {270, h, w}, {-270, h, w}};
    for (const Case& c : cases) {
        const cv::Mat out = Rotate::RotateImage2(in, c.angle);
        ASSERT_EQ(out.cols, c.ow) << c.angle;
        ASSERT_EQ(out.rows, c.oh) << c.angle;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                cv::Point to;
                // Quarter turns counter-clockwise, brought into 0..3. The added 4 is needed
                // because % keeps the sign in C++: -90 gives -1, then 3, the same as 270.
                const int q = ((int(c.angle) / 90) % 4 + 4) % 4;
                if (q == 1) to = {y, w - 1 - x};           // counter-clockwise
                else if (q == 3) to = {h - 1 - y, x};      // clockwise
                else to = {w - 1 - x, h - 1 - y};
                // cv::Point is (x, y) while at(y, x) takes the row first, so the two sides index
                // in opposite order.
                EXPECT_EQ(out.at<cv::Vec3b>(to), in.at<cv::Vec3b>(y, x)) << c.angle << " " << x << "," << y;
            }
    }
}

TEST(RotateImage, ZeroIsCopyAndEmptyStaysEmpty) {
    const cv::Mat in = ramp(9, 4);
    EXPECT_EQ(cv::norm(Rotate::RotateImage(in, 0.0f), in, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(Rotate::RotateImage2(in, 0.0f), in, cv::NORM_INF), 0.0);
    EXPECT_TRUE(Rotate::RotateImage(cv::Mat(), 10.0f).empty());
    EXPECT_TRUE(Rotate::RotateImage2(cv::Mat(), 10.0f).empty());
    // Unlike RotateImage2, this overload keeps the 60 x 40 canvas: the corners turn black and the
    // centre pixel, row 20, column 30, keeps its level.
    const cv::Mat turned = Rotate::RotateImage(cv::Mat(40, 60, CV_8UC1, cv::Scalar(200)), 30.0f);
    EXPECT_EQ(turned.size(), cv::Size(60, 40));
    EXPECT_EQ(turned.at<uchar>(0, 0), 0);
    EXPECT_EQ(turned.at<uchar>(20, 30), 200);
}

TEST(RotateImageFilled, FillsOnlyExistingChannels) {
    cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(100));
    // Three fill values are passed for a one-channel picture; the result must stay one-channel.
    // The canvas is one larger each way than the exact 20 x 30 of a quarter turn.
    const cv::Mat out = Rotate::RotateImage(grey, 90, 0, 7, 8, 9);
    ASSERT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.size(), cv::Size(21, 31));
    EXPECT_EQ(out.at<uchar>(15, 10), 100);
    const cv::Mat colour = Rotate::RotateImage(cv::Mat(20, 30, CV_8UC3, cv::Scalar(100, 100, 100)), 45, 1,
                                               cv::Scalar(1, 2, 3));
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(colour.at<cv::Vec3b>(colour.rows / 2, colour.cols / 2), cv::Vec3b(100, 100, 100));
}

TEST(RotateCut, AxisParallelCopiesClippedBox) {
    const cv::Mat in = ramp(50, 40);
    const CvPoint quad[4] = {{10, 5}, {30, 5}, {30, 25}, {10, 25}};
    const cv::Mat out = Rotate::RotateCut(in, quad);
    // Both end corners belong to the cut: 30 - 10 + 1 = 21 columns, and likewise 25 - 5 + 1 = 21
    // rows.
    ASSERT_EQ(out.size(), cv::Size(21, 21));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), in.at<cv::Vec3b>(5, 10));
    const CvPoint whole[4] = {{0, 0}, {0, 40}, {50, 40}, {50, 0}};
    EXPECT_EQ(Rotate::RotateCut(in, whole).size(), cv::Size(49, 39));  // last row and column lost
    const CvPoint outside[4] = {{60, 50}, {70, 50}, {70, 60}, {60, 60}};
    EXPECT_TRUE(Rotate::RotateCut(in, outside).empty());
}

// A tilted rectangle of 80 x 30 (landscape) or 30 x 80 (portrait).
std::vector<CvPoint> tilted(bool portrait, bool reversed, int start) {
    // The rectangle is turned by 5 degrees about (100, 100), enough to leave the axis-parallel
    // case while staying well inside a 200 x 200 picture.
    const double a = 5 * CV_PI / 180, c = std::cos(a), s = std::sin(a);
    const double w = portrait ? 30 : 80, h = portrait ? 80 : 30;
    const double pts[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    std::vector<CvPoint> out;
    for (int i = 0; i < 4; ++i) {
        // Walks the corners from start in either direction; the added 8 keeps the index positive.
        // Start 0 reversed with i = 3 gives 5 % 4 = 1, so the order is 0, 3, 2, 1.
        int k = (start + (reversed ? -i : i) + 8) % 4;
        out.push_back(cvPoint(int(std::lround(100 + pts[k][0] * c - pts[k][1] * s)),
                              int(std::lround(100 + pts[k][0] * s + pts[k][1] * c))));
    }
    return out;
}

TEST(RotateCut, TiltedKeepsOrientation) {
    const cv::Mat in(200, 200, CV_8UC3, cv::Scalar(90, 90, 90));
    for (bool portrait : {false, true})
        for (bool reversed : {false, true})
            for (int start = 0; start < 4; ++start) {
                // All 16 orders are tried: two shapes, two directions, four starting corners. The
                // vector needs a name, since RotateCut receives only a pointer into it.
                const auto q = tilted(portrait, reversed, start);
                const cv::Mat out = Rotate::RotateCut(in, q.data());
                const int lo = std::min(out.cols, out.rows), hi = std::max(out.cols, out.rows);
                // The corners were rounded to whole pixels, so the side lengths can only be
                // compared within a tolerance.
                EXPECT_NEAR(hi, 80, 3);
                EXPECT_NEAR(lo, 30, 3);
                // The shape must follow the quad as it lies in the picture, whichever corner comes
                // first: a standing rectangle may not come out lying.
                EXPECT_EQ(out.rows > out.cols, portrait) << reversed << " " << start;
            }
}

TEST(SortFourPoint, OrdersCorners) {
    const cv::Point in[4] = {{10, 90}, {90, 10}, {10, 10}, {90, 90}};
    // The result is a new[] array that the caller owns, ordered top left, top right, bottom left,
    // bottom right. That row-wise order is also how the corners are listed for keystoneCorrection
    // below.
    cv::Point* out = Rotate::sortFourPoint(in);
    EXPECT_EQ(out[0], cv::Point(10, 10));
    EXPECT_EQ(out[1], cv::Point(90, 10));
    EXPECT_EQ(out[2], cv::Point(10, 90));
    EXPECT_EQ(out[3], cv::Point(90, 90));
    delete[] out;
}

TEST(KeystoneCorrection, RectifiesRectangle) {
    cv::Mat in(100, 100, CV_8UC1, cv::Scalar(0));
    cv::rectangle(in, cv::Rect(20, 30, 60, 40), cv::Scalar(255), cv::FILLED);
    // These are the last white pixels, not the box's ends: 20 + 60 - 1 = 79 and 30 + 40 - 1 = 69.
    // Corners further out would take black into the result and lower the mean.
    const cv::Point c[4] = {{20, 30}, {79, 30}, {20, 69}, {79, 69}};
    const cv::Mat out = Rotate::keystoneCorrection(in, c);
    ASSERT_FALSE(out.empty());
    EXPECT_GE(cv::mean(out)[0], 250.0);
}

TEST(Entries, RotateImageTurnsClockwise) {
    const cv::Mat in = ramp(4, 2);
    Handle h(handleOf(in));
    Handle r(yktRotateImage(h.p, 90));
    ASSERT_NE(r.p, nullptr);
    const cv::Mat out = CAdapter::kimg2Mat(r.p);
    EXPECT_EQ(out.size(), cv::Size(2, 4));
    // A positive angle turns clockwise here, the opposite of RotateImage2: the top left pixel
    // lands in the top right corner, row 0, column 1 of the 2 x 4 result.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), in.at<cv::Vec3b>(0, 0));
    Handle left(yktRotateImageLeft(h.p));
    EXPECT_EQ(cv::norm(CAdapter::kimg2Mat(left.p), out, cv::NORM_INF), 0.0);
    Handle half(yktRotateImage(h.p, 180));
    EXPECT_EQ(CAdapter::kimg2Mat(half.p).at<cv::Vec3b>(0, 0), in.at<cv::Vec3b>(1, 3));
    EXPECT_EQ(yktRotateImage(nullptr, 90), nullptr);
    EXPECT_EQ(yktRotateImageLeft(nullptr), nullptr);
}

TEST(Entries, RotateKeepSizeInPlaceMirrorsMargins) {
    Handle h(handleOf(ramp(40, 20)));
    Handle r(yktRotateImageKeepSize(h.p, 90));
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->width, 40);
    EXPECT_EQ(r.p->height, 20);
    // Equal data pointers mean that both handles show the same pixels, so the turn has also
    // changed h, which is why the corner can be read through h.
    EXPECT_EQ(CAdapter::kimg2Mat(r.p).data, CAdapter::kimg2Mat(h.p).data);
    // The corner is filled by reflection, not black.
    EXPECT_NE(CAdapter::kimg2Mat(h.p).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST(Entries, FlipAndResize) {
    const cv::Mat in = ramp(6, 4);
    Handle h(handleOf(in));
    EXPECT_TRUE(yktFlip(h.p, 1));
    // The flip works on the handle's own pixels: column 5, the last of six, is now column 0.
    EXPECT_EQ(CAdapter::kimg2Mat(h.p).at<cv::Vec3b>(0, 0), in.at<cv::Vec3b>(0, 5));
    EXPECT_FALSE(yktFlip(nullptr, 0));  // nothing to mirror
    Handle big(handleOf(cv::Mat(800, 1000, CV_8UC3, cv::Scalar(1, 2, 3))));
    // With width 0 the factor decides and the height of 480 is not used: 1000 x 800 times 0.5 is
    // 500 x 400.
    Handle half(yktResize(big.p, 0, 480, 0.5f, 1));
    ASSERT_NE(half.p, nullptr);
    EXPECT_EQ(half.p->width, 500);
    EXPECT_EQ(half.p->height, 400);
    Handle exact(yktResize(big.p, 30, 20, 0.0f, 0));
    EXPECT_EQ(exact.p->width, 30);
    // Neither a size nor a factor is given, so there is nothing to scale to and the result is
    // null.
    EXPECT_EQ(yktResize(big.p, 0, 0, 0.0f, 1), nullptr);
    EXPECT_EQ(yktResize(nullptr, 10, 10, 1.0f, 1), nullptr);
}

TEST(Entries, MakeBorderClampsTypeAndTakesBgr) {
    Handle h(handleOf(ramp(10, 8)));
    // The KRect carries border widths, not a position: 2 left, 1 top, 3 right, 4 bottom. Type -1
    // paints the given colour.
    Handle c(yktMakeBorder(h.p, KRect(2, 1, 3, 4), -1, 10, 20, 30));
    ASSERT_NE(c.p, nullptr);
    const cv::Mat out = CAdapter::kimg2Mat(c.p);
    EXPECT_EQ(out.size(), cv::Size(10 + 2 + 3, 8 + 1 + 4));
    // The colour arguments appear in reverse channel order: the first, 10, ends up in channel 2.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
    Handle seven(yktMakeBorder(h.p, KRect(2, 2, 2, 2), 7, 0, 0, 0));
    Handle four(yktMakeBorder(h.p, KRect(2, 2, 2, 2), 4, 0, 0, 0));
    EXPECT_EQ(cv::norm(CAdapter::kimg2Mat(seven.p), CAdapter::kimg2Mat(four.p), cv::NORM_INF), 0.0);
    EXPECT_EQ(yktMakeBorder(nullptr, KRect(1, 1, 1, 1), 0, 0, 0, 0), nullptr);
}

TEST(Entries, CutClipsAndHandlesDegenerateSizes) {
    const cv::Mat in = ramp(100, 100);
    Handle h(handleOf(in));
    // Right and bottom are exclusive here: 120 is clipped to 100, leaving columns 90-99.
    Handle clipped(yktCut(h.p, KRect(90, 0, 120, 10)));
    ASSERT_NE(clipped.p, nullptr);
    EXPECT_EQ(clipped.p->width, 10);
    EXPECT_EQ(clipped.p->height, 10);
    EXPECT_EQ(CAdapter::kimg2Mat(clipped.p).at<cv::Vec3b>(0, 0), in.at<cv::Vec3b>(0, 90));
    // A right edge left of the left edge (20 < 50) selects the whole picture instead of failing.
    Handle whole(yktCut(h.p, KRect(50, 0, 20, 10)));
    ASSERT_NE(whole.p, nullptr);
    EXPECT_EQ(whole.p->width, 100);
    EXPECT_EQ(whole.p->height, 100);
    // The left edge at 100 is already past the last column, so clipping leaves nothing and the
    // result is null.
    EXPECT_EQ(yktCut(h.p, KRect(100, 0, 120, 10)), nullptr);
    // Negative corners are raised to 0 and the right edge stays at 10, hence a width of 10 and not
    // 15.
    Handle negative(yktCut(h.p, KRect(-5, -5, 10, 10)));
    ASSERT_NE(negative.p, nullptr);
    EXPECT_EQ(negative.p->width, 10);
    EXPECT_EQ(yktCut(nullptr, KRect(0, 0, 5, 5)), nullptr);
}

KRectR quad(KPoint a, KPoint b, KPoint c, KPoint d) {
    KPoint pts[4] = {a, b, c, d};
    return KRectR(pts, 0.0f);
}

TEST(Entries, CutRSecondHandleOnlyForWholePicture) {
    const int w = 40, h = 30;
    Handle img(handleOf(ramp(w, h)));
    const KRectR whole = quad(KPoint(0, 0), KPoint(w, 0), KPoint(w, h), KPoint(0, h));
    Handle same(yktCutR(img.p, whole));
    ASSERT_NE(same.p, nullptr);
    // The whole picture is not cut: yktCutR returns a second handle on the same pixels, whereas
    // yktCutR2 below returns pixels of its own.
    EXPECT_EQ(CAdapter::kimg2Mat(same.p).data, CAdapter::kimg2Mat(img.p).data);
    KRectR copyQuad = whole;
    Handle copy(yktCutR2(img.p, &copyQuad));
    ASSERT_NE(copy.p, nullptr);
    EXPECT_NE(CAdapter::kimg2Mat(copy.p).data, CAdapter::kimg2Mat(img.p).data);
    EXPECT_EQ(copy.p->width, w);
    // The same four corners, but going down first. This order is not taken as the whole picture,
    // so a real cut runs and gives 39 x 29, as RotateCut does for corners at the full width and
    // height.
    const KRectR other = quad(KPoint(0, 0), KPoint(0, h), KPoint(w, h), KPoint(w, 0));
    Handle cut(yktCutR(img.p, other));
    ASSERT_NE(cut.p, nullptr);
    EXPECT_EQ(cut.p->width, w - 1);
    EXPECT_EQ(cut.p->height, h - 1);
    EXPECT_EQ(yktCutR(nullptr, whole), nullptr);
    EXPECT_EQ(yktCutR2(img.p, nullptr), nullptr);
}

}  // namespace
