// The daily log's cost a message: a line written in full (what every
// message cost before repeats were counted), a repeat left out, a line of a
// flood of numbered lines left out, and the read of a PNG whose decoder
// warns once a chunk, with the handler and with one that drops every message.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QTemporaryDir>

#include "ctoolhelper.h"
#include "msgoutput.h"
#include "png_bad_checksums.h"

namespace {

// A log folder and an icon.ini naming it, for the run of one benchmark.
struct LogPlace {
    QTemporaryDir dir;
    LogPlace()
    {
        QFile ini(dir.path() + "/icon.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write(("[LogState]\nLogPath=" + dir.path() + "\nLogName=bench\n").toUtf8());
        ini.close();
        CToolHelper::setConfigDir(dir.path());
    }
    ~LogPlace()
    {
        zvlog::endRuns();
        CToolHelper::setConfigDir(QString());
    }
};

// A fixed offset, as the handler's own clock gives: no time zone look-up
// in the loop.
const QDateTime kStart(QDate(2024, 3, 5), QTime(8, 0), Qt::OffsetFromUTC, 3600);

void BM_LineWrittenInFull(benchmark::State& state)
{
    LogPlace place;
    const QMessageLogContext ctx("png.cpp", 12, "void read()", "default");
    qint64 i = 0;
    // Two seconds apart: each a run of its own.
    for (auto _ : state)
        zvlog::writeMessage(QtWarningMsg, ctx, "libpng warning: tEXt: CRC error", kStart.addSecs(2 * i++));
}
BENCHMARK(BM_LineWrittenInFull);

void BM_RepeatLeftOut(benchmark::State& state)
{
    LogPlace place;
    const QMessageLogContext ctx("png.cpp", 12, "void read()", "default");
    qint64 i = 0;
    for (auto _ : state)
        zvlog::writeMessage(QtWarningMsg, ctx, "libpng warning: tEXt: CRC error", kStart.addMSecs(i++ / 16));
}
BENCHMARK(BM_RepeatLeftOut);

// A flood of lines that differ in a number, as a decoder's warning a chunk:
// past the first ones each is left out and counted.
void BM_NumberedLineLeftOut(benchmark::State& state)
{
    LogPlace place;
    const QMessageLogContext ctx("png.cpp", 12, "void read()", "default");
    qint64 i = 0;
    for (auto _ : state) {
        zvlog::writeMessage(QtWarningMsg, ctx, QString("libpng warning: chunk %1: CRC error").arg(i),
                            kStart.addMSecs(i / 16));
        ++i;
    }
}
BENCHMARK(BM_NumberedLineLeftOut);

void dropAll(QtMsgType, const QMessageLogContext&, const QString&) {}

// range(0): 1 with the log handler, 0 with one that drops every message.
void BM_ReadPngOfBadCheckSums(benchmark::State& state)
{
    LogPlace place;
    const QByteArray png = zvtest::pngOfBadCheckSums(20000);
    qInstallMessageHandler(state.range(0) ? MsgOutput : dropAll);
    for (auto _ : state) {
        QBuffer in;
        in.setData(png);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in, "png");
        benchmark::DoNotOptimize(reader.read());
    }
    qInstallMessageHandler(nullptr);
    state.counters["chunks"] = 20000;
}
BENCHMARK(BM_ReadPngOfBadCheckSums)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
