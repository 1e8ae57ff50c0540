// The capture window's preview: frames in, painting, the manual crop, turning and zoom.
#include "mainwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "buttonlook.h"
#include "mainwindow_p.h"
#include "camstripdelegate.h"
#include "camstripthread.h"
#include "capturerules.h"
#include "capturesdk.h"
#include "getscannerinfothread.h"
#include "imageset.h"
#include "nameformat.h"
#include "titlebar.h"

using namespace capwin;

// Preview.

bool MainWindow::ReceiveImage(unsigned char* src, long width, long height, long, void*)
{
    // Rejects empty frames and bounds both sides, which also keeps the row length well inside an
    // int: at most 65535 * 3 = 196605 bytes.
    if (!src || width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    {
        // The lock covers the swap of the shared frame, because paintEvent reads it on the
        // window's thread. It ends with this block, so it is never held together with g_selfMutex.
        QMutexLocker lock(&m_imageMutex);
        delete g_Camimage;
        g_Camimage = nullptr;
        // B, G, R bytes: swapped into RGB so that colours stay true on screen.
        const QImage wrap(src, int(width), int(height), int(width * 3), QImage::Format_RGB888);
        // rgbSwapped makes its own copy of the pixels, so the stored frame does not depend on src
        // after this call returns.
        g_Camimage = new QImage(wrap.rgbSwapped());
    }
    // Keeps g_Camself from being changed, by code that takes the same mutex, between the check and
    // the call. The repaint is queued because widgets may be touched only on their own thread.
    QMutexLocker lock(&g_selfMutex);
    if (g_Camself)
        QMetaObject::invokeMethod(g_Camself, "update", Qt::QueuedConnection);
    return false;
}

void MainWindow::updatePreview(long, QImage*, long, long) {}

// Drops the frame under the lock that painting uses. The next paintEvent then finds no picture and
// disables the capture button.
void MainWindow::releaseFrame()
{
    QMutexLocker lock(&m_imageMutex);
    delete g_Camimage;
    g_Camimage = nullptr;
}

// Empties the manual selection, and does nothing for other crops. With all lists empty, the next
// paintEvent that shows a picture puts the default square back.
void MainWindow::clearCropPoints()
{
    if (cutmethodcombo->currentText() != kManualCrop)
        return;
    QMutexLocker lock(&MutexCamDataBuffLock);
    m_StartPosition.clear();
    m_MovePointList.clear();
    m_EndPosition.clear();
    g_count = 1;
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    {
        // The frame is held only while it is drawn: the SDK's thread waits
        // for it, and the handlers below call into the SDK.
        QMutexLocker lock(&m_imageMutex);
        // This flag is refreshed on every paint, and the shooting mode handler relies on it to
        // decide whether a countdown may start.
        m_bIsShowImage = g_Camimage && !g_Camimage->isNull();
        if (m_bIsShowImage) {
            if (!b_IsHideImageAlgorithm && cutmethodcombo->currentText() == kManualCrop)
                nVideoScaleSize = 0;
            const zvcapture::PreviewGeometry g = zvcapture::previewGeometry(
                g_Camimage->size(), topleftwidget->size(), m_IsmaxScreen, desktopRect, nVideoScaleSize);
            // Drawn from the picture directly: turning a 4K frame into a
            // pixmap first costs ten times as much as the scaled draw.
            painter.drawImage(g.target, *g_Camimage, g.source);
            // The rectangle of the previous paint is kept, so that a moved picture can be noticed
            // further down.
            m_ContrastRect = m_ImageRect;
            m_ImageRect = g.target;
        }
    }
    if (!m_bIsShowImage) {
        capture->setEnabled(false);
        return;
    }
    const QString crop = cutmethodcombo->currentText();
    capture->setEnabled(b_IsHideImageAlgorithm || uninterruptedmodlecombo->currentText() == kManualMode);
    if (b_IsHideImageAlgorithm)
        return;

    // Runs once, with the first painted picture, because the mode handler starts its mask and
    // countdown only when a picture is showing. Without support for continuous shooting the first
    // entry is selected instead.
    if (!m_bIsFirstUpdateUninter) {
        if (m_toolHelper.bIsSupportContinuousShooting)
            emit signalFirstUpdateUninterruptedMode(uninterruptedmodlecombo->currentIndex());
        else
            uninterruptedmodlecombo->setCurrentIndex(0);
        m_bIsFirstUpdateUninter = true;
    }
    if (m_ImageRect.x() != m_ContrastRect.x() || m_ImageRect.y() != m_ContrastRect.y())
        emit signalUpdateCaptureTimerMaskWidget();

    const CToolHelper& t = m_toolHelper;
    const double x = m_ImageRect.x(), y = m_ImageRect.y(), sw = m_ImageRect.width(), sh = m_ImageRect.height();
    // Draws a translucent band with a dashed line down the middle of the picture. With x = 16, a
    // width of 560 and a band of 20, the band starts at 280 + 16 - 10 = 286 and the line stands at
    // 296.
    const auto guide = [&](const QColor& rectColor, int bandWidth, const QColor& lineColor, int lineWidth) {
        QColor band = rectColor;
        band.setAlpha(t.rectalpha);
        painter.setPen(QPen(band, 1));
        painter.setBrush(QBrush(band, Qt::SolidPattern));
        painter.drawRect(int(sw / 2 + x - int(bandWidth / 2)), int(y), bandWidth, int(sh));
        QColor line = lineColor;
        line.setAlpha(255);
        painter.setPen(QPen(line, lineWidth, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(int(sw / 2 + x), int(y + 1), int(sw / 2 + x), int(y + sh - 1));
    };
    if (crop == kBookCrop && !LightSupporthotocheck->isChecked())
        guide(t.drawrectcolor, t.rectwidth, t.drawlinecolor, t.lineWidth);

    if (crop == kManualCrop) {
        // Between a press and the first move the move list is empty while the start is set, so
        // neither branch applies and no rectangle is drawn.
        if (!m_MovePointList.isEmpty() && !m_StartPosition.isEmpty()) {
            QColor c = t.drawCropcolor;
            c.setAlpha(255);
            painter.setPen(QPen(c, t.cropWidth));
            painter.setBrush(Qt::NoBrush);
            // After a turn the old corners no longer fit the picture, so the selection goes back
            // to a 100 by 100 square in its top left corner. This repeats on each paint until a
            // mouse press clears m_bIsRotation.
            if (m_bIsRotation && m_bIsDrawOver) {
                painter.drawRect(m_ImageRect.x(), m_ImageRect.y(), 100, 100);
                const QPoint s = m_ImageRect.topLeft(), e = s + QPoint(100, 100);
                m_StartPosition = {s};
                m_EndPosition = {e};
                m_MovePointList = {e};
            } else {
                const QPoint s = m_StartPosition.first(), m = m_MovePointList.first();
                painter.drawRect(s.x(), s.y(), m.x() - s.x(), m.y() - s.y());
            }
        } else if (m_MovePointList.isEmpty() && m_StartPosition.isEmpty()) {
            const QPoint s = m_ImageRect.topLeft();
            // Seeds the default square when nothing is selected; it is drawn from the next paint
            // on.
            pushCapped(m_StartPosition, s);
            pushCapped(m_MovePointList, s + QPoint(100, 100));
            pushCapped(m_EndPosition, s + QPoint(100, 100));
            m_bIsDrawOver = true;
        }
    } else {
        QMutexLocker cropLock(&MutexCamDataBuffLock);
        // Other crops discard the selection, so returning to the manual crop begins with the
        // default square.
        m_StartPosition.clear();
        m_MovePointList.clear();
        m_EndPosition.clear();
        g_count = 1;
    }
    if (crop == kPagingCrop)
        guide(t.drawPagingRectcolor, t.pagingRectWidth, t.drawPagingLinecolor, t.pagingLineWidth);
}

// Begins a new manual selection. The old start and move points are set aside in g_StaticStart and
// g_StaticMove, so that a plain click can bring the old rectangle back on release.
void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (cutmethodcombo->currentText() != kManualCrop)
        return;
    const QPoint p = event->localPos().toPoint();
    if (!m_ImageRect.contains(p))
        return;
    m_bIsDrawOver = false;
    m_bIsRotation = false;
    m_bIsPress = true;
    qInfo("mousePressEvent() -- event pos is x=%d,y=%d", p.x(), p.y());
    if (m_StartPosition.size() >= g_count) {
        g_StaticStart = m_StartPosition.first();
        m_StartPosition.removeFirst();
    }
    m_StartPosition.append(p);
    if (m_MovePointList.size() >= g_count) {
        g_StaticMove = m_MovePointList.first();
        m_MovePointList.removeFirst();
    }
    qInfo("mousePressEvent() -- end");
}

// Keeps just the latest point of the drag. Points outside the picture are ignored, so the
// rectangle stops at the last position inside it.
void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (cutmethodcombo->currentText() != kManualCrop)
        return;
    const QPoint p = event->localPos().toPoint();
    if (!m_ImageRect.contains(p) || !m_bIsPress)
        return;
    if (m_MovePointList.size() >= g_count)
        m_MovePointList.removeAt(int(g_count) - 1);
    m_MovePointList.append(p);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (cutmethodcombo->currentText() != kManualCrop)
        return;
    const QPoint p = event->localPos().toPoint();
    if (m_bIsPress && m_ImageRect.contains(p)) {
        qInfo("mouseReleaseEvent() -- end pos is x=%d,y=%d", p.x(), p.y());
        const QPoint s = m_StartPosition.isEmpty() ? p : m_StartPosition.last();
        const int dx = p.x() - s.x(), dy = p.y() - s.y();
        // Without extent in one direction there is no rectangle, so the earlier selection is
        // restored. A press at (100, 100) released at (100, 180) has dx = 0 and counts as such a
        // click.
        if (dx == 0 || dy == 0) {
            replaceCapped(m_StartPosition, g_StaticStart);
            replaceCapped(m_MovePointList, g_StaticMove);
            replaceCapped(m_EndPosition, g_StaticMove);
        } else if (std::abs(dx) < 30 || std::abs(dy) < 30) {
            // If either side is under 30 pixels, both are set to 30 in the direction of the drag.
            // From (100, 100) to (90, 200), dx is -10, and the corner becomes (70, 130).
            const QPoint t(dx >= 0 ? s.x() + 30 : s.x() - 30, dy >= 0 ? s.y() + 30 : s.y() - 30);
            replaceCapped(m_EndPosition, t);
            replaceCapped(m_MovePointList, t);
        } else {
            replaceCapped(m_EndPosition, p);
        }
    } else if (m_bIsPress) {
        // Released outside the picture: the last point recorded inside it becomes the end corner.
        if (!m_MovePointList.isEmpty())
            pushCapped(m_EndPosition, m_MovePointList.at(int(g_count) - 1));
        else
            qInfo("m_MovePointList is NULL!!!!!!!!");
    }
    m_bIsPress = false;
    m_bIsDrawOver = true;
}

// Turns one step to the left. The rotation is computed and sent before the index is reset, so the
// last step still takes effect: from 4 the index goes 3, 2, 1, 0 and then returns to 4.
void MainWindow::onBtnleftrotationClicked()
{
    if (cutmethodcombo->currentText() == kBookCrop) {
        tip(true, m_toolHelper.tipTitle, m_toolHelper.cropNotSupportRotation, QMessageBox::Ok);
        return;
    }
    --rotationindex;
    rotation = zvcapture::quarterTurns(rotationindex);
    emit ImageRotation(rotation);
    if (std::abs(rotationindex) >= 8 || rotationindex == 0)
        rotationindex = 4;
}

// Counterpart to the right: from 4 the index goes 5, 6, 7, 8, and after the step for 8 has been
// sent it returns to 4.
void MainWindow::onBtnrightrotationClicked()
{
    if (cutmethodcombo->currentText() == kBookCrop) {
        tip(true, m_toolHelper.tipTitle, m_toolHelper.cropNotSupportRotation, QMessageBox::Ok);
        return;
    }
    ++rotationindex;
    rotation = zvcapture::quarterTurns(rotationindex);
    emit ImageRotation(rotation);
    if (std::abs(rotationindex) >= 8)
        rotationindex = 4;
}

// Passes the rotation to the SDK and, for the manual crop, asks paintEvent to put the selection
// back to its default square.
void MainWindow::updateImageRotation(int rotationValue)
{
    captureSdk().camSetImageRotateMode(devindex, rotationValue);
    m_bIsRotation = cutmethodcombo->currentText() == kManualCrop;
}

// Refused for the manual crop, where paintEvent sets the zoom to 0 on each paint anyway. Otherwise
// the value -999 is taken as 0 before the step is added, so enlarging from it gives 50, and the
// result is held between VIDEO_MIN_SIZE and VIDEO_MAX_SIZE.
void MainWindow::zoomBy(double step, const QString& refusal)
{
    if (cutmethodcombo->currentText() == kManualCrop) {
        tip(true, m_toolHelper.tipTitle, refusal, QMessageBox::Ok);
        return;
    }
    if (nVideoScaleSize == -999.0)
        nVideoScaleSize = 0;
    nVideoScaleSize = qBound<double>(VIDEO_MIN_SIZE, nVideoScaleSize + step, VIDEO_MAX_SIZE);
}

void MainWindow::onBtnEnlargeClicked() { zoomBy(50, m_toolHelper.cropNotSupportEnlarge); }

void MainWindow::onBtnNarrowClicked() { zoomBy(-50, m_toolHelper.cropNotSupportNarrow); }

// Zero is the unzoomed state, so the user gets a message if there is nothing to restore.
void MainWindow::onBtnImgrestoreClicked()
{
    if (nVideoScaleSize == 0) {
        tip(true, m_toolHelper.tipTitle, m_toolHelper.restoreOver, QMessageBox::Ok);
        return;
    }
    nVideoScaleSize = 0;
}

// Capture request.
