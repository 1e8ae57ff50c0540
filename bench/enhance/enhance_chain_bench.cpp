// The whole still chain (no crop) of each document mode on a 4208 x 3120
// page, from the captured picture to the written file; the chain without a
// mode is the baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "../sdk_image_helper.h"
#include "enhance_page.h"

namespace {

// Times captureCKImage from raw pixels to a named picture file, once for each registered
// combination of adjustment, colour style and denoising. main insists on a bound helper and draws
// the shared page before it starts the benchmarks, so the drawing falls in no timing.
const cv::Mat& page() { return benchPage(); }

CKImageHelper* boundHelper() { return boundImageHelper(); }

// Args: adjustment, colour style, denoise.
void BM_StillChainMode(benchmark::State& state) {
    // The pointer is used unchecked because main has already returned with status 1 if it was
    // null.
    CKImageHelper& h = *boundHelper();
    ImageParam p;
    p.nCropType = CROP_NONE;
    p.nImageAdjust = static_cast<AdjustType>(state.range(0));
    p.nColorStyle = static_cast<COLORSTYLE>(state.range(1));
    p.bImageDenoise = state.range(2) != 0;
    p.bIsCoverFile = true;
    const std::string path = benchFolder() + "/still.jpg";
    std::vector<char> buf(CKImageHelper::kStillPathSize);
    const cv::Mat& m = page();
    for (auto _ : state) {
        // The call gets a writable buffer, so the path is written afresh each round. std::copy
        // adds no terminator, hence the zero after it; the path must be shorter than
        // kStillPathSize.
        std::copy(path.begin(), path.end(), buf.begin());
        buf[path.size()] = '\0';
        // The length assumes three bytes a pixel and no row padding: 4208 * 3120 * 3 = 39,386,880.
        benchmark::DoNotOptimize(
            h.captureCKImage(m.data, m.cols, m.rows, static_cast<long>(m.total() * 3), p, buf.data()));
    }
}
// The first row is the baseline, and each later row changes exactly one of its three settings.
BENCHMARK(BM_StillChainMode)
    ->Args({ADJUST_NONE, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_DOCUMENT_BW, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_NONE, COLOR_STYLE_BLACK_WHILE, 0})
    ->Args({ADJUST_DOCUMENT_COLOR, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_DOCUMENT_RED, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_DOCUMENT_BLUE, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_PICTURE_COLOR, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_BILL_ENHANCE, COLOR_STYLE_COLOR, 0})
    ->Args({ADJUST_NONE, COLOR_STYLE_COLOR, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!boundHelper()) {
        std::fprintf(stderr, "image library %s cannot be bound\n", ZV_BENCH_IMAGE_LIB);
        return 1;
    }
    page();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
