// The CPU a load costs, this process and its decode workers counted
// together (decode_cost.h), against the plain call in this process, for
// the same 13-megapixel capture (4160 x 3120) as JPEG, PNG and LZW TIFF.
// Each round takes in turn: cv::imread, the service's decodeMat with the
// same flags, yktLoadImage (which decodes through the service), Qt's
// QImageReader::read and the service's Qt read, each followed by a read of
// every page of the picture, as its caller's use. The counters give each
// one's mean and least CPU time a round, the workers' part of the
// service's, and the ratios of the least times (service / plain call).
//
// bench_loadcost gets OpenCV's codecs through the project's loader (as
// zvdesk does); bench_loadcost_linked links OpenCV's imgcodecs itself and
// decodes a picture before the first load, as a caller of the SDK may.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "../capture_scene.h"
#include "../decode_cost.h"
#include "DecodeQt.h"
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

// One kind of call: its CPU time, in all and at least, a round.
struct Tally {
    double cpu = 0, workers = 0, least = std::numeric_limits<double>::max();
    void add(const zvbench::CostSpan& span) {
        const double w = span.workersCpuMs(), all = span.callerCpuMs() + w;
        cpu += all;
        workers += w;
        least = std::min(least, all);
    }
};

// Reads a byte of each page of n bytes at p, as a caller that uses the
// picture does: where the pixels lie in the answer's memory file, the
// mapping's pages cost their faults here. False for no pixels.
bool usePixels(const unsigned char* p, size_t n) {
    if (!p || n == 0) return false;
    unsigned sum = 0;
    for (size_t at = 0; at < n; at += 4096) sum += p[at];
    benchmark::DoNotOptimize(sum);
    return true;
}
bool usePixels(const cv::Mat& m) { return usePixels(m.data, m.total() * m.elemSize()); }
bool usePixels(const QImage& m) { return usePixels(m.constBits(), static_cast<size_t>(m.sizeInBytes())); }

void loadAgainstPlainCalls(benchmark::State& state, const char* ext) {
    CaptureFile file(ext);
    const QString name = QString::fromStdString(file.path);
    zvbench::warmPool(file.path);
    struct Call {
        const char* name;
        std::function<bool()> run;
    };
    const std::vector<Call> calls = {
        {"imread", [&] { return usePixels(imreadFile(file.path)); }},
        {"service",
         [&] {
             const zvdec::MatResult d = zvdec::decodeMat(file.path, cv::IMREAD_UNCHANGED);
             return d.ok() && usePixels(d.mat);
         }},
        {"load",
         [&] {
             KImage* image = yktLoadImage(&file.path[0], 0, 0);
             const bool loaded =
                 image && usePixels(yktGetImageData(image), static_cast<size_t>(image->widthStep) * image->height);
             yktReleaseImage(&image);
             return loaded;
         }},
        {"qt", [&] { return usePixels(QImageReader(name).read()); }},
        {"qt_service", [&] { return usePixels(zvdec::qt::read(name)); }},
    };
    std::map<std::string, Tally> tally;
    for (auto _ : state) {
        for (const Call& c : calls) {
            const zvbench::CostSpan span;
            const bool ok = c.run();
            tally[c.name].add(span);
            if (!ok) state.SkipWithError(c.name);
        }
    }
    const double n = static_cast<double>(state.iterations());
    for (const auto& t : tally) {
        state.counters[t.first + "_cpu_ms"] = t.second.cpu / n;
        state.counters[t.first + "_least_ms"] = t.second.least;
    }
    state.counters["service_workers_cpu_ms"] = tally["service"].workers / n;
    state.counters["service_over_imread"] = tally["service"].least / tally["imread"].least;
    state.counters["load_over_imread"] = tally["load"].least / tally["imread"].least;
    state.counters["qt_service_over_qt"] = tally["qt_service"].least / tally["qt"].least;
}

void BM_Jpeg(benchmark::State& s) { loadAgainstPlainCalls(s, ".jpg"); }
void BM_Png(benchmark::State& s) { loadAgainstPlainCalls(s, ".png"); }
void BM_LzwTiff(benchmark::State& s) { loadAgainstPlainCalls(s, ".tif"); }

}  // namespace

BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_LzwTiff)->Unit(benchmark::kMillisecond)->MinTime(4);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // Qt's readers of some formats are plugins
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
