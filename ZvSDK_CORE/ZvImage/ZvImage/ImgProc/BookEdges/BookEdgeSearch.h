#pragma once
// The edge search behind the book-page edge members: the top and bottom
// page edges traced from a band mask at half size, flattened, smoothed and
// cut at the page's inner and outer ends.
#include <vector>

#include <opencv2/core.hpp>

namespace zvbook {

using Curve = std::vector<cv::Point2f>;

// Half-size working picture (mirrored for side 1); empty for no pixels.
cv::Mat workingPicture(const cv::Mat& picture, int side);

// Pixels brighter than 0.85 of the mean of the 20 rows around them.
cv::Mat edgeMask(const cv::Mat& grey);

// Replaces level-anchored intrusions into the page (top edge dipping,
// bottom edge rising) of at most 199 points within the first two thirds.
void flattenIntrusions(Curve& curve, bool top);

// y of points 5 .. n - 6 becomes the mean of the middle six of the ten
// around it, read from flat.
Curve trimmedSmooth(const Curve& flat);

// Top and bottom polylines from the page edge mask in half-size
// coordinates of a w x h picture, in the caller's coordinates (doubled,
// mirrored back for side 1), inner end first. Empty when the edges fail
// the size test (strict: also their lengths must agree within a factor 2).
std::vector<Curve> searchEdges(const cv::Mat& pageEdgeMask, int side, bool strictSizeTest);

}  // namespace zvbook
