#pragma once
// The one check every reader of a user's picture file goes through before
// a decoder sees it, the image library's and the program's alike: the
// header reader's size and cost checks (PictureHeader.h) and the pixel
// limit. The bytes checked are the bytes to decode: a file is read once,
// whole, from one descriptor, and the caller decodes that copy.
#include <cstddef>
#include <vector>

#include "PictureHeader.h"

namespace zvpic {

// What the check found.
enum class Verdict {
    Refused,     // not to be decoded
    Measured,    // its header gives a size within the pixel limit
    Unmeasured,  // a format whose size is not read here
};

struct PictureCheck {
    Verdict verdict = Verdict::Refused;
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    // The size the header declares, also above the limit; unset for a
    // header refused for its cost or one that cannot be read.
    bool sizeKnown = false;
    long long width = 0;
    long long height = 0;
};

// Largest picture file read, in bytes: a decoder cannot take more in one
// piece.
constexpr size_t kMaxPictureFileBytes = 0x7FFFFFFF;

// Checks the n bytes of a picture file at data. Refused: a header the
// reader refuses for its cost, one of a known format that cannot be read,
// and a size of no pixels or of more than zvutil::kMaxPicturePixels.
PictureCheck checkPicture(const unsigned char* data, size_t n);

// Reads the file at path into bytes and checks them. Only a regular file
// is read, opened once without waiting; a file that cannot be read, is
// empty or holds more than kMaxPictureFileBytes is Refused with bytes
// empty.
PictureCheck readPictureFile(const char* path, std::vector<unsigned char>& bytes);

// The same for the file open at fd (read from its start; fd stays open).
PictureCheck readPictureFrom(int fd, std::vector<unsigned char>& bytes);

}  // namespace zvpic
