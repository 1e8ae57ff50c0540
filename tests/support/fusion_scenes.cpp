/*
 * Draws a page dense with random print, cuts shots out of it and scores how well two pictures
 * agree under small shifts. The drawing takes its random numbers from one seeded generator, so the
 * same size and seed repeat the page, and one added or moved draw changes what follows it. The
 * comparison tries the shifts one by one and keeps the smallest mean difference.
 */
#include "fusion_scenes.h"

#include <opencv2/imgproc.hpp>

#include <limits>
#include <string>

namespace zvtest {

cv::Mat drawTexturedPage(cv::Size size, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat page(size, CV_8UC3, cv::Scalar(222, 226, 230));
    const int fonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_COMPLEX,
                         cv::FONT_HERSHEY_TRIPLEX};
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Text size and the first baseline follow the page height, with 800 rows as scale 1; the
    // random gaps and margins stay in plain pixels.
    const double scale = size.height / 800.0;
    int y = static_cast<int>(40 * scale);
    while (y < size.height - 10) {
        const double fontScale = scale * rng.uniform(0.55, 1.3);
        const int font = fonts[rng.uniform(0, 4)];
        const int thickness = std::max(1, static_cast<int>(fontScale * 2));
        const cv::Scalar ink(rng.uniform(10, 70), rng.uniform(10, 50), rng.uniform(10, 60));
        int x = rng.uniform(5, 40);
        while (x < size.width - 20) {
            std::string word;
            const int n = rng.uniform(2, 9);
            for (int i = 0; i < n; ++i)
                word += letters[rng.uniform(0, static_cast<int>(letters.size()))];
            cv::putText(page, word, cv::Point(x, y), font, fontScale, ink, thickness, cv::LINE_AA);
            int base = 0;
            x += cv::getTextSize(word, font, fontScale, thickness, &base).width + rng.uniform(12, 40);
        }
        y += static_cast<int>(fontScale * 40) + rng.uniform(4, 20);
        if (rng.uniform(0, 6) == 0) {
            const int x0 = rng.uniform(0, size.width), w = rng.uniform(20, 160);
            cv::rectangle(page, cv::Rect(x0, y - 30, w, 24), cv::Scalar(40, 40, 40), 2);
        }
        if (rng.uniform(0, 8) == 0)
            cv::line(page, cv::Point(rng.uniform(0, size.width / 2), y - 12),
                     cv::Point(rng.uniform(size.width / 2, size.width), y - 12), cv::Scalar(60, 50, 40), 1);
    }
    // The noise has negative values, so it is added in signed 16 bits; converting back to 8 bits
    // saturates instead of wrapping round.
    cv::Mat noise(size, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat page16;
    page.convertTo(page16, CV_16SC3);
    page16 += noise;
    page16.convertTo(page, CV_8UC3);
    return page;
}

cv::Mat drawTexturedGrey(cv::Size size, std::uint64_t seed)
{
    cv::Mat grey;
    cv::cvtColor(drawTexturedPage(size, seed), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat shotOf(const cv::Mat& page, cv::Rect rect)
{
    return page(rect).clone();
}

double bestShiftDifference(const cv::Mat& a, const cv::Mat& b, int maxShift, cv::Point* bestShift)
{
    CV_Assert(a.size() == b.size() && a.type() == b.type());
    // Infinity is also the result when no shift leaves an overlap, as with empty pictures;
    // bestShift is then left untouched.
    double best = std::numeric_limits<double>::infinity();
    for (int dy = -maxShift; dy <= maxShift; ++dy)
        for (int dx = -maxShift; dx <= maxShift; ++dx) {
            // A shift of (dx, dy) compares a at (x + dx, y + dy) with b at (x, y). For dx = 3, a
            // is read from column 3 and b from column 0, both over cols - 3 columns.
            const cv::Rect ra = cv::Rect(std::max(0, dx), std::max(0, dy), a.cols - std::abs(dx), a.rows - std::abs(dy));
            const cv::Rect rb = cv::Rect(std::max(0, -dx), std::max(0, -dy), ra.width, ra.height);
            if (ra.width <= 0 || ra.height <= 0)
                continue;
            cv::Mat diff;
            cv::absdiff(a(ra), b(rb), diff);
            const cv::Scalar d = cv::mean(diff);
            double sum = 0;
            for (int k = 0; k < a.channels(); ++k)
                sum += d[k];
            const double v = sum / a.channels();
            // The strict comparison keeps the first of equal shifts in scan order, so two equal
            // flat pictures with maxShift 2 report (-2, -2) and not (0, 0).
            if (v < best) {
                best = v;
                if (bestShift)
                    *bestShift = cv::Point(dx, dy);
            }
        }
    return best;
}

}  // namespace zvtest
