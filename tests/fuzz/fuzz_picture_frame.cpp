// libFuzzer target: a picture file's checked copy against the file. Of a
// file the check reads the bytes its readers read (PictureFile.h) and no
// reader sees more: each question asked of the copy (the pixels from
// OpenCV's decoders and from Qt's reader, whole and scaled, the count of
// pages, the size) must be answered as the file answers it. A difference
// is a finding: the copy left out bytes a reader reads. Pictures of at
// most 4 million pixels are decoded here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QtGlobal>
#include <opencv2/core/utils/logger.hpp>

#include "PictureFile.h"
#include "fuzz_input_file.h"
#include "picture_oracle.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    if (!data || size == 0) return 0;
    const std::string path = zvfuzz::scratchDir() + "/picture.pic";
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    {
        zvpic::PictureBytes copy;
        const zvpic::PictureCheck check = zvpic::readPictureFile(path.c_str(), copy);
        if (check.verdict != zvpic::Verdict::Measured || copy.empty()) return 0;
        if (check.width > kFuzzPixels / check.height) return 0;
        // A copy of the very bytes of the file has nothing to tell apart.
        if (copy.size() == size && std::memcmp(copy.data(), data, size) == 0) return 0;
    }
    const zvtest::OracleAnswer a = zvtest::askCopyAndFile(path);
    if (!a.apart.empty()) {
        std::fprintf(stderr, "%s: the copy answers apart from the file\n", a.apart.front().c_str());
        std::abort();
    }
    return 0;
}
