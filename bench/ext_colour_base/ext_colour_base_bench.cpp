// Document white balance and block brightness balance at 4000 x 3000,
// against one 3 x 3 box blur of the same picture; the masked box mean at
// two sizes and two window sides.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace {

// Times white and brightness balancing and a masked blur on a drawn page whose light falls off to
// the right. A Scene keeps the page together with its brightness plane and a mask of its bright
// pixels, so functions that need these get them ready made. runInPlace restores the picture from
// big() before each round, while level and mask continue to describe the untouched page.
cv::Mat page(cv::Size s) {
    cv::Mat p(s, CV_8UC3);
    for (int x = 0; x < p.cols; ++x) p.col(x).setTo(cv::Scalar(190, 205, 220) * (1.0 - 0.3 * x / p.cols));
    for (int y = 150; y < s.height - 100; y += 80)
        cv::putText(p, "The quick brown fox jumps over the lazy dog", cv::Point(100, y), cv::FONT_HERSHEY_SIMPLEX,
                    1.8, cv::Scalar::all(30), 3);
    return p;
}

struct Scene {
    cv::Mat image, level, mask;
    explicit Scene(cv::Size s) : image(page(s)) {
        cv::Mat hsv;
        cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
        cv::extractChannel(hsv, level, 2);
        // The comparison gives 255 or 0, and the division turns that into 1 or 0. Paper has a
        // level of 220 at the left and about 154 at the right, so it stays 1 throughout; text at
        // 30 becomes 0.
        mask = (level > 120) / 255;
    }
};

const Scene& big() {
    static const Scene s(cv::Size(4000, 3000));
    return s;
}

template <class F>
void runInPlace(benchmark::State& state, F&& f) {
    cv::Mat work = big().image.clone();
    for (auto _ : state) {
        state.PauseTiming();
        big().image.copyTo(work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(work).data);
    }
}

void BM_baBalance_block3(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return baBalance(m, big().mask, 3); }); }
void BM_docWhitBalance1_block3(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return docWhitBalance1(m, 3, 3, big().level, big().mask); });
}
void BM_gimpBAbalanceW(benchmark::State& s) {
    // The call takes a flag as its second argument; nothing here reads it afterwards.
    bool unused = false;
    runInPlace(s, [&](cv::Mat& m) { return CimgColorEnhanceW::gimpBAbalanceW(m, unused); });
}
void BM_docWhitBalance8(benchmark::State& s) {
    runInPlace(s, [](cv::Mat& m) { return docWhitBalance8(m, 0, 0, big().level, big().mask); });
}
void BM_docWhitBalance11(benchmark::State& s) { runInPlace(s, [](cv::Mat& m) { return docWhitBalance11(m); }); }

void BM_cvBlur3x3(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::blur(big().image, out, cv::Size(3, 3));
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_blurWithMask(benchmark::State& state) {
    // Built on the first call, before the loop, even when the large scene is the one asked for.
    static const Scene small(cv::Size(1633, 1225));  // about 2 MP
    const Scene& s = state.range(0) == 2 ? small : big();
    for (auto _ : state) benchmark::DoNotOptimize(blurWithMask(s.image, s.mask, static_cast<int>(state.range(1))).data);
}

}  // namespace

BENCHMARK(BM_baBalance_block3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docWhitBalance1_block3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gimpBAbalanceW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docWhitBalance8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docWhitBalance11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBlur3x3)->Unit(benchmark::kMillisecond);
// The pairs are picture size and window side. Going from 5 to 31 raises the window from 25 to 961
// pixels, which shows how far the cost depends on the window.
BENCHMARK(BM_blurWithMask)->Args({2, 5})->Args({2, 31})->Args({12, 5})->Args({12, 31})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
