// Frame comparison and page outline detection on drawn preview frames and a
// large still, against a plain Canny + approxPolyDP page finder.
#include "Feature/Compare.h"
#include "Feature/DetectRectByContours_new.h"
#include "scene_kit.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <limits>

namespace {

// Seed, page share and angle are fixed, so two calls with the same size differ only in dx, which
// moves the page's centre sideways in pixels. At 960 x 540 the centre is (480.3, 269.8), and with
// dx = 4 it is (484.3, 269.8).
zvtest::Scene sceneOf(cv::Size size, double dx = 0)
{
    zvtest::SceneParams p;
    p.size = size;
    p.seed = 5;
    p.pageShare = 0.65;
    p.angleDeg = 17;
    p.centre = {size.width * 0.5 + 0.3 + dx, size.height * 0.5 - 0.2};
    return zvtest::drawScene(p);
}

void BM_Compare1(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const cv::Mat a = sceneOf(size).image;
    // The same page moved 4 pixels to the right. Each round times one comparison of equal pictures
    // and one of shifted ones, so the reported time is the sum of both.
    const cv::Mat b = sceneOf(size, 4).image;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCompare::Compare1(a, a, 180, {}));
        benchmark::DoNotOptimize(CCompare::Compare1(a, b, 180, {}));
    }
    state.SetLabel("two comparisons per iteration");
}
BENCHMARK(BM_Compare1)->Args({960, 540})->Args({640, 360})->Unit(benchmark::kMillisecond);

// The preview loop: each frame compared with the one before it (a page
// sliding by a pixel a frame), as automatic capture calls it.
void BM_Compare1PreviewLoop(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // All frames are drawn before the loop, so drawing does not count in the time.
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(sceneOf(size, i).image);
    size_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCompare::Compare1(frames[i], frames[i - 1], 180, {}));
        // Wraps to 1, not 0, because frames[i - 1] is read. The pairs run (1, 0), (2, 1) up to
        // (15, 14) and then (1, 0) again, so each compared pair is one pixel apart and the jump
        // from the last frame back to the first is not measured.
        i = i + 1 < frames.size() ? i + 1 : 1;
    }
    state.SetLabel("one comparison per iteration");
}
BENCHMARK(BM_Compare1PreviewLoop)->Args({480, 270})->Args({960, 540})->Unit(benchmark::kMillisecond);

void BM_DetectRect(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const zvtest::Scene s = sceneOf(size);
    cv::Point corners[4];
    bool found = false;
    for (auto _ : state) {
        float status = 0;
        found = CDetectRectByContours_new::DetectRect(s.image, status, corners, cv::Rect(), false);
        benchmark::DoNotOptimize(found);
    }
    // The corner error is taken with the factor that brings the short side down to 600: 600 /
    // 3120, about 0.19, for the large still, and 1 for the 480 x 270 frame. plainFinder uses the
    // same rule, which keeps the two error counters comparable.
    const int m = std::min(size.width, size.height);
    const double scale = m > 600 ? 600.0 / m : 1.0;
    state.counters["found"] = found;
    // Taken from the last round. A miss gives infinity, so it cannot be mistaken for a small
    // error.
    state.counters["corner_err_px"] =
        found ? zvtest::cornerError(s.corners, corners, scale) : std::numeric_limits<double>::infinity();
}
BENCHMARK(BM_DetectRect)->Args({480, 270})->Args({4208, 3120})->Unit(benchmark::kMillisecond);

// Baseline: largest 4-vertex polygon of the Canny edges.
bool plainFinder(const cv::Mat& img, cv::Point corners[4], double& scale)
{
    const int m = std::min(img.cols, img.rows);
    // Also handed back to the caller, which needs it for the corner error after the loop.
    scale = m > 600 ? 600.0 / m : 1.0;
    cv::Mat small, grey, edges;
    if (scale < 1.0)
        cv::resize(img, small, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        small = img;
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
    cv::Canny(grey, edges, 50, 150);
    // An empty kernel means a 3 x 3 square. Thickening the edges closes small gaps that would
    // otherwise break the page's outline into several contours.
    cv::dilate(edges, edges, cv::Mat());
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    double bestArea = 0;
    std::vector<cv::Point> best;
    for (const auto& c : contours) {
        std::vector<cv::Point> poly;
        // The tolerance is 2 % of the contour's length: an outline of 1600 pixels may be
        // simplified by up to 32 pixels, enough to drop small bumps and leave four vertices for a
        // page.
        cv::approxPolyDP(c, poly, 0.02 * cv::arcLength(c, true), true);
        const double a = cv::contourArea(poly);
        // bestArea starts at 0, so a polygon without area is never chosen; of two equal areas the
        // first one found stays.
        if (poly.size() == 4 && cv::isContourConvex(poly) && a > bestArea) {
            bestArea = a;
            best = poly;
        }
    }
    // On a miss corners is left untouched, so callers have to check the result before reading it.
    if (best.empty())
        return false;
    // Back to the coordinates of img, cut to whole pixels: at a scale of 600 / 3120, x = 100
    // becomes about 520. The corners keep the order approxPolyDP gave them and are not sorted.
    for (int i = 0; i < 4; ++i)
        corners[i] = cv::Point(static_cast<int>(best[i].x / scale), static_cast<int>(best[i].y / scale));
    return true;
}

// The counterpart of BM_DetectRect on the same scenes and sizes, so that time and corner error can
// be set side by side.
void BM_PlainCannyFinder(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const zvtest::Scene s = sceneOf(size);
    cv::Point corners[4];
    bool found = false;
    double scale = 1.0;
    for (auto _ : state) {
        found = plainFinder(s.image, corners, scale);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    state.counters["corner_err_px"] =
        found ? zvtest::cornerError(s.corners, corners, scale) : std::numeric_limits<double>::infinity();
}
BENCHMARK(BM_PlainCannyFinder)->Args({480, 270})->Args({4208, 3120})->Unit(benchmark::kMillisecond);

void BM_Compare(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const cv::Mat a = sceneOf(size).image;
    const cv::Mat b = sceneOf(size, 4).image;
    for (auto _ : state) {
        // Set anew each round, so nothing carries over from the round before.
        bool flag = false;
        benchmark::DoNotOptimize(CCompare::Compare(a, a, 180, {}, flag));
        benchmark::DoNotOptimize(CCompare::Compare(a, b, 180, {}, flag));
    }
    state.SetLabel("two comparisons per iteration");
}
BENCHMARK(BM_Compare)->Args({960, 540})->Args({640, 360})->Unit(benchmark::kMillisecond);

// A page on a desk strewn with small bright blobs: many contours for the
// detectors' pair and contour tests.
zvtest::Scene clutteredDesk(cv::Size size)
{
    zvtest::Scene s = sceneOf(size);
    // A fixed seed gives the same blobs in each run, which keeps timings comparable.
    cv::RNG rng(7);
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        // Blobs fall anywhere, on the page as well as beside it. s.corners still holds the page's
        // corners as sceneOf gave them, so the corner error is measured against the same truth as
        // on the plain scene.
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::circle(s.image, c, rng.uniform(2, 9), cv::Scalar::all(rng.uniform(120, 255)), cv::FILLED);
    }
    return s;
}

// The detector is a template argument, so one harness serves every function of this signature;
// Largest goes through as its last argument. Registrations must give three numbers: width, height,
// and 1 for the cluttered desk or 0 for the plain one.
template <bool (*Detect)(cv::Mat, float&, cv::Point*, cv::Rect, bool), bool Largest>
void BM_Detector(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const zvtest::Scene s = state.range(2) ? clutteredDesk(size) : sceneOf(size);
    cv::Point corners[4];
    bool found = false;
    for (auto _ : state) {
        float status = 0;
        found = Detect(s.image, status, corners, cv::Rect(), Largest);
        benchmark::DoNotOptimize(found);
    }
    // The same factor as in BM_DetectRect: 1920 x 1080 gives 600 / 1080, about 0.56.
    const int m = std::min(size.width, size.height);
    const double scale = m > 600 ? 600.0 / m : 1.0;
    state.counters["found"] = found;
    state.counters["corner_err_px"] =
        found ? zvtest::cornerError(s.corners, corners, scale) : std::numeric_limits<double>::infinity();
}
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect_2, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
// The one registration that passes true for Largest.
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect_0, true)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
// Only the cluttered desk here, as BM_DetectRect already times this detector on plain scenes.
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect, false)
    ->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);

// The detectors without a mode flag, in the same harness.
template <bool (*Detect)(cv::Mat, float&, cv::Point*, cv::Rect)>
bool withoutFlag(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi, bool)
{
    // The unnamed bool is dropped, so the false in the registrations below only fills the place
    // that BM_Detector's signature asks for.
    return Detect(img, status, corners, roi);
}

// Sheet joining pairs every qualifying blob with every other one.
BENCHMARK_TEMPLATE(BM_Detector, &withoutFlag<&CDetectRectByContours_new::DetectRect_scanner>, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Detector, &withoutFlag<&CDetectRectByContours_new::DetectRect_new>, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Detector, &withoutFlag<&CDetectRectByContours_new::DetectRect_Book>, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect_1, false)
    ->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect_3, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Detector, &CDetectRectByContours_new::DetectRect_4, false)
    ->Args({480, 270, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);

// The multi-page detectors: pages stored per picture.
template <bool (*Detect)(cv::Mat, KRectRArray&, cv::Rect)>
void BM_MultiDetector(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const zvtest::Scene s = state.range(2) ? clutteredDesk(size) : sceneOf(size);
    int count = 0;
    for (auto _ : state) {
        // A new array each round, so count is that of a single call and not a sum over rounds; its
        // making and clearing are timed with the detection.
        KRectRArray rects;
        benchmark::DoNotOptimize(Detect(s.image, rects, cv::Rect()));
        count = rects.m_nCount;
    }
    state.counters["rects"] = count;
}
BENCHMARK_TEMPLATE(BM_MultiDetector, &CDetectRectByContours_new::DetectRect_Multi)
    ->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MultiDetector, &CDetectRectByContours_new::DetectRect_Multi_1)
    ->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);

// Built like BM_Compare1, with the same 4 pixel shift, but the third argument is 30 instead of 180
// and the larger size is 1920 x 1080, so compare times between the two only at 960 x 540.
void BM_Compare2(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const cv::Mat a = sceneOf(size).image;
    const cv::Mat b = sceneOf(size, 4).image;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCompare::Compare2(a, a, 30, {}));
        benchmark::DoNotOptimize(CCompare::Compare2(a, b, 30, {}));
    }
    state.SetLabel("two comparisons per iteration");
}
BENCHMARK(BM_Compare2)->Args({960, 540})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
