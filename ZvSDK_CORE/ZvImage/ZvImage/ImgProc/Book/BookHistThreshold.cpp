// Binarisation at the valley after the dark peak of the brightness histogram.
#include "Book/BookProcess.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

// Returns 255 where the picture is brighter than a threshold found from its histogram. An empty
// picture gives an empty mask.
cv::Mat CBookProcess::HistAdaptiveThreshold(cv::Mat picture, bool valueOnly)
{
    if (picture.empty())
        return cv::Mat();
    cv::Mat V;
    if (picture.channels() == 3) {
        cv::Mat hsv;
        cv::cvtColor(picture, hsv, cv::COLOR_BGR2HSV);
        cv::extractChannel(hsv, V, 2);
    } else {
        V = picture.clone();
    }

    // 255 bins over [0, 256).
    const int bins = 255;
    const float range[] = {0.f, 256.f};
    const float* ranges[] = {range};
    const int channels[] = {0};
    cv::Mat hist;
    cv::calcHist(&V, 1, channels, cv::Mat(), hist, 1, &bins, ranges, true, false);
    std::vector<double> h(bins);
    for (int i = 0; i < bins; ++i) h[i] = hist.at<float>(i);

    // Five in-place passes of a 1-2-3-2-1 kernel.
    for (int pass = 0; pass < 5; ++pass)
        for (int i = 3; i <= 251; ++i) {
            // The two lower neighbours were already smoothed in this pass, so the order of i
            // affects the result. The loop limits keep i - 2 and i + 2 inside the bins.
            const float acc = static_cast<float>(h[i - 2]) + 2.0f * static_cast<float>(h[i - 1]) +
                              3.0f * static_cast<float>(h[i]) + 2.0f * static_cast<float>(h[i + 1]) +
                              static_cast<float>(h[i + 2]);
            h[i] = acc / 9.0f;
        }

    // Dark peak among bins 0..119, then the valley within 20 bins after it.
    int peak = 0;
    for (int i = 1; i < 120; ++i)
        if (static_cast<float>(h[i]) > static_cast<float>(h[peak])) peak = i;
    int valley = peak;
    // The minimum is held as a whole number, so after 12.7 a count of 12.3 does not move the
    // valley.
    int low = static_cast<int>(h[peak]);
    for (int i = peak + 1; i < std::min(peak + 20, bins); ++i)
        if (h[i] < low) {
            low = static_cast<int>(h[i]);
            valley = i;
        }
    // The clamp bounds the effect of a misleading histogram: a valley of 63 stays 63 with
    // valueOnly, but becomes 80 without it.
    const int t = valueOnly ? std::min(70, std::max(50, valley)) : std::min(100, std::max(80, valley));

    cv::Mat mask;
    cv::threshold(V, mask, t, 255, cv::THRESH_BINARY);
    if (!valueOnly && picture.channels() == 3) {
        std::vector<cv::Mat> bgr;
        cv::split(picture, bgr);
        cv::Mat qb, qg;
        // Quotients are rounded to whole numbers, so 0 or 2 and more marks a strong colour cast.
        // Blue 60 over red 200 rounds to 0 and the pixel is set however dark it is; 90 over 100
        // rounds to 1 and is left to the threshold.
        cv::divide(bgr[0], bgr[2], qb, 1, CV_8U);
        cv::divide(bgr[1], bgr[2], qg, 1, CV_8U);
        mask |= (qb == 0) | (qb >= 2) | (qg == 0) | (qg >= 2);
    }
    return mask;
}
