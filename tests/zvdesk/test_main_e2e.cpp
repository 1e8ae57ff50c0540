// The whole workflow on the capture SDK with the simulated document camera:
// start, camera listed, capture window, two pictures and a key press, back
// to the main window, merge to PDF, close, restart with the settings kept;
// and hot plug while the capture window is open.
#include <QSignalSpy>
#include <QWindow>
#include <cstdlib>

#include "ZvCaptureSDK.h"
#include "camera_seam.h"
#include "mainwindow.h"
#include "modal_closer.h"
#include "sim/simcamera.h"
#include "test_main_fixture.h"
#include "titlebar.h"

namespace {

// Runs during static initialisation, before main(), so the variable is already in the environment
// when the first test touches the SDK. setenv() returns 0 on success, which makes the constant
// true; both SetUp() methods assert it, so a failed setenv() stops the test there.
const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

class MainE2E : public MainTest {
protected:
    // Order matters: the base class creates the folders and paths that saveDir() and
    // writeSettings() rely on, and the settings must be on disk before a test calls open(),
    // because the window is created there.
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        MainTest::SetUp();
        // The base class has just installed the scripted table, whose camera list is empty. Null
        // takes it out again, so the window lists the camera of sim instead.
        setMainSdk(nullptr);
        cam = sim.addCamera();
        sim.install();
        QDir().mkpath(saveDir());
        // A small frame size keeps the test quick.
        writeSettings({{"NameBase", "Doc"}}, {{"FileFormat", "jpg"},
                                               {"XResolution", "640"},
                                               {"YResolution", "480"},
                                               {"TakeModleFormat", "手动"},
                                               {"WaterMarkType", "0"}});
    }
    // The window goes first, while the camera library and sim still exist; the library is shut
    // down next. The reset() in the base class then finds win already empty, which does no harm.
    void TearDown() override
    {
        win.reset();
        camUnInitCameraLib();
        MainTest::TearDown();
    }
    // The window stays owned by win, so the returned pointer is good until win.reset(). Since
    // start() has waited for the enumeration, callers can check cameraCount() at once.
    ADFmain* open()
    {
        ADFmain* w = start();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
    // Expects open() to have run. The checks are EXPECT_ because gtest's ASSERT_ macros need a
    // function returning void; hence the explicit null return, which callers must test. It returns
    // after the first preview frame or after 20 seconds, so captures do not start on a window
    // without an image.
    MainWindow* openCapture()
    {
        QTest::mouseClick(win->titleBar()->m_capture, Qt::LeftButton);
        MainWindow* cw = win->captureWindow();
        EXPECT_NE(cw, nullptr);
        if (!cw)
            return nullptr;
        EXPECT_TRUE(cw->isVisible());
        EXPECT_FALSE(win->isVisible());
        EXPECT_TRUE(ADFmain::captureWindowUp());
        EXPECT_TRUE(QTest::qWaitFor([&] { return cw->m_bIsShowImage; }, 20000)) << "no preview frame";
        return cw;
    }
    // Here n is the total in the list, not the number of new pictures. Waiting for
    // _getScannerInfoThread to be unset as well keeps the next capture from being requested while
    // the last one is still running.
    static bool waitThumbs(MainWindow* cw, int n)
    {
        return QTest::qWaitFor([&] { return !cw->_getScannerInfoThread && cw->listview->count() >= n; }, 30000);
    }
    // Sorted by name as text, so a comparison with a fixed list holds while the numbers have one
    // digit; Doc_10.jpg would come before Doc_2.jpg.
    QStringList pictures() const { return QDir(saveDir()).entryList({"*.jpg"}, QDir::Files, QDir::Name); }
    // The simulated plug events must have been handled before the window enumerates again, or it
    // could still read the old device list. A failed ASSERT_ leaves just this helper; the calling
    // test goes on.
    void hotPlugSettled()
    {
        ASSERT_TRUE(sim.waitUeventsHandled());
        hotPlug();
    }

    // Being members of the derived class, sim and cam are destroyed before win, which belongs to
    // MainTest. That is why TearDown() has to reset win itself.
    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
};

TEST_F(MainE2E, CaptureBrowseMergeCloseAndRestart)
{
    ADFmain* w = open();
    ASSERT_EQ(w->cameraCount(), 1);
    EXPECT_EQ(w->titleBar()->m_comboSelect->currentText(), "ZV-D1600 文档摄像头");
    EXPECT_TRUE(w->device(0).cameraParam.cameraRelease.contains("640x480"));
    EXPECT_FALSE(w->titleBar()->m_capture->isHidden());

    MainWindow* cw = openCapture();
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->devindex, 0);
    // One capture at a time: the wait after each request lets its picture arrive before the next
    // is asked for, so the file numbers follow the order of the requests.
    cw->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(cw, 1));
    cw->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(cw, 2));
    // The capture key reaches the capture window opened from here.
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    // The pair of calls, 1 then 0, is one key press. waitThumbs() would accept more than three
    // pictures, so the exact list of names below is what proves that the press took a single one.
    ADFmain::ADF_CallBackUsbKeyEvent(0);
    ASSERT_TRUE(waitThumbs(cw, 3));
    EXPECT_EQ(pictures(), QStringList({"Doc_1.jpg", "Doc_2.jpg", "Doc_3.jpg"}));

    // A QPointer becomes null when its object is destroyed. The window outlives the close call for
    // a while, so the deletion is polled for below rather than checked at once.
    QPointer<MainWindow> gone = cw;
    cw->onButtonCloseClicked();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_FALSE(ADFmain::captureWindowUp());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 30000)) << "the closed capture window is deleted";
    // Numbers 1, 2 and 3 are used up, so the capture window hands back 4 as the next one.
    EXPECT_EQ(w->setInfo().nameFormat.startNum, 4);
    EXPECT_EQ(w->camImage().resolution, "640x480");

    // A key press with no capture window does nothing.
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    // Runs whatever the key callback may have posted; without it the checks below could pass
    // merely because the reaction was still queued.
    handlePosted();
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_EQ(pictures().size(), 3);

    // The browser shows the new pictures; two of them become one PDF.
    GImageWidget* b = w->browser();
    // The browser picks up the files some time after they are written, so the row count is waited
    // for before rows are addressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->proxyModel()->rowCount() == 3; }, 10000));
    QAbstractItemView* view = b->listView();
    // Rows are chosen by file name, so the test does not depend on the sort order of the browser.
    for (int r = 0; r < 3; ++r) {
        const QModelIndex i = b->proxyModel()->index(r, 0);
        const QString name = QFileInfo(b->getFullPath(i)).fileName();
        if (name == "Doc_1.jpg" || name == "Doc_2.jpg")
            view->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Lets pending events run, so that the state of the merge button reflects the new selection.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->mergepdf->isEnabled());
    // The spy has to exist before the click. Its wait() looks for an emission made after the wait
    // begins, so the merge must report its end through the event loop and not inside click().
    QSignalSpy merged(b, &GImageWidget::signalMergeOver);
    w->mergepdf->click();
    ASSERT_TRUE(merged.wait(30000));
    const QStringList pdfs = QDir(saveDir()).entryList({"*.pdf"}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    // The path is quoted for the shell. std::system() gives 0 here only if qpdf exits with 0, that
    // is, without finding errors or warnings in the file.
    const QByteArray check = "qpdf --check '" + (saveDir() + "/" + pdfs[0]).toUtf8() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.constData()), 0);
    // The status of a pipeline is that of its last command, and grep -x wants the whole line to
    // match: a count of 2 passes, 12 or 20 does not.
    const QByteArray pages = "qpdf --show-npages '" + (saveDir() + "/" + pdfs[0]).toUtf8() + "' | grep -qx 2";
    EXPECT_EQ(std::system(pages.constData()), 0);
    // Three pictures and the new PDF make four rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->proxyModel()->rowCount() == 4; }, 10000));

    // Close, then start again: the settings are kept.
    QTest::mouseClick(w->titleBar()->m_pButtonClose, Qt::LeftButton);
    // Closing hides the window but win still owns it, so its state can be read until the reset()
    // below.
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->deviceThread(), nullptr);
    EXPECT_EQ(stored("MainSettings/StartNum"), "4");
    win.reset();

    // The temporary folders and the simulated camera last for the whole test, so the second window
    // reads what the first one wrote.
    ADFmain* again = open();
    EXPECT_EQ(again->setInfo().nameFormat.startNum, 4);
    EXPECT_EQ(again->setInfo().nameFormat.nameBase, "Doc");
    EXPECT_EQ(again->camImage().resolution, "640x480");
    EXPECT_EQ(again->cameraCount(), 1);
    EXPECT_EQ(again->browser()->filePath(), saveDir());
}

TEST_F(MainE2E, WindowManagerCloseOfTheCaptureWindowHandsItsSettingsBack)
{
    ADFmain* w = open();
    ASSERT_EQ(w->cameraCount(), 1);
    MainWindow* cw = openCapture();
    ASSERT_NE(cw, nullptr);
    cw->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(cw, 1));
    // These three choices are made in the capture window alone; the checks after the close show
    // that they reach the main window.
    cw->fileformatcombo->setCurrentText("png");
    cw->cutmethodcombo->setCurrentText("单图裁切");
    cw->imageeffectcombo->setCurrentIndex(2);

    // Closed by the window manager (its close button or Alt+F4).
    QPointer<MainWindow> gone = cw;
    // Closing the QWindow takes the route of a close request from the platform, not that of the
    // window's own close button, which the first test covers.
    ASSERT_TRUE(cw->windowHandle()->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_FALSE(ADFmain::captureWindowUp());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 30000)) << "the closed capture window is deleted";
    EXPECT_EQ(w->camImage().fileformat, "png");
    EXPECT_EQ(w->camImage().cropIndex, 1);
    EXPECT_EQ(w->camImage().imageIndex, 2);
    EXPECT_EQ(w->setInfo().nameFormat.startNum, 2);

    // Up to here the values were checked in memory; after the main window closes they are read
    // back from the settings file.
    QTest::mouseClick(w->titleBar()->m_pButtonClose, Qt::LeftButton);
    EXPECT_EQ(stored("CamSettings/FileFormat"), "png");
    EXPECT_EQ(stored("CamSettings/CropIndex"), "1");
    EXPECT_EQ(stored("CamSettings/ImageIndex"), "2");
    EXPECT_EQ(stored("MainSettings/StartNum"), "2");
}

TEST_F(MainE2E, QuittingWithTheCaptureWindowOpenKeepsItsSettings)
{
    ADFmain* w = open();
    ASSERT_EQ(w->cameraCount(), 1);
    MainWindow* cw = openCapture();
    ASSERT_NE(cw, nullptr);
    cw->fileformatcombo->setCurrentText("bmp");
    cw->imageeffectcombo->setCurrentIndex(1);
    // Whether the window is deleted or just hidden is left open, so it is watched through a
    // QPointer and both outcomes are accepted below.
    QPointer<MainWindow> capture = cw;
    // The end of the session closes every window.
    QApplication::closeAllWindows();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(capture.isNull() || !capture->isVisible());
    EXPECT_FALSE(ADFmain::captureWindowUp());
    EXPECT_EQ(stored("CamSettings/FileFormat"), "bmp");
    EXPECT_EQ(stored("CamSettings/ImageIndex"), "1");
}

TEST_F(MainE2E, OnlyTheLossOfItsOwnCameraClosesTheCaptureWindow)
{
    ADFmain* w = open();
    ASSERT_EQ(w->cameraCount(), 1);
    MainWindow* cw = openCapture();
    ASSERT_NE(cw, nullptr);
    // Counts the loss of the camera in use: it must stay at 0 while the other device comes and
    // goes, and reach 1 when cam is unplugged.
    QSignalSpy lost(w, &ADFmain::signalHotPlugChanged);

    // Another device arrives and leaves: the capture window stays.
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
    // Ids of its own set this device apart from cam.
    cfg.vid = 0x1234;
    cfg.pid = 0x0001;
    auto other = sim.plugCamera(cfg);
    hotPlugSettled();
    EXPECT_EQ(w->cameraCount(), 2);
    EXPECT_TRUE(w->isCaptureOpen());
    EXPECT_TRUE(cw->isVisible());
    sim.unplugCamera(other);
    hotPlugSettled();
    EXPECT_EQ(w->cameraCount(), 1);
    EXPECT_TRUE(w->isCaptureOpen());
    EXPECT_EQ(lost.count(), 0);
    // Its preview goes on.
    cw->m_bIsShowImage = false;
    // The flag was cleared just above, so it has to be set anew for this to pass; an old frame is
    // not enough.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cw->m_bIsShowImage; }, 10000));

    // Its own camera leaves: it closes and the main window returns.
    QPointer<MainWindow> gone = cw;
    sim.unplugCamera(cam);
    hotPlugSettled();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_TRUE(w->isVisible());
    // With no camera left the count is -1, not 0. Slot 0 can still be read, and then shows nType
    // 2.
    EXPECT_EQ(w->cameraCount(), -1);
    EXPECT_TRUE(w->titleBar()->m_capture->isHidden());
    EXPECT_EQ(w->device(0).nType, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 30000));

    // It comes back.
    cam = sim.plugCamera();
    hotPlugSettled();
    EXPECT_EQ(w->cameraCount(), 1);
    EXPECT_FALSE(w->titleBar()->m_capture->isHidden());
}

}  // namespace

namespace {

// A first start: no settings file, no Documents folder.
class FirstRunE2E : public MainTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        MainTest::SetUp();
        // The base class made this folder, so it is removed again. writeSettings() is not called
        // in this fixture, which leaves the settings file absent.
        ASSERT_TRUE(QDir(home + "/Documents").removeRecursively());
        ASSERT_FALSE(QFileInfo::exists(settingsFile()));
        // After the application: its timer needs the event loop.
        boxes = std::make_unique<ModalCloser>(QMessageBox::No);
        setMainSdk(nullptr);
        cam = sim.addCamera();
        sim.install();
    }
    void TearDown() override
    {
        win.reset();
        camUnInitCameraLib();
        // A message box that a test did not expect fails it here. A test that does expect some
        // must clear the list before it ends.
        EXPECT_TRUE(boxes->texts.isEmpty()) << boxes->texts.join(' ').toStdString();
        MainTest::TearDown();
    }
    QStringList pictures() const { return QDir(saveDir()).entryList(QDir::Files, QDir::Name); }
    // Waits for the n-th picture, then runs what is posted: a press or a
    // click that would start another capture has started it by then.
    bool settle(MainWindow* cw, int n)
    {
        const bool done = QTest::qWaitFor(
            [&] { return !cw->_getScannerInfoThread && cw->listview->count() >= n; }, 30000);
        handlePosted();
        // The thread is looked at again after the posted events have run: if one press had started
        // a second capture, it would be set by now and the result false.
        return done && !cw->_getScannerInfoThread;
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::unique_ptr<ModalCloser> boxes;
};

TEST_F(FirstRunE2E, OnePicturePerPressIntoTheDefaultFolder)
{
    ADFmain* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The first-run defaults come with their folder.
    EXPECT_EQ(w->setInfo().savepath, saveDir());
    EXPECT_TRUE(QFileInfo(saveDir()).isDir());
    ASSERT_EQ(w->cameraCount(), 1);

    QTest::mouseClick(w->titleBar()->m_capture, Qt::LeftButton);
    MainWindow* cw = w->captureWindow();
    ASSERT_NE(cw, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cw->m_bIsShowImage; }, 20000)) << "no preview frame";
    ASSERT_TRUE(cw->capture->isEnabled());

    QTest::mouseClick(cw->capture, Qt::LeftButton);
    ASSERT_TRUE(settle(cw, 1));
    EXPECT_EQ(pictures(), QStringList({"CameraImage_1.jpg"}));

    // The Return key in the capture window takes a picture just as the button does.
    QTest::keyClick(cw, Qt::Key_Return);
    ASSERT_TRUE(settle(cw, 2));
    EXPECT_EQ(pictures().size(), 2);

    // The capture key: down, then up.
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    ADFmain::ADF_CallBackUsbKeyEvent(0);
    ASSERT_TRUE(settle(cw, 3));
    EXPECT_EQ(pictures(), QStringList({"CameraImage_1.jpg", "CameraImage_2.jpg", "CameraImage_3.jpg"}));
    EXPECT_EQ(cw->listview->count(), 3);
}

}  // namespace

namespace {

TEST_F(FirstRunE2E, RefusedMissingFolderThenOnePicturePerPress)
{
    ADFmain* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_EQ(w->cameraCount(), 1);
    // The first start has created the folder, so it is deleted behind the program's back before
    // the capture.
    ASSERT_TRUE(QDir(saveDir()).removeRecursively());

    // The question is refused: no picture, the window closes.
    QTest::mouseClick(w->titleBar()->m_capture, Qt::LeftButton);
    QPointer<MainWindow> first = w->captureWindow();
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->m_bIsShowImage; }, 20000)) << "no preview frame";
    QTest::mouseClick(first->capture, Qt::LeftButton);
    // The refused capture shows two boxes, each answered by the ModalCloser; the question about
    // creating the folder is the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes->texts.size() == 2; }, 30000));
    EXPECT_TRUE(boxes->texts[0].contains("选择“是”将新建该文件夹")) << boxes->texts[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveDir()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible() && !w->isCaptureOpen(); }, 30000));
    // Both boxes were expected; left in the list, they would fail the check in TearDown().
    boxes->texts.clear();

    // The folder made by hand, the window opened again: one press, one picture.
    ASSERT_TRUE(QDir().mkpath(saveDir()));
    QTest::mouseClick(w->titleBar()->m_capture, Qt::LeftButton);
    MainWindow* cw = w->captureWindow();
    ASSERT_NE(cw, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cw->m_bIsShowImage; }, 20000)) << "no preview frame";
    QTest::mouseClick(cw->capture, Qt::LeftButton);
    ASSERT_TRUE(settle(cw, 1));
    // Numbering starts at 1, so the refused press has not used up a number.
    EXPECT_EQ(pictures(), QStringList({"CameraImage_1.jpg"}));
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    ADFmain::ADF_CallBackUsbKeyEvent(0);
    ASSERT_TRUE(settle(cw, 2));
    EXPECT_EQ(pictures(), QStringList({"CameraImage_1.jpg", "CameraImage_2.jpg"}));
}

}  // namespace
