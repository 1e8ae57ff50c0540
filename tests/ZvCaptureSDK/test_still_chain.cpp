// The still chain against the recording image library: regions, step order
// and arguments, names, results.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "KImageHelperSteps.h"
#include "chain_fixture.h"

namespace {

using zvchain::countOf;
using zvchain::exists;
using zvchain::frame;
using zvchain::hasLine;
using zvchain::pathBuffer;
using zvchain::stepNames;

// Feeds small pictures to the still chain and reads back what a recording image library was asked
// to do. A test fills an ImageParam, may tell the recorder what to detect or which step to fail,
// calls run, and compares the log, the return code and the path buffer. That buffer goes both
// ways: it carries the wanted path in and the written names out. Loops reset the recorder before
// setting it up, because a reset also drops earlier detections and failures. The last tests check
// the naming functions directly, without the chain.
class StillChain : public zvchain::RecordFixture {
protected:
    // Runs the chain on a W x H picture; returns the result and leaves the
    // path buffer in out.
    long run(const ImageParam& p, const std::string& path, int w = 64, int h = 48) {
        std::vector<unsigned char> px = frame(w, h);
        out = pathBuffer(path, CKImageHelper::kStillPathSize);
        return helper.captureCKImage(px.data(), w, h, static_cast<long>(px.size()), p, out.data());
    }
    std::string result() const { return std::string(out.data()); }
    std::vector<char> out;
};

TEST_F(StillChain, StepsRunInOrderWithTheirArguments) {
    ImageParam p;
    p.nImageAdjust = ADJUST_DOCUMENT_COLOR;
    char text[] = "mark", font[] = "/fonts/f.ttf";
    zvchain::allSharedSteps(&p, 1, 2, text, font);
    p.waterParam.nFontSize = 30;
    p.waterParam.nFontR = 1;
    p.waterParam.nFontG = 2;
    p.waterParam.nFontB = 3;
    p.waterParam.fOpacity = 1.0f;
    p.waterParam.nPositionCode = 3;
    p.nShowWidth = 32;
    p.nShowHeight = 24;
    p.nXDPI = 200;
    p.nYDPI = 150;
    const std::string path = dir.file("scan.jpg");
    ASSERT_EQ(run(p, path), 0);
    const std::string l = log();
    // stepNames leaves out the creation of the picture, so yktCutR comes first although the log
    // also holds yktCreateImageFromArray. Without a crop mode the cut takes the whole picture and
    // precedes the turn, which is why later steps see 48x64.
    EXPECT_EQ(stepNames(l),
              (std::vector<std::string>{"yktCutR", "yktRotateImage", "yktDocumentEnhance", "yktFillBorder", "yktNoise",
                                        "yktAdjustSkew", "yktBookStretch_FingerRemoval", "yktWaterMark2", "yktResize",
                                        "yktSaveImage"}))
        << l;
    // Scaled by 32/64 and 24/48: the turned 48 x 64 region becomes 24 x 32.
    zvchain::expectLines(l, {"yktCreateImageFromArray(64,48,3,0)", "yktCutR(64x48x3,[0,0 64,0 64,48 0,48],0)",
                             "yktRotateImage(64x48x3,90)", "yktFillBorder(48x64x3,4,40,0,255,255,255)",
                             "yktNoise(48x64x3,0)", "yktBookStretch_FingerRemoval(48x64x3,0)",
                             "yktWaterMark2(48x64x3,mark,/fonts/f.ttf,30,1,2,3,1,3)", "yktResize(48x64x3,24,32,0,1)",
                             "yktSaveImage(" + path + ",24x32x3,200,150,50,0)"});
    // A still with a single region returns the plain path, without a number or the closing
    // semicolon that crop lists have.
    EXPECT_EQ(result(), path);
    EXPECT_TRUE(exists(path));
}

TEST_F(StillChain, FillTypeGivesTheBorderMode) {
    // The library's mode is the fill type less two: 1, 2 and 3 arrive as -1, 0 and 1. Type 0, the
    // default tested below, must not reach the library at all.
    for (int fill : {1, 2, 3}) {
        rec.reset();
        ImageParam p;
        p.nFillType = fill;
        // The passes write the same name. Without covering, the second would be saved as f-1.jpg.
        p.bIsCoverFile = true;
        ASSERT_EQ(run(p, dir.file("f.jpg")), 0);
        EXPECT_TRUE(hasLine(log(), "yktFillBorder(64x48x3,4,40," + std::to_string(fill - 2) + ",255,255,255)")) << log();
    }
    rec.reset();
    ImageParam none;
    none.bIsCoverFile = true;
    ASSERT_EQ(run(none, dir.file("f.jpg")), 0);
    EXPECT_EQ(countOf(log(), "yktFillBorder"), 0);
}

// Maps each adjustment to the library call it must cause. Some share a call, such as
// ADJUST_BRIGHT_BALANCE and ADJUST_DOCUMENT_BW. Values without a call, the bare 28 among them,
// must still give a saved still and return 0.
TEST_F(StillChain, AdjustmentTable) {
    struct Case {
        int adjust;
        int style;
        std::string call;  // empty: no adjustment call
    };
    const Case cases[] = {
        {ADJUST_NONE, 0, ""},
        {ADJUST_PRIMARY_COLOR, 0, ""},
        {ADJUST_BRIGHT_BALANCE, 0, "yktBrightBalance(64x48x3,0)"},
        {ADJUST_DOCUMENT_BW, 0, "yktBrightBalance(64x48x3,0)"},
        {ADJUST_COLOR_ENHANCE, 0, "yktColorEnhance(64x48x3,-1)"},
        {ADJUST_PICTURE_COLOR, 0, "yktColorEnhance(64x48x3,-1)"},
        {ADJUST_COLOR_GRAY, 0, "yktGrayStyle(64x48x3)"},
        {ADJUST_DOCUMENT_COLOR, 0, "yktDocumentEnhance(64x48x3)"},
        {ADJUST_DOCUMENT_RED, 0, "yktEnhancement3In1(64x48x3,1,1)"},
        {ADJUST_DOCUMENT_BLUE, 0, "yktEnhancement3In1(64x48x3,2,1)"},
        {ADJUST_BILL_ENHANCE, 0, "yktBillDocumentEnhance(64x48x3)"},
        {ADJUST_GRAY, 0, "yktPSEffect(64x48x3,1)"},
        {ADJUST_BLACK_WHITE, 0, "yktPSEffect(64x48x3,2)"},
        {ADJUST_PAINTERLY, 0, "yktPSEffect(64x48x3,3)"},
        {ADJUST_NOSTALGIC, 0, "yktPSEffect(64x48x3,4)"},
        {ADJUST_SKETCH, 0, "yktPSEffect(64x48x3,5)"},
        {ADJUST_COLD_BLUE, 0, "yktPSEffect(64x48x3,7)"},
        {ADJUST_MOSAIC, 0, "yktPSEffect(64x48x3,8)"},
        {ADJUST_NEGATIVE, 0, "yktPSEffect(64x48x3,10)"},
        {ADJUST_GLOWING_EDGE, 0, ""},
        {ADJUST_BLURRY, 0, ""},
        {28, 0, ""},
        // Effects only apply to colour pictures; grey style alone is used.
        {ADJUST_PAINTERLY, COLOR_STYLE_GRAY, ""},
        {ADJUST_PAINTERLY, COLOR_STYLE_BLACK_WHILE, ""},
    };
    for (const Case& c : cases) {
        rec.reset();
        ImageParam p;
        p.nImageAdjust = static_cast<AdjustType>(c.adjust);
        p.nColorStyle = static_cast<COLORSTYLE>(c.style);
        p.bIsCoverFile = true;
        ASSERT_EQ(run(p, dir.file("a.jpg")), 0) << c.adjust;
        const std::string l = log();
        // Counts the listed steps, not just the wanted one, so an adjustment that triggers a
        // second effect fails too. yktGrayStyle is not in this list and is checked by its log line
        // alone.
        for (const char* step : {"yktBrightBalance", "yktColorEnhance", "yktDocumentEnhance", "yktEnhancement3In1",
                                 "yktBillDocumentEnhance", "yktPSEffect"}) {
            // The comparison includes the opening bracket, so a step name has to match in full and
            // not merely as the start of a longer one. An empty call matches no step.
            const bool expected = c.call.compare(0, std::string(step).size() + 1, std::string(step) + "(") == 0;
            // Black-and-white style itself calls yktBrightBalance once.
            const int styleCalls = (c.style == COLOR_STYLE_BLACK_WHILE && std::string(step) == "yktBrightBalance");
            EXPECT_EQ(countOf(l, step), (expected ? 1 : 0) + styleCalls) << c.adjust << " " << step << "\n" << l;
        }
        if (!c.call.empty()) {
            EXPECT_TRUE(hasLine(l, c.call)) << c.adjust << "\n" << l;
        }
        if (c.style == COLOR_STYLE_GRAY) {
            EXPECT_TRUE(hasLine(l, "yktGrayStyle(64x48x3)")) << l;
        }
    }
}

// Finger removal depends on whether the picture is still in colour, and that can be lost in two
// ways: by the adjustment or by the colour style. The cases cover both, with the other setting
// left neutral.
TEST_F(StillChain, FingerRemovalSkippedForGreyAndBlackWhite) {
    struct Case {
        int adjust;
        int style;
        bool removed;
    };
    const Case cases[] = {{ADJUST_NONE, 0, true},          {ADJUST_COLOR_GRAY, 0, false}, {ADJUST_DOCUMENT_BW, 0, false},
                          {ADJUST_GRAY, 0, false},         {ADJUST_BLACK_WHITE, 0, false}, {ADJUST_NONE, 1, false},
                          {ADJUST_NONE, 2, false},         {ADJUST_DOCUMENT_COLOR, 0, true}};
    for (const Case& c : cases) {
        rec.reset();
        ImageParam p;
        p.nForeignRemovalType = REMOVE_FINGER;
        p.nImageAdjust = static_cast<AdjustType>(c.adjust);
        p.nColorStyle = static_cast<COLORSTYLE>(c.style);
        p.bIsCoverFile = true;
        ASSERT_EQ(run(p, dir.file("a.jpg")), 0);
        EXPECT_EQ(countOf(log(), "yktBookStretch_FingerRemoval"), c.removed ? 1 : 0) << c.adjust << "/" << c.style;
    }
    rec.reset();
    ImageParam p;
    // Hole removal is another value of the same field, so it is chosen instead of finger removal
    // and not in addition to it.
    p.nForeignRemovalType = REMOVE_PUNCH_HOLD;
    ASSERT_EQ(run(p, dir.file("hole.jpg")), 0);
    EXPECT_TRUE(hasLine(log(), "yktPunchHold(64x48x3,1,0,255,255,255)")) << log();
}

TEST_F(StillChain, StepsWithNothingToDoLogNoError) {
    // The step answers false: a page without binding holes, a picture without
    // a page outline to fill around.
    struct Case {
        const char* step;
        RemoveType foreign;
        int fill;
        std::string line;  // the debug line
    };
    const Case cases[] = {
        {"yktPunchHold", REMOVE_PUNCH_HOLD, 0, "no binding holes found"},
        {"yktFillBorder", REMOVE_NONE, 2, "no page outline found, the border is left as it is"},
    };
    // Each step runs with debug logging off and on. The result has to be the same; just the debug
    // line may differ.
    for (const Case& c : cases)
        for (bool debug : {false, true}) {
            rec.reset();
            rec.fail(c.step);
            zvchain::DebugLogSetting setting(debug);
            ImageParam p;
            p.nForeignRemovalType = c.foreign;
            p.nFillType = c.fill;
            p.bIsCoverFile = true;
            // Starts at -1, so a lambda that never ran could not pass as success.
            long rc = -1;
            const std::string out = zvchain::stdoutOf([&] { rc = run(p, dir.file("page.jpg")); });
            EXPECT_EQ(rc, 0) << c.step;
            EXPECT_EQ(result(), dir.file("page.jpg")) << c.step;
            // Exactly one call shows that the step was really asked and not tried again after
            // answering false.
            EXPECT_EQ(countOf(log(), c.step), 1) << c.step;
            EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << c.step << "\n" << out;
            // Compares presence with the debug flag, so the line is required when debugging is on
            // and forbidden when it is off.
            EXPECT_EQ(out.find("[DEBUG]") != std::string::npos && out.find("] : " + c.line + "\n") != std::string::npos,
                      debug)
                << c.step << "\n" << out;
        }
    // A step that really fails still says so.
    rec.reset();
    rec.fail("yktAdjustSkew");
    ImageParam p;
    p.nOffsetCorrection = 1;
    p.bIsCoverFile = true;
    // A failed skew correction does not stop the still: it returns 0 and the failure shows up in
    // the log alone.
    const std::string out = zvchain::stdoutOf([&] { EXPECT_EQ(run(p, dir.file("page.jpg")), 0); });
    EXPECT_NE(out.find("[ERROR] [KImageHelper.cpp("), std::string::npos) << out;
    EXPECT_NE(out.find("yktAdjustSkew failed"), std::string::npos) << out;
}

// Steep negative angles are turned by 90 degrees: -60 becomes 30 and -90 becomes 0, while -30
// stays. Corners are limited when the resulting angle is 0: on a 64 x 48 picture 70 becomes 64 and
// 60 becomes 48, but -2 stays. Turned regions keep their corners as detected.
TEST_F(StillChain, SingleCropAngleRule) {
    struct Case {
        float angle;
        std::vector<int> corners;
        std::string cut;
    };
    const Case cases[] = {
        {-60.0f, {10, 5, 50, 8, 48, 40, 8, 38}, "yktCutR(64x48x3,[10,5 50,8 48,40 8,38],30)"},
        {-30.0f, {10, 5, 50, 8, 48, 40, 8, 38}, "yktCutR(64x48x3,[10,5 50,8 48,40 8,38],-30)"},
        // Exactly 0: corners limited to the picture (upper bounds only).
        {0.0f, {-2, 1, 70, 1, 70, 60, -2, 60}, "yktCutR(64x48x3,[-2,1 64,1 64,48 -2,48],0)"},
        // -90 becomes 0 as well, and is then limited too.
        {-90.0f, {0, 0, 80, 0, 80, 50, 0, 50}, "yktCutR(64x48x3,[0,0 64,0 64,48 0,48],0)"},
    };
    for (const Case& c : cases) {
        rec.reset();
        // Has to follow the reset, which would otherwise drop the detection; the last part of this
        // test relies on that to get a picture with nothing found.
        rec.setDetect(true, c.angle, c.corners.data());
        ImageParam p;
        p.nCropType = CROP_SINGLE_IMAGE;
        p.bIsCoverFile = true;
        ASSERT_EQ(run(p, dir.file("one.jpg")), 0);
        EXPECT_TRUE(hasLine(log(), "yktDetectRect(64x48x3,0,0,0,0)")) << log();
        EXPECT_TRUE(hasLine(log(), c.cut)) << c.angle << "\n" << log();
        EXPECT_EQ(result(), dir.file("one.jpg"));
    }
    // Nothing found: the whole picture.
    rec.reset();
    ImageParam p;
    p.nCropType = CROP_SINGLE_IMAGE;
    p.bIsCoverFile = true;
    ASSERT_EQ(run(p, dir.file("one.jpg")), 0);
    EXPECT_TRUE(hasLine(log(), "yktCutR(64x48x3,[0,0 64,0 64,48 0,48],0)")) << log();
}

TEST_F(StillChain, MultiCropNamesEachRegion) {
    // Eight numbers per region: x and y of four corners, clockwise from the top left. The third
    // region runs from (0,20) to (30,40) and is therefore saved as 30x20.
    const int corners[] = {0, 0, 10, 0, 10, 10, 0, 10,  20, 0, 40, 0, 40, 10, 20, 10,
                           0, 20, 30, 20, 30, 40, 0, 40};
    rec.setMulti(3, corners, nullptr);
    ImageParam p;
    p.nCropType = CROP_MULTI_IMAGE;
    ASSERT_EQ(run(p, dir.file("scan.jpg")), 0);
    const std::string a = dir.file("scan_1.jpg"), b = dir.file("scan_2.jpg"), c = dir.file("scan_3.jpg");
    // Each name is followed by a semicolon, the last one included, so a reader of the list must
    // expect an empty tail after splitting.
    EXPECT_EQ(result(), a + ";" + b + ";" + c + ";");
    EXPECT_TRUE(exists(a) && exists(b) && exists(c));
    EXPECT_TRUE(hasLine(log(), "yktCutR(64x48x3,[20,0 40,0 40,10 20,10],0)")) << log();
    EXPECT_TRUE(hasLine(log(), "yktSaveImage(" + c + ",30x20x3,96,96,50,0)")) << log();
}

// A number after the underscore is where counting starts: 0007 is read as 7, so the first region
// gets 7 and the second 8. The leading zeros are lost, and the given name itself is not used.
TEST_F(StillChain, MultiCropNumbersFromTheFileName) {
    const int corners[] = {0, 0, 10, 0, 10, 10, 0, 10, 20, 0, 40, 0, 40, 10, 20, 10};
    rec.setMulti(2, corners, nullptr);
    ImageParam p;
    p.nCropType = CROP_MULTI_IMAGE;
    ASSERT_EQ(run(p, dir.file("IMG_0007.jpg")), 0);
    EXPECT_EQ(result(), dir.file("IMG_7.jpg") + ";" + dir.file("IMG_8.jpg") + ";");
}

TEST_F(StillChain, MultiCropWithoutDocumentsWritesNothing) {
    ImageParam p;
    p.nCropType = CROP_MULTI_IMAGE;
    // 15 means that no region was found. The buffer that held the requested path comes back empty,
    // so a caller cannot take it for a written file.
    EXPECT_EQ(run(p, dir.file("scan.jpg")), 15);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(countOf(log(), "yktSaveImage"), 0);
}

// The surplus is dropped silently: 25 regions give 20 files and still return 0.
TEST_F(StillChain, MultiCropKeepsAtMostTwentyRegions) {
    std::vector<int> corners;
    for (int i = 0; i < 25; ++i) corners.insert(corners.end(), {0, 0, 4, 0, 4, 4, 0, 4});
    rec.setMulti(25, corners.data(), nullptr);
    ImageParam p;
    p.nCropType = CROP_MULTI_IMAGE;
    ASSERT_EQ(run(p, dir.file("s.jpg")), 0);
    EXPECT_EQ(countOf(log(), "yktSaveImage"), 20);
    EXPECT_TRUE(exists(dir.file("s_20.jpg")));
    EXPECT_FALSE(exists(dir.file("s_21.jpg")));
}

// Rectangles are in shown pixels and are scaled to the delivered picture: 2560 / 1280 = 2, so left
// 100, right 500, top 50 and bottom 350 become 200, 1000, 100 and 700. The 800x600 cut is then
// brought back by the same factor to 400x300.
TEST_F(StillChain, ManualRectanglesScaledFromTheShownSize) {
    ImageParam p;
    p.nCropType = CROP_MANUAL;
    p.nShowWidth = 1280;
    p.nShowHeight = 720;
    p.manualCrop[0] = {100, 500, 50, 350};  // left, right, top, bottom
    // The entry after this one is filled in to show that it is ignored: one cut is expected.
    p.manualCrop[1] = {0, 0, 0, 0};         // ends the list
    p.manualCrop[2] = {1, 2, 3, 4};
    ASSERT_EQ(run(p, dir.file("m.jpg"), 2560, 1440), 0);
    const std::string l = log();
    EXPECT_TRUE(hasLine(l, "yktCutR(2560x1440x3,[200,100 1000,100 1000,700 200,700],0)")) << l;
    EXPECT_EQ(countOf(l, "yktCutR"), 1);
    EXPECT_TRUE(hasLine(l, "yktResize(800x600x3,400,300,0,1)")) << l;
    // Even a single manual rectangle gets a number and a semicolon.
    EXPECT_EQ(result(), dir.file("m_1.jpg") + ";");
}

// Equal widths, 64 and 64, switch scaling off although the heights 10 and 48 differ. Fractions are
// cut off, not rounded: 1.9 becomes 1, 20.7 becomes 20 and 30.9 becomes 30.
TEST_F(StillChain, ManualRectanglesUnscaledAtTheDeliveredWidth) {
    ImageParam p;
    p.nCropType = CROP_MANUAL;
    p.nShowWidth = 64;
    p.nShowHeight = 10;  // only the width decides
    p.manualCrop[0] = {1.9, 20.7, 2.2, 30.9};
    p.manualCrop[1] = {30, 60, 0, 40};
    ASSERT_EQ(run(p, dir.file("m.jpg")), 0);
    const std::string l = log();
    EXPECT_TRUE(hasLine(l, "yktCutR(64x48x3,[1,2 20,2 20,30 1,30],0)")) << l;
    EXPECT_TRUE(hasLine(l, "yktCutR(64x48x3,[30,0 60,0 60,40 30,40],0)")) << l;
    EXPECT_EQ(countOf(l, "yktResize"), 0);  // width equal: no scaling
    EXPECT_EQ(result(), dir.file("m_1.jpg") + ";" + dir.file("m_2.jpg") + ";");
}

// Manual rectangles refer to the turned picture, so here the turn comes before the cut, the
// reverse of the uncropped order. The 64x48 picture is 48x64 when it is cut, and the region must
// not be turned a second time afterwards.
TEST_F(StillChain, ManualCropTurnsThePictureBeforeTheCut) {
    ImageParam p;
    p.nCropType = CROP_MANUAL;
    p.nRotate = 1;
    p.manualCrop[0] = {0, 40, 0, 20};
    ASSERT_EQ(run(p, dir.file("t.jpg")), 0);
    const std::vector<std::string> steps = stepNames(log());
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "yktRotateImage");
    EXPECT_EQ(steps[1], "yktCutR");
    EXPECT_TRUE(hasLine(log(), "yktRotateImage(64x48x3,90)"));
    EXPECT_TRUE(hasLine(log(), "yktCutR(48x64x3,[0,0 40,0 40,20 0,20],0)")) << log();
    EXPECT_EQ(countOf(log(), "yktRotateImage"), 1);
}

TEST_F(StillChain, NoManualRectangleWritesNothing) {
    ImageParam p;
    p.nCropType = CROP_MANUAL;
    EXPECT_EQ(run(p, dir.file("m.jpg")), 15);
    EXPECT_EQ(result(), "");
}

// Two cuts: the rectangle gives a 40x30 piece, the search runs on that piece, and its corners are
// relative to the piece and not to the whole picture. The angle follows the single-crop rule, so
// -50 becomes 40.
TEST_F(StillChain, FaceCropLooksForTheDocumentInsideTheRectangle) {
    const int corners[] = {2, 2, 12, 2, 12, 12, 2, 12};
    rec.setDetect(true, -50.0f, corners);
    ImageParam p;
    p.nCropType = CROP_FACE;
    p.manualCrop[0] = {10, 50, 10, 40};
    ASSERT_EQ(run(p, dir.file("face.jpg")), 0);
    const std::string l = log();
    EXPECT_EQ(stepNames(l), (std::vector<std::string>{"yktCutR", "yktDetectRect", "yktCutR", "yktSaveImage"})) << l;
    EXPECT_TRUE(hasLine(l, "yktCutR(40x30x3,[2,2 12,2 12,12 2,12],40)")) << l;
    EXPECT_EQ(result(), dir.file("face_1.jpg") + ";");
}

// These modes are refused with 8, unlike a valid crop mode that finds no region, which gives 15.
TEST_F(StillChain, CropModesWithoutStillRegionsWriteNothing) {
    for (int crop : {3, 6, 7, 9}) {
        rec.reset();
        ImageParam p;
        p.nCropType = static_cast<CropType>(crop);
        EXPECT_EQ(run(p, dir.file("b.jpg")), 8) << crop;
        EXPECT_EQ(result(), "");
        EXPECT_EQ(countOf(log(), "yktSaveImage"), 0);
    }
}

// The suffix counts up until a name is free: scan.jpg and scan-1.jpg exist, so scan-2.jpg is
// written. The result has to carry the new name, because the caller asked for another one.
TEST_F(StillChain, ExistingFileGetsADashSuffix) {
    ASSERT_TRUE(zvtest::writeFile(dir.file("scan.jpg"), "old"));
    ASSERT_TRUE(zvtest::writeFile(dir.file("scan-1.jpg"), "old"));
    ImageParam p;
    ASSERT_EQ(run(p, dir.file("scan.jpg")), 0);
    EXPECT_EQ(result(), dir.file("scan-2.jpg"));
    EXPECT_EQ(zvtest::readFile(dir.file("scan.jpg")), "old");
    EXPECT_EQ(zvtest::readFile(dir.file("scan-1.jpg")), "old");
    EXPECT_TRUE(exists(dir.file("scan-2.jpg")));
}

TEST_F(StillChain, CoverReplacesTheExistingFile) {
    ASSERT_TRUE(zvtest::writeFile(dir.file("scan.jpg"), "old"));
    ImageParam p;
    p.bIsCoverFile = true;
    ASSERT_EQ(run(p, dir.file("scan.jpg")), 0);
    EXPECT_EQ(result(), dir.file("scan.jpg"));
    EXPECT_NE(zvtest::readFile(dir.file("scan.jpg")), "old");
}

// Covering must not cost the old file: when the save fails, its content has to be intact. The
// chain therefore must not delete or empty the target before the new picture has been saved.
TEST_F(StillChain, FailedSaveReportsFailureAndKeepsTheOldFile) {
    ASSERT_TRUE(zvtest::writeFile(dir.file("scan.jpg"), "old"));
    rec.fail("yktSaveImage");
    ImageParam p;
    p.bIsCoverFile = true;
    EXPECT_EQ(run(p, dir.file("scan.jpg")), 1);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(zvtest::readFile(dir.file("scan.jpg")), "old");
}

// A step that gives no picture is passed over and the one before it goes on to the next step, so
// the still is saved once and returns 0. Cutting is the exception, tested next.
TEST_F(StillChain, AStepWithoutResultPassesThePreviousPictureOn) {
    for (const char* step : {"yktAdjustSkew", "yktWaterMark2", "yktResize", "yktRotateImage",
                             "yktBookStretch_FingerRemoval", "yktPSEffect"}) {
        rec.reset();
        rec.fail(step);
        ImageParam p;
        p.nImageAdjust = ADJUST_PAINTERLY;
        char text[] = "t", font[] = "f";
        zvchain::allSharedSteps(&p, 2, 0, text, font);
        p.nShowWidth = 32;
        p.nShowHeight = 24;
        p.bIsCoverFile = true;
        EXPECT_EQ(run(p, dir.file("s.jpg")), 0) << step;
        EXPECT_EQ(countOf(log(), "yktSaveImage"), 1) << step;
        EXPECT_EQ(result(), dir.file("s.jpg"));
        // A null picture handed to a later step would show up in the log as this word.
        EXPECT_EQ(log().find("null"), std::string::npos) << step << "\n" << log();
    }
}

// Without the cut there is no region to work on, so nothing is saved. With just one region, the
// whole capture returns 1.
TEST_F(StillChain, FailedCutWritesNothingForThatRegion) {
    rec.fail("yktCutR");
    ImageParam p;
    EXPECT_EQ(run(p, dir.file("s.jpg")), 1);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(countOf(log(), "yktSaveImage"), 0);
}

TEST_F(StillChain, PathsAreNeverCutAndBuffersNeverOverrun) {
    // A long folder (well beyond 256 bytes) keeps its full name.
    std::string folder = dir.path();
    // Each pass adds 61 characters and creates that level, so the folder ends between 600 and 660
    // characters: one name fits the result, two do not.
    while (folder.size() < 600) {
        folder += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    ImageParam p;
    ASSERT_EQ(run(p, folder + "/scan.jpg"), 0);
    EXPECT_EQ(result(), folder + "/scan.jpg");
    EXPECT_TRUE(exists(folder + "/scan.jpg"));

    // Names that would not fit the 1024-byte result are not written.
    const int corners[] = {0, 0, 4, 0, 4, 4, 0, 4, 0, 0, 4, 0, 4, 4, 0, 4};
    rec.setMulti(2, corners, nullptr);
    p.nCropType = CROP_MULTI_IMAGE;
    // Two entries of at least 613 characters each exceed 1024. The first file stays on disk and in
    // the result; the second is refused with 4 before it is written, so no file exists that the
    // caller is not told about.
    ASSERT_EQ(run(p, folder + "/multi.jpg"), 4);
    EXPECT_EQ(result(), folder + "/multi_1.jpg;");
    EXPECT_TRUE(exists(folder + "/multi_1.jpg"));
    EXPECT_FALSE(exists(folder + "/multi_2.jpg"));
}

TEST_F(StillChain, UnusablePathsAndPictures) {
    ImageParam p;
    std::vector<unsigned char> px = frame(8, 8);
    // Unterminated buffer.
    std::vector<char> full(CKImageHelper::kStillPathSize, 'a');
    EXPECT_EQ(helper.captureCKImage(px.data(), 8, 8, static_cast<long>(px.size()), p, full.data()), 7);
    EXPECT_EQ(full[0], '\0');
    // In turn: an empty path, a name without extension, a folder without a name, and an extension
    // without a name before it.
    for (const char* bad : {"", "/data/noext", "/data/dir.d/", "/data/.jpg"}) {
        std::vector<char> b = pathBuffer(bad, CKImageHelper::kStillPathSize);
        EXPECT_EQ(helper.captureCKImage(px.data(), 8, 8, static_cast<long>(px.size()), p, b.data()), 7) << bad;
    }
    std::vector<char> b = pathBuffer(dir.file("x.jpg"), CKImageHelper::kStillPathSize);
    EXPECT_EQ(helper.captureCKImage(nullptr, 8, 8, 192, p, b.data()), 5);
    // Filled again because a refused call can empty the buffer, and the next check needs a good
    // path so that the size alone is at fault: 8 x 8 x 3 needs 192 bytes, and 100 are offered.
    b = pathBuffer(dir.file("x.jpg"), CKImageHelper::kStillPathSize);
    EXPECT_EQ(helper.captureCKImage(px.data(), 8, 8, 100, p, b.data()), 6);
    EXPECT_EQ(helper.captureCKImage(px.data(), 8, 8, 192, p, nullptr), 5);
    EXPECT_FALSE(exists(dir.file("x.jpg")));
}

// captureImage answers the other way round from captureCKImage: 1 is success and 0 is failure. It
// passes nJpgQuality to the save, here 77, and runs on the path as given.
TEST_F(StillChain, PlainSaveUsesTheCameraQuality) {
    ImageParam p;
    p.nJpgQuality = 77;
    p.nXDPI = 300;
    p.nYDPI = 300;
    std::vector<unsigned char> px = frame(8, 6);
    std::vector<char> b = pathBuffer(dir.file("plain.jpg"), CKImageHelper::kStillPathSize);
    EXPECT_EQ(helper.captureImage(px.data(), 8, 6, static_cast<long>(px.size()), p, b.data()), 1);
    EXPECT_TRUE(hasLine(log(), "yktSaveImage(" + dir.file("plain.jpg") + ",8x6x3,300,300,77,0)")) << log();
    rec.fail("yktSaveImage");
    EXPECT_EQ(helper.captureImage(px.data(), 8, 6, static_cast<long>(px.size()), p, b.data()), 0);
    EXPECT_EQ(helper.captureImage(nullptr, 8, 6, 144, p, b.data()), 0);
}

// The outline is searched on a quarter-size copy, 480x270 for a 1920x1080 frame, and the corners
// are multiplied by four before drawing: (100,50) becomes (400,200) and (300,200) becomes
// (1200,800). Drawing goes straight into the caller's frame, which is why the line call gets
// height and width rather than a picture.
TEST_F(StillChain, OverlayDetectsOnAReducedCopy) {
    const int corners[] = {100, 50, 300, 50, 300, 200, 100, 200};
    rec.setDetect(true, 3.0f, corners);
    std::vector<unsigned char> px = frame(1920, 1080);
    int size = static_cast<int>(px.size()), w = 1920, h = 1080;
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(px.data()), size, w, h, CROP_SINGLE_IMAGE), 0);
    const std::string l = log();
    EXPECT_TRUE(hasLine(l, "yktResize(1920x1080x3,0,0,0.25,0)")) << l;
    EXPECT_TRUE(hasLine(l, "yktDetectRect(480x270x3,0,0,0,0)")) << l;
    // Corners drawn back at full size, green, 5 pixels thick.
    EXPECT_TRUE(hasLine(l, "yktDrawLineOnImageBuffer(1080,1920,3,5,[400,200 1200,200],0,255,0)")) << l;
    // The fourth line closes the outline, from the last corner back to the first.
    EXPECT_TRUE(hasLine(l, "yktDrawLineOnImageBuffer(1080,1920,3,5,[400,800 400,200],0,255,0)")) << l;
    EXPECT_EQ(countOf(l, "yktDrawLineOnImageBuffer"), 4);

    // Nothing found: the frame's border.
    rec.reset();
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(px.data()), size, w, h, CROP_SINGLE_IMAGE), 0);
    EXPECT_TRUE(hasLine(log(), "yktDrawLineOnImageBuffer(1080,1920,3,5,[0,0 1920,0],0,255,0)")) << log();

    // Several documents, a small frame: detected at full size.
    rec.reset();
    const int two[] = {1, 1, 5, 1, 5, 5, 1, 5, 10, 10, 20, 10, 20, 20, 10, 20};
    rec.setMulti(2, two, nullptr);
    std::vector<unsigned char> small = frame(600, 400);
    int ss = static_cast<int>(small.size()), sw = 600, sh = 400;
    // Two documents with four sides each give the eight lines expected below, and at 600x400 no
    // reduced copy is made.
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(small.data()), ss, sw, sh, CROP_MULTI_IMAGE), 0);
    EXPECT_EQ(countOf(log(), "yktResize"), 0);
    EXPECT_EQ(countOf(log(), "yktDrawLineOnImageBuffer"), 8);
    // Manual crop draws nothing; face crop asks the face detector.
    rec.reset();
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(small.data()), ss, sw, sh, CROP_MANUAL), 0);
    EXPECT_EQ(countOf(log(), "yktDrawLineOnImageBuffer"), 0);
    // The log is not reset after the manual crop, so this checks for the detector's line and not
    // for a count.
    ASSERT_EQ(helper.drawCropLine(reinterpret_cast<char*>(small.data()), ss, sw, sh, CROP_FACE), 0);
    EXPECT_TRUE(hasLine(log(), "yktFace_detection(600x400x3)"));
}

// ---- naming ---------------------------------------------------------------

TEST(StillNaming, NumberedNames) {
    struct Case {
        std::string path;
        int n;
        std::string name;
    };
    // n counts from 0. A name with text on both sides of its first underscore is cut there, and
    // the number behind it is the start: v1.2_3 with n = 1 gives v1.2_4. Text that is no number
    // counts as 0, so a_b_c gives a_0 and IMG_abc with n = 1 gives IMG_1. If either side is empty,
    // as in IMG_ or _0007, the whole stem is kept and _1 is added.
    const Case cases[] = {
        {"/data/scan.jpg", 0, "/data/scan_1.jpg"},
        {"/data/scan.jpg", 2, "/data/scan_3.jpg"},
        {"/data/IMG_0007.jpg", 0, "/data/IMG_7.jpg"},
        {"/data/IMG_0007.jpg", 1, "/data/IMG_8.jpg"},
        // The rule reads the file name only, never the folders.
        {"/data/my_docs/IMG_0007.jpg", 0, "/data/my_docs/IMG_7.jpg"},
        {"/data/my_docs/scan.jpg", 0, "/data/my_docs/scan_1.jpg"},
        {"/data/IMG_abc.jpg", 1, "/data/IMG_1.jpg"},
        {"/data/a_b_c.png", 0, "/data/a_0.png"},
        {"/data/IMG_.jpg", 0, "/data/IMG__1.jpg"},
        {"/data/_0007.jpg", 0, "/data/_0007_1.jpg"},
        {"/data/scan.tiff", 1, "/data/scan_2.tiff"},
        {"/data/IMG_0010.jpeg", 0, "/data/IMG_10.jpeg"},
        {"/data/v1.2_3.jpg", 1, "/data/v1.2_4.jpg"},
        {"scan.bmp", 0, "scan_1.bmp"},
    };
    for (const Case& c : cases) {
        zvsdk::PathParts parts;
        ASSERT_TRUE(zvsdk::splitPath(c.path, &parts)) << c.path;
        EXPECT_EQ(zvsdk::numberedName(parts, c.n), c.name) << c.path;
    }
}

// The folder keeps its closing slash and the extension loses its dot, so whoever joins the parts
// must add the dot. A dot in a folder name does not count: /a.b/c has no extension and is refused.
TEST(StillNaming, SplitNeedsANameAndAnExtension) {
    zvsdk::PathParts parts;
    EXPECT_TRUE(zvsdk::splitPath("/a.b/c.tiff", &parts));
    EXPECT_EQ(parts.folder, "/a.b/");
    EXPECT_EQ(parts.stem, "c");
    EXPECT_EQ(parts.ext, "tiff");
    for (const char* bad : {"", "/a.b/c", "/a/.jpg", "/a/b.", "noext"}) EXPECT_FALSE(zvsdk::splitPath(bad, &parts)) << bad;
}

TEST(StillNaming, FreeNameSkipsExistingFiles) {
    zvtest::TempDir dir;
    const std::string name = dir.file("p.jpeg");
    EXPECT_EQ(zvsdk::freeFileName(name, false, 1000), name);
    ASSERT_TRUE(zvtest::writeFile(name, "x"));
    EXPECT_EQ(zvsdk::freeFileName(name, false, 1000), dir.file("p-1.jpeg"));
    // With covering on, the name is returned although the file exists.
    EXPECT_EQ(zvsdk::freeFileName(name, true, 1000), name);
    ASSERT_TRUE(zvtest::writeFile(dir.file("p-1.jpeg"), "x"));
    EXPECT_EQ(zvsdk::freeFileName(name, false, 1000), dir.file("p-2.jpeg"));
    // No free name within the limit: none rather than overwriting.
    EXPECT_EQ(zvsdk::freeFileName(name, false, name.size() + 1), "");
    EXPECT_EQ(zvsdk::freeFileName(name, false, name.size() - 1), "");
}

}  // namespace
