#pragma once
// Sheets on a scanner bed: several documents found in one colour picture,
// one rotated rectangle each, in the coordinates of the picture given.
// Boxes follow the OpenCV 3 convention of zv::minAreaRect (angle in [-90, 0)).
#include "cv3compat.h"

#include <opencv2/core.hpp>

#include <vector>

// A scan of seed pixels: outer loop over rows, inner over columns (ends exclusive).
struct SLoop4FloodFill {
    SLoop4FloodFill(int outerStart, int outerEnd, int outerStep, int innerStart, int innerEnd, int innerStep);
    int nOuterStart, nOuterEnd, nOuterStep;
    int nInnerStart, nInnerEnd, nInnerStep;
};

// A paired walk over two point lists: outer index into the first, inner
// into the second (ends exclusive).
struct SLoopData {
    SLoopData(int outerStart, int outerEnd, int outerStep, int innerStart, int innerEnd, int innerStep);
    int nOuterStart, nOuterEnd, nOuterStep;
    int nInnerStart, nInnerEnd, nInnerStep;
};

class CDetectRectBySegmation {
public:
    using Quad = std::vector<cv::Point>;

    // Rectangles by flood-filling the dark bed from the picture's border, on a
    // copy 830 rows high. Empty for an empty or not 3-channel picture.
    static std::vector<cv::RotatedRect> DoDetectRect(cv::Mat src);
    // Rectangles from colour edges on a copy of at most about 5,000,000
    // pixels, nested and touching boxes merged. Empty also below 50 rows or columns.
    static std::vector<cv::RotatedRect> DoDetectRect2(cv::Mat src);
    // A copy of the picture with the refined quads of the first algorithm drawn.
    static cv::Mat DetectRectPreview(cv::Mat src);

    // Background mask (background 0, rest 255); empty for an empty picture.
    static cv::Mat BgSegmation(cv::Mat img);
    static cv::Mat BgSegmationByFloodFill(cv::Mat img, int diff);
    // Quads (four corners) of the white regions of a mask.
    static std::vector<Quad> DetectRect(cv::Mat mask);
    static std::vector<Quad> DetectRectByContours(cv::Mat mask);

    // The quad shrunk to the bright content of img; empty for an empty picture.
    static Quad AdjustRect(Quad quad, cv::Mat img);
    static Quad AdjustByFindPoint(Quad quad, cv::Mat img);
    // One refinement pass: the sides a0-a1 and b0-b1 walked toward each other
    // from both ends until a cross line touches bright paper. Result: forward
    // a, forward b, backward b, backward a; a walk that finds nothing leaves
    // its pair where it was.
    static Quad FindWhiteRectInBW2(cv::Point a0, cv::Point a1, cv::Point b0, cv::Point b1, cv::Mat gray,
                                   int threshold, int dark);
    // Appends the points of the segment a-b, from a toward b (midpoints may repeat).
    static void find_all_point(cv::Point a, cv::Point b, std::vector<cv::Point>& out);
    // Grey level of the bed from four strips near the border; 40 unless 3 channels.
    static int calculateBackGroundValue(const cv::Mat& img);

    // Boxes inside another's enlarged copy removed, touching pairs merged.
    static std::vector<cv::RotatedRect> DoSuperposition(std::vector<cv::RotatedRect> boxes);
    // Integer distance of p from the line through a and b (0 when a == b).
    static int calculatePoint2Line(cv::Point2f p, cv::Point2f a, cv::Point2f b);
    // Angle folded into [-45, 45], width and height swapped with each fold.
    static void adjustRectangle(cv::RotatedRect& r);
    // Whether p lies in the rectangle of the four corners turned by angle degrees.
    static bool isPointInRect(const cv::Point2f* corners, cv::Point2f p, float angle);

    // Refinement by turning the picture upright under the box: the bounding
    // rectangle of the content brighter than the box's optimal threshold.
    static Quad AdjustByRotate(cv::RotatedRect box, cv::Mat img);
    // Bounding rectangle of the non-zero pixels of an 8-bit one-channel
    // picture (the whole picture for other types).
    static cv::Rect FindWhiteRectInBW(cv::Mat bw);
    // Points turned by -angle degrees about (w / 2, h / 2) onto the canvas
    // that holds the whole turned w x h picture, whose size goes to outW, outH.
    static std::vector<cv::Point2f> rotatePTArray(const std::vector<cv::Point2f>& points, float angle, int w, int h,
                                                  int& outW, int& outH);
    // Extreme point of a list: which 0 smallest x, 1 smallest y, 2 largest x,
    // 3 largest y (first on ties); (0, 0) for an empty list.
    static cv::Point2f findPT(const std::vector<cv::Point2f>& points, int which);
    // Fills the rotated box with a colour, cross line by cross line.
    static void full_rotated_rect(cv::Mat& img, cv::RotatedRect box, cv::Scalar colour);
};

// Whether p lies inside r: p is not a vertex of the convex hull of r's corners and p.
bool IsPointInRotatedRect(cv::Point p, cv::RotatedRect r);
