// Document-enhancement services of the exported entries.
#include "ZvServices.h"

#include "ColorEnhance.h"
#include "TextEnhancement.h"
#include "newColorEnhance.h"

#include <opencv2/imgproc.hpp>

namespace {

// Writes a grey page into the handle's pixels: as it is for a grey handle,
// in all three channels for a colour one.
void storeGrey(const cv::Mat& page, cv::Mat& m)
{
    if (m.channels() == 1) {
        if (page.data != m.data)
            page.copyTo(m);
    } else {
        cv::cvtColor(page, m, cv::COLOR_GRAY2BGR);
    }
}

bool greyOrBgr(const cv::Mat& m)
{
    return m.type() == CV_8UC1 || m.type() == CV_8UC3;
}

// The seal modes keep one channel as the limit of the other two.
void limitTo(std::vector<cv::Mat>& planes, int keep)
{
    for (int c = 0; c < 3; ++c)
        if (c != keep)
            cv::min(planes[c], planes[keep], planes[c]);
}

}  // namespace

namespace zvsvc {

bool brightBalance(cv::Mat& m, int)
{
    if (!greyOrBgr(m))
        return false;
    const cv::Mat page = CnewColorEnhance::black_whiteEnhance(m, true);
    if (page.empty())
        return false;
    storeGrey(page, m);
    return true;
}

bool enhancement3In1(cv::Mat& m, int mode, bool)
{
    const bool red = mode == 1 || mode == 10;
    const bool blue = mode == 2 || mode == 20;
    if (!red && !blue) {
        if (!greyOrBgr(m))
            return false;
        const cv::Mat page = CnewColorEnhance::black_whiteEnhance(m, false);
        if (page.empty())
            return false;
        storeGrey(page, m);
        return true;
    }
    if (m.type() != CV_8UC3)
        return false;
    CnewColorEnhance::unevenLightCompensate2(m, 100);
    m.convertTo(m, -1, 1.05);
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    limitTo(planes, red ? 2 : 0);
    cv::merge(planes, m);
    return true;
}

bool documentEnhance(cv::Mat& m)
{
    return CnewColorEnhance::photoshopEnhancement(m, 0.1f, 0.05f);
}

cv::Mat billDocumentEnhance(cv::Mat& m)
{
    return CnewColorEnhance::textEnhance(m);
}

bool colorEnhance(cv::Mat& m, int)
{
    return CColorEnhance::shadowEnhance(m, m);
}

cv::Mat textEnhancementBW(const cv::Mat& m, float strength, bool blackWhite)
{
    // One matrix as source and destination: the method re-points it to its
    // own copy first, so the handle's pixels are never written.
    cv::Mat work = m;
    if (!CTextEnhancement::textEnhancementBW(work, work, strength, blackWhite))
        return cv::Mat();
    return work;
}

}  // namespace zvsvc
