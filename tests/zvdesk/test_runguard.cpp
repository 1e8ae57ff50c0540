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

#include <sys/stat.h>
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
    EXPECT_TRUE(third.errorString().isEmpty());
    {
        RunGuard fourth(key);
        EXPECT_FALSE(fourth.tryToRun());
        EXPECT_TRUE(fourth.errorString().isEmpty()) << fourth.errorString().toStdString();
    }
}

namespace {

// TMPDIR set while it lives; the previous value comes back.
class TempFolderSetting {
public:
    explicit TempFolderSetting(const QString& dir) : had(qEnvironmentVariableIsSet("TMPDIR")), old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", dir.toUtf8());
    }
    ~TempFolderSetting()
    {
        if (had)
            qputenv("TMPDIR", old);
        else
            qunsetenv("TMPDIR");
    }

private:
    const bool had;
    const QByteArray old;
};

}  // namespace

TEST(RunGuard, NoPlaceForTheKeyFilesIsNoOtherCopy)
{
    const QString key = QString("zvtest-runguard-nokey-%1").arg(getpid());
    // A folder nobody, not even root, can create files in.
    TempFolderSetting tmp("/proc/self");
    RunGuard guard(key);
    EXPECT_FALSE(guard.isAnotherRunning());
    EXPECT_FALSE(guard.errorString().isEmpty());
    EXPECT_FALSE(guard.tryToRun());
    EXPECT_FALSE(guard.errorString().isEmpty());
    guard.release();
}

// ---- the program itself, started twice ------------------------------------

namespace {

const char* const kNoGuardWarning = "cannot check for another running copy";

// The unprivileged user the root-only cases run a copy as.
const unsigned kOtherUser = 65534;

// One installation of the staged program: its own folder (the program file
// copied, everything else linked), its own icon.ini naming the process, the
// log folder and the settings file, and a private home.
struct Install {
    QString app, log, settings, home;
};

// Copies of the staged program; by default with a private folder for the
// guard's key files.
class ProgramCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        root = QString::fromStdString(tmp.path());
        ipc = root + "/ipc";
        ASSERT_TRUE(QDir().mkpath(ipc));
        stage = QString::fromStdString(zvtest::stageDir());
        ASSERT_TRUE(QFileInfo(stage + "/zvdesk").isExecutable()) << "zvdesk not built in " << stage.toStdString();
        ASSERT_NO_FATAL_FAILURE(install(own, "user1"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", own.home);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("TMPDIR", ipc);
        leftovers << Leftover{runGuardKey(geteuid()), ipc};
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
        for (const Leftover& l : leftovers) {
            TempFolderSetting setting(l.folder);
            {
                RunGuard clear(l.key);
            }
            for (const char* salt : {"_memLockKey", "_sharedmemKey"})
                QSystemSemaphore(generateKeyHash(l.key, salt), 1, QSystemSemaphore::Create);
        }
    }

    // An installation under the test folder, owned by `owner` where that is
    // not the test's own user.
    void install(Install& in, const QString& name, int owner = -1)
    {
        const QString base = root + "/" + name;
        in = Install{base + "/app", base + "/log", base + "/settings/UILastSetting.ini", base + "/home"};
        for (const QString& d : {in.app, in.log, base + "/settings", in.home})
            ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_TRUE(QFile::copy(stage + "/zvdesk", in.app + "/zvdesk"));
        for (const QFileInfo& e : QDir(stage).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (e.fileName() == "zvdesk" || e.fileName() == "icon.ini")
                continue;
            ASSERT_TRUE(QFile::link(e.absoluteFilePath(), in.app + "/" + e.fileName())) << e.fileName().toStdString();
        }
        ASSERT_TRUE(QFile::copy(stage + "/icon.ini", in.app + "/icon.ini"));
        QFile(in.app + "/icon.ini").setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            QSettings s(in.app + "/icon.ini", QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue("ProcessName/nameString", processName);
            s.setValue("LogState/LogPath", in.log);
            s.setValue("LastSetting/path", in.settings);
        }
        if (owner >= 0) {
            // The other user reads the program's files and owns its own
            // folders; the test folder itself can be passed through.
            QFile(in.app + "/icon.ini").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                       QFile::ReadOther);
            for (const QString& p : {root, base})
                ASSERT_EQ(chmod(QFile::encodeName(p).constData(), 0755), 0) << p.toStdString();
            for (const QString& d : {in.log, base + "/settings", in.home})
                ASSERT_EQ(chown(QFile::encodeName(d).constData(), uid_t(owner), gid_t(owner)), 0)
                    << d.toStdString();
        }
    }

    QString runGuardKey(unsigned user) const { return zvstart::runGuardKey(processName, user); }

    // Starts the copy of `in`, as `user` when that is given (through setpriv).
    QProcess* launch(const Install& in, const QProcessEnvironment& e, int user = -1)
    {
        auto* p = new QProcess;
        copies << p;
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(in.app);
        if (user < 0) {
            p->start(in.app + "/zvdesk", QStringList());
        } else {
            const QString id = QString::number(user);
            p->start("setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", in.app + "/zvdesk"});
        }
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    QProcess* launch() { return launch(own, env); }

    // The main window was built: it has written the settings file and said
    // whether a capture key is connected.
    static bool windowBuilt(const Install& in, QProcess* p, QByteArray& out)
    {
        out += p->readAllStandardOutput();
        return out.contains("按键") && QFileInfo::exists(in.settings);
    }
    // Waits (bounded) until the window is built or the copy has ended.
    static bool waitForWindow(const Install& in, QProcess* p, QByteArray& out)
    {
        (void)QTest::qWaitFor([&] { return windowBuilt(in, p, out) || p->state() != QProcess::Running; }, 90000);
        return windowBuilt(in, p, out) && p->state() == QProcess::Running;
    }
    // A copy that must end refused: status 1 with the message.
    static void expectRefused(QProcess* p)
    {
        ASSERT_TRUE(p->waitForFinished(90000));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << err.toStdString();
    }
    static QString log(const Install& in)
    {
        QString all;
        for (const QFileInfo& f : QDir(in.log).entryInfoList(QDir::Files)) {
            QFile file(f.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    // The cases that start a copy as another user need root.
    static bool canSwitchUser() { return geteuid() == 0; }

    struct Leftover {
        QString key, folder;
    };

    zvtest::TempDir tmp;
    QString root, ipc, stage;
    Install own;
    const QString processName = QString("zvguard%1").arg(getpid());
    QProcessEnvironment env;
    QList<QProcess*> copies;
    QList<Leftover> leftovers;
};

TEST_F(ProgramCopies, SecondStartEndsWithItsMessageAndTheFirstRunsOn)
{
    QProcess* first = launch();
    QByteArray firstOut;
    ASSERT_TRUE(waitForWindow(own, first, firstOut)) << first->readAllStandardError().toStdString();
    QFile settings(own.settings);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    const QDateTime modifiedBefore = QFileInfo(own.settings).lastModified();

    QProcess* second = launch();
    ASSERT_NO_FATAL_FAILURE(expectRefused(second));
    // It never built a window, so it touched neither the camera library nor
    // the settings.
    EXPECT_FALSE(second->readAllStandardOutput().contains("按键"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);
    settings.close();
    EXPECT_EQ(QFileInfo(own.settings).lastModified(), modifiedBefore);
    EXPECT_TRUE(log(own).contains(QString::fromUtf8(zvstart::kAlreadyRunningText)));
    EXPECT_FALSE(log(own).contains(kNoGuardWarning)) << log(own).toStdString();

    // The refused start left the first copy's guard in place: it runs on, and
    // the next start is refused as well.
    EXPECT_EQ(first->state(), QProcess::Running);
    ASSERT_NO_FATAL_FAILURE(expectRefused(launch()));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first copy dies without releasing its guard; the next start runs.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(QFile::remove(own.settings));
    QProcess* third = launch();
    QByteArray thirdOut;
    EXPECT_TRUE(waitForWindow(own, third, thirdOut)) << third->readAllStandardError().toStdString();
}

TEST_F(ProgramCopies, OtherUserWithoutWritableTempFolderStartsWithAWarning)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to start the program as another user";
    Install other;
    ASSERT_NO_FATAL_FAILURE(install(other, "user2", int(kOtherUser)));
    // Root's folder: the other user may read it but not create files in it.
    const QString locked = root + "/locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0755), 0);
    QProcessEnvironment e = env;
    e.insert("HOME", other.home);
    e.insert("XDG_CONFIG_HOME", other.home + "/.config");
    e.insert("TMPDIR", locked);
    QProcess* copy = launch(other, e, int(kOtherUser));
    QByteArray out;
    ASSERT_TRUE(waitForWindow(other, copy, out)) << copy->readAllStandardError().toStdString();
    const QString lg = log(other);
    EXPECT_TRUE(lg.contains(kNoGuardWarning)) << lg.toStdString();
    EXPECT_TRUE(lg.contains(locked)) << lg.toStdString();
    EXPECT_FALSE(lg.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << lg.toStdString();
}

TEST_F(ProgramCopies, SecondUserBesideTheFirstUsersCopyStarts)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to start the program as another user";
    // Both with the usual temp folder, the same process name.
    QProcessEnvironment e = env;
    e.insert("TMPDIR", "/tmp");
    leftovers << Leftover{runGuardKey(geteuid()), "/tmp"} << Leftover{runGuardKey(kOtherUser), "/tmp"};
    QProcess* first = launch(own, e);
    QByteArray firstOut;
    ASSERT_TRUE(waitForWindow(own, first, firstOut)) << first->readAllStandardError().toStdString();

    Install other;
    ASSERT_NO_FATAL_FAILURE(install(other, "user2", int(kOtherUser)));
    e.insert("HOME", other.home);
    e.insert("XDG_CONFIG_HOME", other.home + "/.config");
    QProcess* second = launch(other, e, int(kOtherUser));
    QByteArray secondOut;
    ASSERT_TRUE(waitForWindow(other, second, secondOut)) << second->readAllStandardError().toStdString();
    // It holds a guard of its own, not none.
    const QString lg = log(other);
    EXPECT_FALSE(lg.contains(kNoGuardWarning)) << lg.toStdString();
    EXPECT_FALSE(lg.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << lg.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

}  // namespace
