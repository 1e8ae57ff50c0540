// The browser's first screen of thumbnails (24 captures of 4160 x 3120,
// drawn pages saved by the image library at quality 50, as the camera saves
// them), the capture strip's thumbnail and the preview of a capture and of
// a large PNG: made at their size by the browser's readers, against the
// whole decode and Qt's scaling that made them before.
//
// Then the same thumbnails through the decode service, on a folder of 1000
// such captures: the first screen (24) and 200 arrivals made at their size
// by Qt's reader in this process on one thread (as one thumbnail thread
// makes them) and on four, and by the service's Qt read (zvdec::qt::read,
// the size from the listing) on one thread and on four at once, in turn;
// the least wall and CPU time (this process and its decode workers) of
// each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../bench_folder.h"
#include "../decode_cost.h"
#include "DecodeQt.h"
#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "browsercommon.h"
#include "ctoolhelper.h"
#include "scene_kit.h"

namespace {

constexpr int kScreen = 24;
const QSize kThumb(200, 200);
const QSize kPreview(280, 580);
const QSize kStrip(30, 30);

// A capture of a page on the desk, as the camera saves it.
QString capture(int i)
{
    const std::string path = benchFolder() + "/capture" + std::to_string(i) + ".jpg";
    zvtest::SceneParams p;
    p.size = cv::Size(4160, 3120);
    p.seed = std::uint64_t(i + 1);
    p.angleDeg = -6 + 3 * (i % 5);
    const cv::Mat scene = zvtest::drawScene(p).image;
    KImage* image = CAdapter::Mat2kimg(scene);
    std::string name = path;
    const bool ok = yktSaveImage(&name[0], image, 300, 300, 50, false);
    yktReleaseImage(&image);
    return ok ? QString::fromStdString(path) : QString();
}

// Four different pages, made once.
const QStringList& pages()
{
    static const QStringList made = [] {
        QStringList m;
        for (int i = 0; i < 4; ++i)
            m << capture(i);
        return m;
    }();
    return made;
}

const QStringList& firstScreen()
{
    static const QStringList files = [] {
        QStringList f;
        // The four pages, each saved under six names.
        const QStringList& made = pages();
        for (int i = 0; i < kScreen; ++i) {
            const QString name = QString::fromStdString(benchFolder()) + QStringLiteral("/shot%1.jpg").arg(i);
            QFile::remove(name);
            if (!made[i % 4].isEmpty() && QFile::copy(made[i % 4], name))
                f << name;
        }
        return f;
    }();
    return files;
}

const QString& largePng()
{
    static const QString path = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4160, 3120);
        p.seed = 99;
        const cv::Mat scene = zvtest::drawScene(p).image;
        KImage* image = CAdapter::Mat2kimg(scene);
        std::string name = benchFolder() + "/large.png";
        const bool ok = yktSaveImage(&name[0], image, 300, 300, 50, false);
        yktReleaseImage(&image);
        return ok ? QString::fromStdString(name) : QString();
    }();
    return path;
}

const CToolHelper& helper()
{
    static CToolHelper h;
    return h;
}

// Before: the whole picture decoded, then fitted by Qt's steps.
QImage wholeThenFitted(const QString& path, QSize box)
{
    QSize declared;
    QImage img = browser::readPicture(path, declared);
    browser::fitInto(img, declared, box);
    return img;
}

void firstScreenWhole(benchmark::State& state)
{
    const QStringList& files = firstScreen();
    if (files.size() != kScreen)
        state.SkipWithError("captures not made");
    for (auto _ : state)
        for (const QString& f : files)
            benchmark::DoNotOptimize(wholeThenFitted(f, kThumb));
    state.counters["pictures"] = files.size();
}

void firstScreenAtSize(benchmark::State& state)
{
    const QStringList& files = firstScreen();
    if (files.size() != kScreen)
        state.SkipWithError("captures not made");
    for (auto _ : state) {
        for (const QString& f : files) {
            QImage img;
            CommonFunction::CommonPicScale(img, f, kThumb, true, helper());
            benchmark::DoNotOptimize(img);
        }
    }
    state.counters["pictures"] = files.size();
}

void stripWhole(benchmark::State& state)
{
    const QString f = firstScreen().value(0);
    for (auto _ : state) {
        QSize declared;
        QPixmap pix = QPixmap::fromImage(browser::readPicture(f, declared));
        pix = pix.scaled(kStrip, Qt::KeepAspectRatio, Qt::FastTransformation);
        benchmark::DoNotOptimize(pix);
    }
}

void stripAtSize(benchmark::State& state)
{
    const QString f = firstScreen().value(0);
    for (auto _ : state) {
        bool fitted = false;
        QPixmap pix = QPixmap::fromImage(browser::readStripThumbnail(f, kStrip, fitted));
        benchmark::DoNotOptimize(pix);
    }
}

// The preview's picture page of a capture or of the large PNG.
void preview(benchmark::State& state, bool png, bool atSize)
{
    const QString f = png ? largePng() : firstScreen().value(0);
    if (f.isEmpty())
        state.SkipWithError("picture not made");
    for (auto _ : state) {
        QPixmap pix;
        if (atSize) {
            CommonFunction::CommonPicScale(pix, f, kPreview, true);
        } else {
            QSize declared;
            pix = QPixmap::fromImage(browser::readPicture(f, declared));
            browser::fitInto(pix, declared, kPreview);
        }
        benchmark::DoNotOptimize(pix);
    }
}

// A folder of 1000 captures: hard links of the four pages of the first
// screen.
const QStringList& thousand()
{
    static const QStringList files = [] {
        QStringList f;
        const QString dir = QString::fromStdString(benchFolder()) + QStringLiteral("/thousand");
        QDir().mkpath(dir);
        const QStringList& made = pages();
        for (int i = 0; i < 1000; ++i) {
            const QString name = dir + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
            if (made[i % 4].isEmpty() ||
                ::link(QFile::encodeName(made[i % 4]).constData(), QFile::encodeName(name).constData()) != 0)
                return QStringList();
            f << name;
        }
        return f;
    }();
    return files;
}

// Thumbnails of files [from, from + n) of the thousand, made three ways in
// turn each round.
void thumbnailsThroughService(benchmark::State& state, int from, int n)
{
    const QStringList& all = thousand();
    if (all.size() != 1000) {
        state.SkipWithError("captures not made");
        return;
    }
    const QStringList files = all.mid(from, n);
    // The sizes the listing gave.
    std::vector<zvdec::QtRequest> requests;
    for (const QString& f : files) {
        const zvdec::Info info = zvdec::qt::describe(f);
        const QSize fitted = QSize(info.width, info.height).scaled(kThumb, Qt::KeepAspectRatio);
        zvdec::QtRequest r;
        r.scaledWidth = fitted.width();
        r.scaledHeight = fitted.height();
        requests.push_back(r);
    }
    std::atomic<int> made{0};
    const auto plain = [&] {
        for (const QString& f : files) {
            QImageReader r(f);
            r.setScaledSize(r.size().scaled(kThumb, Qt::KeepAspectRatio));
            made += !r.read().isNull();
        }
    };
    // The same on four threads in this process: what reading in parallel
    // costs by itself (the cores share their caches, and a busier chip runs
    // at a lower clock), beside the service's four workers.
    const auto plainParallel = [&] {
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < files.size(); i = next++) {
                    QImageReader r(files[i]);
                    r.setScaledSize(r.size().scaled(kThumb, Qt::KeepAspectRatio));
                    made += !r.read().isNull();
                }
            });
        for (std::thread& t : threads)
            t.join();
    };
    const auto service = [&] {
        for (int i = 0; i < files.size(); ++i)
            made += !zvdec::qt::read(files[i], requests[size_t(i)]).isNull();
    };
    const auto parallel = [&] {
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < files.size(); i = next++)
                    made += !zvdec::qt::read(files[i], requests[size_t(i)]).isNull();
            });
        for (std::thread& t : threads)
            t.join();
    };
    parallel();  // the pool's workers started
    struct Way {
        const char* name;
        std::function<void()> run;
        double wall = 1e300, cpu = 1e300;
    };
    Way ways[] = {{"plain", plain}, {"service", service}, {"parallel", parallel}, {"plain_parallel", plainParallel}};
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (Way& w : ways) {
            made = 0;
            const zvbench::CostSpan span;
            const Clock::time_point start = Clock::now();
            w.run();
            w.wall = std::min(w.wall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            w.cpu = std::min(w.cpu, span.cpuMs());
            if (made != files.size())
                state.SkipWithError("a thumbnail not made");
        }
    }
    for (const Way& w : ways) {
        state.counters[std::string(w.name) + "_wall_ms"] = w.wall;
        state.counters[std::string(w.name) + "_cpu_ms"] = w.cpu;
    }
    state.counters["service_over_plain_cpu"] = ways[1].cpu / ways[0].cpu;
    state.counters["parallel_over_plain_cpu"] = ways[2].cpu / ways[0].cpu;
    state.counters["service_over_plain_wall"] = ways[1].wall / ways[0].wall;
    state.counters["parallel_over_plain_wall"] = ways[2].wall / ways[0].wall;
    state.counters["plain_parallel_over_plain_cpu"] = ways[3].cpu / ways[0].cpu;
    state.counters["parallel_over_plain_parallel_cpu"] = ways[2].cpu / ways[3].cpu;
    state.counters["pictures"] = files.size();
}

void serviceFirstScreen(benchmark::State& state)
{
    thumbnailsThroughService(state, 0, kScreen);
}

void serviceArrivals(benchmark::State& state)
{
    thumbnailsThroughService(state, kScreen, 200);
}

}  // namespace

BENCHMARK(firstScreenWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(firstScreenAtSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stripWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stripAtSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, captureWhole, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, captureAtSize, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, pngWhole, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, pngAtSize, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(serviceFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(serviceArrivals)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv)
{
    // Pixmaps need a GUI application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
