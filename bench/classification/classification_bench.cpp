// Text-line and clarity tests on a 4208 x 3120 page, against reducing the
// page to a 600-pixel short side and converting it to HSV.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Classification/PictureClassification.h"

namespace {

const cv::Mat& page()
{
    static const cv::Mat p = [] {
        cv::Mat m(3120, 4208, CV_8UC3, cv::Scalar(240, 242, 245));
        for (int y = 300; y < 2900; y += 110)
            cv::putText(m, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(200, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.4, cv::Scalar::all(25), 5, cv::LINE_AA);
        return m;
    }();
    return p;
}

void BM_text_classification(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CPictureClassification::text_classification(page()));
}

void BM_Definition_Calculation(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CPictureClassification::Definition_Calculation(page()));
}

void BM_cvResize600AndHsv(benchmark::State& state)
{
    cv::Mat small, hsv;
    const double f = 600.0 / std::min(page().cols, page().rows);
    for (auto _ : state) {
        cv::resize(page(), small, cv::Size(), f, f, cv::INTER_LINEAR);
        cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
}

BENCHMARK(BM_text_classification)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Definition_Calculation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResize600AndHsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
