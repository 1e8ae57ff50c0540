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
    // Stamped pages, rewritten in place; red seals (swapRB true: blue seals
    // on a B, G, R page). Bad input (no data, not 8-bit three channels): a
    // message on standard error and a header of the unchanged page, as for a
    // page whose shorter side is under 20 pixels (without the message).
    // A grey page on which only the strengthened seal keeps its colour.
    static cv::Mat gimpSealDocEnhanceSigW1(cv::Mat& src, bool swapRB);
    // The page enhanced, with the seal on white into sealImg and the page
    // with the seal white into restImg (both replaced when not 8-bit
    // three-channel continuous of the page's size).
    static cv::Mat gimpSealDocEnhanceW(cv::Mat& src, cv::Mat& sealImg, cv::Mat& restImg, bool swapRB);
    // The seal cut out onto white (a view of a new picture), or the page
    // when no seal box of 10000 pixels or more is found.
    static cv::Mat gimpSealDocEnhanceSigW2(cv::Mat& src, bool swapRB);
    // The seal removed (writing under it kept as grey), other red markings
    // strengthened.
    static cv::Mat gimpSealDocEnhanceSigW3(cv::Mat& src, bool swapRB);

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
    // Text darkened against evened paper, in place: modes 1-3 flatten the
    // paper (to 255, to its own level, to its brightest level + 5) and push
    // text away from it; mode 4 sharpens against the smoothed paper and
    // flattens to 255; any other mode a bilateral smoothing only.
    static cv::Mat gimpTextEnhanceW(cv::Mat& picture, int mode);
    // Black where a pixel is darker than percent % of the mean of the window
    // values before it on its row (W0) or column (W1); 0 selects width / 8
    // (height / 8) and 85. A new one-channel picture.
    static cv::Mat gimpBgFgBwW0(cv::Mat picture, int window, int percent);
    static cv::Mat gimpBgFgBwW1(cv::Mat picture, int window, int percent);
    // Background whitened by per-5x5-block gains, in place.
    static cv::Mat gimpBgRemoveW(cv::Mat& picture);
    // Grey from the blue channel (red with which == 2), smoothed along the
    // fringes of strongly coloured marks; in place, three equal channels.
    static cv::Mat gimpBlueRedRemoveW(cv::Mat& picture, int which);
    // 255 where the darkest-channel grey exceeds 70 % of its 15x15 mean.
    static cv::Mat gimpAdaptiveThresholdW(cv::Mat& picture);
    // Background whitened and specks under 6x6 removed; the picture becomes
    // three equal channels. The int is not used.
    static cv::Mat gimpNoiseRemoveW(cv::Mat& picture, int unused);
    // White paper and mostly pure black ink, in place (grey, input's channels).
    static cv::Mat bwDocEnhanceW(cv::Mat& picture);

    // --- masked fills ---
    // Column fill of the masked pixels from the unmasked rows above and below
    // them, in the picture's own pixels. Modes: 1 mirror from above, 2 mirror
    // from below, 3 blend of both mirrors, 4 blend of the pixels just above
    // and below each run, any other value interpolation between the ends of
    // each run. Colour pictures in modes 3, 4 and the interpolation average
    // each filled pixel with its left neighbour; with wholeWidth false they
    // return a copy of the entry picture holding the fill only left of the
    // last run of bright columns. Grey pictures in modes 3, 4 and the
    // interpolation fill only where the mask is exactly 1. A fill source
    // outside the picture leaves its pixel as it was (modes 3, 4: the other
    // side's fill alone). A mask that is not 8-bit, one channel, of the
    // picture's size leaves the picture unchanged. The mask is never written.
    static cv::Mat gimpBlankFillWithMaskW(cv::Mat picture, cv::Mat mask, int mode, bool wholeWidth);
    // The interpolation over all columns, filling where fillMask is set
    // (grey pictures: exactly 1) between the rows where boundMask changes.
    static cv::Mat gimpBlankFillWithMaskW1(cv::Mat picture, cv::Mat fillMask, cv::Mat boundMask, int unused);
    // Masked area of a colour picture filled from its surroundings into a new
    // picture: 0 inpainting, 1 mirror, 2 repeat, 3 mirror taking nothing from
    // dark content, 4 mirror then dark spots removed; other values a copy.
    // The picture itself when it or the mask is empty, the picture is not
    // 8-bit with three channels, or the mask is not 8-bit with one or three
    // channels (the first counting) of the picture's size.
    static cv::Mat edgeFillMaskW(cv::Mat picture, cv::Mat mask, int method);
    // The same, method 1 filling only masked runs that touch the picture's
    // edge, by mirroring the unmasked pixels just inside them.
    static cv::Mat edgeMirrorFillMaskW(cv::Mat picture, cv::Mat mask, int method);
    // A finger holding the page at the left edge (side 0) or the right edge
    // (other sides), found by skin colour or given as a mask of the (for the
    // right edge: mirrored) picture, covered by a column fill into a new
    // picture. The input itself when it is smaller than 20 x 20, not 8-bit
    // with three channels, or the mask is neither empty nor 8-bit, one
    // channel, of its size. Neither argument is written.
    static cv::Mat gimpFingerHiddingW(cv::Mat picture, cv::Mat fingerMask, int side);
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
                     const cv::Mat& base, double first = -1.0);
}  // namespace zvext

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
// Noise removal of a one- or three-channel source into dst (three equal
// channels); false, dst untouched, for an unusable source.
bool getNoiseRemoveMat(cv::Mat src, cv::Mat& dst);
// min(B, G, R) per pixel into dst (made 8-bit one-channel of src's size when
// it is not); false for an empty or non-BGR source.
bool getMinGray(cv::Mat src, cv::Mat& dst);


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
// first: the value a sparse first block borrows (the paper mean when negative).
cv::Mat balancePlane(const cv::Mat& plane, const cv::Mat& mask, int bh, int bw, double sparseLimit, double target,
                     double first = -1.0);

}  // namespace zvext
