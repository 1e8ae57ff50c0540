// The browser's listing of a save folder of 1000 captures of 13 megapixels
// (hard links of one 4160 x 3120 JPEG of a drawn page, of quality 50, and
// of 95 with noise as large as a real capture; warm runs; the argument is
// the quality): the size of each picture by the check of the whole file (as the
// listing read it before), by the header measured in bounded reads (as it
// reads it now), by Qt's header read, and the listing's whole item
// (browser::fillFileItem). Each reports the bytes the check read and the
// bytes the process read, a file. Then one such picture read for decoding:
// the check's read before (the file whole, then checked) and now (its
// header measured first), and yktLoadImage as a whole. Last, the browser
// itself: the folder loaded into the widget, and a burst of 200 captures
// written into the folder it shows, as cp writes them, until each is listed.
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bench_folder.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "PictureFile.h"
#include "PictureMeasure.h"
#include "ZvImage/ZvImageApi.h"
#include "browsercommon.h"
#include "browserwidget.h"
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

unsigned long long processRead() {
    std::ifstream in("/proc/self/io");
    std::string key;
    unsigned long long v = 0;
    while (in >> key >> v)
        if (key == "rchar:") return v;
    return 0;
}

// Runs `each` on every file of the folder per round; reports files a
// second and, a file, the bytes the check and the process read.
template <typename F>
void listing(benchmark::State& state, F&& each) {
    const int quality = static_cast<int>(state.range(0));
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(fileAt(quality, i));
    state.counters["file_bytes"] = double(zvutil::InputFile(files[0].c_str()).size());
    const zvpic::ReadTally checked = zvpic::readTally();
    const unsigned long long read = processRead();
    for (auto _ : state)
        for (const std::string& f : files) benchmark::DoNotOptimize(each(f));
    const double listed = double(state.iterations()) * kFiles;
    state.SetItemsProcessed(static_cast<int64_t>(listed));
    state.counters["check_bytes_per_file"] = double(zvpic::readTally().bytes - checked.bytes) / listed;
    state.counters["read_bytes_per_file"] = double(processRead() - read) / listed;
}

// The check as the listing made it before: the file read whole, then checked.
zvpic::PictureCheck wholeFileCheck(const std::string& path, std::vector<unsigned char>& bytes) {
    zvutil::InputFile in;
    zvpic::PictureCheck c;
    if (!in.open(path.c_str()) || !in.readAll(bytes, zvpic::kMaxPictureFileBytes)) return c;
    zvpic::countRead(bytes.size());
    return zvpic::checkPicture(bytes.data(), bytes.size());
}

void BM_ListingWholeFileCheck(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    listing(state, [&](const std::string& path) { return wholeFileCheck(path, bytes).width; });
}

void BM_ListingHeaderMeasure(benchmark::State& state) {
    listing(state, [](const std::string& path) { return zvpic::measurePictureFile(path.c_str()).width; });
}

void BM_ListingQtHeaderRead(benchmark::State& state) {
    listing(state, [](const std::string& path) { return QImageReader(QString::fromStdString(path)).size().width(); });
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

// One 13-megapixel picture read for decoding.
void BM_ReadForDecodeFormer(benchmark::State& state) {
    const std::string path = fileAt(static_cast<int>(state.range(0)), 0);
    std::vector<unsigned char> bytes;
    for (auto _ : state) benchmark::DoNotOptimize(wholeFileCheck(path, bytes).verdict);
}

void BM_ReadForDecode(benchmark::State& state) {
    const std::string path = fileAt(static_cast<int>(state.range(0)), 0);
    zvpic::PictureBytes bytes;
    for (auto _ : state) benchmark::DoNotOptimize(zvpic::readPictureFile(path.c_str(), bytes).verdict);
}

void BM_LoadImage(benchmark::State& state) {
    std::string path = fileAt(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        KImage* h = yktLoadImage(&path[0], 0, 0);
        if (!h) state.SkipWithError("no picture");
        yktReleaseImage(&h);
    }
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
// and watched.
void BM_BrowserFolderLoad(benchmark::State& state) {
    const QString dir = QString::fromStdString(folder(static_cast<int>(state.range(0))));
    double cpu = 0;
    for (auto _ : state) {
        GImageWidget w;
        bool loaded = false;
        QObject::connect(&w, &GImageWidget::signalFolderLoaded, [&] { loaded = true; });
        const double start = threadCpuMs();
        w.setFilePath(dir);
        runUntil([&] { return loaded; });
        cpu += threadCpuMs() - start;
        state.PauseTiming();
        if (w.picModel()->rowCount() != kFiles) state.SkipWithError("not every capture listed");
        if (w.picThread()) w.picThread()->waitUntilIdle(60000);
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = cpu / double(state.iterations());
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
    const QString declared = QString::fromStdString(
        std::to_string(zvpic::measurePictureFile(fileAt(quality, 0).c_str()).width) + " x " +
        std::to_string(zvpic::measurePictureFile(fileAt(quality, 0).c_str()).height));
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
    double cpu = 0, stale = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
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
    state.counters["stale_rows"] = stale / double(state.iterations());
}

BENCHMARK(BM_ListingWholeFileCheck)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingHeaderMeasure)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingQtHeaderRead)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingItem)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadForDecodeFormer)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadForDecode)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();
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
