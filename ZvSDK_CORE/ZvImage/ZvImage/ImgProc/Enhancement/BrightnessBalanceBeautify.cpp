// Adaptive document beautification and moving-level adjustment: block
// paper levels, a smooth level map and one 256 x 256 tone table.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adjust/Histogram.h"
#include "BrightnessBalance.h"

namespace {

using Table = std::vector<std::vector<uchar>>;

// The block count divides by B and the tone table is indexed with bytes, so a zero B or another
// depth must be stopped here.
bool workable(const cv::Mat& img, int B)
{
    return B >= 1 && !img.empty() && img.depth() == CV_8U && (img.channels() == 1 || img.channels() == 3);
}

cv::Mat toneMapped(const cv::Mat& img, int mode)
{
    if (mode == 1)
        return CHistogram::HistogramLog(img, false);
    if (mode == 2)
        return CHistogram::HistogramRoot(img, false);
    return img.clone();
}

cv::Mat greyRgbOrder(const cv::Mat& m)
{
    cv::Mat grey;
    if (m.channels() == 3)
        cv::cvtColor(m, grey, cv::COLOR_RGB2GRAY);
    else
        grey = m.clone();
    return grey;
}

// Above the block level b a logistic lift towards white; at or below it a
// softer curve.
Table toneTable()
{
    Table t(256, std::vector<uchar>(256));
    for (int b = 0; b < 256; ++b)
        for (int v = 0; v < 256; ++v) {
            // Above b only the distance counts: v = b + 10 gives e = -1 and 255 / (0.397 + 1),
            // stored as 183 for every b that leaves room for it.
            if (v > b) {
                const float e = static_cast<float>(-(v - b) / 10.0);
                t[b][v] = cv::saturate_cast<uchar>(255.0 / (static_cast<double>(std::pow(2.518f, e)) + 1.0));
            } else {
                // At or below b the value moves two thirds of the way to s, which falls as v gets
                // darker. For b = 200, v = 200 gives s = 128 and the result 152; v = 150 gives s =
                // 31 and the result 71.
                const float p = std::pow(1.02f, static_cast<float>(2 * (b - v)));
                const int s = cv::saturate_cast<uchar>(255.0 / (static_cast<double>(p) + 1.0));
                t[b][v] = static_cast<uchar>(v - (2 * (v - s)) / 3);
            }
        }
    return t;
}

// What decides one block's level from its corrected paper level.
struct BlockRule {
    float lowFraction;        // ink percentile of a block
    const cv::Mat* textMask;  // beautification: text and mean tests; null: plain L x g x f
};

// Block level map (nby x nbx) of the grey picture, resized to its size.
cv::Mat blockLevels(const cv::Mat& grey, int B, const BlockRule& rule)
{
    // Paper level of the whole page, which caps every block's level. findMaxThreshold1 returns x
    // between 1 and 255, so the divisions by G below cannot hit zero.
    const int G = CBrightnessBalance::findMaxThreshold1(grey, 0.2f, 0.2f).x;
    // Rounded up so that a partial block counts: 250 columns with B = 100 make 3 blocks.
    const int nbx = (grey.cols + B - 1) / B, nby = (grey.rows + B - 1) / B;
    cv::Mat map(nby, nbx, CV_8UC1);
    std::vector<int> upper;
    int left = 0;
    for (int by = 0; by < nby; ++by) {
        for (int bx = 0; bx < nbx; ++bx) {
            // The last block of a row or column stops one pixel short of the edge.
            const int w = bx == nbx - 1 ? grey.cols - 1 - bx * B : B;
            const int h = by == nby - 1 ? grey.rows - 1 - by * B : B;
            const cv::Rect r(bx * B, by * B, w, h);
            // Kept when the last block shrinks to nothing: 201 columns with B = 100 leave w = 0
            // for the third block, and an empty rectangle has no histogram.
            cv::Point xy(128, 128);
            if (w > 0 && h > 0)
                xy = CBrightnessBalance::findMaxThreshold1(grey(r), 0.2f, rule.lowFraction);
            // Pulls the block a third of the way to the page level without passing it: 160 with G
            // = 220 becomes 180, while 240 with G = 210 is cut to 210.
            int L = std::min(xy.x + (G - xy.x) / 3, G);
            const int raw = L;
            if (by == 0)
                upper.push_back(raw);
            if (bx == 0)
                left = raw;
            if (bx > 0 && by > 0)
                L = L + (left - L) / 2 + (upper[bx - 1] - L) / 2;
            left = raw;
            upper[bx] = raw;

            // The gain drops as ink and paper levels move apart. With G = raw = 200, a flat block
            // (xy.y = 200) gets g = 0.8, and one with ink at 50 gets a = 50 and g = 0.35.
            const float a = static_cast<float>(G - std::abs(xy.y - raw));
            const float ratio = static_cast<float>(raw) / static_cast<float>(G);
            const float g = static_cast<float>(0.2 + 0.6 * a / G * ratio * ratio);
            // Lowers the level in the two outermost block columns on each side; rows have no such
            // step.
            float f = 1.0f;
            if (bx == 0 || bx == nbx - 1)
                f = 0.8f;
            else if (bx == 1 || bx == nbx - 2)
                f = 0.9f;

            double value;
            if (!rule.textMask) {
                value = static_cast<float>(L) * g * f;
            } else {
                const bool empty = w <= 0 || h <= 0;
                // The mask must have the grey picture's size, because the same rectangle cuts
                // both.
                const double maskMean = empty ? 0.0 : cv::mean((*rule.textMask)(r))[0];
                const double greyMean = empty ? 0.0 : cv::mean(grey(r))[0];
                // 2.5 is about 1% of 255, so a small share of stroke pixels marks a text block.
                // Without strokes, a dark block is raised by 1.2 and a light one lowered by 0.8; a
                // lower level sends more pixels through the table's lift to white.
                if (maskMean > 2.5)
                    value = L * 0.9 * g * f;
                else
                    value = static_cast<double>(static_cast<float>(L) * g * f) * (greyMean < 100.0 ? 1.2 : 0.8);
            }
            map.at<uchar>(by, bx) = cv::saturate_cast<uchar>(static_cast<int>(value));
        }
    }
    cv::Mat out;
    // Interpolating between blocks avoids visible steps at their borders.
    cv::resize(map, out, grey.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

}  // namespace

cv::Mat CBrightnessBalance::im2bw(cv::Mat src)
{
    if (src.empty() || src.depth() != CV_8U)
        return cv::Mat();
    cv::Mat gray;
    if (src.channels() == 3)
        cv::cvtColor(src, gray, cv::COLOR_BGR2GRAY);
    else
        gray = src.clone();
    // The fixed height makes the 30-pixel limit below mean the same at any resolution. The width
    // keeps the proportions and stays at least 1: 500 x 2000 becomes 250 x 1000.
    cv::resize(gray, gray, cv::Size(std::max(1, gray.cols * 1000 / gray.rows), 1000), 0, 0, cv::INTER_LINEAR);

    cv::Mat gx, gy, ax, ay, grad;
    // Signed 16-bit output keeps negative slopes, which 8 bits would cut to 0; convertScaleAbs
    // then folds both directions into one magnitude.
    cv::Sobel(gray, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(gray, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::convertScaleAbs(gx, ax, 1.0);
    cv::convertScaleAbs(gy, ay, 1.0);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, grad);
    const double m = cv::mean(grad)[0];
    // The floor of 60 keeps faint noise out on flat pages: a mean of 20 gives 36 and is raised to
    // 60, a mean of 50 gives 90.
    const double level = 1.8 * m > 60.0 ? 1.8 * m : 60.0;
    cv::Mat edges = grad > level;

    // Components of at least 30 edge pixels, grown from interior seeds.
    cv::Mat mask = cv::Mat::zeros(edges.size(), CV_8UC1);
    std::vector<cv::Point> component;
    for (int y = 1; y <= edges.rows - 2; ++y)
        for (int x = 1; x <= edges.cols - 2; ++x) {
            if (!edges.at<uchar>(y, x))
                continue;
            component.clear();
            component.emplace_back(x, y);
            // Clearing a pixel as it is queued lets it join only one component and makes the
            // growth end.
            edges.at<uchar>(y, x) = 0;
            mask.at<uchar>(y, x) = 255;
            for (size_t i = 0; i < component.size(); ++i) {
                // Copied, not referenced, because emplace_back below may move the vector's
                // storage. The vector is both the queue and the list used to erase small
                // components.
                const cv::Point p = component[i];
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x + dx, ny = p.y + dy;
                        if (nx < 0 || ny < 0 || nx >= edges.cols || ny >= edges.rows || !edges.at<uchar>(ny, nx))
                            continue;
                        edges.at<uchar>(ny, nx) = 0;
                        mask.at<uchar>(ny, nx) = 255;
                        component.emplace_back(nx, ny);
                    }
            }
            if (component.size() < 30)
                for (const cv::Point& p : component)
                    mask.at<uchar>(p) = 0;
        }
    // Linear scaling leaves values between 0 and 255 at stroke borders, so the result is not
    // strictly two-valued.
    cv::resize(mask, mask, src.size(), 0, 0, cv::INTER_LINEAR);
    return mask;
}

void CBrightnessBalance::AdaptiveMakeBeautiful(cv::Mat& img, int B, int mode)
{
    if (!workable(img, B))
        return;
    const cv::Mat work = toneMapped(img, mode);
    cv::Mat grey = greyRgbOrder(work);
    // Removes single-pixel specks before both the stroke mask and the block levels read the grey
    // picture.
    cv::medianBlur(grey, grey, 3);
    const cv::Mat text = im2bw(grey);
    const BlockRule rule{0.2f, &text};
    const cv::Mat levels = blockLevels(grey, B, rule);
    // The table reads the tone-mapped picture and writes the caller's pixels.
    work.copyTo(img);
    adjustImage(img, levels, toneTable());
}

cv::Mat CBrightnessBalance::preProcess(cv::Mat& img, int mode)
{
    if (img.empty())
        return cv::Mat();
    // The mapped pixels go back into img because adjustImage later looks up img's own values.
    if (mode == 1 || mode == 2)
        toneMapped(img, mode).copyTo(img);
    return greyRgbOrder(img);
}

cv::Mat CBrightnessBalance::createMask(cv::Mat gray, int B)
{
    if (B < 1 || gray.empty() || gray.type() != CV_8UC1)
        return cv::Mat();
    // A null mask selects the plain product of level, gain and column factor.
    return blockLevels(gray, B, BlockRule{0.1f, nullptr});
}

std::vector<std::vector<uchar>> CBrightnessBalance::getColorTable(const cv::Mat& mask, const cv::Mat& img,
                                                                  cv::Mat& levelMap)
{
    // With an empty input levelMap stays as it was; adjustImage then rejects it unless its size
    // and type fit.
    if (!mask.empty() && !img.empty())
        cv::resize(mask, levelMap, img.size(), 0, 0, cv::INTER_LINEAR);
    return toneTable();
}

void CBrightnessBalance::adjustImage(cv::Mat& img, const cv::Mat& levelMap, std::vector<std::vector<uchar>> table)
{
    if (img.empty() || img.depth() != CV_8U || levelMap.size() != img.size() || levelMap.type() != CV_8UC1 ||
        table.size() != 256)
        return;
    // All rows are checked before the first write, so a malformed table leaves the picture
    // unchanged and byte indices stay in range.
    for (const auto& row : table)
        if (row.size() != 256)
            return;
    const int cn = img.channels();
    for (int y = 0; y < img.rows; ++y) {
        uchar* p = img.ptr<uchar>(y);
        const uchar* level = levelMap.ptr<uchar>(y);
        for (int x = 0; x < img.cols; ++x, p += cn) {
            // Read before the inner loop, which overwrites p[0]. The level picks the row and the
            // value picks the column.
            const uchar t = table[level[x]][p[0]];
            for (int c = 0; c < cn; ++c)
                p[c] = t;
        }
    }
}

void CBrightnessBalance::movingLevel(cv::Mat& img, int B, int mode)
{
    if (!workable(img, B))
        return;
    const cv::Mat gray = preProcess(img, mode);
    const cv::Mat mask = createMask(gray, B);
    cv::Mat levelMap;
    const auto table = getColorTable(mask, img, levelMap);
    adjustImage(img, levelMap, table);
}
