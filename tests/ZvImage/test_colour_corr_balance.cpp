// White balance of photographs and documents: the choice of correction,
// the reference-white balance and drawn pages with a colour cast.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "colour_corr_scenes.h"

namespace {

using Balance = cv::Mat (*)(cv::Mat&);

struct NamedBalance {
    const char* name;
    Balance balance;
};
const NamedBalance kBothBalances[] = {{"white balance", CimgColorEnhanceW::gimpWhiteBalanceW},
                                      {"document white balance", CimgColorEnhanceW::gimpDocWhiteBalanceW}};

// Bright, nearly neutral pixels as the white balance counts them.
cv::Mat paperMask(const cv::Mat& bgr) {
    cv::Mat hsv, planes[3];
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::split(hsv, planes);
    cv::Mat m = (planes[1] < 60) & (planes[2] > 160);
    return m / 255;
}

// Share of white pixels (S < 60, V > 200).
double whiteShare(const cv::Mat& bgr) {
    cv::Mat hsv, planes[3];
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::split(hsv, planes);
    return cv::countNonZero((planes[1] < 60) & (planes[2] > 200)) / static_cast<double>(bgr.total());
}

cv::Mat lab(const cv::Mat& bgr) {
    cv::Mat l;
    cv::cvtColor(bgr, l, cv::COLOR_BGR2Lab);
    return l;
}

// A yellowish reference picture with two probe pixels. Two of every five
// pixels along the diagonals are (100, 250, 250), the brightest luma and 40 %
// of the picture, so they alone form the reference white: grey target 200,
// gains B 2 and G, R 0.8. 2048 of them, so their means are exact.
cv::Mat referenceScene() {
    cv::Mat pic(64, 80, CV_8UC3);
    const cv::Vec3b kinds[5] = {{100, 250, 250}, {100, 250, 250}, {90, 225, 225}, {90, 225, 225}, {60, 140, 200}};
    for (int y = 0; y < pic.rows; ++y)
        for (int x = 0; x < pic.cols; ++x) pic.at<cv::Vec3b>(y, x) = kinds[(x + y) % 5];
    pic.at<cv::Vec3b>(30, 42) = cv::Vec3b(0, 0, 0);
    pic.at<cv::Vec3b>(31, 43) = cv::Vec3b(128, 2, 1);
    return pic;
}

}  // namespace

TEST(WhiteBalance, UniformWhiteStaysWhite) {
    for (cv::Size s : {cv::Size(5, 5), cv::Size(64, 48), cv::Size(300, 200)}) {
        cv::Mat pic(s, CV_8UC3, cv::Scalar::all(255));
        const cv::Mat out = CimgColorEnhanceW::gimpWhiteBalanceW(pic);
        EXPECT_EQ(out.data, pic.data);
        EXPECT_EQ(cv::countNonZero(pic.reshape(1) != 255), 0) << s;
    }
}

TEST(WhiteBalance, WhiteShareOfExactlyEightyPercentTakesGlobalGains) {
    // 20 of 25 pixels white with a cast (S < 60, V > 200): not above 0.8,
    // so global gains map the paper means (200, 220, 240) to V = 240.
    cv::Mat pic(5, 5, CV_8UC3, cv::Scalar(200, 220, 240));
    for (int x = 0; x < 5; ++x) pic.at<cv::Vec3b>(2, x) = cv::Vec3b(50, 50, 50);
    CimgColorEnhanceW::gimpWhiteBalanceW(pic);
    // G: 220 * (240 / 220) truncates to 239.
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0), cv::Vec3b(240, 239, 240));
    EXPECT_EQ(pic.at<cv::Vec3b>(2, 2), cv::Vec3b(60, 54, 50));  // 50 * 1.2, 50 * 1.09, 50
}

TEST(WhiteBalance, PicturesTooSmallForTheirBlocksComeBackUnchanged) {
    // Plain paper with a strong cast under 150 pixels: a document to be
    // balanced towards white, but no whole 150 x 150 block.
    cv::Mat paper(100, 120, CV_8UC3);
    cv::randu(paper, cv::Scalar(178, 233, 243), cv::Scalar(183, 238, 248));
    ASSERT_GT(colorCheckW(lab(paper), paperMask(paper)), 2.0);
    // Reference-white path (no white, a cast) with under 3 rows or 4 columns.
    const cv::Mat cases[] = {paper, cv::Mat(2, 9, CV_8UC3, cv::Scalar(20, 30, 140)),
                             cv::Mat(9, 3, CV_8UC3, cv::Scalar(20, 30, 140)),
                             cv::Mat(1, 1, CV_8UC3, cv::Scalar(20, 30, 140))};
    for (const cv::Mat& c : cases) {
        cv::Mat pic = c.clone();
        EXPECT_NO_THROW(CimgColorEnhanceW::gimpWhiteBalanceW(pic)) << c.size();
        EXPECT_EQ(cv::norm(pic, c, cv::NORM_INF), 0.0) << c.size();
    }
}

TEST(WhiteBalance, NoWhiteAndNoCastIsLeftAlone) {
    // No pixel with S < 60 and V > 200, cast factor 0 / 0: unchanged.
    cv::Mat pic(40, 40, CV_8UC3, cv::Scalar::all(90));
    const cv::Mat before = pic.clone();
    CimgColorEnhanceW::gimpWhiteBalanceW(pic);
    EXPECT_EQ(cv::norm(pic, before, cv::NORM_INF), 0.0);
}

TEST(ReferenceWhite, GainsMakeTheBrightestTenthGrey) {
    for (const NamedBalance& c : kBothBalances) {
        cv::Mat pic = referenceScene();
        ASSERT_GT(colorCheckW1(lab(pic)), 1.7f);
        const cv::Mat out = c.balance(pic);
        EXPECT_EQ(out.data, pic.data) << c.name;
        EXPECT_EQ(pic.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200)) << c.name;
        EXPECT_EQ(pic.at<cv::Vec3b>(0, 2), cv::Vec3b(180, 180, 180)) << c.name;
        EXPECT_EQ(pic.at<cv::Vec3b>(0, 4), cv::Vec3b(120, 112, 160)) << c.name;
        // Level 0: trunc of the gain (B 2, G and R 0); B 128 and above
        // saturate; G 2 gives 1, R 1 the fallback 0.
        EXPECT_EQ(pic.at<cv::Vec3b>(30, 42), cv::Vec3b(2, 0, 0)) << c.name;
        EXPECT_EQ(pic.at<cv::Vec3b>(31, 43), cv::Vec3b(255, 1, 0)) << c.name;
    }
}

TEST(ReferenceWhite, GainAbove255IsLimitedNotWrapped) {
    // The reference white holds B 0 and 1 in equal numbers: mean B 0.5, grey
    // target 170, gain 340. Level 0 falls back to trunc(340), limited to 255
    // (its low 8 bits would be 84).
    cv::Mat pic(64, 80, CV_8UC3);
    const cv::Vec3b kinds[5] = {{0, 255, 255}, {1, 255, 255}, {0, 225, 225}, {0, 200, 225}, {20, 140, 200}};
    for (int y = 0; y < pic.rows; ++y)
        for (int x = 0; x < pic.cols; ++x) pic.at<cv::Vec3b>(y, x) = kinds[(x + y) % 5];
    ASSERT_GT(colorCheckW1(lab(pic)), 1.7f);
    CimgColorEnhanceW::gimpDocWhiteBalanceW(pic);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0)[0], 255);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 1)[0], 255);
    EXPECT_NEAR(pic.at<cv::Vec3b>(0, 0)[1], 170, 1);
}

TEST(ReferenceWhite, FlatOrNeutralPicturesComeBackUnchanged) {
    cv::Mat noisyGrey(40, 40, CV_8UC3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) noisyGrey.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(80 + (x * 7 + y) % 60));
    const cv::Mat cases[] = {
        cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(128)),   // K = 0 / 0
        noisyGrey,                                        // neutral: no cast
        cv::Mat(40, 40, CV_8UC3, cv::Scalar(40, 90, 160)),  // K infinite, every block flat
        cv::Mat(2, 2, CV_8UC3, cv::Scalar(40, 90, 160)),    // no block grid
        cv::Mat(10, 3, CV_8UC3, cv::Scalar(40, 90, 160)),
    };
    for (const cv::Mat& c : cases) {
        cv::Mat pic = c.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpDocWhiteBalanceW(pic);
        EXPECT_EQ(out.data, pic.data);
        EXPECT_EQ(cv::norm(pic, c, cv::NORM_INF), 0.0) << c.size();
    }
}

TEST(ReferenceWhite, LastBandWithoutStatisticsRows) {
    // rows = 10 (bands of 3): the last band's statistics rectangle is empty
    // and its pixels are never candidates; 9 rows: two statistics rows for
    // three classified ones. Both balance the rest.
    for (int rows : {9, 10, 13}) {
        for (Balance balance : {CimgColorEnhanceW::gimpDocWhiteBalanceW, CimgColorEnhanceW::gimpWhiteBalanceW}) {
            cv::Mat pic = referenceScene()(cv::Rect(0, 0, 80, rows)).clone();
            ASSERT_NO_THROW(balance(pic)) << rows;
            const cv::Vec3b white = pic.at<cv::Vec3b>(0, 0);  // grey 200, or 199 by rounding of the means
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(white[c], 200, 1) << rows;
        }
    }
}

TEST(CastPage, PaperComesBackNeutralWithTextKept) {
    for (const NamedBalance& c : kBothBalances) {
        // A white page under warm light: paper (205, 232, 242), mild yellow.
        zvtest::CastPage page = zvtest::drawCastPage(cv::Size(400, 300), cv::Scalar(205, 232, 242));
        const cv::Vec2d before = zvtest::meanLabChroma(page.image, page.paper);
        ASSERT_GT(before[1], 140.0) << "the page must start yellow";
        // A document for the white balance: mostly white, cast above 2
        // (balanced towards white).
        ASSERT_GT(whiteShare(page.image), 0.8);
        ASSERT_GT(colorCheckW(lab(page.image), paperMask(page.image)), 2.0);
        const cv::Mat out = c.balance(page.image);
        EXPECT_EQ(out.data, page.image.data) << c.name;
        const cv::Vec2d after = zvtest::meanLabChroma(page.image, page.paper);
        EXPECT_NEAR(after[0], 128.0, 3.0) << c.name;
        EXPECT_NEAR(after[1], 128.0, 3.0) << c.name;
        cv::Mat grey;
        cv::cvtColor(page.image, grey, cv::COLOR_BGR2GRAY);
        EXPECT_GT(cv::mean(grey, page.paper)[0], 200.0) << c.name;  // paper stays light
        EXPECT_LT(cv::mean(grey, page.ink)[0], 110.0) << c.name;    // text stays dark
    }
}

TEST(CastPage, RegionOfALargerPictureBalancesLikeACopy) {
    const cv::Mat page = zvtest::drawCastPage(cv::Size(400, 300), cv::Scalar(205, 232, 242)).image;
    for (const NamedBalance& c : kBothBalances) {
        cv::Mat canvas(340, 460, CV_8UC3, cv::Scalar(10, 200, 30));
        page.copyTo(canvas(cv::Rect(30, 20, 400, 300)));
        cv::Mat region = canvas(cv::Rect(30, 20, 400, 300));
        cv::Mat copy = page.clone();
        c.balance(region);
        c.balance(copy);
        EXPECT_EQ(cv::norm(region, copy, cv::NORM_INF), 0.0) << c.name;
        EXPECT_EQ(canvas.at<cv::Vec3b>(5, 5), cv::Vec3b(10, 200, 30)) << c.name;  // outside untouched
        EXPECT_EQ(canvas.at<cv::Vec3b>(330, 450), cv::Vec3b(10, 200, 30)) << c.name;
    }
}
