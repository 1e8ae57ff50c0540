// Blue and red removal, adaptive threshold, noise removal and the
// black-and-white document.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "DocumentCleaning/DocCleaning.h"
#include "ExtendedServices/imgColorEnhanceW.h"
#include "doc_clean_scenes.h"

namespace {

// Needs at least three channels; a fourth one would not be looked at. A zero maximum norm means
// the channels agree in each pixel.
bool equalChannels(const cv::Mat& m) {
    std::vector<cv::Mat> ch;
    cv::split(m, ch);
    return cv::norm(ch[0], ch[1], cv::NORM_INF) == 0 && cv::norm(ch[0], ch[2], cv::NORM_INF) == 0;
}

// Returns a copy, so the result does not follow later writes to m.
cv::Mat channel(const cv::Mat& m, int c) {
    cv::Mat out;
    cv::extractChannel(m, out, c);
    return out;
}

}  // namespace

// --- blue and red removal ---

TEST(DocCleanBlueRed, RelativeKey) {
    struct Case {
        int key, mean, out;
    };
    // The key is scaled by 255 / mean, rounded and capped at 255: 100 * 255 / 128 = 199.2 gives
    // 199, 200 * 255 / 201 = 253.7 gives 254, and 90 over 80 would be 286.9 and gives 255.
    const Case cases[] = {{100, 128, 199}, {0, 50, 0}, {80, 80, 255}, {90, 80, 255}, {200, 201, 254}};
    for (const Case& c : cases) EXPECT_EQ(zvext::relativeKey(c.key, c.mean), c.out) << c.key << " over " << c.mean;
}

TEST(DocCleanBlueRed, WithoutStrongColourTheGreyIsTheKeyChannel) {
    // Channels within 30 of each other: no fringe anywhere.
    cv::Mat base(60, 80, CV_8UC3);
    // The upper bound of randu is exclusive, so the values run from 100 to 129 and two channels
    // differ by at most 29.
    cv::randu(base, 100, 130);
    struct Case {
        int which, key;
    };
    // Argument 2 keeps channel 2, which is red in BGR order. The other values tried, even the
    // arbitrary 7, keep channel 0, the blue one.
    const Case cases[] = {{0, 0}, {1, 0}, {7, 0}, {2, 2}};
    for (const Case& c : cases) {
        cv::Mat pic = base.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpBlueRedRemoveW(pic, c.which);
        EXPECT_EQ(out.data, pic.data);
        EXPECT_TRUE(equalChannels(pic));
        EXPECT_EQ(cv::norm(channel(pic, 0), channel(base, c.key), cv::NORM_INF), 0) << "argument " << c.which;
    }
}

TEST(DocCleanBlueRed, UniformlyBlueGivesItsBlueChannel) {
    cv::Mat pic(40, 40, CV_8UC3, cv::Scalar(220, 60, 30));
    // The result is 220, the blue value itself, and not 255: a picture that is strongly blue all
    // over is not lifted to white.
    CimgColorEnhanceW::gimpBlueRedRemoveW(pic, 0);
    EXPECT_EQ(cv::norm(pic, cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(220)), cv::NORM_INF), 0);
}

TEST(DocCleanBlueRed, PenOrStampFadesWhilePrintStaysDark) {
    zvtest::DocPageParams p;
    p.penStroke = true;
    p.stamp = true;
    p.shadow = 0.1;
    struct Case {
        int which;
        bool pen;  // the pen is blue, the stamp red
    };
    // Argument 0 fades the blue pen and 2 the red stamp. The page is drawn afresh each time
    // because the filter overwrites it.
    for (const Case& c : {Case{0, true}, Case{2, false}}) {
        zvtest::DocPage page = zvtest::drawDocPage(p);
        CimgColorEnhanceW::gimpBlueRedRemoveW(page.image, c.which);
        const cv::Mat& mark = c.pen ? page.penMask : page.stampMask;
        // erode cannot allocate a const target, so the clone supplies one of the right size and
        // type, which erode then fills.
        const cv::Mat inner = mark.clone();
        // Removing the outermost ring of the mask leaves only the inside of the mark, so blended
        // edge pixels do not enter the mean.
        cv::erode(mark, inner, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        EXPECT_GT(cv::mean(page.image, inner)[0], 190) << "argument " << c.which;
        EXPECT_LT(cv::mean(page.image, page.inkMask)[0], 60);
        EXPECT_TRUE(equalChannels(page.image));
    }
}

TEST(DocCleanBlueRed, OtherPicturesUnchanged) {
    // Only three-channel pictures are changed. The four-channel one is strongly blue on purpose,
    // so wrong processing would be visible.
    const cv::Mat cases[] = {cv::Mat(), cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)),
                             cv::Mat(10, 10, CV_8UC4, cv::Scalar(200, 1, 2, 3))};
    for (const cv::Mat& c : cases) {
        cv::Mat pic = c.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpBlueRedRemoveW(pic, 0);
        EXPECT_EQ(out.data, pic.data);
        if (!c.empty()) {
            EXPECT_EQ(cv::norm(pic, c, cv::NORM_INF), 0);
        }
    }
}

// --- adaptive threshold ---

TEST(DocCleanThreshold, UniformPictures) {
    struct Case {
        int value, out;
    };
    // In a uniform picture no pixel is darker than its surroundings, yet 0 and 1 come out black;
    // white begins at 2.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 255}, Case{200, 255}}) {
        cv::Mat pic(30, 30, CV_8UC3, cv::Scalar::all(c.value));
        const cv::Mat out = CimgColorEnhanceW::gimpAdaptiveThresholdW(pic);
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(out, cv::Mat(30, 30, CV_8UC1, cv::Scalar(c.out)), cv::NORM_INF), 0) << c.value;
        // The filter takes a reference but returns its result separately, so the source pixel must
        // keep its value.
        EXPECT_EQ(pic.at<cv::Vec3b>(0, 0)[0], c.value);
    }
    cv::Mat empty;
    EXPECT_TRUE(CimgColorEnhanceW::gimpAdaptiveThresholdW(empty).empty());
}

TEST(DocCleanThreshold, RedStampCountsAsInk) {
    zvtest::DocPageParams p;
    p.stamp = true;
    zvtest::DocPage page = zvtest::drawDocPage(p);
    const cv::Mat out = CimgColorEnhanceW::gimpAdaptiveThresholdW(page.image);
    // The stamp must turn as dark as the print, so a colour page cannot simply be judged by its
    // red channel, where a red stamp is bright.
    EXPECT_LT(cv::mean(out, page.stampMask)[0], 60);
    EXPECT_LT(cv::mean(out, page.inkMask)[0], 60);
    EXPECT_GT(cv::mean(out, page.paperMask)[0], 250);
    cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(CimgColorEnhanceW::gimpAdaptiveThresholdW(grey).type(), CV_8UC1);
    // Four channels are compared one by one.
    cv::Mat four(40, 40, CV_8UC4, cv::Scalar(90, 1, 90, 0));
    const cv::Mat out4 = CimgColorEnhanceW::gimpAdaptiveThresholdW(four);
    ASSERT_EQ(out4.type(), CV_8UC4);
    // The values 90, 1, 90, 0 follow the same pattern as the uniform cases above: 1 and 0 give
    // black, 90 gives white, and the channels do not influence each other.
    EXPECT_EQ(out4.at<cv::Vec4b>(5, 5), cv::Vec4b(255, 0, 255, 0));
}

// --- noise removal ---

TEST(DocCleanNoise, SmallPicturesTurnWhite) {
    // A height of 39 is small enough for the whole picture to be blanked, although it is 200 wide
    // and full of random values.
    cv::Mat pic(39, 200, CV_8UC1);
    cv::randu(pic, 0, 256);
    const cv::Mat out = CimgColorEnhanceW::gimpNoiseRemoveW(pic, 0);
    // The picture changes from one channel to three, so pic receives a new buffer. The returned
    // matrix has to share that new one, which is why the pointers are compared only after the
    // call.
    EXPECT_EQ(out.data, pic.data);
    ASSERT_EQ(pic.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(pic, cv::Mat(39, 200, CV_8UC3, cv::Scalar::all(255)), cv::NORM_INF), 0);
}

TEST(DocCleanNoise, SpecksVanishStrokesStay) {
    cv::Mat pic(200, 200, CV_8UC3, cv::Scalar::all(230));
    pic(cv::Rect(40, 40, 5, 5)).setTo(cv::Scalar::all(20));    // speck
    pic(cv::Rect(120, 40, 2, 2)).setTo(cv::Scalar(0, 0, 200));  // red speck
    // This line of 6 pixels must survive while the 5 x 5 speck with 25 pixels must go, so the
    // pixel count alone does not decide.
    pic(cv::Rect(40, 120, 6, 1)).setTo(cv::Scalar::all(20));    // thin line
    pic(cv::Rect(120, 120, 1, 30)).setTo(cv::Scalar::all(20));  // stroke
    const uchar* before = pic.data;
    CimgColorEnhanceW::gimpNoiseRemoveW(pic, 3);
    EXPECT_EQ(pic.data, before);  // written in place
    EXPECT_TRUE(equalChannels(pic));
    // at() takes the row first, whereas the rectangles above give x first: (40, 120) is the red
    // speck and (120, 42) lies on the thin line.
    EXPECT_EQ(pic.at<cv::Vec3b>(42, 42)[0], 255);
    EXPECT_EQ(pic.at<cv::Vec3b>(40, 120)[0], 255);
    EXPECT_LT(pic.at<cv::Vec3b>(120, 42)[0], 130);
    EXPECT_LT(pic.at<cv::Vec3b>(135, 120)[0], 130);
    // Plain paper is raised from 230 to pure white as well.
    EXPECT_EQ(pic.at<cv::Vec3b>(10, 10)[0], 255);
}

TEST(DocCleanNoise, GreyBecomesThreeChannelsFourChannelsStay) {
    cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(200));
    grey(cv::Rect(20, 20, 30, 3)).setTo(10);
    CimgColorEnhanceW::gimpNoiseRemoveW(grey, 0);
    ASSERT_EQ(grey.type(), CV_8UC3);
    EXPECT_TRUE(equalChannels(grey));
    // Inside the bar the original value 10 is kept exactly, not merely something dark.
    EXPECT_EQ(grey.at<cv::Vec3b>(21, 35)[0], 10);

    const cv::Mat four(50, 50, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    cv::Mat pic = four.clone();
    CimgColorEnhanceW::gimpNoiseRemoveW(pic, 0);
    EXPECT_EQ(cv::norm(pic, four, cv::NORM_INF), 0);
    cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(9));
    // A refusal is reported by the return value and leaves the target alone: dst must still hold
    // its 9.
    EXPECT_FALSE(getNoiseRemoveMat(four, dst));
    EXPECT_EQ(dst.at<std::uint8_t>(0, 0), 9);
    EXPECT_FALSE(getNoiseRemoveMat(cv::Mat(), dst));
    cv::Mat empty;
    EXPECT_TRUE(CimgColorEnhanceW::gimpNoiseRemoveW(empty, 0).empty());
}

TEST(DocCleanNoise, MinGrayWritesTheDarkestChannel) {
    cv::Mat src(3, 4, CV_8UC3);
    cv::randu(src, 0, 256);
    std::vector<cv::Mat> ch;
    cv::split(src, ch);
    const cv::Mat expected = cv::min(ch[0], cv::min(ch[1], ch[2]));
    // A fitting destination is written in place; any other is remade.
    cv::Mat fitting(3, 4, CV_8UC1, cv::Scalar(0));
    const uchar* fittingData = fitting.data;
    // The first element shares its buffer with fitting, so the pointer check after the loop shows
    // whether it was reused. The others are empty, of the wrong size and of the wrong type, and
    // must be replaced.
    cv::Mat destinations[] = {fitting, cv::Mat(), cv::Mat(2, 2, CV_8UC1), cv::Mat(3, 4, CV_8UC3)};
    for (cv::Mat& d : destinations) {
        ASSERT_TRUE(getMinGray(src, d));
        ASSERT_EQ(d.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(d, expected, cv::NORM_INF), 0);
    }
    EXPECT_EQ(destinations[0].data, fittingData);
    cv::Mat d;
    // Both a picture without pixels and one without three channels are refused.
    EXPECT_FALSE(getMinGray(cv::Mat(), d));
    EXPECT_FALSE(getMinGray(cv::Mat(3, 3, CV_8UC1), d));
}

// --- black-and-white document ---

TEST(DocCleanBwDoc, UniformPictures) {
    struct Case {
        int value, out;
    };
    // The switch lies between 20 and 21: a uniform picture up to 20 counts as solid black,
    // anything tried above it as paper.
    for (const Case& c : {Case{0, 0}, Case{20, 0}, Case{21, 255}, Case{200, 255}}) {
        cv::Mat pic(24, 32, CV_8UC3, cv::Scalar::all(c.value));
        const cv::Mat out = CimgColorEnhanceW::bwDocEnhanceW(pic);
        EXPECT_EQ(out.data, pic.data);
        ASSERT_EQ(pic.size(), cv::Size(32, 24));
        EXPECT_EQ(cv::norm(pic, cv::Mat(24, 32, CV_8UC3, cv::Scalar::all(c.out)), cv::NORM_INF), 0) << c.value;
    }
}

TEST(DocCleanBwDoc, PageOfGreyTextBecomesBlackOnWhite) {
    zvtest::DocPageParams p;
    p.size = cv::Size(960, 720);
    // The ink is a mid grey, so reaching black takes a real gain in contrast and not just a kept
    // value.
    p.ink = cv::Scalar(110, 100, 95);
    p.shadow = 0.3;
    p.stamp = true;
    zvtest::DocPage page = zvtest::drawDocPage(p);
    CimgColorEnhanceW::bwDocEnhanceW(page.image);
    ASSERT_EQ(page.image.type(), CV_8UC3);
    EXPECT_TRUE(equalChannels(page.image));
    // One channel is enough from here on, because the channels were just shown to be equal.
    const cv::Mat grey = channel(page.image, 0);
    EXPECT_GT(cv::mean(grey, page.paperMask)[0], 250);
    // Counts ink pixels that are nearly black. Only more than half of them are required, which
    // leaves room for softer pixels at the edges of strokes.
    const cv::Mat black = (grey < 20) & page.inkMask;
    EXPECT_GT(cv::countNonZero(black), cv::countNonZero(page.inkMask) / 2);
    EXPECT_LT(cv::mean(grey, page.stampMask)[0], 80);  // a red stamp is dark ink too
}

TEST(DocCleanBwDoc, GreyStaysGreyAndThinStripsStayBounded) {
    // A single-channel picture keeps its type here, unlike in gimpNoiseRemoveW, which turns it
    // into three channels.
    cv::Mat grey(24, 32, CV_8UC1, cv::Scalar(90));
    CimgColorEnhanceW::bwDocEnhanceW(grey);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(grey, cv::Mat(24, 32, CV_8UC1, cv::Scalar(255)), cv::NORM_INF), 0);

    // A strip one row high is an extreme shape for any internal scaling; size and type of result
    // must still match the input.
    cv::Mat strip(1, 3000, CV_8UC3, cv::Scalar::all(200));
    CimgColorEnhanceW::bwDocEnhanceW(strip);
    EXPECT_EQ(strip.size(), cv::Size(3000, 1));
    EXPECT_EQ(cv::norm(strip, cv::Mat(1, 3000, CV_8UC3, cv::Scalar::all(255)), cv::NORM_INF), 0);
    cv::Mat empty;
    EXPECT_TRUE(CimgColorEnhanceW::bwDocEnhanceW(empty).empty());
}
