// The whole workflow on the capture SDK with the simulated document camera:
// start, camera listed, capture window, two pictures and a key press, back
// to the main window, merge to PDF, close, restart with the settings kept;
// and hot plug while the capture window is open.
#include <QSignalSpy>
#include <cstdlib>

#include "ZvCaptureSDK.h"
#include "camera_seam.h"
#include "sim/simcamera.h"
#include "test_main_fixture.h"
#include "titlebar.h"

namespace {

const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

class MainE2E : public MainTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        MainTest::SetUp();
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
    void TearDown() override
    {
        win.reset();
        camUnInitCameraLib();
        MainTest::TearDown();
    }
    ADFmain* open()
    {
        ADFmain* w = start();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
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
    static bool waitThumbs(MainWindow* cw, int n)
    {
        return QTest::qWaitFor([&] { return !cw->_getScannerInfoThread && cw->listview->count() >= n; }, 30000);
    }
    QStringList pictures() const { return QDir(saveDir()).entryList({"*.jpg"}, QDir::Files, QDir::Name); }
    void hotPlugSettled()
    {
        ASSERT_TRUE(sim.waitUeventsHandled());
        hotPlug();
    }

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
    cw->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(cw, 1));
    cw->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(cw, 2));
    // The capture key reaches the capture window opened from here.
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    ADFmain::ADF_CallBackUsbKeyEvent(0);
    ASSERT_TRUE(waitThumbs(cw, 3));
    EXPECT_EQ(pictures(), QStringList({"Doc_1.jpg", "Doc_2.jpg", "Doc_3.jpg"}));

    QPointer<MainWindow> gone = cw;
    cw->onButtonCloseClicked();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_FALSE(ADFmain::captureWindowUp());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000)) << "the closed capture window is deleted";
    EXPECT_EQ(w->setInfo().nameFormat.startNum, 4);
    EXPECT_EQ(w->camImage().resolution, "640x480");

    // A key press with no capture window does nothing.
    ADFmain::ADF_CallBackUsbKeyEvent(1);
    QTest::qWait(300);
    EXPECT_EQ(pictures().size(), 3);

    // The browser shows the new pictures; two of them become one PDF.
    GImageWidget* b = w->browser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->proxyModel()->rowCount() == 3; }, 10000));
    QAbstractItemView* view = b->listView();
    for (int r = 0; r < 3; ++r) {
        const QModelIndex i = b->proxyModel()->index(r, 0);
        const QString name = QFileInfo(b->getFullPath(i)).fileName();
        if (name == "Doc_1.jpg" || name == "Doc_2.jpg")
            view->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->mergepdf->isEnabled());
    QSignalSpy merged(b, &GImageWidget::signalMergeOver);
    w->mergepdf->click();
    ASSERT_TRUE(merged.wait(30000));
    const QStringList pdfs = QDir(saveDir()).entryList({"*.pdf"}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    const QByteArray check = "qpdf --check '" + (saveDir() + "/" + pdfs[0]).toUtf8() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.constData()), 0);
    const QByteArray pages = "qpdf --show-npages '" + (saveDir() + "/" + pdfs[0]).toUtf8() + "' | grep -qx 2";
    EXPECT_EQ(std::system(pages.constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->proxyModel()->rowCount() == 4; }, 10000));

    // Close, then start again: the settings are kept.
    QTest::mouseClick(w->titleBar()->m_pButtonClose, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->deviceThread(), nullptr);
    EXPECT_EQ(stored("MainSettings/StartNum"), "4");
    win.reset();

    ADFmain* again = open();
    EXPECT_EQ(again->setInfo().nameFormat.startNum, 4);
    EXPECT_EQ(again->setInfo().nameFormat.nameBase, "Doc");
    EXPECT_EQ(again->camImage().resolution, "640x480");
    EXPECT_EQ(again->cameraCount(), 1);
    EXPECT_EQ(again->browser()->filePath(), saveDir());
}

TEST_F(MainE2E, OnlyTheLossOfItsOwnCameraClosesTheCaptureWindow)
{
    ADFmain* w = open();
    ASSERT_EQ(w->cameraCount(), 1);
    MainWindow* cw = openCapture();
    ASSERT_NE(cw, nullptr);
    QSignalSpy lost(w, &ADFmain::signalHotPlugChanged);

    // Another device arrives and leaves: the capture window stays.
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return cw->m_bIsShowImage; }, 10000));

    // Its own camera leaves: it closes and the main window returns.
    QPointer<MainWindow> gone = cw;
    sim.unplugCamera(cam);
    hotPlugSettled();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(w->isCaptureOpen());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->cameraCount(), -1);
    EXPECT_TRUE(w->titleBar()->m_capture->isHidden());
    EXPECT_EQ(w->device(0).nType, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));

    // It comes back.
    cam = sim.plugCamera();
    hotPlugSettled();
    EXPECT_EQ(w->cameraCount(), 1);
    EXPECT_FALSE(w->titleBar()->m_capture->isHidden());
}

}  // namespace
