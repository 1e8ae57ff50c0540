// Sheets on a drawn scanner bed through the two multi-sheet entries.
#include "Feature/DetectRectBySegmation.h"
#include "ZvImage/ZvImageApi.h"
#include "scanner_scenes.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

using zvtest::BedObject;
using zvtest::BedParams;

KImage* toHandle(const cv::Mat& m)
{
    // No row step is passed on, so a matrix with gaps between its rows is packed into a continuous
    // copy first. The local c keeps that copy alive during the call.
    cv::Mat c = m.isContinuous() ? m : m.clone();
    return yktCreateImageFromArray(c.cols, c.rows, c.channels(), reinterpret_cast<char*>(c.data), false);
}

using Entry = KRectRArray (*)(KImage*, KRect);

std::vector<std::array<cv::Point2f, 4>> cornersOf(const KRectRArray& a)
{
    // Boxes and corners keep their order, so an index into this list is also an index into
    // m_rectR, and corners 0 and 1 still form one edge.
    std::vector<std::array<cv::Point2f, 4>> out;
    for (int i = 0; i < a.m_nCount; ++i) {
        std::array<cv::Point2f, 4> q;
        for (int k = 0; k < 4; ++k)
            q[k] = cv::Point2f(float(a.m_rectR[i].m_pt[k].x), float(a.m_rectR[i].m_pt[k].y));
        out.push_back(q);
    }
    return out;
}

KRectRArray run(Entry entry, const cv::Mat& img)
{
    KImage* h = toHandle(img);
    // The result is used after the handle has been released, so it must not refer to the handle's
    // picture.
    const KRectRArray res = entry(h, KRect());
    yktReleaseImage(&h);
    return res;
}

struct EntryCase {
    const char* name;
    Entry entry;
};
// Both entries share one signature, so a test can loop over them; the name only serves to tell
// them apart in failure messages.
const EntryCase kEntries[] = {{"first", &yktDetectRectMultiForScanner}, {"second", &yktDetectRectMultiForScannerBeta}};

// The three-sheet bed of the given size and where its sheets lie.
cv::Mat threeSheetBed(cv::Size size, std::vector<cv::RotatedRect>& drawn)
{
    BedParams p;
    p.size = size;
    p.objects = zvtest::threeSheets(size);
    drawn.clear();
    // The boxes are listed in the order of p.objects, so positions in a match result refer to the
    // same sheets.
    for (const BedObject& o : p.objects)
        drawn.push_back(o.box);
    return drawBed(p);
}

double tolerance(cv::Size size)
{
    // One per cent of the diagonal is allowed, but at least 12 pixels: about 30 for 2490 x 1660
    // and 52 for 4208 x 3120. The floor applies to diagonals below 1,200.
    return std::max(12.0, 0.01 * std::hypot(size.width, size.height));
}

TEST(ScannerEntries, ThreeSheetsFoundWithCornersAndAngles)
{
    for (cv::Size size : {cv::Size(2490, 1660), cv::Size(4208, 3120)}) {
        std::vector<cv::RotatedRect> drawn;
        const cv::Mat img = threeSheetBed(size, drawn);
        const double tol = tolerance(size);
        for (const EntryCase& e : kEntries) {
            const KRectRArray res = run(e.entry, img);
            // The count is asserted per entry and size, so a spurious fourth box fails just as a
            // missing sheet does.
            ASSERT_EQ(res.m_nCount, 3) << e.name << " " << size;
            const auto found = cornersOf(res);
            const std::vector<int> match = zvtest::matchBoxes(drawn, found, tol);
            for (size_t s = 0; s < drawn.size(); ++s) {
                // A sheet without a partner has a negative index, so the test has to stop here
                // before it is used as a subscript below.
                ASSERT_GE(match[s], 0) << e.name << " " << size << " sheet at " << drawn[s].angle;
                const KRectR& r = res.m_rectR[match[s]];
                // The first edge may be either the long or the short side of the sheet, so angles
                // are compared modulo 90 degrees. The reported angle must agree both with its own
                // corners and with the drawn sheet.
                const double edge = zvtest::edgeAngleMod90(found[match[s]][0], found[match[s]][1]);
                EXPECT_LE(zvtest::angleDiffMod90(edge, r.m_fAngle), 1.0) << e.name << " " << size;
                EXPECT_LE(zvtest::angleDiffMod90(r.m_fAngle, drawn[s].angle), 1.0) << e.name << " " << size;
                // The comparison modulo 90 cannot see which quarter turn is reported, so the range
                // from -90 up to but not including 0 is checked separately.
                EXPECT_GE(r.m_fAngle, -90.0f);
                EXPECT_LT(r.m_fAngle, 0.0f);
            }
        }
    }
}

TEST(ScannerEntries, WorkingScalesMapBackToThePicture)
{
    // 3000 x 4000 is worked at 1936 x 2581 by the second algorithm,
    // 1500 x 2000 as it is; both come back in the given picture's pixels.
    for (cv::Size size : {cv::Size(4000, 3000), cv::Size(2000, 1500)}) {
        std::vector<cv::RotatedRect> drawn;
        const cv::Mat img = threeSheetBed(size, drawn);
        const double tol = tolerance(size);
        // Corners left in working pixels would miss clearly: the point (2000, 1500) of the larger
        // picture would come out near (1290, 968), far beyond the tolerance of 50.
        const KRectRArray res = run(&yktDetectRectMultiForScannerBeta, img);
        ASSERT_EQ(res.m_nCount, 3) << size;
        for (int m : zvtest::matchBoxes(drawn, cornersOf(res), tol))
            EXPECT_GE(m, 0) << size;
    }
}

TEST(ScannerDetector, FloodFillMaskIsZeroOnADarkBedAndSetOnTheSheets)
{
    BedParams p;
    p.size = {1245, 830};
    p.bed = cv::Scalar(30, 34, 38);
    // Without noise the bed has no stray bright pixels, so the background check below can demand a
    // count of exactly 0.
    p.noiseSigma = 0;  // uniformly dark
    p.objects = {BedObject{cv::RotatedRect({350, 415}, {380, 540}, 0)},
                 BedObject{cv::RotatedRect({880, 415}, {380, 540}, 9)}};
    const cv::Mat img = drawBed(p);
    const cv::Mat mask = CDetectRectBySegmation::BgSegmation(img);
    ASSERT_EQ(mask.size(), img.size());
    ASSERT_EQ(mask.type(), CV_8UC1);
    cv::Mat sheets = cv::Mat::zeros(img.size(), CV_8UC1), near = sheets.clone();
    for (const BedObject& o : p.objects) {
        cv::Point2f c[4];
        o.box.points(c);
        std::vector<cv::Point> poly(c, c + 4);
        cv::fillConvexPoly(sheets, poly, cv::Scalar(255));
    }
    // Four passes of the default 3 x 3 element move the outline by four pixels. Together with the
    // erosion this leaves a band along the sheet edges where either mask value is accepted.
    cv::dilate(sheets, near, cv::Mat(), cv::Point(-1, -1), 4);
    cv::Mat inner;
    cv::erode(sheets, inner, cv::Mat(), cv::Point(-1, -1), 4);
    EXPECT_EQ(cv::countNonZero(mask & inner), cv::countNonZero(inner));  // every sheet pixel set
    EXPECT_EQ(cv::countNonZero(mask & ~near), 0);                       // the bed is background
    EXPECT_TRUE(CDetectRectBySegmation::BgSegmation(cv::Mat()).empty());
    // A single row: top and bottom row are the same, the scan still ends.
    const cv::Mat row = CDetectRectBySegmation::BgSegmationByFloodFill(cv::Mat(1, 40, CV_8UC3, cv::Scalar::all(20)), 2);
    ASSERT_EQ(row.size(), cv::Size(40, 1));
    EXPECT_EQ(cv::countNonZero(row), 0);
}

TEST(ScannerDetector, BackgroundLevelFromTheBorderStrips)
{
    auto framed = [](cv::Scalar strips, cv::Scalar inside) {
        cv::Mat m(200, 300, CV_8UC3, strips);
        // The inner area leaves a border of 12 pixels on all four sides, since 12 + 276 + 12 = 300
        // and 12 + 176 + 12 = 200. Only the border should influence the level.
        m(cv::Rect(12, 12, 276, 176)).setTo(inside);
        return m;
    };
    // The expected levels fit 25.5 * bin + 15, cut to an integer: bin 0 gives 15, bin 2 gives 66,
    // and bin 3 gives 91 from 91.5.
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(framed(cv::Scalar::all(60), cv::Scalar::all(0))),
              66);  // bin 2
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(framed(cv::Scalar::all(10), cv::Scalar::all(250))),
              15);  // bin 0
    // White strips fall into bin 9, which is never chosen.
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(framed(cv::Scalar::all(250), cv::Scalar::all(90))),
              15);
    // Coloured strips do not count; the few grey ones decide.
    cv::Mat mixed = framed(cv::Scalar(40, 90, 200), cv::Scalar::all(0));
    // Rows 5 to 9 lie inside the top strip, so 1,500 neutral pixels stand against a border that is
    // otherwise strongly coloured.
    mixed.rowRange(5, 10).setTo(cv::Scalar::all(100));
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(mixed), 91);  // bin 3
    // Level 60 gives 66 with three channels but 40 with one, so the channel count matters as well
    // as the level.
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(cv::Mat(200, 300, CV_8UC1, cv::Scalar(60))), 40);
    // A picture smaller than the border strips must still yield the same level, with no read
    // outside it.
    EXPECT_EQ(CDetectRectBySegmation::calculateBackGroundValue(cv::Mat(6, 6, CV_8UC3, cv::Scalar::all(60))), 66);
}

TEST(ScannerEntries, DarkCardBesideASheetNeverStretchesToAPictureCorner)
{
    // Card grey 60: its refinement settles on the small white mark. Grey 65:
    // no cross line over the card counts as paper, every walk fails.
    for (int grey : {60, 65}) {
        BedParams p;
        p.size = {2490, 1660};
        const BedObject sheet{cv::RotatedRect({800, 830}, {600, 850}, 5)};
        const BedObject card{cv::RotatedRect({1800, 830}, {500, 320}, -10), cv::Scalar(grey - 2, grey, grey + 2),
                             false};
        p.objects = {sheet, card};
        cv::Mat img = drawBed(p);
        cv::circle(img, cv::Point(1800, 830), 6, cv::Scalar::all(245), cv::FILLED);
        // A filled circle of radius 6 spans 13 pixels, which gives the size of the box around the
        // mark.
        const cv::RotatedRect mark({1800, 830}, {13, 13}, 0);
        // These are the acceptable answers. Sheet, card and mark may each be reported, but a box
        // that fits none of them is an error.
        const std::vector<cv::RotatedRect> drawn{sheet.box, card.box, mark};
        const double tol = tolerance({2490, 1660});
        for (const EntryCase& e : kEntries) {
            const KRectRArray res = run(e.entry, img);
            const auto found = cornersOf(res);
            for (size_t f = 0; f < found.size(); ++f) {
                // The drawn objects all lie far from the picture's corners, so a box corner within
                // 200 pixels of one can only come from a refinement that ran away.
                for (const cv::Point2f& c : found[f])
                    for (cv::Point2f corner : {cv::Point2f(0, 0), cv::Point2f(2489, 0), cv::Point2f(0, 1659),
                                               cv::Point2f(2489, 1659)})
                        EXPECT_GT(cv::norm(c - corner), 200.0) << e.name << " grey " << grey << " box " << f;
                // The best fit is taken over all drawn boxes because it does not matter which of
                // them a result describes.
                double best = 1e9;
                for (const cv::RotatedRect& d : drawn)
                    best = std::min(best, zvtest::boxCornerError(d, found[f]));
                EXPECT_LE(best, tol) << e.name << " grey " << grey << " box " << f << " matches nothing drawn";
            }
            // Only the sheet is required; the dark card may be missed by either entry.
            EXPECT_GE(zvtest::matchBoxes({sheet.box}, found, tol)[0], 0) << e.name << " grey " << grey;
        }
    }
}

TEST(ScannerEntries, OddPicturesGiveSaneAnswers)
{
    struct Case {
        const char* name;
        cv::Mat img;
        // True demands an empty result. False demands nothing about the count, and any boxes found
        // are still checked against the picture's bounds.
        bool emptyFirst, emptySecond;
    };
    // The second entry is expected to find nothing as soon as a side is below 50 pixels, which is
    // why 49 and 50 both appear. The first one has no such limit in this table.
    const Case cases[] = {
        {"1x1", cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(200)), false, true},
        {"2x2", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(90)), false, true},
        {"grey", cv::Mat(300, 300, CV_8UC1, cv::Scalar(200)), true, true},
        {"black", cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(0)), true, true},
        {"white", cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(255)), false, false},
        {"50x50", cv::Mat(50, 50, CV_8UC3, cv::Scalar::all(128)), false, false},
        {"49 rows", cv::Mat(49, 1000, CV_8UC3, cv::Scalar::all(200)), false, true},
        {"49 columns", cv::Mat(1000, 49, CV_8UC3, cv::Scalar::all(200)), false, true},
        {"a column", cv::Mat(2000, 1, CV_8UC3, cv::Scalar::all(200)), true, true},  // 830 x 0 working size
        {"a row", cv::Mat(1, 2000, CV_8UC3, cv::Scalar::all(200)), true, true},     // would be 830 x 1660000
    };
    for (const Case& c : cases) {
        const KRectRArray first = run(&yktDetectRectMultiForScanner, c.img);
        const KRectRArray second = run(&yktDetectRectMultiForScannerBeta, c.img);
        if (c.emptyFirst) {
            EXPECT_EQ(first.m_nCount, 0) << c.name;
        }
        if (c.emptySecond) {
            EXPECT_EQ(second.m_nCount, 0) << c.name;
        }
        // Corners may lie slightly outside because of scaling and line fitting: 10 pixels for a
        // 400-pixel side, 42 for 2,000.
        const double slack = 2 + 0.02 * std::max(c.img.cols, c.img.rows);
        for (const KRectRArray* a : {&first, &second})
            for (int i = 0; i < a->m_nCount; ++i)
                for (const KPoint& p : a->m_rectR[i].m_pt) {
                    EXPECT_GE(p.x, -slack) << c.name;
                    EXPECT_GE(p.y, -slack) << c.name;
                    EXPECT_LE(p.x, c.img.cols + slack) << c.name;
                    EXPECT_LE(p.y, c.img.rows + slack) << c.name;
                }
    }
    // A null handle must give an empty array from both entries.
    EXPECT_EQ(yktDetectRectMultiForScanner(nullptr, KRect()).m_nCount, 0);
    EXPECT_EQ(yktDetectRectMultiForScannerBeta(nullptr, KRect()).m_nCount, 0);
}

TEST(ScannerDetector, FailedWalksLeaveTheCornersWhereTheyWere)
{
    // All dark: no cross line is bright, so neither walk moves.
    const cv::Mat dark(100, 100, CV_8UC1, cv::Scalar(10));
    const cv::Point a0(10, 10), a1(80, 10), b0(10, 90), b1(80, 90);
    // Corners go in as top left, top right, bottom left, bottom right, but come back around the
    // outline as top left, bottom left, bottom right, top right. Mixing up the two orders would
    // cross the box.
    const auto r = CDetectRectBySegmation::FindWhiteRectInBW2(a0, a1, b0, b1, dark, 70, 0);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], a0);
    EXPECT_EQ(r[1], b0);
    EXPECT_EQ(r[2], b1);
    EXPECT_EQ(r[3], a1);
    // Lines wholly outside the picture have no point to read: not bright.
    const cv::Mat white(50, 50, CV_8UC1, cv::Scalar(255));
    const auto out = CDetectRectBySegmation::FindWhiteRectInBW2({-40, -40}, {-10, -40}, {-40, -5}, {-10, -5}, white,
                                                                70, 1);
    EXPECT_EQ(out[0], cv::Point(-40, -40));
    EXPECT_EQ(out[3], cv::Point(-10, -40));
    // A bright band at columns 30..39 stops both walks on it.
    cv::Mat band(100, 100, CV_8UC1, cv::Scalar(10));
    // The end of colRange is exclusive, so the left side walks from 0 to column 30 and the right
    // side from 99 back to 39, the last bright column.
    band.colRange(30, 40).setTo(255);
    const auto hit = CDetectRectBySegmation::FindWhiteRectInBW2({0, 0}, {99, 0}, {0, 99}, {99, 99}, band, 70, 0);
    EXPECT_EQ(hit[0].x, 30);
    EXPECT_EQ(hit[1].x, 30);
    EXPECT_EQ(hit[2].x, 39);
    EXPECT_EQ(hit[3].x, 39);
}

TEST(ScannerDetector, RefinementShrinksAQuadToThePaper)
{
    cv::Mat img(300, 400, CV_8UC3, cv::Scalar::all(35));
    img(cv::Rect(100, 80, 200, 140)).setTo(cv::Scalar::all(230));
    // The quad runs bottom left, top left, top right, bottom right and lies about 20 pixels
    // outside the paper on all four sides.
    const CDetectRectBySegmation::Quad loose{{80, 240}, {80, 60}, {320, 60}, {320, 240}};
    const auto q = CDetectRectBySegmation::AdjustRect(loose, img);
    ASSERT_EQ(q.size(), 4u);
    const cv::RotatedRect box = zv::minAreaRect(q);
    // The paper covers columns 100 to 299 and rows 80 to 219. Measured between pixel centres this
    // gives the middle (199.5, 149.5) and sides of 199 and 139.
    EXPECT_NEAR(box.center.x, 199.5, 2);
    EXPECT_NEAR(box.center.y, 149.5, 2);
    // The fitted box may report its sides in either order, depending on its angle, so the longer
    // and the shorter one are compared.
    EXPECT_NEAR(std::max(box.size.width, box.size.height), 199, 3);
    EXPECT_NEAR(std::min(box.size.width, box.size.height), 139, 3);
    EXPECT_TRUE(CDetectRectBySegmation::AdjustRect(loose, cv::Mat()).empty());
}

TEST(ScannerDetector, UnreachedVariantDrawsAndRefines)
{
    BedParams p;
    p.size = {1200, 830};
    p.objects = {BedObject{cv::RotatedRect({600, 415}, {400, 560}, 8)}};
    const cv::Mat img = drawBed(p);
    const cv::Mat shown = CDetectRectBySegmation::DetectRectPreview(img);
    ASSERT_EQ(shown.size(), img.size());
    cv::Mat diff;
    // Lines drawn into img itself would leave no difference, so this also checks that the preview
    // works on its own copy.
    cv::absdiff(shown, img, diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    // The outline is 2 * (400 + 560) = 1,920 pixels long, so 1,500 leaves room for short gaps but
    // not for a missing long edge.
    EXPECT_GT(cv::countNonZero(diff), 1500);  // four edges of a 400 x 560 sheet
    cv::Point2f c[4];
    p.objects[0].box.points(c);
    for (const cv::Point2f& corner : c)  // lines run through the sheet's corners
        EXPECT_GT(cv::countNonZero(diff(cv::Rect(cv::Point(corner) - cv::Point(6, 6), cv::Size(13, 13)))), 0);

    // A loose box around a bright upright patch turned by 20 degrees.
    cv::Mat bed(400, 400, CV_8UC3, cv::Scalar::all(30));
    const cv::RotatedRect patch({200, 200}, {160, 100}, 20);
    cv::Point2f pc[4];
    patch.points(pc);
    cv::fillConvexPoly(bed, std::vector<cv::Point>(pc, pc + 4), cv::Scalar::all(220));
    // The box shares the patch's centre and angle but is 60 pixels larger both ways, so each side
    // has to move in by 30.
    const auto q = CDetectRectBySegmation::AdjustByRotate(cv::RotatedRect({200, 200}, {220, 160}, 20), bed);
    ASSERT_EQ(q.size(), 4u);
    std::array<cv::Point2f, 4> qf;
    for (int i = 0; i < 4; ++i)
        qf[i] = q[i];
    EXPECT_LE(zvtest::boxCornerError(patch, qf), 4.0);

    cv::Mat filled = cv::Mat::zeros(300, 300, CV_8UC1);
    CDetectRectBySegmation::full_rotated_rect(filled, cv::RotatedRect({150, 150}, {120, 80}, 33), cv::Scalar(255));
    cv::Mat ref = cv::Mat::zeros(300, 300, CV_8UC1);
    cv::Point2f fc[4];
    cv::RotatedRect({150, 150}, {120, 80}, 33).points(fc);
    cv::fillConvexPoly(ref, std::vector<cv::Point>(fc, fc + 4), cv::Scalar(255));
    cv::Mat core;
    // Two filling methods may disagree along the outline, so the reference is shrunk by two pixels
    // to look for holes and grown by two to look for spill.
    cv::erode(ref, core, cv::Mat(), cv::Point(-1, -1), 2);
    EXPECT_EQ(cv::countNonZero(core & ~filled), 0);  // no holes
    cv::Mat halo;
    cv::dilate(ref, halo, cv::Mat(), cv::Point(-1, -1), 2);
    EXPECT_EQ(cv::countNonZero(filled & ~halo), 0);  // nothing outside

    const cv::Mat bw = cv::Mat::zeros(50, 60, CV_8UC1);
    EXPECT_EQ(CDetectRectBySegmation::FindWhiteRectInBW(bw), cv::Rect(0, 0, 0, 0));
    cv::Mat spot = bw.clone();
    // The value 1 must count as white, so the search tests for non-zero and not for 255.
    spot(cv::Rect(10, 20, 5, 7)).setTo(1);
    EXPECT_EQ(CDetectRectBySegmation::FindWhiteRectInBW(spot), cv::Rect(10, 20, 5, 7));
    // A three-channel picture gives the whole area back. Its pixels are not even initialised, so
    // the type alone must decide this.
    EXPECT_EQ(CDetectRectBySegmation::FindWhiteRectInBW(cv::Mat(50, 60, CV_8UC3)), cv::Rect(0, 0, 60, 50));
}

}  // namespace
