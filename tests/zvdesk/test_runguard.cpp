#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSystemSemaphore>
#include <QTest>

#include <unistd.h>

#include "qt_app.h"
#include "runguard.h"
#include "startup.h"
#include "temp_dir.h"

TEST(RunGuard, KeyHashIsSha1OfKeyAndSalt)
{
    EXPECT_EQ(generateKeyHash("abc", ""), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(generateKeyHash("ab", "c"), generateKeyHash("abc", ""));
    EXPECT_EQ(generateKeyHash(QStringLiteral("键"), "_s"),
              QString(QCryptographicHash::hash(QStringLiteral("键_s").toUtf8(), QCryptographicHash::Sha1).toHex()));
}

TEST(RunGuard, SecondGuardSeesTheFirst)
{
    const QString key = QString("zvtest-runguard-%1").arg(getpid());
    RunGuard first(key);
    EXPECT_FALSE(first.isAnotherRunning());
    ASSERT_TRUE(first.tryToRun());
    EXPECT_FALSE(first.isAnotherRunning()); // its own segment does not count
    {
        RunGuard second(key);
        EXPECT_TRUE(second.isAnotherRunning());
        EXPECT_FALSE(second.tryToRun());
    }
    first.release();
    RunGuard third(key);
    EXPECT_FALSE(third.isAnotherRunning());
    EXPECT_TRUE(third.tryToRun());
}

// ---- the program itself, started twice ------------------------------------

namespace {

// A private copy of the staged program: its own folder (the program file
// copied, everything else linked), its own icon.ini naming the process, the
// log folder and the settings file, a private home and a private folder for
// the guard's key files.
class ProgramCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        root = QString::fromStdString(tmp.path());
        app = root + "/app";
        ipc = root + "/ipc";
        for (const QString& d : {app, ipc, root + "/home/user1", root + "/log", root + "/settings"})
            ASSERT_TRUE(QDir().mkpath(d));
        const QString stage = QString::fromStdString(zvtest::stageDir());
        ASSERT_TRUE(QFileInfo(stage + "/zvdesk").isExecutable()) << "zvdesk not built in " << stage.toStdString();
        ASSERT_TRUE(QFile::copy(stage + "/zvdesk", app + "/zvdesk"));
        for (const QFileInfo& e : QDir(stage).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (e.fileName() == "zvdesk" || e.fileName() == "icon.ini")
                continue;
            ASSERT_TRUE(QFile::link(e.absoluteFilePath(), app + "/" + e.fileName())) << e.fileName().toStdString();
        }
        ASSERT_TRUE(QFile::copy(stage + "/icon.ini", app + "/icon.ini"));
        QFile(app + "/icon.ini").setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            QSettings s(app + "/icon.ini", QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue("ProcessName/nameString", processName);
            s.setValue("LogState/LogPath", root + "/log");
            s.setValue("LastSetting/path", settingsFile());
        }
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root + "/home/user1");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("TMPDIR", ipc);
    }
    void TearDown() override
    {
        for (QProcess* p : copies) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        // Killed copies leave the segment and two semaphores behind (the
        // guard's lock and the segment's own): a guard on the same key clears
        // the segment, a semaphore opened with Create removes itself.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", ipc.toUtf8());
        {
            RunGuard clear(processName);
        }
        for (const char* salt : {"_memLockKey", "_sharedmemKey"})
            QSystemSemaphore(generateKeyHash(processName, salt), 1, QSystemSemaphore::Create);
        qputenv("TMPDIR", oldTmp);
    }

    QString settingsFile() const { return root + "/settings/UILastSetting.ini"; }
    QProcess* launch()
    {
        auto* p = new QProcess;
        copies << p;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(app);
        p->start(app + "/zvdesk", QStringList());
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // The main window was built: it has written the settings file and said
    // whether a capture key is connected.
    bool windowBuilt(QProcess* p, QByteArray& out)
    {
        out += p->readAllStandardOutput();
        return out.contains("按键") && QFileInfo::exists(settingsFile());
    }
    QString log() const
    {
        QString all;
        for (const QFileInfo& f : QDir(root + "/log").entryInfoList(QDir::Files)) {
            QFile file(f.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    zvtest::TempDir tmp;
    QString root, app, ipc;
    const QString processName = QString("zvguard%1").arg(getpid());
    QProcessEnvironment env;
    QList<QProcess*> copies;
};

TEST_F(ProgramCopies, SecondStartEndsWithItsMessageAndTheFirstRunsOn)
{
    QProcess* first = launch();
    QByteArray firstOut;
    (void)QTest::qWaitFor([&] { return windowBuilt(first, firstOut) || first->state() != QProcess::Running; },
                          90000);
    ASSERT_TRUE(windowBuilt(first, firstOut)) << first->readAllStandardError().toStdString();
    QFile settings(settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    const QDateTime modifiedBefore = QFileInfo(settingsFile()).lastModified();

    QProcess* second = launch();
    ASSERT_TRUE(second->waitForFinished(90000));
    const QString err = QString::fromUtf8(second->readAllStandardError());
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << err.toStdString();
    // It never built a window, so it touched neither the camera library nor
    // the settings.
    EXPECT_FALSE(second->readAllStandardOutput().contains("按键"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);
    settings.close();
    EXPECT_EQ(QFileInfo(settingsFile()).lastModified(), modifiedBefore);
    EXPECT_TRUE(log().contains(QString::fromUtf8(zvstart::kAlreadyRunningText)));

    EXPECT_EQ(first->state(), QProcess::Running);
    QTest::qWait(200);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first copy dies without releasing its guard; the next start runs.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(QFile::remove(settingsFile()));
    QProcess* third = launch();
    QByteArray thirdOut;
    (void)QTest::qWaitFor([&] { return windowBuilt(third, thirdOut) || third->state() != QProcess::Running; },
                          90000);
    EXPECT_TRUE(windowBuilt(third, thirdOut)) << third->readAllStandardError().toStdString();
    EXPECT_EQ(third->state(), QProcess::Running);
}

}  // namespace
