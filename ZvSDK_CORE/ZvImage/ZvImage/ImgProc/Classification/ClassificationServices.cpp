// Picture classification services behind the image library's entries.
#include "Classification/PictureClassification.h"
#include "ZvServices.h"

namespace zvsvc {

bool pictureClassification(cv::Mat& m, int& code, int& value, float& angle, bool& flag)
{
    return CPictureClassification::Classification(m, code, value, angle, flag);
}

bool pictureClassificationText(const cv::Mat& m, int& code)
{
    return CPictureClassification::Classification_text(m, code);
}

}  // namespace zvsvc
