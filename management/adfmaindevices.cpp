// The main window's device list: enumeration results, the device choice and hot plug.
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

// ---- devices ----

void ADFmain::slotInitCamDevThreadOver()
{
    qInfo("ADFmain::slotInitCamDevThreadOver() __ 初始化设备完成,开始更新设备结构体参数.");
    // The worker's result is copied into members, on which the title bar and the later hot plug
    // comparison rely.
    const DevEnumResult& r = initDevthread->result();
    cameraCounts = r.cameraCount;
    for (int i = 0; i < r.devices.size(); ++i)
        DevsInfo[i] = r.devices.at(i);
    // The ids are the baseline that slotHotDevOver compares with each new enumeration.
    m_devIds = r.ids;
    m_devBook = r.isBook;
    m_devAI = r.isAI;
    // The worker's thread stays up: re-enumerations after device changes run
    // on it, so the SDK is never asked from two threads at once.
    m_enumDone = true;
    updateInitDevUI();
    // A device change that arrived during the first enumeration was merely noted, and is caught up
    // on now. The note is cleared first so that one change causes one run.
    if (m_hotAgain) {
        m_hotAgain = false;
        startHotEnumeration();
    }
}

void ADFmain::slotInitScnDevThreadOver()
{
    // Must run after the cameras are counted, because cameraCounts decides where the scanners
    // start.
    scannerCounts = initDevthread->scannercounts;
    if (scannerCounts > 0) {
        // Scanners follow the cameras at the same index in both arrays. With 2 cameras and 3
        // scanners, entries 2 to 4 are filled, cut off at kMaxDevices.
        for (int i = cameraCounts; i < cameraCounts + scannerCounts && i < kMaxDevices; ++i)
            DevsInfo[i] = initDevthread->devparams[i];
    } else {
        DevsInfo[0] = initDevthread->devparams[0];
    }
    updateInitDevUI();
}

void ADFmain::showDeviceWarning(const QString& text)
{
    const CToolHelper& t = m_toolHelper;
    // The title bar's own label serves as the warning strip; updateInitDevUI hides it again once a
    // camera is present.
    QLabel* label = adfmaintitle->m_label;
    label->setStyleSheet(QStringLiteral("QLabel{background: rgb(%1,%2,%3);}")
                             .arg(t.titlewarningcolor.red())
                             .arg(t.titlewarningcolor.green())
                             .arg(t.titlewarningcolor.blue()));
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QFont(QStringLiteral("Microsoft YaHei"), 20, QFont::Normal));
    label->setMinimumWidth(t.minwidth);
    label->show();
}

void ADFmain::updateInitDevUI()
{
    qInfo("ADFmain::updateInitDevUI() __ cameraCounts is %d,scannerCounts is %d\n", cameraCounts, scannerCounts);
    // cameraCounts has three states here: positive lists cameras, 0 shows the no-device text and a
    // negative value shows the other warning. The counts and DevsInfo must be up to date before
    // the call.
    TitleBar* tb = adfmaintitle;
    tb->m_scan->hide();
    if (cameraCounts == 0) {
        tb->m_capture->hide();
        tb->m_comboSelect->hide();
        showDeviceWarning(m_toolHelper.titlenodevstr);
    } else if (cameraCounts > 0) {
        tb->m_capture->show();
        tb->m_comboSelect->show();
        tb->m_capture->setEnabled(true);
        tb->m_scan->hide();
        tb->m_label->hide();
    } else {
        tb->m_comboSelect->hide();
        tb->m_capture->hide();
        showDeviceWarning(m_toolHelper.titlewarningstr);
    }
    // The old entries go first, so that combo box positions keep matching the indexes of DevsInfo.
    if (tb->m_comboSelect->count() > 0)
        tb->m_comboSelect->clear();
    tb->m_comboSelect->clearEditText();
    if (cameraCounts > 0) {
        for (int i = 0; i < cameraCounts; ++i) {
            m_vecDevType.append(DevsInfo[i].nType);
            tb->m_comboSelect->addItem(DevsInfo[i].cameraParam.cameraName);
        }
        tb->m_comboSelect->setCurrentIndex(0);
    }
    // Entry 0 is taken even without a camera; after a hot plug that found none it holds a
    // placeholder. This overwrites an earlier choice, which slotHotDevOver therefore saves and
    // restores.
    currentDevInfo = DevsInfo[0];
    qInfo("ADFmain::updateInitDevUI() __ end\n");
}

void ADFmain::comboboxCurrentIndexChangedDevnameADF(int dex)
{
    // A cleared combo box reports -1: no device is chosen by that.
    if (dex < 0 || dex >= kMaxDevices)
        return;
    // Records that a device was chosen. Setting the combo box to the index it already has emits no
    // further change signal, so this does not loop.
    m_bCurrentDevChange = true;
    adfmaintitle->m_comboSelect->setCurrentIndex(dex);
    TitleBar* tb = adfmaintitle;
    // Type 0 offers capture, type 1 offers scanning and its function button. Other types leave the
    // buttons as they were.
    if (DevsInfo[dex].nType == 0) {
        tb->m_pButtonfunction->hide();
        tb->m_scan->hide();
        tb->m_capture->show();
    } else if (DevsInfo[dex].nType == 1) {
        tb->m_pButtonfunction->show();
        tb->m_scan->show();
        tb->m_capture->hide();
        tb->m_scan->setEnabled(true);
    }
    currentDevInfo = DevsInfo[dex];
}

void ADFmain::slotGetDeviceChanged(QString)
{
    if (!m_toolHelper.IsCameraType)
        return;
    // One re-enumeration at a time, on the worker's thread; changes that
    // arrive meanwhile are folded into one more run.
    if (!m_enumDone || m_hotRunning) {
        m_hotAgain = true;
        return;
    }
    startHotEnumeration();
}

void ADFmain::startHotEnumeration()
{
    // A queued call to a stopped thread would not be delivered, and m_hotRunning would then stay
    // set and block later runs. The flag is therefore set after this check.
    if (!initDevthread || !_initDevThread || !_initDevThread->isRunning())
        return;
    m_hotRunning = true;
    // Queued, so the enumeration runs in the worker's thread and the window stays responsive; the
    // answer arrives in slotHotDevOver.
    QMetaObject::invokeMethod(initDevthread, "InitHotDevParam", Qt::QueuedConnection);
}

void ADFmain::slotHotDevOver(DevEnumResult r)
{
    // Cleared before anything else, so that a further run can be started at the end.
    m_hotRunning = false;
    int n = r.cameraCount;
    // The ids are compared besides the count, since swapping one camera for another leaves the
    // count at 1.
    const bool changed = n != cameraCounts || r.ids != m_devIds;
    if (changed) {
        // No camera is stored as -1 rather than 0, which picks the warning for negative counts in
        // updateInitDevUI. Entry 0 gets a placeholder so that currentDevInfo still has something
        // to copy.
        if (n < 1) {
            DevsInfo[0] = r.devices.value(0, placeholderDevice());
            n = -1;
        } else {
            for (int i = 0; i < n; ++i)
                DevsInfo[i] = r.devices.at(i);
        }
        cameraCounts = n;
        m_devIds = r.ids;
        m_devBook = r.isBook;
        m_devAI = r.isAI;
        // The open capture window's choice is not replaced by the refill.
        const bool chosen = m_bCurrentDevChange;
        // Copied by value, because updateInitDevUI assigns currentDevInfo anew.
        const DEVPARAM current = currentDevInfo;
        updateInitDevUI();
        if (m_IsCaptureOpen) {
            m_bCurrentDevChange = chosen;
            currentDevInfo = current;
        }
    }
    // The capture window closes only when its own camera has gone.
    if (m_IsCaptureOpen && mainWindow &&
        (m_captureIndex < 0 || m_captureIndex >= m_devIds.size() || m_devIds.at(m_captureIndex) != m_captureId))
        emit signalHotPlugChanged(false);
    // Several changes during one run set the same flag, so five of them still lead to one more
    // enumeration.
    if (m_hotAgain) {
        m_hotAgain = false;
        startHotEnumeration();
    }
}

void ADFmain::stopDeviceThread()
{
    if (!_initDevThread)
        return;
    // quit takes effect when the worker returns to its event loop, so wait blocks until a running
    // enumeration is finished. Deleting a QThread that still runs would abort the program.
    if (_initDevThread->isRunning()) {
        _initDevThread->quit();
        _initDevThread->wait();
    }
    delete _initDevThread;
    // With both pointers null, startHotEnumeration returns early and a second call of this method
    // does nothing.
    _initDevThread = nullptr;
    initDevthread = nullptr;
    m_hotRunning = false;
}
