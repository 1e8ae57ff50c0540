#pragma once
// Image algorithms the exported entries call. Each is declared here and
// defined in its algorithm's own source.
//
// Matrices are 8-bit B, G, R (or grey) and share the handle's pixels:
// "in place" services write into `m`; services returning a matrix give the
// picture the entry registers as its result handle (return `m` itself for
// a second handle on the same pixels).
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZvImage/KImage.h"

namespace zvsvc {

// Four corners in order around an outline, and an angle or status.
struct Quad {
    std::array<cv::Point, 4> pts;
    float angle = 0.0f;
};

// Key points of the top (curve 0) and bottom (curve 1) page edges.
using Curves = std::vector<std::vector<cv::Point2f>>;

// --- text and watermarks ---
cv::Mat waterMark2(cv::Mat& m, const char* text, const char* font, long size, long r, long g, long b,
                   float alpha, int position);
cv::Mat waterMark1(const cv::Mat& m, const char* text, const char* font, long size, long r, long g, long b,
                   int angle, float alpha, int tile);
cv::Mat waterMark(const cv::Mat& m, const char* text, const char* font, long size, int x, int y, long r,
                  long g, long b, int angle, float alpha);
cv::Mat imageWaterMark(cv::Mat& m, const cv::Mat& mark, cv::Point centre, float alpha);

// --- grey and thresholds (new pictures) ---
cv::Mat grayStyle(const cv::Mat& m);
cv::Mat threshold(const cv::Mat& m, int t);
cv::Mat adaptiveThreshold(const cv::Mat& m);
cv::Mat adaptiveThreshold2(const cv::Mat& m);
cv::Mat bernsenThreshold(cv::Mat& m);  // blurs m in place first
cv::Mat adaptiveThresholdEx(const cv::Mat& m, int method, int blockSize);
cv::Mat optimalThreshold(const cv::Mat& m);
cv::Mat gradientAdaptiveThreshold(const cv::Mat& m, float factor);
cv::Mat histAdaptiveThreshold(const cv::Mat& m);

// --- blank page, halftone ---
bool detectBlankPage(const cv::Mat& m, int limit);
cv::Mat halftone(const cv::Mat& m, int channel, int mode, int edgeLevel, int dropoutThreshold);

// --- outline detection and comparison ---
bool detectRect(const cv::Mat& m, float& status, std::array<cv::Point, 4>& corners, const KRect& region);
bool detectRectScanner(const cv::Mat& m, float& status, std::array<cv::Point, 4>& corners,
                       const KRect& region);
std::vector<Quad> detectRect1(const cv::Mat& m, const KRect& region);
std::vector<Quad> detectRect2(const cv::Mat& m, const KRect& region);
std::vector<Quad> detectRectMulti(const cv::Mat& m, const KRect& region);
std::vector<Quad> detectRectMultiForScanner(const cv::Mat& m, const KRect& region);
std::vector<Quad> detectRectMultiForScannerBeta(const cv::Mat& m, const KRect& region);
bool compare(const cv::Mat& a, const cv::Mat& b, int threshold, const std::vector<KRect>& regions);
bool compare1(const cv::Mat& a, const cv::Mat& b, int threshold, const std::vector<KRect>& regions);

// --- geometry and merging ---
cv::Mat resize(const cv::Mat& m, int width, int height, float scale, int interpolation);
cv::Mat rotateImage(const cv::Mat& m, float angle);
cv::Mat rotateImageKeepSize(cv::Mat& m, float angle);  // in place
cv::Mat rotateImageLeft(const cv::Mat& m);
cv::Mat cut(const cv::Mat& m, const KRect& rect);
cv::Mat cutR(cv::Mat& m, const KRectR& quad);   // may return m for the whole picture
cv::Mat cutR2(const cv::Mat& m, const KRectR& quad);
cv::Mat adjustSkew(const cv::Mat& m);
void flip(cv::Mat& m, int flipCode);
cv::Mat makeBorder(const cv::Mat& m, const KRect& borders, int borderType, int r, int g, int b);
cv::Mat mergerImage(const cv::Mat& a, const cv::Mat& b, bool vertical, bool frame);
cv::Mat mergerImageA4(const cv::Mat& front, const cv::Mat& back, bool vertical);

// --- adjustment ---
cv::Mat imageStretch(const cv::Mat& m, int steps, int p1, int p2, float f1, float f2);
bool backGroundSmooth(cv::Mat& m, bool mode);
bool luminanceContrast(cv::Mat& m, double contrast, int brightness);
cv::Mat imgAdjust(const cv::Mat& m, int rangeIndex, int hue, int saturation, int lightness);
bool noise(cv::Mat& m, int level);
bool removeNoise(cv::Mat& m, int passes, int kernelSize);
bool deScreen(cv::Mat& m, int unused);
bool gamaCorrection(cv::Mat& m, float gamma);
cv::Mat unsharp(const cv::Mat& m, float sigma, int amount, int unused);
cv::Mat adjustLevelAuto(const cv::Mat& m);  // empty when the levels fail
cv::Mat adjustLevelAutoVesk(const cv::Mat& m, int high, int low, float f1, float f2);
cv::Mat colorBlance(const cv::Mat& m, int red, int green, int blue);
bool colorEnhance(cv::Mat& m, int unused);
void colorDropout(cv::Mat& m, int hue, int range);
bool inverse(cv::Mat& m);
bool removeRED(cv::Mat& m);
bool rmoveDust(cv::Mat& m, int unused, int contourLength);
void curvesAdjustment(cv::Mat& m, const int* table, int channelCode);
cv::Mat fingerprintinversion(const cv::Mat& m);

// --- effects ---
cv::Mat psEffect(cv::Mat& m, int effect);  // may return m (effects 0, 10, out of range)
// Artistic effects 3-9 as a new BGR picture (grey and BGRA input converted);
// empty for other numbers or an empty picture. The input is not changed.
cv::Mat filterEffect(const cv::Mat& m, int effect);

// --- enhancement ---
bool documentEnhance(cv::Mat& m);
cv::Mat billDocumentEnhance(cv::Mat& m);
bool brightBalance(cv::Mat& m, int mode);
bool enhancement3In1(cv::Mat& m, int mode, bool flag);
cv::Mat textEnhancementBW(const cv::Mat& m, float strength, bool blackWhite);

// --- repair and analysis ---
bool punchHold(cv::Mat& m, bool first, bool second, int p1, int p2, int p3);
bool fillBorder(cv::Mat& m, int radiusCode, int fillCode, int mode, int r, int g, int b);
std::vector<Quad> faceDetection(const cv::Mat& m);
cv::Mat shadowHighlight(cv::Mat& m, int shadow, int highlight);
bool pictureClassification(cv::Mat& m, int& code, int& value, float& angle, bool& flag);
bool pictureClassificationText(const cv::Mat& m, int& code);

// --- book pages ---
// Landmarks of one page (side 0 left, 1 right); fewer or more than two
// curves mean no pair of edges was found.
Curves bookLandmarks(const cv::Mat& page, int side);
// Landmarks of both pages of a spread.
void bookLandmarksDouble(const cv::Mat& spread, Curves& left, Curves& right);
cv::Mat bookLandmarksStretch(const cv::Mat& left, const cv::Mat& right, const KBookInfo* leftDetected,
                             const KBookInfo* leftEdited, const KBookInfo* rightDetected,
                             const KBookInfo* rightEdited, bool hideFingers);
cv::Mat bookStretchLeft(const cv::Mat& page);
cv::Mat bookStretchRight(const cv::Mat& page);
cv::Mat bookStretchDouble(const cv::Mat& spread);
void bookCurveShow(cv::Mat& m, const KBookInfo& info);
void bookCurveShowDouble(cv::Mat& spread, const KBookInfo& left, const KBookInfo& right);
cv::Mat bookFingerRemoval(const cv::Mat& m, int mode);
cv::Mat bookEnhance(const cv::Mat& m);
cv::Mat bookInpaint(const cv::Mat& m, int side);

}  // namespace zvsvc
