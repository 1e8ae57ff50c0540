// Colour correction at 4000 x 3000: each white-balance path and the document
// white balance against one BGR -> Lab conversion of the same picture; haze
// removal, automatic levels and the tone curves beside it.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "colour_corr_scenes.h"
#include "scene_kit.h"

namespace {

const cv::Size kSize(4000, 3000);

// Which correction the white balance picks for a picture.
const char* pathOf(const cv::Mat& bgr) {
    cv::Mat hsv, planes[3], lab;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::split(hsv, planes);
    const cv::Mat mask = ((planes[1] < 60) & (planes[2] > 160)) / 255;
    const double n = static_cast<double>(bgr.total());
    const double white = cv::countNonZero((planes[1] < 60) & (planes[2] > 200));
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
    if (white / n > 0.8) return colorCheckW(lab, mask) > 2.0 ? "to white" : "to mean level";
    if (white / n <= 0.002 && white <= 5000) return colorCheckW1(lab) > 1.7f ? "reference white" : "none";
    return "global gains";
}

// A warm page filling the frame: balanced towards white.
const cv::Mat& warmPage() {
    static const cv::Mat m = zvtest::drawCastPage(kSize, cv::Scalar(200, 230, 242)).image;
    return m;
}

// A neutral page: balanced towards its mean level.
const cv::Mat& greyPage() {
    static const cv::Mat m = zvtest::drawCastPage(kSize, cv::Scalar(236, 236, 236)).image;
    return m;
}

// A page on a dark desk: global gains.
const cv::Mat& deskPage() {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = kSize;
        p.paper = cv::Scalar(222, 232, 240);
        return zvtest::drawScene(p).image;
    }();
    return m;
}

// A yellowish picture without white: the reference-white balance.
const cv::Mat& castPhoto() {
    static const cv::Mat m = [] {
        cv::Mat p(kSize, CV_8UC3);
        const cv::Vec3b kinds[5] = {{100, 250, 250}, {100, 250, 250}, {90, 225, 225}, {90, 225, 225}, {60, 140, 200}};
        for (int y = 0; y < p.rows; ++y) {
            cv::Vec3b* row = p.ptr<cv::Vec3b>(y);
            for (int x = 0; x < p.cols; ++x) row[x] = kinds[(x / 7 + y / 7) % 5];
        }
        return p;
    }();
    return m;
}

// Times f on a fresh copy of the scene each round; labels the white
// balance's path when asked.
template <class F>
void runInPlace(benchmark::State& state, const cv::Mat& scene, F&& f, bool label = true) {
    if (label) state.SetLabel(pathOf(scene));
    cv::Mat work = scene.clone();
    for (auto _ : state) {
        state.PauseTiming();
        scene.copyTo(work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f(work).data);
    }
}

void BM_cvtColorLab(benchmark::State& state) {
    const cv::Mat& page = warmPage();
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(page, out, cv::COLOR_BGR2Lab);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_WhiteBalance_toWhite(benchmark::State& s) { runInPlace(s, warmPage(), CimgColorEnhanceW::gimpWhiteBalanceW); }
void BM_WhiteBalance_meanLevel(benchmark::State& s) { runInPlace(s, greyPage(), CimgColorEnhanceW::gimpWhiteBalanceW); }
void BM_WhiteBalance_referenceWhite(benchmark::State& s) {
    runInPlace(s, castPhoto(), CimgColorEnhanceW::gimpWhiteBalanceW);
}
void BM_WhiteBalance_globalGains(benchmark::State& s) { runInPlace(s, deskPage(), CimgColorEnhanceW::gimpWhiteBalanceW); }
void BM_DocWhiteBalance(benchmark::State& s) { runInPlace(s, castPhoto(), CimgColorEnhanceW::gimpDocWhiteBalanceW); }
void BM_DocWhiteBalance_noCast(benchmark::State& s) { runInPlace(s, greyPage(), CimgColorEnhanceW::gimpDocWhiteBalanceW); }
void BM_HazeRemove(benchmark::State& s) { runInPlace(s, deskPage(), CimgColorEnhanceW::gimpHazeRemoveW, false); }
void BM_AutoLevel(benchmark::State& s) { runInPlace(s, deskPage(), CimgColorEnhanceW::gimpAutoLevelW, false); }
void BM_logTrans(benchmark::State& s) {
    runInPlace(s, deskPage(), [](cv::Mat& m) { logTrans(m, 10, 1); return m; }, false);
}
void BM_gammaTrans(benchmark::State& s) {
    runInPlace(s, deskPage(), [](cv::Mat& m) { gammaTrans(m, 2.2, 1); return m; }, false);
}
void BM_GammaTransform(benchmark::State& state) {
    cv::Mat page = deskPage(), out;
    for (auto _ : state) {
        GammaTransform(page, out);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_cvtColorLab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalance_toWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalance_meanLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalance_referenceWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhiteBalance_globalGains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocWhiteBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocWhiteBalance_noCast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HazeRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_logTrans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gammaTrans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaTransform)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
