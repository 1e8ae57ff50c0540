// Text enhancement: black-and-white text pictures, percentile level stretch
// and the three-in-one brightness balance.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/TextEnhancement.h"
#include "ZvImage/ZvImageApi.h"
#include "enhance_scenes.h"

namespace {

using T = CTextEnhancement;

// Size and type are compared first because OpenCV throws when it compares matrices that differ in
// them. The reshape to one channel is needed since countNonZero takes no colour pictures.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// A grey page whose 10 % dark level is exactly 200.
cv::Mat pageWithDarkLevel200() {
    // Of the 10000 pixels, 500 are 40 and the next 1000 are 200. Counting from the dark end, 5 %
    // are reached at 40 and 15 % at 200, so the 10 % point falls on 200.
    cv::Mat g(100, 100, CV_8UC1, cv::Scalar(230));
    g(cv::Rect(0, 0, 100, 5)).setTo(40);
    g(cv::Rect(0, 5, 100, 10)).setTo(200);
    return g;
}

TEST(TextStretch, TableOfTheDarkLevel) {
    cv::Mat g = pageWithDarkLevel200();
    unsigned char table[256];
    T::stretchImg(g, table);
    // The samples sit on both sides of the dark level: 200 is still darkened, to 191, while 201
    // and 255 map to themselves.
    const std::pair<int, int> cases[] = {{0, 24}, {150, 34}, {181, 120}, {200, 191}, {201, 201}, {255, 255}};
    for (auto [v, want] : cases) EXPECT_EQ(table[v], want) << v;
    // The stretch also rewrites the picture it is given. The dark pixel now holds its table entry,
    // and 230 lies above the dark level and stays.
    EXPECT_EQ(g.at<uchar>(2, 2), table[40]);
    EXPECT_EQ(g.at<uchar>(50, 50), 230);
}

TEST(TextEnhancementBW, EntryGivesMaskOrDarkerTextAndNeverWritesInput) {
    zvtest::DocPage p;
    p.size = {500, 360};
    const zvtest::DocScene s = zvtest::drawDocPage(p);
    for (bool colour : {true, false}) {
        cv::Mat in = s.image.clone();
        if (!colour) cv::cvtColor(s.image, in, cv::COLOR_BGR2GRAY);
        // The handle gets its own clone, so the later comparison with in would show any write to
        // the handle's pixels.
        KImage* h = CAdapter::Mat2kimg(in.clone());
        KImage* bw = yktTextEnhancementBW(h, 1.0f, true);
        KImage* enh = yktTextEnhancementBW(h, 1.0f, false);
        ASSERT_NE(bw, nullptr);
        ASSERT_NE(enh, nullptr);
        EXPECT_TRUE(same(CAdapter::kimg2Mat(h), in));
        const cv::Mat mask = CAdapter::kimg2Mat(bw);
        ASSERT_EQ(mask.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
        cv::Mat core;
        // The default 3x3 kernel takes one pixel off the border of the text, so edge pixels do not
        // decide the checks on the core.
        cv::erode(s.textMask, core, cv::Mat());
        EXPECT_EQ(cv::mean(mask, core)[0], 0.0) << "text is 0";
        const cv::Mat out = CAdapter::kimg2Mat(enh);
        EXPECT_EQ(out.channels(), in.channels());
        cv::Mat outGrey = out, inGrey = in;
        if (colour) {
            cv::cvtColor(out, outGrey, cv::COLOR_BGR2GRAY);
            cv::cvtColor(in, inGrey, cv::COLOR_BGR2GRAY);
        }
        EXPECT_LT(cv::mean(outGrey, core)[0], cv::mean(inGrey, core)[0]);
        // Away from text and strokes the page keeps its values.
        cv::Mat paper = (mask == 255) & s.paperMask;
        // The paper mask joins the black-and-white result with the scene's own paper area, so
        // pixels that were classed as text are left out of the comparison.
        EXPECT_EQ(cv::norm(outGrey, inGrey, cv::NORM_INF, paper), 0.0);
        yktReleaseImage(&bw);
        yktReleaseImage(&enh);
        yktReleaseImage(&h);
    }
}

TEST(TextEnhancementBW, FlatPatchesExposeTheTable) {
    // A flat page is text throughout (no pixel brighter than its mean).
    cv::Mat g = pageWithDarkLevel200();
    unsigned char table[256];
    cv::Mat probe = g.clone();
    T::stretchImg(probe, table);
    cv::Mat flat(80, 80, CV_8UC1, cv::Scalar(181));
    struct Case { float strength; int want; };
    // table[181] = 120: 9 x 120 / 10 = 108, times the strength.
    for (const Case c : {Case{1.0f, 108}, Case{0.5f, 54}, Case{3.0f, 255}}) {
        // A binary picture of zeros marks every pixel as text, so the whole patch goes through the
        // table. At strength 3 the result would be 324 and is held at 255.
        cv::Mat binary(flat.size(), CV_8UC1, cv::Scalar(0)), dst = flat.clone();
        T::grayEnhance(binary, dst, c.strength, table);
        EXPECT_EQ(dst.at<uchar>(10, 10), c.want) << c.strength;
    }
    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(150, 181, 200)), binary(4, 4, CV_8UC1, cv::Scalar(0));
    T::colorEnhance(binary, colour, 0.1f, table);
    // Each channel is looked up by itself: 150 gives 34, 181 gives 120 and 200 gives 191. Even at
    // strength 0.1 these are the plain table values.
    EXPECT_EQ(colour.at<cv::Vec3b>(1, 1), cv::Vec3b(34, 120, 191));
    // 255 in the binary picture marks background, and the colour pixel at that place must come
    // through unchanged.
    binary.at<uchar>(0, 0) = 255;
    cv::Mat keep(4, 4, CV_8UC3, cv::Scalar(150, 181, 200));
    T::colorEnhance(binary, keep, 1.0f, table);
    EXPECT_EQ(keep.at<cv::Vec3b>(0, 0), cv::Vec3b(150, 181, 200));

    // Through the whole method: a flat grey page becomes 9/10 of its table value.
    cv::Mat page(120, 120, CV_8UC1, cv::Scalar(100)), src = page.clone(), dst = page.clone();
    ASSERT_TRUE(T::textEnhancementBW(src, dst, 0.5f, false));
    unsigned char t2[256];
    cv::Mat p2 = page.clone();
    T::stretchImg(p2, t2);
    // The division by 10 is done in integers before the strength is applied, and the product is
    // cut, not rounded. A table value of 35 would give 315 / 10 = 31, then 15.5, then 15. Another
    // order could differ by one.
    EXPECT_EQ(dst.at<uchar>(60, 60), static_cast<int>((9 * t2[100]) / 10 * 0.5f));
    EXPECT_TRUE(same(src, page));  // src now a private copy, same values
}

TEST(TextEnhancementBW, RefusesOtherPictures) {
    cv::Mat four(10, 10, CV_8UC4), dst;
    EXPECT_FALSE(T::textEnhancementBW(four, dst, 1.0f, true));
    KImage* h = CAdapter::Mat2kimg(four);
    // The entry reports the refusal with a null handle, while the method underneath returns false.
    // The input handle still has to be released here.
    EXPECT_EQ(yktTextEnhancementBW(h, 1.0f, true), nullptr);
    yktReleaseImage(&h);
}

// --- percentile level stretch ---

TEST(LevelStretch, TablesAndPercentiles) {
    cv::Mat ramp(1, 256, CV_8UC1);
    // Column v holds the value v, so after a stretch the pixel in column v is the table entry for
    // v.
    for (int v = 0; v < 256; ++v) ramp.at<uchar>(0, v) = static_cast<uchar>(v);
    cv::Mat t = ramp.clone();
    T::tableStretch(t, 20, 230);
    EXPECT_EQ(t.at<uchar>(0, 20), 0);
    EXPECT_EQ(t.at<uchar>(0, 231), 255);
    // Half of 255 is 127.5, rounded to 128. The curve reaches it at 160, not at 125, the middle of
    // 20 to 230.
    EXPECT_EQ(t.at<uchar>(0, 160), 128);
    EXPECT_EQ(t.at<uchar>(0, 230), 251);  // 255 / (2.714^-4.2 + 1)

    cv::Mat px(1, 2, CV_8UC3);
    // In the first pixel red stands far above blue and green, in the second only by 10. Just the
    // first one takes the second table, and only in its red channel.
    px.at<cv::Vec3b>(0, 0) = {60, 70, 200};
    px.at<cv::Vec3b>(0, 1) = {60, 70, 80};
    cv::Mat gammaRef(1, 1, CV_8UC3, cv::Scalar(200, 200, 200)), logisticRef = gammaRef.clone();
    T::tableStretchSingle(px, 10, 250, true);
    // Reference tables: a grey pixel takes T1 in every channel; T2 is the gamma.
    cv::Mat greyProbe(1, 3, CV_8UC3);
    greyProbe.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(60);
    greyProbe.at<cv::Vec3b>(0, 1) = cv::Vec3b::all(70);
    greyProbe.at<cv::Vec3b>(0, 2) = cv::Vec3b::all(80);
    T::tableStretchSingle(greyProbe, 10, 250, true);
    // For 200 this comes to about 228.3, so 228.
    const int gamma200 = cvRound(std::pow(200 / 255.0f, 0.4545f) * 255.0f);
    EXPECT_EQ(px.at<cv::Vec3b>(0, 0), cv::Vec3b(greyProbe.at<cv::Vec3b>(0, 0)[0], greyProbe.at<cv::Vec3b>(0, 1)[0], gamma200));
    EXPECT_EQ(px.at<cv::Vec3b>(0, 1), cv::Vec3b(greyProbe.at<cv::Vec3b>(0, 0)[0], greyProbe.at<cv::Vec3b>(0, 1)[0],
                                                greyProbe.at<cv::Vec3b>(0, 2)[0]));
    cv::Mat none(1, 1, CV_8UC3, cv::Scalar(30, 40, 50));
    // All three channels lie below the low limit, so each becomes 0.
    T::tableStretchSingle(none, 100, 110, false);  // high' 93 <= low: only 0 and 255
    EXPECT_EQ(none.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));

    int low = 0, high = 0;
    T::extremeValue(cv::Mat(10, 10, CV_8UC1, cv::Scalar(90)), 1.0, 1.0, low, high);
    EXPECT_EQ(low, 90);
    EXPECT_EQ(high, 90);
    // No picture can supply 200 % of its pixels, so the search runs off both ends and returns 256
    // and -1. The same request through extremeValue ends at 255 and 0, with low above high, so
    // callers cannot count on low <= high.
    const auto l = T::textEnhancementAL_IN(cv::Mat(10, 10, CV_8UC1, cv::Scalar(90)), 200.0, 200.0);
    EXPECT_EQ(l[0], 256);
    EXPECT_EQ(l[1], -1);
    T::extremeValue(cv::Mat(10, 10, CV_8UC1, cv::Scalar(90)), 200.0, 200.0, low, high);
    EXPECT_EQ(low, 255);
    EXPECT_EQ(high, 0);
}

TEST(LevelStretch, GreyIgnoresSealModeAndMapsAreBuilt) {
    cv::Mat g(60, 60, CV_8UC1);
    // The fixed seed gives the same noise on each run, with values from 30 to 219.
    cv::RNG(4).fill(g, cv::RNG::UNIFORM, 30, 220);
    cv::Mat a, b;
    ASSERT_TRUE(T::textEnhancementAL(g, a, 1));
    ASSERT_TRUE(T::textEnhancementAL(g, b, 0));
    EXPECT_TRUE(same(a, b));

    // The second map starts with a wrong size, so the call must allocate it anew.
    cv::Mat blockMap, other(5, 5, CV_8UC1, cv::Scalar(3));
    int high = 0;
    T::matrixTable(g, blockMap, other, high, 1.0, 1.0);
    EXPECT_EQ(blockMap.size(), g.size());
    EXPECT_EQ(other.size(), g.size());
    // The 3600 pixels spread over 190 levels, about 19 on each. Cutting 1 %, or 36 pixels, takes
    // off about two levels and leaves the high end well above 200.
    EXPECT_GT(high, 200);
}

// --- three-in-one brightness balance ---

TEST(ThreeInOne, SealColourTest) {
    struct Case { cv::Vec3b bgr; int mode; bool want; };
    // A lead of 10 is too small for red in mode 1 but enough for blue in mode 2. The dark pixel
    // passes in mode 1 with a lead of 15, and mode 0 accepts its pixel without any such lead.
    const Case cases[] = {{{40, 50, 120}, 1, true}, {{90, 100, 110}, 1, false}, {{20, 20, 35}, 1, true},
                          {{110, 100, 100}, 2, true}, {{100, 100, 100}, 2, false}, {{1, 2, 3}, 0, true}};
    for (const Case& c : cases) {
        cv::Vec3b px = c.bgr;
        EXPECT_EQ(conditionType(px.val, c.bgr.val, nullptr, c.mode), c.want) << c.bgr << " mode " << c.mode;
    }
}

TEST(ThreeInOne, ModesAndResults) {
    zvtest::DocPage p;
    p.size = {300, 240};
    p.lightRight = 0.7;
    const cv::Mat page = zvtest::drawDocPage(p).image;
    cv::Mat m0 = page.clone(), m5 = page.clone();
    EXPECT_TRUE(T::BrightnessBalance3In1(m0, 0, false));
    EXPECT_TRUE(T::BrightnessBalance3In1(m5, 5, false));
    EXPECT_TRUE(same(m0, m5));
    std::vector<cv::Mat> c;
    cv::split(m0, c);
    // The result keeps three channels, but they are equal, so the page has become grey.
    EXPECT_TRUE(same(c[0], c[1]) && same(c[1], c[2]));

    cv::Mat seal = page.clone();
    // False does not mean that nothing happened: the colour page is changed here, while the grey
    // picture below returns false and stays as it was.
    EXPECT_FALSE(T::BrightnessBalance3In1(seal, 1, false));
    EXPECT_FALSE(same(seal, page));
    cv::Mat grey(50, 50, CV_8UC1, cv::Scalar(120)), before = grey.clone();
    EXPECT_FALSE(T::BrightnessBalance3In1(grey, 1, false));
    EXPECT_TRUE(same(grey, before));
}

TEST(ThreeInOne, PaperMaskClearsAroundDarkLines) {
    cv::Mat page(100, 100, CV_8UC1, cv::Scalar(255));
    page(cv::Rect(0, 45, 100, 10)).setTo(20);
    T::getImageMask(page, 200);
    // The mask is written over the page itself. The 10 dark rows grow by 7 on each side, so rows
    // 38 to 61 are cleared, 24 in all.
    EXPECT_EQ(page.at<uchar>(38, 50), 0);   // 7 px above the line (rows 45..54)
    EXPECT_EQ(page.at<uchar>(61, 50), 0);   // 7 px below
    EXPECT_EQ(page.at<uchar>(37, 50), 255);
    EXPECT_EQ(page.at<uchar>(62, 50), 255);
}

TEST(ThreeInOne, SealStretchKeepsSealChannel) {
    cv::Mat saved(1, 2, CV_8UC3), img;
    saved.at<cv::Vec3b>(0, 0) = {40, 50, 120};   // red seal
    saved.at<cv::Vec3b>(0, 1) = {100, 100, 100}; // grey
    img = saved.clone();
    cv::Mat mask(1, 2, CV_8UC1, cv::Scalar(0));
    int first[256], second[256];
    for (int v = 0; v < 256; ++v) {
        // The two tables give results that cannot be mixed up: 120 becomes 60 in the first and 135
        // in the second.
        first[v] = v / 2;
        second[v] = 255 - v;
    }
    cv::Mat grey = img.clone();
    T::makeImageStretch(saved, mask, img, 1, first, second, nullptr, nullptr);
    // Blue and green use the first table, 40 to 20 and 50 to 25, and red uses the second, 255 -
    // 120 = 135. The grey pixel takes the first table in all channels.
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 25, 135));
    EXPECT_EQ(img.at<cv::Vec3b>(0, 1), cv::Vec3b(50, 50, 50));
    // Despite its name, grey is a copy of the same two colour pixels. Mode 10 must give what mode
    // 1 gave, again without the last two tables.
    T::makeImageStretch(saved, mask, grey, 10, first, second, nullptr, nullptr);
    EXPECT_EQ(grey.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 25, 135));
    EXPECT_EQ(grey.at<cv::Vec3b>(0, 1), cv::Vec3b(50, 50, 50));
}

}  // namespace
