// The document-enhancement entries: black-and-white, seal, colour document,
// bill, colour photo and noise, with their result kinds.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/EnhanceTables.h"
#include "Enhancement/newColorEnhance.h"
#include "ZvImage/ZvImageApi.h"
#include "enhance_scenes.h"

namespace {

// Runs the C image entries on drawn and flat pages and compares their pixels with the enhancement
// class called directly, or with levels worked out beforehand. Input pictures are cloned before
// they are wrapped, so the source page stays intact as the reference while an entry writes into
// its own copy. The wrapper owns its image and releases it on destruction, so a matrix taken from
// it must be compared or cloned while the wrapper still lives. Refusals are checked twice: by the
// false result and by pixels that kept their values.
struct Handle {
    KImage* p;
    explicit Handle(const cv::Mat& m) : p(CAdapter::Mat2kimg(m.clone())) {}
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
    cv::Mat mat() const { return CAdapter::kimg2Mat(p); }
};

// Size and type are compared first because the element comparison needs matching matrices. The
// reshape to one channel is there since countNonZero accepts a single channel only; a colour
// picture then counts each differing channel value.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// Colours are in BGR order, so {40, 40, 210} draws a red seal. The uneven light gives the
// compensation something to correct.
cv::Mat sealPage(cv::Scalar seal) {
    zvtest::DocPage p;
    p.size = {800, 600};
    p.lightRight = 0.7;
    p.sealRadius = 90;
    p.seal = seal;
    return zvtest::drawDocPage(p).image;
}

// Expects at least three channels, because it indexes planes 0 to 2. Two comparisons are enough,
// as equality carries over from the first pair to the second.
bool equalChannels(const cv::Mat& m) {
    std::vector<cv::Mat> c;
    cv::split(m, c);
    return same(c[0], c[1]) && same(c[1], c[2]);
}

TEST(BrightBalanceEntry, ModeHasNoEffectAndColourStaysThreeChannels) {
    const cv::Mat page = sealPage({40, 40, 210});
    Handle a(page), b(page), c(page);
    ASSERT_TRUE(yktBrightBalance(a.p, 0));
    ASSERT_TRUE(yktBrightBalance(b.p, 3));
    ASSERT_TRUE(yktBrightBalance(c.p, 6));
    EXPECT_TRUE(same(a.mat(), b.mat()));
    EXPECT_TRUE(same(a.mat(), c.mat()));
    // Stops the test here if the result is not three-channel, before the plane comparison indexes
    // the third plane.
    ASSERT_EQ(a.mat().channels(), 3);
    EXPECT_TRUE(equalChannels(a.mat()));
    const cv::Mat expect = CnewColorEnhance::black_whiteEnhance(page, true);
    cv::Mat grey;
    // With three equal channels the grey weights add up to one, so the conversion gives back the
    // same level and an exact comparison with the one-channel result is possible.
    cv::cvtColor(a.mat(), grey, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(same(grey, expect));

    cv::Mat g;
    cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
    Handle gh(g);
    ASSERT_TRUE(yktBrightBalance(gh.p, 0));
    EXPECT_TRUE(same(gh.mat(), expect.clone()));  // grey and colour agree

    // One handle serves both refusals, so the final comparison shows that neither call wrote to
    // the four-channel picture.
    const cv::Mat four(30, 30, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    Handle f(four);
    EXPECT_FALSE(yktBrightBalance(f.p, 0));
    EXPECT_FALSE(yktEnhancement3In1(f.p, 0, true));
    EXPECT_TRUE(same(f.mat(), four));
}

TEST(Enhancement3In1Entry, ModeAliases) {
    const cv::Mat page = sealPage({40, 40, 210});
    // Each mode starts from a fresh copy of the page. The clone on return is needed because the
    // handle, and with it the image, is gone when the lambda ends.
    auto run = [&](int mode) {
        Handle h(page);
        EXPECT_TRUE(yktEnhancement3In1(h.p, mode, true)) << mode;
        return h.mat().clone();
    };
    const cv::Mat zero = run(0);
    EXPECT_TRUE(same(run(3), zero));
    EXPECT_TRUE(same(run(-1), zero));
    EXPECT_TRUE(equalChannels(zero));
    // Shows that the mode matters at all; an entry that ignored it would pass the alias
    // comparisons.
    EXPECT_FALSE(same(zero, run(1)));
    EXPECT_TRUE(same(run(10), run(1)));
    EXPECT_TRUE(same(run(20), run(2)));
}

// Mode 0 on a grey page with flat dark squares: inside each square the value
// is the S-curve of 255 - |P - v|.
TEST(Enhancement3In1Entry, BlackWhiteToneOfDarkSquares) {
    cv::Mat g(400, 600, CV_8UC1, cv::Scalar(200));
    const int levels[] = {20, 45, 70};
    for (int i = 0; i < 3; ++i) g(cv::Rect(80 + 170 * i, 150, 80, 80)).setTo(levels[i]);
    cv::Mat surface;
    const cv::Mat mask = CnewColorEnhance::im2bw(g, surface);
    // Rebuilds the paper level from the means of the mask and the grey page, then rounds it, since
    // it takes part in an integer table index.
    const float paper = zv::enh::paperTone(static_cast<float>(cv::mean(mask)[0]), static_cast<float>(cv::mean(g)[0]));
    const int P = cvRound(paper);
    const auto curve = zv::enh::sCurveTable();
    Handle h(g);
    ASSERT_TRUE(yktEnhancement3In1(h.p, 0, true));
    const cv::Mat out = h.mat();
    for (int i = 0; i < 3; ++i) {
        // Takes 60 x 60 pixels from the middle of an 80 x 80 square, leaving a 10 pixel rim out so
        // that the page around it does not influence the values read.
        const cv::Rect in(90 + 170 * i, 160, 60, 60);
        // The absolute difference of two 8-bit levels keeps the index within 0 to 255. With a
        // paper level of 200, for example, the square of level 45 would read entry 255 - 155 =
        // 100, and darker squares would read lower entries.
        const int want = curve[255 - std::abs(P - levels[i])];
        double lo, hi;
        cv::minMaxLoc(out(in), &lo, &hi);
        // Minimum and maximum both equal to the wanted level prove that the whole inner square has
        // that one value.
        EXPECT_EQ(lo, want) << "level " << levels[i];
        EXPECT_EQ(hi, want) << "level " << levels[i];
    }
    EXPECT_EQ(out.at<uchar>(20, 20), 255);
}

TEST(Enhancement3In1Entry, SealModesLimitToTheSealChannel) {
    // The last member is the BGR index of the channel that limits the others: 2 for the red seal
    // in mode 1, 0 for the blue seal in mode 2.
    struct Case { int mode; cv::Scalar seal; int keep; };
    const Case cases[] = {{1, {40, 40, 210}, 2}, {2, {200, 60, 40}, 0}};
    for (const Case& c : cases) {
        zvtest::DocPage p;
        p.size = {800, 600};
        p.lightRight = 0.7;
        p.sealRadius = 90;
        p.seal = c.seal;
        const zvtest::DocScene s = zvtest::drawDocPage(p);
        // Repeats the steps expected before the limiting, in the same order: light compensation,
        // then a gain of 1.05 that keeps the 8-bit depth and saturates at 255.
        cv::Mat compensated = s.image.clone();
        CnewColorEnhance::unevenLightCompensate2(compensated, 100);
        compensated.convertTo(compensated, -1, 1.05);
        std::vector<cv::Mat> want;
        cv::split(compensated, want);

        Handle h(s.image);
        ASSERT_TRUE(yktEnhancement3In1(h.p, c.mode, true));
        std::vector<cv::Mat> ch;
        cv::split(h.mat(), ch);
        EXPECT_TRUE(same(ch[c.keep], want[c.keep]));  // the limiting channel is untouched
        for (int k = 0; k < 3; ++k) {
            if (k != c.keep) {
                // The comparison marks pixels where another channel exceeds the kept one, so a
                // count of zero proves the limit pixel by pixel and not just on average.
                EXPECT_EQ(cv::countNonZero(ch[k] > ch[c.keep]), 0) << c.mode;
            }
        }
        const cv::Scalar paper = cv::mean(h.mat(), s.paperMask);
        for (int k = 0; k < 3; ++k) EXPECT_GE(paper[k], 240.0) << c.mode << " " << paper;
        cv::Mat core;
        // The default 3 x 3 erosion drops the outermost seal pixels, where ink and paper may mix
        // and would pull the mean towards white.
        cv::erode(s.sealMask, core, cv::Mat());
        const cv::Scalar seal = cv::mean(h.mat(), core);
        for (int k = 0; k < 3; ++k) {
            if (k != c.keep) {
                // The paper has to turn nearly white without washing out the seal: the other two
                // channels must stay more than 80 levels below the kept one.
                EXPECT_LT(seal[k], seal[c.keep] - 80) << c.mode << " " << seal;
            }
        }
    }
    // The gain saturates: 250 becomes 255, 200 becomes 210.
    cv::Mat levels(1, 2, CV_8UC1);
    levels.at<uchar>(0) = 250;
    levels.at<uchar>(1) = 200;
    levels.convertTo(levels, -1, 1.05);
    EXPECT_EQ(levels.at<uchar>(0), 255);
    EXPECT_EQ(levels.at<uchar>(1), 210);
}

TEST(Enhancement3In1Entry, SealModesNeedColour) {
    const cv::Mat g(50, 50, CV_8UC1, cv::Scalar(140));
    // The aliases 10 and 20 are listed too, so both spellings of a seal mode have to refuse a grey
    // picture.
    for (int mode : {1, 10, 2, 20}) {
        Handle h(g);
        EXPECT_FALSE(yktEnhancement3In1(h.p, mode, true));
        EXPECT_TRUE(same(h.mat(), g));
    }
}

TEST(DocumentEnhanceEntry, ColourInPlaceGreyRefused) {
    const cv::Mat page = sealPage({40, 40, 210});
    Handle h(page);
    // Noted before the call; finding the same address afterwards shows that the result went into
    // the existing pixel buffer.
    const uchar* data = h.mat().data;
    ASSERT_TRUE(yktDocumentEnhance(h.p));
    EXPECT_EQ(h.mat().data, data);
    cv::Mat expect = page.clone();
    CnewColorEnhance::photoshopEnhancement(expect, 0.1f, 0.05f);
    EXPECT_TRUE(same(h.mat(), expect));

    const cv::Mat g(50, 50, CV_8UC1, cv::Scalar(140));
    Handle gh(g);
    // Keeps whatever the refusal prints out of the test log. The text itself is not checked here.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(yktDocumentEnhance(gh.p));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same(gh.mat(), g));
}

TEST(BillEntry, ColourSharesPixelsGreyIsNew) {
    const cv::Mat page = sealPage({40, 40, 210});
    // Raw pointers are used here because the input has to be released in the middle of the test,
    // while the output is still in use.
    KImage* in = CAdapter::Mat2kimg(page.clone());
    KImage* out = yktBillDocumentEnhance(in);
    ASSERT_NE(out, nullptr);
    // The input shows the enhanced pixels as well, so a caller who needs the original colour page
    // has to copy it before the call.
    EXPECT_TRUE(same(CAdapter::kimg2Mat(in), CAdapter::kimg2Mat(out)));
    EXPECT_FALSE(same(CAdapter::kimg2Mat(out), page));
    // A private copy taken before the input is released, so the later comparison does not depend
    // on the shared pixels.
    const cv::Mat result = CAdapter::kimg2Mat(out).clone();
    yktReleaseImage(&in);
    EXPECT_TRUE(same(CAdapter::kimg2Mat(out), result));  // still valid
    yktReleaseImage(&out);

    cv::Mat g;
    cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
    Handle gh(g);
    Handle r(yktBillDocumentEnhance(gh.p));
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.mat().channels(), 1);
    // Unlike the colour case, a grey source keeps its values and the result arrives as a separate
    // image with its own handle.
    EXPECT_TRUE(same(gh.mat(), g));
}

TEST(ColorEnhanceEntry, ShadowEnhanceInPlace) {
    cv::Mat page(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));
    Handle h(page);
    EXPECT_TRUE(yktColorEnhance(h.p, -1));
    // On a flat page a local average equals the pixel itself, so each level of 200 goes to the
    // same 241 throughout.
    EXPECT_EQ(h.mat().at<cv::Vec3b>(150, 200), cv::Vec3b::all(241));
    const cv::Mat g(50, 50, CV_8UC1, cv::Scalar(140));
    Handle gh(g);
    EXPECT_FALSE(yktColorEnhance(gh.p, -1));
    EXPECT_TRUE(same(gh.mat(), g));
}

TEST(NoiseEntries, LevelsAndClosing) {
    cv::Mat page(60, 60, CV_8UC3, cv::Scalar::all(240));
    // A single black pixel on a light page: a call that filters removes it, and one that does
    // nothing leaves it in place.
    page.at<cv::Vec3b>(30, 30) = cv::Vec3b::all(0);
    Handle h(page);
    EXPECT_TRUE(yktNoise(h.p, 0));
    EXPECT_EQ(h.mat().at<cv::Vec3b>(30, 30), cv::Vec3b::all(240));
    Handle k(page);
    // A level such as 7 still counts as success, but the picture comes back unchanged.
    EXPECT_TRUE(yktNoise(k.p, 7));
    EXPECT_TRUE(same(k.mat(), page));
    Handle r(page);
    EXPECT_TRUE(yktRemoveNoise(r.p, 1, 3));
    EXPECT_EQ(r.mat().at<cv::Vec3b>(30, 30), cv::Vec3b::all(240));
    Handle z(page);
    // A last argument of 0 also reports success without touching a pixel, whereas 3 removes the
    // speck.
    EXPECT_TRUE(yktRemoveNoise(z.p, 1, 0));
    EXPECT_TRUE(same(z.mat(), page));
}

}  // namespace
