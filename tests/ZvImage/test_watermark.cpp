// Text and picture watermarks through the C entries.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "temp_dir.h"

namespace {

// Owns one KImage handle and gives it back through yktReleaseImage when the scope ends, also when
// an ASSERT leaves the test early. A null handle is allowed and skipped. Keep one Handle for each
// KImage pointer and do not copy it, or the same pointer is released twice.
struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { if (p) yktReleaseImage(&p); }
};

std::string fontPath() { return zvtest::stageDir() + "/ZvCapture/simhei.ttf"; }

// Marks a copy of `base` with yktWaterMark2 in red; returns the marked pixels.
cv::Mat mark2(const cv::Mat& base, const char* text, long size, float alpha, int position) {
    // The clone keeps base unmarked even when the entry draws into the pixels it is given, so
    // callers can compare the result with base.
    Handle in(CAdapter::Mat2kimg(base.clone()));
    std::string f = fontPath();
    Handle out(yktWaterMark2(in.p, const_cast<char*>(text), f.data(), size, 255, 0, 0, alpha, position));
    // An empty Mat stands for a null result; callers check empty() before they compare pixels.
    if (!out.p) return cv::Mat();
    // kimg2Mat gives a view of the handle's pixels, and both handles are released on return, so
    // the result needs pixels of its own.
    return CAdapter::kimg2Mat(out.p).clone();
}

// Bounding box of the pixels that differ, empty where the pictures are equal. Both must be BGR and
// of one size. The difference is turned to grey first, so a very small one can vanish: 1 in blue
// alone weighs 0.114 and rounds to 0.
cv::Rect changed(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::cvtColor(d, d, cv::COLOR_BGR2GRAY);
    return cv::boundingRect(d > 0);
}

const cv::Scalar kGrey(200, 200, 200);

TEST(WaterMark2, OpaqueMarkAtTopLeft) {
    const cv::Mat base(800, 1000, CV_8UC3, kGrey);
    const cv::Mat out = mark2(base, "AB", 40, 1.0f, 0);
    ASSERT_FALSE(out.empty());
    const cv::Rect box = changed(base, out);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.x, 15);
    EXPECT_LT(box.br().x, 160);
    EXPECT_LT(box.br().y, 60);
    cv::Mat red, touched;
    // The entry takes the colour as red, green, blue, while the pixels are stored as BGR, so 255,
    // 0, 0 is found as (0, 0, 255).
    cv::inRange(out, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    // Despite its name, touched selects the pixels that are still the background grey.
    cv::inRange(out, kGrey, kGrey, touched);
    EXPECT_GT(cv::countNonZero(red), 100);
    // A blended edge pixel would fall in neither mask and make the sum too small.
    EXPECT_EQ(cv::countNonZero(red) + cv::countNonZero(touched), out.rows * out.cols);  // exactly the colour
}

TEST(WaterMark2, AlphaBlends) {
    const cv::Mat base(200, 400, CV_8UC3, kGrey);
    // The result is grey * (1 - weight) + colour * weight, where alpha 0 stands for a weight of
    // one half. At 0.25, blue and green give 200 * 0.75 = 150 and red gives 150 + 63.75, rounded
    // to 214.
    struct Case { float alpha; cv::Vec3b expect; } cases[] = {
        {0.0f, cv::Vec3b(100, 100, 228)},   // half picture, half colour
        {0.25f, cv::Vec3b(150, 150, 214)},  // a quarter of the colour
        {1.0f, cv::Vec3b(0, 0, 255)}};
    for (const Case& c : cases) {
        const cv::Mat out = mark2(base, "Mark", 30, c.alpha, 1);
        ASSERT_FALSE(out.empty());
        std::vector<cv::Point> where;
        cv::Mat diff;
        // abs() gets the unevaluated difference, which OpenCV computes as absdiff. Stored in an
        // 8-bit Mat first, out - base would be cut off at 0 wherever the mark darkens a channel,
        // as from 200 to 100.
        cv::cvtColor(cv::Mat(cv::abs(out - base)), diff, cv::COLOR_BGR2GRAY);
        cv::findNonZero(diff, where);
        // Without a least number of marked pixels, the loop below would pass on an unmarked
        // picture.
        ASSERT_GT(where.size(), 50u) << c.alpha;
        for (const cv::Point& p : where) ASSERT_EQ(out.at<cv::Vec3b>(p), c.expect) << c.alpha;
    }
}

TEST(WaterMark2, GreyInputGivesNewColourHandle) {
    const cv::Mat grey(100, 300, CV_8UC1, cv::Scalar(90));
    Handle in(CAdapter::Mat2kimg(grey.clone()));
    std::string f = fontPath();
    char text[] = "Hi";
    Handle out(yktWaterMark2(in.p, text, f.data(), 30, 255, 0, 0, 1.0f, 1));
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(out.p->channel, 3);
    // A grey input cannot hold the colour, so the mark goes to a new picture and the input keeps
    // its value of 90.
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(in.p) != 90), 0);

    Handle colour(CAdapter::Mat2kimg(cv::Mat(100, 300, CV_8UC3, kGrey)));
    Handle same(yktWaterMark2(colour.p, text, f.data(), 30, 255, 0, 0, 1.0f, 1));
    ASSERT_NE(same.p, nullptr);
    // For a colour input the returned handle refers to the same pixel memory: the mark is drawn
    // into the input itself.
    EXPECT_EQ(CAdapter::kimg2Mat(same.p).data, CAdapter::kimg2Mat(colour.p).data);
}

TEST(WaterMark2, PositionCodes) {
    const cv::Mat base(300, 600, CV_8UC3, kGrey);
    const cv::Point centre(300, 150);
    const cv::Rect tl = changed(base, mark2(base, "Text", 30, 1.0f, 0));
    EXPECT_LT(tl.br().x, centre.x);
    EXPECT_LT(tl.br().y, 60);
    const cv::Rect mid = changed(base, mark2(base, "Text", 30, 1.0f, 1));
    EXPECT_NEAR(mid.y + mid.height / 2, centre.y, 15);
    EXPECT_NEAR(mid.x + mid.width / 2, centre.x, 25);
    const cv::Rect br = changed(base, mark2(base, "Text", 30, 1.0f, 3));
    EXPECT_GT(br.x, centre.x);
    EXPECT_GT(br.y, 240);
    EXPECT_GE(br.br().x, 560);
    // A code other than 0 to 3 is treated as 1, the centre; the two results must agree in every
    // pixel.
    const cv::Mat seven = mark2(base, "Text", 30, 1.0f, 7);
    EXPECT_EQ(cv::norm(seven, mark2(base, "Text", 30, 1.0f, 1), cv::NORM_INF), 0.0);

    // Diagonal: centred and rising to the right.
    const cv::Mat diag = mark2(base, "Diagonal", 30, 1.0f, 2);
    cv::Mat ink;
    cv::cvtColor(cv::Mat(cv::abs(diag - base)), ink, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> pts;
    cv::findNonZero(ink, pts);
    ASSERT_FALSE(pts.empty());
    const auto left = *std::min_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
    const auto right = *std::max_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
    // y grows downwards, so text that rises to the right has its leftmost ink at the larger y.
    EXPECT_GT(left.y, right.y + 40);
    const cv::Rect box = cv::boundingRect(pts);
    EXPECT_NEAR(box.x + box.width / 2, centre.x, 30);
    EXPECT_NEAR(box.y + box.height / 2, centre.y, 30);
}

TEST(WaterMark2, LargeMarksStayInsideAtEveryPosition) {
    for (int pos : {0, 1, 2, 3, 9}) {
        // Size 0 leaves the choice to the library; 200 is far more than the 60 rows of the
        // picture. Either way the call must succeed and leave visible ink, also for the unknown
        // code 9.
        for (long size : {0L, 200L}) {
            const cv::Mat base(60, 150, CV_8UC3, kGrey);
            const cv::Mat out = mark2(base, "Wide watermark", size, 1.0f, pos);
            ASSERT_FALSE(out.empty()) << pos << " " << size;
            EXPECT_EQ(out.size(), base.size());
            EXPECT_GT(changed(base, out).area(), 0) << pos << " " << size;
        }
    }
    // Chinese text at the default size.
    const cv::Mat base(200, 800, CV_8UC3, kGrey);
    EXPECT_GT(changed(base, mark2(base, "水印文字", 0, 1.0f, 1)).width, 400);
}

TEST(WaterMark2, FailuresGiveNull) {
    Handle in(CAdapter::Mat2kimg(cv::Mat(100, 100, CV_8UC3, kGrey)));
    std::string f = fontPath();
    char text[] = "x";
    char empty[] = "";
    char bogus[] = "/nonexistent/font.ttf";
    EXPECT_EQ(yktWaterMark2(in.p, text, nullptr, 20, 0, 0, 0, 1.0f, 0), nullptr);
    EXPECT_EQ(yktWaterMark2(in.p, text, bogus, 20, 0, 0, 0, 1.0f, 0), nullptr);
    EXPECT_EQ(yktWaterMark2(in.p, empty, f.data(), 20, 0, 0, 0, 1.0f, 0), nullptr);
    EXPECT_EQ(yktWaterMark2(nullptr, text, f.data(), 20, 0, 0, 0, 1.0f, 0), nullptr);
    EXPECT_EQ(yktWaterMark1(in.p, text, nullptr, 20, 0, 0, 0, 0, 1.0f, 0), nullptr);
    EXPECT_EQ(yktWaterMark(in.p, empty, f.data(), 20, 50, 50, 0, 0, 0, 0, 1.0f), nullptr);
    // None of the failed calls may have drawn anything. reshape(1) lays the three channels out as
    // one, which countNonZero requires.
    EXPECT_EQ(cv::countNonZero(CAdapter::kimg2Mat(in.p).reshape(1) != 200), 0);
}

TEST(WaterMark2, TwoThreadsAtOnce) {
    const cv::Mat base(120, 400, CV_8UC3, kGrey);
    // Both expected pictures are made before the threads start, so they come from calls that had
    // no competition.
    const cv::Mat expectLatin = mark2(base, "Thread", 30, 1.0f, 1);
    const cv::Mat expectCjk = mark2(base, "线程", 30, 1.0f, 1);
    // Each thread writes only its own element, and the elements are read after both joins, so no
    // lock is needed.
    bool ok[2] = {true, true};
    auto run = [&](int k) {
        for (int i = 0; i < 8; ++i) {
            const cv::Mat got = mark2(base, k ? "线程" : "Thread", 30, 1.0f, 1);
            // The empty check comes first because cv::norm throws on pictures of different sizes,
            // and an exception that leaves a thread ends the program.
            if (got.empty() || cv::norm(got, k ? expectCjk : expectLatin, cv::NORM_INF) != 0) ok[k] = false;
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

TEST(WaterMark1, TilesAndKeepsInput) {
    const cv::Mat base(500, 1000, CV_8UC3, kGrey);
    Handle in(CAdapter::Mat2kimg(base.clone()));
    std::string f = fontPath();
    char text[] = "AB";
    // The last argument chooses between a mark repeated over the whole picture (1) and a single
    // centred one (0). Both calls share one input, which works because this entry leaves it
    // unchanged.
    Handle tiled(yktWaterMark1(in.p, text, f.data(), 20, 255, 0, 0, 0, 1.0f, 1));
    Handle single(yktWaterMark1(in.p, text, f.data(), 20, 255, 0, 0, 0, 1.0f, 0));
    ASSERT_NE(tiled.p, nullptr);
    ASSERT_NE(single.p, nullptr);
    EXPECT_EQ(cv::norm(CAdapter::kimg2Mat(in.p), base, cv::NORM_INF), 0.0);
    const cv::Mat t = CAdapter::kimg2Mat(tiled.p), s = CAdapter::kimg2Mat(single.p);
    const cv::Rect corner(0, 0, 150, 80), farCorner(850, 420, 150, 80);
    EXPECT_GT(changed(base(corner), t(corner)).area(), 0);
    EXPECT_GT(changed(base(farCorner), t(farCorner)).area(), 0);
    EXPECT_EQ(changed(base(corner), s(corner)).area(), 0);
    const cv::Rect centred = changed(base, s);
    EXPECT_NEAR(centred.x + centred.width / 2, 500, 20);
    EXPECT_NEAR(centred.y + centred.height / 2, 250, 20);

    // alpha 0: 30 % colour.
    Handle faint(yktWaterMark1(in.p, text, f.data(), 20, 0, 0, 100, 0, 0.0f, 0));
    const cv::Mat fm = CAdapter::kimg2Mat(faint.p);
    const cv::Rect box = changed(base, fm);
    cv::Mat sub = fm(box);
    bool seen = false;
    for (int y = 0; y < sub.rows; ++y)
        for (int x = 0; x < sub.cols; ++x)
            if (sub.at<cv::Vec3b>(y, x) != cv::Vec3b(200, 200, 200)) {
                // The call passes blue 100, so blue is 200 * 0.7 + 100 * 0.3 = 170, and the other
                // two channels are 200 * 0.7 = 140. Alpha 0 thus means another weight here than in
                // yktWaterMark2.
                EXPECT_EQ(sub.at<cv::Vec3b>(y, x), cv::Vec3b(170, 140, 140));
                seen = true;
            }
    // Fails if the loops met no marked pixel, which would leave the colour unchecked.
    EXPECT_TRUE(seen);
}

TEST(WaterMark1, TurnedAndFittedMark) {
    const cv::Mat base(100, 120, CV_8UC3, kGrey);
    Handle in(CAdapter::Mat2kimg(base.clone()));
    std::string f = fontPath();
    char text[] = "Long text here";
    // Size 0 together with a turn of 30 on a small picture: the text must be made to fit and still
    // leave ink.
    Handle out(yktWaterMark1(in.p, text, f.data(), 0, 255, 0, 0, 30, 1.0f, 0));
    ASSERT_NE(out.p, nullptr);
    EXPECT_GT(changed(base, CAdapter::kimg2Mat(out.p)).area(), 0);
}

TEST(WaterMark, CentredAtPointAndClipped) {
    const cv::Mat base(300, 600, CV_8UC3, kGrey);
    Handle in(CAdapter::Mat2kimg(base.clone()));
    std::string f = fontPath();
    char text[] = "ABC";
    Handle atCentre(yktWaterMark(in.p, text, f.data(), 30, 300, 150, 255, 0, 0, 0, 1.0f));
    // Marks the same input again. The checks on k hold only if the first call left no mark at the
    // centre of that input.
    Handle atCorner(yktWaterMark(in.p, text, f.data(), 30, 0, 0, 255, 0, 0, 0, 1.0f));
    ASSERT_NE(atCentre.p, nullptr);
    ASSERT_NE(atCorner.p, nullptr);
    const cv::Rect c = changed(base, CAdapter::kimg2Mat(atCentre.p));
    EXPECT_NEAR(c.x + c.width / 2, 300, 25);
    const cv::Rect k = changed(base, CAdapter::kimg2Mat(atCorner.p));
    EXPECT_LT(k.x, 5);  // the left of the mark is cut off
    EXPECT_LT(k.br().x, c.width);
    EXPECT_LT(k.br().y, 60);
    // A mark wholly outside the picture is no failure: the result is a valid handle whose picture
    // equals base.
    Handle outside(yktWaterMark(in.p, text, f.data(), 30, -500, -500, 255, 0, 0, 0, 1.0f));
    ASSERT_NE(outside.p, nullptr);
    EXPECT_EQ(changed(base, CAdapter::kimg2Mat(outside.p)).area(), 0);
}

TEST(ImageWaterMark, PlacesMarkPicture) {
    const cv::Mat base(100, 200, CV_8UC3, kGrey);
    const cv::Mat markPixels(20, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    Handle mark(CAdapter::Mat2kimg(markPixels.clone()));
    {
        // Every block makes its own input, because yktImage_WaterMark draws into a colour picture
        // it is given.
        Handle in(CAdapter::Mat2kimg(base.clone()));
        Handle out(yktImage_WaterMark(in.p, mark.p, KPoint(0, 50), 0.0f));
        ASSERT_NE(out.p, nullptr);
        // The input handle is compared, not out, to show that it was marked. An x of 0 does not
        // mean the left edge here: the 40 x 20 mark starts at (200 - 40) / 2 = 80 and 50 - 10 =
        // 40.
        EXPECT_EQ(changed(base, CAdapter::kimg2Mat(in.p)), cv::Rect(80, 40, 40, 20));
    }
    {
        Handle in(CAdapter::Mat2kimg(base.clone()));
        Handle out(yktImage_WaterMark(in.p, mark.p, KPoint(5, 5), 0.25f));
        const cv::Mat m = CAdapter::kimg2Mat(out.p);
        // The point is the centre of the mark, so it would start at (5 - 20, 5 - 10) = (-15, -5);
        // cutting that off leaves 25 x 15 pixels at the corner.
        EXPECT_EQ(changed(base, m), cv::Rect(0, 0, 25, 15));
        // Alpha is the share of the picture that stays, the reverse of the text entries: 200 *
        // 0.25 plus black gives 50, and alpha 0 shows the mark alone.
        EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(50, 50, 50));
    }
    {
        // Grey picture, colour mark larger than it: a new colour handle.
        Handle in(CAdapter::Mat2kimg(cv::Mat(30, 40, CV_8UC1, cv::Scalar(200))));
        Handle big(CAdapter::Mat2kimg(cv::Mat(60, 160, CV_8UC3, cv::Scalar(0, 0, 255))));
        Handle out(yktImage_WaterMark(in.p, big.p, KPoint(0, 0), 0.0f));
        ASSERT_NE(out.p, nullptr);
        EXPECT_EQ(out.p->channel, 3);
        EXPECT_EQ(CAdapter::kimg2Mat(out.p).at<cv::Vec3b>(15, 20), cv::Vec3b(0, 0, 255));
        // The grey input keeps its value, since the colour result has a picture of its own.
        EXPECT_EQ(CAdapter::kimg2Mat(in.p).at<uchar>(15, 20), 200);
    }
    EXPECT_EQ(yktImage_WaterMark(mark.p, nullptr, KPoint(1, 1), 0.0f), nullptr);
}

}  // namespace
