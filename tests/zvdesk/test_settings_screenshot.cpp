/*
 * Opens the settings and scan windows on an X display, grabs each from the screen and compares
 * sampled pixels with the colours held by that window's own CToolHelper. The fixture points the
 * configuration at the stage directory and applies the UI font before a test builds its window,
 * and clears the directory afterwards. Every test passes its window to shoot(), which also saves a
 * PNG. Single pixels check flat fills, while differing() counts pixels where text, an icon or
 * other content must show.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstring>

#include "ctoolhelper.h"
#include "imageset.h"
#include "nameformat.h"
#include "qt_app.h"
#include "scanui.h"
#include "set.h"
#include "startup.h"
#include "titlebar.h"

namespace {

class SettingsScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        // Grabbing needs a real X screen, so any other platform plugin fails here. A fatal failure
        // in SetUp() also keeps the test body from running.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        CToolHelper::setConfigDir(QString::fromStdString(ZV_STAGE_DIR_DEFAULT));
        zvstart::applyUiFont(*qtApp());
    }
    void TearDown() override { CToolHelper::setConfigDir(QString()); }

    // Shows the window under X, saves what the screen shows and returns it.
    QImage shoot(QWidget& w, const char* name)
    {
        w.move(20, 20);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Laid out and painted, and the picture sent to the server before
        // the grab asks for the screen (the one connection keeps the order).
        handlePosted();
        w.repaint();
        const QPoint origin = w.mapToGlobal(QPoint(0, 0));
        // Window id 0 stands for the whole screen, which is why the corner is given in global
        // coordinates. A window lying on top would end up in the picture.
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), w.width(), w.height());
        QDir().mkpath(QStringLiteral(ZV_TEST_OUTPUT_DIR));
        EXPECT_TRUE(shot.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/%1.png").arg(QLatin1String(name))));
        return shot.toImage();
    }

    // Pixels inside the rectangle that differ from the colour.
    static int differing(const QImage& img, const QRect& r, const QColor& c)
    {
        int n = 0;
        // QRect::right() and bottom() are the last column and row inside, so the bounds are
        // inclusive: a 36 by 30 button is compared at 1080 pixels.
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                n += img.pixelColor(x, y) != c;
        return n;
    }
    // The result can be used directly on the image from shoot(), because the grab starts at the
    // same corner of the top window that mapTo() counts from.
    static QRect in(QWidget* child, QWidget* top) { return QRect(child->mapTo(top, QPoint(0, 0)), child->size()); }
    static QColor title(const CToolHelper& t)
    {
        return QColor(t.title_background_R, t.title_background_G, t.title_background_B);
    }
};

TEST_F(SettingsScreenshot, SetWindow)
{
    SETPARAM s{};
    s.savepath = "/tmp";
    s.nameFormat = {"_", "Img", 1};
    s.nameformatType = 1;
    s.IsErrorTip = true;
    DEVPARAM d{};
    Set w(s, d, 0, 0);
    const QImage img = shoot(w, "zvdesk_set");
    const CToolHelper& t = w.toolHelper();
    // A TitleBar is 40 high when built, so y = 5 falls inside it and y = 45 just below.
    EXPECT_EQ(img.pixelColor(w.width() / 2, 5), title(t));
    EXPECT_EQ(img.pixelColor(w.width() / 2, 45), t.setuicolor);  // the strip under the title bar
    EXPECT_GT(differing(img, in(w.titleBar()->m_pButtonClose, &w), title(t)), 10);
    // The choose button is filled with its colour.
    const QRect b = in(w.selectbtn, &w);
    // Sampled near the left edge: a pixel on the caption or the border would not have the fill
    // colour.
    EXPECT_EQ(img.pixelColor(b.left() + 6, b.center().y()), QColor(t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B));
}

TEST_F(SettingsScreenshot, NameFormatWindow)
{
    NameFormat w({"_", "Img", 1}, 1, 1, true);
    const QImage img = shoot(w, "zvdesk_nameformat");
    const CToolHelper& t = w.toolHelper();
    EXPECT_EQ(img.pixelColor(w.width() / 2, 5), title(t));
    // Counted up from the bottom edge, so the sample stays in the corner whatever height the
    // window takes.
    EXPECT_EQ(img.pixelColor(3, w.height() - 3), t.nameformatuicolor);
    const QRect ok = in(w.makesureButton, &w);
    EXPECT_EQ(img.pixelColor(ok.left() + 10, ok.center().y() - 6), QColor(t.ui_normal_R, t.ui_normal_G, t.ui_normal_B));
    EXPECT_GT(differing(img, in(w.expLabel, &w), t.nameformatuicolor), 30);  // the example text
}

TEST_F(SettingsScreenshot, ImageSetWindow)
{
    // Declared before the window, these arrays outlive it, so a pointer to them stays valid for as
    // long as it exists.
    char text[] = "Sample", colour[] = "红色", font[] = "", path[] = "";
    WATERPARAM p{};
    p.bIsWater = true;
    p.szWaterContent = text;
    p.nColor = colour;
    p.szWaterFont = font;
    p.szWaterImagePath = path;
    p.nFontR = 255;
    SETPARAM s{};
    ImageSet w(p, s, 0);
    const QImage img = shoot(w, "zvdesk_imageset");
    const CToolHelper& t = w.toolHelper();
    EXPECT_EQ(img.pixelColor(w.width() / 2, 5), title(t));
    EXPECT_EQ(img.pixelColor(3, w.height() - 3), t.imageuicolor);
    EXPECT_GT(differing(img, in(w.titleBar()->m_pButtonClose, &w), title(t)), 10);
    // The selected position button draws its icon.
    EXPECT_GT(differing(img, in(w.centerformat, &w), t.imageuicolor), 100);
}

TEST_F(SettingsScreenshot, ScanWindow)
{
    DEVPARAM d{};
    d.scannerParam.scannerName = "ADF-1";
    d.scannerParam.scannerScanSource = QStringList{"平板"};
    SETPARAM s{};
    s.savepath = "/tmp";
    ScanUI w(d, s, SCANNERSET{}, IMAGESET{});
    const QImage img = shoot(w, "zvdesk_scanui");
    const CToolHelper& t = w.toolHelper();
    EXPECT_EQ(img.pixelColor(w.width() / 2, 55), t.uibackcolor);  // the strip under the title bar
    const QRect preview = in(w.previewLabel, &w);
    EXPECT_GT(differing(img, preview, QColor(t.widget_R, t.widget_G, t.widget_B)), 100);
    const QRect pane = in(w.tabWidget, &w);
    // right() is the last column of the pane, so this samples the third column beyond it: a pane
    // at 10 with width 100 ends at 109, and 112 is read.
    EXPECT_EQ(img.pixelColor(pane.right() + 3, pane.bottom()), QColor(t.widget_R, t.widget_G, t.widget_B));
}

}  // namespace
