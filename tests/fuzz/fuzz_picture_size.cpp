// libFuzzer target: the header size reader against the decoders. Every
// input the reader measures within 4 million pixels is decoded as the image
// library decodes it (Helper/zv_codecs.h, unchanged flags); a decoded
// picture of another size than measured, a decoder that refuses it for
// more pixels than measured, and a decode whose heap rises far beyond its
// picture are findings. The decoders' own pixel limit is set to the same 4
// million, so that a picture the reader measures smaller than it is shows
// as a refusal instead of a costly decode. A decode whose CPU time is far
// beyond what a plain decode of its pixels and its bytes costs is a finding
// too (fuzz_time.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "Helper/zv_codecs.h"
#include "PictureHeader.h"
#include "fuzz_input_file.h"
#include "fuzz_memory.h"
#include "fuzz_time.h"

namespace {

constexpr long long kFuzzPixels = 4000000;
// The decoders' own largest side (OpenCV's default).
constexpr long long kDecoderSide = 1 << 20;

void prepare() {
    static const bool ready = [] {
        setenv(zvutil::codecs::kPixelLimitVariable, std::to_string(kFuzzPixels).c_str(), 1);
        setenv("OPENCV_TEMP_PATH", zvfuzz::scratchDir().c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        zvfuzz::HeapPeak::start();
        return true;
    }();
    (void)ready;
}

// Whether a decoder's refusal names its size limits.
bool refusedForSize(const cv::Exception& e, long long width, long long height) {
    if (e.code != cv::Error::StsAssert) return false;
    if (e.err.find("CV_IO_MAX_IMAGE_PIXELS") != std::string::npos) return true;
    if (e.err.find("CV_IO_MAX_IMAGE_WIDTH") != std::string::npos) return width <= kDecoderSide;
    if (e.err.find("CV_IO_MAX_IMAGE_HEIGHT") != std::string::npos) return height <= kDecoderSide;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    long long width = 0, height = 0;
    zvimg::PictureFormat format = zvimg::PictureFormat::None;
    const zvfuzz::ReadTimer timer;  // the header reader's work, and the decoder's
    if (zvimg::declaredPictureSize(data, size, width, height, &format) != zvimg::DeclaredSize::Known) {
        timer.check(zvfuzz::kOpenCvCosts, format, size, 0);
        return 0;
    }
    if (width <= 0 || height <= 0) __builtin_trap();  // a size no picture has
    if (width > kFuzzPixels / height) return 0;
    zvfuzz::HeapPeak::mark();
    cv::Mat m;
    try {
        m = zvutil::codecs::imdecode(cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<uint8_t*>(data)),
                                     cv::IMREAD_UNCHANGED, zvutil::codecs::Declared::WithinLimit);
    } catch (const cv::Exception& e) {
        if (refusedForSize(e, width, height)) __builtin_trap();  // the decoder sees more pixels
    }
    timer.check(zvfuzz::kOpenCvCosts, format, size, double(width) * double(height));
    if (!m.empty() && (m.cols != width || m.rows != height)) __builtin_trap();
    // Four times the picture (as decoded, or where nothing was decoded as
    // measured, as large as a decoder makes it: four 32-bit samples a
    // pixel), plus room for the decoders' tables.
    const double picture = m.empty() ? double(width) * double(height) * 16 : double(m.total() * m.elemSize());
    if (double(zvfuzz::HeapPeak::growth()) > double(64 << 20) + 4 * picture) {
        std::fprintf(stderr, "the heap rose by %zu bytes for a picture of %.0f bytes\n", zvfuzz::HeapPeak::growth(),
                     picture);
        __builtin_trap();
    }
    return 0;
}
