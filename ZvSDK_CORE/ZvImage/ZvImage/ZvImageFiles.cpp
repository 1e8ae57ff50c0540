// Image files with their resolution.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Adapter.h"
#include "Helper/zv_files.h"
#include "Helper/zv_readfile.h"
#include "PdfJpeg.h"
#include "PictureHeader.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"

using zvimg::zvGuard;

namespace {

bool endsWithJpg(const char* path) {
    const size_t n = std::strlen(path);
    return n >= 4 && (std::strcmp(path + n - 4, ".jpg") == 0 || std::strcmp(path + n - 4, ".JPG") == 0);
}

// Writes the density into bytes 13..17 of a file that starts with SOI and a
// JFIF APP0 segment; a file of any other layout is left as it is.
bool patchJfifDensity(int fd, int xDPI, int yDPI) {
    unsigned char head[18];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return true;
    const bool jfif = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0 &&
                      ((head[4] << 8) | head[5]) >= 16 && std::memcmp(head + 6, "JFIF", 5) == 0;
    if (!jfif) return true;
    const unsigned char patch[5] = {1, static_cast<unsigned char>((xDPI >> 8) & 0xFF),
                                    static_cast<unsigned char>(xDPI & 0xFF),
                                    static_cast<unsigned char>((yDPI >> 8) & 0xFF),
                                    static_cast<unsigned char>(yDPI & 0xFF)};
    return pwrite(fd, patch, sizeof patch, 13) == static_cast<ssize_t>(sizeof patch);
}

// Temporary name beside `path` that keeps its extension, so the encoder
// picks the same format.
std::string tempSibling(const std::string& path, std::string& ext, int& fd) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    ext = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(dot) : "";
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string tmpl = dir + "/.zvimage-XXXXXX" + ext;
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd = mkstemps(buf.data(), static_cast<int>(ext.size()));
    return fd < 0 ? std::string() : std::string(buf.data());
}

// The bytes of the picture file at path, read once from one descriptor
// opened without waiting. False for anything but a regular file, for a
// file a decoder cannot take in one piece, and for a picture whose header
// declares more than the pixel limit or cannot be read although its format
// is known.
bool readPicture(const char* path, std::vector<unsigned char>& bytes) {
    zvutil::InputFile in;
    if (!in.open(path)) return false;
    if (!in.readAll(bytes, static_cast<size_t>(INT_MAX)) || bytes.empty()) return false;
    long long width = 0, height = 0;
    switch (zvimg::declaredPictureSize(bytes.data(), bytes.size(), width, height)) {
        case zvimg::DeclaredSize::Known:
            return !zvutil::exceedsPixelLimit(width, height);
        case zvimg::DeclaredSize::Incomplete:
            return false;
        case zvimg::DeclaredSize::Unknown:
            return true;  // left to the decoders, which refuse what they do not know
    }
    return false;
}

}  // namespace

KImage* yktLoadImage(char* path, long, long) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        if (!path || std::strlen(path) < 4) return nullptr;
        std::vector<unsigned char> bytes;
        if (!readPicture(path, bytes)) return nullptr;
        int xDPI = 96, yDPI = 96;
        if (endsWithJpg(path)) {
            PdfJpeg jpeg(path);
            if (jpeg.GetSize(bytes.data(), static_cast<long>(bytes.size())) != -1 && jpeg.GetHDpi() > 0 &&
                jpeg.GetWDpi() > 0) {
                yDPI = static_cast<int>(jpeg.GetHDpi());
                xDPI = static_cast<int>(jpeg.GetWDpi());
            }
        }
        cv::Mat m = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data()),
                                 cv::IMREAD_UNCHANGED);
        bytes = std::vector<unsigned char>();
        KImage* image = CAdapter::Mat2kimg(m);
        if (!image) return nullptr;
        image->xDPI = xDPI;
        image->yDPI = yDPI;
        return image;
    });
}

bool yktSaveImage(char* path, KImage* image, int xDPI, int yDPI, int quality, bool) {
    return zvGuard(false, [&]() {
        if (!path || !image || std::strlen(path) < 4) return false;
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return false;
        if (xDPI == -1 || yDPI == -1) {
            xDPI = image->xDPI;
            yDPI = image->yDPI;
        }
        // The file is replaced by a rename, which the file's own permission
        // does not stop: a file the user may not write is kept.
        if (!zvutil::mayReplaceFile(path)) return false;
        const bool jpeg = endsWithJpg(path);
        std::vector<int> params;
        if (jpeg) params = {cv::IMWRITE_JPEG_QUALITY, quality};

        // The picture is written beside the target and renamed over it only
        // when complete, so a failed write never harms an existing file.
        std::string ext;
        int fd = -1;
        const std::string tmp = tempSibling(path, ext, fd);
        if (tmp.empty()) return false;
        close(fd);
        bool ok = false;
        try {
            ok = cv::imwrite(tmp, m, params);
        } catch (...) {
            ok = false;
        }
        if (ok && jpeg) {
            const int pfd = open(tmp.c_str(), O_RDWR);
            ok = pfd >= 0 && patchJfifDensity(pfd, xDPI, yDPI);
            if (pfd >= 0) ok = (close(pfd) == 0) && ok;
        }
        if (ok) {
            chmod(tmp.c_str(), zvutil::modeForReplacement(path));
            ok = std::rename(tmp.c_str(), path) == 0;
        }
        if (!ok) unlink(tmp.c_str());
        return ok;
    });
}
