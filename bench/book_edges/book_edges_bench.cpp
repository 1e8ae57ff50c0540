// Book landmarks on a drawn 4208 x 3120 spread, each page cut as the capture
// SDK cuts it, against the least plain OpenCV work that finds a page outline
// at the same working height (resize, Canny, contours); and per stage.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "ZvImage/ZvImageApi.h"
#include "book_scenes.h"

namespace {

// Times the page landmark search on the two pages cut from one drawn spread, as a whole, against a
// plain OpenCV baseline, and step by step. The spread and the pages are function-local statics,
// drawn on first use and shared by the benchmarks. The Stages constructor runs the steps once on
// the left page and keeps the intermediate results, so a stage benchmark can replay one step
// without its predecessors. Steps that may write to their input get copies, which keeps the shared
// results the same from round to round.
const cv::Mat& spread()
{
    static const cv::Mat s = zvtest::drawSpread(zvtest::cameraSpread());
    return s;
}

const cv::Mat& leftPage()
{
    // The clone gives the page its own packed pixels; without it the page would be a view into the
    // spread, with the spread's row stride.
    static const cv::Mat m = spread()(zvtest::leftPageRect(spread().size())).clone();
    return m;
}

const cv::Mat& rightPage()
{
    static const cv::Mat m = spread()(zvtest::rightPageRect(spread().size())).clone();
    return m;
}

void BM_yktBookLandmarks_TwoPages(benchmark::State& state)
{
    // Clones go into the handles, so nothing done through them can reach the shared pages that
    // other benchmarks read.
    KImage* l = CAdapter::Mat2kimg(leftPage().clone());
    KImage* r = CAdapter::Mat2kimg(rightPage().clone());
    for (auto _ : state) {
        // Fresh result objects each round keep landmarks from carrying over; their allocation and
        // deletion are part of the measured time.
        KBookInfo* a = new KBookInfo();
        KBookInfo* b = new KBookInfo();
        yktBookStretch_Getlandamarks(l, r, a, b);
        benchmark::DoNotOptimize(a->_arrPT_Top_Count + b->_arrPT_Top_Count);
        delete a;
        delete b;
    }
    yktReleaseImage(&l);
    yktReleaseImage(&r);
}

// Baseline per page: resize to the detector's working height, Canny, contours.
void BM_cvResizeCannyContours_TwoPages(benchmark::State& state)
{
    cv::Mat crop;
    // Only the crop is wanted here: its height after Resize sets the working height for both
    // baseline pages.
    const cv::Point off = CBookProcess::object_detection(leftPage(), crop, 0);
    (void)off;
    double s = 1.0;
    const int workRows = CBookProcess::Resize(crop, s).rows;
    for (auto _ : state) {
        for (const cv::Mat* page : {&leftPage(), &rightPage()}) {
            cv::Mat small, edges;
            // The scale is taken from the full page height, not the crop's: 780 working rows for a
            // 3120-row page would give 0.25.
            const double f = static_cast<double>(workRows) / page->rows;
            cv::resize(*page, small, cv::Size(), f, f, cv::INTER_LINEAR);
            cv::Canny(small, edges, 50, 150);
            std::vector<std::vector<cv::Point>> contours;
            // Outermost contours only, with every boundary point stored rather than just the
            // segment ends.
            cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            benchmark::DoNotOptimize(contours.size());
        }
    }
}

// Stages of the left page.
struct Stages {
    cv::Mat crop, work, mask;
    CBookProcess::RawCurves raw, adjusted;
    EdgeCurves edges;
    Stages()
    {
        CBookProcess::object_detection(leftPage(), crop, 0);
        double s = 1.0;
        work = CBookProcess::Resize(crop, s).clone();
        // Threshold and AdjusBookEdges get this copy, and it replaces work at the end, so the
        // stage benchmarks see the picture as those calls left it.
        cv::Mat w = work.clone();
        mask = CBookProcess::Threshold(w);
        // GetBookEdges gets a copy, so the mask kept for its own benchmark stays as Threshold
        // returned it.
        raw = CBookProcess::GetBookEdges(mask.clone());
        adjusted = CBookProcess::AdjusBookEdges(w, raw, true);
        // These edges come from a separate run on the uncropped page, not from raw or adjusted
        // above.
        edges = CBookProcess::DetectEdges(leftPage(), 0);
        work = w;
    }
};

const Stages& stages()
{
    static const Stages s;
    return s;
}

void BM_Stage_ObjectDetection(benchmark::State& state)
{
    cv::Mat crop;
    for (auto _ : state) benchmark::DoNotOptimize(CBookProcess::object_detection(leftPage(), crop, 0));
}

void BM_Stage_Resize(benchmark::State& state)
{
    // Taking the reference before the loop builds the stages outside the timed part.
    const cv::Mat& crop = stages().crop;
    for (auto _ : state) {
        double s = 1.0;
        benchmark::DoNotOptimize(CBookProcess::Resize(crop, s).data);
    }
}

void BM_Stage_Threshold(benchmark::State& state)
{
    for (auto _ : state) {
        // The copy is made with the clock stopped, so only Threshold is timed and each round
        // starts from the same pixels.
        state.PauseTiming();
        cv::Mat w = stages().work.clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CBookProcess::Threshold(w).data);
    }
}

void BM_Stage_GetBookEdges(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat m = stages().mask.clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CBookProcess::GetBookEdges(m).size());
    }
}

void BM_Stage_AdjusBookEdges(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CBookProcess::AdjusBookEdges(stages().work, stages().raw, true).size());
}

void BM_Stage_CurveSmooth(benchmark::State& state)
{
    for (auto _ : state) {
        // auto copies both curves, so smoothing leaves stages().raw as it was; the second smoother
        // is given the same copies after the first. Note that bottom is passed before top.
        auto top = stages().raw[0];
        auto bottom = stages().raw[1];
        CBookProcess::Curve_Smooth(stages().work, bottom, top, 0);
        CBookProcess::Curve_Smooth_1(stages().work, bottom, top, 0);
        benchmark::DoNotOptimize(top.size() + bottom.size());
    }
}

void BM_Stage_KeyPoints(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CBookProcess::GetKeyPointsFromEdges(stages().edges, 35, false).size());
}

}  // namespace

BENCHMARK(BM_yktBookLandmarks_TwoPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResizeCannyContours_TwoPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_ObjectDetection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Resize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Threshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_GetBookEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_AdjusBookEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_CurveSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_KeyPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
