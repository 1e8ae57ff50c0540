// Drawing into handles and into raw frame buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"

namespace {

// Owns one image handle for a test's scope. The destructor passes the address of p to
// yktReleaseImage. The implicit copy would hold the same pointer, so keep one Handle per image.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// A raw frame with no padding between rows, so a byte's offset is (y * width + x) * bpp + k. At
// width 30 and 3 bytes per pixel, byte 1 of pixel (10, 20) is at (600 + 10) * 3 + 1 = 1831.
struct Buffer {
    int height, width, bpp;
    std::vector<char> bytes;
    Buffer(int h, int w, int b) : height(h), width(w), bpp(b), bytes(static_cast<size_t>(h) * w * b, 0) {}
    // The cast keeps levels above 127 positive where char is signed. Nothing checks the range, so
    // x, y and k must lie inside the frame.
    unsigned char at(int x, int y, int k = 0) const {
        return static_cast<unsigned char>(bytes[(static_cast<size_t>(y) * width + x) * bpp + k]);
    }
    // Takes colour by value so that data() gives a writable pointer. The info array must keep the
    // order height, width, bytes per pixel, thickness.
    void line(KPoint a, KPoint b, int thickness, std::vector<char> colour) {
        KPoint ends[2] = {a, b};
        int info[4] = {height, width, bpp, thickness};
        yktDrawLineOnImageBuffer(bytes.data(), colour.data(), ends, info);
    }
    // Looks at byte 0 of each pixel only, so a test that counts pixels needs a non-zero first
    // colour byte.
    int painted() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) != 0;
        return n;
    }
};

TEST(RawLine, ThickVerticalBand) {
    Buffer b(30, 30, 3);
    b.line(KPoint(10, 10), KPoint(10, 20), 5, {1, 2, 3});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // Thickness 5 is halved to 2 as an integer and covers offsets -2 to 1, giving columns
            // 8 to 11. The end point is left out, so the last row is 19 and not 20.
            const bool in = y >= 10 && y <= 19 && x >= 8 && x <= 11;
            EXPECT_EQ(b.at(x, y), in ? 1 : 0) << x << "," << y;
            if (in) {
                EXPECT_EQ(b.at(x, y, 1), 2);
                EXPECT_EQ(b.at(x, y, 2), 3);
            }
        }
}

TEST(RawLine, ThicknessOneDrawsNothingTwoDrawsMinusOneAndZero) {
    // Half of thickness 1 is 0 in integer arithmetic, which leaves an empty range of offsets.
    Buffer one(10, 10, 1);
    one.line(KPoint(2, 2), KPoint(2, 8), 1, {9, 0, 0});
    EXPECT_EQ(one.painted(), 0);
    Buffer two(10, 10, 1);
    two.line(KPoint(5, 2), KPoint(5, 4), 2, {9, 0, 0});
    // Offsets -1 and 0 give columns 4 and 5, and rows 2 and 3 precede the excluded end row 4, so 2
    // * 2 pixels are painted.
    EXPECT_EQ(two.painted(), 4);
    EXPECT_EQ(two.at(4, 2), 9);
    EXPECT_EQ(two.at(5, 3), 9);
    EXPECT_EQ(two.at(6, 2), 0);
}

TEST(RawLine, DiagonalOneBytePerPixel) {
    Buffer b(10, 10, 1);
    b.line(KPoint(0, 0), KPoint(4, 4), 2, {7, 0, 0});
    std::vector<std::pair<int, int>> expected;
    // Lists the diagonal and its two neighbours. For i = 0 the neighbours would have coordinate
    // -1, outside the frame, so they are skipped.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) expected.push_back({i - 1, i});  // first pass (x = y - 1)
        expected.push_back({i, i});
        if (i > 0) expected.push_back({i, i - 1});  // second pass (y = x - 1)
    }
    for (auto& p : expected) EXPECT_EQ(b.at(p.first, p.second), 7) << p.first << "," << p.second;
    // Four diagonal pixels plus three on each side make 10. The exact count proves that nothing
    // outside the list was painted.
    EXPECT_EQ(b.painted(), 10);
    EXPECT_EQ(b.at(4, 4), 0);
}

TEST(RawLine, TwoBytesAlternateChroma) {
    Buffer b(4, 10, 2);
    b.line(KPoint(0, 1), KPoint(4, 1), 2, {50, 60, 70});
    // Only the second pass draws (dy is 0): rows 0 and 1 for x = 0..3.
    const int expect[] = {60, 70, 60, 70, 60, 70, 60, 70};
    // The index runs on across columns, so the loops must visit pixels in drawing order: x
    // outside, y inside. Byte 0 is colour[0] throughout, while byte 1 alternates between colour[1]
    // and colour[2].
    int i = 0;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y <= 1; ++y) {
            EXPECT_EQ(b.at(x, y, 0), 50);
            EXPECT_EQ(b.at(x, y, 1), expect[i++]) << x << "," << y;
        }
    // The sequence starts at colour[1] again in the second pass.
    Buffer c(10, 10, 2);
    c.line(KPoint(2, 2), KPoint(4, 4), 2, {50, 60, 70});
    EXPECT_EQ(c.at(1, 2, 1), 60);   // first pass, first pixel
    EXPECT_EQ(c.at(2, 1, 1), 60);   // second pass, first pixel
}

TEST(RawLine, ClipsToTheBuffer) {
    Buffer b(8, 8, 3);
    // The 8 x 8 x 3 frame takes 192 bytes and sits between two guards of 32 bytes, each longer
    // than one 24-byte row. The fill 0x55 is below 128, so it compares equal to the int whether
    // char is signed or not.
    std::vector<char> guarded(b.bytes.size() + 64, 0x55);
    // Both ends lie outside the frame, on opposite sides, so coordinates are negative at one end
    // and too large at the other.
    KPoint ends[2] = {KPoint(-20, -5), KPoint(30, 40)};
    int info[4] = {8, 8, 3, 6};
    char colour[3] = {1, 1, 1};
    yktDrawLineOnImageBuffer(guarded.data() + 32, colour, ends, info);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(guarded[i], 0x55);
        EXPECT_EQ(guarded[guarded.size() - 1 - i], 0x55);
    }
}

TEST(RawLine, NullArgumentsAndBadInfo) {
    Buffer b(4, 4, 3);
    char colour[3] = {1, 1, 1};
    KPoint ends[2] = {KPoint(0, 0), KPoint(3, 3)};
    int info[4] = {4, 4, 3, 2};
    // Each call nulls one argument and keeps the others valid, so each pointer is checked on its
    // own.
    yktDrawLineOnImageBuffer(nullptr, colour, ends, info);
    yktDrawLineOnImageBuffer(b.bytes.data(), nullptr, ends, info);
    yktDrawLineOnImageBuffer(b.bytes.data(), colour, nullptr, info);
    yktDrawLineOnImageBuffer(b.bytes.data(), colour, ends, nullptr);
    // Four bytes per pixel is refused as well. The frame is shared by all five calls, so the
    // single count at the end covers them together.
    int four[4] = {4, 4, 4, 2};
    yktDrawLineOnImageBuffer(b.bytes.data(), colour, ends, four);
    EXPECT_EQ(b.painted(), 0);
}

TEST(HandleDrawing, LineOnGreyTakesBlue) {
    // A one-channel picture takes the third KColor component, here 200. Unlike the raw buffer
    // call, thickness 1 does draw here, and it stays on row 10.
    Handle g(yktCreate(20, 20, 1, KColor(0, 0, 0)));
    EXPECT_TRUE(yktDrawLine(g.p, KPoint(2, 10), KPoint(17, 10), KColor(0, 0, 200), 1));
    cv::Mat m = CAdapter::kimg2Mat(g.p);
    // Mat::at takes row before column, so (10, 5) is the point x = 5, y = 10 on the line.
    EXPECT_EQ(m.at<uchar>(10, 5), 200);
    EXPECT_EQ(m.at<uchar>(9, 5), 0);
}

TEST(HandleDrawing, RectROutlineInBgr) {
    Handle c(yktCreate(50, 50, 3, KColor(0, 0, 0)));
    KRectR q;
    q.m_pt[0] = KPoint(5, 5);
    q.m_pt[1] = KPoint(40, 5);
    q.m_pt[2] = KPoint(40, 30);
    q.m_pt[3] = KPoint(5, 30);
    // The corners describe an upright rectangle while the angle says 33. The checks below expect
    // the outline to follow the corners, so the angle must not turn it.
    q.m_fAngle = 33.0f;
    EXPECT_TRUE(yktDrawRectR(c.p, q, KColor(255, 0, 0), 1));
    cv::Mat m = CAdapter::kimg2Mat(c.p);
    // One point on each side in the order top, right, bottom, left. KColor is given red first and
    // the Mat holds blue first, hence 255 in the last place.
    for (cv::Point p : {cv::Point(20, 5), cv::Point(40, 20), cv::Point(20, 30), cv::Point(5, 20)})
        EXPECT_EQ(m.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 255)) << p;
    EXPECT_EQ(m.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
}

TEST(HandleDrawing, NullEmptyAndRefused) {
    EXPECT_FALSE(yktDrawLine(nullptr, KPoint(), KPoint(1, 1), KColor(), 1));
    EXPECT_FALSE(yktDrawRectR(nullptr, KRectR(), KColor(), 1));
    // A default-constructed image counts as nothing to draw and succeeds, whereas a null pointer
    // fails. It lives on the stack, so it is not put in a Handle.
    KImage empty;
    EXPECT_TRUE(yktDrawLine(&empty, KPoint(), KPoint(1, 1), KColor(), 1));
    EXPECT_TRUE(yktDrawRectR(&empty, KRectR(), KColor(), 1));
    Handle c(yktCreate(10, 10, 3, KColor()));
    // A negative thickness is reported as false.
    EXPECT_FALSE(yktDrawLine(c.p, KPoint(), KPoint(5, 5), KColor(), -3));
}

TEST(Show, WithoutDisplayReturns) {
    Handle c(yktCreate(10, 10, 3, KColor()));
    // Changes the environment of the whole process and does not restore it, so tests that run
    // later in the same process see no display either.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    yktShowImage(c.p);
    yktShowImage(nullptr);
    // There is no result to compare: the test passes if both calls return.
    SUCCEED();
}

}  // namespace
