#pragma once
// Drawn pages for the hole-removal and face-search tests: a page filling
// the frame with text lines and desk-coloured punch holes, and hand-written
// Haar cascades that fire on drawn patterns.
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

struct HoledPage {
    cv::Mat image;                   // BGR
    std::vector<cv::Point> holes;    // hole centres
    int radius = 0;
    cv::Scalar paper;
    cv::Rect text;                   // where the text lines lie
};

// Paper over the whole frame, text lines in the middle, `holes` as discs of
// the desk's colour; seeded grain.
HoledPage drawHoledPage(cv::Size size, int radius, const std::vector<cv::Point>& holes, std::uint64_t seed = 3);

// n hole centres in a column at x, spaced `spacing` apart around y.
std::vector<cv::Point> holeColumn(int n, int x, int y, int spacing);

// Cascade fixtures (OpenCV's cascade XML, one stage on a 20 x 20 window):
// the face fires on a dark-left / bright-right edge, the eye on a dark
// horizontal bar between two bright bands.
std::string edgeFaceCascadeXml();
std::string barEyeCascadeXml();
// A card-back fixture: a dark band across the whole window between two
// bright ones (each third of the window must show it).
std::string cardBackCascadeXml();

// A "face" for those fixtures: a dark block of side `side` whose right edge
// is at x = `edgeX`, with `eyes` dark bars to the right of the edge.
void drawFixtureFace(cv::Mat& img, int edgeX, int top, int side, int eyes);

// Copies `program` into `folder` (once) and runs the copy there with `args`;
// its standard output, and its exit status in `status`. Programs that look
// for data beside themselves then find the folder's files.
std::string runCopiedProgram(const std::string& program, const std::string& folder,
                             const std::vector<std::string>& args, int* status);

}  // namespace zvtest
