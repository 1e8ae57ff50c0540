// Image service of the shadow and highlight entry.
#include "ZvServices.h"

#include "Repair/ImageRepair.h"

namespace zvsvc {

// Corrected in m's own pixels; m itself is the result (a second handle on
// the same pixels). Pictures of other than one or three channels: empty.
cv::Mat shadowHighlight(cv::Mat& m, int shadow, int highlight) {
    if (CImageRepair::shadowHighlight(m, shadow, highlight, 7) != 1) return cv::Mat();
    return m;
}

}  // namespace zvsvc
