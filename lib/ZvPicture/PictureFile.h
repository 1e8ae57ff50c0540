#pragma once
// The one check every reader of a user's picture file goes through before
// a decoder sees it, the image library's and the program's alike: the
// header reader's size and cost checks (PictureHeader.h) and the pixel
// limit. A file's header is measured first, in bounded reads
// (PictureMeasure.h); the file is read whole, once, from the same
// descriptor, only when its length is one its declared picture can use,
// and the bytes read are checked again whole: those are the bytes to
// decode, and the caller decodes that copy.
#include <cstddef>
#include <vector>

#include "PictureHeader.h"

namespace zvpic {

// What the check found.
enum class Verdict {
    Refused,     // not to be decoded
    Measured,    // its header gives a size within the pixel limit
    Unmeasured,  // bytes of a format whose size is not read here (checkPicture only)
};

struct PictureCheck {
    Verdict verdict = Verdict::Refused;
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    // The size the header declares, also above the limit; unset for a
    // header refused for its cost or one that cannot be read, and for a
    // file refused for its length.
    bool sizeKnown = false;
    long long width = 0;
    long long height = 0;
    // Of a file: whether it could be opened and its header read (false for
    // one that cannot be opened or read, is empty or is no regular file).
    bool headerRead = false;
};

// Largest picture file read, in bytes: a decoder cannot take more in one
// piece.
constexpr size_t kMaxPictureFileBytes = 0x7FFFFFFF;

// Checks the n bytes of a picture file at data. Refused: a header the
// reader refuses for its cost, one of a known format that cannot be read,
// and a size of no pixels or of more than zvutil::kMaxPicturePixels.
// pngData: how a PNG's picture data is held to its rows (PictureHeader.h);
// ByReader only for a caller whose PNG reader holds it so itself.
PictureCheck checkPicture(const unsigned char* data, size_t n,
                          zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted);

// What the header of the file at path tells, in bounded reads only: the
// check readPictureFile makes before it reads the file whole. Refused as
// well: a file of no format read here, one whose header the bounded reads
// cannot measure, and one longer than its declared picture can use
// (usableFileBytes); its size is then unset. A size it gives is the size
// the whole file's check gives, unless that refuses the file for a cost
// beyond its header.
PictureCheck measurePictureFile(const char* path);

// Reads the file at path into bytes and checks them. Only a regular file
// is read, opened once without waiting. Its header is measured first
// (measurePictureFile): a file that header refuses is not read further,
// and bytes stay empty. Else the file is read whole, at most as long as
// its declared picture can use (a file that has grown past that is
// refused), and checked whole; where the size found then is another (the
// file changed), its length is held against that size's bound as well. A
// file that cannot be read or is empty is Refused with bytes empty.
// pngData as for checkPicture, for the header and the whole file alike.
PictureCheck readPictureFile(const char* path, std::vector<unsigned char>& bytes,
                             zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted);

// The same for the file open at fd (read from its start; fd stays open).
PictureCheck readPictureFrom(int fd, std::vector<unsigned char>& bytes);

}  // namespace zvpic

namespace zvpic {
namespace seam {
// Called, when set, on the descriptor of a file whose header was measured,
// just before it is read whole: where a test changes the file in between.
using BeforeWholeRead = void (*)(int fd);
void setBeforeWholeRead(BeforeWholeRead hook);
}  // namespace seam
}  // namespace zvpic
