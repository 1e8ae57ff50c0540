// Text-line and character clarity tests on drawn pages.
#include "Classification/PictureClassification.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// A white page with `lines` lines of wide letters set a few pixels apart
// (one blob per line once smeared along it, none across).
cv::Mat textPage(int lines, cv::Size size = {800, 600})
{
    cv::Mat page(size, CV_8UC3, cv::Scalar(245, 245, 245));
    const double k = size.width / 800.0;
    const int step = static_cast<int>(size.height / 10.0), thickness = std::max(2, static_cast<int>(2 * k));
    for (int i = 0; i < lines; ++i) {
        int x = size.width / 10;
        for (char c : std::string("WOMBADGXZQWOMBAD")) {
            const std::string s(1, c);
            int base = 0;
            const cv::Size ts = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, 0.8 * k, thickness, &base);
            cv::putText(page, s, {x, size.height / 8 + (i + 1) * step}, cv::FONT_HERSHEY_SIMPLEX, 0.8 * k,
                        cv::Scalar(20, 20, 20), thickness, cv::LINE_AA);
            x += ts.width + static_cast<int>(5 * k);
        }
    }
    return page;
}

// Large saturated colour shapes, no text.
cv::Mat photo(cv::Size size = {800, 600})
{
    cv::Mat m(size, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::circle(m, {size.width / 3, size.height / 2}, size.height / 4, cv::Scalar(200, 40, 40), cv::FILLED);
    cv::rectangle(m, cv::Rect(size.width / 2, size.height / 5, size.width / 3, size.height / 2), cv::Scalar(30, 200, 60),
                  cv::FILLED);
    cv::ellipse(m, {size.width * 3 / 4, size.height * 3 / 4}, {size.width / 6, size.height / 10}, 20, 0, 360,
                cv::Scalar(220, 220, 40), cv::FILLED);
    return m;
}

TEST(ClassifText, SevenLinesAreTextSixAreNot)
{
    EXPECT_TRUE(CPictureClassification::text_classification(textPage(7)));
    EXPECT_TRUE(CPictureClassification::text_classification(textPage(8)));
    EXPECT_FALSE(CPictureClassification::text_classification(textPage(6)));
    EXPECT_FALSE(CPictureClassification::text_classification(photo()));
    EXPECT_FALSE(CPictureClassification::text_classification(cv::Mat(600, 800, CV_8UC1, cv::Scalar(250))));
}

TEST(ClassifText, ReducedPagesToo)
{
    // Above 600 pixels on the shorter side the page is worked on at a third.
    EXPECT_TRUE(CPictureClassification::text_classification(textPage(8, {2400, 1800})));
    EXPECT_FALSE(CPictureClassification::text_classification(photo({2400, 1800})));
}

// A white page with a grid of dark marks of the given size.
cv::Mat marks(cv::Size page, cv::Size mark)
{
    cv::Mat m(page, CV_8UC1, cv::Scalar(235));
    for (int y = page.height / 4; y + mark.height < page.height * 3 / 4; y += mark.height + 40)
        for (int x = page.width / 4; x + mark.width < page.width * 3 / 4; x += mark.width + 40)
            cv::rectangle(m, cv::Rect(x, y, mark.width, mark.height), cv::Scalar(30), cv::FILLED);
    return m;
}

TEST(ClassifClarity, CharacterSizedMarksOnly)
{
    struct Case {
        const char* what;
        cv::Mat page;
        bool result;
    } cases[] = {
        {"blank page", cv::Mat(900, 1200, CV_8UC3, cv::Scalar::all(240)), false},
        {"text page", textPage(8, {1200, 900}), true},
        {"marks 20 wide, 61 high: kept", marks({1200, 900}, {21, 61}), true},
        {"marks 20 wide, 65 high: too tall for their width", marks({1200, 900}, {21, 65}), false},
        {"marks 90 x 90: no characters", marks({1200, 900}, {91, 91}), false},
        // Reduced pages measure marks in full-size halves all the same.
        {"1800 rows, kept", marks({2400, 1800}, {21, 55}), true},
        {"1800 rows, too tall", marks({2400, 1800}, {21, 75}), false},
        {"halved, kept", marks({2400, 1801}, {21, 55}), true},
        {"halved, too tall", marks({2400, 1801}, {21, 75}), false},
        {"reduced to 0.4, kept", marks({3000, 2201}, {21, 55}), true},
        {"reduced to 0.4, too tall", marks({3000, 2201}, {21, 75}), false},
        {"empty", cv::Mat(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CPictureClassification::Definition_Calculation(c.page), c.result) << c.what;
}

}  // namespace
