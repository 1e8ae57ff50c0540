// Picture classification on 4208 x 3120 stills. The whole analysis of a
// tilted page is set against a reduction to a 600-pixel short side plus one
// bicubic perspective cut of the page at full size; the content analyses
// against the reduction plus an HSV conversion at that size.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "Classification/PictureClassification.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

// Times picture classification on two drawn stills: an upright page full of text and a scene with
// a page turned by 10 degrees. The turned scene goes through the complete entry point, which needs
// a new copy each round, while the text page serves the separate content analyses and is reused.
// Two OpenCV benchmarks do comparable basic work on the same pictures as a yardstick. Both stills
// are drawn on first use and kept for the whole run.
const cv::Mat& page()
{
    static const cv::Mat p = [] {
        cv::Mat m(3120, 4208, CV_8UC3, cv::Scalar(240, 242, 245));
        // Twenty-four lines of text, with baselines from 300 to 2830, all inside the 3120 rows.
        for (int y = 300; y < 2900; y += 110)
            cv::putText(m, "The quick brown fox jumps over the lazy dog 0123456789", cv::Point(200, y),
                        cv::FONT_HERSHEY_SIMPLEX, 2.4, cv::Scalar::all(25), 5, cv::LINE_AA);
        return m;
    }();
    return p;
}

const zvtest::Scene& still()
{
    static const zvtest::Scene s = [] {
        zvtest::SceneParams p;
        p.size = {4208, 3120};
        p.pageShare = 0.8;
        p.landscape = true;
        p.angleDeg = 10;
        return zvtest::drawScene(p);
    }();
    return s;
}

// The entry straightens the picture it is given: each round gets a fresh copy.
void BM_yktPictureClassification(benchmark::State& state)
{
    // Declared outside the loop so that copyTo allocates it once and later rounds only overwrite
    // the pixels.
    cv::Mat picture;
    for (auto _ : state) {
        state.PauseTiming();
        still().image.copyTo(picture);
        // The call gets width, height and channels but no row stride, so the rows must be packed.
        // They are, because copyTo allocated the whole Mat itself.
        KImage* h = yktCreateImageFromArray(picture.cols, picture.rows, 3, reinterpret_cast<char*>(picture.data), false);
        state.ResumeTiming();
        // The outputs are reset each round, so no result of the previous call is passed in.
        int code = 0, value = 0;
        float angle = 0;
        bool flag = false;
        benchmark::DoNotOptimize(yktPictureClassification(h, code, value, angle, flag));
        state.PauseTiming();
        // Released with the clock stopped, so neither making nor freeing the handle counts.
        yktReleaseImage(&h);
        state.ResumeTiming();
    }
}

void BM_cvResize600AndPageWarp(benchmark::State& state)
{
    const cv::Mat& src = still().image;
    const auto& c = still().corners;
    // The lengths of two adjacent sides of the drawn page give the output size, so the cut keeps
    // the page's full resolution.
    const float w = static_cast<float>(cv::norm(c[0] - c[1])), h = static_cast<float>(cv::norm(c[1] - c[2]));
    const cv::Point2f from[4] = {c[0], c[1], c[2], c[3]};
    // These corners must follow the same order round the page as the source corners; a different
    // order would mirror or twist the cut. The far corners sit at w - 1 and h - 1, the last pixel
    // positions.
    const cv::Point2f to[4] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    const cv::Mat t = cv::getPerspectiveTransform(from, to);
    // The shorter side becomes 600: 600 / 3120 is about 0.192, which takes 4208 x 3120 to about
    // 809 x 600.
    const double f = 600.0 / std::min(src.cols, src.rows);
    for (auto _ : state) {
        // Fresh outputs each round, as a call that returns them has.
        cv::Mat small, page;
        cv::resize(src, small, cv::Size(), f, f, cv::INTER_LINEAR);
        cv::warpPerspective(src, page, t, cv::Size(static_cast<int>(w), static_cast<int>(h)), cv::INTER_CUBIC,
                            cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(page.data);
    }
}

void BM_yktPictureClassification_text(benchmark::State& state)
{
    // One copy and one handle serve all rounds here. The copy stays in scope until after the
    // handle is released, so its pixels outlive the handle.
    cv::Mat picture = page().clone();
    KImage* h = yktCreateImageFromArray(picture.cols, picture.rows, 3, reinterpret_cast<char*>(picture.data), false);
    for (auto _ : state) {
        int code = 0;
        benchmark::DoNotOptimize(yktPictureClassification_text(h, code));
    }
    yktReleaseImage(&h);
}

void BM_Color_classification(benchmark::State& state)
{
    // The picture goes in directly as a cv::Mat, so no image handle is involved in this timing or
    // the next two.
    for (auto _ : state) benchmark::DoNotOptimize(CPictureClassification::Color_classification(page()));
}

void BM_text_classification(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CPictureClassification::text_classification(page()));
}

void BM_Definition_Calculation(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CPictureClassification::Definition_Calculation(page()));
}

void BM_cvResize600AndHsv(benchmark::State& state)
{
    const double f = 600.0 / std::min(page().cols, page().rows);
    for (auto _ : state) {
        // New outputs each round, so their allocation is timed as in the other baseline.
        cv::Mat small, hsv;
        cv::resize(page(), small, cv::Size(), f, f, cv::INTER_LINEAR);
        cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
}

BENCHMARK(BM_yktPictureClassification)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResize600AndPageWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yktPictureClassification_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Color_classification)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_classification)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Definition_Calculation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvResize600AndHsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
