// The save worker's join of an identity card's two sides: both are decoded
// by the decode worker; a side that is missing, refused or not a picture
// fails the join, says why in the log and loses no file.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>

#include "getscannerinfothread.h"
#include "test_capture_fixture.h"

namespace {

// The warnings logged while it lives.
class WarningLog {
public:
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    static QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            lines << text;
    }
    static QtMessageHandler s_previous;
};
QStringList WarningLog::lines;
QtMessageHandler WarningLog::s_previous = nullptr;

class IdCardJoin : public CaptureWindowTest {};

}  // namespace

TEST_F(IdCardJoin, BothSidesAreDecodedByTheDecodeWorker)
{
    enum Front { Good, Missing, AboveThePixelLimit, NotAPicture };
    const struct {
        const char* name;
        Front front;
        const char* logged;  // in the log line of the front side
    } cases[] = {
        {"good pair", Good, nullptr},
        {"missing front", Missing, "cannot be read"},
        {"front above the pixel limit", AboveThePixelLimit, "cannot be decoded: over the limit"},
        {"front of text", NotAPicture, "cannot be decoded: decode failed"},
    };
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString front = folder + "/a.jpg";
        switch (c.front) {
        case Good: {
            QImage blue(80, 60, QImage::Format_RGB888);
            blue.fill(Qt::blue);
            ASSERT_TRUE(blue.save(front));
            break;
        }
        case Missing:
            break;
        case AboveThePixelLimit: {
            // 100.5 million pixels in a small file: a one-bit PNG.
            QImage mono(10050, 10000, QImage::Format_Mono);
            mono.fill(0);
            ASSERT_TRUE(mono.save(front, "png"));
            break;
        }
        case NotAPicture: {
            QFile f(front);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
            break;
        }
        }
        const QString target = folder + "/Card_1.jpg";
        GetScannerInfoThread worker(folder + "/b.jpg", QString(), 0, 0, 0, 0);
        worker.setIdCardJoin(front, target, 1);
        QSignalSpy over(&worker, &GetScannerInfoThread::signalOver);
        QSignalSpy failed(&worker, &GetScannerInfoThread::signalCaptureFailed);
        WarningLog::lines.clear();
        {
            WarningLog log;
            worker.slotSaveImg();
        }
        ASSERT_EQ(over.count(), 1) << c.name;
        if (c.front == Good) {
            EXPECT_EQ(over[0][0].toString().toStdString(), target.toStdString()) << c.name;
            EXPECT_EQ(failed.count(), 0) << c.name;
            const QImage card(target);
            ASSERT_EQ(card.size(), QSize(160, 60)) << c.name;
            // The front on the left, the back (its red block) on the right.
            EXPECT_GT(QColor(card.pixel(40, 30)).blue(), 200) << c.name;
            EXPECT_GT(QColor(card.pixel(110, 22)).red(), 200) << c.name;
            EXPECT_LT(QColor(card.pixel(110, 22)).blue(), 60) << c.name;
            EXPECT_EQ(files(), QStringList{"Card_1.jpg"}) << c.name;
            continue;
        }
        EXPECT_EQ(over[0][0].toString().toStdString(), "") << c.name;
        ASSERT_EQ(failed.count(), 1) << c.name;
        EXPECT_EQ(failed[0][0].toInt(), int(GetScannerInfoThread::JoinFailed)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
        // The back side stays where the camera put it.
        EXPECT_TRUE(QFileInfo(folder + "/b.jpg").isFile()) << c.name;
        const QStringList frontLines =
            WarningLog::lines.filter("front of the identity card (" + front + ") " + c.logged);
        EXPECT_EQ(frontLines.size(), 1) << c.name << ": " << WarningLog::lines.join(" | ").toStdString();
    }
}
