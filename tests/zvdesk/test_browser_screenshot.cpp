// The browser under a real X server: icon view with thumbnails and the
// table, saved for a look.
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "browserwidget.h"
#include "ctoolhelper.h"
#include "qt_app.h"
#include "temp_dir.h"
#include "wait_until.h"

TEST(BrowserScreenshot, IconViewShowsEachThumbnailInItsCell)
{
    qtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    zvtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    for (int i = 0; i < colours.size(); ++i) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(colours[i]);
        ASSERT_TRUE(img.save(folder + QString("/pic%1.png").arg(i)));
    }

    GImageWidget w;
    w.setShowModel(ShowIcon);
    w.setPreShowModel(PreNone);
    w.initSliderConnect(false);
    w.resize(900, 500);
    w.move(40, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
    w.setFilePath(folder);
    ASSERT_TRUE(loaded.wait(10000));
    for (int r = 0; r < colours.size(); ++r)
        ZV_ASSERT_SOON_EQ(w.picModel()->item(r, 0)->data(FPic).toInt(), 1);
    w.listView()->selectionModel()->select(w.proxyModel()->index(1, 0), QItemSelectionModel::Select);
    // The view lays out and shades its cells on later events: the grab is
    // the one that shows the selection.
    QPixmap shot;
    (void)QTest::qWaitFor(
        [&] {
            shot = w.grab();
            const QImage i = shot.toImage();
            const QPoint o = w.listView()->viewport()->mapTo(&w, QPoint(0, 0));
            const QRect s = w.listView()->visualRect(w.proxyModel()->index(1, 0)).translated(o);
            return i.pixelColor(s.center().x(), s.top() + 4) == QColor(215, 215, 215);
        },
        30000);
    QDir().mkpath(QStringLiteral(ZV_TEST_OUTPUT_DIR));
    ASSERT_TRUE(shot.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_browser_icons.png")));
    const QImage img = shot.toImage();
    const QPoint origin = w.listView()->viewport()->mapTo(&w, QPoint(0, 0));
    for (int r = 0; r < colours.size(); ++r) {
        const QRect cell = w.listView()->visualRect(w.proxyModel()->index(r, 0)).translated(origin);
        const QRect pic = ListIconItemDelegate::pictureRect(cell);
        EXPECT_EQ(img.pixelColor(pic.center() * img.devicePixelRatio()), colours[r]) << r;
    }
    // The selected cell is shaded grey around its picture.
    const QRect sel = w.listView()->visualRect(w.proxyModel()->index(1, 0)).translated(origin);
    EXPECT_EQ(img.pixelColor(sel.center().x(), sel.top() + 4), QColor(215, 215, 215));

    w.setShowModel(ShowTable);
    // Dark pixels of the first cell: the thumbnail icon and the name, drawn
    // once the table has laid out.
    auto darkInFirstCell = [&](const QImage& t) {
        const QPoint tOrigin = w.tableView()->viewport()->mapTo(&w, QPoint(0, 0));
        const QRect first = w.tableView()->visualRect(w.proxyModel()->index(0, 0)).translated(tOrigin);
        int dark = 0;
        for (int x = first.left(); x < first.right(); ++x)
            for (int y = first.top(); y < first.bottom(); ++y)
                dark += qGray(t.pixel(x, y)) < 110;
        return dark;
    };
    QPixmap table;
    (void)QTest::qWaitFor(
        [&] {
            table = w.grab();
            return darkInFirstCell(table.toImage()) > 20;
        },
        30000);
    ASSERT_TRUE(table.save(QStringLiteral(ZV_TEST_OUTPUT_DIR "/zvdesk_browser_table.png")));
    EXPECT_GT(darkInFirstCell(table.toImage()), 20); // the thumbnail icon and the name
    CToolHelper::setConfigDir(QString());
}
