// libFuzzer target: a picture file read by the image library, the way its
// callers read one (yktLoadImage: the header check, then the decoders).
// Pictures of at most 4 million pixels are read here (by the size their
// header declares, and the decoders' own limit), so that a legitimate one
// costs some tens of megabytes at most: a run with a memory or time limit a
// few times that reports what costs far more than its pixels. A load whose
// heap rises above four times its picture (as loaded, or as declared where
// nothing loads) plus 64 MiB is a finding as well, and so is one whose CPU
// time is far beyond what a plain decode of its pixels and its bytes costs
// (fuzz_time.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "PictureHeader.h"
#include "ZvImage/ZvImageApi.h"
#include "fuzz_input_file.h"
#include "fuzz_memory.h"
#include "fuzz_time.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

void prepare() {
    static const bool ready = [] {
        setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(kFuzzPixels).c_str(), 1);
        // The decoders that read only files copy the bytes there.
        setenv("OPENCV_TEMP_PATH", zvfuzz::scratchDir().c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        zvfuzz::HeapPeak::start();
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    long long width = 0, height = 0;
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    if (zvimg::declaredPictureSize(data, size, width, height, &format) == zvimg::DeclaredSize::Known && width > 0 &&
        height > 0 && width > kFuzzPixels / height)
        return 0;  // the library's own limit is 25 times as large; its cost is that of its pixels
    // A JPEG under its usual name, so that its density is read as well.
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    std::string path = zvfuzz::scratchDir() + (jpeg ? "/picture.jpg" : "/picture.pic");
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    zvfuzz::HeapPeak::mark();
    const zvfuzz::ReadTimer timer;
    KImage* image = yktLoadImage(&path[0], 0, 0);
    if (image && (image->width <= 0 || image->height <= 0)) std::abort();  // a handle on no picture
    const double pixels = std::max(image ? double(image->width) * image->height : 0,
                                   width > 0 && height > 0 ? double(width) * double(height) : 0);
    timer.check(zvfuzz::kOpenCvCosts, format, size, pixels);
    // The decoded picture, of up to 4 bytes a sample, of which the library keeps 8-bit samples.
    const double loaded = image ? double(image->height) * image->widthStep * 4 : 0;
    yktReleaseImage(&image);
    // Where nothing loads, the picture as declared, as large as a decoder
    // makes it: four 32-bit samples a pixel.
    const double declared = width > 0 && height > 0 ? double(width) * double(height) * 16 : 0;
    if (double(zvfuzz::HeapPeak::growth()) > double(64 << 20) + 4 * std::max(loaded, declared)) {
        std::fprintf(stderr, "the heap rose by %zu bytes for a picture of %.0f bytes\n", zvfuzz::HeapPeak::growth(),
                     std::max(loaded, declared));
        std::abort();
    }
    return 0;
}
