// Entries whose algorithms live behind the service boundary (ZvServices.h):
// each checks its handles, maps its arguments, calls the service and hands
// the result back in the kind the entry documents.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Adapter.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"
#include "ZvServices.h"

using zvimg::zvGuard;
using zvimg::zvGuardVoid;

namespace {

// New handle from a service that returns a picture: NULL for no picture.
template <class F>
KImage* newHandle(KImage* image, F&& f) {
    // The service runs inside the guard and before this helper returns, so lambdas may capture the
    // entry's parameters by reference. A service that raises gives NULL, the same answer as for no
    // picture.
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return nullptr;
        // If f returns m itself, the new handle refers to the same pixels as the image; otherwise
        // it holds the service's new picture. The caller has one more handle to release either
        // way.
        return CAdapter::Mat2kimg(f(m));
    });
}

// In-place service with a bool answer: false for no picture.
template <class F>
bool inPlace(KImage* image, F&& f) {
    // The matrix shares the handle's pixels, so what the service writes shows in the caller's
    // picture with no copy back. If the service raises halfway, false is returned and pixels
    // already written stay changed.
    return zvGuard(false, [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return false;
        return static_cast<bool>(f(m));
    });
}

// In-place repair whose false is also the answer "nothing to repair": a
// picture it cannot work on and a failure inside are logged as errors, so
// the caller's quiet handling of false hides no real fault.
template <class F>
bool inPlaceRepair(const char* entry, KImage* image, F&& f) {
    return zvimg::zvGuardReported(entry, false, [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        // Only 8-bit grey or three-channel pictures go through. A BGRA picture, with 4 channels,
        // is logged and refused before the service sees it. The empty test comes first because an
        // empty matrix has no meaningful format.
        if (m.empty() || m.depth() != CV_8U || (m.channels() != 1 && m.channels() != 3)) {
            ZV_LOG_ERROR("%s failed: no usable picture", entry);
            return false;
        }
        return static_cast<bool>(f(m));
    });
}

template <class F>
void inPlaceVoid(KImage* image, F&& f) {
    // With no return value, the caller cannot tell a finished call from a missing picture or a
    // failure raised inside.
    zvGuardVoid([&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (!m.empty()) f(m);
    });
}

KRectRArray toArray(const std::vector<zvsvc::Quad>& quads) {
    KRectRArray out;
    // At most 100 outlines fit the result: 130 found give the first 100 in the service's order,
    // and the rest are dropped without a sign. The limit must not exceed the size of m_rectR.
    const int n = static_cast<int>(std::min<size_t>(quads.size(), 100));
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) out.m_rectR[i].m_pt[k] = KPoint(quads[i].pts[k].x, quads[i].pts[k].y);
        out.m_rectR[i].m_fAngle = quads[i].angle;
    }
    // Set to the number copied, not the number found, so readers looping up to m_nCount stay
    // inside the filled entries.
    out.m_nCount = n;
    return out;
}

template <class F>
KRectRArray listResult(KImage* image, F&& f) {
    // No picture and a failure inside both give a default KRectRArray, so callers cannot tell them
    // from each other by the result.
    return zvGuard(KRectRArray(), [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return KRectRArray();
        return toArray(f(m));
    });
}

// Shared body of yktDetectRect and yktDetectRect_scanner; scanner picks the service. corners must
// have room for four points.
bool detectOutline(KImage* image, float& status, KPoint* corners, const KRect& region, bool scanner) {
    return zvGuard(false, [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty() || !corners) return false;
        // The service works on a copy that starts with the caller's value. If it fails or raises
        // after changing the copy, the caller's status is still untouched.
        float s = status;
        std::array<cv::Point, 4> pts;
        const bool found = scanner ? zvsvc::detectRectScanner(m, s, pts, region)
                                   : zvsvc::detectRect(m, s, pts, region);
        if (!found) return false;  // outputs stay as the caller set them
        // Results are copied out only after success, so corners and status change together or not
        // at all.
        for (int i = 0; i < 4; ++i) corners[i] = KPoint(pts[i].x, pts[i].y);
        status = s;
        return true;
    });
}

// Shared body of yktCompare (first true) and yktCompare1. False is also the answer for a missing
// picture or a failure, so it does not prove that a comparison took place.
bool compareFrames(KImage* a, KImage* b, int threshold, KRect* regions, int count, bool first) {
    return zvGuard(false, [&]() {
        cv::Mat ma = CAdapter::kimg2Mat(a);
        cv::Mat mb = CAdapter::kimg2Mat(b);
        if (ma.empty() || mb.empty()) return false;
        std::vector<KRect> list;
        // A null pointer or a count of 0 or less leaves the list empty, and the service is still
        // called with it. Otherwise regions must hold count entries, which are copied.
        if (regions && count > 0) list.assign(regions, regions + count);
        return first ? zvsvc::compare(ma, mb, threshold, list) : zvsvc::compare1(ma, mb, threshold, list);
    });
}

// Stores an edge's key points, coordinates truncated toward zero.
int storePoints(KPoint* dst, const std::vector<cv::Point2f>& pts) {
    // The limit of 5000 must not exceed the size of the point arrays in KBookInfo; further points
    // are dropped.
    const int n = static_cast<int>(std::min<size_t>(pts.size(), 5000));
    // Truncation is not rounding: 12.9 becomes 12 and -0.7 becomes 0, where rounding down would
    // give -1.
    for (int i = 0; i < n; ++i)
        dst[i] = KPoint(static_cast<int>(std::trunc(pts[i].x)), static_cast<int>(std::trunc(pts[i].y)));
    return n;
}

void storeLandmarks(KBookInfo* info, const zvsvc::Curves& curves) {
    // Anything but exactly two curves leaves the record as it was, including counts from an
    // earlier page, so a caller that reuses a record cannot take its counts as proof of a new
    // detection.
    if (!info || curves.size() != 2) return;
    // The counts come from storePoints, so they match what was really stored even when an edge was
    // cut at the limit. Curve 0 is the top edge, curve 1 the bottom one.
    info->_arrPT_Top_Count = storePoints(info->_arrPT_Top, curves[0]);
    info->_arrPT_Bottom_Count = storePoints(info->_arrPT_Bottom, curves[1]);
}

}  // namespace

// --- grey and thresholds ---
KImage* yktGrayStyle(KImage* image) { return newHandle(image, [](cv::Mat& m) { return zvsvc::grayStyle(m); }); }
KImage* yktThreshold(KImage* image, int t) {
    // The level is passed on without a range check here.
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::threshold(m, t); });
}
KImage* yktAdaptiveThreshold(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::adaptiveThreshold(m); });
}
KImage* yktAdaptiveThreshold2(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::adaptiveThreshold2(m); });
}
KImage* yktBernsenThreshold(KImage* image) {
    // The service blurs its input before thresholding, and that input is the caller's picture.
    // Clone the image first if the original is still needed.
    return newHandle(image, [](cv::Mat& m) { return zvsvc::bernsenThreshold(m); });
}
KImage* yktAdaptiveThresholdEx(KImage* image, int method, int blockSize) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::adaptiveThresholdEx(m, method, blockSize); });
}
KImage* yktOptimalThreshold(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::optimalThreshold(m); });
}
KImage* yktGradientAdaptiveThreshold(KImage* image, float factor) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::gradientAdaptiveThreshold(m, factor); });
}
KImage* yktHistAdaptiveThreshold(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::histAdaptiveThreshold(m); });
}

// --- outline detection and comparison ---
bool yktDetectRect(KImage* image, float& status, KPoint* corners, KRect region) {
    // The last argument picks the service; the handling of outputs is the same as in the scanner
    // entry.
    return detectOutline(image, status, corners, region, false);
}
bool yktDetectRect_scanner(KImage* image, float& status, KPoint* corners, KRect region) {
    return detectOutline(image, status, corners, region, true);
}
KRectRArray yktDetectRect1(KImage* image, KRect region) {
    return listResult(image, [&](cv::Mat& m) { return zvsvc::detectRect1(m, region); });
}
KRectRArray yktDetectRect2(KImage* image, KRect region) {
    return listResult(image, [&](cv::Mat& m) { return zvsvc::detectRect2(m, region); });
}
KRectRArray yktDetectRectMulti(KImage* image, KRect region) {
    return listResult(image, [&](cv::Mat& m) { return zvsvc::detectRectMulti(m, region); });
}
KRectRArray yktDetectRectMultiForScanner(KImage* image, KRect region) {
    return listResult(image, [&](cv::Mat& m) { return zvsvc::detectRectMultiForScanner(m, region); });
}
KRectRArray yktDetectRectMultiForScannerBeta(KImage* image, KRect region) {
    return listResult(image, [&](cv::Mat& m) { return zvsvc::detectRectMultiForScannerBeta(m, region); });
}
bool yktCompare(KImage* first, KImage* second, int threshold, KRect* regions, int count) {
    return compareFrames(first, second, threshold, regions, count, true);
}
bool yktCompare1(KImage* first, KImage* second, int threshold, KRect* regions, int count) {
    return compareFrames(first, second, threshold, regions, count, false);
}

// --- geometry ---
KImage* yktResize(KImage* image, int width, int height, float scale, int interpolation) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::resize(m, width, height, scale, interpolation); });
}
KImage* yktRotateImage(KImage* image, float angle) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::rotateImage(m, angle); });
}
KImage* yktRotateImageKeepSize(KImage* image, float angle) {
    // Unlike yktRotateImage, the service works in place: the caller's picture is rotated too,
    // besides the handle that is returned.
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::rotateImageKeepSize(m, angle); });
}
KImage* yktRotateImageLeft(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::rotateImageLeft(m); });
}
KImage* yktCut(KImage* image, KRect rect) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::cut(m, rect); });
}
KImage* yktCutR(KImage* image, KRectR quad) {
    // For a quad that covers the whole picture the service may return its input. The result then
    // shares pixels with the image, and a later in-place edit of one shows in the other.
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::cutR(m, quad); });
}
KImage* yktCutR2(KImage* image, KRectR* quad) {
    // The check must come before the dereference in the lambda: the guard catches exceptions, not
    // a read through a null pointer.
    if (!quad) return nullptr;
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::cutR2(m, *quad); });
}
KImage* yktAdjustSkew(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::adjustSkew(m); });
}
bool yktFlip(KImage* image, int flipCode) {
    return inPlace(image, [&](cv::Mat& m) {
        // The service has no answer of its own, so the lambda supplies true; false then means no
        // picture or an exception.
        zvsvc::flip(m, flipCode);
        return true;
    });
}
KImage* yktMakeBorder(KImage* image, KRect borders, int borderType, int red, int green, int blue) {
    return newHandle(image,
                     [&](cv::Mat& m) { return zvsvc::makeBorder(m, borders, borderType, red, green, blue); });
}

// --- merging ---
KImage* yktMergerImage(KImage* first, KImage* second, bool vertical, bool frame) {
    // Two handles have to be mapped here, which newHandle does not do, so the same guard and empty
    // checks are written out. Both pictures are required.
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat a = CAdapter::kimg2Mat(first);
        cv::Mat b = CAdapter::kimg2Mat(second);
        if (a.empty() || b.empty()) return nullptr;
        return CAdapter::Mat2kimg(zvsvc::mergerImage(a, b, vertical, frame));
    });
}
KImage* yktMergerImage_A4(KImage* front, KImage* back, bool vertical) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat a = CAdapter::kimg2Mat(front);
        cv::Mat b = CAdapter::kimg2Mat(back);
        if (a.empty() || b.empty()) return nullptr;
        // The order of the pictures matters: the service takes the front first, then the back.
        return CAdapter::Mat2kimg(zvsvc::mergerImageA4(a, b, vertical));
    });
}

// --- blank page and halftone ---
bool yktDetectBlankPage(KImage* image, int limit) {
    // The service only reads the picture; inPlace is used for its checks and bool answer. False
    // can mean a page that is not blank, no picture or a failure.
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::detectBlankPage(m, limit); });
}
KImage* yktHalftone(KImage* image, int channel, int mode, int edgeLevel, int dropoutThreshold) {
    return newHandle(image,
                     [&](cv::Mat& m) { return zvsvc::halftone(m, channel, mode, edgeLevel, dropoutThreshold); });
}

// --- adjustment ---
KImage* yktImageStretch(KImage* image, int steps, int p1, int p2, float f1, float f2) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::imageStretch(m, steps, p1, p2, f1, f2); });
}
bool yktBackGroundSmooth(KImage* image, bool mode) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::backGroundSmooth(m, mode); });
}
bool yktLuminanceContrast(KImage* image, double contrast, int brightness) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::luminanceContrast(m, contrast, brightness); });
}
KImage* yktImgAdjust(KImage* image, int rangeIndex, int hue, int saturation, int lightness) {
    return newHandle(image,
                     [&](cv::Mat& m) { return zvsvc::imgAdjust(m, rangeIndex, hue, saturation, lightness); });
}
bool yktNoise(KImage* image, int level) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::noise(m, level); });
}
bool yktRemoveNoise(KImage* image, int passes, int kernelSize) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::removeNoise(m, passes, kernelSize); });
}
bool yktDeScreen(KImage* image, int unused) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::deScreen(m, unused); });
}
bool yktGamaCorrection(KImage* image, float gamma) {
    // No picture: nothing to correct, true.
    return zvGuard(false, [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        // This is why inPlace is not used: it would answer false for an empty picture. The
        // short-circuit also keeps the service from being called with one.
        return m.empty() || zvsvc::gamaCorrection(m, gamma);
    });
}
KImage* yktUnsharp(KImage* image, float sigma, int amount, int unused) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::unsharp(m, sigma, amount, unused); });
}
KImage* yktAdjustLevelAuto(KImage* image) {
    // The service gives an empty matrix when it cannot work out the levels, so callers must be
    // ready for a missing result even with a good picture.
    return newHandle(image, [](cv::Mat& m) { return zvsvc::adjustLevelAuto(m); });
}
KImage* yktAdjustLevelAutoVesk(KImage* image, int high, int low, float f1, float f2) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::adjustLevelAutoVesk(m, high, low, f1, f2); });
}
KImage* yktColorBlance(KImage* image, int red, int green, int blue) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::colorBlance(m, red, green, blue); });
}
bool yktColorEnhance(KImage* image, int unused) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::colorEnhance(m, unused); });
}
void yktColorDropout(KImage* image, int hue, int range) {
    inPlaceVoid(image, [&](cv::Mat& m) { zvsvc::colorDropout(m, hue, range); });
}
bool yktInverse(KImage* image) {
    return inPlace(image, [](cv::Mat& m) { return zvsvc::inverse(m); });
}
bool yktRemoveRED(KImage* image) {
    return inPlace(image, [](cv::Mat& m) { return zvsvc::removeRED(m); });
}
bool yktRmoveDust(KImage* image, int unused, int contourLength) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::rmoveDust(m, unused, contourLength); });
}
void yktCurvesAdjustment(KImage* image, int* table, int channelCode) {
    // Checked here because the service reads the table through a plain pointer. A null table
    // leaves the picture unchanged, with no sign to the caller.
    if (!table) return;
    inPlaceVoid(image, [&](cv::Mat& m) { zvsvc::curvesAdjustment(m, table, channelCode); });
}
KImage* yktFingerprintinversion(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::fingerprintinversion(m); });
}

// --- effects ---
KImage* yktPSEffect(KImage* image, int effect) {
    // For effects 0, 10 and numbers out of range the service may return its input, so the result
    // can be a second handle on the caller's pixels instead of a separate picture.
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::psEffect(m, effect); });
}

// Applies an effect to one rectangle of the picture by cutting it out, treating the piece and
// copying the result back. The picture is changed only by the final copy, so a failure at an
// earlier step leaves it as it was.
bool yktPSEffectEx(KImage* image, int effect, KRect rect) {
    return zvGuard(false, [&]() {
        KImage* piece = yktCut(image, rect);
        if (!piece) return false;
        KImage* result = yktPSEffect(piece, effect);
        // The piece is released before the result is tested, so it is freed on the failure path as
        // well. The entries called here catch their own exceptions, so none can skip a release.
        yktReleaseImage(&piece);
        if (!result) return false;
        // For a rectangle with left 40 and top 30 the result goes back with its corner at (40,
        // 30). yktCopyToRect refuses a result whose type differs from the picture's or that does
        // not fit there; ok carries that answer past the release.
        const bool ok = yktCopyToRect(image, result, KPoint(rect.m_nLeft, rect.m_nTop));
        yktReleaseImage(&result);
        return ok;
    });
}

bool yktPSEffectEx2(KImage* image, int effect, KRect* rects, int count) {
    return zvGuard(false, [&]() {
        if (!rects) return false;
        // Rectangles are treated in order and the first failure stops the loop without undoing
        // earlier ones: if the second of three fails, the first stays changed and the third is
        // untouched. Where rectangles overlap, later ones work on already treated pixels. A count
        // of 0 gives true.
        for (int i = 0; i < count; ++i)
            if (!yktPSEffectEx(image, effect, rects[i])) return false;
        return true;
    });
}

// --- enhancement ---
bool yktDocumentEnhance(KImage* image) {
    return inPlace(image, [](cv::Mat& m) { return zvsvc::documentEnhance(m); });
}
KImage* yktBillDocumentEnhance(KImage* image) {
    // The service takes the picture writable, so do not count on the original staying unchanged,
    // although a handle is returned.
    return newHandle(image, [](cv::Mat& m) { return zvsvc::billDocumentEnhance(m); });
}
bool yktBrightBalance(KImage* image, int mode) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::brightBalance(m, mode); });
}
bool yktEnhancement3In1(KImage* image, int mode, bool flag) {
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::enhancement3In1(m, mode, flag); });
}
KImage* yktTextEnhancementBW(KImage* image, float strength, bool blackWhite) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::textEnhancementBW(m, strength, blackWhite); });
}

// --- repair and analysis ---
bool yktPunchHold(KImage* image, bool first, bool second, int p1, int p2, int p3) {
    // The name given is what the error log shows, so keep it equal to the entry's name. It is how
    // a real fault can be told from a page with nothing to repair.
    return inPlaceRepair("yktPunchHold", image,
                         [&](cv::Mat& m) { return zvsvc::punchHold(m, first, second, p1, p2, p3); });
}
bool yktFillBorder(KImage* image, int radiusCode, int fillCode, int mode, int r, int g, int b) {
    return inPlaceRepair("yktFillBorder", image,
                         [&](cv::Mat& m) { return zvsvc::fillBorder(m, radiusCode, fillCode, mode, r, g, b); });
}
KRectRArray yktFace_detection(KImage* image) {
    // Faces come back as quads through toArray, so the limit of 100 holds here too.
    return listResult(image, [](cv::Mat& m) { return zvsvc::faceDetection(m); });
}
KImage* yktShadowHighlight(KImage* image, int shadow, int highlight) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::shadowHighlight(m, shadow, highlight); });
}
bool yktPictureClassification(KImage* image, int& code, int& value, float& angle, bool& flag) {
    return zvGuard(false, [&]() {
        // Cleared before the picture is looked at, so a true left from an earlier call cannot
        // survive a missing picture. The other outputs keep the caller's values in that case.
        flag = false;
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return false;
        // The service writes straight into the caller's variables, with no local copies as in
        // detectOutline, so read them only after true.
        return zvsvc::pictureClassification(m, code, value, angle, flag);
    });
}
bool yktPictureClassification_text(KImage* image, int& code) {
    // With no picture, code keeps the value the caller gave it.
    return inPlace(image, [&](cv::Mat& m) { return zvsvc::pictureClassificationText(m, code); });
}

// --- book pages ---
void yktBookStretch_Getlandamarks(KImage* left, KImage* right, KBookInfo* leftInfo, KBookInfo* rightInfo) {
    // The pages are independent: a failure on one leaves the other alone.
    zvGuardVoid([&]() {
        cv::Mat m = CAdapter::kimg2Mat(left);
        // Side 0 is the left page. A missing picture or record skips this page only.
        if (!m.empty() && leftInfo) storeLandmarks(leftInfo, zvsvc::bookLandmarks(m, 0));
    });
    // A second guard, not one around both pages: if the left page raises, control still arrives
    // here and the right page is handled.
    zvGuardVoid([&]() {
        cv::Mat m = CAdapter::kimg2Mat(right);
        if (!m.empty() && rightInfo) storeLandmarks(rightInfo, zvsvc::bookLandmarks(m, 1));
    });
}

void yktBookStretch_Getlandamarks_double(KImage* spread, KBookInfo* leftInfo, KBookInfo* rightInfo) {
    zvGuardVoid([&]() {
        cv::Mat m = CAdapter::kimg2Mat(spread);
        // Unlike the two-picture entry, both records are required: with one missing, neither is
        // filled.
        if (m.empty() || !leftInfo || !rightInfo) return;
        zvsvc::Curves l, r;
        // Both pages are detected into local lists before anything is stored, so an exception in
        // the service leaves both records untouched. After that each page is stored on its own,
        // and one without two curves does not hold back the other.
        zvsvc::bookLandmarksDouble(m, l, r);
        storeLandmarks(leftInfo, l);
        storeLandmarks(rightInfo, r);
    });
}

KImage* yktBookStretch_landamarksStretch_left(KImage* page) {
    return newHandle(page, [](cv::Mat& m) { return zvsvc::bookStretchLeft(m); });
}
KImage* yktBookStretch_landamarksStretch_right(KImage* page) {
    return newHandle(page, [](cv::Mat& m) { return zvsvc::bookStretchRight(m); });
}
KImage* yktBookStretch_landamarksStretch_double(KImage* spread, KBookInfo*, KBookInfo*, bool) {
    return newHandle(spread, [](cv::Mat& m) { return zvsvc::bookStretchDouble(m); });
}

KImage* yktBookStretch_landamarksStretch(KImage* left, KImage* right, KBookInfo* leftDetected,
                                         KBookInfo* leftEdited, KBookInfo* rightDetected, KBookInfo* rightEdited,
                                         bool hideFingers) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat l = CAdapter::kimg2Mat(left);
        cv::Mat r = CAdapter::kimg2Mat(right);
        // One page is enough; the service then gets an empty matrix for the other.
        if (l.empty() && r.empty()) return nullptr;
        // A page without a detected record only comes back unflattened.
        if (l.empty() || !leftDetected) leftDetected = nullptr;
        // A record without its page is dropped, so the service never gets detected curves for an
        // empty matrix. Only this entry's own pointer changes, not the caller's record. The edited
        // records are passed on as they came.
        if (r.empty() || !rightDetected) rightDetected = nullptr;
        return CAdapter::Mat2kimg(zvsvc::bookLandmarksStretch(l, r, leftDetected, leftEdited, rightDetected,
                                                              rightEdited, hideFingers));
    });
}

KImage* yktBookStretch_CurveShow_double(KImage* spread, KBookInfo* leftInfo, KBookInfo* rightInfo) {
    // Both records are dereferenced in the lambda, so they are tested before it can run.
    if (!leftInfo || !rightInfo) return nullptr;
    return newHandle(spread, [&](cv::Mat& m) {
        zvsvc::bookCurveShowDouble(m, *leftInfo, *rightInfo);
        // The curves are drawn into the caller's picture, and returning m makes the result a
        // second handle on those same pixels. Clone the spread first to keep a version without
        // curves.
        return m;
    });
}
KImage* yktBookStretch_CurveShow(KImage* image, KBookInfo* info) {
    if (!info) return nullptr;
    return newHandle(image, [&](cv::Mat& m) {
        // Drawn in place as in the double entry: the image itself carries the curves afterwards.
        zvsvc::bookCurveShow(m, *info);
        return m;
    });
}
KImage* yktBookStretch_FingerRemoval(KImage* image, int mode) {
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::bookFingerRemoval(m, mode); });
}
KImage* yktBookStretch_Enhance(KImage* image) {
    return newHandle(image, [](cv::Mat& m) { return zvsvc::bookEnhance(m); });
}
KImage* yktBookStretch_inpaint(KImage* image, int side) {
    // The side is passed on as given; bookLandmarks uses 0 for left and 1 for right.
    return newHandle(image, [&](cv::Mat& m) { return zvsvc::bookInpaint(m, side); });
}

// --- watermarks ---
KImage* yktWaterMark1(KImage* image, char* text, char* fontPath, long size, long red, long green, long blue,
                      int angle, float alpha, int tile) {
    // Text and font path are plain C strings handed straight to the service, so null is refused
    // before the picture is mapped.
    if (!text || !fontPath) return nullptr;
    return newHandle(image, [&](cv::Mat& m) {
        return zvsvc::waterMark1(m, text, fontPath, size, red, green, blue, angle, alpha, tile);
    });
}
KImage* yktWaterMark2(KImage* image, char* text, char* fontPath, long size, long red, long green, long blue,
                      float alpha, int position) {
    if (!text || !fontPath) return nullptr;
    return newHandle(image, [&](cv::Mat& m) {
        // Here the service gets the picture writable, unlike in yktWaterMark1 and yktWaterMark, so
        // the original may be marked as well as the result.
        return zvsvc::waterMark2(m, text, fontPath, size, red, green, blue, alpha, position);
    });
}
KImage* yktWaterMark(KImage* image, char* text, char* fontPath, long size, int x, int y, long red, long green,
                     long blue, int angle, float alpha) {
    if (!text || !fontPath) return nullptr;
    return newHandle(image, [&](cv::Mat& m) {
        // The colour goes in as red, green, blue, although the pixels are stored B, G, R; keep
        // this order when changing the call.
        return zvsvc::waterMark(m, text, fontPath, size, x, y, red, green, blue, angle, alpha);
    });
}
KImage* yktImage_WaterMark(KImage* image, KImage* mark, KPoint centre, float alpha) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat m = CAdapter::kimg2Mat(image);
        cv::Mat mk = CAdapter::kimg2Mat(mark);
        // Both the picture and the mark are needed; without a mark the answer is NULL, not an
        // unmarked copy.
        if (m.empty() || mk.empty()) return nullptr;
        // The point is the middle of the mark, not its top left corner as in yktCopyToRect. The
        // picture is passed writable, the mark read-only.
        return CAdapter::Mat2kimg(zvsvc::imageWaterMark(m, mk, cv::Point(centre.x, centre.y), alpha));
    });
}
