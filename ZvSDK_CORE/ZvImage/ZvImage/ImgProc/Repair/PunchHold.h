#pragma once
// Binding-hole removal: dark compact blobs found on a copy of the page at
// most 1000 pixels wide, kept when they line up along an edge of the page,
// and repaired in the full-size picture square by square.
#include <vector>

#include <opencv2/core.hpp>

// One hole candidate, in pixels of the working (reduced) picture.
struct cirCtours {
    std::vector<cv::Point> contour;  // empty once the record joined a group
    cv::Point_<float> center;
    float width = 0.0f;   // circle: radius; rectangle: box width
    float height = 0.0f;  // circle: radius; rectangle: box height
    float area = 0.0f;    // circle: contour area; rectangle: box area
};

bool cmpCircle(const cirCtours& a, const cirCtours& b);   // area, largest first
bool cmpCircleX(const cirCtours& a, const cirCtours& b);  // centre x, descending
bool cmpCircleY(const cirCtours& a, const cirCtours& b);  // centre y, descending
bool cmpCtoursX(const cirCtours& a, const cirCtours& b);  // centre x, ascending
bool cmpCtoursY(const cirCtours& a, const cirCtours& b);  // centre y, ascending
bool cmpI(int a, int b);

class CPunchHold {
public:
    // Repairs the holes of `src` in `dst` (same picture, usually the same
    // pixels). True when at least one candidate passed the shape filter;
    // false, `dst` untouched, otherwise or for an empty picture, a picture
    // that is not 8-bit grey or BGR, or a `dst` of another size or type.
    // The three ints have no effect.
    static bool punchHold(cv::Mat src, cv::Mat& dst, bool bCircle, bool bWhiten, int, int, int);

    // Outer contours of the dark blobs of an 8-bit grey or BGR picture
    // (none for other pictures). The bool has no effect.
    static std::vector<std::vector<cv::Point>> calcuateContours(cv::Mat image, bool);
    // Hole-shaped contours outside the central box of the picture.
    static std::vector<cirCtours> filtrateContours(const std::vector<std::vector<cv::Point>>& contours, bool bCircle,
                                                   int nWidth, int nHeight);

    // Keeps candidates that line up with another one in a column or a row.
    static bool filtrateContoursByClassify(std::vector<cirCtours>& candidates);
    // Keeps per edge band the longest centred line (or one of four or more).
    static bool newSplit(const cv::Mat& image, std::vector<cirCtours>& candidates);
    static bool isBindingHole(const cv::Mat& image, int nTolerance, std::vector<cirCtours>& line, bool bVertical);

    // Repairs the square around each candidate; `s` scales working-picture
    // coordinates to `image`'s.
    static bool sipltAndRepair(cv::Mat& image, std::vector<cirCtours> candidates, float s, bool bCircle,
                               bool bWhiten);
};
