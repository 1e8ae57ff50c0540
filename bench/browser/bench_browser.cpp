// The browser on a user's workload, as the main window shows it (icons,
// 1280 x 760): the first screen of thumbnails of a save folder of 200
// captures, warm and cold (the captures' pages dropped from the page cache
// first); 200 captures written into the shown folder within a second; and
// `cp` of many captures into it. Each reports the time (to the first
// screen, or until the browser is idle again), the thumbnail thread's CPU
// time, the thumbnails made, the rows in view left without one and, for the
// arrivals and the copy, the program's CPU time and for the copy the time
// from its end until the browser is idle; and the CPU time of the decode
// workers the browser's readers asked (decode_cost.h).
//
// The captures are 4160 x 3120 drawn pages saved by the image library at
// quality 50, as the camera saves them. ZV_BENCH_COPY_FILES sets the number
// of captures copied (1000 unless set).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItem>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../bench_folder.h"
#include "../decode_cost.h"
#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "browserloaders.h"
#include "browserwidget.h"
#include "scene_kit.h"

namespace {

constexpr int kFolderRows = 200;
constexpr int kArrivals = 200;
constexpr int kPages = 4;

int copyFiles()
{
    const char* n = std::getenv("ZV_BENCH_COPY_FILES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

// The bytes of kPages different captures.
const std::vector<QByteArray>& captures()
{
    static const std::vector<QByteArray> made = [] {
        std::vector<QByteArray> b;
        for (int i = 0; i < kPages; ++i) {
            zvtest::SceneParams p;
            p.size = cv::Size(4160, 3120);
            p.seed = std::uint64_t(i + 1);
            p.angleDeg = -6 + 3 * i;
            KImage* image = CAdapter::Mat2kimg(zvtest::drawScene(p).image);
            std::string name = benchFolder() + "/page" + std::to_string(i) + ".jpg";
            const bool ok = yktSaveImage(&name[0], image, 300, 300, 50, false);
            yktReleaseImage(&image);
            QFile f(QString::fromStdString(name));
            b.push_back(ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
        return b;
    }();
    return made;
}

bool writeFile(const QString& path, const QByteArray& bytes, bool sync = false)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w <= 0)
            break;
        p += w;
        left -= w;
    }
    if (sync)
        ::fsync(fd);
    return ::close(fd) == 0 && left == 0;
}

QString captureName(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
}

// A folder of n captures (copies, each a file of its own), written once.
QString folderOf(const QString& name, int n)
{
    const QString dir = QString::fromStdString(benchFolder()) + "/" + name;
    if (QDir(dir).exists())
        return dir;
    QDir().mkpath(dir);
    for (int i = 0; i < n; ++i)
        if (!writeFile(dir + "/" + captureName(i), captures()[size_t(i % kPages)], true))
            return QString();
    return dir;
}

QString emptyFolder(const QString& name)
{
    const QString dir = QString::fromStdString(benchFolder()) + "/" + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// Drops the pages of every file in dir from the page cache.
void dropCache(const QString& dir)
{
    for (const QString& n : QDir(dir).entryList(QDir::Files)) {
        const int fd = ::open(QFile::encodeName(dir + "/" + n).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// CPU time, in seconds, of the threads named name (Qt names a QThread after
// its class), by their clocks.
double threadCpu(const char* name)
{
    double s = 0;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        const pid_t tid = pid_t(QFileInfo(task).fileName().toInt());
        // The kernel's clock of one thread, as pthread_getcpuclockid makes it.
        const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            s += double(ts.tv_sec) + ts.tv_nsec / 1e9;
    }
    return s;
}

double processCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A browser as the main window shows it, and the thumbnails it makes.
struct Browser {
    GImageWidget w;
    std::atomic<int> made{0};
    QTimer tick;

    Browser()
    {
        w.setShowModel(ShowIcon);
        w.setPreShowModel(PreNone);
        w.initSliderConnect(false);
        w.resize(1280, 760);
        w.show();
        QCoreApplication::processEvents();
        // Wakes the loop below now and then.
        tick.start(10);
    }
    void count()
    {
        QObject::connect(
            w.picThread(), &PicThread::SignalSetPic, &tick, [this](QImage, int, QString) { ++made; },
            Qt::DirectConnection);
    }
    bool load(const QString& dir)
    {
        bool loaded = false;
        const auto c = QObject::connect(&w, &GImageWidget::signalFolderLoaded, [&] { loaded = true; });
        w.setFilePath(dir);
        count();
        QElapsedTimer limit;
        limit.start();
        while (!loaded && limit.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QObject::disconnect(c);
        return loaded;
    }
    int rows() { return w.picModel()->rowCount(); }
    // Rows the view shows that have no thumbnail.
    int inViewWithout()
    {
        const QAbstractItemView* v = w.listView();
        int n = 0;
        for (int r = 0; r < w.proxyModel()->rowCount(); ++r) {
            const QModelIndex i = w.proxyModel()->index(r, 0);
            if (v->visualRect(i).intersects(v->viewport()->rect()) && i.data(FPic).toInt() != 1)
                ++n;
        }
        return n;
    }
    // Runs the loop until rows rows are listed and every thumbnail asked for
    // is made and taken, and nothing more is asked for.
    bool settle(int rows)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (this->rows() != rows || !w.picThread()->waitUntilIdle(0))
                continue;
            const int before = made;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (w.picThread()->waitUntilIdle(0) && made == before && this->rows() == rows)
                return true;
        }
        return false;
    }
};

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void firstScreen(benchmark::State& state, bool cold)
{
    const QString dir = folderOf(QStringLiteral("screen"), kFolderRows);
    if (dir.isEmpty()) {
        state.SkipWithError("captures not written");
        return;
    }
    double cpu = 0, workers = 0, thumbs = 0, without = 0;
    for (auto _ : state) {
        if (cold)
            dropCache(dir);
        Browser b;
        const zvbench::CostSpan span;
        QElapsedTimer t;
        t.start();
        if (!b.load(dir) || !b.settle(kFolderRows)) {
            state.SkipWithError("not settled");
            return;
        }
        state.SetIterationTime(seconds(t));
        cpu += threadCpu("PicThread");
        workers += span.workersCpuMs() / 1e3;
        thumbs += b.made;
        without += b.inViewWithout();
    }
    state.counters["inViewWithout"] = benchmark::Counter(without, benchmark::Counter::kAvgIterations);
    state.counters["thumbCpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["workersCpu_s"] = benchmark::Counter(workers, benchmark::Counter::kAvgIterations);
    state.counters["thumbnails"] = benchmark::Counter(thumbs, benchmark::Counter::kAvgIterations);
}

// 200 captures written one after another into the shown folder, 5 ms
// apart, as a camera's burst or a quick copy lands them.
void arrivals(benchmark::State& state)
{
    captures();
    double cpu = 0, thumbs = 0, all = 0, workers = 0, without = 0;
    for (auto _ : state) {
        const QString dir = emptyFolder(QStringLiteral("arrivals"));
        Browser b;
        if (!b.load(dir)) {
            state.SkipWithError("not loaded");
            return;
        }
        const double cpu0 = threadCpu("PicThread"), all0 = processCpu();
        const zvbench::CostSpan span;
        QElapsedTimer t;
        t.start();
        std::thread writer([&] {
            for (int i = 0; i < kArrivals; ++i) {
                writeFile(dir + "/" + captureName(i), captures()[size_t(i % kPages)]);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool ok = b.settle(kArrivals);
        writer.join();
        if (!ok) {
            state.SkipWithError("not settled");
            return;
        }
        state.SetIterationTime(seconds(t));
        cpu += threadCpu("PicThread") - cpu0;
        all += processCpu() - all0;
        workers += span.workersCpuMs() / 1e3;
        thumbs += b.made;
        without += b.inViewWithout();
    }
    state.counters["inViewWithout"] = benchmark::Counter(without, benchmark::Counter::kAvgIterations);
    state.counters["thumbCpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["programCpu_s"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
    state.counters["workersCpu_s"] = benchmark::Counter(workers, benchmark::Counter::kAvgIterations);
    state.counters["thumbnails"] = benchmark::Counter(thumbs, benchmark::Counter::kAvgIterations);
}

// cp of the captures into the shown (empty) folder.
void copy(benchmark::State& state)
{
    const int n = copyFiles();
    const QString source = folderOf(QStringLiteral("source-%1").arg(n), n);
    if (source.isEmpty()) {
        state.SkipWithError("captures not written");
        return;
    }
    double cpu = 0, thumbs = 0, all = 0, workers = 0, after = 0, without = 0;
    for (auto _ : state) {
        const QString dir = emptyFolder(QStringLiteral("copied"));
        Browser b;
        if (!b.load(dir)) {
            state.SkipWithError("not loaded");
            return;
        }
        std::vector<std::string> args{"cp"};
        for (int i = 0; i < n; ++i)
            args.push_back((source + "/" + captureName(i)).toStdString());
        args.push_back(dir.toStdString());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const double cpu0 = threadCpu("PicThread"), all0 = processCpu();
        const zvbench::CostSpan span;
        QElapsedTimer t;
        t.start();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execvp("cp", argv.data());
            ::_exit(127);
        }
        // The copy's end, seen from the loop.
        std::atomic<qint64> copied{-1};
        rusage cpUsage{};
        std::thread reaper([&] {
            int status = 0;
            ::wait4(pid, &status, 0, &cpUsage);
            copied = t.nsecsElapsed();
        });
        const bool ok = b.settle(n);
        reaper.join();
        if (!ok) {
            state.SkipWithError("not settled");
            return;
        }
        const qint64 end = t.nsecsElapsed();
        state.SetIterationTime(seconds(t));
        after += double(end - copied) / 1e9;
        cpu += threadCpu("PicThread") - cpu0;
        all += processCpu() - all0;
        // The workers' time, less cp's (a reaped child as well).
        workers += span.workersCpuMs() / 1e3 - (double(cpUsage.ru_utime.tv_sec + cpUsage.ru_stime.tv_sec) +
                                                 double(cpUsage.ru_utime.tv_usec + cpUsage.ru_stime.tv_usec) / 1e6);
        thumbs += b.made;
        without += b.inViewWithout();
    }
    state.counters["files"] = n;
    state.counters["inViewWithout"] = benchmark::Counter(without, benchmark::Counter::kAvgIterations);
    state.counters["idleAfterCopy_s"] = benchmark::Counter(after, benchmark::Counter::kAvgIterations);
    state.counters["thumbCpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["programCpu_s"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
    state.counters["workersCpu_s"] = benchmark::Counter(workers, benchmark::Counter::kAvgIterations);
    state.counters["thumbnails"] = benchmark::Counter(thumbs, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(firstScreen, warm, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(firstScreen, cold, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(arrivals)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(copy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv)
{
    // A widget needs a GUI application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser's notes of every file it lists stay out of the figures.
    qputenv("QT_LOGGING_RULES", "*.debug=false\n*.info=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The captures take some hundreds of megabytes.
    QDir(QString::fromStdString(benchFolder())).removeRecursively();
    return 0;
}
