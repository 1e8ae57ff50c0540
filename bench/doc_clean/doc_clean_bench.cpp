// Document-cleaning filters on a 4000 x 3000 page with shading, text, a red
// stamp and a blue pen stroke, each beside the nearest single OpenCV call
// on the same picture.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Times document filters next to plain OpenCV calls, all on one synthetic page. page() draws that
// picture on first use, and darkest() derives a grey plane from it for the two references that
// need a single channel. Filters that go through runInPlace work on a private copy, renewed each
// round, while the remaining benchmarks read the shared page directly and must leave it unchanged,
// since later ones use the same pixels.
const cv::Mat& page() {
    static const cv::Mat p = [] {
        cv::Mat m(3000, 4000, CV_8UC3);
        // Every column gets one flat colour, dimmed from left to right by up to 30 %: at x = 2000
        // the factor is 0.85, which gives (170, 187, 197).
        for (int x = 0; x < m.cols; ++x) m.col(x).setTo(cv::Scalar(200, 220, 232) * (1.0 - 0.3 * x / m.cols));
        // Baselines run from 200 to 2720, which makes 29 lines of text.
        for (int y = 200; y < 2800; y += 90)
            cv::putText(m, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(150, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar::all(30), 4);
        // Stamp and pen stroke are drawn after the text, so they cover letters where they cross.
        // The positive thickness makes the stamp a ring, not a disc.
        cv::circle(m, cv::Point(3000, 1000), 300, cv::Scalar(40, 40, 215), 30);
        cv::line(m, cv::Point(400, 2600), cv::Point(3600, 2500), cv::Scalar(210, 120, 60), 12);
        return m;
    }();
    return p;
}

const cv::Mat& darkest() {
    // adaptiveThreshold takes only a single 8-bit channel, so this result has to keep that type.
    static const cv::Mat g = minSrc2Gray(page());
    return g;
}

// The filter rewrites its picture: a fresh copy each round, untimed.
template <class F>
void runInPlace(benchmark::State& state, F&& f) {
    // The first copy allocates work while the clock is paused; later ones reuse its memory as long
    // as f leaves size and type alone.
    cv::Mat work;
    for (auto _ : state) {
        state.PauseTiming();
        page().copyTo(work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(work).data);
    }
}

void BM_gimpTextEnhanceW_mode1(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpTextEnhanceW(m, 1); });
}
void BM_gimpTextEnhanceW_mode4(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpTextEnhanceW(m, 4); });
}
void BM_gimpBgRemoveW(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpBgRemoveW(m); }); }
void BM_gimpNoiseRemoveW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpNoiseRemoveW(m, 0); });
}
void BM_gimpAdaptiveThresholdW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpAdaptiveThresholdW(m); });
}
void BM_bwDocEnhanceW(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::bwDocEnhanceW(m); }); }
void BM_gimpBlueRedRemoveW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpBlueRedRemoveW(m, 0); });
}
void BM_gimpBgFgBwW0(benchmark::State& s) {
    // The source is passed as the const page, so this needs neither a copy nor a pause.
    for (auto _ : s) benchmark::DoNotOptimize(CimgColorEnhanceW::gimpBgFgBwW0(page(), 0, 0).data);
}
void BM_gimpBgFgBwW1(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(CimgColorEnhanceW::gimpBgFgBwW1(page(), 0, 0).data);
}

// References: the largest box of each filter, and the single call closest
// to what the filter does.
void BM_cvBlur(benchmark::State& state) {
    // The side comes from the registered argument. An odd side centres the box on its pixel: 301
    // reaches 150 pixels each way, 151 reaches 75.
    const int k = static_cast<int>(state.range(0));
    cv::Mat out;
    for (auto _ : state) {
        cv::blur(page(), out, cv::Size(k, k));
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_cvAdaptiveThresholdMean15(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        // The block side must be odd. With the offset 0, a pixel turns white only when it is above
        // its 15 x 15 mean, so one equal to the mean turns black.
        cv::adaptiveThreshold(darkest(), out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, 0);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_cvConnectedComponentsWithStats(benchmark::State& state) {
    cv::Mat mean;
    cv::blur(darkest(), mean, cv::Size(151, 151));
    // Ink is whatever lies below 90 % of its local mean: with a mean of 200 the limit is 180, so
    // 170 is ink and 180 is not. The mask is built before the loop, so only the labelling is
    // timed.
    const cv::Mat ink = darkest() < (mean * 0.9);
    cv::Mat labels, stats, centroids;
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S));
}
void BM_cvGaussianBlur7x7(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        // With both sigmas 0, OpenCV derives them from the kernel side: 0.3 * ((7 - 1) * 0.5 - 1)
        // + 0.8 = 1.4.
        cv::GaussianBlur(page(), out, cv::Size(7, 7), 0, 0);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_cvCvtColorGray(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(page(), out, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

// Benchmarks run in the order of registration, so keep each reference next to the filters it is
// compared with.
BENCHMARK(BM_gimpTextEnhanceW_mode1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpTextEnhanceW_mode4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBlur)->Arg(301)->Unit(benchmark::kMillisecond);  // text enhancement's box
BENCHMARK(BM_gimpBgRemoveW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBlur)->Arg(151)->Unit(benchmark::kMillisecond);  // background removal's box
BENCHMARK(BM_gimpAdaptiveThresholdW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bwDocEnhanceW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvAdaptiveThresholdMean15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpNoiseRemoveW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvConnectedComponentsWithStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpBlueRedRemoveW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvGaussianBlur7x7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpBgFgBwW0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpBgFgBwW1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvCvtColorGray)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
