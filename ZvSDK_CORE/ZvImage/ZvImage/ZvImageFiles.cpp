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

#include <mutex>
#include <set>

#include "Adapter.h"
#include "DecodeClient.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_hugepages.h"
#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"
#include "Helper/zv_safewrite.h"
#include "PdfJpeg.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"

using zvimg::zvGuard;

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

// Logs why the picture at path did not load, once per file: a folder of
// broken files gives one line each, and after kMaxLogged files the memory
// of them starts again.
void logRefusal(const char* path, const zvdec::MatResult& r) {
    static std::mutex mutex;
    static std::set<std::string>* logged = new std::set<std::string>;  // used while the process ends
    constexpr size_t kMaxLogged = 1024;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged->size() >= kMaxLogged) logged->clear();
    if (!logged->insert(path).second) return;
    ZV_LOG_ERROR("cannot load %s: %s (%s)", path, zvdec::statusName(r.status), r.reason.c_str());
}

}  // namespace

KImage* yktLoadImage(char* path, long, long) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        if (!path || std::strlen(path) < 4) return nullptr;
        // One open file for the density and the decode: a name that changes
        // in between cannot give the density of one file and the pixels of
        // another.
        zvutil::InputFile file;
        if (!file.open(path)) return nullptr;
        int xDPI = 96, yDPI = 96;
        if (endsWithJpg(path)) {
            PdfJpeg jpeg(path);
            if (jpeg.ReadOpened(file) != -1 && jpeg.GetHDpi() > 0 && jpeg.GetWDpi() > 0) {
                yDPI = static_cast<int>(jpeg.GetHDpi());
                xDPI = static_cast<int>(jpeg.GetWDpi());
            }
        }
        // Decoded by OpenCV in the decode worker, within its bounds; the
        // handle keeps the mapped pixels without a copy.
        zvdec::MatResult decoded = zvdec::decodeMat(file.fd(), cv::IMREAD_UNCHANGED);
        if (!decoded.ok()) {
            if (decoded.status != zvdec::Status::DecodeFailed) logRefusal(path, decoded);
            return nullptr;
        }
        KImage* image = CAdapter::Mat2kimg(decoded.mat);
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
