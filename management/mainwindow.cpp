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
#include "camstrip.h"
#include "capturerules.h"
#include "capturesdk.h"
#include "getscannerinfothread.h"
#include "imageset.h"
#include "nameformat.h"
#include "titlebar.h"

namespace {
// Process-wide state of the capture window (one is current at a time).
QMutex m_imageMutex;
QImage* g_Camimage = nullptr;
QMutex MutexCamDataBuffLock;
// The window the static callbacks reach; guarded by g_selfMutex.
QMutex g_selfMutex;
MainWindow* g_Camself = nullptr;
long g_count = 1;
QPoint g_StaticStart, g_StaticMove;
int g_CurrentTimerNumber = 0;
int g_TimerMaxNumber = 0;
int g_idCardNumber = 0;
long ISupportLight = 0;
QDateTime closeStartTime;
std::atomic<bool> Bool_UsbKeyEvent{true};
std::atomic<bool> AI_return{false};
std::atomic<bool> AI_RE{false};
// Cameras whose SDK state may still hold the paging halves as crop
// rectangles: a later manual crop then ends its list with an empty one.
QList<long> g_pagingCameras;

const QString kNoCrop = QStringLiteral("不裁切");
const QString kSingleCrop = QStringLiteral("单图裁切");
const QString kMultiCrop = QStringLiteral("多图裁切");
const QString kBookCrop = QStringLiteral("拍书");
const QString kManualCrop = QStringLiteral("手动裁切");
const QString kPagingCrop = QStringLiteral("分页裁切");
const QString kManualMode = QStringLiteral("手动");
const QString kAutoMode = QStringLiteral("自动");
const QString kNone = QStringLiteral("无");
const QString kFinger = QStringLiteral("去除手指");
const QString kHole = QStringLiteral("去除装订孔");
// Save folders of this length or longer are refused.
constexpr int kMaxFolderLength = 71;
const QString kFallbackFolder = QStringLiteral("/tmp");

QString rgb(const QColor& c) { return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

// Appends p, dropping the first element when the list then holds more than g_count.
void pushCapped(QList<QPoint>& list, const QPoint& p)
{
    list.append(p);
    while (list.size() > g_count)
        list.removeFirst();
}
// Drops the first element when the list is full, then appends p.
void replaceCapped(QList<QPoint>& list, const QPoint& p)
{
    if (list.size() >= g_count && !list.isEmpty())
        list.removeFirst();
    list.append(p);
}
}  // namespace

MainWindow::MainWindow(DEVPARAM cameraParam, SETPARAM setParam, WATERPARAM watermarkset, CAMIMAGESET camImageset,
                       bool bIsShow, int bookindex, int rotateIndex, QWidget* parent)
    : QMainWindow(parent)
{
    captureTimer = new QTimer(this);
    rotationindex = rotateIndex;
    rotation = zvcapture::quarterTurns(rotationindex);

    m_toolHelper.SettingAllSets();
    m_WindowState = 0;

    waterparam = watermarkset;
    storeWaterText(watermarkset);
    IsWaterMark = waterparam.bIsWater;
    IsImageWaterMark = waterparam.bIsWater && waterparam.bIsWaterImage;
    qInfo("mainwindow -- nColor is %s\n", waterparam.nColor);

    ImageInfo = camImageset;
    setinfo = setParam;
    BookIndex = bookindex;
    setFocusPolicy(Qt::StrongFocus);
    ImageIndex = QStringLiteral("0");
    qInfo("MainWindow::MainWindow() __ 保存路径为: %s", setinfo.savepath.toUtf8().constData());

    // Private folder without '_' or '.', which the SDK reads in the names it derives.
    const QString tmpBase = QDir::tempPath();
    const QString base =
        tmpBase.contains(QLatin1Char('_')) || tmpBase.contains(QLatin1Char('.')) ? QStringLiteral("/tmp") : tmpBase;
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
        const int i = box->findText(text);
        box->setCurrentIndex(i >= 0 ? i : 0);
    };
    selectText(fileformatcombo, ImageInfo.fileformat);
    selectText(resolvingcombo, ImageInfo.resolution);
    selectText(uninterruptedmodlecombo, ImageInfo.takemodleformat);
    const int crop = ImageInfo.cropIndex > 0 && ImageInfo.cropIndex < cutmethodcombo->count() ? ImageInfo.cropIndex : 0;
    cutmethodcombo->setCurrentIndex(crop);
    comboboxCurrentIndexChangedCutmethod(crop);
    imageeffectcombo->setCurrentIndex(ImageInfo.imageIndex);
    edgemendingcombo->setCurrentIndex(ImageInfo.edgeMendingIndex);
    foreignmattercombo->setCurrentIndex(ImageInfo.foreignMatterIndex);
    idcardmodecombo->setCurrentIndex(ImageInfo.idCardModeIndex);

    {
        QMutexLocker lock(&g_selfMutex);
        g_Camself = this;
    }
    Bool_UsbKeyEvent = true;
    g_idCardNumber = 0;
    addMaskWidgetUI();
    initConnection();

    if (bIsShow) {
        initCameraDev();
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
        LightSupporthotocheck->setChecked(ImageInfo.supportLight != 0);
        if (LightSupporthotocheck->isChecked())
            captureSdk().camSetLightCtrl(devindex, 2, 1);
    } else {
        leftcenterwidget[10]->hide();
    }

    m_PicThread = new PicThread1;
    m_PicThread->setClose(false);
    connect(m_PicThread, &PicThread1::SignalSetPic, this, &MainWindow::slots_imItem);
    m_PicThread->start(QThread::InheritPriority);
}

MainWindow::~MainWindow()
{
    bool current = false;
    {
        QMutexLocker lock(&g_selfMutex);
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

void MainWindow::storeWaterText(const WATERPARAM& from)
{
    const auto keep = [](QByteArray& store, const char* text) {
        store = QByteArray(text ? text : "");
        store.reserve(256);
        return store.data();
    };
    waterparam.szWaterImagePath = keep(m_waterImagePath, from.szWaterImagePath);
    waterparam.szWaterContent = keep(m_waterContent, from.szWaterContent);
    waterparam.szWaterFont = keep(m_waterFont, from.szWaterFont);
    waterparam.nColor = keep(m_waterColor, from.nColor);
}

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

QComboBox* MainWindow::newCombo(const QStringList& entries)
{
    auto* box = new QComboBox;
    box->addItems(entries);
    box->setFixedSize(200, 26);
    return box;
}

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

void MainWindow::initCameraUI()
{
    const CToolHelper& t = m_toolHelper;
    m_central = new QWidget(this);
    m_central->setContentsMargins(0, 40, 0, 0);
    setCentralWidget(m_central);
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
    topleftwidget->setAttribute(Qt::WA_TranslucentBackground);
    topleftwidget->setMouseTracking(true);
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
    devButton->setIcon(QIcon(t.camdevpath));
    devButton->setIconSize(QSize(44, 43));
    devButton->setStyleSheet(QStringLiteral("border:none;"));
    devButton->setFocusPolicy(Qt::NoFocus);
    devButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    devName = new QLabel(QStringLiteral("设备名称：\n") + devdisplayname, column);
    devName->setFixedWidth(200);
    devName->setWordWrap(true);
    devRow->addWidget(devButton);
    devRow->addWidget(devName);
    devRow->addStretch();
    col->addLayout(devRow);

    fileformatcombo = newCombo({"jpg", "bmp", "png", "tiff", "pdf"});
    resolvingcombo = newCombo(ListCameraResolvings);
    cutmethodcombo = newCombo({kNoCrop, kSingleCrop, kMultiCrop, kBookCrop, kManualCrop, kPagingCrop});
    imageeffectcombo = newCombo({QStringLiteral("彩色原色"), QStringLiteral("灰度图片"), QStringLiteral("黑白文档"),
                                 QStringLiteral("彩色文档"), QStringLiteral("红印文档"), QStringLiteral("蓝印文档"),
                                 QStringLiteral("彩色照片")});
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
    listview->setWrapping(false);
    listview->setFixedHeight(58);
    listview->setStyleSheet(QStringLiteral("border:0px;"));
    listview->setStyleSheet(QStringLiteral("QListWidget{background:rgb(%1);outline:0px;}QListWidget::item{background:"
                                           "transparent;border:0px;}QListWidget::item:hover{background:rgb(%2);}")
                                .arg(rgb(t.cameralistviewcolor), rgb(t.cameraitemselectcolor)));
    listview->setFrameShape(QFrame::NoFrame);
    listview->setSortingEnabled(false);
    listview->setSpacing(6);
    listview->setItemDelegate(new CamItemDelegate(listview));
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
    capture->setEnabled(false);
    bh->addWidget(capture);
    sv->addWidget(bar);
    mainLayout->addWidget(strip);

    NormalPosition = pos();
}

void MainWindow::setcomboBoxStyle(QComboBox* box)
{
    const CToolHelper& t = m_toolHelper;
    const auto c = [](const QColor& col) { return QStringList{QString::number(col.red()), QString::number(col.green()),
                                                              QString::number(col.blue())}; };
    QString style = QStringLiteral(
        "QComboBox QAbstractItemView{background:rgba(%1,%2,%3,1);border:1px solid rgba(%4,%5,%6,1);font:10px;"
        "selection-color:rgb(%7,%8,%9);color:rgb(%10,%11,%12);}QComboBox QAbstractItemView::item{height: 20px;}"
        "QComboBox QAbstractItemView::item:selected{background-color: rgb(%13,%14,%15);}QComboBox {border:none;"
        "border-radius:6px;background-color:rgb(%16,%17,%18);}QComboBox:hover {background-color:rgb(%19,%20,%21)}"
        "QComboBox::drop-down {width:30px; border:none;}QComboBox::down-arrow {image:url(%22)}");
    QStringList values;
    for (const QColor& col : {t.comboBoxBackcolor, t.comboBoxbordercolor, t.comboBoxSelectfontcolor, t.comboBoxfontcolor,
                              t.comboBoxSelectcolor, t.comboBackcolor, t.combohovercolor})
        values << c(col);
    values << t.comboBoxdownarrowpath;
    // QString::arg takes at most nine strings at once: fill in order.
    for (const QString& v : values)
        style = style.arg(v);
    box->setStyleSheet(style);
}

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
    TimerNumberLabel->setFixedSize(int(width() * 0.9), int(height() * 0.9));
    TimerTextLabel = new QLabel(QStringLiteral("连拍中..."), timerMaskWidget);
    TimerTextLabel->setStyleSheet(QStringLiteral("font:25px;color:rgba(0,0,255,0.5);background:transparent;"));
    v->addWidget(TimerAutoTipLabel, 0, Qt::AlignHCenter);
    v->addWidget(TimerNumberLabel, 0, Qt::AlignHCenter);
    v->addStretch();
    v->addWidget(TimerTextLabel, 0, Qt::AlignHCenter);
    timerMaskWidget->hide();
}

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
        const QSignalBlocker block(cutmethodcombo);
        cutmethodcombo->clear();
        cutmethodcombo->addItems({kNoCrop, kSingleCrop, kMultiCrop});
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

void MainWindow::UpdateAIMode(bool bIsAI)
{
    bIsSupportAICapture = bIsAI;
    if (!bIsAI) {
        leftcenterwidget[9]->hide();
        return;
    }
    AItakephotocheck->setCheckable(true);
    AItakephotocheck->setChecked(false);
    leftcenterwidget[9]->show();
}

void MainWindow::UpdateImageSetting(bool bIsImageSet)
{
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
    for (const QString& n : names)
        if (!n.isEmpty())
            box->addItem(n);
    box->setCurrentIndex(0);
    qInfo("设备数量: %d", box->count());
    devName->setText(QStringLiteral("设备名称：\n") + box->currentText());
}

void MainWindow::initResolutionData(QStringList resolutions)
{
    const QSignalBlocker block(resolvingcombo);
    resolvingcombo->clear();
    for (const QString& r : resolutions)
        if (!r.isEmpty())
            resolvingcombo->addItem(r);
    resolvingcombo->setCurrentIndex(0);
    qInfo("分辨率个数: %d", resolvingcombo->count());
}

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

int MainWindow::initCameraDev()
{
    const CaptureSdk& sdk = captureSdk();
    long count = 0;
    sdk.camGetResolutionCount(devindex, 0, count);
    zvcapture::parseResolution(resolvingcombo->currentText(), resolvingwidth, resolvingheight);
    sdk.camRegCallBackPreviewImage(devindex, ReceiveImage);
    const long status = sdk.camOpenDev(devindex, 2, resolvingwidth, resolvingheight, 5);
    if (status != ERR_NONE) {
        qWarning("MainWindow::initCameraDev() __ 捕获失败,返回错误码: %ld", status);
        return 257;
    }
    updateImageRotation(rotation);
    return 0;
}

bool MainWindow::IsDirExist(QString path)
{
    const bool exists = QFileInfo(path).isDir();
    qInfo("路径检验完毕,当前路径状态: %d", exists);
    return exists;
}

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

// Preview.

bool MainWindow::ReceiveImage(unsigned char* src, long width, long height, long, void*)
{
    if (!src || width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    {
        QMutexLocker lock(&m_imageMutex);
        delete g_Camimage;
        g_Camimage = nullptr;
        // B, G, R bytes: swapped into RGB so that colours stay true on screen.
        const QImage wrap(src, int(width), int(height), int(width * 3), QImage::Format_RGB888);
        g_Camimage = new QImage(wrap.rgbSwapped());
    }
    QMutexLocker lock(&g_selfMutex);
    if (g_Camself)
        QMetaObject::invokeMethod(g_Camself, "update", Qt::QueuedConnection);
    return false;
}

void MainWindow::updatePreview(long, QImage*, long, long) {}

void MainWindow::releaseFrame()
{
    QMutexLocker lock(&m_imageMutex);
    delete g_Camimage;
    g_Camimage = nullptr;
}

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
        m_bIsShowImage = g_Camimage && !g_Camimage->isNull();
        if (m_bIsShowImage) {
            if (!b_IsHideImageAlgorithm && cutmethodcombo->currentText() == kManualCrop)
                nVideoScaleSize = 0;
            const zvcapture::PreviewGeometry g = zvcapture::previewGeometry(
                g_Camimage->size(), topleftwidget->size(), m_IsmaxScreen, desktopRect, nVideoScaleSize);
            // Drawn from the picture directly: turning a 4K frame into a
            // pixmap first costs ten times as much as the scaled draw.
            painter.drawImage(g.target, *g_Camimage, g.source);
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
        if (!m_MovePointList.isEmpty() && !m_StartPosition.isEmpty()) {
            QColor c = t.drawCropcolor;
            c.setAlpha(255);
            painter.setPen(QPen(c, t.cropWidth));
            painter.setBrush(Qt::NoBrush);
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
            pushCapped(m_StartPosition, s);
            pushCapped(m_MovePointList, s + QPoint(100, 100));
            pushCapped(m_EndPosition, s + QPoint(100, 100));
            m_bIsDrawOver = true;
        }
    } else {
        QMutexLocker cropLock(&MutexCamDataBuffLock);
        m_StartPosition.clear();
        m_MovePointList.clear();
        m_EndPosition.clear();
        g_count = 1;
    }
    if (crop == kPagingCrop)
        guide(t.drawPagingRectcolor, t.pagingRectWidth, t.drawPagingLinecolor, t.pagingLineWidth);
}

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
        if (dx == 0 || dy == 0) {
            replaceCapped(m_StartPosition, g_StaticStart);
            replaceCapped(m_MovePointList, g_StaticMove);
            replaceCapped(m_EndPosition, g_StaticMove);
        } else if (std::abs(dx) < 30 || std::abs(dy) < 30) {
            const QPoint t(dx >= 0 ? s.x() + 30 : s.x() - 30, dy >= 0 ? s.y() + 30 : s.y() - 30);
            replaceCapped(m_EndPosition, t);
            replaceCapped(m_MovePointList, t);
        } else {
            replaceCapped(m_EndPosition, p);
        }
    } else if (m_bIsPress) {
        if (!m_MovePointList.isEmpty())
            pushCapped(m_EndPosition, m_MovePointList.at(int(g_count) - 1));
        else
            qInfo("m_MovePointList is NULL!!!!!!!!");
    }
    m_bIsPress = false;
    m_bIsDrawOver = true;
}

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

void MainWindow::updateImageRotation(int rotationValue)
{
    captureSdk().camSetImageRotateMode(devindex, rotationValue);
    m_bIsRotation = cutmethodcombo->currentText() == kManualCrop;
}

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

void MainWindow::onBtnImgrestoreClicked()
{
    if (nVideoScaleSize == 0) {
        tip(true, m_toolHelper.tipTitle, m_toolHelper.restoreOver, QMessageBox::Ok);
        return;
    }
    nVideoScaleSize = 0;
}

// Capture request.

void MainWindow::abandonCapture()
{
    maskWidget->hide();
    if (LightSupporthotocheck->isChecked())
        captureSdk().camSetLightCtrl(devindex, 2, 1);
    Bool_UsbKeyEvent = true;
}

void MainWindow::onButtonCaptureClicked()
{
    if (bIsClose)
        return;
    // One request at a time.
    if (_getScannerInfoThread && _getScannerInfoThread->isRunning())
        return;
    const CaptureSdk& sdk = captureSdk();
    const CToolHelper& t = m_toolHelper;

    if (LightSupporthotocheck->isChecked()) {
        sdk.camSetLightCtrl(devindex, 2, 0);
        QThread::usleep(500000);
    }
    maskLabel->setText(QStringLiteral("处理中，请稍等..."));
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
    if (!IsDirExist(folder)) {
        if (setinfo.IsErrorTip) {
            // The message asks for another folder: the question offers to create this one.
            const QString text = t.captureSaveImagePathIsNotExist +
                                 QStringLiteral("\n选择“是”将新建该文件夹：%1").arg(QDir::toNativeSeparators(folder));
            if (tip(false, t.tipTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
                qInfo("MainWindow::onButtonCaptureClicked() __ 用户选择新建文件夹");
                if (!QDir().mkpath(folder)) {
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
        } else if (!QDir().mkpath(folder)) {
            qWarning("MainWindow::onButtonCaptureClicked() __ 文件夹创建失败!!!!未拍摄图片！！");
            onButtonCloseClicked();
            return;
        }
    }
    if (folder.length() >= kMaxFolderLength) {
        // The picture would land elsewhere: always ask, whatever the tip switch.
        const QString text =
            t.captureSaveImagePathIsOverFlow + QStringLiteral("\n选择“是”将保存到：%1").arg(kFallbackFolder);
        if (tip(false, t.tipTitle, text, QMessageBox::Yes | QMessageBox::No, true) != QMessageBox::Yes) {
            tip(true, t.warningTitle, t.captureFailedPath, QMessageBox::Ok);
            onButtonCloseClicked();
            return;
        }
        qInfo("MainWindow::onButtonCaptureClicked() __ 用户选择保存在默认路径");
        folder = kFallbackFolder;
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
    if (!zvcapture::targetPath(setinfo, folder, ImageIndex, format, QDateTime::currentDateTime(), savepath)) {
        qWarning("MainWindow::onButtonCaptureClicked() __ setinfo 信息错误,请查看初始化");
        abandonCapture();
        return;
    }
    if (setinfo.nameformatType == 0)
        qInfo("MainWindow::onButtonCaptureClicked() __ savepath is %s", savepath.toUtf8().constData());

    const QString cropText = cutmethodcombo->currentText();
    const int cropIndex = zvcapture::cropIndexOfText(cropText);
    const int foreignIndex = zvcapture::foreignIndexOfText(foreignmattercombo->currentText());
    QString tmpSavePath = savepath;

    int cropType = 0, imageType = 0, fillType = 0, foreign = 0, bookIndex = 0;
    bool water = false;
    if (!b_IsHideImageAlgorithm) {
        cropType = cropIndex;
        imageType = zvcapture::imageAdjustOfIndex(imageeffectcombo->currentIndex());
        fillType = zvcapture::fillTypeOfIndex(edgemendingcombo->currentIndex());
        foreign = foreignIndex;
        bookIndex = BookIndex;
        if (cropType == 0) {
            fillType = 0;
            foreign = 0;
        }
        qInfo("ImageParam : imageparam.nCropType = %d; imageparam.nFillType = %d; imageparam.nForeignRemovalType = %d",
              cropType, fillType, foreign);
    }

    // Rectangles.
    QVector<int> manual;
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
    if (!b_IsHideImageAlgorithm && IsWaterMark) {
        const QString image = QString::fromUtf8(waterparam.szWaterImagePath);
        const QString text = QString::fromUtf8(waterparam.szWaterContent);
        if (waterparam.bIsWaterImage) {
            if (image.isEmpty() || !QFileInfo::exists(image)) {
                tip(true, t.warningTitle, t.captureWaterImagePathIsNotExist, QMessageBox::Ok);
                abandonCapture();
                return;
            }
            if (image.length() > 100) {
                qWarning("图片水印路径过长,拍摄失败");
                tip(true, t.warningTitle, t.captureWaterImagePathOverFlow, QMessageBox::Ok);
                abandonCapture();
                return;
            }
        } else if (waterparam.bIsWater) {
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
        g_idCardNumber = g_idCardNumber == 0 ? 1 : 0;
        QFile::remove(tmpSavePath);
    }

    // SDK settings of this capture.
    bool book = false;
    const auto check = [](const char* call, long status) {
        if (status != ERR_NONE)
            qWarning("MainWindow::onButtonCaptureClicked() __ %s gave %ld", call, status);
    };
    if (cropIndex <= 3 || b_IsHideImageAlgorithm) {
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, b_IsHideImageAlgorithm ? 0 : cropType));
        book = !b_IsHideImageAlgorithm && cropIndex == 3;
    } else if (cropIndex == 4) {
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, 0));
        // After the paging halves the SDK would read on to the second one.
        if (g_pagingCameras.contains(devindex))
            manual << 0 << 0 << 0 << 0;
        check("camSetImageManualCrop", sdk.camSetImageManualCrop(devindex, manual.data(), manual.size()));
    } else if (cropIndex == 5) {
        QVector<int> halves = zvcapture::pagingCropArray(resolvingwidth, resolvingheight, rotation);
        check("camSetImageAutoCrop", sdk.camSetImageAutoCrop(devindex, 0));
        check("camSetImageManualCrop", sdk.camSetImageManualCrop(devindex, halves.data(), halves.size()));
        if (!g_pagingCameras.contains(devindex))
            g_pagingCameras << devindex;
    }
    check("camSetImageAdjust", sdk.camSetImageAdjust(devindex, imageType));
    if (foreign == 1)
        check("camSetRemoveFinger", sdk.camSetRemoveFinger(devindex, 1));
    else
        check("camSetImagePunchHold", sdk.camSetImagePunchHold(devindex, foreign));
    check("camSetImageFillBorder", sdk.camSetImageFillBorder(devindex, fillType));
    check("camSetImageRotateMode", sdk.camSetImageRotateMode(devindex, rotation));
    QByteArray emptyFont;
    if (!water)
        waterText.clear();
    check("camSetImageWaterMark", sdk.camSetImageWaterMark(devindex, waterText.data(), position, fontSize,
                                                           emptyFont.data(), false, false, false, 0.0f, opacity, r,
                                                           g, b, water));

    // Worker on its own thread.
    auto* worker = new GetScannerInfoThread(tmpSavePath, QString(), 0, int(devindex), book ? 1 : 0, bookIndex);
    worker->setWorkDir(m_workDir->isValid() ? m_workDir->path() : QString());
    worker->setKeepExisting(setinfo.saveType == 0);
    if (idBack)
        worker->setIdCardJoin(m_idCardFront, savepath, idcardmodecombo->currentIndex());
    auto* thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &GetScannerInfoThread::slotSaveImg);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &GetScannerInfoThread::signalCaptureFailed, this, &MainWindow::slotCaptureFailed);
    connect(worker, &GetScannerInfoThread::signalOver, this, &MainWindow::slotSaveImgThreadOver);
    getScannerInfoThread = worker;
    _getScannerInfoThread = thread;
    thread->start(QThread::InheritPriority);
}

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

void MainWindow::slotSaveImgThreadOver(QString szPath)
{
    printf("图像保存完成后,释放线程     1\n");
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
        if (idCard && g_idCardNumber == 1) {
            if (failure == 0 && !szPath.isEmpty() && !bIsClose) {
                qInfo("********g_idCardNumber==1*******\n");
                m_idCardFront = szPath.split(QLatin1Char(';')).first();
                maskLabel->setText(QStringLiteral("请翻背面，再点击拍摄按钮..."));
                maskLabel->show();
                placeMaskOnPreview();
                maskWidget->show();
                maskWidget->raise();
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
            m_idCardFront.clear();
        }
    }

    // Only files that are on disk reach the strip.
    QStringList added;
    for (const QString& p : szPath.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        qInfo("MainWindow::slotSaveImgThreadOver path is %s\n", p.toUtf8().constData());
        if (QFileInfo(p).isFile())
            added << p;
    }
    for (const QString& p : added) {
        listViewImagePath.append(p);
        addItem(p);
    }
    if (!added.isEmpty()) {
        const int next = zvcapture::nextNumber(listViewImagePath.last());
        ImageIndex = QString::number(next);
        nImageIndex = next;
        qInfo("MainWindow::slotSaveImgThreadOver nCount is %s,tmp1 is %s\n", ImageIndex.toUtf8().constData(),
              listViewImagePath.last().toUtf8().constData());
    }

    stopSaveThread();
    if (failure != 0 && !bIsClose)
        tip(true, t.warningTitle,
            failure == GetScannerInfoThread::JoinFailed ? t.idcardCannotCapture : t.captureFailedPath,
            QMessageBox::Ok);
    Bool_UsbKeyEvent = true;
    m_toolHelper.playSound(setinfo.IsScanVoice);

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
    const CToolHelper& t = m_toolHelper;
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole + 1, picName);
    item->setData(Qt::UserRole + 2, picPath);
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
    listview->addItem(item);
    listview->setItemWidget(item, holder);
    listview->setCurrentRow(listview->count() - 1);
}

void MainWindow::imgListPressed(QModelIndex index)
{
    const int row = index.row();
    if (row < 0 || row >= listViewImagePath.size())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(listViewImagePath.at(row)));
}

QStringList MainWindow::getListSelectedFile()
{
    QStringList out;
    for (QListWidgetItem* item : listview->selectedItems())
        out << item->data(Qt::UserRole + 2).toString();
    return out;
}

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
    for (const QString& p : selected)
        if (QFileInfo::exists(p))
            QFile::remove(p);
    listViewImagePath.removeAll(selected.first());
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
        const int row = listview->currentRow();
        listview->clearSelection();
        listview->setCurrentRow(row <= 1 ? 0 : row - 1);
        break;
    }
    case Qt::Key_Right: {
        const int row = listview->currentRow();
        const int last = listview->count() - 1;
        listview->clearSelection();
        listview->setCurrentRow(row + 1 >= last ? last : row + 1);
        break;
    }
    default: break;
    }
}

void MainWindow::m_CallBackUsbKeyEvent(long lData)
{
    printf("lData=%ld\n", lData);
    if (lData != 1)
        return;
    QMutexLocker lock(&g_selfMutex);
    if (!g_Camself || g_Camself->bIsClose)
        return;
    bool armed = true;
    if (Bool_UsbKeyEvent.compare_exchange_strong(armed, false))
        emit g_Camself->UsbKeyEvent();
}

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
    captureTimer->stop();
    QElapsedTimer took;
    took.start();
    onButtonCaptureClicked();
    printf("拍照 时间   ：%f 毫秒\n", double(took.nsecsElapsed()) / 1e6);
    g_CurrentTimerNumber = g_TimerMaxNumber + 1;
}

void MainWindow::slotUpdateCaptureTimerMaskWidget()
{
    if (!timerMaskWidget->isVisible())
        return;
    placeTimerMask();
    timerMaskWidget->show();
}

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
    if (none) {
        edgemendingcombo->setCurrentIndex(0);
        foreignmattercombo->setCurrentIndex(0);
    }
    edgemendingcombo->setEnabled(!none);
    foreignmattercombo->setEnabled(!none);
    if (crop != kSingleCrop)
        idcardmodecombo->setCurrentIndex(0);
    idcardmodecombo->setEnabled(crop == kSingleCrop);

    const int remembered = foreignmattercombo->currentIndex();
    qInfo("****** Index is %d\n", remembered);
    const bool holes = m_toolHelper.bIsRemoveHole;
    foreignmattercombo->clear();
    if (crop == kBookCrop) {
        foreignmattercombo->addItems({kNone, kFinger});
        if (holes)
            foreignmattercombo->addItem(kHole);
        foreignmattercombo->setCurrentIndex(remembered >= 0 && remembered < foreignmattercombo->count() ? remembered : 0);
        rotationindex = 4;
        rotation = 0;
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
            foreignmattercombo->setCurrentIndex(0);
            foreignmattercombo->setEnabled(false);
        }
    }
    qInfo("MainWindow::comboboxCurrentIndexChangedCutmethod() __ Cam_SetAutoCrop end\n");
}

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

void MainWindow::comboBoxCurrentIndexChangedUninterruptedMode(int)
{
    if (b_IsHideImageAlgorithm || bIsClose)
        return;
    const CaptureSdk& sdk = captureSdk();
    if (captureTimer->isActive())
        captureTimer->stop();
    if (m_bLastIsUninterrupted)
        sdk.camPauseAutoCapture(devindex, 1);
    const QString mode = uninterruptedmodlecombo->currentText();
    if (mode == kManualMode) {
        timerMaskWidget->hide();
        m_bLastIsUninterrupted = false;
        setChoiceBoxesEnabled(true, false);
        comboboxCurrentIndexChangedCutmethod(cutmethodcombo->currentIndex());
        return;
    }
    if (mode == kAutoMode) {
        g_TimerMaxNumber = 3;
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
    if (m_bIsShowImage) {
        g_CurrentTimerNumber = g_TimerMaxNumber;
        placeTimerMask();
        timerMaskWidget->show();
        timerMaskWidget->raise();
        if (mode != kAutoMode && !captureTimer->isActive())
            captureTimer->start(m_countdownMs);
    }
}

void MainWindow::checkBoxCurrentCheckAIMode(int checked)
{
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
    setChoiceBoxesEnabled(false, true);
    uninterruptedmodlecombo->setEnabled(false);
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
    captureSdk().camSetLightCtrl(devindex, 2, checked == 0 ? 0 : 1);
}

// Lifecycle.

void MainWindow::comboboxCurrentIndexChangedResolution(int dex)
{
    printf("MainWindow::comboboxCurrentIndexChangedResolution() __ 重设分辨率为:%d\n", dex);
    ResetCameraResolution(int(devindex));
    clearCropPoints();
    if (m_bLastIsUninterrupted)
        captureSdk().camStartAutoCapture(devindex, 0, 6, autoCapture, true);
    qInfo("**************************************\n");
}

int MainWindow::ResetCameraResolution(int dex)
{
    const CaptureSdk& sdk = captureSdk();
    printf("***************b_IsHideImageAlgorithm=%d\n", int(b_IsHideImageAlgorithm));
    if (b_IsHideImageAlgorithm) {
        sdk.camCloseDev(dex);
        QThread::usleep(500000);
        if (m_bLastIsUninterrupted)
            sdk.camPauseAutoCapture(dex, 1);
        qInfo("ResetCameraResolution0000000000000000\n");
        releaseFrame();
        qInfo("ResetCameraResolution1111111111111111\n");
        zvcapture::parseResolution(resolvingcombo->currentText(), resolvingwidth, resolvingheight);
        qInfo("ResetCameraResolution3333333333333333333\n");
        const int index = zvcapture::cropIndexOfText(cutmethodcombo->currentText());
        if (index < 4)
            sdk.camSetImageAutoCrop(dex, index);
        qInfo("ResetCameraResolution444444444444444444444444\n");
        sdk.camRegCallBackPreviewImage(dex, ReceiveImage);
        const long status = sdk.camOpenDev(dex, 2, resolvingwidth, resolvingheight, 5);
        printf("ResetCameraResolution555555555555555555555555 resolvingwidth=%ld，resolvingheight=%ld\n", resolvingwidth,
               resolvingheight);
        if (status != ERR_NONE)
            return 257;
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
    if (sdk.camGetResolutionCount(dex, 0, n) != ERR_NONE)
        n = 0;
    qInfo("GetCameraResolution is %ld\n", n);
    for (long j = 0; j < n; ++j) {
        long w = 0, h = 0;
        if (sdk.camGetResolution(dex, 0, j, w, h) != ERR_NONE)
            continue;
        qInfo("GetCameraResolutionName Width is %ld,Height is %ld\n", w, h);
        ListCameraResolvings << QStringLiteral("%1x%2").arg(w).arg(h);
    }
    initResolutionData(ListCameraResolvings);
    ResetCameraResolution(int(devindex));
}

void MainWindow::onButtonMinClicked()
{
    if (!isMaximized())
        NormalPosition = pos();
    m_OldWindowState = int(windowState());
    showMinimized();
    m_WindowState = 1;
    setWindowState(Qt::WindowMinimized);
}

void MainWindow::onButtonMaxClicked()
{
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
    resize(900, 600);
    show();
    clearCropPoints();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        qInfo("state changed !!!!!!! \n");
        if (m_WindowState == 1 && !isMinimized()) {
            qInfo("!!!!!!! event !!!!! state is %d\n", m_OldWindowState);
            if (m_OldWindowState == 0)
                onButtonRestoreClicked();
            else if (m_OldWindowState == 2)
                onButtonMaxClicked();
        }
    } else if (event->type() == QEvent::Close) {
        captureSdk().camCloseDev(devindex);
    }
    return QMainWindow::event(event);
}

void MainWindow::onButtonCloseClicked()
{
    if (bIsClose)
        return;
    puts("11111111111111");
    const CaptureSdk& sdk = captureSdk();
    // No key or detection event reaches a closing window.
    {
        QMutexLocker lock(&g_selfMutex);
        bIsClose = true;
    }
    // A capture in flight is finished and handed over first.
    if (_getScannerInfoThread) {
        stopSaveThread();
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
    releaseFrame();
    if (captureTimer->isActive())
        captureTimer->stop();
    puts("3333333333333333");

    ImageInfo.cropIndex = cutmethodcombo->currentIndex();
    ImageInfo.edgeMendingIndex = edgemendingcombo->currentIndex();
    ImageInfo.fileformat = fileformatcombo->currentText();
    ImageInfo.foreignMatterIndex = foreignmattercombo->currentIndex();
    ImageInfo.imageIndex = imageeffectcombo->currentIndex();
    ImageInfo.resolution = resolvingcombo->currentText();
    ImageInfo.takemodleformat = uninterruptedmodlecombo->currentText();
    ImageInfo.idCardModeIndex = idcardmodecombo->currentIndex();
    ImageInfo.supportLight = LightSupporthotocheck->isChecked() ? 1 : 0;

    emit signalUpdateCameraParam(ImageInfo, waterparam, nImageIndex, BookIndex, rotationindex);
    emit signalCameraopen();
    puts("4444444444444444");
    if (!m_IsmaxScreen)
        NormalPosition = pos();
    m_PictureNameList.clear();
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
    emit signalShowADFUI(m_IsmaxScreen, NormalPosition, m_PictureNameList);
}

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
    installEventFilter(this);
    imagesetui = new ImageSet(waterparam, setinfo, BookIndex, this);
    connect(imagesetui, &ImageSet::signalChangeStatus, this, &MainWindow::slotChangeMopenImageSetting);
    connect(imagesetui, &ImageSet::signalIsWaterMark, this, &MainWindow::slotIsWaterMark);
    connect(imagesetui, &ImageSet::signalUpdateWaterMarkParam, this, &MainWindow::slotUpdateWaterMarkParam);
    connect(imagesetui, &ImageSet::signalUpdateBookExportParam, this, &MainWindow::slotUpdateBookExportParam);
    imagesetui->UpdateBook(bIsSupportBook);
    imagesetui->UpdateWaterMark(bIsWaterMark);
    imagesetui->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_titleBar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    imagesetui->show();
}

void MainWindow::slotChangeMopenImageSetting()
{
    m_IsOpenImageSetting = false;
    m_titleBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void MainWindow::slotIsWaterMark(bool IsWaterTrue, bool IsImagewater)
{
    IsWaterMark = IsWaterTrue;
    IsImageWaterMark = IsWaterTrue ? IsImagewater : false;
    qInfo("更新水印状态,是否添加: %d, 是否有图片水印: %d", IsWaterMark, IsImageWaterMark);
}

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
    BookIndex = index;
    qInfo("MainWindow::slotUpdateBookExportParam() __ BookIndex is %d", BookIndex);
}
