// Text enhancement and the block background flattening under it.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "DocumentCleaning/DocCleaning.h"
#include "ExtendedServices/imgColorEnhanceW.h"
#include "doc_clean_scenes.h"

namespace {

// The message is compared byte for byte, with no line break at its end.
const char kBadPicture[] = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";

// Takes rows before columns, the opposite of cv::Size and cv::Rect.
cv::Mat uniform(int rows, int cols, cv::Scalar v) { return cv::Mat(rows, cols, CV_8UC3, v); }

bool allEqual(const cv::Mat& m, cv::Scalar v) {
    cv::Mat diff;
    cv::absdiff(m, v, diff);
    // countNonZero accepts a single channel only, so the difference is viewed as one wide channel;
    // a deviation in any channel then counts.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

}  // namespace

// --- block flattening ---

TEST(DocCleanFlatten, BlockWithEnoughPaperIsMeasuredOtherwiseBorrowsTarget) {
    struct Case {
        int block, paperPixels;
        bool measured;
    };
    // The cases fit a minimum of one paper pixel in 2500: a block of 50 has 2500 pixels and needs
    // 1, while 160 * 160 / 2500 = 10.24 makes 10 too few and 11 enough.
    const Case cases[] = {{50, 1, true}, {50, 0, false}, {160, 10, false}, {160, 11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << ", paper " << c.paperPixels);
        // One block: paper pixels at 100, text at 40.
        cv::Mat pic = uniform(c.block, c.block, cv::Scalar::all(40));
        cv::Mat mask = cv::Mat::zeros(pic.size(), CV_8UC1);
        for (int i = 0; i < c.paperPixels; ++i) {
            pic.at<cv::Vec3b>(0, i) = cv::Vec3b(100, 100, 100);
            mask.at<std::uint8_t>(0, i) = 255;
        }
        const float targets[3] = {200.f, 200.f, 200.f};
        ASSERT_TRUE(zvext::flattenBlocks(pic, mask, c.block, targets));
        // Measured: paper lifted to the target, text with it; borrowed: the
        // grid is the target itself and nothing moves.
        const int text = c.measured ? 140 : 40;
        EXPECT_EQ(pic.at<cv::Vec3b>(c.block - 1, c.block - 1), cv::Vec3b(text, text, text));
        // Without paper pixels the corner at (0, 0) is text too, and the paper values below would
        // not apply.
        if (c.paperPixels > 0) {
            const int paper = c.measured ? 200 : 100;
            EXPECT_EQ(pic.at<cv::Vec3b>(0, 0), cv::Vec3b(paper, paper, paper));
        }
    }
}

TEST(DocCleanFlatten, AllPaperLandsOnEachChannelsTargetIncludingRowsOutsideTheGrid) {
    cv::Mat pic = uniform(1010, 120, cv::Scalar(120, 130, 140));  // rows 1000..1009 outside the grid
    const cv::Mat mask(pic.size(), CV_8UC1, cv::Scalar(255));
    // Different targets show that the channels are corrected separately, by 60, 70 and 115.
    const float targets[3] = {180.f, 200.f, 255.f};
    const uchar* before = pic.data;
    ASSERT_TRUE(zvext::flattenBlocks(pic, mask, 50, targets));
    EXPECT_EQ(pic.data, before);
    EXPECT_TRUE(allEqual(pic, cv::Scalar(180, 200, 255)));
}

TEST(DocCleanFlatten, NoPaperLeavesTheChannelUnchanged) {
    cv::Mat pic(200, 300, CV_8UC3);
    cv::randu(pic, 0, 256);
    const cv::Mat before = pic.clone();
    const cv::Mat mask = cv::Mat::zeros(pic.size(), CV_8UC1);
    // The targets differ widely, yet none may leak into the picture: with no paper measured, each
    // correction is zero and random values must come back exactly.
    const float targets[3] = {255.f, 90.f, 10.f};
    ASSERT_TRUE(zvext::flattenBlocks(pic, mask, 50, targets));
    EXPECT_EQ(cv::norm(pic, before, cv::NORM_INF), 0);
}

TEST(DocCleanFlatten, UnevenPaperIsEvenedAndTextKeepsItsContrast) {
    // Paper from 200 at the left to 120 at the right, a dark bar 60 below it.
    cv::Mat pic(400, 400, CV_8UC3), mask(400, 400, CV_8UC1, cv::Scalar(255));
    // The integer ramp falls by one level every five columns, for example to 160 at x = 200.
    for (int x = 0; x < 400; ++x) pic.col(x).setTo(cv::Scalar::all(200 - 80 * x / 400));
    const cv::Rect bar(300, 180, 40, 6);
    pic(bar) -= cv::Scalar::all(60);
    // The bar is taken out of the mask so that its dark pixels do not lower the paper level
    // measured around it.
    mask(bar).setTo(0);
    const float targets[3] = {250.f, 250.f, 250.f};
    ASSERT_TRUE(zvext::flattenBlocks(pic, mask, 40, targets));
    cv::Mat paperDiff;
    cv::absdiff(pic, cv::Scalar::all(250), paperDiff);
    // Clears the bar from the difference, since the text is meant to stay away from 250.
    paperDiff.setTo(0, mask == 0);
    // The border of 20 pixels left out is half a block, the zone beyond the centres of the
    // outermost blocks.
    EXPECT_LE(cv::norm(paperDiff(cv::Rect(20, 20, 360, 360)), cv::NORM_INF), 3);
    // Text keeps its distance of 60 from the paper: 250 - 60 = 190.
    EXPECT_NEAR(cv::mean(pic(bar))[0], 190, 4);
}

TEST(DocCleanFlatten, NoWholeBlockDoesNothing) {
    cv::Mat pic = uniform(30, 40, cv::Scalar::all(90));
    const cv::Mat mask(pic.size(), CV_8UC1, cv::Scalar(255));
    const float targets[3] = {255.f, 255.f, 255.f};
    // A block of 31 does not fit into 30 rows, and a block size of 0 must be refused before
    // anything is divided by it.
    EXPECT_FALSE(zvext::flattenBlocks(pic, mask, 31, targets));
    EXPECT_FALSE(zvext::flattenBlocks(pic, mask, 0, targets));
    EXPECT_TRUE(allEqual(pic, cv::Scalar::all(90)));
}

// --- text enhancement ---

TEST(DocCleanText, SizesFollowThePicture) {
    // The arguments are rows, then columns, while the rectangle below starts with x: it begins at
    // column 37 and row 50.
    const zvext::TextEnhanceGeometry g = zvext::textEnhanceGeometry(1000, 750);
    EXPECT_EQ(g.kernel, 75);
    EXPECT_EQ(g.stats, cv::Rect(37, 50, 75, 100));
    EXPECT_EQ(g.block, 50);   // a 20 x 15 grid
    EXPECT_EQ(g.block4, 75);  // a 13 x 10 grid
    // The sizes fit a tenth of the shorter side made odd: 100 becomes 101, and for 9 rows 0
    // becomes 1.
    EXPECT_EQ(zvext::textEnhanceGeometry(1000, 1000).kernel, 101);
    EXPECT_EQ(zvext::textEnhanceGeometry(9, 400).kernel, 1);
}

TEST(DocCleanText, DarkeningPushesTextAwayFromThePaper) {
    struct Case {
        double paper;
        int in, out;
    };
    // Text loses d * d / paper, where d is its distance below the paper: 100 loses 10000 / 200 =
    // 50, and 190 loses 0.5 and is cut down to 189. Results below zero become 0, text lighter than
    // the paper stays, and paper 0 changes nothing, which avoids the division.
    const Case cases[] = {{200, 100, 50}, {200, 190, 189}, {200, 0, 0}, {200, 210, 210}, {0, 77, 77}};
    for (const Case& c : cases)
        EXPECT_EQ(zvext::textDarkening(c.paper, c.in), c.out) << "paper " << c.paper << ", text " << c.in;
}

TEST(DocCleanText, UniformGreyPerMode) {
    struct Case {
        int grey, mode, out;
    };
    // Modes 1 and 4 lift the paper to white, mode 2 leaves its level alone and mode 3 adds 5,
    // capped at 255 as the case 252 shows.
    const Case cases[] = {{100, 1, 255}, {100, 2, 100}, {100, 3, 105}, {100, 4, 255},
                          {252, 3, 255}, {1, 2, 1},     {30, 1, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grey " << c.grey << ", mode " << c.mode);
        cv::Mat pic = uniform(100, 80, cv::Scalar::all(c.grey));
        const cv::Mat out = CimgColorEnhanceW::gimpTextEnhanceW(pic, c.mode);
        EXPECT_EQ(out.data, pic.data);
        EXPECT_TRUE(allEqual(pic, cv::Scalar::all(c.out)));
    }
}

TEST(DocCleanText, IsolatedTextPixelsOnEvenPaper) {
    // Paper already even at 200: mode 2 keeps it and darkens text by d^2/200;
    // mode 1 first lifts everything by 55, then darkens against 255.
    struct Case {
        int mode, paper, at100, at0;
    };
    // In mode 1 the pixel at 100 first becomes 155, then loses 100 * 100 / 255 = 39.2, which
    // leaves 115. The black one becomes 55, and 200 * 200 / 255 = 156.9 takes it below zero, so it
    // ends at 0.
    const Case cases[] = {{2, 200, 50, 0}, {1, 255, 115, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        cv::Mat pic = uniform(200, 200, cv::Scalar::all(200));
        pic.at<cv::Vec3b>(50, 50) = cv::Vec3b(100, 100, 100);
        pic.at<cv::Vec3b>(120, 140) = cv::Vec3b(0, 0, 0);
        CimgColorEnhanceW::gimpTextEnhanceW(pic, c.mode);
        EXPECT_EQ(pic.at<cv::Vec3b>(50, 50), cv::Vec3b(c.at100, c.at100, c.at100));
        EXPECT_EQ(pic.at<cv::Vec3b>(120, 140), cv::Vec3b(c.at0, c.at0, c.at0));
        EXPECT_EQ(pic.at<cv::Vec3b>(10, 10), cv::Vec3b(c.paper, c.paper, c.paper));
    }
}

TEST(DocCleanText, ShadowedPageGetsWhitePaperAndDarkText) {
    zvtest::DocPageParams p;
    p.shadow = 0.35;
    p.paper = cv::Scalar(200, 225, 238);  // warm cast
    // Modes 2 and 3 are left out, as they do not aim for white paper.
    for (int mode : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        zvtest::DocPage page = zvtest::drawDocPage(p);
        CimgColorEnhanceW::gimpTextEnhanceW(page.image, mode);
        const cv::Scalar paper = cv::mean(page.image, page.paperMask);
        for (int c = 0; c < 3; ++c) EXPECT_GT(paper[c], 245) << "channel " << c;
        EXPECT_LT(cv::mean(page.image, page.inkMask)[0], 90);
    }
}

TEST(DocCleanText, OtherModesOnlySmooth) {
    zvtest::DocPage page = zvtest::drawDocPage({});
    cv::Mat expected;
    // The expected picture goes to a separate matrix because bilateralFilter does not work in
    // place. The filter under test must still return its result in the caller's buffer.
    cv::bilateralFilter(page.image, expected, 4, 10.0, 100.0);
    for (int mode : {0, 5, -1}) {
        cv::Mat pic = page.image.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpTextEnhanceW(pic, mode);
        EXPECT_EQ(out.data, pic.data);
        EXPECT_EQ(cv::norm(pic, expected, cv::NORM_INF), 0) << "mode " << mode;
    }
}

TEST(DocCleanText, EmptyPictureReportsInEveryMode) {
    // Mode 0 is included to show that the message does not depend on the mode being one of the
    // enhancing ones.
    for (int mode : {1, 4, 0}) {
        cv::Mat empty;
        testing::internal::CaptureStderr();
        const cv::Mat out = CimgColorEnhanceW::gimpTextEnhanceW(empty, mode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kBadPicture);
        EXPECT_TRUE(out.empty());
    }
}

TEST(DocCleanText, PicturesWithoutPaperOrWholeBlockStillRun) {
    // All black: no paper anywhere, so nothing to divide by; text keeps 0.
    cv::Mat black = uniform(100, 100, cv::Scalar::all(0));
    CimgColorEnhanceW::gimpTextEnhanceW(black, 1);
    EXPECT_TRUE(allEqual(black, cv::Scalar::all(0)));
    // Under 20 rows there is no flattening block: paper stays where it is.
    cv::Mat strip = uniform(15, 300, cv::Scalar::all(120));
    CimgColorEnhanceW::gimpTextEnhanceW(strip, 1);
    // The same modes turn a uniform grey of 100 into 255 on the 100 x 80 picture above; here 120
    // has to stay because the lifting step cannot run.
    EXPECT_TRUE(allEqual(strip, cv::Scalar::all(120)));
    cv::Mat tiny = uniform(8, 8, cv::Scalar::all(120));
    CimgColorEnhanceW::gimpTextEnhanceW(tiny, 4);
    EXPECT_TRUE(allEqual(tiny, cv::Scalar::all(120)));
}
