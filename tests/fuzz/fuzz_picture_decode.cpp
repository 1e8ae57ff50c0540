// libFuzzer target: a picture file read by the image library, the way its
// callers read one (yktLoadImage, which has the decode worker decode it).
// Pictures of at most 4 million pixels are read here (the decoders' own
// limit, which the workers get), so that a legitimate one costs some tens
// of megabytes at most. The workers run within bounds set
// for that limit (fuzz_worker.h): a decode past them is killed and the load
// gives no picture, which is what a caller sees. In this process a heap
// that rises above four times its picture (as loaded, or as declared where
// nothing loads, as the worker's reader tells its size) plus 64 MiB is a
// finding, and so is a read whose CPU time,
// the workers' counted as well, is far beyond what a plain decode of its
// pixels and its bytes costs (fuzz_time.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>

#include "DecodeClient.h"
#include "ZvImage/ZvImageApi.h"
#include "fuzz_batch.h"
#include "fuzz_input_file.h"
#include "fuzz_memory.h"
#include "fuzz_time.h"
#include "fuzz_worker.h"

namespace {

constexpr long long kFuzzPixels = 4000000;

// The worker's bounds for pictures of kFuzzPixels: the memory this
// process's own heap may take for one (64 MiB and four times its pixels of
// four 32-bit samples), beside the sanitizers' own (shadow, quarantine) in
// such a build, and a CPU time far above a plain decode of one.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned long long kSanitizerBytes = 512ull << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr unsigned long long kSanitizerBytes = 512ull << 20;
#else
constexpr unsigned long long kSanitizerBytes = 0;
#endif
#else
constexpr unsigned long long kSanitizerBytes = 0;
#endif
constexpr unsigned long long kWorkerBytes = (64ull << 20) + 4 * kFuzzPixels * 16 + kSanitizerBytes;
constexpr unsigned long long kWorkerCpuMs = 1000;

void prepare() {
    static const bool ready = [] {
        setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(kFuzzPixels).c_str(), 1);
        // The decoders that read only files copy the bytes there.
        setenv("OPENCV_TEMP_PATH", zvfuzz::scratchDir().c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        // Before the first worker starts.
        zvdec::testing::setWorkerMemoryBytes(kWorkerBytes);
        zvdec::testing::setCpuBudgetMs(kWorkerCpuMs);
        zvfuzz::HeapPeak::start();
        return true;
    }();
    (void)ready;
}

// The input at path, written there already.
int readPicture(const std::string& path, const uint8_t* data, size_t size) {
    // The size Qt's reader in a worker declares (-1 where it tells none),
    // asked before the load is counted.
    const zvdec::Info info = zvdec::describe(path);
    const long long width = info.width, height = info.height;
    const zvfuzz::Format format = zvfuzz::formatOf(data, size);
    zvfuzz::HeapPeak::mark();
    const zvfuzz::ReadTimer timer(&zvfuzz::workerCpuSeconds);
    std::string name = path;
    KImage* image = yktLoadImage(&name[0], 0, 0);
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

// A JPEG under its usual name, so that its density is read as well.
std::string pictureName(const uint8_t* data, size_t size, const std::string& stem) {
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    return zvfuzz::scratchDir() + "/" + stem + (jpeg ? ".jpg" : ".pic");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    const std::string path = pictureName(data, size, "picture");
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    return readPicture(path, data, size);
}

#ifdef ZV_FUZZ_SMOKE
long zvfuzz::testInputs(const Inputs& inputs) {
    prepare();
    std::vector<std::string> paths;
    for (size_t i = 0; i < inputs.size(); ++i) {
        paths.push_back(pictureName(inputs[i].data(), inputs[i].size(), "input-" + std::to_string(i)));
        if (!writeFile(paths.back(), inputs[i].data(), inputs[i].size())) paths.back().clear();
    }
    long failed = -1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (paths[i].empty()) continue;
        if (failed < 0 && readPicture(paths[i], inputs[i].data(), inputs[i].size()) != 0) failed = static_cast<long>(i);
        unlink(paths[i].c_str());
    }
    return failed;
}
#endif
