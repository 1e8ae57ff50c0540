// Services whose subsystems are not in this build yet. Each throws before it
// touches a pixel; the entry guard turns that into the entry's failure value.
// Remove a definition here when its subsystem provides the real one.
#include "ZvServices.h"

#define ZV_PENDING(name) throw NotAvailable(name)

namespace zvsvc {



std::vector<Quad> detectRectMultiForScanner(const cv::Mat&, const KRect&) { ZV_PENDING("detectRectMultiForScanner"); }
std::vector<Quad> detectRectMultiForScannerBeta(const cv::Mat&, const KRect&) { ZV_PENDING("detectRectMultiForScannerBeta"); }


cv::Mat imageStretch(const cv::Mat&, int, int, int, float, float) { ZV_PENDING("imageStretch"); }
bool backGroundSmooth(cv::Mat&, bool) { ZV_PENDING("backGroundSmooth"); }
bool luminanceContrast(cv::Mat&, double, int) { ZV_PENDING("luminanceContrast"); }
cv::Mat imgAdjust(const cv::Mat&, int, int, int, int) { ZV_PENDING("imgAdjust"); }
bool noise(cv::Mat&, int) { ZV_PENDING("noise"); }
bool removeNoise(cv::Mat&, int, int) { ZV_PENDING("removeNoise"); }
bool deScreen(cv::Mat&, int) { ZV_PENDING("deScreen"); }
bool gamaCorrection(cv::Mat&, float) { ZV_PENDING("gamaCorrection"); }
cv::Mat unsharp(const cv::Mat&, float, int, int) { ZV_PENDING("unsharp"); }
cv::Mat adjustLevelAuto(const cv::Mat&) { ZV_PENDING("adjustLevelAuto"); }
cv::Mat adjustLevelAutoVesk(const cv::Mat&, int, int, float, float) { ZV_PENDING("adjustLevelAutoVesk"); }
cv::Mat colorBlance(const cv::Mat&, int, int, int) { ZV_PENDING("colorBlance"); }
bool colorEnhance(cv::Mat&, int) { ZV_PENDING("colorEnhance"); }
void colorDropout(cv::Mat&, int, int) { ZV_PENDING("colorDropout"); }
bool inverse(cv::Mat&) { ZV_PENDING("inverse"); }
bool removeRED(cv::Mat&) { ZV_PENDING("removeRED"); }
bool rmoveDust(cv::Mat&, int, int) { ZV_PENDING("rmoveDust"); }
void curvesAdjustment(cv::Mat&, const int*, int) { ZV_PENDING("curvesAdjustment"); }
cv::Mat fingerprintinversion(const cv::Mat&) { ZV_PENDING("fingerprintinversion"); }


bool documentEnhance(cv::Mat&) { ZV_PENDING("documentEnhance"); }
cv::Mat billDocumentEnhance(cv::Mat&) { ZV_PENDING("billDocumentEnhance"); }
bool brightBalance(cv::Mat&, int) { ZV_PENDING("brightBalance"); }
bool enhancement3In1(cv::Mat&, int, bool) { ZV_PENDING("enhancement3In1"); }
cv::Mat textEnhancementBW(const cv::Mat&, float, bool) { ZV_PENDING("textEnhancementBW"); }

bool punchHold(cv::Mat&, bool, bool, int, int, int) { ZV_PENDING("punchHold"); }
std::vector<Quad> faceDetection(const cv::Mat&) { ZV_PENDING("faceDetection"); }
bool pictureClassification(cv::Mat&, int&, int&, float&, bool&) { ZV_PENDING("pictureClassification"); }
bool pictureClassificationText(const cv::Mat&, int&) { ZV_PENDING("pictureClassificationText"); }


}  // namespace zvsvc
