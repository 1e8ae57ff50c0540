// The capture window's capture flow: checks, SDK settings, the save worker, the strip and the triggers.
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
#include "ownfolders.h"
#include "titlebar.h"

using namespace capwin;

// Undoes what the start of a capture changed: the mask goes, the light gets its second command and
// the USB key may fire again. It does not start captureTimer, so a timed series stops here until
// something starts the timer again.
void MainWindow::abandonCapture()
{
    maskWidget->hide();
    if (LightSupporthotocheck->isChecked())
        captureSdk().camSetLightCtrl(devindex, 2, 1);
    Bool_UsbKeyEvent = true;
}

// Runs on the GUI thread in a fixed order: mask, folder, file name, choices, camera settings,
// worker. All checks that can refuse the capture come before the first crop setting is sent, so a
// refused one leaves the camera's image settings as they were. The method returns once the worker
// thread is started; the outcome arrives later in slotSaveImgThreadOver.
void MainWindow::onButtonCaptureClicked()
{
    if (bIsClose)
        return;
    // One request at a time.
    if (_getScannerInfoThread && _getScannerInfoThread->isRunning())
        return;
    const CaptureSdk& sdk = captureSdk();
    const CToolHelper& t = m_toolHelper;

    // Counterpart of the call with 1 in abandonCapture and slotSaveImgThreadOver. The sleep holds
    // the GUI thread for half a second (500000 microseconds), so nothing repaints meanwhile.
    if (LightSupporthotocheck->isChecked()) {
        sdk.camSetLightCtrl(devindex, 2, 0);
        QThread::usleep(500000);
    }
    maskLabel->setText(QStringLiteral("处理中，请稍等..."));
    // AI mode keeps the mask to the preview and shows the recognised type; otherwise it covers the
    // whole client area with the wait text.
    if (m_AICapture) {
        placeMaskOnPreview();
        maskLabel->hide();
        maskTextLabel->show();
        maskAutoTipLabel->show();
    } else {
        maskWidget->setGeometry(0, 0, width(), height());
        maskLabel->show();
        maskTextLabel->hide();
        maskAutoTipLabel->hide();
    }
    maskWidget->show();
    maskWidget->raise();

    // Save folder.
    QString folder = setinfo.savepath;
    // With error tips on, the user decides whether the folder is made; with them off it is made
    // without asking and a failure only reaches the log. Each failure here closes the window,
    // since there is nowhere to save.
    if (!IsDirExist(folder)) {
        if (setinfo.IsErrorTip) {
            // The message asks for another folder: the question offers to create this one.
            const QString text = t.captureSaveImagePathIsNotExist +
                                 QStringLiteral("\n选择“是”将新建该文件夹：%1").arg(QDir::toNativeSeparators(folder));
            if (tip(false, t.tipTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
                qInfo("MainWindow::onButtonCaptureClicked() __ 用户选择新建文件夹");
                if (!zvfiles::makeFolders(folder, 0777).ok()) {
                    tip(true, t.warningTitle, t.newfolderfailed, QMessageBox::Ok);
                    onButtonCloseClicked();
                    return;
                }
                qInfo("MainWindow::onButtonCaptureClicked() __ 文件夹已成功创建");
            } else {
                tip(true, t.warningTitle, t.captureFailedPath, QMessageBox::Ok);
                onButtonCloseClicked();
                return;
            }
        } else if (!zvfiles::makeFolders(folder, 0777).ok()) {
            qWarning("MainWindow::onButtonCaptureClicked() __ 文件夹创建失败!!!!未拍摄图片！！");
            onButtonCloseClicked();
            return;
        }
    }
    // The length counts UTF-16 units of the folder alone, without the file name: 70 passes, 71
    // asks.
    if (folder.length() >= kMaxFolderLength) {
        // The picture would land elsewhere: always ask, whatever the tip switch.
        const QString fallback = zvfiles::ownFolderPath(kFallbackFolderName);
        const QString text =
            t.captureSaveImagePathIsOverFlow + QStringLiteral("\n选择“是”将保存到：%1").arg(fallback);
        if (tip(false, t.tipTitle, text, QMessageBox::Yes | QMessageBox::No, true) != QMessageBox::Yes) {
            tip(true, t.warningTitle, t.captureFailedPath, QMessageBox::Ok);
            onButtonCloseClicked();
            return;
        }
        qInfo("MainWindow::onButtonCaptureClicked() __ 用户选择保存在默认路径");
        // The fallback folder is opened before it is adopted, so a failure leaves setinfo.savepath
        // unchanged.
        const zvfiles::Folder own = zvfiles::openPrivateFolder(fallback);
        if (!own.ok()) {
            qWarning("MainWindow::onButtonCaptureClicked() __ no folder of the user's own for the capture: %s",
                     qUtf8Printable(own.error()));
            tip(true, t.warningTitle, t.captureFailedPath, QMessageBox::Ok);
            onButtonCloseClicked();
            return;
        }
        folder = fallback;
        // Stored in the window's own settings, so its later captures start from the fallback
        // folder instead of the long one.
        setinfo.savepath = folder;
    } else if (!QFileInfo(folder).isWritable()) {
        if (setinfo.IsErrorTip)
            tip(true, t.warningTitle, t.saveIamgePathIsNoWrite, QMessageBox::Ok);
        else
            qWarning("用户权限不够，无错误提示，需重新选择路径");
        onButtonCloseClicked();
        return;
    }

    // Target name.
    const QString format = fileformatcombo->currentText();
    // Fills savepath from the name settings, the current number, the format and the time. On false
    // there is no usable name, so the capture stops while the window stays open.
    if (!zvcapture::targetPath(setinfo, folder, ImageIndex, format, QDateTime::currentDateTime(), savepath)) {
        qWarning("MainWindow::onButtonCaptureClicked() __ setinfo 信息错误,请查看初始化");
        abandonCapture();
        return;
    }
    if (setinfo.nameformatType == 0)
        qInfo("MainWindow::onButtonCaptureClicked() __ savepath is %s", savepath.toUtf8().constData());

    const QString cropText = cutmethodcombo->currentText();
    // The index steers the branches below: up to 3 is left to the SDK's automatic crop, 4 takes
    // the drawn rectangle and 5 the two page halves.
    const int cropIndex = zvcapture::cropIndexOfText(cropText);
    const int foreignIndex = zvcapture::foreignIndexOfText(foreignmattercombo->currentText());
    // Where the worker writes. It equals savepath except for a card side, which goes to the
    // private folder first.
    QString tmpSavePath = savepath;

    int cropType = 0, imageType = 0, fillType = 0, foreign = 0, bookIndex = 0;
    bool water = false;
    // With the image algorithms hidden, the zeros above stand and the boxes are not consulted.
    if (!b_IsHideImageAlgorithm) {
        cropType = cropIndex;
        imageType = zvcapture::imageAdjustOfIndex(imageeffectcombo->currentIndex());
        fillType = zvcapture::fillTypeOfIndex(edgemendingcombo->currentIndex());
        foreign = foreignIndex;
        bookIndex = BookIndex;
        // Without a crop there is no border to fill and nothing to remove at it, so both choices
        // drop to 0 whatever their boxes show.
        if (cropType == 0) {
            fillType = 0;
            foreign = 0;
        }
        qInfo("ImageParam : imageparam.nCropType = %d; imageparam.nFillType = %d; imageparam.nForeignRemovalType = %d",
              cropType, fillType, foreign);
    }

    // Rectangles.
    QVector<int> manual;
    // The drawn points are in window coordinates; the picture's rectangle, the resolution and the
    // rotation go along to convert them. If a corner is missing, the array carries just the
    // resolution and zeros: at 1920 by 1080 it is 1920, 1080, 0, 0, 0, 0.
    if (!b_IsHideImageAlgorithm && cropText == kManualCrop) {
        if (!m_StartPosition.isEmpty() && !m_EndPosition.isEmpty()) {
            manual = zvcapture::manualCropArray(m_StartPosition.first(), m_EndPosition.first(), m_ImageRect,
                                                resolvingwidth, resolvingheight, rotation);
        } else {
            cropType = 0;
            manual = {int(resolvingwidth), int(resolvingheight), 0, 0, 0, 0};
        }
    }

    // Watermark.
    QByteArray waterText;
    long position = 0, fontSize = 0, r = 0, g = 0, b = 0;
    float opacity = 0;
    // Image and text watermarks have separate checks, and an image takes precedence when both
    // flags are set. A failed check gives up the whole capture rather than saving a picture
    // without its mark.
    if (!b_IsHideImageAlgorithm && IsWaterMark) {
        const QString image = QString::fromUtf8(waterparam.szWaterImagePath);
        const QString text = QString::fromUtf8(waterparam.szWaterContent);
        if (waterparam.bIsWaterImage) {
            if (image.isEmpty() || !QFileInfo::exists(image)) {
                tip(true, t.warningTitle, t.captureWaterImagePathIsNotExist, QMessageBox::Ok);
                abandonCapture();
                return;
            }
            // A path of exactly 100 characters still passes.
            if (image.length() > 100) {
                qWarning("图片水印路径过长,拍摄失败");
                tip(true, t.warningTitle, t.captureWaterImagePathOverFlow, QMessageBox::Ok);
                abandonCapture();
                return;
            }
        } else if (waterparam.bIsWater) {
            // Counts characters, not bytes: 30 Chinese characters pass although they take 90 bytes
            // in UTF-8, and 31 are refused.
            if (text.length() >= 31) {
                qWarning("文字水印输入长度将超出30,请注意检验!");
                tip(true, t.warningTitle, t.captureWaterMarkLengthOverFlow, QMessageBox::Ok);
                abandonCapture();
                return;
            }
            if (text.isEmpty()) {
                qWarning("文字水印无文字");
                tip(true, t.warningTitle, t.captureWaterMarkLengthIsNull, QMessageBox::Ok);
                abandonCapture();
                return;
            }
        }
        water = true;
        // A copy of its own, because the SDK call takes a writable pointer; a null content becomes
        // an empty text.
        waterText = QByteArray(waterparam.szWaterContent ? waterparam.szWaterContent : "");
        position = waterparam.nPositionCode;
        fontSize = waterparam.nFontSize;
        r = waterparam.nFontR;
        g = waterparam.nFontG;
        b = waterparam.nFontB;
        opacity = float(waterparam.nOpacity);
    }

    // Identity card: the two sides go to the private folder first.
    const bool idCard = cropText == kSingleCrop && idcardmodecombo->currentText() != kNone && t.bIsIDCard &&
                        !b_IsHideImageAlgorithm;
    bool idBack = false;
    if (idCard) {
        if (!m_workDir->isValid()) {
            tip(true, t.warningTitle, t.idcardCannotCapture, QMessageBox::Ok);
            abandonCapture();
            return;
        }
        tmpSavePath = m_workDir->filePath(g_idCardNumber == 0 ? QStringLiteral("a.jpg") : QStringLiteral("b.jpg"));
        idBack = g_idCardNumber != 0;
        // Flipped only after the last check that can refuse, so a refused capture does not use up
        // a side. The front starts at 0, writes a.jpg and leaves 1; the back starts at 1, writes
        // b.jpg and leaves 0.
        g_idCardNumber = g_idCardNumber == 0 ? 1 : 0;
        // A side left by an earlier card would otherwise still lie there if this save wrote
        // nothing.
        QFile::remove(tmpSavePath);
    }

    // SDK settings of this capture.
    bool book = false;
    // A refused setting is logged and the capture goes on; it does not stop the picture.
    const auto check = [](const char* call, long status) {
        if (status != ERR_NONE)
            qWarning("MainWindow::onButtonCaptureClicked() __ %s gave %ld", call, status);
    };
    // Here the automatic crop does the work, and index 3 also switches the worker to book
    // handling. A hidden algorithm lands here too, whatever the index, with crop 0.
    if (cropIndex <= 3 || b_IsHideImageAlgorithm) {
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, b_IsHideImageAlgorithm ? 0 : cropType));
        book = !b_IsHideImageAlgorithm && cropIndex == 3;
    } else if (cropIndex == 4) {
        // The automatic crop is switched off before the rectangle is set; the paging branch keeps
        // the same order.
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, 0));
        // After the paging halves the SDK would read on to the second one.
        if (g_pagingCameras.contains(devindex))
            manual << 0 << 0 << 0 << 0;
        check("camSetImageManualCrop", sdk.camSetImageManualCrop(devindex, manual.data(), manual.size()));
    } else if (cropIndex == 5) {
        QVector<int> halves = zvcapture::pagingCropArray(resolvingwidth, resolvingheight, rotation);
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, 0));
        check("camSetImageManualCrop", sdk.camSetImageManualCrop(devindex, halves.data(), halves.size()));
        // Noted once per camera, so that a later manual crop on it knows to add the empty
        // rectangle.
        if (!g_pagingCameras.contains(devindex))
            g_pagingCameras << devindex;
    }
    check("camSetImageAdjust", sdk.camSetImageAdjust(devindex, imageType));
    // Value 1 has its own call; the others, 0 included, go to the punch-hole call.
    if (foreign == 1)
        check("camSetRemoveFinger", sdk.camSetRemoveFinger(devindex, 1));
    else
        check("camSetImagePunchHold", sdk.camSetImagePunchHold(devindex, foreign));
    check("camSetImageFillBorder", sdk.camSetImageFillBorder(devindex, fillType));
    check("camSetImageRotateMode", sdk.camSetImageRotateMode(devindex, rotation));
    // An empty QByteArray still gives a valid pointer to a terminating zero, so the SDK gets an
    // empty string and not a null pointer.
    QByteArray emptyFont;
    if (!water)
        waterText.clear();
    // Sent for every capture, with or without a mark; without one the text is empty and the last
    // argument false.
    check("camSetImageWaterMark", sdk.camSetImageWaterMark(devindex, waterText.data(), position, fontSize,
                                                           emptyFont.data(), false, false, false, 0.0f, opacity, r,
                                                           g, b, water));

    // Worker on its own thread.
    auto* worker = new GetScannerInfoThread(tmpSavePath, QString(), 0, int(devindex), book ? 1 : 0, bookIndex);
    // An empty path tells the worker that there is no private folder to use.
    worker->setWorkDir(m_workDir->isValid() ? m_workDir->path() : QString());
    worker->setKeepExisting(setinfo.saveType == 0);
    if (idBack)
        worker->setIdCardJoin(m_idCardFront, savepath, idcardmodecombo->currentIndex());
    // The worker was made without a parent because Qt refuses to move an object that has one. It
    // is deleted when its thread finishes, while the QThread itself is deleted in stopSaveThread.
    auto* thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &GetScannerInfoThread::slotSaveImg);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // Both signals cross from the worker's thread and are queued in the order they are emitted. A
    // failure must therefore be emitted before signalOver, or slotSaveImgThreadOver would read 0
    // and the code would count for the next capture.
    connect(worker, &GetScannerInfoThread::signalCaptureFailed, this, &MainWindow::slotCaptureFailed);
    connect(worker, &GetScannerInfoThread::signalOver, this, &MainWindow::slotSaveImgThreadOver);
    getScannerInfoThread = worker;
    _getScannerInfoThread = thread;
    thread->start(QThread::InheritPriority);
}

// quit ends the event loop only after the running slot returns, and wait holds the caller until
// then. Clearing the pointers matters because onButtonCaptureClicked calls isRunning through one
// of them. A second call finds null and does nothing.
void MainWindow::stopSaveThread()
{
    if (!_getScannerInfoThread)
        return;
    _getScannerInfoThread->quit();
    _getScannerInfoThread->wait();
    delete _getScannerInfoThread;
    _getScannerInfoThread = nullptr;
    getScannerInfoThread = nullptr;
}

void MainWindow::slotCaptureFailed(int failure) { m_pendingFailure = failure; }

// Ends a capture on the GUI thread, after success and failure alike: it restores light and mask,
// settles the card side, adds the files to the strip, frees the thread and keeps a continuous mode
// going. A good front side leaves early, since its picture is only half of the result.
void MainWindow::slotSaveImgThreadOver(QString szPath)
{
    printf("图像保存完成后,释放线程     1\n");
    // Taken and reset at once, so that no return below can carry the code into the next capture.
    const int failure = m_pendingFailure;
    m_pendingFailure = 0;
    const CToolHelper& t = m_toolHelper;
    if (LightSupporthotocheck->isChecked())
        captureSdk().camSetLightCtrl(devindex, 2, 1);
    qInfo("!11111=%s\n", szPath.toUtf8().constData());
    qInfo("********slotSaveImgThreadOver()--11111*******\n");
    maskAutoTipLabel->clear();
    if (!m_AICapture)
        maskWidget->hide();

    if (!b_IsHideImageAlgorithm) {
        const bool idCard = cutmethodcombo->currentText() == kSingleCrop &&
                            idcardmodecombo->currentText() != kNone && t.bIsIDCard;
        // The number was flipped when the capture started, so 1 here means that the front has just
        // been taken and 0 that the back has.
        if (idCard && g_idCardNumber == 1) {
            if (failure == 0 && !szPath.isEmpty() && !bIsClose) {
                qInfo("********g_idCardNumber==1*******\n");
                // The worker may report several paths; the first is the side that the join needs.
                m_idCardFront = szPath.split(QLatin1Char(';')).first();
                maskLabel->setText(QStringLiteral("请翻背面，再点击拍摄按钮..."));
                maskLabel->show();
                placeMaskOnPreview();
                maskWidget->show();
                maskWidget->raise();
                // The thread has to go before this early return, so the back side starts with a
                // fresh worker.
                stopSaveThread();
                return;
            }
            // The front side failed: the next capture takes the front again.
            g_idCardNumber = 0;
        } else if (idCard) {
            qInfo("********g_idCardNumber==0*******\n");
            maskWidget->hide();
            if (idcardmodecombo->currentIndex() == 1)
                qInfo("********CombineImage 正反面(左右横拍) *******\n");
            else
                qInfo("********CombineImage 正反面(上下竖拼) *******\n");
            // The joined picture is done with the front, and the next card brings its own.
            m_idCardFront.clear();
        }
    }

    // Only files that are on disk reach the strip.
    QStringList added;
    // Example: "x.jpg;y.jpg" gives two strip entries, while an empty string gives none.
    for (const QString& p : szPath.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        qInfo("MainWindow::slotSaveImgThreadOver path is %s\n", p.toUtf8().constData());
        if (QFileInfo(p).isFile())
            added << p;
    }
    for (const QString& p : added) {
        listViewImagePath.append(p);
        addItem(p);
    }
    // The last added file decides the next number. If nothing was added, the number stays and the
    // next capture tries it again.
    if (!added.isEmpty()) {
        const int next = zvcapture::nextNumber(listViewImagePath.last());
        ImageIndex = QString::number(next);
        nImageIndex = next;
        qInfo("MainWindow::slotSaveImgThreadOver nCount is %s,tmp1 is %s\n", ImageIndex.toUtf8().constData(),
              listViewImagePath.last().toUtf8().constData());
    }

    // Freed before the message below, so no finished thread is left over while the message box is
    // open.
    stopSaveThread();
    if (failure != 0 && !bIsClose)
        tip(true, t.warningTitle,
            failure == GetScannerInfoThread::JoinFailed ? t.idcardCannotCapture : t.captureFailedPath,
            QMessageBox::Ok);
    Bool_UsbKeyEvent = true;
    m_toolHelper.playSound(setinfo.IsScanVoice);

    // Timed modes start the countdown for the next picture here; automatic mode shows its tip
    // instead and waits for the SDK to report the next page. Manual mode, AI capture and a closing
    // window do neither.
    if (!b_IsHideImageAlgorithm && !bIsClose) {
        const QString mode = uninterruptedmodlecombo->currentText();
        if (mode != kManualMode && mode != kAutoMode && !m_AICapture && !captureTimer->isActive())
            captureTimer->start(m_countdownMs);
        if (mode == kAutoMode && !m_AICapture) {
            TimerNumberLabel->hide();
            TimerAutoTipLabel->show();
            placeTimerMask();
            timerMaskWidget->show();
        }
    }
    printf("图像保存完成后,释放线程     2\n");
    fflush(stdout);
}

// Thumbnail strip.

void MainWindow::addItem(QString path)
{
    if (m_PicThread)
        m_PicThread->SlotAddPic(path);
}

void MainWindow::slots_imItem(QPixmap pix, QString picPath, QString picName)
{
    // Runs when a thumbnail is ready and appends it as the newest entry. A null pixmap means there
    // is no preview, and a file-type picture is chosen from the ending instead.
    const CToolHelper& t = m_toolHelper;
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole + 1, picName);
    // getListSelectedFile reads the path back under this same role, so the two have to agree.
    item->setData(Qt::UserRole + 2, picPath);
    // The endings are compared with case, and "tiff" needs both f's. If none matches, the pixmap
    // stays null and the label below is 0 by 0.
    if (pix.isNull()) {
        QString icon;
        if (picPath.endsWith(QLatin1String("pdf")))
            icon = t.imagepdf;
        else if (picPath.endsWith(QLatin1String("png")))
            icon = t.imagepng;
        else if (picPath.endsWith(QLatin1String("jpg")))
            icon = t.imagejpg;
        else if (picPath.endsWith(QLatin1String("bmp")))
            icon = t.imagebmp;
        else if (picPath.endsWith(QLatin1String("tiff")))
            icon = t.imagetif;
        // A file-type picture of icon.ini: the program's own, not a user's file.
        if (!icon.isEmpty())
            pix = QPixmap(icon).scaled(PicThread1::kThumbSize, PicThread1::kThumbSize, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    }
    auto* holder = new QWidget;
    holder->setStyleSheet(QStringLiteral("QWidget{background-color:transparent;}"));
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* label = new QLabel(holder);
    label->setPixmap(pix);
    label->setFixedSize(pix.size());
    v->addWidget(label, 0, Qt::AlignCenter);
    // The item has to be in the list before a widget can be set on it; the list then owns both.
    listview->addItem(item);
    listview->setItemWidget(item, holder);
    listview->setCurrentRow(listview->count() - 1);
}

// Takes the path by row from listViewImagePath, not from the item, so both must keep the same
// order. A row outside the list is ignored.
void MainWindow::imgListPressed(QModelIndex index)
{
    const int row = index.row();
    if (row < 0 || row >= listViewImagePath.size())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(listViewImagePath.at(row)));
}

// Returns the paths of the selected entries, or an empty list when nothing is selected.
QStringList MainWindow::getListSelectedFile()
{
    QStringList out;
    for (QListWidgetItem* item : listview->selectedItems())
        out << item->data(Qt::UserRole + 2).toString();
    return out;
}

// The menu opens only over an entry; a click on the empty part of the strip does nothing.
void MainWindow::slotListViewContextMenu(QPoint pos)
{
    if (listview->itemAt(pos))
        listViewMenu->exec(QCursor::pos());
}

void MainWindow::slotTableViewMenuDelFile()
{
    qInfo("ssssss  MainWindow::slotTableViewMenuDelFile() -- start ");
    const QStringList selected = getListSelectedFile();
    if (selected.isEmpty())
        return;
    // Removes the files from disk for good, not just from the strip; one that is already gone is
    // passed over.
    for (const QString& p : selected)
        if (QFileInfo::exists(p))
            QFile::remove(p);
    listViewImagePath.removeAll(selected.first());
    // takeItem hands the item to the caller, which must delete it; clear deletes the items itself.
    if (listViewImagePath.isEmpty())
        listview->clear();
    else
        delete listview->takeItem(listview->currentRow());
}

// Triggers.

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
        // A held key repeats: one press, one picture.
        if (!event->isAutoRepeat())
            onButtonCaptureClicked();
        break;
    case Qt::Key_Left: {
        // Stops at the first entry: row 3 goes to 2, while rows 1 and 0 both give 0.
        const int row = listview->currentRow();
        listview->clearSelection();
        listview->setCurrentRow(row <= 1 ? 0 : row - 1);
        break;
    }
    case Qt::Key_Right: {
        const int row = listview->currentRow();
        // Stops at the last entry: with five pictures last is 4, so row 2 goes to 3 and rows 3 and
        // 4 both give 4.
        const int last = listview->count() - 1;
        listview->clearSelection();
        listview->setCurrentRow(row + 1 >= last ? last : row + 1);
        break;
    }
    default: break;
    }
}

// Runs on the key's poll thread. The lock is held across the emit so that g_Camself cannot be
// changed between the test and its use.
void MainWindow::m_CallBackUsbKeyEvent(long lData)
{
    printf("lData=%ld\n", lData);
    if (lData != 1)
        return;
    QMutexLocker lock(&g_selfMutex);
    if (!g_Camself || g_Camself->bIsClose)
        return;
    // Test and disarm are one atomic step: the first press turns true into false and emits, and a
    // second press before the key is armed again fails the exchange and is dropped.
    bool armed = true;
    if (Bool_UsbKeyEvent.compare_exchange_strong(armed, false))
        emit g_Camself->UsbKeyEvent();
}

// Only state 0 asks for a picture. The SDK's thread emits a signal and touches neither the timer
// nor a widget.
bool MainWindow::autoCapture(long state)
{
    if (state == 0) {
        QMutexLocker lock(&g_selfMutex);
        if (g_Camself && !g_Camself->bIsClose)
            emit g_Camself->signalStartCaptureTimer();
    }
    return false;
}

bool MainWindow::autoAICapture(long state)
{
    if (state == 0) {
        QMutexLocker lock(&g_selfMutex);
        if (g_Camself && !g_Camself->bIsClose)
            emit g_Camself->signalStartAICaptureTimer();
    }
    return false;
}

// Sets AI_return even when no window is current. A document beyond the frame gets its own text and
// sets AI_RE; otherwise the type is turned into a name.
int MainWindow::AIType(int ntype, int, float, bool boundary, bool)
{
    AI_return = true;
    QMutexLocker lock(&g_selfMutex);
    MainWindow* w = g_Camself;
    if (!w)
        return 0;
    QString name;
    if (boundary) {
        name = QStringLiteral("文档超出视频");
        AI_RE = true;
    } else {
        static const char* const kNames[] = {"无目标", "书本", "身份证人像面", "身份证国徽面", "蓝印文档",
                                             "黑白文档", "红印文档", "彩色文档", "图片"};
        // -1 gives an empty name and 0 to 8 index the table, so 1 gives the book entry; anything
        // else, such as 9, gives the text for unrecognised.
        name = ntype == -1 ? QString()
                           : ntype >= 0 && ntype <= 8 ? QString::fromUtf8(kNames[ntype]) : QStringLiteral("未识别");
        qInfo("ntype = %d, m_AICaptureType = %s \n", ntype, name.toUtf8().constData());
    }
    // Widgets belong to the GUI thread.
    QMetaObject::invokeMethod(
        w,
        [w, ntype, boundary, name] {
            if (!boundary)
                w->m_AICaptureTypeNum = ntype;
            w->m_AICaptureType = name;
            w->maskAutoTipLabel->setText(name);
            w->maskWidget->update();
        },
        Qt::QueuedConnection);
    return 0;
}

int MainWindow::ErrorFun(long)
{
    QMutexLocker lock(&g_selfMutex);
    if (g_Camself)
        QMetaObject::invokeMethod(g_Camself, [w = g_Camself] { w->restate = true; }, Qt::QueuedConnection);
    return 0;
}

// A repeated trigger during a countdown is ignored, so it cannot push the picture further back.
void MainWindow::slotStartCaptureTimer()
{
    if (bIsClose || captureTimer->isActive())
        return;
    placeTimerMask();
    TimerNumberLabel->setText(QString::number(g_TimerMaxNumber));
    TimerAutoTipLabel->hide();
    TimerNumberLabel->show();
    timerMaskWidget->show();
    timerMaskWidget->raise();
    captureTimer->start(m_countdownMs);
}

// Shows the AI mask and waits m_aiDelayMs, 3000 ms by default, instead of a counted second.
// slotCaptureTimeOut then captures on the first timeout only if the counter has come down to 1.
void MainWindow::slotStartAICaptureTimer()
{
    printf("------------------------------------------\n");
    m_AICaptureState = true;
    if (bIsClose || captureTimer->isActive())
        return;
    placeMaskOnPreview();
    maskLabel->hide();
    maskTextLabel->show();
    maskAutoTipLabel->show();
    maskWidget->show();
    maskWidget->raise();
    captureTimer->start(m_aiDelayMs);
}

// One tick of captureTimer. With a maximum of 3 the counter rests at 4 after a picture, so the
// ticks show 3, 2 and 1 and the fourth takes the next one. With a maximum of 0 it rests at 1 and
// the first tick captures.
void MainWindow::slotCaptureTimeOut()
{
    printf("slotCaptureTimeOut() -- g_CurrentTimerNumber = %d\n", g_CurrentTimerNumber);
    --g_CurrentTimerNumber;
    if (g_CurrentTimerNumber > 0) {
        TimerNumberLabel->setText(QString::number(g_CurrentTimerNumber));
        placeTimerMask();
        if (!m_AICapture) {
            TimerNumberLabel->show();
            TimerAutoTipLabel->hide();
        }
        timerMaskWidget->show();
        timerMaskWidget->raise();
        return;
    }
    timerMaskWidget->hide();
    // Stopped before the capture, because slotSaveImgThreadOver starts it again only if it is not
    // active.
    captureTimer->stop();
    // Measures the preparation and the start of the worker, not the saving, which goes on in the
    // other thread.
    QElapsedTimer took;
    took.start();
    onButtonCaptureClicked();
    printf("拍照 时间   ：%f 毫秒\n", double(took.nsecsElapsed()) / 1e6);
    g_CurrentTimerNumber = g_TimerMaxNumber + 1;
}

// Moves the countdown cover back into place, but only if it is showing, so a hidden one does not
// appear.
void MainWindow::slotUpdateCaptureTimerMaskWidget()
{
    if (!timerMaskWidget->isVisible())
        return;
    placeTimerMask();
    timerMaskWidget->show();
}
