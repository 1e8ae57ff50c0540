// libFuzzer target: a picture file through the decode service against the
// file itself. Each question the program's readers ask of the service (the
// pixels from OpenCV's decoders and from Qt's reader, whole, scaled and
// turned, the count of pages, the size) must be answered as the file
// answers it in this process. A difference is a finding: the service does
// not give the decoders' own answers. Pictures of at most 4 million pixels
// are decoded here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QtGlobal>
#include <opencv2/core/utils/logger.hpp>

#include "DecodeTesting.h"
#include "decodedpicture.h"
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
        // A worker is killed after a second of CPU time (ten of wall time):
        // a few bytes can keep Qt's reader busy far longer within the
        // service's own budget (a PNG chunk declaring a gigabyte); such a
        // file is not compared.
        zvdec::testing::setCpuBudgetMs(1000);
        zvdec::testing::setWallBoundMs(10000);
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
        // The size as the service gives it: a file it is killed for is not
        // read here either.
        browser::DecodedPicture picture(QString::fromStdString(path));
        const QSize declared = picture.size();
        if (picture.status() == zvdec::Status::Killed) return 0;
        if (declared.isValid() && static_cast<long long>(declared.width()) * declared.height() > kFuzzPixels)
            return 0;
    }
    const zvtest::OracleAnswer a = zvtest::askServiceAndFile(path, kFuzzPixels);
    if (!a.apart.empty()) {
        std::fprintf(stderr, "%s: the service answers apart from the file\n", a.apart.front().c_str());
        std::abort();
    }
    return 0;
}
