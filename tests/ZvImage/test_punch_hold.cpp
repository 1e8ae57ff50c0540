// Binding-hole removal on drawn pages: candidate shapes, layout selection,
// the repair squares and the exported entry.
#include "Repair/PunchHold.h"
#include "ZvImage/ZvImageApi.h"
#include "repair_scenes.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Polygon on a circle: `points` vertices, the first at angle 0.
std::vector<cv::Point> polygon(cv::Point c, int r, int points)
{
    std::vector<cv::Point> out;
    for (int i = 0; i < points; ++i) {
        // Vertex 0 lands exactly on (c.x + r, c.y). The position cases rely on this: centre x W /
        // 7 - 30 with radius 30 puts the first point at x = 100.
        const double a = 2 * CV_PI * i / points;
        out.emplace_back(c.x + static_cast<int>(std::lround(r * std::cos(a))),
                         c.y + static_cast<int>(std::lround(r * std::sin(a))));
    }
    return out;
}

std::vector<cv::Point> ellipse(cv::Point c, int a, int b)
{
    std::vector<cv::Point> out;
    cv::ellipse2Poly(c, {a, b}, 0, 0, 360, 5, out);
    out.pop_back();  // closing point repeats the first
    return out;
}

// Builds a record without running the filter. The one-point contour only has to be non-empty, so a
// test can see that grouping carries it along; w acts as a radius in the area, so the default 10
// gives 314.
cirCtours rec(float x, float y, float w = 10.0f)
{
    cirCtours r;
    r.contour = {cv::Point(static_cast<int>(x), static_cast<int>(y))};
    r.center = {x, y};
    r.width = r.height = w;
    r.area = 3.14f * w * w;
    return r;
}

// Keeps the order of the records, so comparing the result with a list checks the order as well as
// the selection.
std::vector<cv::Point2f> centres(const std::vector<cirCtours>& v)
{
    std::vector<cv::Point2f> out;
    for (const auto& r : v) out.push_back(r.center);
    return out;
}

KImage* handleOn(cv::Mat& m)
{
    // Only columns, rows and channels are passed, no row step, so the matrix must be continuous;
    // the callers pass clones, which are. Each caller ends the handle with yktReleaseImage.
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

cv::Mat viewOf(KImage* h)
{
    // A header over the handle's own pixels, not a copy: use it before yktReleaseImage, or clone
    // it first. The type is fixed, so the handle must hold three 8-bit channels.
    return cv::Mat(h->height, h->width, CV_8UC3, yktGetImageData(h), yktGetWidthStep(h));
}

int padFor(cv::Size s)
{
    // Height alone selects the fixed pad of 8; from 400 rows on the shorter side counts. 600 x 500
    // gives trunc(11.5) = 11, raised to 15, and 3000 x 4000 gives 69.
    return s.height < 400 ? 8 : std::max(15, static_cast<int>(std::min(s.width, s.height) * 0.023));
}

TEST(PunchHoldContours, DarkBlobsByTheBrightestChannelAndTheOpeningFrom401Rows)
{
    // A pure blue disc is bright in its blue channel: no blob; a grey one is.
    cv::Mat page(300, 300, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::circle(page, {80, 150}, 20, cv::Scalar(255, 0, 0), cv::FILLED);
    EXPECT_TRUE(CPunchHold::calcuateContours(page, true).empty());
    cv::circle(page, {220, 150}, 20, cv::Scalar(40, 40, 40), cv::FILLED);
    EXPECT_EQ(CPunchHold::calcuateContours(page, true).size(), 1u);

    // A 2-pixel line survives without the opening and vanishes with it.
    for (int rows : {400, 401}) {
        cv::Mat grey(rows, 300, CV_8UC1, cv::Scalar(200));
        cv::line(grey, {50, 200}, {250, 200}, cv::Scalar(20), 2);
        EXPECT_EQ(CPunchHold::calcuateContours(grey, false).size(), rows == 400 ? 1u : 0u) << rows;
    }
    // Empty and four-channel input must come back as an empty list, not as an exception.
    EXPECT_TRUE(CPunchHold::calcuateContours(cv::Mat(), true).empty());
    EXPECT_TRUE(CPunchHold::calcuateContours(cv::Mat(50, 50, CV_8UC4, cv::Scalar::all(0)), true).empty());
}

TEST(PunchHoldFilter, ShapeAndPositionRules)
{
    const int W = 700, H = 700;  // central box 100..600
    struct Case {
        const char* what;
        std::vector<cv::Point> contour;
        bool accepted;
    } cases[] = {
        {"decagon", polygon({50, 50}, 30, 10), true},
        {"nonagon: too few points", polygon({50, 50}, 30, 9), false},
        {"smooth circle: ratio below 1.0 (3.14 < pi)", polygon({50, 50}, 5000, 3600), false},
        {"ellipse 2:1 is only doubtful", ellipse({50, 50}, 40, 20), false},
        {"first point on the central box corner", polygon({W / 7 - 30, H / 7}, 30, 10), false},
        {"first point one left of it", polygon({W / 7 - 31, H / 7}, 30, 10), true},
    };
    for (const Case& c : cases) {
        // Each contour is filtered alone, so a doubtful one has no accepted record to join and
        // counts as rejected here.
        const auto got = CPunchHold::filtrateContours({c.contour}, true, W, H);
        EXPECT_EQ(got.size(), c.accepted ? 1u : 0u) << c.what;
    }

    // Doubtful records join an accepted list when their area fits.
    const auto mixed = CPunchHold::filtrateContours(
        {ellipse({60, 300}, 40, 26), polygon({60, 400}, 30, 10), ellipse({60, 500}, 80, 50)}, true, W, H);
    // The areas are about 3270, 2650 and 12570, so only the first ellipse is close to the decagon.
    // The accepted record comes first and the joined one after it, whatever their input order.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_NEAR(mixed[0].center.y, 400, 1);
    EXPECT_NEAR(mixed[1].center.y, 300, 1);
}

TEST(PunchHoldFilter, CircleAndRectangleMeasures)
{
    // The first vertex is (80, 300), left of the central box that starts at x = 100, so position
    // does not reject the shape. Its area is about 2700.
    const std::vector<cv::Point> c = polygon({50, 300}, 30, 12);
    const auto circle = CPunchHold::filtrateContours({c}, true, 700, 700);
    const auto box = CPunchHold::filtrateContours({c}, false, 700, 700);
    ASSERT_EQ(circle.size(), 1u);
    ASSERT_EQ(box.size(), 1u);
    // In circle mode width and height both hold the radius, 30, not the diameter. Code that reads
    // a record has to know which mode produced it.
    EXPECT_NEAR(circle[0].width, 30, 1);
    EXPECT_EQ(circle[0].width, circle[0].height);
    EXPECT_NEAR(circle[0].area, std::fabs(cv::contourArea(c)), 0.5);
    // In rectangle mode the area is the product of the sides, so for the same contour it must
    // exceed the polygon's own area.
    EXPECT_NEAR(box[0].area, box[0].width * box[0].height, 0.5);
    EXPECT_GT(box[0].area, circle[0].area);
    EXPECT_EQ(circle[0].contour, c);
}

TEST(PunchHoldFilter, OutliersTrimmedOnlyAbovePointRatioTwo)
{
    // Areas far apart; point counts 30, 20, 12 (ratio 2.5) and 30, 20, 15 (2.0).
    for (int last : {12, 15}) {
        const auto got = CPunchHold::filtrateContours(
            {polygon({100, 40}, 60, 30), polygon({300, 40}, 30, 20), polygon({500, 40}, 12, last)}, true, 700, 700);
        // With 12 points the ratio is 30 / 12 = 2.5 and one record goes; with 15 it is exactly
        // 2.0, which does not trigger the trimming, so all three stay.
        ASSERT_EQ(got.size(), last == 12 ? 2u : 3u) << last;
        // The result is sorted by area, largest first.
        EXPECT_GE(got.front().area, got.back().area);
        if (last == 12) {
            // A front width of 30 shows that the radius-60 contour was the one dropped, although
            // it has the most points.
            EXPECT_NEAR(got.front().width, 30, 1);
        }
    }
}

TEST(PunchHoldLayout, AlignmentGrouping)
{
    std::vector<cirCtours> two{rec(10, 10), rec(500, 500)};
    // Two records are too few to group: the call returns false and must leave the list as it was.
    EXPECT_FALSE(CPunchHold::filtrateContoursByClassify(two));
    EXPECT_EQ(two.size(), 2u);

    std::vector<cirCtours> isolated{rec(10, 10), rec(200, 300), rec(500, 600)};
    // True does not mean that something was kept: three records with no two aligned also return
    // true, with the list emptied.
    EXPECT_TRUE(CPunchHold::filtrateContoursByClassify(isolated));
    EXPECT_TRUE(isolated.empty());

    // A column of three (x within the width) and a stray record.
    std::vector<cirCtours> column{rec(40, 100), rec(300, 700), rec(45, 400), rec(38, 700)};
    // The stray at (300, 700) shares its y with (38, 700), so a row of two competes with the
    // column of three; the larger group has to win.
    EXPECT_TRUE(CPunchHold::filtrateContoursByClassify(column));
    ASSERT_EQ(column.size(), 3u);
    for (const auto& r : column) {
        EXPECT_LT(r.center.x, 50);
        EXPECT_FALSE(r.contour.empty());
    }
}

TEST(PunchHoldLayout, EdgeSelection)
{
    // The pixels are never set, so the expected results can rest only on the size of the image.
    const cv::Mat image(800, 1000, CV_8UC1);  // W 1000, H 800, tolerance 40
    struct Case {
        const char* what;
        std::vector<cirCtours> in;
        size_t kept;
    } cases[] = {
        {"three centred on the left", {rec(40, 250), rec(40, 400), rec(40, 550)}, 3},
        {"three shifted up by 50", {rec(40, 200), rec(40, 350), rec(40, 500)}, 0},
        {"four anywhere on the left", {rec(40, 200), rec(40, 300), rec(40, 400), rec(40, 450)}, 4},
        {"a single hole", {rec(40, 400)}, 0},
        {"x = W/10 is not the left band", {rec(100, 250), rec(100, 400), rec(100, 550)}, 0},
        {"two centred at the top", {rec(300, 50), rec(700, 50)}, 2},
    };
    for (Case& c : cases) {
        // newSplit trims the list in place, hence the non-const loop variable, and returns true
        // even when nothing is kept. The first case has mean y 400 = H / 2; the second has 350,
        // which is 50 off and beyond the tolerance of 40. Four holes stay although their mean is
        // 337.5.
        EXPECT_TRUE(CPunchHold::newSplit(image, c.in));
        EXPECT_EQ(c.in.size(), c.kept) << c.what;
    }

    // Bottom, top, right, left, then corner records next to a kept line.
    std::vector<cirCtours> all{rec(40, 300), rec(40, 500),   rec(960, 300), rec(960, 500), rec(300, 50),
                               rec(700, 50), rec(300, 750),  rec(700, 750), rec(50, 52)};
    CPunchHold::newSplit(image, all);
    const std::vector<cv::Point2f> want{{300, 750}, {700, 750}, {300, 50}, {700, 50}, {960, 300},
                                        {960, 500}, {40, 300},  {40, 500}, {50, 52}};
    // The corner record (50, 52) lies close to both the left column at x = 40 and the top row at y
    // = 50, yet it must appear once, at the end.
    EXPECT_EQ(centres(all), want);
}

TEST(PunchHoldLayout, LongestRunWins)
{
    const cv::Mat image(800, 1000, CV_8UC1);
    std::vector<cirCtours> line{rec(20, 100), rec(22, 700), rec(60, 250), rec(61, 400), rec(62, 550)};
    // Sorting by x makes each run a stretch of neighbours: 20, 22 and then 60, 61, 62.
    std::sort(line.begin(), line.end(), cmpCtoursX);
    EXPECT_TRUE(CPunchHold::isBindingHole(image, 40, line, true));
    // Both runs have mean y 400, the middle of the image, so centring cannot decide between them;
    // only the length does, three against two.
    EXPECT_EQ(centres(line), (std::vector<cv::Point2f>{{60, 250}, {61, 400}, {62, 550}}));
    std::vector<cirCtours> one{rec(20, 100)};
    EXPECT_FALSE(CPunchHold::isBindingHole(image, 40, one, true));
    EXPECT_EQ(one.size(), 1u);
}

// The page after yktPunchHold: holes at paper level, nothing changed outside
// the squares around the holes.
void expectRepaired(const zvtest::HoledPage& page, const cv::Mat& out, int maxRadius)
{
    // The blob mask is opened with an element anchored off its centre, which
    // moves the found hole up to 4 working-copy pixels right and down.
    const int pad = padFor(out.size());
    const int shift = 4 * std::max(1, out.cols / 1000);
    // A circle record's width is the radius, so half of it plus the pad is the half side of a
    // square; the rest is slack for rounding and the shift. For 800 x 1100 and radius 12 this is 7
    // + 18 + 2 + 4 = 31.
    const int reach = (maxRadius + 3) / 2 + pad + 2 + shift;
    cv::Mat allowed(out.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Point& c : page.holes)
        cv::rectangle(allowed, cv::Rect(c.x - reach, c.y - reach, 2 * reach, 2 * reach), cv::Scalar(255), cv::FILLED);
    cv::Mat diff;
    cv::absdiff(page.image, out, diff);
    cv::Mat changed;
    // Sums the three channel differences into one plane. They are not negative and the sum
    // saturates, so a change in a single channel cannot cancel out or wrap to zero.
    cv::transform(diff, changed, cv::Matx13f(1, 1, 1));
    changed.setTo(0, allowed);
    EXPECT_EQ(cv::countNonZero(changed), 0) << "pixels changed outside the repair squares " << out.size() << " " << cv::boundingRect(changed);

    for (const cv::Point& c : page.holes) {
        cv::Mat disc(out.size(), CV_8UC1, cv::Scalar(0));
        cv::circle(disc, c, page.radius, cv::Scalar(255), cv::FILLED);
        for (int ch = 0; ch < 3; ++ch) {
            cv::Mat plane;
            cv::extractChannel(out, plane, ch);
            double lo = 0, hi = 0;
            // Both extremes are checked over the whole drawn disc, so one leftover dark pixel
            // fails the test where a mean would hide it.
            cv::minMaxLoc(plane, &lo, &hi, nullptr, nullptr, disc);
            EXPECT_NEAR(lo, page.paper[ch], 25) << "hole at " << c << " channel " << ch;
            EXPECT_NEAR(hi, page.paper[ch], 25) << "hole at " << c << " channel " << ch;
        }
    }
}

TEST(PunchHoldEntry, RepairsThreeCentredHolesAtBothSizes)
{
    struct Size {
        cv::Size size;
        int radius;
    } sizes[] = {{{800, 1100}, 12}, {{4000, 2800}, 48}};
    for (const Size& s : sizes) {
        const auto holes = zvtest::holeColumn(3, s.size.width / 20, s.size.height / 2, s.size.height / 4);
        const zvtest::HoledPage page = zvtest::drawHoledPage(s.size, s.radius, holes);
        // The handle works on a clone, so page.image stays the unrepaired reference for
        // expectRepaired.
        cv::Mat work = page.image.clone();
        KImage* h = handleOn(work);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(yktPunchHold(h, true, false, 255, 255, 255)) << s.size;
        expectRepaired(page, viewOf(h), s.radius);
        yktReleaseImage(&h);
    }
}

TEST(PunchHoldEntry, IntegersChangeNothingAndWhitenWhitens)
{
    const cv::Size size(800, 1100);
    const zvtest::HoledPage page = zvtest::drawHoledPage(size, 12, zvtest::holeColumn(3, 40, 550, 275));
    cv::Mat first;
    for (cv::Vec3i v : {cv::Vec3i(255, 255, 255), cv::Vec3i(0, 0, 0), cv::Vec3i(-7, 1, 9999)}) {
        cv::Mat work = page.image.clone();
        KImage* h = handleOn(work);
        EXPECT_TRUE(yktPunchHold(h, true, false, v[0], v[1], v[2]));
        // Cloned because the view's pixels belong to the handle, which is released on the next
        // line, while the first result is kept for the later rounds.
        const cv::Mat out = viewOf(h).clone();
        yktReleaseImage(&h);
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(cv::norm(first, out, cv::NORM_INF), 0) << v;
    }

    cv::Mat white = page.image.clone();
    // Source and destination are the same matrix here. The integers are all 0 and the hole centres
    // still end near white, so the whitening does not take its colour from them.
    EXPECT_TRUE(CPunchHold::punchHold(white, white, true, true, 0, 0, 0));
    for (const cv::Point& c : page.holes) {
        const cv::Vec3b centre = white.at<cv::Vec3b>(c);
        EXPECT_GE(centre[0], 250) << c;
        EXPECT_GE(centre[2], 250) << c;
    }
}

TEST(PunchHoldEntry, NoHolesFalseAndUntouched)
{
    const zvtest::HoledPage page = zvtest::drawHoledPage({800, 600}, 12, {});
    cv::Mat work = page.image.clone();
    KImage* h = handleOn(work);
    EXPECT_FALSE(yktPunchHold(h, true, false, 255, 255, 255));
    EXPECT_EQ(cv::norm(viewOf(h), page.image, cv::NORM_INF), 0);
    yktReleaseImage(&h);
    EXPECT_FALSE(yktPunchHold(nullptr, true, false, 255, 255, 255));

    // Holes off-centre on their edge: candidates found (true), nothing kept.
    const zvtest::HoledPage off = zvtest::drawHoledPage({800, 1100}, 12, zvtest::holeColumn(3, 40, 300, 150));
    cv::Mat m = off.image.clone();
    // The holes centre on y = 300 while the page's middle is 550, so edge selection drops them. A
    // true result therefore does not prove that any pixel was changed.
    EXPECT_TRUE(CPunchHold::punchHold(m, m, true, false, 0, 0, 0));
    EXPECT_EQ(cv::norm(m, off.image, cv::NORM_INF), 0);

    cv::Mat four(100, 100, CV_8UC4, cv::Scalar::all(9)), small(50, 50, CV_8UC3, cv::Scalar::all(9));
    cv::Mat copy = four.clone();
    EXPECT_FALSE(CPunchHold::punchHold(four, four, true, false, 0, 0, 0));
    EXPECT_EQ(cv::norm(four, copy, cv::NORM_INF), 0);
    cv::Mat empty;
    EXPECT_FALSE(CPunchHold::punchHold(empty, empty, true, false, 0, 0, 0));
    // A destination of another size than the source is refused.
    EXPECT_FALSE(CPunchHold::punchHold(page.image, small, true, false, 0, 0, 0));
}

// A cut page keeps a thin strip of desk along its border. That strip is one
// blob around the whole page; the holes inside it are still found.
TEST(PunchHoldEntry, HolesFoundInsideADeskFringe)
{
    struct Case {
        cv::Size size;
        int radius, fringe;
    } cases[] = {{{560, 380}, 8, 2}, {{560, 380}, 8, 1}, {{800, 1100}, 12, 9}};
    const cv::Scalar desk(38, 44, 52);
    for (const Case& c : cases) {
        // The column moves in by the fringe width, so its distance from the visible paper edge
        // stays the same: 560 / 20 + 2 = 30.
        const auto holes = zvtest::holeColumn(3, c.size.width / 20 + c.fringe, c.size.height / 2, c.size.height / 4);
        zvtest::HoledPage page = zvtest::drawHoledPage(c.size, c.radius, holes);
        cv::rectangle(page.image, cv::Rect({0, 0}, c.size), desk, c.fringe * 2);  // half the line lies outside
        cv::Mat work = page.image.clone();
        KImage* h = handleOn(work);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(yktPunchHold(h, true, false, 255, 255, 255)) << c.size << " fringe " << c.fringe;
        {
            SCOPED_TRACE(::testing::Message() << c.size << " fringe " << c.fringe);
            expectRepaired(page, viewOf(h), c.radius);
        }
        yktReleaseImage(&h);
    }

    // Only a frame along the picture border gives way: a dark ring inside
    // the page still hides what lies within it.
    cv::Mat ring(380, 560, CV_8UC3, cv::Scalar(226, 231, 234));
    cv::circle(ring, {280, 190}, 60, desk, 6);
    cv::circle(ring, {280, 190}, 10, desk, cv::FILLED);
    cv::rectangle(ring, cv::Rect(0, 0, 560, 380), desk, 4);
    const auto found = CPunchHold::calcuateContours(ring, true);
    // One contour only: neither the border frame nor the disc inside the ring may be reported.
    ASSERT_EQ(found.size(), 1u);
    // The line of width 6 on radius 60 reaches out to 63, so the box starts at 280 - 63 = 217 and
    // 190 - 63 = 127 and is 2 x 63 + 1 = 127 wide.
    EXPECT_EQ(cv::boundingRect(found[0]), cv::Rect(217, 127, 127, 127));
}

// A grid of dark dots on paper; the changed pixels of one repair square.
cv::Rect changedBox(cv::Size size, cv::Point centre, float width, cv::Mat* out = nullptr)
{
    // Plain paper would look the same after a repair, so a dense dot pattern makes the repaired
    // square visible in the difference.
    cv::Mat page(size, CV_8UC3, cv::Scalar(215, 215, 215));
    for (int y = 1; y < size.height; y += 5)
        for (int x = 1; x < size.width; x += 5) cv::rectangle(page, cv::Rect(x, y, 2, 2), cv::Scalar(60, 60, 60), -1);
    cv::Mat work = page.clone();
    cirCtours c;
    c.center = centre;
    c.width = c.height = width;
    c.area = 1;
    CPunchHold::sipltAndRepair(work, {c}, 1.0f, true, false);
    // The assignment shares the pixel buffer by reference count, so the result outlives this
    // function.
    if (out) *out = work;
    cv::Mat diff;
    cv::absdiff(page, work, diff);
    cv::transform(diff, diff, cv::Matx13f(1, 1, 1));
    return cv::boundingRect(diff);
}

TEST(PunchHoldRepair, SquareSizeFollowsThePad)
{
    struct Case {
        cv::Size size;
        int pad;
    } cases[] = {{{600, 399}, 8}, {{600, 500}, 15}, {{3000, 4000}, 69}};
    for (const Case& c : cases) {
        ASSERT_EQ(padFor(c.size), c.pad);
        const cv::Point centre(c.size.width / 2, c.size.height / 2);
        const cv::Rect got = changedBox(c.size, centre, 20);
        const int half = 20 / 2 + c.pad;  // half the width plus the pad
        const cv::Rect square(centre.x - half, centre.y - half, 20 + 2 * c.pad, 20 + 2 * c.pad);
        // The intersection equals got only if got lies wholly inside the square. An empty box
        // would pass too, which the two size checks below rule out.
        EXPECT_EQ(got & square, got) << c.size << " " << got << " outside " << square;
        // Dots are 2 pixels wide at a step of 5, leaving 3 plain pixels between them. Up to 3 at
        // either side of the square may show no change, hence the 6.
        EXPECT_GE(got.width, square.width - 6) << c.size << " " << got;
        EXPECT_GE(got.height, square.height - 6) << c.size << " " << got;
    }
}

TEST(PunchHoldRepair, SquaresAreCutAtTheRightAndBottomBorder)
{
    const cv::Size size(600, 500);
    cv::Mat out;
    const cv::Rect got = changedBox(size, {595, 495}, 20, &out);
    EXPECT_FALSE(got.empty());
    EXPECT_LE(got.br().x, size.width);
    EXPECT_LE(got.br().y, size.height);
    // The full square would span 570 to 620 in x. Its left edge must stay at 570 or later: the
    // square is cut at the border, not pushed inwards to keep its size.
    EXPECT_GE(got.x, 595 - 10 - 15);
}

}  // namespace
