// Book page edges traced at half size, and the marked copy.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "BookEdges/BookEdgeSearch.h"
#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// A bright page on a dark desk; its bound side lies at the right border,
// where the top edge dips and the bottom edge rises towards the spine.
struct BookPage {
    cv::Mat image;
    double topAt(double x) const { return top0 + dip(x); }
    double bottomAt(double x) const { return bottom0 - dip(x); }
    // Zero over the first three quarters of the width, then a parabola reaching 60 rows at x =
    // image.cols. At 1600 columns it starts at 1200, and x = 1400 gives 60 * (200 / 400)^2 = 15.
    // The width comes from image, so image must be set before topAt or bottomAt is called.
    double dip(double x) const {
        const double start = 0.75 * image.cols;
        return x < start ? 0.0 : 60.0 * std::pow((x - start) / (image.cols - start), 2);
    }
    // Rows of the two edges where the page lies flat; y grows downwards, so the dip is added to
    // one and subtracted from the other.
    double top0, bottom0;
    int left;
};

// The outline runs along the top edge to the right and back along the bottom edge to the left, so
// the polygon closes without crossing itself. The fixed seed makes each call with the same
// arguments draw the same picture, which lets tests compare separate runs exactly.
BookPage drawPage(cv::Size s, double top0, double bottom0, int left = 120) {
    BookPage p;
    p.image = cv::Mat(s, CV_8UC3, cv::Scalar(35, 38, 42));
    p.top0 = top0;
    p.bottom0 = bottom0;
    p.left = left;
    std::vector<cv::Point> poly;
    for (int x = left; x < s.width; ++x) poly.emplace_back(x, static_cast<int>(std::lround(p.topAt(x))));
    for (int x = s.width - 1; x >= left; --x) poly.emplace_back(x, static_cast<int>(std::lround(p.bottomAt(x))));
    cv::fillPoly(p.image, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(215, 222, 228), cv::LINE_8);
    cv::RNG rng(4);
    cv::Mat grain(s, CV_8UC3);
    // The upper bound is exclusive: grain is 0 to 4, so the brightest channel reaches 228 + 4 =
    // 232 and nothing saturates.
    rng.fill(grain, cv::RNG::UNIFORM, 0, 5);
    p.image += grain;
    return p;
}

}  // namespace

TEST(ExtBookEdges, DrawnPageGivesBothEdgesOnTheDrawnLines) {
    const BookPage page = drawPage({1600, 1200}, 180, 1020);
    const auto edges = CimgColorEnhanceW::bookEdgeDetW(page.image, 0);
    ASSERT_EQ(edges.size(), 2u);
    const std::vector<cv::Point2f>& top = edges[0];
    const std::vector<cv::Point2f>& bottom = edges[1];
    const double pageWidth = page.image.cols - page.left;
    for (const auto* line : {&top, &bottom}) {
        ASSERT_GT(line->size(), 10u);
        const float span = line->front().x - line->back().x;
        // The page is 1600 - 120 = 1480 columns wide, so each line has to span more than 888.
        EXPECT_GT(span, 0.6 * pageWidth);  // most of the page's width
        for (size_t i = 0; i < line->size(); ++i) {
            const cv::Point2f p = (*line)[i];
            // Tracing at half size maps column k to 2k, hence whole, even x values in full-size
            // coordinates.
            EXPECT_EQ(static_cast<int>(p.x) % 2, 0);
            EXPECT_EQ(p.x, std::floor(p.x));
            if (i > 0) {
                EXPECT_LT(p.x, (*line)[i - 1].x);  // inner end first, x falling
            }
        }
    }
    for (const cv::Point2f& p : top) EXPECT_NEAR(p.y, page.topAt(p.x), 6.0) << p.x;
    for (const cv::Point2f& p : bottom) EXPECT_NEAR(p.y, page.bottomAt(p.x), 6.0) << p.x;

    // Side values other than 1 do not mirror.
    EXPECT_EQ(CimgColorEnhanceW::bookEdgeDetW(page.image, 2), edges);
    EXPECT_EQ(CimgColorEnhanceW::bookEdgeDetW(page.image, -1), edges);

    // The mirror image with side 1 gives the mirrored points.
    cv::Mat mirrored;
    // Flip code 1 reverses the columns and leaves the rows alone, so y must match exactly below.
    cv::flip(page.image, mirrored, 1);
    const auto m = CimgColorEnhanceW::bookEdgeDetW(mirrored, 1);
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(m[0].size(), top.size());
    for (size_t i = 0; i < top.size(); ++i) {
        // The offset is 2, not 1, because of the half-size grid: column k of 800 mirrors to 799 -
        // k, which is 1598 - 2k at full size. A point at x = 1000 comes back at 598.
        EXPECT_EQ(m[0][i].x, page.image.cols - 2 - top[i].x);
        EXPECT_EQ(m[0][i].y, top[i].y);
        if (i > 0) {
            EXPECT_GT(m[0][i].x, m[0][i - 1].x);
        }
    }
}

TEST(ExtBookEdges, PageInTheLowerHalfIsFound) {
    // The top edge at row 640 lies below the middle row 600, so a search confined to the upper
    // half would miss it.
    const BookPage page = drawPage({1600, 1200}, 640, 1150);
    const auto edges = CimgColorEnhanceW::bookEdgeDetW(page.image, 0);
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_FALSE(edges[0].empty());
    for (const cv::Point2f& p : edges[0]) EXPECT_NEAR(p.y, page.topAt(p.x), 6.0);
}

TEST(ExtBookEdges, NothingToFind) {
    EXPECT_TRUE(CimgColorEnhanceW::bookEdgeDetW(cv::Mat(), 0).empty());
    const cv::Mat uniform(400, 600, CV_8UC3, cv::Scalar(120, 130, 140));
    EXPECT_TRUE(CimgColorEnhanceW::bookEdgeDetW(uniform, 0).empty());
    // Bands no wider than w / 20: a column of short bright marks only.
    cv::Mat marks(400, 800, CV_8UC3, cv::Scalar::all(30));
    // Both corners are drawn, so each mark is 31 columns wide, under the limit of 800 / 20 = 40.
    for (int y = 40; y < 360; y += 40) cv::rectangle(marks, {100, y}, {130, y + 15}, cv::Scalar::all(230), cv::FILLED);
    EXPECT_TRUE(CimgColorEnhanceW::bookEdgeDetW(marks, 0).empty());
}

TEST(ExtBookEdges, IntrusionsAreFlattenedOnlyWhenShort) {
    // Builds a level line at y = 100 with dipLength points moved by depth; a positive depth moves
    // them down the picture.
    auto curve = [](int n, int dipStart, int dipLength, float depth) {
        zvbook::Curve c;
        for (int x = 0; x < n; ++x)
            c.emplace_back(static_cast<float>(x), x >= dipStart && x < dipStart + dipLength ? 100.0f + depth : 100.0f);
        return c;
    };
    zvbook::Curve shortDip = curve(600, 100, 30, 12);
    zvbook::flattenIntrusions(shortDip, true);
    for (const cv::Point2f& p : shortDip) EXPECT_EQ(p.y, 100.0f);
    // Points 100 to 299 lie inside the first two thirds of 900, so only the length of the run can
    // be what keeps it.
    zvbook::Curve longDip = curve(900, 100, 200, 12);
    zvbook::flattenIntrusions(longDip, true);
    EXPECT_EQ(longDip[150].y, 112.0f);
    zvbook::Curve late = curve(600, 380, 30, 12);  // beyond the first two thirds
    zvbook::flattenIntrusions(late, true);
    EXPECT_EQ(late[390].y, 112.0f);
    zvbook::Curve rise = curve(600, 100, 30, -12);  // the bottom edge's intrusion goes up
    // false selects the bottom edge, where the run at 88 is lifted back to 100.
    zvbook::flattenIntrusions(rise, false);
    EXPECT_EQ(rise[110].y, 100.0f);

    // The trimmed smoothing ignores one outlier in any ten.
    zvbook::Curve spike = curve(100, 0, 0, 0);
    // A plain mean over ten points holding this one would give (9 * 100 + 160) / 10 = 106, so an
    // exact 100 shows it was dropped.
    spike[50].y = 160.0f;
    const zvbook::Curve s = zvbook::trimmedSmooth(spike);
    for (int i = 5; i < 95; ++i) EXPECT_EQ(s[i].y, 100.0f) << i;
}

TEST(ExtBookEdges, MarkedCopy) {
    const BookPage page = drawPage({1600, 1200}, 180, 1020);
    const cv::Mat marked = CimgColorEnhanceW::bookEdgeDetLabW(page.image, 0);
    ASSERT_NE(marked.data, page.image.data);
    const auto edges = CimgColorEnhanceW::bookEdgeDetW(page.image, 0);
    ASSERT_EQ(edges.size(), 2u);
    // Red discs on the edges; away from them the copy equals the picture.
    cv::Mat red;
    // Pure red can't come from the drawing itself, whose blue channel is at least 35.
    cv::inRange(marked, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    EXPECT_GT(cv::countNonZero(red), 500);
    cv::Mat differs;
    cv::compare(marked.reshape(1), page.image.reshape(1), differs, cv::CMP_NE);
    cv::Mat far = differs.reshape(3);
    cv::Mat band = cv::Mat::zeros(page.image.size(), CV_8UC1);
    for (int y = 0; y < band.rows; ++y)
        for (int x = 0; x < band.cols; ++x) {
            const double dt = std::fabs(y - page.topAt(x)), db = std::fabs(y - page.bottomAt(x));
            if (dt < 14 || db < 14) band.at<uchar>(y, x) = 255;
        }
    std::vector<cv::Mat> ch;
    cv::split(far, ch);
    cv::Mat any = ch[0] | ch[1] | ch[2];
    // Clears the differences within 14 rows of a drawn edge; whatever is left would be a change
    // outside the marks.
    any.setTo(0, band);
    EXPECT_EQ(cv::countNonZero(any), 0);

    const cv::Mat uniform(400, 600, CV_8UC3, cv::Scalar(120, 130, 140));
    // With no edges found, or with a one-channel picture, the result shares the argument's pixels
    // instead of being a copy.
    EXPECT_EQ(CimgColorEnhanceW::bookEdgeDetLabW(uniform, 0).data, uniform.data);
    const cv::Mat grey(400, 600, CV_8UC1, cv::Scalar(100));
    EXPECT_EQ(CimgColorEnhanceW::bookEdgeDetLabW(grey, 0).data, grey.data);
    EXPECT_TRUE(CimgColorEnhanceW::bookEdgeDetLabW(cv::Mat(), 0).empty());
}
