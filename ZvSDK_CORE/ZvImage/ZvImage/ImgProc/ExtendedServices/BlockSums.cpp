// Per-block sums of a picture and its mask in one pass.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cstdint>

namespace zvext {

// Adds up a picture and its mask over a grid of whole blocks in a single pass, so callers can form
// block means without touching the pixels again. Rows and columns left over at the bottom and
// right, when the size is no multiple of the block, are not counted. Each parallel strip gathers
// integers in its own buffers and then writes only the entries of its own block rows, so the
// shared vectors need no lock. Pixels are read as 8-bit, and the mask as one byte per pixel.
BlockSums blockSums(const cv::Mat& image, const cv::Mat& mask, int bh, int bw) {
    BlockSums s;
    if (bh < 1 || bw < 1 || image.empty()) return s;
    s.rows = static_cast<int>(image.rows / static_cast<double>(bh));
    // With 103 columns and blocks of 10 the quotient 10.3 truncates to 10, leaving 3 columns out.
    s.cols = static_cast<int>(image.cols / static_cast<double>(bw));
    s.channels = image.channels();
    const size_t blocks = static_cast<size_t>(s.rows) * s.cols;
    const int cn = s.channels;
    s.maskSum.assign(blocks, 0.0);
    s.maskCount.assign(blocks, 0);
    s.maskedSum.assign(blocks * cn, 0.0);
    s.allSum.assign(blocks * cn, 0.0);
    s.maxValue.assign(blocks, 0);
    if (blocks == 0) return s;
    const bool haveMask = !mask.empty();
    // Block rows are independent: each is summed by itself, in parallel.
    cv::parallel_for_(cv::Range(0, s.rows), [&](const cv::Range& range) {
        // Integer accumulators per block of the current block row.
        std::vector<long long> mSum(s.cols), mCount(s.cols), masked(static_cast<size_t>(s.cols) * cn),
            all(static_cast<size_t>(s.cols) * cn);
        std::vector<int> maxv(s.cols);
        for (int i = range.start; i < range.end; ++i) {
            // The buffers outlive one block row, so without this reset a block would also contain
            // those above it in the strip.
            std::fill(mSum.begin(), mSum.end(), 0);
            std::fill(mCount.begin(), mCount.end(), 0);
            std::fill(masked.begin(), masked.end(), 0);
            std::fill(all.begin(), all.end(), 0);
            std::fill(maxv.begin(), maxv.end(), 0);
            for (int y = i * bh; y < (i + 1) * bh; ++y) {
                const std::uint8_t* p = image.ptr<std::uint8_t>(y);
                const std::uint8_t* m = haveMask ? mask.ptr<std::uint8_t>(y) : nullptr;
                for (int j = 0; j < s.cols; ++j) {
                    long long ms = 0, mc = 0;
                    long long* mk = &masked[static_cast<size_t>(j) * cn];
                    long long* al = &all[static_cast<size_t>(j) * cn];
                    // The maximum is carried across the block's pixel rows, and covers pixels
                    // outside the mask too.
                    int mx = maxv[j];
                    if (cn == 1 && m) {
                        // The common case, one plane under a mask, without the channel loop.
                        long long a = 0, k = 0;
                        for (int x = j * bw; x < (j + 1) * bw; ++x) {
                            const int v = p[x], mv = m[x];
                            // The sum of mask values and the count of non-zero ones are kept
                            // apart: three selected pixels of 255 give 765 and 3.
                            ms += mv;
                            mc += mv != 0;
                            a += v;
                            k += mv != 0 ? v : 0;
                            mx = std::max(mx, v);
                        }
                        al[0] += a;
                        mk[0] += k;
                    } else {
                        for (int x = j * bw; x < (j + 1) * bw; ++x) {
                            const std::uint8_t* px = p + static_cast<size_t>(x) * cn;
                            // Without a mask nothing is selected, so the masked sums and counts
                            // stay 0 and only the full sums and the maximum are filled.
                            const bool on = m && m[x] != 0;
                            if (m) ms += m[x];
                            mc += on;
                            for (int c = 0; c < cn; ++c) {
                                al[c] += px[c];
                                if (on) mk[c] += px[c];
                                mx = std::max<int>(mx, px[c]);
                            }
                        }
                    }
                    mSum[j] += ms;
                    mCount[j] += mc;
                    maxv[j] = mx;
                }
            }
            for (int j = 0; j < s.cols; ++j) {
                const size_t b = static_cast<size_t>(i) * s.cols + j;
                s.maskSum[b] = static_cast<double>(mSum[j]);
                s.maskCount[b] = mCount[j];
                s.maxValue[b] = maxv[j];
                for (int c = 0; c < cn; ++c) {
                    s.maskedSum[b * cn + c] = static_cast<double>(masked[static_cast<size_t>(j) * cn + c]);
                    s.allSum[b * cn + c] = static_cast<double>(all[static_cast<size_t>(j) * cn + c]);
                }
            }
        }
    });
    return s;
}

// An empty mask averages the whole plane, while a mask that selects nothing gives 0.
float paperMean(const cv::Mat& plane, const cv::Mat& mask) { return static_cast<float>(cv::mean(plane, mask)[0]); }

}  // namespace zvext
