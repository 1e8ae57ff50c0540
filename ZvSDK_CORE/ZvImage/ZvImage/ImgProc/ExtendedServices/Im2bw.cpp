// The text binarisation of the document enhancement under its free name.
#include "Enhancement/newColorEnhance.h"
#include "ExtendedServices/imgColorEnhanceW.h"

cv::Mat im2bw(cv::Mat image, cv::Mat& thresholdMap) { return CnewColorEnhance::im2bw(image, thresholdMap); }
