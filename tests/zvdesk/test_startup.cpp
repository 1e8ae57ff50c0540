/*
 * Checks the zvstart helpers that prepare the application: style sheet, translators, process name,
 * the key that tells runs apart and the message for a second start. The tests work on one
 * application object and one process, so a translator, thread name or configuration directory set
 * by a test is taken back at its end. Results are read from the application, the kernel's thread
 * name, returned strings, message boxes and the captured error output.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>

#include <sys/prctl.h>
#include <unistd.h>

#include "ctoolhelper.h"
#include "modal_closer.h"
#include "qt_app.h"
#include "startup.h"
#include "temp_dir.h"

namespace {

std::string threadName()
{
    // The kernel writes at most 16 bytes, the terminating zero included. The last byte here stays
    // zero in any case.
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

TEST(Startup, StyleSheetAndTranslator)
{
    QApplication* app = qtApp();
    zvstart::applyStyleSheet(*app);
    EXPECT_EQ(app->styleSheet(),
              "QLabel{font:10px;}QLineEdit{font:10px;}QRadioButton{font:10px;}QComboBox{font:10px;}"
              "QPushButton{font:10px;}QTabWidget{font:10px;}QTabBar::tab{font:10px;}QTableView{font:10px;}"
              "QGroupBox{font:10px;}");
    QTranslator translator;
    EXPECT_FALSE(zvstart::installTranslator(*app, translator)); // no .qm beside the test: untranslated
    EXPECT_EQ(QCoreApplication::translate("x", "text"), "text");
    app->removeTranslator(&translator);
}

TEST(Startup, StandardButtonsSpeakTheProgramsLanguage)
{
    QApplication* app = qtApp();
    QTranslator qt;
    ASSERT_TRUE(zvstart::installQtTranslator(*app, qt)) << "qttranslations5-l10n installed?";
    {
        // Built after the translator is installed, since the button texts are looked up from it,
        // and destroyed by the inner scope before the translator is removed. The box itself is not
        // shown.
        QMessageBox box(QMessageBox::Question, "t", "x",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        const struct {
            QMessageBox::StandardButton button;
            const char* text;
        } cases[] = {{QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}, {QMessageBox::Ok, "确定"},
                     {QMessageBox::Cancel, "取消"}};
        for (const auto& c : cases) {
            // Without the mnemonic marker some translations carry.
            QString text = box.button(c.button)->text();
            // The marker has to go first, because the pattern matches exactly one character in
            // parentheses: "是(&Y)" becomes "是(Y)" and then "是".
            text.remove('&');
            text.remove(QRegularExpression("\\(.\\)"));
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        }
    }
    app->removeTranslator(&qt);
}

TEST(Startup, ProcessNameFromIconIniIsCutAt15Bytes)
{
    qtApp();
    zvtest::TempDir dir;
    CToolHelper::setConfigDir(QString::fromStdString(dir.path()));
    const std::string before = threadName();
    struct Case {
        const char* value;
        // The second value is cut after "averyverylong" (13 bytes) and "pr" (2 more).
        // applyProcessName() still returns the uncut text, so the two checks below expect
        // different strings.
        const char* expected;
    } cases[] = {{"zvdesk", "zvdesk"}, {"averyverylongprocessname", "averyverylongpr"}};
    for (const Case& c : cases) {
        zvtest::writeFile(dir.file("icon.ini"), std::string("[ProcessName]\nnameString=") + c.value + "\n");
        CToolHelper h;
        EXPECT_EQ(zvstart::applyProcessName(h), c.value);
        EXPECT_EQ(threadName(), c.expected);
    }
    // The name belongs to the thread that runs the tests, so it would otherwise stay changed for
    // the later ones.
    prctl(PR_SET_NAME, before.c_str(), 0, 0, 0);
    CToolHelper::setConfigDir(QString());
}

TEST(Startup, GuardKeyIsTheProcessNameElseTheProgramFileAndTheUser)
{
    qtApp();
    // The user number is appended in plain decimal, 0 and 65534 included, so two users running the
    // same program get different keys.
    EXPECT_EQ(zvstart::runGuardKey("zvdesk", 1000), "zvdesk:1000");
    EXPECT_EQ(zvstart::runGuardKey("文档 拍摄", 0), "文档 拍摄:0");
    EXPECT_EQ(zvstart::runGuardKey("zvdesk", 65534), "zvdesk:65534");
    // No process name: the program file, here this test program.
    EXPECT_EQ(zvstart::runGuardKey(QString(), 1000), "test_zvdesk:1000");
    // The program's own call: the user it runs as.
    EXPECT_EQ(zvstart::runGuardKey("zvdesk"), QString("zvdesk:%1").arg(geteuid()));
}

TEST(Startup, AlreadyRunningMessage)
{
    qtApp();
    // The tests run offscreen: no user could answer a box there.
    EXPECT_FALSE(zvstart::canShowMessageBoxes());
    {
        ModalCloser boxes;
        // The argument alone chooses between box and error output: true brings up a box even
        // though canShowMessageBoxes() has just said no. The closer must exist before the call to
        // record that box.
        zvstart::reportAlreadyRunning(true);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.titles[0], "提示");
        EXPECT_EQ(boxes.texts[0], "程序已在运行，请勿重复打开。");
        // Above the other copy's main window, should that come up later.
        EXPECT_TRUE(boxes.flags[0].testFlag(Qt::WindowStaysOnTopHint));
    }
    {
        ModalCloser boxes;
        testing::internal::CaptureStderr();
        zvstart::reportAlreadyRunning(false);
        // Ends the capture begun above; until then, error output does not reach the terminal.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("程序已在运行，请勿重复打开。"), std::string::npos) << err;
        // Whatever the call posted has run: a box shown later would be up now.
        handlePosted();
        EXPECT_TRUE(boxes.texts.isEmpty());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << w->windowTitle().toStdString();
    }
}

}  // namespace
