// The still chain, the preview overlay and the preview rotation through the
// staged image library: pixels and files on disk.
#include <sys/stat.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "Helper/zv_codecs.h"
#include "chain_fixture.h"
#include "scene_kit.h"

namespace {

using zvchain::pathBuffer;

// Each test makes a picture and an ImageParam, calls run() and then checks three things: the
// return code, the path text the helper wrote back, and the file decoded from disk. run() has to
// come before result(), because out is an empty vector until then and has no text to read.
class StillFiles : public zvchain::RealFixture {
protected:
    long run(const cv::Mat& picture, const ImageParam& p, const std::string& path) {
        // The helper gets a bare pointer, a width, a height and a byte count but no row stride, so
        // the rows must lie packed. A picture with gaps between rows is cloned, which packs it; a
        // continuous one is passed without a copy.
        cv::Mat px = picture.isContinuous() ? picture : picture.clone();
        // The buffer works both ways: it carries the wanted path in and the answer out. It is
        // rebuilt on every run, so text from an earlier capture cannot pass for the new result.
        out = pathBuffer(path, CKImageHelper::kStillPathSize);
        // Three bytes per pixel, so pictures must be 8-bit BGR: 120 x 80 gives 28800 bytes.
        return helper.captureCKImage(px.data, px.cols, px.rows, static_cast<long>(px.total() * 3), p, out.data());
    }
    std::string result() const { return std::string(out.data()); }
    std::vector<char> out;
};

// A file shorter than n gives a shorter string instead of an exception, so a comparison with the
// expected magic simply fails.
std::string head(const std::string& path, size_t n) { return zvtest::readFile(path).substr(0, n); }

// Horizontal and vertical density of a JFIF file in dots per inch.
bool jfifDpi(const std::string& path, int* x, int* y) {
    const std::string b = zvtest::readFile(path);
    // Offsets in a JFIF header: the tag at 6, the unit at 13 (1 means dots per inch), then two
    // big-endian densities at 14 and 16, hence at least 18 bytes. Bytes 0x01 0x2C give 256 + 44 =
    // 300. The casts to unsigned keep a byte above 127 from turning negative. On false, x and y
    // are left untouched.
    if (b.size() < 18 || b.compare(6, 4, "JFIF") != 0 || b[13] != 1) return false;
    *x = (static_cast<unsigned char>(b[14]) << 8) | static_cast<unsigned char>(b[15]);
    *y = (static_cast<unsigned char>(b[16]) << 8) | static_cast<unsigned char>(b[17]);
    return true;
}

// cv::Mat takes rows first, so height and width change places here.
cv::Mat plain(int w, int h, cv::Scalar bgr) { return cv::Mat(h, w, CV_8UC3, bgr); }

TEST_F(StillFiles, WritesEachFileTypeWithSizeAndResolution) {
    struct Case {
        std::string ext;
        std::string magic;
    };
    // The upper-case JPG entry checks that the extension is matched regardless of case. The TIFF
    // magic ends in a zero byte, so its length is given explicitly; a plain literal would stop at
    // three characters.
    const Case cases[] = {{"jpg", "\xFF\xD8\xFF"}, {"JPG", "\xFF\xD8\xFF"}, {"png", "\x89PNG"},
                          {"bmp", "BM"},           {"tiff", std::string("II*\0", 4)}};
    cv::Mat picture = plain(120, 80, cv::Scalar(40, 120, 220));
    for (const Case& c : cases) {
        ImageParam p;
        p.nXDPI = 300;
        p.nYDPI = 300;
        const std::string path = dir.file("still." + c.ext);
        ASSERT_EQ(run(picture, p, path), 0) << c.ext;
        EXPECT_EQ(result(), path);
        EXPECT_EQ(head(path, c.magic.size()), c.magic) << c.ext;
        cv::Mat back = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(back.empty()) << c.ext;
        EXPECT_EQ(back.cols, 120);
        EXPECT_EQ(back.rows, 80);
        // Density is read back only for JPEG, since jfifDpi understands no other header.
        if (c.ext == "jpg" || c.ext == "JPG") {
            int x = 0, y = 0;
            ASSERT_TRUE(jfifDpi(path, &x, &y));
            EXPECT_EQ(x, 300);
            EXPECT_EQ(y, 300);
        }
    }
}

TEST_F(StillFiles, QuarterTurnKeepsColoursAndMovesCorners) {
    cv::Mat picture = plain(64, 48, cv::Scalar(255, 255, 255));
    // With height 48, a clockwise quarter turn sends (x, y) to (47 - y, x). The square then covers
    // columns 38 to 47 and rows 0 to 9, so the probe at row 2, column 45 is red and the one at row
    // 2, column 2 is white. PNG is lossless, which permits exact comparison.
    cv::rectangle(picture, cv::Rect(0, 0, 10, 10), cv::Scalar(0, 0, 255), cv::FILLED);  // red, top-left
    ImageParam p;
    p.nRotate = 1;
    const std::string path = dir.file("turn.png");
    ASSERT_EQ(run(picture, p, path), 0);
    cv::Mat back = zvutil::codecs::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(back.cols, 48);
    ASSERT_EQ(back.rows, 64);
    // Clockwise: the top-left corner lands top-right, still red.
    EXPECT_EQ(back.at<cv::Vec3b>(2, 45), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(back.at<cv::Vec3b>(2, 2), cv::Vec3b(255, 255, 255));
}

// With overwriting chosen, a still still does not replace a file whose mode
// gives this user no write permission (the tests run as root, so the mode is
// what counts): the capture fails with 1 and the file stays as it was.
TEST_F(StillFiles, HoleRemovalAndBorderFillFindingNothingLogNoError) {
    // One grey: no binding holes and no page outline, so both steps answer
    // false and leave the picture as it is.
    const cv::Mat picture = plain(80, 60, cv::Scalar(90, 95, 100));
    ImageParam p;
    p.nForeignRemovalType = REMOVE_PUNCH_HOLD;
    p.nFillType = 2;
    const std::string path = dir.file("plain.png");
    zvchain::DebugLogSetting setting(false);
    // Starts at a value that is not success, so the check on rc fails if the lambda never runs.
    long rc = -1;
    // This local out holds the captured console text and hides the fixture's out in this test.
    // run() and result() still use the member.
    const std::string out = zvchain::stdoutOf([&] { rc = run(picture, p, path); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(result(), path);
    EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << out;
    const cv::Mat back = zvutil::codecs::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(back.empty());
    // NORM_INF is the largest difference in any channel, so 0 means the pixels are identical.
    EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0.0);
}

TEST_F(StillFiles, OverwriteKeepsAReadOnlyFile) {
    const std::string path = dir.file("kept.jpg");
    ASSERT_TRUE(zvtest::writeFile(path, "older picture"));
    // The mode is changed after the old content is written, and set back to 0644 below before the
    // second capture.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ImageParam p;
    p.bIsCoverFile = true;
    EXPECT_EQ(run(plain(32, 24, cv::Scalar(40, 120, 220)), p, path), 1);
    // A failed capture leaves an empty path in the buffer, not the one that was asked for.
    EXPECT_EQ(result(), "");
    EXPECT_EQ(zvtest::readFile(path), "older picture");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits, so this shows the mode was
    // not altered either.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Writable again, it is replaced.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(run(plain(32, 24, cv::Scalar(40, 120, 220)), p, path), 0);
    EXPECT_EQ(result(), path);
    EXPECT_EQ(head(path, 3), "\xFF\xD8\xFF");
}

TEST_F(StillFiles, GreyStyleWritesOneChannel) {
    ImageParam p;
    p.nColorStyle = COLOR_STYLE_GRAY;
    const std::string path = dir.file("grey.png");
    ASSERT_EQ(run(plain(32, 32, cv::Scalar(10, 200, 30)), p, path), 0);
    // IMREAD_UNCHANGED is needed here: IMREAD_COLOR would expand a grey file to three channels and
    // hide the difference.
    cv::Mat back = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.channels(), 1);
}

TEST_F(StillFiles, EveryEffectModeWritesAPictureOfTheRightSize) {
    zvtest::SceneParams sp;
    sp.size = cv::Size(160, 120);
    cv::Mat scene = zvtest::drawScene(sp).image;
    // 28 adjust values times 3 colour styles make 84 captures. Only success, readability and size
    // are checked, not how the effect looks.
    for (int adjust = 0; adjust <= 27; ++adjust) {
        for (int style = 0; style <= 2; ++style) {
            ImageParam p;
            p.nImageAdjust = static_cast<AdjustType>(adjust);
            p.nColorStyle = static_cast<COLORSTYLE>(style);
            // Every pass writes the same fx.png, so overwriting has to be on.
            p.bIsCoverFile = true;
            const std::string path = dir.file("fx.png");
            ASSERT_EQ(run(scene, p, path), 0) << adjust << "/" << style;
            cv::Mat back = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(back.empty()) << adjust << "/" << style;
            EXPECT_EQ(back.size(), cv::Size(160, 120)) << adjust << "/" << style;
        }
    }
}

TEST_F(StillFiles, NegativeInvertsAndGreyEffectDropsColour) {
    ImageParam p;
    p.nImageAdjust = ADJUST_NEGATIVE;
    ASSERT_EQ(run(plain(16, 16, cv::Scalar(200, 100, 20)), p, dir.file("neg.png")), 0);
    cv::Mat neg = zvutil::codecs::imread(dir.file("neg.png"), cv::IMREAD_COLOR);
    // Each channel becomes 255 minus itself: 200, 100, 20 turn into 55, 155, 235.
    EXPECT_EQ(neg.at<cv::Vec3b>(8, 8), cv::Vec3b(55, 155, 235));

    p.nImageAdjust = ADJUST_GRAY;
    ASSERT_EQ(run(plain(16, 16, cv::Scalar(200, 100, 20)), p, dir.file("g.png")), 0);
    cv::Mat g = zvutil::codecs::imread(dir.file("g.png"), cv::IMREAD_COLOR);
    // Read as colour, a grey picture has three equal channels whether the file stores one or
    // three.
    const cv::Vec3b v = g.at<cv::Vec3b>(8, 8);
    EXPECT_EQ(v[0], v[1]);
    EXPECT_EQ(v[1], v[2]);
}

TEST_F(StillFiles, SingleCropCutsThePage) {
    zvtest::SceneParams sp;
    sp.size = cv::Size(640, 480);
    sp.angleDeg = 6;
    zvtest::Scene scene = zvtest::drawScene(sp);
    const cv::Size2d page = zvtest::pageSize(sp);  // long, short
    ImageParam p;
    p.nCropType = CROP_SINGLE_IMAGE;
    ASSERT_EQ(run(scene.image, p, dir.file("page.png")), 0);
    cv::Mat back = zvutil::codecs::imread(dir.file("page.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(back.empty());
    // Long side is compared with long side and short with short, so the page may come out upright
    // or lying.
    EXPECT_NEAR(std::max(back.cols, back.rows), page.width, 12);
    EXPECT_NEAR(std::min(back.cols, back.rows), page.height, 12);
    // Paper up to the edges, no desk: each edge strip is bright.
    const int s = 6;
    // The strips are 6 pixels thick and start 6 pixels inside the edge, so a thin rim of desk left
    // by the cut is tolerated.
    for (cv::Rect strip : {cv::Rect(0, s, back.cols, s), cv::Rect(0, back.rows - 2 * s, back.cols, s),
                           cv::Rect(s, 0, s, back.rows), cv::Rect(back.cols - 2 * s, 0, s, back.rows)}) {
        cv::Scalar mean = cv::mean(back(strip));
        EXPECT_GT(mean[1], 150) << strip;
    }
    std::printf("single crop %dx%d of page %.0fx%.0f\n", back.cols, back.rows, page.width, page.height);
}

TEST_F(StillFiles, ManualCropScaledBackToTheShownSize) {
    zvtest::SceneParams sp;
    sp.size = cv::Size(640, 480);
    zvtest::Scene scene = zvtest::drawScene(sp);
    ImageParam p;
    p.nCropType = CROP_MANUAL;
    p.nShowWidth = 320;
    p.nShowHeight = 240;
    // The first pair is the horizontal range and the second the vertical, in shown pixels. The
    // picture is twice the shown size, so 10..110 by 10..60 is cut as about 200 x 100 and saved as
    // about 100 x 50.
    p.manualCrop[0] = {10, 110, 10, 60};
    p.manualCrop[1] = {200, 300, 100, 200};
    ASSERT_EQ(run(scene.image, p, dir.file("IMG_0009.png")), 0);
    // With several crops the number in the name counts up from the given one without its leading
    // zeros, and every path in the answer ends in a semicolon.
    EXPECT_EQ(result(), dir.file("IMG_9.png") + ";" + dir.file("IMG_10.png") + ";");
    cv::Mat a = zvutil::codecs::imread(dir.file("IMG_9.png"), cv::IMREAD_COLOR);
    cv::Mat b = zvutil::codecs::imread(dir.file("IMG_10.png"), cv::IMREAD_COLOR);
    // Cut at 200 x 100 and 200 x 200 picture pixels (corners included),
    // saved at half that.
    EXPECT_NEAR(a.cols, 100, 1);
    EXPECT_NEAR(a.rows, 50, 1);
    EXPECT_NEAR(b.cols, 100, 1);
    EXPECT_NEAR(b.rows, 100, 1);
}

TEST_F(StillFiles, FillAndDeskewLeaveNoBlackCorners) {
    // A white page with text lines, skewed by 4 degrees, filling the frame.
    cv::Mat page(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
    for (int y = 40; y < 440; y += 24) cv::line(page, {40, y}, {600, y}, cv::Scalar(20, 20, 20), 3);
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(320, 240), 4, 1.0);
    cv::Mat skewed;
    // The border is filled with white so the input has no black corners of its own; any found
    // later come from the deskew.
    cv::warpAffine(page, skewed, rot, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    ImageParam p;
    p.nFillType = 2;
    p.nOffsetCorrection = 1;
    ASSERT_EQ(run(skewed, p, dir.file("skew.png")), 0);
    cv::Mat back = zvutil::codecs::imread(dir.file("skew.png"), cv::IMREAD_COLOR);
    ASSERT_EQ(back.size(), cv::Size(640, 480));
    // Patches of 8 x 8 in the four corners: 640 - 8 = 632 and 480 - 8 = 472.
    for (cv::Point c : {cv::Point(0, 0), cv::Point(632, 0), cv::Point(0, 472), cv::Point(632, 472)}) {
        cv::Scalar m = cv::mean(back(cv::Rect(c, cv::Size(8, 8))));
        // The three channel means together must pass 600, that is over 200 on average.
        EXPECT_GT(m[0] + m[1] + m[2], 3 * 200) << c;
    }
}

TEST_F(StillFiles, WatermarkDrawsTheText) {
    std::string font = zvtest::stageDir() + "/ZvCapture/simhei.ttf";
    std::string text = "ZV";
    ImageParam p;
    p.waterParam.bIsWater = true;
    // The parameters get writable pointers into text and font, so both strings must stay alive and
    // unchanged until run() returns.
    p.waterParam.szWaterContent = &text[0];
    p.waterParam.szWaterFont = &font[0];
    p.waterParam.nFontSize = 40;
    p.waterParam.nFontR = 255;
    p.waterParam.fOpacity = 1.0f;
    p.waterParam.nPositionCode = 1;
    ASSERT_EQ(run(plain(200, 100, cv::Scalar(255, 255, 255)), p, dir.file("mark.png")), 0);
    cv::Mat back = zvutil::codecs::imread(dir.file("mark.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(back.empty());
    cv::Mat red;
    // In BGR order this accepts strong red with little blue and green. White paper is excluded by
    // its blue and green of 255.
    cv::inRange(back, cv::Scalar(0, 0, 150), cv::Scalar(120, 120, 255), red);
    EXPECT_GT(cv::countNonZero(red), 20);
}

// ---- preview --------------------------------------------------------------

TEST_F(StillFiles, RotateImageTurnsTheBufferInPlace) {
    cv::Mat f = plain(6, 4, cv::Scalar(255, 255, 255));
    f.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);
    // 6 x 4 pixels of 3 bytes make 72. A quarter turn swaps the sides but needs the same number of
    // bytes, so it fits in place.
    std::vector<char> buf(reinterpret_cast<char*>(f.data), reinterpret_cast<char*>(f.data) + 72);
    int size = 72, w = 6, h = 4;
    ASSERT_EQ(helper.rotateImage(buf.data(), size, w, h, 90), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(size, 72);
    // This wraps the buffer without copying, using the w and h the call has just swapped. The red
    // pixel from the top-left is now in the last column, 3, of row 0.
    cv::Mat back(h, w, CV_8UC3, buf.data());
    EXPECT_EQ(back.at<cv::Vec3b>(0, 3), cv::Vec3b(0, 0, 255));

    // A turn that would not fit the buffer leaves it as it is.
    std::vector<char> before = buf;
    // Turned by 45 degrees, a 4 x 6 picture spans about 7 x 7 pixels, or 147 bytes, against the 72
    // available.
    EXPECT_NE(helper.rotateImage(buf.data(), size, w, h, 45), 0);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(helper.rotateImage(nullptr, size, w, h, 90), 6);
}

TEST_F(StillFiles, CropLineOfTheBookSpine) {
    cv::Mat f = plain(40, 20, cv::Scalar(0, 0, 0));
    int size = 40 * 20 * 3, w = 40, h = 20;
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(f.data), size, w, h, CROP_BOOK), 0);
    // The spine line runs down the middle of the 40 columns, so column 19 is green while 5 and 35
    // stay black.
    EXPECT_EQ(f.at<cv::Vec3b>(10, 19), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(f.at<cv::Vec3b>(10, 5), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(f.at<cv::Vec3b>(10, 35), cv::Vec3b(0, 0, 0));
}

TEST_F(StillFiles, CropLineAroundTheDetectedPage) {
    zvtest::SceneParams sp;
    sp.size = cv::Size(1280, 960);
    zvtest::Scene scene = zvtest::drawScene(sp);
    // The line is drawn straight into the pixels passed in, so a clone is used and scene.image
    // stays clean for the comparison below.
    cv::Mat f = scene.image.clone();
    int size = static_cast<int>(f.total() * 3), w = f.cols, h = f.rows;
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(f.data), size, w, h, CROP_SINGLE_IMAGE), 0);
    // Green appears at each page corner.
    cv::Mat green;
    cv::inRange(f, cv::Scalar(0, 250, 0), cv::Scalar(5, 255, 5), green);
    for (const cv::Point2f& c : scene.corners) {
        cv::Rect around(static_cast<int>(c.x) - 12, static_cast<int>(c.y) - 12, 24, 24);
        // A corner near the frame edge would push the 24 x 24 box outside the picture, and OpenCV
        // throws on such a region, so the box is clipped first.
        around &= cv::Rect(0, 0, w, h);
        EXPECT_GT(cv::countNonZero(green(around)), 0) << c;
    }
    // No crop: nothing drawn.
    cv::Mat g = scene.image.clone();
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(g.data), size, w, h, CROP_NONE), 0);
    EXPECT_EQ(cv::norm(g, scene.image, cv::NORM_INF), 0);
    // A null buffer is answered with 6, the same code rotateImage gives.
    EXPECT_EQ(helper.drawCropLine(nullptr, size, w, h, CROP_BOOK), 6);
}

}  // namespace
