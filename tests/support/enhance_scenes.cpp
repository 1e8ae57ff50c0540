/*
 * Paints a synthetic document page together with masks of its text, seal and plain paper, and
 * measures how close a grey picture is to two levels. The marks go into 8-bit masks first. A float
 * page is then coloured through those masks, blurred, shaded, given noise and finally converted to
 * 8 bits. The masks therefore keep hard stroke edges while the picture's edges are soft.
 */
#include "enhance_scenes.h"

#include <opencv2/imgproc.hpp>

#include <random>

namespace zvtest {

DocScene drawDocPage(const DocPage& p)
{
    DocScene s;
    const int W = p.size.width, H = p.size.height;
    s.textMask = cv::Mat::zeros(H, W, CV_8UC1);
    s.sealMask = cv::Mat::zeros(H, W, CV_8UC1);

    if (p.text) {
        const double scale = std::max(0.5, H / 700.0);
        const int thick = std::max(2, static_cast<int>(2 * scale));
        const int step = static_cast<int>(45 * scale);
        for (int y = step + 20; y < H - step / 2; y += step)
            cv::putText(s.textMask, "Quarterly report 2026: figures, notes", cv::Point(W / 16, y),
                        cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), thick, cv::LINE_8);
    }
    if (p.sealRadius > 0) {
        const cv::Point c = p.sealCentre.x >= 0 ? p.sealCentre : cv::Point(W * 3 / 4, H * 3 / 4);
        const int r = p.sealRadius;
        cv::circle(s.sealMask, c, r, cv::Scalar(255), std::max(3, r / 10), cv::LINE_8);
        cv::circle(s.sealMask, c, r * 6 / 10, cv::Scalar(255), std::max(2, r / 14), cv::LINE_8);
        cv::putText(s.sealMask, "OK", c + cv::Point(-r / 3, r / 6), cv::FONT_HERSHEY_SIMPLEX, r / 60.0,
                    cv::Scalar(255), std::max(2, r / 20), cv::LINE_8);
        // Seal ink wins where the two overlap, so no pixel is in both masks.
        s.textMask.setTo(0, s.sealMask);
    }

    cv::Mat marks = s.textMask | s.sealMask;
    cv::Mat grown;
    // A 9 x 9 square grows the marks by 4 pixels each way, which keeps the edges softened by the 3
    // x 3 blur out of the paper mask.
    cv::dilate(marks, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    s.paperMask = grown == 0;

    cv::Mat page(H, W, CV_32FC3, p.paper);
    page.setTo(p.ink, s.textMask);
    page.setTo(p.seal, s.sealMask);
    cv::Mat aa;
    cv::GaussianBlur(page, aa, cv::Size(3, 3), 0.7);
    page = aa;

    for (int x = 0; x < W; ++x) {
        // The factor runs linearly from 1 at x = 0 to lightRight at the last column: with
        // lightRight 0.5 and W 801, column 400 gets 0.75. The max avoids dividing by zero on a
        // page one column wide.
        const double light = 1.0 - (1.0 - p.lightRight) * x / std::max(1, W - 1);
        page.col(x) *= light;
    }
    if (p.noiseSigma > 0) {
        std::mt19937_64 rng(p.seed);
        std::normal_distribution<float> n(0.0f, static_cast<float>(p.noiseSigma));
        for (int y = 0; y < H; ++y) {
            cv::Vec3f* row = page.ptr<cv::Vec3f>(y);
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x][c] += n(rng);
        }
    }
    page.convertTo(s.image, CV_8UC3);
    return s;
}

double twoLevelShare(const cv::Mat& grey, int lo, int hi)
{
    if (grey.empty())
        return 0.0;
    // The two counts are simply added, so lo must be below hi or pixels would count twice.
    const int n = cv::countNonZero(grey <= lo) + cv::countNonZero(grey >= hi);
    return static_cast<double>(n) / grey.total();
}

}  // namespace zvtest
