// Level, whitening, gamma and de-screening entries on a 4208 x 3120 colour
// document, against one cv::LUT pass and three cv::GaussianBlur calls on the
// same picture.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "../bench_entry.h"

namespace {

// The static is drawn on the first call and shared by every benchmark here, so nothing may write
// to it.
const cv::Mat& document() {
    static const cv::Mat doc = [] {
        cv::Mat m(3120, 4208, CV_8UC3);
        // Integer division steps the ramp down from left to right: column 0 is (225, 230, 235),
        // column 2104 is (200, 203, 205), and the last column reaches 176 in all three channels.
        for (int x = 0; x < m.cols; ++x)
            m.col(x).setTo(cv::Scalar(225 - 50 * x / m.cols, 230 - 55 * x / m.cols, 235 - 60 * x / m.cols));
        // Thirty baselines, from y = 200 to 2810, put dark text over the whole range of the ramp.
        for (int y = 200; y < 2900; y += 90)
            cv::putText(m, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(150, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(30, 25, 20), 4);
        return m;
    }();
    return doc;
}

// A fresh handle per iteration (the in-place entries change it), made outside the timing.
template <class F>
void runInPlace(benchmark::State& state, F&& f) {
    for (auto _ : state) {
        state.PauseTiming();
        // The clone keeps an in-place entry's writes off the shared picture, so each iteration
        // starts from the same pixels.
        KImage* h = CAdapter::Mat2kimg(document().clone());
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(h));
        state.PauseTiming();
        yktReleaseImage(&h);
        state.ResumeTiming();
    }
}

// Hands over the shared picture without a clone, so it suits entries that return their result as
// another handle, not those that change h.
template <class F>
void runNew(benchmark::State& state, F&& f) {
    runNewHandleEntry(state, document(), f);
}

void BM_yktImageStretch_1234(benchmark::State& s) {
    runNew(s, [](KImage* h) { return yktImageStretch(h, 1234, 255, 0, 1.0f, 1.0f); });
}
void BM_yktAdjustLevelAutoVesk(benchmark::State& s) {
    runNew(s, [](KImage* h) { return yktAdjustLevelAutoVesk(h, 255, 0, 1.0f, 1.0f); });
}
void BM_yktBackGroundSmooth_division(benchmark::State& s) {
    runInPlace(s, [](KImage* h) { return yktBackGroundSmooth(h, false); });
}
// Same entry and input as the division run with only the flag changed, so the two times compare
// directly.
void BM_yktBackGroundSmooth_tables(benchmark::State& s) {
    runInPlace(s, [](KImage* h) { return yktBackGroundSmooth(h, true); });
}
void BM_yktGamaCorrection(benchmark::State& s) {
    runInPlace(s, [](KImage* h) { return yktGamaCorrection(h, 0.8f); });
}
void BM_yktDeScreen(benchmark::State& s) {
    runInPlace(s, [](KImage* h) { return yktDeScreen(h, 0); });
}

// The single-channel table inverts values (200 becomes 55) and serves all three channels; out
// keeps its buffer after the first pass.
void BM_cvLUT(benchmark::State& state) {
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) lut.at<uchar>(i) = static_cast<uchar>(255 - i);
    cv::Mat out;
    for (auto _ : state) {
        cv::LUT(document(), lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}

// The split stays outside the timing; sigma 0 lets OpenCV derive it from the 7 x 7 kernel.
void BM_cvGaussianBlur_x3(benchmark::State& state) {
    std::vector<cv::Mat> planes;
    cv::split(document(), planes);
    std::vector<cv::Mat> out(3);
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) cv::GaussianBlur(planes[c], out[c], cv::Size(7, 7), 0, 0);
        benchmark::DoNotOptimize(out[2].data);
    }
}

}  // namespace

// Without UseRealTime, iteration counts follow the main thread's CPU time; work on other threads
// shows only in the wall time.
BENCHMARK(BM_yktImageStretch_1234)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktAdjustLevelAutoVesk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktBackGroundSmooth_division)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktBackGroundSmooth_tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktGamaCorrection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktDeScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvLUT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvGaussianBlur_x3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
