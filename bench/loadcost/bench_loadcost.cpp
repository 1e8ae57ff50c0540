// The CPU a load costs: yktLoadImage against cv::imread of the same
// 13-megapixel capture (4160 x 3120) as JPEG, PNG and LZW TIFF, the two
// taken in turn, each timed by the process's CPU clock. The counters give
// each one's mean and the ratio of the load to imread.
//
// bench_loadcost gets OpenCV's codecs through the project's loader (as
// zvdesk does); bench_loadcost_linked links OpenCV's imgcodecs itself and
// decodes a picture before the first load, as a caller of the SDK may.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "../capture_scene.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

cv::Mat imreadFile(const std::string& path) {
#ifdef ZV_BENCH_LINKED_CODECS
    return cv::imread(path, cv::IMREAD_UNCHANGED);
#else
    return zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
#endif
}

const cv::Mat& capture() { return capture13mp(); }

// The capture as a file of the format ext names (TIFF: LZW); removed at
// scope end.
struct CaptureFile {
    std::string path;
    explicit CaptureFile(const char* ext) : path(benchFolder() + "/loadcost" + ext) {
        std::vector<int> params;
        if (std::string(ext) == ".tif") params = {cv::IMWRITE_TIFF_COMPRESSION, 5};
        std::vector<unsigned char> b;
        zvutil::codecs::imencode(ext, capture(), b, params);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    }
    ~CaptureFile() { unlink(path.c_str()); }
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void loadAgainstImread(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    double loadCpu = 0, imreadCpu = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        KImage* image = yktLoadImage(&file.path[0], 0, 0);
        const bool loaded = image != nullptr;
        yktReleaseImage(&image);
        const double between = cpuSeconds();
        const bool read = !imreadFile(file.path).empty();
        loadCpu += between - start;
        imreadCpu += cpuSeconds() - between;
        if (!loaded || !read) state.SkipWithError("load or imread failed");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_cpu_ms"] = 1000 * loadCpu / n;
    state.counters["imread_cpu_ms"] = 1000 * imreadCpu / n;
    state.counters["load_over_imread"] = imreadCpu > 0 ? loadCpu / imreadCpu : 0;
}

void BM_Jpeg(benchmark::State& s) { loadAgainstImread(s, ".jpg"); }
void BM_Png(benchmark::State& s) { loadAgainstImread(s, ".png"); }
void BM_LzwTiff(benchmark::State& s) { loadAgainstImread(s, ".tif"); }

}  // namespace

BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LzwTiff)->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv) {
#ifdef ZV_BENCH_LINKED_CODECS
    // The program's own use of the codecs, before the image library's.
    cv::Mat small(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    std::vector<unsigned char> png;
    cv::imencode(".png", small, png);
    if (cv::imdecode(png, cv::IMREAD_UNCHANGED).empty()) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
