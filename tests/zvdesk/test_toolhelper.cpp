/*
 * Exercises CToolHelper on real files: icon.ini for texts, colours and flags, CamModel.ini for
 * camera models, and a settings file that is written and read back. The fixture gives each test
 * one temporary folder as the configuration directory and another as XDG_CONFIG_HOME, where the
 * fallback settings file goes. A test writes its files, creates a helper, then calls
 * SettingAllSets() for the icon.ini values or setSettingFilePath() to name the settings file.
 * Several tests change who owns or may write a folder and check which file the helper picks. The
 * last one checks the staged configuration.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPixmap>
#include <QSettings>
#include <QTextStream>

#include <QDir>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "ctoolhelper.h"
#include "qt_app.h"
#include "shared_folder.h"
#include "temp_dir.h"

namespace {

class ToolHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(dir.path()));
        // Keeps the fallback settings file out of the real user's configuration. The folder is new
        // for each test, so settings kept by one test are not found by the next.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    void TearDown() override { CToolHelper::setConfigDir(QString()); }
    void writeIcon(const std::string& text) { ASSERT_TRUE(zvtest::writeFile(dir.file("icon.ini"), text)); }
    QString tmp(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

    // As members, both folders are created before SetUp() and removed after TearDown(), so they
    // exist for the whole time the helper is pointed at them.
    zvtest::TempDir dir;
    zvtest::TempDir config;
};

TEST_F(ToolHelperTest, FlagsAndIntegersParseAsIntegers)
{
    struct Case {
        const char* text;
        bool flag;
        int number;
    } cases[] = {{"yes", false, 0}, {"2", true, 2}, {"0", false, 0}, {"1", true, 1}, {"-3", true, -3}, {"", false, 0}};
    for (const Case& c : cases) {
        // A folder of its own per case: QSettings caches a file by its size
        // and time, and rewrites of one size within a tick would read stale.
        zvtest::TempDir own;
        CToolHelper::setConfigDir(QString::fromStdString(own.path()));
        ASSERT_TRUE(zvtest::writeFile(own.file("icon.ini"), std::string("[IsSupportOCR]\nisSupport=") + c.text +
                                                                  "\n[widthDrawCrop]\nwidth=" + c.text + "\n"));
        CToolHelper h;
        h.SettingAllSets();
        EXPECT_EQ(h.bIsSupportOCR, c.flag) << c.text;
        EXPECT_EQ(h.cropWidth, c.number) << c.text;
    }
}

TEST_F(ToolHelperTest, ColoursAreValidOnlyInRange)
{
    // One component outside 0 to 255 makes the whole colour invalid instead of being clamped:
    // R=300 for the settings window, G=-1 for the list view. The combo box group has key names of
    // its own, fontR to fontB.
    writeIcon("[colorMainUI]\nR=10\nG=20\nB=30\n[colorSetUI]\nR=300\nG=0\nB=0\n"
              "[colorMainItemSelected]\nR=1\nG=2\nB=3\n[colorMainListView]\nR=0\nG=-1\nB=0\n"
              "[colorComboBox]\nfontR=5\nfontG=6\nfontB=7\n");
    CToolHelper h;
    h.SettingAllSets();
    EXPECT_EQ(h.uibackcolor, QColor(10, 20, 30));
    EXPECT_FALSE(h.setuicolor.isValid());
    EXPECT_EQ(h.mainitemselectcolor, QColor(1, 2, 3));
    EXPECT_FALSE(h.mainlistviewcolor.isValid());
    EXPECT_EQ(h.comboBoxfontcolor, QColor(5, 6, 7));
    // A group that is missing reads as black.
    EXPECT_EQ(h.camerauicolor, QColor(0, 0, 0));
}

TEST_F(ToolHelperTest, TextsAndSharedKeys)
{
    // One key can feed several fields: closepresspath fills both close icons, and ofdiconpath
    // fills three image icons. The quotes around "a, b" are needed because QSettings takes a bare
    // comma in an INI value as a list separator.
    writeIcon("[RunName]\nnameString=文档拍摄\n[iconPath]\nclosepresspath=:/c.svg\nofdiconpath=:/o.svg\n"
              "[WarningTips]\nnameLengthIsNull=空\nfileNotFound=\"a, b\"\n");
    CToolHelper h;
    h.SettingAllSets();
    EXPECT_EQ(h.titlename, QStringLiteral("文档拍摄"));
    EXPECT_EQ(h.closeendiconpath, ":/c.svg");
    EXPECT_EQ(h.closepressiconpath, ":/c.svg");
    EXPECT_EQ(h.imageofd, ":/o.svg");
    EXPECT_EQ(h.imagenwd, ":/o.svg");
    EXPECT_EQ(h.imagenpdf, ":/o.svg");
    EXPECT_EQ(h.nameformatnulltip, QStringLiteral("空"));
    EXPECT_EQ(h.fileNotFound, "a, b");
    EXPECT_EQ(h.readSettingValue("RunName", "nameString"), QStringLiteral("文档拍摄"));
    EXPECT_EQ(h.readSettingValue("RunName", "missing"), "");

    // Loading again with the same helper must overwrite the earlier title, even with an empty one.
    writeIcon("[RunName]\nnameString=\n");
    h.SettingAllSets();
    EXPECT_TRUE(h.titlename.isEmpty());
}

TEST_F(ToolHelperTest, MissingIconIniGivesEmptyDefaults)
{
    CToolHelper h;
    h.SettingAllSets();
    EXPECT_TRUE(h.uiiconpath.isEmpty());
    EXPECT_FALSE(h.IsCameraType);
    EXPECT_EQ(h.minwidth, 0);
    EXPECT_EQ(h.titlewarningcolor, QColor(0, 0, 0));
}

TEST_F(ToolHelperTest, MainAndCameraListsRoundTrip)
{
    // An empty LastSetting/path lets the path given to setSettingFilePath() apply; any other value
    // there would win over it.
    writeIcon("[LastSetting]\npath=\n");
    CToolHelper h;
    h.setSettingFilePath(tmp("UILastSetting.ini"));
    QString v = "unchanged";
    // As long as there is no settings file, reading and writing a single value both report -1, and
    // a failed read leaves the caller's string alone. The full list written below creates the
    // file.
    EXPECT_EQ(h.readMainValue("FilePath", v), -1);
    EXPECT_EQ(v, "unchanged");
    EXPECT_EQ(h.setSingleMainValue("FilePath", "/x"), -1);

    // The values stand in the order of mainKeys(), and the loop below compares them index by
    // index.
    const QStringList main = {"/home/u/Documents/zvdesk", "1", "CameraImage", "1", "0", "0", "1"};
    ASSERT_EQ(h.setMainValue(main), 0);
    QStringList cam;
    // Multiples of ten make each camera value recognisable by its index: 180, read back below, was
    // entry 18.
    for (int i = 0; i < 23; ++i)
        cam << QString::number(i * 10);
    // A comma and non-ASCII text must come back as one string, not as a list.
    cam[11] = "水印, 文字";
    ASSERT_EQ(h.setCameraValue(cam), 0);
    for (int i = 0; i < CToolHelper::mainKeys().size(); ++i) {
        ASSERT_EQ(h.readMainValue(CToolHelper::mainKeys()[i], v), 0);
        EXPECT_EQ(v, main[i]);
    }
    for (int i = 0; i < CToolHelper::cameraKeys().size(); ++i) {
        ASSERT_EQ(h.readCameraValue(CToolHelper::cameraKeys()[i], v), 0);
        EXPECT_EQ(v, cam[i]);
    }
    // The eleven watermark values run from WaterMarkType (w0) to WaterFormat (w10) and replace
    // what the camera list stored under those keys. BookExportIndex still holds 180 afterwards, so
    // the other entries are kept.
    QStringList water;
    for (int i = 0; i < 11; ++i)
        water << QString("w%1").arg(i);
    ASSERT_EQ(h.setCameraWaterMarkValue(water), 0);
    h.readCameraValue("WaterMarkType", v);
    EXPECT_EQ(v, "w0");
    h.readCameraValue("WaterFormat", v);
    EXPECT_EQ(v, "w10");
    h.readCameraValue("BookExportIndex", v);
    EXPECT_EQ(v, "180");
    EXPECT_EQ(h.setSingleCameraValue("SupportLight", "1"), 0);
    h.readCameraValue("SupportLight", v);
    EXPECT_EQ(v, "1");
    // An unknown key in an existing file gives an empty string, unlike a missing file, which
    // leaves the argument unchanged.
    h.readCameraValue("NoSuchKey", v);
    EXPECT_EQ(v, "");

    // A short list is refused and writes nothing.
    EXPECT_EQ(h.setMainValue({"only"}), -1);
    h.readMainValue("FilePath", v);
    EXPECT_EQ(v, main[0]);
}

TEST_F(ToolHelperTest, LastSettingPathRule)
{
    writeIcon("[LastSetting]\npath=zvtest_last.ini\n");
    CToolHelper h;
    h.setSettingFilePath(tmp("ignored.ini"));
    // A bare name is placed in /tmp, an absolute path is taken as it is, and an empty value gives
    // way to setSettingFilePath(). The same helper returns a new answer after each rewrite, so
    // icon.ini is looked up on every call.
    EXPECT_EQ(h.configuredLastSettingFile(), "/tmp/zvtest_last.ini");
    writeIcon("[LastSetting]\npath=" + dir.file("abs.ini") + "\n");
    EXPECT_EQ(h.configuredLastSettingFile(), tmp("abs.ini"));
    writeIcon("[LastSetting]\npath=\n");
    EXPECT_EQ(h.configuredLastSettingFile(), tmp("ignored.ini"));
    EXPECT_EQ(h.lastSettingFile(), tmp("ignored.ini"));
    CToolHelper fresh;
    // With neither a configured name nor a set path, just the /tmp/ prefix is left.
    EXPECT_EQ(fresh.configuredLastSettingFile(), "/tmp/");
}

TEST_F(ToolHelperTest, UnwritableLocationFallsBackToUserConfig)
{
    writeIcon("[LastSetting]\npath=\n");
    const QString fallback = QString::fromStdString(config.path()) + "/zvdesk/UILastSetting.ini";
    // A folder that cannot exist: its parent is a plain file.
    zvtest::writeFile(dir.file("plain"), "x");
    CToolHelper h;
    h.setSettingFilePath(tmp("plain/UILastSetting.ini"));
    EXPECT_EQ(h.lastSettingFile(), fallback);
    ASSERT_EQ(h.setMainValue({"/p", "1", "n", "1", "0", "0", "1"}), 0);
    // A second helper given the same unusable path must find what the first one stored, which
    // shows that both arrive at the same fallback file.
    CToolHelper again;
    again.setSettingFilePath(tmp("plain/UILastSetting.ini"));
    QString v;
    ASSERT_EQ(again.readMainValue("NameBase", v), 0);
    EXPECT_EQ(v, "n");
}

// A settings file is read, replaced and locked by name: it is kept only in
// a folder nobody else may write. Elsewhere the user's own file is used,
// nothing is made at the configured place, and what another user put there
// is neither written nor taken over.
TEST_F(ToolHelperTest, SettingsAreNotKeptWhereOthersMayWrite)
{
    const bool root = geteuid() == 0;
    const QString fallback = QString::fromStdString(config.path()) + "/zvdesk/UILastSetting.ini";
    // Each row describes a folder by mode and owner, may plant something under the settings file's
    // name, and says whether that place may be used. Rows that need files or folders of another
    // user are skipped unless the test runs as root, because giving files away takes root.
    struct Row {
        const char* what;
        bool needsRoot;
        mode_t folderMode;
        uid_t folderOwner;
        // What is put at the configured name first, if anything.
        std::function<bool(const zvtest::SharedFolder&, const std::string& at)> plant;
        bool used; // the configured place is used
    } rows[] = {
        {"a folder like /tmp", false, 01777, 0, nullptr, false},
        {"a folder everybody may write", false, 0777, 0, nullptr, false},
        {"a folder its group may write", false, 0775, 0, nullptr, false},
        {"a link of another user to the superuser's file", true, 01777, 0,
         [](const zvtest::SharedFolder& f, const std::string& at) {
             return zvtest::SharedFolder::plantLink(at, f.rootFile());
         },
         false},
        {"a settings file of another user", true, 01777, 0,
         [](const zvtest::SharedFolder&, const std::string& at) {
             return zvtest::SharedFolder::plantFile(at, "[MainSettings]\nFilePath=/theirs\n");
         },
         false},
        {"a folder of another user that only it may write", true, 0755, zvtest::kOtherUser,
         [](const zvtest::SharedFolder&, const std::string& at) {
             return zvtest::SharedFolder::plantFile(at, "[MainSettings]\nFilePath=/theirs\n");
         },
         false},
        {"a settings file of another user in a folder of the user's own", true, 0755, 0,
         [](const zvtest::SharedFolder&, const std::string& at) {
             return zvtest::SharedFolder::plantFile(at, "[MainSettings]\nFilePath=/theirs\n");
         },
         false},
        {"a link of the user's own to a settings file of another user", true, 0755, 0,
         [](const zvtest::SharedFolder& f, const std::string& at) {
             // The link is made to belong to the current user, so what rules this place out is the
             // owner of the file it leads to.
             return zvtest::SharedFolder::plantFile(f.file("theirs.ini"), "[MainSettings]\nFilePath=/theirs\n") &&
                    zvtest::SharedFolder::plantLink(at, f.file("theirs.ini"), geteuid());
         },
         false},
        {"a folder of the user's own", false, 0755, 0, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !root)
            continue;
        // All rows share one fallback file, so a copy from an earlier row has to go before this
        // one is judged.
        QFile::remove(fallback);
        // Without root the folder has to belong to the current user, since its owner cannot be
        // changed. For root, owner 0 in a row means the same thing.
        zvtest::SharedFolder folder(row.folderMode, root ? row.folderOwner : geteuid());
        ASSERT_FALSE(folder.path().empty());
        const std::string at = folder.file("UILastSetting.ini");
        if (row.plant) {
            ASSERT_TRUE(row.plant(folder, at));
        }
        // Taken after planting and before the helper runs, so any later difference is the helper's
        // doing. Hidden and System bring in dot files and dangling links, which a plain listing
        // leaves out.
        const QStringList before = QDir(QString::fromStdString(folder.path()))
                                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        writeIcon("[LastSetting]\npath=\n");
        CToolHelper h;
        h.setSettingFilePath(QString::fromStdString(at));
        EXPECT_EQ(h.lastSettingFile(), row.used ? QString::fromStdString(at) : fallback);
        ASSERT_EQ(h.setMainValue({"/mine", "1", "n", "1", "0", "0", "1"}), 0);
        QString v;
        ASSERT_EQ(h.readMainValue("FilePath", v), 0);
        // "/mine" and not "/theirs": the planted values are not read in place of the user's own.
        EXPECT_EQ(v, "/mine");
        // Where the place may be used, new files are expected, so the checks for an untouched
        // folder do not apply.
        if (row.used)
            continue;
        // Nothing made or changed there: no file, no lock, no new file.
        EXPECT_EQ(QDir(QString::fromStdString(folder.path()))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  before);
        if (root) {
            // Writing through the planted link would have changed this file.
            EXPECT_EQ(zvtest::readFile(folder.rootFile()), zvtest::SharedFolder::rootBytes());
        }
        const QFileInfo planted(QString::fromStdString(at));
        // isFile() follows links, so links have to be excluded separately to compare just files
        // planted under the name itself.
        if (row.plant && planted.isFile() && !planted.isSymLink()) {
            EXPECT_EQ(zvtest::readFile(at), "[MainSettings]\nFilePath=/theirs\n");
        }
    }
}

// A bare name of icon.ini LastSetting/path names a file in /tmp: the user's
// own file is used instead and nothing is made in /tmp.
TEST_F(ToolHelperTest, BareNameInTmpIsNotUsed)
{
    // This test names a path in the real /tmp. The process id keeps it apart from other runs and
    // from files left behind.
    const std::string name = "zvtest_last_" + std::to_string(getpid()) + ".ini";
    writeIcon("[LastSetting]\npath=" + name + "\n");
    CToolHelper h;
    EXPECT_EQ(h.configuredLastSettingFile(), QString::fromStdString("/tmp/" + name));
    EXPECT_EQ(h.lastSettingFile(), QString::fromStdString(config.path()) + "/zvdesk/UILastSetting.ini");
    ASSERT_EQ(h.setMainValue({"/p", "1", "n", "1", "0", "0", "1"}), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString("/tmp/" + name)));
    // The lock file takes the settings file's name plus ".lock", so it must not appear in /tmp
    // either.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString("/tmp/" + name + ".lock")));
}

// When the user's own settings folder lies where others may write too, no
// settings file is kept anywhere: writers and readers report -1.
TEST_F(ToolHelperTest, NoSafePlaceAtAllKeepsNoSettings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a folder like /tmp";
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    // Replaces the folder set by the fixture, so that the configured place and the fallback both
    // lie in the shared folder.
    setenv("XDG_CONFIG_HOME", shared.path().c_str(), 1);
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    writeIcon("[LastSetting]\npath=\n");
    CToolHelper h;
    h.setSettingFilePath(QString::fromStdString(shared.file("UILastSetting.ini")));
    // The fallback folder, made in the shared folder, is the user's own and
    // may be used; one another user made there is not.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(shared.file("zvdesk"))));
    // Handing the fallback folder to another user and opening it to everybody removes the last
    // place the helper could use, and lastSettingFile() then returns an empty path.
    ASSERT_EQ(chown(shared.file("zvdesk").c_str(), zvtest::kOtherUser, zvtest::kOtherUser), 0);
    ASSERT_EQ(chmod(shared.file("zvdesk").c_str(), 0777), 0);
    EXPECT_EQ(h.lastSettingFile(), QString());
    EXPECT_EQ(h.setMainValue({"/p", "1", "n", "1", "0", "0", "1"}), -1);
    QString v = "unchanged";
    EXPECT_EQ(h.readMainValue("FilePath", v), -1);
    EXPECT_EQ(v, "unchanged");
    EXPECT_TRUE(QDir(QString::fromStdString(shared.file("zvdesk"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(shared.file("UILastSetting.ini"))));
    // The shared folder is removed at the end of this test, so the variable must not go on
    // pointing there.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
}

TEST_F(ToolHelperTest, ReadOnlyFileIsCopiedToUserConfig)
{
    // Permission bits do not hold root back, so the file would simply be written in place.
    if (geteuid() == 0)
        GTEST_SKIP() << "root can write a read-only file";
    writeIcon("[LastSetting]\npath=\n");
    const std::string ro = dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    zvtest::writeFile(ro + "/UILastSetting.ini", "[MainSettings]\nNameBase=Admin\n");
    chmod((ro + "/UILastSetting.ini").c_str(), 0444);
    // Done last, because the file could not be created in a folder without write permission. It
    // also keeps new files out of that folder, not just changes to the existing one.
    chmod(ro.c_str(), 0555);
    CToolHelper h;
    h.setSettingFilePath(QString::fromStdString(ro + "/UILastSetting.ini"));
    QString v;
    ASSERT_EQ(h.readMainValue("NameBase", v), 0); // what the read-only file held is kept
    EXPECT_EQ(v, "Admin");
    // The read-only file cannot take the change, so it goes to the user's copy, and the read below
    // has to come from there too.
    ASSERT_EQ(h.setSingleMainValue("NameBase", "Mine"), 0);
    h.readMainValue("NameBase", v);
    EXPECT_EQ(v, "Mine");
    // Files can be deleted only from a folder that is writable, so without this the temporary
    // folder could not be cleaned up.
    chmod(ro.c_str(), 0755);
}

TEST_F(ToolHelperTest, NoPathAtAllStillPersists)
{
    // No name in icon.ini and no setSettingFilePath() call: the read fails because no settings
    // file exists yet, and setMainValue() then makes one that can be read back.
    writeIcon("[LastSetting]\npath=\n");
    CToolHelper h;
    QString v;
    EXPECT_EQ(h.readMainValue("FilePath", v), -1);
    ASSERT_EQ(h.setMainValue({"/p", "1", "n", "1", "0", "0", "1"}), 0);
    ASSERT_EQ(h.readMainValue("FilePath", v), 0);
    EXPECT_EQ(v, "/p");
}

TEST_F(ToolHelperTest, CameraModels)
{
    CToolHelper h;
    QString v = "keep";
    // A missing file, an empty value (vid below) and a missing group all count as not found. The
    // helper that failed here succeeds once the file is written, so the failure is not remembered.
    EXPECT_FALSE(h.readCameraModel("deviceName", "name", v));
    zvtest::writeFile(dir.file("CamModel.ini"), "[deviceName]\nname=文档摄像头\n[deviceInfo0]\npid=E206\nvid=\n");
    EXPECT_TRUE(h.readCameraModel("deviceName", "name", v));
    EXPECT_EQ(v, QStringLiteral("文档摄像头"));
    EXPECT_TRUE(h.readCameraModel("deviceInfo0", "pid", v));
    EXPECT_EQ(v, "E206");
    EXPECT_FALSE(h.readCameraModel("deviceInfo0", "vid", v));
    EXPECT_FALSE(h.readCameraModel("deviceInfo1", "pid", v));
}

// The shipped configuration: every value present, every icon loads.
TEST(ShippedConfig, IconIniIsComplete)
{
    qtApp();
    const QString stage = QString::fromStdString(zvtest::stageDir());
    CToolHelper::setConfigDir(stage);
    QSettings s(stage + "/icon.ini", QSettings::IniFormat);
    // Qt 5 reads INI files as Latin-1 unless told otherwise, which would garble the Chinese texts.
    // The codec has to be set before values are read.
    s.setIniCodec("UTF-8");
    ASSERT_EQ(s.status(), QSettings::NoError);
    // Empty has a meaning for LastSetting/path: the path set by the program applies. Any other key
    // without a value, apart from the log path, fails the test.
    const QStringList emptyAllowed = {"LastSetting/path", "LogState/LogPath"};
    for (const QString& key : s.allKeys()) {
        if (!emptyAllowed.contains(key)) {
            EXPECT_FALSE(s.value(key).toString().isEmpty()) << qPrintable(key);
        }
    }
    s.beginGroup("iconPath");
    for (const QString& key : s.childKeys()) {
        // Inside the group childKeys() returns names without the prefix, and value() adds it
        // again. A path that is missing or cannot be decoded as an image gives a null pixmap.
        QPixmap pix(s.value(key).toString());
        EXPECT_FALSE(pix.isNull()) << qPrintable(key);
    }
    s.endGroup();
    CToolHelper h;
    h.SettingAllSets();
    EXPECT_TRUE(h.IsCameraType);
    for (const QColor& c : {h.uibackcolor, h.titlewarningcolor, h.comboBoxSelectfontcolor, h.mainitemselectcolor,
                            h.mainlistviewcolor, h.drawCropcolor})
        EXPECT_TRUE(c.isValid());
    EXPECT_FALSE(h.warningTitle.isEmpty());
    QString model;
    // The simulated camera comes first, in the lower-case form ids are compared in.
    EXPECT_TRUE(h.readCameraModel("deviceInfo0", "vid", model));
    EXPECT_EQ(model, "2e5a");
    EXPECT_TRUE(h.readCameraModel("deviceInfo0", "pid", model));
    EXPECT_EQ(model, "2021");
    // This test does not use the fixture, so it has to clear the configuration directory itself.
    CToolHelper::setConfigDir(QString());
}

}  // namespace
