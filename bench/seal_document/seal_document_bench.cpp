// Stamped-page filters on a drawn page of 2 and 12 megapixels (4000 x 3000),
// against single OpenCV calls on the same picture: the HSV conversion, the
// conversion plus the labelling of the seal mask, and one 100 x 100 dilation
// of the page mask (the filters' largest single step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "seal_scenes.h"

namespace {

// The 800 x 600 stamped page enlarged to about `mp` megapixels (4:3).
const cv::Mat& page(int mp) {
    // Each size is drawn once and kept for the whole run. References into a std::map stay valid
    // when other keys are added, so a page already handed out is not disturbed when the other size
    // is made.
    static std::map<int, cv::Mat> pages;
    cv::Mat& m = pages[mp];
    if (m.empty()) {
        const zvtest::StampedScene s = zvtest::drawStampedPage({});
        // From w * (3w / 4) = mp * 1e6. For 2 this gives a width of 1633 and, by integer division,
        // a height of 1224, about 1.999 megapixels; for 12 the formula would also give 4000.
        const int w = mp == 12 ? 4000 : static_cast<int>(std::lround(std::sqrt(mp * 1e6 * 4 / 3)));
        cv::resize(s.image, m, cv::Size(w, w * 3 / 4), 0, 0, cv::INTER_NEAREST);
    }
    return m;
}

// The filter receives a non-const picture, so each round restores it from the cached page with the
// clock stopped; otherwise one that writes into its input would pass the change on to the next
// round.
template <class F>
void runFilter(benchmark::State& state, F&& f) {
    const cv::Mat& src = page(static_cast<int>(state.range(0)));
    cv::Mat work;
    for (auto _ : state) {
        state.PauseTiming();
        src.copyTo(work);
        state.ResumeTiming();
        cv::Mat out = f(work);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["MP"] = src.total() / 1e6;
}

void BM_gimpSealDocEnhanceSigW1(benchmark::State& s) {
    runFilter(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpSealDocEnhanceSigW1(m, false); });
}
void BM_gimpSealDocEnhanceW(benchmark::State& s) {
    // Both extra pictures live outside the loop, so whatever the call leaves in them is still
    // there when the next round starts.
    cv::Mat seal, rest;
    runFilter(s, [&](cv::Mat& m) { return CimgColorEnhanceW::gimpSealDocEnhanceW(m, seal, rest, false); });
}
void BM_gimpSealDocEnhanceSigW2(benchmark::State& s) {
    runFilter(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpSealDocEnhanceSigW2(m, false); });
}
void BM_gimpSealDocEnhanceSigW3(benchmark::State& s) {
    runFilter(s, [](cv::Mat& m) { return CimgColorEnhanceW::gimpSealDocEnhanceSigW3(m, false); });
}

void BM_cvCvtColorHSV(benchmark::State& state) {
    const cv::Mat& src = page(static_cast<int>(state.range(0)));
    cv::Mat hsv;
    for (auto _ : state) {
        cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
}

void BM_cvCvtColorHSVAndLabels(benchmark::State& state) {
    const cv::Mat& src = page(static_cast<int>(state.range(0)));
    cv::Mat hsv, mask, labels, stats, centroids;
    for (auto _ : state) {
        cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
        // Both bounds are inclusive, and 8-bit hue runs from 0 to 179 in steps of two degrees. A
        // pixel of (10, 100, 200) enters the mask, one of (20, 100, 200) does not.
        cv::inRange(hsv, cv::Scalar(0, 60, 80), cv::Scalar(15, 255, 255), mask);
        const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}

void BM_cvDilate100(benchmark::State& state) {
    const cv::Mat& src = page(static_cast<int>(state.range(0)));
    cv::Mat grey, mask, out;
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    mask = grey < 200;
    // With an even side the default anchor is 50, so each output pixel takes the maximum from 50
    // pixels before it to 49 after it, on both axes.
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(100, 100));
    for (auto _ : state) {
        cv::dilate(mask, out, k);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_gimpSealDocEnhanceSigW1)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gimpSealDocEnhanceW)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gimpSealDocEnhanceSigW2)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gimpSealDocEnhanceSigW3)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cvCvtColorHSV)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cvCvtColorHSVAndLabels)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cvDilate100)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
