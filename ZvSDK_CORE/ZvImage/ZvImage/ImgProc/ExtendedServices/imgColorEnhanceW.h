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
    // Chroma stretch of everything but the paper (S < 43, V >= 181), in
    // src's pixels; pages whose least chroma exceeds 30 % are left alone.
    static cv::Mat gimpColorEnhanceW(cv::Mat& src);
    // White balance by reference white (unless the cast score is 1.7 or
    // more), block brightness balance and chroma stretch, in src's pixels.
    // Pages under 4 rows or 5 columns, or with too few near-white pixels,
    // come back unchanged.
    static cv::Mat gimpColorEnhanceAllW(cv::Mat& src);
    // Colour document clean-up: paper flattened to white, white balance,
    // stronger colours and a level stretch, in src's pixels (sides under 4:
    // unchanged). The entry checks src once and runs the worker.
    static cv::Mat gimpColorDocEnhanceW(cv::Mat& src);
    static cv::Mat gimpColorDocEnhanceW1(cv::Mat& src);

    // --- seal documents ---

    // --- colour correction ---

    // --- document cleaning ---

    // --- masked fills ---
};

// --- colour enhancement (free functions) ---
// Each channel + 20 (saturating), in src's pixels.
cv::Mat colorEnhanceW1(cv::Mat src);
// Chroma gain by saturation and darkness, in src's pixels (8-bit BGR, else
// OpenCV's error): W2 takes the smaller gain, W3 the larger.
cv::Mat colorEnhanceW2(cv::Mat src);
cv::Mat colorEnhanceW3(cv::Mat src);
// No processing: a header of src.
cv::Mat colorEnhanceW4(cv::Mat src);

namespace zvext {
// balancePlane with the grid taken from `plane` (plain block means when the
// mask is empty) and subtracted from `base` (same size).
cv::Mat balancePlane(const cv::Mat& plane, const cv::Mat& mask, int bh, int bw, double sparseLimit, double target,
                     const cv::Mat& base);
}  // namespace zvext

// --- colour correction and tone transforms (free functions) ---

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
