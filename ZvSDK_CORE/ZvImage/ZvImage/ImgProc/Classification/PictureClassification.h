#pragma once
// What a captured picture shows: page search, book spread, skew, content
// class (ID card, colour class, text lines) and character clarity, with the
// component filters and the gradient mask they share.
// Stateless: every member is static and works on its own copies, except
// that Classification writes the straightened picture into its argument.
#include <string>

#include <opencv2/core.hpp>

class CPictureClassification {
public:
    // --- whole analysis ---
    // Page search on a 600-pixel working copy of a 8-bit picture: code 0 no
    // usable page, 1 a two-page spread (splitX the dividing column), else the
    // cut-out page's content code (Classification_text). splitX and angle
    // are reset first; angle is the skew in degrees (anticlockwise positive).
    // A tilted page is straightened and the straightened picture is written
    // into `picture`'s own pixels. touchesBorder is only ever set to true.
    // True only when the content classification ran and returned true.
    static bool Classification(cv::Mat picture, int& code, int& splitX, float& angle, bool& touchesBorder);
    // Content code of a picture showing one page: 4 blue marks only, 5 no
    // colour, 6 red marks only, 7 ID card with colour or colour with text,
    // 8 colour without text. Returns the clarity test (false for code 8,
    // true without it for a card-shaped colour picture with text).
    static bool Classification_text(cv::Mat picture, int& code);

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
    // Colour class: 0 no colour worth counting, 1 compact red marks only,
    // 2 compact blue marks only, 3 colour in general, 4 a card-shaped object
    // filling the picture. 8-bit grey or BGR; works on its own copy.
    static int Color_classification(cv::Mat picture);
    // True when the character-sized dark marks have soft enough edges
    // (average gradient below 0.55 of full scale); false for an empty page.
    static bool Definition_Calculation(cv::Mat picture);
};
