// libFuzzer target: a picture file as the program's browser reads one: the
// shared picture check, then Qt's reader of the format the check found.
// Every input the check measures within the limit and Qt then decodes must
// decode to the measured size: a difference means the check did not read
// what the reader reads. Pictures of at most 4 million pixels are decoded
// here, so that a legitimate one costs some tens of megabytes at most: a
// run with a memory or time limit a few times that reports what costs far
// more than its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QImage>
#include <QtGlobal>

#include "checkedpicture.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qInstallMessageHandler(quiet);  // the readers' warnings on broken files
        return true;
    }();
    (void)ready;
    browser::CheckedPicture picture;
    picture.loadData(data, size);
    if (!picture.decodable()) return 0;
    const QSize declared = picture.declaredSize();
    if (static_cast<long long>(declared.width()) * declared.height() > kFuzzPixels) return 0;
    const QImage image = picture.read();
    if (!image.isNull() && image.size() != declared) std::abort();  // measured one size, decoded another
    return 0;
}
