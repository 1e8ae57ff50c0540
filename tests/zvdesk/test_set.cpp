/*
 * Drives the Set window through choosing a save folder, the checks made on closing, the naming
 * window and the device block filled from CamModel.ini. A test builds a Set from a settings
 * record, a device record and two ids, then reads the outcome from currentParam(), the widgets or
 * the signals recorded by Closing. A close that passes its checks emits updateSetParam, then
 * singleEnableSetBtnUI, and hides the window; a failed one emits neither and leaves it open.
 * Message boxes and the folder dialog are modal, so a ModalCloser has to exist before a step that
 * opens one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <iterator>

#include "modal_closer.h"
#include "qt_app.h"
#include "set.h"
#include "temp_dir.h"
#include "titlebar.h"

namespace {

// A folder that no user may write to, root included.
const QString kUnwritable = QStringLiteral("/proc/sys");

class SetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    }
    // Runs before the fixture's members are destroyed, so the setting no longer points at a
    // derived fixture's temporary folder when that folder object goes.
    void TearDown() override { CToolHelper::setConfigDir(QString()); }

    // With name type 1 these values show as Img_4: base, separator, start number. The tips flag
    // decides whether a failed check on closing also opens a message box.
    SETPARAM params(const QString& path, bool tips = true) const
    {
        SETPARAM s;
        s.savepath = path;
        s.nameFormat.strSeparator = "_";
        s.nameFormat.nameBase = "Img";
        s.nameFormat.startNum = 4;
        s.nameformatType = 1;
        s.saveType = 0;
        s.IsScanVoice = false;
        s.IsErrorTip = tips;
        return s;
    }
    // Index 0 selects the first size, which is the one the device block shows.
    DEVPARAM device(const QStringList& sizes = {"1920x1080", "640x480"}) const
    {
        DEVPARAM d{};
        d.nType = 0;
        d.nCurrentIndex = 0;
        d.cameraParam.cameraName = "cam";
        d.cameraParam.cameraRelease = sizes;
        return d;
    }
    // A folder inside the temporary folder whose full path has n characters.
    QString folderOfLength(int n) const
    {
        // The padding makes up the difference: a base of 20 characters and n = 70 add 50 letters,
        // so n must exceed the base length.
        QString base = QString::fromStdString(tmp.path()) + "/";
        const int rest = n - base.length();
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a QString.
        EXPECT_GT(rest, 0);
        const QString p = base + QString(rest, QLatin1Char('d'));
        // The folder is really created, so that a path of 71 characters can be refused for its
        // length and not for being absent.
        QDir().mkpath(p);
        return p;
    }

    zvtest::TempDir tmp;
};

// Records what a Set reports on closing, one word per signal, so that a single comparison covers
// both presence and order. The lambdas hold this object's address: it must not be moved, and must
// still exist when the window emits.
struct Closing {
    explicit Closing(Set& w)
    {
        QObject::connect(&w, &Set::updateSetParam, [this](SETPARAM s, bool update) {
            order << QStringLiteral("update");
            param = s;
            isUpdate = update;
        });
        QObject::connect(&w, &Set::singleEnableSetBtnUI, [this] { order << QStringLiteral("enable"); });
    }
    QStringList order;
    SETPARAM param{};
    // Starts as true so that a false seen after closing must have come from the signal.
    bool isUpdate = true;
};

TEST_F(SetTest, CloseWithUnchangedFolderReportsInOrder)
{
    const QString dir = QString::fromStdString(tmp.path());
    Set w(params(dir), device(), 0, 0);
    w.show();
    Closing c(w);
    EXPECT_EQ(w.pathline->text(), dir);
    EXPECT_EQ(w.fileNameEdit->text(), "Img_4");
    QTest::mouseClick(w.titleBar()->m_pButtonClose, Qt::LeftButton);
    EXPECT_EQ(c.order, QStringList({"update", "enable"}));
    // The folder equals the one the window was opened with, so the flag is false, yet the full
    // record is still sent.
    EXPECT_FALSE(c.isUpdate);
    EXPECT_EQ(c.param.savepath, dir);
    EXPECT_EQ(c.param.nameFormat.nameBase, "Img");
    EXPECT_TRUE(c.param.IsErrorTip);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(SetTest, ChosenFolderChecks)
{
    // 70 characters is the longest path accepted and 71 the shortest refused, so the pair pins the
    // limit from both sides.
    const QString seventy = folderOfLength(70);
    const QString seventyOne = folderOfLength(71);
    const QString start = QString::fromStdString(tmp.path());
    Set w(params(start), device(), 0, 0);
    ModalCloser closer;

    w.applyChosenFolder(seventyOne);
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_EQ(closer.texts[0], w.toolHelper().saveImagePathIsOverFlow);
    EXPECT_EQ(w.currentParam().savepath, start);
    EXPECT_EQ(w.pathline->text(), start);

    w.applyChosenFolder(kUnwritable);
    ASSERT_EQ(closer.texts.size(), 2);
    EXPECT_EQ(closer.texts[1], w.toolHelper().saveIamgePathIsNoWrite);
    EXPECT_EQ(w.currentParam().savepath, start);

    w.applyChosenFolder(seventy);
    // The count stays at the 2 from the refusals above: an accepted folder opens no box.
    EXPECT_EQ(closer.texts.size(), 2);
    EXPECT_EQ(w.currentParam().savepath, seventy);
    EXPECT_EQ(w.pathline->text(), seventy);

    // A cancelled dialog keeps the folder.
    w.applyChosenFolder(QString());
    EXPECT_EQ(w.currentParam().savepath, seventy);

    Closing c(w);
    w.titleBar()->m_pButtonClose->click();
    EXPECT_EQ(c.order, QStringList({"update", "enable"}));
    EXPECT_TRUE(c.isUpdate);
    EXPECT_EQ(c.param.savepath, seventy);
}

TEST_F(SetTest, CancelledFolderDialogChangesNothing)
{
    const QString start = QString::fromStdString(tmp.path());
    Set w(params(start), device(), 0, 0);
    ModalCloser closer;
    w.selectbtn->click();  // the dialog is cancelled by the closer
    // Without this count the test would also pass if the button opened no dialog at all.
    EXPECT_EQ(closer.dialogs, 1);
    EXPECT_EQ(w.currentParam().savepath, start);
    EXPECT_EQ(w.pathline->text(), start);
}

TEST_F(SetTest, BadFolderKeepsWindowOpen)
{
    const QString missing = QString::fromStdString(tmp.file("gone"));
    // Pairs a bad path with the helper member that holds its message; the member pointer lets the
    // text be read from the tested window's own helper.
    struct Case {
        QString path;
        QString CToolHelper::*text;
    } cases[] = {
        {folderOfLength(71), &CToolHelper::saveImagePathIsOverFlow},
        {missing, &CToolHelper::saveImagePathIsNotExist},
        {QString(), &CToolHelper::saveImagePathIsNotExist},
        {kUnwritable, &CToolHelper::saveIamgePathIsNoWrite},
    };
    for (bool tips : {true, false}) {
        for (const Case& k : cases) {
            // Each case needs its own window, because a failed close leaves the window open with
            // its problem text set.
            Set w(params(k.path, tips), device(), 0, 0);
            w.show();
            Closing c(w);
            ModalCloser closer;
            w.titleBar()->m_pButtonClose->click();
            EXPECT_TRUE(c.order.isEmpty()) << qPrintable(k.path);
            EXPECT_TRUE(w.isVisible());
            const QString expected = w.toolHelper().*k.text;
            // The reason is always shown in the window; the box only with tips on.
            EXPECT_EQ(w.problemLabel->text(), expected);
            if (tips) {
                ASSERT_EQ(closer.texts.size(), 1);
                EXPECT_EQ(closer.texts[0], expected);
                EXPECT_EQ(closer.titles[0], w.toolHelper().warningTitle);
            } else {
                EXPECT_TRUE(closer.texts.isEmpty());
            }
        }
    }
}

TEST_F(SetTest, FolderDifferingInCaseCountsAsChanged)
{
    // These are two separate folders only on a file system that tells case apart. A comparison
    // ignoring case would report no change and lose the new choice.
    const QString lower = QString::fromStdString(tmp.file("abc"));
    const QString upper = QString::fromStdString(tmp.file("ABC"));
    QDir().mkpath(lower);
    QDir().mkpath(upper);
    Set w(params(lower), device(), 0, 0);
    w.applyChosenFolder(upper);
    Closing c(w);
    w.titleBar()->m_pButtonClose->click();
    EXPECT_TRUE(c.isUpdate);
    EXPECT_EQ(c.param.savepath, upper);
}

TEST_F(SetTest, NameFieldByNameType)
{
    const QString dir = QString::fromStdString(tmp.path());
    SETPARAM p = params(dir);
    p.nameformatType = 0;
    Set time(p, device(), 0, 0);
    // Type 0 gives 14 characters where type 1 gives the 5 of Img_4 from the same record.
    EXPECT_EQ(time.fileNameEdit->text().length(), 14);
    p.nameformatType = 2;
    Set other(p, device(), 0, 0);
    EXPECT_TRUE(other.fileNameEdit->text().isEmpty());
    // The window is never shown, so isVisible() would be false for a child anyway; isHidden() is
    // true only if the widget itself was hidden.
    EXPECT_TRUE(other.scanvoice->isHidden());
    EXPECT_FALSE(other.error->isVisible());
}

TEST_F(SetTest, NamingWindowRoundTrip)
{
    const QString dir = QString::fromStdString(tmp.path());
    // The naming window becomes a child of opener, not of the Set, so it can stay on screen while
    // the Set is hidden. Declared first, opener is also destroyed last.
    QWidget opener;
    Set w(params(dir), device(), 0, 0, &opener);
    w.show();
    w.setFileNamebtn->click();
    NameFormat* n = w.nameFormatWindow();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->parent(), &opener);
    EXPECT_TRUE(n->windowFlags() & Qt::Tool);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(n->isVisible());
    // A second click while it is open does nothing.
    w.setFileNamebtn->click();
    EXPECT_EQ(w.nameFormatWindow(), n);

    n->nameBaseLine->setText("Page");
    n->startNum->setText("30");
    n->coverRadio->setChecked(true);
    // Confirming hands base, number and save type back together. The separator was not edited,
    // hence Page_30.
    n->makesureButton->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.fileNameEdit->text(), "Page_30");
    EXPECT_EQ(w.currentParam().nameFormat.nameBase, "Page");
    EXPECT_EQ(w.currentParam().nameFormat.startNum, 30);
    EXPECT_EQ(w.currentParam().saveType, 1);

    // Opening again after the close works and cancelling keeps the rule.
    w.setFileNamebtn->click();
    ASSERT_NE(w.nameFormatWindow(), n);
    w.nameFormatWindow()->cancelButton->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.fileNameEdit->text(), "Page_30");

    Closing c(w);
    w.titleBar()->m_pButtonClose->click();
    EXPECT_EQ(c.param.saveType, 1);
    EXPECT_EQ(c.param.nameFormat.nameBase, "Page");
}

TEST_F(SetTest, ResolutionText)
{
    EXPECT_EQ(Set::resolutionText("1920x1080"), "1920x1080(2MP)");
    EXPECT_EQ(Set::resolutionText("3264x2448"), "3264x2448(8MP)");
    // The counts are 2,073,600 and 7,990,272 pixels above, read as 2MP and 8MP, and 1,048,576
    // here. The 307,200 of the next case still read as 1MP, not 0MP.
    EXPECT_EQ(Set::resolutionText("1024x1024"), "1024x1024(1MP)");
    EXPECT_EQ(Set::resolutionText("640x480"), "640x480(1MP)");
    EXPECT_TRUE(Set::resolutionText("garbage").isEmpty());
    EXPECT_TRUE(Set::resolutionText("0x480").isEmpty());
}

// Adds a configuration folder of the test's own to SetTest. The base SetUp has already chosen the
// staged folder, so useModels must run before the Set under test is built.
class SetDeviceTest : public SetTest {
protected:
    void useModels(const QByteArray& models)
    {
        // The whole directory is swapped, so icon.ini has to come along. QFile::copy does not
        // overwrite, so a second call in one test keeps the first copy.
        QFile::copy(QString::fromStdString(zvtest::stageDir()) + "/icon.ini",
                    QString::fromStdString(cfg.file("icon.ini")));
        // Opening with WriteOnly empties the file, so a repeated call replaces the earlier models
        // instead of adding to them.
        QFile f(QString::fromStdString(cfg.file("CamModel.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(models);
        f.close();
        CToolHelper::setConfigDir(QString::fromStdString(cfg.path()));
    }
    zvtest::TempDir cfg;
};

TEST_F(SetDeviceTest, DeviceBlockShowsMatchingModel)
{
    useModels("[deviceName]\nname=Desk camera\n[deviceInfo0]\npid=e206\nvid=2e5a\ndevType=D1200\n"
              "[deviceInfo1]\npid=0c45\nvid=0001\ndevType=D800\n");
    const QString dir = QString::fromStdString(tmp.path());
    // The numeric ids are matched against four-digit hex text: 0x0c45 and 0x0001 fit "0c45" and
    // "0001" in the second group, which gives D800 and not D1200.
    Set w(params(dir), device(), 0x0c45, 0x0001, nullptr);
    EXPECT_FALSE(w.bottomwidget->isHidden());
    EXPECT_EQ(w.devName->text(), "Desk camera");
    EXPECT_EQ(w.devResolution->text(), "1920x1080(2MP)");
    EXPECT_EQ(w.camNum->text(), "D800");
    EXPECT_EQ(w.camModels().size(), 2u);

    // Unknown ids leave the model empty but the block visible.
    Set unknown(params(dir), device(), 0x1234, 0x0001, nullptr);
    EXPECT_FALSE(unknown.bottomwidget->isHidden());
    EXPECT_TRUE(unknown.camNum->text().isEmpty());

    // Either id 0 hides the block.
    Set none(params(dir), device(), 0, 0x0001, nullptr);
    EXPECT_TRUE(none.bottomwidget->isHidden());
    EXPECT_TRUE(none.devName->text().isEmpty());
}

TEST_F(SetTest, ShippedModelsShowTheirModelCode)
{
    // The program's own CamModel.ini (staged): each model's code is the
    // start of its display name.
    const struct {
        int pid;
        const char* code;
        const char* name;
    } cases[] = {{0x2021, "ZV-D1600", "ZV-D1600 文档摄像头"},
                 {0xe206, "ZV-D1200", "ZV-D1200 文档摄像头"},
                 {0xe205, "ZV-D800", "ZV-D800 文档摄像头"},
                 {0xe210, "ZV-B1600", "ZV-B1600 书刊摄像头"}};
    const QString dir = QString::fromStdString(tmp.path());
    Set first(params(dir), device(), cases[0].pid, 0x2e5a, nullptr);
    // A model added to the file without a row here makes this fail.
    ASSERT_EQ(first.camModels().size(), std::size(cases));
    for (const auto& c : cases) {
        Set w(params(dir), device(), c.pid, 0x2e5a, nullptr);
        EXPECT_FALSE(w.bottomwidget->isHidden()) << c.code;
        EXPECT_EQ(w.camNum->text(), QString::fromUtf8(c.code));
        CToolHelper t;
        QString name;
        // The row's position, 0 to 3, is the group number, so the rows must stay in the order of
        // the groups in the file.
        ASSERT_TRUE(t.readCameraModel(QString("deviceInfo%1").arg(&c - cases), "devName", name));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
    }
}

TEST_F(SetDeviceTest, UpperCaseIdsNeverMatch)
{
    // The window's ids become lower-case hex and the comparison respects case: 0x0c45 gives
    // "0c45", which is not "0C45". Ids in the file must therefore be lower case.
    useModels("[deviceName]\nname=Desk camera\n[deviceInfo0]\npid=0C45\nvid=2E5A\ndevType=D1200\n");
    Set w(params(QString::fromStdString(tmp.path())), device(), 0x0c45, 0x2e5a, nullptr);
    EXPECT_FALSE(w.bottomwidget->isHidden());
    EXPECT_TRUE(w.camNum->text().isEmpty());
}

TEST_F(SetDeviceTest, ModelListEndsAtFirstIncompleteGroup)
{
    // Groups are read upwards from deviceInfo0. Without it the list is empty, though deviceInfo1
    // is complete, and an empty list hides the block.
    useModels("[deviceName]\nname=Desk camera\n[deviceInfo1]\npid=0c45\nvid=0001\ndevType=D800\n");
    Set fromOne(params(QString::fromStdString(tmp.path())), device(), 0x0c45, 0x0001, nullptr);
    EXPECT_TRUE(fromOne.camModels().empty());
    EXPECT_TRUE(fromOne.bottomwidget->isHidden());

    // deviceInfo1 has no vid, so reading stops after one model and deviceInfo2, which holds the
    // wanted ids, is not reached.
    useModels("[deviceName]\nname=Desk camera\n[deviceInfo0]\npid=0c45\nvid=0001\ndevType=D800\n"
              "[deviceInfo1]\npid=0c46\n[deviceInfo2]\npid=0c47\nvid=0001\ndevType=D900\n");
    Set partial(params(QString::fromStdString(tmp.path())), device(), 0x0c47, 0x0001, nullptr);
    EXPECT_EQ(partial.camModels().size(), 1u);
    EXPECT_TRUE(partial.camNum->text().isEmpty());
}

TEST_F(SetDeviceTest, MissingDeviceNameHidesBlock)
{
    // Both ids match this model, which leaves the absent deviceName group as the reason for hiding
    // the block.
    useModels("[deviceInfo0]\npid=0c45\nvid=0001\ndevType=D800\n");
    Set w(params(QString::fromStdString(tmp.path())), device(), 0x0c45, 0x0001, nullptr);
    EXPECT_TRUE(w.bottomwidget->isHidden());
}

}  // namespace
