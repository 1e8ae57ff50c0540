/*
 * Runs the image settings window, with one page for the watermark and one for the way book pages
 * are exported. The constructor copies the caller's records, builds the widgets, connects the
 * signals and then fills the controls through slotUpdateImageUI. Edits stay in the controls,
 * formatCode and the colour members until onButtonMakeSureClicked checks them, writes them to
 * waterparam and bookexportindex and sends them out by signals. Cancelling fills the controls
 * again from those two records. The text pointers inside waterparam refer to byte arrays owned by
 * the window, so arrays and pointers have to change together.
 */
#include "imageset.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "nameformat.h"
#include "titlebar.h"

namespace {
// Both the text shown in the combo box and the key the code compares against. It is also saved as
// the colour name, so after a change of wording a record that holds the old name is no longer
// found and falls back to the first colour.
const char* const kCustomColor = "自定义";
// Watermark texts are limited to this many characters.
constexpr int kMaxTextLength = 30;
// Image watermark paths of this length or longer are refused.
constexpr int kMaxImagePathLength = 101;

// One fixed colour: the name is UTF-8 text and the three numbers are its red, green and blue
// parts, 0 to 255.
struct NamedColor {
    const char* name;
    int r, g, b;
};
// The order fixes the combo box indexes, and the first entry, black, is what slotUpdateImageUI
// shows for an unknown colour name. The names are lookup keys for setStandardColor too.
const NamedColor kColors[] = {
    {"黑色", 0, 0, 0}, {"白色", 255, 255, 255}, {"红色", 255, 0, 0}, {"蓝色", 0, 0, 255}, {"绿色", 0, 255, 0},
};

// Makes a deep copy, so the result stays valid after the caller's buffer is gone. A null pointer
// becomes an empty array, whose data() is still a valid, terminated string.
QByteArray textOf(const char* p) { return p ? QByteArray(p) : QByteArray(); }

QIcon colorIcon(const QColor& c)
{
    QPixmap pix(16, 16);
    pix.fill(c);
    return QIcon(pix);
}

// Keeps a line edit's number within 0..65535.
void clampPoint(QLineEdit* edit, const QString& text)
{
    // Input that is not a number leaves ok false and is treated like a value below the range, so
    // clearing the field puts 0 into it.
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    if (!ok || n <= 0) {
        // setText raises textChanged and enters this function again, where the text now equals the
        // limit and nothing more is set. For 70000 the first pass writes 65535 and the second one
        // stops; "-5" and "00" both end as "0".
        if (text != QLatin1String("0"))
            edit->setText(QStringLiteral("0"));
    } else if (n >= 65535) {
        if (text != QLatin1String("65535"))
            edit->setText(QStringLiteral("65535"));
    }
}
}  // namespace

// The order of the steps matters: settings first, then the widgets that use them, then the
// connections, then the first filling of the controls.
ImageSet::ImageSet(WATERPARAM waterinfo, SETPARAM setParam, int bookIndex, QWidget* parent)
    : QMainWindow(parent), waterparam(waterinfo), setinfo(setParam), bookexportindex(bookIndex)
{
    // Own copies of the texts: the caller's storage is never written or kept.
    m_imagePath = textOf(waterinfo.szWaterImagePath);
    m_content = textOf(waterinfo.szWaterContent);
    m_font = textOf(waterinfo.szWaterFont);
    m_colorName = textOf(waterinfo.nColor);
    // These pointers lead into the byte arrays just filled. Assigning to one of the arrays later
    // can move its buffer, so the matching pointer has to be set again, as onButtonMakeSureClicked
    // does.
    waterparam.szWaterImagePath = m_imagePath.data();
    waterparam.szWaterContent = m_content.data();
    waterparam.szWaterFont = m_font.data();
    waterparam.nColor = m_colorName.data();
    // Needed before fillColorCombo, which paints the icon of the custom entry from these three
    // members.
    cred = waterinfo.nFontR;
    cgreen = waterinfo.nFontG;
    cblue = waterinfo.nFontB;

    // buildUi takes its colours, icon paths and texts from m_toolhelper, so this call has to come
    // before it.
    m_toolhelper.SettingAllSets();
    buildUi();
    // Called directly because the signals are not connected yet. Both groups start disabled, and
    // slotUpdateImageUI then enables what the record asks for.
    slotDisableCenterWidget();
    slotDisableImageWidget();

    connect(this, &ImageSet::signalDisableCenterWidget, this, &ImageSet::slotDisableCenterWidget);
    connect(this, &ImageSet::signalEnableCenterWidget, this, &ImageSet::slotEnableCenterWidget);
    connect(this, &ImageSet::signalDisableImageWidget, this, &ImageSet::slotDisableImageWidget);
    connect(this, &ImageSet::signalEnableImageWidget, this, &ImageSet::slotEnableImageWidget);
    connect(this, &ImageSet::signalUpdateImageUI, this, &ImageSet::slotUpdateImageUI);
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, &ImageSet::onButtonCloseClicked);
    connect(watermarkbtn, &QRadioButton::clicked, this, &ImageSet::onButtonWaterMarkGroupClicked);
    connect(withoutwatermarkbtn, &QRadioButton::clicked, this, &ImageSet::onButtonWaterMarkGroupClicked);
    connect(topformat, &QPushButton::clicked, this, &ImageSet::onButtontopformatClicked);
    connect(centerformat, &QPushButton::clicked, this, &ImageSet::onButtoncenterformatClicked);
    connect(totalformat, &QPushButton::clicked, this, &ImageSet::onButtontotalformatClicked);
    connect(bottomformat, &QPushButton::clicked, this, &ImageSet::onButtonbottomformatClicked);
    connect(okButton, &QPushButton::clicked, this, &ImageSet::onButtonMakeSureClicked);
    connect(cancelButton, &QPushButton::clicked, this, &ImageSet::onButtonCancelClicked);
    connect(pathChoose, &QPushButton::clicked, this, &ImageSet::onButtonFileChooseClicked);
    // Connected before the first filling, so coordinates from the caller's record pass through
    // clampPoint as well: an X of 70000 appears as 65535.
    connect(Xline, &QLineEdit::textChanged, this, &ImageSet::onLineEditXLineChanged);
    connect(Yline, &QLineEdit::textChanged, this, &ImageSet::onLineEditYLineChanged);
    // activated is sent when the user picks an entry, not when code calls setCurrentIndex. Filling
    // the controls therefore cannot open the colour dialog.
    connect(watermarkcolorcomboBox, QOverload<int>::of(&QComboBox::activated), this,
            &ImageSet::waterMarkColorChoose);

    // The entries must exist before the signal below, because slotUpdateImageUI looks up the saved
    // colour by its name.
    fillColorCombo();
    emit signalUpdateImageUI();
    // Connected after the first filling, so that a stored text of full length does not bring up a
    // warning while the window is still being constructed.
    connect(textLineEdit, &QLineEdit::textChanged, this, &ImageSet::onLineEditTextChanged);
    connect(maintabwidget, &QTabWidget::currentChanged, this, [this](int) { setFocus(); });
}

ImageSet::~ImageSet() = default;

// Creates every widget the constructor connects afterwards and prepares the style sheets in
// m_positionStyles. It leaves the colour list empty for fillColorCombo and shows placeholder
// values until slotUpdateImageUI runs.
void ImageSet::buildUi()
{
    const CToolHelper& t = m_toolhelper;
    resize(400, 600);
    setMinimumSize(400, 600);
    zvsettings::centreOnDesktop(this);
    // setWindowFlags replaces the whole set, so Qt::Window has to be named again; without it a
    // window with a parent would be embedded in that parent. Dropping the frame also drops the
    // system's close button, hence the title bar made below.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    zvsettings::fillBackground(this, t.imageuicolor);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));
    setWindowTitle(t.titlename);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();

    // As wide as the window, so that the close button stays inside it.
    m_titleBar = zvsettings::closeOnlyTitleBar(this, t, QStringLiteral("图像设置"), width(), 13, t.closetip);
    m_titleBar->setTitleIcon(t.scanimage, QSize(30, 20));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* spacer = new QWidget(central);
    // The title bar is not part of this layout, so an empty strip of 30 pixels keeps the tabs from
    // lying underneath it.
    spacer->setFixedHeight(30);
    v->addWidget(spacer);
    maintabwidget = new QTabWidget(central);
    maintabwidget->setMovable(false);
    maintabwidget->setStyleSheet(zvsettings::tabBarStyle(t));
    v->addWidget(maintabwidget);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(5, 5, 5, 5);
    bottom->addStretch();
    okButton = new QPushButton(QStringLiteral("确定"), central);
    cancelButton = new QPushButton(QStringLiteral("取消"), central);
    const QColor pressed(t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B);
    const QString buttonStyle =
        zvsettings::colorButtonStyle(QColor(t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B), pressed, pressed, 10);
    for (QPushButton* b : {okButton, cancelButton}) {
        b->setFixedSize(70, 28);
        b->setStyleSheet(buttonStyle);
        bottom->addWidget(b);
    }
    v->addLayout(bottom);
    setCentralWidget(central);
    // The central widget was added after the title bar and would be stacked above it, covering the
    // close button.
    m_titleBar->raise();

    const QString radioStyle = zvsettings::radioStyle(t);
    const QString editStyle = zvsettings::lineEditStyle(t);

    // Tab 0: watermark.
    auto* water = new QWidget(maintabwidget);
    auto* wv = new QVBoxLayout(water);
    wv->setContentsMargins(0, 10, 0, 170);
    wv->setAlignment(Qt::AlignTop);
    withoutwatermarkbtn = new QRadioButton(QStringLiteral("无水印"), water);
    watermarkbtn = new QRadioButton(QStringLiteral("添加水印"), water);
    withoutwatermarkbtn->setStyleSheet(radioStyle);
    watermarkbtn->setStyleSheet(radioStyle);
    watermarkgroup = new QButtonGroup(this);
    // The ids 0 and 2 are the cases tested in onButtonWaterMarkGroupClicked and
    // onButtonMakeSureClicked. Renumbering a button means changing both switches.
    watermarkgroup->addButton(withoutwatermarkbtn, 0);
    watermarkgroup->addButton(watermarkbtn, 2);
    withoutwatermarkbtn->setChecked(true);
    wv->addWidget(withoutwatermarkbtn, 0, Qt::AlignTop);
    wv->addWidget(watermarkbtn, 1, Qt::AlignTop);

    settingsBlock = new QWidget(water);
    settingsBlock->setFixedHeight(260);
    auto* grid = new QGridLayout(settingsBlock);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QString captions[] = {QStringLiteral("文字"), QStringLiteral("字号"), QStringLiteral("颜色"),
                                QStringLiteral("透明度"), QStringLiteral("版式")};
    // Caption rows must match the controls placed further down: rows 0 to 3 take the entries of
    // the controls array, row 4 the position buttons.
    for (int row = 0; row < 5; ++row) {
        auto* caption = new QLabel(captions[row], settingsBlock);
        caption->setFixedWidth(35);
        grid->addWidget(caption, row, 0);
    }
    textLineEdit = new QLineEdit(QStringLiteral("WaterMark"), settingsBlock);
    textLineEdit->setMaxLength(kMaxTextLength);
    textLineEdit->setStyleSheet(editStyle);
    sizecomboBox = new QComboBox(settingsBlock);
    // Entry 0 stands for a font size of 0 in the record. The other texts are converted with toInt
    // and searched with findText, so a new size has to be a bare number.
    sizecomboBox->addItems({QStringLiteral("自动"), "12", "16", "20", "24", "28", "32", "36", "40", "54"});
    watermarkcolorcomboBox = new QComboBox(settingsBlock);
    transparentcomboBox = new QComboBox(settingsBlock);
    // The index in this list is what nOpacity stores, so reordering the entries changes the
    // meaning of saved records.
    transparentcomboBox->addItems({QStringLiteral("半透明"), QStringLiteral("不透明")});
    // The style's pictures are icons named by icon.ini, the program's own.
    const QString comboStyle =
        QStringLiteral(
            "QComboBox QAbstractItemView{background:rgba(%1,%2,%3,1);border:1px solid rgba(%4,%5,%6,1);font:10px;"
            "selection-color:rgb(%7,%8,%9);color:rgb(%10,%11,%12);}QComboBox QAbstractItemView::item{height: 20px;}"
            "QComboBox QAbstractItemView::item:selected{background-color: rgb(%13,%14,%15);}QComboBox "
            "{border:none;border-radius:6px;background-color:rgb(%16,%17,%18);}QComboBox:hover "
            "{background-color:rgb(%19,%20,%21)}QComboBox::drop-down {width:30px; border:none;}QComboBox::down-arrow "
            "{image:url(%22)}");
    QString filled = comboStyle;
    // arg replaces the lowest numbered marker still present, so the colours must follow the
    // numbering: the first one uses up %1 to %3, the next %4 to %6, and the seventh ends at %21.
    // The path goes in last as %22, so a percent sign in it cannot be taken for another marker.
    for (const QColor& c : {t.comboBoxBackcolor, t.comboBoxbordercolor, t.comboBoxSelectfontcolor,
                            t.comboBoxfontcolor, t.comboBoxSelectcolor, t.comboBackcolor, t.combohovercolor})
        filled = filled.arg(c.red()).arg(c.green()).arg(c.blue());
    filled = filled.arg(t.comboBoxdownarrowpath);
    auto* delegate = new QStyledItemDelegate(this);
    QWidget* controls[] = {textLineEdit, sizecomboBox, watermarkcolorcomboBox, transparentcomboBox};
    for (int row = 0; row < 4; ++row) {
        controls[row]->setFixedHeight(28);
        grid->addWidget(controls[row], row, 1);
        // The cast gives null for the line edit, which thereby keeps the style it got earlier. The
        // combo boxes take the styled delegate so that the item rules in the sheet affect their
        // lists.
        if (auto* combo = qobject_cast<QComboBox*>(controls[row])) {
            combo->setItemDelegate(delegate);
            combo->setStyleSheet(filled);
        }
    }
    auto* positions = new QWidget(settingsBlock);
    positions->setFixedHeight(60);
    auto* ph = new QHBoxLayout(positions);
    ph->setContentsMargins(0, 0, 0, 0);
    formatgroup = new QButtonGroup(this);
    // Rows follow the position codes 0 to 3; columns are the normal, selected and disabled
    // picture. The row order has to agree with the buttons array below and with formatButton.
    const QString icons[4][3] = {
        {t.watermarkTopNormalpath, t.watermarkTopSelectpath, t.watermarkTopDisablepath},
        {t.watermarkCenterNormalpath, t.watermarkCenterSelectpath, t.watermarkCenterDisablepath},
        {t.watermarkObliqueNormalpath, t.watermarkObliqueSelectpath, t.watermarkObliqueDisablepath},
        {t.watermarkBottomNormalpath, t.watermarkBottomSelectpath, t.watermarkBottomDisablepath},
    };
    // Holds the addresses of the member pointers, so the loop can both create the buttons and
    // store them in the members.
    QPushButton** buttons[] = {&topformat, &centerformat, &totalformat, &bottomformat};
    // The style's pictures are icons named by icon.ini, the program's own.
    const QString rule = QStringLiteral("QPushButton%1{border-image: url(%2);border-radius:0px;outline:none;}");
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = new QPushButton(positions);
        (*buttons[i])->setFixedSize(50, 60);
        formatgroup->addButton(*buttons[i], i);
        ph->addWidget(*buttons[i]);
        const QString& normal = icons[i][0];
        const QString& selected = icons[i][1];
        // The form of arg with several strings fills all markers in one pass, so a percent sign in
        // a path is not expanded again. An unselected button already shows the selected picture
        // under the mouse and while pressed.
        m_positionStyles[i].normal = QStringLiteral("%1\n%2\n%3").arg(
            rule.arg(QString(), normal), rule.arg(QStringLiteral(":hover"), selected),
            rule.arg(QStringLiteral(":pressed"), selected));
        m_positionStyles[i].selected = QStringLiteral("%1\n%2\n%3").arg(
            rule.arg(QString(), selected), rule.arg(QStringLiteral(":hover"), selected),
            rule.arg(QStringLiteral(":pressed"), selected));
        m_positionStyles[i].disabled = QStringLiteral("QPushButton{border-image: url(%1);}").arg(icons[i][2]);
    }
    ph->addStretch();
    grid->addWidget(positions, 4, 1);
    wv->addWidget(settingsBlock, 2);

    // Hidden and placed in no layout, yet its fields are needed: slotUpdateImageUI writes the
    // image path and coordinates into them and onButtonMakeSureClicked reads them back, which
    // carries these values through an edit of the text watermark.
    imageWidget = new QWidget(this);
    imageWidget->hide();
    auto* ig = new QGridLayout(imageWidget);
    ig->addWidget(new QLabel(QStringLiteral("图片路径"), imageWidget), 0, 0);
    ImageWaterPath = new QLineEdit(imageWidget);
    ImageWaterPath->setReadOnly(true);
    pathChoose = new QPushButton(QStringLiteral("选择"), imageWidget);
    pathChoose->setFixedSize(70, 28);
    ig->addWidget(ImageWaterPath, 0, 1);
    ig->addWidget(pathChoose, 0, 2);
    ig->addWidget(new QLabel(QStringLiteral("坐标X:"), imageWidget), 1, 0);
    ig->addWidget(new QLabel(QStringLiteral("坐标Y:"), imageWidget), 2, 0);
    Xline = new QLineEdit(QStringLiteral("0"), imageWidget);
    Yline = new QLineEdit(QStringLiteral("0"), imageWidget);
    ig->addWidget(Xline, 1, 1);
    ig->addWidget(Yline, 2, 1);
    for (QLineEdit* e : {ImageWaterPath, Xline, Yline}) {
        e->setFixedHeight(28);
        e->setStyleSheet(editStyle);
    }
    // The validator keeps letters out of typed input but allows any int, negative ones included.
    // The range itself is enforced by clampPoint, which also covers text set by code.
    Xline->setValidator(new QIntValidator(Xline));
    Yline->setValidator(new QIntValidator(Yline));
    maintabwidget->addTab(water, QStringLiteral("水印设置"));

    // Tab 1: book export.
    auto* book = new QWidget(maintabwidget);
    auto* bv = new QVBoxLayout(book);
    bv->setContentsMargins(0, 10, 0, 0);
    bookgroup = new QButtonGroup(this);
    struct BookEntry {
        QRadioButton** radio;
        const char* text;
        QString icon;
    };
    // The position in this table becomes the button id and so the export index in bookexportindex.
    // New modes belong at the end, or saved indexes would point to a different mode.
    const BookEntry entries[] = {
        {&lefttorightbtn, "左右页分开导出(翻右页)", t.bookLefttoRightpath},
        {&righttoleftbtn, "左右页分开导出(翻左页)", t.bookRighttoLeftpath},
        {&merginbtn, "左右页拼接后一起导出", t.bookMergepath},
        {&onlyleftbtn, "只导出左页", t.bookOnlyLeftpath},
        {&onlyrightbtn, "只导出右页", t.bookOnlyRightpath},
    };
    for (int i = 0; i < 5; ++i) {
        *entries[i].radio = new QRadioButton(QString::fromUtf8(entries[i].text), book);
        // An icon named by icon.ini: one of the program's own pictures, not a user's file.
        (*entries[i].radio)->setIcon(QIcon(entries[i].icon));
        (*entries[i].radio)->setIconSize(QSize(70, 60));
        (*entries[i].radio)->setStyleSheet(radioStyle);
        bookgroup->addButton(*entries[i].radio, i);
        bv->addWidget(*entries[i].radio);
    }
    bv->addStretch();
    maintabwidget->addTab(book, QStringLiteral("拍书导出设置"));
}

void ImageSet::fillColorCombo()
{
    for (const NamedColor& c : kColors) {
        const QColor color(c.r, c.g, c.b);
        watermarkcolorcomboBox->addItem(colorIcon(color), QString::fromUtf8(c.name), color);
    }
    // Without this switch the custom name is missing from the list. A record that carries it is
    // then shown as the first colour, and applyCustomColor finds no entry to repaint.
    if (m_toolhelper.bIsSupportOtherColors) {
        const QColor custom(cred, cgreen, cblue, 255);
        watermarkcolorcomboBox->addItem(colorIcon(custom), QString::fromUtf8(kCustomColor), custom);
    }
}

void ImageSet::UpdateBook(bool bIsBook)
{
    if (bIsBook) {
        qInfo("ImageSet::UpdateBook() -- 含拍书功能");
    } else {
        qInfo("ImageSet::UpdateBook() -- 不含拍书功能");
        // removeTab goes by the current position, and the book page is at 1 while the watermark
        // page is still there. If both pages are to go, this function has to be called before
        // UpdateWaterMark.
        maintabwidget->removeTab(1);
    }
}

void ImageSet::UpdateWaterMark(bool bIsWater)
{
    if (bIsWater) {
        qInfo("ImageSet::UpdateWaterMark() -- 含水印设置功能");
    } else {
        qInfo("ImageSet::UpdateWaterMark() -- 不含水印设置功能");
        // Takes the page out of the tabs but does not delete it. Its controls stay valid, so
        // filling and confirming still work with the values they hold.
        maintabwidget->removeTab(0);
    }
}

// Turns a position code into its button and gives null for a code outside 0 to 3. The loops in
// this class stay inside that range and use the result unchecked.
QPushButton* ImageSet::formatButton(int code) const
{
    QPushButton* const buttons[] = {topformat, centerformat, totalformat, bottomformat};
    return (code >= 0 && code < 4) ? buttons[code] : nullptr;
}

// Restyles all four buttons, so the one chosen before loses its mark. The choice goes to
// formatCode alone; waterparam receives it on confirmation.
void ImageSet::selectFormat(int code)
{
    formatCode = code;
    for (int i = 0; i < 4; ++i) {
        formatButton(i)->setStyleSheet(i == code ? m_positionStyles[i].selected : m_positionStyles[i].normal);
    }
}

void ImageSet::slotDisableCenterWidget()
{
    // The casts give the braced list a single element type; with the different widget classes the
    // loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(textLineEdit), static_cast<QWidget*>(sizecomboBox),
                       static_cast<QWidget*>(watermarkcolorcomboBox), static_cast<QWidget*>(transparentcomboBox)})
        w->setEnabled(false);
    for (int i = 0; i < 4; ++i) {
        // formatCode is left alone, so slotEnableCenterWidget can mark the same position again
        // when the text watermark is switched back on.
        formatButton(i)->setStyleSheet(m_positionStyles[i].disabled);
        formatButton(i)->setEnabled(false);
    }
}

void ImageSet::slotEnableCenterWidget()
{
    for (QWidget* w : {static_cast<QWidget*>(textLineEdit), static_cast<QWidget*>(sizecomboBox),
                       static_cast<QWidget*>(watermarkcolorcomboBox), static_cast<QWidget*>(transparentcomboBox)})
        w->setEnabled(true);
    for (int i = 0; i < 4; ++i) {
        formatButton(i)->setEnabled(true);
        formatButton(i)->setStyleSheet(i == formatCode ? m_positionStyles[i].selected : m_positionStyles[i].normal);
    }
}

void ImageSet::slotDisableImageWidget()
{
    for (QWidget* w : {static_cast<QWidget*>(ImageWaterPath), static_cast<QWidget*>(pathChoose),
                       static_cast<QWidget*>(Xline), static_cast<QWidget*>(Yline)})
        w->setEnabled(false);
}

void ImageSet::slotEnableImageWidget()
{
    for (QWidget* w : {static_cast<QWidget*>(ImageWaterPath), static_cast<QWidget*>(pathChoose),
                       static_cast<QWidget*>(Xline), static_cast<QWidget*>(Yline)})
        w->setEnabled(true);
}

// Used for the first filling and for cancelling: it overwrites the controls and the working colour
// with what waterparam and bookexportindex hold.
void ImageSet::slotUpdateImageUI()
{
    formatCode = waterparam.nPositionCode;
    if (!waterparam.bIsWater) {
        withoutwatermarkbtn->setChecked(true);
        // setChecked does not send clicked, so onButtonWaterMarkGroupClicked does not run here and
        // the groups have to be switched by hand.
        slotDisableCenterWidget();
        slotDisableImageWidget();
    } else if (waterparam.bIsWaterImage) {
        slotEnableImageWidget();
    } else {
        slotEnableCenterWidget();
        watermarkbtn->setChecked(true);
        if (formatCode >= 0 && formatCode < 4)
            selectFormat(formatCode);
    }

    const int sizeIndex = sizecomboBox->findText(QString::number(waterparam.nFontSize));
    // Index 0 serves as the fallback. A size of 24 is found at index 4 and selected; 18 is not in
    // the list, so findText gives -1 and the automatic entry is shown, which confirming then
    // stores as 0.
    sizecomboBox->setCurrentIndex(waterparam.nFontSize != 0 && sizeIndex > 0 ? sizeIndex : 0);

    // Drops a colour that was picked but never confirmed.
    cred = waterparam.nFontR;
    cgreen = waterparam.nFontG;
    cblue = waterparam.nFontB;
    strImagePath = QString::fromUtf8(m_imagePath);
    ImageWaterPath->setText(strImagePath);
    textLineEdit->setText(QString::fromUtf8(m_content));
    Xline->setText(QString::number(waterparam.nWaterPointX));
    Yline->setText(QString::number(waterparam.nWaterPointY));
    transparentcomboBox->setCurrentIndex(waterparam.nOpacity);

    if (QAbstractButton* b = bookgroup->button(bookexportindex)) {
        b->setChecked(true);
    } else {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment. An index without a button, such as -1, thus shows no choice, and
        // checkedId returns -1 on confirmation.
        bookgroup->setExclusive(false);
        for (QAbstractButton* r : bookgroup->buttons())
            r->setChecked(false);
        bookgroup->setExclusive(true);
    }

    const int colorIndex = watermarkcolorcomboBox->findText(QString::fromUtf8(m_colorName), Qt::MatchExactly);
    // Changes the display but not the working colour. With an unknown name black is shown, and
    // confirming then sets the colour to 0, 0, 0 through setStandardColor.
    watermarkcolorcomboBox->setCurrentIndex(colorIndex >= 0 ? colorIndex : 0);
}

void ImageSet::onButtonWaterMarkGroupClicked()
{
    switch (watermarkgroup->checkedId()) {
    case 0:
        emit signalDisableCenterWidget();
        emit signalDisableImageWidget();
        break;
    case 1:
        emit signalEnableImageWidget();
        emit signalDisableCenterWidget();
        break;
    case 2:
        emit signalEnableCenterWidget();
        emit signalDisableImageWidget();
        break;
    default:
        break;
    }
}

void ImageSet::onButtontopformatClicked() { selectFormat(0); }
void ImageSet::onButtoncenterformatClicked() { selectFormat(1); }
void ImageSet::onButtontotalformatClicked() { selectFormat(2); }
void ImageSet::onButtonbottomformatClicked() { selectFormat(3); }

// Sets the working colour from a name in kColors, fully opaque. A name that is not in the table
// leaves the colour as it was.
void ImageSet::setStandardColor(const QString& name)
{
    for (const NamedColor& c : kColors) {
        if (name == QString::fromUtf8(c.name)) {
            cred = c.r;
            cgreen = c.g;
            cblue = c.b;
            calpha = 255;
            return;
        }
    }
}

// Ignores the index and goes by the text, since the entries are told apart by name. The dialog
// opens on the current working colour.
void ImageSet::waterMarkColorChoose(int)
{
    const QString name = watermarkcolorcomboBox->currentText();
    if (name == QString::fromUtf8(kCustomColor))
        applyCustomColor(QColorDialog::getColor(QColor(cred, cgreen, cblue, 255), nullptr, QString()));
    else
        setStandardColor(name);
}

void ImageSet::applyCustomColor(const QColor& color)
{
    // The dialog returns an invalid colour when it is cancelled; the previous working colour then
    // stays in force.
    if (!color.isValid()) {
        qWarning("QColor Not  valid !!!!!!!!");
        return;
    }
    cred = color.red();
    cgreen = color.green();
    cblue = color.blue();
    calpha = color.alpha();
    const int custom = watermarkcolorcomboBox->findText(QString::fromUtf8(kCustomColor));
    // findText gives -1 when the list has no custom entry. Otherwise icon and data are renewed, so
    // the entry shows the colour just picked.
    if (custom >= 0) {
        const QColor opaque(cred, cgreen, cblue, 255);
        watermarkcolorcomboBox->setItemIcon(custom, colorIcon(opaque));
        watermarkcolorcomboBox->setItemData(custom, opaque);
    }
}

void ImageSet::onLineEditTextChanged(QString text)
{
    // The field accepts at most 30 characters, so the test is met when the limit is reached: 29
    // pass silently, the 30th brings the warning. Text entered in another mode is not reported.
    if (text.length() >= kMaxTextLength && watermarkgroup->checkedId() == 2) {
        qWarning("文字水印输入长度将超出30,请注意检验!");
        if (setinfo.IsErrorTip)
            zvsettings::warn(this, m_toolhelper.warningTitle, m_toolhelper.waterMarkLengthOverFlow, QMessageBox::Ok);
    }
}

void ImageSet::onButtonFileChooseClicked()
{
    // Starts in the folder of the current image if that file exists. An empty or vanished path
    // leads to the documents folder instead.
    const QString start = QFileInfo::exists(strImagePath)
                              ? QFileInfo(strImagePath).absolutePath()
                              : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QStringList files =
        QFileDialog::getOpenFileNames(m_toolhelper.dialogHasParent ? this : nullptr, QStringLiteral("打开图片"), start,
                                      QStringLiteral("图像(*.bmp *.jpg *.png *.tiff)"));
    // Several files can be marked in the dialog, but the first one is taken. An empty list means
    // the dialog was cancelled, and the old path is kept.
    if (!files.isEmpty())
        strImagePath = files.first();
    ImageWaterPath->setText(strImagePath);
    qInfo("ImageSet::onButtonFileChooseClicked() __ 图片水印的路径为:%s", qUtf8Printable(strImagePath));
}

void ImageSet::onLineEditXLineChanged(QString text) { clampPoint(Xline, text); }
void ImageSet::onLineEditYLineChanged(QString text) { clampPoint(Yline, text); }

void ImageSet::onButtonMakeSureClicked()
{
    const CToolHelper& t = m_toolhelper;
    const QString colorName = watermarkcolorcomboBox->currentText();
    // Works out the colour again from the name on display, because an entry selected by code never
    // went through waterMarkColorChoose. The custom entry has no fixed values and keeps the
    // working colour.
    if (colorName != QString::fromUtf8(kCustomColor))
        setStandardColor(colorName);

    // The mode is kept aside until every check has passed, so that a refused
    // confirmation leaves the record as it was.
    bool isWater = waterparam.bIsWater;
    bool isImage = waterparam.bIsWaterImage;
    switch (watermarkgroup->checkedId()) {
    case 0: isWater = false; isImage = false; break;
    case 1: isWater = true; isImage = true; break;
    case 2: isWater = true; isImage = false; break;
    default: break;
    }

    if (isImage) {
        const QString path = ImageWaterPath->text();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            if (setinfo.IsErrorTip)
                zvsettings::warn(this, t.warningTitle, t.waterImagePathIsNotExist, QMessageBox::Yes);
            return;
        }
        if (path.length() >= kMaxImagePathLength) {
            qWarning("图片水印路径过长,设置失败");
            if (setinfo.IsErrorTip)
                zvsettings::warn(this, t.warningTitle, t.waterImagePathOverFlow, QMessageBox::Yes);
            return;
        }
    }

    QString text = textLineEdit->text();
    // With error tips on, the user is asked, and any answer but Yes returns with the record
    // unchanged. With tips off there is no question and the default text is used at once.
    if (isWater && !isImage && text.isEmpty()) {
        if (setinfo.IsErrorTip) {
            if (QMessageBox::question(this, t.tipTitle, t.waterMarkLengthIsNull, QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
                return;
            qInfo("将使用默认水印文字！！！");
        } else {
            qWarning("无文字水印，无错误提示，无法正确设置");
        }
        text = QStringLiteral("WATERMARK");
        textLineEdit->setText(text);
    }

    // No return follows from here on, so the record is either updated completely or not at all.
    waterparam.bIsWater = isWater;
    waterparam.bIsWaterImage = isImage;
    m_imagePath = ImageWaterPath->text().toUtf8();
    m_content = text.toUtf8();
    m_colorName = colorName.toUtf8();
    // The assignments above gave the arrays new buffers, so the pointers are renewed before the
    // record is sent out.
    waterparam.szWaterImagePath = m_imagePath.data();
    waterparam.szWaterContent = m_content.data();
    waterparam.szWaterFont = m_font.data();
    waterparam.nColor = m_colorName.data();
    waterparam.nWaterPointX = Xline->text().toInt(nullptr, 10);
    waterparam.nWaterPointY = Yline->text().toInt(nullptr, 10);
    // Entry 0 is a word, not a number, and is stored as 0; an entry such as "24" is stored as 24.
    waterparam.nFontSize = sizecomboBox->currentIndex() == 0 ? 0 : sizecomboBox->currentText().toInt();
    waterparam.nFontR = cred;
    waterparam.nFontG = cgreen;
    waterparam.nFontB = cblue;
    waterparam.nOpacity = transparentcomboBox->currentIndex();
    waterparam.nPositionCode = formatCode;

    // The mode goes out before the details. The record's pointers lead into this window's arrays,
    // so a receiver that needs the texts beyond the next confirmation or the life of the window
    // has to copy them.
    emit signalIsWaterMark(waterparam.bIsWater, waterparam.bIsWaterImage);
    emit signalUpdateWaterMarkParam(waterparam);
    bookexportindex = bookgroup->checkedId();
    emit signalUpdateBookExportParam(bookexportindex);
    onButtonCloseClicked();
}

void ImageSet::onButtonCancelClicked()
{
    // Puts the controls back first, so the window shows the stored values if it is opened again.
    // waterparam was not touched by the edits, so the signal below repeats the mode that was
    // already in force.
    emit signalUpdateImageUI();
    emit signalIsWaterMark(waterparam.bIsWater, waterparam.bIsWaterImage);
    onButtonCloseClicked();
}

// The last step of confirming and cancelling as well as the slot of the title bar's button, so
// signalChangeStatus goes out before the window closes on all three ways.
void ImageSet::onButtonCloseClicked()
{
    emit signalChangeStatus();
    close();
}
