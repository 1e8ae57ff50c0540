#pragma once
// The checked copy of a picture file (PictureFile.h) decoded by OpenCV's
// decoders: the one way every reader that hands a copy to them takes.
#include <opencv2/core.hpp>

#include "Helper/zv_codecs.h"
#include "PictureFile.h"

namespace zvpic {

// Decodes the copy check describes: a TIFF picture stored in strips where
// it lies, where the codec library reads it so (zv_codecs.h
// imdecodeInPlace); every other copy from the memory file it moves into
// (held once), or from a memory file of its own where that cannot be made.
inline cv::Mat decodeCopy(PictureBytes& bytes, const PictureCheck& check, int flags,
                          zvutil::codecs::Declared declared) {
    if (check.tiffStrips) {
        bool taken = false;
        cv::Mat m = zvutil::codecs::imdecodeInPlace(bytes.data(), bytes.size(), flags, declared, taken);
        if (taken) return m;
    }
    const int fd = bytes.memoryFile();
    if (fd >= 0) return zvutil::codecs::imdecodeHeld(fd, flags, declared);
    return zvutil::codecs::imdecodeSpans(bytes.data(), bytes.size(), bytes.spans(), flags, declared);
}

}  // namespace zvpic
