// Image files with their resolution.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_hugepages.h"
#include "Helper/zv_safewrite.h"
#include "PdfJpeg.h"
#include "PictureDecode.h"
#include "PictureFile.h"
#include "PngReader.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"

using zvimg::zvGuard;

static_assert(zvpic::kDecoderHead == zvutil::codecs::kDecoderHeadBytes, "the head a decoder is found by");

namespace {

bool endsWithJpg(const char* path) {
    const size_t n = std::strlen(path);
    return n >= 4 && (std::strcmp(path + n - 4, ".jpg") == 0 || std::strcmp(path + n - 4, ".JPG") == 0);
}

// Writes the density into bytes 13..17 of an encoded picture that starts
// with SOI and a JFIF APP0 segment; one of any other layout is left as it is.
void patchJfifDensity(std::vector<uchar>& bytes, int xDPI, int yDPI) {
    if (bytes.size() < 18) return;
    const unsigned char* head = bytes.data();
    const bool jfif = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0 &&
                      ((head[4] << 8) | head[5]) >= 16 && std::memcmp(head + 6, "JFIF", 5) == 0;
    if (!jfif) return;
    bytes[13] = 1;
    bytes[14] = static_cast<unsigned char>((xDPI >> 8) & 0xFF);
    bytes[15] = static_cast<unsigned char>(xDPI & 0xFF);
    bytes[16] = static_cast<unsigned char>((yDPI >> 8) & 0xFF);
    bytes[17] = static_cast<unsigned char>(yDPI & 0xFF);
}

// The extension of the file name, which names the format.
std::string extensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(dot) : "";
}

// A PNG whose picture data the check did not inflate (PngDataBound::ByReader):
// decoded by the reader that holds that data to the check's bound itself,
// and refused at the size limits of OpenCV's decoders as they refuse it.
// Where those limits are not known, the bytes get the whole check first,
// then OpenCV's decoders.
cv::Mat decodeCheckedPng(zvpic::PictureBytes& bytes, const zvpic::PictureCheck& check) {
    const zvutil::codecs::SizeLimits sizes = zvutil::codecs::decoderSizeLimits();
    if (sizes.known)
        return sizes.take(check.width, check.height) ? zvimg::decodePng(bytes.data(), bytes.size()) : cv::Mat();
    const zvpic::PictureCheck whole = zvpic::checkPicture(bytes.data(), bytes.size());
    if (whole.verdict != zvpic::Verdict::Measured) return cv::Mat();
    return zvpic::decodeCopy(bytes, whole, cv::IMREAD_UNCHANGED, zvutil::codecs::Declared::WithinLimit);
}

}  // namespace

KImage* yktLoadImage(char* path, long, long) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        if (!path || std::strlen(path) < 4) return nullptr;
        // The cheap first refusal (see PictureFile.h): the decoders
        // themselves refuse every picture above the limit as well where they
        // hold it, and where they do not only a Measured picture is decoded
        // (Helper/zv_codecs.h).
        zvpic::PictureBytes bytes;
        // A file OpenCV has no decoder for (a GIF, say) is not read past its
        // header.
        const zvpic::PictureCheck check = zvpic::readPictureFile(path, bytes, zvimg::PngDataBound::ByReader,
                                                                 &zvutil::codecs::decoderFor);
        const zvpic::Verdict picture = check.verdict;
        if (picture == zvpic::Verdict::Refused) return nullptr;
        int xDPI = 96, yDPI = 96;
        if (endsWithJpg(path)) {
            PdfJpeg jpeg(path);
            if (jpeg.GetSize(bytes.data(), static_cast<long>(bytes.size())) != -1 && jpeg.GetHDpi() > 0 &&
                jpeg.GetWDpi() > 0) {
                yDPI = static_cast<int>(jpeg.GetHDpi());
                xDPI = static_cast<int>(jpeg.GetWDpi());
            }
        }
        // A picture above the pixel limit raises here, before its pixels
        // are allocated: the guard gives NULL.
        const zvutil::codecs::Declared declared = picture == zvpic::Verdict::Measured
                                                      ? zvutil::codecs::Declared::WithinLimit
                                                      : zvutil::codecs::Declared::Unmeasured;
        cv::Mat m = check.format == zvimg::PictureFormat::Png
                        ? decodeCheckedPng(bytes, check)
                        : zvpic::decodeCopy(bytes, check, cv::IMREAD_UNCHANGED, declared);
        bytes.clear();
        KImage* image = CAdapter::Mat2kimg(m);
        if (!image) return nullptr;
        image->xDPI = xDPI;
        image->yDPI = yDPI;
        return image;
    });
}

namespace {

// The work of yktSaveImage; false with err set to why.
bool savePicture(char* path, KImage* image, int xDPI, int yDPI, int quality, int& err) {
    err = EINVAL;
    if (!path || !image || std::strlen(path) < 4) return false;
    cv::Mat m = CAdapter::kimg2Mat(image);
    if (m.empty()) return false;
    if (xDPI == -1 || yDPI == -1) {
        xDPI = image->xDPI;
        yDPI = image->yDPI;
    }
    const bool jpeg = endsWithJpg(path);
    std::vector<int> params;
    if (jpeg) params = {cv::IMWRITE_JPEG_QUALITY, quality};

    // The target is checked and the new file made before the picture is
    // encoded: a file that may not be replaced costs no encoding.
    zvutil::FileReplacement out;
    if (!out.begin(path)) {
        err = out.error();
        return false;
    }
    std::vector<uchar> bytes;
    // Room for the uncompressed picture up front: growing the buffer while
    // encoding would copy it and fault in fresh pages each time.
    bytes.reserve(m.total() * m.elemSize() + 64 * 1024);
    zv::preferHugePagesInside(bytes.data(), bytes.capacity());
    bool encoded = false;
    try {
        encoded = zvutil::codecs::imencode(extensionOf(path), m, bytes, params) && !bytes.empty();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        encoded = false;  // no encoder for this picture in this format
    }
    if (!encoded) return false;
    if (jpeg) patchJfifDensity(bytes, xDPI, yDPI);
    if (out.write(bytes.data(), bytes.size()) && out.commit()) return true;
    err = out.error();
    return false;
}

}  // namespace

bool yktSaveImage(char* path, KImage* image, int xDPI, int yDPI, int quality, bool) {
    int err = EINVAL;
    const bool saved = zvGuard(false, [&]() {
        try {
            return savePicture(path, image, xDPI, yDPI, quality, err);
        } catch (const std::bad_alloc&) {
            err = ENOMEM;
            throw;
        }
    });
    // Set once every buffer and file of the save is gone.
    if (!saved) errno = err ? err : EIO;
    return saved;
}
