/*
 * Draws a page of text with a stamp and an underline, along with masks telling which pixels belong
 * to which. Shapes go into the masks first, and the picture is then coloured through them, so
 * picture and masks agree. Text lies on top, and its pixels are taken out of the stamp and
 * underline masks. One seeded generator supplies first the letter sizes and then the noise, so a
 * change in how much text is drawn also changes the noise.
 */
#include "seal_scenes.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace zvtest {

namespace {

void drawStamp(cv::Mat& mask, cv::Point c, int r) {
    cv::circle(mask, c, r, cv::Scalar(255), 7, cv::LINE_8);
    // Star in the middle.
    std::vector<cv::Point> star;
    const double outer = r * 0.32, inner = r * 0.13;
    // Ten points 36 degrees apart alternate between the outer and inner radius, starting straight
    // up; r = 100 gives radii 32 and 13.
    for (int i = 0; i < 10; ++i) {
        const double a = -CV_PI / 2 + i * CV_PI / 5;
        const double rr = i % 2 ? inner : outer;
        star.emplace_back(c.x + static_cast<int>(std::lround(rr * std::cos(a))),
                          c.y + static_cast<int>(std::lround(rr * std::sin(a))));
    }
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{star}, cv::Scalar(255), cv::LINE_8);
    // Letters along the upper arc inside the ring.
    for (int i = 0; i < 9; ++i) {
        // As y grows downwards, angles from 1.1 to 1.9 pi run over the top of the ring; the middle
        // letter (i = 4) is at 1.5 pi, the highest point.
        const double a = CV_PI * (1.1 + 0.8 * i / 8.0);
        const cv::Point q(c.x + static_cast<int>(std::lround(r * 0.7 * std::cos(a))),
                          c.y + static_cast<int>(std::lround(r * 0.7 * std::sin(a))));
        cv::rectangle(mask, cv::Rect(q.x - 5, q.y - 7, 10, 4), cv::Scalar(255), cv::FILLED);
        cv::rectangle(mask, cv::Rect(q.x - 2, q.y - 7, 4, 15), cv::Scalar(255), cv::FILLED);
    }
    // A line of letters below the star.
    for (int i = 0; i < 5; ++i)
        cv::rectangle(mask, cv::Rect(c.x - r / 2 + i * r / 5, c.y + r / 3, r / 8, r / 6), cv::Scalar(255), 3);
}

}  // namespace

StampedScene drawStampedPage(const StampedPage& p) {
    StampedScene s;
    s.image = cv::Mat(p.size, CV_8UC3, p.paper);
    s.stampMask = cv::Mat::zeros(p.size, CV_8UC1);
    s.textMask = cv::Mat::zeros(p.size, CV_8UC1);
    s.underlineMask = cv::Mat::zeros(p.size, CV_8UC1);

    cv::RNG rng(p.seed);
    // Text lines of word-like blocks of strokes, with left and right margins.
    const int margin = p.size.width / 14;
    for (int y = 40; y + 20 < p.size.height - 30; y += 38) {
        const bool nearStamp = std::abs(y - p.stampCentre.y) < p.stampRadius + 20;
        // A skipped line draws no random numbers, so the lines after it differ from those of a
        // page that keeps it.
        if (nearStamp && !p.textOverStamp) continue;
        int x = margin;
        while (x < p.size.width - margin - 20) {
            const int letters = rng.uniform(2, 8);
            for (int l = 0; l < letters && x < p.size.width - margin - 10; ++l) {
                const int w = rng.uniform(6, 11), h = rng.uniform(12, 18);
                // Letters differ in height (12 to 17) but share a bottom at y + 18, like a line of
                // print.
                cv::rectangle(s.textMask, cv::Rect(x, y + 18 - h, w, h), cv::Scalar(255), 2);
                x += w + 3;
            }
            x += rng.uniform(10, 20);
        }
    }
    // The rectangle is clipped to the page, since a Mat refuses a region reaching outside it.
    if (!p.underline.empty()) s.underlineMask(p.underline & cv::Rect(cv::Point(), p.size)).setTo(255);
    if (p.stampRadius > 0) drawStamp(s.stampMask, p.stampCentre, p.stampRadius);

    s.image.setTo(p.stamp, s.stampMask | s.underlineMask);
    s.image.setTo(p.ink, s.textMask);
    // Stamp and underline keep only the pixels where their colour shows; they may still overlap
    // each other.
    s.stampMask.setTo(0, s.textMask);
    s.underlineMask.setTo(0, s.textMask);

    cv::Mat noise(p.size, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, p.noiseSigma);
    cv::Mat wide;
    s.image.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(s.image, CV_8UC3);

    cv::Mat marks = s.stampMask | s.textMask | s.underlineMask;
    // A 7 x 7 square grows the marks by 3 pixels on every side, so paperMask leaves out the direct
    // surroundings of strokes. The three returned masks are not grown.
    cv::dilate(marks, marks, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    s.paperMask = marks == 0;
    return s;
}

}  // namespace zvtest
