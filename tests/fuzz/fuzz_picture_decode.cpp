// libFuzzer target: a picture file read by the image library, the way its
// callers read one (yktLoadImage: the header check, then the decoders).
// Decoders may take at most 4 million pixels here, so that a legitimate
// picture costs some tens of megabytes at most: a run with a memory or
// time limit a few times that reports what costs far more than its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "ZvImage/ZvImageApi.h"
#include "fuzz_input_file.h"

namespace {

void prepare() {
    static const bool ready = [] {
        setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4000000", 1);
        // The decoders that read only files copy the bytes there.
        setenv("OPENCV_TEMP_PATH", zvfuzz::scratchDir().c_str(), 1);
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    // A JPEG under its usual name, so that its density is read as well.
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    std::string path = zvfuzz::scratchDir() + (jpeg ? "/picture.jpg" : "/picture.pic");
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    KImage* image = yktLoadImage(&path[0], 0, 0);
    if (image && (image->width <= 0 || image->height <= 0)) std::abort();  // a handle on no picture
    yktReleaseImage(&image);
    return 0;
}
