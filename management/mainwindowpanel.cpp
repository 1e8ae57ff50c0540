// The capture window's settings panel: its combo boxes and the choices they drive.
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

// Builds the capture window's widgets and keeps the panel's choices in step with each other and
// with the camera SDK. initCameraUI lays out preview, settings column, thumbnail strip and
// buttons, and has to run first, because the handlers below read those widgets directly. The crop
// handler sends the crop on and decides which dependent boxes stay usable. The shooting mode and
// AI handlers stop whatever automatic capture was running, start the new one and lock the choices.
// On the way back to manual they call the crop handler again to restore the dependent boxes. Both
// share captureTimer and m_bLastIsUninterrupted, which records that the SDK's automatic capture
// was started.
QComboBox* MainWindow::newCombo(const QStringList& entries)
{
    auto* box = new QComboBox;
    box->addItems(entries);
    box->setFixedSize(200, 26);
    return box;
}

// Wraps one control in a row, left-aligned by the trailing stretch. A null caption is allowed and
// leaves the control at the left edge, as the two check boxes use it. The row widget is also
// stored in leftcenterwidget under the given number, so each number must be a valid index there
// and used for one row only.
QWidget* MainWindow::settingsRow(int row, QLabel* caption, QWidget* box)
{
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    if (caption) {
        caption->setFixedSize(50, 32);
        h->addWidget(caption);
    }
    h->addWidget(box);
    h->addStretch();
    leftcenterwidget[row] = w;
    return w;
}

// Needs the title bar to exist and the tool helper's colours, icon paths and tips to be loaded,
// since they are read once here while the widgets are built.
void MainWindow::initCameraUI()
{
    const CToolHelper& t = m_toolHelper;
    m_central = new QWidget(this);
    // Keeps the layout 40 pixels below the top edge, where the raised title bar lies over this
    // widget.
    m_central->setContentsMargins(0, 40, 0, 0);
    setCentralWidget(m_central);
    // The central widget was created after the bar and would cover it.
    m_titleBar->raise();
    auto* mainLayout = new QVBoxLayout(m_central);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // Top part: preview area and settings column.
    auto* top = new QWidget(m_central);
    top->setContentsMargins(16, 16, 16, 0);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    topleftwidget = new QWidget(top);
    topleftwidget->setMinimumSize(560, 420);
    // paintEvent draws the frame on the main window itself, underneath this widget. The widget
    // only reserves the space and gives its size to the geometry calculation, so an opaque
    // background here would hide the picture.
    topleftwidget->setAttribute(Qt::WA_TranslucentBackground);
    topleftwidget->setMouseTracking(true);
    // The stretch factor gives extra width to the preview, while the settings column stays at its
    // fixed 292 pixels.
    topLayout->addWidget(topleftwidget, 1);
    topLayout->addSpacing(16);

    auto* column = new QWidget(top);
    column->setFixedWidth(292);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    topLayout->addWidget(column);

    auto* devRow = new QHBoxLayout;
    auto* devButton = new QPushButton(column);
    devButton->setFixedSize(44, 43);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    devButton->setIcon(QIcon(t.camdevpath));
    devButton->setIconSize(QSize(44, 43));
    devButton->setStyleSheet(QStringLiteral("border:none;"));
    devButton->setFocusPolicy(Qt::NoFocus);
    // The button serves as a picture only: mouse events pass through it and it takes no focus.
    devButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    devName = new QLabel(QStringLiteral("设备名称：\n") + devdisplayname, column);
    devName->setFixedWidth(200);
    devName->setWordWrap(true);
    devRow->addWidget(devButton);
    devRow->addWidget(devName);
    devRow->addStretch();
    col->addLayout(devRow);

    fileformatcombo = newCombo({"jpg", "bmp", "png", "tiff", "pdf"});
    // The list of resolutions must be filled before this point, as the box copies its entries now.
    resolvingcombo = newCombo(ListCameraResolvings);
    // The handlers recognise a crop by comparing the box's text with these same constants, so
    // entries must be built from them and not from separate literals.
    cutmethodcombo = newCombo({kNoCrop, kSingleCrop, kMultiCrop, kBookCrop, kManualCrop, kPagingCrop});
    imageeffectcombo = newCombo({QStringLiteral("彩色原色"), QStringLiteral("灰度图片"), QStringLiteral("黑白文档"),
                                 QStringLiteral("彩色文档"), QStringLiteral("红印文档"), QStringLiteral("蓝印文档"),
                                 QStringLiteral("彩色照片")});
    // The mode handler compares the text as well. The seven second entry has to match its literal
    // there exactly, because a text that is neither manual, automatic nor that one counts as five
    // seconds.
    uninterruptedmodlecombo = newCombo({kManualMode, kAutoMode, QStringLiteral("定时(5秒)"), QStringLiteral("定时(7秒)")});
    edgemendingcombo = newCombo({QStringLiteral("不填充"), QStringLiteral("自动填充白色"), QStringLiteral("自动填充周边色")});
    foreignmattercombo = newCombo({kNone, kFinger, kHole});
    idcardmodecombo = newCombo({kNone, QStringLiteral("正反面(左右横拍)"), QStringLiteral("正反面(上下竖拼)")});
    AItakephotocheck = new QCheckBox(QStringLiteral("AI拍照"));
    LightSupporthotocheck = new QCheckBox(QStringLiteral("激光灯"));
    for (QCheckBox* c : {AItakephotocheck, LightSupporthotocheck}) {
        c->setCheckable(true);
        c->setChecked(false);
        c->setFixedSize(275, 26);
        c->setStyleSheet(QStringLiteral("QCheckBox {font:10px;}QCheckBox:enabled:checked{background-color: rgb(%1);}"
                                        "QCheckBox:hover {background-color:rgb(%1)}")
                             .arg(rgb(t.comboBoxBackcolor)));
    }
    // These three captions are kept as members, unlike the others, which are created inline and
    // reachable only through their row.
    takemodleformat = new QLabel(QStringLiteral("连拍模式："));
    foreignmatter = new QLabel(QStringLiteral("异物去除："));
    idcardlabel = new QLabel(QStringLiteral("证件模式："));
    col->addWidget(settingsRow(1, new QLabel(QStringLiteral("文件格式：")), fileformatcombo));
    col->addWidget(settingsRow(2, new QLabel(QStringLiteral("分辨率：")), resolvingcombo));
    col->addWidget(settingsRow(3, new QLabel(QStringLiteral("裁切方式：")), cutmethodcombo));
    col->addWidget(settingsRow(4, new QLabel(QStringLiteral("图像效果：")), imageeffectcombo));
    col->addWidget(settingsRow(5, takemodleformat, uninterruptedmodlecombo));
    col->addWidget(settingsRow(6, new QLabel(QStringLiteral("补边：")), edgemendingcombo));
    col->addWidget(settingsRow(7, foreignmatter, foreignmattercombo));
    col->addWidget(settingsRow(8, idcardlabel, idcardmodecombo));
    col->addWidget(settingsRow(9, nullptr, AItakephotocheck));
    col->addWidget(settingsRow(10, nullptr, LightSupporthotocheck));

    // A styled delegate makes the popup follow the ::item rules that setcomboBoxStyle writes, such
    // as the 20 pixel item height; the combo box's default delegate may ignore them.
    auto* delegate = new QStyledItemDelegate(this);
    for (QComboBox* box : {fileformatcombo, resolvingcombo, cutmethodcombo, imageeffectcombo, edgemendingcombo,
                           foreignmattercombo, uninterruptedmodlecombo, idcardmodecombo}) {
        box->setItemDelegate(delegate);
        setcomboBoxStyle(box);
    }

    auto* imageRow = new QHBoxLayout;
    colorBtn = new QPushButton(column);
    colorBtn->setFixedHeight(30);
    colorBtn->setMinimumWidth(110);
    colorBtn->setFocusPolicy(Qt::NoFocus);
    zvlook::makeSecondaryButton(colorBtn, QStringLiteral("图像设置"), t.camimagenormalpath);
    imageRow->addWidget(colorBtn);
    imageRow->addStretch();
    col->addLayout(imageRow);
    col->addSpacing(20);
    col->addStretch();
    mainLayout->addWidget(top, 1);

    // Strip part: thumbnails and buttons.
    auto* strip = new QWidget(m_central);
    strip->setFixedHeight(118);
    strip->setStyleSheet(QStringLiteral("QWidget{background:rgb(%1);}").arg(rgb(t.cameralistviewcolor)));
    auto* sv = new QVBoxLayout(strip);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    listview = new QListWidget(strip);
    listview->setSelectionMode(QAbstractItemView::SingleSelection);
    listview->setViewMode(QListView::IconMode);
    listview->setMovement(QListView::Static);
    listview->setResizeMode(QListView::Adjust);
    listview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listview->setFocusPolicy(Qt::NoFocus);
    listview->horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar{height:10px;}"));
    listview->setMouseTracking(true);
    // Without wrapping the thumbnails form a single row that scrolls sideways, which suits the
    // fixed height of 58 pixels and the hidden vertical scroll bar.
    listview->setWrapping(false);
    listview->setFixedHeight(58);
    listview->setStyleSheet(QStringLiteral("border:0px;"));
    listview->setStyleSheet(QStringLiteral("QListWidget{background:rgb(%1);outline:0px;}QListWidget::item{background:"
                                           "transparent;border:0px;}QListWidget::item:hover{background:rgb(%2);}")
                                .arg(rgb(t.cameralistviewcolor), rgb(t.cameraitemselectcolor)));
    listview->setFrameShape(QFrame::NoFrame);
    listview->setSortingEnabled(false);
    listview->setSpacing(6);
    // A view does not take ownership of its delegate, so the list is passed as parent to have it
    // freed together with the list.
    listview->setItemDelegate(new CamItemDelegate(listview));
    // With this policy the list emits customContextMenuRequested and opens nothing by itself;
    // listViewMenu has to be popped up by the code that handles the signal.
    listview->setContextMenuPolicy(Qt::CustomContextMenu);
    listViewMenu = new QMenu(listview);
    QAction* del = listViewMenu->addAction(QStringLiteral("删除"));
    connect(del, &QAction::triggered, this, &MainWindow::slotTableViewMenuDelFile);
    listViewMenu->setStyleSheet(QStringLiteral("QMenu{background:rgb(%1)}QMenu::item:hover{background:rgb(%2)}"
                                               "QMenu::item:selected{background:rgb(%3)}")
                                    .arg(rgb(t.menubackgroundcolor), rgb(t.menuitemhovercolor),
                                         rgb(t.menuitemselectcolor)));
    sv->addWidget(listview);

    auto* bar = new QWidget(strip);
    bar->setFixedHeight(60);
    bar->setStyleSheet(QStringLiteral("QWidget{background:rgb(%1);}").arg(rgb(t.camerauicolor)));
    auto* bh = new QHBoxLayout(bar);
    const QColor uiNormal(t.ui_normal_R, t.ui_normal_G, t.ui_normal_B);
    const QColor uiHover(t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B);
    const QColor uiPressed(t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B);
    // Makes one icon-only button of the bar. The icon fills the whole 40 by 40 area, so the tool
    // tip is the only text that tells the user what the button does. The lambda captures locals by
    // reference and must not outlive this method.
    const auto small = [&](const QString& icon, const QString& pressIcon, const QString& tipText) {
        auto* b = new QPushButton(bar);
        b->setFixedSize(40, 40);
        b->setIconSize(QSize(40, 40));
        b->setStyleSheet(zvlook::iconButtonStyle(10, icon, pressIcon, uiNormal, uiHover, uiPressed));
        b->setToolTip(tipText);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    leftrotation = small(t.lefticonpath, t.leftpressiconpath, t.camturnlefttip);
    rightrotation = small(t.righticonpath, t.rightpressiconpath, t.camturnrighttip);
    enlarge = small(t.enlargeiconpath, t.enlargepressiconpath, t.camenlargetip);
    narrow = small(t.narrowiconpath, t.narrowpressiconpath, t.camnarrowtip);
    restore = small(t.uirestoreiconpath, t.uirestorepressiconpath, t.camrestoretip);
    bh->addWidget(leftrotation);
    bh->addSpacing(6);
    bh->addWidget(rightrotation);
    bh->addSpacing(6);
    bh->addWidget(enlarge);
    bh->addSpacing(6);
    bh->addWidget(narrow);
    bh->addSpacing(6);
    bh->addWidget(restore);
    bh->addStretch();
    capture = new QPushButton(bar);
    capture->setMinimumSize(140, 40);
    capture->setToolTip(t.capturetip);
    capture->setFocusPolicy(Qt::NoFocus);
    zvlook::makePrimaryButton(capture, QStringLiteral("拍  摄"), t.camcapturenormalpath);
    // Stays disabled until paintEvent has a picture to show and finds the manual shooting mode
    // selected or the image algorithms hidden.
    capture->setEnabled(false);
    bh->addWidget(capture);
    sv->addWidget(bar);
    mainLayout->addWidget(strip);

    NormalPosition = pos();
}

// Fills one style sheet template with the configured colours. The popup list and the closed box
// take different backgrounds: comboBoxBackcolor goes to the list, comboBackcolor to the box.
void MainWindow::setcomboBoxStyle(QComboBox* box)
{
    const CToolHelper& t = m_toolHelper;
    const auto c = [](const QColor& col) { return QStringList{QString::number(col.red()), QString::number(col.green()),
                                                              QString::number(col.blue())}; };
    // The style's pictures are icons named by icon.ini, the program's own.
    QString style = QStringLiteral(
        "QComboBox QAbstractItemView{background:rgba(%1,%2,%3,1);border:1px solid rgba(%4,%5,%6,1);font:10px;"
        "selection-color:rgb(%7,%8,%9);color:rgb(%10,%11,%12);}QComboBox QAbstractItemView::item{height: 20px;}"
        "QComboBox QAbstractItemView::item:selected{background-color: rgb(%13,%14,%15);}QComboBox {border:none;"
        "border-radius:6px;background-color:rgb(%16,%17,%18);}QComboBox:hover {background-color:rgb(%19,%20,%21)}"
        "QComboBox::drop-down {width:30px; border:none;}QComboBox::down-arrow {image:url(%22)}");
    QStringList values;
    // The order must follow the numbering in the template. Seven colours of three parts each fill
    // %1 to %21: the first gives %1 to %3, the second %4 to %6, the last %19 to %21.
    for (const QColor& col : {t.comboBoxBackcolor, t.comboBoxbordercolor, t.comboBoxSelectfontcolor, t.comboBoxfontcolor,
                              t.comboBoxSelectcolor, t.comboBackcolor, t.combohovercolor})
        values << c(col);
    // The arrow's path is value 22 and goes in last. Each arg call replaces the lowest numbered
    // marker left in the text, so a percent sign followed by a digit in the path can no longer be
    // taken for a marker.
    values << t.comboBoxdownarrowpath;
    // QString::arg takes at most nine strings at once: fill in order.
    for (const QString& v : values)
        style = style.arg(v);
    box->setStyleSheet(style);
}


// Applies the crop now shown in the box. The index argument is ignored and the text is read
// instead, so other methods can call this directly to bring the dependent boxes back in line with
// the crop.
void MainWindow::comboboxCurrentIndexChangedCutmethod(int)
{
    const QString crop = cutmethodcombo->currentText();
    const int index = zvcapture::cropIndexOfText(crop);
    qInfo("裁切重设为:%d\n", index);
    // A capture in flight keeps the crop its request set; the next request
    // sends the crop again.
    if (!_getScannerInfoThread)
        captureSdk().camSetImageAutoCrop(devindex, index < 3 ? index : 0);

    QMutexLocker lock(&MutexCamDataBuffLock);
    const bool none = crop == kNoCrop;
    // Edge filling and foreign matter removal depend on a crop, so without one both go back to
    // their first entry before being disabled.
    if (none) {
        edgemendingcombo->setCurrentIndex(0);
        foreignmattercombo->setCurrentIndex(0);
    }
    edgemendingcombo->setEnabled(!none);
    foreignmattercombo->setEnabled(!none);
    // The ID card mode is available with the single crop only; with any other crop it falls back
    // to its first entry.
    if (crop != kSingleCrop)
        idcardmodecombo->setCurrentIndex(0);
    idcardmodecombo->setEnabled(crop == kSingleCrop);

    // Has to be read before clear(), which drops the current index to -1. With no crop it is
    // already 0 from the reset above.
    const int remembered = foreignmattercombo->currentIndex();
    qInfo("****** Index is %d\n", remembered);
    const bool holes = m_toolHelper.bIsRemoveHole;
    foreignmattercombo->clear();
    if (crop == kBookCrop) {
        foreignmattercombo->addItems({kNone, kFinger});
        if (holes)
            foreignmattercombo->addItem(kHole);
        // The remembered position is kept only if the rebuilt list still has it. With hole removal
        // the list has three entries and position 2 is kept; without it there are two entries, and
        // position 2 becomes 0.
        foreignmattercombo->setCurrentIndex(remembered >= 0 && remembered < foreignmattercombo->count() ? remembered : 0);
        // The book crop starts unturned, and the rotation buttons refuse to work while it is
        // selected, so index 4, the value the buttons also reset to, stays in place until another
        // crop is chosen.
        rotationindex = 4;
        rotation = 0;
        // Released before the signal, so that directly connected slots do not run while this
        // thread holds the mutex.
        lock.unlock();
        emit ImageRotation(0);
    } else {
        foreignmattercombo->addItem(kNone);
        if (holes && !none) {
            foreignmattercombo->addItem(kHole);
            foreignmattercombo->setEnabled(true);
            qInfo("foreignmattercombo->count() is %d", foreignmattercombo->count());
            foreignmattercombo->setCurrentIndex(remembered >= 0 && remembered < foreignmattercombo->count() ? remembered
                                                                                                            : 0);
        } else {
            // Only the "none" entry is left to choose, so the box is disabled, overriding the
            // enabled state set above for every crop but "none".
            foreignmattercombo->setCurrentIndex(0);
            foreignmattercombo->setEnabled(false);
        }
    }
    qInfo("MainWindow::comboboxCurrentIndexChangedCutmethod() __ Cam_SetAutoCrop end\n");
}

// Switches the main choices, and on request also the three boxes that depend on the crop. Callers
// lock with alsoDependents set, but unlock without it and then run the crop handler, because
// enabling the dependent boxes blindly would offer options the current crop does not have.
void MainWindow::setChoiceBoxesEnabled(bool on, bool alsoDependents)
{
    for (QWidget* w : {static_cast<QWidget*>(resolvingcombo), static_cast<QWidget*>(fileformatcombo),
                       static_cast<QWidget*>(cutmethodcombo), static_cast<QWidget*>(imageeffectcombo),
                       static_cast<QWidget*>(colorBtn)})
        w->setEnabled(on);
    if (alsoDependents)
        for (QWidget* w : {static_cast<QWidget*>(edgemendingcombo), static_cast<QWidget*>(foreignmattercombo),
                           static_cast<QWidget*>(idcardmodecombo)})
            w->setEnabled(on);
}

// Switches between manual, automatic and timed shooting. The previous mode is always shut down
// first, so a countdown and the SDK's automatic capture do not carry over into the new mode.
void MainWindow::comboBoxCurrentIndexChangedUninterruptedMode(int)
{
    if (b_IsHideImageAlgorithm || bIsClose)
        return;
    const CaptureSdk& sdk = captureSdk();
    if (captureTimer->isActive())
        captureTimer->stop();
    // The flag tells that automatic capture was started earlier, by this handler or the AI one,
    // and still has to be paused.
    if (m_bLastIsUninterrupted)
        sdk.camPauseAutoCapture(devindex, 1);
    const QString mode = uninterruptedmodlecombo->currentText();
    if (mode == kManualMode) {
        timerMaskWidget->hide();
        m_bLastIsUninterrupted = false;
        setChoiceBoxesEnabled(true, false);
        // Restores the enabled state of the dependent boxes, which the call above leaves alone.
        comboboxCurrentIndexChangedCutmethod(cutmethodcombo->currentIndex());
        return;
    }
    if (mode == kAutoMode) {
        g_TimerMaxNumber = 3;
        // In this mode the SDK triggers the shots, with autoCapture handed to it, and captureTimer
        // stays stopped.
        sdk.camStartAutoCapture(devindex, 0, 6, autoCapture, true);
        TimerAutoTipLabel->show();
        TimerNumberLabel->hide();
        m_bLastIsUninterrupted = true;
    } else {
        g_TimerMaxNumber = mode == QStringLiteral("定时(7秒)") ? 7 : 5;
        TimerNumberLabel->setText(QString::number(g_TimerMaxNumber));
        TimerAutoTipLabel->hide();
        TimerNumberLabel->show();
        m_bLastIsUninterrupted = false;
    }
    setChoiceBoxesEnabled(false, true);
    // Without a picture on screen neither the mask nor the countdown is started.
    if (m_bIsShowImage) {
        // The countdown begins at the full value: for the five second entry both numbers are 5 and
        // the label already shows 5.
        g_CurrentTimerNumber = g_TimerMaxNumber;
        placeTimerMask();
        timerMaskWidget->show();
        timerMaskWidget->raise();
        if (mode != kAutoMode && !captureTimer->isActive())
            captureTimer->start(m_countdownMs);
    }
}

// Turns AI shooting on or off. It takes over the panel: the capture button is hidden, the crop is
// forced to single, and the other choices including the shooting mode are locked until it is
// switched off.
void MainWindow::checkBoxCurrentCheckAIMode(int checked)
{
    // Stored before the early return, so the setting is remembered even while the image algorithms
    // are hidden.
    m_AICapture = checked;
    if (b_IsHideImageAlgorithm)
        return;
    const CaptureSdk& sdk = captureSdk();
    if (captureTimer->isActive()) {
        captureTimer->stop();
        printf("关闭定时器\n");
    }
    if (m_bLastIsUninterrupted)
        sdk.camPauseAutoCapture(devindex, 1);
    if (!checked) {
        printf("AI拍照结束，隐藏遮罩\n");
        timerMaskWidget->hide();
        m_bLastIsUninterrupted = false;
        setChoiceBoxesEnabled(true, false);
        // The shooting mode box is not covered by setChoiceBoxesEnabled, so it is locked and
        // unlocked separately.
        uninterruptedmodlecombo->setEnabled(true);
        maskWidget->hide();
        comboboxCurrentIndexChangedCutmethod(cutmethodcombo->currentIndex());
        const int index = zvcapture::cropIndexOfText(cutmethodcombo->currentText());
        if (index <= 3) {
            sdk.camSetImageAutoCrop(devindex, index);
            qInfo("裁切重设为:%d\n", index);
        }
        capture->show();
        return;
    }
    capture->hide();
    const int single = cutmethodcombo->findText(kSingleCrop);
    // Setting an index that is already current sends no change signal, so in that case the crop
    // handler is called directly to make sure it runs.
    if (cutmethodcombo->currentIndex() == single)
        comboboxCurrentIndexChangedCutmethod(single);
    else
        cutmethodcombo->setCurrentIndex(single);
    printf("AI拍照\n");
    g_TimerMaxNumber = 0;
    sdk.camStartAutoCapture(devindex, 0, 6, autoAICapture, true);
    TimerAutoTipLabel->hide();
    TimerNumberLabel->hide();
    TimerTextLabel->hide();
    // Must come after the crop change, since the crop handler enables dependent boxes again and
    // would undo the lock.
    setChoiceBoxesEnabled(false, true);
    uninterruptedmodlecombo->setEnabled(false);
    // Lets the next mode change, or switching AI off, know that it has to pause the SDK.
    m_bLastIsUninterrupted = true;
    placeMaskOnPreview();
    maskLabel->hide();
    maskTextLabel->show();
    maskAutoTipLabel->show();
    maskWidget->show();
    maskWidget->raise();
}

void MainWindow::LightSupportCheckAIMode(int checked)
{
    printf("激光灯\n");
    // Any non-zero check state counts as on, so Qt's checked state 2 is sent as 1.
    captureSdk().camSetLightCtrl(devindex, 2, checked == 0 ? 0 : 1);
}
