// Each document mode's still step on a 4208 x 3120 page, against one
// Gaussian adaptive threshold (block 65) of the same picture; the bill step
// also against one bilateral filter (d 10, sigmas 30), its costliest call.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "enhance_page.h"

namespace {

const cv::Mat& page() { return benchPage(); }

const cv::Mat& pageGrey() { return benchPageGrey(); }

// In-place entry on a fresh copy of the page each time (the copy is not timed).
template <class F>
void inPlace(benchmark::State& state, F&& f) {
    for (auto _ : state) {
        state.PauseTiming();
        KImage* h = CAdapter::Mat2kimg(page().clone());
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(h));
        state.PauseTiming();
        yktReleaseImage(&h);
        state.ResumeTiming();
    }
}

void BM_BlackWhite(benchmark::State& s) { inPlace(s, [](KImage* h) { return yktBrightBalance(h, 0); }); }
void BM_ColourDocument(benchmark::State& s) { inPlace(s, [](KImage* h) { return yktDocumentEnhance(h); }); }
void BM_RedSeal(benchmark::State& s) { inPlace(s, [](KImage* h) { return yktEnhancement3In1(h, 1, true); }); }
void BM_ColourPhoto(benchmark::State& s) { inPlace(s, [](KImage* h) { return yktColorEnhance(h, -1); }); }
void BM_Denoise0(benchmark::State& s) { inPlace(s, [](KImage* h) { return yktNoise(h, 0); }); }
void BM_Bill(benchmark::State& s) {
    inPlace(s, [](KImage* h) {
        KImage* r = yktBillDocumentEnhance(h);
        const bool ok = r != nullptr;
        yktReleaseImage(&r);
        return ok;
    });
}

void BM_cvAdaptiveThresholdGaussian65(benchmark::State& s) { adaptiveThresholdBaseline(s); }

void BM_cvBilateral10(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::bilateralFilter(page(), out, 10, 30, 30);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_cvAdaptiveThresholdGaussian65)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBilateral10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Denoise0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    page();
    pageGrey();  // drawn once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
