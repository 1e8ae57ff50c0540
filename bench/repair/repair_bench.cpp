// Shadow and highlight correction and the windowed minimum on a 4208 x 3120
// page, against the OpenCV work they are built from.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Repair/ImageRepair.h"
#include "ZvImage/ZvImageApi.h"

namespace {

const cv::Mat& page() {
    static const cv::Mat m = [] {
        cv::Mat p(3120, 4208, CV_8UC3);
        // Brightness falls from full at the left edge to about half at the right. At x = 2104, the
        // middle, the factor is 0.75 and blue drops from 200 to 150.
        for (int x = 0; x < p.cols; ++x) p.col(x).setTo(cv::Scalar(200, 215, 230) * (1.0 - 0.5 * x / p.cols));
        // Thirty lines of text, with baselines from y = 200 to 2810.
        for (int y = 200; y < 2900; y += 90)
            cv::putText(p, "The quick brown fox jumps over the lazy dog", cv::Point(150, y), cv::FONT_HERSHEY_SIMPLEX,
                        2.0, cv::Scalar::all(25), 4);
        return p;
    }();
    return m;
}

void BM_yktShadowHighlight(benchmark::State& state) {
    cv::Mat work = page().clone();
    KImage* h = CAdapter::Mat2kimg(work);
    for (auto _ : state) {
        state.PauseTiming();
        // Refilled untimed, so that every run starts from the same pixels. Size and type match, so
        // copyTo reuses the buffer that h was made from.
        page().copyTo(work);
        state.ResumeTiming();
        KImage* r = yktShadowHighlight(h, 50, 30);
        benchmark::DoNotOptimize(r);
        // Each call's result is released within the timed part, so freeing it is included.
        yktReleaseImage(&r);
    }
    yktReleaseImage(&h);
}

// Baseline: a bicubic enlargement from 40 columns plus one table pass.
void BM_cvResizeFrom40PlusLut(benchmark::State& state) {
    // Keeps the page's proportions: 3120 * 40 / 4208 = 29.66, cut to 29 rows.
    cv::Mat small(static_cast<int>(page().rows * 40.0 / page().cols), 40, CV_8UC1, cv::Scalar(120)), big, out;
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) lut.at<uchar>(i) = static_cast<uchar>(255 - i);
    for (auto _ : state) {
        cv::resize(small, big, page().size(), 0, 0, cv::INTER_CUBIC);
        // The one 256-entry table is applied to all three channels.
        cv::LUT(page(), lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}

// One grey plane serves both minimum benchmarks, so they work on identical input.
const cv::Mat& darkPlane() {
    static const cv::Mat d = [] {
        cv::Mat g;
        cv::cvtColor(page(), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    return d;
}

void BM_minValueSmoothing15(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CImageRepair::minValueSmoothing(darkPlane(), 15).data);
}

void BM_cvErode15(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        // Eroding with a full 15 x 15 kernel takes the minimum of the pixels up to 7 away on each
        // side.
        cv::erode(darkPlane(), out, cv::Mat::ones(15, 15, CV_8U));
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_yktShadowHighlight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResizeFrom40PlusLut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minValueSmoothing15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvErode15)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
