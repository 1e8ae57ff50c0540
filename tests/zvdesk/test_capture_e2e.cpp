// The capture window on the real capture SDK, PDF library and USB key
// library, with the simulated document camera and the simulated key.
#include <QImage>
#include <QSignalSpy>
#include <cstdlib>

#include "ZvCaptureSDK.h"
#include "ZvUSBHIDKeyTools.h"
#include "capture_window_params.h"
#include "ctoolhelper.h"
#include "hidlib/key_platform.h"
#include "mainwindow.h"
#include "mainwindow_p.h"
#include "modal_closer.h"
#include "qt_app.h"
#include "sim/sim_key.h"
#include "sim/simcamera.h"
#include "sim/simscene.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <memory>

namespace {

const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

bool reddish(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool bluish(const QColor& c) { return c.blue() > 150 && c.green() < 90 && c.red() < 90; }

// Pixels of the rectangle that pass the test.
template <typename F>
int count(const QImage& img, const QRect& r, F test)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            n += test(img.pixelColor(x, y));
    return n;
}

class CaptureE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        zvtest::startOneSimulatedCamera(sim, cam, tmp, folder);
        if (HasFatalFailure()) return;
    }
    void TearDown() override
    {
        win.reset();
        // A failed capture would have said so.
        EXPECT_TRUE(closer.texts.isEmpty()) << closer.texts.join(' ').toStdString();
        EXPECT_EQ(camUnInitCameraLib(), 0);
        CToolHelper::setConfigDir(QString());
    }

    MainWindow* open(const QString& format, int crop, const QString& mode = "手动")
    {
        SETPARAM s = zvtest::captureSettings(folder);
        DEVPARAM d = zvtest::firstCamera();
        CAMIMAGESET c{};
        c.fileformat = format;
        c.resolution = "640x480";
        c.takemodleformat = mode;
        c.cropIndex = crop;
        WATERPARAM wp{};
        wp.szWaterContent = wp.szWaterFont = wp.szWaterImagePath = wp.nColor = empty.data();
        win = std::make_unique<MainWindow>(d, s, wp, c, true, 0, 4);
        win->setTimerIntervals(30, 30);
        zvtest::showWithPreview(*win);
        return win.get();
    }
    bool saving() const { return win->_getScannerInfoThread != nullptr; }
    bool waitThumbs(int n, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return !saving() && win->listview->count() >= n; }, ms);
    }
    // Waits until the window has been handed n more preview frames. The SDK
    // works on its frames in turn: the last of them was taken up after the
    // first had been shown.
    static bool waitFramesShown(int n, int ms = 30000)
    {
        const auto shown = [] {
            QMutexLocker lock(&capwin::m_imageMutex);
            return capwin::g_Camimage ? capwin::g_Camimage->cacheKey() : 0;
        };
        qint64 last = shown();
        int seen = 0;
        return QTest::qWaitFor(
            [&] {
                const qint64 now = shown();
                if (now != 0 && now != last) {
                    last = now;
                    ++seen;
                }
                return seen >= n;
            },
            ms);
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    ModalCloser closer;
    zvtest::TempDir tmp;
    QString folder;
    QByteArray empty;
    std::unique_ptr<MainWindow> win;
};

TEST_F(CaptureE2E, PreviewShowsTheSceneInItsColours)
{
    MainWindow* w = open("jpg", 0);
    EXPECT_EQ(w->resolvingwidth, 640);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(w->m_ImageRect, QRect(24, 63, 544, 408));
    EXPECT_GT(count(shot, w->m_ImageRect, reddish), 20);  // the red mark
    EXPECT_EQ(count(shot, w->m_ImageRect, bluish), 0);
    EXPECT_TRUE(w->capture->isEnabled());
}

TEST_F(CaptureE2E, JpegWithoutAndWithCrop)
{
    MainWindow* w = open("jpg", 0);
    w->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(1));
    ASSERT_EQ(files(), QStringList{"Doc_1.jpg"});
    const QImage whole(folder + "/Doc_1.jpg");
    EXPECT_EQ(whole.size(), QSize(640, 480));
    EXPECT_GT(count(whole, whole.rect(), reddish), 20);
    w->cutmethodcombo->setCurrentText("单图裁切");
    w->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(2));
    ASSERT_EQ(files(), (QStringList{"Doc_1.jpg", "Doc_2.jpg"}));
    const QImage page(folder + "/Doc_2.jpg");
    // The page is cut out of the desk.
    EXPECT_LT(page.width(), 600);
    EXPECT_GT(page.width(), 100);
    EXPECT_EQ(w->ImageIndex, "3");
}

TEST_F(CaptureE2E, PdfLeavesNoJpeg)
{
    MainWindow* w = open("pdf", 1);
    w->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(1));
    EXPECT_EQ(files(), QStringList{"Doc_1.pdf"});
    EXPECT_EQ(zvtest::readFile((folder + "/Doc_1.pdf").toStdString()).rfind("%PDF", 0), 0u);
    w->cutmethodcombo->setCurrentText("不裁切");
    w->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(2));
    EXPECT_EQ(files(), (QStringList{"Doc_1.pdf", "Doc_2.pdf"}));
}

TEST_F(CaptureE2E, OnePressOnePictureInEachFormatAndCrop)
{
    const struct {
        const char* format;
        int crop;
    } cases[] = {{"jpg", 0}, {"bmp", 0}, {"png", 0}, {"tiff", 0}, {"pdf", 0},
                 {"jpg", 1}, {"jpg", 2}, {"jpg", 4}};
    for (const auto& c : cases) {
        const int before = files().size();
        MainWindow* w = open(c.format, c.crop);
        ASSERT_TRUE(w->capture->isEnabled());
        QTest::mouseClick(w->capture, Qt::LeftButton);
        ASSERT_TRUE(waitThumbs(1)) << c.format << " " << c.crop;
        // A second request would have been taken up by one of these frames.
        ASSERT_TRUE(waitFramesShown(5)) << "the preview stopped";
        EXPECT_FALSE(saving());
        EXPECT_EQ(files().size(), before + 1) << c.format << " " << c.crop << ": " << files().join(' ').toStdString();
        EXPECT_EQ(w->listview->count(), 1);
        w->onButtonCloseClicked();
        win.reset();
    }
}

TEST_F(CaptureE2E, BookPages)
{
    MainWindow* w = open("jpg", 3);
    ASSERT_EQ(w->cutmethodcombo->currentText(), "拍书");
    w->onButtonCaptureClicked();
    ASSERT_TRUE(waitThumbs(2));
    EXPECT_EQ(files(), (QStringList{"Doc-left_1.jpg", "Doc-right_1.jpg"}));
    EXPECT_FALSE(QImage(folder + "/Doc-left_1.jpg").isNull());
    EXPECT_FALSE(QImage(folder + "/Doc-right_1.jpg").isNull());
    EXPECT_EQ(w->ImageIndex, "2");
}

TEST_F(CaptureE2E, SimulatedKeyPressCaptures)
{
    using zvkey::sim::SimKey;
    SimKey& key = SimKey::instance();
    key.reset();
    zvkey::setPlatform(&key.platform());
    key.plug(zvkey::sim::Model::A, L"K1");
    open("jpg", 0);
    key.queueReport({0x01, 0x01, 0, 0, 0, 0, 0, 0});
    key.queueEmpty();
    key.queueReport({0x01, 0x00, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(RegCallBackUsbKeyEvent(&MainWindow::m_CallBackUsbKeyEvent), 0);
    EXPECT_TRUE(waitThumbs(1));
    EXPECT_EQ(files(), QStringList{"Doc_1.jpg"});
    EXPECT_TRUE(MainWindow::usbKeyArmed());
    EXPECT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
    zvkey::setPlatform(nullptr);
}

TEST_F(CaptureE2E, CountdownCaptureOnAShortClock)
{
    MainWindow* w = open("jpg", 0, "定时(5秒)");
    // The stored mode starts with the first frame; the clock is 30 ms a tick.
    EXPECT_TRUE(waitThumbs(2));
    EXPECT_GE(files().size(), 2);
    w->uninterruptedmodlecombo->setCurrentText("手动");
    EXPECT_FALSE(w->captureTimer->isActive());
}

TEST_F(CaptureE2E, AutomaticCaptureWhenThePageComesToRest)
{
    // The page lies off its place until the SDK compares frames for the
    // window, however long that takes to begin; then it slides in and rests.
    cam->setPoses({zvsim::ScenePose{0.2, 0.1}});
    MainWindow* w = open("jpg", 0, "自动");
    // The stored mode starts with the first frame shown; a frame taken up
    // after that has been compared with the page still off its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->m_bLastIsUninterrupted; }, 30000)) << "automatic capture not started";
    ASSERT_TRUE(waitFramesShown(2)) << "no frame compared";
    EXPECT_EQ(w->listview->count(), 0) << "a picture before the page moved";
    cam->continueWith(zvsim::moveThenRest(8, 0.2, 0.1));
    EXPECT_TRUE(waitThumbs(1, 45000)) << "no automatic capture";
    EXPECT_EQ(files().value(0), "Doc_1.jpg");
    w->onButtonCloseClicked();
}

}  // namespace
