#pragma once
// Fills everything outside the document page of a camera picture.
#include <opencv2/core.hpp>

#include <vector>

class CFillBorder {
public:
    // src: 8-bit, 1 or 3 channels; dst may be src. colour (-1, -1, -1): the
    // page colour measured along each stretch of its edge; otherwise B, G, R.
    // mirror: the page content reflected outward, bouncing back every
    // periodLimit pixels (when positive). False, dst untouched, without a page.
    static bool FillBorder3(const cv::Mat& src, cv::Mat& dst, float margin, bool flag, cv::Scalar colour,
                            bool mirror, int periodLimit);
    // Page mask (255 page) of a framed BGR picture and the page outline.
    static std::vector<cv::Point> findMaxContour(const cv::Mat& image, cv::Mat& mask, cv::RotatedRect& box,
                                                 bool flag);

    // Binary page mask (2 pixels wider and taller than the picture) at the
    // picture's lowered optimal threshold. False, mask untouched, for an
    // empty or not 8-bit picture.
    static bool FillBorder(cv::Mat picture, cv::Mat& mask);
    // Border fill on a four-sided page model: a = fill depth into the page,
    // b = mirror period, mode -1 mirror, 0 colour (B, G, R as components 2,
    // 1, 0 are written to channels 0, 1, 2), 1 measured colour per side.
    // False, dst untouched, without a page.
    static bool FillBorder2(const cv::Mat& src, cv::Mat& dst, int a, int b, int mode, cv::Scalar colour);
    // Fills the stretches of the page outline that leave the picture edge
    // (fingers, objects) with the page colour beside them. False unless 3 channels.
    static bool FillFinger(cv::Mat picture, cv::Mat& dst, int a, int b);

    // Side colour from three sample lists (channels 0, 1, 2): the values at
    // the end of the longest run of non-multiples of 10.
    static bool findMainColor(std::vector<int> first, std::vector<int> second, std::vector<int> third,
                              cv::Scalar& colour);
    // Hands the ends of the left and right sides that bend away from them to
    // the top and bottom sides; nothing when left or right is empty.
    static void fourLineRepair(std::vector<cv::Point>& left, std::vector<cv::Point>& right,
                               std::vector<cv::Point>& top, std::vector<cv::Point>& bottom, int width);
    // Straightens the dense detours of a side; false below 10 points.
    static bool findSingleLine(std::vector<cv::Point>& side, bool horizontal);
    // Sorts a side (which: 0 by x, 1 by y then x descending, 2 by y, 3 by x
    // then y descending) and fills its gaps with interpolated points.
    static bool correctCurve(std::vector<cv::Point>& side, int which);
    static bool megerline(std::vector<cv::Point>& points);
    // Outline of the brightest region (adaptive threshold of the blurred grey picture).
    static std::vector<cv::Point> findMaxContour(cv::Mat picture);
    static bool detectSkin(cv::Mat picture, std::vector<cv::Point> stretch, int& side);
    // Fills from one stretch to the picture edge of side (0 left, 1 bottom,
    // 2 right, 3 top) with the page colour measured beside the stretch.
    static bool FillFingerContour(cv::Mat& picture, std::vector<cv::Point> stretch, int side, int a, int b);
    // Lengthens a stretch by up to length points at both ends, along y (or x).
    static bool changeContour(cv::Mat picture, std::vector<cv::Point>& stretch, int ignored, int length,
                              bool horizontal);
    // Mean colour: component 2 from the first list, 1 from the second, 0
    // from the third; false, colour untouched, when a list is empty.
    static bool meanBackGroundColor(std::vector<int> first, std::vector<int> second, std::vector<int> third,
                                    cv::Scalar& colour);
};

// The threshold FillBorder applies for an optimal threshold t.
int borderMaskThreshold(int t);
void fillVoidInMask(cv::Mat& mask, int value);
bool cmp(int a, int b);
bool cmpX(cv::Point p, cv::Point q);
bool cmpX1(cv::Point p, cv::Point q);
bool cmpY(cv::Point p, cv::Point q);
bool cmpY1(cv::Point p, cv::Point q);

// Closes the mask row- and column-wise: inside both spans becomes 255.
void eliminateAbnormalContour(cv::Mat& mask);

// Cuts the area around the page into one band per run of the outline and
// fills each band in place; runs of fewer than 4 points are skipped. The run
// length, extents and kernel size are accepted and not used.
void fillEdge(cv::Mat& image, cv::Mat& mask, const std::vector<std::vector<cv::Point>>& runs, int runLength,
              const std::vector<std::vector<int>>& extents, int kernelSize, cv::Scalar colour, int originX,
              int originY, bool mirror, int periodLimit);
// Fills one band in place where the mask is 0: with colour (B, G, R), with
// the band's measured page colour when a component is -1, or mirrored
// outward from the page for mirror (kind: where the band lies, -4..3).
void fillEdgeCore(cv::Mat& band, const cv::Mat& mask, const cv::Mat& binary, cv::Scalar colour, bool mirror,
                  int periodLimit, int kind);
