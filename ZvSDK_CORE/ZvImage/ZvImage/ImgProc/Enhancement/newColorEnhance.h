#pragma once
// Document enhancement: black-and-white pages, text masks, light
// compensation of grey and colour pages, the paper-white estimate and bill
// enhancement. A class without state; every method is static.
#include <opencv2/core.hpp>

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
};
