// Services whose subsystems are not in this build yet. Each throws before it
// touches a pixel; the entry guard turns that into the entry's failure value.
// Remove a definition here when its subsystem provides the real one.
#include "ZvServices.h"

#define ZV_PENDING(name) throw NotAvailable(name)

namespace zvsvc {


cv::Mat gradientAdaptiveThreshold(const cv::Mat&, float) { ZV_PENDING("gradientAdaptiveThreshold"); }
cv::Mat histAdaptiveThreshold(const cv::Mat&) { ZV_PENDING("histAdaptiveThreshold"); }



cv::Mat imageStretch(const cv::Mat&, int, int, int, float, float) { ZV_PENDING("imageStretch"); }
bool backGroundSmooth(cv::Mat&, bool) { ZV_PENDING("backGroundSmooth"); }
bool deScreen(cv::Mat&, int) { ZV_PENDING("deScreen"); }
bool gamaCorrection(cv::Mat&, float) { ZV_PENDING("gamaCorrection"); }
cv::Mat adjustLevelAuto(const cv::Mat&) { ZV_PENDING("adjustLevelAuto"); }
cv::Mat adjustLevelAutoVesk(const cv::Mat&, int, int, float, float) { ZV_PENDING("adjustLevelAutoVesk"); }
void curvesAdjustment(cv::Mat&, const int*, int) { ZV_PENDING("curvesAdjustment"); }



bool pictureClassification(cv::Mat&, int&, int&, float&, bool&) { ZV_PENDING("pictureClassification"); }
bool pictureClassificationText(const cv::Mat&, int&) { ZV_PENDING("pictureClassificationText"); }

Curves bookLandmarks(const cv::Mat&, int) { ZV_PENDING("bookLandmarks"); }
void bookLandmarksDouble(const cv::Mat&, Curves&, Curves&) { ZV_PENDING("bookLandmarksDouble"); }
cv::Mat bookLandmarksStretch(const cv::Mat&, const cv::Mat&, const KBookInfo*, const KBookInfo*, const KBookInfo*,
                             const KBookInfo*, bool) { ZV_PENDING("bookLandmarksStretch"); }
cv::Mat bookStretchLeft(const cv::Mat&) { ZV_PENDING("bookStretchLeft"); }
cv::Mat bookStretchRight(const cv::Mat&) { ZV_PENDING("bookStretchRight"); }
cv::Mat bookStretchDouble(const cv::Mat&) { ZV_PENDING("bookStretchDouble"); }
void bookCurveShow(cv::Mat&, const KBookInfo&) { ZV_PENDING("bookCurveShow"); }
void bookCurveShowDouble(cv::Mat&, const KBookInfo&, const KBookInfo&) { ZV_PENDING("bookCurveShowDouble"); }
cv::Mat bookFingerRemoval(const cv::Mat&, int) { ZV_PENDING("bookFingerRemoval"); }
cv::Mat bookEnhance(const cv::Mat&) { ZV_PENDING("bookEnhance"); }
cv::Mat bookInpaint(const cv::Mat&, int) { ZV_PENDING("bookInpaint"); }

}  // namespace zvsvc
