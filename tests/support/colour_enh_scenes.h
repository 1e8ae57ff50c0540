#pragma once
// Colour document pages for the colour-enhancement tests: a drawn page (text,
// an optional red stamp, tinted paper, light falling off to the right) with
// an optional coloured picture on it, under the same light.
#include <opencv2/core.hpp>

#include "enhance_scenes.h"

namespace zvtest {

struct ColourDoc {
    DocPage page;
    cv::Rect picture;                  // empty: no picture
    cv::Scalar pictureColour{170, 90, 30};  // BGR under full light (a blue)
};

struct ColourDocScene {
    DocScene doc;            // image, text, seal and paper masks
    cv::Mat pictureMask;     // 255 inside the picture (shrunk by a few pixels)
};

ColourDocScene drawColourDoc(const ColourDoc& p);

}  // namespace zvtest
