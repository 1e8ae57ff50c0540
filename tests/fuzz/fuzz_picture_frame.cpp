// libFuzzer target: a picture file through the decode service against the
// same file in this process. Each question the oracle asks through the
// service as the program's readers ask it (OpenCV's pixels, Qt's reader
// whole, scaled, turned and of a second frame, the size, format and page
// counts: picture_oracle.h) must be answered as the decoders here answer
// it on the file. A difference is a finding, and so is a call the service
// refused within its bounds where the file's own call cost less than a
// quarter of that bound. Pictures of at most 4 million pixels are decoded
// here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QImageReader>
#include <QString>
#include <QtGlobal>
#include <opencv2/core/utils/logger.hpp>

#include "DecodeTesting.h"
#include "decodedpicture.h"
#include "fuzz_input_file.h"
#include "picture_oracle.h"

namespace {

constexpr long long kFuzzPixels = 4000000;
// The CPU time a worker may take for a call (ten times that of wall time).
constexpr unsigned long long kWorkerCpuMs = 1000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void prepare() {
    static const bool ready = [] {
        // Narrower than the decoders' own limit: the workers take it too.
        setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(kFuzzPixels).c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        qInstallMessageHandler(quiet);
        // A worker is killed after a second of CPU time (ten of wall time):
        // a few bytes can keep Qt's reader busy far longer within the
        // service's own budget (a PNG chunk declaring a gigabyte); such a
        // file is not compared.
        zvdec::testing::setCpuBudgetMs(kWorkerCpuMs);
        zvdec::testing::setWallBoundMs(10 * kWorkerCpuMs);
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
    // Qt's reader has no limit of its own: a picture it declares larger is
    // as costly here as in the worker, and tells nothing more.
    const QSize declared = QImageReader(QString::fromStdString(path)).size();
    if (declared.isValid() && declared.width() > 0 && declared.height() > 0 &&
        declared.width() > kFuzzPixels / declared.height())
        return 0;
    {
        // A file the service is killed for at its size is not read here
        // either.
        browser::DecodedPicture picture(QString::fromStdString(path));
        picture.size();
        if (picture.status() == zvdec::Status::Killed) return 0;
    }
    zvtest::OracleOptions options;
    options.pagePixels = kFuzzPixels;
    options.filePixelLimit = kFuzzPixels;
    options.cpuBudgetMs = kWorkerCpuMs;
    const zvtest::OracleAnswer a = zvtest::askServiceAndFile(path, options);
    if (!a.apart.empty()) {
        std::fprintf(stderr, "%s\n", a.summary().c_str());
        std::abort();
    }
    for (const zvtest::OracleBounded& b : a.bounded) {
        if (4 * b.fileCpuMs < b.budgetMs) {
            std::fprintf(stderr, "%s\n", a.summary().c_str());
            std::abort();
        }
    }
    return 0;
}
