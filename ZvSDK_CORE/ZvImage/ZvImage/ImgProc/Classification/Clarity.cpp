// Clarity of the characters on a page: the average edge strength over the
// character-sized dark marks.
#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"

bool CPictureClassification::Definition_Calculation(cv::Mat picture)
{
    if (picture.empty()) return false;
    cv::Mat work;
    float factor = 0.5f;
    const int shorter = std::min(picture.cols, picture.rows);
    if (shorter >= 2201) {
        cv::resize(picture, work, cv::Size(), 0.4, 0.4, cv::INTER_LINEAR);
        // The factor makes the size limits mean the same at each scale: 0.4 x 1.25, 0.5 x 1.0 and
        // 1 x 0.5 all give half the source size.
        factor = 1.25f;
    } else if (shorter >= 1801) {
        cv::resize(picture, work, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        factor = 1.0f;
    } else {
        work = picture;
    }
    const cv::Mat grey = CAdapter::GrayStyle(work);
    cv::Mat magnitude = zv::classif::sobelMagnitude(grey);

    cv::Mat local, limit, dark;
    cv::blur(grey, local, cv::Size(50, 50));
    local.convertTo(limit, CV_8U, 0.9);
    cv::compare(grey, limit, dark, cv::CMP_LT);
    zv::classif::clearFrame(dark, static_cast<int>(0.15 * std::min(dark.cols, dark.rows)));
    const float darkMean = static_cast<float>(cv::mean(dark)[0]);

    const cv::Mat chars = zv::classif::growComponents(dark, [&](const zv::classif::Component& c) {
        const int h = static_cast<int>(c.h * factor), w = static_cast<int>(c.w * factor);
        const bool drop = (h < 4 && w < 4) || h > 40 || w > 40 || (h > 20 && h / (w + 0.001) > 3.0) ||
                          (w > 20 && h / (w + 0.001) < 0.3);
        return !drop;
    });
    const double charMean = cv::mean(chars)[0];
    magnitude.setTo(0, chars == 0);
    const double ratio = cv::mean(magnitude)[0] / (charMean + 0.00001);
    return ratio < 0.55 && charMean > 0.5 && static_cast<float>(charMean) / darkMean > 0.4f;
}
