#pragma once
// What a captured picture shows: component filters over 0/255 masks, the
// gradient mask, the text-line test and the character clarity test.
// Stateless: every member is static and works on its own copies.
#include <string>

#include <opencv2/core.hpp>

class CPictureClassification {
public:
    // --- component filters (8-connected; the given mask is consumed) ---
    // mode false drops components larger than `limit` in both spans or of
    // fewer than 30 pixels; mode true drops those of fewer than `limit`
    // pixels, a span below 4 or a fill of their box below 0.4.
    static cv::Mat mybwlabel(cv::Mat mask, int limit, bool mode);
    // mode false drops components larger than `limit` in both spans, filling
    // their box above 0.9 or of fewer than 20 pixels; mode true drops those
    // of fewer than `limit` pixels and sparse ones 251 or more across.
    static cv::Mat mybwlabel_1(cv::Mat mask, int limit, bool mode);
    // Sobel magnitude above max(50, twice its mean); false for an empty picture.
    static bool grad(cv::Mat& picture, cv::Mat& mask);
    // 8-connected region of the seed; the region is cleared from `mask`.
    static cv::Mat bwlabel_mask(cv::Mat& mask, cv::Point seed);

    // --- content tests ---
    // Identity card at a card's proportions: 1 the photo side (one face in
    // the right half), 2 the other side (one match of "haarcascade_ID_neg.xml"),
    // 0 otherwise or without both cascades beside the executable.
    static int IDcard_detect(cv::Mat picture);
    // Folder of the running executable, no trailing "/"; empty when unknown.
    static std::string GetAppPath();
    // True when at least seven clearly elongated text-line blobs are found.
    static bool text_classification(cv::Mat picture);
    // True when the character-sized dark marks have soft enough edges
    // (average gradient below 0.55 of full scale); false for an empty page.
    static bool Definition_Calculation(cv::Mat picture);
};
