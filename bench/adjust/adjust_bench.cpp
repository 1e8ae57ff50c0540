// Adjustment entries on a 4000 x 3000 BGR picture, each beside the nearest
// plain OpenCV call on the same picture.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "adjust_scenes.h"

namespace {

// A colourful photo-like picture: hue bands, a lightness ramp and grain.
const cv::Mat& photo() {
    static const cv::Mat m = [] {
        cv::Mat hls(3000, 4000, CV_8UC3);
        // Hue stays in OpenCV's 8-bit range of 0 to 179: at x = 3999 it is 3999 * 180 / 4000 =
        // 179. Lightness goes from 40 to 219 and saturation from 60 to 249.
        for (int y = 0; y < hls.rows; ++y)
            for (int x = 0; x < hls.cols; ++x)
                hls.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 180 / hls.cols, 40 + y * 180 / hls.rows, 60 + (x + y) % 190);
        cv::Mat bgr, grain(hls.size(), CV_8UC3);
        cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
        cv::randu(grain, 0, 20);
        // The sum is a lazy cv::MatExpr, evaluated when it is converted to m. It holds counted
        // references to both pictures, so their pixels outlive the lambda; the addition caps at
        // 255.
        return bgr + grain;
    }();
    return m;
}

const cv::Mat& speckPage() {
    static const cv::Mat m = [] {
        zvtest::SpeckPage p = zvtest::drawSpeckPage({4000, 3000}, 50, 120);
        // Both corners belong to a filled rectangle, so a speck centred on (100, 200) covers 97 to
        // 103 by 197 to 203, which is 7 x 7 = 49 pixels.
        for (const cv::Point& c : p.specks)
            cv::rectangle(p.image, c - cv::Point(3, 3), c + cv::Point(3, 3), cv::Scalar::all(20), cv::FILLED);
        return p.image;
    }();
    return m;
}

// Passes the same handle, made from a clone of the photo, to f in each iteration. f has to return
// a handle of its own, since r is released inside the loop and h after it. Releasing r is part of
// the measured time.
template <class F>
void newHandleEntry(benchmark::State& state, F&& f) {
    KImage* h = CAdapter::Mat2kimg(photo().clone());
    for (auto _ : state) {
        KImage* r = f(h);
        benchmark::DoNotOptimize(r);
        yktReleaseImage(&r);
    }
    yktReleaseImage(&h);
}

void BM_yktImgAdjust(benchmark::State& s) {
    newHandleEntry(s, [](KImage* h) { return yktImgAdjust(h, 0, 200, 120, 110); });
}
void BM_cvHlsRoundTrip(benchmark::State& state) {
    cv::Mat hls, out;
    for (auto _ : state) {
        cv::cvtColor(photo(), hls, cv::COLOR_BGR2HLS);
        cv::cvtColor(hls, out, cv::COLOR_HLS2BGR);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_yktUnsharp(benchmark::State& s) {
    newHandleEntry(s, [](KImage* h) { return yktUnsharp(h, 2.0f, 80, 0); });
}
void BM_cvGaussianAddWeighted(benchmark::State& state) {
    cv::Mat blur, out;
    for (auto _ : state) {
        cv::GaussianBlur(photo(), blur, cv::Size(0, 0), 2.0);
        // Equals the source plus 0.8 times its difference from the blur: 100 over a blurred 90
        // gives 180 - 72 = 108. The weights add up to 1, so flat areas keep their value.
        cv::addWeighted(photo(), 1.8, blur, -0.8, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_yktColorBlance(benchmark::State& s) {
    newHandleEntry(s, [](KImage* h) { return yktColorBlance(h, 120, 100, 80); });
}
void BM_cvMultiplyScalar(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::multiply(photo(), cv::Scalar(0.8, 1.0, 1.2), out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_yktColorDropout(benchmark::State& state) {
    KImage* h = CAdapter::Mat2kimg(photo().clone());
    // The handle is not refilled between iterations, so whatever a call writes into its pixels is
    // the input of the next.
    for (auto _ : state) yktColorDropout(h, 0, 40);
    yktReleaseImage(&h);
}
void BM_cvBgr2Hls(benchmark::State& state) {
    cv::Mat hls;
    for (auto _ : state) {
        cv::cvtColor(photo(), hls, cv::COLOR_BGR2HLS);
        benchmark::DoNotOptimize(hls.data);
    }
}

void BM_yktLuminanceContrast(benchmark::State& state) {
    KImage* h = CAdapter::Mat2kimg(photo().clone());
    for (auto _ : state) benchmark::DoNotOptimize(yktLuminanceContrast(h, 101.0, 100));
    yktReleaseImage(&h);
}
void BM_cvConvertTo(benchmark::State& state) {
    cv::Mat m = photo().clone();
    for (auto _ : state) {
        // Works in place on a clone, so the gain adds up over the iterations: 200 becomes 202,
        // then 204, up to the cap of 255.
        m.convertTo(m, -1, 1.01, 0);
        benchmark::DoNotOptimize(m.data);
    }
}

void BM_yktRmoveDust(benchmark::State& state) {
    KImage* h = CAdapter::Mat2kimg(speckPage().clone());
    // The page is restored through m, so m has to share the pixels of h, and copyTo() must find
    // the same size and type or it would give m a new buffer.
    cv::Mat m = CAdapter::kimg2Mat(h);
    for (auto _ : state) {
        state.PauseTiming();
        speckPage().copyTo(m);
        state.ResumeTiming();
        benchmark::DoNotOptimize(yktRmoveDust(h, 0, 50));
    }
    yktReleaseImage(&h);
}
void BM_cvResizeSobel(benchmark::State& state) {
    cv::Mat small, dx, dy;
    for (auto _ : state) {
        cv::resize(speckPage(), small, cv::Size(2133, 1600), 0, 0, cv::INTER_CUBIC);
        // Signed 16-bit output keeps negative slopes, which 8 bits would cut to 0.
        cv::Sobel(small, dx, CV_16S, 1, 0);
        cv::Sobel(small, dy, CV_16S, 0, 1);
        benchmark::DoNotOptimize(dy.data);
    }
}

}  // namespace

BENCHMARK(BM_yktImgAdjust)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvHlsRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktUnsharp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvGaussianAddWeighted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktColorBlance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvMultiplyScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktColorDropout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvBgr2Hls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktLuminanceContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvConvertTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktRmoveDust)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResizeSobel)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
