// libFuzzer target: a picture file as the program's browser reads one: the
// shared picture check, then Qt's reader of the format the check found.
// Every input the check measures within the limit and Qt then decodes must
// decode to the measured size: a difference means the check did not read
// what the reader reads. Pictures of at most 4 million pixels are decoded
// here, so that a legitimate one costs some tens of megabytes at most: a
// run with a memory or time limit a few times that reports what costs far
// more than its pixels. A read whose heap rises above a few times its
// picture plus 64 MiB is a finding as well, and so is one whose CPU time is
// far beyond what a plain decode of its pixels and its bytes costs
// (fuzz_time.h).
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QImage>
#include <QtGlobal>

#include "checkedpicture.h"
#include "fuzz_memory.h"
#include "fuzz_time.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qInstallMessageHandler(quiet);  // the readers' warnings on broken files
        zvfuzz::HeapPeak::start();
        return true;
    }();
    (void)ready;
    zvfuzz::HeapPeak::mark();
    const zvfuzz::ReadTimer timer;
    double bytes = 0;  // bytes: the input's copy and the picture, of up to 8 a pixel (64-bit colour)
    {
        browser::CheckedPicture picture;
        picture.loadData(data, size);
        const zvimg::PictureFormat format = zvimg::pictureFormat(data, size);
        if (!picture.decodable()) {
            timer.check(zvfuzz::kQtCosts, format, size, 0);  // the check alone
            return 0;
        }
        const QSize declared = picture.declaredSize();
        if (static_cast<long long>(declared.width()) * declared.height() > kFuzzPixels) return 0;
        bytes = double(size) + 8 * double(declared.width()) * double(declared.height());
        const QImage image = picture.read();
        timer.check(zvfuzz::kQtCosts, format, size, double(declared.width()) * double(declared.height()));
        if (!image.isNull() && image.size() != declared) {  // measured one size, decoded another
            std::fprintf(stderr, "measured %d x %d, decoded %d x %d\n", declared.width(), declared.height(),
                         image.width(), image.height());
            std::abort();
        }
    }
    if (double(zvfuzz::HeapPeak::growth()) > double(64 << 20) + 4 * bytes) {
        std::fprintf(stderr, "the heap rose by %zu bytes for a picture of %.0f bytes\n", zvfuzz::HeapPeak::growth(),
                     bytes);
        std::abort();
    }
    return 0;
}
