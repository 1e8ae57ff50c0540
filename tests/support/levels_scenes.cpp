/*
 * Makes test pictures with known levels and measures channel values under a mask. The page builder
 * returns its ink mask beside the picture, and the two measuring functions take such a mask of the
 * picture's size and look only at its non-zero pixels. Both read 8-bit data with any number of
 * interleaved channels.
 */
#include "levels_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zvtest {

cv::Mat everyLevel(int channels)
{
    cv::Mat grey(16, 16, CV_8UC1);
    // Level 37, for example, lands in row 2, column 5.
    for (int v = 0; v < 256; ++v)
        grey.at<uchar>(v / 16, v % 16) = static_cast<uchar>(v);
    if (channels == 1)
        return grey;
    std::vector<cv::Mat> planes(static_cast<size_t>(channels), grey);
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

LitPage unevenPage(cv::Size size, int channels, int bright, int dim, int inkLevel)
{
    cv::Mat paper(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // The sum stays below 1.2, so dividing by 1.2 keeps the paper between bright and dim.
            // With 235 and 150, the middle of the top row gets 235 - 85 * 0.5 / 1.2, about 200.
            const double fall = static_cast<double>(x) / size.width + 0.2 * y / size.height;
            paper.at<uchar>(y, x) = cv::saturate_cast<uchar>(bright - (bright - dim) * fall / 1.2);
        }
    cv::Mat ink = cv::Mat::zeros(size, CV_8UC1);
    const int line = std::max(6, size.height / 16);
    for (int y = line; y + line / 3 < size.height - line / 2; y += line) {
        for (int x = size.width / 12; x < size.width * 11 / 12; x += size.width / 10)
            cv::rectangle(ink, cv::Rect(x, y, size.width / 14, std::max(2, line / 4)), cv::Scalar(255), cv::FILLED);
    }
    // The ink is set after the shading, so it has the same level across the page however the light
    // falls.
    paper.setTo(cv::Scalar(inkLevel), ink);
    LitPage page;
    page.ink = ink;
    if (channels == 1) {
        page.image = paper;
    } else {
        std::vector<cv::Mat> planes(static_cast<size_t>(channels), paper);
        cv::merge(planes, page.image);
    }
    return page;
}

double shareAtLeast(const cv::Mat& image, const cv::Mat& mask, int level)
{
    long long total = 0, hit = 0;
    const int cn = image.channels();
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            if (!mask.at<uchar>(y, x))
                continue;
            ++total;
            const uchar* p = image.ptr<uchar>(y) + x * cn;
            bool all = true;
            // One channel below the level is enough to rule the pixel out.
            for (int c = 0; c < cn; ++c)
                all = all && p[c] >= level;
            hit += all ? 1 : 0;
        }
    // An empty mask gives 0 instead of a division by zero.
    return total ? static_cast<double>(hit) / static_cast<double>(total) : 0.0;
}

int maxOver(const cv::Mat& image, const cv::Mat& mask)
{
    // An empty mask returns 0, the same answer as black pixels.
    int best = 0;
    const int cn = image.channels();
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            if (!mask.at<uchar>(y, x))
                continue;
            const uchar* p = image.ptr<uchar>(y) + x * cn;
            for (int c = 0; c < cn; ++c)
                best = std::max(best, static_cast<int>(p[c]));
        }
    return best;
}

}  // namespace zvtest
