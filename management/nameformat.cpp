/*
 * Builds the picture naming window and the styling helpers it shares with other windows. The
 * constructor loads the icon.ini settings, builds the widgets, connects them and then shows the
 * stored rule with signals blocked. While the user edits, the change handlers correct bad input
 * and redraw the example label, but the stored rule stays as it was. Confirming copies the fields
 * into saveparam, nameSetType and saveType and sends them out by signal. Cancelling puts the
 * stored rule back into the fields, and both cancelling and closing report the stored rule's
 * example again.
 */
#include "nameformat.h"

#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>

#include "titlebar.h"

namespace zvsettings {

namespace {
// Gives the bare "r,g,b" list that goes inside rgb() in a style sheet, so red becomes "255,0,0".
// Alpha is dropped.
QString rgb(const QColor& c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}
}  // namespace

// The bar is created as a child of w, which therefore owns and deletes it. The caller connects the
// close button, since nothing is connected here.
TitleBar* closeOnlyTitleBar(QWidget* w, const CToolHelper& t, const QString& title, int width,
                            int closeIconSize, const QString& closeTip) {
    auto* bar = new TitleBar(w);
    bar->setTitleContent(title, 9);
    bar->setTitleWidth(width);
    bar->setBackgroundColor(t.title_background_R, t.title_background_G, t.title_background_B, false);
    bar->setButtonType(ONLY_CLOSE_BUTTON);
    bar->m_pButtonClose->setFixedSize(36, 30);
    bar->m_pButtonClose->setIconSize(QSize(closeIconSize, closeIconSize));
    bar->m_pButtonClose->setToolTip(closeTip);
    bar->m_pButtonClose->setStyleSheet(closeButtonStyle(t, 6));
    return bar;
}

QString closeButtonStyle(const CToolHelper& t, int radius)
{
    // The style's pictures are icons named by icon.ini, the program's own.
    const QString rule = QStringLiteral("QPushButton%1{border-image: url(%2);background: rgb(%3);border-radius:%4px;"
                                        "outline:none;}");
    // In each rule the three-string arg fills %1 to %3 in one pass, which leaves %4 as the lowest
    // marker for the radius. The :pressed rule comes after :hover because a pressed button is
    // usually hovered too, and of two equally specific matching rules the later one wins.
    return QStringLiteral("%1\n%2\n%3")
        .arg(rule.arg(QString(), t.closeiconpath,
                      rgb(QColor(t.title_normal_R, t.title_normal_G, t.title_normal_B)))
                 .arg(radius),
             rule.arg(QStringLiteral(":hover"), t.closepressiconpath,
                      rgb(QColor(t.close_hovor_R, t.close_hovor_G, t.close_hovor_B)))
                 .arg(radius),
             rule.arg(QStringLiteral(":pressed"), t.closepressiconpath,
                      rgb(QColor(t.close_pressed_R, t.close_pressed_G, t.close_pressed_B)))
                 .arg(radius));
}

QString colorButtonStyle(const QColor& normal, const QColor& hover, const QColor& pressed, int radius)
{
    // Filled like the rule in closeButtonStyle, but without a picture, so the radius is %3. A
    // normal colour of 1,2,3 and radius 10 give "QPushButton{background:
    // rgb(1,2,3);border-radius:10px;outline:none;}".
    const QString rule = QStringLiteral("QPushButton%1{background: rgb(%2);border-radius:%3px;outline:none;}");
    return QStringLiteral("%1\n%2\n%3")
        .arg(rule.arg(QString(), rgb(normal)).arg(radius), rule.arg(QStringLiteral(":hover"), rgb(hover)).arg(radius),
             rule.arg(QStringLiteral(":pressed"), rgb(pressed)).arg(radius));
}

QString lineEditStyle(const CToolHelper& t)
{
    return QStringLiteral("QLineEdit{border:1px solid rgb(%1);border-radius:6px;background:transparent;}")
        .arg(rgb(t.lineeditBordercolor));
}

QString radioStyle(const CToolHelper& t)
{
    // Only the checked indicator is styled; an unchecked one keeps the look of the current style.
    return QStringLiteral("QRadioButton::indicator:checked {background-color: rgb(%1);border:3px solid rgb(%2);"
                          "border-radius:7px;}")
        .arg(rgb(t.radiobuttonbackcolor), rgb(t.radiobuttonbordercolor));
}

QString tabBarStyle(const CToolHelper& t)
{
    // The 2px top margin on unselected tabs makes the selected one stand slightly higher than its
    // neighbours.
    return QStringLiteral("QTabBar::tab{background-color:rgb(%1);min-width:150px;min-height:30px;border: 1px solid "
                          "rgb(%2);border-top-left-radius: 4px;border-top-right-radius: 4px;}"
                          "QTabBar::tab:selected{background-color:rgb(%3);}QTabBar::tab:!selected{margin-top:2px;}")
        .arg(rgb(t.tabBackgroundcolor), rgb(t.tabBordercolor), rgb(t.tabSelectioncolor));
}

void fillBackground(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    // This is a copy, so the new colour takes effect only once the palette is set back on the
    // widget. The other roles keep their colours.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

void centreOnDesktop(QWidget* w)
{
    // Works from the window's current size, so resize it first. A 350x450 window on a 1920x1080
    // screen goes to (1920-350)/2 = 785 and (1080-450)/2 = 315. Without a primary screen the
    // window stays where it is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desk = screen->geometry();
    w->move((desk.width() - w->width()) / 2, (desk.height() - w->height()) / 2);
}

void warn(QWidget* parent, const QString& title, const QString& text, int button)
{
    // Blocks until the user answers. The button number must be a QMessageBox::StandardButton
    // value, because the cast does not check it, and the answer is not passed back.
    QMessageBox::warning(parent, title, text, static_cast<QMessageBox::StandardButton>(button));
}

}  // namespace zvsettings

NameFormat::NameFormat(SAVENAMEPARAM saveinfo, int nameformatType, int savesType, bool IsErrorTip,
                       QWidget* parent)
    : QMainWindow(parent), saveparam(saveinfo), nameSetType(nameformatType), saveType(savesType),
      m_bIsErrorTip(IsErrorTip)
{
    // Must come before buildUi(), which takes its colours, icon paths and texts from m_toolhelper.
    m_toolhelper.SettingAllSets();
    buildUi();

    // The widgets connected here exist only after buildUi().
    connect(m_titleBar->m_pButtonClose, &QPushButton::clicked, this, &NameFormat::onButtonCloseSlot);
    connect(timeNameRadio, &QRadioButton::clicked, this, &NameFormat::onButtonNameSetGroupClicked);
    connect(customRadio, &QRadioButton::clicked, this, &NameFormat::onButtonNameSetGroupClicked);
    connect(makesureButton, &QPushButton::clicked, this, &NameFormat::onButtonMakeSureSlot);
    connect(cancelButton, &QPushButton::clicked, this, &NameFormat::onButtonCancelSlot);
    connect(nameBaseLine, &QLineEdit::textChanged, this, &NameFormat::onLineEditNameBaseChanged);
    connect(startNum, &QLineEdit::textChanged, this, &NameFormat::onLineEditStartNumChanged);

    // The fields show the stored rule before their handlers can react; the
    // 30-character limit is applied after a longer stored prefix is shown.
    nameBaseLine->blockSignals(true);
    startNum->blockSignals(true);
    nameBaseLine->setText(saveparam.nameBase);
    // Setting the limit also cuts text already in the field to 30 characters. saveparam keeps the
    // full prefix until the user confirms.
    nameBaseLine->setMaxLength(30);
    startNum->setText(QString::number(saveparam.startNum));
    nameBaseLine->blockSignals(false);
    startNum->blockSignals(false);

    // Type 0 names by time and any other value counts as custom. setChecked() does not emit
    // clicked, so onButtonNameSetGroupClicked() does not run and the fields and the example have
    // to be set here.
    if (nameSetType == 0) {
        timeNameRadio->setChecked(true);
        setFieldsEnabled(false);
        expLabel->setText(QStringLiteral("例:%1").arg(exampleName(0, QString(), QString(), 0)));
    } else {
        customRadio->setChecked(true);
        setFieldsEnabled(true);
        showStoredExample();
    }
    // Only 1 selects overwriting; any other stored value falls back to appending a number.
    if (saveType == 1)
        coverRadio->setChecked(true);
    else
        addRadio->setChecked(true);
}

NameFormat::~NameFormat() = default;

QString NameFormat::exampleName(int nameSetType, const QString& base, const QString& separator, qint64 num)
{
    // Time naming ignores the other arguments. The result has 14 digits: 5 March 2030, 14:07:09
    // gives "20300305140709".
    if (nameSetType == 0)
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    // The number is not padded: "A", "_" and 7 give "A_7". All three strings go in with one arg
    // call, so a prefix that itself contains "%2" is left as typed.
    return QStringLiteral("%1%2%3").arg(base, separator, QString::number(num));
}

void NameFormat::buildUi()
{
    const CToolHelper& t = m_toolhelper;
    // The size is set first because centreOnDesktop() and the title bar width below both read it.
    resize(350, 450);
    setMinimumSize(350, 450);
    zvsettings::centreOnDesktop(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    zvsettings::fillBackground(this, t.nameformatuicolor);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));
    setWindowTitle(t.titlename);

    m_titleBar = zvsettings::closeOnlyTitleBar(this, t, QStringLiteral("文件命名设置"), width(), 13, t.closetip);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    // The title bar belongs to no layout, so this empty strip leaves room for it above the
    // settings.
    auto* spacer = new QWidget(central);
    spacer->setFixedHeight(30);
    v->addWidget(spacer);

    auto* group = new QGroupBox(QStringLiteral("名称设置"), central);
    group->setStyleSheet(QStringLiteral(
        "QGroupBox::title{subcontrol-origin:margin;subcontrol-position:top left;left: 15px;top:12px;padding:0;}"));
    auto* gv = new QVBoxLayout(group);
    timeNameRadio = new QRadioButton(QStringLiteral("时间日期"), group);
    auto* tip = new QLabel(t.nameformatTimeTip, group);
    tip->setWordWrap(true);
    customRadio = new QRadioButton(QStringLiteral("自定义"), group);
    gv->addWidget(timeNameRadio);
    gv->addWidget(tip);
    gv->addWidget(customRadio);
    // The edit is passed as a reference to a pointer, so each call stores the new field in the
    // member that the handlers use.
    auto addRow = [&](const QString& caption, QLineEdit*& edit) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(caption, group);
        label->setFixedWidth(60);
        edit = new QLineEdit(group);
        edit->setFixedWidth(130);
        edit->setFixedHeight(25);
        edit->setStyleSheet(zvsettings::lineEditStyle(t));
        row->addStretch();
        row->addWidget(label);
        row->addWidget(edit);
        row->addStretch();
        gv->addLayout(row);
    };
    addRow(QStringLiteral("前缀"), nameBaseLine);
    addRow(QStringLiteral("起始位"), startNum);
    // The validator has no range and admits any int, negative ones too.
    // onLineEditStartNumChanged() narrows the value to 1 to 10000.
    startNum->setValidator(new QIntValidator(startNum));
    v->addWidget(group);

    expLabel = new QLabel(central);
    expLabel->setStyleSheet(QStringLiteral("QLabel{border: 1px solid;}"));
    expLabel->setFixedHeight(30);
    v->addWidget(expLabel);
    coverRadio = new QRadioButton(QStringLiteral("覆盖同名文件"), central);
    addRadio = new QRadioButton(QStringLiteral("同名文件追加编号"), central);
    v->addWidget(coverRadio);
    v->addWidget(addRadio);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    makesureButton = new QPushButton(QStringLiteral("确定"), central);
    cancelButton = new QPushButton(QStringLiteral("取消"), central);
    const QString style =
        zvsettings::colorButtonStyle(QColor(t.ui_normal_R, t.ui_normal_G, t.ui_normal_B),
                                     QColor(t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B),
                                     QColor(t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B), 10);
    for (QPushButton* b : {makesureButton, cancelButton}) {
        b->setFixedSize(70, 28);
        b->setStyleSheet(style);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    setCentralWidget(central);
    // The central widget was created after the title bar and has the same parent, so it would
    // otherwise lie above the bar and cover it.
    m_titleBar->raise();

    // The ids equal the stored codes: 0 for time and 1 for custom here, 1 for overwrite and 0 for
    // append below. onButtonNameSetGroupClicked() and onLineEditNameBaseChanged() depend on the
    // first pair.
    nameSetRadioGroup = new QButtonGroup(this);
    nameSetRadioGroup->addButton(timeNameRadio, 0);
    nameSetRadioGroup->addButton(customRadio, 1);
    saveTypeRadioGroup = new QButtonGroup(this);
    saveTypeRadioGroup->addButton(coverRadio, 1);
    saveTypeRadioGroup->addButton(addRadio, 0);
    for (QRadioButton* r : {timeNameRadio, customRadio, coverRadio, addRadio})
        r->setStyleSheet(zvsettings::radioStyle(t));
}

void NameFormat::setFieldsEnabled(bool on)
{
    nameBaseLine->setEnabled(on);
    startNum->setEnabled(on);
}

void NameFormat::showStoredExample()
{
    // Uses the stored rule and not the text in the fields, so edits that are not yet confirmed do
    // not appear in this example.
    expLabel->setText(QStringLiteral("例:%1").arg(exampleName(1, saveparam.nameBase, saveparam.strSeparator,
                                                               saveparam.startNum)));
}

void NameFormat::onButtonNameSetGroupClicked()
{
    // Runs only on a user's click. It switches the fields and the example; nameSetType changes
    // only when the user confirms.
    if (nameSetRadioGroup->checkedId() == 0) {
        setFieldsEnabled(false);
        expLabel->setText(QStringLiteral("例:%1").arg(exampleName(0, QString(), QString(), 0)));
    } else if (nameSetRadioGroup->checkedId() == 1) {
        setFieldsEnabled(true);
        showStoredExample();
    }
}

void NameFormat::onLineEditNameBaseChanged(QString name)
{
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('/'))) {
        std::printf("存在非法字符\n");
        std::fflush(stdout);
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("非法字符，重新输入"), QMessageBox::Ok);
        // clear() and setText() each emit textChanged, so this handler runs twice more inside this
        // call, first with an empty name and then with the replacement. The last run leaves the
        // right example, and returning afterwards keeps the rejected name out of the label.
        nameBaseLine->clear();
        nameBaseLine->setText(QStringLiteral("CameraImag"));
        return;  // the handler ran again for the replacement text
    }
    expLabel->setText(QStringLiteral("例:%1%2%3").arg(name, saveparam.strSeparator, startNum->text()));
    // The field holds at most 30 characters, so this is true exactly when it is full. The log line
    // is written either way, while the message box depends on m_bIsErrorTip.
    if (name.length() >= 30 && nameSetRadioGroup->checkedId() == 1) {
        qWarning("命名前缀输入长度将超出30,请注意检验!");
        if (m_bIsErrorTip)
            zvsettings::warn(this, m_toolhelper.warningTitle, m_toolhelper.nameLengthOverFlow, QMessageBox::Ok);
    }
}

void NameFormat::onLineEditStartNumChanged(QString num)
{
    bool ok = false;
    qint64 n = num.toLongLong(&ok, 10);
    // Empty text or a lone minus sign does not parse and counts as 0, which the next step turns
    // into 1. Emptying the field therefore puts "1" into it at once.
    if (!ok)
        n = 0;
    if (n <= 0) {
        n = 1;
        // setText() runs this handler again when the text differs. The nested call finds a value
        // within range, or 10000 itself, whose text is then already the same and emits nothing, so
        // the recursion ends. Typing 25000 leaves 10000.
        startNum->setText(QStringLiteral("1"));
    } else if (n >= 10000) {
        n = 10000;
        startNum->setText(QStringLiteral("10000"));
    }
    // Shows the parsed number, so "007" in the field appears as 7.
    expLabel->setText(
        QStringLiteral("例:%1%2%3").arg(nameBaseLine->text(), saveparam.strSeparator, QString::number(n)));
}

void NameFormat::onButtonMakeSureSlot()
{
    // Checked before the naming mode, so time naming needs a prefix in the field as well. The
    // window stays open, and without m_bIsErrorTip it does so silently.
    if (nameBaseLine->text().isEmpty()) {
        if (m_bIsErrorTip)
            zvsettings::warn(this, m_toolhelper.warningTitle, m_toolhelper.nameformatnulltip, QMessageBox::Yes);
        return;
    }
    saveparam.nameBase = nameBaseLine->text();
    // Text the user edited was already held to 1 to 10000. A stored number shown by the
    // constructor and left untouched did not pass that limit.
    saveparam.startNum = startNum->text().toInt(nullptr, 10);
    QString label;
    if (timeNameRadio->isChecked()) {
        nameSetType = 0;
        label = exampleName(0, QString(), QString(), 0);
    } else {
        nameSetType = 1;
        label = exampleName(1, saveparam.nameBase, saveparam.strSeparator, saveparam.startNum);
    }
    // The signals go out while the window is still open, the label first and then the rule.
    // close() is called directly and not through onButtonCloseSlot(), which would send the label
    // and status signals a second time.
    emit signalUpdateSetUINameLabel(label);
    saveType = coverRadio->isChecked() ? 1 : 0;
    emit signalUpdateSaveParam(saveparam, nameSetType, saveType);
    emit signalChangedNameFormatStatus();
    close();
}

void NameFormat::onButtonCancelSlot()
{
    qWarning("NameFormat::onButtonCancelSlot() __ 还原至初始设置.");
    if (nameSetType == 0)
        timeNameRadio->setChecked(true);
    else if (nameSetType == 1)
        customRadio->setChecked(true);
    if (saveType == 0)
        addRadio->setChecked(true);
    else if (saveType == 1)
        coverRadio->setChecked(true);
    // With signals blocked, the stored values do not pass through the change handlers, which could
    // rewrite them or open a message box during a cancel.
    nameBaseLine->blockSignals(true);
    startNum->blockSignals(true);
    nameBaseLine->setText(saveparam.nameBase);
    startNum->setText(QString::number(saveparam.startNum));
    nameBaseLine->blockSignals(false);
    startNum->blockSignals(false);
    showStoredExample();
    onButtonCloseSlot();
}

void NameFormat::onButtonCloseSlot()
{
    // Built from the stored rule, so the receiver's label shows what is in force and not an
    // abandoned edit. As in the constructor, any type but 0 counts as custom.
    emit signalUpdateSetUINameLabel(
        exampleName(nameSetType == 0 ? 0 : 1, saveparam.nameBase, saveparam.strSeparator, saveparam.startNum));
    emit signalChangedNameFormatStatus();
    close();
}
