#pragma once
// The work reading pictures has cost this process, as the libraries count
// it: pictures handed to OpenCV's decoders (zvutil::codecs::decodeCount),
// bytes of PNG zlib streams inflated by the picture check and the image
// library's PNG reader (zvimg::inflatedBytes), and what the check read
// from files (zvpic::readTally). A cost check takes the difference across
// a call: a count is the same on a busy machine, where processor time is
// several times what a quiet one shows. All threads count together.
#include "Helper/zv_codecs.h"
#include "PictureHeader.h"
#include "PictureMeasure.h"

namespace zvtest {

struct PictureWork {
    unsigned long long decodes = 0;
    unsigned long long inflated = 0;
    unsigned long long reads = 0;
    unsigned long long readBytes = 0;

    static PictureWork now() {
        const zvpic::ReadTally r = zvpic::readTally();
        return {zvutil::codecs::decodeCount(), zvimg::inflatedBytes(), r.reads, r.bytes};
    }
    // What was counted after `before` was taken.
    PictureWork since(const PictureWork& before) const {
        return {decodes - before.decodes, inflated - before.inflated, reads - before.reads,
                readBytes - before.readBytes};
    }
};

// The work f made.
template <class F>
PictureWork pictureWorkOf(F&& f) {
    const PictureWork before = PictureWork::now();
    f();
    return PictureWork::now().since(before);
}

// The most the picture data of the PNG file png may inflate to
// (zvimg::pngInflatedLimit, from its header chunk); 0 when it has none.
template <class Bytes>
unsigned long long pngDataBound(const Bytes& png) {
    return png.size() >= 33 ? zvimg::pngInflatedLimit(png.data() + 16) : 0;
}

}  // namespace zvtest
