#pragma once
// The 4208 x 3120 document page of the enhancement benchmarks: text, light
// falling to 70 % at the right, a red seal. Drawn once.
#include <opencv2/core.hpp>

#include "enhance_scenes.h"

inline const cv::Mat& benchPage() {
    static const cv::Mat m = [] {
        zvtest::DocPage p;
        p.size = {4208, 3120};
        p.lightRight = 0.7;
        p.sealRadius = 300;
        return zvtest::drawDocPage(p).image;
    }();
    return m;
}
