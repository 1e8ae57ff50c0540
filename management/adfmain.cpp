/*
 * Runs the main window: a title bar with device choice, the picture browser with its action
 * buttons, and the ways into the capture, scan and settings windows. The constructor prepares the
 * settings file, builds the interface, loads the settings, points the browser at the save folder
 * and starts device enumeration on a thread of its own. The current settings live in SetInfo,
 * camImageInfo, watermarkInfo and bookExportIndex; other windows receive them when opened and
 * report changes by signals. They reach the settings file when the window closes, after the device
 * thread has stopped and an open capture window has been closed.
 */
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

#include <pwd.h>
#include <unistd.h>

#include "ZvUSBHIDKeyTools.h"
#include "browserwidget.h"
#include "buttonlook.h"
#include "mainwindow.h"
#include "nameformat.h"
#include "ownfolders.h"
#include "scanui.h"
#include "set.h"
#include "titlebar.h"

namespace {
// The window built last. The destructor clears it only while it still holds that same window, so
// the entry of a newer one survives.
std::atomic<ADFmain*> g_this{nullptr};
// True while a capture window opened by the capture button is up.
std::atomic<bool> mainstart{false};

constexpr int kRolePath = 257;
constexpr int kRoleName = 258;
constexpr int kRoleMark = 259;
// Watermark texts are held as the capture window holds them: 255 bytes of UTF-8.
constexpr int kWaterTextMax = 255;

// n, h and p each hold red, green and blue, for the normal, the hovered and the pressed button.
// There are three colours but two pictures, one normal and one pressed.
QString threeStateStyle(int radius, const QString& normal, const QString& pressed, const int n[3], const int h[3],
                        const int p[3])
{
    return zvlook::iconButtonStyle(radius, normal, pressed, QColor(n[0], n[1], n[2]), QColor(h[0], h[1], h[2]),
                                   QColor(p[0], p[1], p[2]));
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Decimal, 0 when the text is not a number.
int toInt(const QString& s)
{
    // The whole text must be a number once blanks are trimmed: " 7 " gives 7, "7px" gives 0. Base
    // 10 is fixed, so "010" is 10. A caller cannot tell a stored 0 from an unreadable text.
    bool ok = false;
    const int v = s.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

// UTF-8 of a text, cut at a character boundary to at most max bytes.
QByteArray cappedUtf8(const QString& text, int max)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max)
        return bytes;
    // bytes.at(cut) is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back to that character's first byte. With max 255, one
    // ASCII letter and 85 three-byte characters make 256 bytes; byte 255 ends the last character,
    // which starts at 253, so 253 bytes remain.
    int cut = max;
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    qWarning("ADFmain: a watermark text of %d bytes is cut to %d", int(bytes.size()), cut);
    return bytes.left(cut);
}

QString textOf(const char* p) { return p ? QString::fromUtf8(p) : QString(); }

// Signals delivered through a queued connection carry copies of their arguments, and Qt can make
// these only for types it knows by name. The static in the constructor runs this once per process,
// before any connection is made.
bool registerTypes()
{
    qRegisterMetaType<DevEnumResult>("DevEnumResult");
    qRegisterMetaType<CAMIMAGESET>("CAMIMAGESET");
    qRegisterMetaType<WATERPARAM>("WATERPARAM");
    qRegisterMetaType<SETPARAM>("SETPARAM");
    return true;
}
}  // namespace

// ---- construction and settings ----

ADFmain::ADFmain(QWidget* parent) : QMainWindow(parent)
{
    static const bool registered = registerTypes();
    (void)registered;
    m_central = new QWidget(this);
    setCentralWidget(m_central);
    g_this = this;
    // The members of m_toolHelper feed the defaults, the default save folder and the whole layout,
    // so it is set up before any of these.
    m_toolHelper.SettingAllSets();

    m_WindowState = 0;
    NormalPoint = pos();
    threadAddItem = nullptr;
    m_ImageCount = m_currentCount = m_changedNum = 0;
    m_bIsAddCamImages = false;
    m_firstChanged = true;
    ShowModelindex = 1;
    for (DEVPARAM& d : DevsInfo)
        d = DEVPARAM{};

    const QString folder = userFolder();
    // mkdir() makes one level only, so the configuration folder above must exist already. A
    // failure is logged and the start goes on.
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        qWarning("ADFmain: the user folder %s cannot be created", qUtf8Printable(folder));

    // The path read here is only logged. The settings file is then set to UILastSetting.ini in the
    // user's own folder, so each account keeps its own settings.
    const QString configured = m_toolHelper.readSettingValue(QStringLiteral("LastSetting"), QStringLiteral("path"));
    if (!configured.isEmpty())
        qInfo("lastSetting path is %s", qUtf8Printable(configured));
    m_toolHelper.setSettingFilePath(folder + QStringLiteral("/UILastSetting.ini"));
    m_settingFile = m_toolHelper.lastSettingFile();

    // On a first start the defaults are written to the file, and loadSettings() further down reads
    // the settings back as on any other start.
    if (!QFileInfo::exists(m_settingFile))
        writeDefaults();
    else
        qInfo("ADFmain::ADFmain() __ UILastSetting 已存在,跳过初始化环节.");

    m_bCurrentDevChange = m_IsScannerOpen = m_IsCaptureOpen = m_IsSetOpen = m_IsMaxScren = false;
    m_vecDevType.clear();

    // The order matters: initConnection() connects widgets that the layout has created, and
    // resizeEvent() uses the title bar and both masks without testing them, so all three must
    // exist before the window is first shown.
    initADFmainUI();
    initConnection();
    addMaskWidgetUI();
    Maskinit();

    ImagePathList.clear();
    ImageNameList.clear();
    displayType = scannerCounts = cameraCounts = 0;

    loadSettings();
    if (SetInfo.nameFormat.nameBase.size() > 30) {
        SetInfo.nameFormat.nameBase = SetInfo.nameFormat.nameBase.left(30);
        qInfo("adfmain::adfmain() -- SetInfo.nameFormat.nameBase 长度超过30 ");
    }
    ScanSet = SCANNERSET{};
    ImageSet = IMAGESET{};

    // This comes before filePath is taken from the settings, so that the browser is not pointed at
    // a folder that is then refused.
    refuseForeignSaveFolder();
    filePath = SetInfo.savepath;
    m_GImageWidget->setFilePath(filePath);

    // The worker is moved to its thread and all its signals are connected before the thread
    // starts, so no early result is lost. Since it lives in another thread, its signals are queued
    // and the slots run in this window's thread. It is deleted when the thread has finished.
    initDevthread = new Initdevthread;
    _initDevThread = new QThread;
    initDevthread->moveToThread(_initDevThread);
    connect(_initDevThread, &QThread::started, initDevthread, &Initdevthread::InitDevParam);
    connect(_initDevThread, &QThread::finished, initDevthread, &QObject::deleteLater);
    connect(initDevthread, &Initdevthread::signalCameraOver, this, &ADFmain::slotInitCamDevThreadOver);
    connect(initDevthread, &Initdevthread::signalScannerOver, this, &ADFmain::slotInitScnDevThreadOver);
    connect(initDevthread, &Initdevthread::signalHotDevOver, this, &ADFmain::slotHotDevOver);
    _initDevThread->start();

    updateImageTimer = new QTimer(this);
    connect(updateImageTimer, &QTimer::timeout, this, &ADFmain::slotUpdateSingleImage, Qt::QueuedConnection);
    filters = QStringList{"*.png", "*.jpg", "*.bmp", "*.tiff", "*.pdf"};
    getDeviceTimer = new QTimer(this);

    watcher = new QFileSystemWatcher(this);
    // Device nodes come and go in /dev as devices are plugged in and out, so a change of that
    // folder is the hint to look at the devices again.
    watcher->addPath(QStringLiteral("/dev"));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &ADFmain::slotGetDeviceChanged);

    bool found = false, pipe = false;
    WORD vid = 0, pid = 0;
    HasSupportUsbKey(found, vid, pid, pipe);
    if (found) {
        puts("按键已连接");
        // A result of 0 counts as success. The flag tells the destructor whether a callback is
        // still to be withdrawn.
        m_usbKeyRegistered = RegCallBackUsbKeyEvent(&ADFmain::ADF_CallBackUsbKeyEvent) == 0;
    } else {
        puts("按键未连接");
    }
    fflush(stdout);
}

ADFmain::~ADFmain()
{
    qDebug("this is ~ADFmain()");
    // Closing normally has done this; a window destroyed without closing must
    // not leave the worker running or the key pointing here.
    stopDeviceThread();
    if (m_usbKeyRegistered)
        RegCallBackUsbKeyEvent(nullptr);
    mainstart = false;
    ADFmain* self = this;
    g_this.compare_exchange_strong(self, nullptr);
    // The capture and scan windows are created without a parent, so Qt does not delete them
    // together with this window.
    if (mainWindow)
        delete mainWindow.data();
    if (scanui)
        delete scanui.data();
}

// The account name is used only when the home folder has an unusual place. "/home/user1/" is
// cleaned to "/home/user1" and gives "user1"; "/srv/user1" and "/home/group/user1" both fall back
// to account.
QString ADFmain::userFolderName(const QString& home, const QString& account)
{
    // These names are the ones stored settings were kept under; any other
    // layout could give two accounts one name.
    const QString clean = QDir::cleanPath(home);
    if (clean == QLatin1String("/root"))
        return QStringLiteral("root");
    // A leading slash yields an empty first field, so "/home/user1" splits into "", "home" and
    // "user1". Requiring exactly three fields rules out deeper folders.
    const QStringList fields = clean.split(QLatin1Char('/'));
    if (fields.size() == 3 && fields.at(0).isEmpty() && fields.at(1) == QLatin1String("home") &&
        !fields.at(2).isEmpty())
        return fields.at(2);
    return account;
}

QString ADFmain::accountName()
{
    const uid_t uid = getuid();
    const passwd* pw = getpwuid(uid);
    // getpwuid() returns a null pointer for an unknown user, and its result lies in storage that
    // later calls reuse, so the name is copied at once. The name becomes part of a path: empty,
    // ".", ".." or one with a slash would lead to another folder, and the number of the user, such
    // as "1000", replaces it.
    const QString name = pw && pw->pw_name ? QFile::decodeName(pw->pw_name) : QString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return QString::number(uid);
    return name;
}

QString ADFmain::userFolder()
{
    return CToolHelper::configDir() + QLatin1Char('/') + userFolderName(QDir::homePath(), accountName());
}

void ADFmain::writeDefaults()
{
    qInfo("ADFmain::ADFmain() __ 没有lastSetting,开始写入主界面参数.");
    SetInfo.IsErrorTip = m_toolHelper.IsErrorTip;
    SetInfo.IsScanVoice = m_toolHelper.IsScanVoice;
    SetInfo.savepath = defaultSaveFolder();
    SetInfo.nameformatType = 1;
    SetInfo.saveType = 0;
    SetInfo.nameFormat.nameBase = QStringLiteral("CameraImage");
    SetInfo.nameFormat.startNum = 1;
    SetInfo.nameFormat.strSeparator = QStringLiteral("_");
    // The values carry no keys and are told apart by position alone: folder, name type, name base,
    // start number, save type, voice, error tips. writeSettings() passes the same order.
    m_toolHelper.setMainValue({SetInfo.savepath, QString::number(SetInfo.nameformatType), SetInfo.nameFormat.nameBase,
                               QString::number(SetInfo.nameFormat.startNum), QString::number(SetInfo.saveType),
                               flag(SetInfo.IsScanVoice), flag(SetInfo.IsErrorTip)});

    qInfo("ADFmain::ADFmain() __ 没有lastSetting,开始写入拍摄界面参数\n");
    camImageInfo = CAMIMAGESET{};
    camImageInfo.takemodleformat = QStringLiteral("手动");
    camImageInfo.fileformat = QStringLiteral("jpg");
    // WATERPARAM holds plain char pointers, and the byte arrays they point into end with this
    // function. storeWaterText() copies the texts into members, so nothing in watermarkInfo points
    // here afterwards.
    WATERPARAM w{};
    QByteArray empty, text("WaterMark"), font = (QCoreApplication::applicationDirPath() + "/simhei.ttf").toUtf8(),
                      colour = QStringLiteral("黑色").toUtf8();
    w.szWaterImagePath = empty.data();
    w.szWaterContent = text.data();
    w.szWaterFont = font.data();
    w.nColor = colour.data();
    storeWaterText(w);
    bookExportIndex = 0;
    qInfo(" adfmain () -- nColor is %s\n", watermarkInfo.nColor);
    // These are the camera values of a first start, by position as in writeSettings(): the eighth,
    // "0", means no watermark, the twelfth is the watermark text, and the two empty ones after the
    // format are width and height.
    m_toolHelper.setCameraValue({"jpg", "", "", "0", "0", "0", "0", "0", "", "0", "0", "WaterMark", "0", "0", "0",
                                 "0", "0", "0", "0", QStringLiteral("手动"), "0", QStringLiteral("黑色"), "0"});
    qInfo("ADFmain::ADFmain() __ 初始化写入lastSetting完成.\n");
    makeSaveFolder();
}

void ADFmain::makeSaveFolder()
{
    qInfo("ADFmain::ADFmain() __ 新建存储文件夹");
    if (!QDir(SetInfo.savepath).exists()) {
        // Its parents too: a new account may have no Documents folder yet.
        if (zvfiles::makeFolders(SetInfo.savepath, 0777).ok())
            qInfo("ADFmain::ADFmain() __ 文件夹已成功创建");
        else
            qInfo("ADFmain::ADFmain() __ 文件夹创建失败");
    } else {
        qInfo("ADFmain::ADFmain() __ 文件夹已存在");
    }
}

QString ADFmain::defaultSaveFolder() const
{
    // icon.ini's value starts with "/".
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + m_toolHelper.savePath;
}

// The default folder is accepted without a test. For any other folder foreignFolderFault() gives a
// reason to refuse it or an empty text. A refused folder is replaced in memory only; the settings
// file takes the new one with the next writeSettings().
void ADFmain::refuseForeignSaveFolder()
{
    const QString own = defaultSaveFolder();
    if (SetInfo.savepath == own)
        return;
    const QString why = zvfiles::foreignFolderFault(SetInfo.savepath);
    if (why.isEmpty())
        return;
    qWarning("ADFmain: the save folder \"%s\" of the settings is not used (%s); using \"%s\"",
             qUtf8Printable(SetInfo.savepath), qUtf8Printable(why), qUtf8Printable(own));
    SetInfo.savepath = own;
    makeSaveFolder();
}

void ADFmain::loadSettings()
{
    qInfo("ADFmain::ADFmain() __ 开始读取 UILastSetting.\n");
    QString v;
    // This first read doubles as the test whether there are settings at all: on -1 the method
    // returns and the members stay as they were. The reads below do not look at the result; a
    // value left empty becomes 0 wherever a number is expected.
    if (m_toolHelper.readMainValue(QStringLiteral("FilePath"), v) == -1) {
        qInfo("ADFmain::ADFmain() __ UILastSetting 不存在,读取失败.\n");
        return;
    }
    const auto main = [&](const char* key) {
        QString value;
        m_toolHelper.readMainValue(QLatin1String(key), value);
        qInfo("ADFmain::ADFmain() __ [MainSettings] __\n %s = %s", key, qUtf8Printable(value));
        return value;
    };
    SetInfo.savepath = main("FilePath");
    SetInfo.IsErrorTip = toInt(main("ErrorTips")) != 0;
    SetInfo.IsScanVoice = toInt(main("ScanVoice")) != 0;
    SetInfo.nameformatType = toInt(main("NameFormatType"));
    SetInfo.saveType = toInt(main("SaveType"));
    SetInfo.nameFormat.nameBase = main("NameBase");
    const int start = toInt(main("StartNum"));
    // Numbering starts at 1 when the stored number is 0, missing or unreadable, since toInt()
    // gives 0 for all three. The separator below is not stored and is set to "_" on each start.
    SetInfo.nameFormat.startNum = start == 0 ? 1 : start;
    SetInfo.nameFormat.strSeparator = QStringLiteral("_");

    const auto cam = [&](const char* key) {
        QString value;
        m_toolHelper.readCameraValue(QLatin1String(key), value);
        qInfo("ADFmain::ADFmain() __ [CamSettings] __\n %s = %s", key, qUtf8Printable(value));
        return value;
    };
    camImageInfo.takemodleformat = cam("TakeModleFormat");
    camImageInfo.fileformat = cam("FileFormat");
    const QString x = cam("XResolution"), y = cam("YResolution");
    // Width and height are stored apart and joined here: "1920" and "1080" become "1920x1080". Two
    // empty values give "x", which writeSettings() splits into two empty values again.
    camImageInfo.resolution = x + QLatin1Char('x') + y;
    camImageInfo.cropIndex = toInt(cam("CropIndex"));
    camImageInfo.imageIndex = toInt(cam("ImageIndex"));
    camImageInfo.edgeMendingIndex = toInt(cam("EdgeMendingIndex"));
    camImageInfo.foreignMatterIndex = toInt(cam("ForeignMatterIndex"));
    camImageInfo.idCardModeIndex = toInt(cam("IDCardModeIndex"));
    camImageInfo.supportLight = toInt(cam("SupportLight"));

    WATERPARAM w{};
    const int type = toInt(cam("WaterMarkType"));
    // The stored type packs two flags: 0 is no watermark, 1 a picture and any other number a text.
    // writeSettings() stores 2 for the text.
    w.bIsWater = type != 0;
    w.bIsWaterImage = type == 1;
    w.nWaterPointX = toInt(cam("WaterImageXPosition"));
    w.nWaterPointY = toInt(cam("WaterImageYPosition"));
    // The four byte arrays need names because w keeps pointers into them until storeWaterText()
    // has copied the texts; pointers into temporaries would be stale by then. The casts drop const
    // only to fit the struct's fields, and storeWaterText() just reads through them.
    const QByteArray image = cappedUtf8(cam("WaterImagePath"), kWaterTextMax);
    const QByteArray text = cappedUtf8(cam("WaterTextContent"), kWaterTextMax);
    const QByteArray font = cappedUtf8(QCoreApplication::applicationDirPath() + "/simhei.ttf", kWaterTextMax);
    const QByteArray colour = cappedUtf8(cam("WaterMarkColor"), kWaterTextMax);
    w.szWaterImagePath = const_cast<char*>(image.constData());
    w.szWaterContent = const_cast<char*>(text.constData());
    w.szWaterFont = const_cast<char*>(font.constData());
    w.nColor = const_cast<char*>(colour.constData());
    w.nFontSize = toInt(cam("WaterTextSize"));
    w.nFontR = toInt(cam("WaterColorR"));
    w.nFontG = toInt(cam("WaterColorG"));
    w.nFontB = toInt(cam("WaterColorB"));
    w.nOpacity = toInt(cam("WaterTransparentIndex"));
    w.nPositionCode = toInt(cam("WaterFormat"));
    storeWaterText(w);
    bookExportIndex = toInt(cam("BookExportIndex"));
}

void ADFmain::storeWaterText(const WATERPARAM& from)
{
    // from may point into this window's own storage: copy before replacing.
    const QByteArray image = cappedUtf8(textOf(from.szWaterImagePath), kWaterTextMax);
    const QByteArray text = cappedUtf8(textOf(from.szWaterContent), kWaterTextMax);
    const QByteArray font = cappedUtf8(textOf(from.szWaterFont), kWaterTextMax);
    const QByteArray colour = cappedUtf8(textOf(from.nColor), kWaterTextMax);
    // This assignment also brings in the caller's pointers. The four lines at the end turn them to
    // the member arrays, which live as long as the window, so the caller may free its texts after
    // the call.
    watermarkInfo = from;
    m_waterImagePath = image;
    m_waterContent = text;
    m_waterFont = font;
    m_waterColor = colour;
    watermarkInfo.szWaterImagePath = m_waterImagePath.data();
    watermarkInfo.szWaterContent = m_waterContent.data();
    watermarkInfo.szWaterFont = m_waterFont.data();
    watermarkInfo.nColor = m_waterColor.data();
}

void ADFmain::writeSettings()
{
    // value() gives an empty text for a part that is not there, so a resolution without "x" is
    // stored with an empty height instead of reading past the list.
    const QStringList res = camImageInfo.resolution.split(QLatin1Char('x'));
    const QString x = res.value(0), y = res.value(1);
    m_toolHelper.setMainValue({SetInfo.savepath, QString::number(SetInfo.nameformatType), SetInfo.nameFormat.nameBase,
                               QString::number(SetInfo.nameFormat.startNum), QString::number(SetInfo.saveType),
                               flag(SetInfo.IsScanVoice), flag(SetInfo.IsErrorTip)});
    const WATERPARAM& w = watermarkInfo;
    // The picture flag counts only when the watermark is on: off gives 0 whatever the other flag
    // says, on gives 1 for a picture and 2 for a text, as loadSettings() reads them back.
    const int type = !w.bIsWater ? 0 : (w.bIsWaterImage ? 1 : 2);
    // The position of an entry decides what it is stored as, so a value added or moved here needs
    // the same change in the list of writeDefaults(). Both have 23 entries.
    mainlastSetting = QStringList{camImageInfo.fileformat,
                                  x,
                                  y,
                                  QString::number(camImageInfo.cropIndex),
                                  QString::number(camImageInfo.imageIndex),
                                  QString::number(camImageInfo.edgeMendingIndex),
                                  QString::number(camImageInfo.foreignMatterIndex),
                                  QString::number(type),
                                  textOf(w.szWaterImagePath),
                                  QString::number(w.nWaterPointX),
                                  QString::number(w.nWaterPointY),
                                  textOf(w.szWaterContent),
                                  QString::number(w.nFontSize),
                                  QString::number(w.nFontR),
                                  QString::number(w.nFontG),
                                  QString::number(w.nFontB),
                                  QString::number(w.nOpacity),
                                  QString::number(w.nPositionCode),
                                  QString::number(bookExportIndex),
                                  camImageInfo.takemodleformat,
                                  QString::number(camImageInfo.idCardModeIndex),
                                  textOf(w.nColor),
                                  QString::number(camImageInfo.supportLight)};
    m_toolHelper.setCameraValue(mainlastSetting);
    qInfo("ADFmain::onButtonCloseClicked() __ 已完成lastSetting的写入.\n");
}

// The key callback is a plain function without an object, so it relies on mainstart to learn
// whether a capture window can take the key. Presses at other times are dropped. The flag is
// atomic because a callback may come from another thread.
void ADFmain::ADF_CallBackUsbKeyEvent(long lData)
{
    if (mainstart)
        MainWindow::m_CallBackUsbKeyEvent(lData);
}

bool ADFmain::captureWindowUp() { return mainstart; }

// ---- layout ----

void ADFmain::initADFmainUI()
{
    const CToolHelper& t = m_toolHelper;
    resize(900, 600);
    setMinimumSize(900, 600);
    zvsettings::centreOnDesktop(this);
    // Without a system frame the window gets its title, its buttons and its maximising from
    // TitleBar and the handlers further down.
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(t.titlename);
    zvsettings::fillBackground(this, t.uibackcolor);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));

    adfmaintitle = new TitleBar(this);
    adfmaintitle->setTitleIcon(t.uiiconpath, QSize(30, 30));
    if (!t.titlename.isEmpty())
        adfmaintitle->setTitleContent(t.titlename, 9);
    adfmaintitle->setTitleWidth(width());
    adfmaintitle->setBackgroundColor(t.title_background_R, t.title_background_G, t.title_background_B, false);
    adfmaintitle->setButtonType(MIN_MAX_BUTTON);

    QComboBox* combo = adfmaintitle->m_comboSelect;
    combo->setMinimumSize(200, 30);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    combo->setItemDelegate(new QStyledItemDelegate(this));
    const auto rgb = [](QString s, const QColor& c) { return s.arg(c.red()).arg(c.green()).arg(c.blue()); };
    // The style's pictures are icons named by icon.ini, the program's own.
    QString sheet = QStringLiteral(
        "QComboBox QAbstractItemView{background:rgba(%1,%2,%3,1);border:1px solid rgba(%4,%5,%6,1);font:10px;"
        "selection-color:rgb(%7,%8,%9);color:rgb(%10,%11,%12);}QComboBox QAbstractItemView::item{height: 20px;}"
        "QComboBox QAbstractItemView::item:selected{background-color: rgb(%13,%14,%15);}QComboBox {border:none;"
        "border-radius:6px;background-color:rgb(%16,%17,%18);}QComboBox:hover {background-color:rgb(%19,%20,%21)}"
        "QComboBox::drop-down {width:30px; border:none;}QComboBox::down-arrow {image:url(%22)}");
    // arg() fills the lowest numbered places still open, and each colour takes three. The seven
    // colours therefore fill %1 to %21 strictly in list order, the background %1 to %3, the border
    // %4 to %6 and so on, and the picture path is left for %22. Reordering the list or the places
    // in the sheet would swap colours.
    for (const QColor& c : {t.comboBoxBackcolor, t.comboBoxbordercolor, t.comboBoxSelectfontcolor, t.comboBoxfontcolor,
                            t.comboBoxSelectcolor, t.comboBackcolor, t.combohovercolor})
        sheet = rgb(sheet, c);
    combo->setStyleSheet(sheet.arg(t.comboBoxdownarrowpath));
    adfmaintitle->m_label->setMinimumSize(100, 40);
    adfmaintitle->m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    const int tn[3] = {t.title_normal_R, t.title_normal_G, t.title_normal_B};
    const int th[3] = {t.title_hovor_R, t.title_hovor_G, t.title_hovor_B};
    const int tp[3] = {t.title_pressed_R, t.title_pressed_G, t.title_pressed_B};
    const int ch[3] = {t.close_hovor_R, t.close_hovor_G, t.close_hovor_B};
    const int cp[3] = {t.close_pressed_R, t.close_pressed_G, t.close_pressed_B};
    struct TitleButton {
        QPushButton* b;
        QString normal, pressed, tip;
        bool close;
    };
    const TitleBar* tb = adfmaintitle;
    const TitleButton titleButtons[] = {
        {tb->m_capture, t.titlecapturepath, t.titlecapturepresspath, t.capturetip, false},
        {tb->m_scan, t.titlescanpath, t.titlescanpresspath, t.scantip, false},
        {tb->m_list, t.uilistpath, t.uilistpresspath, t.displaytip, false},
        {tb->m_pButtonSet, t.seticonpath, t.setpressiconpath, t.settip, false},
        {tb->m_pButtonMin, t.miniconpath, t.minpressiconpath, t.mintip, false},
        {tb->m_pButtonMax, t.maxiconpath, t.maxpressiconpath, t.maxtip, false},
        {tb->m_pButtonClose, t.closeiconpath, t.closepressiconpath, t.closetip, true},
        {tb->m_pButtonRestore, t.restoreiconpath, t.restorepressiconpath, t.restoretip, false},
    };
    for (const TitleButton& b : titleButtons) {
        b.b->setFixedSize(36, 30);
        b.b->setToolTip(b.tip);
        // All title buttons share the normal colours; the close button alone has its own for
        // hovering and pressing.
        b.b->setStyleSheet(threeStateStyle(6, b.normal, b.pressed, tn, b.close ? ch : th, b.close ? cp : tp));
        if (b.close)
            b.b->setIconSize(QSize(13, 13));
    }
    QPushButton* function = tb->m_pButtonfunction;
    function->setText(QStringLiteral("功能设置"));
    function->hide();
    function->setFixedSize(80, 30);
    // The sheet is copied from the scan button, so this has to follow the loop that styles it.
    function->setStyleSheet(tb->m_scan->styleSheet());
    // Until the device list arrives only the window buttons are shown.
    tb->m_capture->hide();
    tb->m_scan->hide();
    tb->m_comboSelect->hide();
    tb->m_label->hide();

    auto* centralLayout = new QVBoxLayout(m_central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto* mainwidget = new QWidget(this);
    // The title bar is a child of the window and is in no layout here. The top margin of 40 keeps
    // the browser from lying under it.
    mainwidget->setContentsMargins(0, 40, 0, 0);
    centralLayout->addWidget(mainwidget);
    auto* mainLayout = new QVBoxLayout(mainwidget);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    m_GImageWidget = new GImageWidget;
    m_GImageWidget->setShowModel(ShowIcon);
    m_GImageWidget->setPreShowModel(PreNone);
    m_GImageWidget->initSliderConnect(false);
    mainLayout->addWidget(m_GImageWidget);

    auto* bottomwidget = new QWidget(this);
    bottomwidget->setFixedHeight(60);
    bottomlayout = new QHBoxLayout(bottomwidget);
    bottomlayout->setContentsMargins(16, 0, 17, 0);
    mainLayout->addWidget(bottomwidget);

    const int un[3] = {t.ui_normal_R, t.ui_normal_G, t.ui_normal_B};
    const int uh[3] = {t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B};
    const int up[3] = {t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B};
    // b is the address of the member that is to hold the button, so the loop below can create each
    // button and store it in its place.
    struct BottomButton {
        QPushButton** b;
        QString normal, pressed, tip;
    };
    const BottomButton bottom[] = {
        {&leftbtn, t.lefticonpath, t.leftpressiconpath, t.turnlefttip},
        {&rightbtn, t.righticonpath, t.rightpressiconpath, t.turnrighttip},
        {&deletebtn, t.uideletepath, t.uideletepresspath, t.deletetip},
        {&mergepdf, t.pdfenablepath, t.pdfhovorpath, t.mergepdftip},
        {&txtbtn, t.ocrnormalpath, t.ocrpresspath, t.ocrpdftip},
        {&nwdbtn, t.nwdnormalpath, t.nwdpresspath, t.ocrnwdtip},
        {&ofdbtn, t.ofdnormalpath, t.ofdpresspath, t.ocrofdtip},
        {&npdfbtn, t.npdfnormalpath, t.npdfpresspath, t.ocrnpdftip},
    };
    bool first = true;
    for (const BottomButton& b : bottom) {
        *b.b = new QPushButton(this);
        QPushButton* button = *b.b;
        button->setFixedSize(40, 40);
        button->setToolTip(b.tip);
        button->setStyleSheet(threeStateStyle(3, b.normal, b.pressed, un, uh, up));
        // The buttons act on selected files, so they start disabled. The browser reports its
        // selection through slot_enableButtonSlot, which initConnection() ties to
        // slotSet_enableButtonSlot().
        button->setEnabled(false);
        if (!first)
            bottomlayout->addSpacing(6);
        first = false;
        bottomlayout->addWidget(button, 0, Qt::AlignCenter | Qt::AlignLeft);
    }
    // The text recognition buttons are created even when unsupported and only made invisible, so
    // that initConnection() can connect them without testing.
    for (QPushButton* b : {txtbtn, nwdbtn, ofdbtn, npdfbtn})
        b->setVisible(t.bIsSupportOCR);
    bottomlayout->addStretch();
    savebtn = new QPushButton(this);
    savebtn->hide();
    bottomlayout->addWidget(savebtn, 0, Qt::AlignCenter | Qt::AlignRight);

    auto* topwidget = new QWidget(this);
    topwidget->setFixedHeight(60);
    topwidget->hide();
    auto* topLayout = new QHBoxLayout(topwidget);
    topLayout->addStretch();
    scanbtn = new QPushButton(QStringLiteral("扫描"), topwidget);
    capbtn = new QPushButton(QStringLiteral("拍摄"), topwidget);
    for (QPushButton* b : {scanbtn, capbtn}) {
        b->setMinimumSize(100, 40);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->hide();
        b->setEnabled(false);
        b->setStyleSheet(tb->m_capture->styleSheet());
        topLayout->addWidget(b);
    }
    topLayout->addStretch();

    initLegacyPages();
}

// The stack and its two pages are built here but put into no layout, so they do not appear in the
// window. Other methods still rely on them: initConnection() connects the table and its selection,
// and slotScanUIClosed() asks for the current page.
void ADFmain::initLegacyPages()
{
    const CToolHelper& t = m_toolHelper;
    centerStackWidget = new QStackedWidget;
    centerwidget = new MyListWidget;
    centerwidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    centerwidget->setViewMode(QListView::IconMode);
    centerwidget->setResizeMode(QListView::Adjust);
    centerwidget->setMovement(QListView::Static);
    centerwidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    centerwidget->setFrameShape(QFrame::NoFrame);
    centerwidget->setSpacing(10);
    centerwidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    centerwidget->setMinimumSize(850, 480);
    centerwidget->setItemDelegate(new MainItemDelegate(this));
    centerwidget->setStyleSheet(
        QStringLiteral("QListView{background:rgba(%1,%2,%3,255);}").arg(t.widget_R).arg(t.widget_G).arg(t.widget_B));

    fileTableWidget = new QTableView;
    fileTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileTableWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileTableWidget->setFrameShape(QFrame::NoFrame);
    fileTableWidget->setFocusPolicy(Qt::NoFocus);
    fileTableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    fileTableWidget->verticalHeader()->setDefaultSectionSize(30);
    fileTableWidget->setShowGrid(false);
    fileTableWidget->verticalHeader()->hide();
    fileTableWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fileModel = new QStandardItemModel(0, 4, this);
    fileModel->setHorizontalHeaderLabels({tr("名称"), tr("修改日期"), tr("类型"), tr("大小")});
    fileproxyModel = new QSortFilterProxyModel(this);
    fileproxyModel->setSourceModel(fileModel);
    // setModel() gives the view a new selection model, so naming it below and connecting it in
    // initConnection() must both come later; anything tied to an earlier selection model would
    // stay silent.
    fileTableWidget->setModel(fileproxyModel);
    fileTableWidget->setSortingEnabled(true);
    fileTableWidget->sortByColumn(1, Qt::AscendingOrder);
    adjustFileTable();
    fileTableWidget->selectionModel()->setObjectName(QStringLiteral("FileWidget"));
    fileTableWidget->setStyleSheet(QStringLiteral("QTableView{background:rgba(%1,%2,%3,255);}QTableView::item::selected{"
                                                  "background:rgb(%4,%5,%6);}")
                                       .arg(t.widget_R)
                                       .arg(t.widget_G)
                                       .arg(t.widget_B)
                                       .arg(t.mainitemselectR)
                                       .arg(t.mainitemselectG)
                                       .arg(t.mainitemselectB));
    centerStackWidget->addWidget(centerwidget);
    centerStackWidget->addWidget(fileTableWidget);
    centerStackWidget->setCurrentIndex(0);
    // Without a parent the pages are this window's to delete.
    connect(this, &QObject::destroyed, centerStackWidget, [stack = centerStackWidget] { delete stack; });
}

void ADFmain::initConnection()
{
    TitleBar* tb = adfmaintitle;
    connect(tb, &TitleBar::signalButtonMinClicked, this, &ADFmain::onButtonMinClicked);
    connect(tb, &TitleBar::signalButtonMaxClicked, this, &ADFmain::onButtonMaxClicked);
    connect(tb, &TitleBar::signalButtonRestoreClicked, this, &ADFmain::onButtonRestoreClicked);
    connect(tb, &TitleBar::signalButtonCloseClicked, this, &ADFmain::onButtonCloseClicked);
    connect(tb, &TitleBar::signalButtonFunctionClicked, this, &ADFmain::onButtonFunctionClicked);
    connect(tb, &TitleBar::signalButtonSetClicked, this, &ADFmain::onButtonSetClicked);
    // currentIndexChanged exists with an int and with a text argument in Qt 5, so the overload has
    // to be chosen by hand.
    connect(tb->m_comboSelect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ADFmain::comboboxCurrentIndexChangedDevnameADF);
    connect(fileTableWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ADFmain::enableButtonSlot);
    connect(tb->m_list, &QPushButton::clicked, this, &ADFmain::onButtonDisplayClicked);
    connect(leftbtn, &QPushButton::clicked, this, &ADFmain::onButtonLeftClicked);
    connect(rightbtn, &QPushButton::clicked, this, &ADFmain::onButtonRightClicked);
    connect(deletebtn, &QPushButton::clicked, this, &ADFmain::onButtonDeleteClicked);
    connect(txtbtn, &QPushButton::clicked, this, &ADFmain::onButtonTXTClicked);
    connect(ofdbtn, &QPushButton::clicked, this, &ADFmain::onButtonOFDClicked);
    connect(nwdbtn, &QPushButton::clicked, this, &ADFmain::onButtonNWDClicked);
    connect(npdfbtn, &QPushButton::clicked, this, &ADFmain::onButtonNPDFClicked);
    connect(mergepdf, &QPushButton::clicked, this, &ADFmain::onButtonMergepdfClicked);
    connect(fileTableWidget, &QTableView::doubleClicked, this, &ADFmain::imgListPressed);
    connect(tb->m_capture, &QPushButton::clicked, this, &ADFmain::onADFBtnCaptureClicked);
    connect(scanbtn, &QPushButton::clicked, this, &ADFmain::onButtonScanClicked);
    // These two drive the title bar's own slots, so a change of size asked for by slotShowADFUI()
    // takes the same way as a click on the title bar's button.
    connect(this, &ADFmain::signalTitleBigger, tb, &TitleBar::onButtonMaxClicked);
    connect(this, &ADFmain::signalTileNormal, tb, &TitleBar::onButtonRestoreClicked);
    connect(m_GImageWidget, &GImageWidget::slot_enableButtonSlot, this, &ADFmain::slotSet_enableButtonSlot);
    connect(m_GImageWidget, &GImageWidget::signalRotateOver, this, &ADFmain::slotCMaskOver);
    connect(m_GImageWidget, &GImageWidget::signalRotateFailed, this, [](QStringList paths) {
        qWarning("ADFmain: pictures that could not be rotated: %s", qUtf8Printable(paths.join(", ")));
    });
    connect(m_GImageWidget, &GImageWidget::signalMergeOver, this, &ADFmain::slotMergeOver);
    connect(m_GImageWidget, &GImageWidget::signalMergeFailed, this, [](QString name, int result) {
        qWarning("ADFmain: merging into %s failed (%d)", qUtf8Printable(name), result);
    });
}

void ADFmain::addMaskWidgetUI()
{
    // The mask is a child of the window outside any layout, so it can lie over everything else,
    // but its size has to be set by hand.
    maskWidget = new QWidget(this);
    maskWidget->setStyleSheet(QStringLiteral("QWidget{background-color:rgba(0,0,0,0.5);}"));
    auto* layout = new QVBoxLayout(maskWidget);
    maskLabel = new QLabel(QStringLiteral("正在合并PDF，请稍等..."), maskWidget);
    maskLabel->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    layout->addStretch();
    layout->addWidget(maskLabel, 0, Qt::AlignHCenter);
    layout->addStretch();
    maskWidget->hide();
}

void ADFmain::Maskinit()
{
    maskWidget_ = new QWidget(this);
    maskWidget_->setStyleSheet(QStringLiteral("QWidget{background-color:rgba(0,0,0,0.5);}"));
    auto* layout = new QVBoxLayout(maskWidget_);
    MaskLable_ = new QLabel(QStringLiteral("处理中，请稍等..."), maskWidget_);
    MaskLable_->setStyleSheet(QStringLiteral("font:25px;color:rgba(207,207,207,0.5);background:transparent;"));
    layout->addWidget(MaskLable_, 0, Qt::AlignHCenter);
    maskWidget_->hide();
}

void ADFmain::StardMask()
{
    // A hidden mask is skipped by resizeEvent() and may have an old size, so it is fitted to the
    // window now. raise() then puts it above its siblings, which would otherwise cover it.
    maskWidget_->resize(size());
    maskWidget_->raise();
    maskWidget_->show();
}

void ADFmain::EndMask() { maskWidget_->hide(); }

void ADFmain::paintEvent(QPaintEvent* event) { QMainWindow::paintEvent(event); }

void ADFmain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    adfmaintitle->setTitleWidth(width());
    // Only a visible mask has to follow the window at once; the other is left as it is.
    for (QWidget* mask : {maskWidget, maskWidget_})
        if (mask->isVisible())
            mask->resize(size());
}

// ---- other windows ----

MainWindow* ADFmain::newCaptureWindow(bool openCamera)
{
    // The capture window starts from the current settings and gets no parent. Its changes come
    // back through signalUpdateCameraParam and its closing through signalShowADFUI, so both must
    // be connected before it is used.
    auto* w = new MainWindow(currentDevInfo, SetInfo, watermarkInfo, camImageInfo, openCamera, bookExportIndex,
                             rotationindex);
    // The main window is hidden meanwhile: closing this one must not end the program.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    connect(w, &MainWindow::signalUpdateCameraParam, this, &ADFmain::slotUpdateCameraParam);
    // The direct connection runs slotShowADFUI() inside the capture window's emit, so the main
    // window is back before the capture window goes on with its closing.
    connect(w, &MainWindow::signalShowADFUI, this, &ADFmain::slotShowADFUI, Qt::DirectConnection);
    connect(w, &MainWindow::signalCameraopen, this, &ADFmain::slotCameraOpen);
    connect(this, &ADFmain::signalHotPlugChanged, w, &MainWindow::hotPlugsChanged);
    return w;
}

void ADFmain::placeCaptureWindow(MainWindow* w)
{
    // NormalPosition is where the capture window returns to when restored. In the maximised case
    // it is set once more after the change of size and the move, so it ends as NormalPoint
    // whatever these did to it.
    w->NormalPosition = NormalPoint;
    if (m_IsMaxScren) {
        emit w->signalTitleBigger();
        w->move(0, 0);
        w->NormalPosition = NormalPoint;
    } else {
        w->move(NormalPoint);
    }
}

void ADFmain::onADFBtnCaptureClicked()
{
    if (updateImageTimer->isActive())
        updateImageTimer->stop();
    if (m_IsCaptureOpen)
        return;
    // Until a device has been chosen in the list, the first entry stands for the current one.
    if (!m_bCurrentDevChange)
        currentDevInfo = DevsInfo[0];
    // No camera listed (the placeholder): nothing to open.
    if (currentDevInfo.nType != 0 || currentDevInfo.nCurrentIndex < 0)
        return;
    // A maximised window sits at the screen corner, so its position is not kept; NormalPoint then
    // still holds the last position in normal size.
    if (!m_IsMaxScren)
        NormalPoint = pos();
    m_IsCaptureOpen = true;
    // The browser stops following the folder while the capture window is up. slotShowADFUI() turns
    // this on again and sets the folder anew, which brings in what was added meanwhile.
    m_GImageWidget->initFileSystemWatcherConnect(false);

    const long index = currentDevInfo.nCurrentIndex;
    // The index and the identifier are kept for as long as the capture window is open;
    // slotShowADFUI() resets both. value() gives an empty identifier if the list has none at that
    // index.
    m_captureIndex = static_cast<int>(index);
    m_captureId = m_devIds.value(m_captureIndex);
    mainWindow = newCaptureWindow(true);
    mainWindow->bIsSupportBook = m_devBook.value(m_captureIndex);
    mainWindow->bIsSupportAICapture = m_devAI.value(m_captureIndex);
    printf("bIsSupportBook = %d, bIsSupportAICapture = %d\n", mainWindow->bIsSupportBook,
           mainWindow->bIsSupportAICapture);
    const CToolHelper& t = m_toolHelper;
    mainWindow->bIsWaterMark = t.bIsImageSet;
    mainWindow->UpdateCutting(mainWindow->bIsSupportBook, t.bIsManualCut, t.bIsPaging);
    mainWindow->UpdateAIMode(mainWindow->bIsSupportAICapture);
    mainWindow->UpdateImageSetting(t.bIsImageSet);
    mainWindow->UpdateRemoveHole(t.bIsRemoveHole);
    mainWindow->UpdateIDCardMode();
    mainWindow->UpdateContinuousShooting();
    qInfo("**************************UpdateContinuousShooting end\n");

    const QStringList id = m_captureId.split(QLatin1Char(':'));
    const QString vid = id.value(0), pid = id.value(1);
    qInfo("hexVID = %s, hexPID = %s\n", qUtf8Printable(vid), qUtf8Printable(pid));
    // The identifier has the form "vid:pid" in hexadecimal. "0AC8:0300" splits into "0AC8" and
    // "0300" and matches, as case is ignored and only the beginning is compared. For this device
    // the seven controls for cutting, effects, colour and similar processing are disabled.
    const bool plain = vid.startsWith(QLatin1String("0ac8"), Qt::CaseInsensitive) &&
                       pid.startsWith(QLatin1String("0300"), Qt::CaseInsensitive);
    if (plain) {
        for (QWidget* w : {static_cast<QWidget*>(mainWindow->cutmethodcombo),
                           static_cast<QWidget*>(mainWindow->imageeffectcombo),
                           static_cast<QWidget*>(mainWindow->colorBtn),
                           static_cast<QWidget*>(mainWindow->edgemendingcombo),
                           static_cast<QWidget*>(mainWindow->foreignmattercombo),
                           static_cast<QWidget*>(mainWindow->idcardmodecombo),
                           static_cast<QWidget*>(mainWindow->uninterruptedmodlecombo)})
            w->setEnabled(false);
        mainWindow->b_IsHideImageAlgorithm = true;
    } else {
        for (QWidget* w : {static_cast<QWidget*>(mainWindow->cutmethodcombo),
                           static_cast<QWidget*>(mainWindow->imageeffectcombo),
                           static_cast<QWidget*>(mainWindow->colorBtn)})
            w->setEnabled(true);
        mainWindow->b_IsHideImageAlgorithm = false;
    }
    // Called after both branches, so that b_IsHideImageAlgorithm has its value for this device.
    mainWindow->UpdateIsHideImageAlgorithm();
    placeCaptureWindow(mainWindow);
    // Key presses are passed on from here, when the capture window is set up and in place.
    mainstart = true;
    mainWindow->show();
    hide();
    fflush(stdout);
}

void ADFmain::slotShowADFUI(bool CameraUIIsMax, QPoint position, QStringList)
{
    puts("重新显示该界面");
    fflush(stdout);
    // Cleared first, so that key presses no longer go to the capture window while this one takes
    // over.
    mainstart = false;
    m_GImageWidget->initFileSystemWatcherConnect(true);
    m_GImageWidget->setFilePath(filePath);
    m_camImages.clear();
    // Set before the changes of size below, because onButtonRestoreClicked() moves the window to
    // NormalPoint.
    NormalPoint = position;
    // Both windows are to look alike, so the size changes only when they differ; if both are
    // maximised nothing is moved. Maximising overwrites NormalPoint with the window's present
    // position, which is why position is put back after it.
    if (CameraUIIsMax && !m_IsMaxScren) {
        emit signalTitleBigger();
        NormalPoint = position;
    } else if (!CameraUIIsMax && m_IsMaxScren) {
        emit signalTileNormal();
    } else if (!CameraUIIsMax) {
        move(NormalPoint);
    }
    show();
    // The capture window has closed; it goes once its close has returned.
    if (mainWindow)
        mainWindow->deleteLater();
    m_captureIndex = -1;
    m_captureId.clear();
}

void ADFmain::slotUpdateCameraParam(CAMIMAGESET image, WATERPARAM water, int startNum, int bookExport, int rotate)
{
    camImageInfo = image;
    storeWaterText(water);
    // A start number of 0 means that the capture window has none to report, and the present one
    // stays. All values are held in memory here until writeSettings() stores them.
    if (startNum != 0)
        SetInfo.nameFormat.startNum = startNum;
    bookExportIndex = bookExport;
    rotationindex = rotate;
    qInfo("ADFmain::slotUpdateCameraParam()__已更新拍摄界面参数.");
}

// Despite its name this clears the flag. From here on the capture button may open a window again,
// and HideCaptureUI() closes the camera itself instead of going through the capture window.
void ADFmain::slotCameraOpen() { m_IsCaptureOpen = false; }

void ADFmain::HideCaptureUI()
{
    // An open capture window is closed through its own path, which hands its
    // settings back before they are written.
    if (m_IsCaptureOpen) {
        if (mainWindow)
            mainWindow->onButtonCloseClicked();
        return;
    }
    // Otherwise the current camera is closed in the SDK directly, without
    // building a capture window for it.
    if (!m_bCurrentDevChange)
        currentDevInfo = DevsInfo[0];
    // Only a camera with a real index is closed; the placeholder entry has a negative one, and
    // with no camera counted the SDK is not called.
    if (currentDevInfo.nType == 0 && currentDevInfo.nCurrentIndex >= 0 && cameraCounts > 0) {
        const long status = mainSdk().camCloseDev(currentDevInfo.nCurrentIndex);
        qInfo("mainWindow :: status = %ld", status);
    }
}

void ADFmain::onButtonSetClicked()
{
    if (m_IsSetOpen)
        return;
    m_IsSetOpen = true;
    if (!m_bCurrentDevChange)
        currentDevInfo = DevsInfo[0];
    int pid = 0, vid = 0;
    if (currentDevInfo.cameraParam.cameraName != QLatin1String("NULL")) {
        // The two halves of the identifier are hexadecimal: "0ac8:0300" gives vid 2760 and pid
        // 768. A missing half converts to 0, the same value that a device named "NULL" keeps.
        const QStringList id = m_devIds.value(currentDevInfo.nCurrentIndex).split(QLatin1Char(':'));
        vid = id.value(0).toInt(nullptr, 16);
        pid = id.value(1).toInt(nullptr, 16);
        qInfo("ADFmain::onButtonSetClicked() -- Get PID&VID pid = %04X, vid = %04X", pid, vid);
    }
    // The window filters its own events while the settings are open. Installing the same filter
    // again does not add a second one, so it can stay in place between openings; eventFilter()
    // then just passes events on.
    installEventFilter(this);
    setui = new Set(SetInfo, currentDevInfo, pid, vid, this);
    connect(setui, &Set::singleEnableSetBtnUI, this, &ADFmain::slotadfEnableSetBtnUI);
    connect(setui, &Set::updateSetParam, this, &ADFmain::updateSetParamSlot);
    setui->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    if (updateImageTimer->isActive())
        updateImageTimer->stop();
    // The title bar and the content let mouse events through, so their buttons cannot be used
    // while the settings are open. slotadfEnableSetBtnUI() takes this back and must run before the
    // main window reacts to the mouse again.
    adfmaintitle->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setui->show();
}

// Returning true swallows an event. That happens only to mouse presses, releases, double clicks
// and moves while the settings window is open; painting, resizing and the rest still reach the
// window.
bool ADFmain::eventFilter(QObject* watched, QEvent* event)
{
    if (m_IsSetOpen) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: return true;
        default: return false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ADFmain::slotadfEnableSetBtnUI()
{
    m_IsSetOpen = false;
    adfmaintitle->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_central->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void ADFmain::updateSetParamSlot(SETPARAM setParam, bool)
{
    SetInfo.IsErrorTip = setParam.IsErrorTip;
    SetInfo.IsScanVoice = setParam.IsScanVoice;
    SetInfo.nameFormat = setParam.nameFormat;
    SetInfo.nameformatType = setParam.nameformatType;
    SetInfo.savepath = setParam.savepath;
    SetInfo.saveType = setParam.saveType;
    // Setting the folder makes the browser load it again, so this is done only when the path has
    // really changed.
    if (SetInfo.savepath != filePath) {
        filePath = SetInfo.savepath;
        m_GImageWidget->setFilePath(filePath);
    }
}

void ADFmain::onButtonFunctionClicked()
{
    scanui = new ScanUI(currentDevInfo, SetInfo, ScanSet, ImageSet);
    // This window is hidden while the scan window is up, so closing the scan window must not count
    // as closing the last one and end the program.
    scanui->setAttribute(Qt::WA_QuitOnClose, false);
    connect(scanui, &ScanUI::signalScanUIClosed, this, &ADFmain::slotScanUIClosed, Qt::UniqueConnection);
    scanui->move(frameGeometry().topLeft());
    scanui->resize(size());
    scanui->show();
    connect(scanui, &ScanUI::signalScanModeChanged, this, &ADFmain::slotScanModeChanged);
    connect(scanui, &ScanUI::signalColorModeChanged, this, &ADFmain::slotColorModeChanged);
    connect(scanui, &ScanUI::signalFileFormatChanged, this, &ADFmain::slotFileFormatChanged);
    connect(scanui, &ScanUI::signalResolutionChanged, this, &ADFmain::slotResolutionChanged);
    connect(scanui, &ScanUI::signalScanSizeChanged, this, &ADFmain::slotScanSizeChanged);
    connect(scanui, &ScanUI::signalCutMethodChanged, this, &ADFmain::slotCutMethodChanged);
    connect(scanui, &ScanUI::signalFilterChanged, this, &ADFmain::slotFilterChanged);
    connect(scanui, &ScanUI::signalEdgeMendingChanged, this, &ADFmain::slotEdgeMendingChanged);
    connect(scanui, &ScanUI::signalRotationChanged, this, &ADFmain::slotRotationChanged);
    hide();
}

void ADFmain::slotScanUIClosed()
{
    if (centerStackWidget->currentIndex() == 1)
        show();
}

void ADFmain::onButtonMinClicked()
{
    if (!isMaximized())
        NormalPoint = pos();
    // Read before minimising, as the state is lost afterwards. Qt::WindowMinimized is 1 and
    // Qt::WindowMaximized is 2, so a normal window gives 0 and a maximised one 2, the two values
    // event() tests when the window comes back.
    m_OldWindowState = static_cast<int>(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    showMinimized();
    m_WindowState = 1;
}

void ADFmain::onButtonMaxClicked()
{
    if (!isMinimized())
        NormalPoint = pos();
    // The values are 0 for normal, 1 for minimised and 2 for maximised. It is set before
    // setWindowState() below, since event() reacts only while it is 1; the change made here would
    // otherwise lead back into these handlers.
    m_WindowState = 2;
    m_IsMaxScren = true;
    adfmaintitle->m_label->setMinimumWidth(m_toolHelper.maxwidth);
    // Geometry first: moving a maximised window would end its maximised state.
    move(0, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size());
    setWindowState(Qt::WindowMaximized);
    show();
    adjustFileTable();
}

void ADFmain::onButtonRestoreClicked()
{
    m_IsMaxScren = false;
    m_WindowState = 0;
    // Asked before the state is reset, because isMinimized() is false afterwards. A window coming
    // back from the task bar keeps its place; one coming from full size goes to NormalPoint.
    const bool wasMinimized = isMinimized();
    setWindowState(Qt::WindowNoState);
    if (!wasMinimized)
        move(NormalPoint);
    adfmaintitle->m_label->setMinimumWidth(m_toolHelper.minwidth);
    resize(900, 600);
    show();
}

bool ADFmain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        qInfo("state changed !!!!!!! \n");
        // The window was minimised by its button and no longer is, so it has been brought back
        // from outside. It returns to the state it had before: 0 leads to normal size, 2 to
        // maximised. Both handlers move m_WindowState away from 1, so one return is handled once.
        if (m_WindowState == 1 && !isMinimized()) {
            qInfo("!!!!!!! event !!!!! state is %d\n", m_OldWindowState);
            if (m_OldWindowState == 0)
                onButtonRestoreClicked();
            else if (m_OldWindowState == 2)
                onButtonMaxClicked();
        }
    }
    return QMainWindow::event(event);
}

void ADFmain::onButtonCloseClicked()
{
    // The flag lets the steps below run once, and it tells closeEvent() that they are done when
    // close() at the end leads there.
    if (m_closed)
        return;
    m_closed = true;
    puts("关闭按钮");
    fflush(stdout);
    // No enumeration may run while the camera is closed and the settings written.
    stopDeviceThread();
    // An open capture window hands its settings back while it closes, so this has to come before
    // writeSettings().
    HideCaptureUI();
    if (setui) {
        if (NameFormat* naming = setui->nameFormatWindow())
            naming->close();
        setui->close();
    }
    // The pointer is null as long as no such thread has been set up, hence the test.
    if (threadAddItem)
        threadAddItem->setFlagFunction(false);
    writeSettings();
    // The callback is withdrawn before the window closes, so a key press cannot reach a program
    // that is ending. Clearing the flag spares the destructor from doing it again.
    RegCallBackUsbKeyEvent(nullptr);
    m_usbKeyRegistered = false;
    close();
}

void ADFmain::closeEvent(QCloseEvent* event)
{
    // Closed by the window manager or at the end of the session: the same steps.
    if (!m_closed) {
        // The event is left accepted, as it arrives, so the window still closes after the return.
        // The close() inside that method does not repeat the steps, because m_closed is set by
        // then.
        onButtonCloseClicked();
        return;
    }
    QMainWindow::closeEvent(event);
}
