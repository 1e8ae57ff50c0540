// Loading a 13-megapixel picture through yktLoadImage (decoded in the
// decode worker) against the decoder alone on the same bytes in this
// process, and the decode service's decodeMat alone, as PNG and as JPEG, in
// wall time. For PNG also OpenCV's imread of the same file, alone and in
// turn with yktLoadImage, which gives the ratio of the two directly. The
// CPU time of caller and worker together is bench_loadcost's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "Helper/zv_codecs.h"
#include "DecodeClient.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

// A 4160 x 3120 capture, encoded as the format ext names.
const std::vector<unsigned char>& encoded(const char* ext) {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4160, 3120);
        p.angleDeg = 4;
        return zvtest::drawScene(p).image;
    }();
    static std::vector<unsigned char> png, jpeg;
    std::vector<unsigned char>& b = std::string(ext) == ".png" ? png : jpeg;
    if (b.empty()) zvutil::codecs::imencode(ext, m, b);
    return b;
}

// The capture as a file of the format ext names; removed at scope end.
struct CaptureFile {
    std::string path;
    explicit CaptureFile(const char* ext) : path(benchFolder() + "/load" + ext) {
        const std::vector<unsigned char>& b = encoded(ext);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    }
    ~CaptureFile() { unlink(path.c_str()); }
};

bool loadOnce(std::string& path) {
    KImage* image = yktLoadImage(&path[0], 0, 0);
    const bool got = image != nullptr;
    yktReleaseImage(&image);
    return got;
}

void load(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    for (auto _ : state) {
        if (!loadOnce(file.path)) state.SkipWithError("load failed");
    }
}

// OpenCV's imread of the file (the codec library's own, as the loader
// found it).
void imreadAlone(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    for (auto _ : state) {
        if (zvutil::codecs::imread(file.path, cv::IMREAD_UNCHANGED).empty()) state.SkipWithError("imread failed");
    }
}

// yktLoadImage and imread of the same file in turn, each timed: the
// counters give each one's mean and the ratio of the load to imread.
void loadAgainstImread(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    using Clock = std::chrono::steady_clock;
    double loadSeconds = 0, imreadSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!loadOnce(file.path)) state.SkipWithError("load failed");
        const Clock::time_point loaded = Clock::now();
        if (zvutil::codecs::imread(file.path, cv::IMREAD_UNCHANGED).empty()) state.SkipWithError("imread failed");
        loadSeconds += std::chrono::duration<double>(loaded - start).count();
        imreadSeconds += std::chrono::duration<double>(Clock::now() - loaded).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = 1000 * loadSeconds / n;
    state.counters["imread_ms"] = 1000 * imreadSeconds / n;
    state.counters["load_over_imread"] = imreadSeconds > 0 ? loadSeconds / imreadSeconds : 0;
}

void decodeAlone(benchmark::State& state, const char* ext) {
    const std::vector<unsigned char>& b = encoded(ext);
    for (auto _ : state) {
        const cv::Mat m = zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(b.size()), CV_8UC1, const_cast<unsigned char*>(b.data())), cv::IMREAD_UNCHANGED);
        if (m.empty()) state.SkipWithError("decode failed");
    }
}

// The service's decode of the file, with yktLoadImage's flags.
void serviceAlone(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    (void)zvdec::decodeMat(file.path, cv::IMREAD_UNCHANGED);  // a worker started
    for (auto _ : state) {
        if (!zvdec::decodeMat(file.path, cv::IMREAD_UNCHANGED).ok()) state.SkipWithError("decode failed");
    }
}

void BM_LoadPng(benchmark::State& s) { load(s, ".png"); }
void BM_ImreadPng(benchmark::State& s) { imreadAlone(s, ".png"); }
void BM_LoadPngAgainstImread(benchmark::State& s) { loadAgainstImread(s, ".png"); }
void BM_DecodePng(benchmark::State& s) { decodeAlone(s, ".png"); }
void BM_ServicePng(benchmark::State& s) { serviceAlone(s, ".png"); }
void BM_LoadJpeg(benchmark::State& s) { load(s, ".jpg"); }
void BM_DecodeJpeg(benchmark::State& s) { decodeAlone(s, ".jpg"); }
void BM_ServiceJpeg(benchmark::State& s) { serviceAlone(s, ".jpg"); }

}  // namespace

BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServicePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImreadPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPngAgainstImread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
