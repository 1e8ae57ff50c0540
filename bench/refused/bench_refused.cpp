// Small files whose data gives far more than their pixels (decompression
// bombs): what they cost through the decode service, within its bounds,
// against the plain calls on the same file in this process, which take
// them whole. yktLoadImage and the service's decodeMat against imread; the
// service's Qt read and the program's read (browser::DecodedPicture)
// against QImageReader. Each benchmark reports the CPU time a round of
// this process and its decode workers together (decode_cost.h; a worker
// killed past its bound is counted to its end, and its replacement's start
// in the round that follows) and how the call ended.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImageReader>

#include <functional>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "../decode_cost.h"
#include "DecodeQt.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "decodedpicture.h"
#include "picture_claims.h"

namespace {

using zvtest::Bytes;
using zvtest::PngDeflate;

struct Bomb {
    const char* name;
    bool openCv;           // OpenCV has a decoder of it
    const char* qtFormat;  // Qt's reader of it; nullptr: none
    Bytes bytes;
};

const std::vector<Bomb>& bombs() {
    static const std::vector<Bomb> files = {
        // PNG data inflating far past its rows.
        {"one-pixel.png", true, "png", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 256)},
        {"bilevel.png", true, "png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true)},
        // PNG text: compressed chunks of 32 MiB of text each.
        {"text.png", true, "png", zvtest::pngWithSideData(64, 64, "zTXt", 8, size_t(32) << 20)},
        // Progressive JPEG strips of many scans in a TIFF.
        {"scans.tif", true, nullptr, zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000)},
        // GIF frames of long codes, and one of clear codes.
        {"codes.gif", false, "gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 40000)},
        {"clear-codes.gif", false, "gif", zvtest::gifOfClearCodes(1, 1, size_t(4) << 20)},
    };
    return files;
}

// The file of f's bytes; removed at scope end.
struct File {
    std::string path;
    explicit File(const Bomb& f) : path(benchFolder() + "/" + f.name) { zvtest::writeBytes(path, f.bytes); }
    ~File() { unlink(path.c_str()); }
};

// Runs round each iteration: the CPU time of this process and its workers
// a round, and whether the last one gave a picture.
void measure(benchmark::State& state, const std::function<bool()>& round) {
    double cpu = 0, workers = 0;
    bool picture = false;
    for (auto _ : state) {
        const zvbench::CostSpan span;
        picture = round();
        cpu += span.cpuMs();
        workers += span.workersCpuMs();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["workers_cpu_ms"] = workers / n;
    state.counters["picture"] = picture ? 1 : 0;
}

void load(benchmark::State& state, const Bomb& f) {
    File file(f);
    zvbench::warmPool(file.path);
    measure(state, [&] {
        KImage* image = yktLoadImage(&file.path[0], 0, 0);
        const bool got = image != nullptr;
        yktReleaseImage(&image);
        return got;
    });
}

void serviceMat(benchmark::State& state, const Bomb& f) {
    File file(f);
    zvbench::warmPool(file.path);
    zvdec::Status last = zvdec::Status::Ok;
    measure(state, [&] {
        const zvdec::MatResult r = zvdec::decodeMat(file.path, cv::IMREAD_UNCHANGED);
        last = r.status;
        return r.ok();
    });
    state.SetLabel(zvdec::statusName(last));
}

// The plain call on the same file in this process.
void imreadAlone(benchmark::State& state, const Bomb& f) {
    File file(f);
    measure(state, [&] { return !zvutil::codecs::imread(file.path, cv::IMREAD_UNCHANGED).empty(); });
}

void serviceQt(benchmark::State& state, const Bomb& f) {
    File file(f);
    zvbench::warmPool(file.path);
    zvdec::Status last = zvdec::Status::Ok;
    measure(state, [&] {
        const QImage image = zvdec::qt::read(QString::fromStdString(file.path), zvdec::QtRequest(), &last);
        return !image.isNull();
    });
    state.SetLabel(zvdec::statusName(last));
}

// The program's read: the worker decodes it within its bounds, or is
// killed past them, and the program shows the file-type picture.
void browserRead(benchmark::State& state, const Bomb& f) {
    File file(f);
    zvbench::warmPool(file.path);
    zvdec::Status last = zvdec::Status::Ok;
    measure(state, [&] {
        browser::DecodedPicture p(QString::fromStdString(file.path));
        const bool got = !p.read().isNull();
        last = p.status();
        return got;
    });
    state.SetLabel(zvdec::statusName(last));
}

void qtReaderAlone(benchmark::State& state, const Bomb& f) {
    File file(f);
    measure(state, [&] { return !QImageReader(QString::fromStdString(file.path)).read().isNull(); });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // Qt's readers of some formats are plugins
    for (const Bomb& f : bombs()) {
        const std::string n = f.name;
        if (f.openCv) {
            benchmark::RegisterBenchmark(("Load/" + n).c_str(), load, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ServiceMat/" + n).c_str(), serviceMat, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Imread/" + n).c_str(), imreadAlone, f)->Unit(benchmark::kMillisecond);
        }
        if (f.qtFormat) {
            benchmark::RegisterBenchmark(("ServiceQt/" + n).c_str(), serviceQt, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Browser/" + n).c_str(), browserRead, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("QtReader/" + n).c_str(), qtReaderAlone, f)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
