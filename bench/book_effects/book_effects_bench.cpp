// Book page edge search and the seventeen effects at 4000 x 3000, each
// beside the nearest single OpenCV call on the same picture.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "Effects/filterEffectW.h"

namespace {

// Draws one page with curved edges on a dark ground and feeds it to two page edge searches, a set
// of image effects and plain OpenCV calls for comparison. The picture is built on first use and
// shared by the whole program, so the timings are for the same pixels. Most benchmarks go through
// the effect template, which calls a function with the picture and keeps the returned image's data
// pointer alive for the optimiser. Functions that need further arguments are wrapped in lambdas
// that fix them.
const cv::Mat& bookPage() {
    static const cv::Mat m = [] {
        cv::Mat p(3000, 4000, CV_8UC3, cv::Scalar(35, 38, 42));
        std::vector<cv::Point> poly;
        // Bends the page edges towards each other over the last 1000 columns, by a parabola that
        // starts flat at x = 3000. At x = 3500 the dip is 150 * 0.25 = 37.5, so the top edge lies
        // at row 487 and the bottom edge at row 2512.
        auto dip = [](int x) { return x < 3000 ? 0.0 : 150.0 * std::pow((x - 3000) / 1000.0, 2); };
        for (int x = 300; x < 4000; ++x) poly.emplace_back(x, static_cast<int>(450 + dip(x)));
        // The bottom edge is walked from right to left, so the points go round the page in one
        // ring; walked from left to right, the outline would cross itself. The page runs up to the
        // right border of the picture.
        for (int x = 3999; x >= 300; --x) poly.emplace_back(x, static_cast<int>(2550 - dip(x)));
        cv::fillPoly(p, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(215, 222, 228));
        // Eighteen lines of text, with baselines from 700 to 2230. The top edge dips no lower than
        // row 599 and the bottom edge rises no higher than 2400, so the baselines stay on the
        // paper.
        for (int y = 700; y < 2300; y += 90)
            cv::putText(p, "The quick brown fox jumps over the lazy dog", {500, y}, cv::FONT_HERSHEY_SIMPLEX, 2.0,
                        cv::Scalar::all(30), 4);
        return p;
    }();
    return m;
}

void BM_bookEdgeDetW(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(CimgColorEnhanceW::bookEdgeDetW(bookPage(), 0));
}
void BM_bookEdgeDetLabW(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(CimgColorEnhanceW::bookEdgeDetLabW(bookPage(), 0).data);
}
void BM_cvComponentsOfHalfMask(benchmark::State& s) {
    cv::Mat half, grey, mask, labels, stats, centroids;
    cv::resize(bookPage(), half, cv::Size(2000, 1500));
    cv::cvtColor(half, grey, cv::COLOR_BGR2GRAY);
    // The ground has a grey level of about 39 and the paper about 223, so 100 splits them; the
    // text, at 30, leaves holes in the page. The mask is made before the loop, so only the
    // labelling is timed.
    mask = grey > 100;
    for (auto _ : s) benchmark::DoNotOptimize(cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S));
}

// f must accept the picture alone and return a cv::Mat. A cv::Mat passed by value copies the
// header, not the pixels, so an effect added here must not write to its input: the later
// benchmarks would then run on a changed page.
template <class F>
void effect(benchmark::State& s, F&& f) {
    for (auto _ : s) benchmark::DoNotOptimize(f(bookPage()).data);
}

using E = CfilterEffectW;
void BM_linearBlurW(benchmark::State& s) { effect(s, E::linearBlurW); }
void BM_linearSoftenW(benchmark::State& s) { effect(s, E::linearSoftenW); }
void BM_linearGaussBlur3x3W(benchmark::State& s) { effect(s, E::linearGaussBlur3x3W); }
void BM_linearGaussBlur5x5W(benchmark::State& s) { effect(s, E::linearGaussBlur5x5W); }
void BM_linearSharpenW(benchmark::State& s) { effect(s, E::linearSharpenW); }
void BM_linearEdgeW(benchmark::State& s) { effect(s, E::linearEdgeW); }
void BM_linearEmbossW(benchmark::State& s) { effect(s, E::linearEmbossW); }
// The lambda supplies the second argument, since effect passes only the picture.
void BM_unlinearNoiceW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearNoiceW(m, 30); }); }
void BM_unlinearMedianW(benchmark::State& s) { effect(s, E::unlinearMedianW); }
void BM_unlinearSelectBlurW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearSelectBlurW(m, 5, 10); }); }
void BM_unlinearUnsharpMaskW(benchmark::State& s) {
    effect(s, [](cv::Mat m) { return E::unlinearUnsharpMaskW(m, 5, 1.0f, 5); });
}
void BM_unlinearErodeW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearErodeW(m, 5); }); }
void BM_unlinearDilateW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearDilateW(m, 5); }); }
void BM_unlinearContourW(benchmark::State& s) { effect(s, E::unlinearContourW); }
void BM_unlinearEdgeW_k5(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearEdgeW(m, 5); }); }
void BM_unlinearJitterW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearJitterW(m, 3); }); }
void BM_unlinearTxtBlurW(benchmark::State& s) { effect(s, [](cv::Mat m) { return E::unlinearTxtBlurW(m, 5); }); }

// References.
void BM_cvBlur5(benchmark::State& s) { effect(s, [](const cv::Mat& m) { cv::Mat o; cv::blur(m, o, {5, 5}); return o; }); }
void BM_cvFilter2D3(benchmark::State& s) {
    // Nine weights of 1/9 add up to 1, so flat areas keep their brightness. The kernel is built
    // once, outside the timed loop.
    const cv::Mat k = cv::Mat::ones(3, 3, CV_32F) / 9;
    effect(s, [&](const cv::Mat& m) { cv::Mat o; cv::filter2D(m, o, -1, k); return o; });
}
void BM_cvGauss5(benchmark::State& s) {
    // Sigma is given outright; left at 0, OpenCV would derive 1.1 from a kernel width of 5.
    effect(s, [](const cv::Mat& m) { cv::Mat o; cv::GaussianBlur(m, o, {5, 5}, 2.0); return o; });
}
void BM_cvMedian3(benchmark::State& s) { effect(s, [](const cv::Mat& m) { cv::Mat o; cv::medianBlur(m, o, 3); return o; }); }
void BM_cvDilate3(benchmark::State& s) {
    // With a kernel of ones, each channel takes the largest of its nine neighbouring values.
    effect(s, [](const cv::Mat& m) { cv::Mat o; cv::dilate(m, o, cv::Mat::ones(3, 3, CV_8U)); return o; });
}
void BM_cvDilate5(benchmark::State& s) {
    effect(s, [](const cv::Mat& m) { cv::Mat o; cv::dilate(m, o, cv::Mat::ones(5, 5, CV_8U)); return o; });
}
void BM_cvRandu(benchmark::State& s) {
    // Only the size of the page matters here. The buffer is allocated once and refilled each round
    // with values from 0 to 254, as the upper bound is exclusive.
    cv::Mat o(bookPage().size(), CV_8UC3);
    for (auto _ : s) {
        cv::randu(o, 0, 255);
        benchmark::DoNotOptimize(o.data);
    }
}

}  // namespace

BENCHMARK(BM_bookEdgeDetW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bookEdgeDetLabW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvComponentsOfHalfMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearBlurW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearSoftenW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearGaussBlur3x3W)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearGaussBlur5x5W)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearSharpenW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearEdgeW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_linearEmbossW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearNoiceW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearMedianW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearSelectBlurW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearUnsharpMaskW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearErodeW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearDilateW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearContourW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearEdgeW_k5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearJitterW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unlinearTxtBlurW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBlur5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvFilter2D3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvGauss5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvMedian3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvDilate3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvDilate5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvRandu)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
