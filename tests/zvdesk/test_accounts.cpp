// Two accounts start one installation of the program, with home folders
// whose paths alone would give them one user folder: each keeps its own
// settings and save folder, and neither reads what the other left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <ostream>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account_files.h"
#include "private_ipc.h"
#include "program_copies.h"
#include "qt_app.h"
#include "shared_folder.h"
#include "startup.h"
#include "temp_dir.h"

// Texts in failure messages as texts.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using zvtest::bytesOf;
using zvtest::ownerOf;
using zvtest::path8;

// The user folder's name by the home path alone: the third field of the
// path when it contains "home", else the second.
QString nameByHomePathAlone(const QString& home)
{
    return home.split('/').value(home.contains("home") ? 2 : 1);
}

// The account's name in the user database, else its user id.
QString accountNameOf(uid_t uid)
{
    const passwd* pw = getpwuid(uid);
    return pw && pw->pw_name && pw->pw_name[0] ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString valueIn(const QString& file, const QString& key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

struct Account {
    uid_t uid = 0;
    QString home, run;
    QString config() const { return home + "/.config/zvdesk/UILastSetting.ini"; }
    QString saveFolder() const { return home + "/Documents/zvdesk"; }
    // Where its log goes: the program's log folder is the superuser's alone,
    // so another account's log is in its own folder.
    QString logFolder(const QString& programLog) const
    {
        return uid == 0 ? programLog : home + "/.local/state/zvdesk/log";
    }
};

// One installation that every account may add a folder to, as one in a
// folder all may write; the superuser and an unprivileged account, whose
// homes lie side by side under .../srv/home.
class TwoAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to start the program as a second account";
        // The copies' guard objects go with the case.
        const std::string why = zvtest::useOwnIpcNamespace();
        if (!why.empty())
            std::fprintf(stderr, "no IPC namespace of the case's own (%s)\n", why.c_str());
        qtApp();
        base = QString::fromStdString(tmp.path());
        ASSERT_EQ(chmod(path8(base).constData(), 0755), 0);
        const QString stage = QString::fromStdString(zvtest::stageDir());
        ASSERT_TRUE(QFileInfo(stage + "/zvdesk").isExecutable()) << "zvdesk not built in " << stage.toStdString();
        app = base + "/app";
        log = base + "/log";
        ASSERT_TRUE(QDir().mkpath(log));
        ASSERT_NO_FATAL_FAILURE(zvtest::installProgram(
            stage, app, {{"ProcessName/nameString", processName}, {"LogState/LogPath", log}, {"LastSetting/path", ""}}));
        ASSERT_EQ(chmod(path8(app).constData(), 01777), 0);
        ASSERT_NO_FATAL_FAILURE(makeAccount(first, 0, base + "/srv/home/first"));
        ASSERT_NO_FATAL_FAILURE(makeAccount(second, zvtest::kOtherUser, base + "/srv/home/second"));
        ASSERT_EQ(nameByHomePathAlone(first.home), nameByHomePathAlone(second.home))
            << "the homes must give one name by their paths alone";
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
        for (const Account* a : {&first, &second})
            if (!a->run.isEmpty())
                zvtest::removeGuard(a->run, zvstart::runGuardKey(processName, a->uid));
    }

    void makeAccount(Account& a, uid_t uid, const QString& home)
    {
        a.uid = uid;
        a.home = home;
        a.run = home + "/run";
        ASSERT_TRUE(QDir().mkpath(a.run));
        ASSERT_EQ(chmod(path8(a.run).constData(), 0700), 0);
        for (const QString& p : {a.home, a.run})
            ASSERT_EQ(chown(path8(p).constData(), uid, uid), 0) << p.toStdString();
    }

    // The user folder the program gives the account.
    QString userFolderOf(const Account& a) const { return app + "/" + accountNameOf(a.uid); }

    // Starts the program as the account, waits (bounded) until its main
    // window is built, which says last whether a capture key is connected,
    // and ends it.
    void runOnce(const Account& a)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", a.home);
        env.insert("XDG_CONFIG_HOME", a.home + "/.config");
        env.insert("XDG_RUNTIME_DIR", a.run);
        env.remove("XDG_STATE_HOME");
        env.remove("XDG_DOCUMENTS_DIR");
        QProcess* p = zvtest::startProgram(app, env, a.uid == 0 ? -1 : int(a.uid));
        copies << p;
        QByteArray out;
        const auto built = [&] {
            out += p->readAllStandardOutput();
            return out.contains("按键");
        };
        (void)QTest::qWaitFor([&] { return built() || p->state() != QProcess::Running; }, 30000);
        const bool ok = built() && p->state() == QProcess::Running;
        p->kill();
        p->waitForFinished(10000);
        ASSERT_TRUE(ok) << "the window was not built: " << p->readAllStandardError().toStdString();
    }

    // The lines of the account's logs that contain text.
    QStringList logLines(const Account& a, const QString& text) const
    {
        QStringList found;
        for (const QFileInfo& f : QDir(a.logFolder(log)).entryInfoList(QDir::Files))
            for (const QString& line : QString::fromUtf8(bytesOf(f.absoluteFilePath())).split('\n'))
                if (line.contains(text))
                    found << line;
        return found;
    }

    zvtest::TempDir tmp;
    QString base, app, log;
    Account first, second;
    const QString processName = QString("zvaccounts%1").arg(getpid());
    QList<QProcess*> copies;
};

TEST_F(TwoAccounts, EachKeepsItsOwnUserFolderSettingsAndSaveFolder)
{
    ASSERT_NO_FATAL_FAILURE(runOnce(first));
    const QString firstSettings = userFolderOf(first) + "/UILastSetting.ini";
    ASSERT_TRUE(QFileInfo::exists(firstSettings));
    EXPECT_EQ(valueIn(firstSettings, "MainSettings/FilePath"), first.saveFolder());
    EXPECT_TRUE(QDir(first.saveFolder()).exists());
    // The first account goes on with settings of its own.
    {
        QSettings s(firstSettings, QSettings::IniFormat);
        s.setValue("MainSettings/NameBase", "FirstsOwn");
    }
    const QByteArray firstBytes = bytesOf(firstSettings);

    ASSERT_NO_FATAL_FAILURE(runOnce(second));
    const QString secondFolder = userFolderOf(second), secondSettings = secondFolder + "/UILastSetting.ini";
    ASSERT_NE(secondFolder, userFolderOf(first));
    ASSERT_TRUE(QFileInfo::exists(secondSettings));
    EXPECT_EQ(ownerOf(secondFolder), second.uid);
    EXPECT_EQ(ownerOf(secondSettings), second.uid);
    EXPECT_EQ(valueIn(secondSettings, "MainSettings/FilePath"), second.saveFolder());
    EXPECT_EQ(valueIn(secondSettings, "MainSettings/NameBase"), "CameraImage");
    EXPECT_TRUE(QDir(second.saveFolder()).exists());
    EXPECT_EQ(ownerOf(second.saveFolder()), second.uid);
    EXPECT_FALSE(QFileInfo::exists(second.config())) << "its user folder was its own to use";
    EXPECT_EQ(bytesOf(firstSettings), firstBytes);
    EXPECT_TRUE(logLines(second, "not used").isEmpty()) << logLines(second, "not used").join('\n').toStdString();

    // The first account's next start reads its own settings again.
    ASSERT_NO_FATAL_FAILURE(runOnce(first));
    EXPECT_EQ(bytesOf(firstSettings), firstBytes);
    EXPECT_FALSE(QFileInfo::exists(first.config()));
}

// What the first account left where the second looks: its user folder
// under the second account's name (as when both were given one name), or
// its save folder in the second account's own settings (as an earlier
// version copied them there when the installation, as usual, was the
// superuser's alone). The second account starts on its own settings and
// save folder; the log says why, once.
TEST_F(TwoAccounts, WhatTheFirstLeftForTheSecondIsNotRead)
{
    struct Row {
        const char* what;
        bool folderOfTheFirst;  // else the second's own settings name the first's save folder
        mode_t install;         // the mode of the program's folder
        const char* said;
    } rows[] = {
        {"the first account's user folder under the second's name", true, 01777, "its folder belongs to uid 0"},
        {"the first account's save folder in the second's own settings", false, 0755, "it belongs to uid 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(chmod(path8(app).constData(), row.install), 0);
        ASSERT_NO_FATAL_FAILURE(runOnce(first));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(first.saveFolder() + "/first.png"));
        const QString firstSettings = userFolderOf(first) + "/UILastSetting.ini";
        ASSERT_TRUE(QFileInfo::exists(firstSettings));

        QString planted;
        if (row.folderOfTheFirst) {
            planted = userFolderOf(second) + "/UILastSetting.ini";
            ASSERT_TRUE(QDir().mkpath(userFolderOf(second)));
            ASSERT_TRUE(QFile::copy(firstSettings, planted));
        } else {
            planted = second.config();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(planted).absolutePath()));
            ASSERT_TRUE(QFile::copy(firstSettings, planted));
            for (const QString& p : {second.home + "/.config", second.home + "/.config/zvdesk", planted})
                ASSERT_EQ(chown(path8(p).constData(), second.uid, second.uid), 0);
            ASSERT_EQ(chmod(path8(second.home + "/.config/zvdesk").constData(), 0700), 0);
        }
        const QByteArray firstBytes = bytesOf(firstSettings), plantedBytes = bytesOf(planted);

        ASSERT_NO_FATAL_FAILURE(runOnce(second));
        const QString own = row.folderOfTheFirst ? second.config() : planted;
        ASSERT_TRUE(QFileInfo::exists(own));
        EXPECT_EQ(ownerOf(own), second.uid);
        EXPECT_TRUE(QDir(second.saveFolder()).exists()) << "its own save folder was made";
        EXPECT_EQ(ownerOf(second.saveFolder()), second.uid);
        EXPECT_EQ(bytesOf(firstSettings), firstBytes);
        EXPECT_EQ(ownerOf(firstSettings), 0u);
        EXPECT_EQ(QDir(first.saveFolder()).entryList(QDir::Files), QStringList{"first.png"});
        if (row.folderOfTheFirst) {
            EXPECT_EQ(bytesOf(planted), plantedBytes) << "the first's file is left as it was";
            EXPECT_EQ(QDir(userFolderOf(second)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"UILastSetting.ini"});
            EXPECT_EQ(valueIn(own, "MainSettings/FilePath"), second.saveFolder());
        }
        const QString refused = row.folderOfTheFirst ? "\"" + planted + "\" not used"
                                                     : "\"" + first.saveFolder() + "\" of the settings is not used";
        const QStringList said = logLines(second, refused);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said.first().contains(row.said)) << said.first().toStdString();

        // The next row starts afresh.
        for (const QString& p : {userFolderOf(first), userFolderOf(second), first.home + "/Documents",
                                 second.home + "/Documents", second.home + "/.config", second.home + "/.local"})
            QDir(p).removeRecursively();
    }
}

}  // namespace
