// Text enhancement entry on the 4208 x 3120 page (mask and darkened text)
// against one Gaussian adaptive threshold (block 65) of its grey picture;
// the homomorphic filter at 2000 x 1500 against one dct / idct pair.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Enhancement/newColorEnhance.h"
#include "ZvImage/ZvImageApi.h"
#include "enhance_page.h"

namespace {

const cv::Mat& pageGrey() { return benchPageGrey(); }

// Both filters below take this one plane, so their times compare on equal input. Area averaging
// shrinks the page by slightly different factors across and down.
const cv::Mat& plane2000() {
    static const cv::Mat p = [] {
        cv::Mat out;
        cv::resize(pageGrey(), out, cv::Size(2000, 1500), 0, 0, cv::INTER_AREA);
        return out;
    }();
    return p;
}

// One handle, made from a copy of the page, serves all rounds and is released after the loop. Each
// result is released inside the loop, so its release counts in the time.
void textEntry(benchmark::State& state, bool binaryOnly) {
    KImage* h = CAdapter::Mat2kimg(benchPage().clone());
    for (auto _ : state) {
        KImage* r = yktTextEnhancementBW(h, 1.0f, binaryOnly);
        benchmark::DoNotOptimize(r);
        yktReleaseImage(&r);
    }
    yktReleaseImage(&h);
}

void BM_TextEnhancementMask(benchmark::State& s) { textEntry(s, true); }
void BM_TextEnhancementTone(benchmark::State& s) { textEntry(s, false); }

void BM_cvAdaptiveThresholdGaussian65(benchmark::State& s) { adaptiveThresholdBaseline(s); }

void BM_HomoFilter2000(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CnewColorEnhance::HomoFilter(plane2000()).data);
}

void BM_cvDctPair2000(benchmark::State& state) {
    cv::Mat f, d;
    // cv::dct takes only floating-point input, and the sides must be even, as 2000 and 1500 are.
    // The inverse overwrites its input, but the next round fills it again from the untouched
    // plane.
    plane2000().convertTo(f, CV_64F);
    for (auto _ : state) {
        cv::dct(f, d);
        cv::idct(d, d);
        benchmark::DoNotOptimize(d.data);
    }
}

}  // namespace

BENCHMARK(BM_cvAdaptiveThresholdGaussian65)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextEnhancementMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextEnhancementTone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvDctPair2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomoFilter2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The homomorphic benchmark asks for the plane inside its timed loop; without this call its
    // first round could include the drawing and shrinking.
    plane2000();  // drawn once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
