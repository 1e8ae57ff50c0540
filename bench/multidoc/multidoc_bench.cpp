// Multi-document detection, border fill and deskew against plain references.
#include "Enhancement/AdjustSkew.h"
#include "ZvImage/ZvImageApi.h"
#include "ZvServices.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Draws the test picture shared by these benchmarks: two bright, tilted sheets with dark bars on a
// dark desk. Positions are laid out for a 640 x 480 picture and scaled by the width alone, so s
// should be 4:3; at 4000 x 3000, k is 6.25 and the first sheet's centre lands at (1062.5, 1500).
cv::Mat desk(cv::Size s)
{
    cv::Mat img(s, CV_8UC3, cv::Scalar(45, 50, 60));
    const float k = s.width / 640.f;
    for (auto r : {cv::RotatedRect({170 * k, 240 * k}, {200 * k, 280 * k}, 10),
                   cv::RotatedRect({460 * k, 240 * k}, {210 * k, 290 * k}, -5)}) {
        cv::Point2f p[4];
        r.points(p);
        cv::fillConvexPoly(img, std::vector<cv::Point>(p, p + 4), cv::Scalar(235, 238, 240));
        for (float y = -0.3f; y < 0.3f; y += 0.05f)
            cv::line(img, r.center + cv::Point2f(-0.3f * r.size.width, y * r.size.height),
                     r.center + cv::Point2f(0.3f * r.size.width, y * r.size.height), cv::Scalar::all(30),
                     std::max(1, static_cast<int>(2 * k)));
    }
    return img;
}

// Passes on the size, the channel count and the data pointer but no row step, so m must be
// continuous, as the freshly allocated pictures of desk() are.
KImage* toHandle(const cv::Mat& m)
{
    return yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
}

void BM_DetectRectMulti640(benchmark::State& st)
{
    const cv::Mat img = desk({640, 480});
    // Made once ahead of the loop, so only the detection is timed.
    KImage* h = toHandle(img);
    for (auto _ : st)
        benchmark::DoNotOptimize(yktDetectRectMulti(h, KRect()).m_nCount);
    // kIsRate divides the count by the measured time: 50 rounds in 0.5 s show as 100.
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    yktReleaseImage(&h);
}
BENCHMARK(BM_DetectRectMulti640)->Unit(benchmark::kMillisecond);

void BM_MinAreaRectOtsu640(benchmark::State& st)
{
    const cv::Mat img = desk({640, 480});
    for (auto _ : st) {
        cv::Mat g, b;
        cv::cvtColor(img, g, cv::COLOR_BGR2GRAY);
        cv::threshold(g, b, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        std::vector<std::vector<cv::Point>> c;
        // Outer contours only: the bars inside the sheets are left out, which leaves one contour a
        // sheet.
        cv::findContours(b, c, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& k : c)
            benchmark::DoNotOptimize(cv::minAreaRect(k));
    }
    st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MinAreaRectOtsu640)->Unit(benchmark::kMillisecond);

void BM_FillBorder12MP(benchmark::State& st)
{
    const cv::Mat img = desk({4000, 3000});
    for (auto _ : st) {
        // A fresh copy each round, so that no round starts from a picture an earlier one was
        // given; the copying is timed too.
        cv::Mat m = img.clone();
        benchmark::DoNotOptimize(zvsvc::fillBorder(m, 4, 40, 0, 255, 255, 255));
    }
}
BENCHMARK(BM_FillBorder12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Deskew12MP(benchmark::State& st)
{
    const cv::Mat img = desk({4000, 3000});
    for (auto _ : st)
        benchmark::DoNotOptimize(zvsvc::adjustSkew(img).data);
}
BENCHMARK(BM_Deskew12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: Canny + HoughLinesP on the full still, median angle, rotation.
void BM_HoughDeskew12MP(benchmark::State& st)
{
    const cv::Mat img = desk({4000, 3000});
    for (auto _ : st) {
        cv::Mat g, e, out;
        cv::cvtColor(img, g, cv::COLOR_BGR2GRAY);
        cv::Canny(g, e, 50, 150);
        std::vector<cv::Vec4i> lines;
        // Segments need 200 votes and 400 pixels of length; the first sheet's bars are 750 pixels
        // long here (0.6 x 200 x 6.25).
        cv::HoughLinesP(e, lines, 1, CV_PI / 180, 200, 400, 20);
        std::vector<double> a;
        // Keeps segments nearer to level than to upright, so the sheets' upright sides cannot pull
        // the median; dx 400 with dy -35 gives about -5 degrees.
        for (const auto& l : lines)
            if (std::abs(l[2] - l[0]) > std::abs(l[3] - l[1]))
                a.push_back(std::atan2(l[3] - l[1], l[2] - l[0]) * 180 / CV_PI);
        // With no segments this does nothing and the angle below becomes 0; with an even count the
        // upper of the two middle values is taken.
        std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
        const double angle = a.empty() ? 0 : a[a.size() / 2];
        // The centre is that of a 4000 x 3000 picture and has to change with the size above.
        cv::warpAffine(img, out, cv::getRotationMatrix2D({2000, 1500}, angle, 1), img.size());
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_HoughDeskew12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
