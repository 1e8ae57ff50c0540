// yktPunchHold on a 4208 x 3120 page with six binding holes, against one
// Telea inpainting (radius 5) of the same holes' mask on the same page.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ZvImage/ZvImageApi.h"
#include "repair_scenes.h"

namespace {

const zvtest::HoledPage& page()
{
    static const zvtest::HoledPage p = [] {
        const cv::Size size(4208, 3120);
        auto holes = zvtest::holeColumn(3, size.width / 20, size.height / 2, size.height / 4);
        const auto right = zvtest::holeColumn(3, size.width - size.width / 20, size.height / 2, size.height / 4);
        holes.insert(holes.end(), right.begin(), right.end());
        return zvtest::drawHoledPage(size, 50, holes);
    }();
    return p;
}

void BM_yktPunchHold(benchmark::State& state)
{
    cv::Mat src = page().image.clone();
    KImage* h = yktCreateImageFromArray(src.cols, src.rows, 3, reinterpret_cast<char*>(src.data), false);
    // The handle's own pixels, refilled with the holed page before each run.
    cv::Mat pixels(h->height, h->width, CV_8UC3, yktGetImageData(h), yktGetWidthStep(h));
    bool found = false;
    for (auto _ : state) {
        state.PauseTiming();
        page().image.copyTo(pixels);
        state.ResumeTiming();
        found = yktPunchHold(h, true, false, 255, 255, 255);
        benchmark::DoNotOptimize(found);
    }
    yktReleaseImage(&h);
    if (!found) state.SkipWithError("no holes found");
}

void BM_cvInpaintTelea(benchmark::State& state)
{
    cv::Mat mask(page().image.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Point& c : page().holes) cv::circle(mask, c, page().radius + 2, cv::Scalar(255), cv::FILLED);
    cv::Mat out;
    for (auto _ : state) {
        cv::inpaint(page().image, mask, out, 5, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK(BM_yktPunchHold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvInpaintTelea)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
