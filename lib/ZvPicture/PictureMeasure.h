#pragma once
// A picture file's header, read in bounded reads from one open file and
// never the file whole: its format, the size it declares (as the header
// reader, PictureHeader.h, gives it for the whole file) and the most bytes
// of the file that picture can use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PictureHeader.h"

namespace zvutil {
class InputFile;
}

namespace zvpic {

// How far a measurement reads. Past these bounds the size is not known.
struct MeasureLimits {
    // The first read, from the start of the file (at least the 256 bytes
    // that tell the format).
    size_t prefix = size_t(64) << 10;
    // A header that may run on (GIF extensions before the first frame, the
    // boxes of a JPEG 2000 file, OpenEXR attributes, PAM, PNM and Radiance
    // text): the read from the start grows fourfold up to this.
    size_t longPrefix = size_t(1) << 20;
    // Reads at offsets (a TIFF directory and the values it points to, the
    // chain of its pages; the segments of a JPEG up to its frame): at most
    // this many, each at least readSize long (but for the file's end), and
    // at most readBytes in all.
    size_t reads = 1024;
    size_t readSize = size_t(4) << 10;
    size_t readBytes = size_t(4) << 20;
    // Directories of a TIFF file walked for its length bound.
    size_t tiffPages = 1024;
};

struct HeaderMeasure {
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    // What the header tells, as declaredPictureSize gives it for the whole
    // file: Known is the same size (which the whole-file check may still
    // refuse for a cost beyond the header); Refused is refused there too.
    // Incomplete also where the reads' bounds end before the size
    // (withinBounds false).
    zvimg::DeclaredSize declared = zvimg::DeclaredSize::Incomplete;
    bool withinBounds = true;
    long long width = 0;
    long long height = 0;
    // The file's length when it was measured; 0 when nothing could be read.
    long long fileBytes = 0;
    // Known only: the most bytes of the file the declared picture can use
    // (usableFileBytes, with every page of a TIFF file): what its framing
    // reads is held to it.
    long long usableBytes = 0;
    // The whole file, when the first read held all of it.
    std::vector<unsigned char> whole;
};

// Measures the file open in `in` (from its start, whatever its offset).
// pngData: how a PNG's picture data is held to its rows (PictureHeader.h).
HeaderMeasure measureHeader(const zvutil::InputFile& in, const MeasureLimits& limits = MeasureLimits(),
                            zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted);

// The most bytes of a file that its decoders may read for a picture of the
// format and size given, up to kMaxPictureFileBytes: its
// pixels as the format codes them at its worst (bytesPerPixelAtMost), a
// PNG's side data up to its bound (kMaxPngSideDataBytes), and
// kAllowanceBytes for metadata and data after the picture (a phone's
// second picture or clip). Of a TIFF file the pages of its directory chain
// are added, up to limits.tiffPages (data: the file's n bytes, the first
// page being of the size given); a loop ends the walk.
constexpr long long kAllowanceBytes = 16ll << 20;
long long usableFileBytes(zvimg::PictureFormat format, long long width, long long height, const unsigned char* data,
                          size_t n, const MeasureLimits& limits = MeasureLimits());

// Bytes a pixel of the format takes in a file at most: its largest samples
// coded at their worst. JPEG 32 (four components of 12 bits, each sample
// up to 27 bits of Huffman code, every byte stuffed); PNG 16 (16-bit RGBA,
// row filters, stored deflate blocks, chunk headers); BMP 16 (64 bits a
// pixel, or RLE at its worst, with row padding); TIFF 64 a page (four
// samples of 64 bits, LZW at its worst); PBM, PGM and PPM 40 (text of up to
// five digits a sample, with white space); PAM 16; PFM 16; Sun raster 16;
// JPEG 2000 32; Radiance 8; OpenEXR 32; GIF 2 and WebP 8 for each of up to
// kFramesAtMost frames of the canvas. 0 for a format not read here.
constexpr double kFramesAtMost = 1024;
double bytesPerPixelAtMost(zvimg::PictureFormat format);

// What the picture check has read from files in this process, all
// threads together: reads made and bytes they gave (a whole file's read
// counts once).
struct ReadTally {
    unsigned long long reads = 0;
    unsigned long long bytes = 0;
};
ReadTally readTally();
// Counts a read of bytes bytes (for the readers of PictureFile.cpp).
void countRead(unsigned long long bytes);

}  // namespace zvpic
