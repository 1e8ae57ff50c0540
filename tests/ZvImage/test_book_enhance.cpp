// Book page enhancement and its entry.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "book_handle.h"
#include "ZvImage/ZvImageApi.h"

namespace {

using booktest::Handle;

// Each call draws a new picture, so a test can compare a used page with a fresh one. The light
// falls from 210 at column 0 to 151 at column 299.
cv::Mat textPage()
{
    cv::Mat m(400, 300, CV_8UC3);
    for (int x = 0; x < m.cols; ++x) m.col(x).setTo(cv::Scalar::all(210 - 60 * x / m.cols));  // uneven light
    // The bars cover columns 30 to 269 and start at rows 40, 70 and so on up to 340. Row 42 is
    // therefore text and row 25 paper, which the probes below rely on.
    for (int y = 40; y < 360; y += 30) cv::rectangle(m, cv::Rect(30, y, 240, 5), cv::Scalar::all(30), cv::FILLED);
    return m;
}

TEST(BookEnhance, IlluminationAndToneNumbers)
{
    cv::Mat flat(50, 60, CV_8UC1, cv::Scalar(100)), out;
    CBookProcess::IM_illumination_processing(flat, out);
    EXPECT_EQ(cv::countNonZero(out != 138), 0);
    // Tone curve around 213: paper 255 -> 240, text 100 -> 0.
    cv::Mat t(1, 3, CV_8UC1);
    t.at<uchar>(0) = 255;
    t.at<uchar>(1) = 100;
    t.at<uchar>(2) = 213;
    cv::Mat c;
    EXPECT_TRUE(CBookProcess::colorEnhance(t, c, 213, 0, 255));
    EXPECT_EQ(c.at<uchar>(0), 240);
    EXPECT_EQ(c.at<uchar>(1), 0);
    EXPECT_EQ(c.at<uchar>(2), 127);
    // Flat pictures pass the sharpening unchanged.
    const cv::Mat grey(40, 40, CV_8UC1, cv::Scalar(77));
    EXPECT_EQ(cv::norm(CBookProcess::multiScaleSharpen(grey, 5), grey, cv::NORM_INF), 0);
}

TEST(BookEnhance, BlankPageStaysPaperTextStaysDark)
{
    // Mode 5 on a blank page: paper at 240, as on a page with text.
    const cv::Mat blank(200, 200, CV_8UC3, cv::Scalar::all(180));
    const cv::Mat b = CBookProcess::Enhance(blank, 5);
    ASSERT_EQ(b.type(), CV_8UC3);
    // countNonZero accepts one channel only, so reshape(1) lays the three channels side by side.
    EXPECT_EQ(cv::countNonZero(b.reshape(1) != 240), 0);

    const cv::Mat page = textPage();
    const cv::Mat e = CBookProcess::Enhance(page, 5);
    ASSERT_EQ(e.size(), page.size());
    cv::Mat g;
    cv::cvtColor(e, g, cv::COLOR_BGR2GRAY);
    EXPECT_LT(g.at<uchar>(42, 150), 60) << "text";
    EXPECT_LT(g.at<uchar>(42, 260), 60) << "text in the shade";
    EXPECT_GT(g.at<uchar>(25, 150), 200) << "paper";
    // In the drawn page these two columns are 180 and 154, so a difference of 26 has to shrink to
    // 6 or less.
    EXPECT_NEAR(g.at<uchar>(25, 280), g.at<uchar>(25, 150), 6) << "the shade is evened out";
    // A const Mat still shares its pixels, so comparing with a fresh drawing would reveal any
    // writing into the input.
    const cv::Mat before = textPage();
    EXPECT_EQ(cv::norm(page, before, cv::NORM_INF), 0);

    for (int mode = 1; mode <= 4; ++mode) {
        const cv::Mat m = CBookProcess::Enhance(page, mode);
        ASSERT_EQ(m.size(), page.size()) << mode;
        ASSERT_EQ(m.type(), CV_8UC3) << mode;
        cv::Mat mg;
        cv::cvtColor(m, mg, cv::COLOR_BGR2GRAY);
        // Mode 2 lifts only the largest text block; the others keep all text.
        if (mode != 2) {
            // The sum is an int, so adding 40 can't wrap round at 255.
            EXPECT_LT(mg.at<uchar>(42, 150) + 40, mg.at<uchar>(25, 150)) << "text darker than paper, mode " << mode;
        }
    }
    EXPECT_TRUE(CBookProcess::Enhance(page, 0).empty());
    EXPECT_TRUE(CBookProcess::Enhance(page, 6).empty());
    cv::Mat none, out(3, 3, CV_8UC1, cv::Scalar(1));
    EXPECT_FALSE(CBookProcess::ACE_Enhance(none, out, 2, 2.5));
    // The output is filled beforehand to show that a refused call leaves it as it was.
    EXPECT_EQ(out.rows, 3);
}

TEST(BookEnhance, Entry)
{
    Handle in(textPage());
    Handle out(yktBookStretch_Enhance(in.p));
    ASSERT_NE(out.p, nullptr);
    // The entry takes no mode; its result must equal mode 5 pixel for pixel.
    EXPECT_EQ(cv::norm(out.mat(), CBookProcess::Enhance(textPage(), 5), cv::NORM_INF), 0);
    EXPECT_EQ(yktBookStretch_Enhance(nullptr), nullptr);
}

}  // namespace
