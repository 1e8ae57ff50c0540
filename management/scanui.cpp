/*
 * Builds the scanner window and holds the callbacks that name scanned files and show the preview.
 * The constructor copies the stored settings, fills the combo boxes, connects them and then
 * selects the stored entries; later choices are passed on as index signals. The callbacks work on
 * file-level state and reach the window through the scan pointer, which is null while no window is
 * registered. For a preview, doGetFileName() chooses the path and remembers it, and
 * doSaveImageOver() then loads the picture from there. Scans draw on the same running number but
 * do not replace the remembered path. The preview, scan and close buttons have empty handlers.
 */
#include "scanui.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QVBoxLayout>

#include "Helper/zv_strcopy.h"
#include "decodedpicture.h"
#include "nameformat.h"
#include "titlebar.h"

namespace {
// State shared by the scanner callbacks.
ScanUI* scan = nullptr;
// Folder for new files, without a trailing slash since nextFileName() adds one. The constructor
// sets it from the save path.
QString path;
// Number for the next file name, shared by previews and scans.
long ScanPaperIndex = 0;
// Path given out for the latest preview; a scan leaves it alone.
QString allpath;
// Picture numbers wrap to 0 here.
constexpr long kPaperIndexWrap = 1000;

// Widget that paints its background through the style, so style sheets apply.
class StyledWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A direct QWidget subclass does not draw its style sheet background by itself. Passing
        // this to the style lets it find the rules that apply to this widget.
        QStyleOption opt;
        opt.initFrom(this);
        QPainter p(this);
        style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    }
};

void addItems(QComboBox* combo, const QStringList& items)
{
    // Empty names are skipped, so positions in the combo can differ from those in the list: {"",
    // "A", "B"} puts "A" at index 0.
    for (const QString& s : items)
        if (!s.isEmpty())
            combo->addItem(s);
}

// The scanned picture at file, stretched over label as a border image is: a
// user's file, so decoded as every one is (DecodedPicture); one that gives
// no picture shows nothing, as a missing one does, with the reason in the
// log.
void showScannedPicture(QLabel* label, const QString& file)
{
    browser::DecodedPicture picture(file);
    // The label size is fixed at 250x350 in buildUi(), so it is valid even before the window is
    // laid out.
    const QImage img = picture.read(label->size());
    if (img.isNull())
        qWarning("doSaveImageOver()__ %s is not shown: %s", qUtf8Printable(file), qUtf8Printable(picture.why()));
    // Replaces the style sheet from buildUi() and with it the placeholder picture set as a border
    // image.
    label->setStyleSheet(QStringLiteral("QLabel{outline:none;}"));
    // A null image gives a null pixmap, which clears any earlier picture from the label.
    label->setPixmap(QPixmap::fromImage(img));
}
}  // namespace

ScanUI::ScanUI(DEVPARAM scannerParam, SETPARAM setParam, SCANNERSET ScanSet, IMAGESET ImageSet, QWidget* parent)
    : QMainWindow(parent)
{
    // The window created last receives the callbacks.
    scan = this;
    m_toolhelper.SettingAllSets();
    devindex = scannerParam.nCurrentIndex;
    // labelname and labelstate must be set before buildUi(), which already shows them through
    // showLabel().
    labelname = scannerParam.scannerParam.scannerName;
    labelstate = QStringLiteral("空闲");
    savePath = setParam.savepath;
    path = savePath;
    qInfo("ScanUI()_______path : %s", qUtf8Printable(path));
    m_IsOpenScanner = false;
    IsCloseScanner = false;
    ScannerSetInfo = ScanSet;
    ImageSetInfo = ImageSet;
    // Numbering starts again at image_0.jpg with each new window.
    ScanPaperIndex = 0;

    buildUi(scannerParam);

    connect(m_titleBar, &TitleBar::signalButtonMinClicked, this, &ScanUI::onBtnMinClicked);
    connect(m_titleBar, &TitleBar::signalButtonMaxClicked, this, &ScanUI::onBtnMaxClicked);
    connect(m_titleBar, &TitleBar::signalButtonRestoreClicked, this, &ScanUI::onBtnRestoreClicked);
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, &ScanUI::onBtnCloseClicked);
    connect(previewbtn, &QPushButton::clicked, this, &ScanUI::onBtnPreviewClicked);
    connect(scanbtn, &QPushButton::clicked, this, &ScanUI::onBtnScanClicked);

    // Ties a combo box to its slot and to its stored index, so that connecting and selecting can
    // be done in two plain loops.
    struct Hook {
        QComboBox* combo;
        void (ScanUI::*slot)(int);
        int index;
    };
    const Hook hooks[] = {
        {scanmodeComboBox, &ScanUI::comboboxCurrentIndexChangedScanMode, ScannerSetInfo.scanmode},
        {colormodeComboBox, &ScanUI::comboboxCurrentIndexChangedColorMode, ScannerSetInfo.colormode},
        {fileformatComboBox, &ScanUI::comboboxCurrentIndexChangedFileFormat, ScannerSetInfo.fileformat},
        {resolutionComboBox, &ScanUI::comboboxCurrentIndexChangedResolution, ScannerSetInfo.resolution},
        {scansizeComboBox, &ScanUI::comboboxCurrentIndexChangedScanSize, ScannerSetInfo.size},
        {cutmethodComboBox, &ScanUI::comboboxCurrentIndexChangedCutMethod, ImageSetInfo.cropmode},
        {filterComboBox, &ScanUI::comboboxCurrentIndexChangedFilter, ImageSetInfo.filter},
        {edgemendingComboBox, &ScanUI::comboboxCurrentIndexChangedEdgeMending, ImageSetInfo.edgemending},
        {rotationComboBox, &ScanUI::comboboxCurrentIndexChangedRotation, ImageSetInfo.rotation},
    };
    for (const Hook& h : hooks)
        connect(h.combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, h.slot);
    // Runs after the connections, so a stored index that differs from the current one goes through
    // its slot. A filled combo already stands at 0, so a stored 0 emits nothing. Code that
    // connects to this window's signals after construction does not hear these first ones and has
    // to take the initial settings from elsewhere.
    for (const Hook& h : hooks)
        h.combo->setCurrentIndex(h.index);
}

ScanUI::~ScanUI()
{
    // Clears the pointer only if it still refers to this window. If a newer window has taken over,
    // deleting the older one must not cut it off from the callbacks.
    if (scan == this)
        scan = nullptr;
}

void ScanUI::buildUi(const DEVPARAM& dev)
{
    const CToolHelper& t = m_toolhelper;
    // The size comes first because centreOnDesktop() and the width of the strip below the title
    // bar are worked out from it.
    resize(900, 480);
    setMinimumSize(900, 480);
    zvsettings::centreOnDesktop(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));
    setWindowTitle(t.titlename);
    auto* central = new StyledWidget(this);
    central->setObjectName(QStringLiteral("scanCentral"));
    zvsettings::fillBackground(this, t.uibackcolor);

    m_titleBar = new TitleBar(this);
    m_titleBar->setTitleIcon(t.uiiconpath, QSize(30, 30));
    m_titleBar->setTitleContent(t.titlename, 9);
    m_titleBar->setButtonType(MIN_MAX_BUTTON);
    m_titleBar->setBackgroundColor(t.title_background_R, t.title_background_G, t.title_background_B, false);
    m_titleBar->m_comboSelect->setMinimumSize(200, 30);
    m_titleBar->m_comboSelect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleBar->m_pButtonfunction->setText(QStringLiteral("功能设置"));
    m_titleBar->m_pButtonfunction->setFixedSize(80, 40);
    m_titleBar->m_pButtonSet->setFixedSize(40, 40);
    // These three title bar widgets are hidden in this window, though updateLabelUI() still reads
    // the combo's text. The casts give the list a single element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(m_titleBar->m_comboSelect),
                       static_cast<QWidget*>(m_titleBar->m_pButtonfunction),
                       static_cast<QWidget*>(m_titleBar->m_pButtonSet)})
        w->setVisible(false);

    const QString plain = QStringLiteral("QPushButton%1{background:rgba(%2,%3,%4,%5);border-radius:0px;}");
    // Each arg call fills the lowest marker left: the state, then red, green and blue, and last an
    // alpha of 255, which is opaque. ":hover" with 10, 20, 30 gives
    // "QPushButton:hover{background:rgba(10,20,30,255);border-radius:0px;}".
    auto plainRule = [&](const char* state, int r, int g, int b) {
        return plain.arg(QString::fromLatin1(state)).arg(r).arg(g).arg(b).arg(255);
    };
    const QString plainStyle =
        QStringLiteral("%1\n%2\n%3")
            .arg(plainRule("", t.title_normal_R, t.title_normal_G, t.title_normal_B),
                 plainRule(":hover", t.title_pressed_R, t.title_pressed_G, t.title_pressed_B),
                 plainRule(":pressed", t.title_pressed_R, t.title_pressed_G, t.title_pressed_B));
    // The style's pictures are icons named by icon.ini, the program's own.
    const QString closeRule =
        QStringLiteral("QPushButton%1{border-image: url(%2);background: rgb(%3,%4,%5);border-radius:0px;outline:none;}");
    // The state and the picture path go in together, and the three colour numbers then take %3 to
    // %5. Hover and pressed use the same picture and colour.
    const QString closeStyle =
        QStringLiteral("%1\n%2\n%3")
            .arg(closeRule.arg(QString(), t.closeiconpath)
                     .arg(t.title_normal_R).arg(t.title_normal_G).arg(t.title_normal_B),
                 closeRule.arg(QStringLiteral(":hover"), t.closepressiconpath)
                     .arg(t.title_pressed_R).arg(t.title_pressed_G).arg(t.title_pressed_B),
                 closeRule.arg(QStringLiteral(":pressed"), t.closepressiconpath)
                     .arg(t.title_pressed_R).arg(t.title_pressed_G).arg(t.title_pressed_B));
    struct Button {
        QPushButton* button;
        QString icon, tip;
    };
    // The close button has no icon here because closeStyle draws its picture as a border image.
    // The empty string makes the loop below skip setIcon() for it.
    const Button buttons[] = {
        {m_titleBar->m_pButtonSet, t.seticonpath, t.settip},
        {m_titleBar->m_pButtonMin, t.miniconpath, t.mintip},
        {m_titleBar->m_pButtonMax, t.maxiconpath, t.maxtip},
        {m_titleBar->m_pButtonClose, QString(), t.closetip},
        {m_titleBar->m_pButtonRestore, t.restoreiconpath, t.restoretip},
    };
    for (const Button& b : buttons) {
        b.button->setFixedSize(40, 40);
        b.button->setIconSize(QSize(40, 40));
        b.button->setToolTip(b.tip);
        // An icon named by icon.ini: one of the program's own pictures, not a user's file.
        if (!b.icon.isEmpty())
            b.button->setIcon(QIcon(b.icon));
        b.button->setStyleSheet(b.button == m_titleBar->m_pButtonClose ? closeStyle : plainStyle);
    }
    m_titleBar->m_pButtonfunction->setStyleSheet(plainStyle);

    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(m_titleBar);
    auto* strip = new QWidget(central);
    // width() is read once, while the window is 900 wide, so the strip does not grow with the
    // window.
    strip->setFixedSize(width(), 35);
    v->addWidget(strip);
    auto* halves = new QHBoxLayout;
    v->addLayout(halves, 1);

    // The QWidget selector also matches the widgets inside the area, so labels and combo boxes
    // take this background unless a rule of their own says otherwise.
    const QString areaStyle = QStringLiteral("QWidget{background: rgb(%1,%2,%3);}")
                                  .arg(t.widget_R).arg(t.widget_G).arg(t.widget_B);
    auto* left = new StyledWidget(central);
    left->setMinimumSize(200, 200);
    left->setStyleSheet(areaStyle);
    auto* lv = new QVBoxLayout(left);
    previewLabel = new QLabel(left);
    // This is also the size handed to the picture decoder in showScannedPicture().
    previewLabel->setFixedSize(250, 350);
    // The style's pictures are icons named by icon.ini, the program's own.
    previewLabel->setStyleSheet(
        QStringLiteral("QLabel{border-image: url(%1) ; outline:none;}").arg(t.previewiconpath));
    lv->addWidget(previewLabel, 0, Qt::AlignHCenter);
    auto* row = new QWidget(left);
    row->setFixedHeight(50);
    auto* rh = new QHBoxLayout(row);
    previewbtn = new QPushButton(QStringLiteral("预览"), row);
    scanbtn = new QPushButton(QStringLiteral("扫描"), row);
    // The style's pictures are icons named by icon.ini, the program's own.
    const QString capRule = QStringLiteral("QPushButton%1{border-image: url(%2);border-radius:8px;outline:none;}");
    const QString capStyle =
        QStringLiteral("%1\n%2\n%3")
            .arg(capRule.arg(QString(), t.captureiconpath),
                 capRule.arg(QStringLiteral(":hover"), t.capturepressiconpath),
                 capRule.arg(QStringLiteral(":pressed"), t.capturepressiconpath));
    rh->addStretch();
    for (QPushButton* b : {previewbtn, scanbtn}) {
        b->setMinimumSize(100, 40);
        b->setStyleSheet(capStyle);
        rh->addWidget(b);
    }
    rh->addStretch();
    lv->addWidget(row);
    // The stretch gives spare width to this side, since the right one is fixed at 200.
    halves->addWidget(left, 1);

    auto* right = new StyledWidget(central);
    right->setFixedWidth(200);
    right->setStyleSheet(areaStyle);
    auto* rv = new QVBoxLayout(right);
    auto* head = new QHBoxLayout;
    scanIcon = new QPushButton(right);
    scanIcon->setFixedSize(50, 50);
    scanIcon->setIcon(QIcon(t.adfdevpath));
    scanIcon->setIconSize(QSize(50, 50));
    scanIcon->setStyleSheet(QStringLiteral("border:none;"));
    scanlabel = new QLabel(right);
    scanlabel->setFixedWidth(100);
    head->addWidget(scanIcon);
    head->addWidget(scanlabel);
    rv->addLayout(head);
    // Needs scanlabel, which was created just above.
    showLabel(QStringLiteral("型号："), QStringLiteral("\n状态: "));
    tabWidget = new QTabWidget(right);
    tabWidget->setStyleSheet(QStringLiteral("QTabWidget::pane{border: 0px; left: 0px; right: 0px;}"));
    rv->addWidget(tabWidget);
    halves->addWidget(right);

    // Hands back two things: the tab page, which becomes the parent of its rows, and through the
    // reference the grid those rows are placed in.
    auto makeTab = [&](const QString& title, QGridLayout*& grid) {
        auto* tab = new QWidget(tabWidget);
        grid = new QGridLayout(tab);
        grid->setContentsMargins(10, 10, 10, 10);
        tabWidget->addTab(tab, title);
        return tab;
    };
    // The combo is a reference to a member pointer, so the call creates the box and stores it in
    // the member. The constructor relies on every one being set when it builds its hooks.
    auto addRow = [](QGridLayout* grid, QWidget* tab, int r, const QString& caption, QComboBox*& combo) {
        auto* label = new QLabel(caption, tab);
        label->setFixedWidth(50);
        combo = new QComboBox(tab);
        grid->addWidget(label, r, 0);
        grid->addWidget(combo, r, 1);
    };
    QGridLayout* g1 = nullptr;
    QWidget* t1 = makeTab(QStringLiteral("扫描设置"), g1);
    addRow(g1, t1, 0, QStringLiteral("扫描模式:"), scanmodeComboBox);
    addRow(g1, t1, 1, QStringLiteral("色彩模式:"), colormodeComboBox);
    addRow(g1, t1, 2, QStringLiteral("文件格式:"), fileformatComboBox);
    addRow(g1, t1, 3, QStringLiteral("分辨率:"), resolutionComboBox);
    addRow(g1, t1, 4, QStringLiteral("扫描尺寸:"), scansizeComboBox);
    // Rows 0 to 4 are in use. The empty row 5 takes the spare height and keeps the others together
    // at the top.
    g1->setRowStretch(5, 1);
    const SCANNERPARAM& sp = dev.scannerParam;
    // The lists are filled before the constructor connects the slots, so the jump to index 0 on
    // the first item sends no signal.
    addItems(scanmodeComboBox, sp.scannerScanSource);
    addItems(colormodeComboBox, sp.scannerScanMode);
    // The position is what gets stored and signalled: 0 is jpg, 1 tiff, 2 png and 3 pdf.
    // Reordering this list, or the fixed lists on the second tab, would change what saved settings
    // select.
    fileformatComboBox->addItems({"jpg", "tiff", "png", "pdf"});
    addItems(resolutionComboBox, sp.scannerScanResolution);
    addItems(scansizeComboBox, sp.scannerScanPaperSize);

    QGridLayout* g2 = nullptr;
    QWidget* t2 = makeTab(QStringLiteral("图像处理"), g2);
    addRow(g2, t2, 0, QStringLiteral("裁切方式:"), cutmethodComboBox);
    addRow(g2, t2, 1, QStringLiteral("文档滤镜:"), filterComboBox);
    addRow(g2, t2, 2, QStringLiteral("补边:"), edgemendingComboBox);
    addRow(g2, t2, 3, QStringLiteral("旋转角度:"), rotationComboBox);
    cutmethodComboBox->addItems({QStringLiteral("不裁切"), QStringLiteral("单图裁切"), QStringLiteral("多图裁切")});
    filterComboBox->addItems({QStringLiteral("原始图片"), QStringLiteral("灰度图片"), QStringLiteral("黑白文档"),
                              QStringLiteral("彩色文档"), QStringLiteral("红印文档"), QStringLiteral("蓝印文档"),
                              QStringLiteral("彩色照片")});
    edgemendingComboBox->addItems(
        {QStringLiteral("不填充"), QStringLiteral("自动填充白色"), QStringLiteral("自动填充周边色")});
    // Only the first four entries are angles. Index 1 means 90 degrees, while 4 and 5 are the
    // horizontal and vertical mirror, so the angle cannot be had by multiplying the index.
    rotationComboBox->addItems(
        {"0", "90", "180", "270", QStringLiteral("水平镜像"), QStringLiteral("垂直镜像")});
    auto* waterCaption = new QLabel(QStringLiteral("文本水印:"), t2);
    waterCaption->setFixedWidth(50);
    auto* waterRow = new QWidget(t2);
    waterRow->setFixedHeight(30);
    auto* wh = new QHBoxLayout(waterRow);
    wh->setContentsMargins(0, 0, 0, 0);
    waterLine = new QLineEdit(waterRow);
    colorbutton = new QPushButton(waterRow);
    colorbutton->setFixedSize(25, 25);
    colorbutton->setIcon(QIcon(t.coloriconpath));
    wh->addWidget(waterLine);
    wh->addWidget(colorbutton);
    g2->addWidget(waterCaption, 4, 0);
    g2->addWidget(waterRow, 4, 1);
    // As on the first tab, the empty row below the watermark line takes the spare height.
    g2->setRowStretch(5, 1);

    setCentralWidget(central);
}

void ScanUI::showLabel(const QString& nameCaption, const QString& stateCaption)
{
    // The captions carry the layout: the state caption begins with a line break, which puts the
    // state on a second line under the name.
    scanlabel->setText(nameCaption + labelname + stateCaption + labelstate);
}

void ScanUI::updateLabelUI()
{
    // Takes the name from the title bar's combo, which this window keeps hidden, and sets the
    // state back to idle whatever it was.
    labelname = m_titleBar->m_comboSelect->currentText();
    labelstate = QStringLiteral("空闲");
    showLabel(QStringLiteral("型号:  "), QStringLiteral("\n状态:  "));
}

// This slot and the eight after it pass the index on and store nothing, so ScannerSetInfo and
// ImageSetInfo keep the values given to the constructor. An index of -1 means that nothing is
// selected.
void ScanUI::comboboxCurrentIndexChangedScanMode(int index) { emit signalScanModeChanged(index); }
void ScanUI::comboboxCurrentIndexChangedColorMode(int index) { emit signalColorModeChanged(index); }
void ScanUI::comboboxCurrentIndexChangedFileFormat(int index) { emit signalFileFormatChanged(index); }
void ScanUI::comboboxCurrentIndexChangedResolution(int index) { emit signalResolutionChanged(index); }
void ScanUI::comboboxCurrentIndexChangedScanSize(int index) { emit signalScanSizeChanged(index); }
void ScanUI::comboboxCurrentIndexChangedCutMethod(int index) { emit signalCutMethodChanged(index); }
void ScanUI::comboboxCurrentIndexChangedFilter(int index) { emit signalFilterChanged(index); }
void ScanUI::comboboxCurrentIndexChangedEdgeMending(int index) { emit signalEdgeMendingChanged(index); }
void ScanUI::comboboxCurrentIndexChangedRotation(int index) { emit signalRotationChanged(index); }

void ScanUI::onBtnMinClicked() { showMinimized(); }

void ScanUI::onBtnMaxClicked()
{
    // Must happen before the geometry changes, or restoring would bring back the enlarged window.
    m_titleBar->saveRestoreInfo(pos(), size());
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // Reaches 3 pixels past the available area on every side: 1920x1040 at 0,0 becomes 1926x1046
    // at -3,-3. The window state is not set to maximized, so isMaximized() stays false.
    setGeometry(avail.x() - 3, avail.y() - 3, avail.width() + 6, avail.height() + 6);
}

void ScanUI::onBtnRestoreClicked()
{
    QPoint point;
    QSize size;
    m_titleBar->getRestoreInfo(point, size);
    // The position saved was pos(). For a frameless window that is also the top left corner of its
    // geometry, so the window returns to the same place.
    setGeometry(QRect(point, size));
}

// No scanner backend: these do nothing.
void ScanUI::onBtnCloseClicked() {}
void ScanUI::onBtnPreviewClicked() {}
void ScanUI::onBtnScanClicked() {}

int ScanUI::nextFileName(char* pcFilePath, bool keep, const char* what)
{
    // arg() applies to the literal alone, before the folder is joined on, so a "%1" in the folder
    // name is left as it is. Folder "/tmp/a" and number 7 give "/tmp/a/image_7.jpg".
    const QString file = path + QStringLiteral("/image_%1.jpg").arg(ScanPaperIndex);
    // Remembered for doSaveImageOver(), even if the copy below then fails. For a scan, the log
    // line that follows still shows the latest preview path.
    if (keep)
        allpath = file;
    qInfo("doGetFileName()_______allpath : %s", qUtf8Printable(allpath));
    const QByteArray bytes = file.toUtf8();
    // The caller's buffer must have room for kFilePathCapacity bytes. The path is measured in
    // UTF-8, where a Chinese character usually takes three bytes, so a path can fail to fit with
    // far fewer characters. On failure the number is not used up, and the next call tries it
    // again.
    if (!zvutil::copyString(pcFilePath, kFilePathCapacity, bytes.constData())) {
        qWarning("doGetFileName()_______path does not fit: %s", bytes.constData());
        return -1;
    }
    qInfo("doGetFileName()_______pcFilePath : %s", pcFilePath);
    // The text is used as a printf format, so it must contain exactly one %s and no other
    // conversion.
    qInfo(what, pcFilePath);
    // The number moves on as soon as a name is given out, whether or not a file is written. After
    // 999 it returns to 0, so names repeat after 1000 calls.
    ++ScanPaperIndex;
    if (ScanPaperIndex >= kPaperIndexWrap)
        ScanPaperIndex = 0;
    return 0;
}

int ScanUI::doGetFileName(char* pcFilePath, const int&, int, bool)
{
    // The preview variant keeps the path. The remaining parameters are ignored.
    return nextFileName(pcFilePath, true, "预览后的保存路径为: %s");
}

int ScanUI::doGetFileNameScan(char* pcFilePath, const int&, int, bool)
{
    // Passing false keeps the latest preview path, so lastFilePath() and the preview label do not
    // follow scans.
    return nextFileName(pcFilePath, false, "扫描后的保存路径为: %s");
}

void ScanUI::doSaveImageOver(char*)
{
    qInfo("doSaveImageOver()__预览后保存图片完成");
    // Ignores its argument and loads allpath, so doGetFileName() must have run first. It changes
    // widgets, which Qt allows only on the GUI thread.
    if (scan)
        showScannedPicture(scan->previewLabel, allpath);
}

void ScanUI::doSaveImageOverScan(char*)
{
    qInfo("doSaveImageOverScan()__扫描后保存图片完成");
    // Goes to the close handler, whose body is empty, so the window stays open.
    if (scan)
        scan->onBtnCloseClicked();
}

int ScanUI::doScanEnd(bool bScanEndStatus)
{
    qInfo("是否为扫描最后一张: %d", bScanEndStatus);
    // Records on the window whether this was the last sheet. The result is 0 either way.
    if (scan)
        scan->IsCloseScanner = bScanEndStatus;
    return 0;
}

// Only logs the code; the state shown in the window does not change.
void ScanUI::doErrorCallback(int nErrorIndex) { qWarning("扫描出错,错误码为:%d", nErrorIndex); }

int ScanUI::doProcessBar(int, int, int) { return 0; }

// Path of the latest preview, empty until the first one has been named. It does not tell whether
// that file exists.
QString ScanUI::lastFilePath() { return allpath; }
