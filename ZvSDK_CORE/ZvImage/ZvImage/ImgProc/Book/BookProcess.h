#pragma once
// Book page analysis: page masks, the top and bottom page edges of one page,
// their key points, and two page binarisations. All members are static; the
// class holds no data.
//
// Pages are analysed with the spine on the right; a right page (side 1) is
// mirrored first and its results are mirrored back.
#include <opencv2/core.hpp>

#include <vector>

// Top (0) and bottom (1) page edge in full-resolution picture pixels, both
// from the spine end to the outer end. Empty: no page found. Two curves of
// two points each: the rectangle form.
using EdgeCurves = std::vector<std::vector<cv::Point2f>>;

class CBookProcess {
public:
    // Raw edges in the working picture: [0] top from its spine end (right)
    // to its outer corner, [1] bottom from its outer corner to its spine end.
    using RawCurves = std::vector<std::vector<cv::Point>>;
    using Contour = std::vector<cv::Point>;

    // --- page masks ---
    // Top-left of the page region; `crop` receives an independent copy of it.
    static cv::Point object_detection(cv::Mat picture, cv::Mat& crop, int side);
    // Working picture (about 1000 to 2000 rows) and the factor to it.
    static cv::Mat Resize(cv::Mat picture, double& scale);
    static cv::Mat im2bw(cv::Mat picture);
    // Page mask; smooths `picture` in place.
    static cv::Mat Threshold(cv::Mat picture);
    // The largest region (by rotated box), filled; `mask` is scratch.
    static cv::Mat bwlabel(cv::Mat mask, int unused);

    // --- book contour and raw edges ---
    static RawCurves GetBookEdges(cv::Mat mask);
    // Works on the mask's pixels.
    static Contour GetMaxBookContour(cv::Mat mask);
    static Contour CheckBookContour(Contour contour);
    static RawCurves GetBookEdgesFromContour(cv::Mat mask, Contour contour);
    static int Vertex_Correction(const Contour& contour, cv::Point2f vertex, cv::Point2f& corrected, int index,
                                 int side, int cols, int rows);
    static RawCurves CheckBookEdges(RawCurves curves);
    // Split of a contour already running from the top spine-side end round
    // the outer side to the bottom one, between the given spine points.
    static RawCurves GetBookEdgesFromContour_double(Contour contour, cv::Point lower, cv::Point upper, float width,
                                                    float height);

    // --- spine cut: appends the top and the bottom cut index ---
    static bool Midline_detection(RawCurves curves, std::vector<int>& indices, cv::Mat picture);

    // --- parallel edges and gradient masks ---
    static RawCurves KeepParallel(RawCurves curves, cv::Mat picture);
    static cv::Mat GradientAdaptiveThreshold(cv::Mat picture, float factor);
    static cv::Mat GradientAdaptiveThreshold_Rect(cv::Mat picture, cv::Point p1, cv::Point p2, float factor);
    // Leftmost point of the region 8-connected to `seed`; clears that region.
    static cv::Point bwlabel_min_x(cv::Mat mask, cv::Point seed);

    // --- edge adjustment ---
    static RawCurves AdjusBookEdges(cv::Mat picture, RawCurves curves, bool cut);
    static void Curve_Smooth(cv::Mat picture, std::vector<cv::Point>& bottom, std::vector<cv::Point>& top, int mode);
    static void Curve_Smooth_1(cv::Mat picture, std::vector<cv::Point>& bottom, std::vector<cv::Point>& top,
                               int unused);

    // --- detection of one page (side 0 left, 1 right) ---
    static EdgeCurves DetectEdges(cv::Mat picture, int side);

    // --- both pages of a spread: left in picture coordinates, right in
    // the coordinates of the right crop (2W/5..W); a list is written only
    // when its page is found. Returns `picture`. ---
    static cv::Mat DetectEdges_Double(cv::Mat picture, EdgeCurves& left, EdgeCurves& right);

    // --- key points ---
    static EdgeCurves GetKeyPointsFromEdges(EdgeCurves edges, int count, bool straighten);
    static EdgeCurves GetEdgesFromKeyPoints(EdgeCurves keyPoints);

    // A copy of the picture with the edges, their ends and the key points.
    static cv::Mat DrawEdges(cv::Mat picture, EdgeCurves edges, EdgeCurves keyPoints);

    // --- flattening: the spine end of the key points lands at the right ---
    static cv::Mat Flatting(cv::Mat picture, EdgeCurves keyPoints);

    // --- fingers at the free side (the left border; side 1 mirrors) ---
    static cv::Mat YCrCb_detect(cv::Mat& image);
    static cv::Mat detection(cv::Mat image);
    // Mask at a copy 500 rows high.
    static cv::Mat FingerDetection(cv::Mat image, int side);
    // Works on `mask` in place; `column` receives a reduced-scale bound.
    static cv::Mat FingerMaskCorrect(cv::Mat image, cv::Mat mask, int unused, int& column);
    // True: leave the picture unfilled.
    static bool ColorIdentification(cv::Mat image, cv::Mat mask, cv::Mat& colourMask, int width);
    static cv::Mat FingerFill(cv::Mat image, cv::Mat mask, int unused);
    // May use the picture's pixels as working storage.
    static cv::Mat FingerHidding(cv::Mat image, int side);

    // --- dark border regions of a flattened page ---
    static bool ColorIdentification_all(cv::Mat picture);
    static cv::Mat BookStretch_inpaint(cv::Mat picture, int mode);

    // --- page enhancement (modes 1 to 5; a grey page as three channels) ---
    static cv::Mat Enhance(cv::Mat picture, int mode);
    static void IM_illumination_processing(cv::Mat picture, cv::Mat& output);
    static cv::Mat Gamma_Enhance(cv::Mat picture);
    static bool ACE_Enhance(cv::Mat& src, cv::Mat& dst, unsigned int r, double maxGain);
    static cv::Mat multiScaleSharpen(cv::Mat picture, int r);
    static cv::Mat BrightnessBalance(cv::Mat picture);
    static bool colorEnhance(cv::Mat src, cv::Mat& dst, float centre, float lo, float hi);

    // --- histogram threshold ---
    static cv::Mat HistAdaptiveThreshold(cv::Mat picture, bool valueOnly);
};
