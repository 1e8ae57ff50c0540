// Colour classes and content codes of drawn pages.
#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "ZvImage/ZvImageApi.h"
#include "classification_scenes.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <ostream>
#include <string>

namespace {

// A4 at about 130 dpi: a stamp 150 pixels across covers about 1 %.
const cv::Size kPage{1060, 1500};

// The stamp stays 150 pixels across whatever the page size, so a smaller page raises its share of
// the area: the tests use the default page, 600 x 900 and 420 x 600. The page is drawn with 0 text
// lines, which leaves the ink as the mark under test.
cv::Mat stamped(const cv::Scalar& ink, cv::Size size = kPage)
{
    cv::Mat page = zvtest::textPage(size, 0);
    zvtest::drawStamp(page, {size.width / 2, size.height / 2}, 150, ink);
    return page;
}

// Channels run blue, green, red, as OpenCV stores them, so 215 in the last place makes the first
// ink red.
const cv::Scalar kRed(40, 40, 215), kBlue(200, 70, 30);

// Same ink as the red stamp but drawn as a bar 700 pixels long and 10 thick. Its expected class is
// 3, not the stamp's 1, so the shape of a mark counts as well as its colour.
cv::Mat redRule()
{
    cv::Mat page = zvtest::textPage(kPage, 0);
    cv::line(page, {180, 750}, {880, 750}, kRed, 10);
    return page;
}

// A light card with a dark frame filling a 1.6 picture, grey.
cv::Mat greyCard()
{
    // One channel on purpose: the classifier has to accept a picture without colour planes and
    // still find the card. The card is 900 x 540 inside a 30-pixel frame.
    cv::Mat m(600, 960, CV_8UC1, cv::Scalar(40));
    cv::rectangle(m, cv::Rect(30, 30, 900, 540), cv::Scalar(220), cv::FILLED);
    for (int y = 120; y < 500; y += 60) cv::rectangle(m, cv::Rect(100, y, 400, 20), cv::Scalar(60), cv::FILLED);
    return m;
}

// A light card with a small green logo filling a 1000 x 600 picture.
cv::Mat colourCard(int lines)
{
    cv::Mat m(600, 1000, CV_8UC3, cv::Scalar(35, 30, 30));
    cv::rectangle(m, cv::Rect(30, 30, 940, 540), cv::Scalar(240, 242, 244), cv::FILLED);
    cv::circle(m, {860, 130}, 45, cv::Scalar(40, 190, 40), cv::FILLED);
    // The text area starts at row 200, below the logo, which ends at row 175 (130 + 45), so the
    // two never overlap. With `lines` at 0 the card carries the logo alone.
    zvtest::drawTextLines(m, cv::Rect(90, 200, 820, 330), lines);
    return m;
}

// `draw` is a function rather than a finished picture, so drawing waits until the test body runs
// and registering the cases stays cheap.
struct ColourCase {
    const char* name;
    std::function<cv::Mat()> draw;
    int expected;
};

// googletest finds this overload by argument-dependent lookup and shows the case name; otherwise
// it would print the raw bytes of the struct.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourClass : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourClass, ClassOfDrawnPicture)
{
    const cv::Mat picture = GetParam().draw();
    // A plain cv::Mat copy shares its pixels and would change along with the picture, so the
    // comparison needs a deep copy.
    const cv::Mat before = picture.clone();
    EXPECT_EQ(CPictureClassification::Color_classification(picture), GetParam().expected);
    EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0) << "the caller's pixels stay as they were";
}

// Expected classes: 0 for pages without colour, 1 for a red stamp, 2 for a blue one, 3 for photos
// and the red rule, 4 for cards. The lambda at the end turns `name` into part of the test name, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ColourClass,
    testing::Values(ColourCase{"TextPage", [] { return zvtest::textPage(kPage, 20); }, 0},
                    ColourCase{"RedStamp", [] { return stamped(kRed); }, 1},
                    ColourCase{"BlueStamp", [] { return stamped(kBlue); }, 2},
                    ColourCase{"SmallRedStampUnreduced", [] { return stamped(kRed, {600, 900}); }, 1},
                    // Mark span and limit both in working pixels: 150 of them here
                    // (750 pixels as given) is well inside the 679-pixel limit.
                    ColourCase{"LargeStampOnLargePage", [] { cv::Mat p = zvtest::textPage({3000, 4243}, 0);
                                   zvtest::drawStamp(p, {1500, 2100}, 750, kRed);
                                   return p; }, 1},
                    ColourCase{"RedRule", redRule, 3},
                    ColourCase{"PhotoWithText", [] { return zvtest::colourPhoto({800, 600}, 7); }, 3},
                    ColourCase{"Photo", [] { return zvtest::colourPhoto({800, 600}, 0); }, 3},
                    ColourCase{"GreyCard", greyCard, 4},
                    ColourCase{"ColourCard", [] { return colourCard(0); }, 4},
                    ColourCase{"GreyPage", [] { return cv::Mat(900, 600, CV_8UC1, cv::Scalar(240)); }, 0}),
    [](const testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

struct TextCase {
    const char* name;
    std::function<cv::Mat()> draw;
    int code;
    // Compared only in rows where `resultKnown` is true; elsewhere the value is not read and the
    // code alone decides.
    bool result;
    bool resultKnown;  // the clarity test decides the others
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ContentCode : public testing::TestWithParam<TextCase> {};

TEST_P(ContentCode, CodeOfDrawnPage)
{
    const TextCase& c = GetParam();
    cv::Mat picture = c.draw();
    const cv::Mat before = picture.clone();
    // `picture` is declared before the handle and lives until the test ends, so its pixels are
    // still there when the handle is released.
    KImage* h = yktCreateImageFromArray(picture.cols, picture.rows, picture.channels(),
                                        reinterpret_cast<char*>(picture.data), false);
    ASSERT_NE(h, nullptr);
    // No row expects -1, so a call that fails to write the code shows up as a mismatch.
    int code = -1;
    const bool result = yktPictureClassification_text(h, code);
    EXPECT_EQ(code, c.code);
    if (c.resultKnown) {
        EXPECT_EQ(result, c.result);
    }
    // Read back through the handle, because the check is about the handle's pixels and not about
    // the local matrix. It has to come before the release below.
    const cv::Mat after = CAdapter::kimg2Mat(h);
    EXPECT_EQ(cv::norm(after, before, cv::NORM_INF), 0.0) << "the handle is left unchanged";
    yktReleaseImage(&h);
}

// Cards and photos give 7 with text lines and 8 without; a red stamp gives 6, a blue one 4, and a
// page without colour 5, blank or not.
INSTANTIATE_TEST_SUITE_P(
    Pages, ContentCode,
    testing::Values(TextCase{"BlackText", [] { return zvtest::textPage(kPage, 20); }, 5, true, false},
                    TextCase{"Blank", [] { return zvtest::textPage(kPage, 0); }, 5, false, true},
                    TextCase{"PhotoWithoutText", [] { return zvtest::colourPhoto({800, 600}, 0); }, 8, false, true},
                    TextCase{"PhotoWithText", [] { return zvtest::colourPhoto({800, 600}, 7); }, 7, true, false},
                    // Card-shaped colour pictures: text lines end the analysis.
                    TextCase{"CardWithText", [] { return colourCard(8); }, 7, true, true},
                    TextCase{"CardWithoutText", [] { return colourCard(0); }, 8, false, true},
                    TextCase{"RedStamp", [] { return stamped(kRed); }, 6, false, false},
                    TextCase{"BlueStamp", [] { return stamped(kBlue); }, 4, false, false},
                    // Small enough that the colour balance would work at full size.
                    TextCase{"SmallTintedStamp",
                             [] {
                                 cv::Mat p = stamped(kRed, {420, 600});
                                 // Values of exactly 243 become 230, 238 and 246 in blue, green
                                 // and red, a warm cast. The stamp's own ink, 40, 40, 215, does
                                 // not match and keeps its colour.
                                 p.setTo(cv::Scalar(230, 238, 246), p == 243);
                                 return p;
                             },
                             6, false, false}),
    [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(ContentCode, EmptyPictureLeavesCode)
{
    // 42 is no code the cases above expect, so finding it afterwards shows that neither the empty
    // matrix nor the null handle led to a write.
    int code = 42;
    EXPECT_FALSE(CPictureClassification::Classification_text(cv::Mat(), code));
    EXPECT_EQ(code, 42);
    EXPECT_FALSE(yktPictureClassification_text(nullptr, code));
    EXPECT_EQ(code, 42);
}

}  // namespace
