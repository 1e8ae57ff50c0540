#pragma once
#include "qvxrender.h"

namespace qvxrender {

// Base of the renderers: init gives 1 for success and 0 (or less) for failure.
class IRender {
public:
    virtual ~IRender() = default;
    virtual long init(ColorSpaceType cs, int width, int height, IWindow* window) = 0;
    virtual long render(unsigned char* data, int len) = 0;
    virtual long release() = 0;
};

}  // namespace qvxrender
