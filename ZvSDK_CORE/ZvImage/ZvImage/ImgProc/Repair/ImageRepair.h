#pragma once
// Picture repair operations: shadow and highlight correction, dehazing,
// guided filters, colour-cast balance, diffusion inpainting, background
// flattening and the older binding-hole removal. Stateless: every member is static and works on its arguments.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

// A dark-channel sample: row, column and value.
struct Pixel {
    int i;
    int j;
    int val;
    Pixel() : i(0), j(0), val(0) {}
};
// Larger values first.
bool cmp(const Pixel& a, const Pixel& b);

// Guided filter in single precision, window side 2 * radius + 1. Raises
// OpenCV's assertion error for a radius below 2, epsilon <= 0, a source that
// is not one channel, a guide that is not one channel or of another size.
void guidedFilter(cv::Mat& source, cv::Mat& guided_image, cv::Mat& output, int radius, float epsilon);
// depth32f shares source's pixels when they are single precision already.
void makeDepth32f(cv::Mat& source, cv::Mat& depth32f);

// Block-wise dark channel of a picture of three or more channels: every
// pixel holds the minimum over its block and the first three channels. The
// caller releases the result.
IplImage* MinFilter(IplImage* image, int blockHeight, int blockWidth);

// Hole candidate of the older binding-hole removal (working-picture pixels).
struct circleCtours {
    std::vector<cv::Point> contour;
    cv::Point_<float> center;
    float width = 0.0f;
    float height = 0.0f;
    float area = 0.0f;
};

bool cmpCircle(const circleCtours& a, const circleCtours& b);   // area, largest first
bool cmpCircleX(const circleCtours& a, const circleCtours& b);  // centre x, descending
bool cmpCircleY(const circleCtours& a, const circleCtours& b);  // centre y, descending

class CImageRepair {
public:
    // --- shadows and highlights ---
    // Minimum of the three channels per pixel; 0 (dark untouched) unless the
    // picture has three channels.
    static int findDarkImg(cv::Mat picture, cv::Mat& dark);
    // In place, guided by a coarse smoothed dark map: shadow lifts dark
    // areas, highlight tones down bright ones. One or three channels (a grey
    // picture is its own dark map); 0 and unchanged for other pictures.
    static int shadowHighlight(cv::Mat& image, int shadow, int highlight, int ignored);
    static int shadowHighlight1(cv::Mat& image, int shadow, int highlight, int ignored);
    // Replaces image with its grey picture less the block background plus
    // half the mean; unchanged for a block below 1 or an empty picture.
    static void testX(cv::Mat& image, int block);

    // --- dark-channel dehazing ---
    static cv::Mat minValueSmoothing(cv::Mat dark, int ksize);
    static cv::Mat Producedarkimg(cv::Mat picture, int ksize);
    static std::vector<int> getatmospheric_light(cv::Mat& dark, cv::Mat& picture, int ksize);
    static cv::Mat getTransmission_dark(cv::Mat& picture, cv::Mat& dark, int* light, int ksize);
    static cv::Mat delFog(cv::Mat& picture, cv::Mat& transmission, int* light, int ksize);
    static int calculateTransmissivity(cv::Mat& image);

    // --- guided filters (double precision) ---
    // Converts guide and input to CV_64F in place.
    static cv::Mat guidedfilterIn(cv::Mat& guide, cv::Mat& input, int size, double eps);
    static cv::Mat testXT(cv::Mat guide, cv::Mat input, int size);
    // Each channel smoothed under its own guidance; empty for an empty picture.
    static cv::Mat guidedfilter(cv::Mat picture);

    // --- block dehazing on image records (the caller releases the result) ---
    static IplImage* quw(IplImage* image, int block, double weight);
    static IplImage* defogTest(IplImage* image);

    // --- colour cast ---
    static float detectColorCast(cv::Mat& image, bool detect, float threshold);
    static int colorException(cv::Mat image, float& factor, float& offsetA, float& offsetB);
    static int garyWorldRepairColor(cv::Mat& image);
    static int perfectRelectorRepairColor(cv::Mat& image);
    static int autoThresholdRepairColor(cv::Mat& image);
    static int gamaCorrection(cv::Mat& image, float gamma);

    // --- diffusion inpainting: pixels whose mask value is 0 are filled ---
    static int RepairImage_TV(cv::Mat& image, cv::Mat mask, int iterations);
    static int RepairImage_CDD(cv::Mat& image, cv::Mat mask, int iterations);

    // --- binding holes (older form) ---
    // `dst` becomes a copy of `src` with the aligned holes repaired, or, with
    // `bWhiten`, painted over in the colour (r, g, b). False when no
    // candidate passed the shape filter (`dst` is then the plain copy) or
    // for a picture that is not 8-bit grey or BGR (`dst` untouched).
    static bool punchHold(cv::Mat src, cv::Mat& dst, bool bCircle, bool bWhiten, int r, int g, int b);
    // Dark blobs after a block-adaptive threshold; `bCircle` picks the
    // elliptic (else rectangular) element of the closing dilation.
    static std::vector<std::vector<cv::Point>> calcuateContours(cv::Mat image, bool bCircle);
    static std::vector<circleCtours> filtrateContours(const std::vector<std::vector<cv::Point>>& contours,
                                                      bool bCircle, int nWidth, int nHeight);
    static bool filtrateContoursByClassify(std::vector<circleCtours>& candidates);
    // Replaces each candidate's square with an inpainted 20 x 20 reduction.
    static bool sipltAndRepair(cv::Mat& image, std::vector<circleCtours> candidates, float s, bool bCircle);
};
