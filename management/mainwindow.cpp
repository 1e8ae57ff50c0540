/*
 * Runs the capture window: it shows the camera preview, applies the capture choices and hands them
 * back when it closes. The constructor restores the stored choices, publishes the window in
 * g_Camself and only then opens the camera and starts the picture thread. A new resolution closes
 * and reopens the device, and continuous capture is then resumed. Closing stops the threads and
 * the camera before the settings and picture names are emitted. The SDK calls share devindex,
 * while g_selfMutex guards g_Camself and the setting of bIsClose against hooks on other threads.
 */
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

MainWindow::MainWindow(DEVPARAM cameraParam, SETPARAM setParam, WATERPARAM watermarkset, CAMIMAGESET camImageset,
                       bool bIsShow, int bookindex, int rotateIndex, QWidget* parent)
    : QMainWindow(parent)
{
    captureTimer = new QTimer(this);
    rotationindex = rotateIndex;
    // rotationindex is the stored choice that goes back to the caller at closing; rotation is the
    // value derived from it, which initCameraDev applies to the preview.
    rotation = zvcapture::quarterTurns(rotationindex);

    m_toolHelper.SettingAllSets();
    m_WindowState = 0;

    // The assignment copies the text pointers, not the texts. storeWaterText must follow at once,
    // or waterparam would go on pointing into memory owned by the caller.
    waterparam = watermarkset;
    storeWaterText(watermarkset);
    IsWaterMark = waterparam.bIsWater;
    // An image watermark needs the watermark itself switched on: bIsWater false with bIsWaterImage
    // true gives false here.
    IsImageWaterMark = waterparam.bIsWater && waterparam.bIsWaterImage;
    qInfo("mainwindow -- nColor is %s\n", waterparam.nColor);

    ImageInfo = camImageset;
    setinfo = setParam;
    BookIndex = bookindex;
    m_bIsShow = bIsShow;
    setFocusPolicy(Qt::StrongFocus);
    ImageIndex = QStringLiteral("0");
    qInfo("MainWindow::MainWindow() __ 保存路径为: %s", setinfo.savepath.toUtf8().constData());

    // Private folder without '_' or '.', which the SDK reads in the names it derives.
    const QString tmpBase = QDir::tempPath();
    // A temporary path such as /home/a.b/tmp contains a dot, so /tmp is taken instead; /var/tmp
    // passes and is used as it is.
    const QString base =
        tmpBase.contains(QLatin1Char('_')) || tmpBase.contains(QLatin1Char('.')) ? QStringLiteral("/tmp") : tmpBase;
    // QTemporaryDir removes the folder with its contents when it is destroyed, so nothing in it
    // outlives m_workDir. A folder that could not be made is logged and construction goes on.
    m_workDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/zvdeskcapture-XXXXXX"));
    if (!m_workDir->isValid())
        qWarning("MainWindow: no private temporary folder: %s", m_workDir->errorString().toUtf8().constData());

    initMainUI();
    devdisplayname = cameraParam.cameraParam.cameraName;
    ListCameraResolvings = cameraParam.cameraParam.cameraRelease;
    devindex = cameraParam.nCurrentIndex;
    initCameraUI();

    // Stored choices.
    const auto selectText = [](QComboBox* box, const QString& text) {
        // findText gives -1 for a text that is not in the box, for example a stored resolution
        // this camera does not offer; the first entry is taken then.
        const int i = box->findText(text);
        box->setCurrentIndex(i >= 0 ? i : 0);
    };
    selectText(fileformatcombo, ImageInfo.fileformat);
    selectText(resolvingcombo, ImageInfo.resolution);
    selectText(uninterruptedmodlecombo, ImageInfo.takemodleformat);
    // The stored index may come from a longer list. With three entries a stored 2 stays 2, while 4
    // or a negative number becomes 0.
    const int crop = ImageInfo.cropIndex > 0 && ImageInfo.cropIndex < cutmethodcombo->count() ? ImageInfo.cropIndex : 0;
    cutmethodcombo->setCurrentIndex(crop);
    // Called by hand because initConnection has not run yet, so setting the index above triggers
    // no handler.
    comboboxCurrentIndexChangedCutmethod(crop);
    imageeffectcombo->setCurrentIndex(ImageInfo.imageIndex);
    edgemendingcombo->setCurrentIndex(ImageInfo.edgeMendingIndex);
    foreignmattercombo->setCurrentIndex(ImageInfo.foreignMatterIndex);
    idcardmodecombo->setCurrentIndex(ImageInfo.idCardModeIndex);

    {
        // Published under the mutex and before the camera is opened below, so that a hook running
        // on another thread sees either no window or this one.
        QMutexLocker lock(&g_selfMutex);
        g_Camself = this;
    }
    Bool_UsbKeyEvent = true;
    g_idCardNumber = 0;
    addMaskWidgetUI();
    // Connected after the stored choices are set. With the connections already in place, selecting
    // a resolution above would run the handler that closes and reopens the camera before
    // initCameraDev has opened it.
    initConnection();

    if (bIsShow) {
        initCameraDev();
        // The answer comes back through ISupportLight, while the return value tells only whether
        // the query worked. After a failed query the value is not relied on and is set to 0, which
        // hides the light row below.
        const long status = captureSdk().camLightSupport(devindex, ISupportLight);
        if (status != ERR_NONE)
            ISupportLight = 0;
    } else {
        ISupportLight = 0;
    }

    addTimerMaskWidgetUI();
    leftcenterwidget[9]->hide();

    if (ISupportLight == 1) {
        printf("支持激光灯\n");
        // The box is already connected here, so a change of its state also runs
        // LightSupportCheckAIMode directly.
        LightSupporthotocheck->setChecked(ImageInfo.supportLight != 0);
        if (LightSupporthotocheck->isChecked())
            captureSdk().camSetLightCtrl(devindex, 2, 1);
    } else {
        leftcenterwidget[10]->hide();
    }

    // The thread object has no parent, so this class deletes it itself, either in
    // onButtonCloseClicked or in the destructor. The close flag and the connection are set before
    // the start, so that the running thread finds both in place.
    m_PicThread = new PicThread1;
    m_PicThread->setClose(false);
    connect(m_PicThread, &PicThread1::SignalSetPic, this, &MainWindow::slots_imItem);
    m_PicThread->start(QThread::InheritPriority);
}

// Serves a window that was closed before and one that was not. Whatever onButtonCloseClicked has
// already done is recognised by bIsClose or a null m_PicThread and is not repeated.
MainWindow::~MainWindow()
{
    bool current = false;
    {
        QMutexLocker lock(&g_selfMutex);
        // A newer window may have put itself into g_Camself in the meantime. The pointer is
        // cleared only if it still names this window, and the result decides below whether the
        // shared frame may be released.
        current = g_Camself == this;
        if (current)
            g_Camself = nullptr;
    }
    if (!bIsClose) {
        if (m_bLastIsUninterrupted)
            captureSdk().camPauseAutoCapture(devindex, 1);
        captureSdk().camCloseDev(devindex);
    }
    stopSaveThread();
    if (m_PicThread) {
        // The order matters: the flag asks the loop to end, quit() ends an event loop if there is
        // one, and wait() returns when the thread has finished. Destroying a QThread that is still
        // running aborts the program.
        m_PicThread->setClose(true);
        m_PicThread->quit();
        m_PicThread->wait();
        delete m_PicThread;
        m_PicThread = nullptr;
    }
    // The frame belongs to the current window, which may be a newer one.
    if (current)
        releaseFrame();
}

// Copies the four texts into byte arrays owned by this window and points waterparam at them. The
// pointers hold until the arrays are next changed, which means until the next call of this method
// or the end of the window.
void MainWindow::storeWaterText(const WATERPARAM& from)
{
    const auto keep = [](QByteArray& store, const char* text) {
        // The text is copied into a new array before the old one is given up, so it may even point
        // into store itself. A null pointer becomes an empty text.
        store = QByteArray(text ? text : "");
        // Asks for room for at least 256 bytes; a longer text is still kept whole. Reserving can
        // move the buffer, so data() has to be taken afterwards.
        store.reserve(256);
        return store.data();
    };
    waterparam.szWaterImagePath = keep(m_waterImagePath, from.szWaterImagePath);
    waterparam.szWaterContent = keep(m_waterContent, from.szWaterContent);
    waterparam.szWaterFont = keep(m_waterFont, from.szWaterFont);
    waterparam.nColor = keep(m_waterColor, from.nColor);
}

// Stores the values without touching captureTimer, so a timer that is already running keeps the
// interval it was started with.
void MainWindow::setTimerIntervals(int countdownMs, int aiDelayMs)
{
    m_countdownMs = countdownMs;
    m_aiDelayMs = aiDelayMs;
}

bool MainWindow::usbKeyArmed() { return Bool_UsbKeyEvent; }

void MainWindow::initMainUI()
{
    const CToolHelper& t = m_toolHelper;
    resize(900, 600);
    setMinimumSize(900, 600);
    zvsettings::centreOnDesktop(this);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(t.titlename);
    zvsettings::fillBackground(this, t.camerabackgroundcolor);

    m_titleBar = new TitleBar(this);
    m_titleBar->setTitleIcon(t.uiiconpath, QSize(30, 30));
    if (!t.titlename.isEmpty())
        m_titleBar->setTitleContent(t.titlename, 9);
    m_titleBar->setTitleWidth(width());
    m_titleBar->setButtonType(MIN_MAX_BUTTON);
    m_titleBar->setBackgroundColor(t.title_background_R, t.title_background_G, t.title_background_B, false);
    m_titleBar->m_comboSelect->setMinimumSize(200, 30);
    // The casts give the braced list a single element type; with pointers to different widget
    // classes the loop would not compile. The hidden combo box is still in use: initDevsNameData
    // fills it and reads the device name from it.
    for (QWidget* w : {static_cast<QWidget*>(m_titleBar->m_comboSelect), static_cast<QWidget*>(m_titleBar->m_capture),
                       static_cast<QWidget*>(m_titleBar->m_scan), static_cast<QWidget*>(m_titleBar->m_list),
                       static_cast<QWidget*>(m_titleBar->m_label), static_cast<QWidget*>(m_titleBar->m_pButtonfunction),
                       static_cast<QWidget*>(m_titleBar->m_pButtonSet)})
        w->hide();
    const QColor normal(t.title_normal_R, t.title_normal_G, t.title_normal_B);
    const QColor hover(t.title_hovor_R, t.title_hovor_G, t.title_hovor_B);
    const QColor pressed(t.title_pressed_R, t.title_pressed_G, t.title_pressed_B);
    struct Btn {
        QPushButton* b;
        QString tip, icon, pressIcon;
        bool close;
    };
    // The last field picks the colours: true gives a button its own hover and pressed colours,
    // false the ones shared by the title buttons.
    const Btn buttons[] = {
        {m_titleBar->m_pButtonMin, t.mintip, t.miniconpath, t.minpressiconpath, false},
        {m_titleBar->m_pButtonMax, t.maxtip, t.maxiconpath, t.maxpressiconpath, false},
        {m_titleBar->m_pButtonClose, t.closetip, t.closeiconpath, t.closepressiconpath, true},
        {m_titleBar->m_pButtonRestore, t.restoretip, t.restoreiconpath, t.restorepressiconpath, false},
    };
    for (const Btn& b : buttons) {
        b.b->setFixedSize(36, 30);
        b.b->setToolTip(b.tip);
        b.b->setStyleSheet(b.close ? zvlook::iconButtonStyle(6, b.icon, b.pressIcon, normal,
                                                            QColor(t.close_hovor_R, t.close_hovor_G, t.close_hovor_B),
                                                    QColor(t.close_pressed_R, t.close_pressed_G, t.close_pressed_B))
                                   : zvlook::iconButtonStyle(6, b.icon, b.pressIcon, normal, hover, pressed));
    }
}

// Expects the title bar and the capture controls to exist. Direct connections run the handler
// inside the emitting call, while queued ones postpone it to the event loop of this window's
// thread.
void MainWindow::initConnection()
{
    connect(m_titleBar, &TitleBar::signalButtonMinClicked, this, &MainWindow::onButtonMinClicked);
    connect(m_titleBar, &TitleBar::signalButtonMaxClicked, this, &MainWindow::onButtonMaxClicked);
    connect(m_titleBar, &TitleBar::signalButtonRestoreClicked, this, &MainWindow::onButtonRestoreClicked);
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, &MainWindow::onButtonCloseClicked);
    connect(this, &MainWindow::signalTitleBigger, m_titleBar, &TitleBar::onButtonMaxClicked);
    connect(colorBtn, &QPushButton::clicked, this, &MainWindow::onBtnImageSetClicked);
    connect(leftrotation, &QPushButton::clicked, this, &MainWindow::onBtnleftrotationClicked);
    connect(rightrotation, &QPushButton::clicked, this, &MainWindow::onBtnrightrotationClicked);
    connect(this, &MainWindow::ImageRotation, this, &MainWindow::updateImageRotation);
    connect(listview, &QListWidget::doubleClicked, this, &MainWindow::imgListPressed);
    connect(listview, &QListWidget::customContextMenuRequested, this, &MainWindow::slotListViewContextMenu);
    connect(enlarge, &QPushButton::clicked, this, &MainWindow::onBtnEnlargeClicked);
    connect(narrow, &QPushButton::clicked, this, &MainWindow::onBtnNarrowClicked);
    connect(restore, &QPushButton::clicked, this, &MainWindow::onBtnImgrestoreClicked);
    connect(resolvingcombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::comboboxCurrentIndexChangedResolution, Qt::DirectConnection);
    connect(cutmethodcombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::comboboxCurrentIndexChangedCutmethod, Qt::DirectConnection);
    connect(capture, &QPushButton::clicked, this, &MainWindow::onButtonCaptureClicked, Qt::DirectConnection);
    // Queued, so a key event raised on another thread still runs the capture on this window's
    // thread, after the emitting call has gone on.
    connect(this, &MainWindow::UsbKeyEvent, this, &MainWindow::onButtonCaptureClicked, Qt::QueuedConnection);
    connect(uninterruptedmodlecombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::comboBoxCurrentIndexChangedUninterruptedMode, Qt::DirectConnection);
    connect(AItakephotocheck, &QCheckBox::stateChanged, this, &MainWindow::checkBoxCurrentCheckAIMode,
            Qt::DirectConnection);
    connect(LightSupporthotocheck, &QCheckBox::stateChanged, this, &MainWindow::LightSupportCheckAIMode,
            Qt::DirectConnection);
    connect(captureTimer, &QTimer::timeout, this, &MainWindow::slotCaptureTimeOut);
    connect(this, &MainWindow::signalStartCaptureTimer, this, &MainWindow::slotStartCaptureTimer, Qt::QueuedConnection);
    connect(this, &MainWindow::signalStartAICaptureTimer, this, &MainWindow::slotStartAICaptureTimer,
            Qt::QueuedConnection);
    connect(this, &MainWindow::signalFirstUpdateUninterruptedMode, this,
            &MainWindow::comboBoxCurrentIndexChangedUninterruptedMode, Qt::QueuedConnection);
    connect(this, &MainWindow::signalUpdateCaptureTimerMaskWidget, this, &MainWindow::slotUpdateCaptureTimerMaskWidget);

    // Reopen requests of the camera error hook are served on this thread.
    m_restateTimer = new QTimer(this);
    // The hook only has to set a flag; the reopening, which reads combo boxes, happens here. The
    // flag is cleared after the reset, so requests raised while it runs are merged into it.
    connect(m_restateTimer, &QTimer::timeout, this, [this] {
        if (restate) {
            ResetCameraResolution(devindex);
            restate = false;
        }
    });
    m_restateTimer->start(100);
}

void MainWindow::addMaskWidgetUI()
{
    // A child placed by hand instead of by a layout, so it can lie over other widgets. It starts
    // at window size, and placeMaskOnPreview later fits it to the image.
    maskWidget = new QWidget(this);
    maskWidget->setStyleSheet(QStringLiteral("QWidget{background-color:rgba(0,0,0,0.5);}"));
    maskWidget->setAttribute(Qt::WA_StyledBackground);
    maskWidget->setGeometry(0, 0, width(), height());
    auto* v = new QVBoxLayout(maskWidget);
    maskAutoTipLabel = new QLabel(maskWidget);
    maskAutoTipLabel->setStyleSheet(QStringLiteral("font:50px;color:rgba(0,255,0,0.5);background:transparent;"));
    maskLabel = new QLabel(QStringLiteral("处理中，请稍等..."), maskWidget);
    maskLabel->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    maskTextLabel = new QLabel(QStringLiteral("AI拍照中..."), maskWidget);
    maskTextLabel->setStyleSheet(QStringLiteral("font:25px;color:rgba(207,207,207,0.5);background:transparent;"));
    v->addWidget(maskAutoTipLabel, 0, Qt::AlignHCenter);
    // The two stretches share the free height, which keeps the first label at the top, the waiting
    // text in the middle and the last label at the bottom.
    v->addStretch();
    v->addWidget(maskLabel, 0, Qt::AlignHCenter);
    v->addStretch();
    v->addWidget(maskTextLabel, 0, Qt::AlignHCenter);
    maskWidget->hide();
}

void MainWindow::addTimerMaskWidgetUI()
{
    timerMaskWidget = new QWidget(this);
    timerMaskWidget->setStyleSheet(QStringLiteral("QWidget{background-color:rgba(0,0,0,0.1);}"));
    timerMaskWidget->setAttribute(Qt::WA_StyledBackground);
    timerMaskWidget->setGeometry(0, 0, width(), height());
    auto* v = new QVBoxLayout(timerMaskWidget);
    TimerAutoTipLabel = new QLabel(QStringLiteral("自动检测中..."), timerMaskWidget);
    TimerAutoTipLabel->setStyleSheet(QStringLiteral("font:50px;color:rgba(0,0,255,0.5);background:transparent;"));
    TimerNumberLabel = new QLabel(QStringLiteral("0"), timerMaskWidget);
    TimerNumberLabel->setAlignment(Qt::AlignCenter);
    TimerNumberLabel->setStyleSheet(QStringLiteral("font:250px;color:rgba(0,0,255,0.5);background:transparent;"));
    // Nine tenths of the window: at 900 by 600 the label gets 810 by 540. The size is fixed, so
    // the layout does not adapt it later.
    TimerNumberLabel->setFixedSize(int(width() * 0.9), int(height() * 0.9));
    TimerTextLabel = new QLabel(QStringLiteral("连拍中..."), timerMaskWidget);
    TimerTextLabel->setStyleSheet(QStringLiteral("font:25px;color:rgba(0,0,255,0.5);background:transparent;"));
    v->addWidget(TimerAutoTipLabel, 0, Qt::AlignHCenter);
    v->addWidget(TimerNumberLabel, 0, Qt::AlignHCenter);
    v->addStretch();
    v->addWidget(TimerTextLabel, 0, Qt::AlignHCenter);
    timerMaskWidget->hide();
}

// Has to be called again when m_ImageRect changes, since the number label has a fixed size that
// does not follow the mask. A 640 by 480 image gives a label of 576 by 432.
void MainWindow::placeTimerMask()
{
    timerMaskWidget->setGeometry(m_ImageRect);
    TimerNumberLabel->setFixedSize(int(m_ImageRect.width() * 0.9), int(m_ImageRect.height() * 0.9));
}

void MainWindow::placeMaskOnPreview() { maskWidget->setGeometry(m_ImageRect); }

// Feature operations.

void MainWindow::UpdateCutting(bool IsBook, bool IsManul, bool IsPaging)
{
    qInfo("MainWindow::UpdateCutting() -- start.");
    {
        // Clearing and filling the box changes its current index several times. Unblocked, each
        // change would run the crop handler with a passing value.
        const QSignalBlocker block(cutmethodcombo);
        cutmethodcombo->clear();
        cutmethodcombo->addItems({kNoCrop, kSingleCrop, kMultiCrop});
        // The optional entries follow the three fixed ones, so their index depends on the
        // features: manual crop is 4 with book support and 3 without it. Code that needs a
        // particular mode should go by the text, as ResetCameraResolution does.
        if (IsBook) {
            qInfo("MainWindow::UpdateCutting() -- 支持拍书,支持手裁");
            leftcenterwidget[9]->show();
            cutmethodcombo->addItem(kBookCrop);
        } else {
            qInfo("MainWindow::UpdateCutting() -- 不支持拍书");
        }
        if (IsManul)
            cutmethodcombo->addItem(kManualCrop);
        else
            qInfo("MainWindow::UpdateCutting() -- 不支持手裁");
        if (IsPaging) {
            qInfo("MainWindow::UpdateCutting() -- 支持分页");
            cutmethodcombo->addItem(kPagingCrop);
        } else {
            qInfo("MainWindow::UpdateCutting() -- 不支持分页");
        }
    }
    // Checked against the new list: a stored 4 falls back to 0 when no optional entry was added
    // and the count is 3.
    const int crop = ImageInfo.cropIndex > 0 && ImageInfo.cropIndex < cutmethodcombo->count() ? ImageInfo.cropIndex : 0;
    // Runs the crop handler once (also when the index did not change).
    const QSignalBlocker block(cutmethodcombo);
    cutmethodcombo->setCurrentIndex(crop);
    comboboxCurrentIndexChangedCutmethod(crop);
    edgemendingcombo->setCurrentIndex(ImageInfo.edgeMendingIndex);
    foreignmattercombo->setCurrentIndex(ImageInfo.foreignMatterIndex < foreignmattercombo->count()
                                            ? ImageInfo.foreignMatterIndex
                                            : 0);
}

// UpdateCutting shows the same row 9 when books are supported, so the later of the two calls
// decides whether it is visible.
void MainWindow::UpdateAIMode(bool bIsAI)
{
    bIsSupportAICapture = bIsAI;
    if (!bIsAI) {
        leftcenterwidget[9]->hide();
        return;
    }
    // Has to come first, since setChecked does nothing on a button that is not checkable. Clearing
    // a box that was checked also runs checkBoxCurrentCheckAIMode.
    AItakephotocheck->setCheckable(true);
    AItakephotocheck->setChecked(false);
    leftcenterwidget[9]->show();
}

void MainWindow::UpdateImageSetting(bool bIsImageSet)
{
    // The button opens the window that holds both the watermark and the book export settings, so
    // either feature is enough to show it.
    const bool show = bIsSupportBook || bIsImageSet;
    colorBtn->setVisible(show);
}

void MainWindow::UpdateRemoveHole(bool bIsRemove)
{
    leftcenterwidget[7]->setVisible(bIsRemove || bIsSupportBook);
}

void MainWindow::UpdateIDCardMode()
{
    idcardmodecombo->setCurrentIndex(ImageInfo.idCardModeIndex);
    const bool on = m_toolHelper.bIsIDCard;
    // The hidden box is set back to 0, and closing the window then stores 0 as the ID card mode
    // too.
    if (!on)
        idcardmodecombo->setCurrentIndex(0);
    idcardlabel->setVisible(on);
    idcardmodecombo->setVisible(on);
}

void MainWindow::UpdateContinuousShooting()
{
    const bool on = m_toolHelper.bIsSupportContinuousShooting;
    takemodleformat->setVisible(on);
    uninterruptedmodlecombo->setVisible(on);
}

void MainWindow::UpdateIsHideImageAlgorithm()
{
    if (b_IsHideImageAlgorithm)
        captureSdk().camSetImageAutoCrop(devindex, 0);
}

void MainWindow::initDevsNameData(QStringList names)
{
    QComboBox* box = m_titleBar->m_comboSelect;
    box->clear();
    // Empty names are left out, so positions in the box can differ from those in names: with "A",
    // "" and "B", the entry "B" gets index 1.
    for (const QString& n : names)
        if (!n.isEmpty())
            box->addItem(n);
    box->setCurrentIndex(0);
    qInfo("设备数量: %d", box->count());
    devName->setText(QStringLiteral("设备名称：\n") + box->currentText());
}

void MainWindow::initResolutionData(QStringList resolutions)
{
    // Keeps the refill from running the resolution handler, which would reopen the camera with
    // each passing index. The caller has to reset the camera itself afterwards, as
    // UpdateCameraResolution does.
    const QSignalBlocker block(resolvingcombo);
    resolvingcombo->clear();
    for (const QString& r : resolutions)
        if (!r.isEmpty())
            resolvingcombo->addItem(r);
    resolvingcombo->setCurrentIndex(0);
    qInfo("分辨率个数: %d", resolvingcombo->count());
}

// Swallows mouse events while the image settings are open and lets others, such as key events,
// through. The filter sits on the window itself; clicks on the title bar and the central widget
// reach it because onBtnImageSetClicked makes both transparent to the mouse.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_IsOpenImageSetting) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: return true;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns 0 when the device opened and 257 when it did not; the SDK's own code goes to the log.
int MainWindow::initCameraDev()
{
    const CaptureSdk& sdk = captureSdk();
    long count = 0;
    sdk.camGetResolutionCount(devindex, 0, count);
    zvcapture::parseResolution(resolvingcombo->currentText(), resolvingwidth, resolvingheight);
    // Registered before the device is opened, so the callback is in place when the first frame
    // arrives.
    sdk.camRegCallBackPreviewImage(devindex, ReceiveImage);
    const long status = sdk.camOpenDev(devindex, 2, resolvingwidth, resolvingheight, 5);
    if (status != ERR_NONE) {
        qWarning("MainWindow::initCameraDev() __ 捕获失败,返回错误码: %ld", status);
        return 257;
    }
    updateImageRotation(rotation);
    return 0;
}

// True for a folder or a link to one, false for a plain file or a missing path.
bool MainWindow::IsDirExist(QString path)
{
    const bool exists = QFileInfo(path).isDir();
    qInfo("路径检验完毕,当前路径状态: %d", exists);
    return exists;
}

// With tips switched off and force not set, the text goes to the log and NoButton comes back. A
// caller that asks a question must not take that value for a yes.
int MainWindow::tip(bool warning, const QString& title, const QString& text, int buttons, bool force)
{
    if (!setinfo.IsErrorTip && !force) {
        qInfo("%s", text.toUtf8().constData());
        return QMessageBox::NoButton;
    }
    const auto b = static_cast<QMessageBox::StandardButtons>(buttons);
    return warning ? QMessageBox::warning(this, tr(title.toUtf8().constData()), tr(text.toUtf8().constData()), b)
                   : QMessageBox::question(this, tr(title.toUtf8().constData()), tr(text.toUtf8().constData()), b);
}

// Lifecycle.

void MainWindow::comboboxCurrentIndexChangedResolution(int dex)
{
    printf("MainWindow::comboboxCurrentIndexChangedResolution() __ 重设分辨率为:%d\n", dex);
    // The new index is used for the log alone; the size is read from the text of the box.
    ResetCameraResolution(int(devindex));
    clearCropPoints();
    // The reset has paused the automatic capture, so a running continuous mode must be started
    // again here.
    if (m_bLastIsUninterrupted)
        captureSdk().camStartAutoCapture(devindex, 0, 6, autoCapture, true);
    qInfo("**************************************\n");
}

// Closes the device, drops the old frame and opens it again at the size now selected, returning 0
// or 257. With b_IsHideImageAlgorithm set, the crop mode, the preview callback and the light are
// set again as well; otherwise the SDK's crop is switched to 0.
int MainWindow::ResetCameraResolution(int dex)
{
    const CaptureSdk& sdk = captureSdk();
    printf("***************b_IsHideImageAlgorithm=%d\n", int(b_IsHideImageAlgorithm));
    if (b_IsHideImageAlgorithm) {
        sdk.camCloseDev(dex);
        // The argument is in microseconds, so this waits half a second between closing and
        // reopening. It blocks the calling thread, which is the window's own when the timer or the
        // combo box leads here.
        QThread::usleep(500000);
        if (m_bLastIsUninterrupted)
            sdk.camPauseAutoCapture(dex, 1);
        qInfo("ResetCameraResolution0000000000000000\n");
        releaseFrame();
        qInfo("ResetCameraResolution1111111111111111\n");
        zvcapture::parseResolution(resolvingcombo->currentText(), resolvingwidth, resolvingheight);
        qInfo("ResetCameraResolution3333333333333333333\n");
        const int index = zvcapture::cropIndexOfText(cutmethodcombo->currentText());
        // Modes from 4 up are not passed to the SDK, which keeps its former crop setting then.
        if (index < 4)
            sdk.camSetImageAutoCrop(dex, index);
        qInfo("ResetCameraResolution444444444444444444444444\n");
        sdk.camRegCallBackPreviewImage(dex, ReceiveImage);
        const long status = sdk.camOpenDev(dex, 2, resolvingwidth, resolvingheight, 5);
        printf("ResetCameraResolution555555555555555555555555 resolvingwidth=%ld，resolvingheight=%ld\n", resolvingwidth,
               resolvingheight);
        if (status != ERR_NONE)
            return 257;
        // The reopened device gets the light command again so that it matches the checkbox.
        if (LightSupporthotocheck->isChecked())
            sdk.camSetLightCtrl(dex, 2, 1);
        return 0;
    }
    qInfo("ResetCameraResolutionelse00000000000000000000\n");
    sdk.camCloseDev(dex);
    qInfo("ResetCameraResolutionelse11111111111111111111\n");
    if (m_bLastIsUninterrupted)
        sdk.camPauseAutoCapture(dex, 1);
    qInfo("ResetCameraResolutionelse22222222222222222222\n");
    releaseFrame();
    qInfo("ResetCameraResolutionelse133333333333333333333\n");
    zvcapture::parseResolution(resolvingcombo->currentText(), resolvingwidth, resolvingheight);
    qInfo("ResetCameraResolutionelse55555555555555555555\n");
    sdk.camSetImageAutoCrop(dex, 0);
    qInfo("ResetCameraResolutionelse66666666666666666666\n");
    const long status = sdk.camOpenDev(dex, 2, resolvingwidth, resolvingheight, 5);
    if (status != ERR_NONE) {
        qWarning("捕获失败,返回错误码: %ld", status);
        return 257;
    }
    return 0;
}

// Reopens with the width and height stored last. Unlike ResetCameraResolution it does not read the
// combo box and leaves crop mode and frame alone.
long MainWindow::RestartCamera()
{
    const CaptureSdk& sdk = captureSdk();
    sdk.camCloseDev(devindex);
    const long state = sdk.camOpenDev(devindex, 2, resolvingwidth, resolvingheight, 5);
    if (state != ERR_NONE) {
        qWarning("捕获失败,返回错误码: %ld", state);
        return 257;
    }
    return 0;
}

void MainWindow::UpdateCameraResolution(int dex)
{
    const CaptureSdk& sdk = captureSdk();
    ListCameraResolvings.clear();
    long n = 0;
    // A failed query counts as no resolutions, so the loop is skipped and the box ends up empty.
    if (sdk.camGetResolutionCount(dex, 0, n) != ERR_NONE)
        n = 0;
    qInfo("GetCameraResolution is %ld\n", n);
    for (long j = 0; j < n; ++j) {
        long w = 0, h = 0;
        // An unreadable entry is skipped, so box positions may be lower than the SDK's. This does
        // no harm, as the size is later parsed from a text such as 1920x1080.
        if (sdk.camGetResolution(dex, 0, j, w, h) != ERR_NONE)
            continue;
        qInfo("GetCameraResolutionName Width is %ld,Height is %ld\n", w, h);
        ListCameraResolvings << QStringLiteral("%1x%2").arg(w).arg(h);
    }
    initResolutionData(ListCameraResolvings);
    // The box was filled with its signals blocked, so the camera has to be reopened explicitly.
    ResetCameraResolution(int(devindex));
}

void MainWindow::onButtonMinClicked()
{
    if (!isMaximized())
        NormalPosition = pos();
    // Taken before minimising, because afterwards windowState() would no longer tell whether the
    // window was normal or maximised. event() uses it to bring the window back.
    m_OldWindowState = int(windowState());
    showMinimized();
    m_WindowState = 1;
    setWindowState(Qt::WindowMinimized);
}

void MainWindow::onButtonMaxClicked()
{
    // Remembers where to return to; onButtonRestoreClicked moves the window there, and closing
    // hands the position on.
    if (!isMinimized())
        NormalPosition = pos();
    m_WindowState = 2;
    m_IsmaxScreen = true;
    setWindowState(Qt::WindowMaximized);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        desktopRect = screen->availableGeometry();
    move(0, 0);
    resize(desktopRect.width(), desktopRect.height());
    show();
    clearCropPoints();
}

void MainWindow::onButtonRestoreClicked()
{
    m_IsmaxScreen = false;
    m_WindowState = 0;
    if (!isMinimized()) {
        setWindowState(Qt::WindowNoState);
        move(NormalPosition);
    } else {
        setWindowState(Qt::WindowNoState);
    }
    // Returns to the start size; a size the user had dragged before is not remembered.
    resize(900, 600);
    show();
    clearCropPoints();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        qInfo("state changed !!!!!!! \n");
        // m_WindowState is 1 after onButtonMinClicked, so this is the return from the minimised
        // state. The old state decides: 0 is Qt's normal state, 2 the maximised one. Both handlers
        // change m_WindowState before they set the window state, so the further state events they
        // cause do not enter here again.
        if (m_WindowState == 1 && !isMinimized()) {
            qInfo("!!!!!!! event !!!!! state is %d\n", m_OldWindowState);
            if (m_OldWindowState == 0)
                onButtonRestoreClicked();
            else if (m_OldWindowState == 2)
                onButtonMaxClicked();
        }
    } else if (event->type() == QEvent::Close) {
        // Closed by the window manager or the session: the same hand-back as
        // the close button. The button's own close() lands here with bIsClose set.
        if (!bIsClose && m_bIsShow)
            onButtonCloseClicked();
        captureSdk().camCloseDev(devindex);
    }
    return QMainWindow::event(event);
}

// The order carries the work: mark as closing, finish a capture in flight, stop threads and
// camera, read the controls, emit the settings, then hide the window and announce it with the
// picture names.
void MainWindow::onButtonCloseClicked()
{
    // The close() further down sends a close event to event(), and this check, like the one there,
    // keeps the sequence from running twice.
    if (bIsClose)
        return;
    puts("11111111111111");
    const CaptureSdk& sdk = captureSdk();
    // No key or detection event reaches a closing window.
    {
        // The hooks use the same mutex, so the flag does not change while one of them holds the
        // lock.
        QMutexLocker lock(&g_selfMutex);
        bIsClose = true;
    }
    // A capture in flight is finished and handed over first.
    if (_getScannerInfoThread) {
        stopSaveThread();
        // The ended thread may have left queued calls to this window. Delivering them now lets
        // their results reach the list before its names are collected below.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    if (m_PicThread) {
        m_PicThread->setClose(true);
        m_PicThread->quit();
        m_PicThread->wait();
        delete m_PicThread;
        m_PicThread = nullptr;
    }
    if (m_bLastIsUninterrupted)
        sdk.camPauseAutoCapture(devindex, 1);
    puts("222222222222222222");
    sdk.camCloseDev(devindex);
    puts("********");
    // Comes after the picture thread has ended and the camera is closed, so neither is still
    // working with the frame.
    releaseFrame();
    if (captureTimer->isActive())
        captureTimer->stop();
    puts("3333333333333333");

    // File format, resolution and shooting mode are kept as text, which the constructor looks up
    // again in the boxes. The other choices are kept as indexes.
    ImageInfo.cropIndex = cutmethodcombo->currentIndex();
    ImageInfo.edgeMendingIndex = edgemendingcombo->currentIndex();
    ImageInfo.fileformat = fileformatcombo->currentText();
    ImageInfo.foreignMatterIndex = foreignmattercombo->currentIndex();
    ImageInfo.imageIndex = imageeffectcombo->currentIndex();
    ImageInfo.resolution = resolvingcombo->currentText();
    ImageInfo.takemodleformat = uninterruptedmodlecombo->currentText();
    ImageInfo.idCardModeIndex = idcardmodecombo->currentIndex();
    ImageInfo.supportLight = LightSupporthotocheck->isChecked() ? 1 : 0;

    // waterparam points into this window's byte arrays, so a receiver that keeps the texts must
    // copy them while the window exists.
    emit signalUpdateCameraParam(ImageInfo, waterparam, nImageIndex, BookIndex, rotationindex);
    emit signalCameraopen();
    puts("4444444444444444");
    // A maximised window keeps the position stored earlier, since its current one is not where it
    // should return to.
    if (!m_IsmaxScreen)
        NormalPosition = pos();
    m_PictureNameList.clear();
    // The name is read from the item's data under UserRole + 1, not from the text it displays.
    for (int i = 0; i < listview->count(); ++i) {
        const QString name = listview->item(i)->data(Qt::UserRole + 1).toString();
        qInfo("****** mainwindow picture name is %s\n", name.toUtf8().constData());
        m_PictureNameList << name;
    }
    puts("55555555555555555555555555");
    closeStartTime = QDateTime::currentDateTime();
    puts("111111111111111");
    fflush(stdout);
    close();
    // Inside a close event close() returns at once; the window goes now all the same.
    if (!isHidden())
        hide();
    emit signalShowADFUI(m_IsmaxScreen, NormalPosition, m_PictureNameList);
}

// False closes the window just as the close button does, settings included; true changes nothing.
void MainWindow::hotPlugsChanged(bool bIsChange)
{
    puts("MainWindow::hotPlugsChanged() ");
    if (!bIsChange)
        onButtonCloseClicked();
}

void MainWindow::onBtnImageSetClicked()
{
    if (m_IsOpenImageSetting)
        return;
    m_IsOpenImageSetting = true;
    // Installing the same filter again at a later opening does not add it twice, because Qt first
    // removes the earlier entry.
    installEventFilter(this);
    imagesetui = new ImageSet(waterparam, setinfo, BookIndex, this);
    // Connected before the Update calls and show(), so a signal sent during them is not lost.
    connect(imagesetui, &ImageSet::signalChangeStatus, this, &MainWindow::slotChangeMopenImageSetting);
    connect(imagesetui, &ImageSet::signalIsWaterMark, this, &MainWindow::slotIsWaterMark);
    connect(imagesetui, &ImageSet::signalUpdateWaterMarkParam, this, &MainWindow::slotUpdateWaterMarkParam);
    connect(imagesetui, &ImageSet::signalUpdateBookExportParam, this, &MainWindow::slotUpdateBookExportParam);
    imagesetui->UpdateBook(bIsSupportBook);
    imagesetui->UpdateWaterMark(bIsWaterMark);
    // Changing the flags hides a widget, so this has to come before show().
    imagesetui->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_titleBar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    imagesetui->show();
}

// Lifts the block set by onBtnImageSetClicked. The event filter stays installed but lets mouse
// events pass once the flag is false.
void MainWindow::slotChangeMopenImageSetting()
{
    m_IsOpenImageSetting = false;
    m_titleBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void MainWindow::slotIsWaterMark(bool IsWaterTrue, bool IsImagewater)
{
    IsWaterMark = IsWaterTrue;
    // With the watermark off the image flag is forced to false, so the pair true and false can
    // occur but not false and true.
    IsImageWaterMark = IsWaterTrue ? IsImagewater : false;
    qInfo("更新水印状态,是否添加: %d, 是否有图片水印: %d", IsWaterMark, IsImageWaterMark);
}

// Copied field by field because a plain assignment would also take over text pointers owned by the
// settings window. storeWaterText copies the texts while the sender still holds them.
void MainWindow::slotUpdateWaterMarkParam(WATERPARAM param)
{
    waterparam.bIsWater = param.bIsWater;
    waterparam.bIsWaterImage = param.bIsWaterImage;
    waterparam.nWaterPointX = param.nWaterPointX;
    waterparam.nWaterPointY = param.nWaterPointY;
    waterparam.nFontSize = param.nFontSize;
    waterparam.nFontR = param.nFontR;
    waterparam.nFontG = param.nFontG;
    waterparam.nFontB = param.nFontB;
    waterparam.nOpacity = param.nOpacity;
    waterparam.nPositionCode = param.nPositionCode;
    storeWaterText(param);
}

void MainWindow::slotUpdateBookExportParam(int index)
{
    // Used the next time the settings window is opened and handed back when this window closes.
    BookIndex = index;
    qInfo("MainWindow::slotUpdateBookExportParam() __ BookIndex is %d", BookIndex);
}
