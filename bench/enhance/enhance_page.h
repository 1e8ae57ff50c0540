#pragma once
// The 4208 x 3120 document page of the enhancement benchmarks: text, light
// falling to 70 % at the right, a red seal. Drawn once.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include "enhance_scenes.h"

inline const cv::Mat& benchPage() {
    static const cv::Mat m = [] {
        zvtest::DocPage p;
        p.size = {4208, 3120};
        p.lightRight = 0.7;
        p.sealRadius = 300;
        return zvtest::drawDocPage(p).image;
    }();
    return m;
}

inline const cv::Mat& benchPageGrey() {
    static const cv::Mat g = [] {
        cv::Mat out;
        cv::cvtColor(benchPage(), out, cv::COLOR_BGR2GRAY);
        return out;
    }();
    return g;
}

// The baseline of the document steps: one Gaussian adaptive threshold
// (block 65) of the grey page.
inline void adaptiveThresholdBaseline(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::adaptiveThreshold(benchPageGrey(), out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 65, 0);
        benchmark::DoNotOptimize(out.data);
    }
}
