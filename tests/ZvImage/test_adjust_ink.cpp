// Colour dropout windows and speck removal on drawn pages.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adjust/ImgAdjust.h"
#include "adjust_scenes.h"

namespace {

// Which hue bytes of a full-saturation sweep the dropout turned grey.
std::vector<bool> droppedHues(int hue, int range) {
    cv::Mat sweep = zvtest::drawHueSweep(6);
    const cv::Mat before = sweep.clone();
    ImgAdjust::colorDropout(sweep, hue, range, 0);
    std::vector<bool> out(180);
    for (int h = 0; h < 180; ++h) out[h] = sweep.at<cv::Vec3b>(0, h) != before.at<cv::Vec3b>(0, h);
    return out;
}

}  // namespace

TEST(AdjustInk, DropoutWindows) {
    struct Case {
        int hue, range;
        int lo, hi;  // dropped: lo < H < hi on the 180 circle (hi may pass 180)
    } cases[] = {
        {0, 40, 160, 200},     // wraps at the bottom: H > 160 or H < 20
        {120, 40, 40, 80},     // no wrap
        {340, 60, 140, 200},   // wraps at the top: c 170, w 30
        {400, 20, 170, 190},   // hue clamped to 360: c 180
        {90, 3, 44, 46},       // w 1: only H 45
    };
    for (const Case& c : cases) {
        const auto d = droppedHues(c.hue, c.range);
        for (int h = 0; h < 180; ++h) {
            const bool in = (h > c.lo && h < c.hi) || (h + 180 > c.lo && h + 180 < c.hi);
            EXPECT_EQ(d[h], in) << c.hue << " " << c.range << " H " << h;
        }
    }
    // A window as wide as the circle drops every hue, whichever its centre.
    for (int hue : {0, 180, 360}) {
        const auto d = droppedHues(hue, 180);
        EXPECT_EQ(std::count(d.begin(), d.end(), true), 180) << hue;
    }
    // Range 0 or below, small or grey pictures: nothing happens.
    for (int range : {0, -20}) {
        const auto d = droppedHues(0, range);
        EXPECT_EQ(std::count(d.begin(), d.end(), true), 0);
    }
    for (const cv::Mat& m : {cv::Mat(5, 40, CV_8UC3, cv::Scalar(0, 0, 255)), cv::Mat(40, 5, CV_8UC3, cv::Scalar(0, 0, 255)),
                             cv::Mat(20, 20, CV_8UC1, cv::Scalar(90))}) {
        cv::Mat c = m.clone();
        ImgAdjust::colorDropout(c, 0, 100, 0);
        EXPECT_EQ(cv::norm(c, m, cv::NORM_INF), 0);
    }
}

TEST(AdjustInk, DropoutThresholdsAndBoost) {
    // Every pixel of a random picture: dropped exactly when L > 30, S > 50
    // and the hue is inside the window (hue 0, range 40: H > 160 or H < 20).
    cv::Mat px(64, 64, CV_8UC3);
    cv::randu(px, 0, 256);
    cv::Mat hls;
    cv::cvtColor(px, hls, cv::COLOR_BGR2HLS);
    // Pin some pixels to the thresholds.
    const cv::Vec3b pinned[] = {{5, 30, 200}, {5, 31, 200}, {5, 120, 50}, {5, 120, 51}, {170, 60, 255}};
    cv::Mat pin(1, 5, CV_8UC3);
    for (int i = 0; i < 5; ++i) pin.at<cv::Vec3b>(0, i) = pinned[i];
    cv::Mat pinBgr, pinBack;
    cv::cvtColor(pin, pinBgr, cv::COLOR_HLS2BGR);
    pinBgr.copyTo(px(cv::Rect(0, 0, 5, 1)));
    cv::cvtColor(px, hls, cv::COLOR_BGR2HLS);

    for (int boost : {0, 25}) {
        cv::Mat out = px.clone();
        ImgAdjust::colorDropout(out, 0, 40, boost);
        int dropped = 0;
        for (int y = 0; y < px.rows; ++y)
            for (int x = 0; x < px.cols; ++x) {
                const cv::Vec3b q = hls.at<cv::Vec3b>(y, x), p = px.at<cv::Vec3b>(y, x);
                const bool drop = q[1] > 30 && q[2] > 50 && (q[0] > 160 || q[0] < 20);
                const int v = std::min(255, std::max({p[0], p[1], p[2]}) + boost);
                const cv::Vec3b expect = drop ? cv::Vec3b(v, v, v) : p;
                ASSERT_EQ(out.at<cv::Vec3b>(y, x), expect) << x << "," << y << " HLS " << q;
                dropped += drop;
            }
        EXPECT_GT(dropped, 100);
    }
    // Above 30 units of half-width the boost is (w - 30) x 3 whatever is passed.
    cv::Mat dull(8, 8, CV_8UC3, cv::Scalar(60, 60, 150));
    ImgAdjust::colorDropout(dull, 0, 100, -500);  // w 50: boost 60
    EXPECT_EQ(dull.at<cv::Vec3b>(4, 4), cv::Vec3b(210, 210, 210));
}

TEST(AdjustInk, ColorDropoutOneChannel) {
    cv::Mat px(1, 4, CV_8UC3);
    px.at<cv::Vec3b>(0, 0) = {10, 20, 200};   // strongly red
    px.at<cv::Vec3b>(0, 1) = {150, 150, 180}; // red by 30
    px.at<cv::Vec3b>(0, 2) = {200, 30, 30};   // blue
    px.at<cv::Vec3b>(0, 3) = {100, 100, 100};
    struct Case {
        int channel, threshold;
        uchar expect[4];
    } cases[] = {
        {2, 40, {255, 180, 30, 100}}, {2, 25, {255, 255, 30, 100}}, {2, 90, {255, 180, 30, 100}},  // capped at 40
        {2, 0, {200, 180, 30, 100}},  {0, 40, {10, 150, 255, 100}}, {1, 10, {20, 150, 30, 100}},
        {3, 0, {72, 158, 49, 100}},   {7, 0, {72, 158, 49, 100}},   {-1, 0, {72, 158, 49, 100}},
    };
    for (const Case& c : cases) {
        const cv::Mat out = ImgAdjust::colorDropout1(px, c.channel, c.threshold);
        ASSERT_EQ(out.type(), CV_8UC1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.at<uchar>(0, i), c.expect[i]) << c.channel << " " << c.threshold << " " << i;
    }
    EXPECT_TRUE(ImgAdjust::colorDropout1(cv::Mat(), 3, 0).empty());
}

TEST(AdjustInk, DustLeavesEverythingButTheSpecks) {
    zvtest::SpeckPage page = zvtest::drawSpeckPage({1000, 800}, 25);
    // Specks inside the 20-pixel keep-out of the left and top borders, and
    // beyond width - 20 and height - 20 at full size.
    const cv::Point keepOut[] = {{10, 400}, {700, 12}, {994, 400}, {700, 794}};
    for (const cv::Point& c : keepOut)
        cv::rectangle(page.image, c - cv::Point(1, 1), c + cv::Point(1, 1), cv::Scalar::all(20), cv::FILLED);
    cv::Mat out = page.image.clone();
    ASSERT_TRUE(ImgAdjust::RmoveDust(out, 0, 50));
    for (const cv::Point& c : page.specks)
        EXPECT_LE(cv::norm(out.at<cv::Vec3b>(c), cv::Vec3b(236, 240, 242), cv::NORM_INF), 10) << c;
    for (const cv::Point& c : keepOut) EXPECT_EQ(out.at<cv::Vec3b>(c), cv::Vec3b(20, 20, 20)) << c;
    // Away from the specks not a pixel changes: text strokes included.
    cv::Mat near = cv::Mat::zeros(out.size(), CV_8UC1);
    for (const cv::Point& c : page.specks) cv::circle(near, c, 25, cv::Scalar(255), cv::FILLED);
    cv::Mat diff;
    cv::absdiff(out, page.image, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(diff & ~near), 0);

    // A clean page is left as it is; empty and four-channel pictures are refused.
    cv::Mat clean(300, 300, CV_8UC3, cv::Scalar(236, 240, 242));
    cv::Mat cleanOut = clean.clone();
    EXPECT_TRUE(ImgAdjust::RmoveDust(cleanOut, 0, 50));
    EXPECT_EQ(cv::norm(cleanOut, clean, cv::NORM_INF), 0);
    cv::Mat empty;
    EXPECT_FALSE(ImgAdjust::RmoveDust(empty, 0, 50));
    cv::Mat four(100, 100, CV_8UC4, cv::Scalar::all(200));
    EXPECT_FALSE(ImgAdjust::RmoveDust(four, 0, 50));

    // Tiny pictures are handled without harm.
    for (const cv::Size sz : {cv::Size(1, 1), cv::Size(40, 2), cv::Size(3, 60), cv::Size(30, 30)}) {
        cv::Mat tiny(sz, CV_8UC3, cv::Scalar(236, 240, 242));
        tiny.at<cv::Vec3b>(0, 0) = cv::Vec3b(20, 20, 20);
        const cv::Mat before = tiny.clone();
        EXPECT_TRUE(ImgAdjust::RmoveDust(tiny, 0, 50)) << sz;
        EXPECT_EQ(cv::norm(tiny, before, cv::NORM_INF), 0) << sz;  // all within the keep-out
    }

    // A grey page works the same way.
    cv::Mat grey;
    cv::cvtColor(page.image, grey, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(ImgAdjust::RmoveDust(grey, 0, 50));
    for (const cv::Point& c : page.specks) EXPECT_GE(grey.at<uchar>(c), 229) << c;
}

TEST(AdjustInk, DustOnALargePage) {
    // 4000 x 3000 works on a reduced copy (shorter side 1600) and maps the
    // repaired squares back; the left keep-out grows with the scale.
    zvtest::SpeckPage page = zvtest::drawSpeckPage({4000, 3000}, 20, 120);
    // Near the right border: within 20 pixels of the 2133-pixel copy's right,
    // yet left of the full-size bound 3980, so it is repaired too.
    page.specks.push_back({3992, 1500});
    for (const cv::Point& c : page.specks)
        cv::rectangle(page.image, c - cv::Point(3, 3), c + cv::Point(3, 3), cv::Scalar::all(20), cv::FILLED);
    // A square within 20 pixels of the left of the copy.
    const cv::Point keepOut[] = {{25, 1500}};
    for (const cv::Point& c : keepOut)
        cv::rectangle(page.image, c - cv::Point(3, 3), c + cv::Point(3, 3), cv::Scalar::all(20), cv::FILLED);
    cv::Mat out = page.image.clone();
    ASSERT_TRUE(ImgAdjust::RmoveDust(out, 0, 50));
    for (const cv::Point& c : page.specks)
        EXPECT_LE(cv::norm(out.at<cv::Vec3b>(c), cv::Vec3b(236, 240, 242), cv::NORM_INF), 10) << c;
    for (const cv::Point& c : keepOut) EXPECT_EQ(out.at<cv::Vec3b>(c), cv::Vec3b(20, 20, 20)) << c;
    cv::Mat diff;
    cv::absdiff(out.colRange(0, 2000), page.image.colRange(0, 2000), diff);  // the text half
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
}

TEST(AdjustInk, DustNearTheRightAndBottomOfAReducedPage) {
    // 3200 x 2000 works on a 2560 x 1600 copy. Squares near its right and
    // bottom lie past the copy's width - 20 and height - 20 but within the
    // full-size bounds 3180 and 1980: they are repaired. The left and top
    // keep-out is counted on the copy.
    const cv::Vec3b white(255, 255, 255), dark(20, 20, 20);
    cv::Mat page(2000, 3200, CV_8UC3, cv::Scalar::all(255));
    const cv::Point specks[] = {{3188, 1000}, {1600, 1988}, {3188, 1988}, {1600, 1000}};
    const cv::Point keepOut[] = {{20, 1000}, {1600, 20}};
    for (const cv::Point& c : specks) cv::rectangle(page, c - cv::Point(3, 3), c + cv::Point(3, 3), cv::Scalar::all(20), cv::FILLED);
    for (const cv::Point& c : keepOut) cv::rectangle(page, c - cv::Point(3, 3), c + cv::Point(3, 3), cv::Scalar::all(20), cv::FILLED);
    cv::Mat out = page.clone();
    ASSERT_TRUE(ImgAdjust::RmoveDust(out, 0, 50));
    for (const cv::Point& c : specks) EXPECT_LE(cv::norm(out.at<cv::Vec3b>(c), white, cv::NORM_INF), 10) << c;
    for (const cv::Point& c : keepOut) EXPECT_EQ(out.at<cv::Vec3b>(c), dark) << c;
    // Only the specks' surroundings change.
    cv::Mat near = cv::Mat::zeros(page.size(), CV_8UC1);
    for (const cv::Point& c : specks) cv::circle(near, c, 30, cv::Scalar(255), cv::FILLED);
    cv::Mat diff;
    cv::absdiff(out, page, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(diff & ~near), 0);
}
