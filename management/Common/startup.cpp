/*
 * Carries out the separate actions of program start: registering resources, loading translations,
 * setting the look and the process name, routing the log, and reporting on the single-copy check.
 * The functions share no state beyond the constants, and results travel through return values. The
 * name returned by applyProcessName can be passed to runGuardKey, which copes with an empty one.
 * Several functions take the QApplication or read its properties, so it has to exist first.
 */
#include "startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include "ctoolhelper.h"
#include "msgoutput.h"

// Stands outside zvstart because Q_INIT_RESOURCE declares an external function: expanded inside a
// namespace, it would refer to a name in that namespace and fail to link.
static void initZvdeskResources()
{
    Q_INIT_RESOURCE(zvdesk);
}

namespace zvstart {

void initResources()
{
    initZvdeskResources();
}

const char* const kAppStyleSheet =
    "QLabel{font:10px;}QLineEdit{font:10px;}QRadioButton{font:10px;}QComboBox{font:10px;}"
    "QPushButton{font:10px;}QTabWidget{font:10px;}QTabBar::tab{font:10px;}QTableView{font:10px;}"
    "QGroupBox{font:10px;}";

bool installTranslator(QApplication& app, QTranslator& translator)
{
    const bool loaded =
        translator.load(QCoreApplication::applicationDirPath() + QStringLiteral("/lumatrix_zh_CN.qm"));
    // The application keeps a pointer and not a copy, so the translator must live as long as its
    // texts are needed.
    app.installTranslator(&translator);
    return loaded;
}

const char* const kProgramLocale = "zh_CN";

bool installQtTranslator(QApplication& app, QTranslator& translator)
{
    // Tries names built from the locale, such as qtbase_zh_CN.qm, then shorter ones such as
    // qtbase_zh.qm.
    const bool loaded = translator.load(QLocale(QString::fromLatin1(kProgramLocale)), QStringLiteral("qtbase"),
                                        QStringLiteral("_"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    if (loaded)
        app.installTranslator(&translator);
    else
        qWarning("Qt's translation for %s not found: standard buttons stay in English", kProgramLocale);
    return loaded;
}

QString applyProcessName(const CToolHelper& helper)
{
    const QString name = helper.readSettingValue(QStringLiteral("ProcessName"), QStringLiteral("nameString"));
    qWarning("RunGuard name is %s", qUtf8Printable(name));
    if (!name.isEmpty()) {
        const QByteArray utf8 = name.toUtf8();
        // Renames the calling thread only, so the process shows the name when this runs on the
        // main thread. The limit counts bytes: five Chinese characters of three bytes each fill
        // it, and a longer name may be cut inside a character.
        prctl(PR_SET_NAME, utf8.constData(), 0, 0, 0); // the kernel keeps 15 bytes
    }
    return name;
}

void applyStyleSheet(QApplication& app)
{
    app.setStyleSheet(QString::fromLatin1(kAppStyleSheet));
}

void installLogHandler()
{
    // Messages logged before this call still go to Qt's default handler.
    qInstallMessageHandler(MsgOutput);
}

void readStartValues(const CToolHelper& helper)
{
    const char* keys[][2] = {
        {"Set", "IsErrorTips"}, {"RunName", "nameString"}, {"version", "Num"}, {"LogState", "IsWrite"}};
    for (const auto& k : keys)
        qDebug("icon.ini %s/%s = %s", k[0], k[1],
               qUtf8Printable(helper.readSettingValue(QLatin1String(k[0]), QLatin1String(k[1]))));
}

void applyUiFont(QApplication& app)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // Steers the font matching to another sans serif face when the named family is missing.
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}

// With an empty processName, a program file called "zvdesk" and user 1000 the key is
// "zvdesk:1000". The user id keeps the keys of different users apart.
QString runGuardKey(const QString& processName, unsigned userId)
{
    QString name = processName;
    if (name.isEmpty()) {
        name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (name.isEmpty())
            name = QStringLiteral("zvdesk");
    }
    return name + QLatin1Char(':') + QString::number(userId);
}

QString runGuardKey(const QString& processName)
{
    return runGuardKey(processName, static_cast<unsigned>(geteuid()));
}

const char* const kAlreadyRunningTitle = "提示";
const char* const kAlreadyRunningText = "程序已在运行，请勿重复打开。";

// The platform is chosen while the QApplication is constructed, so ask only after that.
bool canShowMessageBoxes()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void reportAlreadyRunning(bool showBox)
{
    std::fprintf(stderr, "%s\n", kAlreadyRunningText);
    std::fflush(stderr);
    qWarning("main() -- %s", kAlreadyRunningText);
    if (!showBox)
        return;
    // On top: in a double start the other copy's main window may come up
    // after this box.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kAlreadyRunningTitle),
                    QString::fromUtf8(kAlreadyRunningText), QMessageBox::Ok);
    // Set before the box is shown, since changing the flags of a visible window hides it.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
}

void reportNoGuard(const QString& why)
{
    qWarning("main() -- cannot check for another running copy (%s); starting anyway", qUtf8Printable(why));
}

}  // namespace zvstart
