#include "PictureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "Helper/zv_readfile.h"
#include "PictureCopy.h"
#include "PictureFrame.h"
#include "PictureMeasure.h"
#include "TiffReads.h"

namespace zvpic {

namespace {

std::atomic<seam::BeforeWholeRead> g_beforeWholeRead{nullptr};

}  // namespace

void beforeWholeRead(int fd) {
    if (seam::BeforeWholeRead hook = g_beforeWholeRead.load()) hook(fd);
}

namespace {

// What the measured header allows, before the file is read.
PictureCheck fromHeader(const HeaderMeasure& m) {
    PictureCheck c;
    c.format = m.format;
    c.headerRead = m.fileBytes > 0;
    if (m.declared != zvimg::DeclaredSize::Known) return c;
    c.sizeKnown = true;
    c.width = m.width;
    c.height = m.height;
    c.verdict = zvutil::withinPixelLimit(m.width, m.height) ? Verdict::Measured : Verdict::Refused;
    return c;
}

// A file refused with nothing kept of it.
PictureCheck refusedFile(const HeaderMeasure& m, PictureBytes& bytes) {
    bytes.clear();
    PictureCheck c;
    c.format = m.format;
    c.headerRead = m.fileBytes > 0;
    return c;
}

// Reads into src the bytes the decoders of the picture measured read, as
// its framing gives them (PictureFrame.h), within the budget src holds;
// end gets the copy's length. False where the framing refuses the file,
// runs on past what can be read, or a read fails. strips: a TIFF's first
// picture is in strips, as libtiff read the copy.
bool readFrame(CopySource& src, const HeaderMeasure& m, size_t& end, bool& strips, DecoderFor decoderFor) {
    const size_t n = src.size();
    strips = false;
    const size_t headLength = std::min<size_t>(n, kDecoderHead);
    const unsigned char* head = src.bytes(0, headLength);  // what tells the format
    if (!head || (decoderFor && !decoderFor(head, headLength))) return false;
    if (m.format == zvimg::PictureFormat::Tiff) {
        const TiffReads got = tiffReads(src);
        if (got.starved) return false;
        if (got.read) {
            end = got.end;
            strips = got.strips;
            return !src.failed();
        }
        src.setMode(CopySource::Mode::Sequential);
        end = n;
    } else {
        const FrameEnd f = frameEnd(src, m.format, m.width, m.height);
        if (f.refused) return false;
        end = f.end;
    }
    // The data up to the end, every byte of them.
    if (src.failed() || end > src.size() || !src.bytes(0, end)) return false;
    // libwebp decodes a stream that runs on past its chunk from the bytes
    // that follow, up to the end of the data it is given: the rest of the
    // file, where the bound lets it be read. (Past that bound, only the
    // chunk: such a stream then fails to decode.)
    if (m.format == zvimg::PictureFormat::WebP && end < n && n - end <= src.budgetLeft()) {
        if (!src.bytes(0, n)) return false;
        end = n;
    }
    return true;
}

PictureCheck readAndCheck(const zvutil::InputFile& in, PictureBytes& bytes,
                          zvimg::PngDataBound pngData = zvimg::PngDataBound::Counted,
                          DecoderFor decoderFor = nullptr) {
    return readMeasured(in, measureHeader(in, MeasureLimits(), pngData), bytes, pngData, decoderFor);
}

}  // namespace

PictureCheck headerCheck(const HeaderMeasure& m) { return fromHeader(m); }

PictureCheck readMeasured(const zvutil::InputFile& in, const HeaderMeasure& m, PictureBytes& bytes,
                          zvimg::PngDataBound pngData, DecoderFor decoderFor) {
    const PictureCheck header = fromHeader(m);
    if (header.verdict != Verdict::Measured) return header;
    beforeWholeRead(in.fd());
    CopySource src(in, m.format == zvimg::PictureFormat::Tiff ? CopySource::Mode::Pieces
                                                               : CopySource::Mode::Sequential);
    src.setBudget(static_cast<uint64_t>(m.usableBytes));
    size_t end = 0;
    bool strips = false;
    if (!readFrame(src, m, end, strips, decoderFor) || end == 0 || !src.finish(end, bytes))
        return refusedFile(m, bytes);
    PictureCheck c = checkPicture(bytes.data(), bytes.size(), pngData);
    c.headerRead = true;
    c.tiffStrips = strips && c.format == zvimg::PictureFormat::Tiff;
    // No decoder here takes a file of no format read here.
    if (c.verdict == Verdict::Unmeasured) c.verdict = Verdict::Refused;
    // A file that changed under the reads: what was read is held to the
    // bound of the picture it now holds as well.
    const bool same = c.format == m.format && c.width == m.width && c.height == m.height;
    if (c.sizeKnown && !same &&
        static_cast<long long>(src.bytesRead()) > usableFileBytes(c.format, c.width, c.height, nullptr, 0))
        return refusedFile(m, bytes);
    if (c.verdict == Verdict::Refused) bytes.clear();
    return c;
}

namespace {

PictureCheck checkAs(const zvimg::PictureFormat* given, const unsigned char* data, size_t n,
                     zvimg::PngDataBound pngData) {
    PictureCheck c;
    if (!data || n == 0) return c;
    long long width = 0, height = 0;
    zvimg::DeclaredSize size = zvimg::DeclaredSize::Incomplete;
    if (given) {
        c.format = *given;
        size = zvimg::declaredPictureSizeOf(*given, data, n, width, height, pngData);
    } else {
        size = zvimg::declaredPictureSize(data, n, width, height, &c.format, pngData);
    }
    switch (size) {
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

}  // namespace

PictureCheck checkPicture(const unsigned char* data, size_t n, zvimg::PngDataBound pngData) {
    return checkAs(nullptr, data, n, pngData);
}

PictureCheck checkPictureOf(zvimg::PictureFormat format, const unsigned char* data, size_t n,
                            zvimg::PngDataBound pngData) {
    return checkAs(&format, data, n, pngData);
}

PictureCheck measurePictureFile(const char* path) {
    zvutil::InputFile in;
    if (!in.open(path)) return PictureCheck();
    return fromHeader(measureHeader(in));
}

PictureCheck readPictureFile(const char* path, PictureBytes& bytes, zvimg::PngDataBound pngData,
                             DecoderFor decoderFor) {
    bytes.clear();
    zvutil::InputFile in;
    if (!in.open(path)) return PictureCheck();
    return readAndCheck(in, bytes, pngData, decoderFor);
}

PictureCheck readPictureFrom(int fd, PictureBytes& bytes) {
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
