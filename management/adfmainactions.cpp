// The main window's file actions on the browser's selection: turning, deleting,
// merging to PDF and text recognition.
#include "adfmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "ZvUSBHIDKeyTools.h"
#include "browserwidget.h"
#include "buttonlook.h"
#include "mainwindow.h"
#include "nameformat.h"
#include "scanui.h"
#include "set.h"
#include "titlebar.h"

namespace {

// The last three characters are compared exactly as they stand, so "scan.pdf" matches and case
// counts. The file is not opened: the name alone decides.
bool isPdf(const QString& path) { return path.right(3) == QLatin1String("pdf"); }

}  // namespace

// ---- browser actions ----

void ADFmain::setBottomButtonsEnabled(bool on)
{
    // The selection buttons switch together, so callers pass one answer to "is anything selected"
    // instead of handling single buttons.
    for (QPushButton* b : {leftbtn, rightbtn, deletebtn, mergepdf, txtbtn, ofdbtn, nwdbtn, npdfbtn})
        b->setEnabled(on);
}

void ADFmain::slotSet_enableButtonSlot(bool hasSelection) { setBottomButtonsEnabled(hasSelection); }

void ADFmain::onButtonDisplayClicked()
{
    // ShowModelindex mirrors the browser's mode: 0 is the table, 1 the icons. It is changed
    // together with the call so that the next click goes the other way.
    if (ShowModelindex == 0) {
        ShowModelindex = 1;
        m_GImageWidget->setShowModel(ShowIcon);
    } else {
        ShowModelindex = 0;
        m_GImageWidget->setShowModel(ShowTable);
    }
    // The selection is read again after the switch, because the buttons must match what the newly
    // shown view reports as selected.
    QStringList paths;
    QList<int> rows;
    m_GImageWidget->getListSelectedFile(paths, rows);
    setBottomButtonsEnabled(!paths.isEmpty());
}

void ADFmain::reportMissing(const QStringList& missing)
{
    // Builds one text with a path on each line. The same text goes to a box or to the log,
    // depending on IsErrorTip, so silent mode still leaves a trace.
    QString text = m_toolHelper.fileNotFound + QLatin1Char('\n');
    for (const QString& p : missing)
        text += p + QLatin1Char('\n');
    if (SetInfo.IsErrorTip)
        QMessageBox::warning(this, m_toolHelper.warningTitle, text, QMessageBox::Yes);
    else
        qInfo("%s", qUtf8Printable(text));
}

void ADFmain::reportMissingAndRefresh(const QStringList& missing)
{
    reportMissing(missing);
    // The timer drives thumbnail replacement in the legacy list. It is stopped before the refresh
    // so that no tick works on the list meanwhile.
    if (updateImageTimer->isActive())
        updateImageTimer->stop();
    legacyRefresh();
}

void ADFmain::legacyRefresh()
{
    // Page 0 keeps its items and just passes false to the loader's flag; page 1 is rebuilt from
    // the directory.
    if (centerStackWidget->currentIndex() == 0) {
        if (threadAddItem)
            threadAddItem->setFlagFunction(false);
    } else if (centerStackWidget->currentIndex() == 1) {
        initUIFile();
    }
}

// Direction 1 is left and 0 is right; rotateSelection hands the value to the browser unchanged.
void ADFmain::onButtonLeftClicked() { rotateSelection(1); }

void ADFmain::onButtonRightClicked() { rotateSelection(0); }

void ADFmain::rotateSelection(int direction)
{
    QStringList paths;
    QList<int> rows;
    m_GImageWidget->getListSelectedFile(paths, rows);
    // Kept as a member because slotCMaskOver later needs the number of pictures to select that
    // many rows again.
    selectList = paths;
    if (selectList.isEmpty()) {
        qInfo("ADFmain::rotateSelection() -- 没有选中的文件");
        return;
    }
    // One PDF in the selection refuses the whole turn, before the mask is shown and before any
    // picture is touched.
    for (const QString& p : selectList) {
        if (isPdf(p)) {
            if (SetInfo.IsErrorTip)
                QMessageBox::warning(this, m_toolHelper.warningTitle, m_toolHelper.pdfNotSupported, QMessageBox::Yes);
            else
                qInfo("旋转时选中了pdf文件，无错误提示已自动返回");
            return;
        }
    }
    // The mask goes up before the job is requested. On acceptance it stays until slotCMaskOver; on
    // refusal it has to be taken down here.
    StardMask();
    if (!m_GImageWidget->rotateFiles(selectList, direction)) {
        // Those pictures are already in a running job.
        EndMask();
        qInfo("ADFmain: the selected pictures are already being processed");
    }
}

void ADFmain::slotCMaskOver(QStringList nullFileList)
{
    // An empty list means that every picture was found. The legacy views are then updated while
    // the mask still covers the window.
    if (nullFileList.isEmpty()) {
        legacyAfterRotation(selectList.size());
        EndMask();
    } else {
        // The mask is removed first, since the report may open a modal box that waits for the
        // user.
        EndMask();
        reportMissingAndRefresh(nullFileList);
    }
}

void ADFmain::onButtonDeleteClicked()
{
    QStringList paths;
    QList<int> rows;
    m_GImageWidget->getListSelectedFile(paths, rows);
    if (paths.isEmpty())
        return;
    // The same question as the browser's Delete key; anything but "Delete"
    // keeps every file.
    if (!m_GImageWidget->confirmDelete())
        return;
    // Files that were already gone come back in their own list. They are reported to the user
    // below, while the remaining failures are just logged.
    QStringList missing;
    const QStringList failed = m_GImageWidget->deleteFiles(paths, &missing);
    for (const QString& p : failed)
        if (!missing.contains(p))
            qWarning("ADFmain: %s could not be deleted", qUtf8Printable(p));
    if (!missing.isEmpty()) {
        reportMissingAndRefresh(missing);
    } else {
        legacyAfterDeletion();
    }
}

void ADFmain::onButtonMergepdfClicked()
{
    QStringList paths;
    QList<int> rows;
    m_GImageWidget->getListSelectedFile(paths, rows);
    // Both lists start as the same paths and lose the same entries below, so they stay in step.
    // The first remaining name is later handed to mergeFiles.
    listSelectedMerge = paths;
    SelectedNameList = paths;
    if (listSelectedMerge.isEmpty()) {
        qInfo("ADFmain::onButtonMergepdfClicked() -- 合并文件为空");
        return;
    }
    bool pdfSelected = false;
    QStringList missing;
    // The loop walks the local copy, which leaves the two member lists free to shrink during the
    // iteration.
    for (const QString& p : paths) {
        // The PDF test comes first, so a PDF that no longer exists counts as a PDF and not as a
        // missing file.
        if (isPdf(p)) {
            listSelectedMerge.removeAll(p);
            SelectedNameList.removeAll(p);
            pdfSelected = true;
        } else if (!QFileInfo::exists(p)) {
            qInfo("文件不存在！ %s", qUtf8Printable(p));
            listSelectedMerge.removeAll(p);
            SelectedNameList.removeAll(p);
            missing << p;
        }
    }
    // Missing files end the action before any question about PDFs is asked.
    if (!missing.isEmpty()) {
        reportMissingAndRefresh(missing);
        return;
    }
    if (pdfSelected) {
        // With pictures left over, the user may go on without the PDFs. When IsErrorTip is off,
        // neither branch applies and the merge continues with the pictures. For example, two
        // pictures and one PDF give a merge of two.
        if (!listSelectedMerge.isEmpty() && SetInfo.IsErrorTip) {
            if (QMessageBox::question(this, m_toolHelper.tipTitle, m_toolHelper.pdfMergeQuestion,
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
                return;
        } else if (listSelectedMerge.isEmpty()) {
            if (SetInfo.IsErrorTip)
                QMessageBox::warning(this, m_toolHelper.warningTitle, m_toolHelper.pdfMergeFileIsNull,
                                     QMessageBox::Yes);
            return;
        }
    }
    // Guards the call to first() below, which needs a list that is not empty.
    if (listSelectedMerge.isEmpty() || SelectedNameList.isEmpty())
        return;
    maskLabel->setText(QStringLiteral("正在合并PDF，请稍等..."));
    // The mask is fitted to the present window size and raised, so that it covers the widgets
    // during the job.
    maskWidget->resize(size());
    maskWidget->raise();
    maskWidget->show();
    // A false result means that no job was started, so the mask is hidden at once instead of
    // waiting for slotMergeOver.
    if (!m_GImageWidget->mergeFiles(listSelectedMerge, SelectedNameList.first(), QStringList(),
                                    SetInfo.saveType != 0)) {
        maskWidget->hide();
        qInfo("ADFmain: the selected pictures are already being processed");
    }
}

void ADFmain::slotMergeOver(QString filename, QStringList list)
{
    maskWidget->hide();
    if (!list.isEmpty())
        reportMissing(list);
    // On the thumbnail page the bare file name is queued, because slotAddCameraImages puts
    // filePath in front of it. Setting m_firstChanged lets the next suitable item start the timer
    // again.
    if (centerStackWidget->currentIndex() == 0) {
        m_PDFOCRImages << QFileInfo(filename).fileName();
        m_firstChanged = true;
    } else {
        initUIFile();
    }
    // The flag is set once the loader has finished, and the queue can then be emptied right away.
    // During loading the name waits for the loader's end signal. After initUIFile the flag is
    // false, so nothing is added twice.
    if (m_bIsAddCamImages)
        slotAddCameraImages();
}

void ADFmain::onButtonTXTClicked() { recognize("onButtonTXTClicked"); }
void ADFmain::onButtonOFDClicked() { recognize("onButtonOFDClicked"); }
void ADFmain::onButtonNWDClicked() { recognize("onButtonNWDClicked"); }
void ADFmain::onButtonNPDFClicked() { recognize("onButtonNPDFClicked"); }

void ADFmain::recognize(const char* slot)
{
    qInfo("%s __ start.", slot);
    char outPath[256] = {};
    const QByteArray out = m_toolHelper.ocrpdfpboutpath.toUtf8();
    qstrncpy(outPath, out.constData(), sizeof outPath);
    QStringList selection;
    // The visible page decides which list is asked; both getters also refill SelectedNameList as a
    // side effect.
    if (centerStackWidget->currentIndex() == 0)
        selection = getListSelectedPicture();
    else if (centerStackWidget->currentIndex() == 1)
        selection = getListSelectedFile();
    else
        qInfo("文件列表错误！");
    bool pdfSelected = false;
    QStringList missing;
    // Iterates over a copy, since removeAll changes selection inside the loop.
    for (const QString& p : QStringList(selection)) {
        if (isPdf(p)) {
            selection.removeAll(p);
            pdfSelected = true;
        } else if (!QFileInfo::exists(p)) {
            qInfo("文件不存在！ %s", qUtf8Printable(p));
            selection.removeAll(p);
            missing << p;
        }
    }
    // As with merging, one missing file ends the action and refreshes the page.
    if (!missing.isEmpty()) {
        reportMissingAndRefresh(missing);
        return;
    }
    // "No" ends the action; "Yes" drops the PDFs and keeps the pictures. Without IsErrorTip the
    // PDFs are dropped without asking.
    if (pdfSelected && SetInfo.IsErrorTip &&
        QMessageBox::question(this, m_toolHelper.tipTitle, m_toolHelper.ocrMergeQuestion,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
        return;
    // Reached with nothing selected as well as with a selection made up of PDFs.
    if (selection.isEmpty()) {
        if (SetInfo.IsErrorTip)
            QMessageBox::warning(this, m_toolHelper.warningTitle, m_toolHelper.ocrpdfNotSupported, QMessageBox::Yes);
        return;
    }
    qInfo("开始OCR识别.....................");
    maskLabel->setText(QStringLiteral("正在进行OCR识别，请稍等..."));
    maskWidget->resize(size());
    maskWidget->raise();
    maskWidget->show();
}

// Despite the name, a nonzero value enables the button and zero disables it.
void ADFmain::disableCaptureSlot(int enable) { capbtn->setEnabled(enable != 0); }
