// Stamped-page filters on drawn pages: the seal kept on a grey page, split
// into layers, cut out, removed; bad input, small pages and views.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "seal_scenes.h"

using CE = CimgColorEnhanceW;

namespace {

const char kBadPicture[] = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";

// Gives a mask with 255 where the pictures differ in at least one channel. The row of ones sums
// the three channel differences into one; the sum may saturate at 255 but cannot fall back to 0.
// Both pictures need the same size and type.
cv::Mat differs(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::Mat any;
    cv::transform(d, any, cv::Matx13f(1, 1, 1));
    return any > 0;
}

// 255 where B, G and R are not all equal.
cv::Mat coloured(const cv::Mat& bgr) {
    std::vector<cv::Mat> p;
    cv::split(bgr, p);
    return (p[0] != p[1]) | (p[1] != p[2]);
}

// 255 where channel c exceeds both others by more than `by`.
cv::Mat dominantIn(const cv::Mat& bgr, int c, int by) {
    std::vector<cv::Mat> p;
    cv::split(bgr, p);
    cv::Mat w[3];
    for (int k = 0; k < 3; ++k) p[k].convertTo(w[k], CV_16S);
    // The remainders pick the two other channels: for c = 2 they are 0 and 1. Both leads must
    // exceed the margin, so a lead of exactly `by` does not count.
    return (w[c] - w[(c + 1) % 3] > by) & (w[c] - w[(c + 2) % 3] > by);
}

// All three channels must be 255. The tests use the inverse of this mask as the set of pixels a
// layer holds, so a page pixel that is itself pure white never counts as held.
cv::Mat white(const cv::Mat& bgr) {
    cv::Mat m;
    cv::inRange(bgr, cv::Scalar::all(255), cv::Scalar::all(255), m);
    return m;
}

// The part of the pixels in `of` that are also set in `yes`, both being 8-bit masks of one size.
// An empty `of` gives 0.0, which makes the lower-bound checks fail instead of dividing by zero.
double share(const cv::Mat& yes, const cv::Mat& of) {
    const int n = cv::countNonZero(of);
    return n ? cv::countNonZero(yes & of) / static_cast<double>(n) : 0.0;
}

// Text only: no stamp, no underline.
zvtest::StampedPage textPage() {
    zvtest::StampedPage p;
    p.stampRadius = 0;
    p.underline = cv::Rect();
    return p;
}

zvtest::StampedPage blueStamp() {
    zvtest::StampedPage p;
    // The order is B, G, R. Blue leads green by 135 only, so the plain ink misses the margin of
    // 150 the tests ask for; it is met once the filter has strengthened the stamp.
    p.stamp = cv::Scalar(205, 70, 40);
    return p;
}

}  // namespace

TEST(SealDocSigW1, StampComesOutPureRedOnAGreyPage) {
    for (bool blue : {false, true}) {
        const zvtest::StampedScene s = zvtest::drawStampedPage(blue ? blueStamp() : zvtest::StampedPage{});
        // The filters write into the picture they get, so the drawn scene is kept apart and its
        // masks stay matched to an untouched original.
        cv::Mat page = s.image.clone();
        const cv::Mat out = CE::gimpSealDocEnhanceSigW1(page, blue);
        // The returned picture shares its pixels with the page; no second buffer is made.
        EXPECT_EQ(out.data, page.data);
        const cv::Mat strong = dominantIn(page, blue ? 0 : 2, 150);
        EXPECT_GT(share(strong, s.stampMask), 0.99) << blue;
        // Everything else, the thin underline and the text crossing the stamp included, is grey.
        EXPECT_EQ(cv::countNonZero(coloured(page) & ~s.stampMask), 0) << blue;
        // The first channel can stand for all three, since the pixels outside the stamp mask have
        // just been shown to be grey.
        EXPECT_LT(cv::mean(page, s.textMask)[0], 60.0);
        EXPECT_GT(cv::mean(page, s.paperMask)[0], 250.0);
    }
}

TEST(SealDocSigW1, PagesWithoutARedSealComeOutWhollyGrey) {
    const zvtest::StampedPage none = textPage();
    zvtest::StampedPage violet;
    // Redness, R less the mean of B and G, is 170 - 130 = 40, so this stamp would be red enough.
    // It is refused because 220 exceeds 170 + 20.
    violet.stamp = cv::Scalar(220, 40, 170);  // B > R + 20
    zvtest::StampedPage orange;
    // Redness is 230 - 65 = 165. The hue is 60 * 130 / 230, about 34 degrees, which OpenCV stores
    // halved as 17.
    orange.stamp = cv::Scalar(0, 130, 230);   // red enough, hue past 15
    for (const zvtest::StampedPage& p : {none, violet, orange}) {
        cv::Mat page = zvtest::drawStampedPage(p).image;
        CE::gimpSealDocEnhanceSigW1(page, false);
        EXPECT_EQ(cv::countNonZero(coloured(page)), 0) << p.stamp;
    }
    // Without the hue test the orange stamp is a seal: in the layers, and
    // with swapRB on its mirror image (first channel dominant).
    cv::Mat page = zvtest::drawStampedPage(orange).image, seal, rest;
    CE::gimpSealDocEnhanceW(page, seal, rest, false);
    EXPECT_GT(cv::countNonZero(~white(seal)), 1000);
    zvtest::StampedPage mirrored = orange;
    // Blue and red have changed places against the orange stamp. With swapRB on, this one keeps
    // its colour, whereas the orange one came out grey with it off.
    mirrored.stamp = cv::Scalar(230, 130, 0);
    const zvtest::StampedScene s = zvtest::drawStampedPage(mirrored);
    page = s.image.clone();
    CE::gimpSealDocEnhanceSigW1(page, true);
    EXPECT_GT(share(coloured(page), s.stampMask), 0.99);
}

TEST(SealDocLayers, SealOnWhiteAndThePageWithoutIt) {
    for (bool blue : {false, true}) {
        const zvtest::StampedScene s = zvtest::drawStampedPage(blue ? blueStamp() : zvtest::StampedPage{});
        cv::Mat page = s.image.clone();
        // Both layers start empty, so the filter has to allocate them itself.
        cv::Mat seal, rest;
        const cv::Mat out = CE::gimpSealDocEnhanceW(page, seal, rest, blue);
        EXPECT_EQ(out.data, page.data);
        ASSERT_EQ(seal.size(), page.size());
        ASSERT_EQ(rest.type(), CV_8UC3);
        // Each pixel is in exactly one layer, as the page has it.
        const cv::Mat inSeal = ~white(seal);
        // The three checks belong together: inside the seal its layer repeats the page and the
        // rest is white, outside it the rest repeats the page. The seal layer needs no check
        // outside, because inSeal is by definition where that layer is not white.
        EXPECT_EQ(cv::countNonZero(differs(seal, page) & inSeal), 0);
        EXPECT_EQ(cv::countNonZero(differs(rest, page) & ~inSeal), 0);
        EXPECT_EQ(cv::countNonZero(~white(rest) & inSeal), 0);
        // The seal layer is the stamp, in its own colour.
        EXPECT_GT(share(inSeal, s.stampMask), 0.99) << blue;
        EXPECT_GT(share(dominantIn(seal, blue ? 0 : 2, 150), s.stampMask), 0.99) << blue;
        EXPECT_EQ(cv::countNonZero(inSeal & (s.textMask | s.paperMask)), 0);
        EXPECT_LT(cv::mean(rest, s.textMask)[0], 60.0);
        EXPECT_GT(cv::mean(rest, s.paperMask)[0], 250.0);
    }
}

TEST(SealDocLayers, NoSealGivesAWhiteSealLayer) {
    cv::Mat page = zvtest::drawStampedPage(textPage()).image;
    // The layers already have the right size and type but hold other colours, so any pixel the
    // filter fails to write would show up below.
    cv::Mat seal(page.size(), CV_8UC3, cv::Scalar(1, 2, 3)), rest(page.size(), CV_8UC3, cv::Scalar::all(9));
    const uchar* sealData = seal.data;
    CE::gimpSealDocEnhanceW(page, seal, rest, false);
    EXPECT_EQ(seal.data, sealData);  // a fitting layer is written in place
    EXPECT_EQ(cv::countNonZero(~white(seal)), 0);
    // With nothing taken out, the second layer must equal the filtered page everywhere.
    EXPECT_EQ(cv::countNonZero(differs(rest, page)), 0);
}

TEST(SealDocLayers, UnfitLayersAreReplacedBeforeAnyWrite) {
    cv::Mat page = zvtest::drawStampedPage({}).image;
    cv::Mat parent(page.rows + 10, page.cols + 10, CV_8UC3, cv::Scalar::all(7));
    cv::Mat seal = parent(cv::Rect(5, 5, page.cols, page.rows));  // a view: not continuous
    cv::Mat rest(10, 10, CV_8UC1, cv::Scalar(3));
    // This second header keeps the old 10 x 10 buffer alive after the filter gives `rest` a new
    // one, so the buffer can still be examined for stray writes.
    cv::Mat restBefore = rest;
    CE::gimpSealDocEnhanceW(page, seal, rest, false);
    EXPECT_TRUE(seal.isContinuous());
    EXPECT_EQ(seal.size(), page.size());
    EXPECT_EQ(rest.size(), page.size());
    EXPECT_EQ(rest.type(), CV_8UC3);
    // Reshaping to one channel lets a single comparison cover every byte, and countNonZero accepts
    // one channel only. The whole parent is checked, both under the old view and around it.
    EXPECT_EQ(cv::countNonZero(parent.reshape(1) != 7), 0);
    EXPECT_EQ(cv::countNonZero(restBefore != 3), 0);
    EXPECT_GT(cv::countNonZero(~white(seal)), 1000);
}

TEST(SealDocSigW2, CropIsTheStampOnWhite) {
    for (bool blue : {false, true}) {
        zvtest::StampedPage p = blue ? blueStamp() : zvtest::StampedPage{};
        // With no writing across it the stamp is whole, so each pixel of the crop that is not
        // white can be required to be strongly coloured.
        p.textOverStamp = false;
        const zvtest::StampedScene s = zvtest::drawStampedPage(p);
        cv::Mat page = s.image.clone();
        const cv::Mat crop = CE::gimpSealDocEnhanceSigW2(page, blue);
        ASSERT_FALSE(crop.empty());
        // Here the result has its own buffer, unlike the case where the page itself is returned.
        EXPECT_NE(crop.data, page.data);
        // The box of the seal pixels without its last row and column.
        const cv::Rect box = cv::boundingRect(s.stampMask);
        // The crop stops before the last seal column and row. Seal pixels in columns 100 to 109
        // make a box 10 wide but a crop 9 wide, ending at column 108.
        EXPECT_EQ(crop.cols, box.width - 1) << blue;
        EXPECT_EQ(crop.rows, box.height - 1) << blue;
        // The mask is cut from the same top left corner at the size of the crop, so the two line
        // up pixel by pixel.
        const cv::Mat stampInCrop = s.stampMask(cv::Rect(box.tl(), crop.size()));
        const cv::Mat strong = dominantIn(crop, blue ? 0 : 2, 150);
        // The crop holds nothing but pure white and strong stamp colour; a faint or grey remainder
        // of the page would be counted here.
        EXPECT_EQ(cv::countNonZero(~white(crop) & ~strong), 0) << blue;
        EXPECT_GT(share(strong, stampInCrop), 0.99) << blue;
        // The page carries the strengthened stamp too, in its own colour order.
        EXPECT_GT(share(dominantIn(page, blue ? 0 : 2, 150), s.stampMask), 0.99);
    }
}

TEST(SealDocSigW2, ALongRedStrokeNearTheStampIsAMarking) {
    zvtest::StampedPage plain;
    plain.textOverStamp = false;
    zvtest::StampedPage marked = plain;
    marked.underline = cv::Rect(380, 520, 360, 6);  // gathered with the stamp, box ratio 60
    cv::Mat a = zvtest::drawStampedPage(plain).image;
    const zvtest::StampedScene s = zvtest::drawStampedPage(marked);
    cv::Mat b = s.image.clone();
    const cv::Mat cropA = CE::gimpSealDocEnhanceSigW2(a, false);
    const cv::Mat cropB = CE::gimpSealDocEnhanceSigW2(b, false);
    ASSERT_FALSE(cropB.empty());
    // Had the stroke been taken as part of the seal, the crop would reach down to its rows 520 to
    // 525 and differ from the crop of the plain page.
    EXPECT_EQ(cropB.size(), cropA.size());
    EXPECT_EQ(cv::countNonZero(differs(cropA, cropB)), 0);
    // Toned like the page, not strengthened: B and G are lifted with R.
    EXPECT_GT(cv::mean(b, s.underlineMask)[0], cv::mean(s.image, s.underlineMask)[0] + 10);
}

TEST(SealDocSigW2, NoSealOrASmallSealGivesThePage) {
    const zvtest::StampedPage none = textPage();
    zvtest::StampedPage small;
    // 88 * 88 is 7744.
    small.stampRadius = 40;  // box about 88 x 88, under 10000 pixels
    small.underline = cv::Rect();
    for (const zvtest::StampedPage& p : {none, small}) {
        const zvtest::StampedScene s = zvtest::drawStampedPage(p);
        cv::Mat page = s.image.clone();
        const cv::Mat out = CE::gimpSealDocEnhanceSigW2(page, false);
        // Sharing the page's data tells the caller that no seal was cut out; the result is not
        // empty in that case.
        EXPECT_EQ(out.data, page.data);
        EXPECT_EQ(out.size(), page.size());
        // The page without a stamp has an empty mask, for which share gives 0 and the check would
        // fail. The small stamp is still strengthened on the page even though it is not cut out.
        if (p.stampRadius) {
            EXPECT_GT(share(dominantIn(page, 2, 150), s.stampMask), 0.99);
        }
    }
}

TEST(SealDocSigW3, StampRemovedWritingKeptMarkingsStrengthened) {
    for (bool blue : {false, true}) {
        const zvtest::StampedScene s = zvtest::drawStampedPage(blue ? blueStamp() : zvtest::StampedPage{});
        cv::Mat page = s.image.clone();
        const cv::Mat out = CE::gimpSealDocEnhanceSigW3(page, blue);
        EXPECT_EQ(out.data, page.data);
        cv::Mat bright;
        cv::inRange(page, cv::Scalar::all(240), cv::Scalar::all(255), bright);
        // Removal is judged by brightness and neutrality together: each channel at least 240 and
        // all three equal. A pale pink remnant would fail the second part.
        EXPECT_GT(share(bright & ~coloured(page), s.stampMask), 0.97) << blue;
        // Text crossing the stamp stays dark.
        cv::Mat disc = cv::Mat::zeros(page.size(), CV_8UC1);
        cv::circle(disc, cv::Point(560, 380), 95, cv::Scalar(255), cv::FILLED);
        const cv::Mat crossing = s.textMask & disc;
        // cv::mean over an empty mask returns 0, which would pass the darkness check below without
        // testing anything. This makes sure there is text inside the disc.
        ASSERT_GT(cv::countNonZero(crossing), 500);
        EXPECT_LT(cv::mean(page, crossing)[0], 60.0);
        // Paper neutral and bright.
        EXPECT_EQ(cv::countNonZero(coloured(page) & s.paperMask), 0);
        EXPECT_GT(cv::mean(page, s.paperMask)[0], 250.0);
        // The underline is a marking and keeps a stronger colour.
        EXPECT_GT(share(dominantIn(page, blue ? 0 : 2, 150), s.underlineMask), 0.95) << blue;
    }
}

namespace {

using Filter = std::function<cv::Mat(cv::Mat&)>;

// The W entry holds references to the caller's layers, so both must outlive the returned list, and
// every call through it writes to the same two pictures. The fixed flags put two of the filters
// through swapRB on and two through it off.
std::vector<std::pair<const char*, Filter>> filters(cv::Mat& seal, cv::Mat& rest) {
    return {
        {"SigW1", [](cv::Mat& m) { return CE::gimpSealDocEnhanceSigW1(m, false); }},
        {"W", [&](cv::Mat& m) { return CE::gimpSealDocEnhanceW(m, seal, rest, true); }},
        {"SigW2", [](cv::Mat& m) { return CE::gimpSealDocEnhanceSigW2(m, true); }},
        {"SigW3", [](cv::Mat& m) { return CE::gimpSealDocEnhanceSigW3(m, false); }},
    };
}

}  // namespace

TEST(SealDocInput, BadOrTinyPagesComeBackUnchanged) {
    // Two kinds of refusal are told apart: an empty page or a wrong pixel type writes a message to
    // standard error, while a page with a side of 19 is returned silently.
    struct Case { const char* name; cv::Mat page; bool message; } cases[] = {
        {"empty", cv::Mat(), true},
        {"grey", cv::Mat(60, 60, CV_8UC1, cv::Scalar(120)), true},
        {"four channels", cv::Mat(60, 60, CV_8UC4, cv::Scalar(10, 20, 200, 255)), true},
        {"16 bits", cv::Mat(60, 60, CV_16UC3, cv::Scalar(100, 100, 50000)), true},
        {"19 rows", cv::Mat(19, 400, CV_8UC3, cv::Scalar(40, 40, 210)), false},
        {"19 columns", cv::Mat(400, 19, CV_8UC3, cv::Scalar(40, 40, 210)), false},
    };
    for (Case& c : cases) {
        // The layers are 5 x 5 with known contents, so a filter that replaces or clears them
        // before it has checked the page is caught after the loop.
        cv::Mat seal(5, 5, CV_8UC3, cv::Scalar::all(1)), rest(5, 5, CV_8UC3, cv::Scalar::all(2));
        const uchar* sealData = seal.data;
        for (auto& [name, f] : filters(seal, rest)) {
            // Each filter gets a fresh copy, so a change made by one cannot hide behind another.
            cv::Mat page = c.page.clone();
            // The capture has to be closed by GetCapturedStderr before the next one starts, since
            // googletest allows only one at a time for the stream.
            testing::internal::CaptureStderr();
            const cv::Mat out = f(page);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message ? kBadPicture : "") << c.name << " " << name;
            EXPECT_EQ(out.data, page.data) << c.name << " " << name;
            EXPECT_EQ(out.size(), page.size());
            // An empty page has no pixels to compare; for it both data pointers are null and the
            // check above already holds.
            if (!c.page.empty()) {
                EXPECT_EQ(cv::norm(page, c.page, cv::NORM_INF), 0.0) << c.name << " " << name;
            }
        }
        EXPECT_EQ(seal.data, sealData);
        EXPECT_EQ(seal.size(), cv::Size(5, 5));
        EXPECT_EQ(cv::countNonZero(seal.reshape(1) != 1), 0) << c.name;
        EXPECT_EQ(cv::countNonZero(rest.reshape(1) != 2), 0) << c.name;
    }
}

TEST(SealDocInput, AViewIsProcessedInPlaceAndNothingAroundIt) {
    const zvtest::StampedScene s = zvtest::drawStampedPage({});
    cv::Mat seal, rest;
    for (auto& [name, f] : filters(seal, rest)) {
        // The canvas leaves 20 rows above and below the page and 30 columns on either side, all in
        // one colour. The view's rows are therefore not contiguous in memory, and code that
        // ignores the row step would write into the margin.
        cv::Mat canvas(s.image.rows + 40, s.image.cols + 60, CV_8UC3, cv::Scalar(9, 99, 199));
        const cv::Rect where(30, 20, s.image.cols, s.image.rows);
        s.image.copyTo(canvas(where));
        cv::Mat view = canvas(where);
        const cv::Mat out = f(view);
        // A separate copy run through the same filter supplies the expected result, so the test
        // needs no knowledge of what each filter does.
        cv::Mat alone = s.image.clone();
        const cv::Mat expectedOut = f(alone);
        EXPECT_EQ(cv::norm(view, alone, cv::NORM_INF), 0.0) << name;
        EXPECT_EQ(cv::norm(out, expectedOut, cv::NORM_INF), 0.0) << name;
        cv::Mat around = canvas.clone();
        // Painting the page area in the margin colour leaves only the surroundings to compare, so
        // one uniform picture serves as the expectation. This is done on a clone, which keeps the
        // view's pixels intact.
        around(where).setTo(cv::Scalar(9, 99, 199));
        cv::Mat expectedAround(canvas.size(), CV_8UC3, cv::Scalar(9, 99, 199));
        EXPECT_EQ(cv::norm(around, expectedAround, cv::NORM_INF), 0.0) << name;
    }
}
