// Flattening, finger hiding, margin inpainting, the stretch and display
// entries, and the automatic single-page pipelines.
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

using Curve = std::vector<cv::Point2f>;
using zvtest::SpreadParams;

using booktest::Handle;

// Gives n evenly spaced points with both ends included, so n must be at least 2: the step divides
// by n - 1. With x0 greater than x1 the curve runs right to left, as in line(850, 150, 100, 36),
// whose 35 steps are 20 pixels each.
Curve line(float x0, float x1, float y, int n)
{
    Curve c;
    for (int i = 0; i < n; ++i) c.emplace_back(x0 + (x1 - x0) * i / (n - 1), y);
    return c;
}

// A page with a marker block at its left, to tell the orientation.
cv::Mat markedPicture()
{
    cv::Mat m(1200, 1000, CV_8UC3, cv::Scalar::all(220));
    // The marker spans columns 120 to 179 of 1000 and rows 500 to 559, so it lies well inside the
    // left half and a mirrored result is easy to tell.
    cv::rectangle(m, cv::Rect(120, 500, 60, 60), cv::Scalar(0, 0, 255), cv::FILLED);
    return m;
}

// Compares the centroid of the red pixels with the middle of the picture. A picture without red
// gives false, and the test of m00 also keeps the division from running on zero.
bool redNearLeft(const cv::Mat& m)
{
    cv::Mat red;
    // The limits are wide enough for marker pixels blended by resampling, while the grey paper at
    // 220 fails on blue and green.
    cv::inRange(m, cv::Scalar(0, 0, 150), cv::Scalar(80, 80, 255), red);
    const cv::Moments mo = cv::moments(red, true);
    return mo.m00 > 0 && mo.m10 / mo.m00 < m.cols / 2.0;
}

TEST(BookFlatting, RectangleAndKeyPointSizes)
{
    const cv::Mat pic = markedPicture();
    const cv::Mat r = CBookProcess::Flatting(pic, {{{900, 100}, {100, 100}}, {{900, 1100}, {100, 1100}}});
    // The landmarks span 800 columns and 1000 rows. The height carries over, but the expected
    // width is 700, so the width is not simply the span.
    EXPECT_EQ(r.size(), cv::Size(700, 1000));
    // Key points 700 wide, 1000 apart, spine at the right: 35 cells of 19.
    const cv::Mat k = CBookProcess::Flatting(pic, {line(850, 150, 100, 36), line(850, 150, 1100, 36)});
    EXPECT_EQ(k.size(), cv::Size(665, 1000));
    EXPECT_TRUE(redNearLeft(k)) << "unmirrored";
    const cv::Mat mirrored = CBookProcess::Flatting(pic, {line(150, 850, 100, 36), line(150, 850, 1100, 36)});
    EXPECT_EQ(mirrored.size(), cv::Size(665, 1000));
    EXPECT_FALSE(redNearLeft(mirrored)) << "curves running left to right come out mirrored";
    // The straight page keeps its content: the marker's rows stay.
    cv::Mat red;
    cv::inRange(k, cv::Scalar(0, 0, 150), cv::Scalar(80, 80, 255), red);
    const cv::Rect box = cv::boundingRect(red);
    // The marker starts at row 500 and the top edge lies at row 100, which leaves 400. The height
    // stays 60 because 1000 rows map to 1000 rows.
    EXPECT_NEAR(box.y, 400, 3);
    EXPECT_NEAR(box.height, 60, 3);
}

TEST(BookFlatting, UnusableLandmarksGiveThePictureBack)
{
    const cv::Mat pic = markedPicture();
    const EdgeCurves cases[] = {
        {{{104, 100}, {100, 100}}, {{900, 1100}, {100, 1100}}},  // top edge 4 long
        {{{900, 100}, {100, 100}}, {{900, 103}, {100, 1100}}},   // bottom not below the top
        {line(850, 150, 100, 36), line(850, 150, 1100, 35)},      // unequal lengths
        {line(850, 150, 100, 5), line(850, 150, 1100, 5)},        // too few points
        {line(850, 150, 100, 36), line(850, 150, 110, 36)},       // cells 0 rows high
        {},
    };
    // Comparing data pointers asks for more than equal pixels: the result must share the input's
    // buffer, not be a copy of it.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(CBookProcess::Flatting(pic, cases[i]).data, pic.data) << i;
    // The curves have equal, sufficient lengths here, so the empty picture is what has to be
    // handled.
    EXPECT_TRUE(CBookProcess::Flatting(cv::Mat(), {line(9, 0, 0, 36), line(9, 0, 9, 36)}).empty());
}

// Text line rows of a page in several column bands; the largest shift of a
// line between the first band and the others.
std::vector<std::vector<double>> bandRows(const cv::Mat& page, int bands)
{
    // An eighth of the page is left out at each side. For 700 columns and 4 bands the margin is 87
    // and each band is (700 - 174) / 4 = 131 wide, so the first covers 87 to 218. Integer division
    // may leave a few columns at the right unused.
    std::vector<std::vector<double>> rows;
    const int margin = page.cols / 8;
    const int w = (page.cols - 2 * margin) / bands;
    for (int b = 0; b < bands; ++b) rows.push_back(zvtest::textLineRows(page, margin + b * w, margin + (b + 1) * w));
    return rows;
}

// Lines paired by order: every band must see every line.
double worstBend(const cv::Mat& page, int bands, double& lines)
{
    const auto rows = bandRows(page, bands);
    // With no line in the first band the result is 0, so a small bend means something only when
    // the caller looks at this count as well.
    lines = static_cast<double>(rows[0].size());
    double worst = 0;
    for (size_t l = 0; l < rows[0].size(); ++l)
        for (int b = 1; b < bands; ++b) {
            // Pairing by index would compare different lines once a band has missed one. The huge
            // value makes an upper limit on the bend fail in that case.
            if (rows[b].size() != rows[0].size()) return 1e9;
            worst = std::max(worst, std::fabs(rows[b][l] - rows[0][l]));
        }
    return worst;
}

// Lines paired with the nearest of the first band, for a page where a
// figure may hide a line in some band; `lines` counts the paired ones.
double straightness(const cv::Mat& page, int bands, double& lines)
{
    const auto rows = bandRows(page, bands);
    double worst = 0;
    // Starts huge so that the first compared band sets it; the result is the smallest number of
    // pairs in any band after the first.
    lines = 1e9;
    for (int b = 1; b < bands; ++b) {
        int paired = 0;
        for (double y : rows[b]) {
            double nearest = 1e9;
            for (double r : rows[0]) nearest = std::min(nearest, std::fabs(r - y));
            if (nearest < 12) {
                ++paired;
                worst = std::max(worst, nearest);
            }
        }
        lines = std::min(lines, static_cast<double>(paired));
    }
    return worst;
}

// Runs the landmark entry for one page. The left page and its record go in the first and third
// arguments, the right page and its record in the second and fourth; the unused pair is null.
std::unique_ptr<KBookInfo> landmarks(const cv::Mat& page, int side)
{
    auto r = std::make_unique<KBookInfo>();
    Handle h(page);
    if (side == 0)
        yktBookStretch_Getlandamarks(h.p, nullptr, r.get(), nullptr);
    else
        yktBookStretch_Getlandamarks(nullptr, h.p, nullptr, r.get());
    return r;
}

TEST(BookStretch, BentTextLinesComeOutStraightAndUpright)
{
    SpreadParams p;
    p.bow = 60;
    p.pinch = 45;
    p.figure = true;
    const cv::Mat spread = zvtest::drawSpread(p);
    for (int side = 0; side < 2; ++side) {
        const cv::Rect cut = side == 0 ? zvtest::leftPageRect(p.size) : zvtest::rightPageRect(p.size);
        // The cut is only a view into the spread, so the clone gives the page its own continuous
        // pixels.
        const cv::Mat page = spread(cut).clone();
        auto rec = landmarks(page, side);
        // 36 points bound the 35 cells of the key point grid; a plain rectangle would have 2.
        ASSERT_EQ(rec->_arrPT_Top_Count, 36) << side;
        Handle in(page);
        // The same record is passed as detected and as edited, so no point differs and the
        // landmarks are used without a re-fit.
        Handle out(side == 0 ? yktBookStretch_landamarksStretch(in.p, nullptr, rec.get(), rec.get(), nullptr, nullptr,
                                                                 false)
                             : yktBookStretch_landamarksStretch(nullptr, in.p, nullptr, nullptr, rec.get(), rec.get(),
                                                                 false));
        ASSERT_NE(out.p, nullptr);
        const cv::Mat flat = out.mat();
        ASSERT_GT(flat.rows, 500);
        double lines = 0;
        EXPECT_LE(straightness(flat, 4, lines), 4.0) << "side " << side;
        // Needed beside the shift limit, since straightness drops lines it can't pair and would
        // otherwise report a good value for a page with hardly any lines.
        EXPECT_GE(lines, 18) << side;
        // The drawn page bends its lines by far more.
        const int spine = zvtest::spreadSpine(p) - cut.x;
        // The range stays 80 pixels inside the outer margin and 60 pixels away from the spine. For
        // the right page the two ends swap roles.
        const int x0 = side == 0 ? p.margin + 80 : spine + 60, x1 = side == 0 ? spine - 60 : cut.width - p.margin - 80;
        double drawnLines = 0;
        // Shows that the input is really bent; without this a straight drawing would meet the
        // limit of 4 with no flattening at all.
        EXPECT_GE(worstBend(page(cv::Rect(x0, 0, x1 - x0, page.rows)).clone(), 4, drawnLines), 20.0) << side;
        // Upright: the figure lies in the top part, at the outer side.
        cv::Mat fig;
        // Selects the figure by its colour, strong in blue and weak in red, which neither paper
        // nor grey text can match.
        cv::inRange(flat, cv::Scalar(200, 120, 20), cv::Scalar(255, 200, 100), fig);
        const cv::Moments mo = cv::moments(fig, true);
        // Stops here when the figure is missing, because the centroid below divides by this area.
        ASSERT_GT(mo.m00, 100) << side;
        const double fx = mo.m10 / mo.m00, fy = mo.m01 / mo.m00;
        // The two thirds catch different mistakes: a page turned upside down puts the figure in
        // the bottom part, and a mirrored one puts it at the spine side.
        EXPECT_LT(fy, flat.rows / 3.0) << side;
        if (side == 0)
            EXPECT_LT(fx, flat.cols / 3.0);
        else
            EXPECT_GT(fx, 2 * flat.cols / 3.0);
    }
}

TEST(BookStretch, RecordsChooseRefitAndFallbacks)
{
    const cv::Mat pic = markedPicture();
    // Rectangle records from the outer edge to the spine (a left page).
    auto rect = std::make_unique<KBookInfo>();
    // Index 0 is the outer edge and index 1 the spine, for the top and the bottom alike. On a left
    // page x therefore rises from 100 to 900.
    rect->_arrPT_Top[0] = KPoint(100, 100);
    rect->_arrPT_Top[1] = KPoint(900, 100);
    rect->_arrPT_Bottom[0] = KPoint(100, 1100);
    rect->_arrPT_Bottom[1] = KPoint(900, 1100);
    rect->_arrPT_Top_Count = rect->_arrPT_Bottom_Count = 2;
    Handle in(pic);
    Handle same(yktBookStretch_landamarksStretch(in.p, nullptr, rect.get(), rect.get(), nullptr, nullptr, false));
    ASSERT_NE(same.p, nullptr);
    EXPECT_EQ(same.mat().size(), cv::Size(700, 1000));
    EXPECT_TRUE(redNearLeft(same.mat()));
    auto empty = std::make_unique<KBookInfo>();
    // The edited record has no points here, yet the result must be the same as with an unchanged
    // edited record.
    Handle noEdit(yktBookStretch_landamarksStretch(in.p, nullptr, rect.get(), empty.get(), nullptr, nullptr, false));
    EXPECT_EQ(cv::norm(noEdit.mat(), same.mat(), cv::NORM_INF), 0) << "empty edited record: no re-fit";
    // An edited point moved by one pixel: re-fitted through dense edges.
    auto moved = std::make_unique<KBookInfo>();
    *moved = *rect;
    // The counts are set explicitly after the assignment, so the case does not depend on whether
    // the assignment carries them over.
    moved->_arrPT_Top_Count = rect->_arrPT_Top_Count;
    moved->_arrPT_Bottom_Count = rect->_arrPT_Bottom_Count;
    // One pixel in one coordinate is the smallest whole step, so any difference between the two
    // records has to trigger the re-fit.
    moved->_arrPT_Top[0].y += 1;
    Handle refit(yktBookStretch_landamarksStretch(in.p, nullptr, rect.get(), moved.get(), nullptr, nullptr, false));
    ASSERT_NE(refit.p, nullptr);
    // The size is enough to tell the two ways apart: the direct rectangle gives 700 x 1000.
    EXPECT_NE(refit.mat().size(), same.mat().size()) << "re-fitted key points, not the rectangle";

    // One bottom point: the unflattened page, even with a right page given.
    auto bad = std::make_unique<KBookInfo>();
    *bad = *rect;
    bad->_arrPT_Top_Count = 2;
    bad->_arrPT_Bottom_Count = 1;
    Handle right(pic);
    Handle early(yktBookStretch_landamarksStretch(in.p, right.p, bad.get(), bad.get(), rect.get(), rect.get(), false));
    // The right page comes with a usable record, but the bad left record ends the call first. The
    // equal pointers show that the result shares the left page's pixels.
    EXPECT_EQ(early.mat().data, in.mat().data);

    // Only the right page: flattened and mirrored back, never left mirrored.
    auto rightRect = std::make_unique<KBookInfo>();
    // Outer edge first again, which on a right page means that x falls from 900 to 100.
    rightRect->_arrPT_Top[0] = KPoint(900, 100);
    rightRect->_arrPT_Top[1] = KPoint(100, 100);
    rightRect->_arrPT_Bottom[0] = KPoint(900, 1100);
    rightRect->_arrPT_Bottom[1] = KPoint(100, 1100);
    rightRect->_arrPT_Top_Count = rightRect->_arrPT_Bottom_Count = 2;
    Handle r(yktBookStretch_landamarksStretch(nullptr, right.p, nullptr, nullptr, rightRect.get(), rightRect.get(),
                                              false));
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.mat().size(), cv::Size(700, 1000));
    // The source has its marker at the left, so finding it there again shows that the inner
    // mirroring was undone.
    EXPECT_TRUE(redNearLeft(r.mat()));

    // Both pages: 1000 x 700 and 800 x 700 join to 1400 x 1000.
    auto small = std::make_unique<KBookInfo>();
    // This page spans 700 columns and 800 rows, so it is lower than the left one. In the joined
    // picture the widths add up, 700 + 700, and the height is that of the taller page, 1000.
    small->_arrPT_Top[0] = KPoint(900, 100);
    small->_arrPT_Top[1] = KPoint(200, 100);
    small->_arrPT_Bottom[0] = KPoint(900, 900);
    small->_arrPT_Bottom[1] = KPoint(200, 900);
    small->_arrPT_Top_Count = small->_arrPT_Bottom_Count = 2;
    Handle both(yktBookStretch_landamarksStretch(in.p, right.p, rect.get(), rect.get(), small.get(), small.get(),
                                                 false));
    ASSERT_NE(both.p, nullptr);
    EXPECT_EQ(both.mat().size(), cv::Size(1400, 1000));
    // Neither record with points: the left page; nothing at all: NULL.
    Handle neither(yktBookStretch_landamarksStretch(in.p, nullptr, empty.get(), empty.get(), empty.get(), empty.get(),
                                                    false));
    // With no landmarks to use, the left page comes back on its own pixels, not as a copy.
    EXPECT_EQ(neither.mat().data, in.mat().data);
    EXPECT_EQ(yktBookStretch_landamarksStretch(nullptr, nullptr, empty.get(), empty.get(), empty.get(), empty.get(),
                                               false),
              nullptr);
}

// Gives a mask of 255 where the skin detection leaves a visible colour and 0 elsewhere. The
// detection answers with a picture that is black outside skin, so a grey value above 2 counts as
// skin. It works on a clone, which keeps the caller's page out of reach.
cv::Mat skinIn(const cv::Mat& page)
{
    cv::Mat m = page.clone();
    cv::Mat s = CBookProcess::YCrCb_detect(m);
    cv::Mat g;
    cv::cvtColor(s, g, cv::COLOR_BGR2GRAY);
    return g > 2;
}

TEST(BookFingers, FingerAtTheFreeSideIsHiddenAndNothingElseChanges)
{
    zvtest::FlatPageParams fp;
    fp.finger = true;
    const cv::Mat page = zvtest::drawFlatPage(fp);
    // The zone is the left quarter of the columns and the middle half of the rows, from a quarter
    // to three quarters of the height.
    const cv::Rect zone(0, page.rows / 4, page.cols / 4, page.rows / 2);
    // Makes sure that the finger is detected before the call; otherwise the limit of 30 below
    // would hold without anything being covered.
    ASSERT_GT(cv::countNonZero(skinIn(page)(zone)), 500);
    const cv::Mat before = page.clone();
    // The function gets a clone, so page stays available as the unfilled source for the mirrored
    // case.
    const cv::Mat out = CBookProcess::FingerHidding(page.clone(), 0);
    ASSERT_EQ(out.size(), page.size());
    EXPECT_LT(cv::countNonZero(skinIn(out)(zone)), 30) << "the finger is covered";
    // A mask of 255 everywhere but in the zone, so that the AND below keeps only changes that
    // should not exist.
    cv::Mat outside = cv::Mat::ones(page.size(), CV_8UC1) * 255;
    outside(zone).setTo(0);
    cv::Mat diff;
    cv::absdiff(out, before, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(diff & outside), 0) << "outside the finger zone nothing changes";
    // The right side: mirror, side 0, mirror.
    cv::Mat mirrored, expect;
    // Flip code 1 swaps left and right, which moves the finger to the right edge.
    cv::flip(page, mirrored, 1);
    const cv::Mat right = CBookProcess::FingerHidding(mirrored.clone(), 1);
    cv::flip(out, expect, 1);
    EXPECT_EQ(cv::norm(right, expect, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(mirrored, [&] { cv::Mat m; cv::flip(page, m, 1); return m; }(), cv::NORM_INF), 0);
    // Through the entry: mode 2 works on the right side.
    Handle h(mirrored);
    // The entry counts its modes differently from the function: its mode 2 must give what
    // FingerHidding gives for side 1.
    Handle e(yktBookStretch_FingerRemoval(h.p, 2));
    ASSERT_NE(e.p, nullptr);
    EXPECT_EQ(cv::norm(e.mat(), expect, cv::NORM_INF), 0);
}

TEST(BookFingers, ColouredPageAndDegenerateInputsAreLeftAlone)
{
    zvtest::FlatPageParams fp;
    fp.finger = true;
    fp.colouredPaper = true;
    const cv::Mat page = zvtest::drawFlatPage(fp);
    // The finger is drawn here too, so it is the coloured paper that must keep the page from being
    // filled.
    EXPECT_EQ(cv::norm(CBookProcess::FingerHidding(page.clone(), 0), page, cv::NORM_INF), 0) << "no fill";
    const cv::Mat tiny(19, 300, CV_8UC3, cv::Scalar::all(200));
    // With only 19 rows the picture itself comes back, which the equal pointers show.
    EXPECT_EQ(CBookProcess::FingerHidding(tiny, 0).data, tiny.data);
    const cv::Mat grey(400, 300, CV_8UC1, cv::Scalar(200));
    // A one-channel picture is returned on its own pixels as well, here for side 1.
    EXPECT_EQ(CBookProcess::FingerHidding(grey, 1).data, grey.data);
    EXPECT_TRUE(CBookProcess::FingerHidding(cv::Mat(), 0).empty());
}

TEST(BookFingers, SkinModelAndFillColour)
{
    // Y 150, Cr 155, Cb 113 is skin; Cb = Cr = 128 is not.
    cv::Mat ycc(1, 2, CV_8UC3);
    // OpenCV stores the channels as Y, Cr, Cb, so 155 is Cr and 113 is Cb.
    ycc.at<cv::Vec3b>(0, 0) = cv::Vec3b(150, 155, 113);
    ycc.at<cv::Vec3b>(0, 1) = cv::Vec3b(150, 128, 128);
    cv::Mat bgr;
    cv::cvtColor(ycc, bgr, cv::COLOR_YCrCb2BGR);
    const cv::Mat s = CBookProcess::YCrCb_detect(bgr);
    EXPECT_NE(s.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(s.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    cv::Mat grey(5, 5, CV_8UC1, cv::Scalar(9));
    // A grey input has no colour to judge and must give an all-zero result. It also has to be
    // one-channel, as countNonZero takes nothing else.
    EXPECT_EQ(cv::countNonZero(CBookProcess::YCrCb_detect(grey)), 0);
    EXPECT_EQ(cv::countNonZero(CBookProcess::detection(cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)))), 0);

    // Under mask 255 a pixel takes the ring's mean; outside the zone nothing.
    cv::Mat pic(400, 400, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat mask = cv::Mat::zeros(pic.size(), CV_8UC1);
    cv::circle(mask, cv::Point(50, 200), 30, cv::Scalar(100), cv::FILLED);  // ring value
    // Drawn after the larger disc, so it leaves a ring of value 100 between radius 20 and 30. The
    // picture under that ring is (10, 20, 30), which becomes the mean used for the fill.
    cv::circle(mask, cv::Point(50, 200), 20, cv::Scalar(255), cv::FILLED);
    pic(cv::Rect(0, 170, 100, 60)).setTo(cv::Scalar(10, 20, 30));
    cv::circle(pic, cv::Point(50, 200), 20, cv::Scalar(200, 200, 200), cv::FILLED);
    mask(cv::Rect(300, 0, 50, 50)).setTo(255);  // outside the zone
    const cv::Mat f = CBookProcess::FingerFill(pic, mask, 0);
    // The probe is the centre of the finger disc, at row 200 and column 50; it was 200 in each
    // channel before.
    EXPECT_EQ(f.at<cv::Vec3b>(200, 50), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(f.at<cv::Vec3b>(20, 320), pic.at<cv::Vec3b>(20, 320));
    // No ring: left unfilled.
    cv::Mat full(pic.size(), CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(cv::norm(CBookProcess::FingerFill(pic, full, 0), pic, cv::NORM_INF), 0);
}

TEST(BookInpaint, DarkBorderWedgeBecomesPaperInteriorUntouched)
{
    zvtest::FlatPageParams fp;
    fp.wedge = true;
    const cv::Mat page = zvtest::drawFlatPage(fp);
    const cv::Mat out = CBookProcess::BookStretch_inpaint(page, 0);
    ASSERT_EQ(out.size(), page.size());
    // Looks at the blue channel of a patch in the top left corner, where the drawn wedge is dark.
    EXPECT_GT(cv::mean(out(cv::Rect(2, 2, 30, 10)))[0], 180) << "the wedge is paper now";
    // Leaves out 80 columns at each side, 150 rows at the top and 80 at the bottom; the rest must
    // match the input exactly.
    const cv::Rect inner(80, 150, page.cols - 160, page.rows - 230);
    EXPECT_EQ(cv::norm(out(inner), page(inner), cv::NORM_INF), 0);

    zvtest::FlatPageParams clean;
    const cv::Mat c = zvtest::drawFlatPage(clean);
    const cv::Mat co = CBookProcess::BookStretch_inpaint(c, 0);
    EXPECT_EQ(cv::norm(co, c, cv::NORM_INF), 0);
    // Unlike the inputs that are too small, a page with nothing to repair comes back as a copy
    // with its own buffer.
    EXPECT_NE(co.data, c.data);

    // Through the entry, sides 0 and 1 alike.
    Handle h(page);
    Handle e0(yktBookStretch_inpaint(h.p, 0)), e1(yktBookStretch_inpaint(h.p, 1));
    EXPECT_EQ(cv::norm(e0.mat(), out, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(e1.mat(), out, cv::NORM_INF), 0);
}

TEST(BookInpaint, ModesGreyAndDegenerateInputs)
{
    // 19 columns are too few to work on, and the input's own pixels come back.
    const cv::Mat narrow(500, 19, CV_8UC3, cv::Scalar::all(200));
    EXPECT_EQ(CBookProcess::BookStretch_inpaint(narrow, 0).data, narrow.data);
    // Grey page: dark border regions and the outer frame take the mean grey.
    cv::Mat grey(600, 500, CV_8UC1, cv::Scalar(200));
    grey(cv::Rect(0, 0, 100, 40)).setTo(10);
    // The dark block has 4000 of the 300000 pixels, so the mean is 197.47 and the cast cuts it to
    // 197. It is taken before the call and includes the dark pixels.
    const int mean = static_cast<int>(cv::mean(grey)[0]);
    const cv::Mat g = CBookProcess::BookStretch_inpaint(grey, 0);
    EXPECT_EQ(g.at<uchar>(20, 50), mean);
    EXPECT_EQ(g.at<uchar>(300, 2), mean) << "under the frame";
    EXPECT_EQ(g.at<uchar>(300, 250), 200);
    // Mode 1: more than 15 % marked gives the input back.
    cv::Mat dark(600, 500, CV_8UC3, cv::Scalar::all(220));
    // 150 of 600 rows are dark, which is 25 % of the page and so above the limit.
    dark(cv::Rect(0, 0, 500, 150)).setTo(cv::Scalar::all(10));
    EXPECT_EQ(CBookProcess::BookStretch_inpaint(dark, 1).data, dark.data);
    // Mode 5: the interior beyond 60 pixels equals the input.
    zvtest::FlatPageParams fp;
    fp.wedge = true;
    const cv::Mat page = zvtest::drawFlatPage(fp);
    const cv::Mat m5 = CBookProcess::BookStretch_inpaint(page, 5);
    const cv::Rect inner(60, 60, page.cols - 120, page.rows - 120);
    EXPECT_EQ(cv::norm(m5(inner), page(inner), cv::NORM_INF), 0);
    // Band wider than the page: the entry gives NULL, never a crash.
    const cv::Mat small(60, 60, CV_8UC3, cv::Scalar::all(200));
    Handle h(small);
    EXPECT_EQ(yktBookStretch_inpaint(h.p, 0), nullptr);
    EXPECT_EQ(yktBookStretch_inpaint(nullptr, 0), nullptr);
}

TEST(BookCurveShow, MarksInTheCallersPixels)
{
    cv::Mat m(1200, 1000, CV_8UC3, cv::Scalar::all(0));
    auto rec = std::make_unique<KBookInfo>();
    // The points lie 20 pixels apart from x = 100 to x = 800, the top ones in row 100 and the
    // bottom ones in row 1000. The end marks checked below are the first top point and the last
    // bottom point.
    for (int i = 0; i < 36; ++i) {
        rec->_arrPT_Top[i] = KPoint(100 + 20 * i, 100);
        rec->_arrPT_Bottom[i] = KPoint(100 + 20 * i, 1000);
    }
    rec->_arrPT_Top_Count = rec->_arrPT_Bottom_Count = 36;
    Handle h(m);
    Handle shown(yktBookStretch_CurveShow(h.p, rec.get()));
    ASSERT_NE(shown.p, nullptr);
    const cv::Mat a = h.mat(), b = shown.mat();
    EXPECT_EQ(a.data, b.data) << "a second handle on the same pixels";
    EXPECT_EQ(a.at<cv::Vec3b>(100, 100), cv::Vec3b(0, 0, 255)) << "red end mark";
    EXPECT_EQ(a.at<cv::Vec3b>(1000, 800), cv::Vec3b(0, 0, 255));
    // Column 400 is the point with index 15, so its dot and the line meet here. The line wins in
    // row 100 because it is drawn over the dot, and 10 rows lower only the dot is left.
    EXPECT_EQ(a.at<cv::Vec3b>(100, 400), cv::Vec3b(0, 255, 0)) << "green segment over the dot";
    EXPECT_EQ(a.at<cv::Vec3b>(110, 400), cv::Vec3b(0, 255, 255)) << "yellow dot beyond the segment";
    EXPECT_EQ(a.at<cv::Vec3b>(500, 500), cv::Vec3b(0, 0, 0));

    // Spread: right points move by 2/5 of the width when wider than high.
    auto right = std::make_unique<KBookInfo>();
    right->_arrPT_Top[0] = KPoint(100, 500);
    right->_arrPT_Top[1] = KPoint(140, 500);
    right->_arrPT_Top_Count = 2;
    auto none = std::make_unique<KBookInfo>();
    cv::Mat wide(2000, 3000, CV_8UC3, cv::Scalar::all(0));
    Handle w(wide);
    Handle ws(yktBookStretch_CurveShow_double(w.p, none.get(), right.get()));
    // The picture is 3000 wide, so the shift is 1200 and the first point moves from x = 100 to
    // 1300.
    EXPECT_EQ(w.mat().at<cv::Vec3b>(500, 1300), cv::Vec3b(0, 0, 255));
    cv::Mat tall(3000, 2000, CV_8UC3, cv::Scalar::all(0));
    Handle t(tall);
    Handle ts(yktBookStretch_CurveShow_double(t.p, none.get(), right.get()));
    // A picture higher than wide has no shift, so the same point stays at x = 100.
    EXPECT_EQ(t.mat().at<cv::Vec3b>(500, 100), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(yktBookStretch_CurveShow(nullptr, rec.get()), nullptr);
}

TEST(BookDrawEdges, DrawsOnACopy)
{
    const cv::Mat pic(400, 600, CV_8UC3, cv::Scalar::all(0));
    const EdgeCurves edges{line(500, 100, 100, 50), line(500, 100, 300, 50)};
    const EdgeCurves keys{line(500, 100, 100, 36), line(500, 100, 300, 36)};
    const cv::Mat d = CBookProcess::DrawEdges(pic, edges, keys);
    EXPECT_EQ(cv::countNonZero(pic.reshape(1)), 0) << "the picture itself is not drawn on";
    // The probe is 7 pixels right of the end point, still inside the mark but clear of the side
    // line at x = 500.
    EXPECT_EQ(d.at<cv::Vec3b>(100, 507), cv::Vec3b(0, 0, 255)) << "red end, beside the side line drawn last";
    EXPECT_EQ(d.at<cv::Vec3b>(200, 500), cv::Vec3b(13, 112, 234)) << "orange side line";
    // The nearest key points are at about x = 294.3 and 305.7. From either one the probe is some
    // 5.7 columns and 8 rows away, so the dots have to reach almost 10 pixels.
    EXPECT_EQ(d.at<cv::Vec3b>(108, 300), cv::Vec3b(13, 112, 234)) << "key point dot below the green line";
    // An edge of a single point can't form a line. Nothing is drawn then, not even the valid key
    // points.
    const cv::Mat plain = CBookProcess::DrawEdges(pic, {{{1, 1}}, {{2, 2}}}, keys);
    EXPECT_EQ(cv::countNonZero(plain.reshape(1)), 0);
}

TEST(BookPipelines, SinglePagesFlattenedOrGivenBack)
{
    SpreadParams p;
    p.bow = 30;
    p.fingers = true;
    const cv::Mat spread = zvtest::drawSpread(p);
    const cv::Mat left = spread(zvtest::leftPageRect(p.size)).clone();
    const cv::Mat right = spread(zvtest::rightPageRect(p.size)).clone();
    const cv::Mat l = CTest_Book::Left_BookProcess(left);
    const cv::Mat r = CTest_Book::Right_BookProcess(right);
    double lines = 0;
    EXPECT_LE(worstBend(l, 4, lines), 4.0);
    // Guards the bend limit above, which a page without any lines would also meet.
    EXPECT_GE(lines, 18);
    EXPECT_LE(worstBend(r, 4, lines), 4.0);
    // Nothing found: the same pixels back.
    const cv::Mat black(600, 800, CV_8UC3, cv::Scalar::all(0));
    // A black picture has no page edges, and the pointer shows that the input itself is handed
    // back.
    EXPECT_EQ(CTest_Book::Left_BookProcess(black).data, black.data);
    EXPECT_EQ(CTest_Book::Right_BookProcess(black).data, black.data);
    Handle h(black);
    Handle e(yktBookStretch_landamarksStretch_right(h.p));
    // The entry behaves like the function: its handle refers to the input's pixels.
    EXPECT_EQ(e.mat().data, h.mat().data);
}

}  // namespace
