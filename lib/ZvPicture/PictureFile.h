#pragma once
// The one check every reader of a user's picture file goes through before
// a decoder sees it, the image library's and the program's alike: the
// header reader's size and cost checks (PictureHeader.h) and the pixel
// limit. A file's header is measured first, in bounded reads
// (PictureMeasure.h); then, from the same descriptor, the bytes its
// decoders read are read, as its framing gives them (PictureFrame.h), and
// no more than its declared picture can use; those bytes are checked
// again whole: they are the bytes to decode, and the caller decodes that
// copy (PictureBytes).
#include <cstddef>
#include <utility>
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
    // Of a TIFF file's copy: libtiff found its first picture stored in
    // strips, not tiles (unset where the file was read whole).
    bool tiffStrips = false;
};

// Largest picture file read, in bytes: a decoder cannot take more in one
// piece.
constexpr size_t kMaxPictureFileBytes = 0x7FFFFFFF;

// The checked copy of a picture file: the bytes its decoders read, at
// their offsets in the file, and no more, in anonymous memory made read
// only. Bytes of the file that no decoder reads (data after a picture's
// end, what only fields the decoders skip point at) are holes, which take
// no memory and read as zeros. A decoder that reads only files gets a
// memory file of the spans read (zv_codecs.h imdecodeSpans).
class PictureBytes {
public:
    PictureBytes() = default;
    ~PictureBytes() { clear(); }
    PictureBytes(PictureBytes&& other) noexcept { *this = static_cast<PictureBytes&&>(other); }
    PictureBytes& operator=(PictureBytes&& other) noexcept;
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;

    using Spans = std::vector<std::pair<size_t, size_t>>;

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The bytes read, [at, end) apart and in order; the rest are holes.
    const Spans& spans() const { return m_spans; }
    void clear();

    // A read-only copy of the n bytes at data (false, and empty, where none
    // can be made).
    bool assign(const unsigned char* data, size_t n);
    // Takes the read-only mapping of mapped bytes at data, n of them the
    // copy, of which the spans given were read.
    void adopt(const unsigned char* data, size_t n, size_t mapped, Spans spans);
    // The copy as a sealed memory file, for a decoder that reads only
    // files (opened as /proc/self/fd/N): its bytes are moved there a piece
    // at a time, each piece's memory given back as it goes, so that the
    // copy is held once; data() stays where it was and reads the same.
    // The descriptor stays open with the copy; -1 where no memory file can
    // be made (the copy is then as it was).
    int memoryFile();

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;
    Spans m_spans;
    int m_fd = -1;
};

// Checks the n bytes of a picture file at data. Refused: a header the
// reader refuses for its cost, one of a known format that cannot be read,
// and a size of no pixels or of more than zvutil::kMaxPicturePixels.
// pngData: how a PNG's picture data is held to its rows (PictureHeader.h);
// ByReader only for a caller whose PNG reader holds it so itself.
PictureCheck checkPicture(const unsigned char* data, size_t n,
                          zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted);

// The same for bytes taken out of a file whose header gave the format (a
// stream's kept bytes): their leading magic number must be that format's.
PictureCheck checkPictureOf(zvimg::PictureFormat format, const unsigned char* data, size_t n,
                            zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted);

// What the header of the file at path tells, in bounded reads only: the
// check readPictureFile makes before it reads the file further. Refused as
// well: a file of no format read here and one whose header the bounded
// reads cannot measure; its size is then unset. A size it gives is the
// size the whole check gives, unless that refuses the file for a cost
// beyond its header.
PictureCheck measurePictureFile(const char* path);

// Reads the file at path and checks it: the copy the caller decodes goes
// to bytes. Only a regular file is read, opened once without waiting. Its
// header is measured first (measurePictureFile): a file that header
// refuses is not read further, and bytes stay empty. Else the bytes its
// decoders read are read into bytes, once each: from its start to the end
// its framing gives (a JPEG's end marker, a PNG's end chunk, a GIF's
// trailer, the end of a BMP's, PNM's or Sun raster's pixel data, a WebP's
// RIFF chunk, ...), or a TIFF's directories, the values its decoders use
// and its first picture's strips or tiles (fields they skip are left out
// of the copy's first directory). What the framing reads is held to what
// its declared picture can use (usableFileBytes): a framing that runs on
// past that, or a GIF frame with more data than its pixels can need, is
// refused, having read no more than that. The copy is then checked whole;
// where the size found then is another (the file changed), what was read
// is held against that size's bound as well. A file that cannot be read,
// is empty or is refused gives bytes empty. pngData as for checkPicture,
// for the header and the whole copy alike.
//
// decoderFor, where given, is asked with the copy's first bytes (up to
// kDecoderHead of them) before it is read further: a file it has no
// decoder for is refused then, having cost its header only.
using DecoderFor = bool (*)(const unsigned char* head, size_t n);
constexpr size_t kDecoderHead = 256;
PictureCheck readPictureFile(const char* path, PictureBytes& bytes,
                             zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted,
                             DecoderFor decoderFor = nullptr);

// The same for the file open at fd (read from its start; fd stays open).
PictureCheck readPictureFrom(int fd, PictureBytes& bytes);

}  // namespace zvpic

namespace zvutil {
class InputFile;
}

namespace zvpic {
struct HeaderMeasure;
// The steps of readPictureFile, for the readers of this library
// (PictureStream.h): what the measured header allows, and the rest of the
// read and check of the file open in `in` whose header m measured.
PictureCheck headerCheck(const HeaderMeasure& m);
PictureCheck readMeasured(const zvutil::InputFile& in, const HeaderMeasure& m, PictureBytes& bytes,
                          zvimg::PngDataBound pngData, DecoderFor decoderFor = nullptr);
// Calls the test's hook (seam::setBeforeWholeRead), when set, on fd.
void beforeWholeRead(int fd);
}  // namespace zvpic

namespace zvpic {
namespace seam {
// Called, when set, on the descriptor of a file whose header was measured,
// just before the bytes its decoders read are read: where a test changes
// the file in between.
using BeforeWholeRead = void (*)(int fd);
void setBeforeWholeRead(BeforeWholeRead hook);
}  // namespace seam
}  // namespace zvpic
