// Mask clean-up, gradient masks, card bars and page binarisation.
#include "Feature/DetectRectByContours_new.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using D = CDetectRectByContours_new;

// These tests paint rectangles and single pixels on black one-channel masks, or shades on small
// pictures, pass them to the static methods of D, and probe chosen pixels. Most cases come in
// pairs on either side of a limit, so a changed comparison shows up as one flipped pixel. Several
// of the methods write into the picture they are given, so a test clones its input or keeps a copy
// wherever it compares before and after. A cv::Rect of n pixels measures n - 1 between its outer
// pixel centres, which is why many sizes end in 1.
cv::Mat zeros(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_8UC1); }

// ---------------------------------------------------------------- fillHole

TEST(FillHole, FillsHolesButNotBackgroundReachingTheBorder)
{
    cv::Mat m = zeros(60, 60);
    cv::rectangle(m, cv::Rect(10, 10, 30, 30), cv::Scalar(255), 3);  // ring with a hole
    cv::Mat open = m.clone();
    open(cv::Rect(44, 4, 14, 14)).setTo(255);
    open(cv::Rect(46, 6, 10, 10)).setTo(0);
    // Clears rows 4 and 5 of column 50, the full thickness of the top wall, so the inside joins
    // the black row 3 above it.
    open(cv::Rect(50, 4, 1, 2)).setTo(0);  // one-pixel 4-connected channel out of the small ring
    cv::Mat out;
    D::fillHole(open.clone(), out);
    EXPECT_EQ(out.at<uchar>(25, 25), 255);  // hole filled
    EXPECT_EQ(out.at<uchar>(11, 51), 0);    // linked to the outside: stays
    EXPECT_EQ(out.at<uchar>(50, 50), 0);
}

TEST(FillHole, DiagonalLinkCountsAsHoleAndValuesBecome255)
{
    // The wall value 128 shows that any non-zero pixel counts as wall and that the result is
    // written as 255, not copied from the source.
    cv::Mat m = zeros(20, 20);
    m(cv::Rect(5, 5, 6, 6)).setTo(128);
    m(cv::Rect(7, 7, 2, 2)).setTo(0);
    // A 4-connected wall with a diagonal gap: (4,4)/(5,5) connect only diagonally.
    cv::Mat out;
    D::fillHole(m.clone(), out);
    EXPECT_EQ(out.at<uchar>(7, 7), 255);
    EXPECT_EQ(out.at<uchar>(5, 5), 255);
    EXPECT_EQ(out.at<uchar>(0, 0), 0);

    cv::Mat d = zeros(20, 20);
    cv::rectangle(d, cv::Rect(4, 4, 10, 10), cv::Scalar(255), 1);
    // With (4,4) black, pixel (5,5) meets it only across the corner, since (4,5) and (5,4) are
    // still wall. The inside must still be filled, so background spreads through 4-neighbours
    // only.
    d.at<uchar>(4, 4) = 0;   // corner removed: the inside touches outside only diagonally
    D::fillHole(d.clone(), out);
    EXPECT_EQ(out.at<uchar>(5, 5), 255);
    EXPECT_EQ(out.at<uchar>(8, 8), 255);
}

// ---------------------------------------------------------------- delete_jut

TEST(DeleteJut, BridgesGapsUpToRunX)
{
    // The gap counts the black pixels between the two dots. For 6 they are columns 11 to 16 and
    // get filled; for 7 the run is longer than the limit and column 12 stays black.
    for (int gap : {6, 7}) {
        cv::Mat m = zeros(10, 40);
        m.at<uchar>(5, 10) = 255;
        m.at<uchar>(5, 10 + gap + 1) = 255;
        cv::Mat out;
        D::delete_jut(m, out, 6, 0, 0);
        EXPECT_EQ(out.at<uchar>(5, 12), gap == 6 ? 255 : 0) << gap;
        EXPECT_EQ(m.at<uchar>(5, 12), 0);  // src untouched
    }
}

TEST(DeleteJut, ErasesShortRunsInBothDirections)
{
    // A run equal to the limit of 8 is erased and one of 9 survives. Each bar is 12 long the other
    // way, above the limit, so only its short direction can remove it.
    for (int run : {8, 9}) {
        cv::Mat m = zeros(40, 40);
        // Bars thicker than the run limit in the other direction.
        m(cv::Rect(3, 5, run, 12)).setTo(255);   // horizontal run of `run` columns
        m(cv::Rect(18, 24, 12, run)).setTo(255); // vertical run of `run` rows
        cv::Mat out;
        D::delete_jut(m, out, 8, 8, 1);
        EXPECT_EQ(out.at<uchar>(10, 6), run == 8 ? 0 : 255) << run;
        EXPECT_EQ(out.at<uchar>(27, 24), run == 8 ? 0 : 255) << run;
    }
}

TEST(DeleteJut, AllForegroundLosesOnlyTheFrame)
{
    cv::Mat m(30, 40, CV_8UC1, cv::Scalar(255));
    cv::Mat expected = m.clone();
    // The second corner (40, 30) lies one pixel past the last column and row, so the expected
    // frame must be drawn with exactly these points to match.
    cv::rectangle(expected, cv::Point(0, 0), cv::Point(40, 30), cv::Scalar(0), 2);
    // Source and destination are the same matrix here, so the call must also work in place. The
    // runs of 40 and 30 pixels far exceed 8, which leaves the frame as the sole loss.
    D::delete_jut(m, m, 8, 8, 1);
    EXPECT_EQ(cv::norm(m, expected, cv::NORM_INF), 0);
    EXPECT_EQ(m.at<uchar>(0, 20), 0);
    EXPECT_EQ(m.at<uchar>(15, 0), 0);
    EXPECT_EQ(m.at<uchar>(15, 20), 255);
}

TEST(DeleteJut, RunNearTheRightEdgeFillsToTheEdgeWithoutOverrun)
{
    cv::Mat m = zeros(10, 30);
    // Only columns 26 to 29 follow this pixel, four in all and fewer than the run of 6, so the
    // fill has to stop at the row's end.
    m.at<uchar>(5, 25) = 255;
    cv::Mat out;
    D::delete_jut(m, out, 6, 6, 0);
    for (int c = 25; c < 30; ++c)
        EXPECT_EQ(out.at<uchar>(5, c), 255) << c;
    // Huge runs on a tiny mask stay in bounds (ASan watches).
    cv::Mat tiny(3, 3, CV_8UC1, cv::Scalar(255));
    D::delete_jut(tiny, out, 1000, 1000, 0);
    D::delete_jut(tiny, out, 1000, 1000, 1);
    // Negative run lengths must be tolerated as well; the test asks only that the call returns.
    D::delete_jut(tiny, out, -5, -5, 0);
    cv::Mat one(1, 1, CV_8UC1, cv::Scalar(255));
    D::delete_jut(one, out, 4, 4, 0);
    // A single white pixel comes out black, even with the last argument 0, which fills gaps in the
    // cases above.
    EXPECT_EQ(out.at<uchar>(0, 0), 0);
    // A view into a larger mask (not continuous) still works.
    cv::Mat big = zeros(20, 60);
    // Rows of the view are 60 bytes apart although it is 30 wide, so code that steps by the width
    // would read the wrong pixels. The three black pixels between columns 5 and 9 are within the
    // run of 6.
    cv::Mat view = big(cv::Rect(10, 5, 30, 10));
    view.at<uchar>(4, 5) = 255;
    view.at<uchar>(4, 9) = 255;
    D::delete_jut(view, out, 6, 6, 0);
    EXPECT_EQ(out.at<uchar>(4, 7), 255);
}

// ---------------------------------------------------------------- bwlabel

TEST(Bwlabel, KeepsComponentsOfAtLeastMinPixels)
{
    cv::Mat m = zeros(40, 60);
    m(cv::Rect(5, 5, 29, 1)).setTo(255);    // 29 pixels
    m(cv::Rect(5, 10, 30, 1)).setTo(255);   // 30 pixels
    m(cv::Rect(5, 20, 4, 4)).setTo(255);    // 16 pixels ...
    // The squares meet only at (8,23) and (9,24), written as x and y. Each has 16 pixels and would
    // fail the minimum of 30 alone, so keeping both proves that components are 8-connected.
    m(cv::Rect(9, 24, 4, 4)).setTo(255);    // ... + 16 touching at a corner: 32
    cv::Mat in = m.clone();
    const cv::Mat out = D::bwlabel(in, 30);
    EXPECT_EQ(out.at<uchar>(5, 10), 0);
    EXPECT_EQ(out.at<uchar>(10, 10), 255);
    EXPECT_EQ(out.at<uchar>(21, 6), 255);
    EXPECT_EQ(out.at<uchar>(26, 11), 255);
    // The 29-pixel bar is gone from the input too, so tracing erases rejected components as well
    // as kept ones. Callers that still need the mask must pass a copy.
    EXPECT_EQ(cv::countNonZero(in), 0);  // consumed where traced
}

TEST(Bwlabel, BorderOnlyComponentsAreNotSeeded)
{
    cv::Mat m = zeros(20, 20);
    // The row has 20 pixels, well above the minimum of 1, so its absence from the result comes
    // from its position and not its size. It also stays in the input because it was never traced.
    m.row(0).setTo(255);  // lies wholly on the outermost row
    m(cv::Rect(5, 5, 6, 6)).setTo(255);
    cv::Mat in = m.clone();
    const cv::Mat out = D::bwlabel(in, 1);
    EXPECT_EQ(out.at<uchar>(0, 10), 0);
    EXPECT_EQ(in.at<uchar>(0, 10), 255);
    EXPECT_EQ(out.at<uchar>(7, 7), 255);
    EXPECT_TRUE(D::bwlabel(cv::Mat(), 3).empty());
}

TEST(Bwlabel1, NeedsNineRowsAndColumns)
{
    cv::Mat m = zeros(60, 140);
    // With 800 pixels this bar easily passes the minimum of 10, so its height of 8 is what rejects
    // it.
    m(cv::Rect(10, 5, 100, 8)).setTo(255);   // 8 rows tall
    m(cv::Rect(10, 30, 9, 9)).setTo(255);    // 9 x 9
    const cv::Mat out = D::bwlabel_1(m.clone(), 10);
    EXPECT_EQ(out.at<uchar>(8, 50), 0);
    EXPECT_EQ(out.at<uchar>(34, 14), 255);
    // The 9 x 9 square passes the size rule, so raising the minimum to 82 tests the pixel count
    // separately.
    EXPECT_EQ(D::bwlabel_1(m.clone(), 82).at<uchar>(34, 14), 0);  // 81 pixels
}

// ---------------------------------------------------------------- grad

TEST(Grad, EmptyPictureTouchesNothing)
{
    // The mask is filled with 7 beforehand so that any write or reallocation by the early return
    // would show.
    cv::Mat img, mask(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(D::grad(img, mask, 60));
    EXPECT_TRUE(D::grad_1(img, mask, 60).empty());
    EXPECT_EQ(mask.at<uchar>(1, 1), 7);
}

TEST(Grad, BoxOfHundredPixelsBlacksOutTheRest)
{
    // The square is drawn side + 1 pixels wide, so its opposite edges lie about 90 or 110 apart,
    // one on each side of the 100 limit.
    for (int side : {90, 110}) {
        cv::Mat img(300, 300, CV_8UC1, cv::Scalar(30));
        cv::rectangle(img, cv::Rect(100, 100, side + 1, side + 1), cv::Scalar(220), -1);
        cv::circle(img, cv::Point(20, 20), 1, cv::Scalar(255), -1);  // far speck
        cv::Mat mask;
        const bool ok = D::grad(img, mask, 60);
        EXPECT_EQ(mask.size(), img.size());
        // The edge mask is filled in even when the call returns false, so the return value tells
        // of the box and not of whether edges were found.
        EXPECT_GT(cv::countNonZero(mask), 0);
        if (side < 100) {
            EXPECT_FALSE(ok) << side;  // edge box narrower than 100
        } else {
            EXPECT_TRUE(ok) << side;
            // The background was 30, so 0 here can only come from the blackening; a median that
            // merely removed the speck would leave 30.
            EXPECT_EQ(img.at<uchar>(20, 20), 0);
            EXPECT_EQ(img.at<uchar>(150, 150), 220);
        }
    }
}

TEST(Grad, ReturnsMedianFilteredPictureAlsoOnFalse)
{
    cv::Mat img(50, 50, CV_8UC1, cv::Scalar(40));
    img.at<uchar>(25, 25) = 250;  // a lone pixel disappears in the median
    // A second header on the same pixels. It shows that the filtered values land in the caller's
    // buffer even if img itself were pointed elsewhere.
    cv::Mat view = img;
    cv::Mat mask;
    EXPECT_FALSE(D::grad(img, mask, 60));
    EXPECT_EQ(view.at<uchar>(25, 25), 40);
    EXPECT_EQ(cv::countNonZero(mask), 0);  // flat: the floors decide
}

TEST(Grad, ColourPicturesUseThePlaneWithMostSpread)
{
    // Centre spread in R only: edges come from R plus B's edge mask.
    cv::Mat img(240, 240, CV_8UC3, cv::Scalar(60, 60, 60));
    // Channels are in B, G, R order, so only the last value, 240, departs from the background.
    // Blue and green stay at 60 everywhere and have no edges of their own.
    cv::rectangle(img, cv::Rect(70, 70, 100, 100), cv::Scalar(60, 60, 240), -1);
    // Eight darker red stripes widen the spread of red in the middle of the picture, so that this
    // plane stands out.
    for (int x = 80; x < 160; x += 10)
        cv::line(img, cv::Point(x, 80), cv::Point(x, 160), cv::Scalar(60, 60, 100), 4);
    cv::Mat mask;
    EXPECT_TRUE(D::grad(img, mask, 60));
    // Row 120, column 70 is the left side of the square, an edge that exists in red alone.
    EXPECT_EQ(mask.at<uchar>(120, 70), 255);
    cv::Mat mask1;
    D::grad_1(img, mask1, 30);
    EXPECT_EQ(mask1.type(), CV_8UC1);
    EXPECT_EQ(mask1.at<uchar>(120, 70), 255);
}

// ---------------------------------------------------------------- IDcard

cv::Mat twoBars(int gap, int lowerLong = 301)
{
    // The lower bar starts at row 150 + gap, while the upper one ends at row 150, so gap - 1 black
    // rows lie between them.
    cv::Mat m = zeros(400, 500);
    m(cv::Rect(100, 50, 301, 101)).setTo(255);                      // box 300 x 100
    m(cv::Rect(100, 50 + 100 + gap, lowerLong, 26)).setTo(255);     // box 300 x 25
    return m;
}

TEST(IDcard, JoinsBarsWithCardProportions)
{
    // With a gap of 57 the bars together span 300 by 100 + 57 + 25 = 182. The refused gaps give
    // 175 and 187, so the accepted window is narrow and closed on both sides.
    struct Case { int gap; bool joined; } cases[] = {{57, true}, {50, false}, {62, false}};
    for (const Case& c : cases) {
        cv::Mat m = twoBars(c.gap);
        const int before = cv::countNonZero(m);
        D::IDcard(m);
        // The joining line crosses the gap between the two bars.
        const int after = cv::countNonZero(m);
        EXPECT_EQ(after > before, c.joined) << c.gap;
        EXPECT_GE(after, before);
    }
}

TEST(IDcard, LongSidesMustNearlyMatch)
{
    // The gap of 57 is the one that joins in the test above, so the difference of 21 in length is
    // what prevents it here.
    cv::Mat m = twoBars(57, 322);  // long sides 300 and 321
    const cv::Mat before = m.clone();
    D::IDcard(m);
    EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);
}

TEST(IDcard, SingleOrStockyBlobsAndCrossedBarsStayUnchanged)
{
    cv::Mat one = zeros(300, 300);
    one(cv::Rect(50, 50, 200, 40)).setTo(255);
    // The blobs measure 99 by 89 and 99 by 79, too close to square to be taken as bars.
    cv::Mat stocky = zeros(300, 400);
    stocky(cv::Rect(20, 20, 100, 90)).setTo(255);
    stocky(cv::Rect(200, 20, 100, 80)).setTo(255);
    // Both long sides are 300, but one bar lies flat and the other stands upright, so matching
    // lengths alone must not join them.
    cv::Mat crossed = zeros(500, 500);
    crossed(cv::Rect(50, 50, 301, 101)).setTo(255);
    crossed(cv::Rect(400, 50, 26, 301)).setTo(255);
    cv::Mat small = zeros(200, 200);
    small(cv::Rect(10, 10, 71, 3)).setTo(255);   // box area about 140
    small(cv::Rect(10, 40, 71, 20)).setTo(255);  // longer side exactly 70
    for (cv::Mat* m : {&one, &stocky, &crossed, &small}) {
        const cv::Mat before = m->clone();
        D::IDcard(*m);
        EXPECT_EQ(cv::norm(*m, before, cv::NORM_INF), 0);
    }
    cv::Mat empty;
    D::IDcard(empty);
    EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------- im2bw

TEST(Im2bw, OtherChannelCountsThresholdAt80)
{
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(50));
    // 81 turns white and 80 does not, so the comparison is strictly greater than 80.
    grey.at<uchar>(2, 2) = 81;
    grey.at<uchar>(3, 3) = 80;
    const cv::Mat before = grey.clone();
    const cv::Mat m = D::im2bw(grey);
    EXPECT_EQ(m.at<uchar>(2, 2), 255);
    EXPECT_EQ(m.at<uchar>(3, 3), 0);
    // One-channel input keeps its pixels, unlike the three-channel path tested below, which
    // overwrites them.
    EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0);
    cv::Mat four(10, 10, CV_8UC4, cv::Scalar(90, 10, 200, 255));
    const cv::Mat m4 = D::im2bw(four);
    EXPECT_EQ(m4.channels(), 4);
    // Each channel is compared by itself: 90, 200 and 255 pass and 10 does not. The result is
    // therefore not a one-channel mask, which callers must allow for.
    EXPECT_EQ(m4.at<cv::Vec4b>(1, 1), cv::Vec4b(255, 0, 255, 255));
    EXPECT_TRUE(D::im2bw(cv::Mat()).empty());
}

TEST(Im2bw, PageOnDeskBecomesForeground)
{
    zvtest::SceneParams p;
    p.size = {480, 360};
    p.angleDeg = 15;
    p.pageShare = 0.7;
    const zvtest::Scene s = zvtest::drawScene(p);
    // The call writes into its argument, so it works on a copy and leaves the scene's image as
    // drawn.
    cv::Mat img = s.image.clone();
    const cv::Mat m = D::im2bw(img);
    ASSERT_EQ(m.type(), CV_8UC1);
    ASSERT_EQ(m.size(), img.size());
    // Middle of the page's top margin.
    const cv::Point2f top = s.corners[0] + (s.corners[1] - s.corners[0]) * 0.5f + (s.corners[3] - s.corners[0]) * 0.04f;
    // The probe is halfway along the top edge and 4 % of the way down the page, so it follows the
    // 15 degree turn.
    EXPECT_EQ(m.at<uchar>(cvRound(top.y), cvRound(top.x)), 255);
    EXPECT_EQ(m.at<uchar>(10, 10), 0);      // desk
    EXPECT_EQ(m.at<uchar>(350, 470), 0);
    // Counts pixels that are neither 0 nor 255; the mask must be strictly two-valued.
    EXPECT_EQ(cv::countNonZero((m != 0) & (m != 255)), 0);
    // The caller's pixels, shared with the argument, hold the filtered picture with a black frame.
    EXPECT_EQ(img.at<cv::Vec3b>(0, 100), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(img.at<cv::Vec3b>(200, 479), cv::Vec3b(0, 0, 0));
}

TEST(Im2bw, DarkPictureGivesEmptyMask)
{
    // Even with nothing to find, the result must be a proper one-channel mask and not an empty
    // matrix.
    cv::Mat dark(200, 200, CV_8UC3, cv::Scalar(20, 20, 20));
    const cv::Mat m = D::im2bw(dark);
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(m), 0);
}

}  // namespace
