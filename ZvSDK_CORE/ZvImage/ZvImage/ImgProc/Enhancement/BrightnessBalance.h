#pragma once
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <utility>
#include <vector>

class CBrightnessBalance {
public:
    // x: the highest level L (255..1) with more than N*high pixels >= L;
    // y: the lowest level L (0..254) with more than N*low pixels <= L.
    // A member stays 128 when no level qualifies, and both are 128 for a
    // plane that is not 8-bit single-channel.
    static cv::Point findMaxThreshold1(const cv::Mat& plane, float high, float low);

    // The levels of findMaxThreshold1 as (high, low).
    static std::pair<int, int> findMaxThreshold(const cv::Mat& plane, float high, float low);
    // Valley next to the peak of the 3-tap smoothed histogram, on the side
    // of the picture's mean; 128 for a plane that is not 8-bit single-channel.
    static int OptimalThreshold(cv::Mat plane);

    // --- background flattening, beautification and moving levels ---
    // Flattens the background of an 8-bit grey or B, G, R picture in place
    // (61 x 61 mean, inverted difference, levels stretched up to 245). False
    // for a null or other picture. Each call keeps its own working state.
    static bool BrightnessBalance(IplImage* img);
    // Evenly lit grey page in place (every channel gets the same value):
    // block paper levels of side B, a smooth level map and a 256 x 256 table.
    // mode 1 logarithmic, 2 square-root tone mapping first. B < 1 or an
    // empty picture: unchanged.
    static void AdaptiveMakeBeautiful(cv::Mat& img, int B, int mode);
    // Mask of text strokes (255), from the gradient at a height of 1000.
    static cv::Mat im2bw(cv::Mat src);
    // Block level map and the same table, without text mask or median.
    static void movingLevel(cv::Mat& img, int B, int mode);
    // Tone mapping of img in place (mode 1, 2) and its grey picture.
    static cv::Mat preProcess(cv::Mat& img, int mode);
    // Block level map of side B at the grey picture's size.
    static cv::Mat createMask(cv::Mat gray, int B);
    // levelMap := mask at img's size; the 256 x 256 table [level][value].
    static std::vector<std::vector<uchar>> getColorTable(const cv::Mat& mask, const cv::Mat& img,
                                                         cv::Mat& levelMap);
    // Every pixel := table[level][first channel] in all its channels.
    static void adjustImage(cv::Mat& img, const cv::Mat& levelMap, std::vector<std::vector<uchar>> table);
};

// Working state of one BrightnessBalance run.
struct BrightnessBalanceState {
    cv::Mat kernel;     // 61 x 61 mean kernel
    bool isDoc = false; // false: invert instead of the background step
    int T_bottom = -1;  // lower stretch level, -1 not found
    int T_top = -1;     // upper stretch level (245 once stretched)
};
bool Global_Init(BrightnessBalanceState& state, CvSize size, int depth);
void ImageBackFilter(BrightnessBalanceState& state, IplImage* img);
void histtest(BrightnessBalanceState& state, IplImage* r, IplImage* g, IplImage* b);
void GrayStretch(BrightnessBalanceState& state, IplImage* plane);
