#pragma once
// Small real picture files whose headers claim another size: what a
// decompression bomb looks like to a reader.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "temp_dir.h"

namespace zvtest {

using Bytes = std::vector<unsigned char>;

// Offset of the length field of the first frame segment of a JPEG stream
// (FF C0..CF bar C4, C8, CC); 0 when there is none.
size_t jpegFrameOffset(const Bytes& jpeg);

// A 16 x 16 JPEG whose frame claims width x height.
Bytes jpegClaiming(int width, int height, bool progressive = false);

// A 16 x 16 colour PNG whose header claims width x height, with a valid
// check sum, so that a decoder believes it.
Bytes pngClaiming(int width, int height);

// A real width x height colour PNG with side data: `chunks` chunks of type
// `type` ("zTXt", "iTXt" compressed, "iCCP", or an uncompressed "tEXt"),
// each holding `inflated` bytes of text (zero bytes, zlib-compressed, for the
// compressed types, so a few kilobytes inflate to megabytes), before the picture data
// or, with afterData, between the picture data and the end.
Bytes pngWithSideData(int width, int height, const char* type, int chunks, size_t inflated,
                      bool afterData = false);

// A 16 x 16 OpenEXR picture whose data window claims width x height; empty
// where the codecs write no OpenEXR.
Bytes exrClaiming(int width, int height);

// An 8-bit grey TIFF of width x height pixels, all black, PackBits
// compressed, whose strips of 100 rows all share one block of data: a few
// kilobytes for any size, and a decoder takes it whole. With
// repeatedWidth > 0 the directory holds a second ImageWidth tag of that
// value after the first (the decoders take the first).
Bytes packedTiff(int width, int height, int repeatedWidth = 0);

// An 8-bit RGB TIFF of width x height pixels in one tile of tileWidth x
// tileHeight, all black; the tile's data is whole when it takes at most a
// megabyte, else 16 bytes.
Bytes tiledTiff(int width, int height, int tileWidth, int tileHeight);

// A width x height grey progressive JPEG (libjpeg's script of 6 scans)
// whose last scan is repeated up to `scans` scans in all.
Bytes jpegOfScans(int width, int height, int scans);

// A TIFF of strips (or tiles, when tiled) of width x rows pixels, `strips`
// of them one below the other, each the stream given: all of them the one
// copy of it in the file, or, with alternate, two copies in turn. Of WebP
// strips (compression 50001), 8-bit colour; of any other, 8-bit grey.
Bytes sharedStripsTiff(const Bytes& stream, int compression, int width, int rows, int strips, bool tiled = false,
                       bool alternate = false);

// A Radiance RGBE picture of width x height pixels, all black, run-length
// encoded (some 670 bytes a row).
Bytes radianceRle(int width, int height);

// An OpenEXR file of an 8-bit colour picture (as floating-point samples);
// empty where this build has no OpenEXR writer.
Bytes exrOf(const void* bgr, int width, int height);

// An 8-bit grey DICOM file (explicit VR, little endian) of width x height
// pixels with pixelBytes bytes of pixel data: width * height for a whole
// picture, fewer for one that only claims its size.
Bytes dicomPicture(int width, int height, size_t pixelBytes);

// A JPEG 2000 code stream as its size record (SIZ) lays it out: the
// reference grid, the tile grid and the components; then one coding style
// (by default no transform levels, 4 x 4 code blocks), a quantisation
// record, one tile part of tile 0 with a few bytes of data, and the end
// marker.
struct J2kLayout {
    uint32_t width = 0, height = 0;          // of the picture: Xsiz - XOsiz, Ysiz - YOsiz
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: one tile of the whole grid
    uint32_t left = 0, top = 0;              // XOsiz, YOsiz
    uint32_t tileLeft = 0, tileTop = 0;      // XTOsiz, YTOsiz
    int components = 3;
    unsigned char precisionAndSign = 7;      // Ssiz of each component: bits - 1, 0x80 signed
    unsigned char across = 1, down = 1;      // subsampling of the last component
    unsigned char levels = 0;                // transform levels
    unsigned char blockExponent = 2;         // code blocks of 2^e x 2^e
    int precinctExponent = -1;               // precincts of 2^e x 2^e at every resolution; -1: none given
};
Bytes j2kCodeStream(const J2kLayout& layout);

// A JPEG 2000 file around a code stream: signature, file type, a header box
// declaring width x height and components (with a palette box of that many
// columns when paletteColumns > 0), and the code stream box.
Bytes jp2File(const Bytes& codeStream, uint32_t width, uint32_t height, int components, int paletteColumns = 0);

// DICOM transfer syntaxes.
constexpr const char* kDicomImplicit = "1.2.840.10008.1.2";
constexpr const char* kDicomExplicit = "1.2.840.10008.1.2.1";

// An 8 x 8 grey DICOM picture (secondary capture) in the transfer syntax
// given; extra, encoded in that syntax, goes before the pixel data.
Bytes dicomFile(const std::string& transferSyntax, const Bytes& extra = {});

// One DICOM data element of the little-endian syntaxes: tag, in explicit
// VR the VR, the length (declared, or the value's own when 0), the value.
Bytes dicomElement(uint16_t group, uint16_t element, const char* vr, const Bytes& value, bool explicitVr,
                   uint32_t declaredLength = 0);

// A chunk of a PNG file: its type and data (the length and the check sum
// are added where it is put).
struct PngChunk {
    std::string type;
    Bytes data;
};

// The PNG file png with chunks put in: those of beforeData right after its
// header chunk, those of afterData right before its end chunk; empty when
// png has no header chunk first.
Bytes pngWithChunks(const Bytes& png, const std::vector<PngChunk>& beforeData,
                    const std::vector<PngChunk>& afterData = {});

// A zlib stream of data, and one of n zero bytes (some thousand times
// smaller, made in pieces).
Bytes deflated(const Bytes& data);
Bytes deflatedZeros(size_t n);

// A zlib stream of head followed by mebibytes MiB of zero bytes, made at
// once whatever its length (one flushed block of a MiB of zeros, repeated):
// some 1000 times smaller than what it inflates to.
Bytes deflatedZerosAfter(const Bytes& head, size_t mebibytes);

// How pngOfRows deflates a picture's rows: as one stream at the best
// compression; in stored blocks, each row flushed; in fixed codes, each
// row flushed (noise then takes 9 bits a byte); at the best compression,
// each row flushed.
enum class PngDeflate { Best, Stored, FixedCodes, FlushedRows };

// A width x height PNG of noise (of zeros when flat), depth bits a sample, of PNG colour type
// colour (0 grey, 2 colour, 3 palette with a grey palette, 4 grey and
// alpha, 6 colour and alpha), Adam7-interlaced when asked, its filtered rows
// deflated as how says, followed in the same stream by extraMiB MiB of
// zero bytes; its data in chunks of chunkSize bytes (0: one chunk).
Bytes pngOfRows(int width, int height, int depth, int colour, bool interlaced, PngDeflate how,
                size_t extraMiB = 0, size_t chunkSize = 0, bool flat = false);

// A width x height GIF of noise in a 4-colour palette, its LZW data one
// code a pixel with a clear code before the table grows (as simple
// encoders write it).
Bytes gifOfPixels(int width, int height);

// A width x height GIF whose one frame's LZW data are bytes of clear codes
// only (which give no pixels), then the end code.
Bytes gifOfClearCodes(int width, int height, size_t bytes);

// A GIF of a screen of width x height whose one frame, of frameWidth x
// frameHeight, has LZW data that builds its table to its longest string
// (some 8 million pixels in 4000 codes) and then gives that string's code
// `repeats` times more (4095 pixels each, 12 bits).
Bytes gifWithLongCodes(int width, int height, int frameWidth, int frameHeight, size_t repeats);

// The bytes of a PNG chunk: its length, type, data and check sum.
Bytes pngChunkBytes(const PngChunk& chunk);

bool writeBytes(const std::string& path, const Bytes& bytes);

// The bytes of a text, and several byte strings one after another.
Bytes text(const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);

// A picture encoded by the codecs, as a file of the format ext names
// (".png"...); a failure is a test failure, and gives no bytes.
Bytes encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {});

// Writes b as the file name in dir (a test failure when it cannot) and
// gives its path.
std::string save(const TempDir& dir, const std::string& name, const Bytes& b);

}  // namespace zvtest
