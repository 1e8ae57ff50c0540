// Thumbnails made at their size: the browser's, the preview's and the
// capture strip's come out as the whole decode and Qt's scaling made them,
// size for size and to the eye.
#include <QBuffer>
#include <QHash>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "browser_fixture.h"
#include "browsercommon.h"
#include "browserpreview.h"
#include "browserwidget.h"
#include "camstripthread.h"
#include "decode_count.h"

namespace {

// A page on the desk: grey desk, white page, a red and a blue block, dark
// bars of "text" (unless without) and a gradient strip along the bottom.
QImage drawnPage(int w, int h, bool bars = true)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(190, 185, 175));
    QPainter p(&img);
    p.fillRect(QRect(w / 10, h / 10, w * 8 / 10, h * 8 / 10), Qt::white);
    p.fillRect(QRect(w / 5, h / 4, w / 4, h / 5), QColor(210, 30, 30));
    p.fillRect(QRect(w * 11 / 20, h / 4, w / 4, h / 5), QColor(30, 40, 200));
    const int bar = qMax(2, h / 40);
    for (int y = h / 2; bars && y < h * 3 / 4; y += bar * 3)
        p.fillRect(QRect(w / 5, y, w * 3 / 5, bar), QColor(40, 40, 40));
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, Qt::yellow);
    p.fillRect(QRect(0, h * 17 / 20, w, h / 20), g);
    return img;
}

// Today's thumbnail: the whole picture decoded, then fitted by Qt's steps.
QImage wholeThenFitted(const QString& path, QSize box)
{
    QSize declared;
    QImage img = browser::readPicture(path, declared);
    browser::fitInto(img, declared, box);
    return img;
}

// Today's strip thumbnail: the whole picture, then Qt's fast scaling.
QImage wholeThenStrip(const QString& path, int side)
{
    QSize declared;
    QImage img = browser::readPicture(path, declared);
    if (img.width() > side || img.height() > side)
        img = img.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    return img;
}

// A JPEG file whose EXIF data says "turn a quarter clockwise to show"
// (orientation 6).
QByteArray withExifOrientation(const QByteArray& jpeg)
{
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                                     // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12);         // orientation, SHORT, 6
    tiff += QByteArray(4, '\0');                                         // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const int len = body.size() + 2;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char(len >> 8));
    app1.append(char(len & 0xff));
    app1 += body;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

class Thumbnails : public BrowserTest {
protected:
    QString saved(const QString& name, const QImage& img, const char* format, int quality = -1)
    {
        const QString p = file(name);
        EXPECT_TRUE(img.save(p, format, quality)) << p.toStdString();
        return p;
    }
    QString savedBytes(const QString& name, const QByteArray& bytes)
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

}  // namespace

// The size arithmetic against Qt's own scaling of pictures of those sizes.
TEST(ThumbnailSizes, FittedSizesAreQtsOwnStepByStep)
{
    qtApp();
    const QList<QSize> pictures = {
        {4000, 3000}, {4001, 2999}, {3000, 4000}, {2999, 4001}, {4160, 3120}, {3120, 4160}, {1000, 999},
        {999, 1000},  {1000, 1000}, {201, 200},   {200, 201},   {200, 200},   {199, 200},   {200, 150},
        {100, 80},    {1, 1},       {2, 3},       {5000, 1},    {1, 5000},    {333, 7},     {7, 333},
        {601, 401},   {401, 601},   {257, 199},   {1021, 31},   {31, 1021},   {30, 30},     {31, 30},
        {30, 31},     {61, 29},     {29, 61},     {40, 20},     {639, 479},
    };
    const QList<QSize> boxes = {{200, 200}, {280, 480}, {150, 150}, {97, 61}, {30, 30}};
    for (const QSize& d : pictures) {
        QImage img(d, QImage::Format_Grayscale8);
        img.fill(128);
        const QPixmap pix = QPixmap::fromImage(img);
        for (const QSize& box : boxes) {
            QImage a = img;
            browser::fitInto(a, d, box);
            const QSize fitted = browser::fittedSize(d, d, box);
            EXPECT_EQ(fitted, a.size()) << d.width() << "x" << d.height() << " into " << box.width() << "x"
                                        << box.height();
            // A pixmap is scaled as its image is; the captures' sizes are
            // left to the image, for time.
            if (qint64(d.width()) * d.height() < 1000000) {
                QPixmap b = pix;
                browser::fitInto(b, d, box);
                EXPECT_EQ(fitted, b.size()) << d.width() << "x" << d.height();
            }
            EXPECT_LE(fitted.width(), qMax(d.width(), box.width()));
            EXPECT_LE(fitted.height(), qMax(d.height(), box.height()));
            const QSize strip = d.width() > box.width() || d.height() > box.height()
                                    ? pix.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation).size()
                                    : d;
            EXPECT_EQ(browser::stripSize(d, box), strip) << d.width() << "x" << d.height();
        }
    }
    EXPECT_EQ(browser::fittedSize({4000, 3000}, {4000, 3000}, {200, 200}), QSize(200, 150));
    EXPECT_EQ(browser::fittedSize({100, 80}, {100, 80}, {200, 200}), QSize(100, 80));
    // The decision is the declared size's, as before: none counts as the box.
    EXPECT_EQ(browser::fittedSize({4000, 3000}, QSize(), {200, 200}), QSize(4000, 3000));
}

// JPEG and PNG are decoded at the thumbnail's size; what comes out is what
// the whole decode and the fitting gave, size for size and to the eye.
TEST_F(Thumbnails, MadeAtTheirSizeTheyLookAsBefore)
{
    // Pictures of little more than the box, and JPEGs under a megapixel,
    // are decoded whole (fitted false).
    enum Kind { Colour, Progressive, Grey };
    const struct {
        QSize size;
        const char* format;
        int quality;
        bool atSize;
        Kind kind;
    } cases[] = {
        {{4000, 3000}, "jpg", 50, true, Colour},      {{1601, 1203}, "jpg", 50, true, Colour},
        {{1203, 1601}, "jpg", 90, true, Colour},      {{1000, 1000}, "jpg", 50, false, Colour},
        {{1608, 1206}, "jpg", 50, true, Colour},      {{3120, 4160}, "jpg", 50, true, Colour},
        {{2401, 1801}, "jpg", 50, true, Progressive}, {{2401, 1801}, "jpg", 50, true, Grey},
        {{640, 199}, "jpg", 75, false, Colour},       {{201, 200}, "jpg", 50, false, Colour},
        {{1601, 1203}, "png", -1, true, Colour},      {{801, 1203}, "png", -1, true, Colour},
    };
    CToolHelper h;
    h.SettingAllSets();
    const QList<QSize> boxes = {{200, 200}, {280, 580}, {150, 150}};
    for (const auto& c : cases) {
        const QString name =
            QString("p%1x%2-%3.%4").arg(c.size.width()).arg(c.size.height()).arg(int(c.kind)).arg(c.format);
        const QImage page = drawnPage(c.size.width(), c.size.height());
        QImageWriter writer(file(name), c.format);
        writer.setQuality(c.quality);
        writer.setProgressiveScanWrite(c.kind == Progressive);
        ASSERT_TRUE(writer.write(c.kind == Grey ? page.convertToFormat(QImage::Format_Grayscale8) : page))
            << name.toStdString();
        const QString path = file(name);
        const std::string what = name.toStdString();
        QSize wholeDeclared;
        const QImage whole = browser::readPicture(path, wholeDeclared);
        for (const QSize& box : boxes) {
            QImage before = whole;
            browser::fitInto(before, wholeDeclared, box);
            ASSERT_FALSE(before.isNull()) << what;
            QSize declared;
            bool fitted = false;
            browser::readThumbnail(path, box, declared, fitted);
            if (box == QSize(200, 200)) {
                EXPECT_EQ(fitted, c.atSize) << what;
            }
            QImage img;
            CommonFunction::CommonPicScale(img, path, box, true, h);
            EXPECT_EQ(img.size(), before.size()) << what;
            EXPECT_LE(meanGreyDifference(img, before), 3.0) << what;
            QPixmap pix;
            CommonFunction::CommonPicScale(pix, path, box, true);
            EXPECT_EQ(pix.size(), before.size()) << what;
            EXPECT_LE(meanGreyDifference(pix.toImage(), before), 3.0) << what;
            if (c.kind == Grey)
                continue;
            // The blocks keep their colours and places.
            const QColor red = img.pixelColor(img.width() * 3 / 10, img.height() * 7 / 20);
            const QColor blue = img.pixelColor(img.width() * 13 / 20, img.height() * 7 / 20);
            EXPECT_GT(red.red(), 170) << what;
            EXPECT_LT(red.blue(), 80) << what;
            EXPECT_GT(blue.blue(), 160) << what;
            EXPECT_LT(blue.red(), 80) << what;
        }
    }
}

// Pictures no larger than the box are decoded whole and never enlarged.
TEST_F(Thumbnails, SmallPicturesAndTheBoxItselfStayAsTheyAre)
{
    CToolHelper h;
    h.SettingAllSets();
    for (const QSize s : {QSize(200, 200), QSize(200, 150), QSize(100, 80), QSize(1, 1), QSize(3, 200)}) {
        for (const char* format : {"jpg", "png"}) {
            const QString path =
                saved(QString("s%1x%2.%3").arg(s.width()).arg(s.height()).arg(format), drawnPage(s.width(), s.height()),
                      format);
            QImage img;
            CommonFunction::CommonPicScale(img, path, QSize(200, 200), true, h);
            EXPECT_EQ(img.size(), s) << path.toStdString();
            QSize declared;
            bool fitted = true;
            const QImage whole = browser::readThumbnail(path, QSize(200, 200), declared, fitted);
            EXPECT_FALSE(fitted) << path.toStdString();
            EXPECT_EQ(whole, browser::readPicture(path, declared)) << path.toStdString();
        }
    }
}

// Formats whose Qt reader decodes whole anyway keep today's path: the same
// pixels, not a second scaling of their own.
TEST_F(Thumbnails, FormatsDecodedWholeGiveTheSamePixels)
{
    const QImage page = drawnPage(901, 677);
    QStringList paths = {saved("a.bmp", page, "bmp"), saved("a.tif", page, "tiff"), saved("a.ppm", page, "ppm"),
                         tiff("g.tiff", {QSize(640, 400)})};
    if (QImageWriter::supportedImageFormats().contains("webp"))
        paths << saved("a.webp", page, "webp", 90);
    CToolHelper h;
    h.SettingAllSets();
    for (const QString& path : paths) {
        QSize declared;
        bool fitted = true;
        browser::readThumbnail(path, QSize(200, 200), declared, fitted);
        EXPECT_FALSE(fitted) << path.toStdString();
        QImage img;
        CommonFunction::CommonPicScale(img, path, QSize(200, 200), true, h);
        const QImage before = wholeThenFitted(path, QSize(200, 200));
        ASSERT_FALSE(before.isNull()) << path.toStdString();
        EXPECT_EQ(img, before) << path.toStdString();
        bool stripFitted = true;
        browser::readStripThumbnail(path, QSize(30, 30), stripFitted);
        EXPECT_FALSE(stripFitted) << path.toStdString();
    }
}

// The reader's settings are as before: a JPEG's EXIF orientation is treated
// the same way by the whole decode and by the decode at a size.
TEST_F(Thumbnails, ExifOrientationIsTreatedAsBefore)
{
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawnPage(1600, 800).save(&b, "jpeg", 80));
    const QString path = savedBytes("turned.jpg", withExifOrientation(jpeg));
    const QImage before = wholeThenFitted(path, QSize(200, 200));
    CToolHelper h;
    h.SettingAllSets();
    QImage img;
    CommonFunction::CommonPicScale(img, path, QSize(200, 200), true, h);
    EXPECT_EQ(img.size(), before.size());
    EXPECT_LE(meanGreyDifference(img, before), 3.0);
    bool fitted = false;
    const QImage strip = browser::readStripThumbnail(path, QSize(30, 30), fitted);
    EXPECT_EQ(strip.size(), wholeThenStrip(path, 30).size());
}

// The capture strip's loader makes its 30-pixel thumbnails of a JPEG at
// their size, of the size its fast scaling gave, looking as they did. (A
// fast scaling picks one pixel in each step: of detail finer than a step
// it picks at random, so the pages here carry none.)
TEST_F(Thumbnails, StripThumbnailsAreMadeAtTheirSize)
{
    const QStringList paths = {saved("wide.jpg", drawnPage(1600, 1200, false), "jpg", 50),
                               saved("tall.jpg", drawnPage(1199, 1601, false), "jpg", 50),
                               saved("big.jpg", drawnPage(4160, 3120, false), "jpg", 50),
                               saved("wide.png", drawnPage(1600, 1200), "png"),
                               saved("small.jpg", drawnPage(30, 20), "jpg", 90),
                               saved("page.bmp", drawnPage(641, 479), "bmp")};
    PicThread1 loader;
    QSignalSpy got(&loader, &PicThread1::SignalSetPic);
    loader.start();
    for (const QString& p : paths)
        loader.SlotAddPic(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.count() == paths.size(); }, 20000));
    for (int i = 0; i < paths.size(); ++i) {
        const QImage thumb = got[i][0].value<QPixmap>().toImage();
        const QImage before = wholeThenStrip(paths[i], PicThread1::kThumbSize);
        const std::string what = paths[i].toStdString();
        EXPECT_EQ(got[i][1].toString(), paths[i]);
        EXPECT_EQ(thumb.size(), before.size()) << what;
        // A block's edge pixels may fall either way.
        EXPECT_LE(meanGreyDifference(thumb, before), 4.0) << what;
    }
    loader.setClose(true);
    EXPECT_TRUE(loader.wait(5000));
}

// The preview shows a large picture at the panel's size, made at that size.
TEST_F(Thumbnails, PreviewOfALargePicture)
{
    const QString path = saved("big.jpg", drawnPage(4000, 3000), "jpg", 50);
    PrePicWidget panel;
    panel.resize(300, 600);
    panel.setPreShowModel(PrePic);
    QStandardItem item;
    browser::fillFileItem(&item, folder(), "big.jpg", "yyyy/MM/dd hh:mm:ss");
    panel.setCurrentItem(&item);
    auto* label = panel.findChild<QLabel*>("pictureLabel");
    ASSERT_TRUE(label);
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    const QImage before = wholeThenFitted(path, QSize(280, 580));
    EXPECT_EQ(shown.size(), QSize(280, 210));
    EXPECT_EQ(shown.size(), before.size());
    EXPECT_LE(meanGreyDifference(shown, before), 3.0);
}

namespace {

class DecodedOnce : public Thumbnails {
protected:
    // The rows of the pictures, as the folder loader hands them over.
    void addRows(GImageWidget& w, const QStringList& names)
    {
        for (const QString& n : names) {
            auto* item = new QStandardItem;
            browser::fillFileItem(item, folder(), n, "yyyy/MM/dd hh:mm:ss");
            w.slotAddModelitem(item);
        }
    }
    // Every thumbnail asked for is made and handed to the browser.
    static void settle(GImageWidget& w)
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            ASSERT_TRUE(w.picThread()->waitUntilIdle(20000));
        }
        QCoreApplication::sendPostedEvents();
    }
    QStandardItem* rowOf(GImageWidget& w, const QString& name)
    {
        for (int r = 0; r < w.picModel()->rowCount(); ++r)
            if (w.picModel()->item(r, 0)->data(Name).toString() == name)
                return w.picModel()->item(r, 0);
        return nullptr;
    }
    QStringList pictures(int n, const QColor& colour = Qt::red)
    {
        QStringList names;
        for (int i = 0; i < n; ++i) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(colour);
            names << QString("p%1.jpg").arg(i, 2, 10, QChar('0'));
            EXPECT_TRUE(img.save(file(names.last())));
        }
        return names;
    }
};

}  // namespace

// The browser asks for the rows in view again (every 18 rows while the
// folder is listed) while thumbnails are made and not yet shown: those are
// not made a second time.
TEST_F(DecodedOnce, ThumbnailsOnTheirWayAreNotMadeAgain)
{
    const QStringList names = pictures(18);
    GImageWidget w;
    DecodeCount decodes(w.picThread());
    // The 18th row asks for the first screen.
    addRows(w, names);
    QCoreApplication::sendPostedEvents(w.picThread(), QEvent::MetaCall);
    ASSERT_TRUE(w.picThread()->waitUntilIdle(20000));
    ASSERT_FALSE(decodes.all().isEmpty());
    // All made, none shown yet: the first screen is asked for again.
    w.slotPaintTablePic(0);
    settle(w);
    const QHash<QString, int> made = decodes.all();
    for (auto it = made.begin(); it != made.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    for (const QString& path : made.keys())
        EXPECT_EQ(rowOf(w, QFileInfo(path).fileName())->data(FPic).toInt(), 1) << path.toStdString();
    // Asked for once more after they are shown: nothing is made.
    w.slotPaintTablePic(0);
    settle(w);
    EXPECT_EQ(decodes.all(), made);
}

// A folder listed into a view that shows all of it: each thumbnail once.
TEST_F(DecodedOnce, AListedFolderMakesEachThumbnailOnce)
{
    const QStringList names = pictures(30);
    GImageWidget w;
    w.resize(900, 1400);
    w.show();
    QCoreApplication::sendPostedEvents();
    QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
    w.setFilePath(folder());
    DecodeCount decodes(w.picThread());
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_EQ(w.tableView()->verticalScrollBar()->maximum(), 0) << "not every row is in view";
    settle(w);
    // Asked for once more, now that the view is laid out for all its rows.
    QCoreApplication::processEvents();
    w.slotPaintTablePic(0);
    settle(w);
    for (const QString& n : names) {
        EXPECT_EQ(decodes.of(file(n)), 1) << n.toStdString();
        EXPECT_EQ(rowOf(w, n)->data(FPic).toInt(), 1) << n.toStdString();
    }
}

// A file replaced under its name gets a new thumbnail, also while the old
// one is on its way; the new one is what the row shows.
TEST_F(DecodedOnce, AChangedFileGetsANewThumbnail)
{
    const QStringList names = pictures(3, Qt::red);
    GImageWidget w;
    w.resize(900, 600);
    w.show();
    QCoreApplication::sendPostedEvents();
    DecodeCount decodes(w.picThread());
    addRows(w, names);
    // The view lays the rows out before it is asked for all three.
    QCoreApplication::processEvents();
    w.slotPaintTablePic(0);
    QCoreApplication::sendPostedEvents(w.picThread(), QEvent::MetaCall);
    ASSERT_TRUE(w.picThread()->waitUntilIdle(20000));
    for (const QString& n : names)
        ASSERT_EQ(decodes.of(file(n)), 1) << n.toStdString();
    // Replaced (a new file renamed over it) before its thumbnail is shown.
    QImage green(300, 400, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(file("new.jpg")));
    ASSERT_EQ(::rename(QFile::encodeName(file("new.jpg")).constData(), QFile::encodeName(file(names[1])).constData()),
              0);
    w.RefreshSigleItem(file(names[1]));
    settle(w);
    EXPECT_EQ(decodes.of(file(names[1])), 2);
    EXPECT_EQ(decodes.of(file(names[0])), 1);
    QStandardItem* row = rowOf(w, names[1]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->data(FPic).toInt(), 1);
    const QImage shown = row->icon().pixmap(QSize(200, 200)).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).green(), 200);
    EXPECT_LT(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).red(), 60);
    // Rewritten in place once shown (a turn of the picture): made again.
    QImage blue(400, 300, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(file(names[2])));
    w.RefreshSigleItem(file(names[2]));
    settle(w);
    EXPECT_EQ(decodes.of(file(names[2])), 2);
    const QImage turned = rowOf(w, names[2])->icon().pixmap(QSize(200, 200)).toImage();
    EXPECT_GT(QColor(turned.pixel(turned.width() / 2, turned.height() / 2)).blue(), 200);
}
