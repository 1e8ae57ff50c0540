// The FreeType text renderer and the tools' message builders.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "WaterMark/CvText.h"
#include "WaterMark/Tools.h"
#include "temp_dir.h"

namespace {

// The renderer tests load a real font from the stage directory, so that directory must hold
// ZvCapture/simhei.ttf before they run.
std::string font() { return zvtest::stageDir() + "/ZvCapture/simhei.ttf"; }

// Bounding box of the pixels that are not zero.
cv::Rect ink(const cv::Mat& m) {
    cv::Mat grey;
    if (m.channels() == 3)
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    else
        grey = m;
    // A picture with no ink gives an empty rectangle, so its width and height read as 0.
    return cv::boundingRect(grey > 0);
}

TEST(Tools, ErrorComposesMessage) {
    try {
        zvtools::error("/a/b/c.txt", "f", 7, "m");
        // FAIL returns from the test, so a call that does not throw cannot pass by skipping the
        // check in the handler.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "文件:c.txt,函数:f,行:7>>  m");
    }
}

TEST(CvText, NullAndBadFontThrow) {
    try {
        CvText t(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The reported line number, 11, is part of the expected text. If the constructor reports
        // another line, this string has to follow.
        EXPECT_NE(std::string(e.what()).find(",函数:CvText,行:11>>  字体名称为空"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find('/'), std::string::npos);
    }
    zvtest::TempDir dir;
    const std::string bogus = dir.path() + "/not-a-font.ttf";
    // The file exists but holds plain text, so this case fails on the content, while the missing
    // path below fails on opening.
    FILE* f = std::fopen(bogus.c_str(), "w");
    std::fputs("no font here", f);
    std::fclose(f);
    EXPECT_THROW(CvText t(bogus.c_str()), std::runtime_error);
    EXPECT_THROW(CvText t((dir.path() + "/missing.ttf").c_str()), std::runtime_error);
}

TEST(CvText, EmptyAndInvalidInput) {
    CvText t(font().c_str());
    cv::Mat m(40, 100, CV_8UC1, cv::Scalar(0));
    cv::Point pos(5, 30);
    EXPECT_EQ(t.putText(m, "", pos, cv::Scalar(255)), 0);
    EXPECT_EQ(t.putText(m, static_cast<const char*>(nullptr), pos, cv::Scalar(255)), -1);
    cv::Mat empty;
    EXPECT_EQ(t.putText(empty, "A", pos, cv::Scalar(255)), -1);
    // C3 announces a two-byte character, but 28 is no continuation byte. The call counts 0
    // characters and leaves both picture and pen position as they were.
    EXPECT_EQ(t.putText(m, "\xC3\x28", pos, cv::Scalar(255)), 0);  // broken sequence
    EXPECT_EQ(t.putText(m, "\xE0\x80\xAF", pos, cv::Scalar(255)), 0);  // overlong
    EXPECT_EQ(cv::countNonZero(m), 0);
    EXPECT_EQ(pos, cv::Point(5, 30));
}

TEST(CvText, DecodesUtf8) {
    // The four characters take 1, 2, 3 and 4 bytes, one for each UTF-8 length.
    const char* s = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A é 中 😀
    wchar_t* w = nullptr;
    ASSERT_EQ(CvText::char2Wchar(s, w), 4);
    EXPECT_EQ(w[0], L'A');
    EXPECT_EQ(w[1], wchar_t(0xE9));
    EXPECT_EQ(w[2], wchar_t(0x4E2D));
    // This value does not fit in 16 bits, so the check relies on a 32-bit wchar_t.
    EXPECT_EQ(w[3], wchar_t(0x1F600));
    EXPECT_EQ(w[4], 0);
    delete[] w;
    const char* none = nullptr;
    // w still holds the freed address here, so the call must overwrite it without reading it.
    EXPECT_EQ(CvText::char2Wchar(none, w), 0);
    EXPECT_EQ(w, nullptr);
}

TEST(CvText, GlyphSitsOnBaselineAndBlends) {
    CvText t(font().c_str());
    t.setFont(0, cv::Scalar(-30, 0.5, 0.1, 0), false, 0.5f);
    cv::Mat m(60, 100, CV_8UC1, cv::Scalar(0));
    cv::Point pos(10, 45);
    EXPECT_EQ(t.putText(m, "H", pos, cv::Scalar(255)), 1);
    const cv::Rect box = ink(m);
    EXPECT_EQ(box.y + box.height - 1, 45);  // bottom row on pos.y
    EXPECT_EQ(box.x, 10);
    // ASCII at 30 * 1.15 = 34 pixels: H is most of that high.
    EXPECT_GT(box.height, 18);
    EXPECT_LE(box.height, 35);
    double lo, hi;
    // The mask leaves the black background out. Equal minimum and maximum then mean that all inked
    // pixels got the same blend, with no softer edge.
    cv::minMaxLoc(m, &lo, &hi, nullptr, nullptr, m > 0);
    EXPECT_EQ(lo, 128);  // 127.5 rounds up
    EXPECT_EQ(hi, 128);
    EXPECT_GT(pos.x, 10 + box.width);
}

TEST(CvText, AdvanceRule) {
    CvText t(font().c_str());
    t.setFont(0, cv::Scalar(20, 0.5, 0.1, 0), false, 1.0f);
    cv::Mat m(40, 200, CV_8UC1, cv::Scalar(0));
    cv::Point pos(10, 30);
    t.putText(m, "A", pos, cv::Scalar(255));
    const int afterA = pos.x;
    EXPECT_EQ(afterA, 10 + ink(m).width + 2);  // bitmap width + 20 * 0.1
    // Back at the default size of 15 the blank moves the pen by 7.5 + 1.5 = 9. At size 20 it would
    // be 10 + 2 = 12.
    t.restoreFont();
    cv::Point blank(0, 30);
    EXPECT_EQ(t.putText(m, " ", blank, cv::Scalar(255)), 1);
    EXPECT_EQ(blank.x, 9);  // 15 * 0.5 + 15 * 0.1
}

TEST(CvText, ColourAndChineseText) {
    CvText t(font().c_str());
    t.setFont(0, cv::Scalar(30, 0.5, 0.1, 0), false, 1.0f);
    cv::Mat m(50, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::Point pos(5, 40);
    EXPECT_EQ(t.putText(m, std::string("中文"), pos, cv::Scalar(10, 20, 230)), 2);
    cv::Mat diff;
    // Equal bounds select only pixels of exactly the text colour, which works because the strength
    // is 1.
    cv::inRange(m, cv::Scalar(10, 20, 230), cv::Scalar(10, 20, 230), diff);
    EXPECT_GT(cv::countNonZero(diff), 100);
    const cv::Rect box = cv::boundingRect(diff);
    EXPECT_GE(box.width, 50);  // two wide glyphs
    EXPECT_LE(box.height, 31);  // drawn at 30, not 34
    EXPECT_EQ(box.y + box.height - 1 <= 40, true);
}

TEST(CvText, ClipsAtPictureEdges) {
    CvText t(font().c_str());
    t.setFont(0, cv::Scalar(40, 0.5, 0.1, 0), false, 1.0f);
    cv::Mat m(20, 30, CV_8UC1, cv::Scalar(0));
    cv::Point pos(15, 10);
    // The pen starts in the middle of a 30-pixel-wide picture and the glyphs are 40 high. Both
    // characters are counted although they are cut off.
    EXPECT_EQ(t.putText(m, "WW", pos, cv::Scalar(255)), 2);
    EXPECT_GT(cv::countNonZero(m), 0);
    cv::Point far(-100, -100);
    cv::Mat other(20, 30, CV_8UC1, cv::Scalar(0));
    t.putText(other, "W", far, cv::Scalar(255));
    EXPECT_EQ(cv::countNonZero(other), 0);
}

}  // namespace
