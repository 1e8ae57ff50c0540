#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_limits.h"
#include "ctoolhelper.h"
#include "msgoutput.h"
#include "png_bad_checksums.h"
#include "scoped_env.h"
#include "shared_folder.h"
#include "temp_dir.h"

namespace {

// The count clock of the cases: it stands still unless a case moves it, so
// the log's own thread ends no run, however slow the machine.
std::atomic<qint64> g_tick{0};
qint64 caseClock() { return g_tick.load(); }

class MsgOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvlog::seam::setClock(caseClock);
        CToolHelper::setConfigDir(QString::fromStdString(dir.path()));
        // The user's own folders of the case.
        stateHome = std::make_unique<zvtest::ScopedEnv>("XDG_STATE_HOME", dir.file("state").c_str());
        zvlog::forgetNotes();
    }
    void TearDown() override
    {
        // Counts still due go to the case's own log, not to a later one's.
        zvlog::endRuns();
        zvlog::seam::setClock(nullptr);
        CToolHelper::setConfigDir(QString());
        stateHome.reset();
    }
    // Where a day's log goes when the configured one cannot be used.
    std::string fallbackLog(const std::string& name) const { return dir.file("state/zvdesk/log/" + name); }
    void useLog(const std::string& folder, const std::string& name)
    {
        ASSERT_TRUE(zvtest::writeFile(dir.file("icon.ini"),
                                      "[LogState]\nLogPath=" + folder + "\nLogName=" + name + "\n"));
    }
    zvtest::TempDir dir;
    std::unique_ptr<zvtest::ScopedEnv> stateHome;
};

mode_t modeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Standard error of the calls made while it lives, read back by text().
class StderrCapture {
public:
    explicit StderrCapture(const std::string& file)
        : file(file), saved(dup(2))
    {
        std::fflush(stderr);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text()
    {
        restore();
        return zvtest::readFile(file);
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    std::string file;
    int saved;
};

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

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

// A folder the user may not write: that day's log goes to the user's own
// folder instead, and the line is kept.
TEST_F(MsgOutputTest, UnwritableFolderSendsTheLogToTheUsersOwnFolder)
{
    // Root writes any folder: as root the case runs as another user.
    const bool root = geteuid() == 0;
    const std::string ro = dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    useLog(ro, "desk");
    const std::string state = dir.file("own");
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.file("icon.ini").c_str(), 0644), 0);
        ASSERT_EQ(chown(state.c_str(), zvtest::kOtherUser, zvtest::kOtherUser), 0);
    }
    const zvtest::ChildResult r = zvtest::runLimited(
        [&] {
            if (root && !zvtest::becomeUser(zvtest::kOtherUser))
                return 90;
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            const QMessageLogContext ctx;
            return zvlog::writeMessage(QtDebugMsg, ctx, "kept", kNoon) ? 0 : 1;
        },
        size_t(1) << 40, 30);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    EXPECT_NE(zvtest::readFile(state + "/zvdesk/log/desk_2024-03-05.log").find("kept"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ro + "/desk_2024-03-05.log")));
}

// A new log grants others nothing, whatever the umask; an existing one
// keeps its mode.
TEST_F(MsgOutputTest, NewLogIs0600)
{
    useLog(dir.path(), "m");
    const mode_t old = umask(0);
    const QMessageLogContext ctx;
    EXPECT_TRUE(zvlog::writeMessage(QtDebugMsg, ctx, "a", kNoon));
    umask(old);
    EXPECT_EQ(modeOf(dir.file("m_2024-03-05.log")), 0600u);
    ASSERT_EQ(chmod(dir.file("m_2024-03-05.log").c_str(), 0640), 0);
    EXPECT_TRUE(zvlog::writeMessage(QtDebugMsg, ctx, "b", kNoon));
    EXPECT_EQ(modeOf(dir.file("m_2024-03-05.log")), 0640u);
    EXPECT_EQ(count(zvtest::readFile(dir.file("m_2024-03-05.log")), "\r\n"), 2u);
}

// What is at the log's name in a folder everybody may write (as /tmp) and
// is not a log of the user's that only the user may read: the link, the file
// it names and the planted file stay as they were, and the line goes to the
// user's own folder (0700, the log 0600). One note on standard error per
// reason.
TEST_F(MsgOutputTest, WhatOthersCouldHavePutAtTheNameIsNotWritten)
{
    const bool root = geteuid() == 0;
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    const std::string name = "desk_2024-03-05.log";
    const std::string at = shared.file(name);
    struct Row {
        const char* what;
        bool needsRoot;
        std::function<bool()> plant;
        const char* reason; // part of the note
    } rows[] = {
        {"a link of another user to the superuser's file", true,
         [&] { return zvtest::SharedFolder::plantLink(at, shared.rootFile()); }, "another user"},
        {"a dangling link of another user", true,
         [&] { return zvtest::SharedFolder::plantLink(at, shared.file("nothing")); }, "another user"},
        {"an empty file of another user, 0666", true, [&] { return zvtest::SharedFolder::plantFile(at, ""); },
         "another user"},
        {"a log of the user's own, 0644", false,
         [&] { return zvtest::writeFile(at, "") && chmod(at.c_str(), 0644) == 0; }, "mode 0644"},
        {"a folder", false, [&] { return mkdir(at.c_str(), 0700) == 0; }, "not a regular file"},
    };
    const QMessageLogContext ctx("w.cpp", 3, "f", nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !root)
            continue;
        zvlog::endRuns();
        zvlog::forgetNotes();
        ASSERT_TRUE(row.plant());
        struct stat before{};
        ASSERT_EQ(lstat(at.c_str(), &before), 0);
        useLog(shared.path(), "desk");
        StderrCapture err(dir.file("stderr"));
        EXPECT_TRUE(zvlog::writeMessage(QtWarningMsg, ctx, "first line", kNoon));
        EXPECT_TRUE(zvlog::writeMessage(QtWarningMsg, ctx, "second line", kNoon));
        const std::string notes = err.text();
        EXPECT_EQ(count(notes, "MsgOutput() -- log"), 1u) << notes;
        EXPECT_NE(notes.find(row.reason), std::string::npos) << notes;
        EXPECT_NE(notes.find(fallbackLog(name)), std::string::npos) << notes;
        // Nothing changed at the name, nor in the superuser's file.
        struct stat after{};
        ASSERT_EQ(lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        if (root) {
            EXPECT_EQ(zvtest::readFile(shared.rootFile()), zvtest::SharedFolder::rootBytes());
        }
        // Both lines are in the user's own log.
        const std::string own = zvtest::readFile(fallbackLog(name));
        EXPECT_NE(own.find("first line"), std::string::npos);
        EXPECT_NE(own.find("second line"), std::string::npos);
        EXPECT_EQ(modeOf(fallbackLog(name)), 0600u);
        EXPECT_EQ(modeOf(dir.file("state/zvdesk/log")), 0700u);
        QFile::remove(QString::fromStdString(fallbackLog(name)));
        if (S_ISDIR(after.st_mode))
            rmdir(at.c_str());
        else
            unlink(at.c_str());
    }
    // A log of the user's own that only the user may read is used there.
    zvlog::endRuns();
    ASSERT_TRUE(zvtest::writeFile(at, "") && chmod(at.c_str(), 0600) == 0);
    EXPECT_TRUE(zvlog::writeMessage(QtWarningMsg, ctx, "in place", kNoon));
    EXPECT_NE(zvtest::readFile(at).find("in place"), std::string::npos);
}

// Another user's file planted in the shared folder: the other user, in a
// process of its own, never gets to read the superuser's lines.
TEST_F(MsgOutputTest, AnotherUserReadsNothingOfTheLog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    const std::string at = shared.file("desk_2024-03-05.log");
    // The other user makes the empty file itself, open to all.
    const zvtest::ChildResult made = zvtest::runLimited(
        [&] {
            if (!zvtest::becomeUser(zvtest::kOtherUser))
                return 90;
            umask(0);
            const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            return fd >= 0 && close(fd) == 0 ? 0 : 1;
        },
        size_t(1) << 40, 30);
    ASSERT_TRUE(made.exited && made.code == 0) << made.describe();
    useLog(shared.path(), "desk");
    const QMessageLogContext ctx;
    EXPECT_TRUE(zvlog::writeMessage(QtInfoMsg, ctx, "names /root/secret.jpg", kNoon));
    const zvtest::ChildResult read = zvtest::runLimited(
        [&] {
            if (!zvtest::becomeUser(zvtest::kOtherUser))
                return 90;
            const std::string text = zvtest::readFile(at);
            return text.empty() ? 0 : 1;
        },
        size_t(1) << 40, 30);
    EXPECT_TRUE(read.exited && read.code == 0) << read.describe();
    EXPECT_NE(zvtest::readFile(fallbackLog("desk_2024-03-05.log")).find("/root/secret.jpg"), std::string::npos);
}

// A FIFO at the name is not opened for writing (which would wait for a
// reader): the line goes to the user's own folder at once.
TEST_F(MsgOutputTest, FifoAtTheNameDoesNotBlock)
{
    useLog(dir.path(), "f");
    ASSERT_EQ(mkfifo(dir.file("f_2024-03-05.log").c_str(), 0600), 0);
    const zvtest::ChildResult r = zvtest::runLimited(
        [&] {
            const QMessageLogContext ctx;
            return zvlog::writeMessage(QtDebugMsg, ctx, "not into the fifo", kNoon) ? 0 : 1;
        },
        size_t(1) << 40, 30);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    EXPECT_NE(zvtest::readFile(fallbackLog("f_2024-03-05.log")).find("not into the fifo"), std::string::npos);
}

// With no place at all for the log the line still reaches standard error.
TEST_F(MsgOutputTest, NoPlaceAtAllGivesTheLineToStandardError)
{
    useLog(dir.path(), "n");
    ASSERT_EQ(mkdir(dir.file("n_2024-03-05.log").c_str(), 0700), 0);
    // The user's own folder cannot be made: its place is a file.
    ASSERT_TRUE(zvtest::writeFile(dir.file("state"), "x"));
    StderrCapture err(dir.file("stderr"));
    const QMessageLogContext ctx;
    EXPECT_FALSE(zvlog::writeMessage(QtDebugMsg, ctx, "still seen", kNoon));
    EXPECT_FALSE(zvlog::writeMessage(QtDebugMsg, ctx, "seen again", kNoon));
    const std::string text = err.text();
    EXPECT_NE(text.find("Debug:\tstill seen"), std::string::npos) << text;
    EXPECT_NE(text.find("Debug:\tseen again"), std::string::npos) << text;
    EXPECT_EQ(count(text, "log lines go to standard error"), 1u) << text;
}

// A missing log folder is made without following a link another user put
// on the way.
TEST_F(MsgOutputTest, MissingFolderIsNotMadeThroughAPlantedLink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    zvtest::TempDir target;
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(shared.file("logs"), target.path()));
    const std::string name = "zvtest_planted_" + std::to_string(getpid());
    useLog(shared.file("logs") + "/day", name);
    const QMessageLogContext ctx;
    EXPECT_TRUE(zvlog::writeMessage(QtDebugMsg, ctx, "elsewhere", kNoon));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target.file("day"))));
    // The folder could not be made: the Part's "/tmp".
    const std::string inTmp = "/tmp/" + name + "_2024-03-05.log";
    EXPECT_NE(zvtest::readFile(inTmp).find("elsewhere"), std::string::npos);
    EXPECT_EQ(modeOf(inTmp), 0600u);
    unlink(inTmp.c_str());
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
        // Two seconds apart: each line is one of its own, not a repeat.
        for (int i = 0; i < n; ++i)
            zvlog::writeMessage(QtDebugMsg, ctx, msg, kNoon.addSecs(2 * i));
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

// The handler stamps a line with the local time, also in a zone whose offset
// is not a whole number of hours; a thread of its own, as the handler looks
// the zone up once a second on each thread.
TEST_F(MsgOutputTest, TheHandlersStampIsTheLocalTime)
{
    useLog(dir.path(), "z");
    zvtest::ScopedEnv zone("TZ", "Asia/Kathmandu");
    tzset();
    QDateTime before, after;
    std::thread t([&] {
        qInstallMessageHandler(MsgOutput);
        before = QDateTime::currentDateTime();
        qInfo("stamped");
        after = QDateTime::currentDateTime();
        qInstallMessageHandler(nullptr);
    });
    t.join();
    const std::string path = dir.file("z_" + before.date().toString("yyyy-MM-dd").toStdString() + ".log");
    const std::string line = zvtest::readFile(path);
    const QDateTime stamp =
        QDateTime::fromString(QString::fromStdString(line.substr(1, 23)), "yyyy-MM-dd HH:mm:ss:zzz");
    ASSERT_TRUE(stamp.isValid()) << line;
    EXPECT_GE(stamp.toMSecsSinceEpoch(), before.toMSecsSinceEpoch()) << line;
    EXPECT_LE(stamp.toMSecsSinceEpoch(), after.toMSecsSinceEpoch()) << line;
    EXPECT_EQ(before.offsetFromUtc(), 5 * 3600 + 45 * 60);
    zone.set(nullptr);
    tzset();
}

// ---- floods ----------------------------------------------------------------

// The lines of a log, and what its count lines say.
struct LogLines {
    std::vector<std::string> lines;
    explicit LogLines(const std::string& path)
    {
        const std::string text = zvtest::readFile(path);
        size_t at = 0;
        for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        EXPECT_EQ(at, text.size()) << "a line without its end";
    }
    // The lines left out that a count line gives; 0 for a line written in full.
    static long long leftOut(const std::string& line)
    {
        static const QRegularExpression count(
            "\\[(?:repeated (\\d+) more times?|(\\d+) more lines? from the same source left out) since "
            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\(file:");
        const QRegularExpressionMatch m = count.match(QString::fromStdString(line));
        if (!m.hasMatch())
            return 0;
        return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toLongLong();
    }
    size_t written() const
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += leftOut(l) == 0;
        return n;
    }
    long long counted() const
    {
        long long n = 0;
        for (const std::string& l : lines)
            n += leftOut(l);
        return n;
    }
    // Every message is either a line of its own or in a count.
    long long messages() const { return (long long)written() + counted(); }
    // What the lines say, without their stamps, types and contexts.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines) {
            const size_t from = l.find('\t') + 1, to = l.rfind(" (file:");
            out.push_back(from == 0 || to == std::string::npos || to < from ? l : l.substr(from, to - from));
        }
        return out;
    }
};

// Floods of each kind, a message a millisecond: a repeat is written once and
// a source at most 100 times, whatever the flood's size, and not a message
// is lost from the counts.
TEST_F(MsgOutputTest, AFloodOfLinesGivesAFewLinesAndItsCount)
{
    const QMessageLogContext none;
    const QMessageLogContext here("png.cpp", 12, "void read()", "default");
    const QMessageLogContext there("tif.cpp", 34, "void dir()", "default");
    const auto unknownTag = [&](int i, const QDateTime& at) {
        zvlog::writeMessage(QtWarningMsg, none,
                            QString("TIFFReadDirectory: Warning, Unknown field with tag %1 (0x%2) encountered")
                                .arg(300 + i)
                                .arg(300 + i, 0, 16),
                            at);
    };
    struct Row {
        const char* what;
        int n;
        std::function<void(int i, const QDateTime& at)> log;
        size_t lines;    // in all
        size_t written;  // of them in full
    } rows[] = {
        {"the same warning", 2000,
         [&](int, const QDateTime& at) {
             zvlog::writeMessage(QtWarningMsg, none, "libpng warning: tEXt: CRC error", at);
         },
         2, 1},
        {"numbered, from one source", 2000, unknownTag, 101, 100},
        {"numbered, ten times as many", 20000, unknownTag, 101, 100},
        {"two alternating", 2000,
         [&](int i, const QDateTime& at) {
             zvlog::writeMessage(QtWarningMsg, i % 2 ? here : there, i % 2 ? "bad chunk" : "bad tag", at);
         },
         4, 2},
        {"numbered, of three sources in turn", 4500,
         [&](int i, const QDateTime& at) {
             const QMessageLogContext* c[] = {&none, &here, &there};
             zvlog::writeMessage(QtInfoMsg, *c[i % 3], QString("frame %1 late").arg(i), at);
         },
         303, 300},
        {"all different, from one source", 2000,
         [&](int i, const QDateTime& at) {
             QString name;
             for (int k = i, d = 0; d < 4; ++d, k /= 26)
                 name += QChar('a' + k % 26);
             zvlog::writeMessage(QtWarningMsg, none, "libpng warning: " + name + ": CRC error", at);
         },
         101, 100},
    };
    int day = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useLog(dir.path(), "flood");
        // A day of its own for each row.
        const QDateTime start = kNoon.addDays(day++);
        for (int i = 0; i < row.n; ++i)
            row.log(i, start.addMSecs(i));
        zvlog::endRuns();
        const LogLines log(dir.file("flood_" + start.date().toString("yyyy-MM-dd").toStdString() + ".log"));
        EXPECT_EQ(log.lines.size(), row.lines);
        EXPECT_EQ(log.written(), row.written);
        EXPECT_EQ(log.messages(), row.n);
    }
}

// A count line: the line format, the type and context of the lines left out,
// the last one's text and time, the first one's time; it comes before the
// next line that is written. Lines that differ in a number are each written.
TEST_F(MsgOutputTest, TheCountIsALineOfTheSameFormat)
{
    useLog(dir.path(), "c");
    const QMessageLogContext ctx("tif.cpp", 9, "void dir()", "default");
    for (int i = 0; i < 6; ++i)
        zvlog::writeMessage(QtWarningMsg, ctx, QString("Unknown field with tag %1").arg(700 + std::min(i, 2)),
                            kNoon.addMSecs(i));
    zvlog::writeMessage(QtInfoMsg, ctx, "done", kNoon.addMSecs(10));
    zvlog::writeMessage(QtInfoMsg, ctx, "done again", kNoon.addMSecs(11));
    zvlog::writeMessage(QtInfoMsg, ctx, "done again", kNoon.addMSecs(12));
    zvlog::endRuns();
    EXPECT_EQ(zvtest::readFile(dir.file("c_2024-03-05.log")),
              "[2024-03-05 12:34:56:007]: Warning:\tUnknown field with tag 700 (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:008]: Warning:\tUnknown field with tag 701 (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:009]: Warning:\tUnknown field with tag 702 (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:012]: Warning:\tUnknown field with tag 702 [repeated 3 more times since "
              "2024-03-05 12:34:56:010] (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:017]: Info:\tdone (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:018]: Info:\tdone again (file:tif.cpp, line:9, func: void dir())\r\n"
              "[2024-03-05 12:34:56:019]: Info:\tdone again [repeated 1 more time since 2024-03-05 12:34:56:019] "
              "(file:tif.cpp, line:9, func: void dir())\r\n");
}

// Messages sent through Qt's functions reach the handler at the case's time.
QDateTime g_at;
std::vector<std::string> g_sent;
void atCaseTime(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    g_sent.push_back(msg.toStdString());
    zvlog::writeMessage(type, context, msg, g_at);
}

// Runs of lines that differ, each from one place in the code, as the program
// logs them: each line is written in full, in the order given; of lines the
// very same only the first is, and the count of the others.
TEST_F(MsgOutputTest, LinesThatDifferAreEachWritten)
{
    struct Row {
        const char* what;
        std::function<void(const QDateTime& start)> log;
        // The texts of the log; empty: those sent, each in full.
        std::vector<std::string> texts;
    } rows[] = {
        {"ten failed deletes of ten different files",
         [](const QDateTime& start) {
             for (int i = 1; i <= 10; ++i) {
                 g_at = start.addMSecs(i);
                 const QString path = QString("/home/u/scans/IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
                 qWarning("delete %s failed", qUtf8Printable(path));
             }
         },
         {}},
        {"capture errors, some the same",
         [](const QDateTime& start) {
             const long status[] = {-8, -8, -5, -14, -8};
             for (int i = 0; i < 5; ++i) {
                 g_at = start.addMSecs(100 * i);
                 qWarning("GetScannerInfoThread: camCaptureBookEx gave %ld", status[i]);
             }
         },
         {"GetScannerInfoThread: camCaptureBookEx gave -8",
          "GetScannerInfoThread: camCaptureBookEx gave -8 [repeated 1 more time since 2024-03-06 12:34:56:107]",
          "GetScannerInfoThread: camCaptureBookEx gave -5", "GetScannerInfoThread: camCaptureBookEx gave -14",
          "GetScannerInfoThread: camCaptureBookEx gave -8 [repeated 1 more time since 2024-03-06 12:34:56:407]"}},
        {"twelve saves 0.9 s apart",
         [](const QDateTime& start) {
             for (int i = 0; i < 12; ++i) {
                 g_at = start.addMSecs(900 * i);
                 const QString path = QString("/home/u/scans/IMG_20240305_1234%1.jpg").arg(i, 2, 10, QChar('0'));
                 qInfo("MainWindow::slotSaveImgThreadOver path is %s", qUtf8Printable(path));
             }
         },
         {}},
        {"ten pictures that arrive in the save folder",
         [](const QDateTime& start) {
             for (int i = 1; i <= 10; ++i) {
                 g_at = start.addMSecs(20 * i);
                 qInfo() << "New Files/Dirs added: " << QStringList{QString("pic_%1.jpg").arg(i, 2, 10, QChar('0'))};
             }
         },
         {}},
    };
    int day = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useLog(dir.path(), "differ");
        const QDateTime start = kNoon.addDays(day++);
        g_sent.clear();
        const QtMessageHandler before = qInstallMessageHandler(atCaseTime);
        row.log(start);
        qInstallMessageHandler(before);
        zvlog::endRuns();
        const LogLines log(dir.file("differ_" + start.date().toString("yyyy-MM-dd").toStdString() + ".log"));
        EXPECT_EQ(log.texts(), row.texts.empty() ? g_sent : row.texts);
        EXPECT_EQ(log.messages(), (long long)g_sent.size());
    }
}

// Sources whose names, run together, read alike are sources of their own:
// each line is written with its own context.
TEST_F(MsgOutputTest, SourcesWhoseNamesRunTogetherStayApart)
{
    useLog(dir.path(), "s");
    const QMessageLogContext one("x\x1f" "1", 2, "f", "default");
    const QMessageLogContext other("x", 1, "2\x1f" "f", "default");
    zvlog::writeMessage(QtWarningMsg, one, "same text", kNoon);
    zvlog::writeMessage(QtWarningMsg, other, "same text", kNoon.addMSecs(1));
    zvlog::endRuns();
    const LogLines log(dir.file("s_2024-03-05.log"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("same text (file:x\x1f" "1, line:2, func: f)"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("same text (file:x, line:1, func: 2\x1f" "f)"), std::string::npos) << log.lines[1];
}

// Where a run ends: a second without it, and a count every minute while it
// goes on; a line written as a run ends is written in full again.
TEST_F(MsgOutputTest, TheCountComesWhenTheRunEndsAndEveryMinute)
{
    useLog(dir.path(), "r");
    const QMessageLogContext ctx;
    const auto warn = [&](const QDateTime& at) { zvlog::writeMessage(QtWarningMsg, ctx, "stalled", at); };
    warn(kNoon);
    warn(kNoon.addMSecs(900));
    warn(kNoon.addMSecs(1800));
    // More than a second later: a new run.
    warn(kNoon.addMSecs(3000));
    // A message every 100 ms for 150 s.
    const QDateTime start = kNoon.addSecs(10);
    for (int i = 0; i < 1500; ++i)
        warn(start.addMSecs(100 * i));
    zvlog::endRuns();
    const LogLines log(dir.file("r_2024-03-05.log"));
    ASSERT_EQ(log.lines.size(), 7u);
    EXPECT_EQ(LogLines::leftOut(log.lines[0]), 0);
    EXPECT_EQ(LogLines::leftOut(log.lines[1]), 2);
    EXPECT_EQ(log.lines[1].rfind("[2024-03-05 12:34:57:807]", 0), 0u) << log.lines[1];
    EXPECT_EQ(LogLines::leftOut(log.lines[2]), 0);
    EXPECT_EQ(LogLines::leftOut(log.lines[3]), 0);
    // Every minute, and the rest at the end; each is stamped with the last
    // line it counts.
    EXPECT_EQ(log.lines[4].rfind("[2024-03-05 12:36:05:907]", 0), 0u) << log.lines[4];
    EXPECT_EQ(LogLines::leftOut(log.lines[4]), 599);
    EXPECT_EQ(log.lines[5].rfind("[2024-03-05 12:37:05:907]", 0), 0u) << log.lines[5];
    EXPECT_EQ(log.lines[6].rfind("[2024-03-05 12:37:35:907]", 0), 0u) << log.lines[6];
    EXPECT_EQ(log.messages(), 1504);
}

// At the day's change the count goes to the old day's log and the new day
// begins with the line in full; a fatal message comes after the counts.
TEST_F(MsgOutputTest, TheDaysChangeAndAFatalMessageWriteTheCountsFirst)
{
    useLog(dir.path(), "d");
    const QMessageLogContext ctx;
    const QDateTime late(QDate(2024, 3, 5), QTime(23, 59, 59, 900));
    for (int i = 0; i < 5; ++i)
        zvlog::writeMessage(QtWarningMsg, ctx, "again", late.addMSecs(10 * i));
    zvlog::writeMessage(QtWarningMsg, ctx, "again", late.addMSecs(150));
    zvlog::writeMessage(QtWarningMsg, ctx, "again", late.addMSecs(160));
    const LogLines old(dir.file("d_2024-03-05.log"));
    ASSERT_EQ(old.lines.size(), 2u);
    EXPECT_EQ(LogLines::leftOut(old.lines[1]), 4);
    zvlog::writeMessage(QtFatalMsg, ctx, "the end", late.addMSecs(170));
    const LogLines next(dir.file("d_2024-03-06.log"));
    ASSERT_EQ(next.lines.size(), 3u);
    EXPECT_EQ(LogLines::leftOut(next.lines[0]), 0);
    EXPECT_EQ(LogLines::leftOut(next.lines[1]), 1);
    EXPECT_NE(next.lines[2].find("Fatal:\tthe end"), std::string::npos);
}

// Moves the count clock on by ms and has the log's thread look at it.
void advance(qint64 ms)
{
    g_tick += ms;
    zvlog::seam::clockMoved();
}

// A burst that ends with no message after it: its count lands in the log
// once the run has been idle for more than a second, without a further
// message, and once; a line after it is written in full. While the burst
// goes on (a message every 0.9 s) nothing is counted out early.
TEST_F(MsgOutputTest, AnIdleRunsCountLandsWithoutAFurtherMessage)
{
    const QMessageLogContext ctx("tif.cpp", 9, "void dir()", "default");
    struct Row {
        const char* what;
        int n;
        qint64 stepMs;  // between two messages, on both clocks
        std::function<QString(int i)> text;
        long long counted;
    } rows[] = {
        {"the same warning", 50, 1, [](int) { return QString("CRC error"); }, 49},
        {"numbered, from one source", 250, 1, [](int i) { return QString("tag %1").arg(i); }, 150},
        {"the same warning, 0.9 s apart", 6, 900, [](int) { return QString("stalled"); }, 5},
    };
    int day = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useLog(dir.path(), "idle");
        const QDateTime start = kNoon.addDays(day++);
        const std::string path = dir.file("idle_" + start.date().toString("yyyy-MM-dd").toStdString() + ".log");
        QDateTime at = start;
        for (int i = 0; i < row.n; ++i) {
            if (i > 0) {
                at = at.addMSecs(row.stepMs);
                advance(row.stepMs);
            }
            zvlog::writeMessage(QtWarningMsg, ctx, row.text(i), at);
        }
        EXPECT_EQ(LogLines(path).counted(), 0) << "counted while the burst goes on";
        // A second after the last message the run still goes on.
        advance(1000);
        EXPECT_EQ(LogLines(path).counted(), 0);
        advance(1);
        LogLines log(path);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(LogLines::leftOut(log.lines.back()), row.counted) << log.lines.back();
        EXPECT_EQ(log.lines.back().rfind(at.toString("[yyyy-MM-dd HH:mm:ss:zzz]").toStdString(), 0), 0u)
            << log.lines.back();
        // Once.
        advance(5000);
        EXPECT_EQ(LogLines(path).lines.size(), log.lines.size());
        // The same text again, after the run ended: a line in full.
        zvlog::writeMessage(QtWarningMsg, ctx, row.text(row.n - 1), at.addMSecs(6001));
        zvlog::endRuns();
        const LogLines after(path);
        ASSERT_EQ(after.lines.size(), log.lines.size() + 1);
        EXPECT_EQ(LogLines::leftOut(after.lines.back()), 0);
        EXPECT_EQ(after.texts().back(), row.text(row.n - 1).toStdString());
        EXPECT_EQ(after.counted(), row.counted);
        EXPECT_EQ(after.messages(), row.n + 1);
    }
}

// The count of a burst that ends the process's work is in the log however
// the process ends: killed once the run is idle, or ending normally before
// or after that; always once.
TEST_F(MsgOutputTest, AnIdleRunsCountIsInTheLogHoweverTheProcessEnds)
{
    enum End { KilledWhenIdle, ExitBeforeIdle, ExitWhenIdle };
    const struct {
        const char* what;
        End end;
    } rows[] = {{"killed when idle", KilledWhenIdle},
                {"exit before idle", ExitBeforeIdle},
                {"exit when idle", ExitWhenIdle}};
    int day = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        useLog(dir.path(), "end");
        const QDateTime start = kNoon.addDays(day++);
        const std::string path = dir.file("end_" + start.date().toString("yyyy-MM-dd").toStdString() + ".log");
        const zvtest::ChildResult r = zvtest::runLimited(
            [&]() -> int {
                const QMessageLogContext ctx;
                for (int i = 0; i < 20; ++i) {
                    zvlog::writeMessage(QtWarningMsg, ctx, "busy", start.addMSecs(i));
                    g_tick += 1;
                }
                if (row.end != ExitBeforeIdle)
                    advance(1001);
                if (row.end == KilledWhenIdle)
                    raise(SIGKILL);
                std::exit(0);
            },
            size_t(1) << 40, 30);
        if (row.end == KilledWhenIdle)
            EXPECT_EQ(r.signal, SIGKILL) << r.describe();
        else
            EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
        const LogLines log(path);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(LogLines::leftOut(log.lines[1]), 19) << log.lines[1];
    }
}

// Threads that log the same warning at once: one line and its count, none
// lost; their times reach the handler a little out of order.
TEST_F(MsgOutputTest, ThreadsFloodingTogetherGiveOneLineAndItsCount)
{
    useLog(dir.path(), "t");
    const int threads = 4, each = 1500;
    std::atomic<int> tick{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            const QMessageLogContext ctx("w.cpp", 5, "w", nullptr);
            for (int i = 0; i < each; ++i)
                zvlog::writeMessage(QtWarningMsg, ctx, "busy", kNoon.addMSecs(tick++ / 10));
        });
    for (std::thread& w : workers)
        w.join();
    zvlog::endRuns();
    const LogLines log(dir.file("t_2024-03-05.log"));
    EXPECT_EQ(log.written(), 1u);
    EXPECT_LE(log.lines.size(), 3u);
    EXPECT_EQ(log.messages(), threads * each);
}

// The counts still due are written when the application ends, and when the
// process ends without one.
TEST_F(MsgOutputTest, TheCountsAreWrittenWhenTheApplicationAndTheProcessEnd)
{
    useLog(dir.path(), "e");
    const std::string path = dir.file("e_2024-03-05.log");
    const zvtest::ChildResult r = zvtest::runLimited(
        [&] {
            const QMessageLogContext ctx;
            if (!QCoreApplication::instance()) {
                int argc = 1;
                char name[] = "zvtest";
                char* argv[] = {name, nullptr};
                auto* app = new QCoreApplication(argc, argv);
                for (int i = 0; i < 10; ++i)
                    zvlog::writeMessage(QtWarningMsg, ctx, "in the application", kNoon.addMSecs(i));
                delete app;
                if (LogLines(path).lines.size() != 2)
                    return 2;
            }
            for (int i = 0; i < 10; ++i)
                zvlog::writeMessage(QtWarningMsg, ctx, "before the exit", kNoon.addMSecs(20 + i));
            std::exit(0);
        },
        size_t(1) << 40, 30);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    const LogLines log(path);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_NE(log.lines.back().find("before the exit [repeated 9 more times"), std::string::npos)
        << log.lines.back();
    EXPECT_EQ(log.messages() % 10, 0);
}

QStringList g_seen;
void collect(QtMsgType, const QMessageLogContext&, const QString& msg) { g_seen << msg; }

// Read through Qt's reader with the handler installed: the file adds a few
// lines to the log, whose counts hold every warning.
TEST_F(MsgOutputTest, AReadOfAPngOfBadCheckSumsAddsAFewLines)
{
    useLog(dir.path(), "png");
    const QByteArray png = zvtest::pngOfBadCheckSums(5000);
    ASSERT_FALSE(png.isEmpty());
    const auto read = [&] {
        QBuffer in;
        in.setData(png);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in, "png");
        return reader.read();
    };
    g_seen.clear();
    qInstallMessageHandler(collect);
    read();
    qInstallMessageHandler(nullptr);
    ASSERT_GE(g_seen.size(), 5000) << "the decoder does not warn once a chunk";

    qInstallMessageHandler(MsgOutput);
    read();
    qInstallMessageHandler(nullptr);
    zvlog::endRuns();
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    const LogLines log(dir.file("png_" + day.toStdString() + ".log"));
    // A pause of a second between two warnings on a busy machine starts a
    // new run: a few lines, never one a chunk.
    EXPECT_LE(log.lines.size(), 6u);
    EXPECT_EQ(log.messages(), g_seen.size());
}

}  // namespace
