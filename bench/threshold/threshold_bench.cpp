// Threshold entries and the blank-page test on a 4000 x 3000 document,
// against OpenCV's adaptive and Otsu thresholds on the same picture.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "../bench_entry.h"

namespace {

const cv::Mat& document() {
    static const cv::Mat doc = [] {
        cv::Mat m(3000, 4000, CV_8UC3);
        // The background darkens from left to right in whole grey steps: 235 at column 0, 205 at
        // column 2000, 176 at column 3999. The text at 25 stays darker than all of it.
        for (int x = 0; x < m.cols; ++x) m.col(x).setTo(cv::Scalar::all(235 - 60 * x / m.cols));
        // Gives 29 lines with baselines from 200 to 2720.
        for (int y = 200; y < 2800; y += 90)
            cv::putText(m, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(150, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar::all(25), 4);
        return m;
    }();
    return doc;
}

const cv::Mat& documentGrey() {
    static const cv::Mat g = [] {
        cv::Mat out;
        cv::cvtColor(document(), out, cv::COLOR_BGR2GRAY);
        return out;
    }();
    return g;
}

// Fixes the picture for the threshold entries below, so that they differ only in the call they
// pass.
template <class F>
void runEntry(benchmark::State& state, F&& f) {
    runNewHandleEntry(state, document(), f);
}

void BM_yktAdaptiveThreshold(benchmark::State& s) { runEntry(s, [](KImage* h) { return yktAdaptiveThreshold(h); }); }
void BM_yktAdaptiveThresholdEx_b32(benchmark::State& s) {
    runEntry(s, [](KImage* h) { return yktAdaptiveThresholdEx(h, 1, 32); });
}
void BM_yktAdaptiveThreshold2(benchmark::State& s) { runEntry(s, [](KImage* h) { return yktAdaptiveThreshold2(h); }); }
void BM_yktOptimalThreshold(benchmark::State& s) { runEntry(s, [](KImage* h) { return yktOptimalThreshold(h); }); }
void BM_yktBernsenThreshold(benchmark::State& s) { runEntry(s, [](KImage* h) { return yktBernsenThreshold(h); }); }

// The handle is made from a copy of the document and serves all rounds, so making and releasing it
// stay outside the time.
void BM_yktDetectBlankPage(benchmark::State& state) {
    KImage* h = CAdapter::Mat2kimg(document().clone());
    for (auto _ : state) benchmark::DoNotOptimize(yktDetectBlankPage(h, 100));
    yktReleaseImage(&h);
}

void BM_cvAdaptiveThreshold(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        // The block side must be odd. With an offset of 0 a pixel turns white only when it is
        // brighter than the weighted mean around it, so a perfectly flat area comes out black.
        cv::adaptiveThreshold(documentGrey(), out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 65, 0);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_cvThresholdOtsu(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        // The 0 is ignored: with the Otsu flag the threshold is computed from the histogram, one
        // value for the whole picture, while the adaptive call works out one for each pixel.
        cv::threshold(documentGrey(), out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_yktAdaptiveThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktAdaptiveThresholdEx_b32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktAdaptiveThreshold2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktOptimalThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktBernsenThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktDetectBlankPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvAdaptiveThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvThresholdOtsu)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
