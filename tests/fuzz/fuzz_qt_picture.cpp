// libFuzzer target: a picture file as the program's browser reads one
// (browser::DecodedPicture): its size and format from Qt's reader in the
// decode worker, then its picture whole and at a smaller size. Whatever the
// worker gives or however it ends, the program does not crash, and its own
// heap rises by no more than a few times the pictures it got plus 64 MiB:
// the decoding's memory is the worker's, within the worker's bounds.
// Pictures of at most 4 million pixels are decoded here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QImage>
#include <QtGlobal>

#include "decodedpicture.h"
#include "DecodeTesting.h"
#include "fuzz_input_file.h"
#include "fuzz_memory.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qInstallMessageHandler(quiet);  // the browser's notes on files it cannot show
        zvfuzz::HeapPeak::start();
        // A worker is killed after a second of CPU time (ten of wall time):
        // a few bytes can keep Qt's reader busy far longer within the
        // service's own budget (a PNG chunk declaring a gigabyte), and a
        // killed worker is one more answer the caller must survive.
        zvdec::testing::setCpuBudgetMs(1000);
        zvdec::testing::setWallBoundMs(10000);
        return true;
    }();
    (void)ready;
    if (!data || size == 0) return 0;
    const std::string path = zvfuzz::scratchDir() + "/picture.pic";
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    zvfuzz::HeapPeak::mark();
    double bytes = 0;  // the pictures got, of up to 8 bytes a pixel (64-bit colour)
    {
        browser::DecodedPicture picture(QString::fromStdString(path));
        const QSize declared = picture.size();
        if (declared.isValid() && static_cast<long long>(declared.width()) * declared.height() > kFuzzPixels)
            return 0;
        const QImage whole = picture.read();
        bytes += 8 * double(whole.width()) * double(whole.height());
        if (declared.isValid() && declared.width() > 1 && declared.height() > 1) {
            const QImage half = picture.read(declared / 2);
            bytes += 8 * double(half.width()) * double(half.height());
        }
    }
    if (double(zvfuzz::HeapPeak::growth()) > double(64 << 20) + 4 * bytes) {
        std::fprintf(stderr, "the heap rose by %zu bytes for pictures of %.0f bytes\n", zvfuzz::HeapPeak::growth(),
                     bytes);
        std::abort();
    }
    return 0;
}
