// Small files whose data gives far more than their pixels, refused for
// their cost: what refusing them costs against the decoders alone on the
// same bytes, which take them whole. yktLoadImage (the picture check, and
// for a PNG whose data is shorter than its rows the reader that inflates
// it up to the bound its rows give) against OpenCV's decoder; the
// program's read of a file through the decode worker
// (browser::DecodedPicture) against Qt's reader in this process.
// The tests assert the counts (nothing handed to a decoder, PNG data
// inflated no further than its rows allow): these give the times, and the
// same counts a round beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <functional>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "decodedpicture.h"
#include "picture_claims.h"
#include "picture_work.h"

namespace {

using zvtest::Bytes;
using zvtest::PngDeflate;

struct Refused {
    const char* name;
    bool openCv;           // OpenCV has a decoder of it
    const char* qtFormat;  // Qt's reader of it; nullptr: none
    Bytes bytes;
};

const std::vector<Refused>& refused() {
    static const std::vector<Refused> files = {
        {"one-pixel.png", true, "png", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 256)},
        {"bilevel.png", true, "png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true)},
        {"scans.tif", true, nullptr, zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000)},
        {"codes.gif", false, "gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 40000)},
    };
    return files;
}

// The file of f's bytes; removed at scope end.
struct File {
    std::string path;
    explicit File(const Refused& f) : path(benchFolder() + "/" + f.name) { zvtest::writeBytes(path, f.bytes); }
    ~File() { unlink(path.c_str()); }
};

// Runs round each iteration; the counts of the last round as counters.
void measure(benchmark::State& state, const std::function<void()>& round) {
    zvtest::PictureWork last;
    for (auto _ : state) last = zvtest::pictureWorkOf(round);
    state.counters["decodes"] = static_cast<double>(last.decodes);
    state.counters["inflated_KiB"] = static_cast<double>(last.inflated) / 1024;
}

void load(benchmark::State& state, const Refused& f) {
    File file(f);
    measure(state, [&] {
        KImage* image = yktLoadImage(&file.path[0], 0, 0);
        if (image) state.SkipWithError("loaded");
        yktReleaseImage(&image);
    });
}

void decoderAlone(benchmark::State& state, const Refused& f) {
    measure(state, [&] {
        const cv::Mat m = zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(f.bytes.size()), CV_8UC1, const_cast<unsigned char*>(f.bytes.data())),
            cv::IMREAD_UNCHANGED);
        benchmark::DoNotOptimize(m.data);
    });
}

// The browser's read: the worker decodes it within its bounds, or is
// killed past them.
void browserRead(benchmark::State& state, const Refused& f) {
    File file(f);
    measure(state, [&] {
        browser::DecodedPicture p(QString::fromStdString(file.path));
        benchmark::DoNotOptimize(p.read().constBits());
    });
}

void qtReaderAlone(benchmark::State& state, const Refused& f) {
    QByteArray bytes(reinterpret_cast<const char*>(f.bytes.data()), static_cast<int>(f.bytes.size()));
    measure(state, [&] {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, f.qtFormat);
        benchmark::DoNotOptimize(reader.read().constBits());
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // Qt's readers of some formats are plugins
    for (const Refused& f : refused()) {
        const std::string n = f.name;
        if (f.openCv) {
            benchmark::RegisterBenchmark(("Load/" + n).c_str(), load, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("DecoderAlone/" + n).c_str(), decoderAlone, f)->Unit(benchmark::kMillisecond);
        }
        if (f.qtFormat) {
            benchmark::RegisterBenchmark(("Browser/" + n).c_str(), browserRead, f)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("QtReaderAlone/" + n).c_str(), qtReaderAlone, f)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
