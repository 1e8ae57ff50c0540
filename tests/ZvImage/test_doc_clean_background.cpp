// Moving-average black and white, and background removal by block gains.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "doc_clean_scenes.h"

namespace {

// The bytes are written as escapes so that the encoding of the source file cannot alter them.
// Captured output has to match them exactly, so even an added line break would fail.
const char kBadPicture[] = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";

using Binarise = cv::Mat (*)(cv::Mat, int, int);

// Pairs a filter with the way it walks the picture, so that one test body can serve both by
// turning its input.
struct Direction {
    const char* name;
    Binarise f;
    bool alongColumns;
};
const Direction kDirections[] = {{"W0", CimgColorEnhanceW::gimpBgFgBwW0, false},
                                 {"W1", CimgColorEnhanceW::gimpBgFgBwW1, true}};

// A line of values laid along the direction the filter walks.
cv::Mat line(const std::vector<std::uint8_t>& v, bool alongColumns) {
    // The line is built as a row and transposed if needed. Wrapping t() in cv::Mat evaluates the
    // expression and gives both branches of the conditional the same type.
    cv::Mat row(1, static_cast<int>(v.size()), CV_8UC1);
    for (size_t i = 0; i < v.size(); ++i) row.at<std::uint8_t>(0, static_cast<int>(i)) = v[i];
    return alongColumns ? cv::Mat(row.t()) : row;
}

// Reads the i-th value of a line in either layout, so expectations can be written once for both
// directions.
std::uint8_t at(const cv::Mat& m, int i) { return m.rows == 1 ? m.at<std::uint8_t>(0, i) : m.at<std::uint8_t>(i, 0); }

}  // namespace

TEST(DocCleanMovingAverage, RunningSumsCountPositionsBeforeTheStartAsTheFirstValue) {
    // s = 4 on 10, 200, 200, 200: sums 40, 230, 420, 610. A pixel is black
    // exactly when t * sum > 100 * 4 * g, so each pair of t brackets one sum.
    struct Case {
        int x, whiteUpTo;
    };
    // At x = 1 the limit is 400 * 200 = 80000: 347 * 230 = 79810 stays white, 348 * 230 = 80040
    // turns black. At x = 0 both sides are 4000 for t = 100, and equality still counts as white.
    const Case cases[] = {{0, 100}, {1, 347}, {2, 190}, {3, 131}};
    for (const Direction& d : kDirections) {
        const cv::Mat pic = line({10, 200, 200, 200}, d.alongColumns);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << d.name << " x " << c.x);
            EXPECT_EQ(at(d.f(pic, 4, c.whiteUpTo), c.x), 255);
            EXPECT_EQ(at(d.f(pic, 4, c.whiteUpTo + 1), c.x), 0);
        }
    }
}

TEST(DocCleanMovingAverage, DefaultsWindowOfOneAndShortLines) {
    cv::Mat wide(3, 800, CV_8UC1), narrow(7, 7, CV_8UC1);
    cv::randu(wide, 0, 256);
    cv::randu(narrow, 0, 256);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        const cv::Mat pic = d.alongColumns ? cv::Mat(wide.t()) : wide;
        // Zero arguments select defaults, which for a line of 800 pixels equal a window of 100 and
        // a threshold of 85. The next check, with 99, shows that the picture is varied enough to
        // notice a window off by one.
        EXPECT_EQ(cv::norm(d.f(pic, 0, 0), d.f(pic, 100, 85), cv::NORM_INF), 0);
        EXPECT_NE(cv::norm(d.f(pic, 0, 0), d.f(pic, 99, 85), cv::NORM_INF), 0);
        // With s = 1 the sum is g itself, so 100 * g > 100 * g is false for each pixel and all
        // come out white.
        EXPECT_EQ(cv::countNonZero(d.f(pic, 1, 100)), pic.rows * pic.cols);  // the mean is the pixel
        // A line of 7 pixels gets a default window of 0. Then 0 > 0 is false as well, giving 49
        // white pixels.
        EXPECT_EQ(cv::countNonZero(d.f(narrow, 0, 0)), 49);                  // window 0: sums stay 0
    }
}

TEST(DocCleanMovingAverage, LongWindowsDoNotOverflow) {
    // 100 * s * g reaches 2.55e9 here.
    const cv::Mat pic(1, 200000, CV_8UC1, cv::Scalar(255));
    // On a uniform line the sum is s * g, so the test reduces to t > 100: 85 leaves all pixels
    // white and 101 turns them all black. Both products pass the 32-bit signed limit of
    // 2147483647, since even 85 * 100000 * 255 is about 2.17e9.
    const cv::Mat out = CimgColorEnhanceW::gimpBgFgBwW0(pic, 100000, 85);
    EXPECT_EQ(cv::countNonZero(out), pic.cols);
    EXPECT_EQ(cv::countNonZero(CimgColorEnhanceW::gimpBgFgBwW0(pic, 100000, 101)), 0);
}

TEST(DocCleanMovingAverage, ColourPagesBinariseTheirGreyAndStayUnchanged) {
    zvtest::DocPage page = zvtest::drawDocPage({});
    // Passing a cv::Mat by value still shares its pixels, so a filter that wrote to its argument
    // would change this page. The clone is what the last check compares with.
    const cv::Mat before = page.image.clone();
    cv::Mat grey, bgra;
    cv::cvtColor(page.image, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(page.image, bgra, cv::COLOR_BGR2BGRA);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        const cv::Mat out = d.f(page.image, 0, 0);
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(out, d.f(grey, 0, 0), cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(out, d.f(bgra, 0, 0), cv::NORM_INF), 0);
        EXPECT_GT(cv::mean(out, page.paperMask)[0], 250);
    }
    // Dark text breaks each row's run of paper.
    EXPECT_LT(cv::mean(CimgColorEnhanceW::gimpBgFgBwW0(page.image, 0, 0), page.inkMask)[0], 128);
    EXPECT_EQ(cv::norm(page.image, before, cv::NORM_INF), 0);
}

TEST(DocCleanMovingAverage, BadInputIsReportedAndReturned) {
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(100));
    const cv::Mat two(10, 10, CV_8UC2, cv::Scalar(1, 2));
    struct Case {
        cv::Mat pic;
        int s, t;
    };
    // In order: no pixels, a negative window, a negative threshold and an unsupported channel
    // count. Zero is valid for both numbers because it selects the default.
    const Case cases[] = {{cv::Mat(), 0, 0}, {grey, -1, 0}, {grey, 0, -5}, {two, 0, 0}};
    for (const Direction& d : kDirections) {
        for (const Case& c : cases) {
            testing::internal::CaptureStderr();
            const cv::Mat out = d.f(c.pic, c.s, c.t);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), kBadPicture) << d.name;
            // Equal data pointers mean that the input itself comes back, not a copy; for the empty
            // picture both are null.
            EXPECT_EQ(out.data, c.pic.data);
        }
    }
}

TEST(DocCleanBgRemove, UniformColourBecomesWhite) {
    // cv::Size takes the width first, so the second picture is 999 wide and 1003 high.
    for (cv::Size size : {cv::Size(50, 50), cv::Size(999, 1003)}) {
        // 1003 x 999: the last 3 rows and 4 columns lie outside the block grid.
        cv::Mat pic(size, CV_8UC3, cv::Scalar(37, 120, 201));
        const cv::Mat out = CimgColorEnhanceW::gimpBgRemoveW(pic);
        EXPECT_EQ(out.data, pic.data);
        cv::Mat low;
        // One level below white is allowed for rounding. inRange marks a pixel only if all three
        // channels pass, and the count covers the strips outside the grid too.
        cv::inRange(pic, cv::Scalar::all(254), cv::Scalar::all(255), low);
        EXPECT_EQ(cv::countNonZero(low), pic.rows * pic.cols) << size;
    }
}

TEST(DocCleanBgRemove, ShadowAndCastAreRemovedTextKept) {
    zvtest::DocPageParams p;
    p.shadow = 0.4;
    p.paper = cv::Scalar(170, 205, 225);
    zvtest::DocPage page = zvtest::drawDocPage(p);
    CimgColorEnhanceW::gimpBgRemoveW(page.image);
    const cv::Scalar paper = cv::mean(page.image, page.paperMask);
    // Each channel is checked alone because the paper starts at 170, 205 and 225: a common gain
    // could brighten it and still leave the cast.
    for (int c = 0; c < 3; ++c) EXPECT_GT(paper[c], 245) << "channel " << c;
    EXPECT_LT(cv::mean(page.image, page.inkMask)[0], 120);
}

TEST(DocCleanBgRemove, DarkPixelsNeverTurnLight) {
    // Black beside white: the block gains jump from 255 to 1 and the bicubic
    // map overshoots below zero on the white side, where dark dots sit.
    cv::Mat pic(60, 60, CV_8UC3, cv::Scalar::all(255));
    pic(cv::Rect(0, 0, 30, 60)).setTo(cv::Scalar::all(0));
    // The dots start at x = 35, five pixels to the right of the black half, within reach of the
    // overshoot.
    for (int y = 1; y < 60; y += 3) pic(cv::Rect(35, y, 2, 1)).setTo(cv::Scalar::all(10));
    // The mask has to be taken now, since the filter overwrites pic and the dots could no longer
    // be found by their value.
    const cv::Mat dark = pic == 10;
    CimgColorEnhanceW::gimpBgRemoveW(pic);
    cv::Mat values;
    // With a mask, copyTo clears a newly allocated target first, so the norm below sees the dots
    // alone. They may become darker than 10 but not lighter; a negative value that wrapped around
    // would show up as a bright one.
    pic.copyTo(values, dark);
    EXPECT_LE(cv::norm(values, cv::NORM_INF), 10);
    // Black paper stays black: its means count as 1.
    EXPECT_EQ(cv::norm(pic(cv::Rect(0, 0, 20, 60)), cv::NORM_INF), 0);
}

TEST(DocCleanBgRemove, UnusablePicturesComeBackUnchangedWithoutMessage) {
    // Four rows or four columns are too few, and only three channels are processed. Unlike the
    // moving-average filters, this one must stay silent when it declines a picture.
    const cv::Mat cases[] = {cv::Mat(), cv::Mat(4, 40, CV_8UC3, cv::Scalar::all(90)),
                             cv::Mat(40, 4, CV_8UC3, cv::Scalar::all(90)), cv::Mat(40, 40, CV_8UC1, cv::Scalar(90)),
                             cv::Mat(40, 40, CV_8UC4, cv::Scalar::all(90))};
    for (const cv::Mat& c : cases) {
        cv::Mat pic = c.clone();
        testing::internal::CaptureStderr();
        const cv::Mat out = CimgColorEnhanceW::gimpBgRemoveW(pic);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out.data, pic.data);
        if (!c.empty()) {
            EXPECT_EQ(cv::norm(pic, c, cv::NORM_INF), 0);
        }
    }
}
