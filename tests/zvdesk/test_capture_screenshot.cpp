// The capture window under X with a live frame of the simulated camera.
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "ZvCaptureSDK.h"
#include "ctoolhelper.h"
#include "mainwindow.h"
#include "pixel_checks.h"
#include "qt_app.h"
#include "startup.h"
#include "temp_dir.h"

namespace {

// Runs the real window against the simulated camera and judges it by pixels read back from the
// screen. The order matters: environment, style and font first, then the camera library, then the
// window, and all of it undone in reverse at the end.
TEST(CaptureScreenshot, LiveFrame)
{
    ASSERT_EQ(setenv("ZV_SIMULATED_CAMERA", "1", 1), 0);
    qtApp();
    // The checks below grab the root window of the screen, which needs a real X display behind the
    // window.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    zvstart::applyStyleSheet(*qtApp());
    zvstart::applyUiFont(*qtApp());
    ASSERT_EQ(camInitCameraLib(), 0);
    long cameras = 0;
    ASSERT_EQ(camGetDevCount(cameras), 0);  // lists the cameras
    ASSERT_EQ(cameras, 1);
    zvtest::TempDir tmp;
    {
        // The block bounds the window's life: it is destroyed at the closing brace, before the
        // camera library is shut down.
        SETPARAM s{};
        s.savepath = QString::fromStdString(tmp.path());
        s.nameFormat = {"_", "Doc", 1};
        s.nameformatType = 1;
        DEVPARAM d{};
        d.nCurrentIndex = 0;
        d.cameraParam.cameraName = "ZV Simulated Document Camera";
        d.cameraParam.cameraRelease = QStringList{"640x480", "1280x720"};
        CAMIMAGESET c{};
        c.fileformat = "jpg";
        c.resolution = "640x480";
        c.takemodleformat = "手动";
        c.cropIndex = 3;
        // The four text pointers of the watermark record share this buffer. It is declared before
        // the window and so outlives it.
        QByteArray empty;
        WATERPARAM wp{};
        wp.szWaterContent = wp.szWaterFont = wp.szWaterImagePath = wp.nColor = empty.data();
        MainWindow w(d, s, wp, c, true, 0, 4);
        w.bIsSupportBook = true;
        w.UpdateCutting(true, true, true);
        w.move(20, 20);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // This flag only says that the window has a frame to show; whether the frame has reached
        // the screen is polled separately below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_bIsShowImage; }, 20000));
        // What the screen shows, once the frame has reached it there.
        const QPoint origin = w.mapToGlobal(QPoint(0, 0));
        QPixmap shot;
        // Each call replaces shot, so the grab that ends the wait is also the one saved and
        // examined afterwards.
        const auto frameOnScreen = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), w.width(), w.height());
            const QImage seen = shot.toImage();
            const QRect r = w.m_ImageRect;
            int red = 0;
            // A coarse grid of every eighth pixel keeps the polling cheap, and one red sample is
            // enough to tell the scene from an empty preview.
            for (int y = r.top(); y < r.bottom(); y += 8)
                for (int x = r.left(); x < r.right(); x += 8) {
                    const QColor c = seen.pixelColor(x, y);
                    red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                }
            return red > 0;
        };
        EXPECT_TRUE(QTest::qWaitFor(frameOnScreen, 30000)) << "the frame never reached the screen";
        QDir().mkpath(QStringLiteral(ZV_TEST_OUTPUT_DIR));
        // The picture is saved before the colour checks, so it is there to look at when one of
        // them fails.
        EXPECT_TRUE(shot.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_capture.png")));
        const QImage img = shot.toImage();
        const CToolHelper& t = w.toolHelper();
        // Five pixels below the top edge, in the middle, lies the title bar, whose colour must be
        // the one the configuration gives.
        EXPECT_EQ(img.pixelColor(w.width() / 2, 5),
                  QColor(t.title_background_R, t.title_background_G, t.title_background_B));
        // The preview shows the scene: the red mark in red, and the book guide.
        int red = 0, blue = 0;
        const QRect r = w.m_ImageRect;
        // The grid is finer than in the wait, every second pixel, because now more than 20 samples
        // have to be red.
        for (int y = r.top(); y < r.bottom(); y += 2)
            for (int x = r.left(); x < r.right(); x += 2) {
                const QColor c = img.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                blue += c.blue() > 150 && c.green() < 90 && c.red() < 90;
            }
        EXPECT_GT(red, 20);
        EXPECT_EQ(blue, 0);

        // The capture button: primary colour, its text and icon readable.
        ASSERT_TRUE(w.capture->isEnabled());
        const struct {
            QPushButton* button;
            zvlook::Colours on, off;
        } buttons[] = {{w.capture, zvlook::kPrimary, zvlook::kPrimaryDisabled},
                       {w.colorBtn, zvlook::kSecondary, zvlook::kSecondaryDisabled}};
        for (const auto& b : buttons) {
            // Three pixels are cut off on each side so that border and rounded corners don't count
            // as background or as text.
            const QRect r = zvpix::rectIn(b.button, &w, img).adjusted(3, 3, -3, -3);
            const QColor bg = zvpix::background(img, r);
            EXPECT_LE(zvpix::distance(bg, b.on.background), 6) << bg.name().toStdString();
            // Glyph strokes and the icon in the text colour, well above 4.5:1.
            EXPECT_GT(zvpix::standingOut(img, r, bg, 4.5), 60) << b.button->text().toStdString();
            EXPECT_GE(zvlook::contrastRatio(bg, b.on.text), 4.5);
        }
        // Disabled: another background, the text still readable. Each button
        // drawn alone: the window's own paint enables the capture button again.
        for (const auto& b : buttons) {
            b.button->setEnabled(false);
            // The grab holds the button alone, so the rectangle below starts at the button's own
            // corner and not at the window's.
            const QImage off = b.button->grab().toImage();
            b.button->setEnabled(true);
            const QRect r = off.rect().adjusted(3, 3, -3, -3);
            const QColor bg = zvpix::background(off, r);
            EXPECT_LE(zvpix::distance(bg, b.off.background), 6) << bg.name().toStdString();
            // Six is the tolerance for the same colour, 60 the least distance for a different one:
            // a disabled button has to look clearly unlike an enabled one.
            EXPECT_GT(zvpix::distance(bg, b.on.background), 60);
            EXPECT_GT(zvpix::standingOut(off, r, bg, 4.5), 60) << b.button->text().toStdString();
            const QString name = b.button == w.capture ? "capture" : "imageset";
            EXPECT_TRUE(off.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_capture_%1_disabled.png").arg(name)));
        }
        w.onButtonCloseClicked();
    }
    EXPECT_EQ(camUnInitCameraLib(), 0);
    // The configuration folder is set for the whole process, so it is put back for the tests that
    // run after this one.
    CToolHelper::setConfigDir(QString());
}

}  // namespace
