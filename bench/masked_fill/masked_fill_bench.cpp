// Masked fills on a 4000 x 3000 page with a mask of 5 % of the picture (a
// finger at the left edge and a band at the bottom), against OpenCV's
// Navier-Stokes inpainting of the same mask, and the guarded mirror also
// against one 15 x 15 dilation.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

const cv::Rect kFinger(0, 1200, 400, 750);  // 300 000 pixels
const cv::Rect kBand(0, 2925, 4000, 75);    // 300 000 pixels

const cv::Mat& page() {
    static const cv::Mat m = [] {
        cv::Mat p(3000, 4000, CV_8UC3, cv::Scalar(226, 232, 236));
        for (int y = 200; y < 2800; y += 90)
            cv::putText(p, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(600, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar::all(25), 4);
        p(kFinger).setTo(cv::Scalar(120, 150, 210));  // skin
        p(kBand).setTo(cv::Scalar(40, 40, 40));
        return p;
    }();
    return m;
}

const cv::Mat& mask() {
    static const cv::Mat m = [] {
        cv::Mat k = cv::Mat::zeros(3000, 4000, CV_8UC1);
        k(kFinger).setTo(255);
        k(kBand).setTo(255);
        return k;
    }();
    return m;
}

void BM_cvInpaintNS(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::inpaint(page(), mask(), out, 3.0, cv::INPAINT_NS);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_cvDilate15(benchmark::State& state) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15));
    cv::Mat out;
    for (auto _ : state) {
        cv::dilate(mask(), out, kernel);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_edgeFillMaskW(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CimgColorEnhanceW::edgeFillMaskW(page(), mask(), method).data);
}

void BM_edgeMirrorFillMaskW(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CimgColorEnhanceW::edgeMirrorFillMaskW(page(), mask(), method).data);
}

// The column fill writes its picture: each round fills a fresh copy, whose
// making is not timed.
void BM_gimpBlankFillWithMaskW(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat picture = page().clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CimgColorEnhanceW::gimpBlankFillWithMaskW(picture, mask(), mode, false).data);
    }
}

void BM_gimpFingerHiddingW(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CimgColorEnhanceW::gimpFingerHiddingW(page(), cv::Mat(), 0).data);
}

}  // namespace

BENCHMARK(BM_cvInpaintNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvDilate15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_edgeFillMaskW)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_edgeMirrorFillMaskW)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpBlankFillWithMaskW)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpFingerHiddingW)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
