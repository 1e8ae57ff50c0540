// The main window on a scripted SDK: settings bootstrap and close, the
// device list and its title-bar states, hot plug on the worker thread,
// the settings window's pseudo-modality and the window-state buttons.
#include <QAbstractEventDispatcher>
#include <QRegularExpression>
#include <QSignalSpy>
#include <atomic>
#include <memory>

#include <pwd.h>
#include <unistd.h>

#include "browsercommon.h"
#include "modal_closer.h"
#include "set.h"
#include "test_main_fixture.h"
#include "titlebar.h"

namespace {

// Runs a marker on the device worker's thread, then what it posted back:
// whatever was asked of the worker before is done and answered by then.
bool flushDeviceThread(ADFmain* w)
{
    QThread* thread = w->deviceThread();
    // Posting needs an object that lives in the worker's thread, and the event dispatcher exists
    // only once that thread has got going. A null thread, as after the window has closed, gives
    // false at once.
    if (!thread || !QTest::qWaitFor([&] { return QAbstractEventDispatcher::instance(thread) != nullptr; }, 30000))
        return false;
    // The flag is held by shared pointer because the marker may still be queued when the wait
    // below times out; a captured reference to a local would then dangle.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // The queued call runs on the dispatcher's own thread, and posted events of equal priority are
    // handled in order, so the marker comes after requests posted earlier.
    QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(thread), [ran] { *ran = true; }, Qt::QueuedConnection);
    const bool done = QTest::qWaitFor([&] { return ran->load(); }, 30000);
    handlePosted();
    return done;
}

// Expected values in the order of CToolHelper::cameraKeys(): entry i belongs to key i. A key
// added, removed or moved there needs the same change here.
const QStringList kCamDefaults = {"jpg", "", "", "0", "0", "0", "0", "0", "", "0", "0", "WaterMark",
                                  "0", "0", "0", "0", "0", "0", "0", "手动", "0", "黑色", "0"};

TEST_F(MainTest, FirstRunCreatesTheUserFolderTheDefaultsAndTheSaveFolder)
{
    // The folder has to be absent beforehand, or its presence after start() would prove nothing.
    ASSERT_FALSE(QDir(userDir()).exists());
    ADFmain* w = start();
    EXPECT_TRUE(QDir(userDir()).exists());
    EXPECT_EQ(w->settingFilePath(), settingsFile());
    ASSERT_TRUE(QFileInfo::exists(settingsFile()));
    EXPECT_TRUE(QDir(saveDir()).exists());

    const QStringList mainKeys = CToolHelper::mainKeys();
    // Paired by index with mainKeys, whose size bounds the loop below, so both lists must keep the
    // same length and order.
    const QStringList mainValues = {saveDir(), "1", "CameraImage", "1", "0", "0", "1"};
    for (int i = 0; i < mainKeys.size(); ++i)
        EXPECT_EQ(stored("MainSettings/" + mainKeys[i]), mainValues[i]) << mainKeys[i].toStdString();
    const QStringList camKeys = CToolHelper::cameraKeys();
    // Checked with ASSERT because the loop indexes the 23 entries of kCamDefaults by the position
    // of the key.
    ASSERT_EQ(camKeys.size(), 23);
    for (int i = 0; i < camKeys.size(); ++i)
        EXPECT_EQ(stored("CamSettings/" + camKeys[i]), kCamDefaults[i]) << camKeys[i].toStdString();

    // From here on the values the running window holds are compared, not those in the file: the
    // defaults must take effect in the first run already.
    EXPECT_EQ(w->setInfo().savepath, saveDir());
    EXPECT_EQ(w->setInfo().nameFormat.nameBase, "CameraImage");
    EXPECT_EQ(w->setInfo().nameFormat.strSeparator, "_");
    EXPECT_TRUE(w->setInfo().IsErrorTip);
    EXPECT_STREQ(w->waterMark().szWaterContent, "WaterMark");
    EXPECT_STREQ(w->waterMark().nColor, "黑色");
    EXPECT_TRUE(QString(w->waterMark().szWaterFont).endsWith("/simhei.ttf"));
    EXPECT_FALSE(w->waterMark().bIsWater);
    EXPECT_EQ(w->camImage().takemodleformat, "手动");
    EXPECT_EQ(w->browser()->filePath(), saveDir());
}

TEST_F(MainTest, StartNumberReadsZeroEmptyAndTextAsOne)
{
    const QList<QPair<QString, int>> cases = {{"0", 1}, {"", 1}, {"abc", 1}, {"12", 12}};
    for (const auto& c : cases) {
        // The file is written before start(), since the window reads its settings as it starts.
        writeSettings({{"StartNum", c.first}}, {});
        start(false);
        EXPECT_EQ(win->setInfo().nameFormat.startNum, c.second) << c.first.toStdString();
        // The window goes before the next round writes its file, so that each start reads the
        // value of its own case.
        win.reset();
    }
}

TEST_F(MainTest, LongNameBaseIsCutToThirtyAndWrittenSoAtClose)
{
    // Forty characters against a limit of thirty: the last ten are cut.
    const QString longBase(40, QChar('n'));
    writeSettings({{"NameBase", longBase}}, {});
    ADFmain* w = start();
    EXPECT_EQ(w->setInfo().nameFormat.nameBase, QString(30, QChar('n')));
    // Reading cuts the name in memory only. The file still holds all 40 characters until the close
    // writes the 30 back.
    EXPECT_EQ(stored("MainSettings/NameBase"), longBase);
    w->onButtonCloseClicked();
    EXPECT_EQ(stored("MainSettings/NameBase"), QString(30, QChar('n')));
}

TEST_F(MainTest, WaterMarkTypeGivesNoneImageOrTextAndIsWrittenBack)
{
    struct Case {
        QString type;
        bool water, image;
        QString written;
    };
    // The last column is the type after a round trip. An empty type counts as no watermark and
    // comes back as 0; an unknown one such as 7 counts as text, so it comes back as 2.
    const QList<Case> cases = {{"0", false, false, "0"}, {"", false, false, "0"}, {"1", true, true, "1"},
                               {"2", true, false, "2"}, {"7", true, false, "2"}};
    for (const Case& c : cases) {
        // The content mixes Chinese and ASCII, so the text also has to survive the way from the
        // settings file into the char buffer.
        writeSettings({}, {{"WaterMarkType", c.type}, {"WaterTextContent", "机密 copy"}});
        start(false);
        EXPECT_EQ(win->waterMark().bIsWater, c.water) << c.type.toStdString();
        EXPECT_EQ(win->waterMark().bIsWaterImage, c.image) << c.type.toStdString();
        EXPECT_STREQ(win->waterMark().szWaterContent, "机密 copy");
        win->onButtonCloseClicked();
        EXPECT_EQ(stored("CamSettings/WaterMarkType"), c.written) << c.type.toStdString();
        win.reset();
    }
}

TEST_F(MainTest, OverlongWaterMarkTextIsCutAtACharacterBoundary)
{
    // U+6587 takes 3 bytes in UTF-8, so the text is 300 bytes long. Of these 255 fit, which is 85
    // whole characters; the comparison below would fail on a partial character at the end.
    writeSettings({}, {{"WaterMarkType", "2"}, {"WaterTextContent", QString(100, QChar(0x6587))}});
    ADFmain* w = start(false);
    const QByteArray text(w->waterMark().szWaterContent);
    EXPECT_LE(text.size(), 255);
    EXPECT_EQ(text, QString(85, QChar(0x6587)).toUtf8());
}

// /home/NAME and /root keep their names; every other layout, where the home
// path could give several accounts one name, gives the account's name.
TEST(MainWindowNames, UserFolderIsNamedAfterTheHomePathOrTheAccount)
{
    struct Case {
        const char* home;
        const char* account;
        const char* folder;
    };
    // Repeated and trailing slashes don't count, so //home//user1 still gives user1.
    // /home/alice/work lies one level too deep and /home/.. names no user, so both fall back to
    // the account. For /root the path wins even when the account is toor.
    const Case cases[] = {
        {"/home/user1", "alice", "user1"},
        {"/home/user2", "bob", "user2"},
        {"/home/user1/", "alice", "user1"},
        {"//home//user1", "alice", "user1"},
        {"/root", "root", "root"},
        {"/root/", "toor", "root"},
        {"/srv/home/alice", "alice", "alice"},
        {"/srv/home/bob", "bob", "bob"},
        {"/export/home/a/alice", "alice", "alice"},
        {"/export/home/a/bob", "bob", "bob"},
        {"/srv/users/alice", "alice", "alice"},
        {"/srv/users/bob", "bob", "bob"},
        {"/home/alice/work", "alice2", "alice2"},
        {"/homes/alice", "alice", "alice"},
        {"/home", "daemon", "daemon"},
        {"/home/..", "daemon", "daemon"},
        {"/", "daemon", "daemon"},
        {"", "daemon", "daemon"},
        {"/nonexistent", "nobody", "nobody"},
        {"/var/lib/home/svc", "1001", "1001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ADFmain::userFolderName(c.home, c.account), c.folder) << c.home << " of " << c.account;
    // The accounts of those other layouts keep apart.
    EXPECT_NE(ADFmain::userFolderName("/srv/home/alice", "alice"), ADFmain::userFolderName("/srv/home/bob", "bob"));
}

TEST(MainWindowNames, AccountNameIsTheUsersOwn)
{
    // getpwuid gives null for a uid without an entry in the user database, as can happen in a
    // container. The expected name is then the uid in decimal.
    const passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_name && pw->pw_name[0])
        EXPECT_EQ(ADFmain::accountName(), QString::fromLocal8Bit(pw->pw_name));
    else
        EXPECT_EQ(ADFmain::accountName(), QString::number(getuid()));
}

// The details table shows the browser's size text.
TEST(MainWindowNames, ReadableFileSizes)
{
    // The unit changes at 1024, and at most two decimals are kept, without trailing zeros: 1100 /
    // 1024 = 1.074 gives 1.07KB, 2047 / 1024 = 1.999 rounds to 2KB, and 97361 / 1024 = 95.079
    // gives 95.08KB.
    const QList<QPair<quint64, QString>> cases = {{0, "0B"},          {1023, "1023B"},   {1024, "1KB"},
                                                  {1100, "1.07KB"},   {2047, "2KB"},     {1073741824, "1GB"},
                                                  {1536, "1.5KB"},    {97361, "95.08KB"}, {5 * 1048576, "5MB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ADFmain::readableFilesize(c.first), c.second) << c.first;
        // There are two functions for the same text; this keeps them from drifting apart.
        EXPECT_EQ(ADFmain::readableFilesize(c.first), CommonFunction::readableFilesize(c.first)) << c.first;
    }
}

// Values go in through the two slots that take settings, reach the file at close and are read back
// by a second window. The values differ from the first-run defaults where possible, so a field
// that is not written or not read shows up.
TEST_F(MainTest, CloseWritesEveryValueAndTheNextStartReadsThem)
{
    fake().setCameras({docCamera()});
    ADFmain* w = start();
    SETPARAM s = w->setInfo();
    s.nameFormat.nameBase = "Scan";
    s.nameFormat.startNum = 9;
    s.nameformatType = 0;
    s.saveType = 1;
    s.IsScanVoice = true;
    s.IsErrorTip = false;
    const QString other = home + "/Documents/other";
    QDir().mkpath(other);
    s.savepath = other;
    // The new save path must reach the browser at once, without a restart.
    w->updateSetParamSlot(s, false);
    EXPECT_EQ(w->browser()->filePath(), other);

    CAMIMAGESET c = w->camImage();
    c.fileformat = "png";
    c.resolution = "1280x720";
    c.cropIndex = 2;
    c.imageIndex = 3;
    c.edgeMendingIndex = 1;
    c.foreignMatterIndex = 2;
    c.idCardModeIndex = 1;
    c.takemodleformat = "定时5秒";
    c.supportLight = 1;
    // WATERPARAM holds plain char pointers. These arrays own the bytes, so they have to stay alive
    // and keep their buffers until both slotUpdateCameraParam calls are done.
    QByteArray image("/tmp/logo.png"), text("内部资料"), font("f.ttf"), colour("红色");
    // Zeroed first, so bIsWaterImage stays false: with bIsWater set this is a text watermark,
    // stored as type 2. The image path is stored all the same.
    WATERPARAM water{};
    water.bIsWater = true;
    water.szWaterImagePath = image.data();
    water.szWaterContent = text.data();
    water.szWaterFont = font.data();
    water.nColor = colour.data();
    water.nWaterPointX = 5;
    water.nWaterPointY = 6;
    water.nFontSize = 24;
    water.nFontR = 200;
    water.nFontG = 10;
    water.nFontB = 20;
    water.nOpacity = 3;
    water.nPositionCode = 2;
    w->slotUpdateCameraParam(c, water, 0, 2, 1);
    EXPECT_EQ(w->setInfo().nameFormat.startNum, 9) << "a start number of 0 changes nothing";
    w->slotUpdateCameraParam(c, water, 11, 2, 1);
    EXPECT_EQ(w->setInfo().nameFormat.startNum, 11);
    // The capture window's storage may go away: the texts are this window's own.
    text.fill('x');
    // fill() overwrote the 12 bytes in place, so a window that had merely kept the pointer would
    // now read a row of x.
    EXPECT_STREQ(w->waterMark().szWaterContent, "内部资料");

    w->onButtonCloseClicked();
    EXPECT_EQ(w->deviceThread(), nullptr) << "the device thread is stopped at close";
    EXPECT_FALSE(w->isVisible());
    // The one string 1280x720 is split at the x into two keys; the next start joins them again.
    EXPECT_EQ(stored("CamSettings/XResolution"), "1280");
    EXPECT_EQ(stored("CamSettings/YResolution"), "720");
    EXPECT_EQ(stored("CamSettings/WaterMarkType"), "2");
    // The first window has to be gone before the second starts, so that what follows can come only
    // from the file.
    win.reset();

    ADFmain* again = start();
    const SETPARAM& r = again->setInfo();
    EXPECT_EQ(r.savepath, other);
    EXPECT_EQ(r.nameFormat.nameBase, "Scan");
    // 11 and not 9: the start number from slotUpdateCameraParam came later and replaced the one
    // set through updateSetParamSlot.
    EXPECT_EQ(r.nameFormat.startNum, 11);
    EXPECT_EQ(r.nameformatType, 0);
    EXPECT_EQ(r.saveType, 1);
    EXPECT_TRUE(r.IsScanVoice);
    EXPECT_FALSE(r.IsErrorTip);
    const CAMIMAGESET& rc = again->camImage();
    EXPECT_EQ(rc.fileformat, "png");
    EXPECT_EQ(rc.resolution, "1280x720");
    EXPECT_EQ(rc.cropIndex, 2);
    EXPECT_EQ(rc.imageIndex, 3);
    EXPECT_EQ(rc.edgeMendingIndex, 1);
    EXPECT_EQ(rc.foreignMatterIndex, 2);
    EXPECT_EQ(rc.idCardModeIndex, 1);
    EXPECT_EQ(rc.takemodleformat, "定时5秒");
    EXPECT_EQ(rc.supportLight, 1);
    const WATERPARAM& rw = again->waterMark();
    EXPECT_TRUE(rw.bIsWater);
    EXPECT_FALSE(rw.bIsWaterImage);
    EXPECT_STREQ(rw.szWaterContent, "内部资料");
    EXPECT_STREQ(rw.szWaterImagePath, "/tmp/logo.png");
    EXPECT_STREQ(rw.nColor, "红色");
    EXPECT_EQ(rw.nWaterPointX, 5);
    EXPECT_EQ(rw.nWaterPointY, 6);
    EXPECT_EQ(rw.nFontSize, 24);
    EXPECT_EQ(rw.nFontR, 200);
    EXPECT_EQ(rw.nFontG, 10);
    EXPECT_EQ(rw.nFontB, 20);
    EXPECT_EQ(rw.nOpacity, 3);
    EXPECT_EQ(rw.nPositionCode, 2);
    EXPECT_EQ(again->bookExport(), 2);
}

TEST_F(MainTest, ResolutionWithoutSeparatorIsWrittenAsXOnly)
{
    writeSettings({}, {{"XResolution", "640"}, {"YResolution", ""}});
    ADFmain* w = start(false);
    // The separator is put in even when the Y part is empty, so a lone 640 reads as 640x.
    EXPECT_EQ(w->camImage().resolution, "640x");
    CAMIMAGESET c = w->camImage();
    c.resolution = "";
    // The watermark handed in is the window's own, so its texts point into the storage the slot is
    // about to update; the slot has to cope with that.
    w->slotUpdateCameraParam(c, w->waterMark(), 0, 0, 4);
    w->onButtonCloseClicked();
    // A text without an x goes to XResolution whole, here as an empty string. The 640 written at
    // the beginning must not survive.
    EXPECT_EQ(stored("CamSettings/XResolution"), "");
    EXPECT_EQ(stored("CamSettings/YResolution"), "");
}

// ---- devices ----

TEST_F(MainTest, CamerasAreNamedFromCamModelAndListEveryMediaTypesSizes)
{
    FakeCamera a = docCamera("Camera A");
    // Two media types that share the size 640x480. The sizes are strung together type by type and
    // repeats are kept, which is why the expected list holds 640x480 twice.
    a.types = {{2, {QSize(640, 480), QSize(1280, 720)}}, {3, {QSize(640, 480)}}};
    FakeCamera b = docCamera("Camera B");
    FakeCamera c{"Other Cam", "1234", "abcd", {{2, {QSize(320, 240)}}}};
    fake().setCameras({a, b, c});
    ADFmain* w = start();

    EXPECT_EQ(fake().uninits, 1);
    EXPECT_EQ(fake().inits, 1);
    // The fake records the thread of every SDK call; none may be the thread of the window, which a
    // slow SDK would block.
    EXPECT_FALSE(fake().callThreads().contains(QThread::currentThreadId()))
        << "the enumeration asks the SDK from its own thread";
    ASSERT_EQ(w->cameraCount(), 3);
    // Both cameras of the model get its name; a camera without a model keeps its own.
    EXPECT_EQ(w->device(0).cameraParam.cameraName, "ZV-D1600 文档摄像头");
    EXPECT_EQ(w->device(1).cameraParam.cameraName, "ZV-D1600 文档摄像头");
    EXPECT_EQ(w->device(2).cameraParam.cameraName, "Other Cam");
    EXPECT_EQ(w->device(0).cameraParam.cameraRelease, QStringList({"640x480", "1280x720", "640x480"}));
    // nCurrentIndex is the place in the list, and nType 0 marks a camera, as against 2 for the
    // placeholder used when there is none.
    EXPECT_EQ(w->device(2).nCurrentIndex, 2);
    EXPECT_EQ(w->device(2).nType, 0);

    TitleBar* tb = w->titleBar();
    EXPECT_EQ(tb->m_comboSelect->count(), 3);
    EXPECT_EQ(tb->m_comboSelect->currentIndex(), 0);
    // isHidden() reads the widget's own state. isVisible() would be false for each of these,
    // because the window around them has not been shown.
    EXPECT_FALSE(tb->m_capture->isHidden());
    EXPECT_FALSE(tb->m_comboSelect->isHidden());
    EXPECT_TRUE(tb->m_label->isHidden());
    EXPECT_TRUE(tb->m_scan->isHidden());

    tb->m_comboSelect->setCurrentIndex(2);
    EXPECT_EQ(w->currentDevice().cameraParam.cameraName, "Other Cam");
}

TEST_F(MainTest, TitleBarShowsTheWarningOrTheNoDeviceText)
{
    struct Case {
        long init;
        int cameras;
        int count;
        QString CToolHelper::*text;
    };
    // A failed init gives a count of -1 and the warning, even with a camera attached. An init that
    // succeeds and finds nothing gives 0 and the no-device text.
    const QList<Case> cases = {{3, 1, -1, &CToolHelper::titlewarningstr}, {0, 0, 0, &CToolHelper::titlenodevstr}};
    for (const Case& c : cases) {
        {
            // The enumeration uses the fake from another thread, hence the lock. The block
            // releases it before the window starts.
            QMutexLocker lock(&fake().mutex);
            fake().initResult = c.init;
        }
        fake().setCameras(QVector<FakeCamera>(c.cameras, docCamera()));
        ADFmain* w = start();
        CToolHelper t;
        t.SettingAllSets();
        EXPECT_EQ(w->cameraCount(), c.count);
        TitleBar* tb = w->titleBar();
        EXPECT_TRUE(tb->m_capture->isHidden());
        EXPECT_TRUE(tb->m_comboSelect->isHidden());
        EXPECT_FALSE(tb->m_label->isHidden());
        EXPECT_EQ(tb->m_label->text(), t.*c.text);
        // Without this the comparison above would also pass if both texts were empty.
        EXPECT_FALSE((t.*c.text).isEmpty());
        // Entry 0 exists even without a camera: a placeholder of type 2 named NULL, whose index is
        // -1.
        EXPECT_EQ(w->device(0).nType, 2);
        EXPECT_EQ(w->device(0).cameraParam.cameraName, "NULL");
        EXPECT_EQ(w->currentDevice().nCurrentIndex, -1);
        // No camera: the capture button opens nothing.
        w->onADFBtnCaptureClicked();
        EXPECT_EQ(w->captureWindow(), nullptr);
        EXPECT_FALSE(w->isCaptureOpen());
        win.reset();
    }
}

TEST_F(MainTest, CamModelGroupsStopAtTheFirstGap)
{
    QFile::remove(app + "/CamModel.ini");
    {
        // The block ends before the file is read, because QSettings writes out its values when it
        // is destroyed.
        QSettings s(app + "/CamModel.ini", QSettings::IniFormat);
        s.setValue("deviceInfo0/pid", "2021");
        s.setValue("deviceInfo0/vid", "2E5A");
        s.setValue("deviceInfo0/devType", "camera");
        s.setValue("deviceInfo0/devName", "First");
        // Group 1 is missing, so reading ends after group 0 and this entry is never reached,
        // although its ids would fit the camera too.
        s.setValue("deviceInfo2/pid", "2021");
        s.setValue("deviceInfo2/vid", "2e5a");
        s.setValue("deviceInfo2/devName", "Third");
    }
    CToolHelper t;
    const std::vector<CAMMODEL> models = readCamModels(t);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].devName, "First");
    // Ids are compared ignoring case.
    fake().setCameras({docCamera()});
    EXPECT_EQ(start()->device(0).cameraParam.cameraName, "First");
}

TEST_F(MainTest, CameraSwitchOffMakesNoSdkCall)
{
    setIcon("deviceType/camera", "0");
    // A camera is attached, so a call count of zero is due to the switch and not to an empty list.
    fake().setCameras({docCamera()});
    // With the switch off enumerationDone() stays false, so there is nothing to wait for. Flushing
    // the worker's thread takes the place of that wait.
    ADFmain* w = start(false);
    ASSERT_TRUE(flushDeviceThread(w));  // what the worker does as it starts
    w->slotGetDeviceChanged("/dev");
    ASSERT_TRUE(flushDeviceThread(w));  // and what the change asked of it
    EXPECT_EQ(fake().callCount(), 0);
    EXPECT_FALSE(w->enumerationDone());
    EXPECT_EQ(w->cameraCount(), 0);
    EXPECT_TRUE(w->titleBar()->m_capture->isHidden());
}

TEST_F(MainTest, HotPlugListsAgainOnTheWorkerThreadWithoutRestartingTheSdk)
{
    fake().setCameras({docCamera("A")});
    ADFmain* w = start();
    ASSERT_EQ(w->cameraCount(), 1);
    fake().setCameras({docCamera("A"), docCamera("B", "e206")});
    // A burst of changes is folded into at most one more enumeration.
    w->slotGetDeviceChanged("/dev");
    w->slotGetDeviceChanged("/dev");
    w->slotGetDeviceChanged("/dev");
    // The list is read only once hotPlugBusy() has cleared; before that it may still be the old
    // one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->hotPlugBusy(); }, 10000));
    ASSERT_EQ(w->cameraCount(), 2);
    EXPECT_EQ(w->titleBar()->m_comboSelect->itemText(1), "ZV-D1200 文档摄像头");
    // Still the one init from the start: listing again uses the SDK as it is.
    EXPECT_EQ(fake().inits, 1);
    EXPECT_FALSE(fake().callThreads().contains(QThread::currentThreadId()));

    // An unrelated device: the same cameras, nothing changes.
    QSignalSpy lost(w, &ADFmain::signalHotPlugChanged);
    // The second entry is chosen so that a list rebuilt without need would show, by falling back
    // to the first.
    w->titleBar()->m_comboSelect->setCurrentIndex(1);
    hotPlug();
    EXPECT_EQ(w->cameraCount(), 2);
    EXPECT_EQ(w->titleBar()->m_comboSelect->currentIndex(), 1);
    EXPECT_EQ(lost.count(), 0);

    // The last camera leaves: the placeholder and the warning text.
    fake().setCameras({});
    hotPlug();
    // Losing the last camera gives -1 and the warning text, unlike a start without cameras, which
    // gives 0 and the no-device text.
    EXPECT_EQ(w->cameraCount(), -1);
    EXPECT_EQ(w->device(0).nType, 2);
    EXPECT_TRUE(w->titleBar()->m_capture->isHidden());
    EXPECT_EQ(w->titleBar()->m_label->text(), w->titleBar()->m_label->text());
    CToolHelper t;
    t.SettingAllSets();
    EXPECT_EQ(w->titleBar()->m_label->text(), t.titlewarningstr);
    EXPECT_EQ(lost.count(), 0) << "no capture window is open";

    fake().setCameras({docCamera("A")});
    hotPlug();
    EXPECT_EQ(w->cameraCount(), 1);
    EXPECT_FALSE(w->titleBar()->m_capture->isHidden());
}

TEST_F(MainTest, DeviceChangeDuringTheStartEnumerationWaitsForIt)
{
    fake().setCameras({docCamera("A")});
    // start(false) leaves the first enumeration running, so the change below arrives before its
    // answer has been handled on this thread.
    ADFmain* w = start(false);
    w->slotGetDeviceChanged("/dev");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->enumerationDone() && !w->hotPlugBusy(); }, 10000));
    EXPECT_EQ(w->cameraCount(), 1);
    EXPECT_FALSE(fake().callThreads().contains(QThread::currentThreadId()));
}

// ---- other windows ----

TEST_F(MainTest, SettingsWindowMakesTheMainWindowIgnoreTheMouseUntilItCloses)
{
    fake().setCameras({docCamera()});
    ADFmain* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->onButtonSetClicked();
    Set* s = w->settingsWindow();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(w->isSetOpen());
    // The settings window is not modal in Qt's sense. Instead the title bar and the central widget
    // are both made transparent for the mouse, so both have to be checked and both restored.
    EXPECT_TRUE(w->titleBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(w->centralWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    w->onButtonSetClicked();
    EXPECT_EQ(w->settingsWindow(), s) << "a second click opens nothing";

    // A click on the main window changes nothing while the settings window is up.
    QPushButton* min = w->titleBar()->m_pButtonMin;
    // The point is in window coordinates because the click goes to the native window, and Qt then
    // looks for the widget under it. A click sent straight to the button would skip that search
    // and so ignore the attribute under test.
    const QPoint at = min->mapTo(w, min->rect().center());
    QSignalSpy minClicks(min, &QPushButton::clicked);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(minClicks.count(), 0);
    EXPECT_FALSE(w->isMinimized());

    // The signal is emitted by hand: it alone gives the mouse back to the main window. The
    // settings window itself is closed at the end.
    emit s->singleEnableSetBtnUI();
    EXPECT_FALSE(w->isSetOpen());
    EXPECT_FALSE(w->titleBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(w->centralWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    // This also shows that the point was right, which gives the count of zero above its meaning.
    EXPECT_EQ(minClicks.count(), 1) << "the same click works once the settings window is gone";
    s->close();
}

TEST_F(MainTest, ClosingClosesTheSettingsWindowFirst)
{
    fake().setCameras({docCamera()});
    ADFmain* w = start();
    w->show();
    w->onButtonSetClicked();
    // A QPointer turns null if closing deletes the settings window. Hidden and deleted are both
    // accepted below.
    QPointer<Set> s = w->settingsWindow();
    ASSERT_TRUE(s);
    w->onButtonCloseClicked();
    EXPECT_TRUE(!s || !s->isVisible());
    // The camera of the list is closed in the SDK without a window for it.
    EXPECT_EQ(fake().closed, QVector<long>{0});
    // Every top-level widget is looked at, so a window left open by either of the two would be
    // found as well.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->metaObject()->className();
}

TEST_F(MainTest, MaximiseRestoreAndMinimiseKeepTheWindowState)
{
    ADFmain* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    emit w->signalTitleBigger();
    EXPECT_TRUE(w->isMaximized());
    EXPECT_TRUE(w->titleBar()->m_pButtonMax->isHidden());
    EXPECT_FALSE(w->titleBar()->m_pButtonRestore->isHidden());
    emit w->signalTileNormal();
    EXPECT_FALSE(w->isMaximized());
    // The size from before maximising has to come back, not merely the state.
    EXPECT_EQ(w->size(), QSize(900, 600));
}

// Collects Qt's complaints about style sheets while it lives.
class StyleSheetWarnings {
public:
    // A message handler is a plain function without an object, so the state is static and only one
    // instance may live at a time. A second would save handle() as its own predecessor, and
    // handle() would then call itself without end.
    StyleSheetWarnings() { s_previous = qInstallMessageHandler(&StyleSheetWarnings::handle); }
    ~StyleSheetWarnings()
    {
        qInstallMessageHandler(s_previous);
        // Static lines outlive the object; cleared here, they are not taken for complaints of the
        // next instance.
        s_lines.clear();
    }
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        // A message counts if it mentions a stylesheet in any case or one of Qt's QCss classes.
        // Counted or not, it is passed on to the previous handler, so nothing vanishes from the
        // test's output.
        if (msg.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive) || msg.contains(QLatin1String("QCss")))
            s_lines << msg;
        if (s_previous)
            s_previous(type, context, msg);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

TEST_F(MainTest, StyleSheetsParseAndTheLegacyPagesPaintTheListColour)
{
    // A list colour no style would paint by itself.
    setIcon("colorMainListView/R", "12");
    setIcon("colorMainListView/G", "140");
    setIcon("colorMainListView/B", "70");
    writeSettings({}, {});
    QDir().mkpath(saveDir());
    picture("a.jpg");
    picture("b.png");
    // Installed before start(), so that complaints made while the window is being built are caught
    // too.
    StyleSheetWarnings warnings;
    ADFmain* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->browser()->proxyModel()->rowCount() == 2; }, 10000));
    // Browsing: both views, a selection in each.
    for (int i = 0; i < 2; ++i) {
        // Each click switches between the list and the table, so two rounds visit both views and
        // leave the window in the one it began with.
        QTest::mouseClick(w->titleBar()->m_list, Qt::LeftButton);
        GImageWidget* b = w->browser();
        QAbstractItemView* v = b->showModel() == ShowTable ? static_cast<QAbstractItemView*>(b->tableView())
                                                           : static_cast<QAbstractItemView*>(b->listView());
        // Both views sit on the same proxy model, so one index serves either. The Rows flag
        // selects the whole line, which matters in the table.
        v->selectionModel()->select(b->proxyModel()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        handlePosted();
    }

    const QColor list(12, 140, 70);
    // grab() paints a widget off screen, so the page need not be the one now shown.
    const QImage page = w->centerwidget->grab().toImage();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(QColor(page.pixel(5, page.height() - 5)), list);
    const QImage table = w->fileTableWidget->grab().toImage();
    ASSERT_FALSE(table.isNull());
    EXPECT_EQ(QColor(table.pixel(5, table.height() - 5)), list);
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join("\n").toStdString();

    // No style sheet of the window, its pages included, gives rgb() a fourth value.
    QList<QWidget*> widgets = w->findChildren<QWidget*>();
    // findChildren() leaves out the widget it is called on, so the window and the stack are added
    // themselves. A widget reached twice is merely checked twice.
    widgets << w << w->centerStackWidget << w->centerStackWidget->findChildren<QWidget*>();
    // Matches rgb( with exactly four values: rgb(1,2,3,4) is caught, while rgb(1,2,3) and
    // rgba(1,2,3,4) are not.
    const QRegularExpression fourValues(QStringLiteral("rgb\\(\\s*[^(),]+,[^(),]+,[^(),]+,[^(),]+\\)"));
    int styled = 0;
    for (QWidget* x : widgets) {
        if (x->styleSheet().isEmpty())
            continue;
        ++styled;
        EXPECT_FALSE(fourValues.match(x->styleSheet()).hasMatch())
            << x->metaObject()->className() << ": " << x->styleSheet().toStdString();
    }
    // Guards the loop above, which would pass without checking anything if no widget had a style
    // sheet.
    EXPECT_GT(styled, 10);
}

}  // namespace
