// The adjustment entries of the C API: contrast and brightness, negative,
// red-stamp removal, fingerprint rendering, channel gains, unsharp mask,
// hue / saturation / lightness, colour dropout and speck removal.
#include <gtest/gtest.h>

#include <climits>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "adjust_scenes.h"

namespace {

// A handle owning a copy of a picture, released at scope end.
class Handle {
public:
    // The clone gives the handle its own pixels, so an entry that works in place cannot alter m,
    // which the tests compare with afterwards.
    explicit Handle(const cv::Mat& m) : h_(CAdapter::Mat2kimg(m.clone())) {}
    // Takes over a picture returned by one of the creating entries. The pointer may be null, so a
    // test can wrap the result first and check get() next; no other Handle may hold the same
    // pointer, or it would be released twice.
    explicit Handle(KImage* adopted) : h_(adopted) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        // An adopted result is null when its entry failed, and then there is nothing to release.
        if (h_) yktReleaseImage(&h_);
    }
    KImage* get() const { return h_; }
    // Reads the current state of the picture on each call, so a Mat taken before an in-place entry
    // should not be used to judge its result. Without a picture it yields an empty Mat.
    cv::Mat mat() const { return h_ ? CAdapter::kimg2Mat(h_) : cv::Mat(); }

private:
    KImage* h_;
};

// Largest absolute difference over all pixels and channels, so 0 means identical. Both pictures
// must have the same size and type, otherwise cv::norm throws.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace

TEST(AdjustEntries, NoPictureGivesTheFailureValue) {
    // The neutral pair 100, 100 and a real change are both tried, so the null check must hold
    // whether or not there is any work to do.
    EXPECT_FALSE(yktLuminanceContrast(nullptr, 100.0, 100));
    EXPECT_FALSE(yktLuminanceContrast(nullptr, 120.0, 90));
    EXPECT_FALSE(yktInverse(nullptr));
    EXPECT_FALSE(yktRemoveRED(nullptr));
    EXPECT_FALSE(yktRmoveDust(nullptr, 0, 50));
    EXPECT_EQ(yktImgAdjust(nullptr, 0, 180, 100, 100), nullptr);
    EXPECT_EQ(yktUnsharp(nullptr, 2.0f, 50, 0), nullptr);
    EXPECT_EQ(yktColorBlance(nullptr, 100, 100, 100), nullptr);
    EXPECT_EQ(yktFingerprintinversion(nullptr), nullptr);
    yktColorDropout(nullptr, 0, 100);  // nothing to do, no crash
}

TEST(AdjustEntries, LuminanceContrast) {
    // The column number in the ramp serves as the grey value, which lets a case look up its input
    // by position.
    const cv::Mat ramp = zvtest::drawGreyRamp(2);
    // Expected values follow in x contrast / 100 + (brightness - 100), rounded and clamped to
    // 0..255. For contrast 200 and brightness 100, 77 gives 154 and 200 gives 400, clamped to 255;
    // for 100 and 20, 50 gives -30, clamped to 0.
    struct Case {
        double contrast;
        int brightness;
        int in, out;
    } cases[] = {
        {100, 100, 77, 77},  {100, 101, 77, 78},   {100, 101, 255, 255}, {200, 100, 77, 154},
        {200, 100, 200, 255}, {0, 100, 200, 0},    {50, 100, 200, 100},  {100, 120, 10, 30},
        {100, 20, 50, 0},     {100, 20, 200, 120}, {50, 100, 3, 2},       // 1.5 rounds to even
    };
    for (const Case& c : cases) {
        // Each case runs on the colour ramp and on its grey version. The ramp's three channels are
        // equal, so the conversion keeps the values and the same expectation serves both.
        for (const cv::Mat& src : {ramp, [&] {
                 cv::Mat g;
                 cv::cvtColor(ramp, g, cv::COLOR_BGR2GRAY);
                 return g;
             }()}) {
            Handle h(src);
            ASSERT_TRUE(yktLuminanceContrast(h.get(), c.contrast, c.brightness));
            const cv::Mat m = h.mat();
            ASSERT_EQ(m.channels(), src.channels());
            // Multiplying the column by the channel count reaches the first sample of that pixel
            // in either layout.
            EXPECT_EQ(m.ptr<uchar>(1)[c.in * m.channels()], c.out) << c.contrast << " " << c.brightness << " " << c.in;
        }
    }
}

TEST(AdjustEntries, InverseRedRemovalAndFingerprint) {
    cv::Mat noisy(30, 40, CV_8UC3);
    // The upper bound of randu is exclusive for integers, so 256 lets the value 255 occur.
    cv::randu(noisy, 0, 256);
    Handle inv(noisy);
    ASSERT_TRUE(yktInverse(inv.get()));
    EXPECT_EQ(inv.mat().at<cv::Vec3b>(3, 4), cv::Vec3b::all(255) - noisy.at<cv::Vec3b>(3, 4));
    // Inverting twice must restore every sample, since 255 - (255 - v) = v; this checks the whole
    // picture where the line above checked one pixel.
    ASSERT_TRUE(yktInverse(inv.get()));
    EXPECT_EQ(maxDiff(inv.mat(), noisy), 0);

    // Pairs of input and expected pixel in BGR order. The second and third rows pin the limit on
    // light pixels: red ahead by 12 is whitened, by 11 it stays. The fourth is kept although red
    // leads by 20, because it is very dark, and the fifth because red leads blue by only 6.
    const cv::Vec3b cases[][2] = {
        {{20, 20, 60}, {255, 255, 255}},   {{200, 200, 212}, {255, 255, 255}},
        {{200, 200, 211}, {200, 200, 211}}, {{10, 10, 30}, {10, 10, 30}},
        {{60, 10, 66}, {60, 10, 66}},      {{10, 60, 80}, {255, 255, 255}},
    };
    cv::Mat px(1, 6, CV_8UC3);
    for (int i = 0; i < 6; ++i) px.at<cv::Vec3b>(0, i) = cases[i][0];
    Handle red(px);
    ASSERT_TRUE(yktRemoveRED(red.get()));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(red.mat().at<cv::Vec3b>(0, i), cases[i][1]) << i;
    cv::Mat grey(5, 5, CV_8UC1, cv::Scalar(90));
    Handle g(grey);
    // A one-channel picture has no red to find: the entry reports false and must leave the pixels
    // alone.
    EXPECT_FALSE(yktRemoveRED(g.get()));
    EXPECT_EQ(maxDiff(g.mat(), grey), 0);

    // Fingerprint: grey ridges become red on white; the input keeps its pixels.
    cv::Mat print(20, 20, CV_8UC3, cv::Scalar(230, 230, 230));
    // Thickness 3 covers rows 9 to 11, so of the two points tested below (5, 10) lies on the ridge
    // and (5, 2) on the background.
    cv::line(print, {0, 10}, {19, 10}, cv::Scalar(20, 30, 40), 3);
    Handle fp(print);
    Handle out(yktFingerprintinversion(fp.get()));
    ASSERT_NE(out.get(), nullptr);
    cv::Mat o = out.mat(), gp;
    cv::cvtColor(print, gp, cv::COLOR_BGR2GRAY);
    ASSERT_EQ(o.type(), CV_8UC3);
    for (const cv::Point p : {cv::Point(5, 10), cv::Point(5, 2)}) {
        const uchar v = gp.at<uchar>(p);
        // Blue and green take the grey value while red is always full. The ridge, about 32 in
        // grey, becomes (32, 32, 255), a strong red, and the background 230 becomes (230, 230,
        // 255), almost white.
        EXPECT_EQ(o.at<cv::Vec3b>(p), cv::Vec3b(v, v, 255));
    }
    EXPECT_EQ(maxDiff(fp.mat(), print), 0);
    Handle fg(grey);
    Handle og(yktFingerprintinversion(fg.get()));
    ASSERT_NE(og.get(), nullptr);
    EXPECT_EQ(og.mat().at<cv::Vec3b>(2, 2), cv::Vec3b(90, 90, 255));
    // The output has three channels even for a grey input, but the input handle itself must not be
    // converted on the way.
    EXPECT_EQ(fg.get()->channel, 1);
}

TEST(AdjustEntries, ColorBlance) {
    cv::Mat src(6, 6, CV_8UC3, cv::Scalar(80, 120, 150));
    // Small odd values, used below to show how halves are rounded.
    src.at<cv::Vec3b>(0, 0) = cv::Vec3b(7, 9, 11);
    Handle h(src);
    Handle same(yktColorBlance(h.get(), 100, 100, 100));
    ASSERT_NE(same.get(), nullptr);
    // Neutral gains must still return a new picture: both handles release what they hold, so a
    // shared pointer would be released twice.
    EXPECT_NE(same.get(), h.get());
    EXPECT_EQ(maxDiff(same.mat(), src), 0);

    // The gains are percentages in the order red, green, blue, while pixels are stored blue first.
    // Here red is doubled, green kept and blue removed.
    Handle gains(yktColorBlance(h.get(), 200, 100, 0));
    const cv::Mat g = gains.mat();
    EXPECT_EQ(g.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 120, 255));  // red 300 saturates
    EXPECT_EQ(g.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 9, 22));
    Handle half(yktColorBlance(h.get(), 50, 150, 100));
    EXPECT_EQ(half.mat().at<cv::Vec3b>(0, 0), cv::Vec3b(7, 14, 6));  // 13.5 and 5.5 round to even
    // A negative gain gives 150 x -0.5 = -75 for red, which clamps to 0 instead of wrapping round.
    Handle neg(yktColorBlance(h.get(), -50, 100, 100));
    EXPECT_EQ(neg.mat().at<cv::Vec3b>(3, 3)[2], 0);
    EXPECT_EQ(maxDiff(h.mat(), src), 0);  // the input is not changed

    cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(100));
    Handle gh(grey);
    // Gains have no effect on one channel, even where two of them are 0; the result is a plain
    // copy.
    Handle gc(yktColorBlance(gh.get(), 200, 0, 0));
    ASSERT_NE(gc.get(), nullptr);
    EXPECT_EQ(maxDiff(gc.mat(), grey), 0);
}

TEST(AdjustEntries, Unsharp) {
    cv::Mat page(60, 80, CV_8UC3, cv::Scalar(200, 210, 220));
    cv::rectangle(page, {40, 0}, {79, 59}, cv::Scalar(40, 50, 60), cv::FILLED);
    cv::Mat noise(page.size(), page.type());
    // Noise of 0 to 29 gives the filter texture to work on, and the brightest sample, 220 + 29 =
    // 249, stays below saturation.
    cv::randu(noise, 0, 30);
    page += noise;
    Handle h(page);
    // A sigma of zero or less means no blur to subtract, so the result is an exact copy although
    // the amount is 150.
    for (float sigma : {0.0f, -2.0f}) {
        Handle copy(yktUnsharp(h.get(), sigma, 150, 0));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_EQ(maxDiff(copy.mat(), page), 0) << sigma;
    }
    Handle none(yktUnsharp(h.get(), 3.0f, 0, 7));
    EXPECT_EQ(maxDiff(none.mat(), page), 0);

    for (float sigma : {1.0f, 2.5f}) {
        for (int amount : {50, 200}) {
            Handle sharp(yktUnsharp(h.get(), sigma, amount, 0));
            // The reference is computed in float and rounded once at the end. Size(0, 0) lets
            // OpenCV derive the kernel from sigma.
            cv::Mat f, blur, ref;
            page.convertTo(f, CV_32F);
            cv::GaussianBlur(f, blur, cv::Size(0, 0), sigma);
            const double k = amount / 100.0;
            // With amount 50, k is 0.5: a pixel of 200 whose blurred value is 180 becomes 200 x
            // 1.5 - 180 x 0.5 = 210. The limit of 2 below leaves room for rounding and kernel
            // differences.
            ref = f * (1 + k) - blur * k;
            ref.convertTo(ref, CV_8U);
            EXPECT_LE(maxDiff(sharp.mat(), ref), 2) << sigma << " " << amount;
        }
    }
    // A clean step edge overshoots on both sides.
    cv::Mat step(20, 40, CV_8UC1, cv::Scalar(100));
    step.colRange(20, 40).setTo(160);
    Handle sh(step);
    Handle edge(yktUnsharp(sh.get(), 2.0f, 100, 0));
    const cv::Mat e = edge.mat();
    // Columns 18 and 21 lie close to the edge between 19 and 20, where the blur mixes both levels;
    // columns 2 and 37 are too far away for a sigma of 2 and keep their value.
    EXPECT_LT(e.at<uchar>(10, 18), 100);
    EXPECT_GT(e.at<uchar>(10, 21), 160);
    EXPECT_EQ(e.at<uchar>(10, 2), 100);
    EXPECT_EQ(e.at<uchar>(10, 37), 160);
}

TEST(AdjustEntries, ImgAdjust) {
    cv::Mat noisy(30, 30, CV_8UC3);
    cv::randu(noisy, 0, 256);
    Handle h(noisy);
    // The second argument selects the colour range, 0 for all colours. The other three are neutral
    // at 180, 100 and 100, with hue in degrees.
    Handle neutral(yktImgAdjust(h.get(), 0, 180, 100, 100));
    ASSERT_NE(neutral.get(), nullptr);
    // Compared with a trip through HLS and back, not with the input, because the 8-bit conversion
    // itself changes some pixels.
    EXPECT_EQ(maxDiff(neutral.mat(), zvtest::fromHls(zvtest::toHls(noisy))), 0);
    EXPECT_EQ(maxDiff(h.mat(), noisy), 0);

    // Hue: +180 turns red into cyan; -30 takes H 10 to H 175.
    cv::Mat red(4, 4, CV_8UC3, cv::Scalar(0, 0, 255));
    Handle rh(red);
    Handle cyan(yktImgAdjust(rh.get(), 0, 360, 100, 100));
    EXPECT_LE(cv::norm(cyan.mat().at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 0), cv::NORM_INF), 1);
    // OpenCV stores 8-bit hue in units of two degrees. The argument 150 means -30 degrees, or -15
    // units, so 10 becomes -5 and wraps to 175.
    cv::Mat h10 = zvtest::fromHls(cv::Mat(2, 2, CV_8UC3, cv::Scalar(10, 128, 255)));
    Handle h10h(h10);
    Handle turned(yktImgAdjust(h10h.get(), 0, 150, 100, 100));
    EXPECT_NEAR(zvtest::toHls(turned.mat()).at<cv::Vec3b>(0, 0)[0], 175, 1);

    // Saturation -100 leaves grey.
    const cv::Mat sweep = zvtest::drawHueSweep(2);
    Handle sw(sweep);
    Handle greyed(yktImgAdjust(sw.get(), 0, 180, 0, 100));
    std::vector<cv::Mat> ch;
    cv::split(greyed.mat(), ch);
    EXPECT_EQ(maxDiff(ch[0], ch[1]), 0);
    EXPECT_EQ(maxDiff(ch[1], ch[2]), 0);

    // Lightness +-100 on greys.
    const cv::Mat ramp = zvtest::drawGreyRamp(1);
    Handle rp(ramp);
    Handle up(yktImgAdjust(rp.get(), 0, 180, 100, 200)), down(yktImgAdjust(rp.get(), 0, 180, 100, 0));
    for (int v : {0, 51, 85, 128, 200, 255}) {
        const double l = v / 255.0;
        // Full lightening goes half way to white: 51 gives 255 x 0.6 = 153.
        EXPECT_NEAR(up.mat().at<cv::Vec3b>(0, v)[0], 255 * (1 + l) / 2, 1) << v;
        // Full darkening reaches black for a third of the scale and below: 85 gives 0, while 200
        // gives about 172.
        EXPECT_NEAR(down.mat().at<cv::Vec3b>(0, v)[0], 255 * std::max(0.0, (3 * l - 1) / 2), 1) << v;
    }

    // The red range: red greyed, 30 degrees half way, green untouched.
    cv::Mat three = zvtest::fromHls([] {
        cv::Mat m(1, 3, CV_8UC3);
        // The three hue bytes 0, 15 and 60 stand for 0, 30 and 120 degrees.
        m.at<cv::Vec3b>(0, 0) = {0, 128, 255};
        m.at<cv::Vec3b>(0, 1) = {15, 128, 255};
        m.at<cv::Vec3b>(0, 2) = {60, 128, 255};
        return m;
    }());
    Handle th(three);
    Handle ranged(yktImgAdjust(th.get(), 1, 180, 0, 100));
    const cv::Mat r = zvtest::toHls(ranged.mat());
    EXPECT_EQ(r.at<cv::Vec3b>(0, 0)[2], 0);
    // At 30 degrees only half of the change applies, so saturation drops from 255 to about 127
    // instead of 0.
    EXPECT_NEAR(r.at<cv::Vec3b>(0, 1)[2], 127, 2);
    EXPECT_EQ(ranged.mat().at<cv::Vec3b>(0, 2), three.at<cv::Vec3b>(0, 2));

    // Extreme arguments stay defined: the changes clamp, the hue wraps.
    for (int v : {INT_MIN, INT_MAX}) {
        // Only a returned picture is required here. Offsets such as v - 180 do not fit an int at
        // INT_MIN, so the changes cannot be formed in plain int arithmetic.
        Handle out(yktImgAdjust(h.get(), 0, v, v, v));
        ASSERT_NE(out.get(), nullptr) << v;
        Handle one(yktImgAdjust(h.get(), 3, v, 100, 100));
        ASSERT_NE(one.get(), nullptr) << v;
    }

    // One channel, or a range outside 0..6: an unchanged copy.
    cv::Mat grey(5, 5, CV_8UC1, cv::Scalar(77));
    Handle gh(grey);
    // The arguments are far from neutral, so an unchanged result must come from the channel count.
    Handle gcopy(yktImgAdjust(gh.get(), 0, 300, 0, 150));
    ASSERT_NE(gcopy.get(), nullptr);
    EXPECT_EQ(maxDiff(gcopy.mat(), grey), 0);
    for (int range : {-1, 7, 1000}) {
        Handle out(yktImgAdjust(h.get(), range, 300, 0, 150));
        ASSERT_NE(out.get(), nullptr) << range;
        EXPECT_NE(out.get(), h.get());
        EXPECT_EQ(maxDiff(out.mat(), noisy), 0) << range;
    }
}

TEST(AdjustEntries, ColorDropoutOnAStampedPage) {
    const zvtest::StampPage page = zvtest::drawStampPage({400, 300});
    Handle h(page.image);
    yktColorDropout(h.get(), 0, 100);
    const cv::Mat out = h.mat();
    cv::Mat diff;
    cv::absdiff(out, page.image, diff);
    // Reduced to one channel so that the difference can be combined with the one-channel masks of
    // the page.
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    // The seal becomes white (largest channel 210 + boost 60).
    cv::Mat seal;
    // Equal bounds select pure white pixels only.
    cv::inRange(out, cv::Scalar::all(255), cv::Scalar::all(255), seal);
    EXPECT_GT(cv::countNonZero(seal & page.stamp), 0.97 * cv::countNonZero(page.stamp));
    // Text, blue ink and paper are untouched.
    EXPECT_EQ(cv::countNonZero(diff & page.text), 0);
    EXPECT_EQ(cv::countNonZero(diff & page.blueInk), 0);
    EXPECT_EQ(cv::countNonZero(diff & page.paper), 0);
}

TEST(AdjustEntries, RmoveDustOnASpeckedPage) {
    const zvtest::SpeckPage page = zvtest::drawSpeckPage({1000, 800}, 20);
    Handle h(page.image);
    ASSERT_TRUE(yktRmoveDust(h.get(), 0, 50));
    const cv::Mat out = h.mat();
    for (const cv::Point& c : page.specks) {
        // The centre of each speck must come close to the paper colour, not merely get lighter.
        const cv::Vec3b p = out.at<cv::Vec3b>(c);
        EXPECT_LE(cv::norm(p, cv::Vec3b(236, 240, 242), cv::NORM_INF), 10) << c;
    }
    // Strokes stay dark.
    cv::Mat grey;
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    // The comparison yields a 0 / 255 mask. Nearly all stroke pixels must still be dark, which
    // fails if strokes are taken for specks.
    EXPECT_GT(cv::countNonZero((grey < 100) & page.strokes), 0.95 * cv::countNonZero(page.strokes));
}
