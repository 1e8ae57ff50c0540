// Document white balance: block members (paper measured per block, the
// table spread bicubically over the picture) and lookup members (one
// measurement, per-channel tables).
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Corrects document pictures with gains or offsets derived from measured mean levels. The block
// members share one routine: it gathers block sums, fills a table in scan order, enlarges that
// table to the picture's size and applies it per pixel, with the member number selecting the
// formula. The lookup members take one measurement for the whole picture and apply three byte
// tables. Apart from member 10, which returns a new picture, results are written into the pixels
// the caller passed in. Input of the wrong type or size comes back unchanged.
bool sameSizeGrey(const cv::Mat& m, const cv::Mat& image) {
    return !m.empty() && m.type() == CV_8UC1 && m.size() == image.size();
}

// Per-channel 256-entry tables mapping the paper's means to the grey level
// white; entries of 0 or less take the first channel's truncated gain.
void applyLookup(cv::Mat& image, const int means[3], int white) {
    double gain[3];
    // Counting a mean of 0 as 1 keeps the division defined. White 250 over a mean of 200 gives
    // 1.25, so level 100 maps to 125 and level 210, at 262, is capped to 255.
    for (int c = 0; c < 3; ++c) gain[c] = white / static_cast<double>(std::max(means[c], 1));
    const int floorEntry = std::min(255, static_cast<int>(gain[0]));
    std::uint8_t table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            const long long e = static_cast<long long>(i * gain[c]);
            table[c][i] = static_cast<std::uint8_t>(e <= 0 ? floorEntry : (e >= 256 ? 255 : e));
        }
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* p = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, p += 3)
            for (int c = 0; c < 3; ++c) p[c] = table[c][p[c]];
    }
}

// Block members 1-7, 9 and 10; the image is 8-bit BGR, level and mask
// 8-bit single-channel planes of its size.
cv::Mat blockMember(cv::Mat image, int bh, int bw, cv::Mat level, cv::Mat mask, int member) {
    const bool newImage = member == 10;
    auto unchanged = [&]() { return newImage ? image.clone() : image; };
    if (image.empty() || image.type() != CV_8UC3 || !sameSizeGrey(level, image) || !sameSizeGrey(mask, image))
        return unchanged();
    if (bh < 1 || bw < 1) return unchanged();

    const float g = zvext::paperMean(level, mask);
    if (member == 1 && g < 2.0f) return unchanged();
    // These members divide by g when a top-row block lacks mask; members 4 and 10 only subtract it
    // and need no such floor.
    if ((member >= 2 && member <= 7 && member != 4) && g < 1.0f) return unchanged();
    double g9 = 0.0;
    if (member == 9) {
        g9 = cv::mean(level)[0];
        if (g9 <= 0.0) return unchanged();
    }

    // Member 9 reads the single level plane without a mask; the others read three channels under
    // it, which is why the table has 1 or 3 values per block.
    const zvext::BlockSums sums = member == 9 ? zvext::blockSums(level, cv::Mat(), bh, bw)
                                              : zvext::blockSums(image, mask, bh, bw);
    const int nR = sums.rows, nC = sums.cols, cn = member == 9 ? 1 : 3;
    std::vector<double> table(static_cast<size_t>(std::max(nR * nC, 0)) * cn, 0.0);
    // Rises as filled blocks of members 2 to 6 are met, so a sparse top-row block of theirs
    // depends on the blocks before it in scan order.
    int white = static_cast<int>(g);  // running white level (8-bit)
    const double sparseLimit = 0.1 * static_cast<double>(bh) * bw;
    for (int i = 0; i < nR; ++i) {
        for (int j = 0; j < nC; ++j) {
            const size_t b = static_cast<size_t>(i) * nC + j;
            double* v = &table[b * cn];
            if (member == 9) {
                v[0] = sums.allSum[b] * (1.0 / (static_cast<double>(bh) * bw)) / g9;
                continue;
            }
            const int s = static_cast<int>(sums.maskSum[b]);
            if (s < sparseLimit) {
                // The top row has nothing above it, so its sparse blocks fall back on the paper
                // mean g: member 1 with g at 204 uses a gain of 1.25, member 10 an offset of -51.
                if (i == 0) {
                    double first;
                    if (member == 1)
                        first = 255.0 / g;
                    else if (member == 4)
                        first = std::max(0, static_cast<int>(static_cast<float>(white) - g));
                    else if (member == 10)
                        first = static_cast<float>(g - 255.0f);
                    else
                        first = white / static_cast<double>(g);
                    v[0] = v[1] = v[2] = first;
                } else if (j == 0) {
                    std::copy(v - cn, v, v);  // the last block of the row above
                } else {
                    // Both neighbours were filled earlier in this scan. Member 4 averages whole
                    // numbers and member 10 floats, matching the depth their tables are enlarged
                    // in.
                    const double* left = v - cn;
                    const double* above = &table[(b - nC) * cn];
                    for (int c = 0; c < 3; ++c) {
                        if (member == 4)
                            v[c] = (static_cast<int>(left[c]) + static_cast<int>(above[c])) / 2;
                        else if (member == 10)
                            v[c] = (static_cast<float>(left[c]) + static_cast<float>(above[c])) / 2.0f;
                        else
                            v[c] = (left[c] + above[c]) / 2.0;
                    }
                }
                continue;
            }
            double m[3];
            // A true quotient: a block of one level has exactly that mean.
            const double count = static_cast<double>(sums.maskCount[b]);
            // The count is above 0 here: a mask sum that reached the limit, which is at least 0.1,
            // needs a selected pixel.
            for (int c = 0; c < 3; ++c) m[c] = sums.maskedSum[b * 3 + c] / count;
            // The level a block is lifted to: 255 for member 1, the block's brightest sample for
            // 2, 4 and 5, the largest or average channel mean for 3 and 6, the paper mean for 7.
            int x = 255;
            switch (member) {
                case 2: case 4: case 5: x = sums.maxValue[b]; break;
                case 3: x = static_cast<int>(std::max({m[0], m[1], m[2]})); break;
                case 6: x = static_cast<int>((m[0] + m[1] + m[2]) / 3.0); break;
                case 7: x = static_cast<int>(g); break;
                default: break;
            }
            if (member >= 2 && member <= 6) white = std::max(white, x);
            // Means of 180, 200 and 220 under member 3 give x = 220 and gains of about 1.22, 1.1
            // and 1, which evens out the block's cast. Member 10 turns a mean of 200 into -55,
            // which is later subtracted.
            for (int c = 0; c < 3; ++c) {
                if (member == 4)
                    v[c] = std::min(255, std::max(0, static_cast<int>(x - m[c])));
                else if (member == 10)
                    v[c] = static_cast<float>(m[c] - 255.0);
                else
                    v[c] = x / std::max(m[c], 1.0);  // a mean below 1 counts as 1
            }
        }
    }

    // Spread the table over the picture (an empty table raises OpenCV's
    // error; the picture is only written below).
    const int depth = member == 4 ? CV_8U : (member == 10 ? CV_32F : CV_64F);
    // This header only borrows the vector's memory, so table must outlive it; channels are
    // interleaved per block as OpenCV expects.
    cv::Mat grid(nR, nC, CV_MAKETYPE(CV_64F, cn), table.empty() ? nullptr : table.data());
    if (table.empty()) grid = cv::Mat();
    cv::Mat typed;
    if (!grid.empty()) grid.convertTo(typed, depth);
    cv::Mat big;
    cv::resize(typed, big, image.size(), 0, 0, cv::INTER_CUBIC);

    if (member == 10) {
        cv::Mat f;
        image.convertTo(f, CV_32F);
        f -= big;
        cv::Mat out;
        f.convertTo(out, CV_8U);
        return out;
    }
    if (member == 9) {
        cv::Mat hsv;
        cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
        cv::parallel_for_(cv::Range(0, hsv.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                std::uint8_t* p = hsv.ptr<std::uint8_t>(y);
                const double* gain = big.ptr<double>(y);
                for (int x = 0; x < hsv.cols; ++x) {
                    // Cubic enlargement can push a gain below 0, and a product can pass 255; a
                    // byte holds neither, so the clamp has to precede the cast.
                    const double v = std::min(255.0, std::max(0.0, p[x * 3 + 2] * gain[x]));
                    p[x * 3 + 2] = static_cast<std::uint8_t>(v);
                }
            }
        });
        cv::cvtColor(hsv, image, cv::COLOR_HSV2BGR);
        return image;
    }
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            std::uint8_t* p = image.ptr<std::uint8_t>(y);
            if (member == 4) {
                const std::uint8_t* off = big.ptr<std::uint8_t>(y);
                for (int x = 0; x < image.cols * 3; ++x) p[x] = static_cast<std::uint8_t>(std::min(255, p[x] + off[x]));
                continue;
            }
            const double* gain = big.ptr<double>(y);
            for (int x = 0; x < image.cols; ++x, p += 3, gain += 3) {
                // Member 5 keeps a strictly largest channel as it is.
                int keep = -1;
                if (member == 5) {
                    if (p[0] > p[1] && p[0] > p[2]) keep = 0;
                    else if (p[1] > p[0] && p[1] > p[2]) keep = 1;
                    else if (p[2] > p[0] && p[2] > p[1]) keep = 2;
                }
                for (int c = 0; c < 3; ++c) {
                    if (c == keep) continue;
                    const double v = p[c] * gain[c];
                    // A bicubic overshoot below 0 stores 0, never a wrapped byte.
                    p[c] = static_cast<std::uint8_t>(v > 255.0 ? 255.0 : (v < 0.0 ? 0.0 : v));
                }
            }
        }
    });
    return image;
}

}  // namespace

// These wrappers differ only in the member number. OpenCV headers share pixels, so passing the
// picture by value still changes the caller's data, except for member 10.
cv::Mat docWhitBalance1(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 1); }
cv::Mat docWhitBalance2(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 2); }
cv::Mat docWhitBalance3(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 3); }
cv::Mat docWhitBalance4(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 4); }
cv::Mat docWhitBalance5(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 5); }
cv::Mat docWhitBalance6(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 6); }
cv::Mat docWhitBalance7(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 7); }
cv::Mat docWhitBalance9(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 9); }
cv::Mat docWhitBalance10(cv::Mat i, int bh, int bw, cv::Mat l, cv::Mat m) { return blockMember(i, bh, bw, l, m, 10); }

// One gain per channel for the whole picture, aimed at the mean of level under mask; the block
// sizes are ignored.
cv::Mat docWhitBalance8(cv::Mat image, int, int, cv::Mat level, cv::Mat mask) {
    if (image.empty() || image.type() != CV_8UC3 || !sameSizeGrey(level, image) || !sameSizeGrey(mask, image))
        return image;
    const cv::Scalar mean = cv::mean(image, mask);
    const int means[3] = {static_cast<int>(mean[0]), static_cast<int>(mean[1]), static_cast<int>(mean[2])};
    applyLookup(image, means, static_cast<int>(cv::mean(level, mask)[0]));
    return image;
}

cv::Mat docWhitBalance11(cv::Mat image) {
    if (image.empty() || image.type() != CV_8UC3) return image;
    const cv::Scalar mean = cv::mean(image);
    const int means[3] = {static_cast<int>(mean[0]), static_cast<int>(mean[1]), static_cast<int>(mean[2])};
    // The largest mean is the target, so its channel has gain 1 and the rest rise: 100, 150, 200
    // give 2, 1.33 and 1. Level 0 then becomes 2 in each channel.
    applyLookup(image, means, std::max({means[0], means[1], means[2]}));
    return image;
}

cv::Mat docWhitBalance12(cv::Mat image, cv::Mat mask) {
    if (image.empty() || image.type() != CV_8UC3 || !sameSizeGrey(mask, image)) return image;
    const cv::Scalar mean = cv::mean(image, mask);
    const int means[3] = {static_cast<int>(mean[0]), static_cast<int>(mean[1]), static_cast<int>(mean[2])};
    // The mask limits the measurement only; the tables are applied to pixels outside it as well.
    applyLookup(image, means, std::max({means[0], means[1], means[2]}));
    return image;
}
