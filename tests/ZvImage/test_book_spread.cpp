// Both pages of a spread in one picture: edges, landmarks and the
// automatic two-page pipeline.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "book_handle.h"
#include "Book/TestBook.h"
#include "ZvImage/ZvImageApi.h"
#include "book_scenes.h"

namespace {

using zvtest::SpreadParams;

using booktest::Handle;

// Compares each 25th point of the two curves, top first, with the drawn edges. The points are in
// page coordinates, so offX is 0 for the left page and the right rectangle's x for the right page.
void expectOnDrawnEdges(const EdgeCurves& e, const SpreadParams& p, int offX, double tol)
{
    ASSERT_EQ(e.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        ASSERT_GT(e[c].size(), 300u);
        for (size_t i = 0; i < e[c].size(); i += 25) {
            const double x = e[c][i].x + offX;
            EXPECT_NEAR(e[c][i].y, c == 0 ? zvtest::spreadTop(p, x) : zvtest::spreadBottom(p, x), tol)
                << "curve " << c << " point " << i;
        }
        // From the spine side to the outer side.
        EXPECT_NEAR(e[c].front().x + offX, zvtest::spreadSpine(p), 15);
    }
}

TEST(BookSpreadEdges, BothPagesFromOnePicture)
{
    const SpreadParams p;
    const cv::Mat spread = zvtest::drawSpread(p);
    const cv::Mat before = spread.clone();
    // The left list starts with one old curve. Since exactly two curves are expected afterwards, a
    // detector that appended to the list instead of replacing its contents would leave three and
    // fail.
    EdgeCurves left{{cv::Point2f(1, 1)}}, right;
    const cv::Mat r = CBookProcess::DetectEdges_Double(spread, left, right);
    // The returned picture shares the caller's pixels; comparing the data pointers shows that no
    // copy was made.
    EXPECT_EQ(r.data, spread.data);
    EXPECT_EQ(cv::norm(spread, before, cv::NORM_INF), 0);
    expectOnDrawnEdges(left, p, 0, 3);
    expectOnDrawnEdges(right, p, zvtest::rightPageRect(p.size).x, 3);
    EXPECT_GT(left[0].front().x, left[0].back().x);
    EXPECT_LT(right[0].front().x, right[0].back().x);

    // Landmark entry: 36 points per edge, outer edge first.
    auto l = std::make_unique<KBookInfo>(), rr = std::make_unique<KBookInfo>();
    Handle h(spread);
    yktBookStretch_Getlandamarks_double(h.p, l.get(), rr.get());
    ASSERT_EQ(l->_arrPT_Top_Count, 36);
    ASSERT_EQ(rr->_arrPT_Top_Count, 36);
    // The order is the reverse of the curves checked above, which start at the spine.
    EXPECT_LT(l->_arrPT_Top[0].x, l->_arrPT_Top[35].x);
    EXPECT_GT(rr->_arrPT_Top[0].x, rr->_arrPT_Top[35].x);
}

TEST(BookSpreadEdges, FailedPagesKeepTheirLists)
{
    // The marker has two curves, as a successful result would, so only the comparison of the
    // points themselves can reveal a list that was overwritten.
    const EdgeCurves marker{{cv::Point2f(5, 5)}, {cv::Point2f(6, 6)}};
    EdgeCurves left = marker, right = marker;
    const cv::Mat black(600, 1000, CV_8UC3, cv::Scalar::all(0));
    CBookProcess::DetectEdges_Double(black, left, right);
    EXPECT_EQ(left, marker);
    EXPECT_EQ(right, marker);
    CBookProcess::DetectEdges_Double(cv::Mat(), left, right);
    EXPECT_EQ(left, marker);
    // An outline of just two points is too little to build edges from, and the result must be an
    // empty list.
    EXPECT_TRUE(CBookProcess::GetBookEdgesFromContour_double({{1, 1}, {2, 2}}, {0, 9}, {0, 1}, 100, 100).empty());
}

TEST(BookSpreadPipeline, JoinedFlatPages)
{
    SpreadParams p;
    p.bow = 40;
    const cv::Mat spread = zvtest::drawSpread(p);
    const cv::Mat out = CTest_Book::Double_BookProcess(spread);
    // A new pixel buffer is the sign that the pages were processed: when no pages are found, as
    // with the black picture below, the input itself comes back.
    ASSERT_NE(out.data, spread.data);
    EXPECT_GT(out.cols, out.rows);
    EXPECT_EQ(out.channels(), 1) << "black and white pages";
    // Each half holds straight text lines.
    for (int half = 0; half < 2; ++half) {
        const int x0 = half * out.cols / 2;
        std::vector<std::vector<double>> rows;
        // Measures the text lines in three narrow bands of each half. With 1200 columns the right
        // half starts at 600 and its bands at 720, 840 and 960, each 100 wide, so the last one
        // ends at 1060, well inside the page.
        for (int b = 1; b <= 3; ++b) {
            const int a = x0 + b * out.cols / 10;
            rows.push_back(zvtest::textLineRows(out, a, a + out.cols / 12));
        }
        ASSERT_GE(rows[0].size(), 18u) << half;
        for (int b = 1; b < 3; ++b) {
            // Equal line counts are required before the bands are compared by index. A line found
            // within 4 pixels of the same row in all three bands is straight and level.
            ASSERT_EQ(rows[b].size(), rows[0].size()) << half;
            for (size_t l = 0; l < rows[0].size(); ++l) EXPECT_NEAR(rows[b][l], rows[0][l], 4) << half << " " << l;
        }
    }
    const cv::Mat black(600, 1000, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(CTest_Book::Double_BookProcess(black).data, black.data);
    // The entry ignores its records and flag.
    Handle h(spread);
    auto a = std::make_unique<KBookInfo>();
    // One call passes null records and false, the other a real record and true; identical pixels
    // show that neither argument matters.
    Handle e1(yktBookStretch_landamarksStretch_double(h.p, nullptr, nullptr, false));
    Handle e2(yktBookStretch_landamarksStretch_double(h.p, a.get(), a.get(), true));
    ASSERT_NE(e1.p, nullptr);
    EXPECT_EQ(cv::norm(e1.mat(), e2.mat(), cv::NORM_INF), 0);
}

}  // namespace
