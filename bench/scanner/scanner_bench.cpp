// Both scanner-bed entries on a 4208 x 3120 bed with three sheets, each
// against a baseline on the same picture: the resize to the detector's
// working size, one mean-shift filter and one flood fill.
#include "ZvImage/ZvImageApi.h"
#include "scanner_scenes.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

const cv::Mat& bed()
{
    static const cv::Mat img = [] {
        zvtest::BedParams p;
        p.size = {4208, 3120};
        p.objects = zvtest::threeSheets(p.size);
        return zvtest::drawBed(p);
    }();
    return img;
}

// The entry comes in as a function pointer, so both detectors run through the same loop on the
// same bed. The count from the last run is reported as "sheets", which shows whether a timing
// belongs to a successful detection.
void runEntry(benchmark::State& state, KRectRArray (*entry)(KImage*, KRect))
{
    const cv::Mat& m = bed();
    KImage* h = yktCreateImageFromArray(m.cols, m.rows, 3, reinterpret_cast<char*>(m.data), false);
    int found = 0;
    for (auto _ : state) {
        found = entry(h, KRect()).m_nCount;
        benchmark::DoNotOptimize(found);
    }
    state.counters["sheets"] = found;
    yktReleaseImage(&h);
}

void baseline(benchmark::State& state, cv::Size work, int interpolation)
{
    const cv::Mat& m = bed();
    for (auto _ : state) {
        cv::Mat small, f;
        cv::resize(m, small, work, 0, 0, interpolation);
        cv::pyrMeanShiftFiltering(small, f, 3, 6, 2,
                                  cv::TermCriteria(cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS, 5, 1.0));
        // Fills from the top left corner over 8-connected pixels, comparing each with its
        // neighbour within 2 per channel. It overwrites f, which the filter makes afresh in each
        // iteration.
        cv::floodFill(f, cv::Point(0, 0), cv::Scalar(230, 230, 230), nullptr, cv::Scalar::all(2), cv::Scalar::all(2),
                      8);
        benchmark::DoNotOptimize(f.data);
    }
}

cv::Size firstWork()
{
    // Scales to a height of 830: for 3120 rows s is about 0.266, giving 1119 x 830.
    const double s = 830.0 / bed().rows;
    return cv::Size(cvRound(bed().cols * s), 830);
}

cv::Size secondWork()
{
    // Beds of up to 5,000,000 pixels keep their size. This one has 13,128,960, so k is about 1.62,
    // the height becomes int(3120 / 1.62) = 1925 and the width 2596, just under the limit.
    const double k = std::sqrt(double(bed().rows) * bed().cols / 5000000.0);
    const double s = k <= 1 ? 1.0 : int(bed().rows / k) / double(bed().rows);
    return cv::Size(cvRound(bed().cols * s), cvRound(bed().rows * s));
}

void BM_yktDetectRectMultiForScanner(benchmark::State& s) { runEntry(s, &yktDetectRectMultiForScanner); }
void BM_yktDetectRectMultiForScannerBeta(benchmark::State& s) { runEntry(s, &yktDetectRectMultiForScannerBeta); }
// Each baseline pairs a working size with its own interpolation, linear for the first and cubic
// for the second.
void BM_baselineFirst(benchmark::State& s) { baseline(s, firstWork(), cv::INTER_LINEAR); }
void BM_baselineSecond(benchmark::State& s) { baseline(s, secondWork(), cv::INTER_CUBIC); }

}  // namespace

// Five repetitions show the spread between runs; passing false keeps the single results in the
// report beside the aggregates.
BENCHMARK(BM_yktDetectRectMultiForScanner)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_baselineFirst)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_yktDetectRectMultiForScannerBeta)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_baselineSecond)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_MAIN();
