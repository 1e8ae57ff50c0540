// Joining two 12 MP shots (4000 x 3000, 40 % overlap) of a drawn page: each
// join end to end and stage by stage; the feature stage against SIFT on the
// same half-scale pictures, the template search against one matchTemplate.
#include <benchmark/benchmark.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "ShotFusion/ShotFusion.h"
#include "Surf/Surf.h"
#include "fusion_scenes.h"

namespace {

struct Shots {
    cv::Mat first, second;
};

// The shots take columns 0 to 3999 and 2400 to 6399 of the page, so 1600 columns are common, 40 %
// of 4000. The clones give each shot its own continuous pixels instead of two views into one page
// buffer.
const Shots& shots()
{
    static const Shots s = [] {
        const cv::Mat page = zvtest::drawTexturedPage(cv::Size(6400, 3000), 3);
        return Shots{page(cv::Rect(0, 0, 4000, 3000)).clone(), page(cv::Rect(2400, 0, 4000, 3000)).clone()};
    }();
    return s;
}

// Holds the output of every stage before the final join, so that a later stage can be timed alone
// on ready inputs.
struct Matching {
    zvfusion::MatchingPair pair;
    cv::Mat maskA, maskB;
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    cv::Mat M;
};

// Shared by the cached matching and the timed feature stage, so both work with the same settings;
// change them here, not at one of the calls.
zv::surf::Params fusionParams()
{
    zv::surf::Params p;
    p.hessianThreshold = 10000;
    p.octaves = 4;
    p.layers = 1;
    return p;
}

// Built on first use, in the order the data needs: the masks take their size from the pair, and
// the transform needs keypoints and descriptors of both pictures. Callers fetch it before their
// timed loop, which keeps this work out of their figures.
const Matching& matching()
{
    static const Matching m = [] {
        Matching r;
        zvfusion::matchingImages(shots().first, shots().second, r.pair);
        zvfusion::detectionMask(r.pair.a.size(), r.maskA);
        zvfusion::detectionMask(r.pair.b.size(), r.maskB);
        zv::surf::detectAndCompute(r.pair.a, r.maskA, r.ka, r.da, fusionParams());
        zv::surf::detectAndCompute(r.pair.b, r.maskB, r.kb, r.db, fusionParams());
        // The width passed here is that of the shot itself, 4000, not that of the picture in the
        // pair.
        zvfusion::featureTransform(r.pair, shots().first.cols, r.ka, r.da, r.kb, r.db, r.M);
        return r;
    }();
    return m;
}

using Join = cv::Mat (*)(cv::Mat, cv::Mat, cv::Mat, cv::Mat);

void runJoin(benchmark::State& state, Join join)
{
    for (auto _ : state) {
        cv::Mat r = join(shots().first, cv::Mat(), shots().second, cv::Mat());
        benchmark::DoNotOptimize(r.data);
        // A result that shares the first shot's buffer is that shot handed back, not a new
        // picture. The cached shot keeps its buffer alive, so a freshly allocated result cannot
        // have the same address. The loop must be left after the error is set.
        if (r.data == shots().first.data) {
            state.SkipWithError("the shots were not joined");
            break;
        }
    }
}

void BM_imgSpFusionXW(benchmark::State& state) { runJoin(state, &CimgColorEnhanceW::imgSpFusionXW); }

void BM_stage_MatchingImages(benchmark::State& state)
{
    for (auto _ : state) {
        zvfusion::MatchingPair p;
        benchmark::DoNotOptimize(zvfusion::matchingImages(shots().first, shots().second, p));
    }
}

void BM_stage_Features(benchmark::State& state)
{
    const Matching& m = matching();
    for (auto _ : state) {
        // The outputs start empty in each round, so their allocation is part of the time, and one
        // round covers both pictures.
        std::vector<cv::KeyPoint> ka, kb;
        cv::Mat da, db;
        zv::surf::detectAndCompute(m.pair.a, m.maskA, ka, da, fusionParams());
        zv::surf::detectAndCompute(m.pair.b, m.maskB, kb, db, fusionParams());
        benchmark::DoNotOptimize(da.data);
    }
    // Taken from the cached run, which had the same pictures, masks and parameters as the timed
    // one.
    state.counters["keypoints"] = static_cast<double>(m.ka.size() + m.kb.size());
}

void BM_cvSIFT_SameHalfScalePictures(benchmark::State& state)
{
    const Matching& m = matching();
    // Default settings, created once outside the timing. The masks are those of the feature stage,
    // so both detectors search the same areas.
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<cv::KeyPoint> ka, kb;
        cv::Mat da, db;
        sift->detectAndCompute(m.pair.a, m.maskA, ka, da);
        sift->detectAndCompute(m.pair.b, m.maskB, kb, db);
        found = ka.size() + kb.size();
        benchmark::DoNotOptimize(da.data);
    }
    state.counters["keypoints"] = static_cast<double>(found);
}

void BM_stage_MatchAndTransform(benchmark::State& state)
{
    const Matching& m = matching();
    for (auto _ : state) {
        cv::Mat M;
        benchmark::DoNotOptimize(zvfusion::featureTransform(m.pair, shots().first.cols, m.ka, m.da, m.kb, m.db, M));
    }
}

void BM_stage_WarpBlendStraighten(benchmark::State& state)
{
    const Matching& m = matching();
    for (auto _ : state) {
        // The transform comes from the cached matching, so the time holds none of the feature
        // work.
        cv::Mat out;
        benchmark::DoNotOptimize(zvfusion::joinByTransform(shots().first, shots().second, m.M, out));
    }
}

void BM_imgSpFusionOCRXW(benchmark::State& state) { runJoin(state, &CimgColorEnhanceW::imgSpFusionOCRXW); }

// The template and the overlap part of the template join: the second
// shot's left sixth over the middle three quarters, the whole first shot.
cv::Mat templ()
{
    const cv::Mat& b = shots().second;
    // For a 4000 x 3000 shot this is x 0, y 375, 666 wide and 2250 high. The second shot begins at
    // page column 2400, so the true place of the template in the first shot is (2400, 375).
    return b(cv::Rect(0, b.rows / 8, b.cols / 6, b.rows - b.rows / 4)).clone();
}

void BM_stage_TemplateSearch(benchmark::State& state)
{
    const cv::Mat t = templ();
    for (auto _ : state) {
        cv::Point at;
        double score = 0;
        benchmark::DoNotOptimize(zvfusion::findTemplate(shots().first, t, at, score));
    }
}

void BM_cvMatchTemplate_SameSizes(benchmark::State& state)
{
    cv::Mat smallT, smallP, map;
    // The empty size makes resize use the 0.5 factors. The template becomes 333 x 1125 and the
    // shot 2000 x 1500, so the score map has 1668 x 376 positions. Only the matching is timed, not
    // these reductions.
    cv::resize(templ(), smallT, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    cv::resize(shots().first, smallP, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    for (auto _ : state) {
        cv::matchTemplate(smallP, smallT, map, cv::TM_CCOEFF_NORMED);
        benchmark::DoNotOptimize(map.data);
    }
}

}  // namespace

BENCHMARK(BM_imgSpFusionXW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stage_MatchingImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stage_Features)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvSIFT_SameHalfScalePictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stage_MatchAndTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stage_WarpBlendStraighten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_imgSpFusionOCRXW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stage_TemplateSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvMatchTemplate_SameSizes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
