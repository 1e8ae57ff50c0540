#include "PictureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "Helper/zv_readfile.h"

namespace zvpic {

PictureCheck checkPicture(const unsigned char* data, size_t n) {
    PictureCheck c;
    if (!data || n == 0) return c;
    long long width = 0, height = 0;
    switch (zvimg::declaredPictureSize(data, n, width, height, &c.format)) {
        case zvimg::DeclaredSize::Known:  // always both sides positive
            c.sizeKnown = true;
            c.width = width;
            c.height = height;
            c.verdict = zvutil::withinPixelLimit(width, height) ? Verdict::Measured : Verdict::Refused;
            return c;
        case zvimg::DeclaredSize::Unknown:
            c.verdict = Verdict::Unmeasured;
            return c;
        case zvimg::DeclaredSize::Incomplete:
        case zvimg::DeclaredSize::Refused:
            return c;
    }
    return c;
}

namespace {

PictureCheck readAndCheck(const zvutil::InputFile& in, std::vector<unsigned char>& bytes) {
    if (!in.readAll(bytes, kMaxPictureFileBytes) || bytes.empty()) {
        bytes = std::vector<unsigned char>();
        return PictureCheck();
    }
    return checkPicture(bytes.data(), bytes.size());
}

}  // namespace

PictureCheck readPictureFile(const char* path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    zvutil::InputFile in;
    if (!in.open(path)) return PictureCheck();
    return readAndCheck(in, bytes);
}

PictureCheck readPictureFrom(int fd, std::vector<unsigned char>& bytes) {
    bytes.clear();
    const int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    zvutil::InputFile in;
    if (copy < 0) return PictureCheck();
    if (!in.adopt(copy)) {
        ::close(copy);
        return PictureCheck();
    }
    return readAndCheck(in, bytes);
}

}  // namespace zvpic
