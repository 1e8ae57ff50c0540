// Component filters and the gradient mask of the picture classification.
#include "Classification/PictureClassification.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Takes width first, while cv::Mat::zeros wants rows first, hence the swap. Each call allocates
// its own pixels, so masks made side by side do not share them.
cv::Mat blank(int w = 400, int h = 400) { return cv::Mat::zeros(h, w, CV_8UC1); }

TEST(ClassifComponents, FilterRulesOnTypicalShapes)
{
    cv::Mat line = blank(), square = blank(), hollow = blank();
    cv::line(line, {50, 200}, {349, 200}, cv::Scalar(255), 1);       // 300 px, h = 0
    // Spans are largest minus smallest coordinate, so 10 pixels span 9. Pixels over the product of
    // the spans give 100 / 81, about 1.23, which is how a solid square exceeds the 0.9 fill rule.
    cv::rectangle(square, cv::Rect(100, 100, 10, 10), cv::Scalar(255), cv::FILLED);  // n 100, spans 9
    // The outline has 4 x 300 - 4 = 1196 pixels and spans of 299, a fill of about 0.013. The line
    // above has a span of 0, so its fill is infinite.
    cv::rectangle(hollow, cv::Rect(50, 50, 300, 300), cv::Scalar(255), 1);          // n 1196
    struct Case {
        const char* what;
        // A reference to one of the three masks above, which must outlive the table. Several rows
        // share a mask, so the loop must not alter it.
        const cv::Mat& mask;
        bool second;  // mybwlabel_1
        int limit;
        bool mode;
        bool kept;
    } cases[] = {
        {"line, span below 4", line, false, 200, true, false},
        {"line, infinite fill", line, true, 20, true, true},
        {"square, too few pixels", square, false, 200, true, false},
        {"square, small and big enough", square, false, 50, false, true},
        {"hollow square, sparse and wide", hollow, true, 20, true, false},
        {"hollow square, sparse", hollow, false, 200, true, false},
        {"hollow square, both spans above the limit", hollow, false, 50, false, false},
        {"square, filling its box above 0.9", square, true, 50, false, false},
    };
    for (const Case& c : cases) {
        // The filter clears the mask it is given, so each row works on a clone and the original
        // stays available for the expected count.
        cv::Mat in = c.mask.clone();
        const cv::Mat out = c.second ? CPictureClassification::mybwlabel_1(in, c.limit, c.mode)
                                     : CPictureClassification::mybwlabel(in, c.limit, c.mode);
        // Each shape is a single component, so it survives with all its pixels or vanishes
        // entirely.
        EXPECT_EQ(cv::countNonZero(out), c.kept ? cv::countNonZero(c.mask) : 0) << c.what;
        EXPECT_EQ(cv::countNonZero(in), 0) << c.what << ": the given mask is consumed";
    }
}

TEST(ClassifComponents, BorderOnlyComponentsAreNeverFound)
{
    cv::Mat m = blank(100, 80);
    cv::line(m, {0, 0}, {99, 0}, cv::Scalar(255));           // in the outermost row only
    cv::rectangle(m, cv::Rect(0, 30, 40, 10), cv::Scalar(255), cv::FILLED);  // reaches the border from inside
    const cv::Mat out = CPictureClassification::mybwlabel(m.clone(), 10, false);
    EXPECT_EQ(cv::countNonZero(out.row(0)), 0);
    // 400 is the 40 x 10 rectangle alone. It also has pixels inside the border, so it is found and
    // kept whole, including its pixels in column 0.
    EXPECT_EQ(cv::countNonZero(out), 400);
    EXPECT_EQ(out.at<uchar>(35, 0), 255);

    // With two rows every pixel lies in an outermost row, so nothing is found even at limit 0.
    EXPECT_EQ(cv::countNonZero(CPictureClassification::mybwlabel(cv::Mat(2, 50, CV_8UC1, cv::Scalar(255)), 0, false)),
              0);
    EXPECT_TRUE(CPictureClassification::mybwlabel(cv::Mat(), 10, false).empty());
}

TEST(ClassifComponents, GradientMaskAndSeedRegion)
{
    cv::Mat flat(120, 160, CV_8UC3, cv::Scalar(128, 128, 128)), mask;
    ASSERT_TRUE(CPictureClassification::grad(flat, mask));
    EXPECT_EQ(cv::countNonZero(mask), 0);

    // A faint edge (step 20, magnitude 40) stays below the floor of 50; a
    // strong one does not.
    cv::Mat faint(120, 160, CV_8UC1, cv::Scalar(100)), strong;
    faint(cv::Rect(80, 0, 80, 120)).setTo(120);
    ASSERT_TRUE(CPictureClassification::grad(faint, mask));
    EXPECT_EQ(cv::countNonZero(mask), 0);
    strong = faint.clone();
    // The step is now 100, five times the faint one, which takes the magnitude well past the
    // floor.
    strong(cv::Rect(80, 0, 80, 120)).setTo(200);
    ASSERT_TRUE(CPictureClassification::grad(strong, mask));
    // Column 80 is the first bright one. Of its 120 rows more than 100 must be marked, which
    // leaves some room at the ends.
    EXPECT_GT(cv::countNonZero(mask.col(80)), 100);

    cv::Mat untouched(3, 3, CV_8UC1, cv::Scalar(7)), none;
    // An empty input must fail before the output is touched, so the 7s remain.
    EXPECT_FALSE(CPictureClassification::grad(none, untouched));
    EXPECT_EQ(untouched.at<uchar>(1, 1), 7);

    cv::Mat two = blank(100, 100);
    cv::rectangle(two, cv::Rect(10, 10, 20, 20), cv::Scalar(255), cv::FILLED);
    cv::rectangle(two, cv::Rect(60, 60, 20, 20), cv::Scalar(255), cv::FILLED);
    // The seed (15, 15) lies in the first square, so 400 of the 800 set pixels move to the region
    // and the other square stays behind.
    const cv::Mat region = CPictureClassification::bwlabel_mask(two, {15, 15});
    EXPECT_EQ(cv::countNonZero(region), 400);
    EXPECT_EQ(cv::countNonZero(two), 400) << "the region is cleared from the mask";
}

}  // namespace
