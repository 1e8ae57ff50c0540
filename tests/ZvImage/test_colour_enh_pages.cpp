// Colour enhancement on drawn colour pages: text, a red stamp, a blue
// picture, tinted paper under light that falls off to the right.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "colour_enh_scenes.h"

namespace {

zvtest::ColourDocScene colourPage(cv::Scalar paper, double lightRight, double noise = 1.0) {
    zvtest::ColourDoc d;
    d.page.size = {640, 480};
    d.page.seed = 11;
    d.page.noiseSigma = noise;
    d.page.paper = paper;
    d.page.lightRight = lightRight;
    d.page.sealRadius = 60;
    d.page.sealCentre = {470, 330};
    d.picture = {380, 60, 180, 110};
    return zvtest::drawColourDoc(d);
}

// Mean of (channel a - channel b) over a mask.
double channelGap(const cv::Mat& bgr, const cv::Mat& mask, int a, int b) {
    const cv::Scalar m = cv::mean(bgr, mask);
    return m[a] - m[b];
}

cv::Mat halves(const cv::Mat& mask, bool left) {
    cv::Mat m = mask.clone();
    const int w = m.cols / 2;
    m(cv::Rect(left ? w : 0, 0, m.cols - w, m.rows)).setTo(0);
    return m;
}

double meanMin(const cv::Mat& bgr, const cv::Mat& mask) {
    cv::Mat planes[3];
    cv::split(bgr, planes);
    return cv::mean(cv::min(cv::min(planes[0], planes[1]), planes[2]), mask)[0];
}

}  // namespace

TEST(ColourPages, DocumentCleanUpWhitensUnevenPaperAndKeepsColours) {
    const zvtest::ColourDocScene s = colourPage({215, 222, 230}, 0.7);
    cv::Mat page = s.doc.image.clone();
    CimgColorEnhanceW::gimpColorDocEnhanceW(page);
    // Paper white on the lit and the dim side alike, and neutral.
    EXPECT_GE(meanMin(page, halves(s.doc.paperMask, true)), 245);
    EXPECT_GE(meanMin(page, halves(s.doc.paperMask, false)), 245);
    EXPECT_LE(std::abs(channelGap(page, s.doc.paperMask, 2, 0)), 4);
    // Text dark, the picture still blue, the stamp still red.
    EXPECT_LE(cv::mean(page, s.doc.textMask)[1], 90);
    EXPECT_GE(channelGap(page, s.pictureMask, 0, 2), 100);
    EXPECT_GE(channelGap(page, s.doc.sealMask, 2, 0), 100);
}

TEST(ColourPages, ThreeStageEnhancementBalancesSlightCastsAndEvensTheLight) {
    // A slight cast on grainy paper scores below 1.7 and is white-balanced;
    // a strong, smooth tint scores far above and keeps its hue. Both get the
    // block brightness balance and the chroma stretch.
    struct Case {
        cv::Scalar paper;
        double noise;
        bool balanced;
    };
    for (const Case& c : {Case{{222, 226, 232}, 4.0, true}, Case{{185, 215, 232}, 1.0, false}}) {
        const zvtest::ColourDocScene s = colourPage(c.paper, 0.75, c.noise);
        cv::Mat page = s.doc.image.clone();
        CimgColorEnhanceW::gimpColorEnhanceAllW(page);
        const double tintAfter = channelGap(page, s.doc.paperMask, 2, 0);
        if (c.balanced) {
            EXPECT_LE(std::abs(tintAfter), 3) << tintAfter;
            EXPECT_GE(meanMin(page, s.doc.paperMask), 225);
        } else {
            EXPECT_GE(tintAfter, channelGap(s.doc.image, s.doc.paperMask, 2, 0)) << tintAfter;
        }
        // Lighting evened out: the dim side's paper close to the lit side's.
        cv::Mat hsv;
        cv::cvtColor(page, hsv, cv::COLOR_BGR2HSV);
        cv::Mat v;
        cv::extractChannel(hsv, v, 2);
        const double lit = cv::mean(v, halves(s.doc.paperMask, true))[0];
        const double dim = cv::mean(v, halves(s.doc.paperMask, false))[0];
        EXPECT_LE(std::abs(lit - dim), 8) << lit << " " << dim;
        EXPECT_LE(cv::mean(page, s.doc.textMask)[1], 100);
        EXPECT_GE(channelGap(page, s.pictureMask, 0, 2), channelGap(s.doc.image, s.pictureMask, 0, 2) - 5);
        EXPECT_GE(channelGap(page, s.doc.sealMask, 2, 1), channelGap(s.doc.image, s.doc.sealMask, 2, 1) - 5);
    }
}

TEST(ColourPages, ChromaMembersStrengthenTheStampAndLeaveGreyAlone) {
    const zvtest::ColourDocScene s = colourPage({228, 232, 235}, 0.9);
    const double stampBefore = channelGap(s.doc.image, s.doc.sealMask, 2, 1);
    // The stamp's ink is bright (V 210): W2 raises only dark saturated
    // chroma, so it keeps the stamp as it is.
    struct Case {
        cv::Mat (*run)(cv::Mat&);
        const char* name;
        double minGain;
    };
    const Case cases[] = {
        {[](cv::Mat& m) { return CimgColorEnhanceW::gimpColorEnhanceW(m); }, "gimpColorEnhanceW", 10},
        {[](cv::Mat& m) { return colorEnhanceW3(m); }, "colorEnhanceW3", 10},
        {[](cv::Mat& m) { return colorEnhanceW2(m); }, "colorEnhanceW2", -2},
    };
    for (const Case& c : cases) {
        cv::Mat page = s.doc.image.clone();
        const cv::Mat out = c.run(page);
        EXPECT_EQ(out.data, page.data) << c.name;
        EXPECT_GT(channelGap(page, s.doc.sealMask, 2, 1), stampBefore + c.minGain) << c.name;
        // Paper and text: a few levels at most (round trips of the chroma).
        cv::Mat diff;
        cv::absdiff(page, s.doc.image, diff);
        EXPECT_LE(cv::mean(diff, s.doc.paperMask)[1], 3) << c.name;
        EXPECT_LE(cv::mean(page, s.doc.textMask)[1], cv::mean(s.doc.image, s.doc.textMask)[1] + 3) << c.name;
        // The brightest channel of every pixel stays where it was.
        cv::Mat before[3], after[3];
        cv::split(s.doc.image, before);
        cv::split(page, after);
        const cv::Mat topBefore = cv::max(cv::max(before[0], before[1]), before[2]);
        const cv::Mat topAfter = cv::max(cv::max(after[0], after[1]), after[2]);
        EXPECT_LE(cv::norm(topBefore, topAfter, cv::NORM_INF), 1) << c.name;
    }
}

TEST(ColourPages, ViewsAreProcessedLikeWholePictures) {
    const zvtest::ColourDocScene s = colourPage({200, 220, 232}, 0.8);
    using Member = cv::Mat (*)(cv::Mat&);
    const Member members[] = {CimgColorEnhanceW::gimpColorEnhanceW, CimgColorEnhanceW::gimpColorEnhanceAllW,
                              CimgColorEnhanceW::gimpColorDocEnhanceW};
    const cv::Rect r(40, 30, 500, 400);
    for (Member m : members) {
        cv::Mat big = s.doc.image.clone();
        cv::Mat view = big(r);
        ASSERT_FALSE(view.isContinuous());
        cv::Mat whole = s.doc.image(r).clone();
        const cv::Mat out = m(view);
        m(whole);
        EXPECT_EQ(out.data, view.data);
        EXPECT_EQ(cv::norm(view, whole, cv::NORM_INF), 0);
        cv::Mat inside = cv::Mat::zeros(big.size(), CV_8UC1);
        inside(r).setTo(255);
        cv::Mat diff;
        cv::absdiff(big, s.doc.image, diff);
        diff.setTo(cv::Scalar::all(0), inside);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0);  // nothing written beside the view
    }
}
