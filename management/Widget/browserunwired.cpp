/*
 * Shows page pictures that can be dragged up and down, and loads a list of pictures one by one
 * through signals. The viewer keeps the pictures its page source delivers until the next
 * setPath(), and makes the shown image from them by scaling to the width or cutting out a part.
 * setPath() must find pages before setPage() or showClipImage() can succeed. Dragging past an end
 * emits pageChanged(); the viewer does not turn the page itself, so the receiver has to call
 * setPage().
 */
#include "browserunwired.h"

#include "browsercommon.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

PdfUtils::PdfUtils(QString path) : filePath(path) {}

QImage PdfUtils::getPdfImage(int, int, int)
{
    return QImage();
}

MyPdfCanvas::MyPdfCanvas(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

MyPdfCanvas::~MyPdfCanvas()
{
    delete pdfUtils;
}

// The canvas deletes the result and uses it at once, so an override must return a non-null object
// made with new.
PdfUtils* MyPdfCanvas::createPdfUtils(const QString& path)
{
    return new PdfUtils(path);
}

// The former document is dropped even when the new one has no pages; the result is then false.
bool MyPdfCanvas::setPath(QString path)
{
    pdfPath = path;
    delete pdfUtils;
    pdfUtils = createPdfUtils(path);
    numPages = pdfUtils->getNumPages();
    if (numPages > 0) {
        isClip = false;
        pdfActualSize = pdfUtils->getPageSize();
    }
    // Pages are cached by number alone, so those of the former document would otherwise appear
    // under the new one.
    cachedImageMap.clear();
    image = QImage();
    currentPage = 0;
    imageY = 0;
    lastMouseY = 0;
    return numPages > 0;
}

// Puts the unscaled picture into image; callers scale or cut it afterwards. A page out of range
// changes nothing, and currentPage moves only when there is a picture.
bool MyPdfCanvas::getPdfImage(int page)
{
    if (!pdfUtils || page < 0 || page >= numPages)
        return false;
    auto it = cachedImageMap.constFind(page);
    if (it != cachedImageMap.constEnd()) {
        image = it.value();
    } else {
        image = pdfUtils->getPdfImage(page, width(), height());
        // Null pictures are not cached, so a failed page is asked for again next time.
        if (!image.isNull()) {
            cachedImageMap.insert(page, image);
            pdfActualSize = image.size();
        }
    }
    if (image.isNull())
        return false;
    currentPage = page;
    return true;
}

bool MyPdfCanvas::setPage(int page)
{
    if (!getPdfImage(page))
        return false;
    isClip = false;
    isMouseDown = false;
    image = image.scaledToWidth(qMax(1, width()), Qt::FastTransformation);
    // The lowest offset, at which the page's bottom edge meets the widget's: height 600 and a
    // picture of 1000 give -400, so imageY runs from -400 to 0. A page shorter than the widget
    // gets 0 and stays at the top.
    imageMinY = height() - image.height();
    if (image.height() < height())
        imageMinY = 0;
    imageY = 0;
    update();
    return true;
}

bool MyPdfCanvas::showClipImage(int page, int x, int y, int w, int h)
{
    if (!getPdfImage(page))
        return false;
    isClip = true;
    imageY = 0;
    // The rectangle counts in pixels of the cached page picture, not of the widget, and is
    // stretched to fill the widget whatever its shape.
    image = image.copy(x, y, w, h).scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    update();
    return true;
}

void MyPdfCanvas::cancelClip()
{
    isClip = false;
    setPage(currentPage);
}

float MyPdfCanvas::getScaledRatio() const
{
    const QSize page = pdfUtils ? pdfUtils->getPageSize() : QSize();
    // Covers both a missing source and an invalid page size, whose width is -1, and avoids a
    // division by zero. A widget 600 wide on a page 1200 wide gives 0.5.
    if (page.width() <= 0)
        return 0.0f;
    return float(width()) / float(page.width());
}

void MyPdfCanvas::reachTop()
{
    if (currentPage > 0)
        emit pageChanged(currentPage - 1);
}

void MyPdfCanvas::reachBottom()
{
    if (currentPage < numPages - 1)
        emit pageChanged(currentPage + 1);
}

void MyPdfCanvas::mousePressEvent(QMouseEvent* e)
{
    isMouseDown = true;
    lastMouseY = e->pos().y();
}

void MyPdfCanvas::mouseReleaseEvent(QMouseEvent*)
{
    isMouseDown = false;
}

void MyPdfCanvas::mouseMoveEvent(QMouseEvent* e)
{
    if (!isMouseDown || image.isNull())
        return;
    imageY += e->pos().y() - lastMouseY;
    lastMouseY = e->pos().y();
    // Another page is asked for only past an end: with imageMinY at -400, moving from -390 by -30
    // gives -420, which is set back to -400 and calls reachBottom(). Landing exactly on 0 or -400
    // just repaints.
    if (imageY > 0) {
        imageY = 0;
        reachTop();
    } else if (imageY < imageMinY) {
        imageY = imageMinY;
        reachBottom();
    } else {
        update();
    }
}

void MyPdfCanvas::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    auto it = cachedImageMap.constFind(currentPage);
    if (it == cachedImageMap.constEnd() || isClip)
        return;
    // Read before image is replaced, since the new offset depends on the old width.
    const int oldWidth = image.isNull() ? 0 : image.width();
    // Scales from the cached picture, so repeated resizing does not add up scaling losses.
    image = it.value().scaledToWidth(qMax(1, width()), Qt::FastTransformation);
    if (image.height() < height()) {
        imageY = imageMinY = 0;
    } else {
        imageMinY = height() - image.height();
        // Keeps the same part of the page in view: offset -200 at width 400 becomes -400 at width
        // 800. The next line brings it back into the allowed range.
        if (oldWidth > 0)
            imageY = int(imageY * (double(width()) / oldWidth));
        imageY = qMin(0, qMax(imageY, imageMinY));
    }
    update();
}

void MyPdfCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (image.isNull())
        p.fillRect(rect(), Qt::transparent);
    else
        p.drawImage(0, imageY, image);
}

OCRThread::OCRThread(int type, int IsCombine, QStringList list, QObject* parent)
    : QObject(parent), m_nType(type), m_bIscombine(IsCombine), m_selectList(list)
{
}

LoadImageThread::LoadImageThread(QStringList nameList, QStringList pathList, QObject* parent)
    : QObject(parent), m_picNameList(nameList), m_picPathList(pathList)
{
    m_toolhelper.SettingAllSets();
}

// The stop flag is tested before each picture, and signalOver() follows after a stop too. Nothing
// resets the flag, so a later start sends signalOver() alone.
void LoadImageThread::slotStartLoad()
{
    for (int i = 0; i < m_picPathList.size() && !m_bIsChanged; ++i) {
        const QString& path = m_picPathList[i];
        // Decoded as every user's picture of the program is
        // (DecodedPicture), turned as its orientation says; one that gives
        // no picture (above the pixel limit, not decodable, or too costly
        // for the decode worker) gets the file-type picture.
        browser::DecodedPicture picture(path);
        zvdec::QtRequest turned;
        turned.autoTransform = true;
        QImage img = picture.read(turned);
        if (img.isNull()) {
            picture.logOnce("shown");
            // The configured pictures may be of any format (they are SVG
            // here): the reader tells it from the content.
            // A file-type picture of icon.ini: the program's own, not a user's file.
            QImageReader reader(browser::fileTypePicture(m_toolhelper, path, false));
            reader.setAutoTransform(true);
            img = reader.read();
        }
        // Sent even when img is still null, so each index reached gets its signal. value(i) gives
        // an empty name where the name list is shorter than the path list.
        emit signalSinglePic(i, m_picNameList.value(i), img);
    }
    emit signalOver();
}
