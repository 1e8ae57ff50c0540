// The exported interface: every bound name present, and every entry safe on
// NULL, released and empty handles.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Adapter.h"
#include "ZvEntryGuard.h"
#include "ZvServices.h"
#include "ZvImage/ZvImageApi.h"
#include "temp_dir.h"

namespace {

// Names the capture SDK binds, in its binding order.
const std::vector<std::string> kSdkNames = {
    "yktGetVersion", "yktLoadImage", "yktClone", "yktCopyToRect", "yktCreateImageFromArray", "yktReleaseImage",
    "yktReleaseImage1", "yktShowImage", "yktSaveImage", "yktDrawLine", "yktDrawLineOnImageBuffer", "yktDrawRectR",
    "yktGrayStyle", "yktThreshold", "yktAdaptiveThreshold", "yktAdaptiveThreshold2", "yktBernsenThreshold",
    "yktAdaptiveThresholdEx", "yktOptimalThreshold", "yktGradientAdaptiveThreshold", "yktHistAdaptiveThreshold",
    "yktDetectRect", "yktDetectRect_scanner", "yktDetectRect1", "yktDetectRect2", "yktDetectRectMulti",
    "yktDetectRectMultiForScanner", "yktDetectRectMultiForScannerBeta", "yktDetectBlankPage",
    "yktLuminanceContrast", "yktImgAdjust", "yktPSEffect", "yktPSEffectEx2", "yktNoise", "yktRemoveNoise",
    "yktDeScreen", "yktGamaCorrection", "yktUnsharp", "yktBackGroundSmooth", "yktImageStretch",
    "yktAdjustLevelAuto", "yktAdjustLevelAutoVesk", "yktColorBlance", "yktColorEnhance", "yktColorDropout",
    "yktPunchHold", "yktFillBorder", "yktAdjustSkew", "yktInverse", "yktResize", "yktRotateImage",
    "yktRotateImageKeepSize", "yktRotateImageLeft", "yktMergerImage", "yktMergerImage_A4", "yktCut", "yktCutR",
    "yktCutR2", "yktFlip", "yktMakeBorder", "yktRGB24Style", "yktGetImageData", "yktGetWidthStep",
    "yktGetKImageMemType", "yktBookStretch_Getlandamarks", "yktBookStretch_Getlandamarks_double",
    "yktBookStretch_landamarksStretch_left", "yktBookStretch_landamarksStretch_right",
    "yktBookStretch_landamarksStretch_double", "yktBookStretch_CurveShow_double",
    "yktBookStretch_landamarksStretch", "yktBookStretch_CurveShow", "yktBookStretch_FingerRemoval",
    "yktBookStretch_Enhance", "yktBookStretch_inpaint", "yktRemoveRED", "yktDocumentEnhance",
    "yktBillDocumentEnhance", "yktBrightBalance", "yktEnhancement3In1", "yktHalftone", "yktWaterMark1",
    "yktWaterMark2", "yktWaterMark", "yktImage_WaterMark", "yktCompare", "yktCompare1", "yktRmoveDust",
    "yktShadowHighlight", "yktCurvesAdjustment", "yktFingerprintinversion", "yktPictureClassification",
    "yktPictureClassification_text", "yktFace_detection", "yktCreate"};

// Names the PDF conversion library binds.
const std::vector<std::string> kPdfNames = {"yktLoadImage", "yktGetImageData", "yktReleaseImage"};

// Both export tests start from this one path: the first opens it with dlopen, the second hands it
// to nm.
std::string libraryPath() { return zvtest::stageDir() + "/ZvImage/libZvImage.so"; }

TEST(Exports, SdkBindsAllNinetyFiveNames) {
    // The size check and the set check belong together: a name entered twice could hide a missing
    // one while the list still held 95 entries.
    ASSERT_EQ(kSdkNames.size(), 95u);
    EXPECT_EQ(std::set<std::string>(kSdkNames.begin(), kSdkNames.end()).size(), 95u);
    void* h = dlopen(libraryPath().c_str(), RTLD_LAZY);
    // This has to stop the test. In glibc a null handle is RTLD_DEFAULT, so the lookups below
    // would search the whole process and could find the names outside the library.
    ASSERT_NE(h, nullptr) << dlerror();
    for (const auto& n : kSdkNames) EXPECT_NE(dlsym(h, n.c_str()), nullptr) << n;
    for (const auto& n : kPdfNames) EXPECT_NE(dlsym(h, n.c_str()), nullptr) << n;
    // This name is in neither binding list. With the 95 SDK names it makes up the 96 plain names
    // counted in the next test, since the PDF names are all SDK names too.
    EXPECT_NE(dlsym(h, "yktPSEffectEx"), nullptr);
    // Exported under its C++ name only.
    EXPECT_EQ(dlsym(h, "yktTextEnhancementBW"), nullptr);
    // The mangled form spells out the signature: a 20-letter name taking a KImage pointer, a float
    // and a bool. Changing a parameter type changes this string.
    EXPECT_NE(dlsym(h, "_Z20yktTextEnhancementBWP6KImagefb"), nullptr);
    using Version = std::string (*)();
    // dlsym returns a bare pointer, so nothing checks that Version matches the entry. A changed
    // return type has to be changed here by hand.
    auto version = reinterpret_cast<Version>(dlsym(h, "yktGetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), "V3.0.0.0");
    // Closing comes last because version points into the library. The string it returned was a
    // temporary of the comparison above and is already destroyed.
    dlclose(h);
}

TEST(Exports, DynamicSymbolTableListsEveryName) {
    std::set<std::string> syms;
    // The dynamic table is what a loader can bind, and --defined-only drops symbols the library
    // merely imports. If popen or nm fails, the set stays empty and the assertion below reports
    // it.
    if (FILE* f = popen(("nm -D --defined-only " + libraryPath()).c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            char addr[64], type[8], name[400];
            // Each width is one less than its buffer, leaving room for the terminating zero. Type
            // T keeps global code symbols, so data and weak symbols are not collected.
            if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && type[0] == 'T') syms.insert(name);
        }
        pclose(f);
    }
    // Stopping here gives one clear failure instead of one for each name when the listing could
    // not be read.
    ASSERT_FALSE(syms.empty());
    for (const auto& n : kSdkNames) EXPECT_TRUE(syms.count(n)) << n;
    for (const auto& n : kPdfNames) EXPECT_TRUE(syms.count(n)) << n;
    EXPECT_TRUE(syms.count("yktPSEffectEx"));
    EXPECT_TRUE(syms.count("_Z20yktTextEnhancementBWP6KImagefb"));
    int plain = 0;
    // rfind with position 0 can match at the very start only, which makes it a prefix test. The
    // mangled name starts with _Z and so is not counted.
    for (const auto& s : syms) plain += s.rfind("ykt", 0) == 0;
    // The count is exact, so a new plain export fails the test as surely as a lost one: 95 SDK
    // names and yktPSEffectEx give 96.
    EXPECT_EQ(plain, 96);  // the 97 entries less the one with a C++ name
}

// Every entry given no picture returns its failure value.
void expectAllRefuse(KImage* h) {
    KRect r(0, 0, 4, 4);
    KRectR q;
    // One record serves as every landmark argument below. The checks in this function are all
    // EXPECT, which do not return on failure, so the delete at the end is still reached.
    KBookInfo* info = new KBookInfo();
    // The 5.0, the 3 in code and the (1, 1) corners are marker values: they are compared after the
    // calls to show that a refusing entry left its outputs alone.
    float f = 5.0f;
    int code = 3, value = 4;
    // Starts as true so that the later check for false proves the classification entry wrote it.
    bool flag = true;
    KPoint corners[4] = {KPoint(1, 1), KPoint(1, 1), KPoint(1, 1), KPoint(1, 1)};
    int table[256] = {0};
    char text[] = "AB";
    char font[] = "/nonexistent.ttf";
    // The directory does not exist either, so a save that wrongly went ahead would have nowhere to
    // put its file.
    char path[] = "/nonexistent/dir/x.jpg";

    EXPECT_EQ(yktClone(h), nullptr);
    // The two-picture entries get the same handle for both arguments, so neither side offers a
    // usable picture.
    EXPECT_FALSE(yktCopyToRect(h, h, KPoint()));
    EXPECT_EQ(yktGetWidthStep(h), 0);
    EXPECT_EQ(yktRGB24Style(h), nullptr);
    EXPECT_EQ(yktGetImageData(h), nullptr);
    EXPECT_EQ(yktGetKImageMemType(h), 0);
    EXPECT_FALSE(yktSaveImage(path, h, 300, 300, 90, false));
    // This entry returns nothing and ignores h here: all four arguments are null on every call.
    // The check is simply that it comes back.
    yktDrawLineOnImageBuffer(nullptr, nullptr, nullptr, nullptr);
    yktShowImage(h);
    EXPECT_EQ(yktGrayStyle(h), nullptr);
    EXPECT_EQ(yktThreshold(h, 100), nullptr);
    EXPECT_EQ(yktAdaptiveThreshold(h), nullptr);
    EXPECT_EQ(yktAdaptiveThreshold2(h), nullptr);
    EXPECT_EQ(yktBernsenThreshold(h), nullptr);
    EXPECT_EQ(yktAdaptiveThresholdEx(h, 0, 64), nullptr);
    EXPECT_EQ(yktOptimalThreshold(h), nullptr);
    EXPECT_EQ(yktGradientAdaptiveThreshold(h, 1.0f), nullptr);
    EXPECT_EQ(yktHistAdaptiveThreshold(h), nullptr);
    EXPECT_FALSE(yktDetectRect(h, f, corners, r));
    EXPECT_FALSE(yktDetectRect_scanner(h, f, corners, r));
    // Both detection calls above took f and corners as outputs. The values from the top of the
    // function must still be there.
    EXPECT_EQ(f, 5.0f);
    EXPECT_EQ(corners[0].x, 1);
    // The multi-result detectors return their result by value, so failure shows as a count of 0
    // and not as a null pointer.
    EXPECT_EQ(yktDetectRect1(h, r).m_nCount, 0);
    EXPECT_EQ(yktDetectRect2(h, r).m_nCount, 0);
    EXPECT_EQ(yktDetectRectMulti(h, r).m_nCount, 0);
    EXPECT_EQ(yktDetectRectMultiForScanner(h, r).m_nCount, 0);
    EXPECT_EQ(yktDetectRectMultiForScannerBeta(h, r).m_nCount, 0);
    EXPECT_FALSE(yktCompare(h, h, 180, nullptr, 0));
    EXPECT_FALSE(yktCompare1(h, h, 180, nullptr, 0));
    EXPECT_EQ(yktResize(h, 10, 10, 1.0f, 0), nullptr);
    EXPECT_EQ(yktRotateImage(h, 90), nullptr);
    EXPECT_EQ(yktRotateImageKeepSize(h, 90), nullptr);
    EXPECT_EQ(yktRotateImageLeft(h), nullptr);
    EXPECT_EQ(yktCut(h, r), nullptr);
    EXPECT_EQ(yktCutR(h, q), nullptr);
    EXPECT_EQ(yktCutR2(h, &q), nullptr);
    EXPECT_EQ(yktAdjustSkew(h), nullptr);
    EXPECT_FALSE(yktFlip(h, 1));
    EXPECT_EQ(yktMakeBorder(h, r, 0, 1, 2, 3), nullptr);
    EXPECT_EQ(yktMergerImage(h, h, true, false), nullptr);
    EXPECT_EQ(yktMergerImage_A4(h, h, true), nullptr);
    EXPECT_FALSE(yktDetectBlankPage(h, 10));
    EXPECT_EQ(yktHalftone(h, 3, 0, 0, 0), nullptr);
    EXPECT_EQ(yktImageStretch(h, 1, 0, 0, 0, 0), nullptr);
    EXPECT_FALSE(yktBackGroundSmooth(h, true));
    EXPECT_FALSE(yktLuminanceContrast(h, 100.0, 100));
    EXPECT_EQ(yktImgAdjust(h, 0, 180, 100, 100), nullptr);
    EXPECT_FALSE(yktNoise(h, 0));
    EXPECT_FALSE(yktRemoveNoise(h, 1, 3));
    EXPECT_FALSE(yktDeScreen(h, 0));
    // The one bool entry in this list that answers true without a picture, so its result does not
    // tell a caller that a picture was there.
    EXPECT_TRUE(yktGamaCorrection(h, 1.0f));  // nothing to correct
    EXPECT_EQ(yktUnsharp(h, 1.0f, 50, 0), nullptr);
    EXPECT_EQ(yktAdjustLevelAuto(h), nullptr);
    EXPECT_EQ(yktAdjustLevelAutoVesk(h, 255, 0, 0, 0), nullptr);
    EXPECT_EQ(yktColorBlance(h, 100, 100, 100), nullptr);
    EXPECT_FALSE(yktColorEnhance(h, -1));
    yktColorDropout(h, 0, 30);
    EXPECT_FALSE(yktInverse(h));
    EXPECT_FALSE(yktRemoveRED(h));
    EXPECT_FALSE(yktRmoveDust(h, 0, 10));
    yktCurvesAdjustment(h, table, 0);
    EXPECT_EQ(yktFingerprintinversion(h), nullptr);
    EXPECT_EQ(yktPSEffect(h, 1), nullptr);
    EXPECT_FALSE(yktPSEffectEx(h, 1, r));
    EXPECT_FALSE(yktPSEffectEx2(h, 1, &r, 1));
    EXPECT_FALSE(yktDocumentEnhance(h));
    EXPECT_EQ(yktBillDocumentEnhance(h), nullptr);
    EXPECT_FALSE(yktBrightBalance(h, 0));
    EXPECT_FALSE(yktEnhancement3In1(h, 1, true));
    EXPECT_EQ(yktTextEnhancementBW(h, 1.0f, true), nullptr);
    EXPECT_FALSE(yktPunchHold(h, true, false, 255, 255, 255));
    EXPECT_FALSE(yktFillBorder(h, 4, 40, 0, 255, 255, 255));
    EXPECT_EQ(yktFace_detection(h).m_nCount, 0);
    EXPECT_EQ(yktShadowHighlight(h, 10, 10), nullptr);
    EXPECT_FALSE(yktPictureClassification(h, code, value, f, flag));
    // The refusal clears flag from true to false but keeps code at 3, so the outputs of this entry
    // do not all follow the same rule.
    EXPECT_FALSE(flag);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(yktPictureClassification_text(h, code));
    EXPECT_EQ(code, 3);
    // The same record is passed for both pages, and its top point count must read 0 after the two
    // calls.
    yktBookStretch_Getlandamarks(h, h, info, info);
    yktBookStretch_Getlandamarks_double(h, info, info);
    EXPECT_EQ(info->_arrPT_Top_Count, 0);
    EXPECT_EQ(yktBookStretch_landamarksStretch_left(h), nullptr);
    EXPECT_EQ(yktBookStretch_landamarksStretch_right(h), nullptr);
    EXPECT_EQ(yktBookStretch_landamarksStretch_double(h, info, info, false), nullptr);
    EXPECT_EQ(yktBookStretch_landamarksStretch(h, h, info, info, info, info, false), nullptr);
    EXPECT_EQ(yktBookStretch_CurveShow_double(h, info, info), nullptr);
    EXPECT_EQ(yktBookStretch_CurveShow(h, info), nullptr);
    EXPECT_EQ(yktBookStretch_FingerRemoval(h, 0), nullptr);
    EXPECT_EQ(yktBookStretch_Enhance(h), nullptr);
    EXPECT_EQ(yktBookStretch_inpaint(h, 0), nullptr);
    EXPECT_EQ(yktWaterMark1(h, text, font, 40, 0, 0, 0, 45, 0.5f, 0), nullptr);
    EXPECT_EQ(yktWaterMark2(h, text, font, 40, 0, 0, 0, 0.5f, 0), nullptr);
    EXPECT_EQ(yktWaterMark(h, text, font, 40, 0, 0, 0, 0, 0, 0, 0.5f), nullptr);
    EXPECT_EQ(yktImage_WaterMark(h, h, KPoint(), 0.5f), nullptr);
    delete info;
}

TEST(NoPicture, NullHandle) { expectAllRefuse(nullptr); }

TEST(NoPicture, EmptyRecord) {
    // The record lives on the stack, so an entry that tried to free the handle it refuses would
    // fail here.
    KImage empty;
    expectAllRefuse(&empty);
}

TEST(NoPicture, ReleasedHandle) {
    KImage* h = yktCreate(8, 8, 3, KColor(1, 2, 3));
    // The alias holds the handle's value from before the release, so the entries receive the old
    // handle whatever the release does to h.
    KImage* alias = h;
    yktReleaseImage1(h);
    expectAllRefuse(alias);
}

TEST(NoPicture, UnknownKey) {
    KImage forged;
    // The only difference from the empty record is this index, 1 << 30 = 1073741824, for which
    // this test stored no picture. The entries must refuse it instead of using it for a lookup
    // result.
    forged.dataIndex = 1 << 30;
    expectAllRefuse(&forged);
}

TEST(Guard, ExceptionBecomesFailureValue) {
    // The template argument is spelled out because nullptr alone would not give KImage* as the
    // result type. The lambda names its return type since a body that only throws would be deduced
    // as void.
    EXPECT_EQ(zvimg::zvGuard<KImage*>(nullptr, []() -> KImage* { throw std::runtime_error("probe"); }), nullptr);
    EXPECT_FALSE(zvimg::zvGuard(false, []() -> bool { throw std::bad_alloc(); }));
    // The body's 7 differs from the failure value 0, which shows that a normal result passes
    // through unchanged.
    EXPECT_EQ(zvimg::zvGuard(0, []() { return 7; }), 7);
    bool reached = false;
    zvimg::zvGuardVoid([&]() {
        reached = true;
        // An int is not a std::exception, so only a catch-all handler can stop it. The reached
        // flag proves that the body really ran up to the throw.
        throw 1;
    });
    EXPECT_TRUE(reached);
}

TEST(Guard, ReportedExceptionIsAnErrorLineOfTheEntry) {
    struct Case {
        // std::function lets lambdas of different types share one table.
        std::function<bool()> body;
        bool result;
        std::string line;  // the message part of the log line; empty: none
    };
    // The first three rows throw and the last two return normally. The plain false in the last row
    // must stay silent: it is the exception that is logged, not the failure value.
    const Case cases[] = {
        {[]() -> bool { throw std::runtime_error("probe"); }, false, "yktPunchHold failed: probe"},
        {[]() -> bool { throw std::bad_alloc(); }, false, "yktPunchHold failed: std::bad_alloc"},
        {[]() -> bool { throw 1; }, false, "yktPunchHold failed: unknown exception"},
        {[]() { return true; }, true, ""},
        {[]() { return false; }, false, ""},
    };
    for (const Case& c : cases) {
        // Google Test allows one stdout capture at a time, so each round must collect its output
        // before the next one starts.
        testing::internal::CaptureStdout();
        EXPECT_EQ(zvimg::zvGuardReported("yktPunchHold", false, c.body), c.result) << c.line;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.line.empty()) {
            EXPECT_EQ(out, "");
        } else {
            // The text is matched in two parts because the source line number between them may
            // change. The closing newline in the second part makes sure nothing follows the
            // message.
            EXPECT_EQ(out.rfind("[ERROR] [ZvEntryGuard.h(", 0), 0u) << out;
            EXPECT_NE(out.find(")] : " + c.line + "\n"), std::string::npos) << out;
        }
    }
}

// Hole removal and border fill answer false for "nothing found" as well:
// that answer is quiet, a picture they cannot work on is an error line.
TEST(RepairAnswers, NothingFoundIsQuietAnUnusablePictureAnError) {
    struct Entry {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which lets entries with
        // different parameter lists run through the same loop.
        bool (*call)(KImage*);
    };
    const Entry entries[] = {
        {"yktPunchHold", [](KImage* h) { return yktPunchHold(h, true, false, 255, 255, 255); }},
        {"yktFillBorder", [](KImage* h) { return yktFillBorder(h, 4, 40, 0, 255, 255, 255); }},
    };
    // One grey: no holes in it and no page outline to fill around.
    KImage* plain = CAdapter::Mat2kimg(cv::Mat(60, 80, CV_8UC3, cv::Scalar(90, 95, 100)));
    KImage* four = CAdapter::Mat2kimg(cv::Mat(60, 80, CV_8UC4, cv::Scalar::all(90)));
    KImage* deep = CAdapter::Mat2kimg(cv::Mat(60, 80, CV_16UC3, cv::Scalar::all(9000)));
    // A failed conversion would give a null pointer, and the unusable cases would then silently
    // repeat the null handle case.
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(deep, nullptr);
    const struct {
        KImage* handle;
        const char* what;
    } unusable[] = {{nullptr, "null handle"}, {four, "four channels"}, {deep, "16 bits a channel"}};
    for (const Entry& e : entries) {
        testing::internal::CaptureStdout();
        // The result is false here and for the unusable pictures below, so the captured output is
        // what tells the two answers apart.
        EXPECT_FALSE(e.call(plain)) << e.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << e.name;
        for (const auto& u : unusable) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(e.call(u.handle)) << e.name << ", " << u.what;
            const std::string out = testing::internal::GetCapturedStdout();
            // Unlike the guard test, this one leaves the source file open: the error line may come
            // from any file as long as the message is right.
            EXPECT_EQ(out.rfind("[ERROR] [", 0), 0u) << e.name << ", " << u.what << "\n" << out;
            EXPECT_NE(out.find(std::string(")] : ") + e.name + " failed: no usable picture\n"), std::string::npos)
                << e.name << ", " << u.what << "\n" << out;
        }
    }
    // The loop variable is a copy, so plain, four and deep keep their old values after the release
    // and must not be used again.
    for (KImage* h : {plain, four, deep}) yktReleaseImage(&h);
}

TEST(Effects, PSEffectEx2Arguments) {
    KImage* h = yktCreate(16, 12, 3, KColor(10, 20, 30));
    // The handle holds a real picture, so the refusal comes from the missing rectangle list.
    EXPECT_FALSE(yktPSEffectEx2(h, 10, nullptr, 1));
    KRect r(0, 0, 4, 4);
    // With a valid list pointer, a count of 0 or below is accepted and answers true.
    EXPECT_TRUE(yktPSEffectEx2(h, 10, &r, 0));
    EXPECT_TRUE(yktPSEffectEx2(h, 10, &r, -2));
    yktReleaseImage(&h);
}

}  // namespace
