// Colour inversion, haze removal, the level table, automatic levels and the
// tone curves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Checks colour inversion, haze removal, the level table, automatic levels and the tone curves on
// small matrices whose results can be worked out by hand. A typical test builds a few pixels, runs
// one function in place and compares the result with fixed values. Many also compare data
// pointers, because callers may rely on the returned matrix and the argument sharing one buffer.
// Unsuitable pictures have their own tests: they must come back unchanged, for some functions with
// the exact stderr text held in this constant, for others silently.
const std::string kBadPicture = "\xB4\xAB\xC8\xEB\xCD\xBC\xC6\xAC\xD3\xD0\xCE\xF3";

// A row of BGR pixels.
cv::Mat row(const std::vector<cv::Vec3b>& px) {
    cv::Mat m(1, static_cast<int>(px.size()), CV_8UC3);
    for (size_t i = 0; i < px.size(); ++i) m.at<cv::Vec3b>(0, static_cast<int>(i)) = px[i];
    return m;
}

// A row of grey levels repeated in all three channels.
cv::Mat greyRow(const std::vector<int>& levels) {
    std::vector<cv::Vec3b> px;
    // Vec3b holds bytes, so levels must lie in 0..255; 256 would silently become 0.
    for (int v : levels) px.emplace_back(v, v, v);
    return row(px);
}

}  // namespace

TEST(ColourCorrBadInput, MessageAndUnchangedSharedInput) {
    using Filter = std::function<cv::Mat(cv::Mat&)>;
    // Wrapping the filters in std::function lets one loop run functions and inputs in any pairing.
    struct Case {
        const char* name;
        Filter filter;
        cv::Mat input;
    };
    const Filter invert = CimgColorEnhanceW::gimpColorInvertW, haze = CimgColorEnhanceW::gimpHazeRemoveW,
                 levels = CimgColorEnhanceW::gimpAutoLevelW, wb = CimgColorEnhanceW::gimpWhiteBalanceW,
                 doc = CimgColorEnhanceW::gimpDocWhiteBalanceW;
    // One picture for each refused format: one channel, four channels and 16-bit samples.
    // Automatic levels is not paired with the first two, since later tests expect it to process
    // them.
    const cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(90)), bgra(8, 8, CV_8UC4, cv::Scalar(20, 60, 200, 255)),
        wide(8, 8, CV_16UC3, cv::Scalar(900, 100, 50));
    const Case cases[] = {
        {"invert empty", invert, cv::Mat()},   {"invert grey", invert, grey},   {"invert four", invert, bgra},
        {"invert 16-bit", invert, wide},       {"haze empty", haze, cv::Mat()}, {"haze grey", haze, grey},
        {"haze four", haze, bgra},             {"levels empty", levels, cv::Mat()},
        {"levels 16-bit", levels, wide},       {"balance empty", wb, cv::Mat()}, {"balance grey", wb, grey},
        {"balance four", wb, bgra},            {"doc empty", doc, cv::Mat()},   {"doc grey", doc, grey},
        {"doc four", doc, bgra},               {"doc 16-bit", doc, wide},
    };
    for (const Case& c : cases) {
        // Copying a cv::Mat shares its pixels, and several cases use the same picture, so a filter
        // that wrote to it would spoil later cases without this clone.
        cv::Mat in = c.input.clone();
        const cv::Mat before = in.clone();
        // Capture has to start before the call; GetCapturedStderr ends it and returns everything
        // written in between. The comparison is exact, so even an added newline fails.
        testing::internal::CaptureStderr();
        const cv::Mat out = c.filter(in);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kBadPicture) << c.name;
        // The result must share the input's buffer; for an empty picture both pointers are null.
        EXPECT_EQ(out.data, in.data) << c.name;
        EXPECT_EQ(cv::norm(in, before, cv::NORM_INF), 0.0) << c.name;
    }
}

TEST(ColourInvert, NegativeTwiceRestoresAndRegionsStayInside) {
    cv::Mat pic(30, 40, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 lets the value 255 occur.
    cv::randu(pic, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat original = pic.clone();
    const cv::Mat out = CimgColorEnhanceW::gimpColorInvertW(pic);
    EXPECT_EQ(out.data, pic.data);
    const cv::Vec3b a = original.at<cv::Vec3b>(4, 7), b = pic.at<cv::Vec3b>(4, 7);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b[c], 255 - a[c]);
    // 255 - (255 - v) = v, so a second inversion must restore the picture exactly.
    CimgColorEnhanceW::gimpColorInvertW(pic);
    EXPECT_EQ(cv::norm(pic, original, cv::NORM_INF), 0.0);

    // A region of a larger matrix: only the region changes.
    cv::Mat big(20, 20, CV_8UC3, cv::Scalar(10, 20, 30));
    // The region covers columns 5 to 10 and rows 5 to 8. Its rows are not contiguous in memory:
    // each holds 18 bytes but the next starts 60 bytes on, so code that treats it as one block
    // would write outside it.
    cv::Mat part = big(cv::Rect(5, 5, 6, 4));
    CimgColorEnhanceW::gimpColorInvertW(part);
    EXPECT_EQ(big.at<cv::Vec3b>(6, 6), cv::Vec3b(245, 235, 225));
    // Row 6, column 11 is the first pixel to the right of the region, and row 9, column 5 the
    // first one below it.
    EXPECT_EQ(big.at<cv::Vec3b>(6, 11), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(big.at<cv::Vec3b>(9, 5), cv::Vec3b(10, 20, 30));
}

TEST(HazeRemove, PixelsAgainstTheBrightestSample) {
    struct Case {
        const char* name;
        std::vector<cv::Vec3b> in, out;
    };
    // A is the brightest sample of the picture and dark the smallest channel of a pixel. The
    // expected values fit t = 1 - 0.7 * dark / A and (I - A) / t + A. For the haze case t = 1 -
    // 0.7 * 100 / 200 = 0.65, so blue is -100 / 0.65 + 200 = 46.2, stored as 46, green is 123.1,
    // stored as 123, and red, equal to A, stays 200.
    const Case cases[] = {
        // A = 0: every transmission is the floor 0.1; black stays black.
        {"black", {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        // A = 255: white has t = 0.3 and stays white; a dark value of 0 gives
        // t = 1 and keeps the pixel.
        {"white and dark 0", {{255, 255, 255}, {0, 90, 180}}, {{255, 255, 255}, {0, 90, 180}}},
        // A = 200, dark 100: t = 0.65; (I - 200) / 0.65 + 200 truncated.
        {"haze", {{100, 150, 200}}, {{46, 123, 200}}},
    };
    for (const Case& c : cases) {
        cv::Mat pic = row(c.in);
        const cv::Mat out = CimgColorEnhanceW::gimpHazeRemoveW(pic);
        EXPECT_EQ(out.data, pic.data) << c.name;
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(pic.at<cv::Vec3b>(0, static_cast<int>(i)), c.out[i]) << c.name << " pixel " << i;
    }
}

TEST(HazeRemove, HazyPictureGainsContrast) {
    // A grey haze over a scene: the haze is taken out of every part (the
    // darkest channel drops a long way) while the brightest sample stays.
    cv::Mat pic(40, 40, CV_8UC3, cv::Scalar(170, 175, 180));
    pic(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(120, 130, 140));
    // This single pixel sets A to 230. As its distance from A is 0, no transmission can move it.
    pic.at<cv::Vec3b>(0, 0) = cv::Vec3b(230, 230, 230);
    CimgColorEnhanceW::gimpHazeRemoveW(pic);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0), cv::Vec3b(230, 230, 230));
    // With the figures of the table above, the inner blue 120 has t = 0.635 and falls to about 56,
    // the outer blue 170 has t = 0.483 and falls to about 105. The limits below leave room around
    // these values.
    const cv::Vec3b inner = pic.at<cv::Vec3b>(20, 20), outer = pic.at<cv::Vec3b>(35, 35);
    EXPECT_LT(inner[0], 70);
    EXPECT_LT(outer[0], 120);
    EXPECT_LT(inner[2], outer[2]);
}

// The cuts are pixel counts: from each end the table looks for the level at which the running
// count reaches the cut, then stretches between the two levels and truncates. With 10 and 20,
// level 15 gives 5 / 10 * 255 = 127.5, stored as 127. With a cut of 6 the five pixels at 10 are
// not enough, so the low end moves to 12 and the high end likewise to 28.
TEST(LevelTable, CutsFromEitherEnd) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> counts;  // level, count
        float low, high;
        std::vector<std::pair<int, int>> expect;  // level, entry
    };
    const Case cases[] = {
        {"one level", {{128, 100}}, 1, 1, {{0, 128}, {127, 128}, {128, 128}, {255, 128}}},
        {"cuts beyond the total", {{128, 100}}, 101, 101, {{0, 0}, {128, 0}, {254, 0}, {255, 255}}},
        {"stretch 10..20", {{10, 5}, {20, 5}}, 1, 1, {{9, 0}, {10, 0}, {15, 127}, {19, 229}, {20, 255}, {21, 255}}},
        {"second count reached", {{10, 5}, {12, 5}, {28, 5}, {30, 5}}, 6, 6, {{11, 0}, {12, 0}, {20, 127}, {28, 255}, {29, 255}}},
    };
    for (const Case& c : cases) {
        cv::Mat hist = cv::Mat::zeros(256, 1, CV_32SC1);
        for (auto [level, n] : c.counts) hist.at<int>(level) = n;
        // Filled with 77, a value no case expects, so an entry the function fails to write is
        // noticed.
        cv::Mat table(1, 256, CV_8UC1, cv::Scalar(77));
        EXPECT_EQ(getpMap(hist, &table, c.low, c.high, 0.5f), 0) << c.name;
        for (auto [level, entry] : c.expect) EXPECT_EQ(table.at<uchar>(level), entry) << c.name << " level " << level;
    }
}

TEST(LevelTable, UnusableArguments) {
    // A histogram lying in a row, where the test above uses a column; both layouts have to work.
    cv::Mat hist = cv::Mat::zeros(1, 256, CV_32SC1);
    hist.at<int>(0, 40) = 3;
    EXPECT_EQ(getpMap(hist, nullptr, 1, 1, 0), -1);
    cv::Mat table;
    EXPECT_EQ(getpMap(cv::Mat::zeros(1, 256, CV_32FC1), &table, 1, 1, 0), -1);
    EXPECT_EQ(getpMap(cv::Mat::zeros(1, 100, CV_32SC1), &table, 1, 1, 0), -1);
    // The refused calls must not have allocated the table.
    EXPECT_TRUE(table.empty());
    // A missing table is made: 256 bytes.
    EXPECT_EQ(getpMap(hist, &table, 1, 1, 0), 0);
    ASSERT_EQ(table.total(), 256u);
    EXPECT_EQ(table.type(), CV_8UC1);
    // Only level 40 has pixels, so both cuts meet there and the whole table holds 40, as in the
    // "one level" case.
    EXPECT_EQ(table.at<uchar>(200), 40);
}

// In these samples 0 and 128 stay put, darker levels sink (64 to 48), lighter ones rise (150 to
// 162), and from 200 upwards the result is 255.
TEST(AutoLevel, GreyCurve) {
    const int in[] = {0, 64, 100, 128, 150, 199, 200, 255};
    const int out[] = {0, 48, 90, 128, 162, 253, 255, 255};
    cv::Mat pic(1, 8, CV_8UC1);
    for (int i = 0; i < 8; ++i) pic.at<uchar>(0, i) = static_cast<uchar>(in[i]);
    const cv::Mat res = CimgColorEnhanceW::gimpAutoLevelW(pic);
    EXPECT_EQ(res.data, pic.data);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pic.at<uchar>(0, i), out[i]) << "level " << in[i];
}

TEST(AutoLevel, ColourPictures) {
    struct Case {
        const char* name;
        cv::Mat in;
        cv::Vec3b expect;
    };
    // Brightness and saturation are stretched separately. Saturation 128 fits a stretch from 10 to
    // 255: (128 - 10) / 245 * 255 = 122.8, which rounds to 123.
    const Case cases[] = {
        // V 128 between the bounded cuts 50 and 200: cvRound(78 / 150 * 255).
        {"uniform 128", cv::Mat(6, 6, CV_8UC3, cv::Scalar::all(128)), {133, 133, 133}},
        {"black", cv::Mat(6, 6, CV_8UC3, cv::Scalar::all(0)), {0, 0, 0}},
        // V 255 stays; saturation 128 becomes 123: B = G = 255 * (1 - 123 / 255).
        {"saturation 128", cv::Mat(6, 6, CV_8UC3, cv::Scalar(127, 127, 255)), {132, 132, 255}},
        // Saturation 10 or less becomes 0.
        {"saturation 10", cv::Mat(6, 6, CV_8UC3, cv::Scalar(245, 245, 255)), {255, 255, 255}},
        // Four channels: treated as BGR, the result has three.
        {"four channels", cv::Mat(6, 6, CV_8UC4, cv::Scalar(128, 128, 128, 9)), {133, 133, 133}},
    };
    for (const Case& c : cases) {
        cv::Mat pic = c.in.clone();
        const cv::Mat out = CimgColorEnhanceW::gimpAutoLevelW(pic);
        // For the four-channel case this proves that the argument itself was replaced by a
        // three-channel matrix, not just the return value.
        ASSERT_EQ(pic.type(), CV_8UC3) << c.name;
        EXPECT_EQ(out.data, pic.data) << c.name;
        const cv::Vec3b got = pic.at<cv::Vec3b>(3, 3);
        // One level of slack for the rounding on the way to HSV and back.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], c.expect[ch], 1) << c.name << " channel " << ch;
    }
}

TEST(AutoLevel, DullPhotoIsStretched) {
    // Brightness from 60 to 180 along the width: the darkest part reaches
    // black, the brightest white.
    cv::Mat pic(20, 121, CV_8UC3);
    // Blue is the largest channel in each column, so V runs from 60 to 180. The channel spread
    // stays 20, so saturation falls from about 85 on the left to about 28 on the right, and both
    // quantities vary.
    for (int x = 0; x < pic.cols; ++x) pic.col(x).setTo(cv::Scalar(60 + x, 50 + x, 40 + x));
    CimgColorEnhanceW::gimpAutoLevelW(pic);
    double lo, hi;
    cv::Mat grey;
    cv::cvtColor(pic, grey, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(grey, &lo, &hi);
    EXPECT_LT(lo, 25);  // was about 47
    EXPECT_GT(hi, 195);  // was about 160
}

TEST(ToneTransforms, FixedPowerCurve) {
    cv::Mat grey(1, 4, CV_8UC1);
    // The expected bytes fit 255 * (v / 255)^5, rounded: 128 gives 8.1 and 200 gives 75.7.
    const int in[] = {0, 128, 200, 255}, out[] = {0, 8, 76, 255};
    for (int i = 0; i < 4; ++i) grey.at<uchar>(0, i) = static_cast<uchar>(in[i]);
    cv::Mat res;
    GammaTransform(grey, res);
    ASSERT_EQ(res.type(), CV_8UC1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(res.at<uchar>(0, i), out[i]) << in[i];

    // Same matrix as both arguments; three channels stay three.
    cv::Mat colour = greyRow({0, 128, 200, 255});
    // With source and destination the same matrix, a value must be read before it is overwritten.
    GammaTransform(colour, colour);
    ASSERT_EQ(colour.type(), CV_8UC3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour.at<cv::Vec3b>(0, i), cv::Vec3b::all(static_cast<uchar>(out[i])));

    // Not 8-bit, or empty: the output is left alone.
    cv::Mat keep(2, 2, CV_8UC1, cv::Scalar(5));
    cv::Mat wide(2, 2, CV_16UC1, cv::Scalar(300)), none;
    GammaTransform(wide, keep);
    GammaTransform(none, keep);
    EXPECT_EQ(keep.at<uchar>(1, 1), 5);
}

// Each curve is computed first and its smallest and largest results are then spread over 0..255.
// For log, 3 gives log 4 / log 256 = 0.25, so 63.75 becomes 64; a negative factor mirrors this to
// 191. For gamma -1 the powers 1, 0.5 and 0.25 give 255, 85 and 0. A flat result has no range to
// stretch and becomes 0.
TEST(ToneTransforms, StretchedCurves) {
    struct Case {
        const char* name;
        std::function<void(cv::Mat&)> apply;
        std::vector<int> in, out;
    };
    const Case cases[] = {
        {"log", [](cv::Mat& m) { logTrans(m, 1, 1); }, {0, 3, 255}, {0, 64, 255}},
        {"log c large", [](cv::Mat& m) { logTrans(m, 2000000000, 1); }, {0, 255}, {0, 255}},
        {"log reversed", [](cv::Mat& m) { logTrans(m, 1, -1); }, {0, 3, 255}, {255, 191, 0}},
        {"log s 0", [](cv::Mat& m) { logTrans(m, 3, 0); }, {0, 3, 255}, {0, 0, 0}},
        {"log uniform", [](cv::Mat& m) { logTrans(m, 1, 1); }, {77, 77}, {0, 0}},
        {"log c 0", [](cv::Mat& m) { logTrans(m, 0, 1); }, {0, 3, 255}, {0, 3, 255}},
        {"log c -1", [](cv::Mat& m) { logTrans(m, -1, 1); }, {0, 3, 255}, {0, 3, 255}},
        {"gamma 2", [](cv::Mat& m) { gammaTrans(m, 2.0, 1); }, {0, 128, 255}, {0, 64, 255}},
        {"gamma linear", [](cv::Mat& m) { gammaTrans(m, 1.0, 1); }, {50, 100, 250}, {0, 64, 255}},
        {"gamma reversed", [](cv::Mat& m) { gammaTrans(m, 1.0, -2); }, {50, 100, 250}, {255, 191, 0}},
        {"gamma k 0", [](cv::Mat& m) { gammaTrans(m, 2.0, 0); }, {0, 128, 255}, {0, 0, 0}},
        {"gamma g 0", [](cv::Mat& m) { gammaTrans(m, 0.0, 1); }, {0, 128, 255}, {0, 0, 0}},
        {"gamma uniform", [](cv::Mat& m) { gammaTrans(m, 2.0, 1); }, {200, 200}, {0, 0}},
        // Negative exponent: fine without 0, unchanged with it (an infinite power).
        {"gamma -1", [](cv::Mat& m) { gammaTrans(m, -1.0, 1); }, {1, 2, 4}, {255, 85, 0}},
        {"gamma -1 with 0", [](cv::Mat& m) { gammaTrans(m, -1.0, 1); }, {0, 2, 4}, {0, 2, 4}},
        // Beyond single precision: unchanged.
        {"gamma huge", [](cv::Mat& m) { gammaTrans(m, 40.0, 1); }, {0, 100, 255}, {0, 100, 255}},
    };
    for (const Case& c : cases) {
        cv::Mat pic = greyRow(c.in);
        // Taken before the call, to prove that the curve writes into the existing buffer.
        const uchar* data = pic.data;
        c.apply(pic);
        ASSERT_EQ(pic.type(), CV_8UC3) << c.name;
        EXPECT_EQ(pic.data, data) << c.name;
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(pic.at<cv::Vec3b>(0, static_cast<int>(i)), cv::Vec3b::all(static_cast<uchar>(c.out[i])))
                << c.name << " value " << c.in[i];
    }
}

// The common range is already 0..255, so an exponent of 1 must change nothing. Stretching channel
// by channel would instead send blue 100 to 255 and red 155 to 0.
TEST(ToneTransforms, StretchSpansAllChannelsTogether) {
    // Blue holds 0..100, red 155..255: one stretch over both.
    cv::Mat pic = row({{0, 50, 155}, {100, 50, 255}});
    gammaTrans(pic, 1.0, 1);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 50, 155));
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 1), cv::Vec3b(100, 50, 255));
}

TEST(ToneTransforms, EqualiseEachChannel) {
    // Blue a single value (kept), green two values (pushed apart), red a ramp.
    cv::Mat pic(1, 4, CV_8UC3);
    // The numbers fit the usual equalisation that subtracts the first level's count: two of the
    // four green pixels lie at 50, so 50 goes to 0 and 100 to 2 / 2 * 255 = 255.
    for (int i = 0; i < 4; ++i) pic.at<cv::Vec3b>(0, i) = cv::Vec3b(90, i < 2 ? 50 : 100, 100 + 10 * i);
    equalHist(pic);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pic.at<cv::Vec3b>(0, i)[0], 90);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0)[1], 0);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 3)[1], 255);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 0)[2], 0);
    EXPECT_EQ(pic.at<cv::Vec3b>(0, 3)[2], 255);
}

TEST(ToneTransforms, OtherPicturesUnchanged) {
    const cv::Mat inputs[] = {cv::Mat(), cv::Mat(3, 3, CV_8UC1, cv::Scalar(40)),
                              cv::Mat(3, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4)),
                              cv::Mat(3, 3, CV_16UC3, cv::Scalar(1000, 5, 9))};
    for (const cv::Mat& in : inputs) {
        for (int f = 0; f < 3; ++f) {
            // A fresh clone per function, so a change made by one cannot be blamed on the next.
            cv::Mat pic = in.clone();
            if (f == 0) equalHist(pic);
            if (f == 1) logTrans(pic, 1, 1);
            if (f == 2) gammaTrans(pic, 2.0, 1);
            EXPECT_EQ(pic.type(), in.type());
            // The pixel comparison is left out for the empty picture, which has nothing to
            // compare; its type is still checked.
            if (!in.empty()) {
                EXPECT_EQ(cv::norm(pic, in, cv::NORM_INF), 0.0) << "function " << f;
            }
        }
    }
}

TEST(AutoLevel, TwoChannelPictureIsLeftAlone) {
    // No HSV for two channels: unchanged, no message.
    cv::Mat pic(4, 4, CV_8UC2, cv::Scalar(30, 200));
    const cv::Mat before = pic.clone();
    testing::internal::CaptureStderr();
    const cv::Mat out = CimgColorEnhanceW::gimpAutoLevelW(pic);
    // An empty capture sets this case apart from the refused inputs above, which must print the
    // message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.data, pic.data);
    EXPECT_EQ(cv::norm(pic, before, cv::NORM_INF), 0.0);
}
