/*
 * Cleans up bills and receipts by comparing each pixel with the mean of a star-shaped
 * neighbourhood. textEnhance first neutralises the paper colour of a BGR picture, smooths it, and
 * then adjusts only saturation and brightness in HSV, with billTone deciding each brightness from
 * the pixel and its starMean. A grey picture is instead cut to black and white against a larger
 * star and softened. starMean gets its means from running sums along four directions, so the
 * lookups per pixel do not grow with the length of the arms.
 */
#include "newColorEnhance.h"

#include "EnhanceTables.h"
#include "Grey.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zv {
namespace enh {

cv::Mat starKernel(int size, int line)
{
    cv::Mat set = cv::Mat::zeros(size, size, CV_8UC1);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            if (j == line || i == line || j == i || j == size - 1 - i)
                set.at<uchar>(i, j) = 1;
    const int count = cv::countNonZero(set);
    cv::Mat k = cv::Mat::zeros(size, size, CV_32FC1);
    k.setTo(cv::Scalar(1.0f / static_cast<float>(count)), set);
    return k;
}

// Mean over the same entries as starKernel, with mirrored borders. size must be odd, because the
// arms run from -a to a and so hold 2a + 1 entries.
cv::Mat starMean(const cv::Mat& plane, int size, int line)
{
    const int a = size / 2, H = plane.rows, W = plane.cols;
    const int dr = line - a;  // the row and the column lie dr off the centre
    cv::Mat p;
    cv::copyMakeBorder(plane, p, a, a, a, a, cv::BORDER_REFLECT_101);
    const int PH = p.rows, PW = p.cols;

    // Entries covered by more than one of the four lines.
    std::vector<std::pair<cv::Point, int>> extra;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const int cover = (i == line) + (j == line) + (i == j) + (j == size - 1 - i);
            if (cover > 1)
                extra.push_back({cv::Point(j - a, i - a), cover - 1});
        }
    int count = 0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            count += (i == line || j == line || i == j || j == size - 1 - i);

    cv::Mat sum(H, W, CV_32SC1, cv::Scalar(0));
    // Prefix sums along one direction (dy, dx) of the padded plane, with a
    // frame of zeros one wide around it: q(y, x) = p(y, x) + q(y - dy, x - dx).
    cv::Mat q(PH + 2, PW + 2, CV_32SC1);
    auto prefix = [&](int dy, int dx) {
        q.setTo(0);
        for (int y = 0; y < PH; ++y) {
            const uchar* src = p.ptr<uchar>(y);
            int* out = q.ptr<int>(y + 1) + 1;
            // Points at the previous entry along the direction. For dx = -1 that is one to the
            // right, hence the zero frame on both sides; for (0, 1) it is in the same row, so x
            // must run upwards.
            const int* prev = q.ptr<int>(y + 1 - dy) + 1 - dx;
            for (int x = 0; x < PW; ++x)
                out[x] = src[x] + prev[x];
        }
    };
    // Adds the line sum from (cy + ey0, cx + ex0) to (cy + ey1, cx + ex1),
    // running along (dy, dx), for every centre.
    auto addLine = [&](int dy, int dx, int ey0, int ex0, int ey1, int ex1) {
        // Rows can run in parallel because each writes its own row of sum and q is just read.
        cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                int* s = sum.ptr<int>(y);
                const int* end = q.ptr<int>(y + a + ey1 + 1) + 1 + a + ex1;
                // One step before the start of the line, so the difference includes both ends.
                const int* before = q.ptr<int>(y + a + ey0 - dy + 1) + 1 + a + ex0 - dx;
                for (int x = 0; x < W; ++x)
                    s[x] += end[x] - before[x];
            }
        });
    };
    // q is reused, so each prefix call must be followed by its own addLine before the next
    // direction.
    prefix(0, 1);
    addLine(0, 1, dr, -a, dr, a);        // row
    prefix(1, 0);
    addLine(1, 0, -a, dr, a, dr);        // column
    prefix(1, 1);
    addLine(1, 1, -a, -a, a, a);         // main diagonal
    prefix(1, -1);
    addLine(1, -1, -a, a, a, -a);        // anti-diagonal

    cv::Mat mean(H, W, CV_8UC1);
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const int* s = sum.ptr<int>(y);
            uchar* m = mean.ptr<uchar>(y);
            for (int x = 0; x < W; ++x) {
                int total = s[x];
                for (const auto& e : extra)
                    total -= e.second * p.at<uchar>(y + a + e.first.y, x + a + e.first.x);
                m[x] = cv::saturate_cast<uchar>(static_cast<double>(total) / count);
            }
        }
    });
    return mean;
}

// Pixels more than 5 below their mean are pushed further down by 1.5 times the gap: 100 under a
// mean of 140 becomes 40. Others keep their value below 90 and are lifted up to a ceiling of 245:
// 95 gives 100, 150 gives 160, 240 gives 245.
uchar billTone(uchar v, uchar m)
{
    if (std::max(0, m - 5) > v)
        return cv::saturate_cast<uchar>(static_cast<float>(v) + 1.5f * (static_cast<float>(v) - m));
    if (v < 90 || v > 245)
        return v;
    if (v <= 100)
        return static_cast<uchar>(2 * (v - 45));
    if (v <= 234)
        return static_cast<uchar>(v + 10);
    return 245;
}

}  // namespace enh
}  // namespace zv

namespace {

// Scales each channel so that the estimated paper becomes grey at its own average. Paper (200,
// 220, 240) gets gains of 1.1, 1 and about 0.92, ending at 220 in each channel. Without an
// estimate img stays as it is.
void neutralisePaper(cv::Mat& img)
{
    const std::vector<float> w = CnewColorEnhance::findThreshold(zv::enh::paperEstimateCopy(img), 200, 0);
    if (w.size() != 3)
        return;
    const float mean = (w[0] + w[1] + w[2]) / 3.0f;
    cv::Mat lut(1, 256, CV_8UC3);
    for (int c = 0; c < 3; ++c) {
        const double gain = mean / w[c];
        for (int v = 0; v < 256; ++v)
            lut.at<cv::Vec3b>(0, v)[c] = cv::saturate_cast<uchar>(v * gain);
    }
    cv::LUT(img, lut, img);
}

}  // namespace

cv::Mat CnewColorEnhance::textEnhance(cv::Mat& img)
{
    if (img.empty() || img.depth() != CV_8U)
        return img;

    if (img.channels() == 3) {
        neutralisePaper(img);
        // bilateralFilter cannot work in place, so it reads from a copy.
        const cv::Mat copy = img.clone();
        cv::bilateralFilter(copy, img, 10, 30, 30, cv::BORDER_REFLECT_101);

        cv::Mat hsv;
        cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> p;
        cv::split(hsv, p);
        p[1].convertTo(p[1], -1, 1.1);
        // Taken before the loop changes p[2], so each pixel is compared with unmodified
        // neighbours.
        const cv::Mat mean = zv::enh::starMean(p[2], 25, 13);
        for (int r = 0; r < mean.rows; ++r) {
            uchar* v = p[2].ptr<uchar>(r);
            const uchar* m = mean.ptr<uchar>(r);
            for (int c = 0; c < mean.cols; ++c)
                v[c] = zv::enh::billTone(v[c], m[c]);
        }
        cv::merge(p, hsv);
        cv::cvtColor(hsv, img, cv::COLOR_HSV2BGR);
        return img;
    }

    const cv::Mat grey = zv::greyOf(img).clone();
    const cv::Mat mean = zv::enh::starMean(grey, 51, 25);
    cv::Mat mask(grey.size(), CV_8UC1);
    for (int r = 0; r < grey.rows; ++r) {
        const uchar* g = grey.ptr<uchar>(r);
        const uchar* m = mean.ptr<uchar>(r);
        uchar* o = mask.ptr<uchar>(r);
        // Ink is more than 8 levels below its mean: under a mean of 200, 191 turns black and 192
        // white.
        for (int c = 0; c < grey.cols; ++c)
            o[c] = std::max(0, m[c] - 8) > g[c] ? 0 : 255;
    }
    cv::Mat soft;
    // Averaging the two-level mask gives soft edges; a lone black pixel becomes 227.
    cv::blur(mask, soft, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    img = soft;
    return img;
}
