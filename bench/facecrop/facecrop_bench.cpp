// yktFace_detection per 1920 x 1080 preview frame, against a bare
// CascadeClassifier::detectMultiScale with the same settings on the same
// frame (cascade loaded outside the timing), and against loading the two
// cascades for every frame, as a search without the per-thread store does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <string>

#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

// Times the face search on one drawn frame in three ways: through yktFace_detection, with an
// OpenCV cascade loaded once, and with two cascades loaded anew each round. The OpenCV variants
// look for their cascade files in the program's own directory, which folder() finds, and share
// detect(), so both include the grey conversion.
std::string folder()
{
    char link[4096] = {};
    // readlink writes no terminator, so the string is built from the returned length; a failure
    // gives -1 and thus an empty path.
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    const std::string exe(link, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

const cv::Mat& frame()
{
    static const cv::Mat f = [] {
        zvtest::SceneParams p;
        p.size = {1920, 1080};
        return zvtest::drawScene(p).image;
    }();
    return f;
}

// The leading slash is needed because folder() cuts the path before its last one.
const std::string kFace = "/haarcascade_frontalface_alt2.xml";
const std::string kEye = "/haarcascade_eye.xml";

void BM_yktFace_detection(benchmark::State& state)
{
    cv::Mat m = frame().clone();
    KImage* h = yktCreateImageFromArray(m.cols, m.rows, 3, reinterpret_cast<char*>(m.data), false);
    for (auto _ : state) benchmark::DoNotOptimize(yktFace_detection(h).m_nCount);
    yktReleaseImage(&h);
}

void detect(cv::CascadeClassifier& face, benchmark::State& state)
{
    cv::Mat grey;
    cv::cvtColor(frame(), grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    // The search window starts at 80 x 80 and grows by 1.1 a step, to about 88 next; a face needs
    // at least two neighbouring hits.
    face.detectMultiScale(grey, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(80, 80));
    benchmark::DoNotOptimize(faces.data());
    if (face.empty()) state.SkipWithError("no cascade beside the program");
}

void BM_cvDetectMultiScale(benchmark::State& state)
{
    cv::CascadeClassifier face(folder() + kFace);
    for (auto _ : state) detect(face, state);
}

void BM_cvLoadBothAndDetect(benchmark::State& state)
{
    for (auto _ : state) {
        // Declared inside the loop, so reading both files and freeing the classifiers count in
        // every round.
        cv::CascadeClassifier face(folder() + kFace), eye(folder() + kEye);
        benchmark::DoNotOptimize(eye.empty());
        detect(face, state);
    }
}

BENCHMARK(BM_yktFace_detection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvDetectMultiScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvLoadBothAndDetect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
