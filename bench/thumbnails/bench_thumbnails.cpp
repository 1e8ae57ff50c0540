// The browser's first screen of thumbnails (24 captures of 4160 x 3120,
// drawn pages saved by the image library at quality 50, as the camera saves
// them), the capture strip's thumbnail and the preview of a capture and of
// a large PNG: made at their size, against the whole decode and Qt's
// scaling that made them before.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <string>

#include "../bench_folder.h"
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

const QStringList& firstScreen()
{
    static const QStringList files = [] {
        QStringList f;
        // Four different pages, each saved under six names.
        QString made[4];
        for (int i = 0; i < 4; ++i)
            made[i] = capture(i);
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

}  // namespace

BENCHMARK(firstScreenWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(firstScreenAtSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stripWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stripAtSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, captureWhole, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, captureAtSize, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, pngWhole, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(preview, pngAtSize, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();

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
