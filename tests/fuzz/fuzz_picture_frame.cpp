// libFuzzer target: a picture file's framing against the decoders behind
// it. Of a file the check reads the bytes its framing gives (PictureFile.h)
// and no decoder sees more: each must decode them as it decodes the whole
// file. For every input the check lets through, OpenCV's decoders (as the
// image library calls them) and Qt's reader of the format (as the program's
// readers call it) decode the copy and the whole file; a difference in
// size, kind or pixels is a finding: the framing left out bytes a decoder
// reads. Pictures of at most 4 million pixels are decoded here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QImage>
#include <QtGlobal>
#include <opencv2/core/utils/logger.hpp>

#include "Helper/zv_codecs.h"
#include "PictureFile.h"
#include "checkedpicture.h"
#include "fuzz_input_file.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void prepare() {
    static const bool ready = [] {
        setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(kFuzzPixels).c_str(), 1);
        setenv("OPENCV_TEMP_PATH", zvfuzz::scratchDir().c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)ready;
}

bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    return true;
}

[[noreturn]] void finding(const char* what, const zvpic::PictureBytes& copy, size_t size) {
    std::fprintf(stderr, "%s: the copy of %zu bytes (of %zu) decodes apart from the file\n", what, copy.size(), size);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    if (!data || size == 0) return 0;
    const std::string path = zvfuzz::scratchDir() + "/picture.pic";
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    zvpic::PictureBytes copy;
    const zvpic::PictureCheck check = zvpic::readPictureFile(path.c_str(), copy);
    if (check.verdict != zvpic::Verdict::Measured || copy.empty()) return 0;
    if (check.width > kFuzzPixels / check.height) return 0;
    // A copy of the very bytes of the file has nothing to tell apart (and a
    // decoder that gives a damaged picture differently each time would
    // only show that).
    if (copy.size() == size && std::memcmp(copy.data(), data, size) == 0) return 0;
    // OpenCV's decoders, on the copy and on the whole file.
    const cv::Mat whole = zvutil::codecs::imdecode(cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<uint8_t*>(data)),
                                                   cv::IMREAD_UNCHANGED, zvutil::codecs::Declared::WithinLimit);
    const cv::Mat framed = zvutil::codecs::imdecodeSpans(copy.data(), copy.size(), copy.spans(), cv::IMREAD_UNCHANGED,
                                                         zvutil::codecs::Declared::WithinLimit);
    if (!sameMat(whole, framed)) finding("OpenCV", copy, size);
    // Qt's reader of the format, on the copy and on the whole file.
    browser::CheckedPicture fromFile(QString::fromStdString(path));
    browser::CheckedPicture fromBytes;
    fromBytes.loadData(data, size);
    if (fromFile.decodable() && fromBytes.decodable()) {
        const QImage a = fromFile.read(), b = fromBytes.read();
        // Only a reader that gives the whole file the same picture twice
        // is held to it.
        browser::CheckedPicture again;
        again.loadData(data, size);
        const QImage c = again.read();
        const bool steady = b.isNull() == c.isNull() && (b.isNull() || (b.format() == c.format() && b == c));
        if (steady && (a.isNull() != b.isNull() || (!a.isNull() && (a.format() != b.format() || a != b))))
            finding("Qt", copy, size);
    }
    return 0;
}
