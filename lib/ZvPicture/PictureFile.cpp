#include "PictureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "Helper/zv_readfile.h"
#include "PictureMeasure.h"

namespace zvpic {

namespace {

std::atomic<seam::BeforeWholeRead> g_beforeWholeRead{nullptr};

// What the measured header allows, before the file is read whole.
PictureCheck fromHeader(const HeaderMeasure& m) {
    PictureCheck c;
    c.format = m.format;
    c.headerRead = m.fileBytes > 0;
    if (m.declared != zvimg::DeclaredSize::Known || m.fileBytes > m.usableBytes) return c;
    c.sizeKnown = true;
    c.width = m.width;
    c.height = m.height;
    c.verdict = zvutil::withinPixelLimit(m.width, m.height) ? Verdict::Measured : Verdict::Refused;
    return c;
}

// A file refused with nothing kept of it.
PictureCheck refusedFile(const HeaderMeasure& m, std::vector<unsigned char>& bytes) {
    bytes = std::vector<unsigned char>();
    PictureCheck c;
    c.format = m.format;
    c.headerRead = m.fileBytes > 0;
    return c;
}

// Whether the bytes read are within the bound of the picture the check c
// found in them, where that is another than the one measured.
bool withinItsOwnBound(const HeaderMeasure& m, const PictureCheck& c, const std::vector<unsigned char>& bytes) {
    if (c.format == m.format && c.width == m.width && c.height == m.height) return true;
    return static_cast<long long>(bytes.size()) <=
           usableFileBytes(c.format, c.width, c.height, bytes.data(), bytes.size());
}

// Measures the header, then reads the file whole within its bound; false
// (with bytes empty) where the header or the length refuses it or the read
// fails. Only a picture within the pixel limit is read. A file the first
// read held whole is taken as it is.
bool readWithinBound(const zvutil::InputFile& in, HeaderMeasure& m, std::vector<unsigned char>& bytes,
                     zvimg::PngDataBound pngData) {
    m = measureHeader(in, MeasureLimits(), pngData);
    if (!m.whole.empty()) {
        bytes = std::move(m.whole);
        return true;
    }
    const PictureCheck header = fromHeader(m);
    if (header.verdict != Verdict::Measured) return false;
    if (seam::BeforeWholeRead hook = g_beforeWholeRead.load()) hook(in.fd());
    const size_t most = static_cast<size_t>(std::min<long long>(m.usableBytes, kMaxPictureFileBytes));
    if (!in.readAll(bytes, most) || bytes.empty()) {
        bytes = std::vector<unsigned char>();
        return false;
    }
    countRead(bytes.size());
    return true;
}

PictureCheck readAndCheck(const zvutil::InputFile& in, std::vector<unsigned char>& bytes,
                          zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted) {
    HeaderMeasure m;
    if (!readWithinBound(in, m, bytes, pngData)) {
        // Why, as far as the header tells; one it let through failed its
        // read or grew past its bound since.
        const PictureCheck c = fromHeader(m);
        return c.verdict == Verdict::Measured ? refusedFile(m, bytes) : c;
    }
    PictureCheck c = checkPicture(bytes.data(), bytes.size(), pngData);
    c.headerRead = true;
    // No decoder here takes a file of no format read here.
    if (c.verdict == Verdict::Unmeasured) c.verdict = Verdict::Refused;
    if (c.sizeKnown && !withinItsOwnBound(m, c, bytes)) return refusedFile(m, bytes);
    return c;
}

}  // namespace

PictureCheck checkPicture(const unsigned char* data, size_t n, zvimg::PngDataBound pngData) {
    PictureCheck c;
    if (!data || n == 0) return c;
    long long width = 0, height = 0;
    switch (zvimg::declaredPictureSize(data, n, width, height, &c.format, pngData)) {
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

PictureCheck measurePictureFile(const char* path) {
    zvutil::InputFile in;
    if (!in.open(path)) return PictureCheck();
    return fromHeader(measureHeader(in));
}

PictureCheck readPictureFile(const char* path, std::vector<unsigned char>& bytes, zvimg::PngDataBound pngData) {
    bytes.clear();
    zvutil::InputFile in;
    if (!in.open(path)) return PictureCheck();
    return readAndCheck(in, bytes, pngData);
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

namespace seam {
void setBeforeWholeRead(BeforeWholeRead hook) { g_beforeWholeRead.store(hook); }
}  // namespace seam

}  // namespace zvpic
