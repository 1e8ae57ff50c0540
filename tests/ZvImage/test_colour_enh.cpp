// Colour enhancement: the chroma-layer members, the three-stage enhancement
// and the colour-document clean-up on small matrices with known numbers.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "exported_symbols.h"

namespace {

const std::string kBadPicture = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";

using Member = cv::Mat (*)(cv::Mat&);

cv::Mat row(std::initializer_list<cv::Vec3b> pixels) {
    cv::Mat m(1, static_cast<int>(pixels.size()), CV_8UC3);
    int x = 0;
    for (const cv::Vec3b& p : pixels) m.at<cv::Vec3b>(0, x++) = p;
    return m;
}

}  // namespace

TEST(ColourEnhance, W1AddsTwentyInPlaceAndW4IsAHeader) {
    cv::Mat src = row({{250, 100, 0}, {0, 0, 0}});
    const cv::Mat out = colorEnhanceW1(src);
    EXPECT_EQ(out.data, src.data);
    EXPECT_EQ(src.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 120, 20));
    EXPECT_EQ(src.at<cv::Vec3b>(0, 1), cv::Vec3b(20, 20, 20));
    const cv::Mat same = colorEnhanceW4(src);
    EXPECT_EQ(same.data, src.data);
    EXPECT_EQ(src.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 120, 20));
}

TEST(ColourEnhance, GainMembersRaiseTheChromaBySaturationAndDarkness) {
    // Pixels (m, V, V): a pure blue chroma of V - m; the output's blue is
    // V - trunc((V - m) * gain), or 0 past black. S and V are exact here.
    struct Case {
        cv::Vec3b in;
        int blueW2, blueW3;
        const char* what;
    };
    const Case cases[] = {
        {{153, 255, 255}, 153, 136, "bright, S 102: gS 1.173 only (W3)"},
        {{60, 100, 100}, 54, 40, "dark, S 102: gS 1.173 (W2), gD 1.5 (W3)"},
        {{80, 100, 100}, 80, 70, "dark, S 51: gD 1.5 only (W3)"},
        {{22, 102, 102}, 0, 0, "S 200, V 102: gS 1.703, gD 1.49, both past black"},
        {{0, 255, 255}, 0, 0, "S 255: chroma 510 held at 255, no wrap"},
        {{120, 120, 120}, 120, 120, "grey: no chroma"},
        {{255, 255, 255}, 255, 255, "white"},
        {{0, 0, 0}, 0, 0, "black"},
    };
    for (const Case& c : cases) {
        cv::Mat a = row({c.in}), b = row({c.in});
        EXPECT_EQ(colorEnhanceW2(a).data, a.data);
        colorEnhanceW3(b);
        EXPECT_EQ(a.at<cv::Vec3b>(0, 0), cv::Vec3b(c.blueW2, c.in[1], c.in[2])) << c.what;
        EXPECT_EQ(b.at<cv::Vec3b>(0, 0), cv::Vec3b(c.blueW3, c.in[1], c.in[2])) << c.what;
    }
}

TEST(ColourEnhance, GainMembersRejectWhatOpenCvRejects) {
    cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(100));
    EXPECT_THROW(colorEnhanceW2(grey), cv::Exception);
    EXPECT_THROW(colorEnhanceW3(cv::Mat()), cv::Exception);
    EXPECT_EQ(grey.at<uchar>(0, 0), 100);
}

TEST(ColourEnhance, PageStretchStartsAtTheLeastChromaAndEndsAtSixtyPercent) {
    // A grey pixel: lo = 0, so chroma c becomes trunc(c / 0.6).
    struct Case {
        cv::Vec3b in, out;
        const char* what;
    };
    const Case cases[] = {
        {{128, 128, 128}, {128, 128, 128}, "grey"},
        {{102, 255, 255}, {0, 255, 255}, "chroma 153: 255"},
        {{103, 255, 255}, {2, 255, 255}, "chroma 152: 253"},
        {{110, 150, 150}, {84, 150, 150}, "chroma 40: 66"},
        {{225, 255, 255}, {225, 255, 255}, "paper (S 30, V 255): kept"},
    };
    cv::Mat page(1, 5, CV_8UC3);
    for (int x = 0; x < 5; ++x) page.at<cv::Vec3b>(0, x) = cases[x].in;
    const cv::Mat out = CimgColorEnhanceW::gimpColorEnhanceW(page);
    EXPECT_EQ(out.data, page.data);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(page.at<cv::Vec3b>(0, x), cases[x].out) << cases[x].what;
}

TEST(ColourEnhance, PageStretchLeavesStronglyColouredPagesAlone) {
    // Least chroma 77 (over 30 % of the range): untouched; 76: stretched.
    for (int least : {77, 76}) {
        cv::Mat page(4, 4, CV_8UC3, cv::Scalar(200 - least, 200, 200));
        page.at<cv::Vec3b>(1, 1) = cv::Vec3b(20, 200, 200);
        const cv::Mat before = page.clone();
        CimgColorEnhanceW::gimpColorEnhanceW(page);
        EXPECT_EQ(cv::norm(page, before, cv::NORM_INF) == 0, least == 77) << least;
    }
}

TEST(ColourEnhance, MembersReportBadPicturesOnceAndLeaveThemAlone) {
    struct Case {
        Member member;
        const char* name;
    };
    const Case members[] = {
        {CimgColorEnhanceW::gimpColorEnhanceW, "gimpColorEnhanceW"},
        {CimgColorEnhanceW::gimpColorEnhanceAllW, "gimpColorEnhanceAllW"},
        {CimgColorEnhanceW::gimpColorDocEnhanceW, "gimpColorDocEnhanceW"},
        {CimgColorEnhanceW::gimpColorDocEnhanceW1, "gimpColorDocEnhanceW1"},
    };
    const cv::Mat bad[] = {cv::Mat(), cv::Mat(20, 20, CV_8UC1, cv::Scalar(9)),
                           cv::Mat(20, 20, CV_8UC4, cv::Scalar(9, 9, 9, 9)),
                           cv::Mat(20, 20, CV_16UC3, cv::Scalar(900, 9, 9))};
    for (const Case& m : members)
        for (const cv::Mat& b : bad) {
            cv::Mat src = b.clone();
            testing::internal::CaptureStderr();
            const cv::Mat out = m.member(src);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), kBadPicture) << m.name;
            EXPECT_EQ(out.data, src.data) << m.name;
            if (!b.empty()) {
                EXPECT_EQ(cv::norm(src, b, cv::NORM_INF), 0) << m.name;
            }
        }
}

TEST(ColourEnhance, TinyPicturesComeBackUnchangedWithoutMessage) {
    struct Case {
        Member member;
        cv::Size size;
    };
    const Case cases[] = {
        {CimgColorEnhanceW::gimpColorEnhanceAllW, {10, 3}},  // under 4 rows
        {CimgColorEnhanceW::gimpColorEnhanceAllW, {4, 10}},  // under 5 columns
        {CimgColorEnhanceW::gimpColorDocEnhanceW, {50, 3}},  // side under 4
        {CimgColorEnhanceW::gimpColorDocEnhanceW1, {3, 50}},
    };
    for (const Case& c : cases) {
        cv::Mat src(c.size, CV_8UC3);
        cv::randu(src, 0, 256);
        const cv::Mat before = src.clone();
        testing::internal::CaptureStderr();
        const cv::Mat out = c.member(src);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out.data, src.data);
        EXPECT_EQ(cv::norm(src, before, cv::NORM_INF), 0) << c.size;
    }
}

namespace {

// 300 x 400 in 100 x 100 blocks of dark tints; the first block a checkerboard
// of reference white (200, 210, 190) and dark grey, one pixel of Y 250.
cv::Mat referenceWhitePage() {
    cv::Mat p(300, 400, CV_8UC3);
    const cv::Scalar tints[] = {{40, 60, 50}, {60, 40, 50}, {50, 50, 70}, {70, 50, 50}, {50, 70, 40}, {45, 45, 65}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) p(cv::Rect(j * 100, i * 100, 100, 100)).setTo(tints[(i * 4 + j) % 6]);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            p.at<cv::Vec3b>(y, x) = (x + y) % 2 ? cv::Vec3b(50, 50, 50) : cv::Vec3b(200, 210, 190);
    p.at<cv::Vec3b>(250, 350) = cv::Vec3b(250, 250, 250);
    return p;
}

}  // namespace

TEST(ColourEnhanceAll, ReferenceWhitesBecomeAsBrightAsTheBrightestPixel) {
    // Gains 250/200, 250/210, 250/190; the other stages find nothing to do.
    cv::Mat page = referenceWhitePage();
    const cv::Mat out = CimgColorEnhanceW::gimpColorEnhanceAllW(page);
    EXPECT_EQ(out.data, page.data);
    struct Case {
        cv::Point at;
        cv::Vec3b out;
    };
    const Case cases[] = {
        {{0, 0}, {250, 250, 250}},    // the reference white
        {{1, 0}, {62, 59, 65}},       // 50 * gains
        {{250, 150}, {50, 71, 65}},   // (40, 60, 50)
        {{350, 150}, {75, 47, 65}},   // (60, 40, 50)
        {{350, 250}, {255, 255, 255}},  // past 255: held
    };
    for (const Case& c : cases) EXPECT_EQ(page.at<cv::Vec3b>(c.at), c.out) << c.at;
}

TEST(ColourEnhanceAll, TooFewNearWhitesLeaveThePageAsItCame) {
    // Uniform blocks (deviation 0: no candidate) on a page without cast;
    // stage 3 alone would have stretched the saturated block.
    cv::Mat page = referenceWhitePage();
    page(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar(50, 50, 50));
    page(cv::Rect(100, 100, 100, 100)).setTo(cv::Scalar(40, 60, 200));
    cv::Mat before = page.clone();
    CimgColorEnhanceW::gimpColorEnhanceAllW(page);
    EXPECT_EQ(cv::norm(page, before, cv::NORM_INF), 0);

    // A neutral 1000 x 1001 page: the last block row and column have empty
    // statistics rectangles.
    cv::Mat grey(1000, 1001, CV_8UC3, cv::Scalar::all(128));
    CimgColorEnhanceW::gimpColorEnhanceAllW(grey);
    EXPECT_EQ(cv::countNonZero(grey.reshape(1) != 128), 0);
}

TEST(ColourEnhanceAll, CastPagesSkipOnlyTheWhiteBalanceAndMostlyPaperKeepsFaintChroma) {
    // Uniform yellowish paper (S 42, V 240: cast score far above 1.7, no
    // near-white candidate) with a strongly coloured band. At 85 % paper the
    // faint paper chroma is kept; at 70 % it is stretched to grey. Either way
    // the later stages ran although stage 1 would have found no candidate.
    // The band covers whole blocks of the 3 x 4 grid (1 or 4 of 12).
    struct Case {
        cv::Rect band;
        bool paperKeepsTint;
    };
    for (const Case c : {Case{{0, 0, 100, 100}, true}, Case{{0, 0, 400, 100}, false}}) {
        cv::Mat page(300, 400, CV_8UC3, cv::Scalar(200, 235, 240));
        page(c.band).setTo(cv::Scalar(30, 60, 230));
        const cv::Mat before = page.clone();
        CimgColorEnhanceW::gimpColorEnhanceAllW(page);
        const cv::Vec3b paper = page.at<cv::Vec3b>(200, 200), band = page.at<cv::Vec3b>(50, 50);
        if (c.paperKeepsTint) {
            EXPECT_GE(paper[2] - paper[0], 35) << paper;
        } else {
            EXPECT_LE(paper[2] - paper[0], 2) << paper;
        }
        EXPECT_GE(band[2] - band[0], 200) << band;  // the band's chroma stretched to full
        EXPECT_GT(cv::norm(page, before, cv::NORM_INF), 0);
    }
}

TEST(ColourDocEnhance, PaperGoesWhiteByTheRightFlatteningBranch) {
    // Grey paper with a dark picture on the left part of the page. 95 %
    // paper: paper block means carried to 255. 60 % paper: filled copy, to
    // 255 only when enough of the paper is bright (V >= 201), else the
    // filled copy is taken relative to the paper's mean and the paper stays
    // grey up to the final level stretch.
    struct Case {
        int paperV, pictureCols;
        bool white;
        const char* what;
    };
    const Case cases[] = {
        {180, 10, true, "cover >= 221"},
        {210, 80, true, "cover >= 101, bright cover >= 51: fill 255"},
        {180, 80, false, "no bright paper: fill with the paper's mean"},
    };
    for (const Case& c : cases) {
        cv::Mat page(200, 200, CV_8UC3, cv::Scalar::all(c.paperV));
        for (int x = 0; x < 200; ++x) page.col(x) -= cv::Scalar::all(20.0 * x / 200);  // light falls off
        page(cv::Rect(0, 0, c.pictureCols, 200)).setTo(cv::Scalar(60, 40, 30));
        const cv::Mat out = CimgColorEnhanceW::gimpColorDocEnhanceW(page);
        EXPECT_EQ(out.data, page.data);
        const cv::Vec3b left = page.at<cv::Vec3b>(100, 110), right = page.at<cv::Vec3b>(100, 195);
        if (c.white) {
            EXPECT_GE(std::min(left[0], right[0]), 240) << c.what << " " << left << right;
        } else {
            EXPECT_LE(std::max(left[0], right[0]), 225) << c.what << left << right;
            EXPECT_LE(std::abs(left[0] - right[0]), 6) << c.what << left << right;  // flatter than 8.5
        }
        const cv::Vec3b p = page.at<cv::Vec3b>(100, 5);
        EXPECT_LE(p[2], 60) << c.what;  // the picture stays dark
        EXPECT_GE(p[0], p[2]) << c.what;  // and bluish
    }
}

TEST(ColourDocEnhance, GreyStaysGreyAndDarkPagesKeepTheirLevels) {
    // Grey ink on paper: saturation 10 or less goes to 0, so nothing gains a
    // tint. A page without V >= 100 has no paper; its levels are stretched
    // from at most 50 to at least 200.
    cv::Mat page(100, 100, CV_8UC3, cv::Scalar::all(220));
    page(cv::Rect(20, 20, 60, 10)).setTo(cv::Scalar::all(60));
    CimgColorEnhanceW::gimpColorDocEnhanceW(page);
    cv::Mat spread;
    cv::Mat planes[3];
    cv::split(page, planes);
    spread = cv::max(cv::max(planes[0], planes[1]), planes[2]) - cv::min(cv::min(planes[0], planes[1]), planes[2]);
    EXPECT_EQ(cv::countNonZero(spread > 2), 0);
    EXPECT_LE(page.at<cv::Vec3b>(25, 50)[0], 70);
    EXPECT_EQ(page.at<cv::Vec3b>(80, 50), cv::Vec3b(255, 255, 255));

    // No paper at all: not balanced to black, the two halves stay apart.
    cv::Mat dark(100, 100, CV_8UC3, cv::Scalar::all(40));
    dark(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar::all(90));
    CimgColorEnhanceW::gimpColorDocEnhanceW(dark);
    EXPECT_GE(dark.at<cv::Vec3b>(50, 25)[0], dark.at<cv::Vec3b>(50, 75)[0] + 40);
}

TEST(ColourEnhanceSymbols, EveryFunctionIsInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    using zvtest::exported;
    const zvtest::Exported all[] = {
        exported<M(M)>(colorEnhanceW1, "colorEnhanceW1(cv::Mat)"),
        exported<M(M)>(colorEnhanceW2, "colorEnhanceW2(cv::Mat)"),
        exported<M(M)>(colorEnhanceW3, "colorEnhanceW3(cv::Mat)"),
        exported<M(M)>(colorEnhanceW4, "colorEnhanceW4(cv::Mat)"),
        exported<M(M&)>(CimgColorEnhanceW::gimpColorEnhanceW, "CimgColorEnhanceW::gimpColorEnhanceW(cv::Mat&)"),
        exported<M(M&)>(CimgColorEnhanceW::gimpColorEnhanceAllW, "CimgColorEnhanceW::gimpColorEnhanceAllW(cv::Mat&)"),
        exported<M(M&)>(CimgColorEnhanceW::gimpColorDocEnhanceW, "CimgColorEnhanceW::gimpColorDocEnhanceW(cv::Mat&)"),
        exported<M(M&)>(CimgColorEnhanceW::gimpColorDocEnhanceW1,
                        "CimgColorEnhanceW::gimpColorDocEnhanceW1(cv::Mat&)"),
    };
    for (const zvtest::Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "") << e.signature;
}
