#pragma once
// Repair operations on photographed pages. Stateless: every member is static
// and runs on its caller's thread.
#include <vector>

#include <opencv2/core.hpp>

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
