#pragma once
// Document enhancement: black-and-white pages, text masks, light
// compensation of grey and colour pages, the paper-white estimate and bill
// enhancement. A class without state; every method is static.
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <vector>

class CnewColorEnhance {
public:
    // Grey page with white paper and dark text, one channel of src's size.
    // compensate: flatten the lighting first; otherwise a BGR input is
    // sharpened. A grey src is worked in its own pixels (the result shares
    // them); a BGR src is left untouched. Empty for an empty or unsupported
    // picture (not 8-bit with one or three channels).
    static cv::Mat black_whiteEnhance(cv::Mat src, bool compensate);

    // Text mask (non-zero on text) of src's size; threshold receives the
    // per-pixel dark level of the page.
    static cv::Mat im2bw(cv::Mat src, cv::Mat& threshold);

    // Grey page flattened to the paper level 150 (BGR becomes grey in img);
    // large picture regions keep their own levels. Returns 150.
    static int unevenLightCompensate(cv::Mat& img, int blockSize);
    // 0.5 |dx| + 0.5 |dy| of the grey picture; false for an empty src.
    static bool im2grad(cv::Mat src, cv::Mat& grad);
    // b = a - b, clamped at 0; false for empty or mismatched matrices.
    static bool imsubtract(cv::Mat a, cv::Mat& b);

    // Colour document mode: false (with a message on stderr) unless img is a
    // BGR picture; the two floats are not used.
    static bool photoshopEnhancement(cv::Mat& img, float unused1, float unused2);
    // Per-channel background flattening from the paper pixels, then a level
    // curve that keeps colours (1) or stretches the whole range after a white
    // balance (2). Both return 1.
    static int unevenLightCompensate1(cv::Mat& img, int blockSize);
    static int unevenLightCompensate2(cv::Mat& img, int blockSize);

    // Paper white of a BGR picture as {B, G, R} from its bright near-grey
    // pixels (at least minLevel in every channel), or empty when too few.
    // mode 0: mean level; other modes: highest frequent level.
    static std::vector<float> findThreshold(cv::Mat img, int minLevel, int mode);

    // Bill and receipt: a BGR picture is enhanced in its own pixels and a
    // header on them returned; a grey one is rebound to a new black-and-white
    // page. Empty stays empty.
    static cv::Mat textEnhance(cv::Mat& img);

    // Colour restoration of a BGR picture in place: neutral greys, lower
    // saturation, per-channel levels between dark and white point (bill
    // enhancement when no paper white is found). Other pictures: message
    // on stderr, unchanged.
    static cv::Mat color_restoration(cv::Mat& img);
    // Two rounds lifting the channel means of the low-saturation pixels to
    // their largest mean + 5, in place.
    static cv::Mat work(cv::Mat img);
    // Background levelled to 150 per 100 x 100 block, then work.
    static cv::Mat work1(cv::Mat img);
    // White balance from near-white pixels in YCrCb, falling back on the
    // paper white of ref; in place.
    static cv::Mat AutoWhiteBalance_Optimi(cv::Mat img, cv::Mat ref);
    // White balance from the paper white of ref, else a quadratic blue and
    // red correction when the Lab cast factor K (printed) is at most 1.
    static cv::Mat white_balance(cv::Mat img, cv::Mat ref);

    // Local adaptive contrast of the Lab lightness (window half-size, gain
    // limit), BGR into dst.
    static bool adaptContrastEnhancement(cv::Mat& src, cv::Mat& dst, int halfSize, int maxGain);
    // Mean and standard deviation over a 2w x 2w window kept inside the
    // plane; false for an empty plane or one smaller than the window.
    static bool getVarianceMean(cv::Mat plane, cv::Mat& mean, cv::Mat& deviation, int halfSize);
    // Homomorphic filter of one plane in the cosine domain (even size out).
    static cv::Mat HomoFilter(cv::Mat plane);
    static cv::Mat Color_HomoFilter(cv::Mat img);
    // 3 % level stretch with thresholded sharpening; out = input | result.
    static void ALTMRetinex(cv::Mat img, cv::Mat& out, bool unused1, bool unused2);
    // Guided filter (guide and input become 32-bit float in place).
    static cv::Mat guidedFilter(cv::Mat& guide, cv::Mat& input, int radius, float eps);
    // Has no effect.
    static void mybilateralFilter(cv::Mat& src, cv::Mat& dst, cv::Size size, double sigmaColour, double sigmaSpace);
    // Histogram equalisation of one 8-bit plane into dst; 0.
    static int ImageStretchByHistogram(IplImage* src, IplImage* dst);
    // Equalises the YCrCb luminance of a BGR picture in place.
    static void OnYcbcrY(cv::Mat& img);
    // Blue and red quadratic coefficients (vB, uB, vR, uR) fitted on bright
    // near-grey pixels; unchanged with 1000 or fewer such pixels.
    static void clcCalibateCoefficient(cv::Mat img, float& vB, float& uB, float& vR, float& uR);
    static cv::Mat getCalibratePlane(cv::Mat img, float vB, float uB, float vR, float uR);
};
