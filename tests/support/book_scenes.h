#pragma once
// Drawn book spreads for the book-page tests and benchmarks: two white pages
// on a dark desk whose top and bottom edges bow and pinch toward the spine,
// text lines, and optional fingers at the outer borders. Seeded, so every
// call with the same parameters draws the same picture.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace zvtest {

struct SpreadParams {
    cv::Size size{1600, 1000};
    std::uint64_t seed = 1;
    int margin = 70;          // desk left and right of the pages
    int top = 160;            // top edge at the outer corners
    int pageHeight = 680;     // outer-side height of a page
    double bow = 18;          // rise of the edges towards the spine
    double pinch = 45;        // dip of the edges right at the spine
    double pinchWidth = 0.05; // share of a page's width the dip spans
    bool text = true;
    bool fingers = false;     // skin ellipses over both outer borders
    bool figure = false;      // a light blue block in the outer top part of each page
    cv::Scalar desk{30, 34, 40};
    cv::Scalar paper{226, 230, 234};
    double noiseSigma = 2.0;
};

// y of the drawn top and bottom page edge at column x of the spread.
double spreadTop(const SpreadParams& p, double x);
double spreadBottom(const SpreadParams& p, double x);
// Column of the spine and of the outer borders.
inline int spreadSpine(const SpreadParams& p) { return p.size.width / 2; }

cv::Mat drawSpread(const SpreadParams& p);

// The default spread with every length multiplied by f.
SpreadParams scaledSpread(double f);
// The default spread scaled to the camera's 4208 pixels, centred on a
// 4208 x 3120 frame.
SpreadParams cameraSpread();

// A flattened page: paper with straight text lines, and optionally a finger
// over its left border (mid-height), a dark wedge along its top-left border (40 rows high), or
// a coloured (saturated) paper.
struct FlatPageParams {
    cv::Size size{700, 1000};
    std::uint64_t seed = 3;
    bool finger = false;
    bool wedge = false;
    bool colouredPaper = false;
};
cv::Mat drawFlatPage(const FlatPageParams& p);

// Centre rows of the text lines seen in columns [x0, x1) of a page.
std::vector<double> textLineRows(const cv::Mat& page, int x0, int x1);

// How flat the spine side of a flattened book page is. The text lines are
// found across the middle of the page; on the third of the page next to the
// spine each line's end nearest the spine is looked up.
struct SpineSide {
    int lines = 0;     // text lines across the middle of the page
    int ended = 0;     // of them, lines with ink on the spine-side third
    double lean = 0;   // px: how far the spine-side edge of the text moves
                       // between the top, middle and bottom third of the lines
    double curl = 0;   // largest shift of a line's spine-side end against
                       // its middle, in line spacings
};
SpineSide spineSide(const cv::Mat& page, bool spineRight);

// The page crops as the capture SDK cuts a spread: left 0..3W/5, right
// 2W/5..W (both 3W/5 wide).
cv::Rect leftPageRect(cv::Size spread);
cv::Rect rightPageRect(cv::Size spread);

}  // namespace zvtest
