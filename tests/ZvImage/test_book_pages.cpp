// Page edges of drawn book spreads, through the landmark entry and the
// detector itself.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "book_handle.h"
#include "ZvImage/ZvImageApi.h"
#include "ZvServices.h"
#include "book_scenes.h"

namespace {

using zvtest::SpreadParams;

using booktest::Handle;

// Records live on the heap, as the capture SDK keeps them.
std::unique_ptr<KBookInfo> freshRecord() { return std::make_unique<KBookInfo>(); }

// A record filled with a marker, to see that an entry leaves it alone.
std::unique_ptr<KBookInfo> markedRecord()
{
    // The marker fills 40 points, more than the 36 a found page gets, so both the counts and the
    // points past index 35 would show a partial write.
    auto r = freshRecord();
    for (int i = 0; i < 40; ++i) {
        r->_arrPT_Top[i] = KPoint(7, i);
        r->_arrPT_Bottom[i] = KPoint(9, i);
    }
    r->_arrPT_Top_Count = 40;
    r->_arrPT_Bottom_Count = 40;
    return r;
}

// Expects exactly what markedRecord writes: 40 points per edge, 7 as each top x and the index as
// each bottom y. Change the two functions together.
void expectUntouched(const KBookInfo& r)
{
    EXPECT_EQ(r._arrPT_Top_Count, 40);
    EXPECT_EQ(r._arrPT_Bottom_Count, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(r._arrPT_Top[i].x, 7);
        EXPECT_EQ(r._arrPT_Bottom[i].y, i);
    }
}

// Key points of one page, checked against the drawn edges. offX maps the
// page's coordinates to the spread's; a mirrored page maps x' = mirrorW - x.
void expectOnEdges(const KBookInfo& r, const SpreadParams& p, int offX, bool rightPage, double tol)
{
    // A failed ASSERT leaves only this helper, not the calling test. The counts come first because
    // the loop below reads 36 entries, and entries past the count would not be meaningful.
    ASSERT_EQ(r._arrPT_Top_Count, 36);
    ASSERT_EQ(r._arrPT_Bottom_Count, 36);
    // Spine and outer edge are in spread coordinates, while the record holds page coordinates.
    // Adding offX to a point's x brings the two together; y needs no shift.
    const int spine = zvtest::spreadSpine(p);
    const int outer = rightPage ? p.size.width - p.margin : p.margin;
    for (int edge = 0; edge < 2; ++edge) {
        const KPoint* pts = edge == 0 ? r._arrPT_Top : r._arrPT_Bottom;
        for (int i = 0; i < 36; ++i) {
            const double x = pts[i].x + offX;
            const double want = edge == 0 ? zvtest::spreadTop(p, x) : zvtest::spreadBottom(p, x);
            EXPECT_NEAR(pts[i].y, want, tol) << "edge " << edge << " point " << i << " x " << x;
            if (i > 0) {
                // From the outer edge to the spine.
                if (rightPage)
                    EXPECT_LT(pts[i].x, pts[i - 1].x) << edge << " " << i;
                else
                    EXPECT_GT(pts[i].x, pts[i - 1].x) << edge << " " << i;
            }
        }
        // The loop compares y at whatever x a point has, so a curve that stops short of the page's
        // end would still pass it. These two checks pin the ends, with 6 pixels allowed at the
        // outer edge and 12 at the spine.
        EXPECT_NEAR(pts[0].x + offX, outer, 6) << "outer end, edge " << edge;
        EXPECT_NEAR(pts[35].x + offX, spine, 12) << "spine end, edge " << edge;
    }
}

// One drawn spread with its allowed error. The name becomes the suffix of the test's name, so it
// must be unique and made of letters, digits or underscores; tol is the allowed difference in y,
// in pixels, and does not affect the fixed limits for the curve ends.
struct SpreadCase {
    const char* name;
    SpreadParams params;
    double tol;
};

SpreadParams withFingers()
{
    SpreadParams p;
    p.fingers = true;
    p.seed = 5;
    return p;
}

SpreadParams plainPages()
{
    SpreadParams p;
    p.text = false;
    p.seed = 9;
    return p;
}

// The fixture adds nothing of its own; it only gives TEST_P a type that carries the SpreadCase.
class BookSpread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(BookSpread, BothPagesGetTheirEdgesAsKeyPoints)
{
    const SpreadCase& c = GetParam();
    const cv::Mat spread = zvtest::drawSpread(c.params);
    const cv::Rect lr = zvtest::leftPageRect(spread.size()), rr = zvtest::rightPageRect(spread.size());
    // Both pages are cut out as views, which keep the row step of the whole spread, so the entry
    // is tried on pictures whose rows need not lie back to back in memory.
    Handle left(spread(lr)), right(spread(rr));
    auto l = freshRecord(), r = freshRecord();
    yktBookStretch_Getlandamarks(left.p, right.p, l.get(), r.get());
    expectOnEdges(*l, c.params, lr.x, false, c.tol);
    expectOnEdges(*r, c.params, rr.x, true, c.tol);
    // The control points are never written.
    EXPECT_EQ(l->_arrPT_TopControl_Count, 0);
    EXPECT_EQ(r->_arrPT_BottomControl_Count, 0);
    EXPECT_EQ(l->_arrPTcontrol_Top[0].x, 0);
}

INSTANTIATE_TEST_SUITE_P(Spreads, BookSpread,
                         ::testing::Values(SpreadCase{"Small", SpreadParams{}, 3.0},
                                           SpreadCase{"Working1To1", zvtest::scaledSpread(1.5), 3.0},
                                           SpreadCase{"Halved", zvtest::scaledSpread(3.12), 6.5},
                                           SpreadCase{"Fingers", withFingers(), 3.0},
                                           SpreadCase{"NoText", plainPages(), 3.0}),
                         [](const ::testing::TestParamInfo<SpreadCase>& i) { return std::string(i.param.name); });

// Runs the detector service and the C entry on the same page and compares them point by point.
// Curve 0 is the top edge, and the right page is left out by passing null for its image and its
// record.
TEST(BookPages, RecordHoldsTheDetectorsPointsTruncated)
{
    const SpreadParams p;
    const cv::Mat page = zvtest::drawSpread(p)(zvtest::leftPageRect(p.size)).clone();
    const zvsvc::Curves curves = zvsvc::bookLandmarks(page, 0);
    ASSERT_EQ(curves.size(), 2u);
    Handle h(page);
    auto rec = freshRecord();
    yktBookStretch_Getlandamarks(h.p, nullptr, rec.get(), nullptr);
    ASSERT_EQ(rec->_arrPT_Top_Count, static_cast<int>(curves[0].size()));
    for (size_t i = 0; i < curves[0].size(); ++i) {
        // Fractions are cut off, not rounded: a detected x of 12.9 must be stored as 12, where
        // rounding would give 13.
        EXPECT_EQ(rec->_arrPT_Top[i].x, static_cast<int>(std::trunc(curves[0][i].x)));
        EXPECT_EQ(rec->_arrPT_Top[i].y, static_cast<int>(std::trunc(curves[0][i].y)));
    }
}

// Feeds a page and its mirror image through one call as left and right page. Both records run from
// the outer edge to the spine, so equal indexes name matching points and no reversal is needed.
TEST(BookPages, MirroredLeftPageGivesMirroredPoints)
{
    const SpreadParams p;
    const cv::Mat page = zvtest::drawSpread(p)(zvtest::leftPageRect(p.size)).clone();
    cv::Mat mirrored;
    cv::flip(page, mirrored, 1);
    Handle l(page), r(mirrored);
    auto lr = freshRecord(), rr = freshRecord();
    yktBookStretch_Getlandamarks(l.p, r.p, lr.get(), rr.get());
    ASSERT_EQ(lr->_arrPT_Top_Count, 36);
    ASSERT_EQ(rr->_arrPT_Top_Count, 36);
    ASSERT_EQ(rr->_arrPT_Bottom_Count, 36);
    for (int i = 0; i < 36; ++i) {
        // cv::flip moves column x to cols - 1 - x, one less than the value expected here. With 600
        // columns, x = 100 lands on 499 while the check asks for 500, which the tolerance of 2
        // absorbs along with truncation.
        EXPECT_NEAR(rr->_arrPT_Top[i].x, page.cols - lr->_arrPT_Top[i].x, 2) << i;
        EXPECT_NEAR(rr->_arrPT_Top[i].y, lr->_arrPT_Top[i].y, 2) << i;
        EXPECT_NEAR(rr->_arrPT_Bottom[i].x, page.cols - lr->_arrPT_Bottom[i].x, 2) << i;
        EXPECT_NEAR(rr->_arrPT_Bottom[i].y, lr->_arrPT_Bottom[i].y, 2) << i;
    }
}

TEST(BookPages, FailedPageLeavesItsRecordAlone)
{
    const SpreadParams p;
    const cv::Mat spread = zvtest::drawSpread(p);
    // A black page holds no edges to find, so the left side fails while the right side has a
    // normal page. The failure must neither write to the left record nor stop the right page from
    // being processed.
    const cv::Mat black(spread.rows, 3 * spread.cols / 5, CV_8UC3, cv::Scalar::all(0));
    {
        Handle l(black), r(spread(zvtest::rightPageRect(spread.size())));
        auto lr = markedRecord(), rr = freshRecord();
        yktBookStretch_Getlandamarks(l.p, r.p, lr.get(), rr.get());
        expectUntouched(*lr);
        EXPECT_EQ(rr->_arrPT_Top_Count, 36);
    }
    {
        // Both images missing, and a missing record for a missing image.
        auto lr = markedRecord(), rr = markedRecord();
        yktBookStretch_Getlandamarks(nullptr, nullptr, lr.get(), rr.get());
        expectUntouched(*lr);
        expectUntouched(*rr);
        Handle l(spread(zvtest::leftPageRect(spread.size())));
        // The left page has a picture but no record, and the right page has a record but no
        // picture. The call has to return normally and write nothing to the right record.
        yktBookStretch_Getlandamarks(l.p, nullptr, nullptr, rr.get());
        expectUntouched(*rr);
    }
}

// With pinch and bow both zero the detector must return no curves at all, and the entry must turn
// that into an untouched record. Asking the detector first tells which of the two is at fault when
// the test fails.
TEST(BookPages, PageWithoutSpinePinchIsNoBookPage)
{
    SpreadParams p;
    p.pinch = 0;
    p.bow = 0;
    const cv::Mat page = zvtest::drawSpread(p)(zvtest::leftPageRect(p.size)).clone();
    EXPECT_TRUE(CBookProcess::DetectEdges(page, 0).empty());
    Handle h(page);
    auto rec = markedRecord();
    yktBookStretch_Getlandamarks(h.p, nullptr, rec.get(), nullptr);
    expectUntouched(*rec);
}

// The detector's own curves run the opposite way to the record's points: spine end first, outer
// edge last. They are also dense, with more than 500 points each instead of 36 key points.
TEST(BookPages, DetectorCurvesRunFromTheSpineInPictureCoordinates)
{
    const SpreadParams p;
    const cv::Mat spread = zvtest::drawSpread(p);
    const cv::Mat left = spread(zvtest::leftPageRect(spread.size())).clone();
    const cv::Mat before = left.clone();
    const EdgeCurves e = CBookProcess::DetectEdges(left, 0);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(cv::norm(left, before, cv::NORM_INF), 0) << "the caller's pixels are not changed";
    for (const auto& c : e) {
        ASSERT_GT(c.size(), 500u);
        EXPECT_GT(c.front().x, c.back().x) << "left page: spine end first";
        // No offset is added for the left page, so this relies on its rectangle starting at column
        // 0 of the spread. The right page below needs rr.x.
        EXPECT_NEAR(c.front().x, zvtest::spreadSpine(p), 12);
        EXPECT_NEAR(c.back().x, p.margin, 6);
    }
    // Right page: spine end first, at the left.
    const cv::Rect rr = zvtest::rightPageRect(spread.size());
    const EdgeCurves er = CBookProcess::DetectEdges(spread(rr).clone(), 1);
    ASSERT_EQ(er.size(), 2u);
    for (const auto& c : er) {
        EXPECT_LT(c.front().x, c.back().x);
        EXPECT_NEAR(c.front().x + rr.x, zvtest::spreadSpine(p), 12);
        // Checks each 50th point. The address comparison tells the top curve from the bottom one,
        // so the loop must go on taking c by reference; with a copy, each curve would be measured
        // against the bottom edge.
        for (size_t i = 0; i < c.size(); i += 50)
            EXPECT_NEAR(c[i].y, &c == &er[0] ? zvtest::spreadTop(p, c[i].x + rr.x)
                                             : zvtest::spreadBottom(p, c[i].x + rr.x), 3);
    }
}

struct Degenerate {
    const char* name;
    cv::Mat picture;
};

// Tries each picture as left page (side 0) and right page (side 1), then through the entry. The
// black picture comes in colour and in grey, so that both channel counts reach the detector.
TEST(BookPages, DegeneratePicturesGiveNoCurves)
{
    const Degenerate cases[] = {
        {"empty", cv::Mat()},
        {"tiny", cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(255))},
        {"one row", cv::Mat(1, 5000, CV_8UC3, cv::Scalar::all(255))},
        {"one column", cv::Mat(5000, 1, CV_8UC3, cv::Scalar::all(255))},
        {"19 rows", cv::Mat(19, 400, CV_8UC3, cv::Scalar::all(200))},
        {"strip 21:1", cv::Mat(30, 630, CV_8UC3, cv::Scalar::all(200))},
        {"black", cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(0))},
        {"black grey", cv::Mat(600, 800, CV_8UC1, cv::Scalar::all(0))},
        {"white", cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(255))},
    };
    for (const Degenerate& d : cases) {
        for (int side = 0; side < 2; ++side)
            EXPECT_TRUE(CBookProcess::DetectEdges(d.picture, side).empty()) << d.name << " side " << side;
        Handle h(d.picture);
        auto rec = markedRecord();
        // The same picture and the same record serve both pages, so a write from either side would
        // disturb the marker.
        yktBookStretch_Getlandamarks(h.p, h.p, rec.get(), rec.get());
        expectUntouched(*rec);
    }
}

}  // namespace
