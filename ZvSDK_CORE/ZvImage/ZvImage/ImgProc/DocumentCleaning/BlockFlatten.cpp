// Block background flattening of a colour page.
#include "DocumentCleaning/DocCleaning.h"

#include <vector>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvext {

// Evens out the paper colour of a BGR page by running each channel through balancePlane with the
// same mask and block size.
bool flattenBlocks(cv::Mat& picture, const cv::Mat& paperMask, int block, const float targets[3]) {
    // block < 1 is tested first, so the divisions never see zero.
    if (block < 1 || picture.type() != CV_8UC3 || picture.rows / block < 1 || picture.cols / block < 1 ||
        paperMask.type() != CV_8UC1 || paperMask.size() != picture.size())
        return false;
    std::vector<cv::Mat> planes;
    cv::split(picture, planes);
    // Block 20 gives 0.1 * 400 = 40.
    const double sparse = 0.1 * static_cast<double>(block * block);
    for (int c = 0; c < 3; ++c)
        planes[c] = balancePlane(planes[c], paperMask, block, block, sparse, targets[c], targets[c]);
    cv::merge(planes, picture);
    return true;
}

}  // namespace zvext
