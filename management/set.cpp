/*
 * Runs the general settings window on its own copy of the caller's settings. The constructor loads
 * the configuration, copies the settings, builds the widgets, fills the device block and connects
 * the signals last. A chosen folder has to pass refuse() before it enters setParam, while naming
 * changes come back by signal from a NameFormat window shown in place of this one. The opener gets
 * the result through updateSetParam, which is emitted only when the close button finds the folder
 * acceptable.
 */
#include "set.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

#include "titlebar.h"

namespace {
// Folders of this length or longer are refused.
constexpr int kMaxPathLength = 71;
}  // namespace

Set::Set(SETPARAM setinfo, DEVPARAM devinfo, int Pid, int Vid, QWidget* parent)
    : QMainWindow(parent), m_parent(parent)
{
    // Must run before buildUi(), which reads colours, icon paths and texts from the helper.
    m_toolhelper.SettingAllSets();
    m_bIsNameFormatUI = false;
    setParam.savepath = setinfo.savepath;
    setParam.nameFormat = setinfo.nameFormat;
    setParam.nameformatType = setinfo.nameformatType;
    setParam.saveType = setinfo.saveType;
    setParam.IsScanVoice = setinfo.IsScanVoice;
    setParam.IsErrorTip = setinfo.IsErrorTip;
    // Kept unchanged as the baseline that onButtonCloseClicked() compares with to tell whether the
    // folder is a new one.
    m_originalPath = setParam.savepath;

    buildUi();
    // Needs the labels and bottomwidget that buildUi() creates, so the two calls cannot change
    // places.
    fillDeviceBlock(devinfo, Pid, Vid);

    // Connected after buildUi() so that the setChecked() calls there do not run the slots. The
    // error box is ticked there whatever IsErrorTip holds, and an earlier connection would have
    // switched that setting on.
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, &Set::onButtonCloseClicked);
    connect(selectbtn, &QPushButton::clicked, this, &Set::onButtonFileClicked);
    connect(scanvoice, &QCheckBox::stateChanged, this, &Set::scanvoiceStateChangedSlot);
    connect(error, &QCheckBox::stateChanged, this, &Set::errortipStateChangedSlot);
    connect(setFileNamebtn, &QPushButton::clicked, this, &Set::onButtonNameFormatSetSlot);
}

// nameformatui is a QPointer and turns null when the naming window is destroyed elsewhere, so the
// test also prevents a second delete. A naming window that has a parent is left to that parent.
Set::~Set()
{
    // Without an opener nobody else owns the naming window.
    if (nameformatui && !nameformatui->parent())
        delete nameformatui.data();
}

// Reads both m_toolhelper and setParam, so the constructor fills them first. The widgets get
// parents here or through their layouts, and Qt deletes them along with the window.
void Set::buildUi()
{
    const CToolHelper& t = m_toolhelper;
    resize(440, 500);
    setMinimumSize(440, 500);
    zvsettings::centreOnDesktop(this);
    // Frameless removes the system's title bar and its close button, which leaves m_titleBar to
    // provide them.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    zvsettings::fillBackground(this, t.setuicolor);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    setWindowIcon(QIcon(t.uiiconpath));
    setWindowTitle(t.titlename);

    m_titleBar = zvsettings::closeOnlyTitleBar(this, t, QStringLiteral("设置"), 440, 12, QStringLiteral("关闭"));
    m_titleBar->setTitleIcon(t.seticonpath, QSize(30, 30));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    // The title bar is added to no layout here, so this empty strip, 50 pixels high, reserves the
    // space it covers; without it the tabs would start underneath the bar.
    auto* strip = new QWidget(central);
    strip->setFixedSize(width(), 50);
    v->addWidget(strip);
    tabWidget = new QTabWidget(central);
    tabWidget->setStyleSheet(zvsettings::tabBarStyle(t));
    v->addWidget(tabWidget);

    const QString editStyle = zvsettings::lineEditStyle(t);
    const QString buttonStyle =
        zvsettings::colorButtonStyle(QColor(t.ui_hovor_R, t.ui_hovor_G, t.ui_hovor_B),
                                     QColor(t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B),
                                     QColor(t.ui_pressed_R, t.ui_pressed_G, t.ui_pressed_B), 6);

    // Tab 0: save folder, naming rule, switches.
    auto* basic = new QWidget(tabWidget);
    auto* bv = new QVBoxLayout(basic);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("存储路径"), basic));
    pathline = new QLineEdit(setParam.savepath, basic);
    pathline->setReadOnly(true);
    pathline->setFixedHeight(25);
    pathline->setStyleSheet(editStyle);
    selectbtn = new QPushButton(QStringLiteral("选择"), basic);
    selectbtn->setFixedHeight(25);
    selectbtn->setMinimumWidth(80);
    selectbtn->setStyleSheet(buttonStyle);
    row1->addWidget(pathline);
    row1->addWidget(selectbtn);
    bv->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    fileNameLabel = new QLabel(QStringLiteral("存储名称"), basic);
    fileNameEdit = new QLineEdit(basic);
    fileNameEdit->setReadOnly(true);
    fileNameEdit->setFixedHeight(25);
    fileNameEdit->setStyleSheet(editStyle);
    // Only naming types 0 and 1 get an example name; with another type the field stays empty until
    // slotUpdateSetUINameLabel() sets a text.
    if (setParam.nameformatType == 0 || setParam.nameformatType == 1)
        fileNameEdit->setText(NameFormat::exampleName(setParam.nameformatType, setParam.nameFormat.nameBase,
                                                      setParam.nameFormat.strSeparator,
                                                      setParam.nameFormat.startNum));
    setFileNamebtn = new QPushButton(QStringLiteral("文件命名设置"), basic);
    setFileNamebtn->setFixedHeight(25);
    setFileNamebtn->setMinimumWidth(80);
    setFileNamebtn->setStyleSheet(buttonStyle);
    row2->addWidget(fileNameLabel);
    row2->addWidget(fileNameEdit);
    row2->addWidget(setFileNamebtn);
    bv->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    auto* voiceLabel = new QLabel(QStringLiteral("扫描音效"), basic);
    voiceLabel->setFixedSize(100, 20);
    scanvoice = new QCheckBox(basic);
    scanvoice->setFixedSize(50, 20);
    scanvoice->setChecked(setParam.IsScanVoice);
    scanvoice->setVisible(false);
    row3->addWidget(voiceLabel);
    row3->addWidget(scanvoice);
    row3->addStretch();
    bv->addLayout(row3);

    // The error-tip switch exists but is placed in no window.
    errorLabel = new QLabel(QStringLiteral("错误提示"), this);
    errorLabel->setFixedSize(44, 20);
    error = new QCheckBox(this);
    error->setFixedSize(50, 20);
    error->setChecked(true);
    errorLabel->hide();
    error->hide();

    problemLabel = new QLabel(basic);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("QLabel{color: rgb(196,60,44);}"));
    bv->addWidget(problemLabel);
    bv->addStretch();
    tabWidget->addTab(basic, QIcon(), QStringLiteral("基础设置"));

    // Tab 1: about and the current device.
    auto* about = new QWidget(tabWidget);
    auto* av = new QVBoxLayout(about);
    auto* top = new QWidget(about);
    top->setFixedHeight(120);
    auto* tg = new QGridLayout(top);
    tg->setHorizontalSpacing(30);
    tg->setAlignment(Qt::AlignCenter);
    auto* logo = new QPushButton(top);
    logo->setFixedSize(80, 80);
    // An icon named by icon.ini: one of the program's own pictures, not a user's file.
    logo->setIcon(QIcon(t.uiiconpath));
    logo->setIconSize(QSize(80, 80));
    logo->setStyleSheet(QStringLiteral("border:none;"));
    logo->setFocusPolicy(Qt::NoFocus);
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    tg->addWidget(logo, 0, 0, 3, 1);
    auto* name = new QLabel(t.softwareName, top);
    name->setFixedHeight(20);
    auto* version = new QLabel(t.versionNumber, top);
    version->setFixedHeight(20);
    auto* tip = new QLabel(t.aboutTip, top);
    tip->setWordWrap(true);
    tg->addWidget(name, 0, 1);
    tg->addWidget(version, 1, 1);
    tg->addWidget(tip, 2, 1);
    av->addWidget(top);

    bottomwidget = new QWidget(about);
    auto* dg = new QGridLayout(bottomwidget);
    dg->setHorizontalSpacing(30);
    dg->setAlignment(Qt::AlignCenter);
    const QString captions[] = {QStringLiteral("设备名称:"), QStringLiteral("分辨率:"), QStringLiteral("设备型号:")};
    // Addresses of the member pointers, so that the loop can create each label and store it in its
    // member: row 0 sets devName, row 1 devResolution and row 2 camNum. The order must match
    // captions.
    QLabel** values[] = {&devName, &devResolution, &camNum};
    for (int i = 0; i < 3; ++i) {
        auto* caption = new QLabel(captions[i], bottomwidget);
        caption->setFixedHeight(25);
        *values[i] = new QLabel(bottomwidget);
        (*values[i])->setFixedHeight(25);
        dg->addWidget(caption, i, 0);
        dg->addWidget(*values[i], i, 1, 1, 2);
    }
    av->addWidget(bottomwidget);
    av->addStretch();
    tabWidget->addTab(about, QIcon(), QStringLiteral("关于"));

    setCentralWidget(central);
    // The central widget was created after the title bar and is therefore stacked above it;
    // raising the bar keeps it visible and clickable.
    m_titleBar->raise();
}

// Splits at a lower-case x, so "1920X1080" counts as a single part and gives an empty string, as
// do zero, negative or non-numeric sizes. Spaces around the numbers are tolerated, but the entry
// is shown as it was given.
QString Set::resolutionText(const QString& entry)
{
    const QStringList parts = entry.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return QString();
    bool okW = false, okH = false;
    const qint64 w = parts[0].trimmed().toLongLong(&okW);
    const qint64 h = parts[1].trimmed().toLongLong(&okH);
    if (!okW || !okH || w <= 0 || h <= 0)
        return QString();
    // One MP is 1024 * 1024 pixels here and fractions round up: 1920x1080 is 2073600 pixels, about
    // 1.98, and shows as "1920x1080(2MP)".
    const float mp = static_cast<float>(w * h) / 1048576.0f;
    return QStringLiteral("%1(%2MP)").arg(entry).arg(static_cast<qint64>(std::ceil(mp)));
}

// Clears the texts as well as hiding the block, because fillDeviceBlock() may already have set the
// name and resolution when it finds no model list.
void Set::hideDeviceBlock()
{
    devName->clear();
    devResolution->clear();
    camNum->clear();
    bottomwidget->hide();
}

// The block is shown only with non-zero ids, a readable device name and at least one model entry.
// The model text is then looked up by the pid and vid pair.
void Set::fillDeviceBlock(const DEVPARAM& devinfo, int Pid, int Vid)
{
    // Keeps the low 16 bits as four lower-case hex digits, padded with zeros: 3141 becomes "0c45".
    // The comparison with the model entries is case sensitive and expects exactly this form.
    const QString pidText = QStringLiteral("%1").arg(Pid & 0xffff, 4, 16, QLatin1Char('0')).toLower();
    const QString vidText = QStringLiteral("%1").arg(Vid & 0xffff, 4, 16, QLatin1Char('0')).toLower();
    if (Pid == 0 || Vid == 0) {
        hideDeviceBlock();
        return;
    }
    QString deviceName;
    if (!m_toolhelper.readCameraModel(QStringLiteral("deviceName"), QStringLiteral("name"), deviceName)) {
        hideDeviceBlock();
        return;
    }
    const QStringList& sizes = devinfo.cameraParam.cameraRelease;
    devResolution->setText(sizes.isEmpty() ? QString() : resolutionText(sizes.first()));
    devName->setText(deviceName);

    // Reads deviceInfo0, deviceInfo1 and so on until a pid or devType cannot be read. The groups
    // must therefore be numbered without gaps: if deviceInfo2 is absent, deviceInfo3 is not
    // reached.
    for (int i = 0;; ++i) {
        const QString group = QStringLiteral("deviceInfo%1").arg(i);
        CAMMODEL model;
        if (!m_toolhelper.readCameraModel(group, QStringLiteral("pid"), model.pid))
            break;
        m_toolhelper.readCameraModel(group, QStringLiteral("vid"), model.vid);
        if (!m_toolhelper.readCameraModel(group, QStringLiteral("devType"), model.devType))
            break;
        CamModelList.push_back(model);
    }
    // By now the name and resolution are filled in, so an empty list has to undo them.
    if (CamModelList.empty()) {
        hideDeviceBlock();
        return;
    }
    // The first entry matching both ids decides, and later duplicates are ignored. Without a match
    // the block stays visible with an empty model field.
    for (const CAMMODEL& m : CamModelList) {
        if (m.pid == pidText && m.vid == vidText) {
            if (!m.devType.isEmpty())
                camNum->setText(m.devType);
            break;
        }
    }
}

// Tests run from length to existence to write access, and the first failure supplies the text.
// While choosing, a missing folder is not told apart: QFileInfo reports it as not writable, so it
// gets the no-write text.
QString Set::folderProblem(const QString& folder, bool atClose) const
{
    const CToolHelper& t = m_toolhelper;
    // length() counts UTF-16 units, not bytes: a common Chinese character counts as one although
    // it takes three bytes in UTF-8. 70 units pass, 71 do not.
    if (folder.length() >= kMaxPathLength)
        return t.saveImagePathIsOverFlow;
    const QFileInfo info(folder);
    // Needed at closing because the folder may have been removed since it was chosen, or may have
    // come from the caller's settings without passing applyChosenFolder().
    if (atClose && (folder.isEmpty() || !info.isDir()))
        return t.saveImagePathIsNotExist;
    if (!info.isWritable())
        return t.saveIamgePathIsNoWrite;
    return QString();
}

// The reason is written into the window in both cases; IsErrorTip only decides between a message
// box and a log line.
void Set::errorTip(const QString& text, const char* logLine)
{
    problemLabel->setText(text);
    if (setParam.IsErrorTip)
        zvsettings::warn(this, m_toolhelper.warningTitle, text, QMessageBox::Ok);
    else
        qWarning("%s", logLine);
}

// Returns true when the folder must not be used, having already told the user or the log. An
// accepted folder also wipes the reason left by an earlier refusal.
bool Set::refuse(const QString& folder, bool atClose)
{
    const QString problem = folderProblem(folder, atClose);
    if (problem.isEmpty()) {
        problemLabel->clear();
        return false;
    }
    const char* line = "用户权限不够，无错误提示，需重新选择路径";
    // The cause is recognised by comparing texts, so the log line is right only while the helper's
    // warning texts differ from one another.
    if (problem == m_toolhelper.saveImagePathIsOverFlow)
        line = "路径选择过长，无错误提示，需重新选择路径";
    else if (problem == m_toolhelper.saveImagePathIsNotExist)
        line = "该存储路径不存在，无错误提示，请重新选择路径";
    errorTip(problem, line);
    return true;
}

void Set::onButtonFileClicked()
{
    // BaseFilePath may be a folder that was just refused, in which case the dialog reopens there
    // and the user can pick a neighbour. If it is empty or gone, the accepted folder is used.
    const QString start =
        (!BaseFilePath.isEmpty() && QFileInfo::exists(BaseFilePath)) ? BaseFilePath : setParam.savepath;
    const QString chosen = QFileDialog::getExistingDirectory(m_toolhelper.dialogHasParent ? this : nullptr,
                                                             QStringLiteral("打开文件"), start,
                                                             QFileDialog::ShowDirsOnly);
    applyChosenFolder(chosen);
}

void Set::applyChosenFolder(const QString& folder)
{
    // Stored before the check, so after a refusal only BaseFilePath has changed; the path field
    // and setParam.savepath still hold the last accepted folder.
    BaseFilePath = folder;
    if (BaseFilePath.isEmpty()) {
        // Cancelling goes back to the accepted folder without checking it again, and any reason
        // already on display stays.
        BaseFilePath = setParam.savepath;
    } else if (refuse(BaseFilePath, false)) {
        return;
    }
    pathline->setText(BaseFilePath);
    setParam.savepath = BaseFilePath;
}

void Set::onButtonCloseClicked()
{
    // A refused folder keeps the window open and sends nothing, so the user has to choose another
    // one first.
    if (refuse(setParam.savepath, true))
        return;
    // Concerns the folder alone: a changed naming rule with the same folder gives false, though
    // the new rule still travels in setParam.
    const bool isUpdate = setParam.savepath != m_originalPath;
    emit updateSetParam(setParam, isUpdate);
    qWarning("Set::onButtonCloseClicked() __ 已发送更新设置参数信号");
    emit singleEnableSetBtnUI();
    close();
}

// Qt::Unchecked is 0, so any other check state counts as on.
void Set::scanvoiceStateChangedSlot(int state) { setParam.IsScanVoice = state != 0; }

void Set::errortipStateChangedSlot(int state) { setParam.IsErrorTip = state != 0; }

// Builds a new naming window from the current setParam at each opening, so it starts from the
// values last taken over. The flag stops a second one until slotChangedNameFormatStatus() clears
// it.
void Set::onButtonNameFormatSetSlot()
{
    if (m_bIsNameFormatUI)
        return;
    // Its parent is the opener rather than this window, which is hidden a few lines below.
    nameformatui = new NameFormat(setParam.nameFormat, setParam.nameformatType, setParam.saveType,
                                  setParam.IsErrorTip, m_parent);
    // Qt::Tool keeps it a separate window although it may have a parent. Changing the flags hides
    // a widget, so this has to come before show().
    nameformatui->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    connect(nameformatui, &NameFormat::signalUpdateSaveParam, this, &Set::slotUpdateSaveParam);
    connect(nameformatui, &NameFormat::signalUpdateSetUINameLabel, this, &Set::slotUpdateSetUINameLabel);
    connect(nameformatui, &NameFormat::signalChangedNameFormatStatus, this, &Set::slotChangedNameFormatStatus);
    hide();
    nameformatui->show();
    m_bIsNameFormatUI = true;
}

// Changes only the local copy; the opener sees these values when the close button sends
// updateSetParam.
void Set::slotUpdateSaveParam(SAVENAMEPARAM saveparams, int nameSetType, int saveType)
{
    setParam.nameFormat.nameBase = saveparams.nameBase;
    setParam.nameFormat.startNum = saveparams.startNum;
    setParam.nameFormat.strSeparator = saveparams.strSeparator;
    setParam.nameformatType = nameSetType;
    setParam.saveType = saveType;
}

void Set::slotUpdateSetUINameLabel(QString strname) { fileNameEdit->setText(strname); }

// The only way back from the naming window: without this signal the settings window would stay
// hidden and the flag set.
void Set::slotChangedNameFormatStatus()
{
    m_bIsNameFormatUI = false;
    show();
}
