// Every exported ykt* entry, called once on a valid picture: none may fall
// back to a missing image service ("image service not available").
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"
#include "temp_dir.h"

namespace {

// One row of the table. The picture handed to call belongs to the test loop, which releases it
// afterwards, so a call may change it but must not release it; the two release entries therefore
// work on a clone of their own.
struct Entry {
    const char* name;
    std::function<void(KImage*)> call;  // gets a fresh colour page picture to use or change
};

// Accepts null, since an entry may return no picture and most rows do not judge the result. The
// pointer is a copy, so the caller's variable is not cleared and must not be used afterwards.
void drop(KImage* k) {
    if (k) yktReleaseImage(&k);
}
// The array comes back by value, so there is no handle to release; this only takes the result, as
// drop does for pictures.
void dropArray(const KRectRArray&) {}

KRectR quad(int w, int h) {
    // Corners run from the top left to the top right, bottom right and bottom left, one eighth in
    // from each side: 320 x 240 gives (40, 30) to (280, 210). Multiplying by 7 before dividing by
    // 8 loses less to integer division; a width of 100 gives 87, not 84.
    KPoint c[4] = {KPoint(w / 8, h / 8), KPoint(w * 7 / 8, h / 8), KPoint(w * 7 / 8, h * 7 / 8), KPoint(w / 8, h * 7 / 8)};
    return KRectR(c, 0.0f);
}

std::vector<Entry> entries(const std::string& folder, const std::string& font) {
    // The rows keep plain char pointers into these strings, so the strings must stay in place
    // after this function returns. Shared ownership puts the string objects on the heap, where
    // copying the table does not move them. That matters even for a text as short as ZV, which a
    // string may store inside the object itself.
    auto path = std::make_shared<std::string>(folder + "/e.jpg");
    auto fontPath = std::make_shared<std::string>(font);
    auto text = std::make_shared<std::string>("ZV");
    // Taken once the strings are final: a later change to a string could move its characters and
    // leave the pointers dangling.
    char* p = &(*path)[0];
    char* f = &(*fontPath)[0];
    char* t = &(*text)[0];
    const KRect whole(0, 0, 0, 0);
    // The list is kept by hand, so a newly exported entry is covered only once it has a row here.
    // Entries that return a picture pass it to drop; those that work in place leave their change
    // in the loop's clone. The load row saves the file itself first and does not rely on the save
    // row having run.
    return {
        {"yktGetVersion", [](KImage*) { EXPECT_FALSE(yktGetVersion().empty()); }},
        {"yktSaveImage", [p](KImage* i) { EXPECT_TRUE(yktSaveImage(p, i, 96, 96, 80, false)); }},
        {"yktLoadImage", [p](KImage* i) { yktSaveImage(p, i, 96, 96, 80, false); drop(yktLoadImage(p, 0, 0)); }},
        {"yktCreate", [](KImage*) { drop(yktCreate(40, 30, 3, KColor(255, 255, 255))); }},
        {"yktClone", [](KImage* i) { drop(yktClone(i)); }},
        {"yktCopyToRect", [](KImage* i) { KImage* c = yktCreate(10, 10, 3, KColor(0, 0, 0)); yktCopyToRect(i, c, KPoint(5, 5)); drop(c); }},
        {"yktGetWidthStep", [](KImage* i) { EXPECT_GT(yktGetWidthStep(i), 0); }},
        {"yktCreateImageFromArray", [](KImage*) { std::vector<char> d(30 * 20 * 3, 9); drop(yktCreateImageFromArray(30, 20, 3, d.data(), false)); }},
        {"yktReleaseImage1", [](KImage* i) { yktReleaseImage1(yktClone(i)); }},
        {"yktReleaseImage", [](KImage* i) { KImage* c = yktClone(i); yktReleaseImage(&c); }},
        {"yktRGB24Style", [](KImage* i) { drop(yktRGB24Style(i)); }},
        {"yktGetImageData", [](KImage* i) { EXPECT_NE(yktGetImageData(i), nullptr); }},
        {"yktGetKImageMemType", [](KImage* i) { yktGetKImageMemType(i); }},
        {"yktDrawLine", [](KImage* i) { yktDrawLine(i, KPoint(1, 1), KPoint(30, 30), KColor(0, 255, 0), 2); }},
        {"yktDrawLineOnImageBuffer", [](KImage* i) {
             char colour[3] = {0, 127, 0};
             KPoint ends[2] = {KPoint(1, 1), KPoint(20, 20)};
             // Height comes before width, and the third value is the 3 bytes per pixel that the
             // buffer below is sized for.
             int info[4] = {i->height, i->width, 3, 2};
             // Rows are packed without padding: 320 x 240 x 3 = 230400 bytes. The cast to size_t
             // comes first, so the product is not computed in int.
             std::vector<char> buf(size_t(i->width) * i->height * 3, 0);
             yktDrawLineOnImageBuffer(buf.data(), colour, ends, info);
         }},
        {"yktDrawRectR", [](KImage* i) { yktDrawRectR(i, quad(i->width, i->height), KColor(0, 0, 255), 2); }},
        {"yktGrayStyle", [](KImage* i) { drop(yktGrayStyle(i)); }},
        {"yktThreshold", [](KImage* i) { drop(yktThreshold(i, 128)); }},
        {"yktAdaptiveThreshold", [](KImage* i) { drop(yktAdaptiveThreshold(i)); }},
        {"yktAdaptiveThreshold2", [](KImage* i) { drop(yktAdaptiveThreshold2(i)); }},
        {"yktBernsenThreshold", [](KImage* i) { drop(yktBernsenThreshold(i)); }},
        {"yktAdaptiveThresholdEx", [](KImage* i) { drop(yktAdaptiveThresholdEx(i, 0, 15)); }},
        {"yktOptimalThreshold", [](KImage* i) { drop(yktOptimalThreshold(i)); }},
        {"yktGradientAdaptiveThreshold", [](KImage* i) { drop(yktGradientAdaptiveThreshold(i, 1.0f)); }},
        {"yktHistAdaptiveThreshold", [](KImage* i) { drop(yktHistAdaptiveThreshold(i)); }},
        {"yktDetectRect", [whole](KImage* i) { float a = 0; KPoint c[4]; yktDetectRect(i, a, c, whole); }},
        {"yktDetectRect_scanner", [whole](KImage* i) { float a = 0; KPoint c[4]; yktDetectRect_scanner(i, a, c, whole); }},
        {"yktDetectRect1", [whole](KImage* i) { dropArray(yktDetectRect1(i, whole)); }},
        {"yktDetectRect2", [whole](KImage* i) { dropArray(yktDetectRect2(i, whole)); }},
        {"yktDetectRectMulti", [whole](KImage* i) { dropArray(yktDetectRectMulti(i, whole)); }},
        {"yktDetectRectMultiForScanner", [whole](KImage* i) { dropArray(yktDetectRectMultiForScanner(i, whole)); }},
        {"yktDetectRectMultiForScannerBeta", [whole](KImage* i) { dropArray(yktDetectRectMultiForScannerBeta(i, whole)); }},
        {"yktCompare", [](KImage* i) { KImage* c = yktClone(i); KRect r(0, 0, i->width, i->height); yktCompare(i, c, 10, &r, 1); drop(c); }},
        {"yktCompare1", [](KImage* i) { KImage* c = yktClone(i); KRect r(0, 0, i->width, i->height); yktCompare1(i, c, 10, &r, 1); drop(c); }},
        {"yktResize", [](KImage* i) { drop(yktResize(i, 0, 0, 0.5f, 1)); }},
        {"yktRotateImage", [](KImage* i) { drop(yktRotateImage(i, 90.0f)); }},
        {"yktRotateImageKeepSize", [](KImage* i) { drop(yktRotateImageKeepSize(i, 10.0f)); }},
        {"yktRotateImageLeft", [](KImage* i) { drop(yktRotateImageLeft(i)); }},
        {"yktCut", [](KImage* i) { drop(yktCut(i, KRect(4, 4, 40, 40))); }},
        {"yktCutR", [](KImage* i) { drop(yktCutR(i, quad(i->width, i->height))); }},
        {"yktCutR2", [](KImage* i) { KRectR q = quad(i->width, i->height); drop(yktCutR2(i, &q)); }},
        {"yktAdjustSkew", [](KImage* i) { drop(yktAdjustSkew(i)); }},
        {"yktFlip", [](KImage* i) { yktFlip(i, 1); }},
        {"yktMakeBorder", [](KImage* i) { drop(yktMakeBorder(i, KRect(2, 2, 2, 2), 0, 255, 255, 255)); }},
        {"yktMergerImage", [](KImage* i) { drop(yktMergerImage(i, i, false, false)); }},
        {"yktMergerImage_A4", [](KImage* i) { drop(yktMergerImage_A4(i, i, false)); }},
        {"yktDetectBlankPage", [](KImage* i) { yktDetectBlankPage(i, 10); }},
        {"yktHalftone", [](KImage* i) { drop(yktHalftone(i, 0, 0, 0, 0)); }},
        {"yktImageStretch", [](KImage* i) { drop(yktImageStretch(i, 1, 0, 0, 0.0f, 0.0f)); }},
        {"yktBackGroundSmooth", [](KImage* i) { yktBackGroundSmooth(i, false); }},
        {"yktLuminanceContrast", [](KImage* i) { yktLuminanceContrast(i, 1.2, 10); }},
        {"yktImgAdjust", [](KImage* i) { drop(yktImgAdjust(i, 0, 10, 10, 10)); }},
        {"yktNoise", [](KImage* i) { yktNoise(i, 0); }},
        {"yktRemoveNoise", [](KImage* i) { yktRemoveNoise(i, 1, 3); }},
        {"yktDeScreen", [](KImage* i) { yktDeScreen(i, 0); }},
        {"yktGamaCorrection", [](KImage* i) { yktGamaCorrection(i, 1.2f); }},
        {"yktUnsharp", [](KImage* i) { drop(yktUnsharp(i, 1.0f, 50, 0)); }},
        {"yktAdjustLevelAuto", [](KImage* i) { drop(yktAdjustLevelAuto(i)); }},
        {"yktAdjustLevelAutoVesk", [](KImage* i) { drop(yktAdjustLevelAutoVesk(i, 250, 5, 0.01f, 0.01f)); }},
        {"yktColorBlance", [](KImage* i) { drop(yktColorBlance(i, 10, 0, -10)); }},
        {"yktColorEnhance", [](KImage* i) { yktColorEnhance(i, -1); }},
        {"yktColorDropout", [](KImage* i) { yktColorDropout(i, 0, 20); }},
        {"yktInverse", [](KImage* i) { yktInverse(i); }},
        {"yktRemoveRED", [](KImage* i) { yktRemoveRED(i); }},
        {"yktRmoveDust", [](KImage* i) { yktRmoveDust(i, 0, 10); }},
        {"yktCurvesAdjustment", [](KImage* i) { int table[256]; for (int k = 0; k < 256; ++k) table[k] = k; yktCurvesAdjustment(i, table, 0); }},
        {"yktFingerprintinversion", [](KImage* i) { drop(yktFingerprintinversion(i)); }},
        {"yktPSEffect", [](KImage* i) { drop(yktPSEffect(i, 1)); }},
        {"yktPSEffectEx", [](KImage* i) { yktPSEffectEx(i, 1, KRect(0, 0, 40, 40)); }},
        {"yktPSEffectEx2", [](KImage* i) { KRect r(0, 0, 40, 40); yktPSEffectEx2(i, 1, &r, 1); }},
        {"yktDocumentEnhance", [](KImage* i) { yktDocumentEnhance(i); }},
        {"yktBillDocumentEnhance", [](KImage* i) { drop(yktBillDocumentEnhance(i)); }},
        {"yktBrightBalance", [](KImage* i) { yktBrightBalance(i, 0); }},
        {"yktEnhancement3In1", [](KImage* i) { yktEnhancement3In1(i, 1, true); }},
        {"yktPunchHold", [](KImage* i) { yktPunchHold(i, true, false, 255, 255, 255); }},
        {"yktFillBorder", [](KImage* i) { yktFillBorder(i, 4, 40, 0, 255, 255, 255); }},
        {"yktFace_detection", [](KImage* i) { dropArray(yktFace_detection(i)); }},
        {"yktShadowHighlight", [](KImage* i) { drop(yktShadowHighlight(i, 20, 20)); }},
        {"yktPictureClassification", [](KImage* i) { int c = 0, v = 0; float a = 0; bool fl = false; yktPictureClassification(i, c, v, a, fl); }},
        {"yktPictureClassification_text", [](KImage* i) { int c = 0; yktPictureClassification_text(i, c); }},
        {"yktBookStretch_Getlandamarks", [](KImage* i) {
             // Both records are freed when the lambda returns, so their addresses are good for
             // this call only.
             auto a = std::make_unique<KBookInfo>(), b = std::make_unique<KBookInfo>();
             yktBookStretch_Getlandamarks(i, nullptr, a.get(), b.get());
         }},
        {"yktBookStretch_Getlandamarks_double", [](KImage* i) {
             auto a = std::make_unique<KBookInfo>(), b = std::make_unique<KBookInfo>();
             yktBookStretch_Getlandamarks_double(i, a.get(), b.get());
         }},
        {"yktBookStretch_landamarksStretch_left", [](KImage* i) { drop(yktBookStretch_landamarksStretch_left(i)); }},
        {"yktBookStretch_landamarksStretch_right", [](KImage* i) { drop(yktBookStretch_landamarksStretch_right(i)); }},
        {"yktBookStretch_landamarksStretch_double", [](KImage* i) {
             // The stretch is given the same two records as the landmark call, so the landmark
             // call has to come first.
             auto a = std::make_unique<KBookInfo>(), b = std::make_unique<KBookInfo>();
             yktBookStretch_Getlandamarks_double(i, a.get(), b.get());
             drop(yktBookStretch_landamarksStretch_double(i, a.get(), b.get(), false));
         }},
        {"yktBookStretch_landamarksStretch", [](KImage* i) {
             auto a = std::make_unique<KBookInfo>(), b = std::make_unique<KBookInfo>();
             yktBookStretch_Getlandamarks(i, nullptr, a.get(), b.get());
             // Two records fill the four record parameters of the stretch: a is passed twice, then
             // b twice.
             drop(yktBookStretch_landamarksStretch(i, nullptr, a.get(), a.get(), b.get(), b.get(), false));
         }},
        {"yktBookStretch_CurveShow_double", [](KImage* i) {
             // No landmark call comes first here, so the entry gets the records as make_unique
             // left them.
             auto a = std::make_unique<KBookInfo>(), b = std::make_unique<KBookInfo>();
             drop(yktBookStretch_CurveShow_double(i, a.get(), b.get()));
         }},
        {"yktBookStretch_CurveShow", [](KImage* i) { auto a = std::make_unique<KBookInfo>(); drop(yktBookStretch_CurveShow(i, a.get())); }},
        {"yktBookStretch_FingerRemoval", [](KImage* i) { drop(yktBookStretch_FingerRemoval(i, 0)); }},
        {"yktBookStretch_Enhance", [](KImage* i) { drop(yktBookStretch_Enhance(i)); }},
        {"yktBookStretch_inpaint", [](KImage* i) { drop(yktBookStretch_inpaint(i, 0)); }},
        {"yktWaterMark1", [t, f](KImage* i) { drop(yktWaterMark1(i, t, f, 20, 255, 0, 0, 0, 0.5f, 0)); }},
        {"yktWaterMark2", [t, f](KImage* i) { drop(yktWaterMark2(i, t, f, 20, 255, 0, 0, 0.5f, 1)); }},
        {"yktWaterMark", [t, f](KImage* i) { drop(yktWaterMark(i, t, f, 20, 10, 10, 255, 0, 0, 0, 0.5f)); }},
        {"yktImage_WaterMark", [](KImage* i) { KImage* m = yktCreate(20, 10, 3, KColor(0, 0, 255)); drop(yktImage_WaterMark(i, m, KPoint(50, 50), 0.5f)); drop(m); }},
        // Keep the three strings alive as long as the table.
        {"", [path, fontPath, text](KImage*) {}},
    };
}

TEST(NoPendingService, EveryEntryReachesItsService) {
    // The save and load rows write e.jpg in this folder, so it is declared first and outlives the
    // table and its calls.
    zvtest::TempDir dir;
    zvtest::SceneParams sp;
    // Large enough for the fixed positions in the table, such as the 40 x 40 regions and the
    // watermark at (50, 50).
    sp.size = cv::Size(320, 240);
    const cv::Mat page = zvtest::drawScene(sp).image;
    // No row step is passed, so the picture's rows must be packed: 960 bytes each at 320 columns.
    // The cast drops const because the parameter is a plain char pointer.
    KImage* base = yktCreateImageFromArray(page.cols, page.rows, 3, reinterpret_cast<char*>(const_cast<uchar*>(page.data)), false);
    ASSERT_NE(base, nullptr);
    // The table is a temporary that the range-for keeps alive until the loop ends, and with it the
    // strings held by its last row.
    for (const Entry& e : entries(dir.path(), zvtest::stageDir() + "/ZvCapture/simhei.ttf")) {
        // The row with the empty name only holds the strings and tests no entry.
        if (!*e.name) continue;
        // A fresh clone for each row keeps in-place entries such as yktInverse from changing what
        // the next one gets, and leaves base intact.
        KImage* work = yktClone(base);
        ASSERT_NE(work, nullptr) << e.name;
        // gtest allows one stdout capture at a time, so each start is paired with the fetch after
        // the call. The ASSERT stands before it, so leaving the test there cannot leave a capture
        // open.
        testing::internal::CaptureStdout();
        e.call(work);
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the message text decides here: a null or unexpected picture passes, apart from the
        // few rows with their own EXPECT. The captured output goes into the failure text, because
        // it no longer appears on the console.
        EXPECT_EQ(out.find("image service not available"), std::string::npos) << e.name << ": " << out;
        yktReleaseImage(&work);
    }
    yktReleaseImage(&base);
}

}  // namespace
