// The main window's start never reads another account's settings: a user
// folder, a settings file or a save folder of another account's (or a link
// to one) gives way to the account's own, and the log says why, once.
#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "account_files.h"
#include "shared_folder.h"
#include "test_main_fixture.h"

// Texts in failure messages as texts.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using zvtest::bytesOf;
using zvtest::ownerOf;
using zvtest::path8;

const uid_t kOther = zvtest::kOtherUser;

// Collects the warnings of the process while it lives.
class Warnings {
public:
    Warnings() { s_previous = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }
    static QStringList containing(const QString& text)
    {
        QMutexLocker lock(&s_mutex);
        QStringList found;
        for (const QString& l : s_lines)
            if (l.contains(text))
                found << l;
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        if (type == QtWarningMsg) {
            QMutexLocker lock(&s_mutex);
            s_lines << msg;
        }
        if (s_previous)
            s_previous(type, context, msg);
    }
    static QtMessageHandler s_previous;
    static QMutex s_mutex;
    static QStringList s_lines;
};
QtMessageHandler Warnings::s_previous = nullptr;
QMutex Warnings::s_mutex;
QStringList Warnings::s_lines;

bool giveAway(const QString& path)
{
    return lchown(path8(path).constData(), kOther, kOther) == 0;
}

// A settings file as another account's earlier run left it.
void writeTheirSettings(const QString& file, const QString& saveFolder)
{
    QSettings s(file, QSettings::IniFormat);
    s.setValue("MainSettings/FilePath", saveFolder);
    s.setValue("MainSettings/NameBase", "Theirs");
    s.setValue("MainSettings/StartNum", "77");
    s.setValue("CamSettings/FileFormat", "bmp");
}

class AccountsTest : public MainTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give files to another account";
        MainTest::SetUp();
    }

    // A program folder, a home and a config folder of their own for each
    // row: each row is a first start in its own place.
    void freshPlace(int row)
    {
        base = root + QString("/row%1").arg(row);
        app = base + "/app";
        home = base + "/home/user1";
        ASSERT_TRUE(QDir().mkpath(app));
        ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        const QString stage = QString::fromStdString(zvtest::stageDir());
        for (const char* f : {"icon.ini", "CamModel.ini"})
            ASSERT_TRUE(QFile::copy(stage + "/" + f, app + "/" + f)) << f;
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (base + "/config").toUtf8());
        CToolHelper::setConfigDir(app);
        theirs = base + "/theirs";
        ASSERT_TRUE(QDir().mkpath(theirs + "/pictures"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(theirs + "/pictures/not-yours.png"));
        for (const QString& p : {theirs, theirs + "/pictures", theirs + "/pictures/not-yours.png"})
            ASSERT_TRUE(giveAway(p)) << p.toStdString();
    }
    // The account's own settings, naming saveFolder.
    void writeOwnSettings(const QString& saveFolder)
    {
        writeSettings({{"FilePath", saveFolder}, {"NameBase", "Mine"}}, {{"FileFormat", "png"}});
    }

    QString base;    // the row's own folder
    QString theirs;  // a folder of the other account's, with its save folder "pictures"
};

// The settings are another account's: the start uses the account's own
// settings file and save folder with the defaults, leaves the other
// account's files as they were, and says why once.
TEST_F(AccountsTest, AnotherAccountsUserFolderOrSettingsFileIsNotRead)
{
    struct Row {
        const char* what;
        // Puts the other account's settings where this account's are looked
        // for; returns the settings file the program must not use.
        std::function<QString()> plant;
        const char* why;
    } rows[] = {
        {"a user folder of the other account's",
         [this] {
             QDir().mkpath(userDir());
             writeTheirSettings(settingsFile(), theirs + "/pictures");
             giveAway(settingsFile());
             giveAway(userDir());
             return settingsFile();
         },
         "its folder belongs to uid 65534"},
        {"a settings file of the other account's in the account's own user folder",
         [this] {
             QDir().mkpath(userDir());
             writeTheirSettings(settingsFile(), theirs + "/pictures");
             giveAway(settingsFile());
             return settingsFile();
         },
         "it belongs to uid 65534"},
        {"a link of the other account's as the user folder, in a program folder all may write",
         [this] {
             writeTheirSettings(theirs + "/UILastSetting.ini", theirs + "/pictures");
             giveAway(theirs + "/UILastSetting.ini");
             chmod(path8(app).constData(), 01777);
             QFile::link(theirs, userDir());
             giveAway(userDir());
             return settingsFile();
         },
         "a link on the way to it may be another user's"},
        {"a link of the account's own as the user folder, to the other account's folder",
         [this] {
             writeTheirSettings(theirs + "/UILastSetting.ini", theirs + "/pictures");
             giveAway(theirs + "/UILastSetting.ini");
             QFile::link(theirs, userDir());
             return settingsFile();
         },
         "its folder belongs to uid 65534"},
        {"a link of the account's own as the settings file, to the other account's file",
         [this] {
             writeTheirSettings(theirs + "/UILastSetting.ini", theirs + "/pictures");
             giveAway(theirs + "/UILastSetting.ini");
             QDir().mkpath(userDir());
             QFile::link(theirs + "/UILastSetting.ini", settingsFile());
             return settingsFile();
         },
         "its folder belongs to uid 65534"},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(freshPlace(i++));
        const QString refused = row.plant();
        const QString theirFile = QFileInfo(refused).canonicalFilePath();
        ASSERT_FALSE(theirFile.isEmpty());
        const QByteArray theirBytes = bytesOf(theirFile);
        ASSERT_TRUE(theirBytes.contains("Theirs"));
        const QStringList theirNames =
            QDir(QFileInfo(theirFile).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        Warnings warnings;
        ADFmain* w = start();
        const QString own = CToolHelper::fallbackLastSettingFile();
        EXPECT_EQ(w->settingFilePath(), own);
        EXPECT_EQ(w->setInfo().savepath, saveDir());
        EXPECT_EQ(w->setInfo().nameFormat.nameBase, "CameraImage");
        EXPECT_EQ(w->setInfo().nameFormat.startNum, 1);
        EXPECT_EQ(w->camImage().fileformat, "jpg");
        EXPECT_EQ(w->browser()->filePath(), saveDir());
        EXPECT_TRUE(QDir(saveDir()).exists());
        EXPECT_EQ(ownerOf(saveDir()), geteuid());
        {
            QSettings mine(own, QSettings::IniFormat);
            EXPECT_EQ(mine.value("MainSettings/FilePath").toString(), saveDir());
            EXPECT_EQ(mine.value("MainSettings/NameBase").toString(), "CameraImage");
        }
        EXPECT_EQ(ownerOf(own), geteuid());

        const QStringList said = Warnings::containing("\"" + refused + "\" not used");
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said.first().contains(row.why)) << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(own)) << said.first().toStdString();

        // Closing writes the account's own file only.
        w->onButtonCloseClicked();
        win.reset();
        EXPECT_EQ(bytesOf(theirFile), theirBytes);
        EXPECT_EQ(ownerOf(theirFile), kOther);
        EXPECT_EQ(QDir(QFileInfo(theirFile).absolutePath())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  theirNames);
    }
}

// The account's own settings name a save folder that is another account's:
// the settings are read, but the browser shows the account's own save
// folder, made for it, and the log says why once.
TEST_F(AccountsTest, AnotherAccountsSaveFolderInTheSettingsIsNotUsed)
{
    struct Row {
        const char* what;
        // Returns the save folder the settings name.
        std::function<QString()> plant;
        const char* why;  // null: the folder is used
    } rows[] = {
        {"the other account's save folder", [this] { return theirs + "/pictures"; },
         "it belongs to uid 65534"},
        {"the account's own link to the other account's save folder",
         [this] {
             QFile::link(theirs + "/pictures", home + "/scans");
             return home + "/scans";
         },
         "it belongs to uid 65534"},
        {"a link the other account put in a shared folder",
         [this] {
             const QString shared = base + "/shared";
             QDir().mkpath(shared);
             chmod(path8(shared).constData(), 01777);
             QDir().mkpath(home + "/Documents/mine");
             QFile::link(home + "/Documents/mine", shared + "/scans");
             giveAway(shared + "/scans");
             return shared + "/scans";
         },
         "a link on the way to it may be another user's"},
        {"a folder of the account's own inside one the other account made in a shared folder",
         [this] {
             const QString shared = base + "/shared";
             QDir().mkpath(shared);
             chmod(path8(shared).constData(), 01777);
             QDir().mkpath(shared + "/made/scans");
             giveAway(shared + "/made");
             return shared + "/made/scans";
         },
         "it lies in a folder another user made"},
        {"a folder of the account's own", [this] {
             QDir().mkpath(home + "/Documents/mine");
             return home + "/Documents/mine";
         },
         nullptr},
        {"a folder that is not there yet", [this] { return home + "/Documents/later"; }, nullptr},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(freshPlace(i++));
        const QString named = row.plant();
        writeOwnSettings(named);

        Warnings warnings;
        ADFmain* w = start();
        EXPECT_EQ(w->settingFilePath(), settingsFile());
        EXPECT_EQ(w->setInfo().nameFormat.nameBase, "Mine");
        EXPECT_EQ(w->camImage().fileformat, "png");
        const QStringList said = Warnings::containing("\"" + named + "\" of the settings is not used");
        if (row.why) {
            EXPECT_EQ(w->setInfo().savepath, saveDir());
            EXPECT_EQ(w->browser()->filePath(), saveDir());
            EXPECT_TRUE(QDir(saveDir()).exists());
            EXPECT_EQ(ownerOf(saveDir()), geteuid());
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said.first().contains(row.why)) << said.first().toStdString();
            EXPECT_TRUE(said.first().contains(saveDir())) << said.first().toStdString();
        } else {
            EXPECT_EQ(w->setInfo().savepath, named);
            EXPECT_EQ(w->browser()->filePath(), named);
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
            EXPECT_FALSE(QDir(saveDir()).exists()) << "no other save folder is made";
        }
        // What close writes back is the folder the account used.
        w->onButtonCloseClicked();
        EXPECT_EQ(stored("MainSettings/FilePath"), row.why ? saveDir() : named);
        win.reset();
        EXPECT_EQ(ownerOf(theirs + "/pictures"), kOther);
        EXPECT_EQ(QDir(theirs + "/pictures").entryList(QDir::Files), QStringList{"not-yours.png"});
    }
}

}  // namespace
