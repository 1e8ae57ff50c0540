#pragma once
// The pictures this process has handed to OpenCV's decoders itself
// (zvutil::codecs::decodeCount), all threads together. A cost check takes
// the difference across a call: a count is the same on a busy machine,
// where processor time is several times what a quiet one shows.
#include "Helper/zv_codecs.h"

namespace zvtest {

struct PictureWork {
    unsigned long long decodes = 0;

    static PictureWork now() { return {zvutil::codecs::decodeCount()}; }
    // What was counted after `before` was taken.
    PictureWork since(const PictureWork& before) const { return {decodes - before.decodes}; }
};

// The work f made.
template <class F>
PictureWork pictureWorkOf(F&& f) {
    const PictureWork before = PictureWork::now();
    f();
    return PictureWork::now().since(before);
}

}  // namespace zvtest
