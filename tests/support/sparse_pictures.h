#pragma once
// Picture files of tens of megabytes to gigabytes laid out with holes, so
// that they take next to no disk: the pieces that hold data are written
// at their offsets, the rest is left unwritten (reads as zeros).
#include <cstdint>
#include <string>
#include <vector>

#include "picture_claims.h"

namespace zvtest {

struct SparsePiece {
    uint64_t at;
    Bytes bytes;
};

struct SparseFile {
    std::vector<SparsePiece> pieces;
    uint64_t length = 0;
};

// Writes the file at path (made or emptied first); false when it cannot.
bool writeSparse(const std::string& path, const SparseFile& f);

// The file's bytes then holes up to length.
SparseFile withHoles(const Bytes& file, uint64_t length);

// A JPEG stream with `count` APP1 segments of segmentBytes each (their
// length fields included; up to 65535) put right before its frame.
SparseFile jpegWithSegments(const Bytes& jpeg, int count, size_t segmentBytes);

// A TIFF file (little-endian) of uncompressed pages (of 8-bit samples
// unless given; rows of fewer bits to a whole byte), each
// in one strip whose data lie before the page's directory: a directory
// follows the pixel data of its page.
struct TiffPage {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1;
    uint16_t bits = 8;
};
struct TiffOptions {
    bool big = false;           // BigTIFF
    bool widthPointsFar = false;  // the first width a LONG8 value put after everything else
    bool loop = false;          // the last directory leads back to the first
    uint64_t padding = 0;       // holes after everything
};
SparseFile sparseTiff(const std::vector<TiffPage>& pages, const TiffOptions& options = {});
// Where the first page's width and height values lie (classic layout, not
// widthPointsFar): for rewriting them in place.
struct TiffSizeAt {
    uint64_t width = 0, height = 0;
};
TiffSizeAt firstPageSizeAt(const std::vector<TiffPage>& pages);

// A BMP file of width x height pixels of `bits` bits (24 or 32), its pixels
// holes.
SparseFile sparseBmp(uint32_t width, uint32_t height, uint16_t bits);

// Pictures whose headers let them take a file of 2^31 - 1 bytes, alone and
// padded with holes to that length: a flat 10000 x 9999 grey JPEG and a
// 1-bit 10000 x 10000 TIFF (its pixels holes).
struct LargePicture {
    const char* name;  // flat.jpg, bits.tif
    SparseFile plain, padded;
    uint64_t pictureBytes;  // the picture's own bytes, the plain file's length
    int width, height;
};
std::vector<LargePicture> largePaddedPictures();

// A 1-bit 10000 x 10000 PNG with a chunk of chunkBytes zeros (up to
// 2^31 - 1) of a type no decoder knows right after its header chunk, its
// check sum right; empty for a longer chunk. lengthField: the length the
// chunk gives, chunkBytes unless given; a larger one runs past the file's
// end (the rest of the file, then, lies inside the chunk).
SparseFile pngWithUnknownChunk(uint64_t chunkBytes, uint64_t lengthField = 0);

// Files whose decoders pass over most of their bytes: a 10000 x 9999 grey
// JPEG (flat.jpg's picture) with zeros inside its scan up to jpegLength
// bytes (zeros.jpg), pngWithUnknownChunk(pngChunkBytes) (chunk.png, a GiB
// unless given), and a 1000 x 1000 GIF of 300 frames, each of as much data
// as its pixels may take (frames.gif).
struct PassedOverPicture {
    const char* name;
    SparseFile file;
    const char* size;  // "width x height"
};
// only: where given, the one of that name alone (the others take seconds
// to make).
std::vector<PassedOverPicture> passedOverPictures(uint64_t jpegLength = 0x7FFFFFFF,
                                                  uint64_t pngChunkBytes = uint64_t(1) << 30,
                                                  const char* only = nullptr);

// The bytes this process has read by read calls so far (rchar of
// /proc/self/io); 0 where it cannot be read.
uint64_t bytesReadByProcess();
// The same for the process pid (/proc/<pid>/io).
uint64_t bytesReadByProcess(int pid);
// The sum for the processes pids (a caller's decode workers).
uint64_t bytesReadByProcesses(const std::vector<int>& pids);

}  // namespace zvtest
