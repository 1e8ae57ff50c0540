// Level, background, gamma, de-screening and curve services of the entries.
#include "CurvesAdjustment.h"
#include "Enhancement/AutoLevel.h"
#include "ImageEnhancement.h"
#include "ZvServices.h"

namespace zvsvc {

cv::Mat imageStretch(const cv::Mat& m, int steps, int p1, int p2, float f1, float f2) {
    cv::Mat out;
    const bool stepped = CImageEnhancement::imageStretch(m, out, static_cast<unsigned int>(steps), p1, p2, f1, f2);
    if (stepped && m.channels() == 1) {
        // A grey picture takes the result in its own pixels; the new handle shares them.
        cv::Mat own = m;
        out.copyTo(own);
        return own;
    }
    return out;
}

bool backGroundSmooth(cv::Mat& m, bool mode) { return CAutoLevel::backGroundColorProcessing(m, m, mode); }

bool deScreen(cv::Mat& m, int) { return CImageEnhancement::DeScreen(m, 7, 0, 0); }

bool gamaCorrection(cv::Mat& m, float gamma) { return CImageEnhancement::gamaCorrection(m, gamma); }

cv::Mat adjustLevelAuto(const cv::Mat& m) {
    cv::Mat out;
    if (!CAutoLevel::AdjustLevelAuto(m, out)) return cv::Mat();
    return out;
}

cv::Mat adjustLevelAutoVesk(const cv::Mat& m, int high, int low, float f1, float f2) {
    cv::Mat out;
    CAutoLevel::AdjustLevelAutoVesk(m, out, high, low, f1, f2);
    return out;
}

void curvesAdjustment(cv::Mat& m, const int* table, int channelCode) {
    if (!table) return;
    int curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = table[i];
    CCurvesAdjustment::curves(m, curve, channelCode);
}

}  // namespace zvsvc
