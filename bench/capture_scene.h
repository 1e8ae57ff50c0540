#pragma once
// A 13-megapixel capture: a drawn page on a desk, slightly turned, drawn
// once per run.
#include <opencv2/core.hpp>

#include "scene_kit.h"

inline const cv::Mat& capture13mp() {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4160, 3120);
        p.angleDeg = 4;
        return zvtest::drawScene(p).image;
    }();
    return m;
}
