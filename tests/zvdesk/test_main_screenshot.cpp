// The main window under a real X server with the simulated camera listed
// and thumbnails in the browser, saved for a look.
#include <QScreen>

#include "ZvCaptureSDK.h"
#include "browserdelegates.h"
#include "camera_seam.h"
#include "pixel_checks.h"
#include "sim/simcamera.h"
#include "test_main_fixture.h"
#include "titlebar.h"

namespace {

const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

TEST_F(MainTest, ScreenshotOfTheMainWindowWithThumbnails)
{
    ASSERT_TRUE(kSimulated);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    setMainSdk(nullptr);
    zvsim::SimPlatform sim;
    sim.addCamera();
    sim.install();
    // The window and the SDK go before the simulated camera does.
    struct Cleanup {
        std::unique_ptr<ADFmain>& w;
        ~Cleanup()
        {
            w.reset();
            camUnInitCameraLib();
        }
    } cleanup{win};
    QDir().mkpath(saveDir());
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    for (int i = 0; i < colours.size(); ++i)
        picture(QString("pic%1.png").arg(i), colours[i], 400, 300);

    ADFmain* w = start();
    w->move(40, 40);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    GImageWidget* b = w->browser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->proxyModel()->rowCount() == 4; }, 10000));
    for (int r = 0; r < 4; ++r)
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->picModel()->item(r, 0)->data(FPic).toInt() == 1; }, 10000)) << r;
    // Where a thumbnail's picture lies and the colour it has in a grab.
    auto picturePoint = [&](int r, const QImage& shotImage) {
        const QPoint origin = b->listView()->viewport()->mapTo(w, QPoint(0, 0));
        const QRect cell = b->listView()->visualRect(b->proxyModel()->index(r, 0)).translated(origin);
        return ListIconItemDelegate::pictureRect(cell).center() * shotImage.devicePixelRatio();
    };
    auto colourOf = [&](int r) {
        return colours[QFileInfo(b->getFullPath(b->proxyModel()->index(r, 0))).fileName().mid(3, 1).toInt()];
    };
    // The view lays out and paints its cells on later events: the grab is
    // the one that shows every thumbnail.
    QPixmap shot;
    (void)QTest::qWaitFor(
        [&] {
            shot = w->grab();
            const QImage i = shot.toImage();
            for (int r = 0; r < 4; ++r)
                if (i.pixelColor(picturePoint(r, i)) != colourOf(r))
                    return false;
            return true;
        },
        30000);
    QDir().mkpath(QStringLiteral(ZV_TEST_OUTPUT_DIR));
    ASSERT_TRUE(shot.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_main.png")));
    const QImage img = shot.toImage();
    EXPECT_EQ(img.size(), QSize(900, 600) * img.devicePixelRatio());

    EXPECT_EQ(w->titleBar()->m_comboSelect->currentText(), "ZV-D1600 文档摄像头");
    EXPECT_TRUE(w->titleBar()->m_comboSelect->isVisible());
    EXPECT_TRUE(w->titleBar()->m_capture->isVisible());
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(img.pixelColor(picturePoint(r, img)), colourOf(r)) << b->getFullPath(b->proxyModel()->index(r, 0)).toStdString();
    // The bottom row: the rotate-left button at the left, below the browser.
    const QRect left(w->leftbtn->mapTo(w, QPoint(0, 0)), w->leftbtn->size());
    EXPECT_GT(left.top(), b->mapTo(w, QPoint(0, b->height())).y() - 1);
    EXPECT_LT(left.left(), 40);

    // Nothing selected: the bottom buttons are grey; enabled they are blue.
    ASSERT_FALSE(w->leftbtn->isEnabled());
    CToolHelper t;
    t.SettingAllSets();
    const QColor blue(t.ui_normal_R, t.ui_normal_G, t.ui_normal_B);
    const QRect inner = zvpix::rectIn(w->leftbtn, w, img).adjusted(3, 3, -3, -3);
    const QColor off = zvpix::background(img, inner);
    EXPECT_LE(zvpix::distance(off, zvlook::kIconDisabled), 6) << off.name().toStdString();
    w->slotSet_enableButtonSlot(true);
    // Repainted in their new colour on later events.
    QImage on;
    (void)QTest::qWaitFor(
        [&] {
            on = w->grab().toImage();
            const QRect r = zvpix::rectIn(w->mergepdf, w, on).adjusted(3, 3, -3, -3);
            return zvpix::distance(zvpix::background(on, r), blue) <= 6;
        },
        30000);
    ASSERT_TRUE(w->grab().save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_main_enabled.png")));
    for (QPushButton* button : {w->leftbtn, w->rightbtn, w->deletebtn, w->mergepdf}) {
        const QRect r = zvpix::rectIn(button, w, on).adjusted(3, 3, -3, -3);
        const QColor bg = zvpix::background(on, r);
        EXPECT_LE(zvpix::distance(bg, blue), 6) << bg.name().toStdString();
        EXPECT_GT(zvpix::distance(bg, zvpix::background(img, r)), 60);
    }
    w->slotSet_enableButtonSlot(false);
    w->onButtonCloseClicked();
}

}  // namespace
