#pragma once
// Extended colour-enhancement filters: the stateless class and the free
// picture functions the filters share. Pictures are 8-bit, B, G, R (or one
// channel) and are walked as whole images; a matrix passed by value shares
// the caller's pixels, and each function says whether it writes them.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

class CimgColorEnhanceW {
public:
    // Block brightness balance of the V plane towards the paper's own mean,
    // with a paper mask of its own (S < 60, V >= 129); pages under 30 % paper
    // are left alone. Bad input: a message on standard error and a header
    // of the unchanged picture. The bool is neither read nor written.
    static cv::Mat gimpBAbalanceW(cv::Mat& src, bool& unused);

    // Two overlapping shots of one page, the first holding its left part and
    // the second its right part, joined into one new picture; the first shot
    // itself whenever the overlap cannot be found or is implausible.
    // By features: the first shot is carried into the second's frame by an
    // affine estimate and the canvas straightened; firstMask and secondMask
    // are assigned the detection band masks of the half-scale shots.
    static cv::Mat imgSpFusionXW(cv::Mat first, cv::Mat firstMask, cv::Mat second, cv::Mat secondMask);
    // By template matching: the second shot is placed by translation and the
    // result cropped to the rows both shots cover; arguments 2 and 4 are unused.
    static cv::Mat imgSpFusionOCRXW(cv::Mat first, cv::Mat unused1, cv::Mat second, cv::Mat unused2);

    // Top and bottom edge of a book page whose bound side lies at the right
    // border (side 1: at the left), as polylines from the inner to the outer
    // end in the picture's pixels; empty when no plausible pair is found.
    static std::vector<std::vector<cv::Point_<float>>> bookEdgeDetW(cv::Mat picture, int side);
    // The same search on the stretched brightness; a copy with the edges
    // marked by red discs, or the picture itself when none are found.
    static cv::Mat bookEdgeDetLabW(cv::Mat picture, int side);

    // --- colour enhancement ---

    // --- seal documents ---

    // --- colour correction ---
    // In place; the result shares the picture. Bad input (empty, not 8-bit,
    // not three channels; automatic levels: empty or not 8-bit): a message
    // on standard error and a header of the unchanged picture.
    // Negative of an 8-bit BGR picture.
    static cv::Mat gimpColorInvertW(cv::Mat& src);
    // Per-pixel dark channel haze removal (light = brightest sample).
    static cv::Mat gimpHazeRemoveW(cv::Mat& src);
    // Grey: S curve around 128. Colour: levels of HSV value between its
    // 0.5 % cuts (low at most 50, high 200..230) and a saturation stretch.
    static cv::Mat gimpAutoLevelW(cv::Mat& src);
    // Colour cast removal choosing among block document balances, a
    // reference-white balance and global gains.
    static cv::Mat gimpWhiteBalanceW(cv::Mat& src);
    // Reference-white balance of a document with a marked colour cast.
    static cv::Mat gimpDocWhiteBalanceW(cv::Mat& src);

    // --- document cleaning ---

    // --- masked fills ---
};

// --- colour enhancement (free functions) ---

// --- colour correction and tone transforms (free functions) ---
// Level table (256 bytes, created when *table is not one) stretching the
// histogram (256 32-bit counts) between the levels where the running counts
// from either end reach lowCount and highCount. 0; -1 for a null table or a
// histogram that is not 256 32-bit counts.
int getpMap(cv::Mat hist, cv::Mat* table, float lowCount, float highCount, float unused);
// dst = 255 * (src / 255)^5, any channel count; dst untouched unless 8-bit.
void GammaTransform(cv::Mat& src, cv::Mat& dst);
// The next three need 8-bit BGR and leave anything else unchanged.
// Each channel equalised on its own.
void equalHist(cv::Mat& src);
// s * ln(1 + c * v), stretched to 0..255 over all channels; c >= 1.
void logTrans(cv::Mat& src, int c, int s);
// k * v^g, stretched the same way; unchanged where a power is not finite.
void gammaTrans(cv::Mat& src, double g, int k);

// --- document cleaning (free functions) ---


// --- shared functions ---
// Debug writer: writes nothing.
void imwriteW(std::string path, cv::Mat image);
// Most frequent level of 0..127 plus 30 (one channel), else 35.
int triangleThreshold(cv::Mat gray);
// M (2 x 3 doubles) applied to p; p itself for an empty M.
cv::Point_<float> getWarpAffineNewPoint(cv::Mat M, cv::Point_<float> p);
// Stretch of each grey pixel against the paper brightness behind it; the
// grey picture itself when either is empty or the sizes differ.
cv::Mat stretchBwW(cv::Mat gray, cv::Mat background);
// Per-channel stretch between two histogram fractions, counted and applied
// under the mask, in the caller's pixels.
cv::Mat histStretchMaskW(cv::Mat image, cv::Mat mask, float low, float high);
// The same over the whole picture, into a new matrix.
cv::Mat histStretchW(cv::Mat image, float low, float high);
// min(B, G, R) per pixel; the argument itself when empty or one channel.
cv::Mat minSrc2Gray(cv::Mat bgr);
// Colour-cast factor of a Lab picture (mean a-b offset over mean spread),
// over the 0/1 mask when it selects 10000 pixels or more; 0 when empty.
float colorCheckW(cv::Mat lab, cv::Mat mask);
float colorCheckW1(cv::Mat lab);

// --- stand-alone functions ---
// Box mean over the masked pixels of each window (odd size, at least 1).
cv::Mat blurWithMask(cv::Mat image, cv::Mat mask, int size);
// Per corner the nearest pixel whose brightest channel exceeds 40: top
// left, top right, bottom right, bottom left.
std::vector<cv::Point_<float>> getImg4WhitePoints(cv::Mat image, int n);
// Text mask of the document binarisation; thresholdMap receives its levels.
cv::Mat im2bw(cv::Mat image, cv::Mat& thresholdMap);
bool areaSortDesc(cv::Rect_<int> a, cv::Rect_<int> b);
bool areaSortAes(cv::Rect_<int> a, cv::Rect_<int> b);
bool pointYSortDesc(cv::Point_<float> p, cv::Point_<float> q);
bool pointYSortAes(cv::Point_<float> p, cv::Point_<float> q);
// Keeps the 8-connected regions of at least 10 pixels whose box reaches
// minSize in one direction; consumes the mask.
cv::Mat mybwlabel(cv::Mat bw, int minSize);
// 255 where the pixel is bright (min > minLevel) and nearly grey.
cv::Mat maxminSrc2Mask(cv::Mat bgr, int minLevel, int maxSpread);
// max(B, G, R) - min(B, G, R) per pixel.
cv::Mat disSrc2Gray(cv::Mat bgr);
// 255 where the three pictures agree within maxDeviation of their mean.
cv::Mat imgThree2one(cv::Mat a, cv::Mat b, cv::Mat c, int maxDeviation);
// Stretch of the levels strictly between low and high (in place for one
// channel; a colour picture is replaced by its V plane first).
cv::Mat imgStretch(cv::Mat image, int low, int high);
// Darkening along strong horizontal steps (in the caller's pixels).
cv::Mat textEhance01(cv::Mat bgr, int t, int k);
cv::Mat textEhance02(cv::Mat image, int t, int k);

// --- document white balance (in place but for member 10) ---
// Arguments: picture, block height, block width, V plane, 0/1 paper mask.
cv::Mat docWhitBalance1(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance2(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance3(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance4(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance5(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance6(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance7(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance8(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance9(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance10(cv::Mat image, int blockHeight, int blockWidth, cv::Mat level, cv::Mat mask);
cv::Mat docWhitBalance11(cv::Mat image);
cv::Mat docWhitBalance12(cv::Mat image, cv::Mat mask);

// --- block brightness balance (in place but for baBalance4) ---
cv::Mat baBalance(cv::Mat src, cv::Mat mask, int block);
cv::Mat baBalance1(cv::Mat src, cv::Mat mask, int block);
cv::Mat baBalance2(cv::Mat src, cv::Mat mask);
cv::Mat baBalance3(cv::Mat src, cv::Mat mask);
cv::Mat baBalance4(cv::Mat src, cv::Mat mask);

namespace zvext {

// "传入图片有误" in GBK on standard error, no line end.
void reportBadPicture();

// Per-block sums over a grid of whole blocks (rows i * bh .. , columns
// j * bw ..), taken in one pass.
struct BlockSums {
    int rows = 0, cols = 0;                // grid size
    std::vector<double> maskSum;           // sum of the mask values
    std::vector<long long> maskCount;      // pixels with a non-zero mask
    std::vector<double> maskedSum;         // per channel, over those pixels
    std::vector<double> allSum;            // per channel, over every pixel
    std::vector<int> maxValue;             // largest sample of the block
    int channels = 0;
};
BlockSums blockSums(const cv::Mat& image, const cv::Mat& mask, int bh, int bw);

// Mean of an 8-bit plane over the non-zero mask pixels, as cv::mean gives it.
float paperMean(const cv::Mat& plane, const cv::Mat& mask);

// Block brightness balance of one plane: paper brightness per block (mean
// under the mask, or borrowed where the mask sum is below sparseLimit),
// minus target, enlarged bicubically and subtracted. A new plane.
cv::Mat balancePlane(const cv::Mat& plane, const cv::Mat& mask, int bh, int bw, double sparseLimit, double target);

}  // namespace zvext
