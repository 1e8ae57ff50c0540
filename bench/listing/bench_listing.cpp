// The browser's listing of a save folder of 1000 captures of 13 megapixels
// (hard links of one 4160 x 3120 JPEG of a drawn page, of quality 50, and
// of 95 with noise as large as a real capture; warm runs; the argument is
// the quality): the size and format of each picture asked of the decode
// service (zvdec::describe a file, and as the folder loader asks them, many
// together by DecodedPicture::describeAll) and of Qt's reader in this
// process, in turn, with the CPU time of this process and its decode
// workers together and the bytes both read, a file; the listing's whole
// item (browser::fillFileItem); one such picture loaded by yktLoadImage
// against imread. Last, the browser itself: the folder loaded into the
// widget, and a burst of 200 captures written into the folder it shows, as
// cp writes them, until each is listed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStandardItem>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../bench_folder.h"
#include "../decode_cost.h"
#include "DecodeClient.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "ZvImage/ZvImageApi.h"
#include "browsercommon.h"
#include "browserwidget.h"
#include "decodedpicture.h"
#include "ctoolhelper.h"
#include "scene_kit.h"

namespace {

constexpr int kFiles = 1000;

// The folder of kFiles hard links of one capture encoded at `quality`: 50,
// or 95 with the sensor noise of a dim room, which makes it as large as a
// phone's or the camera's own (some 3.5 MB).
const std::string& folder(int quality) {
    static std::map<int, std::string> made;
    std::string& f = made[quality];
    if (!f.empty()) return f;
    const std::string dir = benchFolder() + "/listing-" + std::to_string(quality);
    mkdir(dir.c_str(), 0700);
    zvtest::SceneParams p;
    p.size = cv::Size(4160, 3120);
    p.angleDeg = 3;
    if (quality > 90) p.noiseSigma = 3;
    std::vector<uchar> jpeg;
    if (!zvutil::codecs::imencode(".jpg", zvtest::drawScene(p).image, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality}))
        std::abort();
    const std::string first = dir + "/0000.jpg";
    std::ofstream(first, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    for (int i = 1; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.jpg", i);
        if (link(first.c_str(), (dir + name).c_str()) != 0) std::abort();
    }
    f = dir;
    return f;
}

std::string fileAt(int quality, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.jpg", i % kFiles);
    return folder(quality) + name;
}

// Runs `each` on every file of the folder per round; reports files a
// second and, a file, the CPU time and the bytes read of this process and
// its decode workers.
template <typename F>
void listing(benchmark::State& state, F&& each) {
    const int quality = static_cast<int>(state.range(0));
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(fileAt(quality, i));
    state.counters["file_bytes"] = double(zvutil::InputFile(files[0].c_str()).size());
    zvbench::warmPool(files[0]);
    const zvbench::CostSpan span;
    for (auto _ : state)
        for (const std::string& f : files) benchmark::DoNotOptimize(each(f));
    const double listed = double(state.iterations()) * kFiles;
    state.SetItemsProcessed(static_cast<int64_t>(listed));
    state.counters["cpu_us_per_file"] = 1000 * span.cpuMs() / listed;
    state.counters["workers_cpu_us_per_file"] = 1000 * span.workersCpuMs() / listed;
    state.counters["read_bytes_per_file"] = double(span.readBytes()) / listed;
}

void BM_ListingDescribe(benchmark::State& state) {
    listing(state, [](const std::string& path) { return zvdec::describe(path).width; });
}

void BM_ListingQtHeaderRead(benchmark::State& state) {
    listing(state, [](const std::string& path) { return QImageReader(QString::fromStdString(path)).size().width(); });
}

// The sizes of the whole folder as the program's folder loader asks them:
// kDescribeBatch files at a time, each opened as the program opens a
// picture, their sizes asked of the decode worker together
// (DecodedPicture::describeAll). False where a size is missing.
bool describeInBatches(const std::vector<std::string>& files) {
    bool all = true;
    for (size_t at = 0; at < files.size(); at += zvdec::kDescribeBatch) {
        std::vector<std::unique_ptr<browser::DecodedPicture>> pictures;
        QVector<browser::DecodedPicture*> asked;
        for (size_t i = at; i < std::min(files.size(), at + zvdec::kDescribeBatch); ++i) {
            pictures.emplace_back(new browser::DecodedPicture(QString::fromStdString(files[i])));
            asked.append(pictures.back().get());
        }
        browser::DecodedPicture::describeAll(asked);
        for (browser::DecodedPicture* p : asked) all = all && p->size().width() > 0;
    }
    return all;
}

// The three in turn, each round the whole folder: one describe() a file,
// the program's batches, and Qt's reader in this process; the ratio of
// their least rounds to Qt's, by CPU time (this process and its workers)
// and by wall time.
void BM_ListingDescribeAgainstQt(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(fileAt(quality, i));
    zvbench::warmPool(files[0]);
    using Clock = std::chrono::steady_clock;
    double serviceCpu = 1e300, qtCpu = 1e300, serviceWall = 1e300, qtWall = 1e300;
    double batchCpu = 1e300, batchWall = 1e300;
    for (auto _ : state) {
        {
            const zvbench::CostSpan span;
            const Clock::time_point start = Clock::now();
            if (!describeInBatches(files)) state.SkipWithError("no size");
            batchWall = std::min(batchWall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            batchCpu = std::min(batchCpu, span.cpuMs());
        }
        {
            const zvbench::CostSpan span;
            const Clock::time_point start = Clock::now();
            for (const std::string& f : files)
                if (zvdec::describe(f).width <= 0) state.SkipWithError("no size");
            serviceWall = std::min(serviceWall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            serviceCpu = std::min(serviceCpu, span.cpuMs());
        }
        {
            const zvbench::CostSpan span;
            const Clock::time_point start = Clock::now();
            for (const std::string& f : files)
                if (QImageReader(QString::fromStdString(f)).size().width() <= 0) state.SkipWithError("no size");
            qtWall = std::min(qtWall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            qtCpu = std::min(qtCpu, span.cpuMs());
        }
    }
    state.counters["describe_cpu_ms"] = serviceCpu;
    state.counters["qt_cpu_ms"] = qtCpu;
    state.counters["describe_wall_ms"] = serviceWall;
    state.counters["qt_wall_ms"] = qtWall;
    state.counters["cpu_describe_over_qt"] = serviceCpu / qtCpu;
    state.counters["describe_all_cpu_ms"] = batchCpu;
    state.counters["describe_all_wall_ms"] = batchWall;
    state.counters["cpu_describe_all_over_qt"] = batchCpu / qtCpu;
    state.counters["wall_describe_all_over_qt"] = batchWall / qtWall;
    state.counters["wall_describe_over_qt"] = serviceWall / qtWall;
}

void BM_ListingItem(benchmark::State& state) {
    const QString dir = QString::fromStdString(folder(static_cast<int>(state.range(0))));
    listing(state, [&](const std::string& path) {
        QStandardItem item;
        browser::fillFileItem(&item, dir, QString::fromStdString(path.substr(path.rfind('/') + 1)),
                              QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        return item.data(ResolutionRatio).toString().size();
    });
}

// One 13-megapixel picture loaded, and read by imread, in turn: CPU time
// of this process and its workers.
void BM_LoadImage(benchmark::State& state) {
    std::string path = fileAt(static_cast<int>(state.range(0)), 0);
    zvbench::warmPool(path);
    double load = 0, imread = 0;
    for (auto _ : state) {
        {
            const zvbench::CostSpan span;
            KImage* h = yktLoadImage(&path[0], 0, 0);
            if (!h) state.SkipWithError("no picture");
            yktReleaseImage(&h);
            load += span.cpuMs();
        }
        {
            const zvbench::CostSpan span;
            if (zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED).empty()) state.SkipWithError("no picture");
            imread += span.cpuMs();
        }
    }
    const double n = double(state.iterations());
    state.counters["load_cpu_ms"] = load / n;
    state.counters["imread_cpu_ms"] = imread / n;
    state.counters["load_over_imread"] = load / imread;
}

// Runs the event loop until done() holds (looked at after each event and
// every 10 ms).
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    tick.start(10);
    while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The browser as the main window has it, on a folder it has loaded and
// watches, with its first screen of thumbnails made.
struct LoadedBrowser {
    GImageWidget widget;
    explicit LoadedBrowser(const QString& dir) {
        bool loaded = false;
        QObject::connect(&widget, &GImageWidget::signalFolderLoaded, [&] { loaded = true; });
        widget.setFilePath(dir);
        runUntil([&] { return loaded; });
        if (widget.picThread()) widget.picThread()->waitUntilIdle(60000);
    }
};

// The folder of 1000 captures loaded into the browser, until it is listed
// and watched: the GUI thread's CPU time, and the decode workers'.
void BM_BrowserFolderLoad(benchmark::State& state) {
    const QString dir = QString::fromStdString(folder(static_cast<int>(state.range(0))));
    double cpu = 0, workers = 0;
    for (auto _ : state) {
        GImageWidget w;
        bool loaded = false;
        QObject::connect(&w, &GImageWidget::signalFolderLoaded, [&] { loaded = true; });
        const double start = threadCpuMs();
        const zvbench::CostSpan span;
        w.setFilePath(dir);
        runUntil([&] { return loaded; });
        cpu += threadCpuMs() - start;
        workers += span.workersCpuMs();
        state.PauseTiming();
        if (w.picModel()->rowCount() != kFiles) state.SkipWithError("not every capture listed");
        if (w.picThread()) w.picThread()->waitUntilIdle(60000);
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = cpu / double(state.iterations());
    state.counters["workers_cpu_ms"] = workers / double(state.iterations());
}

// 200 captures written into the shown folder of 1000 by another thread, in
// 128 KiB writes as cp makes them, then one more name linked in: timed until
// that name is listed (every change before it is taken in by then). Counts
// the new rows that do not show the size the finished file declares.
void BM_BrowserArrivalBurst(benchmark::State& state) {
    constexpr int kBurst = 200;
    const int quality = static_cast<int>(state.range(0));
    const std::string dir = benchFolder() + "/burst-" + std::to_string(quality);
    mkdir(dir.c_str(), 0700);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.jpg", i);
        if (link(fileAt(quality, 0).c_str(), (dir + name).c_str()) != 0 && errno != EEXIST) std::abort();
    }
    std::vector<char> bytes;
    {
        std::ifstream in(fileAt(quality, 0), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const QString qdir = QString::fromStdString(dir);
    LoadedBrowser browser(qdir);
    PicItemModel* model = browser.widget.picModel();
    const QSize size = QImageReader(QString::fromStdString(fileAt(quality, 0))).size();
    const QString declared = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    const auto newName = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/new-%03d.jpg", i);
        return dir + name;
    };
    const std::string marker = dir + "/zz-marker.jpg";
    const QString markerName = QStringLiteral("zz-marker.jpg");
    const auto listed = [&](const QString& name) {
        for (int r = model->rowCount() - 1; r >= 0; --r)
            if (model->item(r, 0)->data(Name).toString() == name) return true;
        return false;
    };
    double cpu = 0, workers = 0, stale = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        const zvbench::CostSpan span;
        std::thread writer([&] {
            for (int i = 0; i < kBurst; ++i) {
                const int fd = ::open(newName(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) std::abort();
                for (size_t at = 0; at < bytes.size(); at += 128 * 1024) {
                    const size_t n = std::min<size_t>(128 * 1024, bytes.size() - at);
                    if (::write(fd, bytes.data() + at, n) != ssize_t(n)) std::abort();
                }
                ::close(fd);
            }
            if (link(fileAt(quality, 0).c_str(), marker.c_str()) != 0) std::abort();
        });
        runUntil([&] { return listed(markerName); });
        writer.join();
        cpu += threadCpuMs() - start;
        workers += span.workersCpuMs();
        state.PauseTiming();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QStandardItem* item = model->item(r, 0);
            if (item->data(Name).toString().startsWith(QLatin1String("new-")) &&
                item->data(ResolutionRatio).toString() != declared)
                ++stale;
        }
        if (model->rowCount() != kFiles + kBurst + 1) state.SkipWithError("not every new file listed");
        for (int i = 0; i < kBurst; ++i) unlink(newName(i).c_str());
        unlink(marker.c_str());
        runUntil([&] { return model->rowCount() == kFiles; });
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = cpu / double(state.iterations());
    state.counters["workers_cpu_ms"] = workers / double(state.iterations());
    state.counters["stale_rows"] = stale / double(state.iterations());
}

BENCHMARK(BM_ListingDescribe)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingQtHeaderRead)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingDescribeAgainstQt)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListingItem)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadImage)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrowserFolderLoad)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrowserArrivalBurst)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the listing's file-type lookup wants one
    // The browser's file-type pictures, as the program finds them.
    CToolHelper::setConfigDir(QStringLiteral(ZV_BENCH_STAGE_DIR));
    // The browser's lines a file would go to the log; here they would only
    // fill the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cleanup = "rm -rf '" + benchFolder() + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
