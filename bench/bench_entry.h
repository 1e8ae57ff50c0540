#pragma once
// Runs an image-library entry that answers with a new handle, on a handle
// holding a copy of the picture; each round's result is released.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"

template <class F>
void runNewHandleEntry(benchmark::State& state, const cv::Mat& picture, F&& f) {
    KImage* h = CAdapter::Mat2kimg(picture.clone());
    for (auto _ : state) {
        KImage* r = f(h);
        benchmark::DoNotOptimize(r);
        yktReleaseImage(&r);
    }
    yktReleaseImage(&h);
}
