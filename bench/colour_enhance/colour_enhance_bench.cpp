// Colour enhancement at 4000 x 3000 (and the two page-wide filters at about
// 2 MP), against one BGR to HSV conversion of the same picture.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Slightly tinted grainy paper lit from the left, text, a blue picture and a
// red stamp.
cv::Mat page(cv::Size s) {
    cv::Mat p(s, CV_8UC3);
    // Each channel gets normal noise around its own mean with a spread of 4, rounded and clamped
    // to 8 bits. The means are in blue, green, red order, so the paper is slightly warm.
    cv::randn(p, cv::Scalar(222, 226, 232), cv::Scalar::all(4));
    // The product 0.25 * x is a double, so the division keeps its fraction: at x = 2000 of 4000
    // the factor is 0.875, and the last column ends near 0.75.
    for (int x = 0; x < p.cols; ++x) p.col(x) *= 1.0 - 0.25 * x / p.cols;
    // Positions and strokes are given for a 4000-pixel width and scaled by k. At 1633 wide k is
    // about 0.408, so the 80-pixel line step becomes 32 and the text stroke 3 becomes 1. The width
    // must stay above 50, or the step truncates to 0 and the loop never advances.
    const double k = s.width / 4000.0;
    for (int y = static_cast<int>(150 * k); y < s.height - 100 * k; y += static_cast<int>(80 * k))
        cv::putText(p, "The quick brown fox jumps over the lazy dog", cv::Point(static_cast<int>(100 * k), y),
                    cv::FONT_HERSHEY_SIMPLEX, 1.8 * k, cv::Scalar::all(30), std::max(1, static_cast<int>(3 * k)));
    cv::rectangle(p, cv::Rect(static_cast<int>(2400 * k), static_cast<int>(300 * k), static_cast<int>(1200 * k),
                              static_cast<int>(800 * k)),
                  cv::Scalar(170, 90, 30), cv::FILLED);
    cv::circle(p, cv::Point(static_cast<int>(3000 * k), static_cast<int>(2200 * k)), static_cast<int>(350 * k),
               cv::Scalar(40, 40, 210), std::max(2, static_cast<int>(30 * k)));
    return p;
}

const cv::Mat& picture(int megapixels) {
    // Both sizes are drawn on the first call, whichever one is asked for.
    static const cv::Mat big = page(cv::Size(4000, 3000));
    static const cv::Mat small = page(cv::Size(1633, 1225));
    // Only 2 selects the small picture, 1633 x 1225 or 2,000,425 pixels; 12 and other values give
    // the large one.
    return megapixels == 2 ? small : big;
}

template <class F>
void runInPlace(benchmark::State& state, F&& f) {
    const cv::Mat& src = picture(static_cast<int>(state.range(0)));
    cv::Mat work = src.clone();
    for (auto _ : state) {
        state.PauseTiming();
        // f may write into work, so each round starts from the same pixels again, outside the
        // timing.
        src.copyTo(work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(work).data);
    }
}

void BM_cvtColorBGR2HSV(benchmark::State& state) {
    cv::Mat hsv;
    for (auto _ : state) {
        cv::cvtColor(picture(static_cast<int>(state.range(0))), hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
}
void BM_cvtColorBGR2HSV_oneThread(benchmark::State& state) {
    // The thread count is a setting of the whole process, so the old value is put back for the
    // benchmarks that run later.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    BM_cvtColorBGR2HSV(state);
    cv::setNumThreads(threads);
}
void BM_colorEnhanceW2(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return colorEnhanceW2(m); }); }
void BM_colorEnhanceW3(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return colorEnhanceW3(m); }); }
void BM_gimpColorEnhanceW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpColorEnhanceW(m); });
}
void BM_gimpColorEnhanceAllW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpColorEnhanceAllW(m); });
}
void BM_gimpColorDocEnhanceW(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpColorDocEnhanceW(m); });
}

}  // namespace

BENCHMARK(BM_cvtColorBGR2HSV)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvtColorBGR2HSV_oneThread)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_colorEnhanceW2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_colorEnhanceW3)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpColorEnhanceW)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpColorEnhanceAllW)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpColorDocEnhanceW)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
