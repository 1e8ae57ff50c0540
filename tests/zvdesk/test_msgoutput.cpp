#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <thread>

#include "ctoolhelper.h"
#include "msgoutput.h"
#include "temp_dir.h"

namespace {

class MsgOutputTest : public ::testing::Test {
protected:
    void SetUp() override { CToolHelper::setConfigDir(QString::fromStdString(dir.path())); }
    void TearDown() override { CToolHelper::setConfigDir(QString()); }
    void useLog(const std::string& folder, const std::string& name)
    {
        ASSERT_TRUE(zvtest::writeFile(dir.file("icon.ini"),
                                      "[LogState]\nLogPath=" + folder + "\nLogName=" + name + "\n"));
    }
    zvtest::TempDir dir;
};

const QDateTime kNoon(QDate(2024, 3, 5), QTime(12, 34, 56, 7));

TEST_F(MsgOutputTest, LineFormatPerLevel)
{
    const QMessageLogContext ctx("cam.cpp", 42, "void f()", "default");
    struct Case {
        QtMsgType type;
        const char* level;
    } cases[] = {{QtDebugMsg, "Debug"}, {QtInfoMsg, "Info"}, {QtWarningMsg, "Warning"},
                 {QtCriticalMsg, "Critical"}, {QtFatalMsg, "Fatal"}};
    for (const Case& c : cases)
        EXPECT_EQ(zvlog::formatLine(c.type, ctx, "hello", kNoon),
                  QString("[2024-03-05 12:34:56:007]: %1:\thello (file:cam.cpp, line:42, func: void f())")
                      .arg(c.level));
    const QMessageLogContext none;
    EXPECT_EQ(zvlog::formatLine(QtDebugMsg, none, "m", kNoon),
              "[2024-03-05 12:34:56:007]: Debug:\tm (file:, line:0, func: )");
}

TEST_F(MsgOutputTest, EmptySettingsGiveTmpQuorel)
{
    useLog("", "");
    EXPECT_EQ(zvlog::logFilePath(QDate(2024, 3, 5)), "/tmp/quorel_2024-03-05.log");
}

TEST_F(MsgOutputTest, MissingFolderIsCreatedAndLinesEndWithCrLf)
{
    const std::string folder = dir.file("a/b/logs");
    useLog(folder, "desk");
    const QMessageLogContext ctx("x.cpp", 7, "g", nullptr);
    ASSERT_TRUE(zvlog::writeMessage(QtWarningMsg, ctx, "first", kNoon));
    ASSERT_TRUE(zvlog::writeMessage(QtInfoMsg, ctx, "second", kNoon));
    const std::string text = zvtest::readFile(folder + "/desk_2024-03-05.log");
    EXPECT_EQ(text,
              "[2024-03-05 12:34:56:007]: Warning:\tfirst (file:x.cpp, line:7, func: g)\r\n"
              "[2024-03-05 12:34:56:007]: Info:\tsecond (file:x.cpp, line:7, func: g)\r\n");
}

TEST_F(MsgOutputTest, UncreatableFolderFallsBackToTmp)
{
    zvtest::writeFile(dir.file("plainfile"), "x");
    useLog(dir.file("plainfile") + "/sub", "zvtest_fallback");
    EXPECT_EQ(zvlog::logFolder(), "/tmp");
    EXPECT_TRUE(zvlog::logFilePath(QDate(2024, 1, 2)).startsWith("/tmp/zvtest_fallback_2024-01-02"));
}

TEST_F(MsgOutputTest, UnwritableFolderDoesNotCrash)
{
    const std::string ro = dir.file("ro");
    QDir().mkpath(QString::fromStdString(ro));
    QFile::setPermissions(QString::fromStdString(ro), QFile::ReadOwner | QFile::ExeOwner);
    useLog(ro, "desk");
    const QMessageLogContext ctx;
    if (geteuid() != 0) {
        EXPECT_FALSE(zvlog::writeMessage(QtDebugMsg, ctx, "lost", kNoon));
    }
    QFile::setPermissions(QString::fromStdString(ro), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(MsgOutputTest, JustAfterMidnightGoesToTheNewDay)
{
    useLog(dir.path(), "d");
    const QMessageLogContext ctx;
    zvlog::writeMessage(QtDebugMsg, ctx, "late", QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 999)));
    zvlog::writeMessage(QtDebugMsg, ctx, "early", QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0, 1)));
    EXPECT_NE(zvtest::readFile(dir.file("d_2024-03-05.log")).find("late"), std::string::npos);
    const std::string next = zvtest::readFile(dir.file("d_2024-03-06.log"));
    EXPECT_NE(next.find("[2024-03-06 00:00:00:001]: Debug:\tearly"), std::string::npos);
    EXPECT_EQ(next.find("late"), std::string::npos);
}

TEST_F(MsgOutputTest, TwoThreadsGiveWholeLines)
{
    useLog(dir.path(), "t");
    const int n = 200;
    auto worker = [](char tag) {
        const QMessageLogContext ctx("w.cpp", 1, "w", nullptr);
        const QString msg = QString(60, QChar(tag));
        for (int i = 0; i < n; ++i)
            zvlog::writeMessage(QtDebugMsg, ctx, msg, kNoon);
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
    const QString text = QString::fromStdString(zvtest::readFile(dir.file("t_2024-03-05.log")));
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 2 * n + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    int as = 0, bs = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const QString& l = lines[i];
        const bool isA = l.contains(QString(60, 'a')), isB = l.contains(QString(60, 'b'));
        EXPECT_TRUE(isA != isB) << qPrintable(l);
        EXPECT_TRUE(l.endsWith("(file:w.cpp, line:1, func: w)"));
        as += isA;
        bs += isB;
    }
    EXPECT_EQ(as, n);
    EXPECT_EQ(bs, n);
}

TEST_F(MsgOutputTest, HandlerWritesThroughQtAndFatalIsLoggedFirst)
{
    useLog(dir.path(), "h");
    qInstallMessageHandler(MsgOutput);
    qInfo("through the handler %d", 5);
    qInstallMessageHandler(nullptr);
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    const std::string path = dir.file("h_" + day.toStdString() + ".log");
    const std::string text = zvtest::readFile(path);
    EXPECT_NE(text.find("Info:\tthrough the handler 5 (file:"), std::string::npos);
    EXPECT_NE(text.find("test_msgoutput.cpp, line:"), std::string::npos);

    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_DEATH(
        {
            qInstallMessageHandler(MsgOutput);
            qFatal("fatal goes to disk");
        },
        "");
    EXPECT_NE(zvtest::readFile(path).find("Fatal:\tfatal goes to disk"), std::string::npos);
}

}  // namespace
