/*
 * Cleans a scanned page on a rescaled black-and-white working copy and then brings it back to its
 * original size. DeNoise runs the steps: a median removes the finest dots, DeNoise_core collects
 * the short outlines of the dark parts that remain, and these are filled with white. The caller's
 * picture is replaced only at the end, so an early return leaves it untouched.
 */
#include "DeleteNoise_BW.h"

#include "Enhancement/ContourFrame.h"
#include "cv3compat.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

constexpr double kBudget = 9000000.0;

}  // namespace

int CDeleteNoise_BW::DeNoise(cv::Mat& img, int degree)
{
    if (img.empty())
        return 1;
    if (img.depth() != CV_8U || (img.channels() != 1 && img.channels() != 3))
        return 2;
    cv::Mat work;
    if (img.channels() == 3)
        cv::cvtColor(img, work, cv::COLOR_BGR2GRAY);
    else
        work = img.clone();

    // Large pages shrink to the budget; small ones grow by the square root
    // of the area ratio, so the working copy stays within the budget.
    float s = static_cast<float>(kBudget / (static_cast<double>(img.rows) * img.cols));
    // The factor applies to each side. A 1000 x 1000 page has ratio 9 and grows by 3 to 3000 x
    // 3000; a 3000 x 6000 page has ratio 0.5 and shrinks to 1500 x 3000.
    if (s > 1.0f)
        s = std::sqrt(s);
    const cv::Size working(static_cast<int>(img.cols * s), static_cast<int>(img.rows * s));
    if (working.width <= 9 || working.height <= 9)
        return 1;
    cv::resize(work, work, working, 0, 0, cv::INTER_CUBIC);
    // Cubic resizing makes greys along the edges; the outline search needs plain 0 and 255 again.
    // The same holds after the resize back.
    cv::threshold(work, work, 128, 255, cv::THRESH_BINARY);

    if (degree == 1 || degree == 2) {
        DeNoiseDegree_low(work, degree == 1 ? 3 : 5);
        const auto specks = DeNoise_core(work, degree == 1 ? 40 : 70, 0);
        if (!specks.empty())
            zv::fillOutlines(work, specks, cv::Scalar(255));
    } else {
        DeNoiseDegree_low(work, 3);
    }
    cv::resize(work, work, img.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat out;
    cv::threshold(work, out, 128, 255, cv::THRESH_BINARY);
    // img gets a new one-channel buffer, so other headers on the old pixels do not see the result.
    img = out;
    return 0;
}

std::vector<std::vector<cv::Point>> CDeleteNoise_BW::DeNoise_core(cv::Mat& bw, unsigned int maxPoints, int)
{
    std::vector<std::vector<cv::Point>> kept;
    if (bw.empty() || bw.type() != CV_8UC1)
        return kept;
    cv::Mat inv;
    // Contours are traced around non-zero pixels, so the dark parts must become white first.
    cv::bitwise_not(bw, inv);
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7), cv::Point(3, 3));
    // Growing by 3 px on each side joins parts up to 6 px apart. Neighbouring strokes thus merge
    // into long outlines that pass the limit, while isolated specks stay short.
    cv::dilate(inv, inv, element);
    for (auto& c : zv::externalContoursInside(inv))
        if (c.size() < maxPoints)
            kept.push_back(std::move(c));
    return kept;
}

bool CDeleteNoise_BW::DeNoiseDegree_low(cv::Mat& img, unsigned int k)
{
    // OpenCV's median needs an odd kernel size and raises an error on an even one.
    if (img.empty() || k == 0 || k % 2 == 0)
        return false;
    const cv::Mat copy = img.clone();
    cv::medianBlur(copy, img, static_cast<int>(k));
    return true;
}

bool CDeleteNoise_BW::DeNoiseDegree_medium(cv::Mat& img, unsigned int)
{
    if (img.empty())
        return false;
    const cv::Mat copy = img.clone();
    cv::medianBlur(copy, img, 3);
    return false;
}
