#pragma once
// The width and height a picture file declares in its header, read without
// decoding it.
#include <cstddef>

namespace zvimg {

// The format a file's first bytes name.
enum class PictureFormat {
    None,  // none read here
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    WebP,
    Pnm,  // PBM, PGM, PPM
    Pam,
    Pfm,
    SunRaster,
    Jpeg2000,
    Radiance,
    OpenExr,
    Dicom,
    Nitf,
    Dted,
};

// Which format the n bytes at data are, by their magic numbers.
PictureFormat pictureFormat(const unsigned char* data, size_t n);

// Side data of a PNG file (text, profiles and the other chunks its decoder
// keeps), counted decompressed, beyond which it is refused.
constexpr unsigned long long kMaxPngSideDataBytes = 8ull << 20;

enum class DeclaredSize {
    Known,       // width and height are set
    Unknown,     // not a format read here
    Incomplete,  // a known format whose header ends or breaks before the size
    Refused,     // a header the decoders would refuse, or whose cost is far beyond its pixels
};

// How the picture data of a PNG is held to the most its rows may inflate to
// (pngInflatedLimit). Counted: the check inflates it, into a small buffer,
// and refuses a stream that gives more. ByReader: the caller decodes with a
// reader that inflates the data once itself and refuses a stream that
// gives more; the check then holds only its length to its rows.
enum class PngDataBound { Counted, ByReader };

// The rows of a PNG picture of width x height pixels of bitsPerPixel bits:
// of the one pass, or of each of the seven passes of an interlaced one that
// has pixels, the bytes a row takes (with its filter byte) and how many
// rows there are. Gives the number of passes filled in.
struct PngRows {
    size_t bytes = 0;
    unsigned long count = 0;
};
size_t pngPasses(unsigned long long width, unsigned long long height, unsigned long long bitsPerPixel,
                 bool interlaced, PngRows (&passes)[7]);

// The most the picture data of a PNG may inflate to: its rows' bytes (every
// row of every pass, each with its filter byte), a sixteenth more and
// 64 KiB. header: the 13 bytes of its header chunk's data. 0 for a header
// the decoder refuses.
unsigned long long pngInflatedLimit(const unsigned char* header);

// The bytes the zlib streams of PNG files have been inflated to in this
// process, all threads together: by the cost checks here (side data and
// picture data) and by the reader that PngDataBound::ByReader leaves the
// picture data to, which adds its own with countInflated.
unsigned long long inflatedBytes();
void countInflated(unsigned long long bytes);

// PNG: whether the decoders keep the data of a chunk of this type (its 4
// letters at type): side data counted against kMaxPngSideDataBytes.
bool pngChunkKept(const unsigned char* type);

// Looks at the n bytes of a file at data. Formats: JPEG (every frame
// kind), PNG, GIF (the logical screen), BMP, TIFF and BigTIFF (the first picture; of a repeated
// width or height tag the first, as the decoders take it), WebP, the PNM
// family (PBM, PGM, PPM, PAM, PFM), Sun raster, JPEG 2000, Radiance RGBE,
// OpenEXR (the data window of the first part; of a repeated one the last).
// Refused, whatever their size: headers the decoders would refuse only
// after their costly part, or whose decoding would cost far more than their
// pixels (JPEG 2000 layouts, OpenEXR attributes and chunks, TIFF tiles,
// JPEG scans beyond a few passes over the picture, PNG side data beyond
// 8 MiB decompressed, PNG picture data longer than its rows take or
// inflating past them, PNG chunks the decoder warns of again and again, a
// GIF's first frame giving more than its pixels, TIFF strips that cost far
// more than their picture read one by one or whose rows reach far beyond
// it), and DICOM, NITF and DTED files (a GIF holding DTED's mark among
// them), whose decoders are not checked here. A size is read as the decoder reads it, or the header
// is refused: TIFF sizes of every integer type (one value each; any other
// type or count is refused), PNM, PAM and PFM headers in their decoders'
// own syntax (a PAM header up to its ENDHDR line and no further). Known
// always comes with both sides positive: a header of no pixels is refused.
// format, when given, gets the format of the data (pictureFormat).
// Given only the first bytes of a longer file (as PictureMeasure.h reads
// a header), a size it gives is the size of the whole file too, unless the
// rest of the file is refused for its cost, and a refusal holds for the
// whole file: each cost check counts what it sees, and a part that the
// data cut short counts as far as it goes. Not so, and so read otherwise:
// a TIFF value that points past the data is refused, an OpenEXR header
// cut short after its size is refused, and a Radiance size that the data
// cut short reads as a smaller one.
// pngData: how a PNG's picture data is held to its rows (PngDataBound).
DeclaredSize declaredPictureSize(const unsigned char* data, size_t n, long long& width,
                                 long long& height, PictureFormat* format = nullptr,
                                 PngDataBound pngData = PngDataBound::Counted);
// The same for data known to be of the format given (their first bytes
// already told it, as a file's header did for bytes taken out of it).
DeclaredSize declaredPictureSizeOf(PictureFormat format, const unsigned char* data, size_t n, long long& width,
                                   long long& height, PngDataBound pngData = PngDataBound::Counted);

// GIF: the pixels of a frame the reader is let decode (its own, but no
// more than four times the screen's, or 2^22 where that is more), and the
// LZW data such a frame can need at most: 16 bits a pixel (a code of up
// to 12 bits gives at least one pixel, and room is left for clear codes)
// and 4 KiB. A frame with more is refused, for the cost of reading its
// sub-blocks only.
double gifFramePixelsAtMost(double framePixels, double screenPixels);
unsigned long long gifFrameDataAtMost(double framePixels, double screenPixels);

// Where the picture data begin in a header that runs on to them (PBM, PGM,
// PPM, PAM, PFM, Radiance), read as declaredPictureSize reads it, and what
// the decoders take of them. False for another format or a header that
// declaredPictureSize would not give a size of.
struct RasterHeader {
    size_t at = 0;           // the first byte after the header
    long long maxValue = 0;  // PGM, PPM, PAM: the largest sample value
    long long depth = 0;     // PAM: samples a pixel; PFM: 1 or 3
    bool text = false;       // PBM, PGM, PPM written as text
    int channels = 0;        // PBM, PGM, PPM: 0 (bits), 1 or 3
};
bool rasterHeader(const unsigned char* data, size_t n, RasterHeader& out);

// OpenEXR: where the offsets of its chunks begin (right after the header)
// and how many there are, for a file of one part of scan lines or of
// tiles of one level (followed); the file's header read as
// declaredPictureSize reads it. False for another format or a header that
// gives no size.
struct ExrChunks {
    bool followed = false;
    bool tiled = false;
    size_t tableAt = 0;
    unsigned long long count = 0;
};
bool exrChunks(const unsigned char* data, size_t n, ExrChunks& out);

}  // namespace zvimg
