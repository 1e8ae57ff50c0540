#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTest>

#include "ctoolhelper.h"
#include "qt_app.h"
#include "startwindow.h"
#include "titlebar.h"

// A real window under X: the title bar as the user sees it, saved for a look.
TEST(Screenshot, TitleBarUnderX)
{
    qtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CToolHelper::setConfigDir(QString::fromStdString(ZV_STAGE_DIR_DEFAULT));
    zvstart::applyUiFont(*qtApp());
    StartWindow w;
    w.move(40, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);
    TitleBar* bar = w.titleBar();
    EXPECT_EQ(bar->width(), w.width());
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), bar->width(),
                                                                      bar->height());
    const QString out = QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_titlebar.png");
    QDir().mkpath(QStringLiteral(ZV_TEST_OUTPUT_DIR));
    ASSERT_TRUE(shot.save(out));

    const QImage img = shot.toImage();
    const CToolHelper& t = w.toolHelper();
    const QColor title(t.title_background_R, t.title_background_G, t.title_background_B);
    // Background between the title and the buttons is the icon.ini title colour.
    EXPECT_EQ(img.pixelColor(bar->width() / 2, 5), title);
    // Dark title text and icon pixels are present on the left.
    int dark = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < img.height(); ++y)
            dark += qGray(img.pixel(x, y)) < 110;
    EXPECT_GT(dark, 30);
    // The close button draws its glyph.
    const QRect close(bar->m_pButtonClose->mapTo(bar, QPoint(0, 0)), bar->m_pButtonClose->size());
    int glyph = 0;
    for (int x = close.left(); x <= close.right(); ++x)
        for (int y = close.top(); y <= close.bottom(); ++y)
            glyph += img.pixelColor(x, y) != title;
    EXPECT_GT(glyph, 10);
    CToolHelper::setConfigDir(QString());
}
