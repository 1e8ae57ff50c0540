// Sharpening filters, tone tables, shadow / highlight correction and the
// tone-curve editor's functions.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adjust/ImgAdjust.h"
#include "Adjust/SharpImage.h"

// The two filters agree inside the picture but treat the outer border differently: sharpenImage0
// sets it to 0, whereas sharpenImage1 leaves a flat picture whole.
TEST(AdjustTools, SharpenFlatAndDot) {
    for (int type : {CV_8UC1, CV_8UC3}) {
        const cv::Mat flat(6, 7, type, cv::Scalar::all(90));
        cv::Mat a, b;
        CSharpImage::sharpenImage0(flat, a);
        CSharpImage::sharpenImage1(flat, b);
        ASSERT_EQ(a.type(), type);
        // On 6 rows by 7 columns this rectangle is everything but the one-pixel border. Flat areas
        // stay as they are since 5 x 90 - 4 x 90 = 90.
        EXPECT_EQ(cv::norm(a(cv::Rect(1, 1, 5, 4)), flat(cv::Rect(1, 1, 5, 4)), cv::NORM_INF), 0);
        // Counts cannot be negative, so the sum is 0 only if all four border lines are.
        // countNonZero takes one channel, hence the reshape.
        EXPECT_EQ(cv::countNonZero(a.row(0).reshape(1)) + cv::countNonZero(a.row(5).reshape(1)) +
                      cv::countNonZero(a.col(0).reshape(1)) + cv::countNonZero(a.col(6).reshape(1)),
                  0);
        EXPECT_EQ(cv::norm(b, flat, cv::NORM_INF), 0);
    }
    // A single 255 dot: itself saturated, its four neighbours 0, diagonals untouched.
    cv::Mat dot(5, 5, CV_8UC1, cv::Scalar(0));
    dot.at<uchar>(2, 2) = 255;
    cv::Mat a, b;
    CSharpImage::sharpenImage0(dot, a);
    CSharpImage::sharpenImage1(dot, b);
    for (const cv::Mat& m : {a, b}) {
        EXPECT_EQ(m.at<uchar>(2, 2), 255);
        // A direct neighbour of the dot gets 5 x 0 - 255, clamped to 0. The samples are added as
        // int, so a zero sum means that all four are 0.
        EXPECT_EQ(m.at<uchar>(1, 2) + m.at<uchar>(3, 2) + m.at<uchar>(2, 1) + m.at<uchar>(2, 3), 0);
    }
    // Colour: each channel on its own (a dot in green alone stays green).
    cv::Mat colour(5, 5, CV_8UC3, cv::Scalar(100, 100, 100));
    colour.at<cv::Vec3b>(2, 2) = cv::Vec3b(100, 140, 100);
    CSharpImage::sharpenImage0(colour, a);
    EXPECT_EQ(a.at<cv::Vec3b>(2, 2), cv::Vec3b(100, 255, 100));  // 5 x 140 - 400 = 300
    // The pixel beside the dot has one neighbour of 140 and three of 100: 500 - 440 = 60. The
    // diagonal pixel below does not see the dot at all.
    EXPECT_EQ(a.at<cv::Vec3b>(2, 1), cv::Vec3b(100, 60, 100));
    EXPECT_EQ(a.at<cv::Vec3b>(1, 1), cv::Vec3b(100, 100, 100));
    CSharpImage::sharpenImage1(colour, b);
    // Only the inner 3 x 3 is compared, because the borders of the two filters differ.
    EXPECT_EQ(cv::norm(a(cv::Rect(1, 1, 3, 3)), b(cv::Rect(1, 1, 3, 3)), cv::NORM_INF), 0);
    // In place, tiny and refused pictures.
    cv::Mat self = dot.clone();
    // With source and destination the same Mat, the filter must not read neighbours it has already
    // overwritten; the result has to equal that of a run into a separate Mat.
    CSharpImage::sharpenImage0(self, self);
    EXPECT_EQ(cv::norm(self, a.empty() ? dot : [&] {
        cv::Mat r;
        CSharpImage::sharpenImage0(dot, r);
        return r;
    }(), cv::NORM_INF), 0);
    // With two rows no pixel has neighbours above and below, so nothing but border remains.
    cv::Mat tiny(2, 9, CV_8UC1, cv::Scalar(50)), t;
    CSharpImage::sharpenImage0(tiny, t);
    EXPECT_EQ(cv::countNonZero(t), 0);
    // d starts with a pixel in it, so finding it empty shows that sharpenImage0 cleared the output
    // when it refused the 16-bit picture.
    cv::Mat deep(4, 4, CV_16UC1, cv::Scalar(500)), d(1, 1, CV_8UC1);
    CSharpImage::sharpenImage0(deep, d);
    EXPECT_TRUE(d.empty());
    CSharpImage::sharpenImage1(deep, d);
    // sharpenImage1 does accept 16 bits, and the flat 500 survives as 5 x 500 - 4 x 500.
    EXPECT_EQ(d.type(), CV_16UC1);
    EXPECT_EQ(d.at<ushort>(1, 1), 500);
}

TEST(AdjustTools, SharpEightNeighbours) {
    cv::Mat src(5, 5, CV_8UC3, cv::Scalar(80, 80, 80));
    // Blue above, green below and red equal to the surroundings, so one pixel tests both
    // directions and the flat case.
    src.at<cv::Vec3b>(2, 2) = cv::Vec3b(120, 40, 80);
    cv::Mat dst;
    ASSERT_TRUE(ImgAdjust::sharp(src, dst));
    // (16 c - 8 neighbours) / 8, rounded down: 16*120-640 = 1280 -> 160; 16*40-640 = 0 -> 0.
    EXPECT_EQ(dst.at<cv::Vec3b>(2, 2), cv::Vec3b(160, 0, 80));
    // A neighbour: 16*80 - (7*80 + 120) = 600 -> 75; with 40: 680 -> 85.
    EXPECT_EQ(dst.at<cv::Vec3b>(1, 1), cv::Vec3b(75, 85, 80));
    // Border pixels lack some of the eight neighbours and are copied from the source.
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(0, 0));
    cv::Mat odd(3, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    odd.at<cv::Vec3b>(0, 0) = cv::Vec3b(3, 0, 0);  // -3 / 8 rounds down to -1, clamped to 0
    ASSERT_TRUE(ImgAdjust::sharp(odd, dst));
    EXPECT_EQ(dst.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
    // One-channel and empty pictures are refused with false.
    cv::Mat grey(5, 5, CV_8UC1);
    EXPECT_FALSE(ImgAdjust::sharp(grey, dst));
    EXPECT_FALSE(ImgAdjust::sharp(cv::Mat(), dst));
}

TEST(AdjustTools, MyCurvesTables) {
    double invert[256], wild[256];
    for (int i = 0; i < 256; ++i) {
        // Entry 10 holds 245.7 and must map to 245; rounding would give 246.
        invert[i] = 255 - i + 0.7;  // truncated
        wild[i] = i * 3.0 - 200;    // beyond both ends: saturated
    }
    invert[0] = 255.9;
    const cv::Mat src(2, 2, CV_8UC3, cv::Scalar(10, 20, 30));
    // Channel 0 applies the table to all three samples, 1 to red, 2 to green, and 3 as well as the
    // out-of-range 9 to blue. For channel 1 only the red 30 changes, to 225.
    struct Case {
        int channel;
        cv::Vec3b expect;
    } cases[] = {{0, {245, 235, 225}}, {1, {10, 20, 225}}, {2, {10, 235, 30}}, {3, {245, 20, 30}}, {9, {245, 20, 30}}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgAdjust::MyCurves(src, invert, 0, 0, c.channel).at<cv::Vec3b>(1, 1), c.expect) << c.channel;
    EXPECT_EQ(ImgAdjust::MyCurves(src, wild, 0, 0, 0).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    const cv::Mat hi(1, 1, CV_8UC3, cv::Scalar(200, 70, 100));
    // 200 maps to 400 and saturates at 255, 70 maps to 10, and 100 maps to itself.
    EXPECT_EQ(ImgAdjust::MyCurves(hi, wild, 0, 0, 0).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 10, 100));
    // Grey pictures map every sample whatever the channel.
    const cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(ImgAdjust::MyCurves(grey, invert, 0, 0, 2).at<uchar>(0, 0), 255);
    // Without a table the pixels come back unchanged.
    EXPECT_EQ(cv::norm(ImgAdjust::MyCurves(src, nullptr, 0, 0, 0), src, cv::NORM_INF), 0);
}

TEST(AdjustTools, ShadowHighlight) {
    // Dark picture: shadow; bright: highlight; middle: unchanged copy.
    cv::Mat dark(20, 20, CV_8UC3, cv::Scalar(20, 30, 40));
    // A brighter quarter gives the dark picture some contrast, so the stretch to 0..255 checked
    // below has two ends to work with.
    dark(cv::Rect(0, 0, 5, 20)).setTo(cv::Scalar(120, 100, 220));
    // The function prints which correction it chose, and the captured text is how the test sees
    // the branch. Each capture must be ended by GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    cv::Mat d = ImgAdjust::ShadowHighlight(dark, 500, 100);  // squared
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "阴影\n");
    ASSERT_EQ(d.type(), CV_8UC3);
    double mn, mx;
    cv::minMaxLoc(d.reshape(1), &mn, &mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 255);
    cv::Mat bright(20, 20, CV_8UC1, cv::Scalar(230));
    bright.row(0).setTo(100);
    testing::internal::CaptureStdout();
    cv::Mat b = ImgAdjust::ShadowHighlight(bright, 0, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "高光\n");
    // The two grey levels, 230 and 100, end up at opposite ends of the range.
    EXPECT_EQ(b.at<uchar>(5, 5), 255);
    EXPECT_EQ(b.at<uchar>(0, 5), 0);
    cv::Mat middle(20, 20, CV_8UC3, cv::Scalar(120, 128, 140));
    EXPECT_EQ(cv::norm(ImgAdjust::ShadowHighlight(middle, 500, 100), middle, cv::NORM_INF), 0);
    EXPECT_TRUE(ImgAdjust::ShadowHighlight(cv::Mat(), 1, 1).empty());

    // Level 255 is not counted: a white picture is neither.
    cv::Mat white(10, 10, CV_8UC1, cv::Scalar(255));
    const cv::Mat hist = calrgbHist(white);
    EXPECT_EQ(cv::sum(hist)[0], 0);
    double darkSum = 0, brightSum = 0;
    // With nothing counted in the histogram, the answer is -1, neither dark nor bright.
    EXPECT_EQ(isShadow(white, hist, darkSum, brightSum), -1);
    // Row 0 was set to 100, which leaves 19 rows of 20 pixels at 230.
    EXPECT_EQ(calrgbHist(bright).at<float>(230), 380);
}

TEST(AdjustTools, SaturationOfNormalisedPictures) {
    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(60, 90, 200));
    // One grey pixel gives the saturation plane a minimum different from its maximum; otherwise
    // the picture would count as flat, like the next one.
    colour.at<cv::Vec3b>(0, 0) = cv::Vec3b(120, 120, 120);
    // k = 1 keeps the saturation; a flat saturation plane is never scaled.
    EXPECT_LE(cv::norm(Mysaturation(colour, 100), colour, cv::NORM_INF), 2);
    cv::Mat flat(4, 4, CV_8UC3, cv::Scalar(60, 90, 200));
    EXPECT_LE(cv::norm(Mysaturation(flat, 300), flat, cv::NORM_INF), 2);
    cv::Mat less = Mysaturation(colour, 50);
    cv::Mat hsv0, hsv1;
    cv::cvtColor(colour, hsv0, cv::COLOR_BGR2HSV);
    cv::cvtColor(less, hsv1, cv::COLOR_BGR2HSV);
    EXPECT_LT(hsv1.at<cv::Vec3b>(2, 2)[1], hsv0.at<cv::Vec3b>(2, 2)[1]);
    // norm_0_255 stretches grey to the full range and copies other layouts.
    cv::Mat f(2, 2, CV_32FC1, cv::Scalar(3));
    // The smallest value, 1, maps to 0 and the largest, 3, to 255.
    f.at<float>(0, 0) = 1;
    const cv::Mat n = norm_0_255(f, 100);
    EXPECT_EQ(n.type(), CV_8UC1);
    EXPECT_EQ(n.at<uchar>(0, 0), 0);
    EXPECT_EQ(n.at<uchar>(1, 1), 255);
    cv::Mat two(2, 2, CV_32FC2, cv::Scalar(5, 6));
    EXPECT_EQ(norm_0_255(two, 100).type(), CV_32FC2);
    EXPECT_EQ(AdjustGamma(f, 0, 100).at<uchar>(1, 1), 255);
}

TEST(AdjustTools, ToneCurveEditor) {
    // The editor works on globals: m_src is the input, m_dst the rendered result, and curves and
    // channel the state that the callbacks read. They must be set before the first callback.
    m_src = cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 100, 200));
    // Emptied so that the size check below proves the callback rendered a new result.
    m_dst.release();
    curves.reSet();
    channel = 1;
    callbackAdjustChannel(0, nullptr);
    EXPECT_EQ(curves.activeCurve, &curves.redCurve);
    ASSERT_EQ(m_dst.size(), m_src.size());
    EXPECT_EQ(cv::norm(m_dst, m_src, cv::NORM_INF), 0);  // identity curves

    // Drag the red curve's top end down to 128: red halves.
    callbackMouseEvent(1, 255, 0, 0, nullptr);
    // The numbers are OpenCV mouse events: 1 button down, 0 move, 4 button up. The window's y axis
    // points down, so y 127 means an output of 255 - 127 = 128.
    callbackMouseEvent(0, 255, 127, 0, nullptr);
    callbackMouseEvent(4, 255, 127, 0, nullptr);
    // Red becomes 200 x 128 / 255, about 100.4, stored as 100. Blue and green pass through curves
    // that were not touched.
    EXPECT_EQ(m_dst.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 100, 100));
    callbackMouseEvent(7, 0, 0, 0, nullptr);  // ignored

    cv::Mat preview;
    double table[256];
    MyAdjustChannel(2);
    EXPECT_EQ(curves.activeCurve, &curves.greenCurve);
    Myinvalidate(preview, table);
    // Selecting green does not undo the red curve: the preview still has red at 100, while the
    // table returned is that of the untouched green curve.
    EXPECT_EQ(preview.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 100, 100));
    EXPECT_DOUBLE_EQ(table[77], 77);
    MyAdjustChannel(0);
    EXPECT_EQ(curves.activeCurve, &curves.allCurve);
    // The globals outlive this test, so the dragged curve and the pictures are cleared for
    // whatever runs next in the same process.
    curves.reSet();
    m_src.release();
    m_dst.release();
}
