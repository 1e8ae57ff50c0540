#pragma once
// OpenCV's picture-file codecs, loaded on first use. The codec library
// brings a hundred-odd libraries of its own (GDAL, GDCM, poppler, HDF5...):
// linked, every process would load, relocate and initialise them at start,
// also one that never reads or writes a picture file.
//
// The calls behave as cv::imread, cv::imwrite, cv::imdecode and
// cv::imencode. Where the codec library cannot be loaded they fail as those
// do on a picture they cannot read or write (an empty picture, false), the
// reason is logged and given by unavailable(), and the next call tries to
// load it again: a load that failed for a passing reason (an address-space
// limit, a full file table) is not remembered.
//
// The decoders refuse, by raising cv::Exception before they allocate the
// picture, a picture of more than kMaxPicturePixels (Helper/zv_readfile.h)
// pixels, whatever its format and whatever its header claims elsewhere.
// The codec library reads that limit from OPENCV_IO_MAX_IMAGE_PIXELS once,
// while it is being loaded; libZvFiles sets it when it is loaded
// (Helper/zv_codec_limits.h). The load measures the limits the decoders
// hold; where they take a picture above the limit (the program loaded the
// codec library itself before the limit was set), the codecs are still
// used for writing, and nothing is read or decoded with them.
//
// Bytes are decoded from an anonymous memory file, never through a copy
// in a folder: for a format whose decoder reads only files (OpenEXR,
// Radiance, DICOM) cv::imdecode writes one to the temporary folder.
//
// The code is in libZvCodecs (lib/ZvCodecs), which a target that uses this
// links: one loader, one load and one measurement in the process, whichever
// libraries use it.
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // declarations and flags; the library is not linked

#include "Helper/zv_codec_limits.h"
#include "Helper/zv_readfile.h"

namespace zvutil {
namespace codecs {

using ReadFn = cv::Mat (*)(const cv::String&, int);
using WriteFn = bool (*)(const cv::String&, cv::InputArray, const std::vector<int>&);
using DecodeFn = cv::Mat (*)(cv::InputArray, int);
using EncodeFn = bool (*)(const cv::String&, cv::InputArray, std::vector<uchar>&, const std::vector<int>&);
using ReadPagesFn = bool (*)(const cv::String&, std::vector<cv::Mat>&, int, int, int);
using CountFn = size_t (*)(const cv::String&, int);

// The sizes the decoders take: a picture whose width, height and pixels
// are each within these. Where this loader loaded the codec library, as it
// read them from its settings then (Helper/zv_codec_limits.h); where the
// program had loaded it first, as measured then (sizesOfLoadedLibrary), for
// pictures within kMaxPicturePixels.
struct SizeLimits {
    bool known = false;
    unsigned long long width = 0;
    unsigned long long height = 0;
    unsigned long long pixels = 0;

    bool take(long long w, long long h) const {
        return known && w > 0 && h > 0 && static_cast<unsigned long long>(w) <= width &&
               static_cast<unsigned long long>(h) <= height &&
               static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) <= pixels;
    }
};

struct Table {
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    std::string error;  // empty once every entry is found
    // Whether the decoders refuse every picture above kMaxPicturePixels;
    // when they do not, limitNote says why and what follows.
    bool limitHeld = false;
    std::string limitNote;
    SizeLimits sizes;
    // cv::imreadmulti (a range of pages) and cv::imcount, where the library
    // has them.
    ReadPagesFn readPages = nullptr;
    CountFn count = nullptr;
};

// Whether the decoders of a loaded codec library refuse every picture above
// kMaxPicturePixels. They take a size when its width, its height and its
// pixels are each within a limit of theirs: the widest and the tallest
// sides that pass are found with headers of more than kMaxPicturePixels
// pixels, then the smallest picture above it with such sides is tried.
// Only decoders that take a size above the limit allocate for it (once;
// the codec library then reports the missing pixel data on standard error).
// takesAbove, where given, tells whether a picture above the limit passed
// their size checks.
bool decodersRefuseAboveLimit(DecodeFn decode, bool* takesAbove = nullptr);

// The sizes the decoders of a codec library the program loaded before this
// loader take, for pictures within kMaxPicturePixels. Their sides are those
// in its settings now (the file layer leaves them as they were), each
// checked with headers of a side one more, which they must refuse. Their
// pixels: where they take a picture above the limit (takesAbove), all of
// them; where they hold it (limitHeld), the limit in the settings now,
// which they must hold for the smallest picture above it. Not known where
// an answer differs, so that no size is taken that they may refuse.
SizeLimits sizesOfLoadedLibrary(DecodeFn decode, bool limitHeld, bool takesAbove);

// The entries of the codec library named `library`: all of them, or none
// and the reason; and whether its decoders hold the pixel limit. Nothing is
// logged here.
Table load(const char* library);

// Why the codecs cannot be used; nullptr when they can. Loads them.
const char* unavailable();

// Whether the decoders refuse every picture above kMaxPicturePixels
// themselves. Loads the codecs; false where they cannot be loaded.
bool decodersHoldLimit();

// The sizes the decoders take; not known where the codecs cannot be loaded
// or the program had loaded them itself before. Loads them.
SizeLimits decoderSizeLimits();

// Reads a picture file by name. Where the decoders do not hold the pixel
// limit nothing is read: the size of the picture is not known here.
cv::Mat imread(const std::string& path, int flags = cv::IMREAD_COLOR);

// Page `page` (from 0) of a file of one or more pages, as
// cv::imreadmulti(path, pages, page, 1, flags) reads it; empty where there
// is no such page, where the library lacks that call, and where the
// decoders do not hold the pixel limit.
cv::Mat imreadPage(const std::string& path, int page, int flags = cv::IMREAD_COLOR);

// cv::imcount(path, flags): the number of pages, 0 where the decoders find
// none or the library lacks that call.
size_t imcount(const std::string& path, int flags = cv::IMREAD_ANYCOLOR);

bool imwrite(const std::string& path, cv::InputArray picture, const std::vector<int>& params = {});

// Decodes bytes as cv::imdecode does, from a memory file of them, so that
// the decoder reads exactly these bytes. Where the decoders do not hold the
// pixel limit nothing is decoded. A picture the decoders refuse by its
// size raises cv::Exception.
cv::Mat imdecode(cv::InputArray bytes, int flags);

bool imencode(const std::string& ext, cv::InputArray picture, std::vector<uchar>& bytes,
              const std::vector<int>& params = {});

// How many pictures have been handed to the decoders in this process, all
// threads together: each imread and imdecode that reached a decoder counts
// once.
unsigned long long decodeCount();

}  // namespace codecs
}  // namespace zvutil
